#include "export/export_runner.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <set>

#include "base/escapes.h"
#include "base/files.h"
#include "base/log.h"
#include "base/parallel.h"
#include "base/json_text.h"
#include "base/utf8.h"
#include "export/assemble.h"
#include "export/file_names.h"
#include "export/front_matter.h"
#include "export/ledger.h"
#include "export/path_templates.h"
#include "writers/docx_writer.h"
#include "writers/markdown_writer.h"
#include "writers/pdf_writer.h"
#include "writers/rtf_writer.h"
#include "writers/text_writer.h"

namespace murmuro {
namespace {

namespace fs = std::filesystem;

// How many files are forced to disk at once at the end of an export: each
// mostly waits on the disk, which takes many together faster than one by one.
constexpr std::size_t kSyncsAtOnce = 32;

constexpr const char* kUnshownNotice =
    "Some characters could not be shown in the PDF because no installed font has them.";

// Names the fonts a PDF passed over as damaged.
std::string damagedFontsNotice(const std::vector<std::string>& fonts) {
  if (fonts.size() == 1) return "The font " + fonts[0] + " is damaged, so another font was used.";
  std::string names;
  for (std::size_t i = 0; i < fonts.size(); ++i) {
    names += (i == 0 ? "" : i + 1 == fonts.size() ? " and " : ", ") + fonts[i];
  }
  return "The fonts " + names + " are damaged, so other fonts were used.";
}

// One output document, the items it holds and their range, and the name of
// its files without the extension. The document of one item is made where it
// is rendered, on the pool, and dropped after it: an export of many separate
// files never holds all their documents at once.
struct Job {
  std::optional<Document> doc;  // none for the document of one item
  ItemRefs items;
  std::string from, to;
  std::string base;
  bool single = false;  // the document of one item
  int files = 0;        // how many files are made from the document
};

// The job's document, made into `own` for a job of one item. A document
// that gives no other file is also handed over as `spendable`, for a writer
// that drops its parts as it goes.
const Document& documentOf(Job& job, std::optional<Document>& own, Document*& spendable) {
  if (!job.doc) own = itemDocument(*job.items.front());
  Document& doc = job.doc ? *job.doc : *own;
  spendable = own || job.files == 1 ? &doc : nullptr;
  return doc;
}

struct WriteOptions {
  bool frontMatter = false;
  Timestamp now;
  FrontMatterOptions fields;  // tags, and the lists with notes names
  bool taskLines = false;
};

// A file of one piece.
FilePieces whole(std::string bytes) {
  FilePieces pieces;
  pieces.push_back(std::move(bytes));
  return pieces;
}

Result<FilePieces> writeMarkdown(const Job& job, const Document& doc, Document*,
                                 const WriteOptions& o, PdfShortfall&) {
  std::string text = renderMarkdown(doc, {.taskLines = o.taskLines});
  if (!o.frontMatter) return whole(std::move(text));
  if (job.single && job.items.size() == 1)
    return whole(itemFrontMatter(*job.items.front(), o.fields) + text);
  return whole(collectionFrontMatter(doc.title, job.from, job.to, job.items, o.fields) + text);
}

// The items as the job reply holds them, with the range and the export time.
Result<FilePieces> writeJSON(const Job& job, const Document&, Document*, const WriteOptions& o,
                             PdfShortfall&) {
  nlohmann::ordered_json doc = nlohmann::ordered_json::object();
  doc["from"] = job.from;
  doc["to"] = job.to;
  doc["exported"] = rfc3339(o.now);
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const Item* item : job.items)
    list.push_back(nlohmann::ordered_json::parse(itemJSONText(*item)));
  doc["items"] = std::move(list);
  return whole(jsonText(doc, 2) + "\n");
}

// The format table: name, extension, the name in messages and the writer,
// one line per format. A writer notes in `shortfall` what it could not
// show as asked. A PDF's page streams stay pieces of their own, never joined.
struct Format {
  std::string_view name;
  std::string_view extension;
  std::string_view label;
  std::string_view title;  // in sentences
  Result<FilePieces> (*write)(const Job&, const Document&, Document* spendable, const WriteOptions&,
                              PdfShortfall& shortfall);
};
const Format kFormats[] = {
    {"md", ".md", "MD", "Markdown", writeMarkdown},
    {"docx", ".docx", "DOCX", "Word",
     [](const Job&, const Document& d, Document*, const WriteOptions& o,
        PdfShortfall&) -> Result<FilePieces> {
       Result<std::string> bytes = renderDOCX(d, o.now);
       if (!bytes.ok()) return bytes.error();
       return whole(std::move(*bytes));
     }},
    {"pdf", ".pdf", "PDF", "PDF",
     [](const Job&, const Document& d, Document* spendable, const WriteOptions& o,
        PdfShortfall& shortfall) -> Result<FilePieces> {
       return spendable != nullptr ? renderPDFPieces(std::move(*spendable), o.now, &shortfall)
                                   : renderPDFPieces(d, o.now, &shortfall);
     }},
    {"txt", ".txt", "TXT", "plain text",
     [](const Job&, const Document& d, Document*, const WriteOptions&,
        PdfShortfall&) -> Result<FilePieces> { return whole(renderText(d)); }},
    {"rtf", ".rtf", "RTF", "RTF",
     [](const Job&, const Document& d, Document*, const WriteOptions&,
        PdfShortfall&) -> Result<FilePieces> { return whole(renderRTF(d)); }},
    {"json", ".json", "JSON", "JSON", writeJSON},
};

const Format* findFormat(std::string_view name) {
  for (const Format& f : kFormats) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

bool existsOnDisk(const fs::path& p) {
  Result<FileStatus> status = fileStatus(p);
  return !status.ok() || status->type != FileType::kMissing;
}

// The first part of the names of an export's temporary files, which
// removeLeftoverTemporaries knows again after a crash.
constexpr char kTemporaryBase[] = ".murmuro-export";

// The documents of a layout, from items in time order. The combined
// documents are assembled side by side, each on the pool when it is the only
// one.
std::vector<Job> jobsFor(const ItemRefs& items, const ExportRequest& request,
                         const Timestamp& now) {
  // A separate or daily file's name, with the folders of the folder template
  // in front of it; `plain` is the name it has without a name template.
  auto templated = [&](const NameFields& fields, std::string_view plain) {
    const std::string folder = templateFolder(request.folderTemplate, fields);
    const std::string base =
        templateBaseName(request.nameTemplate, fields, plain, request.notesNames);
    return folder.empty() ? base : folder + "/" + base;
  };
  auto collection = [&](std::string_view from, std::string_view to) {
    const std::string base = combinedBaseName(from, to);
    return request.notesNames ? notesFileName(base, from) : base;
  };
  std::vector<Job> jobs;
  if (request.layout == "separate") {
    for (const Item* item : items) {
      jobs.push_back(Job{.items = {item}, .from = request.from, .to = request.to, .single = true});
    }
    parallelFor(jobs.size(), [&](std::size_t j) {
      const Item& item = *jobs[j].items.front();
      jobs[j].base = templated(itemNameFields(item), separateBaseName(item));
    });
    return jobs;
  }
  if (request.layout == "daily") {
    // A template that names the service gives each service's items of a
    // day a file of their own. Items without a time share one document
    // under the whole range.
    const bool byService = request.folderTemplate.find("{service}") != std::string::npos ||
                           request.nameTemplate.find("{service}") != std::string::npos;
    ItemRefs undated;
    for (std::size_t i = 0; i < items.size();) {
      if (items[i]->start.isZero()) {
        undated.push_back(items[i++]);
        continue;
      }
      const std::string day = dateText(inLocalZone(items[i]->start));
      const std::size_t first = jobs.size();
      while (i < items.size() && !items[i]->start.isZero() &&
             dateText(inLocalZone(items[i]->start)) == day) {
        const std::string service = byService ? items[i]->source : "";
        auto same = std::find_if(jobs.begin() + first, jobs.end(), [&](const Job& j) {
          return !byService || j.items.front()->source == service;
        });
        if (same == jobs.end()) {
          const NameFields fields{day, "", service, "Conversation summaries"};
          jobs.push_back(
              Job{.from = day, .to = day, .base = templated(fields, dailyBaseName(day))});
          same = jobs.end() - 1;
        }
        same->items.push_back(items[i++]);
      }
    }
    if (!undated.empty()) {
      jobs.push_back(Job{.items = std::move(undated),
                         .from = request.from,
                         .to = request.to,
                         .base = collection(request.from, request.to)});
    }
  } else {
    jobs.push_back(Job{.items = items,
                       .from = request.from,
                       .to = request.to,
                       .base = collection(request.from, request.to)});
  }
  parallelFor(jobs.size(), [&](std::size_t j) {
    jobs[j].doc = combinedDocument(jobs[j].items, jobs[j].from, jobs[j].to, now);
  });
  return jobs;
}

// The known formats of a request, each once, in its order.
std::vector<const Format*> formatsOf(const std::vector<std::string>& names) {
  std::vector<const Format*> formats;
  for (const std::string& name : names) {
    const Format* f = findFormat(name);
    if (f != nullptr && std::find(formats.begin(), formats.end(), f) == formats.end())
      formats.push_back(f);
  }
  return formats;
}

// What the folder lacks of each item, for `formats`: the rule of OnlyNew.
std::vector<Lacking> lackingOf(const ItemRefs& items, const std::vector<const Format*>& formats,
                               const Ledger& ledger, const fs::path& folder) {
  std::vector<std::string_view> extensions;
  for (const Format* f : formats) extensions.push_back(f->extension);
  const FilePresent present = [&](const std::string& name) {
    return existsOnDisk(folder / pathFromUTF8(name));
  };
  std::vector<Lacking> lacking(items.size());
  parallelFor(items.size(), [&](std::size_t i) {
    lacking[i] = lackingFiles(ledger, *items[i], extensions, present);
  });
  return lacking;
}

bool lacks(const Lacking& lacking, const Format* format) {
  return std::find(lacking.extensions.begin(), lacking.extensions.end(), format->extension) !=
         lacking.extensions.end();
}

// "A and B", "A, B and C".
std::string listed(const std::vector<std::string_view>& parts, std::string_view last) {
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += i + 1 == parts.size() ? last : ", ";
    text += parts[i];
  }
  return text;
}

// One export, step by step: check the request, lock the folder and read
// its record, choose what is new, plan the documents and their names,
// render and write each file under a temporary name, make those durable,
// move them to their names, record what got there.
class ExportRun {
 public:
  ExportRun(ItemRefs items, const ExportRequest& request, const ExportOptions& options)
      : items_(std::move(items)), request_(request), options_(options) {}

