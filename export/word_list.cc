#include "export/word_list.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <cstdint>
#include <optional>
#include <string>

#include "base/ascii.h"
#include "base/utf8.h"
#include "base/word_bytes.h"
#include "fonts/unicode_text.h"
#include "writers/case_and_width.h"

namespace murmuro {
namespace {

constexpr std::uint32_t kNoNode = UINT32_MAX;

// The ASCII letters and digits, by byte.
constexpr std::array<bool, 256> kAsciiWordByte = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 128; ++c) t[c] = isAsciiLetterOrDigit(static_cast<char32_t>(c));
  return t;
}();

char32_t foldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// The decimal digits of the scripts the number finders read.
bool isDigitChar(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 0x660 && c <= 0x669) || (c >= 0x6F0 && c <= 0x6F9) ||
         (c >= 0x966 && c <= 0x96F) || (c >= 0xFF10 && c <= 0xFF19);
}

// Letters, marks and those digits: the characters a word is made of.
bool isWordChar(char32_t c) {
  if (c < 0x80) return isAsciiLetterOrDigit(c);
  return isDigitChar(c) || isLetter(c);
}

bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

bool isSpaceChar(char32_t c) {
  return c < 0x80 ? isAsciiSpace(static_cast<char>(c)) : isUnicodeSpace(c);
}

char32_t charAt(std::string_view text, std::size_t pos, std::size_t& next) {
  if (static_cast<unsigned char>(text[pos]) < 0x80) {
    next = pos + 1;
    return static_cast<unsigned char>(text[pos]);
  }
  next = pos;
  return decodeUTF8(text, next);
}

// A hash of a word's folded ASCII letters and digits, taken eight bytes at
// a time in the order they stand (the last eight or fewer padded with zero
// bytes, which no letter is; at least two such pieces), the same for an
// entry's head as for a text's word.
class HeadHash {
 public:
  void add(std::uint64_t eightBytes) { h_ = (h_ + eightBytes) * 0x9E3779B97F4A7C15u; }
  std::size_t index() const { return static_cast<std::size_t>(h_ >> (64 - kBits)); }

  static constexpr int kBits = 15;

 private:
  std::uint64_t h_ = 0;
};

// The first `count` bytes of `w` in memory order (at most eight), the rest
// zero. Without a branch: word lengths vary too much to guess them. (Two
// shifts of half each, as one of 64 bits is undefined.)
std::uint64_t firstBytes(std::uint64_t w, std::size_t count) {
  const unsigned half = 4 * static_cast<unsigned>(count);
  constexpr std::uint64_t kAll = ~std::uint64_t{0};
  if constexpr (std::endian::native == std::endian::little) return w & ~((kAll << half) << half);
  return w & ~((kAll >> half) >> half);
}

constexpr std::uint64_t kFoldBytes = kEachByte * 0x20;  // ASCII letters to lower case, digits kept

// The hash of the ASCII letters and digits of `text` from `pos` on, folded,
// and where they end.
inline std::size_t asciiWordEnd(std::string_view text, std::size_t pos, HeadHash& hash) {
  const std::size_t from = pos;
  for (; pos + 8 <= text.size(); pos += 8) {
    const std::uint64_t w = loadWord(text.data() + pos);
    const std::uint64_t word = asciiLetterOrDigitBytes(w);
    if (word != kTopBits) {
      const int count = firstMarkedByte(~word & kTopBits);
      hash.add(firstBytes(w | kFoldBytes, count));
      if (pos == from) hash.add(0);
      return pos + count;
    }
    hash.add(w | kFoldBytes);
  }
  char tail[8] = {};
  std::size_t count = 0;
  for (; pos < text.size() && kAsciiWordByte[static_cast<unsigned char>(text[pos])]; ++pos) {
    tail[count++] = static_cast<char>(text[pos] | 0x20);
  }
  hash.add(loadWord(tail));
  if (pos - count == from) hash.add(0);
  return pos;
}

