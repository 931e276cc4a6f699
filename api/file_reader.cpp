// The checked file's reader: the push extractor for each member's stream,
// and between streams the judgment of what follows, by the rules the tavo
// tool has always kept:
//
//   after a stream, the magic means a trailer, whose size and hash are
//   checked against what the stream gave (a trailer or its magic cut short
//   is a truncated file);
//   then bytes that begin a stream's header (a literal mode and a
//   dictionary code) begin the next member;
//   anything else is the file's tail: zeros to the end are padding, as gzip
//   takes them; other bytes are trailing data, reported with the output
//   kept; but after a member without a trailer, a trailer's magic anywhere
//   in the tail means a damaged stream that ended before its trailer, and
//   the file is refused.
//
// Those judgments need up to a trailer's bytes, which may arrive split over
// any number of calls: what a judgment still waits for is taken into the
// object (at most TRAILER_SIZE bytes), so every NEEDS_INPUT has taken all
// of in.  Bytes after a stream are never given to the extractor before they
// are judged to begin one.  The tail is searched as it passes and never
// kept, so memory stays bounded whatever the file's size.
//
// Why the extractor stopped is read from the buffers: with room left it
// stopped for input.  A full output may also have stopped for input, so the
// extractor is given one byte of the object's own room: a byte there means
// that output waits (the byte goes out first on the next call), none that
// input is wanted.  So NEEDS_ROOM always means that output waits, and a file
// cut where its output fills the room exactly is still TRUNCATED.
//
// With more than one thread a stream's body goes through the parallel
// batches of api/parallel_stream_extract.h instead, as long as they can
// take it.  A batch needs its bits in one piece: when in holds them they
// are decoded where they are, else the reader gathers them into its own
// room ahead (copied, and taken from in, so that NEEDS_INPUT still means
// that all of in was taken) until a batch's worth is there or the end is
// given.  The bytes gathered past the stream's end stay ahead for the
// judgments that follow, as a trailer's bytes do.  A batch's output goes
// straight into out when it fits there, else into the reader's room,
// which hands it out in the calls that follow.  Where the batches hand
// over (the last bits of the input, or nothing they can decode), the
// extractor is set down at the batches' last token start with their last
// 4096 bytes, and takes the stream from there as it would have on its own.
#include <cassert>
#include <cstring>
#include <new>

#include <tavo/file.h>
#include "api/extractor_resume.h"
#include "api/file_reader_tuning.h"
#include "api/file_support.h"
#include "api/parallel_stream_extract.h"
#include "common/xxh64_hash.h"
#include "format/file_format.h"
#include "platform/platform.h"

using namespace tavo;

namespace {

enum class ReaderPhase : int32_t {
    BETWEEN,       // before a member: does a stream begin here
    STREAM,        // inside a member's stream
    AFTER_STREAM,  // a stream has ended: a trailer or not
    TAIL,          // after the last member, up to the file's end
};

}  // namespace

struct tavo_file_reader {
    tavo_extractor *extractor;
    Xxh64 hash;
    ReaderPhase phase;
    int32_t closed;  // the result every call gives until reset, or 0
    // The member being read.
    uint64_t streamBytes;
    uint64_t dataBytes;
    uint8_t header[HEADER_SIZE];
    // A byte of output taken to learn whether output waits, not yet handed
    // over; and whether the stream ended with it.
    uint8_t held;
    uint32_t heldCount;
    uint32_t streamEnded;
    // Bytes taken in earlier calls that a judgment still waits on, or that
    // the parallel batches gathered: in aheadRoom with one thread, else in
    // room for a batch's input made with the reader.
    uint8_t *ahead;
    size_t aheadCount;
    size_t aheadCapacity;
    uint8_t aheadRoom[TRAILER_SIZE];
    // The parallel batches: the thread count, their memory (null on one
    // thread, or where the system gave no thread), and the stream's state
    // in them.
    uint32_t threads;
    ParallelStream *parallel;
    uint32_t parallelActive;  // this stream's body goes in batches
    uint32_t parallelBegun;   // BeginParallelStream was called for this stream
    uint32_t parallelEnded;   // a batch read the end marker
    uint32_t bitOffset;       // bits of the first byte ahead (or of in) already decoded
    uint64_t fixedSegmentBits;  // SetReaderBatchPlan's, else 0 and the default
    size_t firstBytes;
    // A batch's output that did not fit in out.
    uint8_t *pending;
    // A batch's output not yet hashed: hashed while the next batch is
    // decoded, or before the call returns while it is in out.
    const uint8_t *unhashed;
    size_t unhashedSize;
    size_t pendingStart;
    size_t pendingSize;
    // The members completed.
    tavo_member_info last;
    uint64_t members;
    // The tail: all zeros so far, and how much of the magic its last bytes hold.
    uint32_t tailAllZero;
    uint32_t magicMatched;
};

