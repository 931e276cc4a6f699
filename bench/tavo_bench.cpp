// tavo-bench: this library side by side with zlib, libdeflate, lz4 and
// zstd, in one run, on the corpus, on input classes that stress the match
// finder, on a growing input, and with several threads at once.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_codecs.h"
#include "bench/bench_inputs.h"
#include "bench/bench_measure.h"
#include "bench/bench_plot.h"
#include "bench/bench_report.h"
#include "bench/bench_threads.h"

namespace {

// Goes to stdout for --help and to stderr after a bad command line. The defaults in the text are
// repeated by hand, the sizes from Options, so a change there needs one here.
constexpr const char *USAGE =
    "usage: tavo-bench [options] [file ...]\n"
    "  Files given replace the corpus.  Sizes take K, M or G (powers of 1024).\n"
    "  --corpus DIR        corpus directory (default: the repository's corpus/)\n"
    "  --codecs A,B,...    only these codecs (names as in the table)\n"
    "  --samples N         rounds per input, median taken (default 5); each round times\n"
    "                      every codec once, and ratios are taken within a round\n"
    "  --pin CPUS          run on these processors only (as taskset: 3 or 0-3,8); the\n"
    "                      thread rows and the scaling run share them\n"
    "  --budget SECONDS    time per figure after which 3 samples suffice (default 1)\n"
    "  --class-size SIZE   size of each input class (default 4M)\n"
    "  --growth-max SIZE   largest growing input (default 16M; up to 256M and more)\n"
    "  --thread-size SIZE  input of each thread in the scaling run (default 8M)\n"
    "  --threads-max N     most threads (default: the core count)\n"
    "  --no-files --no-classes --no-growth --no-threads   leave a part out\n"
    "  --only-whole        of the corpus, only the concatenation\n"
    "  --json              one JSON document instead of the table\n"
    "  --plot FILE.svg     also draw the corpus rows: ratio against compress and extract speed\n";

// Reads a number with an optional unit: "4M" and "4MiB" both give 4194304, and "1.5K" gives 1536.
// On failure size is left as it was.
bool ParseSize(const char *text, size_t &size) {
    char *end = nullptr;
    double v = std::strtod(text, &end);
    // end still equals text when strtod found no number at all.
    if (end == text || v < 0) return false;
    switch (*end) {
        case 'k': case 'K': v *= 1024; end++; break;
        case 'm': case 'M': v *= 1024 * 1024; end++; break;
        case 'g': case 'G': v *= 1024.0 * 1024 * 1024; end++; break;
        default: break;
    }
    // Accepts "iB" after the unit; a plain "MB" leaves the B over and is refused by the next test.
    if (*end == 'i' && end[1] == 'B') end += 2;
    if (*end != '\0') return false;
    size = static_cast<size_t>(v);
    return true;
}

// Splits at commas and keeps empty parts: "a,,b" gives three parts, and an empty list gives one
// empty part.
std::vector<std::string> Split(const std::string &list) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        // In the last round comma is npos, and substr cuts the oversized length at the end of the
        // string.
        parts.push_back(list.substr(start, comma - start));
        if (comma == std::string::npos) return parts;
        start = comma + 1;
    }
}

// What the command line can set, with its defaults. An empty plot or pin means that the option was
// not given.
struct Options {
    std::string corpus = TAVO_CORPUS_DIR;
    std::vector<std::string> files;
    std::string plot;
    std::string pin;
    std::vector<std::string> codecs = bench::CodecNames();
    bench::Timing timing;
    size_t classSize = 4u << 20;
    size_t growthMax = 16u << 20;
    size_t threadSize = 8u << 20;
    // 0 stands for "not given"; main replaces it by the core count once that is known.
    int threadsMax = 0;
    // files_ switches the corpus part of the run on or off, while files above holds the paths that
    // replace the corpus.
    bool files_ = true, classes = true, growth = true, threads = true, onlyWhole = false, json = false;
};

