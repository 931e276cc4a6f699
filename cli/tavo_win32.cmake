# tavo.exe: the same tool from the same sources, with the files that meet
# the system in their Windows form (*_win32.cpp) and the few POSIX names
# that the shared files use supplied by win32_compat/.
add_executable(tavo
  tavo_entry_win32.cpp
  tavo_main.cpp
  cli_options.cpp
  console.cpp
  byte_streams.cpp
  engine_runs.cpp
  temp_output_win32.cpp
  file_job_win32.cpp
  win32_text.cpp
  progress_bar.cpp
  worker_pool.cpp
  bench_mode.cpp
)
# wmain, in tavo_entry_win32.cpp, calls the shared main under this name.
set_source_files_properties(tavo_main.cpp PROPERTIES COMPILE_DEFINITIONS main=TavoMain)
target_include_directories(tavo BEFORE PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/win32_compat)
target_link_libraries(tavo PRIVATE TavoCompressStatic)
target_compile_definitions(tavo PRIVATE TAVO_VERSION_STRING="${PROJECT_VERSION}" UNICODE _UNICODE)
tavo_warnings(tavo)
# The runtime's read and write take an unsigned int count and its mode_t is
# 16 bits: the shared files pass a size_t and an int there.  Their counts are
# a buffer's or a message's length, far below 4 GiB, and umask's result fits.
set_source_files_properties(byte_streams.cpp console.cpp tavo_main.cpp PROPERTIES COMPILE_OPTIONS -Wno-conversion)
# The wide-character entry point; the compiler's runtime and its thread
# library linked in, so that tavo.exe needs only system DLLs.
target_link_options(tavo PRIVATE -municode -static-libgcc -static-libstdc++ -static)
set_target_properties(tavo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
