# tavo.exe: the same tool from the same sources.  Every file of cli/ is
# shared, except that a file NAME_win32.cpp takes the place of NAME.cpp (the
# parts that meet the system) and the POSIX-only NAME_posix.cpp files stay
# out; the few POSIX names that the shared files use come from win32_compat/.
# The list is made from the folder, so that a file added to the tool for
# every system is built here too without being named twice.

file(GLOB tavo_all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
set(tavo_windows_files "")
foreach(source IN LISTS tavo_all_sources)
  get_filename_component(name ${source} NAME)
  if(name MATCHES "_win32\\.cpp$")
    list(APPEND tavo_windows_files ${name})
  endif()
endforeach()
set(tavo_sources "")
foreach(source IN LISTS tavo_all_sources)
  get_filename_component(name ${source} NAME)
  get_filename_component(stem ${source} NAME_WE)
  if(name MATCHES "_posix\\.cpp$" OR "${stem}_win32.cpp" IN_LIST tavo_windows_files)
    continue()
  endif()
  list(APPEND tavo_sources ${source})
endforeach()

add_executable(tavo ${tavo_sources})
# wmain, in tavo_entry_win32.cpp, calls the shared main under this name.
set_source_files_properties(tavo_main.cpp PROPERTIES COMPILE_DEFINITIONS main=TavoMain)
target_include_directories(tavo BEFORE PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/win32_compat)
target_link_libraries(tavo PRIVATE TavoCompressStatic)
# windows.h without its min and max macros and without the GDI names
# (ERROR among them), which the shared files use as plain words.
target_compile_definitions(tavo PRIVATE TAVO_VERSION_STRING="${PROJECT_VERSION}" UNICODE _UNICODE
  WIN32_LEAN_AND_MEAN NOGDI NOMINMAX)
tavo_warnings(tavo)
# The wide-character entry point; the compiler's runtime and its thread
# library linked in, so that tavo.exe needs only system DLLs.
target_link_options(tavo PRIVATE -municode -static-libgcc -static-libstdc++ -static)
set_target_properties(tavo PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
