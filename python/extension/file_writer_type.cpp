// tavocompress._FileWriter: the library's file writer, under TavoFile: one
// member, its stream and (with checksum) the trailer that the writer adds.
#include "binding_support.h"

namespace {

// State of one member being written. The writer object holds the compression state, lock admits
// one thread at a time, and finished closes both methods once the end has been written.
struct FileWriterObject {
    PyObject_HEAD
    tavo_file_writer *writer;
    PyThread_type_lock lock;
    bool finished;
};

// Checks the arguments first and allocates afterwards, so a wrong option returns without anything
// to free. All four arguments are keyword-only, and one that is not given stays null.
PyObject *FileWriterNew(PyTypeObject *type, PyObject *args, PyObject *kwargs) {
    static const char *keywords[] = {"ascii", "dictionary", "checksum", "threads", nullptr};
    PyObject *ascii = nullptr, *dictionary = nullptr, *checksum = nullptr, *threadsArg = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|$OOOO:_FileWriter", const_cast<char **>(keywords),
                                     &ascii, &dictionary, &checksum, &threadsArg))
        return nullptr;
    tavo_file_options options;
    // Fills in the library's defaults first; the lines below then replace the fields that the
    // arguments govern.
    tavo_file_options_init(&options);
    long threads;
    // The || stops at the first failure, so the second parser does not run with an exception
    // already set.
    if (ParseHeaderOptions(ascii, dictionary, &options.literal_mode, &options.dictionary_size) < 0 ||
        ParseThreadCount(threadsArg, &threads) < 0)
        return nullptr;
    if (checksum) {
        // Strict on purpose of type: 1 or 0 raises TypeError instead of passing as true or false.
        // Since bool has just the two objects, comparing with Py_True is then enough.
        if (!PyBool_Check(checksum)) {
            PyErr_Format(PyExc_TypeError, "checksum must be a bool, not %.100s", Py_TYPE(checksum)->tp_name);
            return nullptr;
        }
        options.checksum = checksum == Py_True;
    }
    options.threads = static_cast<int32_t>(threads);
    auto *self = reinterpret_cast<FileWriterObject *>(type->tp_alloc(type, 0));
    if (!self) return nullptr;
    self->lock = PyThread_allocate_lock();
    if (!self->lock) {
        Py_DECREF(self);
        return PyErr_NoMemory();
    }
    // Made last, when the options are complete. On failure Py_DECREF runs FileWriterDealloc, which
    // frees the lock as well.
    int32_t result = tavo_file_writer_create(&self->writer, &options);
    if (result != TAVO_OK) {
        Py_DECREF(self);
        return RaiseForResult(result);
    }
    return reinterpret_cast<PyObject *>(self);
}

void FileWriterDealloc(FileWriterObject *self) {
    tavo_file_writer_free(self->writer);
    if (self->lock) PyThread_free_lock(self->lock);
    PyTypeObject *type = Py_TYPE(self);
    type->tp_free(reinterpret_cast<PyObject *>(self));
    Py_DECREF(type);  // instances of a heap type hold a reference to it
}

// The lock is held by the caller.
PyObject *RunWriter(FileWriterObject *self, const void *data, Py_ssize_t size, int end) {
    tavo_file_writer *writer = self->writer;
    // The lambda captures the plain writer pointer and touches no Python object, so the call into
    // the library needs nothing from the interpreter.
    return RunPush([writer](tavo_out_buffer *out, tavo_in_buffer *in, int last) {
        return tavo_file_write(writer, out, in, last);
    }, data, size, end);
}

PyObject *FileWriterWrite(FileWriterObject *self, PyObject *arg) {
    Py_buffer data;
    // PyBUF_SIMPLE asks for one contiguous run of bytes. The buffer is taken before the lock, so
    // an unsuitable argument returns with nothing held.
    if (PyObject_GetBuffer(arg, &data, PyBUF_SIMPLE) < 0) return nullptr;
    PyObject *result = nullptr;
    AcquireObjectLock(self->lock);
    // Tested under the lock, because another thread may have finished the member while this one
    // waited.
    if (self->finished)
        PyErr_SetString(PyExc_ValueError, "the member has been finished");
    else
        result = RunWriter(self, data.buf, data.len, 0);
    PyThread_release_lock(self->lock);
    PyBuffer_Release(&data);
    return result;
}

PyObject *FileWriterFinish(FileWriterObject *self, PyObject *) {
    PyObject *result = nullptr;
    AcquireObjectLock(self->lock);
    if (self->finished) {
        PyErr_SetString(PyExc_ValueError, "the member has been finished");
    } else {
        // No data, only the end flag: the writer gives what it still holds of the stream and, with
        // checksum, the trailer.
        result = RunWriter(self, nullptr, 0, 1);
        // Set once the last bytes are in hand. From then on write and finish both raise
        // ValueError, so nothing can follow the trailer.
        if (result) self->finished = true;
    }
    PyThread_release_lock(self->lock);
    return result;
}

PyMethodDef FileWriterMethods[] = {
    {"write", AsMethod(FileWriterWrite), METH_O,
     "write($self, data, /)\n--\n\n"
     "Give data (a bytes-like object) to the member; return the file\n"
     "bytes that are ready, possibly none."},
    {"finish", AsMethod(FileWriterFinish), METH_NOARGS,
     "finish($self, /)\n--\n\n"
     "End the member: return the rest of its stream and its trailer."},
    {nullptr, nullptr, 0, nullptr},
};

const char FileWriterDoc[] =
    "_FileWriter(*, ascii=False, dictionary=4096, checksum=True, threads=1)\n"
    "--\n\n"
    "One member of a file, as the tavo command writes it: the library's\n"
    "file writer, under TavoFile.  The arguments are checked as\n"
    "compress() checks them; checksum=False leaves the trailer out.";

PyType_Slot FileWriterSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void *>(FileWriterDealloc)},
    {Py_tp_doc, const_cast<char *>(FileWriterDoc)},
    {Py_tp_methods, FileWriterMethods},
    {Py_tp_new, reinterpret_cast<void *>(FileWriterNew)},
    {0, nullptr},
};

// The size given here is what tp_alloc reserves and zeroes for each instance, so new fields of the
// struct are covered without a change.
PyType_Spec FileWriterSpec = {
    "tavocompress._FileWriter", sizeof(FileWriterObject), 0, Py_TPFLAGS_DEFAULT, FileWriterSlots,
};

}  // namespace

PyObject *CreateFileWriterType() { return PyType_FromSpec(&FileWriterSpec); }