namespace {

// The bytes a judgment looks at: those taken ahead, then the rest of in.
size_t Available(const tavo_file_reader *reader, const tavo_in_buffer *in) {
    return reader->aheadCount + (in->size - in->pos);
}

uint8_t Peek(const tavo_file_reader *reader, const tavo_in_buffer *in, size_t i) {
    if (i < reader->aheadCount) return reader->ahead[i];
    return static_cast<const uint8_t *>(in->src)[in->pos + i - reader->aheadCount];
}

// All of in goes ahead, for a judgment that needs more than there is;
// callers ask for at most TRAILER_SIZE bytes in all.
void TakeAhead(tavo_file_reader *reader, tavo_in_buffer *in) {
    const size_t count = in->size - in->pos;
    assert(reader->aheadCount + count <= reader->aheadCapacity);
    if (count == 0) return;
    std::memcpy(reader->ahead + reader->aheadCount, static_cast<const uint8_t *>(in->src) + in->pos, count);
    reader->aheadCount += count;
    in->pos = in->size;
}

void Consume(tavo_file_reader *reader, tavo_in_buffer *in, size_t count) {
    const size_t fromAhead = count < reader->aheadCount ? count : reader->aheadCount;
    std::memmove(reader->ahead, reader->ahead + fromAhead, reader->aheadCount - fromAhead);
    reader->aheadCount -= fromAhead;
    in->pos += count - fromAhead;
}

int32_t Close(tavo_file_reader *reader, int32_t result) {
    reader->closed = TAVO_AFTER_END;
    return result;
}

void BeginStream(tavo_file_reader *reader, tavo_in_buffer *in) {
    reader->header[0] = Peek(reader, in, 0);
    reader->header[1] = Peek(reader, in, 1);
    tavo_extractor_reset(reader->extractor);
    reader->hash.Reset();
    reader->streamBytes = 0;
    reader->dataBytes = 0;
    reader->heldCount = 0;
    reader->streamEnded = 0;
    reader->phase = ReaderPhase::STREAM;
    reader->parallelActive = 0;
    if (!reader->parallel) return;
    // The batches read the header themselves: the extractor is set down
    // after it when they hand over.
    Consume(reader, in, HEADER_SIZE);
    reader->streamBytes = HEADER_SIZE;
    reader->parallelActive = 1;
    reader->parallelBegun = 0;
    reader->parallelEnded = 0;
    reader->bitOffset = 0;
    reader->pendingStart = reader->pendingSize = 0;
    reader->unhashedSize = 0;
}

int32_t EndMember(tavo_file_reader *reader, bool hasTrailer) {
    tavo_member_info &info = reader->last;
    info.compressed_size = reader->streamBytes;
    info.uncompressed_size = reader->dataBytes;
    info.literal_mode = reader->header[0];
    info.dictionary_size = static_cast<int32_t>(DictionarySizeOfCode(reader->header[1]));
    info.has_trailer = hasTrailer ? 1 : 0;
    ++reader->members;
    reader->phase = ReaderPhase::BETWEEN;
    return TAVO_MEMBER_END;
}

// One extractor call on in, with the output hashed and counted.
int32_t Extract(tavo_file_reader *reader, tavo_out_buffer *out, tavo_in_buffer *in) {
    const size_t outBefore = out->pos, inBefore = in->pos;
    const int32_t result = tavo_extract_stream(reader->extractor, out, in);
    const size_t produced = out->pos - outBefore;
    if (produced > 0) reader->hash.Update(static_cast<uint8_t *>(out->dst) + outBefore, produced);
    reader->dataBytes += produced;
    reader->streamBytes += in->pos - inBefore;
    return result;
}

// The held byte, once out has room for it; false while it waits.
bool HandOverHeld(tavo_file_reader *reader, tavo_out_buffer *out) {
    if (!reader->heldCount) return true;
    if (out->pos == out->size) return false;
    static_cast<uint8_t *>(out->dst)[out->pos++] = reader->held;
    reader->heldCount = 0;
    return true;
}

// The extractor on src: TAVO_NEEDS_INPUT when it took all of src and wants
// more, TAVO_NEEDS_ROOM when output waits, TAVO_OK when the stream ended
// (the bytes after it left in src), or a failure.
int32_t ExtractFrom(tavo_file_reader *reader, tavo_out_buffer *out, tavo_in_buffer *src) {
    int32_t result = Extract(reader, out, src);
    if (result == TAVO_OK && out->pos == out->size) {
        // Full: room is wanted only if output waits.  One byte of the
        // object's own room tells, and is kept for the next call.
        tavo_out_buffer spare = {&reader->held, 1, 0};
        result = Extract(reader, &spare, src);
        if (spare.pos > 0) {
            reader->heldCount = 1;
            reader->streamEnded = result == TAVO_STREAM_END;
            return result == TAVO_OK || result == TAVO_STREAM_END ? TAVO_NEEDS_ROOM : Close(reader, result);
        }
    }
    if (result == TAVO_STREAM_END) {
        reader->phase = ReaderPhase::AFTER_STREAM;
        return TAVO_OK;
    }
    if (result != TAVO_OK) return Close(reader, result);
    return TAVO_NEEDS_INPUT;
}

// Output of a batch to out, counted (it is hashed where it was resolved).
void Deliver(tavo_file_reader *reader, tavo_out_buffer *out, const uint8_t *bytes, size_t count) {
    uint8_t *to = static_cast<uint8_t *>(out->dst) + out->pos;
    if (to != bytes) std::memcpy(to, bytes, count);
    reader->dataBytes += count;
    out->pos += count;
}

void HashUnhashed(void *context) {
    auto *reader = static_cast<tavo_file_reader *>(context);
    if (reader->unhashedSize > 0) reader->hash.Update(reader->unhashed, reader->unhashedSize);
    reader->unhashedSize = 0;
}

// What ReadParallel returns, once the output in out is hashed: the caller
// may reuse out after the call.
int32_t LeaveParallel(tavo_file_reader *reader, int32_t result) {
    if (reader->unhashedSize > 0 && reader->unhashed != reader->pending) HashUnhashed(reader);
    return result;
}

// A stream whose whole input is smaller than this goes to the extractor
// alone.
constexpr size_t PARALLEL_FIRST_BYTES = 64 * 1024;

// The extractor takes the stream over at the batches' last token start.
void HandOver(tavo_file_reader *reader, tavo_in_buffer *in) {
    HashUnhashed(reader);
    uint32_t bits = 0, count = 0;
    if (reader->bitOffset != 0) {
        bits = Peek(reader, in, 0) >> reader->bitOffset;
        count = 8 - reader->bitOffset;
        Consume(reader, in, 1);
        reader->streamBytes += 1;
        reader->bitOffset = 0;
    }
    const uint8_t *history = reader->parallelBegun ? ParallelHistory(reader->parallel) : nullptr;
    ResumeExtractor(reader->extractor, reader->header[0], reader->header[1], history, bits, count);
    reader->parallelActive = 0;
}

// The stream's body in batches: TAVO_OK when the stream ended or the
// extractor takes over, else what the call returns.
int32_t ReadParallel(tavo_file_reader *reader, tavo_out_buffer *out, tavo_in_buffer *in, int end) {
    for (;;) {
        if (reader->pendingSize > 0) {
            const size_t room = out->size - out->pos;
            const size_t n = room < reader->pendingSize ? room : reader->pendingSize;
            if (n > 0) Deliver(reader, out, reader->pending + reader->pendingStart, n);
            reader->pendingStart += n;
            reader->pendingSize -= n;
            if (reader->pendingSize > 0) return LeaveParallel(reader, TAVO_NEEDS_ROOM);
        }
        if (reader->parallelEnded) {
            HashUnhashed(reader);
            reader->parallelActive = 0;
            reader->phase = ReaderPhase::AFTER_STREAM;
            return TAVO_OK;
        }
        const size_t inLeft = in->size - in->pos;
        // A small stream is not worth waking the threads for.
        if (end && !reader->parallelBegun && reader->aheadCount + inLeft < reader->firstBytes) {
            HandOver(reader, in);
            return TAVO_OK;
        }
        if (!reader->parallelBegun) {
            BeginParallelStream(reader->parallel, reader->header[0], reader->header[1], reader->fixedSegmentBits);
            reader->parallelBegun = 1;
        }
        const size_t need = static_cast<size_t>((reader->bitOffset + ParallelBatchBits(reader->parallel) + 7) / 8);
        assert(need <= reader->aheadCapacity);
        const uint8_t *view;
        size_t viewSize;
        bool endGiven;
        if (reader->aheadCount == 0 && (inLeft >= need || end)) {
            view = static_cast<const uint8_t *>(in->src) + in->pos;
            viewSize = inLeft;
            endGiven = end != 0;
        } else {
            if (reader->aheadCount < need) {
                const size_t wanted = need - reader->aheadCount;
                tavo_in_buffer part = {in->src, in->pos + (inLeft < wanted ? inLeft : wanted), in->pos};
                TakeAhead(reader, &part);
                in->pos = part.pos;
            }
            if (reader->aheadCount < need && !end) return LeaveParallel(reader, TAVO_NEEDS_INPUT);
            view = reader->ahead;
            viewSize = reader->aheadCount;
            endGiven = end && in->pos == in->size;
        }
        // With room for any batch, the batch is resolved straight into the
        // output while it is decoded.
        uint8_t *to = static_cast<uint8_t *>(out->dst) + out->pos;
        const bool roomy = out->size - out->pos >= ParallelBatchMostBytes(reader->parallel);
        const BatchOutcome b = RunParallelBatch(reader->parallel, view, viewSize, reader->bitOffset, endGiven,
                                                roomy ? to : nullptr, BatchSideTask{HashUnhashed, reader});
        if (b.handOver) {
            HandOver(reader, in);
            return TAVO_OK;
        }
        if (out->size - out->pos >= b.outputBytes) {
            ResolveParallelBatch(reader->parallel, to);
            Deliver(reader, out, to, b.outputBytes);
            reader->unhashed = to;
        } else {
            ResolveParallelBatch(reader->parallel, reader->pending);
            reader->pendingStart = 0;
            reader->pendingSize = b.outputBytes;
            reader->unhashed = reader->pending;
        }
        reader->unhashedSize = b.outputBytes;
        const size_t taken = static_cast<size_t>(b.streamEnded ? (b.endBit + 7) / 8 : b.endBit / 8);
        Consume(reader, in, taken);
        reader->streamBytes += taken;
        reader->bitOffset = b.streamEnded ? 0 : static_cast<uint32_t>(b.endBit % 8);
        reader->parallelEnded = b.streamEnded;
    }
}

int32_t ReadStream(tavo_file_reader *reader, tavo_out_buffer *out, tavo_in_buffer *in, int end) {
    if (reader->parallelActive) {
        const int32_t result = ReadParallel(reader, out, in, end);
        if (result != TAVO_OK || reader->phase != ReaderPhase::STREAM) return result;
    }
    if (!HandOverHeld(reader, out)) return TAVO_NEEDS_ROOM;
    if (reader->streamEnded) {
        reader->phase = ReaderPhase::AFTER_STREAM;
        return TAVO_OK;
    }
    if (reader->aheadCount > 0) {
        // The header's first byte, or bytes the batches gathered.
        tavo_in_buffer held = {reader->ahead, reader->aheadCount, 0};
        const int32_t result = ExtractFrom(reader, out, &held);
        std::memmove(reader->ahead, reader->ahead + held.pos, reader->aheadCount - held.pos);
        reader->aheadCount -= held.pos;
        if (result != TAVO_NEEDS_INPUT) return result;
    }
    const int32_t result = ExtractFrom(reader, out, in);
    if (result != TAVO_NEEDS_INPUT) return result;
    return end ? Close(reader, TAVO_TRUNCATED) : TAVO_NEEDS_INPUT;
}

int32_t ReadTrailer(tavo_file_reader *reader, tavo_in_buffer *in, int end) {
    const size_t available = Available(reader, in);
    const size_t looked = available < TRAILER_MAGIC_SIZE ? available : TRAILER_MAGIC_SIZE;
    for (size_t i = 0; i < looked; ++i)
        if (Peek(reader, in, i) != TRAILER_MAGIC[i]) return EndMember(reader, false);
    if (available < TRAILER_SIZE) {
        if (!end) {
            TakeAhead(reader, in);
            return TAVO_NEEDS_INPUT;
        }
        // The file ends right after the stream, or inside the trailer.
        return available == 0 ? EndMember(reader, false) : Close(reader, TAVO_TRUNCATED);
    }
    uint8_t bytes[TRAILER_SIZE];
    for (size_t i = 0; i < TRAILER_SIZE; ++i) bytes[i] = Peek(reader, in, i);
    Consume(reader, in, TRAILER_SIZE);
    const Trailer recorded = DecodeTrailer(bytes);
    if (recorded.size != reader->dataBytes) return Close(reader, TAVO_BAD_SIZE);
    if (recorded.hash != reader->hash.Digest()) return Close(reader, TAVO_BAD_CHECKSUM);
    return EndMember(reader, true);
}

void BeginTail(tavo_file_reader *reader) {
    reader->phase = ReaderPhase::TAIL;
    reader->tailAllZero = 1;
    reader->magicMatched = 0;
}

int32_t JudgeNext(tavo_file_reader *reader, tavo_in_buffer *in, int end) {
    const size_t available = Available(reader, in);
    const bool first = reader->members == 0;
    if (available == 0) {
        if (!end) return TAVO_NEEDS_INPUT;
        return Close(reader, first ? TAVO_TRUNCATED : TAVO_STREAM_END);
    }
    const uint8_t b0 = Peek(reader, in, 0);
    if (available < HEADER_SIZE && CanBeginHeader(b0)) {
        if (!end) {
            TakeAhead(reader, in);
            return TAVO_NEEDS_INPUT;
        }
        // A header cut after its first byte.  A lone zero is read so too,
        // not as padding: a file cut anywhere must not pass for whole.
        return Close(reader, TAVO_TRUNCATED);
    }
    if (available >= HEADER_SIZE && BeginsStreamHeader(b0, Peek(reader, in, 1))) {
        BeginStream(reader, in);
        return TAVO_OK;
    }
    if (first) return Close(reader, TAVO_UNKNOWN_FORMAT);
    BeginTail(reader);
    return TAVO_OK;
}

// tailPos: where this call's input began.
int32_t ReadTail(tavo_file_reader *reader, tavo_in_buffer *in, int end, size_t tailPos) {
    const bool checked = reader->last.has_trailer != 0;
    const size_t available = Available(reader, in);
    for (size_t i = 0; i < available; ++i) {
        const uint8_t b = Peek(reader, in, i);
        if (b != 0) reader->tailAllZero = 0;
        if (checked) {
            // Nothing later can change the judgment: trailing data.
            if (!reader->tailAllZero) {
                reader->aheadCount = 0;
                in->pos = tailPos;
                return Close(reader, TAVO_TRAILING_DATA);
            }
            continue;
        }
        // The magic has no proper prefix that is also its suffix, so a
        // mismatch starts the search again at this byte.
        uint32_t matched = reader->magicMatched;
        matched = b == TRAILER_MAGIC[matched] ? matched + 1 : b == TRAILER_MAGIC[0] ? 1 : 0;
        if (matched == TRAILER_MAGIC_SIZE) return Close(reader, TAVO_DAMAGED);
        reader->magicMatched = matched;
    }
    reader->aheadCount = 0;
    in->pos = in->size;
    if (!end) return TAVO_NEEDS_INPUT;
    if (reader->tailAllZero) return Close(reader, TAVO_STREAM_END);
    in->pos = tailPos;
    return Close(reader, TAVO_TRAILING_DATA);
}

void Restart(tavo_file_reader *reader) {
    reader->hash.Reset();
    reader->phase = ReaderPhase::BETWEEN;
    reader->closed = 0;
    reader->streamBytes = 0;
    reader->dataBytes = 0;
    reader->header[0] = reader->header[1] = 0;
    reader->heldCount = 0;
    reader->streamEnded = 0;
    reader->aheadCount = 0;
    reader->parallelActive = 0;
    reader->parallelEnded = 0;
    reader->pendingStart = reader->pendingSize = 0;
    reader->unhashedSize = 0;
    reader->last = tavo_member_info{};
    reader->members = 0;
    BeginTail(reader);
    reader->phase = ReaderPhase::BETWEEN;
}

}  // namespace

