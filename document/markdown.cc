#include "document/markdown.h"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/ascii.h"
#include "base/utf8.h"

namespace murmuro {
namespace {

// Everything below works on the bytes of text that is valid UTF-8 (the
// entry points make it so once), which keeps the code points whole: every
// mark of the patterns is ASCII but the bullet "\u2022", matched as its three
// bytes, and a byte at or above 0x80 belongs to a character beyond ASCII,
// so no cut at a mark can split a sequence. The matchers are hand-written
// and never back-track more than a constant amount, which keeps every input
// linear.
using View = std::string_view;

constexpr std::size_t npos = View::npos;
constexpr View kBullet = "\u2022";

// "\s" of the patterns: ASCII white space only.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// `text` itself when it is valid UTF-8, else its repaired copy in `storage`.
View validText(View text, std::string& storage) {
  if (isValidUTF8(text)) return text;
  storage = validUTF8(text);
  return storage;
}

std::size_t skipSpaces(View s, std::size_t i) {
  while (i < s.size() && isSpace(s[i])) ++i;
  return i;
}

// heading: ^(#{1,6})\s+(.*?)\s*#*\s*$
// The lazy text leaves the longest tail of the form \s*#*\s* to the closing
// marks, so it is found by stripping that tail from the right.
struct Heading {
  int marks;
  View text;
};
std::optional<Heading> matchHeading(View m) {
  std::size_t k = 0;
  while (k < m.size() && m[k] == '#') ++k;
  if (k == 0 || k > 6 || k == m.size() || !isSpace(m[k])) return std::nullopt;
  std::size_t start = skipSpaces(m, k);
  std::size_t end = m.size();
  while (end > start && isSpace(m[end - 1])) --end;
  while (end > start && m[end - 1] == '#') --end;
  while (end > start && isSpace(m[end - 1])) --end;
  return Heading{static_cast<int>(k), m.substr(start, end - start)};
}

struct ListLine {
  View indent;
  View text;
  int num = 0;
};

// bullet line: ^(\s*)[-*+•]\s+(.*)$
std::optional<ListLine> matchBullet(View line) {
  std::size_t i = skipSpaces(line, 0);
  if (i == line.size()) return std::nullopt;
  const char c = line[i];
  const std::size_t mark = c == '-' || c == '*' || c == '+'      ? 1
                           : line.substr(i).starts_with(kBullet) ? kBullet.size()
                                                                 : 0;
  if (mark == 0) return std::nullopt;
  const std::size_t after = i + mark;
  if (after == line.size() || !isSpace(line[after])) return std::nullopt;
  return ListLine{line.substr(0, i), line.substr(skipSpaces(line, after)), 0};
}

// numbered line: ^(\s*)(\d{1,4})[.)]\s+(.*)$
std::optional<ListLine> matchNumbered(View line) {
  std::size_t i = skipSpaces(line, 0);
  std::size_t d = i;
  int num = 0;
  while (d < line.size() && isAsciiDigit(line[d]) && d - i < 5) num = num * 10 + (line[d++] - '0');
  std::size_t digits = d - i;
  if (digits < 1 || digits > 4 || d == line.size()) return std::nullopt;
  if (line[d] != '.' && line[d] != ')') return std::nullopt;
  if (d + 1 == line.size() || !isSpace(line[d + 1])) return std::nullopt;
  return ListLine{line.substr(0, i), line.substr(skipSpaces(line, d + 1)), num};
}

// rule: ^\s*(?:(?:-\s*){3,}|(?:\*\s*){3,}|(?:_\s*){3,})$
bool matchRule(View m) {
  std::size_t i = skipSpaces(m, 0);
  if (i == m.size()) return false;
  const char mark = m[i];
  if (mark != '-' && mark != '*' && mark != '_') return false;
  int count = 0;
  for (; i < m.size(); ++i) {
    if (m[i] == mark) {
      ++count;
    } else if (!isSpace(m[i])) {
      return false;
    }
  }
  return count >= 3;
}

// task box: ^\[( |x|X)\]\s+
// Returns the length of the box with its white space, or 0; `ticked` says
// whether it held x or X.
std::size_t matchTaskBox(View text, bool& ticked) {
  if (text.size() < 4 || text[0] != '[' || text[2] != ']' || !isSpace(text[3])) return 0;
  if (text[1] != ' ' && text[1] != 'x' && text[1] != 'X') return 0;
  ticked = text[1] != ' ';
  return skipSpaces(text, 3);
}

// Finds the next character that satisfies a predicate, for a sequence of
// queries whose start positions never decrease. The answer for one query
// stays valid for every later one that starts at or before it, so the text is
// scanned at most once in all: this is what keeps the link and image scans
// linear on a line of many unclosed brackets.
template <class Pred>
class ForwardFinder {
 public:
  ForwardFinder(View s, Pred pred) : s_(s), pred_(pred) {}
  // The first index >= from whose character satisfies the predicate, or npos.
  std::size_t find(std::size_t from) {
    if (found_ != npos && found_ >= from && from >= from_) return found_;
    if (found_ == npos && scanned_ && from >= from_) return npos;
    from_ = from;
    scanned_ = true;
    found_ = npos;
    for (std::size_t i = from; i < s_.size(); ++i) {
      if (pred_(s_[i])) {
        found_ = i;
        break;
      }
    }
    return found_;
  }

