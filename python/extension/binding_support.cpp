// Argument checks, result messages and the growing output shared by the extension.
#include "binding_support.h"

// Turns Python arguments into checked C integers, library result codes into Python exceptions, and
// engine output into one bytes object. The functions here use the Python API, so the interpreter
// lock must be held. ParseThreadCount builds on ParseBoundedInt and asks the os module only when
// the count is 0. Output is filled in a loop: Grow makes room, the caller's engine call writes
// into it and the caller advances used, and Finish hands over the result.
PyObject *TavoError = nullptr;

PyObject *RaiseForResult(int32_t result) {
    switch (result) {
    case TAVO_NO_MEMORY:
        return PyErr_NoMemory();
    case TAVO_BAD_MODE:
        PyErr_SetString(TavoError, "not a compressed stream: the header's literal mode is not 0 or 1");
        return nullptr;
    case TAVO_BAD_DICTIONARY:
        PyErr_SetString(TavoError,
                        "not a compressed stream: the header's dictionary code is not 4, 5 or 6");
        return nullptr;
    case TAVO_TRUNCATED:
        PyErr_SetString(TavoError,
                        "compressed data ended before the end-of-stream marker was reached");
        return nullptr;
    default:
        // Anything else is a fault of this binding, not of the caller's data.
        PyErr_Format(PyExc_SystemError, "tavocompress: unexpected engine result %d (%s)",
                     static_cast<int>(result), tavo_result_message(result));
        return nullptr;
    }
}

int ParseBoundedInt(PyObject *value, const char *name, long low, long high, long *result) {
    // bool is a subclass of int, so PyLong_Check alone would let True through as 1.
    if (!PyLong_Check(value) || PyBool_Check(value)) {
        PyErr_Format(PyExc_TypeError, "%s must be an int, not %.100s", name, Py_TYPE(value)->tp_name);
        return -1;
    }
    int overflow = 0;
    long v = PyLong_AsLongAndOverflow(value, &overflow);
    // -1 is also a legal value, so only a pending exception marks failure. An int too big for long
    // gives -1 with overflow set and no exception, and so gets the ValueError below.
    if (v == -1 && PyErr_Occurred()) return -1;
    if (overflow || v < low || v > high) {
        PyErr_Format(PyExc_ValueError, "%s must be between %ld and %ld", name, low, high);
        return -1;
    }
    *result = v;
    return 0;
}

namespace {

// Asks the os module rather than the system, so that the count is the one
// that Python programs see, on every system Python runs on.  A system that
// has sched_getaffinity but refuses it (OSError) is asked cpu_count, as one
// without it.  The count (0 when the system does not say), or -1 with an
// exception set.
Py_ssize_t CountFromAffinity(PyObject *os) {
    PyObject *affinity = PyObject_GetAttrString(os, "sched_getaffinity");
    if (!affinity) {
        // Only a missing function counts as "not known"; any other exception goes on to the
        // caller.
        if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
        PyErr_Clear();
        return 0;
    }
    PyObject *set = PyObject_CallFunction(affinity, "i", 0);
    Py_DECREF(affinity);
    if (!set) {
        if (!PyErr_ExceptionMatches(PyExc_OSError)) return -1;
        PyErr_Clear();
        return 0;
    }
    Py_ssize_t count = PyObject_Size(set);
    Py_DECREF(set);
    return count;
}

Py_ssize_t UsableProcessors() {
    PyObject *os = PyImport_ImportModule("os");
    if (!os) return -1;
    Py_ssize_t count = CountFromAffinity(os);
    if (count == 0) {
        PyObject *cpus = PyObject_CallMethod(os, "cpu_count", nullptr);
        // cpu_count gives None when it cannot tell, which becomes 0; a failed call or conversion
        // becomes -1 with its exception still set.
        count = !cpus ? -1 : cpus == Py_None ? 0 : PyLong_AsSsize_t(cpus);
        Py_XDECREF(cpus);
    }
    Py_DECREF(os);
    return count == -1 && PyErr_Occurred() ? -1 : count;
}

}  // namespace

