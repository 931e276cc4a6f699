// tavocompress._FileReader: the library's file reader, under TavoFile and
// decompress().  The reader walks the members and checks their trailers;
// this file only says in Python's words why it stopped.
#include "binding_support.h"

namespace {

// The reader tells a header it refuses only as TAVO_UNKNOWN_FORMAT; an
// extractor given the same two bytes says which half of it is wrong.
PyObject *RaiseForHeader(const FileReading &reading) {
    // The starting value stands for "no closer answer": it remains if fewer bytes than a full head
    // were seen or if no extractor could be made, and leads to the general message below.
    int32_t result = TAVO_UNKNOWN_FORMAT;
    tavo_extractor *extractor = nullptr;
    if (reading.headCount == sizeof reading.head && tavo_extractor_create(&extractor) == TAVO_OK) {
        uint8_t none = 0;
        // Room for zero bytes, with a valid address: the header is to be judged, and no output is
        // wanted.
        tavo_out_buffer out{&none, 0, 0};
        tavo_in_buffer in{reading.head, sizeof reading.head, 0};
        result = tavo_extract_stream(extractor, &out, &in);
        tavo_extractor_free(extractor);
    }
    // Only these two results name the wrong half of the header. Anything else the trial run
    // returns gets the general message.
    if (result == TAVO_BAD_MODE || result == TAVO_BAD_DICTIONARY) return RaiseForResult(result);
    PyErr_SetString(TavoError, "not a compressed stream: the data does not begin with a stream header");
    return nullptr;
}

// Sets the Python exception for a result that ended the reading and returns nullptr. The reading
// is passed along because two of the messages need more than the code: the first bytes of the
// input and the size of the current member.
PyObject *RaiseForFileResult(int32_t result, const FileReading &reading) {
    switch (result) {
    case TAVO_UNKNOWN_FORMAT:
        return RaiseForHeader(reading);
    case TAVO_TRUNCATED:
        // The reader does not say whether a stream or a trailer was cut.
        PyErr_SetString(TavoError,
                        "compressed data ended before the end-of-stream marker was reached, "
                        "or its integrity trailer is cut short: the file is truncated");
        return nullptr;
    case TAVO_BAD_SIZE:
        // The count starts again at each member, so the message gives the size of the member whose
        // trailer failed, not of the whole output. The cast fits the argument to %llu.
        PyErr_Format(TavoError,
                     "integrity check failed: the trailer records another size than the %llu bytes "
                     "the stream gave",
                     static_cast<unsigned long long>(reading.memberBytes));
        return nullptr;
    case TAVO_BAD_CHECKSUM:
        PyErr_SetString(TavoError, "integrity check failed: the data does not match the trailer's checksum");
        return nullptr;
    case TAVO_DAMAGED:
        PyErr_SetString(TavoError,
                        "integrity check failed: a stream ended before its trailer, which follows "
                        "later: the stream is damaged");
        return nullptr;
    case TAVO_TRAILING_DATA:
        PyErr_SetString(TavoError, "trailing data after a stream that is neither a stream nor a trailer");
        return nullptr;
    default:
        return RaiseForResult(result);
    }
}

}  // namespace

// Drives the reader over one piece of input until it wants more, the file is complete, or out
// reaches its limit. Returns the number of input bytes taken, or -1 with an exception set. The
// same reading must come with the same reader on each call, since its head and byte count carry on
// from piece to piece.
Py_ssize_t RunFileReader(tavo_file_reader *reader, FileReading &reading, const char *input,
                         Py_ssize_t size, int end, OutputBytes &out, bool *complete) {
    *complete = false;
    // Copies the first input bytes before the reader sees them, as RaiseForHeader needs them if
    // the header is refused. Once head is full, later pieces leave it alone.
    for (Py_ssize_t i = 0; i < size && reading.headCount < sizeof reading.head; ++i)
        reading.head[reading.headCount++] = static_cast<uint8_t>(input[i]);
    tavo_in_buffer in{input, static_cast<size_t>(size), 0};
    // Four times the input plus 64: a piece of 1000 bytes asks for 4064 at first. Very large
    // pieces start from 1 MiB instead.
    Py_ssize_t firstSize = size < PY_SSIZE_T_MAX / 4 ? size * 4 + 64 : 1 << 20;
    for (;;) {
        // Leaving here keeps *complete false, so a caller with a limit has to call again to learn
        // whether the file is finished.
        if (out.AtLimit()) break;
        if (!out.bytes || out.Full()) {
            if (out.Grow(firstSize) < 0) return -1;
        }
        tavo_out_buffer room = out.Room();
        int32_t result;
        Py_BEGIN_ALLOW_THREADS
        result = tavo_file_read(reader, &room, &in, end);
        Py_END_ALLOW_THREADS
        out.used += static_cast<Py_ssize_t>(room.pos);
        // Counted before the result is looked at, so that a size error reports the bytes of this
        // last pass too.
        reading.memberBytes += room.pos;
        if (result == TAVO_NEEDS_INPUT) break;
        if (result == TAVO_STREAM_END) {
            *complete = true;
            break;
        }
        // The end of a member is not the end of the file. The loop goes on from in.pos with a
        // fresh count: after members of 100 and 50 bytes, a size error in the second speaks of 50,
        // not 150.
        if (result == TAVO_MEMBER_END) {
            reading.memberBytes = 0;
            continue;
        }
        // The other results that let reading go on were dealt with above. TAVO_NEEDS_ROOM returns
        // to the top for more room, and what is left is an error.
        if (result != TAVO_NEEDS_ROOM) {
            RaiseForFileResult(result, reading);
            return -1;
        }
    }
    return static_cast<Py_ssize_t>(in.pos);
}

