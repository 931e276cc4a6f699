/*
 * Turns the figures of a run into text on stdout and holds them against fixed bounds. ComputeGoals
 * finds the whole-corpus row of a codec through Whole, takes ratios between such rows, and leaves
 * a goal unmeasured when a row it needs is absent. Report keeps the rows, the scaling figures and
 * the goals in members in both modes; in table mode it also prints them as they arrive, while in
 * JSON mode nothing appears until Finish. Finish therefore has to come after Scaling and Goals, or
 * those parts of the document stay empty.
 */
#include "bench/bench_report.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "bench/bench_codecs.h"

namespace bench {

namespace {

// Returns s as a quoted JSON string. Bytes of 0x80 and above pass through unchanged, so UTF-8
// input stays UTF-8.
std::string JsonString(const std::string &s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The corpus as a whole is the concatenation, the last corpus input.
const Result *Whole(const std::vector<Result> &results, const std::string &codec) {
    const Result *last = nullptr;
    for (const Result &r : results) {
        // rfind with position 0 is a prefix test. Failed rows are passed over, so a row returned
        // from here has a valid round trip; the pointer refers into results and is null when no
        // row matches.
        if (r.ok && r.group == "corpus" && r.codec == codec && r.input.rfind("corpus (", 0) == 0) last = &r;
    }
    return last;
}

// Input over output, so higher is better: 1000 bytes packed into 250 give 4. A compressed size of
// 0 yields 0 instead of an infinity, which JSON could not hold.
double Ratio(const Result &r) {
    return r.compressedSize ? static_cast<double>(r.size) / static_cast<double>(r.compressedSize) : 0;
}

}  // namespace

// The cpu name stays empty where /proc/cpuinfo is absent or has no "model name" line.
Machine DescribeMachine() {
    Machine m;
    m.cores = UsableProcessors();
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);) {
        if (line.rfind("model name", 0) == 0) {
            size_t colon = line.find(':');
            // Skips the colon and the blank after it; the first processor's entry stands for all.
            if (colon != std::string::npos) m.cpu = line.substr(colon + 2);
            break;
        }
    }
#if defined(__clang__)
    m.compiler = "clang " __clang_version__;
#elif defined(__GNUC__)
    m.compiler = "g++ " __VERSION__;
#endif
    return m;
}