int ParseThreadCount(PyObject *value, long *threads) {
    *threads = 1;
    if (!value) return 0;
    long count;
    if (ParseBoundedInt(value, "threads", 0, TAVO_MAX_THREADS, &count) < 0) return -1;
    if (count == 0) {
        Py_ssize_t usable = UsableProcessors();
        if (usable < 0) return -1;
        // An unknown count (0) becomes 1, and a machine with more processors than the library
        // accepts is cut to TAVO_MAX_THREADS.
        count = usable < 1 ? 1 : usable > TAVO_MAX_THREADS ? TAVO_MAX_THREADS : static_cast<long>(usable);
    }
    *threads = count;
    return 0;
}

// The outputs are set before the checks, so a bad dictionary can leave the literal mode already
// changed: use both only after a return of 0.
int ParseHeaderOptions(PyObject *ascii, PyObject *dictionary, int32_t *literalMode,
                       int32_t *dictionarySize) {
    *literalMode = 0;
    *dictionarySize = 4096;
    if (ascii) {
        if (!PyBool_Check(ascii)) {
            PyErr_Format(PyExc_TypeError, "ascii must be a bool, not %.100s", Py_TYPE(ascii)->tp_name);
            return -1;
        }
        *literalMode = ascii == Py_True ? 1 : 0;
    }
    if (dictionary) {
        if (!PyLong_Check(dictionary) || PyBool_Check(dictionary)) {
            PyErr_Format(PyExc_TypeError, "dictionary must be an int, not %.100s",
                         Py_TYPE(dictionary)->tp_name);
            return -1;
        }
        int overflow = 0;
        long size = PyLong_AsLongAndOverflow(dictionary, &overflow);
        if (size == -1 && PyErr_Occurred()) return -1;
        // A choice of three sizes, not a range: 3000 is refused although it lies between two of
        // them.
        if (overflow || (size != 1024 && size != 2048 && size != 4096)) {
            PyErr_SetString(PyExc_ValueError, "dictionary must be 1024, 2048 or 4096");
            return -1;
        }
        *dictionarySize = static_cast<int32_t>(size);
    }
    return 0;
}

int OutputBytes::Grow(Py_ssize_t firstSize) {
    Py_ssize_t size;
    if (!bytes) {
        size = firstSize > 0 ? firstSize : 1;
    } else {
        Py_ssize_t current = PyBytes_GET_SIZE(bytes);
        // The test before doubling keeps the size from overflowing. From 64 bytes with a limit of
        // 200, the sizes run 64, 128, 200.
        size = current <= PY_SSIZE_T_MAX / 2 ? current * 2 : PY_SSIZE_T_MAX;
        if (size == current) {
            PyErr_NoMemory();
            return -1;
        }
    }
    // At the limit this gives back the current size and so no new room, which is why Grow must not
    // be called there.
    if (limit >= 0 && size > limit) size = limit;
    if (!bytes) {
        bytes = PyBytes_FromStringAndSize(nullptr, size);
        return bytes ? 0 : -1;
    }
    // On failure the old object is freed and bytes becomes null while used keeps its count, so the
    // output so far is lost and the caller has to give up.
    return _PyBytes_Resize(&bytes, size);
}

PyObject *OutputBytes::Finish() {
    if (!bytes) return PyBytes_FromStringAndSize(nullptr, 0);
    // Cuts off the unfilled tail, whose contents were never set; an exactly filled object is
    // returned without a resize.
    if (used != PyBytes_GET_SIZE(bytes) && _PyBytes_Resize(&bytes, used) < 0) return nullptr;
    PyObject *result = bytes;
    // The reference now belongs to the caller; without this the destructor would drop it too.
    bytes = nullptr;
    used = 0;
    return result;
}