// Bit k for each byte text[block + k] that is an ASCII letter or digit,
// for each beyond ASCII, and for each that goes on a character begun before
// it (10xxxxxx).
struct BlockBits {
  std::uint64_t letters = 0, beyond = 0, goingOn = 0;
};

BlockBits blockBits(std::string_view text, std::size_t block) {
  char padded[64] = {};  // the last block, padded with zero bytes (neither)
  const char* bytes = text.data() + block;
  if (text.size() - block < 64) {
    std::memcpy(padded, bytes, text.size() - block);
    bytes = padded;
  }
  BlockBits bits;
  for (int k = 0; k < 8; ++k) {
    const std::uint64_t w = loadWord(bytes + 8 * k);
    bits.letters |= std::uint64_t{markedBytesAsBits(asciiLetterOrDigitBytes(w))} << (8 * k);
    if (const std::uint64_t beyond = w & kTopBits) {
      bits.beyond |= std::uint64_t{markedBytesAsBits(beyond)} << (8 * k);
      bits.goingOn |= std::uint64_t{markedBytesAsBits(beyond & ~(w << 1))} << (8 * k);
    }
  }
  return bits;
}

std::optional<std::size_t> headIndex(std::u32string_view folded) {
  std::string head;
  for (std::size_t k = 0; k < folded.size() && folded[k] < 0x80 && isAsciiLetterOrDigit(folded[k]);
       ++k) {
    head += static_cast<char>(folded[k]);
  }
  if (head.empty()) return std::nullopt;
  HeadHash hash;
  asciiWordEnd(head, 0, hash);
  return hash.index();
}

// Whether `c` may compose with the character before it: a combining mark,
// or a Hangul vowel or final consonant written as a letter of its own.
bool composesWithBefore(char32_t c) {
  return isCombiningMark(c) || (c >= 0x1160 && c <= 0x11FF) || (c >= 0xD7B0 && c <= 0xD7FF);
}

// A text in Normalization Form C, made a stretch at a time (a character and
// the marks that follow it), and where each stretch that changed came from.
// A text with no character that composes with the one before it is left as
// it is, without a copy; most texts are.
class ComposedText {
 public:
  explicit ComposedText(std::string_view original) {
    std::size_t copied = 0;  // the original's bytes before this are in text_
    for (std::size_t pos = 0; pos < original.size();) {
      if (pos + 32 <= original.size()) {
        const char* at = original.data() + pos;
        if (!anyNonASCII(loadWord(at) | loadWord(at + 8) | loadWord(at + 16) | loadWord(at + 24))) {
          pos += 32;
          continue;
        }
      }
      if (static_cast<unsigned char>(original[pos]) < 0x80) {
        ++pos;
        continue;
      }
      std::size_t end = pos;
      if (!composesWithBefore(decodeUTF8(original, end))) {
        pos = end;
        continue;
      }
      // The stretch from the character before through the marks after it.
      std::size_t begin = pos;
      while (begin > copied && pos - begin < 4) {
        --begin;
        if ((static_cast<unsigned char>(original[begin]) & 0xC0) != 0x80) break;
      }
      for (std::size_t after = end; after < original.size(); end = after) {
        if (!composesWithBefore(decodeUTF8(original, after))) break;
      }
      const std::u32string chars = toCodePoints(original.substr(begin, end - begin));
      const std::u32string nfc = normalizeNFC(chars);
      if (nfc != chars) {
        text_.append(original.substr(copied, begin - copied));
        const std::size_t composedBegin = text_.size();
        text_ += fromCodePoints(nfc);
        stretches_.push_back({composedBegin, text_.size(), begin, end});
        copied = end;
      }
      pos = end;
    }
    if (changed()) text_.append(original.substr(copied));
  }

  bool changed() const { return !stretches_.empty(); }
  std::string_view text() const { return text_; }

  // Where the original text's bytes for composed bytes [begin, end) start
  // and end: a place inside a stretch that changed stands for all of it.
  std::size_t originalBegin(std::size_t begin) const {
    const Stretch* s = stretchAtOrBefore(begin);
    if (s == nullptr) return begin;
    return begin < s->composedEnd ? s->begin : begin - s->composedEnd + s->end;
  }
  std::size_t originalEnd(std::size_t end) const {
    const Stretch* s = stretchAtOrBefore(end - 1);
    if (s == nullptr) return end;
    return end <= s->composedEnd ? s->end : end - s->composedEnd + s->end;
  }

