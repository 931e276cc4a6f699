#include "cli/cli_options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <getopt.h>

#include <tavo/compress_api.h>
#include "format/stream_format.h"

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
};

const char SHORT_OPTIONS[] = "+:dzco:fktvqT:bhV";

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

}  // namespace

ParseResult ParseOptions(int argc, char **argv, Options *options, std::string *message) {
    Options &o = *options;
    bool sawDecompress = false, sawTest = false, sawBench = false, sawCompress = false;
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
        switch (c) {
        case 'd': sawDecompress = true; break;
        case 'z': sawCompress = true; break;
        case 'c': o.toStdout = true; break;
        case 'o':
            if (o.hasOutput) {
                *message = "-o given twice";
                return ParseResult::USAGE_ERROR;
            }
            o.hasOutput = true;
            o.output = optarg;
            if (o.output.empty()) {
                *message = "-o needs a file name";
                return ParseResult::USAGE_ERROR;
            }
            break;
        case 'f': o.force = true; break;
        case 'k': break;  // inputs are always kept unless --rm
        case OPT_RM: o.removeInput = true; break;
        case 't': sawTest = true; break;
        case OPT_ASCII: o.literalMode = static_cast<int32_t>(tavo::LITERAL_ASCII); break;
        case OPT_BINARY: o.literalMode = static_cast<int32_t>(tavo::LITERAL_BINARY); break;
        case OPT_DICT: {
            unsigned long size = 0;
            if (!ParseCount(optarg, 1ul << 20, &size) || (size != 1024 && size != 2048 && size != 4096)) {
                *message = std::string("--dict must be 1024, 2048 or 4096, not '") + optarg + "'";
                return ParseResult::USAGE_ERROR;
            }
            o.dictionarySize = static_cast<int32_t>(size);
            break;
        }
        case 'v': o.verbosity = Verbosity::VERBOSE; break;
        case 'q': o.verbosity = Verbosity::QUIET; break;
        case 'T': {
            unsigned long n = 0;
            if (!ParseCount(optarg, 1ul << 20, &n)) {
                *message = std::string("-T needs a number of threads, not '") + optarg + "'";
                return ParseResult::USAGE_ERROR;
            }
            o.threads = n > MAX_THREADS ? MAX_THREADS : static_cast<unsigned>(n);
            break;
        }
        case OPT_PROGRESS: o.progress = ProgressChoice::ALWAYS; break;
        case OPT_NO_PROGRESS: o.progress = ProgressChoice::NEVER; break;
        case 'b': sawBench = true; break;
        case 'h': o.showHelp = true; break;
        case 'V': o.showVersion = true; break;
        case ':':
            *message = "option " + OptionName(argv, optind - 1, optopt) + " needs an argument";
            return ParseResult::USAGE_ERROR;
        default:
            *message = "unknown option " +
                       (optopt ? std::string("-") + static_cast<char>(optopt) : OptionName(argv, optind - 1, 0));
            return ParseResult::USAGE_ERROR;
        }
    }
    if (o.showHelp || o.showVersion) return ParseResult::OK;

    int modes = int(sawDecompress) + int(sawTest) + int(sawBench) + int(sawCompress);
    if (modes > 1 && !(modes == 2 && sawDecompress && sawTest)) {
        *message = "choose one of -z, -d, -t and -b";
        return ParseResult::USAGE_ERROR;
    }
    if (sawTest) o.mode = Mode::TEST;
    else if (sawDecompress) o.mode = Mode::EXTRACT;
    else if (sawBench) o.mode = Mode::BENCH;

    if (o.hasOutput && o.toStdout) {
        *message = "-o and -c both name the output";
        return ParseResult::USAGE_ERROR;
    }
    if ((o.mode == Mode::TEST || o.mode == Mode::BENCH) && (o.hasOutput || o.toStdout)) {
        *message = std::string(o.mode == Mode::TEST ? "-t" : "-b") + " writes no output: -o and -c do not apply";
        return ParseResult::USAGE_ERROR;
    }
    if (o.hasOutput && o.inputs.size() > 1) {
        *message = "-o names one output, for one input";
        return ParseResult::USAGE_ERROR;
    }
    if (o.mode == Mode::BENCH) {
        if (o.inputs.empty()) {
            *message = "-b needs at least one file";
            return ParseResult::USAGE_ERROR;
        }
        for (const std::string &name : o.inputs)
            if (name == STDIO_NAME) {
                *message = "-b reads files, not standard input";
                return ParseResult::USAGE_ERROR;
            }
    }
    if (o.inputs.empty()) o.inputs.push_back(STDIO_NAME);
    // A stream holds one input and the extractor reads one stream, so
    // several compressed inputs in one output could never be taken apart.
    if (o.mode == Mode::COMPRESS && o.inputs.size() > 1) {
        size_t toStdout = 0;
        for (const std::string &name : o.inputs)
            if (o.toStdout || name == STDIO_NAME) ++toStdout;
        if (toStdout > 1) {
            *message = "several inputs cannot be compressed into one standard output: a stream holds one file";
            return ParseResult::USAGE_ERROR;
        }
    }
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
        "  -t, --test        check that each stream extracts completely; write nothing\n"
        "      --ascii       write a stream with the literal code for text\n"
        "      --dict=SIZE   dictionary of 1024, 2048 or 4096 bytes (default 4096)\n"
        "  -T, --threads=N   work on N files at once (0: one per processor)\n"
        "  -v, --verbose     report name, sizes, ratio and speed of each file\n"
        "  -q, --quiet       print nothing but errors\n"
        "      --progress    show the progress bar even when standard error is no terminal\n"
        "      --no-progress never show the progress bar\n"
        "  -b, --bench       measure ratio and speeds on the FILEs, in memory\n"
        "  -h, --help        show this help\n"
        "  -V, --version     show the version\n"
        "\n"
        "Exit status: 0 on success, 1 if any file failed, 2 for a usage error.\n",
        stdout);
}

void PrintVersion() {
    int32_t major = 0, minor = 0;
    GetCompressorVersion(&major, &minor);
    std::printf("tavo %s (TavoCompress library %d.%d)\n", TAVO_VERSION_STRING, static_cast<int>(major),
                static_cast<int>(minor));
}

}  // namespace tavo_cli
