# The tavo_ functions that the public headers declare: the names that a
# library file may export beside the five.  Included by the export checks of
# the shared library and of the DLLs; HEADERS lists the headers, separated
# by commas, and DECLARED_EXPORTS receives the names.
string(REPLACE "," ";" header_files "${HEADERS}")
set(DECLARED_EXPORTS "")
foreach(header_file IN LISTS header_files)
  file(READ ${header_file} header)
  string(REGEX MATCHALL "TAVO_CALL (tavo_[a-z_]+)\\(" found "${header}")
  string(REGEX REPLACE "TAVO_CALL (tavo_[a-z_]+)\\(" "\\1" found "${found}")
  list(APPEND DECLARED_EXPORTS ${found})
endforeach()
