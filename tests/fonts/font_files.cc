/*
 * Takes fonts apart for the tests and builds one tiny CFF font by hand. A font file is split into
 * tables, and its CFF table is then walked INDEX by INDEX, with DICT operands giving the offsets
 * of the parts that lie elsewhere. Reads are bounds-checked and throw on damage, which the CFF
 * reader turns into a flag. The builder works the other way: it fixes the size of each part first,
 * then fills in the offsets.
 */
#include "tests/fonts/font_files.h"

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <stdexcept>

namespace murmuro::test {
namespace {

// The cast keeps bytes from 0x80 up from turning negative, and at() throws past the end, which
// readCff relies on.
unsigned byteAt(const std::string& s, std::size_t at) {
  return static_cast<unsigned char>(s.at(at));
}

std::size_t number(const std::string& s, std::size_t at, unsigned size) {
  std::size_t v = 0;
  for (unsigned i = 0; i < size; ++i) v = (v << 8) | byteAt(s, at + i);
  return v;
}

// The items of the INDEX at `at`; `at` moves past it.
std::vector<std::string> index(const std::string& s, std::size_t& at) {
  const std::size_t count = number(s, at, 2);
  std::vector<std::string> items;
  // An empty INDEX is its two-byte count alone, with no offset size or offsets to skip.
  if (count == 0) {
    at += 2;
    return items;
  }
  const unsigned size = byteAt(s, at + 2);
  // Offsets count from 1, so the base is the byte before the first item. With two items and
  // one-byte offsets at position 0, the offsets fill bytes 3 to 5, the base is 5 and offset 1
  // means byte 6.
  const std::size_t data = at + 3 + (count + 1) * size - 1;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t from = number(s, at + 3 + i * size, size);
    const std::size_t to = number(s, at + 3 + (i + 1) * size, size);
    // substr throws only when its start is past the end and would quietly shorten an item that
    // runs over.
    if (to < from || data + to > s.size()) throw std::out_of_range("index");
    items.push_back(s.substr(data + from, to - from));
  }
  at = data + number(s, at + 3 + count * size, size);
  return items;
}

// The integer operands of each operator of a DICT (escaped ones as 1200 + x).
std::map<unsigned, std::vector<long>> dict(const std::string& d) {
  std::map<unsigned, std::vector<long>> out;
  std::vector<long> operands;
  for (std::size_t i = 0; i < d.size();) {
    const unsigned b = byteAt(d, i);
    if (b <= 21) {
      const unsigned op = b == 12 ? 1200 + byteAt(d, i + 1) : b;
      i += b == 12 ? 2 : 1;
      out[op] = operands;
      operands.clear();
    } else if (b == 28) {
      operands.push_back(static_cast<short>(number(d, i + 1, 2)));
      i += 3;
    } else if (b == 29) {
      operands.push_back(static_cast<int>(number(d, i + 1, 4)));
      i += 5;
    } else if (b == 30) {
      while ((byteAt(d, i + 1) & 0xF) != 0xF && (byteAt(d, i + 1) >> 4) != 0xF) ++i;
      // Each pass of the loop steps over a byte without an 0xF nibble; this skips the 30 and the
      // byte that ends the number. The value is not decoded: a 0 holds its place among the
      // operands.
      i += 2;
      operands.push_back(0);
    } else if (b <= 246) {
      operands.push_back(static_cast<long>(b) - 139);
      ++i;
    } else if (b <= 250) {
      operands.push_back((b - 247) * 256 + byteAt(d, i + 1) + 108);
      i += 2;
    } else {
      // The sum is unsigned, so it is made long before the minus sign. Bytes 251, 0 give -108.
      operands.push_back(-static_cast<long>((b - 251) * 256 + byteAt(d, i + 1) + 108));
      i += 2;
    }
  }
  return out;
}

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// A Type 2 charstring number from -107 to 107.
std::string n(int v) { return bytes({v + 139}); }

// An INDEX of `items`, with one-byte offsets.
std::string makeIndex(const std::vector<std::string>& items) {
  // Count and offsets are cut to one byte, so this holds up to 255 items and 254 bytes of data.
  std::string out = bytes({0, static_cast<int>(items.size())});
  if (items.empty()) return out;
  out += '\x01';
  int offset = 1;
  out += static_cast<char>(offset);
  // Each item adds the offset of its end, giving one more offset than items: lengths 3 and 5 give
  // 1, 4, 9.
  for (const std::string& i : items) out += static_cast<char>(offset += static_cast<int>(i.size()));
  for (const std::string& i : items) out += i;
  return out;
}

// Uses the five-byte form even for small values, so a DICT's length is known before its offsets
// are.
std::string dictInt(std::uint32_t v) {
  return bytes({29, static_cast<int>(v >> 24), static_cast<int>((v >> 16) & 0xFF),
                static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF)});
}

// The local subroutines of the Private DICT that `holder` points at.
std::vector<std::string> localSubrs(const std::string& cff,
                                    std::map<unsigned, std::vector<long>>& holder) {
  // Operator 18 holds the size, then the offset. Operator 19 inside the Private DICT counts from
  // that DICT's own start, not from the start of the table.
  const std::vector<long> p = holder.at(18);
  auto priv = dict(cff.substr(p.at(1), p.at(0)));
  if (!priv.count(19)) return {};
  std::size_t at = p.at(1) + priv[19].at(0);
  return index(cff, at);
}

}  // namespace

// A file that cannot be opened gives an empty string, so callers check for that.
std::string readFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

