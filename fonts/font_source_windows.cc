// Windows: fonts through GDI, shaping with Uniscribe, subsets with our own
// TrueType and CFF subsetters. GDI gives the tables of the face selected,
// also of a face inside a TrueType Collection; those a subset is cut from
// are read once per process.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "base/mutex.h"
#include "base/wide_windows.h"
#include "fonts/cff_subset.h"
#include "fonts/font_source.h"
#include "fonts/font_table_cache.h"
#include "fonts/truetype_subset.h"
#include "fonts/unicode_text.h"
#include "fonts/uniscribe_windows.h"

namespace murmuro {
namespace {

// Families tried first, in this order; every other outline family follows.
constexpr const wchar_t* kPreferred[] = {
    L"Segoe UI",  L"Arial",       L"Microsoft YaHei",  L"Microsoft JhengHei",
    L"Yu Gothic", L"Meiryo",      L"Malgun Gothic",    L"Segoe UI Symbol",
    L"Noto Sans", L"DejaVu Sans", L"Noto Sans CJK SC",
};

// The faces Windows sets each script in, for the families the writer asks
// for by their Noto names (see preferredFace), tried before those names,
// which Wine finds among the host's fonts. Arabic stops at Windows' own:
// Wine's Uniscribe recurses without end shaping Arabic in Noto Naskh Arabic
// (a stack overflow; on a pool thread, a process whose other threads wait
// for ever), and there the fallback chain sets it.
struct SystemFamilies {
  const char* family;
  const wchar_t* system[2];
  bool byOwnName = true;  // else only the system's faces
};
constexpr SystemFamilies kSystemFamilies[] = {
    {"Noto Sans CJK SC", {L"Microsoft YaHei", nullptr}},
    {"Noto Sans CJK TC", {L"Microsoft JhengHei", nullptr}},
    {"Noto Sans CJK JP", {L"Yu Gothic", L"Meiryo"}},
    {"Noto Sans CJK KR", {L"Malgun Gothic", nullptr}},
    {"Noto Naskh Arabic", {L"Segoe UI", nullptr}, false},
    {"Noto Nastaliq Urdu", {L"Urdu Typesetting", nullptr}},
    {"Noto Sans Hebrew", {L"Segoe UI", nullptr}},
    {"Noto Sans Devanagari", {L"Nirmala UI", nullptr}},
    {"Noto Sans Bengali", {L"Nirmala UI", nullptr}},
    {"Noto Sans Gurmukhi", {L"Nirmala UI", nullptr}},
    {"Noto Sans Gujarati", {L"Nirmala UI", nullptr}},
    {"Noto Sans Oriya", {L"Nirmala UI", nullptr}},
    {"Noto Sans Tamil", {L"Nirmala UI", nullptr}},
    {"Noto Sans Telugu", {L"Nirmala UI", nullptr}},
    {"Noto Sans Kannada", {L"Nirmala UI", nullptr}},
    {"Noto Sans Malayalam", {L"Nirmala UI", nullptr}},
    {"Noto Sans Sinhala", {L"Nirmala UI", nullptr}},
    {"Noto Sans Thai", {L"Leelawadee UI", nullptr}},
    {"Noto Sans Lao", {L"Leelawadee UI", nullptr}},
    {"Noto Sans Khmer", {L"Leelawadee UI", nullptr}},
    {"Noto Sans Myanmar", {L"Myanmar Text", nullptr}},
    {"Noto Serif Tibetan", {L"Microsoft Himalaya", nullptr}},
    {"Noto Sans NKo", {L"Ebrima", nullptr}},
    {"Noto Sans Adlam", {L"Ebrima", nullptr}},
};

DWORD tagOf(const char* t) {
  return static_cast<DWORD>(static_cast<unsigned char>(t[0])) |
         (static_cast<DWORD>(static_cast<unsigned char>(t[1])) << 8) |
         (static_cast<DWORD>(static_cast<unsigned char>(t[2])) << 16) |
         (static_cast<DWORD>(static_cast<unsigned char>(t[3])) << 24);
}

// Every family but bitmap ones and those for vertical writing. OpenType
// fonts with CFF outlines do not count as TrueType here, so `load` sorts out
// which families have outlines it can embed.
int CALLBACK addFamily(const LOGFONTW* lf, const TEXTMETRICW*, DWORD type, LPARAM out) {
  if (!(type & RASTER_FONTTYPE) && lf->lfFaceName[0] != L'@') {
    reinterpret_cast<std::vector<std::wstring>*>(out)->push_back(lf->lfFaceName);
  }
  return 1;
}

// The fallback chain: the preferred families, then every other one
// installed, enumerated once per process.
const std::vector<std::wstring>& chain() {
  static std::once_flag once;
  // Kept for the life of the process, so that a thread looking them up or
  // exporting as the program ends never meets them destroyed.
  static auto* families = new std::vector<std::wstring>;
  std::call_once(once, [] {
    for (const wchar_t* f : kPreferred) families->push_back(f);
    std::vector<std::wstring> all;
    HDC dc = CreateCompatibleDC(nullptr);
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    EnumFontFamiliesExW(dc, &lf, addFamily, reinterpret_cast<LPARAM>(&all), 0);
    DeleteDC(dc);
    for (const std::wstring& f : all) {
      if (std::find(families->begin(), families->end(), f) == families->end()) {
        families->push_back(f);
      }
    }
  });
  return *families;
}

// The fallback family found for each character so far, shared by every
// document of the process: finding a character few fonts have probes many
// families, too slow to repeat for each document of an export. A family
// that no longer has the character (a font removed) is looked for again;
// a character no installed font had stays missing until the program starts
// again.
class FallbackPicks {
 public:
  // The family, empty when none has the character; nothing when not asked
  // before.
  std::optional<std::wstring> find(char32_t cp, bool bold) {
    MutexLock lock(mu_);
    const auto it = families_.find({cp, bold});
    if (it == families_.end()) return std::nullopt;
    return it->second;
  }
  void remember(char32_t cp, bool bold, const std::wstring& family) {
    MutexLock lock(mu_);
    families_[{cp, bold}] = family;
  }

