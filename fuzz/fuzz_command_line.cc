// Fuzzes the command line: the bytes, split at NUL bytes, are the
// arguments after "murmuro" (first byte odd: after "murmuro export"). A
// parse either ends the run (exit code 0 or 2, with a message) or gives
// flags that keep their promises: dates both given or neither and in
// order, at most one kind of range, days from 1, formats and services
// known and each once, a layout and a range of their lists. Written back
// as flags, an export's command line must parse to the same flags.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "export/export_runner.h"
#include "settings/range_choices.h"
#include "settings/services.h"
#include "shell/command_line.h"

using namespace murmuro;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool eachOnce(const std::vector<std::string>& list) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (std::find(list.begin() + i + 1, list.end(), list[i]) != list.end()) return false;
  }
  return true;
}

bool isService(const std::string& name) {
  return std::any_of(std::begin(kServices), std::end(kServices),
                     [&](const ServiceSettings& s) { return s.name == name; });
}

std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (const std::string& s : list) out += (out.empty() ? "" : ",") + s;
  return out;
}

// The flags as a command line that asks for them, each as "-name=value".
std::vector<std::string> asArguments(const CommandLine& c) {
  const ExportFlags& e = c.exportFlags;
  std::vector<std::string> args{"export"};
  auto text = [&](const char* name, const std::string& value) {
    if (!value.empty()) args.push_back(std::string("-") + name + "=" + value);
  };
  text("config", c.config);
  text("from", e.from);
  text("to", e.to);
  if (e.days) args.push_back("-days=" + std::to_string(*e.days));
  text("range", e.range);
  if (e.sinceLast) args.push_back("-since-last");
  text("sources", joined(e.sources));
  text("formats", joined(e.formats));
  text("layout", e.layout);
  text("folder", e.folder);
  if (e.onlyNew) args.push_back("-only-new");
  if (e.frontMatter) args.push_back(*e.frontMatter ? "-front-matter=true" : "-front-matter=false");
  return args;
}

bool same(const CommandLine& a, const CommandLine& b) {
  const ExportFlags &x = a.exportFlags, &y = b.exportFlags;
  return a.config == b.config && x.from == y.from && x.to == y.to && x.days == y.days &&
         x.range == y.range && x.sinceLast == y.sinceLast && x.sources == y.sources &&
         x.formats == y.formats && x.layout == y.layout && x.folder == y.folder &&
         x.onlyNew == y.onlyNew && x.frontMatter == y.frontMatter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<std::string> args;
  if (data[0] & 1) args.push_back("export");
  std::string arg;
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(std::move(arg));
      arg.clear();
    } else {
      arg += static_cast<char>(data[i]);
    }
  }
  if (size > 1) args.push_back(std::move(arg));
  const bool exporting = !args.empty() && args[0] == "export";

  const ParsedCommandLine p = parseCommandLine(args);
  if (p.exit) {
    check((p.exitCode == 0 || p.exitCode == 2) && !p.message.empty());
    return 0;
  }
  check(p.flags.exportCommand == exporting);
  if (!exporting) return 0;

  const ExportFlags& e = p.flags.exportFlags;
  check(e.from.empty() == e.to.empty() && e.from <= e.to);
  check((!e.from.empty()) + e.days.has_value() + !e.range.empty() + e.sinceLast <= 1);
  check(!e.days || *e.days >= 1);
  check(e.range.empty() || rangeChoiceNamed(e.range) != nullptr);
  check(e.layout.empty() || e.layout == "combined" || e.layout == "separate" ||
        e.layout == "daily");
  check(eachOnce(e.formats) && std::all_of(e.formats.begin(), e.formats.end(), isKnownFormat));
  check(eachOnce(e.sources) && std::all_of(e.sources.begin(), e.sources.end(), isService));

  const ParsedCommandLine back = parseCommandLine(asArguments(p.flags));
  check(!back.exit && same(back.flags, p.flags));
  return 0;
}
