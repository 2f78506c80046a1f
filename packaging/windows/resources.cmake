# The Windows executable's resources: the icon made from the SVG source, the
# application manifest and the version record, all from the project's
# version and build settings. Included where the executable is defined.
set(_out ${CMAKE_BINARY_DIR}/generated/windows)
set(_sizes 16 24 32 48 64 256)
set(_pngs)
foreach(_size IN LISTS _sizes)
  list(APPEND _pngs ${_out}/icon-${_size}.png)
endforeach()
add_custom_command(
  OUTPUT ${_out}/murmuro.ico
  COMMAND ${CMAKE_SOURCE_DIR}/packaging/make-icons ${CMAKE_SOURCE_DIR}/packaging/murmuro.svg ${_out} ${_sizes}
  DEPENDS ${CMAKE_SOURCE_DIR}/packaging/murmuro.svg ${CMAKE_SOURCE_DIR}/packaging/make-icons
  BYPRODUCTS ${_pngs}
  VERBATIM)

set(MURMURO_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(MURMURO_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE MURMURO_COPYRIGHT REGEX "^Copyright" LIMIT_COUNT 1)
set(MURMURO_ICO ${_out}/murmuro.ico)
set(MURMURO_MANIFEST ${_out}/murmuro.manifest)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/murmuro.manifest.in ${MURMURO_MANIFEST} @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/packaging/windows/murmuro.rc.in ${_out}/murmuro.rc @ONLY)
set_source_files_properties(${_out}/murmuro.rc PROPERTIES OBJECT_DEPENDS "${MURMURO_ICO};${MURMURO_MANIFEST}")
target_sources(murmuro PRIVATE ${_out}/murmuro.rc)
