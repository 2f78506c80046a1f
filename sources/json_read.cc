#include "sources/json_read.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

#include "base/utf8.h"

namespace murmuro {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A service's text as the items hold it: the C0 controls other than tab
// and line feed (a NUL among them) dropped, so that one stray character does
// not cost the whole text. A view of the reply when there are none, else a
// cleaned copy in `scratch`.
std::string_view cleanText(JsonView value, std::string& scratch) {
  if (!value.textHasControls()) return value.text();
  scratch = value.text();
  std::erase_if(scratch, [](char c) {
    return static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n';
  });
  return scratch;
}

// The shortest decimal that reads back as x, never in exponent form.
std::string decimalText(double x) {
  if (x == 0) return "0";  // also -0
  char buf[400];           // enough for any finite double in fixed notation
  auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

// A cursor over a text for the strict date-time grammar of parseTime.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  bool atEnd() const { return pos_ == s_.size(); }
  bool peek(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
  bool take(char c) {
    if (!peek(c)) return false;
    ++pos_;
    return true;
  }
  // Exactly `n` digits.
  bool digits(int n, int& out) {
    out = 0;
    for (int i = 0; i < n; ++i) {
      if (pos_ >= s_.size() || !isDigit(s_[pos_])) return false;
      out = out * 10 + (s_[pos_++] - '0');
    }
    return true;
  }
  // One or two digits.
  bool shortNumber(int& out) {
    if (!digits(1, out)) return false;
    int next;
    std::size_t save = pos_;
    if (digits(1, next)) {
      out = out * 10 + next;
    } else {
      pos_ = save;
    }
    return true;
  }
  // "." or "," and one or more digits, as nanoseconds (digits past the ninth
  // are dropped). Absent leaves nanos at 0 and succeeds; a separator without
  // digits fails.
  bool fraction(int& nanos) {
    nanos = 0;
    if (!take('.') && !take(',')) return true;
    int count = 0;
    while (pos_ < s_.size() && isDigit(s_[pos_])) {
      if (count < 9) nanos = nanos * 10 + (s_[pos_] - '0');
      ++count;
      ++pos_;
    }
    for (int i = count; i < 9; ++i) nanos *= 10;
    return count > 0;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;
};

// Optional sign, digits with an optional fraction, optional exponent, and
// nothing else.
bool isDecimalNumber(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t intDigits = 0, fracDigits = 0;
  while (i < s.size() && isDigit(s[i])) ++i, ++intDigits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && isDigit(s[i])) ++i, ++fracDigits;
  }
  if (intDigits + fracDigits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t expDigits = 0;
    while (i < s.size() && isDigit(s[i])) ++i, ++expDigits;
    if (expDigits == 0) return false;
  }
  return i == s.size();
}

std::optional<Timestamp> epochIfPositive(double x) {
  if (!(x > 0)) return std::nullopt;
  Timestamp t = timeFromEpoch(x);
  if (t.isZero()) return std::nullopt;
  return t;
}

// `s` with every "**" removed, left to right, in one pass (erasing them one
// by one was quadratic on long lines of marks).
std::string withoutBoldMarks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '*' && i + 1 < s.size() && s[i + 1] == '*') {
      ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The text asString gives, viewed where it lies when it needs no change;
// `scratch` holds it otherwise.
std::string_view textOf(JsonView value, std::string& scratch) {
  switch (value.kind()) {
    case JsonKind::kString:
      return cleanText(value, scratch);
    case JsonKind::kBoolean:
      return value.boolean() ? "true" : "false";
    case JsonKind::kNumber:
      if (value.isWholeNumber()) {
        // As written, but for "-0".
        std::string_view token = value.numberToken();
        return token == "-0" ? "0" : token;
      }
      scratch = decimalText(value.number());
      return scratch;
    default:
      return {};
  }
}

}  // namespace

std::optional<Timestamp> parseDateTimeText(std::string_view s) {
  Scanner in(s);
  int year, month, day;
  if (!in.digits(4, year) || !in.take('-') || !in.digits(2, month) || !in.take('-') ||
      !in.digits(2, day) || !isValidDate(year, month, day)) {
    return std::nullopt;
  }
  if (in.atEnd()) return fromCivil(year, month, day, 0, 0, 0, 0, 0);

  bool withT = in.take('T');
  if (!withT && !in.take(' ')) return std::nullopt;
  int hour, minute;
  if (!in.shortNumber(hour) || !in.take(':') || !in.digits(2, minute) || hour > 23 || minute > 59) {
    return std::nullopt;
  }
  if (in.atEnd()) {
    // Hours and minutes alone only come with the letter T.
    if (!withT) return std::nullopt;
    return fromCivil(year, month, day, hour, minute, 0, 0, 0);
  }
  int second, nanos;
  if (!in.take(':') || !in.digits(2, second) || second > 59 || !in.fraction(nanos)) {
    return std::nullopt;
  }
  int offset = 0;
  if (in.take('Z')) {
    offset = 0;
  } else if (in.peek('+') || in.peek('-')) {
    int sign = in.take('-') ? -1 : (in.take('+'), 1);
    int oh, om;
    if (!in.digits(2, oh) || !in.take(':') || !in.digits(2, om) || oh > 23 || om > 59) {
      return std::nullopt;
    }
    offset = sign * (oh * 3600 + om * 60);
  }
  if (!in.atEnd()) return std::nullopt;
  return fromCivil(year, month, day, hour, minute, second, nanos, offset);
}

