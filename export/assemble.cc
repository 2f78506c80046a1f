/*
 * Turns items into documents made of blocks, and formats the dates, times and labels they show.
 * itemBlocks does the main work: it puts an item's title and meta line first, then whichever of
 * short summary, summary, note and action items there are. itemDocument wraps that result for one
 * item, while combinedDocument runs it for many items at once and joins the results under a shared
 * title. Timestamps pass through localCivil before they are printed or compared, but the range
 * dates are read as plain text and undergo no zone conversion.
 */
#include "export/assemble.h"

#include <cstdio>
#include <optional>

#include "base/ascii.h"
#include "base/parallel.h"
#include "base/utf8.h"
#include "document/markdown.h"

namespace murmuro {
namespace {

// Indexed directly by CivilTime's weekday, so Sunday must stay at 0; kMonths is indexed by month -
// 1.
constexpr const char* kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

CivilTime localCivil(const Timestamp& t) { return civilOf(inLocalZone(t)); }

// "4 Mar 2025".
std::string dayMonthYear(int year, int month, int day) {
  return std::to_string(day) + " " + kMonths[month - 1] + " " + std::to_string(year);
}

bool sameLocalDay(const Timestamp& a, const Timestamp& b) {
  CivilTime x = localCivil(a), y = localCivil(b);
  return x.year == y.year && x.month == y.month && x.day == y.day;
}

Block plainBlock(BlockKind kind, std::string text) { return Block{kind, {Run{std::move(text)}}}; }

// A range date "2025-03-04": four, two and two digits forming a real date.
struct Date {
  int year, month, day;
};
std::optional<Date> readRangeDate(std::string_view s) {
  // The length test comes first, which keeps the fixed positions read here and in the loops below
  // within the text.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  int fields[3] = {0, 0, 0};
  const std::size_t starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
  for (int f = 0; f < 3; ++f) {
    for (std::size_t i = starts[f]; i < starts[f] + lengths[f]; ++i) {
      if (s[i] < '0' || s[i] > '9') return std::nullopt;
      fields[f] = fields[f] * 10 + (s[i] - '0');
    }
  }
  // rangeLabel hands these fields to dayMonthYear, which indexes kMonths without a check of its
  // own, so an impossible month must stop here.
  if (!isValidDate(fields[0], fields[1], fields[2])) return std::nullopt;
  return Date{fields[0], fields[1], fields[2]};
}

}  // namespace

std::string niceDate(const Timestamp& t) {
  CivilTime c = localCivil(t);
  return std::string(kWeekdays[c.weekday]) + " " + dayMonthYear(c.year, c.month, c.day);
}

std::string niceTime(const Timestamp& t) {
  CivilTime c = localCivil(t);
  // Hours 0 and 12 both show as 12, so 00:05 gives "12:05 am" and 13:05 gives "1:05 pm".
  int hour = c.hour % 12 == 0 ? 12 : c.hour % 12;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d:%02d %s", hour, c.minute, c.hour < 12 ? "am" : "pm");
  return buf;
}

std::string itemWhen(const Item& item) {
  if (item.start.isZero()) return "";
  if (item.kind == "Daily summary") return niceDate(item.start);
  std::string when = niceDate(item.start) + ", " + niceTime(item.start);
  // An end equal to or before the start is ignored, leaving the start alone.
  if (item.end && *item.end > item.start) {
    when += " to ";
    // The end's date appears only when the local day changes: "Tue 4 Mar 2025, 11:50 pm to Wed 5
    // Mar 2025, 12:10 am".
    if (!sameLocalDay(item.start, *item.end)) when += niceDate(*item.end) + ", ";
    when += niceTime(*item.end);
  }
  return when;
}

std::string itemMeta(const Item& item) {
  std::string meta = item.source + " " + lowerASCII(item.kind);
  if (std::string when = itemWhen(item); !when.empty()) meta += " \u00B7 " + when;
  return meta;
}

std::vector<Block> itemBlocks(BlockKind titleKind, int baseLevel, const Item& item) {
  std::vector<Block> blocks;
  blocks.push_back(plainBlock(titleKind, item.title));
  blocks.push_back(plainBlock(BlockKind::kMeta, itemMeta(item)));
  // Left out when the summary already contains it, byte for byte; a difference in case or spacing
  // keeps both.
  if (!item.shortSummary.empty() && item.summary.find(item.shortSummary) == std::string::npos) {
    Block shortLine{BlockKind::kParagraph, {Run{"In short: ", true, false}}};
    for (Run& r : parseInline(item.shortSummary)) shortLine.runs.push_back(std::move(r));
    blocks.push_back(std::move(shortLine));
  }
  if (!trimSpace(item.summary).empty()) {
    for (Block& b : parseMarkdown(item.summary, baseLevel)) blocks.push_back(std::move(b));
  }
  if (!item.note.empty())
    blocks.push_back(Block{BlockKind::kParagraph, {Run{item.note, false, true}}});
  if (!item.actionItems.empty()) {
    // One level below the title, which is also the baseLevel that callers here pass for the
    // summary's shallowest heading.
    blocks.push_back(
        plainBlock(titleKind == BlockKind::kHeading1 ? BlockKind::kHeading2 : BlockKind::kHeading1,
                   "Action items"));
    for (const std::string& action : item.actionItems)
      blocks.push_back(Block{BlockKind::kTaskItem, parseInline(action)});
  }
  // A combined document holds every item's blocks until it is written, so
  // they keep only the room they use, not what growing them left spare.
  for (Block& b : blocks) b.runs.shrink_to_fit();
  blocks.shrink_to_fit();
  return blocks;
}

Document itemDocument(const Item& item) {
  return Document{item.title, itemBlocks(BlockKind::kTitle, 1, item)};
}

std::string rangeLabel(std::string_view from, std::string_view to) {
  std::optional<Date> a = readRangeDate(from), b = readRangeDate(to);
  if (!a || !b) return "";
  std::string label = dayMonthYear(a->year, a->month, a->day);
  // Both texts have the same fixed form by now, so comparing them compares the dates. Their order
  // is not checked.
  if (from != to) label += " to " + dayMonthYear(b->year, b->month, b->day);
  return label;
}

std::string joinAnd(const std::vector<std::string>& names) {
  if (names.empty()) return "no services";
  std::string out = names.front();
  for (std::size_t i = 1; i < names.size(); ++i) {
    out += (i + 1 == names.size() ? " and " : ", ") + names[i];
  }
  return out;
}

ItemRefs refsTo(const std::vector<Item>& items) {
  ItemRefs refs;
  refs.reserve(items.size());
  // These point into the vector itself, so growing it afterwards can leave them dangling.
  for (const Item& item : items) refs.push_back(&item);
  return refs;
}

Document combinedDocument(const ItemRefs& items, std::string_view from, std::string_view to,
                          const Timestamp& now) {
  Document doc;
  doc.title = "Conversation summaries";
  if (std::string label = rangeLabel(from, to); !label.empty()) doc.title += ", " + label;

  std::vector<std::string> services;
  for (const Item* item : items) {
    bool seen = false;
    // Keeps each source once, in order of first appearance, which is the order joinAnd prints.
    for (const std::string& s : services) seen = seen || s == item->source;
    if (!seen) services.push_back(item->source);
  }

  // The Markdown of every item is read side by side; the blocks then move
  // into one list of the exact size, so it is never copied as it grows.
  std::vector<std::vector<Block>> parts(items.size());
  // Each call writes only its own slot of a vector already at full size, so no lock is needed and
  // the order follows the index, not which call finishes first.
  parallelFor(items.size(),
              [&](std::size_t i) { parts[i] = itemBlocks(BlockKind::kHeading1, 2, *items[i]); });
  // Title and meta line, plus a rule between neighbours: items of 5, 4 and 6 blocks need 2 + 2 +
  // 15 = 19. The empty case is apart because size() - 1 would wrap around.
  std::size_t count = 2 + (items.empty() ? 0 : items.size() - 1);
  for (const std::vector<Block>& part : parts) count += part.size();
  doc.blocks.reserve(count);

  doc.blocks.push_back(plainBlock(BlockKind::kTitle, doc.title));
  doc.blocks.push_back(plainBlock(
      BlockKind::kMeta, std::to_string(items.size()) + (items.size() == 1 ? " item" : " items") +
                            " from " + joinAnd(services) + ". Exported " + niceDate(now) + " at " +
                            niceTime(now) + "."));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) doc.blocks.push_back(Block{BlockKind::kRule, {}});
    for (Block& b : parts[i]) doc.blocks.push_back(std::move(b));
    // Swapping with an empty vector frees the part's storage at once, where clear() would keep its
    // capacity until the function returns.
    std::vector<Block>().swap(parts[i]);
  }
  return doc;
}

}  // namespace murmuro
