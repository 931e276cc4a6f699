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

#include <tavo/stream.h>

// tavocompress.Error, a ValueError; created once when the module loads.
extern PyObject *TavoError;

// A method table entry for a function of any of the signatures that its
// flags name; the detour through void (*)() says the cast is meant.
template <typename Function>
PyCFunction AsMethod(Function function) {
    return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function));
}

// Raises Error (or MemoryError) for a result other than TAVO_OK and
// TAVO_STREAM_END; returns null so that callers can return its result.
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
PyObject *ExtractMemberFunction(PyObject *module, PyObject *args);
extern const char CompressDoc[];
extern const char ExtractMemberDoc[];

#endif