std::string asString(JsonView value) {
  std::string scratch;
  std::string_view text = textOf(value, scratch);
  if (text.data() == scratch.data()) return scratch;
  return std::string(text);
}

JsonView memberAt(JsonView value, std::string_view p) {
  while (true) {
    std::size_t dot = p.find('.');
    value = value.member(p.substr(0, dot));
    if (dot == std::string_view::npos || value.isNull()) return value;
    p.remove_prefix(dot + 1);
  }
}

std::string firstString(JsonView value, Paths paths) {
  std::string scratch;
  for (std::string_view p : paths) {
    std::string_view trimmed = trimSpace(textOf(memberAt(value, p), scratch));
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::string();
}

std::optional<JsonView> firstArray(JsonView value, Paths paths) {
  for (std::string_view p : paths) {
    JsonView v = memberAt(value, p);
    if (v.isArray()) return v;
  }
  return std::nullopt;
}

Timestamp timeFromEpoch(double x) {
  // Years 1 to 9999 keep every conversion below well inside 64 bits.
  constexpr double kMinSeconds = -62135596800.0;  // 0001-01-01
  constexpr double kMaxSeconds = 253402300799.0;  // 9999-12-31T23:59:59
  if (!std::isfinite(x)) return Timestamp{};
  std::int64_t seconds;
  std::int64_t nanos = 0;
  if (x > 1e12) {
    double ms = std::trunc(x);
    if (ms / 1000 > kMaxSeconds) return Timestamp{};
    auto whole = static_cast<std::int64_t>(ms);
    seconds = whole / 1000;
    nanos = whole % 1000 * 1000000;
  } else {
    double s = std::trunc(x);
    if (s < kMinSeconds || s > kMaxSeconds) return Timestamp{};
    seconds = static_cast<std::int64_t>(s);
  }
  Timestamp t;
  t.unixSeconds = seconds;
  t.nanos = static_cast<std::int32_t>(nanos);
  return inLocalZone(t);
}

std::optional<Timestamp> parseTime(JsonView value) {
  if (value.isNumber()) return epochIfPositive(value.number());
  if (!value.isString()) return std::nullopt;
  const std::string_view raw = value.text();
  if (raw.find('\0') != std::string_view::npos) return std::nullopt;
  std::string_view s = trimSpace(raw);
  if (s.empty()) return std::nullopt;
  if (isDecimalNumber(s)) return epochIfPositive(std::strtod(std::string(s).c_str(), nullptr));
  return parseDateTimeText(s);
}

std::optional<Timestamp> firstTime(JsonView value, Paths paths) {
  for (std::string_view p : paths) {
    if (auto t = parseTime(memberAt(value, p))) return t;
  }
  return std::nullopt;
}

Item itemFrom(JsonView value, const ItemHead& head) {
  Item item;
  item.source = head.source;
  item.kind = head.kind;
  item.key = head.keyPrefix;
  if (!value.isObject()) return item;
  item.id = firstString(value, head.idPaths);
  item.key += item.id;
  item.start = firstTime(value, head.startPaths).value_or(Timestamp{});
  return item;
}

bool inRange(const Timestamp& t, const Timestamp& from, const Timestamp& to) {
  return !(t < from) && t < to;
}

std::string titleFrom(std::string_view text, std::string_view fallback) {
  constexpr std::size_t kMaxTitle = 70;
  constexpr std::size_t kEarliestCut = 41;
  std::string_view rest = trimSpace(text);
  while (true) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);

    std::u32string cps = toCodePoints(line);
    std::size_t start = 0;
    while (start < cps.size() &&
           std::u32string_view(U"#*->\u2022 ").find(cps[start]) != std::u32string_view::npos) {
      ++start;
    }
    std::string stripped =
        withoutBoldMarks(trimSpace(fromCodePoints(std::u32string_view(cps).substr(start))));
    if (!stripped.empty()) {
      cps = toCodePoints(stripped);
      if (cps.size() <= kMaxTitle) return stripped;
      std::size_t cut = kMaxTitle;
      for (std::size_t i = kMaxTitle; i >= kEarliestCut; --i) {
        if (cps[i] == U' ') {
          cut = i;
          break;
        }
      }
      cps.resize(cut);
      while (!cps.empty() &&
             std::u32string_view(U" ,.;:").find(cps.back()) != std::u32string_view::npos) {
        cps.pop_back();
      }
      return fromCodePoints(cps) + "\u2026";
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return std::string(fallback);
}

std::string actionText(JsonView value) {
  if (value.isString()) {
    std::string scratch;
    return std::string(trimSpace(textOf(value, scratch)));
  }
  return firstString(value, {"text", "title", "label", "task", "description", "content", "name"});
}

}  // namespace murmuro
