#include "cli/cli_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <getopt.h>

#include <tavo/compress_api.h>

#ifndef TAVO_VERSION_STRING
#define TAVO_VERSION_STRING "unknown"
#endif

namespace tavo_cli {

namespace {

enum LongOnly {
    OPT_RM = 256,
    OPT_ASCII,
    OPT_BINARY,
    OPT_DICT,
    OPT_PROGRESS,
    OPT_NO_PROGRESS,
    OPT_NO_CHECK,
};

const char SHORT_OPTIONS[] = "+:dzco:fktlvqT:bhV";

const struct option LONG_OPTIONS[] = {
    {"decompress", no_argument, nullptr, 'd'},
    {"uncompress", no_argument, nullptr, 'd'},
    {"compress", no_argument, nullptr, 'z'},
    {"stdout", no_argument, nullptr, 'c'},
    {"to-stdout", no_argument, nullptr, 'c'},
    {"output", required_argument, nullptr, 'o'},
    {"force", no_argument, nullptr, 'f'},
    {"keep", no_argument, nullptr, 'k'},
    {"rm", no_argument, nullptr, OPT_RM},
    {"test", no_argument, nullptr, 't'},
    {"list", no_argument, nullptr, 'l'},
    {"no-check", no_argument, nullptr, OPT_NO_CHECK},
    {"ascii", no_argument, nullptr, OPT_ASCII},
    {"binary", no_argument, nullptr, OPT_BINARY},
    {"dict", required_argument, nullptr, OPT_DICT},
    {"verbose", no_argument, nullptr, 'v'},
    {"quiet", no_argument, nullptr, 'q'},
    {"threads", required_argument, nullptr, 'T'},
    {"progress", no_argument, nullptr, OPT_PROGRESS},
    {"no-progress", no_argument, nullptr, OPT_NO_PROGRESS},
    {"bench", no_argument, nullptr, 'b'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

bool ParseCount(const char *text, unsigned long limit, unsigned long *value) {
    if (*text < '0' || *text > '9') return false;
    errno = 0;
    char *end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    if (errno != 0 || *end != '\0' || v > limit) return false;
    *value = v;
    return true;
}

// The option as the user wrote it, for messages.
std::string OptionName(char **argv, int optionIndex, int shortOption) {
    if (shortOption > 0 && shortOption < 256) return std::string("-") + static_cast<char>(shortOption);
    const char *word = argv[optionIndex];
    const char *eq = std::strchr(word, '=');
    return eq ? std::string(word, static_cast<size_t>(eq - word)) : std::string(word);
}

// The modes asked for; more than one is a usage error (but -d -t is -t).
struct ModeWords {
    bool decompress = false, test = false, list = false, bench = false, compress = false;
};

bool Fail(std::string *message, const std::string &text) {
    *message = text;
    return false;
}

// One option from getopt_long.  False with *message on a usage error.
bool ApplyOption(int c, char **argv, Options *options, ModeWords *modes, std::string *message) {
    Options &o = *options;
    switch (c) {
    case 'd': modes->decompress = true; return true;
    case 'z': modes->compress = true; return true;
    case 't': modes->test = true; return true;
    case 'l': modes->list = true; return true;
    case 'b': modes->bench = true; return true;
    case 'c': o.toStdout = true; return true;
    case 'o':
        if (o.hasOutput) return Fail(message, "-o given twice");
        o.hasOutput = true;
        o.output = optarg;
        return !o.output.empty() || Fail(message, "-o needs a file name");
    case 'f': o.force = true; return true;
    case 'k': return true;  // inputs are always kept unless --rm
    case OPT_RM: o.removeInput = true; return true;
    case OPT_NO_CHECK: o.check = false; return true;
    case OPT_ASCII: o.literalMode = ASCII_LITERALS; return true;
    case OPT_BINARY: o.literalMode = BINARY_LITERALS; return true;
    case OPT_DICT: {
        unsigned long size = 0;
        if (!ParseCount(optarg, 1ul << 20, &size) || (size != 1024 && size != 2048 && size != 4096))
            return Fail(message, std::string("--dict must be 1024, 2048 or 4096, not '") + optarg + "'");
        o.dictionarySize = static_cast<int32_t>(size);
        return true;
    }
    case 'v': o.verbosity = Verbosity::VERBOSE; return true;
    case 'q': o.verbosity = Verbosity::QUIET; return true;
    case 'T': {
        unsigned long n = 0;
        if (!ParseCount(optarg, 1ul << 20, &n))
            return Fail(message, std::string("-T needs a number of threads, not '") + optarg + "'");
        o.threads = n > MAX_THREADS ? MAX_THREADS : static_cast<unsigned>(n);
        return true;
    }
    case OPT_PROGRESS: o.progress = ProgressChoice::ALWAYS; return true;
    case OPT_NO_PROGRESS: o.progress = ProgressChoice::NEVER; return true;
    case 'h': o.showHelp = true; return true;
    case 'V': o.showVersion = true; return true;
    case ':': return Fail(message, "option " + OptionName(argv, optind - 1, optopt) + " needs an argument");
    default:
        return Fail(message, "unknown option " + (optopt ? std::string("-") + static_cast<char>(optopt)
                                                         : OptionName(argv, optind - 1, 0)));
    }
}

bool ChooseMode(const ModeWords &m, Options *o, std::string *message) {
    int count = int(m.decompress) + int(m.test) + int(m.list) + int(m.bench) + int(m.compress);
    if (count > 1 && !(count == 2 && m.decompress && (m.test || m.list)))
        return Fail(message, "choose one of -z, -d, -t, -l and -b");
    if (m.test) o->mode = Mode::TEST;
    else if (m.list) o->mode = Mode::LIST;
    else if (m.decompress) o->mode = Mode::EXTRACT;
    else if (m.bench) o->mode = Mode::BENCH;
    return true;
}

// The options that cannot go together, and the inputs they need.
bool CheckCombination(Options *options, std::string *message) {
    Options &o = *options;
    if (o.hasOutput && o.toStdout) return Fail(message, "-o and -c both name the output");
    bool writesNothing = o.mode == Mode::TEST || o.mode == Mode::LIST || o.mode == Mode::BENCH;
    if (writesNothing && (o.hasOutput || o.toStdout)) {
        const char *flag = o.mode == Mode::TEST ? "-t" : o.mode == Mode::LIST ? "-l" : "-b";
        return Fail(message, std::string(flag) + " writes no output: -o and -c do not apply");
    }
    if (o.hasOutput && o.inputs.size() > 1) return Fail(message, "-o names one output, for one input");
    if (o.mode == Mode::BENCH) {
        if (o.inputs.empty()) return Fail(message, "-b needs at least one file");
        for (const std::string &name : o.inputs)
            if (name == STDIO_NAME) return Fail(message, "-b reads files, not standard input");
    }
    if (o.inputs.empty()) o.inputs.push_back(STDIO_NAME);
    // Each input is its own stream; several of them in one output would be
    // extracted as one file joined from all.
    if (o.mode == Mode::COMPRESS && o.inputs.size() > 1) {
        size_t toStdout = 0;
        for (const std::string &name : o.inputs)
            if (o.toStdout || name == STDIO_NAME) ++toStdout;
        if (toStdout > 1)
            return Fail(message, "several inputs cannot be compressed into one standard output: a stream holds one file");
    }
    return true;
}

}  // namespace

ParseResult ParseOptions(int argc, char **argv, Options *options, std::string *message) {
    Options &o = *options;
    ModeWords modes;
    opterr = 0;
    optind = 1;
    for (;;) {
        int before = optind;
        int c = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, nullptr);
        if (c == -1) {
            // "+" stops at the first name; the rest may mix names and options,
            // as with gzip, until "--".
            if (optind >= argc) break;
            if (std::strcmp(argv[optind - 1], "--") == 0 && optind - 1 >= before) {
                for (int i = optind; i < argc; ++i) o.inputs.push_back(argv[i]);
                break;
            }
            o.inputs.push_back(argv[optind]);
            ++optind;
            continue;
        }
        if (!ApplyOption(c, argv, options, &modes, message)) return ParseResult::USAGE_ERROR;
    }
    if (o.showHelp || o.showVersion) return ParseResult::OK;
    if (!ChooseMode(modes, options, message) || !CheckCombination(options, message)) return ParseResult::USAGE_ERROR;
    return ParseResult::OK;
}

void PrintHelp() {
    std::fputs(
        "Usage: tavo [OPTION]... [FILE]...\n"
        "Compress each FILE to FILE.tvc, or extract FILE.tvc to FILE with -d.\n"
        "With no FILE, or when FILE is -, read standard input and write standard output.\n"
        "Inputs are kept; an existing output is never replaced without -f.\n"
        "\n"
        "  -d, --decompress  extract (FILE.tvc to FILE)\n"
        "  -z, --compress    compress (the default)\n"
        "  -c, --stdout      write to standard output\n"
        "  -o FILE           write the one output to FILE\n"
        "  -f, --force       replace existing outputs; write compressed data to a terminal\n"
        "  -k, --keep        keep the inputs (the default)\n"
        "      --rm          remove each input once its output is complete\n"
        "  -t, --test        extract each file completely, writing nothing: every stream must\n"
        "                    end with its end marker, and its size and checksum must match the\n"
        "                    trailer where it has one (without, only the stream is checked)\n"
        "  -l, --list        list compressed size, uncompressed size, ratio and name\n"
        "      --no-check    write the bare stream, without the size and checksum trailer\n"
        "      --ascii       write a stream with the literal code for text\n"
        "      --dict=SIZE   dictionary of 1024, 2048 or 4096 bytes (default 4096)\n"
        "  -T, --threads=N   use N threads (0: one per processor): files at once, and the\n"
        "                    threads that files leave over compress each stream (a single\n"
        "                    input gets all N); the output is the same as with one thread\n"
        "  -v, --verbose     report name, sizes, ratio and speed of each file\n"
        "  -q, --quiet       print nothing but errors\n"
        "      --progress    show the progress bar even when standard error is no terminal\n"
        "      --no-progress never show the progress bar\n"
        "  -b, --bench       measure ratio and speeds on the FILEs, in memory\n"
        "  -h, --help        show this help\n"
        "  -V, --version     show the version\n"
        "\n"
        "Exit status: 0 on success, 1 if any file failed, 2 for a usage error or a warning\n"
        "(trailing garbage, an input that changed while it was read).\n",
        stdout);
}

void PrintVersion() {
    int32_t major = 0, minor = 0;
    GetCompressorVersion(&major, &minor);
    std::printf("tavo %s (TavoCompress library %d.%d)\n", TAVO_VERSION_STRING, static_cast<int>(major),
                static_cast<int>(minor));
}

}  // namespace tavo_cli
