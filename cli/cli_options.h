// The command line: what the user asked for, checked for consistency before
// any file is touched.  Everything wrong here is a usage error, exit 1 as
// with gzip and zstd (2 means a warning).
#ifndef TAVO_CLI_OPTIONS_H
#define TAVO_CLI_OPTIONS_H

#include <cstdint>
#include <string>
#include <vector>

namespace tavo_cli {

enum class Mode { COMPRESS, EXTRACT, TEST, LIST, BENCH };
enum class Verbosity { QUIET, NORMAL, VERBOSE };
enum class ProgressChoice { AUTO, ALWAYS, NEVER };

constexpr const char *COMPRESSED_SUFFIX = ".tvc";
// The literal modes, as the stream header and the library number them.
constexpr int32_t BINARY_LITERALS = 0;
constexpr int32_t ASCII_LITERALS = 1;
constexpr const char *STDIO_NAME = "-";
// The most threads the tool runs, whatever -T and the processors say.  A
// stream's thread holds about 2.3 MB (three 256 KiB segments of input, their
// work areas and bits: 36 MB resident on 15 threads, 3.7 on one), so this
// keeps the tool near 150 MB at most; more threads than this find no disk
// that feeds them.
constexpr unsigned MAX_THREADS = 64;

struct Options {
    Mode mode = Mode::COMPRESS;
    bool toStdout = false;      // -c
    bool hasOutput = false;     // -o given
    std::string output;         // -o FILE
    bool force = false;         // -f
    bool removeInput = false;   // --rm
    bool check = true;          // write the integrity trailer; --no-check clears it
    int32_t literalMode = BINARY_LITERALS;  // ASCII_LITERALS with --ascii
    int32_t dictionarySize = 4096;
    Verbosity verbosity = Verbosity::NORMAL;
    unsigned threads = 0;       // -T; 0: one per processor the process may use
    bool recursive = false;     // -r
    ProgressChoice progress = ProgressChoice::AUTO;
    bool showHelp = false;
    bool showVersion = false;
    std::vector<std::string> inputs;  // "-" is standard input; none means "-"
};

enum class ParseResult { OK, USAGE_ERROR };

// On a usage error, *message says what is wrong (without the "tavo: ").
ParseResult ParseOptions(int argc, char **argv, Options *options, std::string *message);

void PrintHelp();
void PrintVersion();

}  // namespace tavo_cli

#endif