 private:
  struct Stretch {
    std::size_t composedBegin, composedEnd;  // in text_
    std::size_t begin, end;                  // in the original
  };
  const Stretch* stretchAtOrBefore(std::size_t composed) const {
    const auto it =
        std::upper_bound(stretches_.begin(), stretches_.end(), composed,
                         [](std::size_t at, const Stretch& s) { return at < s.composedBegin; });
    return it == stretches_.begin() ? nullptr : &*(it - 1);
  }

  std::string text_;  // when changed()
  std::vector<Stretch> stretches_;
};

// Where in a text a word may start or end. Between two letters or digits
// that is where the line-breaking rules allow a break (so between two
// ideographs, or at a Thai word's end), asked of the stretch between the
// spaces around the place, once for the last two such stretches: names are
// mostly found where spaces or punctuation mark the boundary outright.
}  // namespace

class WordList::Boundaries {
 public:
  explicit Boundaries(std::string_view text) : text_(text) {}

  bool at(std::size_t pos) {
    if (pos == 0 || pos >= text_.size()) return true;
    std::size_t start = 0, next = 0;
    std::size_t back = pos - 1;
    while (back > 0 && pos - back < 4 && (static_cast<unsigned char>(text_[back]) & 0xC0) == 0x80) {
      --back;
    }
    start = back;
    const char32_t before = charAt(text_, start, next);
    if (next != pos) return true;  // bad UTF-8 before: no letter
    const char32_t here = charAt(text_, pos, next);
    if (!isWordChar(before) || !isWordChar(here)) return true;
    if (before < 0x80 && here < 0x80) return false;  // ASCII letters and digits hold together
    // So do the digits of one number, whatever their scripts: an entry
    // found inside it would leave the rest of it to read as another number.
    if (isDigitChar(before) && isDigitChar(here)) return false;
    return breakBefore(pos);
  }

 private:
  struct Stretch {
    std::size_t begin = 0, end = 0;
    std::vector<std::size_t> offsets;  // where each character starts
    std::vector<bool> breaks;
  };

  bool breakBefore(std::size_t pos) {
    Stretch* s = nullptr;
    for (Stretch& c : stretches_) {
      if (c.begin <= pos && pos < c.end) s = &c;
    }
    if (s == nullptr) {
      s = &stretches_[nextStretch_];
      nextStretch_ ^= 1;
      s->begin = pos;
      while (s->begin > 0 && !isAsciiSpace(text_[s->begin - 1])) --s->begin;
      s->end = pos;
      while (s->end < text_.size() && !isAsciiSpace(text_[s->end])) ++s->end;
      std::u32string chars;
      s->offsets.clear();
      for (std::size_t at = s->begin; at < s->end;) {
        s->offsets.push_back(at);
        chars += decodeUTF8(text_, at);
      }
      s->breaks = lineBreaksBefore(chars);
    }
    const auto it = std::lower_bound(s->offsets.begin(), s->offsets.end(), pos);
    return it != s->offsets.end() && *it == pos && s->breaks[it - s->offsets.begin()];
  }

  std::string_view text_;
  std::array<Stretch, 2> stretches_;
  int nextStretch_ = 0;
};

