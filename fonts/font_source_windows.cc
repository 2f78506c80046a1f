// Windows: fonts through GDI, subsets with our own TrueType subsetter.
//
// There is no shaping engine or bidi here yet, so only scripts that draw
// one glyph per character, left to right, use installed fonts: Latin,
// Greek, Cyrillic, CJK, Hangul and symbols. Scripts that need shaping or run
// right to left (Hebrew, Arabic, the Indic scripts, Thai and their
// neighbours), characters beyond the basic plane and faces with CFF outlines
// are left to the PDF writer's placeholder boxes.
#include <windows.h>

#include <algorithm>
#include <map>

#include "fonts/font_source.h"
#include "fonts/truetype_subset.h"

namespace murmuro {
namespace {

// Families tried first, in this order; every other TrueType family follows.
constexpr const wchar_t* kPreferred[] = {
    L"Segoe UI",     L"Arial",           L"Microsoft YaHei", L"Microsoft JhengHei", L"Yu Gothic",
    L"Meiryo",       L"Malgun Gothic",   L"Segoe UI Symbol", L"Noto Sans",          L"DejaVu Sans",
};

bool needsShaping(char32_t cp) {
  return (cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0x0900 && cp <= 0x0DFF) || (cp >= 0x0E00 && cp <= 0x0FFF) ||
         (cp >= 0x1000 && cp <= 0x109F) || (cp >= 0x1780 && cp <= 0x18AF) || (cp >= 0xA8E0 && cp <= 0xA8FF) ||
         (cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF);
}

DWORD tagOf(const char* t) {
  return static_cast<DWORD>(static_cast<unsigned char>(t[0])) | (static_cast<DWORD>(static_cast<unsigned char>(t[1])) << 8) |
         (static_cast<DWORD>(static_cast<unsigned char>(t[2])) << 16) |
         (static_cast<DWORD>(static_cast<unsigned char>(t[3])) << 24);
}

int CALLBACK addFamily(const LOGFONTW* lf, const TEXTMETRICW*, DWORD type, LPARAM out) {
  if ((type & TRUETYPE_FONTTYPE) && lf->lfFaceName[0] != L'@') {
    reinterpret_cast<std::vector<std::wstring>*>(out)->push_back(lf->lfFaceName);
  }
  return 1;
}

struct GdiFace {
  std::wstring family;
  bool bold = false;
  HFONT font = nullptr;  // at one pixel per font unit
  double perUnit = 1;    // thousandths of the em per font unit
};

}  // namespace

struct FontSource::Impl {
  HDC dc = CreateCompatibleDC(nullptr);
  std::vector<std::wstring> chain;
  bool chainLoaded = false;
  std::vector<GdiFace> faces;
  std::map<std::pair<std::wstring, bool>, int> loaded;  // -1: not usable
  std::map<std::pair<char32_t, bool>, int> picks;

  ~Impl() {
    for (GdiFace& f : faces) DeleteObject(f.font);
    DeleteDC(dc);
  }

  void select(int face) { SelectObject(dc, faces[face].font); }

  void loadChain() {
    chainLoaded = true;
    for (const wchar_t* f : kPreferred) chain.push_back(f);
    std::vector<std::wstring> all;
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    EnumFontFamiliesExW(dc, &lf, addFamily, reinterpret_cast<LPARAM>(&all), 0);
    for (const std::wstring& f : all) {
      if (std::find(chain.begin(), chain.end(), f) == chain.end()) chain.push_back(f);
    }
  }

  HFONT create(const std::wstring& family, bool bold, int height) {
    LOGFONTW lf{};
    lf.lfHeight = -height;
    lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfOutPrecision = OUT_TT_ONLY_PRECIS;
    lstrcpynW(lf.lfFaceName, family.c_str(), LF_FACESIZE);
    return CreateFontIndirectW(&lf);
  }

  // The face of `family`, or -1 when GDI would give another family or the
  // outlines are not TrueType.
  int load(const std::wstring& family, bool bold) {
    const auto key = std::make_pair(family, bold);
    if (auto it = loaded.find(key); it != loaded.end()) return it->second;
    int id = -1;
    HFONT probe = create(family, bold, 1000);
    HGDIOBJ old = SelectObject(dc, probe);
    wchar_t name[LF_FACESIZE] = {};
    GetTextFaceW(dc, LF_FACESIZE, name);
    OUTLINETEXTMETRICW otm{};
    otm.otmSize = sizeof otm;
    const bool outline = GetOutlineTextMetricsW(dc, sizeof otm, &otm) != 0;
    const bool glyf = GetFontData(dc, tagOf("glyf"), 0, nullptr, 0) != GDI_ERROR;
    SelectObject(dc, old);
    DeleteObject(probe);
    if (outline && glyf && lstrcmpiW(name, family.c_str()) == 0 && otm.otmEMSquare > 0) {
      GdiFace f;
      f.family = family;
      f.bold = bold;
      f.font = create(family, bold, static_cast<int>(otm.otmEMSquare));
      f.perUnit = 1000.0 / otm.otmEMSquare;
      faces.push_back(f);
      id = static_cast<int>(faces.size() - 1);
    }
    loaded.emplace(key, id);
    return id;
  }

