// tavocompress.Decompressor: one stream expanded from pieces of input.
#include "binding_support.h"

#include <string.h>

namespace {

// State that one decompressor carries from call to call. The extractor remembers its place in the
// stream, and pending holds input it has not yet taken. The waiting bytes are the pendingSize
// bytes from pending + pendingStart, so taking from the front moves two numbers and no memory.
// While the extractor runs the interpreter lock is released, and lock keeps a second thread from
// entering the same stream meanwhile.
struct DecompressorObject {
    PyObject_HEAD
    tavo_extractor *stream;
    PyThread_type_lock lock;
    // Input handed in but not yet taken, because max_length stopped the
    // output first; it goes in ahead of the next call's data.
    char *pending;
    Py_ssize_t pendingStart;
    Py_ssize_t pendingSize;
    PyObject *unusedData;
    bool eof;
    bool needsInput;
    bool failed;
};

PyObject *DecompressorNew(PyTypeObject *type, PyObject *args, PyObject *kwargs) {
    static const char *keywords[] = {nullptr};
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, ":Decompressor", const_cast<char **>(keywords)))
        return nullptr;
    // tp_alloc returns zeroed memory, so stream, pending, both sizes, eof and failed start as
    // null, 0 or false. The dealloc function relies on this when a later step here fails and
    // Py_DECREF destroys a half-built object.
    auto *self = reinterpret_cast<DecompressorObject *>(type->tp_alloc(type, 0));
    if (!self) return nullptr;
    // A new stream has nothing to give before its first input, so this flag is the one that cannot
    // start as zero.
    self->needsInput = true;
    self->unusedData = PyBytes_FromStringAndSize(nullptr, 0);
    self->lock = PyThread_allocate_lock();
    if (!self->unusedData || !self->lock) {
        Py_DECREF(self);
        return PyErr_NoMemory();
    }
    int32_t result = tavo_extractor_create(&self->stream);
    if (result != TAVO_OK) {
        Py_DECREF(self);
        return RaiseForResult(result);
    }
    return reinterpret_cast<PyObject *>(self);
}

// Also runs for objects that DecompressorNew gave up on, hence the test of lock and Py_XDECREF for
// unusedData.
void DecompressorDealloc(DecompressorObject *self) {
    tavo_extractor_free(self->stream);
    if (self->lock) PyThread_free_lock(self->lock);
    PyMem_Free(self->pending);
    Py_XDECREF(self->unusedData);
    // The type is read before tp_free, because self may not be touched once its memory is gone.
    PyTypeObject *type = Py_TYPE(self);
    type->tp_free(reinterpret_cast<PyObject *>(self));
    Py_DECREF(type);  // instances of a heap type hold a reference to it
}

// Expands from input into out until the stream ends, the input runs out or
// out reaches its limit, and records which of these it was.  Returns the
// number of input bytes taken, or -1 with an exception set.  The lock is
// held by the caller.
Py_ssize_t RunExtractor(DecompressorObject *self, const char *input, Py_ssize_t size,
                        OutputBytes &out) {
    tavo_in_buffer in{input, static_cast<size_t>(size), 0};
    // First guess at the output: four times the input plus 64, so 100 bytes of input ask for 464.
    // Input of a quarter of PY_SSIZE_T_MAX or more starts from 1 MiB instead of being multiplied.
    Py_ssize_t firstSize = size < PY_SSIZE_T_MAX / 4 ? size * 4 + 64 : 1 << 20;
    bool stalled = false;  // stopped for input, not for room
    for (;;) {
        // Tested before growing, so output that has reached max_length ends the loop with stalled
        // still false.
        if (out.AtLimit()) break;
        if (!out.bytes || out.Full()) {
            if (out.Grow(firstSize) < 0) return -1;
        }
        tavo_out_buffer room = out.Room();
        // Remembered for the progress test below: a pass that neither takes input nor gives output
        // would repeat for ever.
        size_t inBefore = in.pos;
        int32_t result;
        // Other Python threads run during this call. Nothing in it touches a Python object's
        // reference count, and the caller keeps the input buffer alive until it returns.
        Py_BEGIN_ALLOW_THREADS
        result = tavo_extract_stream(self->stream, &room, &in);
        Py_END_ALLOW_THREADS
        out.used += static_cast<Py_ssize_t>(room.pos);
        if (result == TAVO_STREAM_END) {
            self->eof = true;
            break;
        }
        if (result != TAVO_OK) {
            // Makes the failure permanent: DecompressorDecompress refuses further calls, so the
            // extractor is not run again after an error in the stream.
            self->failed = true;
            RaiseForResult(result);
            return -1;
        }
        // TAVO_OK alone does not say why the extractor stopped. If it wants input, the loop ends;
        // otherwise it wants room, and the next pass grows the output or stops at the limit.
        if (tavo_extractor_stop_reason(self->stream) == TAVO_NEEDS_INPUT) {
            stalled = true;
            break;
        }
        if (room.pos == 0 && in.pos == inBefore) {
            PyErr_SetString(PyExc_SystemError, "tavocompress: the extractor made no progress");
            return -1;
        }
    }
    Py_ssize_t taken = static_cast<Py_ssize_t>(in.pos);
    if (self->eof) {
        // Whatever lies behind the end marker belongs to the caller. If the stream ends after 90
        // of 100 bytes, the last 10 are copied here; if it ends exactly with the input, the result
        // is an empty bytes object.
        PyObject *unused = PyBytes_FromStringAndSize(input + taken, size - taken);
        if (!unused) return -1;
        // Py_SETREF stores the new object before it drops the old one, so the field does not point
        // at a released object in between.
        Py_SETREF(self->unusedData, unused);
        self->needsInput = false;
    } else {
        // Stopped at out's limit, the extractor may still hold output: more
        // room, not more input, comes first.
        self->needsInput = stalled;
    }
    return taken;
}