namespace {

// Everything the batches use, made with the reader so that reading never
// allocates: the threads (none started is one thread, not a failure), a
// batch's input and a batch's output.
int32_t MakeParallelMemory(tavo_file_reader *reader) {
    reader->parallel = CreateParallelStream(reader->threads);
    if (!reader->parallel) return TAVO_OK;
    const size_t input = ParallelBatchMostInputBytes(reader->parallel);
    auto *ahead = static_cast<uint8_t *>(PlatformAllocateZeroed(input));
    reader->pending = static_cast<uint8_t *>(PlatformAllocateZeroed(ParallelBatchMostBytes(reader->parallel)));
    if (ahead) {
        reader->ahead = ahead;
        reader->aheadCapacity = input;
    }
    return ahead && reader->pending ? TAVO_OK : TAVO_NO_MEMORY;
}

}  // namespace

extern "C" TAVO_API int32_t TAVO_CALL tavo_file_reader_create(tavo_file_reader **reader, int32_t threads) {
    if (!reader) return TAVO_NULL_BUFFER;
    *reader = nullptr;
    if (threads < 0 || threads > TAVO_MAX_THREADS) return TAVO_BAD_ARGUMENT;
    void *memory = PlatformAllocateZeroed(sizeof(tavo_file_reader));
    if (!memory) return TAVO_NO_MEMORY;
    auto *created = new (memory) tavo_file_reader;
    created->extractor = nullptr;
    created->ahead = created->aheadRoom;
    created->aheadCapacity = TRAILER_SIZE;
    created->threads = ChosenExtractThreads(threads);
    created->parallel = nullptr;
    created->pending = nullptr;
    created->fixedSegmentBits = 0;
    created->firstBytes = PARALLEL_FIRST_BYTES;
    int32_t result = tavo_extractor_create(&created->extractor);
    if (result == TAVO_OK && created->threads >= 2) result = MakeParallelMemory(created);
    if (result != TAVO_OK) {
        tavo_file_reader_free(created);
        return result;
    }
    Restart(created);
    *reader = created;
    return TAVO_OK;
}

