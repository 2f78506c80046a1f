#include "shell/export_command.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/files.h"
#include "base/free_memory.h"
#include "base/log.h"
#include "base/timestamp.h"
#include "export/export_runner.h"
#include "export/ledger.h"
#include "settings/services.h"
#include "settings/settings.h"
#include "shell/app.h"
#include "shell/export_api.h"
#include "shell/fetch_api.h"
#include "shell/fetch_job.h"

namespace murmuro {
namespace {

constexpr auto kPollInterval = std::chrono::milliseconds(100);

// Lines for the caller: standard output and error, or the log when the
// program has no console to write to.
class Output {
 public:
  explicit Output(bool console) : console_(console) {}
  void out(const std::string& line) const { write(stdout, line); }
  void err(const std::string& line) const { write(stderr, line); }

 private:
  void write(std::FILE* stream, const std::string& line) const {
    if (!console_) return logLine(line);
    std::fputs((line + "\n").c_str(), stream);
    std::fflush(stream);
  }
  bool console_;
};

// The last `days` days ending today, as range dates.
void lastDays(int days, std::string& from, std::string& to) {
  const Timestamp now = nowLocal();
  to = dateText(inLocalZone(now));
  from = dateText(inLocalZone(addLocalDays(now, 1 - days)));
}

// The services ticked in the page, in the services table's order.
std::vector<std::string> tickedServices(const Settings& s) {
  std::vector<std::string> names;
  for (const ServiceSettings& service : kServices) {
    if (s.*service.enabled) names.emplace_back(service.name);
  }
  return names;
}

bool isServiceName(const std::string& name) {
  for (const ServiceSettings& service : kServices) {
    if (service.name == name) return true;
  }
  return false;
}

std::string countLine(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " file written." : " files written.");
}

}  // namespace

int runExportCommand(const ExportFlags& flags, const std::filesystem::path& settingsPath,
                     bool console) {
  const Output say(console);
  auto store = loadSettings(settingsPath);
  const Settings settings = store->get();

  ExportRequest request;
  request.commandLine = true;
  request.onlyNew = flags.onlyNew;
  request.frontMatter = flags.frontMatter || settings.frontMatter;
  request.formats = flags.formats.empty() ? settings.formats : flags.formats;
  request.layout = flags.layout.empty() ? settings.layout : flags.layout;
  // A failure before anything is written still ends with the count line.
  auto failed = [&](const std::string& why) {
    say.err(why);
    say.out(countLine(0));
    return kExportFailed;
  };
  Result<std::string> folder =
      expandFolder(flags.folder.empty() ? settings.outputFolder : flags.folder);
  if (!folder.ok()) return failed(errMessage(folder.error()));
  request.folder = std::move(*folder);
  for (const std::string& f : request.formats) {
    if (!isKnownFormat(f)) {
      say.err("Unknown file type \"" + f + "\": use md, docx, pdf, txt, rtf or json.");
      return kExportBadFlags;
    }
  }

  if (!flags.from.empty()) {
    request.from = flags.from;
    request.to = flags.to;
  } else if (flags.days > 0) {
    lastDays(flags.days, request.from, request.to);
  } else {
    lastDays(settings.rangeDays > 0 ? settings.rangeDays : 7, request.from, request.to);
    if (flags.sinceLast) {
      const std::string last =
          readLedger(pathFromUTF8(request.folder)).ledger.lastCommandLineExport;
      if (last.size() >= 10) {
        request.from = last.substr(0, 10);  // written in local time: the local date
      } else {
        say.err("No earlier command-line export into this folder, so the last " +
                std::to_string(settings.rangeDays > 0 ? settings.rangeDays : 7) +
                " days are exported.");
      }
    }
  }
  Result<DateRange> range = parseRange(request.from, request.to);
  if (!range.ok()) {
    say.err(errMessage(range.error()));
    return kExportBadFlags;
  }

  for (const std::string& name : flags.sources) {
    if (!isServiceName(name)) {
      say.err("Unknown service \"" + name + "\": use Bee, Fieldy or Pocket.");
      return kExportBadFlags;
    }
  }
  const std::vector<std::string> names =
      flags.sources.empty() ? tickedServices(settings) : flags.sources;
  if (names.empty()) return failed("Tick at least one service.");
  std::vector<std::unique_ptr<Source>> sources;
  for (const std::string& name : names) {
    Result<std::unique_ptr<Source>> source = sourceFor(settings, name);
    if (!source.ok()) return failed(errMessage(source.error()));
    sources.push_back(std::move(source).value());
  }

  App app("", std::move(store), realClock());
  auto job = std::make_shared<FetchJob>(Context::background().withCancel());
  app.replaceJob(job);
  startFetchJob(app, job, std::move(sources), range->from, range->to);
  if (std::find(request.formats.begin(), request.formats.end(), "pdf") != request.formats.end())
    app.prepareFontsAhead();
  std::string shown;
  while (job->running()) {
    if (std::string progress = job->progress(); !progress.empty() && progress != shown)
      say.err(shown = progress);
    std::this_thread::sleep_for(kPollInterval);
  }
  const std::vector<std::string> problems = job->problems();
  for (const std::string& p : problems) say.err(p);
  const std::shared_ptr<const std::vector<Item>> items = job->result();
  if (items->empty()) {
    if (!problems.empty()) {
      say.out(countLine(0));
      return kExportFailed;
    }
    say.err("Nothing found from " + request.from + " to " + request.to + ".");
    say.out(countLine(0));
    return kExportDone;
  }

  releaseFreeMemory();  // what the fetch freed, rather than stay resident under the documents
  ExportResult result = exportItems(refsTo(*items), request);
  if (result.skipped > 0) {
    std::string line = std::to_string(result.skipped);
    line += result.skipped == 1 ? " item is" : " items are";
    line += " already in this folder, unchanged, and left out.";
    say.err(line);
  }
  for (const std::string& key : result.updated)
    say.err("Changed since the last export, saved again: " + key);
  if (result.ledgerProblem) say.err("The folder's export record: " + result.ledgerProblem.text());
  if (!result.notice.empty()) say.err(result.notice);
  if (!result.error.ok()) say.err(errMessage(result.error));
  for (const auto& path : result.paths) say.out(pathToUTF8(path));
  if (result.paths.empty() && result.error.ok()) say.err("Nothing new to export into this folder.");
  say.out(countLine(result.paths.size()));
  if (result.paths.empty()) return result.error.ok() ? kExportDone : kExportFailed;
  return result.error.ok() && problems.empty() ? kExportDone : kExportProblems;
}

}  // namespace murmuro
