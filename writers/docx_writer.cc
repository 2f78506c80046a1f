#include "writers/docx_writer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/escapes.h"
#include "base/mutex.h"
#include "base/parallel.h"
#include "base/utf8.h"
#include "writers/docx_parts.h"
#include "writers/script_runs.h"
#include "writers/zip.h"

namespace murmuro {
namespace {

// The paragraph style of each kind that is written as a styled paragraph;
// empty for the list items and the rule, which are written their own way.
std::string_view styleOf(BlockKind kind) {
  switch (kind) {
    case BlockKind::kTitle:
      return "Title";
    case BlockKind::kHeading1:
      return "Heading1";
    case BlockKind::kHeading2:
      return "Heading2";
    case BlockKind::kHeading3:
      return "Heading3";
    case BlockKind::kParagraph:
      return "Normal";
    case BlockKind::kMeta:
      return "Meta";
    case BlockKind::kQuote:
      return "Quote";
    case BlockKind::kListItem:
    case BlockKind::kTaskItem:
    case BlockKind::kNumberedItem:
    case BlockKind::kRule:
      return {};
  }
  return {};  // unreachable: every kind returns above
}

constexpr std::string_view kRule =
    "<w:p><w:pPr><w:pBdr><w:bottom w:val=\"single\" w:sz=\"6\" w:space=\"1\" w:color=\"C8C8C8\"/>"
    "</w:pBdr><w:spacing w:after=\"240\"/></w:pPr></w:p>";

// Which list each list item belongs to. A list is a run of items of one
// kind at one level; it ends at any other block, at an item of the other
// kind at its level, and at an item of a lower level (its parent's list
// goes on). Each list becomes a numbering instance of its own, so that
// numbers restart.
class ListNumbering {
 public:
  // The numbering id (1, 2, ...) of list item `b`; `previous` is the block
  // before it, or nullptr.
  int idOf(const Block& b, const Block* previous) {
    const int level = std::clamp(b.indent, 0, kLevels - 1);
    if (previous == nullptr || !isListItem(*previous)) open_.fill(0);
    for (int l = level + 1; l < kLevels; ++l) open_[l] = 0;
    const bool ordered = b.kind == BlockKind::kNumberedItem;
    int& id = open_[level];
    if (id == 0 || lists_[id - 1].ordered != ordered) {
      lists_.push_back(DocxList{ordered, level, ordered ? std::max(b.num, 0) : 1});
      id = static_cast<int>(lists_.size());
    }
    return id;
  }

  const std::vector<DocxList>& lists() const { return lists_; }

 private:
  static constexpr int kLevels = 4;
  std::array<int, kLevels> open_{};
  std::vector<DocxList> lists_;
};

// The paragraph properties a block's text asks for beyond its style: the
// direction of a right-to-left paragraph.
std::string_view directionOf(const Block& b) {
  return rightToLeftParagraph(b.runs) ? "<w:bidi/>" : "";
}

// A list item: a paragraph of a list style that takes its marker and its
// hanging indent from the numbering.
std::string listItem(const Block& b, int numId) {
  const std::string numbering = "<w:numPr><w:ilvl w:val=\"" +
                                std::to_string(std::clamp(b.indent, 0, 3)) +
                                "\"/><w:numId w:val=\"" + std::to_string(numId) + "\"/></w:numPr>";
  return docxPara(isBulletItem(b) ? "ListBullet" : "ListNumber",
                  numbering + std::string(directionOf(b)), docxRuns(b.runs));
}

// The w:rPr of `part` of run `r`: bold and italic, and for a complex or
// East Asian script the face and language of its script and its own bold,
// italic and direction, which Word keeps apart from those of Latin text.
void appendRunProperties(std::string& out, const Run& r, const ScriptRun& part) {
  if (part.kind == ScriptKind::kOther) {
    if (!r.bold && !r.italic) return;
    out += "<w:rPr>";
    if (r.bold) out += "<w:b/>";
    if (r.italic) out += "<w:i/>";
    out += "</w:rPr>";
    return;
  }
  const bool eastAsian = part.kind == ScriptKind::kEastAsian;
  const std::string_view slot = eastAsian ? "eastAsia" : "cs";
  const std::string_view language = eastAsian ? "eastAsia" : "bidi";
  out += "<w:rPr><w:rFonts w:";
  out += slot;
  out += "=\"";
  out += part.face;
  out += "\" w:hint=\"";
  out += slot;
  out += "\"/>";
  if (r.bold) out += "<w:b/><w:bCs/>";
  if (r.italic) out += "<w:i/><w:iCs/>";
  if (part.kind == ScriptKind::kRightToLeft) out += "<w:rtl/>";
  out += "<w:lang w:";
  out += language;
  out += "=\"";
  out += part.lang;
  out += "\"/></w:rPr>";
}

// How much of the body is handed on at a time.
constexpr std::size_t kPieceBytes = 64 << 10;

// The body's markup, handed to `emit` in pieces of about kPieceBytes.
void body(const Document& doc, ListNumbering& numbering,
          const std::function<void(std::string)>& emit) {
  std::string out(docxBodyOpen());
  const Block* previous = nullptr;
  for (const Block& b : doc.blocks) {
    if (std::string_view style = styleOf(b.kind); !style.empty()) {
      out += docxPara(style, directionOf(b), docxRuns(b.runs));
    } else if (isListItem(b)) {
      out += listItem(b, numbering.idOf(b, previous));
    } else {
      out += kRule;
    }
    previous = &b;
    if (out.size() >= kPieceBytes) {
      emit(std::move(out));
      out.clear();
    }
  }
  out += docxBodyClose();
  emit(std::move(out));
}

std::size_t textBytes(const Document& doc) {
  std::size_t bytes = 0;
  for (const Block& b : doc.blocks) {
    for (const Run& r : b.runs) bytes += r.text.size();
  }
  return bytes;
}

// W3CDTF in UTC at whole seconds: "2025-03-04T08:15:00Z".
std::string w3cdtf(const Timestamp& t) {
  const CivilTime c = civilOf(Timestamp{t.unixSeconds, 0, 0});
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", c.year, c.month, c.day, c.hour,
                c.minute, c.second);
  return buf;
}

}  // namespace

