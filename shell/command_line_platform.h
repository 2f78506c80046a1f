// The pieces of the command line that differ by platform.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace murmuro {

// Where the settings file lives by default, as the usage text names it.
std::string_view configFlagUsage();

// The arguments after the program name, as UTF-8. On Windows they are read
// from the UTF-16 command line, since `argv` holds only the ANSI code page.
std::vector<std::string> commandLineArguments(int argc, char** argv);

}  // namespace murmuro
