// The extractor engine: it expands a stream on whatever input its driver
// has and stops when it needs more.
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
// (OUTPUT_READY) until its driver has taken them out, when it moves the
// window down by 4096; so every distance (at most 4096) reaches inside the
// window.  The history starts zeroed for
// every stream: a stream that copies from before its own first byte gets
// zeros, never what an earlier stream left behind.
#ifndef TAVO_EXTRACTOR_ENGINE_H
#define TAVO_EXTRACTOR_ENGINE_H

#include <cstdint>

#include "common/status.h"
#include "extractor/extractor_work_area.h"

namespace tavo {

// Starts a stream: the next byte taken is the header's first.
void BeginExtraction(ExtractorWorkArea *work);

// Runs on the `size` bytes at input (none: null and 0) and stores in
// *taken how many of them it took; the bytes not taken are the next
// call's.  Returns NEEDS_INPUT (every byte given is taken), OUTPUT_READY
// (the window is full: it takes nothing until ExtractionPieceRest bytes of
// output have been taken), DONE (the end marker is read: the output left
// is the rest of the stream's), BAD_DICTIONARY or BAD_MODE (the header's
// codes have no meaning, the dictionary checked first once both header
// bytes are in; nothing is decoded).  After DONE, BAD_DICTIONARY or
// BAD_MODE further calls take nothing and return the same.  Any bytes give
// one of these results; no access leaves the input and the work area, and
// nothing of the input is kept after the return.
Status AdvanceExtraction(ExtractorWorkArea *work, const uint8_t *input, uint32_t size, uint32_t *taken);

// Decoding straight into the caller's buffer, which saves copying each
// piece out of the window and sliding the window after it.  The window's
// history must be the bytes before the output for that, so a driver does it
// only once it has itself put at least EXTRACT_DIRECT_HISTORY bytes of the
// stream's output into that buffer, right before `out`, and has handed on
// all the output decoded (ExtractionCanGoDirect).  The fast loop then
// decodes into out while 8 input bytes are left and until fewer than
// EXTRACT_FAST_OVERRUN bytes of room remain past its output (the room there
// may be written and hold bytes that are not output), and then the window
// takes back the last bytes of the output, at the place in its piece that
// the output has reached: from there the engine runs, stops and asks for
// input exactly as if it had decoded into the window all along.  Stores the
// bytes taken and the bytes of output written at out; returns DONE at the
// end marker, else NEEDS_INPUT (go on with AdvanceExtraction).
constexpr uint32_t EXTRACT_DIRECT_HISTORY = EXTRACT_WINDOW_LIMIT;
bool ExtractionCanGoDirect(const ExtractorWorkArea *work);
Status AdvanceExtractionInto(ExtractorWorkArea *work, const uint8_t *input, uint32_t size, uint32_t *taken,
                             uint8_t *out, uint32_t room, uint32_t *produced);

// The output decoded and not yet taken: ExtractionOutputSize bytes from
// ExtractionOutput on.  TakeExtractionOutput(count) says the first count
// (at most ExtractionOutputSize) of them have been handed over; once the
// bytes that close a full window are, the window slides.
const uint8_t *ExtractionOutput(const ExtractorWorkArea *work);
uint32_t ExtractionOutputSize(const ExtractorWorkArea *work);
void TakeExtractionOutput(ExtractorWorkArea *work, uint32_t count);

// While the window is full: how many of the output bytes waiting close it
// (the rest of a piece of 4096, all of it for a driver that takes whole
// pieces).
uint32_t ExtractionPieceRest(const ExtractorWorkArea *work);

}  // namespace tavo

#endif
