#include "fonts/cff_subset.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace murmuro {
namespace {

// DICT operators; the escaped ones (12 x) as 1200 + x.
constexpr unsigned kCharset = 15, kEncoding = 16, kCharStrings = 17, kPrivate = 18, kSubrs = 19,
                   kCharstringType = 1206, kRos = 1230, kCidCount = 1234, kFdArray = 1236,
                   kFdSelect = 1237;

// The charstrings that stand for glyphs and subroutines left out.
constexpr std::string_view kEndchar = "\x0e", kReturn = "\x0b";

// The bytes of the table, read with bounds checks: a read past the end gives
// zeros and marks the reading failed.
struct Bytes {
  std::string_view data;
  bool ok = true;

  unsigned byte(std::size_t at) {
    if (at >= data.size()) {
      ok = false;
      return 0;
    }
    return static_cast<unsigned char>(data[at]);
  }

  std::uint32_t number(std::size_t at, unsigned size) {
    std::uint32_t v = 0;
    for (unsigned i = 0; i < size; ++i) v = (v << 8) | byte(at + i);
    return v;
  }

  std::string_view slice(std::size_t at, std::size_t size) {
    if (at > data.size() || size > data.size() - at) {
      ok = false;
      return {};
    }
    return data.substr(at, size);
  }
};

// An INDEX: its items, and the offset just past it.
struct Index {
  std::vector<std::string_view> items;
  std::size_t end = 0;
};

Index readIndex(Bytes& in, std::size_t at) {
  Index out;
  const unsigned count = in.number(at, 2);
  out.end = at + 2;
  if (count == 0 || !in.ok) return out;
  const unsigned offSize = in.byte(at + 2);
  const std::size_t offsets = at + 3;
  if (offSize < 1 || offSize > 4 || in.slice(offsets, (count + 1) * offSize).empty()) {
    in.ok = false;
    return out;
  }
  // The offsets are all in the table: read without a check per byte (a CJK
  // font's INDEXes have tens of thousands of items).
  const auto* o = reinterpret_cast<const unsigned char*>(in.data.data()) + offsets;
  auto offset = [&](std::size_t i) {
    std::uint32_t v = 0;
    for (unsigned b = 0; b < offSize; ++b) v = (v << 8) | o[i * offSize + b];
    return v;
  };
  const std::size_t base = offsets + (count + 1) * offSize - 1;  // offsets count from 1
  // Rising offsets up to a last one in the table put every item in it.
  const std::uint32_t last = offset(count);
  std::uint32_t previous = offset(0);
  if (base + last > in.data.size() || previous > last) {
    in.ok = false;
    return out;
  }
  out.items.reserve(count);
  for (unsigned i = 1; i <= count; ++i) {
    const std::uint32_t next = offset(i);
    if (next < previous || next > last) {
      in.ok = false;
      return out;
    }
    out.items.push_back(in.data.substr(base + previous, next - previous));
    previous = next;
  }
  out.end = base + previous;
  return out;
}

std::string writeIndex(const std::vector<std::string_view>& items) {
  std::string out;
  putU16(out, static_cast<unsigned>(items.size()));
  if (items.empty()) return out;
  std::size_t last = 1;
  for (std::string_view item : items) last += item.size();
  const unsigned offSize = last <= 0xFF ? 1 : last <= 0xFFFF ? 2 : last <= 0xFFFFFF ? 3 : 4;
  out += static_cast<char>(offSize);
  auto put = [&](std::size_t offset) {
    for (int shift = 8 * (static_cast<int>(offSize) - 1); shift >= 0; shift -= 8) {
      out += static_cast<char>((offset >> shift) & 0xFF);
    }
  };
  std::size_t offset = 1;
  put(offset);
  for (std::string_view item : items) put(offset += item.size());
  for (std::string_view item : items) out += item;
  return out;
}

// One entry of a DICT: its operator, the values of its integer operands
// (reals read as 0: no offset is one), and its bytes as written.
struct DictEntry {
  unsigned op = 0;
  std::vector<std::int64_t> operands;
  std::string_view bytes;
};
using Dict = std::vector<DictEntry>;

Dict readDict(Bytes& in, std::string_view dict) {
  Dict out;
  Bytes d{dict};
  DictEntry entry;
  std::size_t start = 0, i = 0;
  while (i < dict.size() && d.ok) {
    const unsigned b = d.byte(i);
    if (b <= 21) {
      entry.op = b == 12 ? 1200 + d.byte(i + 1) : b;
      i += b == 12 ? 2 : 1;
      entry.bytes = dict.substr(start, i - start);
      out.push_back(std::move(entry));
      entry = DictEntry{};
      start = i;
    } else if (b == 28) {
      entry.operands.push_back(static_cast<std::int16_t>(d.number(i + 1, 2)));
      i += 3;
    } else if (b == 29) {
      entry.operands.push_back(static_cast<std::int32_t>(d.number(i + 1, 4)));
      i += 5;
    } else if (b == 30) {
      ++i;  // nibbles up to the one that ends the number
      while (d.ok && (d.byte(i) & 0x0F) != 0x0F && (d.byte(i) >> 4) != 0x0F) ++i;
      ++i;
      entry.operands.push_back(0);
    } else if (b >= 32 && b <= 246) {
      entry.operands.push_back(static_cast<std::int64_t>(b) - 139);
      ++i;
    } else if (b >= 247 && b <= 254) {
      const std::int64_t v = (static_cast<std::int64_t>((b - 247) & 3) << 8) + d.byte(i + 1) + 108;
      entry.operands.push_back(b <= 250 ? v : -v);
      i += 2;
    } else {
      d.ok = false;  // reserved
    }
  }
  if (!d.ok || !entry.operands.empty() || i > dict.size()) in.ok = false;
  return out;
}

const DictEntry* find(const Dict& dict, unsigned op) {
  for (const DictEntry& e : dict) {
    if (e.op == op) return &e;
  }
  return nullptr;
}

// The operand `k` of `op`, or `otherwise` when the DICT has no such entry.
std::int64_t operand(Bytes& in, const Dict& dict, unsigned op, std::size_t k,
                     std::int64_t otherwise) {
  const DictEntry* e = find(dict, op);
  if (e == nullptr) return otherwise;
  if (k >= e->operands.size() || e->operands[k] < 0) {
    in.ok = false;
    return 0;
  }
  return e->operands[k];
}

void putOperator(std::string& out, unsigned op) {
  if (op >= 1200) out += '\x0c';
  out += static_cast<char>(op >= 1200 ? op - 1200 : op);
}

// `dict` without the entries of `drop`, then each of `add` with its operands
// as five-byte integers, so that its size does not depend on their values.
std::string writeDict(const Dict& dict, std::initializer_list<unsigned> drop,
                      const std::vector<std::pair<unsigned, std::vector<std::size_t>>>& add) {
  std::string out;
  for (const DictEntry& e : dict) {
    if (std::find(drop.begin(), drop.end(), e.op) == drop.end()) out += e.bytes;
  }
  for (const auto& [op, operands] : add) {
    for (std::size_t v : operands) {
      out += '\x1d';
      putU32(out, static_cast<std::uint32_t>(v));
    }
    putOperator(out, op);
  }
  return out;
}

// A subroutine INDEX with the subroutines the kept charstrings call.
struct Subrs {
  std::vector<std::string_view> items;
  std::vector<bool> used;
  double bias = 0;

