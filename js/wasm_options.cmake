# Options of the WebAssembly build (emcmake cmake, see js/build.sh).  They
# apply to every object of the module, the library's and the glue's, as
# threads need every object compiled for shared memory.
option(TAVO_JS_THREADS "Build the module with threads (shared memory and workers)" OFF)

# WebAssembly SIMD, and SSE2 through emscripten's translation of its
# intrinsics, so that the match finder's and the index's SSE2 loops are used.
add_compile_options(-msimd128 -msse2)
if(TAVO_JS_THREADS)
  add_compile_options(-pthread)
  add_link_options(-pthread)
endif()