  ExportResult run() {
    if (std::optional<std::string> wrong = checkRequest()) return fail(std::move(*wrong));
    hideDetails();
    if (std::optional<std::string> locked = lockAndRead()) return fail(std::move(*locked));
    chooseWhatIsNew();
    countHidden();
    if (items_.empty()) return std::move(result_);
    planNames();
    renderAndWrite();
    makeDurable();
    moveIntoPlace();
    record();
    if (failure_) return fail(std::move(*failure_));
    if (stopped_) result_.error = Error::cancelled();
    notice();
    return std::move(result_);
  }

 private:
  // The formats that one list of items is written in, and its documents.
  struct Part {
    std::vector<const Format*> formats;
    ItemRefs items;
    std::vector<Job> jobs;
  };
  // One file to make.
  struct Task {
    const Format* format;
    Job* job;
  };
  // What became of each file: its temporary path once written (or the file
  // of the same bytes it found in the folder), its name once moved there,
  // or why it was not saved.
  struct Outcome {
    fs::path temporary;
    fs::path adopted;
    fs::path path;
    std::optional<std::string> failure;
    bool stopped = false;  // not begun: the export was stopped first
    PdfShortfall shortfall;
  };

  // Said also when a later file fails: the files before it are on disk.
  void notice() {
    std::string notice = unshown_ > 0 ? kUnshownNotice : "";
    if (!damagedFonts_.empty()) {
      notice += (notice.empty() ? "" : " ") +
                damagedFontsNotice({damagedFonts_.begin(), damagedFonts_.end()});
    }
    result_.notice = std::move(notice);
  }
  ExportResult fail(std::string sentence) {
    result_.error = Error::friendly(std::move(sentence));
    notice();
    return std::move(result_);
  }