  explicit Subrs(std::vector<std::string_view> all) : items(std::move(all)), used(items.size()) {
    bias = items.size() < 1240 ? 107 : items.size() < 33900 ? 1131 : 32768;
  }

  // The subroutines to write: all of them when the calls were not traced;
  // else those called, the others replaced by a bare return, and those past
  // the last one called left out as far as the bias allows (it depends on
  // the count).
  std::vector<std::string_view> kept(bool traced) const {
    if (!traced) return items;
    std::size_t count = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (used[i]) count = i + 1;
    }
    const std::size_t fewestForBias = bias == 107 ? 0 : bias == 1131 ? 1240 : 33900;
    if (count > 0) count = std::max(count, fewestForBias);
    std::vector<std::string_view> out(items.begin(), items.begin() + static_cast<long>(count));
    for (std::size_t i = 0; i < count; ++i) {
      if (!used[i]) out[i] = kReturn;
    }
    return out;
  }
};

// Runs a Type 2 charstring as far as calls need: the operand stack for the
// subroutine numbers, the stem hints for the length of hint masks. Anything
// it cannot follow (arithmetic, nesting past the format's limit, a program
// too long) makes it give up, and every subroutine is then kept. Given
// `flat`, it also writes there the charstring with every call replaced by
// what it calls, which draws the same without any subroutine.
class CallTracer {
 public:
  CallTracer(Subrs& global, Subrs* local, std::string* flat = nullptr)
      : global_(global), local_(local), flat_(flat) {}