 private:
  Mutex mu_;
  std::map<std::pair<char32_t, bool>, std::wstring> families_ GUARDED_BY(mu_);
};

FallbackPicks& fallbackPicks() {
  static auto* picks = new FallbackPicks;  // for the life of the process
  return *picks;
}

// Whether each face judged so far is broken, by family and weight: judged
// once per process, as the tables it reads are kept once.
class Verdicts {
 public:
  std::optional<bool> find(const std::string& face) {
    MutexLock lock(mu_);
    const auto it = broken_.find(face);
    if (it == broken_.end()) return std::nullopt;
    return it->second;
  }
  void remember(const std::string& face, bool broken) {
    MutexLock lock(mu_);
    broken_[face] = broken;
  }

 private:
  Mutex mu_;
  std::map<std::string, bool> broken_ GUARDED_BY(mu_);
};

Verdicts& verdicts() {
  static auto* kept = new Verdicts;  // for the life of the process
  return *kept;
}

struct GdiFace {
  std::wstring family;
  bool bold = false;
  bool cff = false;              // CFF outlines, else TrueType glyf
  HFONT font = nullptr;          // at one pixel per font unit
  double perUnit = 1;            // thousandths of the em per font unit
  SCRIPT_CACHE cache = nullptr;  // Uniscribe's tables for the face
};

// Runs `call`, a Uniscribe call given `cache`. A call given an empty cache
// makes it, and such calls go one at a time: Wine's Uniscribe shares one
// cache among those made for the same font, and two threads making one at
// the same moment leave a freed cache in its list, which a later call
// reads (seen as a crash of the PDF tests once the pool's threads were
// kept). Calls with a cache made run side by side.
template <class Call>
HRESULT withScriptCache(const SCRIPT_CACHE& cache, Call call) {
  if (cache != nullptr) return call();
  static auto* making = new Mutex;  // for the life of the process
  MutexLock lock(*making);
  return call();
}

// The tables read for cutting subsets, kept until an export is over: room
// for the outlines of both weights of a few CJK faces and of many smaller
// ones.
FontTableCache& tableCache() {
  static auto* cache = new FontTableCache(128u << 20);  // for the life of the process
  return *cache;
}

}  // namespace

void releaseFontMemory() { tableCache().clear(); }

struct FontSource::Impl {
  HDC dc = CreateCompatibleDC(nullptr);
  std::vector<GdiFace> faces;
  std::map<std::pair<std::wstring, bool>, int> loaded;  // -1: not usable
  std::map<std::pair<char32_t, bool>, int> picks;
  std::map<std::pair<std::string, bool>, int> named;  // as faceNamed found them
  std::map<int, FaceMetrics> measured;                // by face, as metrics() found them
  std::set<std::string> damaged;                      // the faces passed over as broken

