#include "shell/export_command.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/files.h"
#include "base/free_memory.h"
#include "base/log.h"
#include "base/timestamp.h"
#include "base/utf8.h"
#include "export/export_runner.h"
#include "export/hide_details.h"
#include "export/ledger.h"
#include "settings/range_choices.h"
#include "settings/saved_exports.h"
#include "settings/services.h"
#include "settings/settings.h"
#include "shell/app.h"
#include "shell/export_api.h"
#include "shell/fetch_api.h"
#include "shell/fetch_job.h"
#include "shell/run_status.h"
#include "sources/bee_helper.h"
#include "sources/json_read.h"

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
    // Flushed line by line, since output into a pipe would otherwise sit in the buffer until the
    // end.
    std::fflush(stream);
  }
  bool console_;
};

std::string countLine(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " file written." : " files written.");
}

std::string inQuotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// The services ticked in the page, in the services table's order.
std::vector<std::string> tickedServices(const Settings& s) {
  std::vector<std::string> names;
  for (const ServiceSettings& service : kServices) {
    if (s.*service.enabled) names.emplace_back(service.name);
  }
  return names;
}

// The local date on which the ledger's last command-line export ran: the
// record keeps the writer's own offset, which may not be this computer's.
std::optional<std::string> localDateOf(const std::string& rfc3339) {
  std::optional<Timestamp> t = parseDateTimeText(rfc3339);
  if (!t) return std::nullopt;
  return dateText(inLocalZone(*t));
}

// The command-line export, one named step after another: each step either
// fills in what the next needs or ends the run with its exit code.
class ExportCommand {
 public:
  ExportCommand(const ExportFlags& flags, bool console) : flags_(flags), say_(console) {}

  int run(const std::filesystem::path& settingsPath, bool configNamed) {
    if (std::optional<int> code = readSettings(settingsPath, configNamed)) return *code;
    if (std::optional<int> code = takeSaved()) return *code;
    if (std::optional<int> code = chooseFiles()) return *code;
    if (std::optional<int> code = chooseRange()) return *code;
    if (std::optional<int> code = chooseSources()) return *code;
    fetch();
    return save();
  }

  // What the run wrote and the first problem it met, for a saved export's
  // status file.
  const RunStatus& status() const { return status_; }
  // The saved export's name as saved; empty unless -saved found one.
  const std::string& savedName() const { return savedName_; }

 private:
  // A failure before anything is written still ends with the count line.
  int failed(const std::string& why) {
    firstProblem(why);
    say_.err(why);
    say_.out(countLine(0));
    return kExportFailed;
  }

  void firstProblem(const std::string& why) {
    if (status_.error.empty()) status_.error = why;
  }

  // The settings and keys of the page. A file that is there but cannot be
  // used ends the run: an export from the defaults would only mislead.
  std::optional<int> readSettings(const std::filesystem::path& path, bool configNamed) {
    if (path.empty()) {
      return failed("Murmuro found no home folder to keep its settings in (" +
                    std::string(configDirUnknown()) + "). Name the settings file with -config.");
    }
    store_ = loadSettings(path);
    const SettingsFileState& state = store_->fileState();
    if (state.missing && configNamed)
      return failed("The settings file " + inQuotes(pathToUTF8(path)) + " doesn't exist.");
    if (!state.problem.empty()) return failed(state.problem);
    for (const std::string& key : state.repaired) {
      say_.err("The settings file's " + inQuotes(key) +
               " had a value of the wrong kind; its default is used.");
    }
    settings_ = store_->get();
    return std::nullopt;
  }

  // -saved: the saved export's choices in place of the page's, below the
  // flags given beside it; only what is new, from the day of its last run.
  std::optional<int> takeSaved() {
    if (flags_.saved.empty()) return std::nullopt;
    const SavedExport* saved = findSavedExport(settings_.savedExports, flags_.saved);
    if (saved == nullptr) {
      return failed("No export is saved under the name " + inQuotes(flags_.saved) +
                    ". The page lists the saved ones in its Save step.");
    }
    savedName_ = saved->name;
    if (flags_.sources.empty()) flags_.sources = saved->sources;
    if (!saved->formats.empty()) settings_.formats = saved->formats;
    settings_.layout = saved->layout;
    if (!saved->folder.empty()) settings_.outputFolder = saved->folder;
    settings_.frontMatter = saved->frontMatter;
    settings_.folderTemplate = saved->folderTemplate;
    settings_.nameTemplate = saved->nameTemplate;
    settings_.notesNames = saved->notesNames;
    settings_.taskLines = saved->taskLines;
    settings_.tags = saved->tags;
    flags_.onlyNew = true;
    const bool ranged = !flags_.from.empty() || flags_.days || !flags_.range.empty();
    if (!ranged) flags_.sinceLast = true;
    return std::nullopt;
  }