  std::optional<std::string> checkRequest() {
    if (items_.empty()) return "Tick at least one conversation to save.";
    if (request_.formats.empty()) return "Choose at least one file type.";
    folderText_ = std::string(trimSpace(request_.folder));
    if (folderText_.empty()) return "Choose a folder to save into.";
    if (Error err = checkFolderTemplate(request_.folderTemplate); !err.ok()) return err.text();
    if (Error err = checkNameTemplate(request_.nameTemplate); !err.ok()) return err.text();
    folder_ = pathFromUTF8(folderText_);
    if (Error err = makeFolders(folder_)) {
      logLine("export: " + err.text());
      return "Couldn't create the folder " + folderText_ + ". Try choosing a different folder.";
    }
    formats_ = formatsOf(request_.formats);
    std::stable_sort(items_.begin(), items_.end(),
                     [](const Item* a, const Item* b) { return startsBefore(*a, *b); });
    return std::nullopt;
  }

  // Every document and name is made from the items with their details
  // hidden, and so is the record's digest of each.
  void hideDetails() {
    const DetailHider hider(request_.hide);
    if (!hider.active()) return;
    hiding_ = true;
    hidden_ = hider.hideItems(items_);
    for (std::size_t i = 0; i < items_.size(); ++i) items_[i] = &hidden_.items[i];
  }