  ~Impl() {
    for (GdiFace& f : faces) {
      if (f.cache != nullptr) uniscribe().freeCache(&f.cache);
      DeleteObject(f.font);
    }
    DeleteDC(dc);
  }

  void select(int face) { SelectObject(dc, faces[face].font); }

  // The family and weight of `face`, which GDI finds by them.
  std::string familyKey(int face) const {
    return narrow(faces[face].family) + (faces[face].bold ? "\nbold" : "\nregular");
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

  // The face of `family`, or -1 when GDI would give another family, a weight
  // far from the one asked for, or outlines neither TrueType nor CFF.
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
    const bool cff = !glyf && GetFontData(dc, tagOf("CFF "), 0, nullptr, 0) != GDI_ERROR;
    SelectObject(dc, old);
    DeleteObject(probe);
    // Families named after their weight ("... Bold", "... Light") give that
    // weight whatever is asked: regular text takes no heavy face, bold no
    // light one.
    const LONG weight = otm.otmTextMetrics.tmWeight;
    const bool weightFits = bold ? weight >= FW_NORMAL : weight <= FW_MEDIUM;
    if (outline && (glyf || cff) && weightFits && lstrcmpiW(name, family.c_str()) == 0 &&
        otm.otmEMSquare > 0) {
      GdiFace f;
      f.family = family;
      f.bold = bold;
      f.cff = cff;
      f.font = create(family, bold, static_cast<int>(otm.otmEMSquare));
      f.perUnit = 1000.0 / otm.otmEMSquare;
      faces.push_back(f);
      id = static_cast<int>(faces.size() - 1);
    }
    loaded.emplace(key, id);
    return id;
  }

  // Whether `face`, which has a character asked for, may draw it: false,
  // and noted, when the face is judged broken. Judged only then, since the
  // fallback chain loads many faces to find one that has a character.
  bool sound(int face) {
    const std::string name = familyKey(face);
    std::optional<bool> broken = verdicts().find(name);
    if (!broken) {
      broken = judgedBroken(face);
      verdicts().remember(name, *broken);
    }
    if (*broken) damaged.insert(narrow(faces[face].family) + (faces[face].bold ? " Bold" : ""));
    return !*broken;
  }

