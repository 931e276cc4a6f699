# What both mingw-w64 toolchain files share; they set CMAKE_SYSTEM_PROCESSOR,
# TAVO_MINGW_PREFIX and TAVO_MINGW_PACKAGE, then include this.
#
# The posix thread model is preferred: tavo.exe needs std::thread and
# std::mutex, which the win32 model of this compiler lacks.  Its thread
# library is linked statically (-static) into the programs that use it, and
# the DLL calls no thread function of the C++ runtime, so it is the same code
# under either model and links against nothing but system DLLs.  Tests run
# under Wine when it is installed.
set(CMAKE_SYSTEM_NAME Windows)

find_program(TAVO_MINGW_POSIX_GCC NAMES ${TAVO_MINGW_PREFIX}-gcc-posix ${TAVO_MINGW_PREFIX}-gcc)
find_program(TAVO_MINGW_POSIX_GXX NAMES ${TAVO_MINGW_PREFIX}-g++-posix ${TAVO_MINGW_PREFIX}-g++)
if(NOT TAVO_MINGW_POSIX_GCC OR NOT TAVO_MINGW_POSIX_GXX)
  message(FATAL_ERROR "The ${TAVO_MINGW_PREFIX} cross compiler is missing "
                      "(Debian package ${TAVO_MINGW_PACKAGE})")
endif()
set(CMAKE_C_COMPILER ${TAVO_MINGW_POSIX_GCC})
set(CMAKE_CXX_COMPILER ${TAVO_MINGW_POSIX_GXX})
set(CMAKE_RC_COMPILER ${TAVO_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TAVO_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(TAVO_WINE NAMES wine)
if(TAVO_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVO_WINE})
endif()

# pkg-config would otherwise offer the build machine's own libraries.
set(ENV{PKG_CONFIG_LIBDIR} ${CMAKE_FIND_ROOT_PATH}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
