#include "cli/list_mode.h"

#include <cerrno>
#include <cstdio>
#include <string>

#include <tavo/file.h>

#include "cli/console.h"
#include "cli/engine_runs.h"
#include "cli/file_streams.h"
#include "cli/input_file.h"

namespace tavo_cli {

namespace {

struct Sizes {
    uint64_t compressed = 0;
    uint64_t uncompressed = 0;
    uint64_t members = 0;  // counted by decoding (-v) only
};

// The library reads the sizes from the file's first bytes and its last
// trailer; false where the file has none at its end (or is no file to seek
// in): then it is decoded.
bool SizesFromTrailer(int fd, const FileFacts &facts, Sizes *sizes) {
    if (facts.kind != FileKind::REGULAR || facts.size < TAVO_TRAILER_SIZE) return false;
    uint8_t head[2], tail[TAVO_TRAILER_SIZE];
    if (ReadAt(fd, 0, head, sizeof head) != 0 || ReadAt(fd, facts.size - TAVO_TRAILER_SIZE, tail, sizeof tail) != 0)
        return false;
    tavo_file_listing listing;
    if (tavo_file_list_from_trailer(head, sizeof head, tail, sizeof tail, facts.size, &listing) != TAVO_OK)
        return false;
    sizes->compressed = listing.compressed_size;
    sizes->uncompressed = listing.uncompressed_size;
    return true;
}

// Every member decoded by the file reader into scratch room (a sink that
// counts), its members counted.  FAILED after a failure has been reported.
JobStatus SizesByDecoding(const Options &o, int fd, const std::string &label, WorkAreas &areas, Sizes *sizes) {
    FdSource source(fd, nullptr);
    NullSink sink;
    StreamResult result = ExtractStreams(source, sink, areas);
    if (result.outcome != StreamOutcome::OK) {
        ReportFailure(label, result.outcome == StreamOutcome::READ_ERROR ? "read error: " + DescribeErrno(result.error)
                                                                         : DescribeStreamOutcome(result.outcome));
        return JobStatus::FAILED;
    }
    sizes->compressed = source.consumed();
    sizes->uncompressed = sink.written();
    sizes->members = result.members;
    if (!result.trailingGarbage) return JobStatus::OK;
    if (o.verbosity != Verbosity::QUIET) ReportFailure(label, "trailing garbage ignored");
    return JobStatus::WARNING;
}

// gzip's ratio: the space saved, 1 - compressed / uncompressed, with one
// decimal; below 0 where the file grew.
std::string Ratio(const Sizes &s) {
    if (s.uncompressed == 0) return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f%%",
                  100.0 * (1.0 - static_cast<double>(s.compressed) / static_cast<double>(s.uncompressed)));
    return text;
}

// The header goes out with the first row: a listing in which every file
// failed prints the errors alone.
class Table {
public:
    explicit Table(bool verbose) : verbose_(verbose) {}

    void Row(const Sizes &s, const std::string &name) {
        if (!headed_) {
            if (verbose_) std::printf("%7s ", "members");
            std::printf("%12s %13s %7s  %s\n", "compressed", "uncompressed", "ratio", "uncompressed_name");
            headed_ = true;
        }
        if (verbose_) std::printf("%7llu ", static_cast<unsigned long long>(s.members));
        std::printf("%12llu %13llu %7s  %s\n", static_cast<unsigned long long>(s.compressed),
                    static_cast<unsigned long long>(s.uncompressed), Ratio(s).c_str(), name.c_str());
    }

private:
    bool verbose_;
    bool headed_ = false;
};

JobStatus ListOne(const Options &o, const std::string &input, WorkAreas &areas, Table *table, Sizes *sizes) {
    std::string label = InputLabel(input);
    int fd = STANDARD_INPUT;
    FileFacts facts;
    if (input != STDIO_NAME) {
        int error = OpenInput(input, false, &fd, &facts);
        if (error != 0) {
            ReportFailure(label, DescribeErrno(error));
            return JobStatus::FAILED;
        }
    } else if (DescribeOpenFile(fd, &facts) != 0) {
        facts.kind = FileKind::SPECIAL;
    }
    JobStatus status = JobStatus::OK;
    if (facts.kind == FileKind::DIRECTORY) {
        ReportFailure(label, "is a directory");
        status = JobStatus::FAILED;
    } else if (o.verbosity == Verbosity::VERBOSE || !SizesFromTrailer(fd, facts, sizes)) {
        status = SizesByDecoding(o, fd, label, areas, sizes);
    }
    if (input != STDIO_NAME) CloseFile(fd);
    if (status != JobStatus::FAILED) {
        std::string name = ExtractedName(input);
        table->Row(*sizes, input == STDIO_NAME ? label : name.empty() ? input : name);
    }
    return status;
}

}  // namespace

JobStatus RunListing(const Options &o, WorkAreas &areas) {
    Table table(o.verbosity == Verbosity::VERBOSE);
    JobStatus status = JobStatus::OK;
    Sizes total;
    size_t listed = 0;
    for (const std::string &input : o.inputs) {
        Sizes sizes;
        JobStatus one = ListOne(o, input, areas, &table, &sizes);
        status = Worse(status, one);
        if (one == JobStatus::FAILED) continue;
        total.compressed += sizes.compressed;
        total.uncompressed += sizes.uncompressed;
        total.members += sizes.members;
        ++listed;
    }
    if (listed > 1) table.Row(total, "(totals)");
    std::fflush(stdout);
    return status;
}

}  // namespace tavo_cli
