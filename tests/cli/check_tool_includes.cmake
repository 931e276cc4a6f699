# The tool is a program on the library's public interface: a file of cli/
# includes the tool's own headers ("cli/...") and the public ones
# (<tavo/...>), never the library's inner folders, whatever the spelling.
#   cmake -DSOURCE_DIR=<cli folder> -P check_tool_includes.cmake
file(GLOB sources ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h ${SOURCE_DIR}/win32_compat/*.h
  ${SOURCE_DIR}/win32_compat/sys/*.h)
set(inner "api|compressor|extractor|format|common|platform")
set(faults "")
foreach(source IN LISTS sources)
  file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*\"" AND NOT line MATCHES "#[ \t]*include[ \t]*\"cli/")
      list(APPEND faults "${source}: ${line}")
    elseif(line MATCHES "#[ \t]*include[ \t]*<(${inner})/" OR line MATCHES "xxhash")
      list(APPEND faults "${source}: ${line}")
    endif()
  endforeach()
endforeach()
if(faults)
  string(REPLACE ";" "\n" faults "${faults}")
  message(FATAL_ERROR "cli/ includes what is not the tool's own or <tavo/...>:\n${faults}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files of cli/ include only cli/ and <tavo/...>")
