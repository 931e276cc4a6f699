cmake_minimum_required(VERSION 3.25)
# Reads the export and import tables of TavoCompress.dll with objdump: the
# five functions under their ordinals, then the tavo_ functions of the
# public headers (HEADERS, separated by commas) and nothing else, and no
# imported DLL but the system's own (no compiler runtime to ship beside it).  With
# -DIMPORTS_ONLY=ON it checks a program's imports alone.
execute_process(COMMAND ${OBJDUMP} -p ${LIBRARY} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p failed on ${LIBRARY}")
endif()
# The image is of the width the toolchain file asked for (pei-i386 or
# pei-x86-64): a cross compiler of the other width found in its place would
# pass every test of its own and still fail every caller that expects this one.
if(DEFINED FORMAT AND NOT dump MATCHES "file format ${FORMAT}\n")
  message(FATAL_ERROR "${LIBRARY} is not a ${FORMAT} image")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(dlls "")
foreach(line IN LISTS imports)
  string(REGEX REPLACE "DLL Name: " "" dll "${line}")
  string(TOLOWER "${dll}" dll)
  list(APPEND dlls ${dll})
endforeach()
set(system_dlls kernel32.dll msvcrt.dll)
foreach(dll IN LISTS dlls)
  if(NOT dll IN_LIST system_dlls)
    message(FATAL_ERROR "${LIBRARY} needs ${dll}; it may need only ${system_dlls}")
  endif()
endforeach()
# A program (tavo.exe) has only the import rule to keep.
if(IMPORTS_ONLY)
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/../declared_exports.cmake)

# Lines "[   i] +base[   n] rva Export RVA" give the ordinals, lines
# "[   i] Name" under the name table give the names with their index.  The
# five functions hold ordinals 1 to 5; the stream interface's tavo_ names
# follow them.
string(REGEX MATCHALL "\\+base\\[ *[0-9]+\\]" ordinals "${dump}")
list(LENGTH ordinals count)
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)+" names "${dump}")
set(expected "GetCompressorVersion;PipeCompress;PipeExtract;Compress;Extract")
set(found "")
foreach(index RANGE 0 4)
  if(NOT names MATCHES "\\[ *${index}\\] ([A-Za-z_]+)")
    message(FATAL_ERROR "no exported name for ordinal ${index} + 1 in:\n${names}")
  endif()
  list(APPEND found ${CMAKE_MATCH_1})
endforeach()
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exports by ordinal are '${found}', expected '${expected}'")
endif()
string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [A-Za-z_]+" name_lines "${names}")
list(LENGTH name_lines name_count)
if(NOT name_count EQUAL count)
  message(FATAL_ERROR "TavoCompress.dll has ${count} exports and ${name_count} names")
endif()
foreach(line IN LISTS name_lines)
  string(REGEX REPLACE "^.*\\] " "" name "${line}")
  if(NOT name IN_LIST expected AND NOT name IN_LIST DECLARED_EXPORTS)
    message(FATAL_ERROR "TavoCompress.dll exports ${name}: none of the five nor declared in ${HEADERS}")
  endif()
endforeach()
foreach(name IN LISTS DECLARED_EXPORTS)
  if(NOT names MATCHES "\\] ${name}\n")
    message(FATAL_ERROR "TavoCompress.dll does not export ${name}, declared in a public header")
  endif()
endforeach()
