/*
 * Finds personal details in texts and replaces, counts or wraps them. Names from the user become a
 * HideChoice, from which a DetailHider is made. Its find method gathers the spans of the chosen
 * kinds and merges them into a sorted list without overlaps; the hiding, counting and preview
 * methods all start from that list. Hiding and preview copy the text between spans while a cursor
 * moves forward, so they depend on that order. Span offsets count bytes of the text that was
 * searched and hold for no other string.
 */
#include "export/hide_details.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/parallel.h"
#include "base/utf8.h"
#include "document/markdown.h"

namespace murmuro {

std::string_view markerOf(DetailKind kind) {
  switch (kind) {
    case DetailKind::kEmail:
      return "[e-mail]";
    case DetailKind::kPhone:
      return "[phone]";
    case DetailKind::kCard:
      return "[card]";
    case DetailKind::kIban:
      return "[IBAN]";
    case DetailKind::kWord:
      return "[hidden]";
  }
  return "[hidden]";
}

std::string_view kindName(DetailKind kind) {
  switch (kind) {
    case DetailKind::kEmail:
      return "email";
    case DetailKind::kPhone:
      return "phone";
    case DetailKind::kCard:
      return "card";
    case DetailKind::kIban:
      return "iban";
    case DetailKind::kWord:
      return "words";
  }
  return "words";
}

// Goes through the kinds by number, so DetailKind must run from 0 to kDetailKindCount - 1 without
// gaps. "all" is no kind and gives nothing here; hideChoiceOf handles it.
std::optional<DetailKind> kindNamed(std::string_view name) {
  for (std::size_t k = 0; k < kDetailKindCount; ++k) {
    const auto kind = static_cast<DetailKind>(k);
    if (equalsNoCase(name, kindName(kind))) return kind;
  }
  return std::nullopt;
}

HideChoice hideChoiceOf(const std::vector<std::string>& names, std::string wordLines) {
  HideChoice choice;
  for (const std::string& name : names) {
    const bool all = equalsNoCase(name, "all");
    const std::optional<DetailKind> kind = kindNamed(name);
    // An empty optional equals no kind, so an unknown name changes no flag. Flags are only ever
    // switched on, which makes the order of names and repeats among them harmless.
    choice.email = choice.email || all || kind == DetailKind::kEmail;
    choice.phone = choice.phone || all || kind == DetailKind::kPhone;
    choice.card = choice.card || all || kind == DetailKind::kCard;
    choice.iban = choice.iban || all || kind == DetailKind::kIban;
    choice.words = choice.words || all || kind == DetailKind::kWord;
  }
  choice.wordLines = std::move(wordLines);
  return choice;
}

namespace {

std::vector<std::string> kindNamesWhere(const HideChoice& c, bool on) {
  // The flags must stand in DetailKind order, because k picks both the flag and the name.
  const bool hides[kDetailKindCount] = {c.email, c.phone, c.card, c.iban, c.words};
  std::vector<std::string> names;
  for (std::size_t k = 0; k < kDetailKindCount; ++k) {
    if (hides[k] == on) names.emplace_back(kindName(static_cast<DetailKind>(k)));
  }
  return names;
}

}  // namespace

std::vector<std::string> hiddenKindNames(const HideChoice& choice) {
  return kindNamesWhere(choice, true);
}

std::vector<std::string> shownKindNames(const HideChoice& choice) {
  return kindNamesWhere(choice, false);
}

// Turns the choice around in two steps: for "email" the inner call sets that flag alone,
// shownKindNames then lists phone, card, iban and words, and the outer call hides those four. A
// misspelt name therefore leaves its kind hidden, and an empty list hides every kind.
HideChoice hideChoiceShowing(const std::vector<std::string>& shown, std::string wordLines) {
  return hideChoiceOf(shownKindNames(hideChoiceOf(shown, "")), std::move(wordLines));
}

std::size_t HiddenCounts::total() const {
  std::size_t sum = 0;
  for (std::size_t n : byKind) sum += n;
  return sum;
}

HiddenCounts& HiddenCounts::operator+=(const HiddenCounts& other) {
  for (std::size_t k = 0; k < kDetailKindCount; ++k) byKind[k] += other.byKind[k];
  return *this;
}

std::string hiddenSentence(const HiddenCounts& counts, std::size_t conversations) {
  if (counts.total() == 0) return "No personal details found to hide.";
  // Rows follow DetailKind order and the columns are singular and plural, so a new kind needs its
  // row at the matching place.
  static constexpr const char* kNouns[kDetailKindCount][2] = {
      {"e-mail address", "e-mail addresses"},
      {"phone number", "phone numbers"},
      {"card number", "card numbers"},
      {"IBAN", "IBANs"},
      {"word or name", "words or names"}};
  std::string line = "Hid " + std::to_string(counts.total()) +
                     (counts.total() == 1 ? " personal detail in " : " personal details in ") +
                     std::to_string(conversations) +
                     (conversations == 1 ? " conversation: " : " conversations: ");
  bool first = true;
  for (std::size_t k = 0; k < kDetailKindCount; ++k) {
    const std::size_t n = counts.byKind[k];
    if (n == 0) continue;
    if (!first) line += ", ";
    first = false;
    line += std::to_string(n) + " " + kNouns[k][n == 1 ? 0 : 1];
  }
  return line + ".";
}

// Words given without the words flag are left out of the list, so neither active nor find has to
// look at that flag again.
DetailHider::DetailHider(const HideChoice& choice)
    : choice_(choice), words_(choice.words ? std::string_view(choice.wordLines) : "") {}

bool DetailHider::active() const {
  return choice_.email || choice_.phone || choice_.card || choice_.iban || !words_.empty();
}

std::vector<DetailSpan> DetailHider::find(std::string_view text) const {
  std::vector<DetailSpan> found;
  if (choice_.email) findEmails(text, found);
  findNumbers(text, {choice_.phone, choice_.card, choice_.iban}, found);
  words_.find(text, found);
  // The merge below counts the first span as kept before looking at it, so it needs at least one;
  // resizing an empty list to 1 would invent a detail.
  if (found.empty()) return found;
  std::sort(found.begin(), found.end(), [](const DetailSpan& a, const DetailSpan& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
  });
  std::size_t kept = 1;  // merged in place
  for (std::size_t k = 1; k < found.size(); ++k) {
    // A phone at bytes 3 to 10 and a word at 8 to 15 become one phone span from 3 to 15. The
    // larger end is taken because a later span may lie wholly inside the earlier one. Spans that
    // merely touch stay apart and get a marker each.
    if (found[k].begin < found[kept - 1].end) {
      found[kept - 1].end = std::max(found[kept - 1].end, found[k].end);
    } else {
      found[kept++] = found[k];
    }
  }
  found.resize(kept);
  return found;
}

namespace {

// Whether a Markdown reader could take the brackets of a marker in place of
// `span` as a link's: a "(" follows it, or a "[" before it is still open
// (`scanned` and `open` carry what was read of the text so far, passing
// over backslash escapes and the spans already replaced).
bool readsAsLinkPart(std::string_view text, const DetailSpan& span, std::size_t& scanned,
                     bool& open) {
  if (scanned == 0 && text.find('[') == std::string_view::npos)
    scanned = text.size();  // none opens
  for (; scanned < span.begin; ++scanned) {
    const char c = text[scanned];
    // The bound keeps an escape from reaching into the span, whose bytes are about to be replaced.
    if (c == '\\' && scanned + 1 < span.begin && isEscapable(text[scanned + 1])) {
      ++scanned;
    } else if (c == '[') {
      open = true;
    } else if (c == ']') {
      open = false;
    }
  }
  // Brackets inside the detail vanish with it, so the scan resumes behind it. The maximum matters
  // when `scanned` was already moved to the end of the text.
  scanned = std::max(scanned, span.end);
  return open || (span.end < text.size() && text[span.end] == '(');
}

// `text` with each of `spans` replaced by its marker, counted into `counts`;
// in Markdown, escaped where it could be read as a link's brackets.
std::string replaced(std::string_view text, const std::vector<DetailSpan>& spans,
                     HiddenCounts& counts, bool markdown) {
  std::string out;
  std::size_t at = 0, scanned = 0;
  bool open = false;
  for (const DetailSpan& s : spans) {
    out.append(text.substr(at, s.begin - at));
    const std::string_view marker = markerOf(s.kind);
    if (markdown) {
      // An odd run of backslashes right before the detail would escape the
      // marker's "[" or the backslash that escapes it, leaving its
      // brackets free to pair with others; one more makes them pairs,
      // read as the backslashes they were.
      std::size_t backslashes = 0;
      while (s.begin - backslashes > at && text[s.begin - backslashes - 1] == '\\') ++backslashes;
      // One backslash becomes two, while two stay two. The count stops at `at`, so bytes of the
      // previous detail are not taken for part of the run.
      if (backslashes % 2 == 1) out += '\\';
    }
    if (markdown && readsAsLinkPart(text, s, scanned, open)) {
      out += '\\';
      // Relies on markers starting with "[" and ending with "]": "[phone]" is written as
      // "\[phone\]".
      out.append(marker.substr(0, marker.size() - 1));
      out += "\\]";
    } else {
      out.append(marker);
    }
    ++counts[s.kind];
    at = s.end;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

std::string DetailHider::hide(std::string_view text, HiddenCounts& counts) const {
  return hideAs(text, counts, false);
}

std::string DetailHider::hideMarkdown(std::string_view text, HiddenCounts& counts) const {
  return hideAs(text, counts, true);
}

std::string DetailHider::hideAs(std::string_view text, HiddenCounts& counts, bool markdown) const {
  const std::vector<DetailSpan> spans = find(text);
  if (spans.empty()) return validUTF8(text);
  // Details are replaced before bad UTF-8 is repaired, since a repair can change the length of the
  // text and shift the offsets in `spans`.
  std::string out = replaced(text, spans, counts, markdown);
  // A marker can end a domain where the digits it stands for went on
  // ("ann@example.co4111 1111 1111 1111" is no address, but
  // "ann@example.co[card]" holds one), so the result is looked over again.
  if (choice_.email) {
    std::vector<DetailSpan> more;
    findEmails(out, more);
    // The new spans are offsets into `out`, not `text`. In the example above the result is
    // "[e-mail][card]", and both details are counted.
    if (!more.empty()) out = replaced(out, more, counts, markdown);
  }
  return isValidUTF8(out) ? out : validUTF8(out);
}

Item DetailHider::hideItem(const Item& item, HiddenCounts& counts) const {
  if (!active()) return item;
  // The texts are made once, hidden, rather than copied and then replaced.
  Item hidden{.key = item.key,
              .source = item.source,
              .kind = item.kind,
              .id = item.id,
              .title = hide(item.title, counts),
              .start = item.start,
              .end = item.end,
              .shortSummary = hideMarkdown(item.shortSummary, counts),
              .summary = hideMarkdown(item.summary, counts),
              .note = item.note};
  hidden.actionItems.reserve(item.actionItems.size());
  for (const std::string& action : item.actionItems)
    hidden.actionItems.push_back(hideMarkdown(action, counts));
  return hidden;
}

HiddenCounts DetailHider::countIn(const Item& item) const {
  HiddenCounts counts;
  if (!active()) return counts;
  auto count = [&](std::string_view text) {
    // Counts merged spans, so details of two kinds that overlap count as one, of the kind that
    // starts first.
    for (const DetailSpan& span : find(text)) ++counts[span.kind];
  };
  count(item.title);
  count(item.shortSummary);
  count(item.summary);
  for (const std::string& action : item.actionItems) count(action);
  return counts;
}

std::string DetailHider::markDetails(std::string_view text) const {
  std::string out;
  std::size_t at = 0;
  for (const DetailSpan& s : find(text)) {
    out.append(text.substr(at, s.begin - at));
    out += "\uE000";
    out += kindName(s.kind);
    out += "\uE001";
    out.append(text.substr(s.begin, s.end - s.begin));
    out += "\uE002";
    at = s.end;
  }
  out.append(text.substr(at));
  // Repaired last, because the spans are offsets into the text as it came.
  return validUTF8(out);
}

Item DetailHider::markItem(const Item& item) const {
  Item marked = item;
  if (!active()) return marked;
  marked.title = markDetails(item.title);
  marked.shortSummary = markDetails(item.shortSummary);
  marked.summary = markDetails(item.summary);
  for (std::string& action : marked.actionItems) action = markDetails(action);
  return marked;
}

DetailHider::Hidden DetailHider::hideItems(const ItemRefs& items) const {
  Hidden out;
  // Both lists get their full size before the work starts, so each task writes to its own slot: no
  // lock is needed, nothing is reallocated meanwhile, and results keep the order of `items`
  // whichever task ends first.
  out.items.resize(items.size());
  out.counts.resize(items.size());
  parallelFor(items.size(),
              [&](std::size_t i) { out.items[i] = hideItem(*items[i], out.counts[i]); });
  return out;
}

}  // namespace murmuro
