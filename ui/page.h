// The page: the files of ui/ (its markup, stylesheet and ES modules),
// compiled into the program at build time and served from memory (no file
// is read at run time). The markup holds one "{{VERSION}}" placeholder,
// which the server replaces.
//
// Constant data; thread-safe.
#pragma once

#include <span>
#include <string_view>

namespace murmuro {

struct PageFile {
  std::string_view path;         // the address it is served at: "/" for the markup, "/main.js"
  std::string_view contentType;  // "text/javascript; charset=utf-8"
  std::string_view bytes;
};

// Every file of the page, as it is in ui/; {{VERSION}} in the markup is
// left for the server.
std::span<const PageFile> pageFiles();

}  // namespace murmuro
