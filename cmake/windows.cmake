# Windows, cross-compiled with MinGW-w64: static, windowed, with the
# header-only libraries taken from a staging folder that holds only them, so
# no Linux header can leak into the build.
set(_staging ${CMAKE_BINARY_DIR}/staging/include)
file(MAKE_DIRECTORY ${_staging})
foreach(_lib boost nlohmann)
  if(NOT EXISTS ${_staging}/${_lib})
    file(CREATE_LINK /usr/include/${_lib} ${_staging}/${_lib} SYMBOLIC)
  endif()
endforeach()

# windres compiles the executable's resources (packaging/windows/).
enable_language(RC)

find_package(Threads REQUIRED)
set(ZLIB_USE_STATIC_LIBS ON)
find_package(ZLIB REQUIRED)

add_library(murmuro_deps INTERFACE)
target_include_directories(murmuro_deps SYSTEM INTERFACE ${_staging})
target_compile_definitions(murmuro_deps INTERFACE
  WIN32_LEAN_AND_MEAN NOMINMAX UNICODE _UNICODE _WIN32_WINNT=0x0A00
  # System error texts in UTF-8 (FormatMessageW), not the ANSI code page.
  BOOST_SYSTEM_USE_UTF8)
# No mswsock: base/winsock_extensions_windows.cc gives Boost.Asio what it
# needs from it without importing MSWSOCK.dll.
target_link_libraries(murmuro_deps INTERFACE Threads::Threads ws2_32)
add_link_options(-static -static-libgcc -static-libstdc++ $<$<CONFIG:Release>:-s>)
set(MURMURO_PLATFORM windows)

# Tests of this build run under Wine, all in one prefix of the build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/cmake/wine-run ${CMAKE_BINARY_DIR}/wineprefix)

if(MURMURO_TESTS)
  # GoogleTest from its Debian source package, built with this toolchain;
  # it defines the GTest:: targets itself.
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
endif()