 private:
  View s_;
  Pred pred_;
  bool scanned_ = false;
  std::size_t from_ = 0;
  std::size_t found_ = npos;
};

// A link's or an image's place in a text: "[" (after "!" for an image), the
// "]" that closes it, and the ")" that ends its target.
struct Bracketed {
  std::size_t open = 0, close = 0, end = 0;
};

// The images (`images`) or links of `s`, in order. Each "[" pairs with the
// first "]" after it, which needs "(" right after it and then the target's
// ")": a link's text is not empty and its target has no white space. A
// bracket after a backslash is text, so an escaped one neither opens nor
// closes. The text is read once, and the targets' ends are looked for
// further and further on, which keeps this linear.
std::vector<Bracketed> bracketed(View s, bool images) {
  std::vector<Bracketed> found;
  auto targetEnd =
      ForwardFinder(s, [images](char x) { return x == ')' || (!images && isSpace(x)); });
  std::size_t open = npos;      // the first "[" (of "![" for images) since the last "]"
  std::size_t escapedUpTo = 0;  // where the last character a backslash escapes ends
  for (std::size_t p = 0; p < s.size(); ++p) {
    const char c = s[p];
    if (c == '\\' && p + 1 < s.size() && isEscapable(s[p + 1])) {
      escapedUpTo = ++p + 1;
    } else if (c == '[') {
      const bool image = p > 0 && s[p - 1] == '!' && escapedUpTo != p;
      if (open == npos && (image || !images)) open = p;
    } else if (c == ']' && open != npos) {
      const std::size_t opened = std::exchange(open, npos);
      if (p + 1 >= s.size() || s[p + 1] != '(' || (!images && opened + 1 == p)) continue;
      const std::size_t end = targetEnd.find(p + 2);
      if (end == npos || s[end] != ')' || (!images && end == p + 2)) continue;
      found.push_back({images ? opened - 1 : opened, p, end});
      p = end;
    }
  }
  return found;
}

// image: ![description](target)
// Each image becomes its description.
std::string replaceImages(View s) {
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  for (const Bracketed& b : bracketed(s, true)) {
    out.append(s.substr(copied, b.open - copied));
    out.append(s.substr(b.open + 2, b.close - (b.open + 2)));
    copied = b.end + 1;
  }
  out.append(s.substr(copied));
  return out;
}

// link: [text](target)
// Each link becomes its text, followed by " (target)" unless the two are the
// same.
std::string replaceLinks(View s) {
  std::string out;
  out.reserve(s.size());
  std::size_t copied = 0;
  for (const Bracketed& b : bracketed(s, false)) {
    out.append(s.substr(copied, b.open - copied));
    const View text = s.substr(b.open + 1, b.close - (b.open + 1));
    const View target = s.substr(b.close + 2, b.end - (b.close + 2));
    out.append(text);
    if (text != target) {
      out.append(" (");
      out.append(target);
      out.push_back(')');
    }
    copied = b.end + 1;
  }
  out.append(s.substr(copied));
  return out;
}

// The characters that the inline rules act on; all others are plain text.
bool isInlineMark(char c) { return c == '\\' || c == '*' || c == '_' || c == '`'; }

// A word character for the underscore rules: an ASCII letter or digit, an
// underscore, or anything beyond ASCII (any byte of a UTF-8 sequence).
bool isWordChar(char c) {
  return isAsciiLetterOrDigit(c) || c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Collects styled text into runs: none empty, and neighbours of one style
// joined as they come.
class RunBuilder {
 public:
  void add(View text) { buffer_.append(text); }
  void add(char c) { buffer_.push_back(c); }
  void flush() {
    if (buffer_.empty()) return;
    if (!runs_.empty() && runs_.back().bold == bold_ && runs_.back().italic == italic_) {
      runs_.back().text += buffer_;
    } else {
      runs_.push_back(Run{std::move(buffer_), bold_, italic_});
    }
    buffer_.clear();
  }
  void setBold(bool on) {
    flush();
    bold_ = on;
  }
  void setItalic(bool on) {
    flush();
    italic_ = on;
  }
  bool bold() const { return bold_; }
  bool italic() const { return italic_; }

  std::vector<Run> finish() {
    flush();
    return std::move(runs_);
  }

 private:
  std::vector<Run> runs_;
  std::string buffer_;
  bool bold_ = false;
  bool italic_ = false;
};

// "A mark occurs after position i" for a last position `last` (npos: never).
bool after(std::size_t last, std::size_t i) { return last != npos && last > i; }

std::vector<Run> styleRuns(View s) {
  // A span opens only when a later mark of the same kind exists; knowing the
  // last position of each mark answers that in constant time.
  const std::size_t lastStar = s.rfind('*');
  const std::size_t lastUnderscore = s.rfind('_');
  const std::size_t lastDoubleStar = s.rfind("**");
  const std::size_t lastDoubleUnderscore = s.rfind("__");

  RunBuilder b;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (!isInlineMark(s[i])) {
      std::size_t end = i + 1;
      while (end < s.size() && !isInlineMark(s[end])) ++end;
      b.add(s.substr(i, end - i));
      i = end - 1;
      continue;
    }
    const char c = s[i];
    const bool hasNext = i + 1 < s.size();
    const char next = hasNext ? s[i + 1] : '\0';
    if (c == '\\' && hasNext && isEscapable(next)) {
      b.add(next);
      ++i;
      continue;
    }
    if ((c == '*' || c == '_') && next == c) {
      std::size_t lastDouble = c == '*' ? lastDoubleStar : lastDoubleUnderscore;
      if (b.bold() || after(lastDouble, i + 1)) {
        b.setBold(!b.bold());
        ++i;
        continue;
      }
    }
    if (c == '*') {
      if (b.italic()) {
        b.setItalic(false);
      } else if (hasNext && next != ' ' && after(lastStar, i)) {
        b.setItalic(true);
      } else {
        b.add(c);
      }
      continue;
    }
    if (c == '_') {
      const bool wordBefore = i > 0 && isWordChar(s[i - 1]);
      const bool wordAfter = hasNext && isWordChar(next);
      // Like "*", an underscore opens before anything but white space
      // ("_[a link](x)_"), though never inside a word.
      if (b.italic() && !wordAfter) {
        b.setItalic(false);
      } else if (!b.italic() && !wordBefore && hasNext && !isSpace(next) && next != '_' &&
                 after(lastUnderscore, i)) {
        b.setItalic(true);
      } else {
        b.add(c);
      }
      continue;
    }
    // What is left of the marks is the backtick: inline code reads as plain
    // text, and a backslash that escapes nothing stays.
    if (c == '\\') b.add(c);
  }
  return b.finish();
}

// The runs of valid UTF-8 text. Images and links both need a "]" right
// before a "(", so text without one (most, also with brackets: a hidden
// detail's "[phone]") goes straight to the styling.
std::vector<Run> inlineRuns(View text) {
  if (text.find("](") == npos) return styleRuns(text);
  return styleRuns(replaceLinks(replaceImages(text)));
}

// The heading kind of a level from 1 to 3.
BlockKind headingKind(int level) {
  if (level == 1) return BlockKind::kHeading1;
  return level == 2 ? BlockKind::kHeading2 : BlockKind::kHeading3;
}

// Nesting level of a list line from its leading white space: a tab counts 4,
// anything else 1, two per level, at most 3.
int indentLevel(View indent) {
  int width = 0;
  for (char c : indent) width += c == '\t' ? 4 : 1;
  return std::min(width / 2, 3);
}

void appendRuns(Block& block, std::vector<Run> runs) {
  for (Run& r : runs) block.runs.push_back(std::move(r));
}

// Splits at every CR LF, lone CR and lone LF.
std::vector<View> splitLines(View text) {
  std::vector<View> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    lines.push_back(text.substr(start, end - start));
    if (end == text.size()) break;
    start = end + (text.substr(end, 2) == "\r\n" ? 2 : 1);
  }
  return lines;
}

}  // namespace

