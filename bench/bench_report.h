// The output of tavo-bench: a plain table, printed row by row as the
// figures come in, or one JSON document at the end; and the goals of the
// library computed from the figures of the same run.
#ifndef TAVO_BENCH_REPORT_H
#define TAVO_BENCH_REPORT_H

#include <string>
#include <vector>

#include "bench/bench_measure.h"
#include "bench/bench_threads.h"

namespace bench {

struct Machine {
    int cores = 0;
    std::string cpu;
    std::string compiler;
};

Machine DescribeMachine();

// The system's load averages over 1, 5 and 15 minutes: how many of the
// cores other work kept busy, which bounds what N threads can reach.
std::string LoadAverage();

// One goal: the measured ratio, the bound it must reach, and what the ratio
// was taken from.
struct Goal {
    std::string name;
    std::string detail;
    double ratio = 0;
    double bound = 0;
    bool measured = false;
};

std::vector<Goal> ComputeGoals(const std::vector<Result> &results, const std::vector<ScalingResult> &scaling);

class Report {
public:
    Report(bool json, const Machine &machine, const Timing &timing);
    void Section(const std::string &title);
    void Row(const Result &result);
    void Scaling(const std::vector<ScalingResult> &scaling, size_t inputSize, const std::string &loadBefore);
    void Goals(const std::vector<Goal> &goals);
    // Prints the JSON document (nothing more in table mode).
    void Finish();

private:
    bool json_;
    Machine machine_;
    Timing timing_;
    std::vector<Result> rows_;
    std::vector<ScalingResult> scaling_;
    size_t scalingSize_ = 0;
    std::string loadBefore_;
    std::vector<Goal> goals_;
};

}  // namespace bench

#endif
