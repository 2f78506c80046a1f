#include "export/detail_finders.h"

#include <algorithm>
#include <array>
#include <optional>

#include "base/ascii.h"
#include "base/utf8.h"
#include "base/word_bytes.h"
#include "fonts/unicode_text.h"

namespace murmuro {
namespace {

// --- Characters --------------------------------------------------------

// The character at text[pos] and its length; 0 (of no length) at the end.
char32_t codeAt(std::string_view text, std::size_t pos, std::size_t& length) {
  if (pos >= text.size()) {
    length = 0;
    return 0;
  }
  std::size_t next = pos;
  const char32_t c = decodeUTF8(text, next);
  length = next - pos;
  return c;
}

// The character that ends just before `pos`, not reaching back past
// `floor`, and where it starts.
char32_t codeBefore(std::string_view text, std::size_t pos, std::size_t floor, std::size_t& start) {
  start = pos - 1;
  while (start > floor && pos - start < 4 &&
         (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
    --start;
  }
  std::size_t next = start;
  const char32_t c = decodeUTF8(text, next);
  if (next == pos) return c;
  start = pos - 1;
  return kReplacementChar;
}

bool isWordLetter(char32_t c) { return isAsciiLetter(c) || (c >= 0x80 && isLetter(c)); }

bool isCurrencySign(char32_t c) {
  return c == '$' || c == 0xA2 || c == 0xA3 || c == 0xA4 || c == 0xA5 || c == 0x58F || c == 0x60B ||
         c == 0x9F2 || c == 0x9F3 || c == 0xE3F || c == 0x17DB || (c >= 0x20A0 && c <= 0x20C0) ||
         c == 0xFDFC || c == 0xFE69 || c == 0xFF04 || c == 0xFFE0 || c == 0xFFE1 || c == 0xFFE5 ||
         c == 0xFFE6;
}

// --- E-mail addresses ------------------------------------------------------

bool isLocalChar(char32_t c) {
  return isAsciiLetterOrDigit(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-' ||
         c == '\'' || (c >= 0x80 && isLetter(c));
}

bool isLabelChar(char32_t c) {
  return isAsciiLetterOrDigit(c) || c == '-' || (c >= 0x80 && isLetter(c));
}

bool isDomainDot(char32_t c) { return c == '.' || c == 0x3002 || c == 0xFF0E || c == 0xFF61; }

// Whether a domain's last label may be a top-level one: letters only (two
// or more), or the ASCII form of an internationalised one.
bool isTopLevel(std::string_view label) {
  if (startsWithNoCase(label, "xn--")) return label.size() > 4;
  std::size_t letters = 0;
  for (std::size_t pos = 0; pos < label.size(); ++letters) {
    if (!isWordLetter(decodeUTF8(label, pos))) return false;
  }
  return letters >= 2;
}

// The end of the domain that starts at text[from], or nothing.
std::optional<std::size_t> domainEnd(std::string_view text, std::size_t from) {
  std::optional<std::size_t> end;
  std::size_t pos = from;
  bool firstLabel = true;
  for (;;) {
    const std::size_t labelStart = pos;
    std::size_t length = 0;
    while (pos < text.size() && isLabelChar(codeAt(text, pos, length))) pos += length;
    if (pos == labelStart) break;
    if (!firstLabel && isTopLevel(text.substr(labelStart, pos - labelStart))) end = pos;
    firstLabel = false;
    if (pos == text.size() || !isDomainDot(codeAt(text, pos, length))) break;
    pos += length;
  }
  return end;
}

// Whether the local part starting at text[local] is the user name (and
// password) of a web address: "//" before it, or before "name:" before it.
bool isUserInfo(std::string_view text, std::size_t local, std::size_t floor) {
  auto afterSlashes = [&](std::size_t at) {
    return at >= floor + 2 && text[at - 1] == '/' && text[at - 2] == '/';
  };
  if (afterSlashes(local)) return true;
  if (local == floor || text[local - 1] != ':') return false;
  std::size_t start = local - 1;
  while (start > floor) {
    std::size_t before = 0;
    if (!isLocalChar(codeBefore(text, start, floor, before))) break;
    start = before;
  }
  return afterSlashes(start);
}

// --- Numbers -------------------------------------------------------------

enum class GapMark : std::uint8_t { kSpace, kDash, kDot, kSlash, kOpen, kClose, kPlus, kNone };

GapMark gapMarkOf(char32_t c) {
  switch (c) {
    case ' ':
    case 0xA0:
    case 0x2009:
    case 0x202F:
    case 0x3000:
      return GapMark::kSpace;
    case '-':
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0xFF0D:
      return GapMark::kDash;
    case '.':
    case 0xFF0E:
      return GapMark::kDot;
    case '/':
    case 0xFF0F:
      return GapMark::kSlash;
    case '(':
    case 0xFF08:
      return GapMark::kOpen;
    case ')':
    case 0xFF09:
      return GapMark::kClose;
    case '+':
    case 0xFF0B:
      return GapMark::kPlus;
    default:
      return GapMark::kNone;
  }
}

// What joins a group of digits to the one before it: one to three marks,
// at most two spaces, one dash, dot or slash and one of each parenthesis.
struct Gap {
  int spaces = 0, puncts = 0, opens = 0, closes = 0;
  GapMark punct = GapMark::kNone;
  bool single() const { return spaces + puncts + opens + closes == 1; }
  // A card's groups are joined by one space or one hyphen each, the same
  // mark all along.
  GapMark cardJoin() const {
    if (!single()) return GapMark::kNone;
    return spaces == 1               ? GapMark::kSpace
           : punct == GapMark::kDash ? GapMark::kDash
                                     : GapMark::kNone;
  }
  bool hasSpace() const { return spaces > 0; }
  bool allowed() const { return spaces <= 2 && puncts <= 1 && opens <= 1 && closes <= 1; }
};

struct Group {
  std::size_t begin = 0, end = 0;  // bytes
  std::size_t firstDigit = 0, count = 0;
  Gap gap;  // before this group; empty for the first
};

struct NumberRun {
  std::size_t begin = 0, end = 0;  // with a leading "+" or "("
  std::vector<Group> groups;
  std::vector<std::uint8_t> digits;
};

// Reads into `run` the run of digit groups that starts at text[pos] (a
// digit, or "+" or "(" before one); false when none starts there.
bool readNumberRun(std::string_view text, std::size_t pos, NumberRun& run) {
  run.groups.clear();
  run.digits.clear();
  run.begin = pos;
  std::size_t length = 0;
  if (digitAt(text, pos, length) < 0) {
    GapMark m = gapMarkOf(codeAt(text, pos, length));
    if (m == GapMark::kPlus) {
      pos += length;
      if (digitAt(text, pos, length) < 0) m = gapMarkOf(codeAt(text, pos, length));
    }
    if (m == GapMark::kOpen) pos += length;
    if (m != GapMark::kPlus && m != GapMark::kOpen) return false;
    if (digitAt(text, pos, length) < 0) return false;
  }
  Gap gap;
  for (;;) {
    Group g;
    g.begin = pos;
    g.firstDigit = run.digits.size();
    g.gap = gap;
    for (int d; (d = digitAt(text, pos, length)) >= 0; pos += length) {
      run.digits.push_back(static_cast<std::uint8_t>(d));
    }
    g.end = pos;
    g.count = run.digits.size() - g.firstDigit;
    run.groups.push_back(g);
    run.end = pos;
    gap = Gap{};
    std::size_t next = pos;
    for (int marks = 0; marks < 3 && next < text.size(); ++marks) {
      const GapMark m = gapMarkOf(codeAt(text, next, length));
      if (m == GapMark::kSpace) {
        ++gap.spaces;
      } else if (m == GapMark::kOpen) {
        ++gap.opens;
      } else if (m == GapMark::kClose) {
        ++gap.closes;
      } else if (m == GapMark::kDash || m == GapMark::kDot || m == GapMark::kSlash) {
        ++gap.puncts;
        gap.punct = m;
      } else {
        break;
      }
      next += length;
      if (digitAt(text, next, length) >= 0) break;
    }
    if (next == pos || !gap.allowed() || digitAt(text, next, length) < 0) break;
    pos = next;
  }
  return true;
}

std::size_t valueOf(const NumberRun& run, const Group& g) {
  std::size_t v = 0;
  for (std::size_t k = 0; k < g.count && k < 6; ++k) v = v * 10 + run.digits[g.firstDigit + k];
  return v;
}

bool isYear(const NumberRun& run, const Group& g) {
  const std::size_t v = valueOf(run, g);
  return g.count == 4 && v >= 1900 && v <= 2099;
}

// Whether groups [first, last] of one word (no space inside) are not a
// phone number's digits: a date, a year or a range of years, a decimal,
// version or thousands number.
bool isOtherNumber(const NumberRun& run, std::size_t first, std::size_t last) {
  const Group* g = &run.groups[first];
  const std::size_t n = last - first + 1;
  if (n == 1) return isYear(run, g[0]);
  GapMark mark = g[1].gap.punct;
  for (std::size_t k = 1; k < n; ++k) {
    if (!g[k].gap.single() || g[k].gap.punct != mark) return false;
  }
  if (mark == GapMark::kNone) return false;
  auto day = [&](const Group& x) {
    return x.count <= 2 && valueOf(run, x) >= 1 && valueOf(run, x) <= 31;
  };
  auto month = [&](const Group& x) {
    return x.count <= 2 && valueOf(run, x) >= 1 && valueOf(run, x) <= 12;
  };
  if (n == 3) {
    if (g[0].count == 4 && month(g[1]) && day(g[2])) return true;
    if (day(g[0]) && day(g[1]) && (month(g[0]) || month(g[1])) &&
        (g[2].count == 4 || g[2].count == 2)) {
      return true;
    }
  }
  if (n == 2 && ((isYear(run, g[0]) && isYear(run, g[1])) || (month(g[0]) && g[1].count == 4))) {
    return true;
  }
  if (mark != GapMark::kDot) return false;
  if (n == 2) return true;  // a decimal number or a time
  bool thousands = g[0].count <= 3;
  for (std::size_t k = 0; k < n; ++k) {
    if (g[k].count == 1) return true;  // a version number
    if (k > 0 && g[k].count != 3) thousands = false;
  }
  return thousands;
}

bool isCurrencyCode(std::string_view word) {
  static constexpr std::array<std::string_view, 27> kCodes = {
      "AED", "AUD", "BRL", "CAD", "CHF", "CNY", "CZK", "DKK", "EUR",
      "GBP", "HKD", "HUF", "ILS", "INR", "JPY", "KRW", "MXN", "NOK",
      "NZD", "PLN", "RUB", "SAR", "SEK", "SGD", "TRY", "USD", "ZAR"};
  return std::find(kCodes.begin(), kCodes.end(), word) != kCodes.end();
}

// What stands around a candidate phone number in the text.
class Surroundings {
 public:
  Surroundings(std::string_view text, std::size_t begin, std::size_t end)
      : text_(text), begin_(begin), end_(end) {}

  // Whether the digits belong to something else, by what stands before
  // them and after them: a word, an address, a sum of money, a percentage,
  // an order number, a longer number.
  bool belongElsewhere(bool before, bool after) const {
    return (before && (touchesBefore() || moneyBefore() || orderNumber())) ||
           (after && (touchesAfter() || moneyAfter()));
  }

 private:
  char32_t before(std::size_t at, std::size_t& start) const {
    if (at == 0) {
      start = 0;
      return 0;
    }
    return codeBefore(text_, at, 0, start);
  }
  char32_t after(std::size_t at, std::size_t& next) const {
    if (at >= text_.size()) {
      next = at;
      return 0;
    }
    std::size_t length = 0;
    const char32_t c = codeAt(text_, at, length);
    next = at + length;
    return c;
  }
  bool digitBefore(std::size_t at) const {
    std::size_t start = 0;
    const char32_t c = before(at, start);
    return c != 0 && start < at && digitAt(text_, start, start) >= 0;
  }
  bool digitAfter(std::size_t at) const {
    std::size_t length = 0;
    return at < text_.size() && digitAt(text_, at, length) >= 0;
  }

  bool touchesBefore() const {
    std::size_t start = 0;
    const char32_t c = before(begin_, start);
    if (c == 0) return false;
    if (isWordLetter(c) || c == '_' || c == '@' || c == '#' || c == 0x2116 || c == '/' ||
        c == '\\' || isCurrencySign(c)) {
      return true;
    }
    return (c == '.' || c == ',' || c == ':' || c == '-') && digitBefore(start);
  }
  bool touchesAfter() const {
    std::size_t next = 0;
    const char32_t c = after(end_, next);
    if (c == 0) return false;
    if (isWordLetter(c) || c == '_' || c == '@' || c == '%' || c == 0x2030 || c == 0xB0 ||
        isCurrencySign(c)) {
      return true;
    }
    return (c == '.' || c == ',' || c == ':') && digitAfter(next);
  }

  // The word of ASCII letters that ends at `at`, after one space at most.
  std::string_view wordBefore(std::size_t at) const {
    if (at > 0 && text_[at - 1] == ' ') --at;
    std::size_t start = at;
    while (start > 0 && at - start < 4 && isAsciiLetter(text_[start - 1])) --start;
    return text_.substr(start, at - start);
  }
  std::string_view wordAfter(std::size_t at) const {
    if (at < text_.size() && text_[at] == ' ') ++at;
    std::size_t end = at;
    while (end < text_.size() && end - at < 4 && isAsciiLetter(text_[end])) ++end;
    return text_.substr(at, end - at);
  }
  bool moneyBefore() const {
    std::size_t at = begin_;
    if (at > 0 && text_[at - 1] == ' ') --at;
    return isCurrencySign(before(at, at)) || isCurrencyCode(wordBefore(begin_));
  }
  bool moneyAfter() const {
    std::size_t next = 0;
    const std::size_t at = end_ < text_.size() && text_[end_] == ' ' ? end_ + 1 : end_;
    return isCurrencySign(after(at, next)) || isCurrencyCode(wordAfter(end_));
  }
  bool orderNumber() const {
    std::size_t at = begin_;
    while (at > 0 && begin_ - at < 2 && text_[at - 1] == ' ') --at;
    std::size_t start = 0;
    const char32_t c = before(at, start);
    if (c == '#' || c == 0x2116) return true;
    if (c != '.' || start < 2) return false;
    const std::string_view word = text_.substr(start - 2, 2);
    const bool alone = start == 2 || !isAsciiLetter(text_[start - 3]);
    return alone && (equalsNoCase(word, "no") || equalsNoCase(word, "nr"));
  }

  std::string_view text_;
  std::size_t begin_, end_;
};

class NumberFinder {
 public:
  NumberFinder(std::string_view text, const NumberRun& run, std::vector<DetailSpan>& out)
      : text_(text), run_(run), out_(out) {}

  // Cards first, then phone numbers in the digits between them.
  void find(bool phones, bool cards) {
    const std::vector<Group>& g = run_.groups;
    std::size_t segment = 0;
    for (std::size_t s = 0; s < g.size();) {
      const std::optional<std::size_t> last = cards ? cardFrom(s) : std::nullopt;
      if (!last) {
        ++s;
        continue;
      }
      if (phones && s > segment) phonesIn(segment, s - 1);
      out_.push_back({g[s].begin, g[*last].end, DetailKind::kCard});
      s = segment = *last + 1;
    }
    if (phones && segment < g.size()) phonesIn(segment, g.size() - 1);
  }

 private:
  // The last group of the longest card that starts at group `s`.
  std::optional<std::size_t> cardFrom(std::size_t s) const {
    const std::vector<Group>& g = run_.groups;
    std::optional<std::size_t> best;
    std::size_t count = 0;
    for (std::size_t e = s; e < g.size(); ++e) {
      const GapMark join = e > s ? g[e].gap.cardJoin() : GapMark::kNone;
      if (e > s && (join == GapMark::kNone || (e > s + 1 && join != g[s + 1].gap.cardJoin()))) {
        break;
      }
      count += g[e].count;
      if (count > 19) break;
      if (count >= 13 && passesLuhn(&run_.digits[g[s].firstDigit], count)) best = e;
    }
    return best;
  }

  // The phone numbers in groups [first, last]: the words (groups without a
  // space between them) that are other numbers split it, and the rest is
  // taken in pieces of whole words of at most 15 digits. Groups of more
  // digits joined by nothing but single spaces are one long number.
  void phonesIn(std::size_t first, std::size_t last) {
    const std::vector<Group>& g = run_.groups;
    if (spacedLongNumber(first, last)) return;
    std::size_t piece = first, pieceDigits = 0;
    for (std::size_t w = first; w <= last;) {
      std::size_t end = w, digits = g[w].count;
      while (end < last && !g[end + 1].gap.hasSpace()) digits += g[++end].count;
      if (isOtherNumber(run_, w, end)) {
        phoneIn(piece, w, pieceDigits);
        piece = end + 1;
        pieceDigits = 0;
      } else if (pieceDigits + digits > 15) {
        phoneIn(piece, w, pieceDigits);
        piece = digits > 15 ? end + 1 : w;
        pieceDigits = digits > 15 ? 0 : digits;
      } else {
        pieceDigits += digits;
      }
      w = end + 1;
    }
    phoneIn(piece, last + 1, pieceDigits);
  }

  // Groups [first, end) as a phone number, when they make one.
  void phoneIn(std::size_t first, std::size_t end, std::size_t digits) {
    if (first >= end || digits < 7) return;
    const std::vector<Group>& g = run_.groups;
    const std::size_t last = end - 1;
    if (spacedThousands(first, last)) return;
    const std::size_t begin = first == 0 ? run_.begin : g[first].begin;
    // Inside a run, what stands beside a piece is more of the run.
    if (Surroundings(text_, begin, g[last].end).belongElsewhere(first == 0, last + 1 == g.size())) {
      return;
    }
    out_.push_back({begin, g[last].end, DetailKind::kPhone});
  }

  bool spacedLongNumber(std::size_t first, std::size_t last) const {
    const std::vector<Group>& g = run_.groups;
    std::size_t digits = g[first].count;
    for (std::size_t k = first + 1; k <= last; ++k) {
      if (g[k].gap.cardJoin() != GapMark::kSpace) return false;
      digits += g[k].count;
    }
    return digits > 15;
  }

  // "1 234 567", "12 345 678": a number with its thousands spaced apart.
  bool spacedThousands(std::size_t first, std::size_t last) const {
    const std::vector<Group>& g = run_.groups;
    if (last - first < 2 || g[first].count > 2 || (first == 0 && run_.begin != g[0].begin)) {
      return false;
    }
    for (std::size_t k = first + 1; k <= last; ++k) {
      if (g[k].count != 3 || !g[k].gap.single() || !g[k].gap.hasSpace()) return false;
    }
    return true;
  }

  std::string_view text_;
  const NumberRun& run_;
  std::vector<DetailSpan>& out_;
};

// --- IBANs ---------------------------------------------------------------

bool isIbanChar(char c) { return isAsciiLetterOrDigit(c); }

bool passesMod97(std::string_view text, std::size_t begin, std::size_t end) {
  std::string chars;
  for (std::size_t k = begin; k < end; ++k) {
    if (text[k] != ' ') chars += text[k];
  }
  std::rotate(chars.begin(), chars.begin() + 4, chars.end());
  unsigned remainder = 0;
  for (char c : chars) {
    if (isAsciiDigit(c)) {
      remainder = (remainder * 10 + (c - '0')) % 97;
    } else {
      const unsigned value = static_cast<unsigned>(c >= 'a' ? c - 'a' : c - 'A') + 10;
      remainder = (remainder * 100 + value) % 97;
    }
  }
  return remainder == 1;
}

// The IBAN that starts at text[i] (two letters, then the two digits that
// start a number run), added to `out`; where it ends, or nothing.
std::optional<std::size_t> ibanAt(std::string_view text, std::size_t i,
                                  std::vector<DetailSpan>& out) {
  std::size_t pos = i;
  while (pos < text.size() && isIbanChar(text[pos])) ++pos;
  // Where the IBAN could end, and how many characters it has by then: one
  // group of them all, or groups of four and a shorter last one.
  std::vector<std::pair<std::size_t, std::size_t>> ends;
  if (pos - i >= 15) {
    ends.emplace_back(pos, pos - i);
  } else if (pos - i == 4) {
    std::size_t count = 4;
    while (pos + 1 < text.size() && text[pos] == ' ' && isIbanChar(text[pos + 1])) {
      std::size_t end = pos + 1;
      while (end < text.size() && isIbanChar(text[end])) ++end;
      const std::size_t group = end - pos - 1;
      if (group > 4) break;
      count += group;
      ends.emplace_back(end, count);
      pos = end;
      if (group < 4) break;
    }
  }
  for (auto e = ends.rbegin(); e != ends.rend(); ++e) {
    if (e->second >= 15 && e->second <= 34 && passesMod97(text, i, e->first)) {
      out.push_back({i, e->first, DetailKind::kIban});
      return e->first;
    }
  }
  return std::nullopt;
}

bool startsIban(std::string_view text, std::size_t digit) {
  return digit >= 2 && digit + 1 < text.size() && isAsciiDigit(text[digit]) &&
         isAsciiDigit(text[digit + 1]) && isAsciiLetter(text[digit - 1]) &&
         isAsciiLetter(text[digit - 2]) && (digit == 2 || !isIbanChar(text[digit - 3]));
}

// Skips eight bytes at a time while none of them can start a number: an
// ASCII digit, "(", "+" (and the ")" and "*" between them), or the first
// byte of another script's digit or of a full-width sign.
std::size_t skipToNumber(std::string_view text, std::size_t pos) {
  for (; pos + 8 <= text.size(); pos += 8) {
    const std::uint64_t w = loadWord(text.data() + pos);
    if (bytesInRange(w, '0', '9') | bytesInRange(w, '(', '+')) break;
    if (anyNonASCII(w) &&
        (anyByteIs(w, 0xD9) | anyByteIs(w, 0xDB) | anyByteIs(w, 0xE0) | anyByteIs(w, 0xEF))) {
      break;
    }
  }
  return pos;
}

}  // namespace

int digitAt(std::string_view text, std::size_t pos, std::size_t& length) {
  if (pos >= text.size()) return -1;
  const auto at = [&](std::size_t k) {
    return pos + k < text.size() ? static_cast<unsigned char>(text[pos + k]) : 0u;
  };
  const unsigned c = at(0);
  if (c >= '0' && c <= '9') {
    length = 1;
    return static_cast<int>(c - '0');
  }
  if (c < 0xD9) return -1;
  const unsigned d = at(1);
  if (c == 0xD9 && d >= 0xA0 && d <= 0xA9) {  // Arabic-Indic
    length = 2;
    return static_cast<int>(d - 0xA0);
  }
  if (c == 0xDB && d >= 0xB0 && d <= 0xB9) {  // Persian
    length = 2;
    return static_cast<int>(d - 0xB0);
  }
  const unsigned e = at(2);
  if (c == 0xE0 && d == 0xA5 && e >= 0xA6 && e <= 0xAF) {  // Devanagari
    length = 3;
    return static_cast<int>(e - 0xA6);
  }
  if (c == 0xEF && d == 0xBC && e >= 0x90 && e <= 0x99) {  // full width
    length = 3;
    return static_cast<int>(e - 0x90);
  }
  return -1;
}

bool passesLuhn(const std::uint8_t* digits, std::size_t count) {
  unsigned sum = 0;
  for (std::size_t k = 0; k < count; ++k) {
    unsigned d = digits[count - 1 - k];
    if (k % 2 == 1) d = d * 2 > 9 ? d * 2 - 9 : d * 2;
    sum += d;
  }
  return sum % 10 == 0;
}

void findEmails(std::string_view text, std::vector<DetailSpan>& out) {
  std::size_t floor = 0;
  // Each "@", and each "%40" that stands for one in a link ("mailto:
  // ann%40example.com", "?to=ann%40example.com").
  // The next of each at or after where the search is.
  std::size_t nextAt = text.find('@'), nextEncoded = text.find("%40");
  const auto next = [&](std::size_t from) {
    if (nextAt != std::string_view::npos && nextAt < from) nextAt = text.find('@', from);
    if (nextEncoded != std::string_view::npos && nextEncoded < from)
      nextEncoded = text.find("%40", from);
    return std::min(nextAt, nextEncoded);
  };
  // The last "%40" that started no domain, and where its local part began:
  // a local part read back to it begins there too, so a long run of local
  // characters with many "%40" in it is read once, not once for each.
  std::size_t lastEncoded = std::string_view::npos, lastEncodedLocal = 0;
  for (std::size_t at = next(0); at != std::string_view::npos; at = next(at + 1)) {
    const bool encoded = at == nextEncoded;
    // An address never holds "..", and starts with a letter or digit.
    std::size_t local = at;
    while (local > floor) {
      if (local == lastEncoded) {
        local = lastEncodedLocal;
        break;
      }
      std::size_t start = 0;
      const char32_t c = codeBefore(text, local, floor, start);
      if (!isLocalChar(c) || (c == '.' && start > floor && text[start - 1] == '.')) break;
      local = start;
    }
    const std::size_t localFloor = floor;
    if (!encoded) floor = at + 1;  // a "%40" that starts no domain may be in a local part
    std::size_t length = 0;
    while (local < at && !isWordLetter(codeAt(text, local, length)) && !isAsciiDigit(text[local])) {
      local += length;
    }
    if (encoded) {
      lastEncoded = at;
      lastEncodedLocal = local;
    }
    // A web address's user name ends at a real "@"; an encoded one is part
    // of it ("https://ann%40example.com@host/": the user name is an address).
    if (local == at || (!encoded && isUserInfo(text, local, localFloor))) continue;
    if (const std::optional<std::size_t> end = domainEnd(text, at + (encoded ? 3 : 1))) {
      out.push_back({local, *end, DetailKind::kEmail});
      floor = *end;
      at = *end - 1;
    }
  }
}

void findNumbers(std::string_view text, const NumberKinds& kinds, std::vector<DetailSpan>& out) {
  if (!kinds.phones && !kinds.cards && !kinds.ibans) return;
  NumberRun run;  // one for the text, its room kept from run to run
  for (std::size_t pos = 0; (pos = skipToNumber(text, pos)) < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[pos]);
    const bool mayStart =
        isAsciiDigit(c) || c == '+' || c == '(' || c == 0xD9 || c == 0xDB || c == 0xE0 || c == 0xEF;
    if (!mayStart || !readNumberRun(text, pos, run)) {
      ++pos;  // a continuation byte never starts a digit, so stepping a byte is safe
      continue;
    }
    if (kinds.ibans && startsIban(text, pos)) {
      if (const std::optional<std::size_t> end = ibanAt(text, pos - 2, out)) {
        pos = *end;
        continue;
      }
    }
    if (run.digits.size() >= 7 && (kinds.phones || kinds.cards)) {
      NumberFinder(text, run, out).find(kinds.phones, kinds.cards);
    }
    pos = run.end;
  }
}

}  // namespace murmuro