  // What was hidden in the items that are written.
  void countHidden() {
    if (!hiding_) return;
    for (const Item* item : items_) {
      const HiddenCounts& counts = hidden_.counts[item - hidden_.items.data()];
      result_.hidden += counts;
      if (counts.total() > 0) ++result_.hiddenItems;
    }
  }

  // The lock is held until the run ends, so that another export into the
  // folder chooses what is new after this one has recorded what it wrote.
  std::optional<std::string> lockAndRead() {
    auto waiting = [&] {
      if (options_.progress)
        options_.progress("Waiting for another export into " + folderText_ + " to finish…");
    };
    Result<std::unique_ptr<FileLock>> lock = lockFolder(folder_, options_.lockWait, waiting);
    if (!lock.ok()) {
      logLine("export: " + lock.error().text());
      if (lock.error().is(Error::Kind::kDeadline)) {
        return "Another export into " + folderText_ +
               " is still running. Try again when it has finished.";
      }
      return "Couldn't lock the folder " + folderText_ + " for this export (" +
             std::string(kLedgerLockName) +
             "). If something else has that name there, move it away and try again.";
    }
    lock_ = std::move(*lock);
    // What an export killed part-way left: its files and the record's.
    removeLeftoverTemporaries(folder_ / kTemporaryBase);
    removeLeftoverTemporaries(folder_ / kLedgerName);
    keepLedger_ =
        request_.keepLedger || request_.onlyNew || request_.commandLine || hasLedger(folder_);
    if (keepLedger_) {
      // Only the entries of these items are read out of a large record.
      LedgerKeys keys;
      for (const Item* item : items_) keys.insert(item->key);
      LedgerRead read = readLedger(folder_, &keys);
      ledger_ = std::move(read.ledger);
      result_.ledgerProblem = read.problem;
    }
    return std::nullopt;
  }

  // The formats that share one list of items share its documents: all of
  // them, unless OnlyNew finds the folder lacking some formats of an item.
  void chooseWhatIsNew() {
    if (!request_.onlyNew) {
      parts_.push_back(Part{.formats = formats_, .items = items_});
      return;
    }
    const std::vector<Lacking> lacking = lackingOf(items_, formats_, ledger_, folder_);
    ItemRefs fresh;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (lacking[i].newness == Newness::kExported) {
        ++result_.skipped;
        continue;
      }
      if (lacking[i].newness == Newness::kUpdated) {
        result_.updated.push_back(items_[i]->key);
        const auto entry = ledger_.entries.find(items_[i]->key);
        if (entry != ledger_.entries.end() && entry->second.hidden != hiding_)
          result_.hidingChanged.push_back(items_[i]->key);
      }
      fresh.push_back(items_[i]);
    }
    for (const Format* f : formats_) {
      ItemRefs wanted;
      for (std::size_t i = 0; i < items_.size(); ++i) {
        if (lacks(lacking[i], f)) wanted.push_back(items_[i]);
      }
      if (wanted.empty()) continue;
      auto same = std::find_if(parts_.begin(), parts_.end(),
                               [&](const Part& p) { return p.items == wanted; });
      if (same != parts_.end()) {
        same->formats.push_back(f);
      } else {
        parts_.push_back(Part{.formats = {f}, .items = std::move(wanted)});
      }
    }
    items_ = std::move(fresh);
  }

