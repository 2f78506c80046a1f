// The page: ui/index.html, compiled into the program at build time and
// served from memory (no file is read at run time). It holds one
// "{{VERSION}}" placeholder, which the server replaces.
//
// Constant data; thread-safe.
#pragma once

#include <string_view>

namespace murmuro {

// The bytes of ui/index.html with the build's publisher link in place of
// {{PUBLISHER_URL}} and {{PUBLISHER_TEXT}}; {{VERSION}} is left for the server.
std::string_view pageHTML();

}  // namespace murmuro
