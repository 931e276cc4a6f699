// compress() and the extraction of one stream that decompress() is built on.
#include "binding_support.h"

const char CompressDoc[] =
    "compress(data, /, *, ascii=False, dictionary=4096, threads=1)\n"
    "--\n"
    "\n"
    "Compress a bytes-like object into one stream.\n"
    "\n"
    "ascii selects the literal code tuned for text (letters, digits and\n"
    "space are shortest) instead of plain 8-bit literals; dictionary is\n"
    "the window, 1024, 2048 or 4096 bytes.  threads workers (1 to 256;\n"
    "0: one for each processor the process may use) share the work; the\n"
    "stream is the same for every thread count.  The\n"
    "result is the bare stream, byte for byte what the C library writes,\n"
    "with no integrity trailer (open() adds one).";

// Compresses in one call into a buffer sized for the worst case, so there is no growing loop as in
// the extraction below. The empty first keyword makes data positional-only.
PyObject *CompressFunction(PyObject *, PyObject *args, PyObject *kwargs) {
    static const char *keywords[] = {"", "ascii", "dictionary", "threads", nullptr};
    Py_buffer data;
    PyObject *ascii = nullptr, *dictionary = nullptr, *threadsArg = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*|$OOO:compress", const_cast<char **>(keywords),
                                     &data, &ascii, &dictionary, &threadsArg))
        return nullptr;
    int32_t literalMode, dictionarySize;
    long threads = 1;
    // data is already held at this point, so each early return from here on has to release it.
    if (ParseHeaderOptions(ascii, dictionary, &literalMode, &dictionarySize) < 0 ||
        ParseThreadCount(threadsArg, &threads) < 0) {
        PyBuffer_Release(&data);
        return nullptr;
    }
    size_t bound = tavo_compress_bound(static_cast<size_t>(data.len));
    // The length of a bytes object is a Py_ssize_t, so a larger bound could not be allocated and
    // would turn negative in the cast.
    if (bound > static_cast<size_t>(PY_SSIZE_T_MAX)) {
        PyBuffer_Release(&data);
        return PyErr_NoMemory();
    }
    OutputBytes out;
    // The library is told below that it has bound bytes of room, so this one Grow must provide
    // them all.
    if (out.Grow(static_cast<Py_ssize_t>(bound)) < 0) {
        PyBuffer_Release(&data);
        return nullptr;
    }
    size_t written = 0;
    int32_t result;
    // Other threads may run now. The input stays in place because its buffer is still held, and
    // the output object is not yet known to any other code.
    Py_BEGIN_ALLOW_THREADS
    result = tavo_compress(PyBytes_AS_STRING(out.bytes), bound, &written, data.buf,
                           static_cast<size_t>(data.len), literalMode, dictionarySize,
                           static_cast<int32_t>(threads));
    Py_END_ALLOW_THREADS
    PyBuffer_Release(&data);
    if (result != TAVO_OK) return RaiseForResult(result);
    // The bound is usually larger than the stream; used tells Finish how many bytes are real.
    out.used = static_cast<Py_ssize_t>(written);
    return out.Finish();
}

const char ExtractMemberDoc[] =
    "_extract_member(data, start, /)\n"
    "--\n"
    "\n"
    "Expand the stream that begins at data[start]; return (output, end),\n"
    "end the offset just past its last byte.  Raises Error for a bad header or\n"
    "a stream that ends before its end marker.";

PyObject *ExtractMemberFunction(PyObject *, PyObject *args) {
    Py_buffer data;
    Py_ssize_t start;
    if (!PyArg_ParseTuple(args, "y*n:_extract_member", &data, &start)) return nullptr;
    // start equal to the length is allowed and means no input at all; the loop then reports it as
    // a truncated stream.
    if (start < 0 || start > data.len) {
        PyBuffer_Release(&data);
        PyErr_SetString(PyExc_ValueError, "start lies outside the data");
        return nullptr;
    }
    tavo_extractor *extractor = nullptr;
    int32_t result = tavo_extractor_create(&extractor);
    if (result != TAVO_OK) {
        PyBuffer_Release(&data);
        return RaiseForResult(result);
    }
    tavo_in_buffer in{static_cast<const char *>(data.buf) + start,
                      static_cast<size_t>(data.len - start), 0};
    OutputBytes out;
    // Text expands about three times; the doubling covers the rest.
    Py_ssize_t firstSize = (data.len - start) < PY_SSIZE_T_MAX / 4 ? (data.len - start) * 4 + 64 : 1 << 20;
    PyObject *expanded = nullptr;
    for (;;) {
        // True on the first pass, when nothing is allocated yet, and whenever the last pass filled
        // the room.
        if (out.Full() || !out.bytes) {
            if (out.Grow(firstSize) < 0) break;
        }
        tavo_out_buffer room = out.Room();
        size_t inBefore = in.pos;
        Py_BEGIN_ALLOW_THREADS
        result = tavo_extract_stream(extractor, &room, &in);
        Py_END_ALLOW_THREADS
        out.used += static_cast<Py_ssize_t>(room.pos);
        if (result == TAVO_STREAM_END) {
            // If Finish fails, expanded stays null and the exception it set is the one the caller
            // sees.
            expanded = out.Finish();
            break;
        }
        if (result != TAVO_OK) {
            RaiseForResult(result);
            break;
        }
        // All input is used and room is left, so the extractor has nothing more to give and the
        // end marker never came. With a full room this proves nothing, as output may still be
        // waiting, and the loop goes round again.
        if (in.pos == in.size && room.pos < room.size) {
            RaiseForResult(TAVO_TRUNCATED);
            break;
        }
        // Stops a loop that could otherwise run for ever with neither input taken nor output
        // given.
        if (room.pos == 0 && in.pos == inBefore && room.size > 0) {
            PyErr_SetString(PyExc_SystemError, "tavocompress: the extractor made no progress");
            break;
        }
    }
    // Every way out of the loop comes through here, so the extractor and the buffer are released
    // on success and failure alike.
    tavo_extractor_free(extractor);
    PyBuffer_Release(&data);
    if (!expanded) return nullptr;
    // in.pos counts from start, so the two are added: a stream of 25 bytes that begins at offset
    // 10 ends at 35. "N" passes on the reference to expanded.
    return Py_BuildValue("Nn", expanded, start + static_cast<Py_ssize_t>(in.pos));
}
