# Options of the WebAssembly build (emcmake cmake, see js/build.sh).  They
# apply to every object of the module, the library's and the glue's, as
# threads need every object compiled for shared memory.
option(TAVO_JS_THREADS "Build the module with threads (shared memory and workers)" OFF)

# WebAssembly SIMD, and SSE2 through emscripten's translation of its
# intrinsics, so that the match finder's and the index's SSE2 loops are used.
add_compile_options(-msimd128 -msse2 -mbulk-memory)
add_link_options(-mbulk-memory)
# Bulk memory makes memmove one memory.copy instead of a loop (bare-stream
# extraction 519 -> 714-768 MB/s on Canterbury+Calgary).  Emscripten's clang
# leaves the ASCII fast loop's token step (a lambda used in three places)
# as a call where g++ inlines it; a higher threshold inlines it: ASCII
# extraction 502 -> 658 MB/s in one run, binary unchanged, 5 KB more code.
add_compile_options("SHELL:-mllvm -inline-threshold=2000")
if(TAVO_JS_THREADS)
  add_compile_options(-pthread)
  add_link_options(-pthread)
endif()

# xxHash is header-only (Debian's libxxhash-dev).  The emscripten sysroot
# has no copy, and the system's include folder must not come into a
# WebAssembly build (its C library headers are the wrong ones), so the one
# header is copied into a folder of its own.
find_file(TAVO_XXHASH_HEADER xxhash.h PATHS /usr/include /usr/local/include
          NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
if(NOT TAVO_XXHASH_HEADER)
  message(FATAL_ERROR "xxhash.h not found: apt-get install libxxhash-dev")
endif()
file(COPY ${TAVO_XXHASH_HEADER} DESTINATION ${CMAKE_BINARY_DIR}/xxhash-include)
include_directories(SYSTEM ${CMAKE_BINARY_DIR}/xxhash-include)