  // The documents, and every file to make in the order they are listed,
  // with its name. The names are chosen in order before any file is made, as
  // they would be if each file were moved to its name before the next is
  // named. A file whose name cannot be chosen is the last one tried.
  void planNames() {
    std::vector<WantedName> wanted;
    for (Part& part : parts_) part.jobs = jobsFor(part.items, request_, options_.now);
    for (const Format* f : formats_) {
      for (Part& part : parts_) {
        if (std::find(part.formats.begin(), part.formats.end(), f) == part.formats.end()) continue;
        for (Job& job : part.jobs) {
          tasks_.push_back(Task{.format = f, .job = &job});
          wanted.push_back(WantedName{job.base, f->extension});
        }
      }
    }
    names_ = uniquePaths(folder_, wanted, taken_);
    tasks_.resize(names_.size());
    for (const Task& task : tasks_) ++task.job->files;
    outcomes_.resize(tasks_.size());
  }

  std::string cannotSave(const fs::path& path, const Error& err) const {
    logLine("export: " + err.text());
    const std::string name = pathToUTF8(path.filename());
    if (err.is(Error::Kind::kDiskFull)) {
      return "Couldn't save " + name + " because the disk is full. Free some space and try again.";
    }
    if (err.is(Error::Kind::kNoPermission)) {
      return "Couldn't save " + name +
             " because this folder can't be written to. Check the folder's permissions, or choose "
             "another folder.";
    }
    return "Couldn't save " + name + ". If it's open in another program, close it and try again.";
  }
  // A file that could not be given a name is told of as one not saved.
  std::string cannotName(const Task& task, const Error& err) const {
    return cannotSave(pathFromUTF8(task.job->base + std::string(task.format->extension)), err);
  }

  Result<FilePieces> render(std::size_t i) {
    const Task& task = tasks_[i];
    std::optional<Document> own;
    Document* spendable = nullptr;
    const Document& doc = documentOf(*task.job, own, spendable);
    const WriteOptions options{request_.frontMatter, options_.now,
                               FrontMatterOptions{request_.tags, request_.notesNames},
                               request_.taskLines};
    return task.format->write(*task.job, doc, spendable, options, outcomes_[i].shortfall);
  }

  // With OnlyNew, a file under the plain name that holds exactly these
  // bytes is this file, saved by an export that kept no record of it.
  fs::path sameFileInFolder(const Task& task, const FilePieces& bytes) const {
    if (!request_.onlyNew) return {};
    const fs::path plain =
        folder_ / pathFromUTF8(task.job->base + std::string(task.format->extension));
    Result<FileStatus> status = fileStatus(plain);
    if (!status.ok() || status->type != FileType::kFile || status->size != piecesSize(bytes))
      return {};
    Result<std::string> held = readFile(plain, status->size);
    if (!held.ok() || *held != joinPieces(bytes)) return {};
    return plain;
  }

  void write(std::size_t i, const FilePieces& bytes) {
    Outcome& outcome = outcomes_[i];
    if (fs::path same = sameFileInFolder(tasks_[i], bytes); !same.empty()) {
      outcome.adopted = std::move(same);
      return;
    }
    Result<fs::path> temporary = temporaryPathFor(folder_ / kTemporaryBase);
    Error err = temporary.ok() ? options_.write(*temporary, bytes) : temporary.error();
    if (!err.ok()) {
      outcome.failure = cannotSave(*names_[i], err);
      return;
    }
    outcome.temporary = std::move(*temporary);
  }

  // Gives up the files from `first` on: the export stops before them.
  // `why` is the failure, nullopt when the export was stopped.
  void dropFrom(std::size_t first, std::optional<std::string> why) {
    if (first >= kept_) return;
    for (std::size_t i = first; i < outcomes_.size(); ++i) {
      if (!outcomes_[i].temporary.empty()) (void)removeFile(outcomes_[i].temporary);
      outcomes_[i].temporary.clear();
    }
    kept_ = first;
    failure_ = std::move(why);
  }

  // Each file is rendered, created and written on the pool, side by side
  // with the others, and its outcome taken in order: the first that failed
  // stops the export, and files made after it are removed again. The files'
  // bytes are handed to the system as they are written; makeDurable forces
  // them to disk afterwards. (Forcing each file while the next are created
  // makes every creation wait on the disk.)
  void renderAndWrite() {
    std::optional<std::string> failure;
    std::size_t good = 0;  // outcomes taken without a failure
    parallelInOrder(
        tasks_.size(),
        [&](std::size_t i) {
          if (options_.stop.done()) {
            outcomes_[i].stopped = true;
            return;
          }
          const Result<FilePieces> bytes = render(i);
          if (!bytes.ok()) {
            outcomes_[i].failure = "Couldn't make the " + std::string(tasks_[i].format->label) +
                                   " file: " + bytes.error().text();
          } else if (!names_[i].ok()) {
            outcomes_[i].failure = cannotName(tasks_[i], names_[i].error());
          } else {
            write(i, *bytes);
          }
        },
        [&](std::size_t i) {
          Outcome& outcome = outcomes_[i];
          unshown_ += outcome.shortfall.missing;
          damagedFonts_.insert(outcome.shortfall.damagedFonts.begin(),
                               outcome.shortfall.damagedFonts.end());
          if (outcome.failure) {
            failure = std::move(outcome.failure);
            return false;
          }
          if (outcome.stopped) {
            stopped_ = true;
            return false;
          }
          ++good;
          return true;
        });
    kept_ = tasks_.size();
    if (failure || stopped_) dropFrom(good, std::move(failure));
  }

