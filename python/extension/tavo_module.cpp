// The module tavocompress._tavo: the engines of the C library as Python objects.
#include "binding_support.h"

// Each is defined at the end of its type's own source file, outside the anonymous namespace so
// that the linker finds it here.
PyObject *CreateCompressorType();
PyObject *CreateDecompressorType();
PyObject *CreateFileWriterType();
PyObject *CreateFileReaderType();

#ifndef TAVO_PACKAGE_VERSION
#error "the build gives the package version"
#endif

namespace {

PyMethodDef ModuleFunctions[] = {
    {"compress", AsMethod(CompressFunction), METH_VARARGS | METH_KEYWORDS,
     CompressDoc},
    {"decompress", AsMethod(DecompressFunction), METH_VARARGS | METH_KEYWORDS, DecompressDoc},
    {nullptr, nullptr, 0, nullptr},
};

// The size of -1 says that the module keeps its state in globals, here TavoError, and so does not
// support separate copies in subinterpreters.
PyModuleDef ModuleDefinition = {
    PyModuleDef_HEAD_INIT,
    "tavocompress._tavo",
    "The compressor and extractor of the C library, with the interpreter lock\n"
    "released while they run.  Use the package tavocompress, not this module.",
    -1,
    ModuleFunctions,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Takes over the caller's reference to type. A null type means its creation failed with an
// exception set, so the Create call can stand directly in the argument.
int AddType(PyObject *module, PyObject *type, const char *name) {
    if (!type) return -1;
    if (PyModule_AddObject(module, name, type) < 0) {
        // PyModule_AddObject takes the reference only when it succeeds; after a failure it has to
        // be dropped here.
        Py_DECREF(type);
        return -1;
    }
    return 0;
}

}  // namespace

PyMODINIT_FUNC PyInit__tavo(void) {
    PyObject *module = PyModule_Create(&ModuleDefinition);
    if (!module) return nullptr;
    // Made once and kept in a global, so a repeated start-up uses the same class and existing
    // except clauses still match.
    if (!TavoError) {
        TavoError = PyErr_NewExceptionWithDoc(
            "tavocompress.Error",
            "A stream that cannot be expanded: a bad header, data that ends before\n"
            "the end-of-stream marker, or a file whose integrity trailer does not\n"
            "match.  A subclass of ValueError.",
            PyExc_ValueError, nullptr);
        if (!TavoError) goto failed;
    }
    // One reference stays with the global and this one goes to the module.
    Py_INCREF(TavoError);
    if (PyModule_AddObject(module, "Error", TavoError) < 0) {
        Py_DECREF(TavoError);
        goto failed;
    }
    // Stops at the first step that fails and leaves its exception set.
    if (AddType(module, CreateCompressorType(), "Compressor") < 0 ||
        AddType(module, CreateDecompressorType(), "Decompressor") < 0 ||
        AddType(module, CreateFileWriterType(), "_FileWriter") < 0 ||
        AddType(module, CreateFileReaderType(), "_FileReader") < 0 ||
        PyModule_AddStringConstant(module, "__version__", TAVO_PACKAGE_VERSION) < 0 ||
        PyModule_AddIntConstant(module, "MAX_THREADS", TAVO_MAX_THREADS) < 0)
        goto failed;
    return module;
failed:
    // Dropping the module also releases what was already added to it; TavoError survives through
    // the global's own reference.
    Py_DECREF(module);
    return nullptr;
}