  bool run(std::string_view program) { return call(program, 0); }

 private:
  static constexpr int kMaxDepth = 10;
  static constexpr std::size_t kMaxStack = 48;

  bool call(std::string_view cs, int depth) {
    if (depth > kMaxDepth) return false;
    Bytes in{cs};
    std::size_t i = 0;
    // Where the flat charstring's last operand begins, while the last thing
    // read is one: the number a call takes, which the flat one leaves out.
    std::size_t lastOperand = std::string::npos;
    while (i < cs.size()) {
      if (--budget_ < 0) return false;
      const std::size_t start = i;
      const unsigned b = in.byte(i);
      if (b == 28 || b >= 32) {  // an operand
        double v;
        if (b == 28) {
          v = static_cast<std::int16_t>(in.number(i + 1, 2));
          i += 3;
        } else if (b <= 246) {
          v = static_cast<double>(b) - 139;
          i += 1;
        } else if (b <= 254) {
          const double w = ((b - 247) & 3) * 256.0 + in.byte(i + 1) + 108;
          v = b <= 250 ? w : -w;
          i += 2;
        } else {
          v = static_cast<std::int32_t>(in.number(i + 1, 4)) / 65536.0;
          i += 5;
        }
        if (!in.ok || stack_.size() >= kMaxStack) return false;
        stack_.push_back(v);
        if (flat_ != nullptr) {
          lastOperand = flat_->size();
          flat_->append(cs.substr(start, i - start));
        }
        continue;
      }
      ++i;
      const std::size_t operandBefore = lastOperand;
      lastOperand = std::string::npos;
      switch (b) {
        case 1:   // hstem
        case 3:   // vstem
        case 18:  // hstemhm
        case 23:  // vstemhm
          stems_ += stack_.size() / 2;
          stack_.clear();
          break;
        case 19:  // hintmask
        case 20:  // cntrmask: stems may come before them as operands
          stems_ += stack_.size() / 2;
          stack_.clear();
          i += (stems_ + 7) / 8;
          break;
        case 10:    // callsubr
        case 29: {  // callgsubr
          Subrs* subrs = b == 10 ? local_ : &global_;
          if (subrs == nullptr || stack_.empty()) return false;
          const double n = stack_.back() + subrs->bias;
          stack_.pop_back();
          if (n < 0 || n >= static_cast<double>(subrs->items.size()) || n != std::floor(n)) {
            return false;
          }
          const auto k = static_cast<std::size_t>(n);
          subrs->used[k] = true;
          if (flat_ != nullptr) {
            if (operandBefore == std::string::npos) return false;  // a number from elsewhere
            flat_->resize(operandBefore);
          }
          if (!call(subrs->items[k], depth + 1)) return false;
          if (ended_) return true;
          continue;
        }
        case 11:  // return
          return true;
        case 14:  // endchar
          ended_ = true;
          if (flat_ != nullptr) flat_->append(cs.substr(start, i - start));
          return true;
        case 12: {
          const unsigned op = in.byte(i++);
          // Only the flex operators (and the old dotsection) are drawing.
          if (!in.ok || (op != 0 && (op < 34 || op > 37))) return false;
          stack_.clear();
          break;
        }
        case 0:
        case 2:
        case 9:
        case 13:
        case 15:
        case 16:
        case 17:
          return false;  // reserved
        default:
          stack_.clear();  // path operators
      }
      if (flat_ != nullptr) flat_->append(cs.substr(start, i - start));
    }
    return true;
  }