// Needs the rows of the same run, since the ratios are taken between them. Each goal is added
// whether or not it was measured, so the list keeps its order and a left-out part of the run shows
// as such.
std::vector<Goal> ComputeGoals(const std::vector<Result> &results, const std::vector<ScalingResult> &scaling) {
    std::vector<Goal> goals;
    const Result *tavo = Whole(results, TAVO_BINARY);

    Goal extract{"extract", "tavo binary/4096 over zlib inflate (the faster of its -1 and -6 streams), corpus as a whole", 0, 1.5, false};
    const Result *z1 = Whole(results, ZLIB_1);
    const Result *z6 = Whole(results, ZLIB_6);
    if (tavo && (z1 || z6)) {
        // Takes the faster of the two peers when both are there, so the goal is the harder one:
        // with 900 MB/s for z1 and 950 for z6 the choice is z6. With one of them missing, the
        // other is used.
        const Result *inflate = !z6 || (z1 && z1->extractMBps >= z6->extractMBps) ? z1 : z6;
        extract.ratio = RoundRatio(*tavo, *inflate, false);
        extract.measured = true;
    }
    goals.push_back(extract);

    // Over one peer in one direction, within the rounds of the corpus as a whole.
    auto over = [&](const char *name, const char *codec, const char *peer, bool compress, double bound) {
        Goal goal{name, std::string(codec) + " over " + peer + (compress ? " compress" : " extract") +
                            ", corpus as a whole",
                  0, bound, false};
        // Either pointer is null when its codec was not run, and the goal then goes in with
        // measured false.
        const Result *a = Whole(results, codec), *b = Whole(results, peer);
        if (a && b) {
            goal.ratio = RoundRatio(*a, *b, compress);
            goal.measured = true;
        }
        goals.push_back(goal);
    };
    over("compress", TAVO_BINARY, ZLIB_6, true, 2.0);
    over("compress, zlib -1", TAVO_BINARY, ZLIB_1, true, 1.0);
    over("extract, libdeflate", TAVO_BINARY, LIBDEFLATE_1, false, 1.3);
    over("extract ascii, libdeflate", TAVO_ASCII, LIBDEFLATE_1, false, 1.3);

    Goal classes{"compress, input classes", "slowest class over the corpus figure, tavo binary/4096", 0, 1.0 / 3, false};
    if (tavo) {
        double worst = 0;
        for (const Result &r : results) {
            if (!r.ok || r.group != "class" || r.codec != TAVO_BINARY) continue;
            // Relative to the same codec on the corpus: 90 MB/s on a class against 300 on the
            // corpus is 0.30, below the bound of one third.
            double q = r.compressMBps / tavo->compressMBps;
            // The first class is taken whatever its figure, because worst starts at 0 and no speed
            // would fall below that.
            if (!classes.measured || q < worst) {
                worst = q;
                classes.detail = "slowest class (" + r.input + ") over the corpus figure, tavo binary/4096";
            }
            classes.measured = true;
        }
        classes.ratio = worst;
    }
    goals.push_back(classes);

    for (int direction = 0; direction < 2; direction++) {
        Goal threads{direction == 0 ? "threads, compress" : "threads, extract", "", 0, 0.8, false};
        for (const ScalingResult &s : scaling) {
            // One thread is the base of the efficiencies, so its own value would say nothing. A
            // run on one thread alone leaves this goal unmeasured.
            if (!s.ok || s.threads == 1) continue;
            double e = direction == 0 ? s.compressEfficiency : s.extractEfficiency;
            // Keeps the worst thread count, so that good scaling at 2 threads cannot hide poor
            // scaling at 8.
            if (!threads.measured || e < threads.ratio) {
                threads.ratio = e;
                threads.detail = "lowest N-thread throughput over N x one thread (at N = " +
                                 std::to_string(s.threads) + ")";
            }
            threads.measured = true;
        }
        goals.push_back(threads);
    }

    // One stream on N threads against N streams on N threads: the speed-up
    // of each over one thread, in the same run.  A stream that differs from
    // the one-thread stream counts as not measured.
    for (int direction = 0; direction < 2; direction++) {
        const bool compress = direction == 0;
        // The base is the same call on one thread, so that only the threads
        // differ between the two figures.
        const Result *base = Whole(results, TAVO_BINARY_T1);
        for (const std::string &name : ThreadedCodecNames()) {
            const int n = ThreadsOfCodec(name);
            // One thread is the base itself; there is no speed-up to judge.
            if (n == 1) continue;
            Goal one{std::string(compress ? "threads, one stream compressed" : "threads, one stream extracted") +
                         ", N = " + std::to_string(n),
                     "speed-up of " + name + " over -T 1, over the speed-up of " + std::to_string(n) +
                         " independent streams",
                     0, compress ? 0.9 : 0.7, false};
            const Result *threaded = Whole(results, name.c_str());
            const ScalingResult *alone = nullptr, *together = nullptr;
            // Needs two scaling rows, the one-thread row and the row with exactly n threads. If
            // the scaling run did not include n, together stays null and the goal is unmeasured.
            for (const ScalingResult &s : scaling) {
                if (s.threads == 1) alone = &s;
                if (s.threads == n) together = &s;
            }
            if (base && base->ok && threaded && threaded->ok && threaded->compressedSize == base->compressedSize &&
                alone && together && together->ok) {
                const double oneStream = RoundRatio(*threaded, *base, compress);
                // What the machine gives n unrelated streams, used as the yardstick in place of n
                // itself, so that limits shared by all cores do not count against the threaded
                // codec.
                const double independent = compress ? together->compressMBps / alone->compressMBps
                                                    : together->extractMBps / alone->extractMBps;
                // For example, 3.40x for one stream against 3.80x for independent ones is 0.89,
                // which misses the compress bound of 0.9 but would pass the extract bound of 0.7.
                one.ratio = oneStream / independent;
                char figures[96];
                std::snprintf(figures, sizeof figures, " (%.2fx against %.2fx)", oneStream, independent);
                one.detail += figures;
                one.measured = true;
            }
            goals.push_back(one);
        }
    }
    return goals;
}

// Prints the heading of the table at once. In JSON mode stdout must stay empty until Finish, so
// that it holds one document and nothing else.
Report::Report(bool json, const Machine &machine, const Timing &timing)
    : json_(json), machine_(machine), timing_(timing) {
    if (json_) return;
    std::printf("tavo-bench: %d cores (%s), %s\n", machine_.cores, machine_.cpu.c_str(), machine_.compiler.c_str());
    std::printf("in memory, the codecs interleaved in up to %d rounds; figures are medians of the rounds, and a goal's\n"
                "ratio between codecs is the median of its ratios within each round\n"
                "MB/s = 10^6 uncompressed bytes per second; ratio = input / output\n",
                timing_.samples);
}

void Report::Section(const std::string &title) {
    if (json_) return;
    std::printf("\n%s\n", title.c_str());
    std::printf("%-28s %11s  %-16s %7s %10s %10s\n", "input", "bytes", "codec", "ratio", "comp MB/s", "extr MB/s");
    // Flushed so that the heading is visible during the measurements that follow, also when stdout
    // is a pipe.
    std::fflush(stdout);
}

// Stores the row before the mode is looked at, because Finish builds the JSON from rows_.
void Report::Row(const Result &r) {
    rows_.push_back(r);
    if (json_) return;
    // A failed round trip has no meaningful speed or ratio, so the table shows the failure in
    // their place. The JSON keeps the numbers beside "ok": false.
    if (!r.ok) {
        std::printf("%-28s %11zu  %-16s  ROUND TRIP FAILED\n", r.input.c_str(), r.size, r.codec.c_str());
    } else {
        std::printf("%-28s %11zu  %-16s %7.3f %10.1f %10.1f\n", r.input.c_str(), r.size, r.codec.c_str(), Ratio(r),
                    r.compressMBps, r.extractMBps);
    }
    std::fflush(stdout);
}

