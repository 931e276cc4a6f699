// The resumable extractor engine.
//
// Algorithm.  The engine runs on whatever input its caller has and stops
// when it needs more, when the window is full, at the end marker or at a bad
// header; everything it knows between calls is in the work area.  The
// header is taken a byte at a time.  Tokens are decoded by the fast loop
// while 8 input bytes are left, and one at a time near the end of the
// input: the bits kept from earlier calls and as many input bytes as fit
// are laid in one word, and the token is decoded from it tentatively (see
// token_decoder.h).  A token that fits is kept and only the bytes holding
// its bits are taken; one that does not is rolled back, and its bits so
// far are kept for the next call with every input byte taken.
//
// A token other than the end marker counts as complete only once the 8
// bits after it have arrived too.  That costs nothing on a sound stream,
// where the end marker follows every other token, and it makes the engine
// stop exactly where the extractor always stopped for more input: the five
// functions keep their read requests, and a stream cut anywhere gives the
// same output whatever the buffer sizes.  The end marker needs only its
// own bits, so the input used ends with the byte holding its last bit and
// bytes after the stream are never taken.
//
// The window holds 4096 bytes of history followed by the bytes produced
// since the last slide.  Once 4096 new bytes are there, the engine stops
// (STEP_WINDOW_FULL) until the caller has taken them out and called
// ExtractorSlide, which moves the window down by 4096; so every distance
// (at most 4096) reaches inside the window.  The history starts zeroed for
// every stream: a stream that copies from before its own first byte gets
// zeros, never what an earlier stream left behind.
#ifndef TAVO_EXTRACTOR_ENGINE_H
#define TAVO_EXTRACTOR_ENGINE_H

#include <cstdint>

#include "extractor/extractor_work_area.h"

namespace tavo {

enum ExtractStep : uint32_t {
    STEP_NEED_INPUT = 0,      // every input byte is taken; call again with more
    STEP_WINDOW_FULL = 1,     // take window[deliveredPos, EXTRACT_WINDOW_LIMIT) out, slide, call again
    STEP_END = 2,             // the end marker is read; window[.., windowPos) is the rest of the output
    STEP_BAD_DICTIONARY = 3,  // the header's dictionary code has no meaning
    STEP_BAD_MODE = 4,        // the header's literal mode has no meaning
};

// Starts a stream: the next byte taken is the header's first.
void ExtractorBegin(ExtractorWorkArea *work);

// Runs on work->input[work->inputCursor, work->inputCount) and advances
// inputCursor past the bytes it took.  Bad header: checked once both header
// bytes are in, the dictionary first; nothing is decoded.  After STEP_END,
// STEP_BAD_DICTIONARY or STEP_BAD_MODE further calls take nothing and
// return the same.  Any bytes give one of these results; no access leaves
// the input and the work area.
ExtractStep ExtractorRun(ExtractorWorkArea *work);

// After STEP_WINDOW_FULL, once the caller has taken the full piece out.
void ExtractorSlide(ExtractorWorkArea *work);

}  // namespace tavo

#endif