  Subrs& global_;
  Subrs* local_;
  std::string* flat_;
  std::vector<double> stack_;
  std::size_t stems_ = 0;
  bool ended_ = false;
  long budget_ = 1 << 20;
};

// The font DICT of one font of a CID-keyed font (empty for a name-keyed
// one), its Private DICT and local subroutines.
struct Font {
  Dict dict;
  Dict priv;
  Subrs subrs{{}};
};

Font readFont(Bytes& in, Dict dict, const Dict& holder) {
  Font f;
  const std::int64_t size = operand(in, holder, kPrivate, 0, 0);
  const std::int64_t at = operand(in, holder, kPrivate, 1, 0);
  f.dict = std::move(dict);
  f.priv = readDict(in, in.slice(static_cast<std::size_t>(at), static_cast<std::size_t>(size)));
  if (find(f.priv, kSubrs) != nullptr) {
    const std::int64_t subrs = operand(in, f.priv, kSubrs, 0, 0);
    f.subrs = Subrs(readIndex(in, static_cast<std::size_t>(at + subrs)).items);
  }
  return f;
}

// The bytes of a name-keyed font's charset, which its charset entry points
// at (a predefined charset, 0 to 2, has none).
std::string_view charsetBytes(Bytes& in, std::size_t at, std::size_t glyphs) {
  if (at <= 2) return {};
  const unsigned format = in.byte(at);
  if (format == 0) return in.slice(at, 1 + 2 * (glyphs - 1));
  if (format != 1 && format != 2) {
    in.ok = false;
    return {};
  }
  const unsigned left = format == 1 ? 1 : 2;
  std::size_t covered = 1, end = at + 1;
  while (covered < glyphs && in.ok) {
    covered += in.number(end + 2, left) + 1;
    end += 2 + left;
  }
  return in.slice(at, end - at);
}

// The font of each of the first `glyphs` glyphs, from the FDSelect at `at`.
std::vector<unsigned> readFdSelect(Bytes& in, std::size_t at, std::size_t glyphs) {
  std::vector<unsigned> fdOf(glyphs, 0);
  const unsigned format = in.byte(at);
  if (format == 0) {
    for (std::size_t g = 0; g < glyphs; ++g) fdOf[g] = in.byte(at + 1 + g);
  } else if (format == 3) {
    const unsigned ranges = in.number(at + 1, 2);
    for (unsigned r = 0; r < ranges && in.ok; ++r) {
      const std::size_t entry = at + 3 + 3 * r;
      const std::size_t first = in.number(entry, 2), next = in.number(entry + 3, 2);
      if (next < first) in.ok = false;
      for (std::size_t g = first; g < next && g < glyphs; ++g) fdOf[g] = in.byte(entry + 2);
    }
  } else {
    in.ok = false;
  }
  return fdOf;
}

// An FDSelect of format 3 for `fdOf`.
std::string writeFdSelect(const std::vector<unsigned>& fdOf) {
  std::string ranges;
  unsigned count = 0;
  for (std::size_t g = 0; g < fdOf.size(); ++g) {
    if (g > 0 && fdOf[g] == fdOf[g - 1]) continue;
    putU16(ranges, static_cast<unsigned>(g));
    ranges += static_cast<char>(fdOf[g]);
    ++count;
  }
  std::string out(1, '\x03');
  putU16(out, count);
  out += ranges;
  putU16(out, static_cast<unsigned>(fdOf.size()));
  return out;
}

// The table cut, and how many glyphs it holds.
struct Cut {
  std::string table;
  std::size_t glyphs = 0;
};