  // Whether GDI, which draws the face here, or our subsetters call `face`
  // broken: GDI cannot give the outline of one of a few glyphs spread over
  // the face, or gives none of them an outline at all, or the face's tables
  // cannot be cut to them. A flipped glyph table, index or metrics header
  // trips one of these; a face so judged is never embedded, since viewers
  // would draw none of its text. The tables read for the cut are those the
  // face's subset is cut from later.
  bool judgedBroken(int face) {
    select(face);
    const std::string maxp = table("maxp");
    if (maxp.size() < 6) return true;
    const unsigned glyphs =
        (static_cast<unsigned char>(maxp[4]) << 8) | static_cast<unsigned char>(maxp[5]);
    constexpr unsigned kSamples = 32;
    const MAT2 identity = {{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    std::vector<std::uint16_t> sample;
    bool drawn = false;
    for (unsigned g = 1; g < glyphs; g += std::max(1u, glyphs / kSamples)) {
      sample.push_back(static_cast<std::uint16_t>(g));
      GLYPHMETRICS gm{};
      const DWORD size =
          GetGlyphOutlineW(dc, g, GGO_NATIVE | GGO_GLYPH_INDEX, &gm, 0, nullptr, &identity);
      if (size == GDI_ERROR) return true;
      drawn = drawn || size > 0;
    }
    return (glyphs > 1 && !drawn) || cut(face, sample).program.empty();
  }

  // The font program of `face` holding only `glyphs` (and .notdef).
  FontSubset cut(int face, const std::vector<std::uint16_t>& glyphs) {
    select(face);
    const bool cff = faces[face].cff;
    const std::shared_ptr<const FontTables> kept =
        tableCache().tables(familyKey(face), table("head"), [&] { return subsetTables(cff); });
    const FontTables& tables = *kept;
    if (!cff) return subsetTrueType(tables, glyphs);
    // A CID-keyed CFF renumbered, its glyphs found by CID; a name-keyed one
    // keeps its glyph ids inside an OpenType file.
    if (auto it = tables.find("CFF "); it != tables.end()) {
      std::string bare = renumberedCffTable(it->second, glyphs);
      if (!bare.empty()) return {std::move(bare), {}, true};
    }
    return {subsetCff(tables, glyphs), {}};
  }

  // The tables of the face selected that a subset is cut from.
  FontTables subsetTables(bool cff) {
    static const std::vector<const char*> kTrueType = {"head", "hhea", "maxp", "hmtx", "loca",
                                                       "glyf", "cvt ", "fpgm", "prep"};
    static const std::vector<const char*> kCff = {"head", "hhea", "maxp", "hmtx", "CFF "};
    FontTables tables;
    for (const char* tag : cff ? kCff : kTrueType) {
      std::string data = table(tag);
      if (!data.empty()) tables[tag] = std::move(data);
    }
    return tables;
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

void prepareFonts() {
  (void)chain();
  // The face of the chain for Latin letters, in both weights, is loaded
  // and judged too: it draws the letters Helvetica lacks (those of Polish,
  // Czech, Turkish, Vietnamese) and is the first the chain tries for any
  // other character, so the first export would otherwise wait for it. The
  // verdicts are kept for the process: a document's own source still
  // reports a damaged face as it meets it.
  FontSource latin;
  for (bool bold : {false, true}) (void)latin.faceFor(U'a', bold);
}

std::uint16_t FontSource::glyphOf(int face, char32_t cp) {
  if (face < 0) return 0;
  impl_->select(face);
  if (cp > 0xFFFF) {
    // GDI maps single UTF-16 units only; Uniscribe's shaping reads the
    // font's map of the planes beyond.
    const std::vector<ShapedGlyph> glyphs = shape(face, std::u32string_view(&cp, 1), false);
    return glyphs.size() == 1 ? glyphs[0].id : 0;
  }
  const wchar_t c = static_cast<wchar_t>(cp);
  WORD glyph = 0xFFFF;
  if (GetGlyphIndicesW(impl_->dc, &c, 1, &glyph, GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR)
    return 0;
  return glyph == 0xFFFF ? 0 : glyph;
}

int FontSource::faceFor(char32_t cp, bool bold, int prefer) {
  if (glyphOf(prefer, cp) != 0) return prefer;
  const auto key = std::make_pair(cp, bold);
  if (auto it = impl_->picks.find(key); it != impl_->picks.end()) return it->second;
  int pick = -1;
  const std::optional<std::wstring> known = fallbackPicks().find(cp, bold);
  if (known && !known->empty()) {
    const int face = impl_->load(*known, bold);
    if (face >= 0 && glyphOf(face, cp) != 0 && impl_->sound(face)) pick = face;
  }
  if (pick < 0 && !(known && known->empty())) {
    std::wstring found;
    for (const std::wstring& family : chain()) {
      const int face = impl_->load(family, bold);
      if (face >= 0 && glyphOf(face, cp) != 0 && impl_->sound(face)) {
        pick = face;
        found = family;
        break;
      }
    }
    fallbackPicks().remember(cp, bold, found);
  }
  impl_->picks.emplace(key, pick);
  return pick;
}

int FontSource::faceNamed(const char* family, bool bold) {
  const auto key = std::make_pair(std::string(family), bold);
  if (auto it = impl_->named.find(key); it != impl_->named.end()) return it->second;
  const SystemFamilies* known = nullptr;
  for (const SystemFamilies& f : kSystemFamilies) {
    if (std::strcmp(f.family, family) == 0) known = &f;
  }
  int face = -1;
  if (known != nullptr) {
    for (const wchar_t* system : known->system) {
      if (system != nullptr && face < 0) face = impl_->load(system, bold);
    }
  }
  if (face < 0 && (known == nullptr || known->byOwnName)) face = impl_->load(wide(family), bold);
  impl_->named.emplace(key, face);
  return face;
}

std::vector<ShapedGlyph> FontSource::shape(int face, std::u32string_view text, bool rtl) {
  impl_->select(face);
  GdiFace& f = impl_->faces[face];
  const Uniscribe& u = uniscribe();
  const WideText w = toWide(text);
  const std::vector<SCRIPT_ITEM> items = scriptItems(w.units, rtl);
  std::vector<ShapedGlyph> glyphs;  // in logical order until the end
  for (std::size_t k = 0; k + 1 < items.size(); ++k) {
    const int start = items[k].iCharPos;
    const int length = items[k + 1].iCharPos - start;
    SCRIPT_ANALYSIS a = items[k].a;
    a.fRTL = rtl;
    a.fLogicalOrder = TRUE;
    std::vector<WORD> ids(static_cast<std::size_t>(length) * 3 / 2 + 16), clusters(length);
    std::vector<SCRIPT_VISATTR> visual(ids.size());
    int count = 0;
    HRESULT hr;
    for (;;) {
      hr = withScriptCache(f.cache, [&] {
        return u.shape(impl_->dc, &f.cache, w.units.data() + start, length,
                       static_cast<int>(ids.size()), &a, ids.data(), clusters.data(), visual.data(),
                       &count);
      });
      if (hr == E_OUTOFMEMORY && ids.size() < 64u * length + 64) {
        ids.resize(ids.size() * 2);
        visual.resize(ids.size());
      } else if (hr == USP_E_SCRIPT_NOT_IN_FONT && a.eScript != SCRIPT_UNDEFINED) {
        a.eScript = SCRIPT_UNDEFINED;  // the font's own glyphs, unshaped
      } else {
        break;
      }
    }
    std::vector<int> advances(static_cast<std::size_t>(count));
    std::vector<GOFFSET> offsets(static_cast<std::size_t>(count));
    ABC abc{};
    if (FAILED(hr)) continue;
    hr = withScriptCache(f.cache, [&] {
      return u.place(impl_->dc, &f.cache, ids.data(), count, visual.data(), &a, advances.data(),
                     offsets.data(), &abc);
    });
    if (FAILED(hr)) continue;
    // In logical order, a cluster's characters share the index of its first
    // glyph, and its glyphs run up to the next cluster's first.
    const std::size_t first = glyphs.size();
    glyphs.resize(first + count);
    for (int g = 0; g < count; ++g) {
      ShapedGlyph& out = glyphs[first + g];
      out.id = ids[g];
      out.cluster = w.of[start];
      out.advance = advances[g] * f.perUnit;
      out.dx = offsets[g].du * f.perUnit;
      out.dy = offsets[g].dv * f.perUnit;
    }
    for (int i = 0; i < length; ++i) {
      if (i > 0 && clusters[i] == clusters[i - 1]) continue;
      int end = i + 1;
      while (end < length && clusters[end] == clusters[i]) ++end;
      const int last = end < length ? clusters[end] : count;
      for (int g = clusters[i]; g < last && g < count; ++g)
        glyphs[first + g].cluster = w.of[start + i];
    }
  }
  // A mark the shaper left a cluster of its own (Wine's Uniscribe shapes
  // Khmer so) joins the cluster of the character it sits on, as in a
  // grapheme cluster and as HarfBuzz clusters them on Linux: drawn alone,
  // without an advance and just before the next letter, it reads to a
  // PDF reader as text apart from its word.
  for (std::size_t g = 1; g < glyphs.size(); ++g) {
    const std::size_t own = glyphs[g].cluster;
    if (own <= glyphs[g - 1].cluster || !isCombiningMark(text[own])) continue;
    for (std::size_t h = g; h < glyphs.size() && glyphs[h].cluster == own; ++h)
      glyphs[h].cluster = glyphs[g - 1].cluster;
  }
  if (rtl) std::reverse(glyphs.begin(), glyphs.end());
  return glyphs;
}

double FontSource::advance(int face, std::uint16_t id) {
  impl_->select(face);
  ABC abc{};
  if (!GetCharABCWidthsI(impl_->dc, id, 1, nullptr, &abc)) return 0;
  return (abc.abcA + static_cast<int>(abc.abcB) + abc.abcC) * impl_->faces[face].perUnit;
}

FaceMetrics FontSource::metrics(int face) {
  if (auto it = impl_->measured.find(face); it != impl_->measured.end()) return it->second;
  return impl_->measured.emplace(face, measure(face)).first->second;
}

FaceMetrics FontSource::measure(int face) {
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
  m.cff = f.cff;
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

FontSubset FontSource::subset(int face, const std::vector<std::uint16_t>& glyphs) {
  return impl_->cut(face, glyphs);
}

std::string FontSource::programName(int face) {
  // A font file replaced while the program runs has another 'head' (its
  // checksum and date).
  impl_->select(face);
  return impl_->familyKey(face) + '\n' + impl_->table("head");
}

// GDI names no font file: the family and weight stand for it.
std::vector<std::string> FontSource::damagedFonts() const {
  return {impl_->damaged.begin(), impl_->damaged.end()};
}

}  // namespace murmuro