  // All files are forced to disk side by side, before any is moved to its
  // name: a name never shows a file that a power cut could still cut short.
  // The first that could not be forced stops the export there.
  void makeDurable() {
    std::vector<Error> synced(kept_);
    {
      BackgroundWork syncing(std::min(kSyncsAtOnce, std::max<std::size_t>(kept_, 1)));
      for (std::size_t i = 0; i < kept_; ++i) {
        if (outcomes_[i].temporary.empty()) continue;
        syncing.add([&, i] { synced[i] = syncFile(outcomes_[i].temporary); });
      }
    }
    for (std::size_t i = 0; i < synced.size(); ++i) {
      if (synced[i].ok()) continue;
      dropFrom(i, cannotSave(*names_[i], synced[i]));
      return;
    }
  }

  // Each file goes to its name without replacing anything there: a file
  // that appeared at the name since it was chosen is left alone, and the
  // next free name is tried. The folder is then made durable once.
  void moveIntoPlace() {
    std::set<fs::path> moved;  // the folders that gained a name
    for (std::size_t i = 0; i < kept_; ++i) {
      Outcome& outcome = outcomes_[i];
      if (!outcome.adopted.empty()) {
        outcome.path = outcome.adopted;
        ++result_.adopted;
        continue;
      }
      fs::path path = *names_[i];
      // The folders of a folder template are made as they are needed.
      if (path.parent_path() != folder_) {
        if (Error err = makeFolders(path.parent_path()); !err.ok()) {
          logLine("export: " + err.text());
          dropFrom(i, "Couldn't create the folder " + pathToUTF8(path.parent_path()) +
                          ". Try choosing a different folder.");
          break;
        }
      }
      for (;;) {
        Result<bool> done = renameIfFree(outcome.temporary, path);
        if (!done.ok()) {
          dropFrom(i, cannotSave(path, done.error()));
          break;
        }
        if (*done) break;
        Result<fs::path> next =
            uniquePath(folder_, tasks_[i].job->base, tasks_[i].format->extension, taken_);
        if (!next.ok()) {
          dropFrom(i, cannotName(tasks_[i], next.error()));
          break;
        }
        path = std::move(*next);
      }
      if (i >= kept_) break;
      outcome.temporary.clear();
      outcome.path = std::move(path);
      result_.paths.push_back(outcome.path);
      // A folder made for the file is a name in its parent too.
      for (fs::path f = outcome.path.parent_path(); moved.insert(f).second && f != folder_;)
        f = f.parent_path();
    }
    for (const fs::path& f : moved) {
      if (Error err = syncFolder(f); !err.ok()) logLine("export: " + err.text());
    }
  }

  // A file's name in the record: its path below the folder, with "/"
  // between the folders of a folder template on every system.
  std::string inFolder(const fs::path& path) const {
    std::string name = pathToUTF8(path.lexically_relative(folder_));
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
  }

  // What the record learns: each item's content and the files that got to
  // their names, also when a later file failed.
  void record() {
    if (!keepLedger_) return;
    std::map<const Item*, std::vector<std::string>> files;
    for (std::size_t i = 0; i < kept_; ++i) {
      for (const Item* item : tasks_[i].job->items)
        files[item].push_back(inFolder(outcomes_[i].path));
    }
    for (const auto& [item, names] : files)
      recordFiles(ledger_, *item, names, options_.now, hiding_);
    if (request_.commandLine) ledger_.lastCommandLineExport = rfc3339(options_.now);
    if (Error err = writeLedger(folder_, ledger_)) {
      logLine("export: " + err.text());
      result_.recordError = err;
    }
  }

