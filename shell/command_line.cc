#include "shell/command_line.h"

#include <charconv>
#include <string_view>

#include "base/build_config.h"
#include "shell/command_line_platform.h"

namespace murmuro {
namespace {

// Reads a boolean flag's "=value" the way users write it.
bool parseBool(std::string_view s, bool& out) {
  for (std::string_view t : {"1", "t", "T", "true", "TRUE", "True"}) {
    if (s == t) return out = true, true;
  }
  for (std::string_view f : {"0", "f", "F", "false", "FALSE", "False"}) {
    if (s == f) return out = false, true;
  }
  return false;
}

bool parseInt(std::string_view s, int& out) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

ParsedCommandLine failure(std::string why) {
  ParsedCommandLine p;
  p.exit = true;
  p.exitCode = 2;
  p.message = why + "\n" + usageText();
  return p;
}

}  // namespace

std::string usageText() {
  return std::string(kProductName) + " " + kVersion + "\n"
         "Usage of murmuro:\n"
         "  -config string\n"
         "    \t" + std::string(configFlagUsage()) + "\n"
         "  -no-window\n"
         "    \tdon't open a window (for testing)\n"
         "  -port int\n"
         "    \tport to listen on (0 picks a free one)\n";
}

ParsedCommandLine parseCommandLine(const std::vector<std::string>& args) {
  ParsedCommandLine result;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view arg = args[i];
    if (arg.size() < 2 || arg[0] != '-') break;  // the first non-flag ends the flags
    std::string_view body = arg.substr(arg[1] == '-' ? 2 : 1);
    if (arg == "--") break;
    if (body.empty() || body[0] == '-' || body[0] == '=') return failure("bad flag syntax: " + std::string(arg));

    std::size_t eq = body.find('=');
    std::string name(body.substr(0, eq));
    bool hasValue = eq != std::string_view::npos;
    std::string value(hasValue ? body.substr(eq + 1) : std::string_view());

    if (name == "h" || name == "help") {
      result.exit = true;
      result.exitCode = 0;
      result.message = usageText();
      return result;
    }
    if (name == "no-window") {
      if (!hasValue) {
        result.flags.noWindow = true;
      } else if (!parseBool(value, result.flags.noWindow)) {
        return failure("invalid boolean value \"" + value + "\" for -no-window: parse error");
      }
      continue;
    }
    if (name != "port" && name != "config") return failure("flag provided but not defined: -" + name);
    if (!hasValue) {
      if (i + 1 >= args.size()) return failure("flag needs an argument: -" + name);
      value = args[++i];
    }
    if (name == "config") {
      result.flags.config = value;
    } else if (!parseInt(value, result.flags.port)) {
      return failure("invalid value \"" + value + "\" for flag -port: parse error");
    }
  }
  return result;
}

}  // namespace murmuro
