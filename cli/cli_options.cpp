/*
 * Turns argv into an Options in three stages: ParseOptions drives getopt_long word by word,
 * ApplyOption records each option, and once the words run out ChooseMode and CheckCombination
 * judge the result as a whole. Mode letters are gathered in a ModeWords first, so their order
 * doesn't matter. The first problem ends the parse with its text in *message. The parse works
 * through getopt's global variables, so it must not run on two threads at once.
 */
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

// Options without a letter. They start at 256, above every character code, so getopt_long's result
// can't mix them up with a short option, and OptionName tells the two apart by that same bound.
enum LongOnly {
    OPT_RM = 256,
    OPT_ASCII,
    OPT_BINARY,
    OPT_DICT,
    OPT_PROGRESS,
    OPT_NO_PROGRESS,
    OPT_NO_CHECK,
    OPT_LEVEL,
};

// -1 to -9 are taken and change nothing: the format has one way to code an
// input (the bytes are fixed), and scripts made for gzip pass a level.
const char SHORT_OPTIONS[] = "+:dzco:fktlvqrT:bhV123456789";

// With a null third field getopt_long returns the fourth, so a long name lands in the same case of
// ApplyOption as its letter. Unique abbreviations work too: --verb means --verbose, while --ver
// also fits --version and is refused, so a new name can make a short form ambiguous.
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
    {"recursive", no_argument, nullptr, 'r'},
    {"fast", no_argument, nullptr, OPT_LEVEL},
    {"best", no_argument, nullptr, OPT_LEVEL},
    {"threads", required_argument, nullptr, 'T'},
    {"progress", no_argument, nullptr, OPT_PROGRESS},
    {"no-progress", no_argument, nullptr, OPT_NO_PROGRESS},
    {"bench", no_argument, nullptr, 'b'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// Accepts plain decimal digits up to limit and leaves *value alone otherwise. The first character
// is checked because strtoul would skip blanks and take a sign, turning -1 into a huge number.
bool ParseCount(const char *text, unsigned long limit, unsigned long *value) {
    if (*text < '0' || *text > '9') return false;
    errno = 0;
    char *end = nullptr;
    unsigned long v = std::strtoul(text, &end, 10);
    // errno catches a number too large for unsigned long, *end catches a tail as in 12k.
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
    // The last of --ascii and --binary wins, as with -v and -q and the two progress options.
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
    case 'r': o.recursive = true; return true;
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
    case OPT_LEVEL: return true;
    case 'T': {
        // Kept as asked, so that the cap can be reported (worker_pool.h).
        unsigned long n = 0;
        // At most 1048576, so the cast below loses nothing. 0 passes and keeps its meaning of one
        // thread per processor.
        if (!ParseCount(optarg, 1ul << 20, &n))
            return Fail(message, std::string("-T needs a number of threads, not '") + optarg + "'");
        o.threads = static_cast<unsigned>(n);
        return true;
    }
    case OPT_PROGRESS: o.progress = ProgressChoice::ALWAYS; return true;
    case OPT_NO_PROGRESS: o.progress = ProgressChoice::NEVER; return true;
    case 'h': o.showHelp = true; return true;
    case 'V': o.showVersion = true; return true;
    // The colon after + in SHORT_OPTIONS makes a missing argument arrive as ':' rather than '?',
    // which gives it a message of its own.
    case ':': return Fail(message, "option " + OptionName(argv, optind - 1, optopt) + " needs an argument");
    default:
        // optopt holds an unknown letter and is 0 for an unknown long name. In a cluster such as
        // -dx the letter is the precise answer, as getopt may not yet have moved optind past the
        // word.
        return Fail(message, "unknown option " + (optopt ? std::string("-") + static_cast<char>(optopt)
                                                         : OptionName(argv, optind - 1, 0)));
    }
}

// Needs all options to be read first. Only -d with -t or -d with -l may pair up: -t -l counts 2
// without -d and fails, and -d -t -l counts 3 and fails.
bool ChooseMode(const ModeWords &m, Options *o, std::string *message) {
    int count = int(m.decompress) + int(m.test) + int(m.list) + int(m.bench) + int(m.compress);
    if (count > 1 && !(count == 2 && m.decompress && (m.test || m.list)))
        return Fail(message, "choose one of -z, -d, -t, -l and -b");
    // -t and -l come before -d so that -d -t ends as TEST. With -z or no mode word, the default
    // COMPRESS stays.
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
    // Counts only names given, as the default - is added last: -o FILE alone passes and reads
    // standard input.
    if (o.hasOutput && o.inputs.size() > 1) return Fail(message, "-o names one output, for one input");
    if (o.hasOutput && o.recursive) return Fail(message, "-o names one output, and -r finds many inputs");
    if (o.mode == Mode::BENCH) {
        // Must come before the default input is added, or a bare -b would be told that it can't
        // read standard input.
        if (o.inputs.empty()) return Fail(message, "-b needs at least one file");
        for (const std::string &name : o.inputs)
            if (name == STDIO_NAME) return Fail(message, "-b reads files, not standard input");
    }
    // Several inputs to standard output become its members one after
    // another, as with gzip: extraction gives their contents joined.
    if (o.inputs.empty()) o.inputs.push_back(STDIO_NAME);
    return true;
}

}  // namespace

