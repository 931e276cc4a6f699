// Interim form on the engines, until the push interface lands: the
// compressor with the trailer, and the extractor for one stream.
#include "cli/engine_runs.h"

#include <cstring>
#include <new>

#include "cli/integrity_trailer.h"
#include "compressor/compressor_work_area.h"
#include "extractor/extractor_work_area.h"

#include "compressor/engine_compress.h"
#include "extractor/engine_extract.h"
#include "format/stream_format.h"

namespace tavo_cli {

struct WorkAreas {
    tavo::CompressorWorkArea compressor;
    tavo::ExtractorWorkArea extractor;
};

void WorkAreasFree::operator()(WorkAreas *areas) const { delete areas; }

WorkAreasPtr NewWorkAreas() { return WorkAreasPtr(new (std::nothrow) WorkAreas()); }

namespace {

// What the callbacks share.  The first block is read before the engine
// starts, so that the tool can decide about the smallest inputs itself;
// the engine's first request is then served from it.
struct Pump {
    ByteSource *source;
    ByteSink *sink;
    uint8_t first[tavo::COMPRESS_BLOCK_SIZE];
    size_t firstCount = 0;
    size_t firstPos = 0;
    bool ended = false;
    ContentHash *hash = nullptr;
};

uint32_t TAVO_CALL PumpRead(void *buffer, int32_t *count, void *param) {
    Pump *pump = static_cast<Pump *>(param);
    if (pump->ended || pump->sink->error() != 0 || pump->source->error() != 0) {
        pump->ended = true;
        return 0;
    }
    size_t wanted = static_cast<size_t>(*count);
    uint8_t *out = static_cast<uint8_t *>(buffer);
    size_t done = pump->firstCount - pump->firstPos;
    if (done > wanted) done = wanted;
    if (done > 0) {
        std::memcpy(out, pump->first + pump->firstPos, done);
        pump->firstPos += done;
    }
    if (done < wanted) done += pump->source->Read(out + done, wanted - done);
    if (done == 0) pump->ended = true;
    if (pump->hash) pump->hash->Update(out, done);
    return static_cast<uint32_t>(done);
}

void TAVO_CALL PumpWrite(const void *buffer, int32_t *count, void *param) {
    Pump *pump = static_cast<Pump *>(param);
    pump->sink->Write(static_cast<const uint8_t *>(buffer), static_cast<size_t>(*count));
}

// A failure of the sink or the source explains everything the engine said
// after it; the sink first, since its failure is what stopped the input.
StreamResult Finish(Pump &pump, StreamOutcome engineOutcome) {
    pump.sink->Flush();
    StreamResult r;
    r.members = 1;
    if (pump.sink->error() != 0) {
        r.outcome = StreamOutcome::WRITE_ERROR;
        r.error = pump.sink->error();
    } else if (pump.source->error() != 0) {
        r.outcome = StreamOutcome::READ_ERROR;
        r.error = pump.source->error();
    } else {
        r.outcome = engineOutcome;
    }
    return r;
}

StreamOutcome OutcomeOfEngine(int32_t result) {
    switch (result) {
    case tavo::ENGINE_OK: return StreamOutcome::OK;
    case tavo::ENGINE_BAD_DICTIONARY: return StreamOutcome::BAD_DICTIONARY;
    case tavo::ENGINE_BAD_MODE: return StreamOutcome::BAD_MODE;
    default: return StreamOutcome::TRUNCATED;
    }
}

// Inputs of at most 4 bytes, which the extractor refuses unread: the same
// header checks in the same order, and the one complete stream that fits,
// the header with the end marker alone (an empty input).
StreamOutcome JudgeShortStream(const uint8_t *bytes, size_t count) {
    if (count == 0) return StreamOutcome::OK;
    if (count >= 2 && (bytes[1] < tavo::MIN_DICTIONARY_CODE || bytes[1] > tavo::MAX_DICTIONARY_CODE))
        return StreamOutcome::BAD_DICTIONARY;
    if (bytes[0] != tavo::LITERAL_BINARY && bytes[0] != tavo::LITERAL_ASCII) return StreamOutcome::BAD_MODE;
    static_assert(tavo::END_MARKER_BITS == 16, "an end marker alone fills bytes 2 and 3");
    if (count == 4 && bytes[2] == (tavo::END_MARKER_CODE & 0xFF) && bytes[3] == (tavo::END_MARKER_CODE >> 8))
        return StreamOutcome::OK;
    return StreamOutcome::TRUNCATED;
}

}  // namespace

StreamResult CompressStream(ByteSource &source, ByteSink &sink, WorkAreas &areas, int32_t literalMode,
                            int32_t dictionarySize, bool withTrailer) {
    Pump pump;
    pump.source = &source;
    pump.sink = &sink;
    ContentHash hash;
    pump.hash = &hash;
    int32_t result = tavo::EngineCompress(PumpRead, PumpWrite, &areas.compressor, &pump,
                                          &literalMode, &dictionarySize);
    if (result == tavo::ENGINE_OK && withTrailer) {
        uint8_t trailer[TRAILER_SIZE];
        EncodeTrailer(hash.Result(), trailer);
        sink.Write(trailer, sizeof trailer);
    }
    return Finish(pump, OutcomeOfEngine(result));
}

StreamResult ExtractStreams(ByteSource &source, ByteSink &sink, WorkAreas &areas) {
    Pump pump;
    pump.source = &source;
    pump.sink = &sink;
    pump.firstCount = source.Read(pump.first, tavo::EXTRACT_INPUT_SIZE);
    if (pump.firstCount <= tavo::EXTRACT_SHORT_INPUT_LIMIT)
        return Finish(pump, JudgeShortStream(pump.first, pump.firstCount));
    int32_t result = tavo::EngineExtract(PumpRead, PumpWrite, &areas.extractor, &pump);
    return Finish(pump, OutcomeOfEngine(result));
}

const char *DescribeStreamOutcome(StreamOutcome outcome) {
    switch (outcome) {
    case StreamOutcome::OK: return "ok";
    case StreamOutcome::BAD_DICTIONARY: return "not a compressed stream: bad dictionary code";
    case StreamOutcome::BAD_MODE: return "not a compressed stream: bad literal mode";
    case StreamOutcome::TRUNCATED: return "truncated stream";
    case StreamOutcome::READ_ERROR: return "read error";
    case StreamOutcome::WRITE_ERROR: return "write error";
    case StreamOutcome::UNEXPECTED_END: return "unexpected end of file";
    case StreamOutcome::SIZE_MISMATCH: return "damaged: the size differs from the one recorded in its trailer";
    case StreamOutcome::CHECKSUM_MISMATCH: return "damaged: the checksum differs from the one recorded in its trailer";
    case StreamOutcome::NO_MEMORY: return "not enough memory";
    case StreamOutcome::LIBRARY_ERROR: return "the library refused the call";
    }
    return "unknown failure";
}

}  // namespace tavo_cli