FontTables tablesOf(const std::string& file, std::size_t directory) {
  FontTables tables;
  for (unsigned i = 0; i < readU16(file, directory + 4); ++i) {
    // Entries are 16 bytes: tag, checksum, offset, length. Offsets count from the start of the
    // file even when the directory lies further in, as it does for a face of a collection.
    const std::size_t entry = directory + 12 + 16 * i;
    tables[file.substr(entry, 4)] =
        file.substr(readU32(file, entry + 8), readU32(file, entry + 12));
  }
  return tables;
}

FontTables collectionFace(const std::string& file, unsigned k) {
  return tablesOf(file, readU32(file, 12 + 4 * k));
}

// On damage the parts read so far stay filled in, so look at ok before anything else.
CffFont readCff(const std::string& cff) {
  CffFont f;
  try {
    std::size_t at = byteAt(cff, 2);
    f.names = index(cff, at);
    auto top = dict(index(cff, at).at(0));
    // The result is dropped, but the call must stay: it moves the position on to the global
    // subroutines.
    index(cff, at);  // strings
    f.global = index(cff, at);
    at = top.at(17).at(0);
    f.charStrings = index(cff, at);
    f.cid = top.count(1230) > 0;
    if (f.cid) {
      at = top.at(1236).at(0);
      for (const std::string& d : index(cff, at)) {
        auto fd = dict(d);
        f.local.push_back(localSubrs(cff, fd));
      }
    } else {
      f.local.push_back(localSubrs(cff, top));
    }
    const std::size_t charset = top.count(15) ? top[15].at(0) : 0;
    // Values 0 to 2 name predefined charsets rather than offsets, so there are no bytes to copy.
    if (charset > 2) {
      const unsigned format = byteAt(cff, charset);
      std::size_t end = charset + 1;
      if (format == 0) end += 2 * (f.charStrings.size() - 1);
      // A range is a two-byte first id and a count of the glyphs after it, one byte wide in format
      // 1 and two in format 2, so the format doubles as the width. Glyph 0 is not stored, hence
      // the start at 1. A single range with count 59999 covers 60001 glyphs.
      for (std::size_t covered = 1; format != 0 && covered < f.charStrings.size();) {
        covered += number(cff, end + 2, format) + 1;
        end += 2 + format;
      }
      f.charset = cff.substr(charset, end - charset);
    }
    f.ok = true;
  } catch (const std::out_of_range&) {
    f.ok = false;
  }
  return f;
}

std::string namedCffFont() {
  const std::string kHstemhm = bytes({18}), kHintmask = bytes({19}), kCallsubr = bytes({10}),
                    kCallgsubr = bytes({29}), kReturn = bytes({11}), kEndchar = bytes({14}),
                    kRlineto = bytes({5}), kAdd = bytes({12, 10}), kDrop = bytes({12, 18});
  // Ten operands make five stems and the next eight make four more, so the mask takes two bytes.
  // Their values, 10 and 11, are also callsubr and return, which misleads a reader that miscounts
  // stems. With so few subroutines the bias is 107: -107 calls global 0 and -106 calls local 1.
  const std::string glyph1 = n(1) + n(2) + n(3) + n(4) + n(5) + n(6) + n(7) + n(8) + n(9) + n(10) +
                             kHstemhm + n(1) + n(2) + n(3) + n(4) + n(5) + n(6) + n(7) + n(8) +
                             kHintmask + bytes({10, 11}) + n(-107) + kCallgsubr + n(-106) +
                             kCallsubr + kEndchar;
  const std::vector<std::string> charStrings = {kEndchar, glyph1, n(-106) + kCallgsubr + kEndchar,
                                                n(1) + n(2) + kAdd + kDrop + kEndchar};
  const std::vector<std::string> global = {n(10) + n(10) + kRlineto + kReturn,
                                           n(20) + n(20) + kRlineto + kReturn,
                                           n(30) + n(0) + kRlineto + kReturn};
  // Local 1 calls global 2, the nested call; no glyph calls locals 0 and 2.
  const std::vector<std::string> local = {n(40) + n(0) + kRlineto + kReturn,
                                          n(-105) + kCallgsubr + kReturn,
                                          n(50) + n(0) + kRlineto + kReturn};
  const std::string charset = bytes({0, 0, 1, 0, 2, 0, 3});
  // The DICT is six bytes long, which is why its offset is 6.
  const std::string priv = dictInt(6) + bytes({19});  // Subrs right after it
  const std::string header = bytes({1, 0, 4, 1}), names = makeIndex({"Named"});
  const std::string strings = makeIndex({}), globalIndex = makeIndex(global);
  // The offsets in the Top DICT depend on its own size, so a filler of equal length is measured
  // first: four five-byte integers and three operators. Change this along with the operators in
  // top.
  const std::size_t topSize = makeIndex({std::string(4 * 5 + 3, 'x')}).size();
  // The sums must follow the order of the parts in the return statement. Here the charset lands at
  // 63 and the charstrings at 70.
  const std::size_t charsetAt =
      header.size() + names.size() + topSize + strings.size() + globalIndex.size();
  const std::size_t charStringsAt = charsetAt + charset.size();
  const std::string charStringIndex = makeIndex(charStrings);
  const std::size_t privateAt = charStringsAt + charStringIndex.size();
  const std::string top = dictInt(charsetAt) + bytes({15}) + dictInt(charStringsAt) + bytes({17}) +
                          dictInt(priv.size()) + dictInt(privateAt) + bytes({18});
  return header + names + makeIndex({top}) + strings + globalIndex + charset + charStringIndex +
         priv + makeIndex(local);
}

}  // namespace murmuro::test
