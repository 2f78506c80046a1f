#include "writers/pdf_fonts.h"

#include <cmath>
#include <memory>

#include "base/shared_cache.h"
#include "base/utf8.h"

namespace murmuro {
namespace {

// Objects per embedded font: Type 0 font, CID font, descriptor, program,
// ToUnicode CMap.
constexpr int kObjectsPerFont = 5;

std::string ref(int object) { return std::to_string(object) + " 0 R"; }

void appendHex4(std::string& out, unsigned v) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(v >> shift) & 0xF];
}

// A subset font's name: six capital letters that differ per font, a plus
// sign and the font's own name.
std::string subsetName(std::size_t index, const std::string& name) {
  std::string tag = "MURMAA+";
  tag[4] = static_cast<char>('A' + (index / 26) % 26);
  tag[5] = static_cast<char>('A' + index % 26);
  return tag + name;
}

std::string widthsArray(FontSource& fonts, int face,
                        const std::map<std::uint16_t, std::u32string>& glyphs) {
  std::string out = "[";
  int next = -1;
  for (const auto& [id, text] : glyphs) {
    if (id != next) {
      if (next >= 0) out += "] ";
      out += std::to_string(id) + " [";
    } else {
      out += ' ';
    }
    out += std::to_string(static_cast<long>(std::lround(fonts.advance(face, id))));
    next = id + 1;
  }
  if (next >= 0) out += ']';
  return out + "]";
}

std::string toUnicodeCMap(const std::map<std::uint16_t, std::u32string>& glyphs) {
  // Every glyph gets an entry, an empty one when it stands for nothing of
  // its own, so that readers do not guess characters from glyph names.
  std::vector<std::pair<std::uint16_t, const std::u32string*>> mapped;
  for (const auto& [id, text] : glyphs) mapped.emplace_back(id, &text);
  std::string out =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // At most 100 entries per section, as the CMap format asks.
  for (std::size_t i = 0; i < mapped.size(); i += 100) {
    const std::size_t n = std::min<std::size_t>(100, mapped.size() - i);
    out += std::to_string(n) + " beginbfchar\n";
    for (std::size_t k = i; k < i + n; ++k) {
      out += '<';
      appendHex4(out, mapped[k].first);
      out += "> <";
      for (char16_t unit : toUTF16(fromCodePoints(*mapped[k].second))) appendHex4(out, unit);
      out += ">\n";
    }
    out += "endbfchar\n";
  }
  return out + "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
}

// What files embed of a face for one set of glyphs and the text each stands
// for: the face's metrics, its subset (with the CID-to-glyph map of
// renumbered TrueType glyphs), the ToUnicode CMap and the /W array.
struct EmbeddedGlyphs {
  FaceMetrics metrics;
  PdfStream program;
  std::size_t length = 0;  // the program's bytes before compression
  bool bareCff = false;
  bool renumbered = false;
  PdfStream glyphMap;  // two bytes per CID: its glyph in the program
  PdfStream toUnicode;
  std::string widths;
};

// The objects of `face` for `glyphs`, whose ToUnicode CMap is `cmap`. Once
// made they are shared by every document of the process: the separate files
// of an export draw the same few glyphs of a face again and again (the
// accented letters of a name, a greeting in another script), and cutting and
// compressing the subset was most of the time of such a file.
std::shared_ptr<const EmbeddedGlyphs> embedded(
    FontSource& fonts, int face, const std::map<std::uint16_t, std::u32string>& glyphs,
    const std::string& cmap) {
  static auto* kept = new SharedCache<EmbeddedGlyphs>(16u << 20);  // for the life of the process
  // The CMap names every glyph and its text.
  const std::string key = fonts.programName(face) + '\0' + cmap;
  return kept->get(key, "", [&] {
    SharedCache<EmbeddedGlyphs>::Made made;
    EmbeddedGlyphs& e = made.value;
    e.metrics = fonts.metrics(face);
    std::vector<std::uint16_t> ids = {0};  // .notdef is always kept
    for (const auto& entry : glyphs) ids.push_back(entry.first);
    const FontSubset sub = fonts.subset(face, ids);
    e.program = pdfStream(sub.program);
    e.length = sub.program.size();
    e.bareCff = sub.bareCff;
    if (!sub.glyphOfCid.empty()) {
      std::string bytes;
      for (std::uint16_t g : sub.glyphOfCid)
        bytes += {static_cast<char>(g >> 8), static_cast<char>(g & 0xFF)};
      e.renumbered = true;
      e.glyphMap = pdfStream(bytes);
    }
    e.toUnicode = pdfStream(cmap);
    e.widths = widthsArray(fonts, face, glyphs);
    made.bytes = key.size() + e.program.bytes.size() + e.glyphMap.bytes.size() +
                 e.toUnicode.bytes.size() + e.widths.size();
    return made;
  });
}

}  // namespace

