// tavo-bench --plot: the corpus rows of one run as an SVG chart, two panels
// side by side, compression ratio (original / compressed, as in the table)
// against compress speed and against extract speed, speed on a log scale.
// A chart of the whole corpus says at a glance what a table of a few
// hundred rows takes minutes to read: where each codec sits between size
// and speed.  Plain SVG, no fonts or scripts beyond the viewer's defaults,
// so that a README can show it as it is.
#ifndef TAVO_BENCH_PLOT_H
#define TAVO_BENCH_PLOT_H

#include <string>
#include <vector>

#include "bench/bench_measure.h"

namespace bench {

// Draws one point per codec from the rows of the corpus as a whole (the
// concatenation), the last such row of each codec.  Returns false, with a
// message on stderr, when there is no such row or the file cannot be
// written.
bool WritePlot(const std::string &path, const std::vector<Result> &results, const std::string &title);

}  // namespace bench

#endif
