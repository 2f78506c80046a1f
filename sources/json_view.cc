#include "sources/json_view.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "base/json_text.h"
#include "base/utf8.h"
#include "base/word_bytes.h"

namespace murmuro {

const JsonNode JsonView::kNullNode;

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isControlKept(char32_t cp) { return cp == '\t' || cp == '\n'; }

// A single pass over the reply's bytes in the grammar of RFC 8259, building
// the nodes as it goes. Texts are decoded into the bytes they were read
// from, so `text` must stay where it is while the nodes refer to it.
class Reader {
 public:
  Reader(std::string& text, std::vector<JsonNode>& nodes)
      : p_(text.data()), end_(text.data() + text.size()), nodes_(nodes) {}

  bool readDocument() {
    // A byte order mark is skipped, as the library's reader does.
    if (end_ - p_ >= 3 && p_[0] == '\xEF' && p_[1] == '\xBB' && p_[2] == '\xBF') p_ += 3;
    skipSpace();
    if (!readValue(0)) return false;
    skipSpace();
    // The library's reader takes a NUL byte between tokens for the end of
    // the input, so whatever follows one after the value is not read.
    return p_ == end_ || *p_ == '\0';
  }

 private:
  void skipSpace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool literal(std::string_view word) {
    if (static_cast<std::size_t>(end_ - p_) < word.size() ||
        std::string_view(p_, word.size()) != word) {
      return false;
    }
    p_ += word.size();
    return true;
  }

  std::size_t add(JsonKind kind) {
    nodes_.push_back(JsonNode{});
    nodes_.back().kind = kind;
    return nodes_.size() - 1;
  }

  bool readValue(int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return readContainer(JsonKind::kObject, depth + 1);
      case '[':
        return readContainer(JsonKind::kArray, depth + 1);
      case '"':
        return readString();
      case 't':
        if (!literal("true")) return false;
        nodes_[add(JsonKind::kBoolean)].flag = true;
        return true;
      case 'f':
        if (!literal("false")) return false;
        add(JsonKind::kBoolean);
        return true;
      case 'n':
        if (!literal("null")) return false;
        add(JsonKind::kNull);
        return true;
      default:
        return readNumber();
    }
  }

  // An array or an object from its opening bracket: its entries (values,
  // or names and their values) apart by commas, up to its closing bracket.
  bool readContainer(JsonKind kind, int depth) {
    if (depth > kMaxJSONDepth) return false;
    const char closer = kind == JsonKind::kArray ? ']' : '}';
    const std::size_t at = add(kind);
    ++p_;
    skipSpace();
    std::uint32_t count = 0;
    if (p_ < end_ && *p_ == closer) {
      ++p_;
    } else {
      while (true) {
        skipSpace();
        if (kind == JsonKind::kObject && !readName()) return false;
        if (!readValue(depth)) return false;
        ++count;
        skipSpace();
        if (p_ == end_) return false;
        if (*p_ == closer) {
          ++p_;
          break;
        }
        if (*p_++ != ',') return false;
      }
    }
    nodes_[at].span = static_cast<std::uint32_t>(nodes_.size() - at);
    nodes_[at].count = count;
    return true;
  }

  // A member's name and the colon after it.
  bool readName() {
    if (p_ == end_ || *p_ != '"' || !readString()) return false;
    skipSpace();
    if (p_ == end_ || *p_++ != ':') return false;
    skipSpace();
    return true;
  }

  // Four hex digits after "\u".
  bool hex4(char32_t& out) {
    if (end_ - p_ < 4) return false;
    out = 0;
    for (int i = 0; i < 4; ++i) {
      const int v = hexValue(p_[i]);
      if (v < 0) return false;
      out = out << 4 | static_cast<char32_t>(v);
    }
    p_ += 4;
    return true;
  }

  // The character of a surrogate escape `first` just read: with the low
  // half escaped right after it, the pair's character; a half alone (what
  // a service makes when it cuts a string inside an emoji) is U+FFFD, and
  // an escape after it that is no low half is left to be read on its own.
  char32_t surrogatePair(char32_t first) {
    if (first >= 0xDC00) return 0xFFFD;
    char* const save = p_;
    char32_t low;
    if (end_ - p_ >= 2 && p_[0] == '\\' && p_[1] == 'u') {
      p_ += 2;
      if (hex4(low) && low >= 0xDC00 && low <= 0xDFFF)
        return 0x10000 + ((first - 0xD800) << 10) + (low - 0xDC00);
    }
    p_ = save;
    return 0xFFFD;
  }

  // Moves past the bytes of a text that need no attention: all but the
  // quote, the backslash and the C0 controls. Eight at a time while none
  // of them is among the eight, most of a long text.
  void skipPlainText() {
    while (end_ - p_ >= 8) {
      const std::uint64_t w = loadWord(p_);
      if (anyByteIs(w, '"') | anyByteIs(w, '\\') | anyByteBelow(w, 0x20)) break;
      p_ += 8;
    }
    while (p_ < end_ && *p_ != '"' && *p_ != '\\' && static_cast<unsigned char>(*p_) >= 0x20) ++p_;
  }