PdfFontUse PdfFonts::use(int face, std::span<const PdfGlyph> glyphs) {
  std::size_t k = 0;
  while (k < used_.size() && used_[k].face != face) ++k;
  if (k == used_.size()) used_.push_back(Used{face, {}});
  PdfFontUse out{"E" + std::to_string(k + 1), {}};
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const PdfGlyph& g = glyphs[i];
    auto [it, added] = used_[k].glyphs.emplace(g.id, g.text);
    if (!added && it->second != g.text) out.misread.push_back(static_cast<std::uint32_t>(i));
  }
  return out;
}

std::string PdfFonts::resources(int first) const {
  std::string out;
  for (std::size_t k = 0; k < used_.size(); ++k) {
    out += " /E" + std::to_string(k + 1) + " " + ref(first + kObjectsPerFont * static_cast<int>(k));
  }
  return out;
}

std::vector<PdfObject> PdfFonts::objects(int first) {
  std::vector<PdfObject> out;
  // The CID-to-glyph maps of renumbered subsets follow every font's objects,
  // so that the numbers the pages' resources name stay as they are.
  std::vector<PdfObject> maps;
  const int firstMap = first + kObjectsPerFont * static_cast<int>(used_.size());
  for (std::size_t k = 0; k < used_.size(); ++k) {
    const Used& u = used_[k];
    const int base = first + kObjectsPerFont * static_cast<int>(k);
    const std::shared_ptr<const EmbeddedGlyphs> e =
        embedded(source_, u.face, u.glyphs, toUnicodeCMap(u.glyphs));
    const FaceMetrics& m = e->metrics;
    const std::string name = "/" + subsetName(k, m.postScriptName);
    std::string glyphMap = " /CIDToGIDMap /Identity";
    if (e->renumbered) {
      glyphMap = " /CIDToGIDMap " + ref(firstMap + static_cast<int>(maps.size()));
      maps.push_back({"", true, e->glyphMap});
    }

    out.push_back({"<< /Type /Font /Subtype /Type0 /BaseFont " + name +
                       " /Encoding /Identity-H /DescendantFonts [" + ref(base + 1) +
                       "] /ToUnicode " + ref(base + 4) + " >>",
                   false,
                   {}});
    out.push_back(
        {"<< /Type /Font /Subtype " + std::string(m.cff ? "/CIDFontType0" : "/CIDFontType2") +
             " /BaseFont " + name +
             " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
             ref(base + 2) + (m.cff ? "" : glyphMap) + " /W " + e->widths + " >>",
         false,
         {}});
    std::string bbox;
    for (int v : m.bbox) bbox += (bbox.empty() ? "" : " ") + std::to_string(v);
    out.push_back({"<< /Type /FontDescriptor /FontName " + name + " /Flags 4 /FontBBox [" + bbox +
                       "] /ItalicAngle 0 /Ascent " + std::to_string(m.ascent) + " /Descent " +
                       std::to_string(m.descent) + " /CapHeight " + std::to_string(m.capHeight) +
                       " /StemV 80 " + (m.cff ? "/FontFile3 " : "/FontFile2 ") + ref(base + 3) +
                       " >>",
                   false,
                   {}});
    const std::string programDict = !m.cff       ? "/Length1 " + std::to_string(e->length)
                                    : e->bareCff ? "/Subtype /CIDFontType0C"
                                                 : "/Subtype /OpenType";
    out.push_back({programDict, true, e->program});
    out.push_back({"", true, e->toUnicode});
  }
  out.insert(out.end(), maps.begin(), maps.end());
  return out;
}

}  // namespace murmuro