// A CFF charset of format 2 that gives glyphs 1 on the CIDs in `cids`,
// which rise.
std::string charsetOfCids(const std::vector<std::uint16_t>& cids) {
  std::string out(1, '\x02');
  for (std::size_t i = 1; i < cids.size();) {
    std::size_t end = i + 1;
    while (end < cids.size() && cids[end] == cids[end - 1] + 1 && end - i <= 0xFFFF) ++end;
    putU16(out, cids[i]);
    putU16(out, static_cast<unsigned>(end - i - 1));
    i = end;
  }
  return out;
}

// `glyphs` and .notdef of the table `cff`, at their own ids or, with
// `renumber` (for CID-keyed fonts only), one after another in the order of
// their ids with their original ids as CIDs.
Cut cut(std::string_view cff, const std::vector<std::uint16_t>& glyphs, bool renumber) {
  Bytes in{cff};
  if (in.byte(0) != 1) return {};  // major version
  const Index names = readIndex(in, in.byte(2));
  const Index tops = readIndex(in, names.end);
  const Index strings = readIndex(in, tops.end);
  Subrs global(readIndex(in, strings.end).items);
  if (!in.ok || tops.items.size() != 1) return {};
  const Dict top = readDict(in, tops.items[0]);
  const Index charStrings =
      readIndex(in, static_cast<std::size_t>(operand(in, top, kCharStrings, 0, 0)));
  if (!in.ok || charStrings.items.empty() || operand(in, top, kCharstringType, 0, 2) != 2) {
    return {};
  }
  // The glyphs kept, by their original ids; without renumbering, the glyphs
  // after the last one kept go.
  std::vector<std::uint16_t> kept = {0};
  for (std::uint16_t g : glyphs) {
    if (g < charStrings.items.size()) kept.push_back(g);
  }
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  const std::size_t originals = kept.back() + 1u;
  const std::size_t count = renumber ? kept.size() : originals;

  const bool cid = find(top, kRos) != nullptr;
  if (renumber && !cid) return {};
  std::vector<Font> fonts;
  std::vector<unsigned> fdOf(originals, 0);
  std::string charset, select;
  if (cid) {
    for (std::string_view d :
         readIndex(in, static_cast<std::size_t>(operand(in, top, kFdArray, 0, 0))).items) {
      Dict dict = readDict(in, d);
      fonts.push_back(readFont(in, dict, dict));
    }
    fdOf = readFdSelect(in, static_cast<std::size_t>(operand(in, top, kFdSelect, 0, 0)), originals);
    if (renumber) {
      std::vector<unsigned> fdOfKept;
      for (std::uint16_t g : kept) fdOfKept.push_back(fdOf[g]);
      select = writeFdSelect(fdOfKept);
      charset = charsetOfCids(kept);
    } else {
      select = writeFdSelect(fdOf);
      // CIDs 1 to count - 1 for glyphs 1 to count - 1, in one range.
      charset = count > 1 ? std::string("\x02\x00\x01", 3) : std::string(1, '\0');
      if (count > 1) putU16(charset, static_cast<unsigned>(count - 2));
    }
  } else {
    fonts.push_back(readFont(in, {}, top));
    charset = charsetBytes(in, static_cast<std::size_t>(operand(in, top, kCharset, 0, 0)), count);
  }
  if (!in.ok || fonts.empty()) return {};

  // Renumbered charstrings are written flat, every call replaced by what it
  // calls, unless one could not be followed: the subroutines a few glyphs
  // of a CJK font call are scattered over tens of thousands, and the
  // INDEX entries kept for the numbers of those between cost more than the
  // calls save.
  bool traced = true;
  std::vector<std::string_view> programs(renumber ? 0 : count, kEndchar);
  std::vector<std::string> flat(renumber ? kept.size() : 0);
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const std::uint16_t g = kept[k];
    if (fdOf[g] >= fonts.size()) return {};
    if (renumber)
      programs.push_back(charStrings.items[g]);
    else
      programs[g] = charStrings.items[g];
    CallTracer tracer(global, &fonts[fdOf[g]].subrs, renumber ? &flat[k] : nullptr);
    if (!tracer.run(charStrings.items[g])) traced = false;
  }
  const bool flattened = renumber && traced;
  if (flattened) programs.assign(flat.begin(), flat.end());

  // The new table, laid out in this order: header, the name, Top DICT,
  // string and global subroutine INDEXes, charset, FDSelect, charstrings,
  // the font DICTs, each Private DICT followed by its subroutines. Offsets
  // are written at a fixed width, so every size is known before them.
  const std::string nameIndex = writeIndex(names.items);
  const std::string stringIndex = writeIndex(strings.items);
  const std::string globalIndex =
      writeIndex(flattened ? std::vector<std::string_view>{} : global.kept(traced));
  const std::string charStringIndex = writeIndex(programs);
  const std::size_t predefinedCharset =
      charset.empty() ? static_cast<std::size_t>(operand(in, top, kCharset, 0, 0)) : 0;

  std::vector<std::string> privates, subrIndexes;
  for (const Font& f : fonts) {
    const std::vector<std::string_view> subrs =
        flattened ? std::vector<std::string_view>{} : f.subrs.kept(traced);
    subrIndexes.push_back(subrs.empty() ? "" : writeIndex(subrs));
    // The subroutines follow their Private DICT, so their offset is its size,
    // which the entry itself adds to by six bytes.
    std::string p = writeDict(f.priv, {kSubrs}, {});
    if (!subrIndexes.back().empty()) p = writeDict(f.priv, {kSubrs}, {{kSubrs, {p.size() + 6}}});
    privates.push_back(std::move(p));
  }

  auto topDict = [&](std::size_t charsetAt, std::size_t selectAt, std::size_t charStringsAt,
                     std::size_t fdArrayAt, std::size_t privateAt) {
    if (cid) {
      return writeDict(
          top, {kCharset, kEncoding, kCharStrings, kPrivate, kCidCount, kFdArray, kFdSelect},
          {{kCharset, {charsetAt}},
           {kCharStrings, {charStringsAt}},
           {kCidCount, {originals}},
           {kFdArray, {fdArrayAt}},
           {kFdSelect, {selectAt}}});
    }
    return writeDict(top, {kCharset, kEncoding, kCharStrings, kPrivate},
                     {{kCharset, {charset.empty() ? predefinedCharset : charsetAt}},
                      {kCharStrings, {charStringsAt}},
                      {kPrivate, {privates[0].size(), privateAt}}});
  };
  auto fdArray = [&](const std::vector<std::size_t>& privateAt) {
    std::vector<std::string> dicts;
    for (std::size_t k = 0; k < fonts.size(); ++k) {
      dicts.push_back(
          writeDict(fonts[k].dict, {kPrivate}, {{kPrivate, {privates[k].size(), privateAt[k]}}}));
    }
    return writeIndex(std::vector<std::string_view>(dicts.begin(), dicts.end()));
  };

  const std::size_t topSize = writeIndex({topDict(0, 0, 0, 0, 0)}).size();
  std::size_t at = 4 + nameIndex.size() + topSize + stringIndex.size() + globalIndex.size();
  const std::size_t charsetAt = at;
  at += charset.size();
  const std::size_t selectAt = at;
  at += select.size();
  const std::size_t charStringsAt = at;
  at += charStringIndex.size();
  const std::size_t fdArrayAt = at;
  if (cid) at += fdArray(std::vector<std::size_t>(fonts.size(), 0)).size();
  std::vector<std::size_t> privateAt;
  for (std::size_t k = 0; k < fonts.size(); ++k) {
    privateAt.push_back(at);
    at += privates[k].size() + subrIndexes[k].size();
  }

  Cut out{std::string("\x01\x00\x04\x04", 4), count};
  std::string& t = out.table;
  t.reserve(at);
  t += nameIndex;
  t += writeIndex({topDict(charsetAt, selectAt, charStringsAt, fdArrayAt, privateAt[0])});
  t += stringIndex;
  t += globalIndex;
  t += charset;
  t += select;
  t += charStringIndex;
  if (cid) t += fdArray(privateAt);
  for (std::size_t k = 0; k < fonts.size(); ++k) t += privates[k] + subrIndexes[k];
  return out;
}

}  // namespace

