/*
 * Draws the whole-corpus results as an SVG with two panels, compression and extraction speed
 * against ratio, above a shared legend. WritePlot filters the results into two parallel lists,
 * fixes one ratio scale for both panels, lets Panel turn each list into markup, and writes the
 * finished text in one go. A codec's index in the lists decides its colour in the dots and in the
 * legend, so both lists must hold the same codecs in the same order.
 */
#include "bench/bench_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace bench {
namespace {

// One panel's frame in SVG units; the plot area sits inside the margins.
constexpr double PANEL_WIDTH = 480, PANEL_HEIGHT = 360;
// These leave a plot area of 400 by 270 units: 480 - 60 - 20 wide and 360 - 40 - 50 high.
constexpr double LEFT = 60, RIGHT = 20, TOP = 40, BOTTOM = 50;
// The legend: entries in columns of this width, rows of this height.
constexpr double LEGEND_COLUMN = 240, LEGEND_ROW = 18;

struct Point {
    std::string codec;
    double speed;
    double ratio;
};

// Each character is replaced as it is read, so the ampersands of the inserted entities are not
// escaped again.
std::string Escape(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string Number(double v, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, v);
    return text;
}

// A codec keeps its colour in both panels.
const char *Colour(size_t index) {
    static const char *const colours[] = {"#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b",
                                          "#e377c2", "#7f7f7f", "#bcbd22", "#17becf", "#393b79", "#637939"};
    // The colours repeat after twelve: index 12 gets the colour of index 0.
    return colours[index % (sizeof colours / sizeof colours[0])];
}

// Decades that cover the speeds, so that the log axis has round ticks.
void SpeedRange(const std::vector<Point> &points, double &low, double &high) {
    double lo = points[0].speed, hi = points[0].speed;
    for (const Point &p : points) lo = std::min(lo, p.speed), hi = std::max(hi, p.speed);
    low = std::pow(10.0, std::floor(std::log10(lo)));
    high = std::pow(10.0, std::ceil(std::log10(hi)));
    // When all speeds equal the same power of ten, floor and ceil meet; the extra decade keeps the
    // divisor in Panel from being zero.
    if (high <= low) high = low * 10;
}

void RatioRange(const std::vector<Point> &points, double &low, double &high) {
    double lo = points[0].ratio, hi = points[0].ratio;
    for (const Point &p : points) lo = std::min(lo, p.ratio), hi = std::max(hi, p.ratio);
    low = std::floor(lo * 4) / 4 - 0.25;
    high = std::ceil(hi * 4) / 4 + 0.25;
    if (low < 0) low = 0;
}

// x0 shifts the whole panel sideways, which is how the second one lands beside the first. The
// speed range is this panel's own, while the ratio range comes from the caller and is common to
// both.
std::string Panel(double x0, const std::string &axis, const std::vector<Point> &points,
                  double ratioLow, double ratioHigh) {
    double speedLow, speedHigh;
    SpeedRange(points, speedLow, speedHigh);
    const double width = PANEL_WIDTH - LEFT - RIGHT, height = PANEL_HEIGHT - TOP - BOTTOM;
    auto x = [&](double speed) {
        // Equal factors take equal distances: on an axis from 10 to 1000, a speed of 100 lies
        // halfway, 200 units into the plot area.
        return x0 + LEFT + width * std::log10(speed / speedLow) / std::log10(speedHigh / speedLow);
    };
    // SVG's y grows downwards, so the highest ratio maps to TOP and better compression appears
    // higher up.
    auto y = [&](double ratio) { return TOP + height * (ratioHigh - ratio) / (ratioHigh - ratioLow); };

    std::string svg;
    svg += "<rect x=\"" + Number(x0 + LEFT, 1) + "\" y=\"" + Number(TOP, 1) + "\" width=\"" +
           Number(width, 1) + "\" height=\"" + Number(height, 1) + "\" fill=\"none\" stroke=\"#444\"/>\n";
    // Repeated multiplication can leave the last decade slightly above speedHigh; the tolerance
    // keeps its line and label from being lost.
    for (double decade = speedLow; decade <= speedHigh * 1.0001; decade *= 10) {
        // Steps 2 to 9 give the faint lines within a decade; step 1 is the decade itself, drawn
        // darker and labelled. In the last decade the break leaves only step 1.
        for (int step = 1; step < 10; step++) {
            const double speed = decade * step;
            if (speed > speedHigh * 1.0001) break;
            const double px = x(speed);
            svg += "<line x1=\"" + Number(px, 1) + "\" y1=\"" + Number(TOP, 1) + "\" x2=\"" + Number(px, 1) +
                   "\" y2=\"" + Number(TOP + height, 1) + "\" stroke=\"" + (step == 1 ? "#bbb" : "#eee") +
                   "\"/>\n";
            if (step == 1) {
                svg += "<text x=\"" + Number(px, 1) + "\" y=\"" + Number(TOP + height + 16, 1) +
                       "\" text-anchor=\"middle\">" + Number(speed, 0) + "</text>\n";
            }
        }
    }
    // Starts at the first multiple of one half inside the range: a ratioLow of 1.75 starts at 2.0.
    // The small allowance keeps a tick that falls exactly on the upper edge.
    for (double ratio = std::ceil(ratioLow * 2) / 2; ratio <= ratioHigh + 1e-9; ratio += 0.5) {
        const double py = y(ratio);
        svg += "<line x1=\"" + Number(x0 + LEFT, 1) + "\" y1=\"" + Number(py, 1) + "\" x2=\"" +
               Number(x0 + LEFT + width, 1) + "\" y2=\"" + Number(py, 1) + "\" stroke=\"#eee\"/>\n";
        // SVG places text by its baseline, so 4 units down centre the label roughly on its line.
        svg += "<text x=\"" + Number(x0 + LEFT - 6, 1) + "\" y=\"" + Number(py + 4, 1) +
               "\" text-anchor=\"end\">" + Number(ratio, 1) + "</text>\n";
    }
    svg += "<text x=\"" + Number(x0 + LEFT + width / 2, 1) + "\" y=\"" + Number(PANEL_HEIGHT - 12, 1) +
           "\" text-anchor=\"middle\">" + Escape(axis) + " (MB/s, log scale)</text>\n";
    svg += "<text transform=\"translate(" + Number(x0 + 16, 1) + "," + Number(TOP + height / 2, 1) +
           ") rotate(-90)\" text-anchor=\"middle\">ratio (original / compressed)</text>\n";
    // The dots carry no labels: codecs of one ratio (this library's thread
    // rows) sit close together, and a label there can stand nearer another
    // codec's dot than its own.  The legend below the panels names them.
    for (size_t i = 0; i < points.size(); i++) {
        svg += "<circle cx=\"" + Number(x(points[i].speed), 1) + "\" cy=\"" + Number(y(points[i].ratio), 1) +
               "\" r=\"4\" fill=\"" + Colour(i) + "\"/>\n";
    }
    return svg;
}

}  // namespace

