/*
 * Supplies the POSIX settings path text and copies argv past the program name, bytes unchanged.
 */
#include "shell/command_line_platform.h"

namespace murmuro {

std::string_view configFlagUsage() {
  return "settings file (default: ~/.config/Murmuro/settings.json)";
}

std::vector<std::string> commandLineArguments(int argc, char** argv) {
  if (argc < 1) return {};
  return std::vector<std::string>(argv + 1, argv + argc);
}

}  // namespace murmuro
