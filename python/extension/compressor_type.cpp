// tavocompress.Compressor: one stream built from pieces of input.
#include "binding_support.h"

namespace {

struct CompressorObject {
    PyObject_HEAD
    tavo_compressor *stream;
    PyThread_type_lock lock;
    long threads;  // as asked for, 0 resolved; see CompressorNew
    bool flushed;
};

// Runs the compressor over data (end: finish the stream) and returns what it
// wrote.  The lock is held by the caller.
PyObject *RunCompressor(CompressorObject *self, const void *data, Py_ssize_t size, int end) {
    tavo_in_buffer in{data, static_cast<size_t>(size), 0};
    OutputBytes out;
    // Most input comes out smaller; a stream's first bytes come out only
    // once a block of input has gathered, so small pieces give little.
    Py_ssize_t firstSize = size / 2 + 64;
    for (;;) {
        if (!out.bytes || out.Full()) {
            if (out.Grow(firstSize) < 0) return nullptr;
        }
        tavo_out_buffer room = out.Room();
        size_t inBefore = in.pos;
        int32_t result;
        Py_BEGIN_ALLOW_THREADS
        result = tavo_compress_stream(self->stream, &room, &in, end);
        Py_END_ALLOW_THREADS
        out.used += static_cast<Py_ssize_t>(room.pos);
        if (result == TAVO_STREAM_END) break;
        if (result != TAVO_OK) return RaiseForResult(result);
        // Without end, all input taken and room left over: nothing is
        // waiting.  With end, only TAVO_STREAM_END says that.
        if (!end && in.pos == in.size && room.pos < room.size) break;
        if (room.pos == 0 && in.pos == inBefore) {
            PyErr_SetString(PyExc_SystemError, "tavocompress: the compressor made no progress");
            return nullptr;
        }
    }
    return out.Finish();
}

PyObject *CompressorNew(PyTypeObject *type, PyObject *args, PyObject *kwargs) {
    static const char *keywords[] = {"ascii", "dictionary", "threads", nullptr};
    PyObject *ascii = nullptr, *dictionary = nullptr, *threadsArg = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|$OOO:Compressor", const_cast<char **>(keywords),
                                     &ascii, &dictionary, &threadsArg))
        return nullptr;
    int32_t literalMode, dictionarySize;
    long threads;
    if (ParseHeaderOptions(ascii, dictionary, &literalMode, &dictionarySize) < 0 ||
        ParseThreadCount(threadsArg, &threads) < 0)
        return nullptr;
    auto *self = reinterpret_cast<CompressorObject *>(type->tp_alloc(type, 0));
    if (!self) return nullptr;
    self->lock = PyThread_allocate_lock();
    if (!self->lock) {
        Py_DECREF(self);
        return PyErr_NoMemory();
    }
    int32_t result = tavo_compressor_create(&self->stream, literalMode, dictionarySize);
    if (result != TAVO_OK) {
        Py_DECREF(self);
        return RaiseForResult(result);
    }
    // The push compressor of the library runs on the calling thread until
    // tavo_compressor_set_threads (declared in stream.h) is implemented; the
    // count is kept for it.  The stream is the same for every count.
    self->threads = threads;
    return reinterpret_cast<PyObject *>(self);
}

void CompressorDealloc(CompressorObject *self) {
    tavo_compressor_free(self->stream);
    if (self->lock) PyThread_free_lock(self->lock);
    PyTypeObject *type = Py_TYPE(self);
    type->tp_free(reinterpret_cast<PyObject *>(self));
    Py_DECREF(type);  // instances of a heap type hold a reference to it
}

PyObject *CompressorCompress(CompressorObject *self, PyObject *arg) {
    Py_buffer data;
    if (PyObject_GetBuffer(arg, &data, PyBUF_SIMPLE) < 0) return nullptr;
    PyObject *result = nullptr;
    AcquireObjectLock(self->lock);
    if (self->flushed)
        PyErr_SetString(PyExc_ValueError, "Compressor has been flushed");
    else
        result = RunCompressor(self, data.buf, data.len, 0);
    PyThread_release_lock(self->lock);
    PyBuffer_Release(&data);
    return result;
}

PyObject *CompressorFlush(CompressorObject *self, PyObject *) {
    PyObject *result = nullptr;
    AcquireObjectLock(self->lock);
    if (self->flushed) {
        PyErr_SetString(PyExc_ValueError, "Repeated call to flush()");
    } else {
        result = RunCompressor(self, nullptr, 0, 1);
        if (result) self->flushed = true;
    }
    PyThread_release_lock(self->lock);
    return result;
}

PyMethodDef CompressorMethods[] = {
    {"compress", AsMethod(CompressorCompress), METH_O,
     "compress($self, data, /)\n--\n\n"
     "Give data (a bytes-like object) to the compressor and return the\n"
     "stream bytes that are ready, possibly none: the compressor gathers\n"
     "input in blocks before it writes.  Call flush() when the input ends."},
    {"flush", AsMethod(CompressorFlush), METH_NOARGS,
     "flush($self, /)\n--\n\n"
     "Finish the stream and return its remaining bytes.  The compressor\n"
     "cannot be used after this."},
    {nullptr, nullptr, 0, nullptr},
};

const char CompressorDoc[] =
    "Compressor(*, ascii=False, dictionary=4096, threads=1)\n"
    "--\n\n"
    "Build one stream incrementally, as bz2.BZ2Compressor does: call\n"
    "compress() with each piece of input and flush() at the end, and\n"
    "join what they return.  The stream is byte for byte the one that\n"
    "compress() gives for the whole input, however it was cut up.\n"
    "ascii, dictionary and threads are checked as compress() checks them;\n"
    "for now the incremental compressor works on the calling thread\n"
    "whatever threads says.";

PyType_Slot CompressorSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void *>(CompressorDealloc)},
    {Py_tp_doc, const_cast<char *>(CompressorDoc)},
    {Py_tp_methods, CompressorMethods},
    {Py_tp_new, reinterpret_cast<void *>(CompressorNew)},
    {0, nullptr},
};

PyType_Spec CompressorSpec = {
    "tavocompress.Compressor", sizeof(CompressorObject), 0, Py_TPFLAGS_DEFAULT, CompressorSlots,
};

}  // namespace

PyObject *CreateCompressorType() { return PyType_FromSpec(&CompressorSpec); }