  ItemRefs items_;
  bool hiding_ = false;
  DetailHider::Hidden hidden_;  // the items written, when hiding_
  const ExportRequest& request_;
  const ExportOptions& options_;
  ExportResult result_;
  int unshown_ = 0;  // characters a writer could not show, in all files
  // The fonts a writer passed over as damaged, in all files.
  std::set<std::string> damagedFonts_;
  std::string folderText_;
  fs::path folder_;
  std::vector<const Format*> formats_;
  std::unique_ptr<FileLock> lock_;
  bool keepLedger_ = false;
  Ledger ledger_;
  std::vector<Part> parts_;
  std::vector<Task> tasks_;
  TakenSet taken_;
  std::vector<Result<fs::path>> names_;
  std::vector<Outcome> outcomes_;
  std::size_t kept_ = 0;  // the files before the first that failed
  std::optional<std::string> failure_;
  bool stopped_ = false;  // options_.stop ended before every file was begun
};

}  // namespace

bool isKnownFormat(std::string_view name) { return findFormat(name) != nullptr; }

std::vector<std::string_view> formatNames() {
  std::vector<std::string_view> names;
  for (const Format& f : kFormats) names.push_back(f.name);
  return names;
}

Result<std::string> renderDocument(const Document& doc, std::string_view format, int* unshown) {
  const Format* f = findFormat(format);
  if (f == nullptr) return Error::other("unknown format " + cQuoted(format));
  PdfShortfall shortfall;
  Result<FilePieces> pieces =
      f->write(Job{}, doc, nullptr, WriteOptions{false, nowLocal()}, shortfall);
  if (unshown != nullptr) *unshown += shortfall.missing;
  if (!pieces.ok()) return pieces.error();
  return joinPieces(*pieces);
}

ExportResult exportItems(ItemRefs items, const ExportRequest& request,
                         const ExportOptions& options) {
  return ExportRun(std::move(items), request, options).run();
}

FolderNews newInFolder(ItemRefs items, const std::vector<std::string>& formatNames,
                       const fs::path& folder, const HideChoice& hide) {
  const DetailHider hider(hide);
  DetailHider::Hidden hidden;
  if (hider.active()) {
    hidden = hider.hideItems(items);
    items = refsTo(hidden.items);
  }
  FolderNews news;
  news.hasLedger = hasLedger(folder);
  const std::vector<const Format*> formats = formatsOf(formatNames);
  LedgerKeys keys;
  for (const Item* item : items) keys.insert(item->key);
  const Ledger ledger = news.hasLedger ? readLedger(folder, &keys).ledger : Ledger{};
  const std::vector<Lacking> lacking = lackingOf(items, formats, ledger, folder);
  // The items held in some formats, by which they lack.
  std::map<std::vector<const Format*>, std::size_t> partly;
  std::size_t hidingChanged = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (lacking[i].newness == Newness::kUpdated) {
      news.updated.push_back(items[i]->key);
      const auto entry = ledger.entries.find(items[i]->key);
      if (entry != ledger.entries.end() && entry->second.hidden != hider.active()) ++hidingChanged;
    }
    if (lacking[i].newness != Newness::kNew) continue;
    news.fresh.push_back(items[i]->key);
    if (lacking[i].extensions.size() == formats.size()) continue;
    std::vector<const Format*> lacked;
    for (const Format* f : formats) {
      if (lacks(lacking[i], f)) lacked.push_back(f);
    }
    ++partly[lacked];
  }
  std::sort(news.fresh.begin(), news.fresh.end());
  std::sort(news.updated.begin(), news.updated.end());
  for (const auto& [lacked, count] : partly) {
    std::vector<std::string_view> have, lack;
    for (const Format* f : formats) {
      (std::find(lacked.begin(), lacked.end(), f) == lacked.end() ? have : lack)
          .push_back(f->title);
    }
    news.partly.push_back(std::to_string(count) + (count == 1 ? " has " : " have ") +
                          listed(have, " and ") + " but no " + listed(lack, " or ") + " yet.");
  }
  if (hidingChanged > 0) {
    news.hidingNote = std::to_string(hidingChanged) + (hidingChanged == 1 ? " was" : " were") +
                      " saved with personal details " + (hider.active() ? "shown" : "hidden") +
                      (hidingChanged == 1 ? ", so it counts" : ", so they count") + " as changed.";
  }
  return news;
}

}  // namespace murmuro