// Fills o from the arguments and returns false for anything it cannot use, on which main prints
// the usage. Later options override earlier ones, and arguments that do not start with a dash are
// collected as files.
bool Parse(int argc, char **argv, Options &o) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        // Takes the next argument as the value and moves i past it, so the loop does not read it
        // again as an option. It fails when the option is the last argument.
        auto value = [&](const char *&v) {
            if (i + 1 >= argc) return false;
            v = argv[++i];
            return true;
        };
        const char *v = nullptr;
        if (a == "--json") o.json = true;
        else if (a == "--no-files") o.files_ = false;
        else if (a == "--no-classes") o.classes = false;
        else if (a == "--no-growth") o.growth = false;
        else if (a == "--no-threads") o.threads = false;
        else if (a == "--only-whole") o.onlyWhole = true;
        else if (a == "--corpus") { if (!value(v)) return false; o.corpus = v; }
        else if (a == "--plot") { if (!value(v)) return false; o.plot = v; }
        else if (a == "--pin") { if (!value(v)) return false; o.pin = v; }
        else if (a == "--codecs") {
            if (!value(v)) return false;
            o.codecs = Split(v);
            for (const std::string &c : o.codecs) {
                // Builds a codec just to see whether the name is known, so that a wrong name ends
                // the program before any measurement and main can use its codecs unchecked.
                if (!bench::MakeCodec(c)) {
                    std::fprintf(stderr, "tavo-bench: unknown codec '%s'\n", c.c_str());
                    return false;
                }
            }
        } else if (a == "--samples") {
            // atoi returns 0 for text that is not a number, so the lower bound of 1 refuses that
            // as well. The budget below relies on atof in the same way.
            if (!value(v) || (o.timing.samples = std::atoi(v)) < 1) return false;
        } else if (a == "--budget") {
            if (!value(v) || (o.timing.budgetSeconds = std::atof(v)) <= 0) return false;
        } else if (a == "--class-size") { if (!value(v) || !ParseSize(v, o.classSize) || o.classSize == 0) return false; }
        else if (a == "--growth-max") { if (!value(v) || !ParseSize(v, o.growthMax) || o.growthMax < 1024) return false; }
        else if (a == "--thread-size") { if (!value(v) || !ParseSize(v, o.threadSize) || o.threadSize == 0) return false; }
        else if (a == "--threads-max") { if (!value(v) || (o.threadsMax = std::atoi(v)) < 1) return false; }
        else if (a == "-h" || a == "--help") { std::fputs(USAGE, stdout); std::exit(0); }
        else if (!a.empty() && a[0] == '-') return false;
        else o.files.push_back(a);
    }
    return true;
}

}  // namespace