std::string docxRuns(const std::vector<Run>& runs) {
  std::string out;
  const HanForms forms = paragraphHanForms(runs);
  for (const Run& r : runs) {
    for (const ScriptRun& part : scriptRuns(r.text, forms)) {
      out += "<w:r>";
      appendRunProperties(out, r, part);
      out += "<w:t xml:space=\"preserve\">";
      out += xmlEscape(part.text);
      out += "</w:t></w:r>";
    }
  }
  return out;
}

std::string docxPara(std::string_view styleId, std::string_view extraProperties,
                     std::string_view runMarkup) {
  std::string out = "<w:p><w:pPr><w:pStyle w:val=\"";
  out += styleId;
  out += "\"/>";
  out += extraProperties;
  out += "</w:pPr>";
  out += runMarkup;
  out += "</w:p>";
  return out;
}

namespace {

// The parts that are the same in every document, compressed once for all
// documents the program writes (an export of many files would otherwise
// deflate them once a file).
struct FixedPart {
  std::string_view name;
  Result<PackedEntry> entry;
};
const std::vector<FixedPart>& fixedParts() {
  static const std::vector<FixedPart> parts = [] {
    std::vector<FixedPart> out;
    for (const auto& [name, data] :
         std::initializer_list<std::pair<std::string_view, std::string_view>>{
             {"[Content_Types].xml", docxContentTypesPart()},
             {"_rels/.rels", docxPackageRelsPart()},
             {"word/_rels/document.xml.rels", docxDocumentRelsPart()},
             {"word/footer1.xml", docxFooterPart()},
             {"word/_rels/footer1.xml.rels", docxFooterRelsPart()},
             {"word/styles.xml", docxStylesPart()},
             {"word/settings.xml", docxSettingsPart()},
             {"docProps/app.xml", docxAppPart()},
         }) {
      out.push_back(FixedPart{name, packEntry(data)});
    }
    return out;
  }();
  return parts;
}

// A document's numbering part depends only on its lists, and most documents
// have one of a few sets of them: the first parts seen are each compressed
// once, for every document with the same numbering.
class NumberingParts {
 public:
  Result<PackedEntry> packed(const std::vector<DocxList>& lists) EXCLUDES(mu_) {
    std::string part = docxNumberingPart(lists);
    {
      MutexLock lock(mu_);
      if (auto it = parts_.find(part); it != parts_.end()) return it->second;
    }
    Result<PackedEntry> entry = packEntry(part);
    if (entry.ok()) {
      MutexLock lock(mu_);
      if (parts_.size() < kKept) parts_.emplace(std::move(part), *entry);
    }
    return entry;
  }

 private:
  // Enough for the sets of lists that real summaries have; a document with
  // any other set has its part compressed for itself.
  static constexpr std::size_t kKept = 64;

  Mutex mu_;
  std::unordered_map<std::string, PackedEntry> parts_ GUARDED_BY(mu_);
};

NumberingParts& numberingParts() {
  static NumberingParts parts;
  return parts;
}

}  // namespace

Result<std::string> renderDOCX(const Document& doc) { return renderDOCX(doc, nowLocal()); }

Result<std::string> renderDOCX(const Document& doc, const Timestamp& created) {
  const std::vector<FixedPart>& fixed = fixedParts();
  // The body of a long document is compressed on the pool's threads, block
  // by block, as its pieces are made, while this thread goes on to the
  // numbering and the core properties; a short one is all on this thread,
  // where threads of their own would cost more than they save.
  ListNumbering numbering;
  EntryPacker packer;
  std::optional<Result<PackedEntry>> numberingPart, corePart;
  const std::function<void()> make = [&] {
    body(doc, numbering, [&](std::string piece) { packer.add(piece); });
    packer.close();
    numberingPart = numberingParts().packed(numbering.lists());
    corePart = packEntry(docxCorePart(xmlEscape(doc.title), w3cdtf(created)));
  };
  const std::function<void(std::size_t)> compress = [&](std::size_t) { packer.compress(); };
  if (textBytes(doc) > kPieceBytes) {
    alongside(make, workerCount(), compress);
  } else {
    make();
    compress(0);
  }
  const Result<PackedEntry> document = packer.finish();
  ZipWriter zip;
  auto add = [&](std::string_view name, const Result<PackedEntry>& entry) -> Error {
    if (!entry.ok()) return entry.error();
    return zip.add(name, *entry);
  };
  // The entries in the package's order: five fixed parts, the body, styles,
  // numbering, settings, the document's own properties, then the
  // application's.
  auto addFixed = [&](std::size_t first, std::size_t last) -> Error {
    for (std::size_t i = first; i < last; ++i) {
      if (Error err = add(fixed[i].name, fixed[i].entry)) return err;
    }
    return Error();
  };
  if (Error err = addFixed(0, 5)) return err;
  if (Error err = add("word/document.xml", document)) return err;
  if (Error err = addFixed(5, 6)) return err;
  if (Error err = add("word/numbering.xml", *numberingPart)) return err;
  if (Error err = addFixed(6, 7)) return err;
  if (Error err = add("docProps/core.xml", *corePart)) return err;
  if (Error err = addFixed(7, 8)) return err;
  return zip.finish();
}

}  // namespace murmuro
