cmake_minimum_required(VERSION 3.25)
# Reads the export and import tables of TavoCompress.dll with objdump: the
# five functions under their ordinals and nothing else, and no imported DLL
# but the system's own (no compiler runtime to ship beside it).  With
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

# Lines "[   i] +base[   n] rva Export RVA" give the ordinals, lines
# "[   i] Name" under the name table give the names with their index.
string(REGEX MATCHALL "\\+base\\[ *[0-9]+\\]" ordinals "${dump}")
list(LENGTH ordinals count)
if(NOT count EQUAL 5)
  message(FATAL_ERROR "TavoCompress.dll exports ${count} functions, expected 5")
endif()
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)+" names "${dump}")
set(expected "GetCompressorVersion;PipeCompress;PipeExtract;Compress;Extract")
set(found "")
foreach(index RANGE 0 4)
  if(NOT names MATCHES "\\[ *${index}\\] ([A-Za-z]+)")
    message(FATAL_ERROR "no exported name for ordinal ${index} + 1 in:\n${names}")
  endif()
  list(APPEND found ${CMAKE_MATCH_1})
endforeach()
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "exports by ordinal are '${found}', expected '${expected}'")
endif()
string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [A-Za-z]+" name_lines "${names}")
list(LENGTH name_lines name_count)
if(NOT name_count EQUAL 5)
  message(FATAL_ERROR "TavoCompress.dll exports ${name_count} names, expected 5")
endif()