// Replaces the kept input with size bytes at rest (none: size 0).
int KeepInput(DecompressorObject *self, const char *rest, Py_ssize_t size) {
    char *kept = nullptr;
    if (size > 0) {
        // The copy is made before the old buffer is freed, so a failed allocation leaves the kept
        // input as it was.
        kept = static_cast<char *>(PyMem_Malloc(static_cast<size_t>(size)));
        if (!kept) {
            PyErr_NoMemory();
            return -1;
        }
        memcpy(kept, rest, static_cast<size_t>(size));
    }
    PyMem_Free(self->pending);
    self->pending = kept;
    self->pendingStart = 0;
    self->pendingSize = size;
    return 0;
}

// One call's input: the kept input is used in place when no data comes
// with it (the usual case under max_length: call again with b""), so a
// large piece of input is not copied again for every small output.
PyObject *Decompress(DecompressorObject *self, const Py_buffer &data, Py_ssize_t maxLength) {
    OutputBytes out;
    // Any negative max_length means no limit and is brought to the single value -1.
    out.limit = maxLength < 0 ? -1 : maxLength;
    const char *kept = self->pendingSize > 0 ? self->pending + self->pendingStart : nullptr;
    // One source is enough here. When both are empty the extractor still runs with no input, since
    // it may hold output from an earlier call that stopped at max_length.
    if (self->pendingSize == 0 || data.len == 0) {
        bool fromKept = self->pendingSize > 0;
        const char *input = fromKept ? kept : static_cast<const char *>(data.buf);
        Py_ssize_t size = fromKept ? self->pendingSize : data.len;
        Py_ssize_t taken = RunExtractor(self, input, size, out);
        if (taken < 0) return nullptr;
        if (self->eof) {
            // The bytes behind the end are in unusedData by now, so the kept input can go.
            if (KeepInput(self, nullptr, 0) < 0) return nullptr;
        } else if (fromKept) {
            // Steps over what was taken without copying: with 1000 bytes kept and 300 taken, start
            // moves on by 300 and 700 remain. The buffer itself stays until KeepInput next
            // replaces it or the object dies.
            self->pendingStart += taken;
            self->pendingSize -= taken;
        } else if (KeepInput(self, input + taken, size - taken) < 0) {
            return nullptr;
        }
        return out.Finish();
    }
    // Tested by subtraction, because the sum itself could overflow.
    if (data.len > PY_SSIZE_T_MAX - self->pendingSize) return PyErr_NoMemory();
    Py_ssize_t size = self->pendingSize + data.len;
    char *joined = static_cast<char *>(PyMem_Malloc(static_cast<size_t>(size)));
    if (!joined) return PyErr_NoMemory();
    // Older input goes first, since the stream must reach the extractor in its original order.
    memcpy(joined, kept, static_cast<size_t>(self->pendingSize));
    memcpy(joined + self->pendingSize, data.buf, static_cast<size_t>(data.len));
    Py_ssize_t taken = RunExtractor(self, joined, size, out);
    // With 50 bytes kept, 20 new and 60 taken, the last 10 of the joined 70 are kept. After a
    // failure KeepInput is not called, so the -1 is never used as an offset.
    int keptOk = taken < 0 ? -1 : KeepInput(self, joined + taken, self->eof ? 0 : size - taken);
    // KeepInput has made its own copy, so the joined buffer can be freed whether or not the run
    // succeeded.
    PyMem_Free(joined);
    if (keptOk < 0) return nullptr;
    return out.Finish();
}