// Stops at the first error, with the options before it already stored in *options. That should
// start out as a fresh Options, since inputs are appended and a set hasOutput would refuse -o.
ParseResult ParseOptions(int argc, char **argv, Options *options, std::string *message) {
    Options &o = *options;
    ModeWords modes;
    // Keeps getopt from printing its own messages; the caller gets *message instead.
    opterr = 0;
    optind = 1;
    for (;;) {
        int before = optind;
        int c = getopt_long(argc, argv, SHORT_OPTIONS, LONG_OPTIONS, nullptr);
        if (c == -1) {
            // "+" stops at the first name; the rest may mix names and options,
            // as with gzip, until "--".
            if (optind >= argc) break;
            // A -- ends the options only if this very call consumed it. For -- -x, before is 1 and
            // optind becomes 2, so argv[1] qualifies and -x becomes an input. For -o -- a, the --
            // was the argument of -o: the next call starts with before at 3, index 2 fails the
            // test, and a is taken as an ordinary name.
            if (std::strcmp(argv[optind - 1], "--") == 0 && optind - 1 >= before) {
                for (int i = optind; i < argc; ++i) o.inputs.push_back(argv[i]);
                break;
            }
            o.inputs.push_back(argv[optind]);
            // getopt doesn't move past a name by itself; without this step the next call would
            // stop at the same word for ever.
            ++optind;
            continue;
        }
        if (!ApplyOption(c, argv, options, &modes, message)) return ParseResult::USAGE_ERROR;
    }
    // Help and version skip the checks of modes and combinations, so -h -d -z passes; an unknown
    // option has already failed above.
    if (o.showHelp || o.showVersion) return ParseResult::OK;
    if (!ChooseMode(modes, options, message) || !CheckCombination(options, message)) return ParseResult::USAGE_ERROR;
    return ParseResult::OK;
}

// fputs takes the text as it is, so a % needs no doubling. Figures such as 4096 and 64 are typed
// out here and must be changed along with the defaults and MAX_THREADS.
void PrintHelp() {
    std::fputs(
        "Usage: tavo [OPTION]... [FILE]...\n"
        "Compress each FILE to FILE.tvc, or extract FILE.tvc to FILE with -d.\n"
        "With no FILE, or when FILE is -, read standard input and write standard output.\n"
        "Inputs are kept; an existing output is never replaced without -f.\n"
        "\n"
        "  -d, --decompress  extract (FILE.tvc to FILE)\n"
        "  -z, --compress    compress (the default)\n"
        "  -c, --stdout      write to standard output; several FILEs give their members\n"
        "                    one after another, which extract to the FILEs joined\n"
        "  -o FILE           write the one output to FILE\n"
        "  -f, --force       replace existing outputs; write compressed data to a terminal\n"
        "  -k, --keep        keep the inputs (the default)\n"
        "      --rm          remove each input once its output is complete\n"
        "  -r, --recursive   work on the files under each FILE that is a folder: compress\n"
        "                    each file to FILE.tvc beside it, or with -d, -t, -l each\n"
        "                    FILE.tvc; symbolic links are skipped, never followed\n"
        "  -t, --test        extract each file completely, writing nothing: every stream must\n"
        "                    end with its end marker, and its size and checksum must match the\n"
        "                    trailer where it has one (without, only the stream is checked)\n"
        "  -l, --list        list compressed size, uncompressed size, ratio (the space\n"
        "                    saved) and name; with -v also the number of members\n"
        "      --no-check    write the bare stream, without the size and checksum trailer\n"
        "      --ascii       write a stream with the literal code for text\n"
        "      --dict=SIZE   dictionary of 1024, 2048 or 4096 bytes (default 4096)\n"
        "  -1 ... -9, --fast, --best\n"
        "                    accepted for scripts made for gzip; they change nothing (the\n"
        "                    format codes an input one way only)\n"
        "  -T, --threads=N   use N threads (default, and 0: one per processor this\n"
        "                    process may use; no more than those, nor 64, nor than\n"
        "                    an input has 256 KiB segments: -v says): files at once,\n"
        "                    and the threads that files leave over compress or\n"
        "                    extract each stream (a single input gets all N); the\n"
        "                    output is the same as with one thread\n"
        "  -v, --verbose     report name, sizes, ratio, speed and threads of each file\n"
        "  -q, --quiet       print nothing but errors (warnings still give exit status 2)\n"
        "      --progress    show the progress bar even when standard error is no terminal\n"
        "      --no-progress never show the progress bar\n"
        "  -b, --bench       measure ratio and speeds on the FILEs, in memory\n"
        "  -h, --help        show this help\n"
        "  -V, --version     show the version\n"
        "\n"
        "Exit status: 0 on success, 1 if any file failed or for a usage error, 2 for a\n"
        "warning (trailing garbage, an input that changed while it was read).\n"
        "Zero bytes after the last member are padding, accepted silently.\n",
        stdout);
}

void PrintVersion() {
    int32_t major = 0, minor = 0;
    GetCompressorVersion(&major, &minor);
    std::printf("tavo %s (TavoCompress library %d.%d)\n", TAVO_VERSION_STRING, static_cast<int>(major),
                static_cast<int>(minor));
}

}  // namespace tavo_cli