bool isEscapable(char c) { return View("\\`*_{}[]()#+-.!>").find(c) != npos; }

std::vector<Run> parseInline(std::string_view text) {
  std::string storage;
  return inlineRuns(validText(text, storage));
}

std::vector<Block> parseMarkdown(std::string_view source, int baseLevel) {
  std::vector<Block> out;
  if (source.empty()) return out;
  std::string storage;
  const std::vector<View> lines = splitLines(validText(source, storage));

  int shallowest = 6;
  for (View line : lines) {
    if (auto h = matchHeading(trimSpace(line))) shallowest = std::min(shallowest, h->marks);
  }

  bool inCode = false;
  std::vector<View> pending;
  auto flush = [&] {
    if (pending.empty()) return;
    std::string joined;
    for (View p : pending) {
      if (!joined.empty()) joined.push_back(' ');
      joined.append(p);
    }
    out.push_back(Block{BlockKind::kParagraph, inlineRuns(joined)});
    pending.clear();
  };
  auto lastKindIs = [&](BlockKind kind) { return !out.empty() && out.back().kind == kind; };

  for (View line : lines) {
    const View m = trimSpace(line);
    if (m.starts_with("```")) {
      flush();
      inCode = !inCode;
      continue;
    }
    if (inCode) {
      out.push_back(Block{BlockKind::kParagraph, {Run{std::string(line)}}});
      continue;
    }
    if (m.empty()) {
      flush();
      continue;
    }
    if (matchRule(m)) {
      flush();
      out.push_back(Block{BlockKind::kRule, {}});
      continue;
    }
    if (auto h = matchHeading(m)) {
      flush();
      int level = std::clamp(baseLevel + h->marks - shallowest, 1, 3);
      Block block{headingKind(level), inlineRuns(h->text)};
      for (Run& r : block.runs) r.bold = false;
      out.push_back(std::move(block));
      continue;
    }
    if (auto li = matchBullet(line)) {
      flush();
      std::string itemText;
      bool ticked = false;
      if (std::size_t box = matchTaskBox(li->text, ticked)) {
        itemText = ticked ? "\u2611 " : "\u2610 ";
        itemText += li->text.substr(box);
      } else {
        itemText = li->text;
      }
      out.push_back(Block{BlockKind::kListItem, inlineRuns(itemText), 0, indentLevel(li->indent)});
      continue;
    }
    if (auto oli = matchNumbered(line)) {
      flush();
      out.push_back(Block{BlockKind::kNumberedItem, inlineRuns(oli->text), oli->num,
                          indentLevel(oli->indent)});
      continue;
    }
    if (m[0] == '>') {
      flush();
      std::size_t i = 0;
      while (i < m.size() && (m[i] == '>' || m[i] == ' ')) ++i;
      View quoted = trimSpace(m.substr(i));
      if (quoted.empty()) continue;
      if (lastKindIs(BlockKind::kQuote)) {
        out.back().runs.push_back(Run{" "});
        appendRuns(out.back(), inlineRuns(quoted));
      } else {
        out.push_back(Block{BlockKind::kQuote, inlineRuns(quoted)});
      }
      continue;
    }
    if (pending.empty() &&
        (lastKindIs(BlockKind::kListItem) || lastKindIs(BlockKind::kNumberedItem)) &&
        line.starts_with("  ")) {
      out.back().runs.push_back(Run{" "});
      appendRuns(out.back(), inlineRuns(m));
      continue;
    }
    pending.push_back(m);
  }
  flush();
  return out;
}

}  // namespace murmuro