  std::string table(const char* tag) {
    const DWORD size = GetFontData(dc, tagOf(tag), 0, nullptr, 0);
    if (size == GDI_ERROR || size == 0) return "";
    std::string data(size, '\0');
    if (GetFontData(dc, tagOf(tag), 0, data.data(), size) != size) return "";
    return data;
  }
};

FontSource::FontSource() : impl_(std::make_unique<Impl>()) {}
FontSource::~FontSource() = default;

std::uint16_t FontSource::glyphOf(int face, char32_t cp) {
  if (face < 0 || cp > 0xFFFF) return 0;
  impl_->select(face);
  const wchar_t c = static_cast<wchar_t>(cp);
  WORD glyph = 0xFFFF;
  if (GetGlyphIndicesW(impl_->dc, &c, 1, &glyph, GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR) return 0;
  return glyph == 0xFFFF ? 0 : glyph;
}

int FontSource::faceFor(char32_t cp, bool bold, int prefer) {
  if (cp > 0xFFFF || needsShaping(cp)) return -1;
  if (glyphOf(prefer, cp) != 0) return prefer;
  const auto key = std::make_pair(cp, bold);
  if (auto it = impl_->picks.find(key); it != impl_->picks.end()) return it->second;
  if (!impl_->chainLoaded) impl_->loadChain();
  int pick = -1;
  for (const std::wstring& family : impl_->chain) {
    const int face = impl_->load(family, bold);
    if (face >= 0 && glyphOf(face, cp) != 0) {
      pick = face;
      break;
    }
  }
  impl_->picks.emplace(key, pick);
  return pick;
}

std::vector<ShapedGlyph> FontSource::shape(int face, std::u32string_view text, bool) {
  std::vector<ShapedGlyph> glyphs;
  for (std::size_t i = 0; i < text.size(); ++i) {
    ShapedGlyph g;
    g.id = glyphOf(face, text[i]);
    g.cluster = i;
    g.advance = advance(face, g.id);
    glyphs.push_back(g);
  }
  return glyphs;
}

double FontSource::advance(int face, std::uint16_t id) {
  impl_->select(face);
  ABC abc{};
  if (!GetCharABCWidthsI(impl_->dc, id, 1, nullptr, &abc)) return 0;
  return (abc.abcA + static_cast<int>(abc.abcB) + abc.abcC) * impl_->faces[face].perUnit;
}

FaceMetrics FontSource::metrics(int face) {
  impl_->select(face);
  const GdiFace& f = impl_->faces[face];
  FaceMetrics m;
  for (wchar_t c : f.family) {
    if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9')) {
      m.postScriptName += static_cast<char>(c);
    }
  }
  if (m.postScriptName.empty()) m.postScriptName = "Font";
  if (f.bold) m.postScriptName += "-Bold";
  OUTLINETEXTMETRICW otm{};
  otm.otmSize = sizeof otm;
  if (GetOutlineTextMetricsW(impl_->dc, sizeof otm, &otm)) {
    m.ascent = static_cast<int>(otm.otmAscent * f.perUnit);
    m.descent = static_cast<int>(otm.otmDescent * f.perUnit);
    m.capHeight = static_cast<int>(otm.otmsCapEmHeight * f.perUnit);
    m.bbox[0] = static_cast<int>(otm.otmrcFontBox.left * f.perUnit);
    m.bbox[1] = static_cast<int>(otm.otmrcFontBox.bottom * f.perUnit);
    m.bbox[2] = static_cast<int>(otm.otmrcFontBox.right * f.perUnit);
    m.bbox[3] = static_cast<int>(otm.otmrcFontBox.top * f.perUnit);
  }
  return m;
}

std::string FontSource::subset(int face, const std::vector<std::uint16_t>& glyphs) {
  impl_->select(face);
  FontTables tables;
  for (const char* tag : {"head", "hhea", "maxp", "hmtx", "loca", "glyf", "cvt ", "fpgm", "prep"}) {
    std::string data = impl_->table(tag);
    if (!data.empty()) tables[tag] = std::move(data);
  }
  return subsetTrueType(tables, glyphs);
}

}  // namespace murmuro
