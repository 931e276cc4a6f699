# TavoCompress.dll: the export table comes from the module-definition file
# alone, so the five functions are exported under their plain names and
# fixed ordinals and nothing else is.  The compiler's own runtime is linked
# in, so that the DLL needs nothing beside it but system DLLs.
set(TAVO_DEF_FILE ${PROJECT_SOURCE_DIR}/cmake/TavoCompress.def)

set_target_properties(TavoCompress PROPERTIES
  PREFIX ""
  IMPORT_PREFIX ""
  OUTPUT_NAME TavoCompress)
# A version in the file name would break callers that load TavoCompress.dll
# by name; the version goes into the image header instead.
set_property(TARGET TavoCompress PROPERTY SOVERSION)

target_sources(TavoCompress PRIVATE ${TAVO_DEF_FILE})
target_link_options(TavoCompress PRIVATE
  -static-libgcc -static-libstdc++ -static
  -Wl,--no-undefined
  # A function that is not cdecl does not match its plain name and fails the
  # link instead of being exported under it.
  -Wl,--disable-stdcall-fixup
  -Wl,--dynamicbase -Wl,--nxcompat)
set_property(TARGET TavoCompress APPEND PROPERTY LINK_DEPENDS ${TAVO_DEF_FILE})