std::string subsetCffTable(std::string_view cff, const std::vector<std::uint16_t>& glyphs) {
  return cut(cff, glyphs, false).table;
}

std::string renumberedCffTable(std::string_view cff, const std::vector<std::uint16_t>& glyphs) {
  return cut(cff, glyphs, true).table;
}

std::string subsetCff(const FontTables& tables, const std::vector<std::uint16_t>& glyphs) {
  const auto cff = tables.find("CFF ");
  if (cff == tables.end()) return "";
  const Cut c = cut(cff->second, glyphs, false);
  if (c.table.empty()) return "";
  FontTables out = {{"CFF ", c.table}};
  for (const char* tag : {"head", "hhea", "maxp", "hmtx"}) {
    if (auto it = tables.find(tag); it != tables.end()) out[tag] = it->second;
  }
  // As many glyphs as the cut table; the metrics of those left out are zero,
  // which compresses to nothing (the last full entry stays, as it gives the
  // advance of the glyphs after it).
  if (out.count("maxp") && out["maxp"].size() >= 6) {
    out["maxp"][4] = static_cast<char>(c.glyphs >> 8);
    out["maxp"][5] = static_cast<char>(c.glyphs & 0xFF);
  }
  if (out.count("hhea") && out["hhea"].size() >= 36 && out.count("hmtx")) {
    std::string& hhea = out["hhea"];
    std::string& hmtx = out["hmtx"];
    const std::size_t longMetrics = std::min<std::size_t>(readU16(hhea, 34), c.glyphs);
    hhea[34] = static_cast<char>(longMetrics >> 8);
    hhea[35] = static_cast<char>(longMetrics & 0xFF);
    hmtx.resize(std::min(hmtx.size(), 4 * longMetrics + 2 * (c.glyphs - longMetrics)));
    std::vector<bool> keep(c.glyphs);
    for (std::uint16_t g : glyphs) {
      if (g < keep.size()) keep[g] = true;
    }
    for (std::size_t g = 1; g < keep.size(); ++g) {
      const std::size_t at = g < longMetrics ? 4 * g : 4 * longMetrics + 2 * (g - longMetrics);
      const std::size_t size = g < longMetrics ? 4 : 2;
      if (!keep[g] && g + 1 != longMetrics && at + size <= hmtx.size()) {
        hmtx.replace(at, size, size, '\0');
      }
    }
  }
  return sfntFile(kSfntCff, out);
}