  // The folder, the formats, the layout and the front matter.
  std::optional<int> chooseFiles() {
    request_.commandLine = true;
    request_.onlyNew = flags_.onlyNew;
    request_.frontMatter = flags_.frontMatter.value_or(settings_.frontMatter);
    // -hide, else the Save step's switch with the kinds it hides.
    const bool hideFlag = !flags_.hide.empty();
    if (hideFlag || settings_.hideDetails) {
      request_.hide = hideFlag ? hideChoiceOf(flags_.hide, settings_.hideWords)
                               : hideChoiceShowing(settings_.hideShown, settings_.hideWords);
    }
    if (std::find(flags_.hide.begin(), flags_.hide.end(), "none") != flags_.hide.end())
      request_.hide = HideChoice{};
    if (request_.hide.words && trimSpace(request_.hide.wordLines).empty())
      say_.err("No words or names to hide: their list in the settings is empty.");
    request_.formats = flags_.formats.empty() ? settings_.formats : flags_.formats;
    request_.layout = flags_.layout.empty() ? settings_.layout : flags_.layout;
    request_.folderTemplate =
        flags_.folderTemplate.empty() ? settings_.folderTemplate : flags_.folderTemplate;
    request_.nameTemplate =
        flags_.nameTemplate.empty() ? settings_.nameTemplate : flags_.nameTemplate;
    request_.notesNames = flags_.notesNames.value_or(settings_.notesNames);
    request_.taskLines = flags_.taskLines.value_or(settings_.taskLines);
    request_.tags = flags_.tags.empty() ? settings_.tags : flags_.tags;
    for (const std::string& f : request_.formats) {
      if (!isKnownFormat(f))
        return failed("The settings name a file type this version doesn't know: " + inQuotes(f) +
                      ". Choose the types with -formats.");
    }
    Result<std::string> folder =
        expandFolder(flags_.folder.empty() ? settings_.outputFolder : flags_.folder);
    if (!folder.ok()) return failed(errMessage(folder.error()));
    request_.folder = std::move(*folder);
    return std::nullopt;
  }

  // The days: the flags', else the range last picked in the page.
  std::optional<int> chooseRange() {
    const std::string today = dateText(nowLocal());
    if (!flags_.from.empty()) {
      request_.from = flags_.from;
      request_.to = flags_.to;
    } else if (flags_.days) {
      const DayRange days = lastDays(*flags_.days, today);
      request_.from = days.first;
      request_.to = days.last;
    } else {
      const RangeChoice* named = rangeChoiceNamed(flags_.range);
      const DayRange days = savedRangeDays(named ? named->code : settings_.rangeDays, today);
      request_.from = days.first;
      request_.to = days.last;
      if (flags_.sinceLast) sinceLast(today);
    }
    Result<DateRange> range = parseRange(request_.from, request_.to);
    if (!range.ok()) return failed(errMessage(range.error()));
    range_ = *range;
    return std::nullopt;
  }

  // -since-last: from the local day of the last command-line export into
  // the folder, never after today; the saved range when there is none.
  void sinceLast(const std::string& today) {
    const LedgerKeys noItems;  // the record's time alone, not its entries
    const LedgerRead read = readLedger(pathFromUTF8(request_.folder), &noItems);
    const std::string fallback = " so the range last picked in the page (" + request_.from +
                                 " to " + request_.to + ") is exported.";
    if (read.problem) {
      say_.err("The folder's export record couldn't be read (" + read.problem.text() + "), " +
               fallback);
      return;
    }
    const std::string& last = read.ledger.lastCommandLineExport;
    if (last.empty()) {
      say_.err("No earlier command-line export into this folder," + fallback);
      return;
    }
    std::optional<std::string> day = localDateOf(last);
    if (!day) {
      say_.err("The folder's export record gives no readable time of the last export (" + last +
               "), " + fallback);
      return;
    }
    request_.from = std::min(*day, today);
    request_.to = today;
  }

  std::optional<int> chooseSources() {
    const std::vector<std::string> names =
        flags_.sources.empty() ? tickedServices(settings_) : flags_.sources;
    if (names.empty()) {
      return failed("No service to fetch from: name them with -sources, or tick them in the page.");
    }
    for (const std::string& problem : store_->fileState().keyProblems) say_.err(problem);
    for (const std::string& name : names) {
      Result<std::unique_ptr<Source>> source = sourceFor(settings_, name);
      if (!source.ok()) return failed(errMessage(source.error()));
      sources_.push_back(std::move(source).value());
    }
    return std::nullopt;
  }