extern "C" TAVO_API void TAVO_CALL tavo_file_reader_free(tavo_file_reader *reader) {
    if (!reader) return;
    tavo_extractor_free(reader->extractor);
    FreeParallelStream(reader->parallel);
    if (reader->ahead != reader->aheadRoom) PlatformFree(reader->ahead);
    PlatformFree(reader->pending);
    reader->~tavo_file_reader();
    PlatformFree(reader);
}

extern "C" TAVO_API int32_t TAVO_CALL tavo_file_reader_reset(tavo_file_reader *reader) {
    if (!reader) return TAVO_NULL_BUFFER;
    Restart(reader);
    return TAVO_OK;
}

extern "C" TAVO_API size_t TAVO_CALL tavo_file_reader_room(const tavo_file_reader *reader) {
    return reader && reader->parallel ? ParallelBatchMostBytes(reader->parallel) : 0;
}

extern "C" TAVO_API int32_t TAVO_CALL tavo_file_read(tavo_file_reader *reader, tavo_out_buffer *out,
                                                     tavo_in_buffer *in, int end) {
    if (!reader || !out || !in) return TAVO_NULL_BUFFER;
    if (!BufferIsUsable(in->src, in->size, in->pos) || !BufferIsUsable(out->dst, out->size, out->pos))
        return TAVO_NULL_BUFFER;
    if (reader->closed) return reader->closed;
    // A member's end is returned, so a call that finds the tail begins
    // where the last member ended, or the tail began in an earlier call:
    // either way this call's input begins where the tail is reported.
    const size_t tailPos = in->pos;
    for (;;) {
        int32_t result = TAVO_OK;
        switch (reader->phase) {
        case ReaderPhase::BETWEEN: result = JudgeNext(reader, in, end); break;
        case ReaderPhase::STREAM: result = ReadStream(reader, out, in, end); break;
        case ReaderPhase::AFTER_STREAM: result = ReadTrailer(reader, in, end); break;
        case ReaderPhase::TAIL: result = ReadTail(reader, in, end, tailPos); break;
        }
        if (result != TAVO_OK) return result;
    }
}

extern "C" TAVO_API int32_t TAVO_CALL tavo_file_reader_member(const tavo_file_reader *reader, tavo_member_info *info,
                                                              uint64_t *members) {
    if (!reader) return TAVO_NULL_BUFFER;
    if (members) *members = reader->members;
    if (reader->members == 0) return TAVO_NEEDS_INPUT;
    if (info) *info = reader->last;
    return TAVO_OK;
}

namespace tavo {

void SetReaderBatchPlan(tavo_file_reader *reader, uint64_t segmentBits, size_t firstBytes) {
    reader->fixedSegmentBits = segmentBits;
    reader->firstBytes = firstBytes < TRAILER_SIZE ? TRAILER_SIZE : firstBytes;
}

ParallelStreamStats ReaderParallelStats(const tavo_file_reader *reader) {
    return reader->parallel ? ParallelStats(reader->parallel) : ParallelStreamStats{};
}

}  // namespace tavo
