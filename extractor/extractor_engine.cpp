#include "extractor/extractor_engine.h"

#include <cassert>
#include <cstdint>

#include "common/memory_helpers.h"
#include "extractor/fast_expansion.h"
#include "extractor/match_copy.h"
#include "extractor/token_decoder.h"

namespace tavo {

namespace {

// The bits a token other than the end marker needs after its own before it
// counts as complete (see extractor_engine.h).
constexpr uint32_t TOKEN_LOOK_AHEAD_BITS = 8;

// The most bits a token holds, and so the most the bit buffer keeps across
// calls: a stopped token holds fewer than its own bits plus the look-ahead
// (30 + 8), and a word of 64 bits takes at least three more bytes after
// them, enough to finish any token.
constexpr uint32_t LONGEST_TOKEN_BITS = 1 + 7 + 8 + 8 + 6;
constexpr uint32_t MOST_KEPT_BITS = LONGEST_TOKEN_BITS + TOKEN_LOOK_AHEAD_BITS - 1;
static_assert(MOST_KEPT_BITS + 8 * ((64 - MOST_KEPT_BITS) / 8) >= LONGEST_TOKEN_BITS + TOKEN_LOOK_AHEAD_BITS,
              "the word holds a stopped token's bits and enough bytes to finish it");

Status CheckHeader(ExtractorWorkArea *work) {
    const uint32_t mode = work->header[0];
    const uint32_t dictionaryCode = work->header[1];
    if (dictionaryCode < MIN_DICTIONARY_CODE || dictionaryCode > MAX_DICTIONARY_CODE) return Status::BAD_DICTIONARY;
    if (mode != LITERAL_BINARY && mode != LITERAL_ASCII) return Status::BAD_MODE;
    return Status::NEEDS_INPUT;
}

// Takes header bytes; returns NEEDS_INPUT once the body may start.
Status TakeHeader(ExtractorWorkArea *work) {
    while (work->headerCount < HEADER_SIZE) {
        if (work->inputCursor == work->inputCount) return Status::NEEDS_INPUT;
        work->header[work->headerCount++] = work->input[work->inputCursor++];
    }
    const Status check = CheckHeader(work);
    if (check != Status::NEEDS_INPUT) return check;
    work->literalMode = work->header[0];
    work->dictionaryBits = work->header[1];
    FillBytes(work->window, 0, EXTRACT_HISTORY_SIZE);
    work->windowPos = EXTRACT_HISTORY_SIZE;
    work->deliveredPos = EXTRACT_HISTORY_SIZE;
    work->bitBuffer = 0;
    work->bitCount = 0;
    work->phase = EXTRACT_PHASE_BODY;
    return Status::NEEDS_INPUT;
}

enum TokenOutcome { TOKEN_DONE, TOKEN_STOPPED, TOKEN_END };

// One token from the bit buffer and the next input bytes, kept only if it
// fits in them (see extractor_engine.h).
template <uint32_t LiteralMode>
TokenOutcome ExactToken(ExtractorWorkArea *work) {
    const uint32_t kept = work->bitCount;
    const uint32_t room = (64 - kept) / 8;
    const uint32_t left = work->inputCount - work->inputCursor;
    const uint32_t taken = left < room ? left : room;
    uint64_t bits = work->bitBuffer;
    for (uint32_t i = 0; i < taken; i++)
        bits |= uint64_t{work->input[work->inputCursor + i]} << (kept + 8 * i);
    const uint32_t have = kept + 8 * taken;

    uint32_t used, needed, literal = 0;
    DecodedMatch m{};
    const bool isLiteral = (bits & 1) == 0;
    if (isLiteral) {
        literal = DecodeLiteral<LiteralMode>(bits >> 1, &used);
        used += 1;
        needed = used + TOKEN_LOOK_AHEAD_BITS;
    } else {
        m = DecodeMatch(work->dictionaryBits, bits);
        used = m.used;
        needed = IsEndMarkerLength(m.length) ? used : used + TOKEN_LOOK_AHEAD_BITS;
    }
    if (needed > have) {
        // Every bit there is belongs to this token or to the look-ahead
        // after it, both inside the stream: keep them all.
        work->bitBuffer = bits;
        work->bitCount = have;
        work->inputCursor += taken;
        return TOKEN_STOPPED;
    }
    const uint32_t bytes = used > kept ? (used - kept + 7) / 8 : 0;
    const uint32_t rest = kept + 8 * bytes - used;
    work->inputCursor += bytes;
    work->bitBuffer = (bits >> used) & ((uint64_t{1} << rest) - 1);
    work->bitCount = rest;

    uint8_t *out = work->window + work->windowPos;
    if (isLiteral) {
        *out = static_cast<uint8_t>(literal);
        work->windowPos++;
        return TOKEN_DONE;
    }
    if (IsEndMarkerLength(m.length)) return TOKEN_END;
    // windowPos >= EXTRACT_HISTORY_SIZE >= distance.
    CopyMatch(out, m.distance, m.length);
    work->windowPos += m.length;
    return TOKEN_DONE;
}

template <uint32_t LiteralMode>
Status RunBody(ExtractorWorkArea *work) {
    for (;;) {
        if (work->windowPos >= EXTRACT_WINDOW_LIMIT) return Status::OUTPUT_READY;
        if (work->inputCount - work->inputCursor >= FAST_INPUT_MARGIN) {
            if (ExpandFast(work)) break;
            continue;
        }
        const TokenOutcome t = ExactToken<LiteralMode>(work);
        if (t == TOKEN_STOPPED) return Status::NEEDS_INPUT;
        if (t == TOKEN_END) break;
    }
    work->phase = EXTRACT_PHASE_END;
    return Status::DONE;
}

Status Run(ExtractorWorkArea *work) {
    if (work->phase == EXTRACT_PHASE_HEADER) {
        const Status s = TakeHeader(work);
        if (work->phase == EXTRACT_PHASE_HEADER) return s;
    }
    if (work->phase == EXTRACT_PHASE_END) return Status::DONE;
    return work->literalMode == LITERAL_BINARY ? RunBody<LITERAL_BINARY>(work) : RunBody<LITERAL_ASCII>(work);
}

}  // namespace

void BeginExtraction(ExtractorWorkArea *work) {
    work->phase = EXTRACT_PHASE_HEADER;
    work->headerCount = 0;
    work->fastLoopBmi2 = FastLoopCanUseBmi2();
    // Nothing to deliver until the body starts.
    work->windowPos = EXTRACT_HISTORY_SIZE;
    work->deliveredPos = EXTRACT_HISTORY_SIZE;
    work->bitBuffer = 0;
    work->bitCount = 0;
    work->input = nullptr;
    work->inputCursor = 0;
    work->inputCount = 0;
}

Status AdvanceExtraction(ExtractorWorkArea *work, const uint8_t *input, uint32_t size, uint32_t *taken) {
    assert(input != nullptr || size == 0);
    work->input = input;
    work->inputCursor = 0;
    work->inputCount = size;
    const Status status = Run(work);
    *taken = work->inputCursor;
    work->input = nullptr;
    work->inputCount = 0;
    work->inputCursor = 0;
    return status;
}

bool ExtractionCanGoDirect(const ExtractorWorkArea *work) {
    return work->phase == EXTRACT_PHASE_BODY && work->windowPos == work->deliveredPos;
}

Status AdvanceExtractionInto(ExtractorWorkArea *work, const uint8_t *input, uint32_t size, uint32_t *taken,
                             uint8_t *out, uint32_t room, uint32_t *produced) {
    assert(ExtractionCanGoDirect(work) && room > EXTRACT_FAST_OVERRUN);
    assert(room <= UINT32_MAX - EXTRACT_HISTORY_SIZE);
    // The output so far sits in the window's piece at windowPos: where the
    // window will take up again after the bytes decoded here.
    const uint32_t inPiece = work->windowPos - EXTRACT_HISTORY_SIZE;
    work->input = input;
    work->inputCursor = 0;
    work->inputCount = size;
    // The caller's buffer as a window whose history ends at out.
    uint8_t *const window = out - EXTRACT_HISTORY_SIZE;
    const uint32_t fullPos = EXTRACT_HISTORY_SIZE + room - EXTRACT_FAST_OVERRUN;
    work->windowPos = EXTRACT_HISTORY_SIZE;
    bool endMarker = false;
    while (!endMarker && work->windowPos < fullPos && work->inputCount - work->inputCursor >= FAST_INPUT_MARGIN)
        endMarker = ExpandFastInto(work, window, fullPos);
    const uint32_t made = work->windowPos - EXTRACT_HISTORY_SIZE;
    // The window as the token-at-a-time path and later pieces need it:
    // the history and the piece so far, all of it handed on.  They are the
    // last bytes before out + made, all inside the caller's buffer.
    const uint32_t resume = EXTRACT_HISTORY_SIZE + (inPiece + made) % EXTRACT_PIECE_SIZE;
    static_assert(EXTRACT_DIRECT_HISTORY >= EXTRACT_HISTORY_SIZE + EXTRACT_PIECE_SIZE - 1,
                  "the window's bytes inside the buffer");
    CopyBytes(work->window, out + made - resume, resume);
    work->windowPos = resume;
    work->deliveredPos = resume;
    if (endMarker) work->phase = EXTRACT_PHASE_END;
    *taken = work->inputCursor;
    *produced = made;
    work->input = nullptr;
    work->inputCount = 0;
    work->inputCursor = 0;
    return endMarker ? Status::DONE : Status::NEEDS_INPUT;
}

const uint8_t *ExtractionOutput(const ExtractorWorkArea *work) { return work->window + work->deliveredPos; }

uint32_t ExtractionOutputSize(const ExtractorWorkArea *work) { return work->windowPos - work->deliveredPos; }

uint32_t ExtractionPieceRest(const ExtractorWorkArea *work) {
    assert(work->windowPos >= EXTRACT_WINDOW_LIMIT && work->deliveredPos < EXTRACT_WINDOW_LIMIT);
    return EXTRACT_WINDOW_LIMIT - work->deliveredPos;
}

void TakeExtractionOutput(ExtractorWorkArea *work, uint32_t count) {
    assert(count <= ExtractionOutputSize(work));
    work->deliveredPos += count;
    if (work->windowPos < EXTRACT_WINDOW_LIMIT || work->deliveredPos < EXTRACT_WINDOW_LIMIT) return;
    // The full piece has gone: the window moves down by it, and the bytes
    // decoded past it stay waiting.
    CopyBytes(work->window, work->window + EXTRACT_PIECE_SIZE, work->windowPos - EXTRACT_PIECE_SIZE);
    work->windowPos -= EXTRACT_PIECE_SIZE;
    work->deliveredPos -= EXTRACT_PIECE_SIZE;
}

}  // namespace tavo