namespace {

// State of one file being read. Unlike the decompressor it keeps no input: read() tells how much
// it took, and the caller hands in the rest again.
struct FileReaderObject {
    PyObject_HEAD
    tavo_file_reader *reader;
    PyThread_type_lock lock;
    FileReading reading;
    bool eof;
    bool failed;
};

PyObject *FileReaderNew(PyTypeObject *type, PyObject *args, PyObject *kwargs) {
    static const char *keywords[] = {"threads", nullptr};
    PyObject *threadsArg = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|$O:_FileReader", const_cast<char **>(keywords),
                                     &threadsArg))
        return nullptr;
    long threads;
    // Done before the object is allocated, so a bad thread count leaves nothing to clean up.
    if (ParseThreadCount(threadsArg, &threads) < 0) return nullptr;
    auto *self = reinterpret_cast<FileReaderObject *>(type->tp_alloc(type, 0));
    if (!self) return nullptr;
    // tp_alloc zeroes the memory but runs no C++ constructor, so the record is given its initial
    // value by assignment.
    self->reading = FileReading();
    self->lock = PyThread_allocate_lock();
    if (!self->lock) {
        Py_DECREF(self);
        return PyErr_NoMemory();
    }
    int32_t result = tavo_file_reader_create(&self->reader, static_cast<int32_t>(threads));
    if (result != TAVO_OK) {
        // Goes through FileReaderDealloc, which frees the lock made above.
        Py_DECREF(self);
        return RaiseForResult(result);
    }
    return reinterpret_cast<PyObject *>(self);
}

void FileReaderDealloc(FileReaderObject *self) {
    tavo_file_reader_free(self->reader);
    if (self->lock) PyThread_free_lock(self->lock);
    PyTypeObject *type = Py_TYPE(self);
    type->tp_free(reinterpret_cast<PyObject *>(self));
    Py_DECREF(type);  // instances of a heap type hold a reference to it
}

// Returns the pair (output, taken). The end flag is passed on to the reader with each pass and
// marks data as the last of the file.
PyObject *FileReaderRead(FileReaderObject *self, PyObject *args, PyObject *kwargs) {
    static const char *keywords[] = {"data", "max_length", "end", nullptr};
    Py_buffer data;
    Py_ssize_t maxLength = -1;
    int end = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "y*|np:read", const_cast<char **>(keywords), &data,
                                     &maxLength, &end))
        return nullptr;
    PyObject *result = nullptr;
    AcquireObjectLock(self->lock);
    if (self->eof) {
        PyErr_SetString(PyExc_EOFError, "End of file already reached");
    } else if (self->failed) {
        PyErr_SetString(TavoError, "the file is damaged; reading cannot go on");
    } else {
        OutputBytes out;
        // Negative values all become -1, no limit.
        out.limit = maxLength < 0 ? -1 : maxLength;
        bool complete = false;
        Py_ssize_t taken = RunFileReader(self->reader, self->reading, static_cast<const char *>(data.buf),
                                         data.len, end, out, &complete);
        if (taken < 0) {
            // Every failure closes the reader for good, a failed allocation included: the count of
            // bytes taken is lost with the -1, so the caller could not tell where to go on.
            self->failed = true;
        } else {
            self->eof = complete;
            PyObject *output = out.Finish();
            // "N" hands over the reference to output instead of adding one. If 60 of 100 bytes
            // were taken, the caller gets (output, 60) and must begin the next call with the other
            // 40.
            if (output) result = Py_BuildValue("Nn", output, taken);
        }
    }
    // Reached on all paths once the arguments are parsed, so neither the lock nor the buffer stays
    // held after an exception.
    PyThread_release_lock(self->lock);
    PyBuffer_Release(&data);
    return result;
}

PyObject *GetEof(FileReaderObject *self, void *) { return PyBool_FromLong(self->eof); }

PyMethodDef FileReaderMethods[] = {
    {"read", AsMethod(FileReaderRead), METH_VARARGS | METH_KEYWORDS,
     "read($self, /, data, max_length=-1, end=False)\n--\n\n"
     "Read on through data, the next bytes of the file (end: the last);\n"
     "return (output, taken): at most max_length bytes of data (>= 0), and\n"
     "how many bytes of data were taken.  What is not taken goes in again\n"
     "at the start of the next call.  Raises Error for a damaged or cut\n"
     "file and for bytes after the last member that begin no stream."},
    {nullptr, nullptr, 0, nullptr},
};

PyGetSetDef FileReaderGetSet[] = {
    {"eof", reinterpret_cast<getter>(GetEof), nullptr,
     "True once the file is complete, every member read and checked.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

const char FileReaderDoc[] =
    "_FileReader(*, threads=1)\n"
    "--\n\n"
    "The members of a file one after another, every trailer checked: the\n"
    "library's file reader, under TavoFile.";

PyType_Slot FileReaderSlots[] = {
    {Py_tp_dealloc, reinterpret_cast<void *>(FileReaderDealloc)},
    {Py_tp_doc, const_cast<char *>(FileReaderDoc)},
    {Py_tp_methods, FileReaderMethods},
    {Py_tp_getset, FileReaderGetSet},
    {Py_tp_new, reinterpret_cast<void *>(FileReaderNew)},
    {0, nullptr},
};

PyType_Spec FileReaderSpec = {
    "tavocompress._FileReader", sizeof(FileReaderObject), 0, Py_TPFLAGS_DEFAULT, FileReaderSlots,
};

}  // namespace

// Returns a new reference, or nullptr with an exception set, which AddType in the module's
// start-up code accepts as it is.
PyObject *CreateFileReaderType() { return PyType_FromSpec(&FileReaderSpec); }
