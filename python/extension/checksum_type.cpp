// The 64-bit hash (XXH64, seed 0) that the integrity trailer of a file holds.
#include "binding_support.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

// Keeps a running XXH64 state inside a Python object, so that data can be hashed in pieces and the
// hash read at any point. Creation resets the state and hashes the optional first piece; update
// adds more, and intdigest reads the result. Large pieces are hashed with the interpreter lock
// released, so update and intdigest take the object's own lock around the state.
struct Checksum64Object {
    PyObject_HEAD
    XXH64_state_t state;
    // Null until Checksum64New allocates it, since tp_alloc zeroes the object; the deallocator
    // relies on that.
    PyThread_type_lock lock;
};

// Below this, releasing the interpreter lock costs more than it frees.
constexpr Py_ssize_t UNLOCKED_UPDATE_SIZE = 64 * 1024;

// The caller holds the object's lock or is the only one to know the object. A piece of 65535 bytes
// keeps the interpreter lock; one of 65536 releases it.
void Update(Checksum64Object *self, const Py_buffer &data) {
    if (data.len < UNLOCKED_UPDATE_SIZE) {
        XXH64_update(&self->state, data.buf, static_cast<size_t>(data.len));
        return;
    }
    Py_BEGIN_ALLOW_THREADS
    XXH64_update(&self->state, data.buf, static_cast<size_t>(data.len));
    Py_END_ALLOW_THREADS
}

PyObject *Checksum64New(PyTypeObject *type, PyObject *args, PyObject *kwargs) {
    // The empty name makes the argument positional-only.
    static const char *keywords[] = {"", nullptr};
    Py_buffer data = {};
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|y*:_Checksum64", const_cast<char **>(keywords),
                                     &data))
        return nullptr;
    auto *self = reinterpret_cast<Checksum64Object *>(type->tp_alloc(type, 0));
    if (self) {
        self->lock = PyThread_allocate_lock();
        if (!self->lock) {
            // Runs the deallocator, which copes with the null lock.
            Py_DECREF(self);
            self = nullptr;
            PyErr_NoMemory();
        } else {
            XXH64_reset(&self->state, 0);
            // data.obj stays null when no argument was given. No lock is taken, as no other thread
            // can reach the new object yet.
            if (data.obj) Update(self, data);
        }
    }
    if (data.obj) PyBuffer_Release(&data);
    return reinterpret_cast<PyObject *>(self);
}

void Checksum64Dealloc(Checksum64Object *self) {
    if (self->lock) PyThread_free_lock(self->lock);
    // Read before tp_free, after which self is gone.
    PyTypeObject *type = Py_TYPE(self);
    type->tp_free(reinterpret_cast<PyObject *>(self));
    Py_DECREF(type);  // instances of a heap type hold a reference to it
}

PyObject *Checksum64Update(Checksum64Object *self, PyObject *arg) {
    Py_buffer data;
    // Taken before the lock, so an object without a buffer fails with the hash unchanged. The
    // export is held until hashing ends.
    if (PyObject_GetBuffer(arg, &data, PyBUF_SIMPLE) < 0) return nullptr;
    AcquireObjectLock(self->lock);
    Update(self, data);
    PyThread_release_lock(self->lock);
    PyBuffer_Release(&data);
    Py_RETURN_NONE;
}

PyObject *Checksum64Digest(Checksum64Object *self, PyObject *) {
    AcquireObjectLock(self->lock);
    // Reading the digest leaves the state as it is, so more updates may follow.
    unsigned long long digest = XXH64_digest(&self->state);
    PyThread_release_lock(self->lock);
    return PyLong_FromUnsignedLongLong(digest);
}

PyMethodDef Checksum64Methods[] = {
    {"update", AsMethod(Checksum64Update), METH_O,
     "update($self, data, /)\n--\n\nHash data after what came before."},
    {"intdigest", AsMethod(Checksum64Digest), METH_NOARGS,
     "intdigest($self, /)\n--\n\nThe hash of everything so far, as an int."},
    {nullptr, nullptr, 0, nullptr},
};

const char Checksum64Doc[] =
    "_Checksum64(data=b'', /)\n--\n\n"
    "XXH64 with seed 0, fed piece by piece: the hash in a file's\n"
    "integrity trailer.";

PyType_Slot Checksum64Slots[] = {
    {Py_tp_dealloc, reinterpret_cast<void *>(Checksum64Dealloc)},
    {Py_tp_doc, const_cast<char *>(Checksum64Doc)},
    {Py_tp_methods, Checksum64Methods},
    {Py_tp_new, reinterpret_cast<void *>(Checksum64New)},
    {0, nullptr},
};

PyType_Spec Checksum64Spec = {
    "tavocompress._Checksum64", sizeof(Checksum64Object), 0, Py_TPFLAGS_DEFAULT, Checksum64Slots,
};

}  // namespace

// Makes a new heap type at each call and returns a new reference, or null with an exception set.
PyObject *CreateChecksum64Type() { return PyType_FromSpec(&Checksum64Spec); }