WordList::WordList(std::string_view lines) : nodes_(1) {
  rootAscii_.fill(kNoNode);
  for (std::size_t start = 0; start <= lines.size();) {
    const std::size_t end = std::min(lines.find('\n', start), lines.size());
    std::u32string folded;
    bool space = false;
    // An entry typed with combining accents finds the composed letters
    // that text almost always holds.
    for (const char32_t c :
         normalizeNFC(toCodePoints(trimSpace(lines.substr(start, end - start))))) {
      if (isUnicodeSpace(c)) {
        space = true;
        continue;
      }
      if (space) folded += U' ';
      space = false;
      char32_t f[3];
      folded.append(f, foldCase(c, f));
    }
    if (!folded.empty()) add(folded);
    if (const std::optional<std::size_t> head = headIndex(folded)) heads_.set(*head);
    start = end + 1;
  }
  for (char32_t byte = 0; byte < 0x80; ++byte)
    startsAscii_[byte] = rootAscii_[foldAscii(byte)] != kNoNode;
  for (const auto& [first, node] : nodes_[0].next) {
    firstChars_.set(first & (firstChars_.size() - 1));
    punctuationStarts_ = punctuationStarts_ || (first < 0x80 && !kAsciiWordByte[first]);
  }
  for (char32_t first = 0; first < 0x80; ++first) {
    const std::uint32_t node = rootAscii_[first];
    if (node == kNoNode) continue;
    const Node& n = nodes_[node];
    // An entry of one character, or one going on beyond ASCII, passes over
    // nothing by its second character.
    const bool any = n.ends || std::any_of(n.next.begin(), n.next.end(),
                                           [](const auto& edge) { return edge.first >= 0x80; });
    for (char32_t second = 0; second < 0x80; ++second) {
      if (any || step(node, second) != kNoNode) startPairs_.set(first * 128 + second);
    }
  }
}

void WordList::add(std::u32string_view folded) {
  std::uint32_t node = 0;
  for (const char32_t c : folded) {
    std::uint32_t next = step(node, c);
    if (next == kNoNode) {
      next = static_cast<std::uint32_t>(nodes_.size());
      nodes_.emplace_back();
      auto& edges = nodes_[node].next;
      edges.insert(std::upper_bound(edges.begin(), edges.end(), std::make_pair(c, 0u)), {c, next});
      if (node == 0 && c < 0x80) rootAscii_[c] = next;
    }
    node = next;
  }
  nodes_[node].ends = true;
}

std::uint32_t WordList::step(std::uint32_t node, char32_t c) const {
  if (node == 0 && c < 0x80) return rootAscii_[c];
  // Past the root a node has a few ways on, mostly one: looked at in turn.
  for (const auto& [edge, next] : nodes_[node].next) {
    if (edge >= c) return edge == c ? next : kNoNode;
  }
  return kNoNode;
}

std::optional<std::size_t> WordList::longestAt(std::string_view text, std::size_t from,
                                               Boundaries& bounds) const {
  std::optional<std::size_t> best;
  std::optional<bool> startsWord;  // asked only once an entry ends
  std::uint32_t node = 0;
  for (std::size_t pos = from; pos < text.size() && node != kNoNode;) {
    const auto byte = static_cast<unsigned char>(text[pos]);
    if (isAsciiLetterOrDigit(byte)) {  // the most common case, without a table
      node = step(node, foldAscii(byte));
      ++pos;
    } else {
      std::size_t next = 0;
      const char32_t c = charAt(text, pos, next);
      if (isSpaceChar(c)) {
        if (pos == from) break;
        node = step(node, U' ');
        for (pos = next; pos < text.size() && isSpaceChar(charAt(text, pos, next));) pos = next;
        continue;
      }
      char32_t folded[3];
      const std::size_t n = foldCase(c, folded);
      for (std::size_t k = 0; k < n && node != kNoNode; ++k) node = step(node, folded[k]);
      pos = next;
    }
    if (node == kNoNode || !nodes_[node].ends || !bounds.at(pos)) continue;
    if (!startsWord) startsWord = bounds.at(from);
    if (!*startsWord) break;
    best = pos;
  }
  return best;
}

void WordList::find(std::string_view text, std::vector<DetailSpan>& out) const {
  if (empty()) return;
  const ComposedText composed(text);
  if (!composed.changed()) {
    findIn(text, out);
    return;
  }
  // Decomposed text ("Jose\u0301") is read composed, as the entries are, and
  // what is found there stands for the bytes it was composed from.
  std::vector<DetailSpan> found;
  findIn(composed.text(), found);
  for (const DetailSpan& s : found)
    out.push_back({composed.originalBegin(s.begin), composed.originalEnd(s.end), s.kind});
}