// Takes the first three fields of /proc/loadavg as text, and returns "unknown" where they cannot
// be read.
std::string LoadAverage() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(file >> one >> five >> fifteen)) return "unknown";
    return one + " " + five + " " + fifteen;
}

// loadBefore has to be read by the caller before the threads start, as their own work would raise
// it.
void Report::Scaling(const std::vector<ScalingResult> &scaling, size_t inputSize, const std::string &loadBefore) {
    loadBefore_ = loadBefore;
    scaling_ = scaling;
    scalingSize_ = inputSize;
    if (json_) return;
    std::printf("\nThreads: N threads, each compressing, then extracting, its own %zu-byte input through "
                "PipeCompress / PipeExtract (load average before: %s)\n", inputSize, loadBefore_.c_str());
    std::printf("%8s %14s %10s %14s %10s\n", "threads", "comp MB/s", "vs N x 1", "extr MB/s", "vs N x 1");
    for (const ScalingResult &s : scaling) {
        // Unlike Row, a failed line keeps its figures and gets the mark at its end.
        std::printf("%8d %14.1f %10.2f %14.1f %10.2f%s\n", s.threads, s.compressMBps, s.compressEfficiency,
                    s.extractMBps, s.extractEfficiency, s.ok ? "" : "  ROUND TRIP FAILED");
    }
    std::fflush(stdout);
}

void Report::Goals(const std::vector<Goal> &goals) {
    goals_ = goals;
    if (json_) return;
    std::printf("\nGoals (figures of this run)\n");
    for (const Goal &g : goals) {
        if (!g.measured) {
            std::printf("  %-26s not measured in this run\n", g.name.c_str());
            continue;
        }
        // The comparison uses the unrounded ratio: 1.996 against a bound of 2.0 prints as 2.00 and
        // still reads NOT MET.
        std::printf("  %-26s %6.2f  (goal >= %.2f)  %-7s %s\n", g.name.c_str(), g.ratio, g.bound,
                    g.ratio >= g.bound ? "met" : "NOT MET", g.detail.c_str());
    }
    std::fflush(stdout);
}

// Writes the whole document from the stored members, by hand, with each string going through
// JsonString.
void Report::Finish() {
    if (!json_) return;
    std::printf("{\n  \"machine\": {\"cores\": %d, \"cpu\": %s, \"compiler\": %s},\n", machine_.cores,
                JsonString(machine_.cpu).c_str(), JsonString(machine_.compiler).c_str());
    std::printf("  \"timing\": {\"samples\": %d, \"budget_seconds\": %.3f, \"unit\": \"1e6 uncompressed bytes per second\"},\n",
                timing_.samples, timing_.budgetSeconds);
    std::printf("  \"results\": [");
    for (size_t i = 0; i < rows_.size(); i++) {
        const Result &r = rows_[i];
        // The comma goes before each element but the first, which leaves no trailing comma and
        // makes an empty list valid too. The two lists below do the same.
        std::printf("%s\n    {\"group\": %s, \"input\": %s, \"bytes\": %zu, \"codec\": %s, \"ok\": %s, "
                    "\"compressed_bytes\": %zu, \"ratio\": %.4f, \"compress_mbps\": %.2f, \"extract_mbps\": %.2f}",
                    i ? "," : "", JsonString(r.group).c_str(), JsonString(r.input).c_str(), r.size,
                    JsonString(r.codec).c_str(), r.ok ? "true" : "false", r.compressedSize, Ratio(r),
                    r.compressMBps, r.extractMBps);
    }
    // Written even when Scaling was not called; input_bytes is then 0, the load average an empty
    // string and runs an empty array.
    std::printf("\n  ],\n  \"threads\": {\"input_bytes\": %zu, \"load_average_before\": %s, \"runs\": [",
                scalingSize_, JsonString(loadBefore_).c_str());
    for (size_t i = 0; i < scaling_.size(); i++) {
        const ScalingResult &s = scaling_[i];
        std::printf("%s\n    {\"threads\": %d, \"ok\": %s, \"compress_mbps\": %.2f, \"compress_efficiency\": %.4f, "
                    "\"extract_mbps\": %.2f, \"extract_efficiency\": %.4f}",
                    i ? "," : "", s.threads, s.ok ? "true" : "false", s.compressMBps, s.compressEfficiency,
                    s.extractMBps, s.extractEfficiency);
    }
    std::printf("\n  ]},\n  \"goals\": [");
    for (size_t i = 0; i < goals_.size(); i++) {
        const Goal &g = goals_[i];
        // An unmeasured goal has ratio 0 and "met": false, so a reader must look at "measured"
        // first to tell it from a missed one.
        std::printf("%s\n    {\"name\": %s, \"measured\": %s, \"ratio\": %.4f, \"bound\": %.4f, \"met\": %s, "
                    "\"detail\": %s}",
                    i ? "," : "", JsonString(g.name).c_str(), g.measured ? "true" : "false", g.ratio, g.bound,
                    g.measured && g.ratio >= g.bound ? "true" : "false", JsonString(g.detail).c_str());
    }
    std::printf("\n  ]\n}\n");
}

}  // namespace bench