bool WritePlot(const std::string &path, const std::vector<Result> &results, const std::string &title) {
    // The last row of each codec on the corpus as a whole, in table order.
    std::vector<Point> compress, extract;
    for (const Result &r : results) {
        // rfind with position 0 can match only at the start, so this is a prefix test for the name
        // that Concatenate gives; single corpus files are passed over.
        if (!r.ok || r.group != "corpus" || r.input.rfind("corpus (", 0) != 0) continue;
        // These values would break the ratio's division or the logarithm of the speed axis.
        if (r.compressedSize == 0 || r.compressMBps <= 0 || r.extractMBps <= 0) continue;
        const double ratio = static_cast<double>(r.size) / static_cast<double>(r.compressedSize);
        auto same = [&](const Point &p) { return p.codec == r.codec; };
        // An earlier row of the same codec is removed before the new one is appended, so the later
        // measurement wins and takes its later place. Both lists go through the same steps, which
        // keeps their indices equal.
        compress.erase(std::remove_if(compress.begin(), compress.end(), same), compress.end());
        extract.erase(std::remove_if(extract.begin(), extract.end(), same), extract.end());
        compress.push_back({r.codec, r.compressMBps, ratio});
        extract.push_back({r.codec, r.extractMBps, ratio});
    }
    // This has to come before the range functions, which read the first point without checking.
    if (compress.empty()) {
        std::fprintf(stderr, "tavo-bench: --plot needs the corpus as a whole (leave out --no-files)\n");
        return false;
    }
    double ratioLow, ratioHigh;
    // The compression list is enough, because both lists carry the same ratios.
    RatioRange(compress, ratioLow, ratioHigh);

    const size_t columns = static_cast<size_t>(2 * PANEL_WIDTH / LEGEND_COLUMN);
    // 960 / 240 gives 4 columns, and the division rounds up: 9 codecs need (9 + 3) / 4 = 3 rows.
    const size_t legendRows = (compress.size() + columns - 1) / columns;
    // The title strip of 20, the panels and a gap of 10 put the legend at 390; three rows then
    // make the image 390 + 54 + 10 = 454 high.
    const double legendTop = 20 + PANEL_HEIGHT + 10;
    const double height = legendTop + static_cast<double>(legendRows) * LEGEND_ROW + 10;

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + Number(2 * PANEL_WIDTH, 0) + "\" height=\"" +
           Number(height, 0) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + Number(PANEL_WIDTH, 0) + "\" y=\"20\" text-anchor=\"middle\" font-size=\"14\">" +
           Escape(title) + "</text>\n";
    // Moves both panels below the title. The legend is drawn outside this group, so legendTop
    // counts the 20 units itself.
    svg += "<g transform=\"translate(0,20)\">\n";
    svg += Panel(0, "compress speed", compress, ratioLow, ratioHigh);
    svg += Panel(PANEL_WIDTH, "extract speed", extract, ratioLow, ratioHigh);
    svg += "</g>\n";
    for (size_t i = 0; i < compress.size(); i++) {
        // Entries fill row by row: index 5 goes to column 1 of row 1, at x = 60 + 240 = 300 and y
        // = 390 + 18 + 9 = 417.
        const double left = LEFT + static_cast<double>(i % columns) * LEGEND_COLUMN;
        const double middle = legendTop + static_cast<double>(i / columns) * LEGEND_ROW + LEGEND_ROW / 2;
        svg += "<circle cx=\"" + Number(left, 1) + "\" cy=\"" + Number(middle, 1) + "\" r=\"4\" fill=\"" +
               Colour(i) + "\"/>\n";
        svg += "<text x=\"" + Number(left + 10, 1) + "\" y=\"" + Number(middle + 4, 1) + "\">" +
               Escape(compress[i].codec) + "</text>\n";
    }
    svg += "</svg>\n";

    // The file is opened only once the text is complete, so the refusal above leaves an existing
    // plot untouched.
    FILE *file = std::fopen(path.c_str(), "w");
    if (!file) {
        std::perror(("tavo-bench: " + path).c_str());
        return false;
    }
    const bool written = std::fwrite(svg.data(), 1, svg.size(), file) == svg.size();
    // fclose stands first so that the file is closed even after a short write. Its result matters
    // too, because buffered bytes may reach the disk only then, and a full disk would show up
    // here.
    if (std::fclose(file) != 0 || !written) {
        std::fprintf(stderr, "tavo-bench: %s: write failed\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace bench
