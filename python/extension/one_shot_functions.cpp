// compress() and decompress(): whole streams and files in memory.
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

PyObject *CompressFunction(PyObject *, PyObject *args, PyObject *kwargs) {
    static const char *keywords[] = {"", "ascii", "dictionary", "threads", nullptr};
    Py_buffer data;
    PyObject *ascii = nullptr, *dictionary = nullptr, *threadsArg = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*|$OOO:compress", const_cast<char **>(keywords),
                                     &data, &ascii, &dictionary, &threadsArg))
        return nullptr;
    int32_t literalMode, dictionarySize;
    long threads = 1;
    if (ParseHeaderOptions(ascii, dictionary, &literalMode, &dictionarySize) < 0 ||
        ParseThreadCount(threadsArg, &threads) < 0) {
        PyBuffer_Release(&data);
        return nullptr;
    }
    size_t bound = tavo_compress_bound(static_cast<size_t>(data.len));
    if (bound > static_cast<size_t>(PY_SSIZE_T_MAX)) {
        PyBuffer_Release(&data);
        return PyErr_NoMemory();
    }
    OutputBytes out;
    if (out.Grow(static_cast<Py_ssize_t>(bound)) < 0) {
        PyBuffer_Release(&data);
        return nullptr;
    }
    size_t written = 0;
    int32_t result;
    Py_BEGIN_ALLOW_THREADS
    result = tavo_compress(PyBytes_AS_STRING(out.bytes), bound, &written, data.buf,
                           static_cast<size_t>(data.len), literalMode, dictionarySize,
                           static_cast<int32_t>(threads));
    Py_END_ALLOW_THREADS
    PyBuffer_Release(&data);
    if (result != TAVO_OK) return RaiseForResult(result);
    out.used = static_cast<Py_ssize_t>(written);
    return out.Finish();
}

const char DecompressDoc[] =
    "decompress(data)\n"
    "--\n"
    "\n"
    "Expand the stream(s) in data, a bytes-like object.\n"
    "\n"
    "data may hold several streams one after another, each optionally\n"
    "followed by the integrity trailer that files carry; the result is\n"
    "the concatenation of their output, as gzip.decompress gives it, and\n"
    "empty data gives b\"\" as it does there.  Zero bytes after the last\n"
    "stream are padding, as gzip takes them.  A trailer that does not\n"
    "match raises Error, as do a bad header, a stream cut short and bytes\n"
    "after a stream that begin no stream.  (A file read with open() must\n"
    "hold a stream: an empty file is one cut off before its header.)";

PyObject *DecompressFunction(PyObject *, PyObject *args, PyObject *kwargs) {
    static const char *keywords[] = {"data", nullptr};
    Py_buffer data;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*:decompress", const_cast<char **>(keywords), &data))
        return nullptr;
    if (data.len == 0) {
        PyBuffer_Release(&data);
        return PyBytes_FromStringAndSize(nullptr, 0);
    }
    tavo_file_reader *reader = nullptr;
    int32_t result = tavo_file_reader_create(&reader, 1);
    if (result != TAVO_OK) {
        PyBuffer_Release(&data);
        return RaiseForResult(result);
    }
    FileReading reading;
    OutputBytes out;
    bool complete = false;
    Py_ssize_t taken = RunFileReader(reader, reading, static_cast<const char *>(data.buf), data.len, 1, out,
                                     &complete);
    tavo_file_reader_free(reader);
    PyBuffer_Release(&data);
    if (taken < 0) return nullptr;
    if (!complete) {
        // With the end given and no limit, only the file's end stops the reader.
        PyErr_SetString(PyExc_SystemError, "tavocompress: the file reader stopped before the end");
        return nullptr;
    }
    return out.Finish();
}