std::vector<std::uint16_t> cffGlyphCids(std::string_view cff) {
  Bytes in{cff};
  if (in.byte(0) != 1) return {};
  const Index names = readIndex(in, in.byte(2));
  const Index tops = readIndex(in, names.end);
  if (!in.ok || tops.items.size() != 1) return {};
  const Dict top = readDict(in, tops.items[0]);
  const std::size_t glyphs =
      readIndex(in, static_cast<std::size_t>(operand(in, top, kCharStrings, 0, 0))).items.size();
  const std::int64_t at = operand(in, top, kCharset, 0, 0);
  if (!in.ok || find(top, kRos) == nullptr || glyphs == 0 || at <= 2) return {};
  std::vector<std::uint16_t> cids = {0};  // .notdef is CID 0
  const unsigned format = in.byte(static_cast<std::size_t>(at));
  std::size_t next = static_cast<std::size_t>(at) + 1;
  while (cids.size() < glyphs && in.ok) {
    if (format == 0) {
      cids.push_back(static_cast<std::uint16_t>(in.number(next, 2)));
      next += 2;
    } else if (format == 1 || format == 2) {
      const unsigned first = in.number(next, 2), left = in.number(next + 2, format);
      for (unsigned c = first; c <= first + left && cids.size() < glyphs; ++c) {
        cids.push_back(static_cast<std::uint16_t>(c));
      }
      next += 2 + format;
    } else {
      return {};
    }
  }
  if (!in.ok) return {};
  return cids;
}

}  // namespace murmuro