  // One fetch job, as the page's, with its progress lines as they change.
  void fetch() {
    app_ = std::make_unique<App>("", std::move(store_), realClock());
    auto job = std::make_shared<FetchJob>(Context::background().withCancel());
    app_->replaceJob(job);
    // The job's first line is said before it can end: a fetch that is over
    // before the first look would otherwise run without a word.
    std::string shown = job->progress();
    say_.err(shown);
    startFetchJob(*app_, job, std::move(sources_), range_.from, range_.to);
    if (std::find(request_.formats.begin(), request_.formats.end(), "pdf") !=
        request_.formats.end())
      app_->prepareFontsAhead();
    while (job->running()) {
      if (std::string progress = job->progress(); !progress.empty() && progress != shown)
        say_.err(shown = progress);
      std::this_thread::sleep_for(kPollInterval);
    }
    problems_ = job->problems();
    for (const std::string& p : problems_) say_.err(p);
    if (!problems_.empty()) firstProblem(problems_.front());
    items_ = job->result();
  }

  // The export of what the fetch found, and its report.
  int save() {
    if (items_->empty()) {
      if (!problems_.empty()) return failed("Nothing was fetched, so nothing was saved.");
      say_.err("Nothing found from " + request_.from + " to " + request_.to + ".");
      say_.out(countLine(0));
      return kExportDone;
    }
    releaseFreeMemory();  // what the fetch freed, rather than stay resident under the documents
    const ExportResult result = exportItems(
        refsTo(*items_), request_, {.progress = [&](const std::string& line) { say_.err(line); }});
    status_.files = result.paths.size();
    if (!result.error.ok()) firstProblem(errMessage(result.error));
    report(result);
    say_.out(countLine(result.paths.size()));
    if (!result.error.ok()) return kExportFailed;
    return problems_.empty() && result.recordError.ok() ? kExportDone : kExportProblems;
  }

  void report(const ExportResult& result) const {
    if (result.skipped > 0) {
      std::string line = std::to_string(result.skipped);
      line += result.skipped == 1 ? " item is" : " items are";
      line += " already in this folder, unchanged, and left out.";
      say_.err(line);
    }
    const DetailHider hider(request_.hide);
    for (const std::string& key : result.updated) {
      const bool hiding = std::find(result.hidingChanged.begin(), result.hidingChanged.end(),
                                    key) != result.hidingChanged.end();
      const std::string why = !hiding          ? "Changed since the last export"
                              : hider.active() ? "Saved before with personal details shown"
                                               : "Saved before with personal details hidden";
      say_.err(why + ", saved again: " + titleOf(key, hider));
    }
    if (hider.active()) say_.err(hiddenSentence(result.hidden, result.hiddenItems));
    if (result.adopted > 0) {
      say_.err(std::to_string(result.adopted) +
               (result.adopted == 1 ? " file was" : " files were") +
               " already in this folder with the same contents, and added to its export record.");
    }
    if (result.ledgerProblem)
      say_.err("The folder's export record: " + result.ledgerProblem.text());
    if (result.recordError) {
      say_.err(
          "Couldn't save the folder's export record, so a later -only-new export saves these "
          "items again: " +
          result.recordError.text());
    }
    if (!result.notice.empty()) say_.err(result.notice);
    if (!result.error.ok()) say_.err(errMessage(result.error));
    for (const auto& path : result.paths) say_.out(pathToUTF8(path));
    if (result.paths.empty() && result.error.ok())
      say_.err("Nothing new to export into this folder.");
  }

  // The item's title as the files have it; its key when it has none.
  std::string titleOf(const std::string& key, const DetailHider& hider) const {
    for (const Item& item : *items_) {
      if (item.key != key) continue;
      if (item.title.empty()) return key;
      HiddenCounts ignored;
      return hider.active() ? hider.hide(item.title, ignored) : item.title;
    }
    return key;
  }

  ExportFlags flags_;
  const Output say_;
  RunStatus status_;
  std::string savedName_;
  std::unique_ptr<SettingsStore> store_;
  Settings settings_;
  ExportRequest request_;
  DateRange range_;
  std::vector<std::unique_ptr<Source>> sources_;
  std::unique_ptr<App> app_;
  std::vector<std::string> problems_;
  std::shared_ptr<const std::vector<Item>> items_;
};

}  // namespace

int runExportCommand(const ExportFlags& flags, const std::filesystem::path& settingsPath,
                     bool configNamed, bool console) {
  ExportCommand command(flags, console);
  const int code = command.run(settingsPath, configNamed);
  // A Bee proxy started for this run would outlive it, and hold its caller's
  // output open.
  stopBeeProxy();
  if (!command.savedName().empty()) {
    RunStatus status = command.status();
    status.when = rfc3339(nowLocal());
    status.exitCode = code;
    if (Error err = writeRunStatus(runStatusPath(settingsPath, command.savedName()), status);
        !err.ok())
      logLine("export: the run's status: " + err.text());
  }
  return code;
}

}  // namespace murmuro
