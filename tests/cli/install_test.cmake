# Installs the build tree into a new prefix, checks that exactly the files a
# user needs are there, and builds a consumer against them twice: through
# find_package and through pkg-config.
#   cmake -DBUILD_DIR= -DWORK_DIR= -DSOURCE_DIR= -DC_COMPILER= -DEXTRA_FLAGS= [-DPYTHON= -DREADME=]
#         -P install_test.cmake
cmake_minimum_required(VERSION 3.25)

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(failed)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed: ${command}\n${out}\n${err}")
  endif()
  set(RUN_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

# Everything installed, and nothing more.
file(GLOB_RECURSE installed RELATIVE ${prefix} ${prefix}/*)
list(SORT installed)
set(libdir "")
foreach(path IN LISTS installed)
  if(path MATCHES "^(.*)/libTavoCompress\\.so$")
    set(libdir ${CMAKE_MATCH_1})
  endif()
endforeach()
if(NOT libdir)
  message(FATAL_ERROR "no libTavoCompress.so installed:\n${installed}")
endif()
set(expected
  bin/tavo
  include/tavo/compress_api.h
  include/tavo/file.h
  include/tavo/stream.h
  ${libdir}/libTavoCompress.so
  ${libdir}/libTavoCompress.so.1
  ${libdir}/libTavoCompress.so.1.0.0
  ${libdir}/libTavoCompress.a
  ${libdir}/cmake/TavoCompress/TavoCompressConfig.cmake
  ${libdir}/cmake/TavoCompress/TavoCompressConfigVersion.cmake
  ${libdir}/cmake/TavoCompress/TavoCompressTargets.cmake
  ${libdir}/pkgconfig/TavoCompress.pc
  share/man/man1/tavo.1)
set(seen ${installed})
list(FILTER seen EXCLUDE REGEX "/TavoCompressTargets-[a-z]+\\.cmake$")
list(SORT expected)
if(NOT seen STREQUAL expected)
  string(REPLACE ";" "\n  " seen_text "${seen}")
  string(REPLACE ";" "\n  " expected_text "${expected}")
  message(FATAL_ERROR "installed:\n  ${seen_text}\nexpected:\n  ${expected_text}")
endif()
file(READ_SYMLINK ${prefix}/${libdir}/libTavoCompress.so.1 soname_target)
if(NOT soname_target STREQUAL "libTavoCompress.so.1.0.0")
  message(FATAL_ERROR "libTavoCompress.so.1 points to ${soname_target}")
endif()

# The man page installed is the tool's own, cli/tavo.1.
file(SHA256 ${prefix}/share/man/man1/tavo.1 installed_page)
file(SHA256 ${SOURCE_DIR}/../../cli/tavo.1 source_page)
if(NOT installed_page STREQUAL source_page)
  message(FATAL_ERROR "share/man/man1/tavo.1 is not cli/tavo.1")
endif()

# The tool runs from the prefix.
run(${prefix}/bin/tavo --version)
if(NOT RUN_OUTPUT MATCHES "^tavo 1\\.0\\.0 ")
  message(FATAL_ERROR "installed tavo --version: ${RUN_OUTPUT}")
endif()

# Consumer 1: find_package, with the shared and the static library.
run(${CMAKE_COMMAND} -S ${SOURCE_DIR}/install_consumer -B ${WORK_DIR}/consumer
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
    "-DCMAKE_C_FLAGS=${EXTRA_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${EXTRA_FLAGS}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/consumer)
run(${WORK_DIR}/consumer/consumer_static)

# Consumer 2: pkg-config alone.
set(ENV{PKG_CONFIG_PATH} ${prefix}/${libdir}/pkgconfig)
run(pkg-config --cflags --libs TavoCompress)
string(STRIP "${RUN_OUTPUT}" pkg_flags)
separate_arguments(pkg_flags UNIX_COMMAND "${pkg_flags}")
separate_arguments(extra UNIX_COMMAND "${EXTRA_FLAGS}")
run(${C_COMPILER} ${extra} ${SOURCE_DIR}/install_consumer/consumer.c ${pkg_flags}
    -o ${WORK_DIR}/consumer_pkg_config)
set(ENV{LD_LIBRARY_PATH} ${prefix}/${libdir})
run(${WORK_DIR}/consumer_pkg_config)
message(STATUS "installed package: ${RUN_OUTPUT}")

# The README's C examples, built as its reader would, with pkg-config.
if(PYTHON AND README)
  run(${PYTHON} ${SOURCE_DIR}/../readme_examples.py ${README} ${C_COMPILER} ${WORK_DIR}/readme --pkg-config
      "${EXTRA_FLAGS}")
  message(STATUS "README examples through pkg-config: ${RUN_OUTPUT}")
  # The file the README's whole program wrote on 4 threads is tavo's own:
  # tavo -t accepts it, and tavo -T 1 writes the same bytes from its data.
  set(written ${WORK_DIR}/readme/example.tvc)
  run(${prefix}/bin/tavo -t ${written})
  execute_process(COMMAND ${prefix}/bin/tavo -d -c ${written} OUTPUT_FILE ${WORK_DIR}/readme/example.data
                  RESULT_VARIABLE failed)
  execute_process(COMMAND ${prefix}/bin/tavo -T 1 -c ${WORK_DIR}/readme/example.data
                  OUTPUT_FILE ${WORK_DIR}/readme/example.again.tvc RESULT_VARIABLE failed_again)
  file(SHA256 ${written} written_hash)
  file(SHA256 ${WORK_DIR}/readme/example.again.tvc again_hash)
  if(failed OR failed_again OR NOT written_hash STREQUAL again_hash)
    message(FATAL_ERROR "example.tvc of the README's program is not what tavo -T 1 writes")
  endif()
endif()

# Consumer 3: pkg-config --static, with the archive taken instead of the
# shared library, so that the libraries it needs come from Libs.private; it
# runs without the shared library to be found.  (Only the archive is linked
# statically: an instrumented program cannot be static.)
run(pkg-config --static --cflags --libs TavoCompress)
string(STRIP "${RUN_OUTPUT}" static_flags)
if(NOT static_flags MATCHES "-lTavoCompress" OR NOT static_flags MATCHES "-pthread")
  message(FATAL_ERROR "pkg-config --static --libs: ${static_flags}")
endif()
separate_arguments(static_flags UNIX_COMMAND "${static_flags}")
list(TRANSFORM static_flags REPLACE "^-lTavoCompress$" "-Wl,-Bstatic;-lTavoCompress;-Wl,-Bdynamic")
run(${C_COMPILER} ${extra} ${SOURCE_DIR}/install_consumer/consumer.c ${static_flags}
    -o ${WORK_DIR}/consumer_pkg_config_static)
unset(ENV{LD_LIBRARY_PATH})
run(${WORK_DIR}/consumer_pkg_config_static)
message(STATUS "installed package, static: ${RUN_OUTPUT}")