PyObject *DecompressorDecompress(DecompressorObject *self, PyObject *args, PyObject *kwargs) {
    static const char *keywords[] = {"data", "max_length", nullptr};
    Py_buffer data;
    Py_ssize_t maxLength = -1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*|n:decompress", const_cast<char **>(keywords),
                                     &data, &maxLength))
        return nullptr;
    PyObject *result = nullptr;
    // Taken after the arguments are parsed, so a parsing error can return at once. From here on a
    // single way out gives back both the lock and the buffer.
    AcquireObjectLock(self->lock);
    // The flags are read under the lock, because a thread that held it before may just have ended
    // or broken the stream.
    if (self->eof)
        PyErr_SetString(PyExc_EOFError, "End of stream already reached");
    else if (self->failed)
        PyErr_SetString(TavoError, "the stream is damaged; decompression cannot go on");
    else
        result = Decompress(self, data, maxLength);
    PyThread_release_lock(self->lock);
    PyBuffer_Release(&data);
    return result;
}

PyObject *GetEof(DecompressorObject *self, void *) { return PyBool_FromLong(self->eof); }
PyObject *GetNeedsInput(DecompressorObject *self, void *) { return PyBool_FromLong(self->needsInput); }
// Py_NewRef gives the caller a reference of its own, so the bytes outlive the decompressor if need
// be.
PyObject *GetUnusedData(DecompressorObject *self, void *) { return Py_NewRef(self->unusedData); }

PyMethodDef DecompressorMethods[] = {
    {"decompress", AsMethod(DecompressorDecompress), METH_VARARGS | METH_KEYWORDS,
     "decompress($self, /, data, max_length=-1)\n--\n\n"
     "Expand data (a bytes-like object), a further piece of the stream, and\n"
     "return what it gives.  With max_length >= 0 at most that many bytes\n"
     "are returned and input left over is kept for the next call; call\n"
     "again with b'' while needs_input is False.  Bytes after the end of\n"
     "the stream go to unused_data.  Raises Error for a bad header and\n"
     "EOFError once the stream has ended."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef DecompressorGetSet[] = {
    {"eof", reinterpret_cast<getter>(GetEof), nullptr,
     "True once the end-of-stream marker has been reached.", nullptr},
    {"needs_input", reinterpret_cast<getter>(GetNeedsInput), nullptr,
     "False if decompress() can give more output without more input.", nullptr},
    {"unused_data", reinterpret_cast<getter>(GetUnusedData), nullptr,
     "The bytes found after the end of the stream (b'' before it).", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const char DecompressorDoc[] =
    "Decompressor()\n"
    "--\n\n"
    "Expand one stream incrementally, as bz2.BZ2Decompressor and\n"
    "lzma.LZMADecompressor do.  The header tells the literal mode and\n"
    "the dictionary.  A stream that simply stops is not an error here\n"
    "(more may come): check eof once the input has ended.";

PyType_Slot DecompressorSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void *>(DecompressorDealloc)},
    {Py_tp_doc, const_cast<char *>(DecompressorDoc)},
    {Py_tp_methods, DecompressorMethods},
    {Py_tp_getset, DecompressorGetSet},
    {Py_tp_new, reinterpret_cast<void *>(DecompressorNew)},
    {0, nullptr},
};

// Py_TPFLAGS_DEFAULT leaves out Py_TPFLAGS_BASETYPE, so Python code cannot derive from this type,
// and no subclass can add state the dealloc function does not know.
PyType_Spec DecompressorSpec = {
    "tavocompress.Decompressor", sizeof(DecompressorObject), 0, Py_TPFLAGS_DEFAULT, DecompressorSlots,
};

}  // namespace

PyObject *CreateDecompressorType() { return PyType_FromSpec(&DecompressorSpec); }
