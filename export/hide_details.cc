#include "export/hide_details.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/parallel.h"
#include "base/utf8.h"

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
    choice.email = choice.email || all || kind == DetailKind::kEmail;
    choice.phone = choice.phone || all || kind == DetailKind::kPhone;
    choice.card = choice.card || all || kind == DetailKind::kCard;
    choice.iban = choice.iban || all || kind == DetailKind::kIban;
    choice.words = choice.words || all || kind == DetailKind::kWord;
  }
  choice.wordLines = std::move(wordLines);
  return choice;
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
  if (found.empty()) return found;
  std::sort(found.begin(), found.end(), [](const DetailSpan& a, const DetailSpan& b) {
    return a.begin != b.begin ? a.begin < b.begin : a.end > b.end;
  });
  std::vector<DetailSpan> merged{found.front()};
  for (const DetailSpan& s : found) {
    if (s.begin < merged.back().end) {
      merged.back().end = std::max(merged.back().end, s.end);
    } else {
      merged.push_back(s);
    }
  }
  return merged;
}

namespace {

// `text` with each of `spans` replaced by its marker, counted into `counts`.
std::string replaced(std::string_view text, const std::vector<DetailSpan>& spans,
                     HiddenCounts& counts) {
  std::string out;
  std::size_t at = 0;
  for (const DetailSpan& s : spans) {
    out.append(text.substr(at, s.begin - at));
    out.append(markerOf(s.kind));
    ++counts[s.kind];
    at = s.end;
  }
  out.append(text.substr(at));
  return out;
}

}  // namespace

std::string DetailHider::hide(std::string_view text, HiddenCounts& counts) const {
  const std::vector<DetailSpan> spans = find(text);
  if (spans.empty()) return validUTF8(text);
  std::string out = replaced(text, spans, counts);
  // A marker can end a domain where the digits it stands for went on
  // ("ann@example.co4111 1111 1111 1111" is no address, but
  // "ann@example.co[card]" holds one), so the result is looked over again.
  if (choice_.email) {
    std::vector<DetailSpan> more;
    findEmails(out, more);
    if (!more.empty()) out = replaced(out, more, counts);
  }
  return isValidUTF8(out) ? out : validUTF8(out);
}

Item DetailHider::hideItem(const Item& item, HiddenCounts& counts) const {
  Item hidden = item;
  if (!active()) return hidden;
  hidden.title = hide(item.title, counts);
  hidden.shortSummary = hide(item.shortSummary, counts);
  hidden.summary = hide(item.summary, counts);
  for (std::string& action : hidden.actionItems) action = hide(action, counts);
  return hidden;
}

DetailHider::Hidden DetailHider::hideItems(const ItemRefs& items) const {
  Hidden out;
  out.items.resize(items.size());
  out.counts.resize(items.size());
  parallelFor(items.size(),
              [&](std::size_t i) { out.items[i] = hideItem(*items[i], out.counts[i]); });
  return out;
}

}  // namespace murmuro