  // A text from its opening quote. Plain bytes are skipped over; from the
  // first escape on, the decoded text is written behind the read position,
  // each escape decoded and each run of plain bytes moved whole.
  bool readString() {
    ++p_;
    char* const start = p_;
    skipPlainText();
    char* out = p_;
    bool controls = false;
    while (true) {
      // Here p_ is at the end, a quote, a control or a backslash.
      if (p_ == end_ || static_cast<unsigned char>(*p_) < 0x20) return false;
      if (*p_ == '"') break;
      if (++p_ == end_) return false;
      const char e = *p_++;
      char32_t cp;
      switch (e) {
        case '"':
        case '\\':
        case '/':
          cp = static_cast<unsigned char>(e);
          break;
        case 'b':
          cp = '\b';
          break;
        case 'f':
          cp = '\f';
          break;
        case 'n':
          cp = '\n';
          break;
        case 'r':
          cp = '\r';
          break;
        case 't':
          cp = '\t';
          break;
        case 'u': {
          if (!hex4(cp)) return false;
          if (cp >= 0xD800 && cp <= 0xDFFF) cp = surrogatePair(cp);
          break;
        }
        default:
          return false;
      }
      if (cp < 0x20 && !isControlKept(cp)) controls = true;
      encoded_.clear();
      appendUTF8(encoded_, cp);
      out = std::copy(encoded_.begin(), encoded_.end(), out);
      char* const run = p_;
      skipPlainText();
      out = std::copy(run, p_, out);  // never ahead of the run it copies
    }
    ++p_;  // the closing quote
    JsonNode& node = nodes_[add(JsonKind::kString)];
    node.data = start;
    node.length = static_cast<std::uint32_t>(out - start);
    node.flag = controls;
    return true;
  }

  // The number grammar of RFC 8259; a value beyond a double's range makes
  // the reply unreadable, as it does for the library's reader.
  bool readNumber() {
    const char* const start = p_;
    if (p_ < end_ && *p_ == '-') ++p_;
    if (p_ == end_ || !isDigit(*p_)) return false;
    if (*p_ == '0') {
      ++p_;
    } else {
      while (p_ < end_ && isDigit(*p_)) ++p_;
    }
    bool whole = true;
    if (p_ < end_ && *p_ == '.') {
      whole = false;
      ++p_;
      if (p_ == end_ || !isDigit(*p_)) return false;
      while (p_ < end_ && isDigit(*p_)) ++p_;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      whole = false;
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (p_ == end_ || !isDigit(*p_)) return false;
      while (p_ < end_ && isDigit(*p_)) ++p_;
    }
    JsonNode& node = nodes_[add(JsonKind::kNumber)];
    node.data = start;
    node.length = static_cast<std::uint32_t>(p_ - start);
    node.flag = whole && fitsWhole(std::string_view(start, p_ - start));
    return node.flag || std::isfinite(JsonView(&node).number());
  }

  static bool fitsWhole(std::string_view token) {
    const char* first = token.data();
    const char* last = first + token.size();
    if (token.front() == '-') {
      std::int64_t v;
      auto [ptr, ec] = std::from_chars(first, last, v);
      return ec == std::errc() && ptr == last;
    }
    std::uint64_t v;
    auto [ptr, ec] = std::from_chars(first, last, v);
    return ec == std::errc() && ptr == last;
  }

  char* p_;
  char* const end_;
  std::vector<JsonNode>& nodes_;
  std::string encoded_;  // one escaped character as UTF-8
};

}  // namespace

std::string_view JsonView::text() const {
  if (!isString()) return {};
  return std::string_view(n_->data, n_->length);
}

std::string_view JsonView::numberToken() const {
  if (!isNumber()) return {};
  return std::string_view(n_->data, n_->length);
}

double JsonView::number() const {
  if (!isNumber()) return 0;
  // The token is followed by a byte that cannot continue a number (or by
  // the reply's terminating NUL), so strtod reads exactly the token, with
  // the rounding the library's reader gives it.
  return std::strtod(n_->data, nullptr);
}

bool JsonView::isWholeNumber() const { return isNumber() && n_->flag; }

const JsonNode* JsonView::find(std::string_view name) const {
  if (!isObject()) return nullptr;
  const JsonNode* found = nullptr;
  const JsonNode* at = n_ + 1;
  for (std::uint32_t i = 0; i < n_->count; ++i) {
    const JsonNode* value = at + 1;
    if (std::string_view(at->data, at->length) == name) found = value;
    at = value + value->span;
  }
  return found;
}

JsonView JsonView::member(std::string_view name) const {
  const JsonNode* found = find(name);
  return found ? JsonView(found) : JsonView();
}

std::vector<std::pair<std::string_view, JsonView>> JsonView::membersByName() const {
  std::vector<std::pair<std::string_view, JsonView>> members;
  if (!isObject()) return members;
  const JsonNode* at = n_ + 1;
  for (std::uint32_t i = 0; i < n_->count; ++i) {
    const JsonNode* value = at + 1;
    members.emplace_back(std::string_view(at->data, at->length), JsonView(value));
    at = value + value->span;
  }
  // Stable, so that of equal names the last one given ends up last.
  std::stable_sort(members.begin(), members.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<std::pair<std::string_view, JsonView>> unique;
  for (std::size_t i = 0; i < members.size(); ++i) {
    if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
    unique.push_back(members[i]);
  }
  return unique;
}

std::optional<JsonReply> JsonReply::read(std::string text) {
  auto data = std::make_unique<Data>();
  data->text = isValidUTF8(text) ? std::move(text) : repairedUTF8(text);
  Reader reader(data->text, data->nodes);
  if (!reader.readDocument()) return std::nullopt;
  return JsonReply(std::move(data));
}

}  // namespace murmuro
