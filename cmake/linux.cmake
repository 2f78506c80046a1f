# Linux: every dependency from the system's Debian packages.
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(CURL REQUIRED)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(nlohmann_json REQUIRED)
find_package(Boost REQUIRED)

add_library(murmuro_deps INTERFACE)
target_link_libraries(murmuro_deps INTERFACE Threads::Threads nlohmann_json::nlohmann_json Boost::headers)
set(MURMURO_PLATFORM posix)

if(MURMURO_TESTS)
  find_package(GTest REQUIRED)
endif()