void WordList::findIn(std::string_view text, std::vector<DetailSpan>& out) const {
  Boundaries bounds(text);
  if (punctuationStarts_) {
    for (std::size_t pos = 0; pos < text.size();) pos = findAt(text, pos, bounds, out);
    return;
  }
  // No entry starts with ASCII punctuation or spaces, so only the starts of
  // words of ASCII letters and digits and of characters beyond ASCII are
  // looked at: the places each block of 64 bytes holds are found at once,
  // and passed over in turn without waiting for each other.
  std::size_t pos = 0;
  std::uint64_t letterBefore = 0, beyondBefore = 0;  // the byte before the block, as bit 0
  for (std::size_t block = 0; block < text.size(); block += 64) {
    const BlockBits bits = blockBits(text, block);
    const std::uint64_t wordStarts = bits.letters & ~(bits.letters << 1 | letterBefore);
    const std::uint64_t charStarts =
        bits.beyond & ~(bits.goingOn & (bits.beyond << 1 | beyondBefore));
    letterBefore = bits.letters >> 63;
    beyondBefore = bits.beyond >> 63;
    for (std::uint64_t places = wordStarts | charStarts; places != 0; places &= places - 1) {
      const int bit = std::countr_zero(places);
      const std::size_t place = block + bit;
      if (place < pos) continue;  // inside an entry found
      // Most words are shorter than 16 bytes and end in ASCII within the
      // block; those that are no entry's head are passed over here, without
      // a branch on their length.
      const int length = std::countr_zero(~(bits.letters >> bit));
      if (length < 16 && bit + length < 64 && ((bits.beyond >> (bit + length)) & 1) == 0 &&
          place + 16 <= text.size()) {
        const std::size_t first = std::min(length, 8);
        HeadHash hash;
        hash.add(firstBytes(loadWord(text.data() + place) | kFoldBytes, first));
        hash.add(firstBytes(loadWord(text.data() + place + 8) | kFoldBytes, length - first));
        if (!heads_.test(hash.index())) continue;
      }
      pos = findAt(text, place, bounds, out);
      // An entry can end before a stray byte that goes on no character.
      while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80 &&
             (static_cast<unsigned char>(text[pos - 1]) & 0x80) != 0) {
        pos = findAt(text, pos, bounds, out);
      }
    }
  }
}

std::size_t WordList::findAt(std::string_view text, std::size_t pos, Boundaries& bounds,
                             std::vector<DetailSpan>& out) const {
  const unsigned char lead = static_cast<unsigned char>(text[pos]);
  std::size_t passed = pos + 1;  // where to go on when no entry starts here
  bool mayStart = false;
  if (kAsciiWordByte[lead]) {
    // ASCII letters and digits hold together, so an entry found here holds
    // them all: when they end in ASCII they are its whole head.
    HeadHash hash;
    passed = asciiWordEnd(text, pos, hash);
    if (passed < text.size() && static_cast<unsigned char>(text[passed]) >= 0x80) {
      const unsigned char second = passed > pos + 1 ? text[pos + 1] : 0x80;
      mayStart = startsAscii_[lead] &&
                 (second >= 0x80 || startPairs_.test(foldAscii(lead) * 128 + foldAscii(second)));
    } else {
      mayStart = heads_.test(hash.index());
    }
  } else if (lead < 0x80) {
    mayStart = startsAscii_[lead];
  } else {
    while (passed < text.size() && (static_cast<unsigned char>(text[passed]) & 0xC0) == 0x80) {
      ++passed;
    }
    std::size_t next = 0;
    char32_t folded[3];
    const char32_t c = charAt(text, pos, next);
    mayStart = foldCase(c, folded) > 0 && firstChars_.test(folded[0] & (firstChars_.size() - 1));
  }
  if (const std::optional<std::size_t> end =
          mayStart ? longestAt(text, pos, bounds) : std::nullopt) {
    out.push_back({pos, *end, DetailKind::kWord});
    return *end;
  }
  return passed;
}

}  // namespace murmuro
