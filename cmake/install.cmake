# What a user of the library gets from `cmake --install`: the headers,
# the shared library with its SOVERSION links, the static library, the tool
# with its man page, a CMake package and a pkg-config file.  Nothing else.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TAVO_INSTALL_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/tavo)
set(TAVO_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/TavoCompress)

# Installed code includes <tavo/compress_api.h>.
foreach(target TavoCompress TavoCompressStatic)
  target_include_directories(${target} INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/include/tavo/compress_api.h ${PROJECT_SOURCE_DIR}/include/tavo/stream.h
              ${PROJECT_SOURCE_DIR}/include/tavo/file.h
        DESTINATION ${TAVO_INSTALL_INCLUDEDIR})
install(TARGETS TavoCompress TavoCompressStatic EXPORT TavoCompressTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET tavo)
  install(TARGETS tavo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/cli/tavo.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

install(EXPORT TavoCompressTargets NAMESPACE TavoCompress:: DESTINATION ${TAVO_INSTALL_CMAKEDIR})
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/TavoCompressConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TavoCompressConfig.cmake INSTALL_DESTINATION ${TAVO_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TavoCompressConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TavoCompressConfig.cmake
              ${PROJECT_BINARY_DIR}/TavoCompressConfigVersion.cmake
        DESTINATION ${TAVO_INSTALL_CMAKEDIR})

# The .pc file finds the prefix from its own place, so that the installed
# tree can be moved.
file(RELATIVE_PATH TAVO_PC_TO_PREFIX
  /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" TAVO_PC_TO_PREFIX "${TAVO_PC_TO_PREFIX}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/TavoCompress.pc.in ${PROJECT_BINARY_DIR}/TavoCompress.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/TavoCompress.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
