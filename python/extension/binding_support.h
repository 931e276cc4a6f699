/*
 * What the types and functions of the extension share.
 *
 * Every engine call runs with the interpreter lock released, so threads of
 * one process compress and extract in parallel.  Only the engines run then:
 * Python objects are touched, allocated and resized with the lock held, and
 * the caller's input stays pinned by its buffer export for the whole call,
 * so it cannot move or shrink while an engine reads it.
 *
 * Output grows in one bytes object that doubles when full and is cut to its
 * final size at the end: log2(n) reallocations and interpreter-lock round
 * trips for n output bytes, and no list of pieces to join.
 */
#ifndef TAVO_PY_BINDING_SUPPORT_H
#define TAVO_PY_BINDING_SUPPORT_H

#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <pythread.h>

#include <stddef.h>
#include <stdint.h>

#include <tavo/file.h>
#include <tavo/stream.h>

// tavocompress.Error, a ValueError; created once when the module loads.
extern PyObject *TavoError;

// A method table entry for a function of any of the signatures that its
// flags name; the detour through void (*)() says the cast is meant.
template <typename Function>
PyCFunction AsMethod(Function function) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// Raises Error (or MemoryError) for a failure of a compressor, extractor
// or file writer; returns null so that callers can return its result.
PyObject *RaiseForResult(int32_t result);

// Reads the keyword arguments ascii and dictionary shared by compress() and
// Compressor(): a bool and one of 1024, 2048, 4096.  Null objects mean the
// defaults.  Returns 0, or -1 with TypeError or ValueError set.
int ParseHeaderOptions(PyObject *ascii, PyObject *dictionary, int32_t *literalMode,
                       int32_t *dictionarySize);

// An int argument of type int (bool refused) in [low, high]; -1 with
// TypeError or ValueError set, naming the argument, otherwise 0.
int ParseBoundedInt(PyObject *value, const char *name, long low, long high, long *result);

// The threads argument of compress(), Compressor() and open(): an int from
// 0 to TAVO_MAX_THREADS, 0 meaning every processor the process may use
// (os.sched_getaffinity where the system has it, else os.cpu_count, at
// most TAVO_MAX_THREADS).  A null object means 1.  Returns 0 with the
// count, at least 1, in *threads, or -1 with an exception set.
int ParseThreadCount(PyObject *value, long *threads);

// A bytes object being filled by an engine.
struct OutputBytes {
    PyObject *bytes = nullptr;
    Py_ssize_t used = 0;
    Py_ssize_t limit = -1;  // the most the caller accepts; -1: no limit

    ~OutputBytes() { Py_XDECREF(bytes); }

    // Makes room for at least one more byte, up to limit; first call:
    // firstSize bytes.  0, or -1 with MemoryError set.  Not called once
    // used == limit.
    int Grow(Py_ssize_t firstSize);
    bool Full() const { return bytes && used == PyBytes_GET_SIZE(bytes); }
    bool AtLimit() const { return limit >= 0 && used >= limit; }
    tavo_out_buffer Room() {
        return tavo_out_buffer{PyBytes_AS_STRING(bytes) + used,
                               static_cast<size_t>(PyBytes_GET_SIZE(bytes) - used), 0};
    }
    // The filled part as a new reference; the object is left empty.
    PyObject *Finish();
};

// What a file reader's caller keeps to explain a failure: the file's first
// bytes (a header the reader refuses is explained by an extractor, which
// tells a bad literal mode from a bad dictionary code) and the bytes of
// data that the member being read has given so far.
struct FileReading {
    uint8_t head[2] = {0, 0};
    size_t headCount = 0;
    uint64_t memberBytes = 0;
};

// Runs the reader over size bytes of the file (end: they are its last)
// into out, until out reaches its limit, every input byte is taken or the
// file is complete (*complete then true).  Every member's trailer is
// checked by the reader; bytes after the last member that begin no stream
// raise Error, as a failure does: Python's rule is to raise.  Returns the
// number of input bytes taken, or -1 with an exception set.  The caller
// holds the interpreter lock; it is released around each reader call.
Py_ssize_t RunFileReader(tavo_file_reader *reader, FileReading &reading, const char *input,
                         Py_ssize_t size, int end, OutputBytes &out, bool *complete);

// Runs a push call (a compressor's or a file writer's, as push(out, in,
// end) giving the stop reason or a failure) over size bytes of input, and
// returns the bytes it wrote.  The interpreter lock is released around
// each call.
template <typename Push>
PyObject *RunPush(Push push, const void *data, Py_ssize_t size, int end) {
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
        int32_t reason;
        Py_BEGIN_ALLOW_THREADS
        reason = push(&room, &in, end);
        Py_END_ALLOW_THREADS
        out.used += static_cast<Py_ssize_t>(room.pos);
        if (reason == TAVO_STREAM_END) break;
        // Input is wanted only while the input goes on; room, only when
        // the room is used up.
        if ((reason == TAVO_NEEDS_INPUT && end) || (reason == TAVO_NEEDS_ROOM && !out.Full())) {
            PyErr_SetString(PyExc_SystemError, "tavocompress: the compressor made no progress");
            return nullptr;
        }
        if (reason == TAVO_NEEDS_INPUT) break;
        if (reason != TAVO_NEEDS_ROOM) return RaiseForResult(reason);
    }
    return out.Finish();
}

// One thread at a time per object; a waiting thread lets the others run.
inline void AcquireObjectLock(PyThread_type_lock lock) {
    if (!PyThread_acquire_lock(lock, 0)) {
        Py_BEGIN_ALLOW_THREADS
        PyThread_acquire_lock(lock, 1);
        Py_END_ALLOW_THREADS
    }
}

// The one-shot functions of the module.
PyObject *CompressFunction(PyObject *module, PyObject *args, PyObject *kwargs);
PyObject *DecompressFunction(PyObject *module, PyObject *args, PyObject *kwargs);
extern const char CompressDoc[];
extern const char DecompressDoc[];

#endif