// Returns 2 for a bad command line or a failed pinning, 1 when there is no input, a round trip
// failed or the plot could not be written, and 0 otherwise.
int main(int argc, char **argv) {
    Options o;
    if (!Parse(argc, argv, o)) {
        std::fputs(USAGE, stderr);
        return 2;
    }
    // Comes before the machine is described and before any codec or thread exists, so that all the
    // measurements run under the restriction.
    if (!o.pin.empty() && !bench::PinToProcessors(o.pin)) {
        std::fprintf(stderr, "tavo-bench: cannot pin to processors '%s'\n", o.pin.c_str());
        return 2;
    }
    const bench::Machine machine = bench::DescribeMachine();
    if (o.threadsMax == 0) o.threadsMax = machine.cores > 0 ? machine.cores : 1;

    // Owns the codecs; the plain pointers in the vectors below are valid for as long as this one
    // lives.
    std::vector<std::unique_ptr<bench::Codec>> codecs;
    for (const std::string &name : o.codecs) codecs.push_back(bench::MakeCodec(name));

    std::vector<bench::Input> corpus = o.files.empty() ? bench::LoadCorpus(o.corpus) : bench::LoadFiles(o.files);
    if (corpus.empty()) return 1;
    // Also the source of the growing inputs and of the thread input, so it is built even with
    // --no-files.
    bench::Input whole = bench::Concatenate(corpus);

    bench::Report report(o.json, machine, o.timing);
    std::vector<bench::Result> results;
    bool failed = false;
    std::vector<bench::Codec *> plain;
    for (auto &codec : codecs) plain.push_back(codec.get());
    // The one path for a finished row: it marks the run as failed if need be, shows the row, and
    // keeps it for the goals and the plot.
    auto keep = [&](const bench::Result &r) {
        failed = failed || !r.ok;
        report.Row(r);
        results.push_back(r);
    };
    auto run = [&](const bench::Input &input) {
        for (const bench::Result &r : bench::MeasureRounds(plain, input, o.timing)) keep(r);
    };

    if (o.files_) {
        report.Section("Corpus: each file, then all of them joined");
        if (!o.onlyWhole) {
            for (const bench::Input &input : corpus) run(input);
        }
        // One stream on several threads, in the same rounds as the rest, so
        // that its speed-up over one thread is taken within each round.
        std::vector<std::unique_ptr<bench::Codec>> threaded;
        for (const std::string &name : o.codecs) {
            // The threaded codecs join in when this codec was selected. Without it they are not
            // run, and the goals for one stream on several threads stay unmeasured.
            if (name != bench::TAVO_BINARY) continue;
            for (const std::string &t : bench::ThreadedCodecNames()) threaded.push_back(bench::MakeCodec(t));
        }
        // The chosen codecs come first and the threaded ones after them. The two loops below split
        // the results by position, so they need one result per codec in this same order.
        std::vector<bench::Codec *> all = plain;
        for (auto &codec : threaded) all.push_back(codec.get());
        std::vector<bench::Result> wholeResults = bench::MeasureRounds(all, whole, o.timing);
        // Measured together but shown under two headings: the first plain.size() results belong to
        // the corpus section, the rest to the next.
        for (size_t i = 0; i < plain.size(); i++) keep(wholeResults[i]);
        if (!threaded.empty()) {
            report.Section("One stream on several threads: the corpus as a whole");
            for (size_t i = plain.size(); i < wholeResults.size(); i++) keep(wholeResults[i]);
        }
    }
    // The single files are not used past this point; dropping them frees memory before the larger
    // inputs are built.
    corpus.clear();
    if (o.classes) {
        report.Section("Input classes that stress the match finder");
        for (const bench::Input &input : bench::StressClasses(o.classSize)) run(input);
    }
    if (o.growth) {
        report.Section("Growing input: the corpus joined and repeated, cut to each size");
        for (size_t size : bench::GrowthSizes(o.growthMax)) run(bench::GrowthInput(whole.data, size));
    }
    std::vector<bench::ScalingResult> scaling;
    if (o.threads) {
        std::vector<uint8_t> input = bench::Cycle(whole.data, o.threadSize);
        // Taken before the scaling run, whose own threads would otherwise show up in the figure.
        const std::string load = bench::LoadAverage();
        scaling = bench::MeasureScaling(input, bench::ThreadCounts(o.threadsMax), 3);
        // The scaling results do not pass through keep, so their failures are added here.
        for (const bench::ScalingResult &s : scaling) failed = failed || !s.ok;
        report.Scaling(scaling, input.size(), load);
    }
    // Runs whatever parts were left out; an empty scaling or missing rows give goals marked as not
    // measured.
    report.Goals(bench::ComputeGoals(results, scaling));
    report.Finish();
    // Comes after the report is complete, so a plot that cannot be written costs the exit code but
    // no figures.
    if (!o.plot.empty() &&
        !bench::WritePlot(o.plot, results, "tavo-bench: the corpus as a whole, " + machine.cpu)) {
        return 1;
    }
    // Reflects failed round trips; a goal that was not met does not change the exit code.
    return failed ? 1 : 0;
}
