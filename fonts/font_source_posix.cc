// Fonts through fontconfig, shaping with HarfBuzz, subsets with hb-subset;
// FreeType, which viewers draw embedded fonts with, judges damaged files.
#include "fonts/font_source.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ot.h>
#include <hb-subset.h>
#include <fcntl.h>
#include <hb.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include "base/mutex.h"
#include "fonts/cff_subset.h"

namespace murmuro {
namespace {

// A font file and the index of the face inside it (collections hold many).
struct FaceFile {
  std::string path;
  int index = 0;
  FcCharSet* chars = nullptr;  // owned by the chain's font set
};

// The system's fonts in fallback order for sans-serif text of one weight,
// outline fonts only: colour bitmap faces cannot be drawn in a PDF.
std::vector<FaceFile> loadChain(bool bold) {
  std::vector<FaceFile> chain;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  if (set == nullptr) return chain;
  for (int i = 0; i < set->nfont; ++i) {
    FcPattern* font = set->fonts[i];
    FcChar8* file = nullptr;
    FcChar8* format = nullptr;
    FcCharSet* chars = nullptr;
    FcBool color = FcFalse;
    FcBool scalable = FcFalse;
    int index = 0;
    if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch ||
        FcPatternGetCharSet(font, FC_CHARSET, 0, &chars) != FcResultMatch) {
      continue;
    }
    FcPatternGetBool(font, FC_COLOR, 0, &color);
    FcPatternGetBool(font, FC_SCALABLE, 0, &scalable);
    FcPatternGetInteger(font, FC_INDEX, 0, &index);
    FcPatternGetString(font, FC_FONTFORMAT, 0, &format);
    const std::string fmt = format ? reinterpret_cast<const char*>(format) : "";
    if (color || !scalable || (fmt != "TrueType" && fmt != "CFF")) continue;
    chain.push_back(FaceFile{reinterpret_cast<const char*>(file), index, FcCharSetCopy(chars)});
  }
  FcFontSetDestroy(set);
  return chain;
}

// Both chains, made once: asking fontconfig to sort every installed font
// costs milliseconds, too much for every document of a large export. Kept
// for the life of the process, so that a thread looking them up or
// exporting as the program ends never meets them destroyed.
const std::vector<FaceFile>& chain(bool bold) {
  static std::once_flag once;
  static auto* chains = new std::array<std::vector<FaceFile>, 2>;
  std::call_once(once, [] {
    FcInit();
    (*chains)[0] = loadChain(false);
    (*chains)[1] = loadChain(true);
  });
  return (*chains)[bold ? 1 : 0];
}

// The file of the installed face of `family` in the weight asked; no path
// when no installed outline font is of that family (fontconfig would offer
// another).
FaceFile matchFamily(const char* family, bool bold) {
  FaceFile out;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
  // The style too: some families give their bold file a regular weight.
  FcPatternAddString(pattern, FC_STYLE,
                     reinterpret_cast<const FcChar8*>(bold ? "Bold" : "Regular"));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result;
  FcPattern* font = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (font == nullptr) return out;
  FcChar8* name = nullptr;
  FcChar8* file = nullptr;
  FcChar8* format = nullptr;
  FcBool scalable = FcFalse;
  int index = 0;
  bool named = false;
  for (int k = 0; FcPatternGetString(font, FC_FAMILY, k, &name) == FcResultMatch; ++k) {
    named = named || FcStrCmpIgnoreCase(name, reinterpret_cast<const FcChar8*>(family)) == 0;
  }
  FcPatternGetBool(font, FC_SCALABLE, 0, &scalable);
  FcPatternGetInteger(font, FC_INDEX, 0, &index);
  // Only the outlines the chain takes: a Type 1 file is no damaged font.
  FcPatternGetString(font, FC_FONTFORMAT, 0, &format);
  const std::string fmt = format ? reinterpret_cast<const char*>(format) : "";
  if (named && scalable && (fmt == "TrueType" || fmt == "CFF") &&
      FcPatternGetString(font, FC_FILE, 0, &file) == FcResultMatch) {
    out = FaceFile{reinterpret_cast<const char*>(file), index, nullptr};
  }
  FcPatternDestroy(font);
  return out;
}

// matchFamily's answer, looked up once per process. Only the look-up of
// the same family waits for one under way: fontconfig matches families on
// several threads at once, and the first lines of a document in many
// scripts ask for a dozen.
FaceFile namedFace(const char* family, bool bold) {
  struct Named {
    std::once_flag once;
    FaceFile file;
  };
  static auto* mu = new Mutex;  // for the life of the process, as the chains
  static auto* found = new std::map<std::pair<std::string, bool>, Named>;
  (void)chain(false);  // fontconfig is set up
  Named* named = nullptr;
  {
    MutexLock lock(*mu);
    named = &(*found)[std::make_pair(std::string(family), bold)];
  }
  std::call_once(named->once, [&] { named->file = matchFamily(family, bold); });
  return named->file;
}

// A subset made by hb-subset: the font file, its CFF table (empty for
// TrueType outlines) and the original id of each of its glyphs.
struct Cut {
  std::string program;
  std::string cff;
  std::vector<std::uint16_t> originalOf;
};

std::string bytesOf(hb_blob_t* blob) {
  unsigned length = 0;
  const char* data = hb_blob_get_data(blob, &length);
  std::string out(data ? data : "", length);
  hb_blob_destroy(blob);
  return out;
}

// `glyphs` and .notdef of `face`, renumbered in the order of their ids or at
// their own ids (`keepIds`); shaping and hinting tables are not needed to
// draw them.
Cut cutFace(hb_face_t* face, const std::vector<std::uint16_t>& glyphs, bool keepIds) {
  hb_subset_input_t* input = hb_subset_input_create_or_fail();
  if (input == nullptr) return {};
  hb_set_t* set = hb_subset_input_glyph_set(input);
  hb_set_add(set, 0);
  for (std::uint16_t g : glyphs) hb_set_add(set, g);
  unsigned flags = HB_SUBSET_FLAGS_NO_HINTING;
  if (keepIds) flags |= HB_SUBSET_FLAGS_RETAIN_GIDS;
  hb_subset_input_set_flags(input, flags);
  hb_set_t* drop = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
  for (hb_tag_t tag :
       {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
        HB_TAG('B', 'A', 'S', 'E'), HB_TAG('J', 'S', 'T', 'F'), HB_TAG('M', 'A', 'T', 'H'),
        HB_TAG('k', 'e', 'r', 'n'), HB_TAG('V', 'O', 'R', 'G'), HB_TAG('v', 'h', 'e', 'a'),
        HB_TAG('v', 'm', 't', 'x'), HB_TAG('D', 'S', 'I', 'G'), HB_TAG('S', 'T', 'A', 'T'),
        HB_TAG('m', 'o', 'r', 'x')}) {
    hb_set_add(drop, tag);
  }
  hb_subset_plan_t* plan = hb_subset_plan_create_or_fail(face, input);
  hb_subset_input_destroy(input);
  if (plan == nullptr) return {};
  Cut out;
  if (hb_face_t* sub = hb_subset_plan_execute_or_fail(plan)) {
    out.program = bytesOf(hb_face_reference_blob(sub));
    out.cff = bytesOf(hb_face_reference_table(sub, HB_TAG('C', 'F', 'F', ' ')));
    const hb_map_t* oldOf = hb_subset_plan_new_to_old_glyph_mapping(plan);
    out.originalOf.resize(hb_map_get_population(oldOf));
    for (std::size_t g = 0; g < out.originalOf.size(); ++g) {
      out.originalOf[g] = static_cast<std::uint16_t>(hb_map_get(oldOf, static_cast<unsigned>(g)));
    }
    hb_face_destroy(sub);
  }
  hb_subset_plan_destroy(plan);
  return out;
}

// A HarfBuzz face and font at a scale of one unit per font unit.
struct LoadedFace {
  hb_blob_t* blob = nullptr;
  hb_face_t* face = nullptr;
  hb_font_t* font = nullptr;
  // The face as subsets are cut from it: the same tables but 'cmap'. The
  // fonts of a PDF find glyphs by CID, never by character, and hb-subset
  // would otherwise gather the whole character map for every subset (65,000
  // entries in a CJK font: most of the time of a small cut).
  hb_face_t* withoutCharacterMap = nullptr;
  double perUnit = 1;       // thousandths of the em per font unit
  std::string programName;  // the file and the index of the face in it
  bool damaged = false;     // the font libraries cannot draw or cut it
  // Measured once, when loaded: HarfBuzz reads the tables behind them (the
  // names, the extents) when first asked, so that every thread that reads
  // them later finds them read.
  FaceMetrics metrics;
  std::once_flag loaded;  // the fields above are set
};

hb_blob_t* tableWithoutCharacterMap(hb_face_t*, hb_tag_t tag, void* whole) {
  if (tag == HB_TAG('c', 'm', 'a', 'p')) return hb_blob_get_empty();
  return hb_face_reference_table(static_cast<hb_face_t*>(whole), tag);
}

// Whether the font libraries call the face of `f`, loaded in `l`, broken:
// FreeType (what viewers draw an embedded font with) cannot open it, or
// cannot load the outline of one of a few glyphs spread over the whole
// font, or finds none of them with an outline at all; HarfBuzz's checks
// find no glyphs, or not the character map FreeType reads; or hb-subset
// cannot cut those glyphs into a font that FreeType opens and loads.
// Flipped outlines, glyph index, character map or metrics header trip one
// of these, while every glyph of every healthy font tried (all of Noto and
// DejaVu, 322 faces) loads and some of the sample has an outline.
// A face so judged is never embedded, since viewers would draw none of its
// text. Faces are judged on several threads at once.
bool judgedBroken(const FaceFile& f, const LoadedFace& l) {
  static FT_Library library = [] {
    FT_Library made = nullptr;
    return FT_Init_FreeType(&made) == 0 ? made : nullptr;
  }();
  // The library's list of faces takes one thread at a time; loading glyphs
  // of separate faces may run side by side.
  static auto* opening = new Mutex;  // for the life of the process, as the library
  const auto openFace = [&](const char* data, std::size_t size, FT_Long index, FT_Face* face) {
    MutexLock lock(*opening);
    return FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(data),
                              static_cast<FT_Long>(size), index, face) == 0;
  };
  const auto closeFace = [&](FT_Face face) {
    MutexLock lock(*opening);
    FT_Done_Face(face);
  };
  const unsigned glyphs = hb_face_get_glyph_count(l.face);
  if (library == nullptr || glyphs == 0) return true;
  unsigned length = 0;
  const char* data = hb_blob_get_data(l.blob, &length);
  FT_Face face = nullptr;
  if (!openFace(data, length, f.index, &face)) return true;
  constexpr unsigned kSamples = 32;
  constexpr FT_Int32 kLoad = FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;
  std::vector<std::uint16_t> sample;
  bool broken = false, drawn = false;
  for (unsigned g = 1; g < glyphs && !broken; g += std::max(1u, glyphs / kSamples)) {
    sample.push_back(static_cast<std::uint16_t>(g));
    broken = FT_Load_Glyph(face, g, kLoad) != 0;
    drawn = drawn || face->glyph->outline.n_points > 0;
  }
  broken = broken || (glyphs > 1 && !drawn);
  FT_UInt glyph = 0;
  const FT_ULong first = face->charmap != nullptr && face->charmap->encoding == FT_ENCODING_UNICODE
                             ? FT_Get_First_Char(face, &glyph)
                             : 0;
  hb_codepoint_t ours = 0;
  broken = broken || (glyph != 0 && !hb_font_get_nominal_glyph(l.font, first, &ours));
  closeFace(face);
  if (broken) return true;
  // The sample as a file would embed it, read back as a viewer reads it.
  const std::string cut = cutFace(l.withoutCharacterMap, sample, false).program;
  if (cut.empty() || !openFace(cut.data(), cut.size(), 0, &face)) return true;
  for (FT_Long g = 1; g < face->num_glyphs && !broken; ++g)
    broken = FT_Load_Glyph(face, static_cast<FT_UInt>(g), kLoad) != 0;
  closeFace(face);
  return broken;
}

// A font file mapped read-only: its pages are the system's file cache, so
// those the program read can be given back and are read in again, from
// memory, when next needed.
struct MappedFile {
  hb_blob_t* blob = nullptr;
  void* start = nullptr;  // null where the file could not be mapped here
  std::size_t size = 0;
};

// The file at `path` as a blob; a file that cannot be mapped here is read
// as HarfBuzz reads it (an empty blob where it cannot be read at all).
MappedFile mapFile(const std::string& path) {
  MappedFile f;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  // HarfBuzz takes at most 4 GiB, as no font file is.
  if (fd >= 0 && fstat(fd, &st) == 0 && st.st_size > 0 && st.st_size <= 0xFFFFFFFF) {
    void* start =
        mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (start != MAP_FAILED) {
      f.start = start;
      f.size = static_cast<std::size_t>(st.st_size);
    }
  }
  if (fd >= 0) close(fd);
  f.blob = f.start == nullptr
               ? hb_blob_create_from_file(path.c_str())
               : hb_blob_create(static_cast<const char*>(f.start), static_cast<unsigned>(f.size),
                                HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  return f;
}

// The faces loaded so far, by font file and index, and their files, each
// mapped once for all the faces in it (a CJK collection holds one per
// region).
struct LoadedFaces {
  Mutex mu;
  std::map<std::pair<std::string, int>, LoadedFace> byFile GUARDED_BY(mu);
  std::map<std::string, MappedFile> files GUARDED_BY(mu);
};

LoadedFaces& loadedFaces() {
  static auto* loaded = new LoadedFaces;  // for the life of the process, as the files are
  return *loaded;
}

FaceMetrics measureFace(const LoadedFace& f);

// The face of `f`, loaded once for the process and shared by every document
// on every thread: HarfBuzz objects made immutable may be used from many
// threads at once. Loading them per document cost time and mapped a whole
// font file (a CJK one is 20 MB) once per document at work. A thread waits
// only for the face it asks for: the first lines of a document in many
// scripts load a dozen faces, a CJK one in milliseconds.
const LoadedFace& sharedFace(const FaceFile& f) {
  LoadedFaces& loaded = loadedFaces();
  LoadedFace* l = nullptr;
  hb_blob_t* blob = nullptr;
  {
    MutexLock lock(loaded.mu);
    l = &loaded.byFile[std::make_pair(f.path, f.index)];
    auto file = loaded.files.find(f.path);
    if (file == loaded.files.end()) file = loaded.files.emplace(f.path, mapFile(f.path)).first;
    blob = file->second.blob;  // mapped for the life of the process
  }
  std::call_once(l->loaded, [&] {
    l->blob = hb_blob_reference(blob);
    l->face = hb_face_create(l->blob, static_cast<unsigned>(f.index));
    hb_face_make_immutable(l->face);
    l->withoutCharacterMap = hb_face_create_for_tables(tableWithoutCharacterMap, l->face, nullptr);
    hb_face_set_index(l->withoutCharacterMap, hb_face_get_index(l->face));
    hb_face_set_upem(l->withoutCharacterMap, hb_face_get_upem(l->face));
    hb_face_set_glyph_count(l->withoutCharacterMap, hb_face_get_glyph_count(l->face));
    hb_face_make_immutable(l->withoutCharacterMap);
    l->font = hb_font_create(l->face);
    const unsigned upem = hb_face_get_upem(l->face);
    hb_font_set_scale(l->font, static_cast<int>(upem), static_cast<int>(upem));
    hb_font_make_immutable(l->font);
    l->perUnit = 1000.0 / (upem ? upem : 1000);
    l->programName = f.path + '\n' + std::to_string(f.index);
    l->damaged = judgedBroken(f, *l);
    l->metrics = measureFace(*l);
  });
  return *l;
}

std::string nameOf(hb_face_t* face) {
  char buf[128];
  unsigned size = sizeof buf;
  {
    // A face's first name look-up adds the languages of its name records
    // to HarfBuzz's one list for the process. HarfBuzz links them in with
    // atomics of its own, which ThreadSanitizer cannot see, so faces loaded
    // side by side read their names one at a time: once per face, and
    // nothing else waits on it.
    static auto* naming = new Mutex;  // for the life of the process, as the list
    MutexLock lock(*naming);
    hb_ot_name_get_utf8(face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size, buf);
  }
  std::string out;
  for (char c : std::string_view(buf, size)) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-')
      out += c;
  }
  return out.empty() ? "Font" : out;
}

}  // namespace

void releaseFontMemory() {
  LoadedFaces& loaded = loadedFaces();
  MutexLock lock(loaded.mu);
  // The mapping is read-only, so no page of it is the program's own: a
  // page dropped here is found again in the file cache by the next read,
  // also by a document being made meanwhile.
  for (const auto& [path, file] : loaded.files) {
    if (file.start != nullptr) (void)madvise(file.start, file.size, MADV_DONTNEED);
  }
}

struct FontSource::Impl {
  std::vector<const LoadedFace*> loaded;  // face id -> the face
  std::map<std::pair<char32_t, bool>, int> picks;
  std::map<int, FaceMetrics> measured;  // by face, as metrics() found them
  struct Named {
    const char* family;  // as faceNamed was given it
    bool bold;
    int face;
  };
  std::vector<Named> named;
  // One buffer for every text shaped, reset each time: its room stays.
  hb_buffer_t* buffer = hb_buffer_create();

  ~Impl() { hb_buffer_destroy(buffer); }

  std::set<std::string> damaged;  // files of the faces passed over as broken

  // The id of the face of `f`; -1 for a broken face, whose characters go to
  // the next face that has them.
  int idOf(const FaceFile& f) {
    const LoadedFace* face = &sharedFace(f);
    if (face->damaged) {
      damaged.insert(f.path);
      return -1;
    }
    for (std::size_t i = 0; i < loaded.size(); ++i) {
      if (loaded[i] == face) return static_cast<int>(i);
    }
    loaded.push_back(face);
    return static_cast<int>(loaded.size() - 1);
  }
};

FontSource::FontSource() : impl_(std::make_unique<Impl>()) {
  // Shaping gives each text HarfBuzz's default language, which HarfBuzz
  // makes the first time it is asked for and links into its one list for
  // the process with atomics of its own, which ThreadSanitizer cannot see.
  // It is made here once, before any source of this process shapes.
  static std::once_flag defaultLanguage;
  std::call_once(defaultLanguage, [] { (void)hb_language_get_default(); });
}
FontSource::~FontSource() = default;

void prepareFonts() {
  (void)chain(false);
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
  hb_codepoint_t glyph = 0;
  if (face < 0 || !hb_font_get_nominal_glyph(impl_->loaded[face]->font, cp, &glyph)) return 0;
  return static_cast<std::uint16_t>(glyph);
}

int FontSource::faceFor(char32_t cp, bool bold, int prefer) {
  if (glyphOf(prefer, cp) != 0) return prefer;
  const auto key = std::make_pair(cp, bold);
  if (auto it = impl_->picks.find(key); it != impl_->picks.end()) return it->second;
  int pick = -1;
  for (const FaceFile& f : chain(bold)) {
    if (FcCharSetHasChar(f.chars, cp)) {
      pick = impl_->idOf(f);
      if (glyphOf(pick, cp) != 0) break;
      pick = -1;
    }
  }
  impl_->picks.emplace(key, pick);
  return pick;
}

int FontSource::faceNamed(const char* family, bool bold) {
  // Asked for every piece of text of a script with a face of its own: the
  // families met are kept, most often the same few names.
  for (const Impl::Named& n : impl_->named) {
    if (n.bold == bold && (n.family == family || std::strcmp(n.family, family) == 0)) return n.face;
  }
  const FaceFile f = namedFace(family, bold);
  const int face = f.path.empty() ? -1 : impl_->idOf(f);
  impl_->named.push_back(Impl::Named{family, bold, face});
  return face;
}

std::vector<ShapedGlyph> FontSource::shape(int face, std::u32string_view text, bool rtl) {
  const LoadedFace& f = *impl_->loaded[face];
  hb_buffer_t* buf = impl_->buffer;
  hb_buffer_reset(buf);
  hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(text.data()),
                      static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
  hb_buffer_guess_segment_properties(buf);
  hb_buffer_set_direction(buf, rtl ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_shape(f.font, buf, nullptr, 0);
  unsigned count = 0;
  const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
  const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &count);
  std::vector<ShapedGlyph> glyphs(count);
  for (unsigned i = 0; i < count; ++i) {
    glyphs[i].id = static_cast<std::uint16_t>(info[i].codepoint);
    glyphs[i].cluster = info[i].cluster;
    glyphs[i].advance = pos[i].x_advance * f.perUnit;
    glyphs[i].dx = pos[i].x_offset * f.perUnit;
    glyphs[i].dy = pos[i].y_offset * f.perUnit;
  }
  return glyphs;
}

double FontSource::advance(int face, std::uint16_t id) {
  const LoadedFace& f = *impl_->loaded[face];
  return hb_font_get_glyph_h_advance(f.font, id) * f.perUnit;
}

FaceMetrics FontSource::metrics(int face) {
  if (auto it = impl_->measured.find(face); it != impl_->measured.end()) return it->second;
  return impl_->measured.emplace(face, measure(face)).first->second;
}

FaceMetrics FontSource::measure(int face) { return impl_->loaded[face]->metrics; }

namespace {

FaceMetrics measureFace(const LoadedFace& f) {
  FaceMetrics m;
  m.postScriptName = nameOf(f.face);
  hb_blob_t* cff = hb_face_reference_table(f.face, HB_TAG('C', 'F', 'F', ' '));
  m.cff = hb_blob_get_length(cff) > 0;
  hb_blob_destroy(cff);
  hb_font_extents_t ext;
  if (hb_font_get_h_extents(f.font, &ext)) {
    m.ascent = static_cast<int>(ext.ascender * f.perUnit);
    m.descent = static_cast<int>(ext.descender * f.perUnit);
  }
  hb_position_t cap = 0;
  if (hb_ot_metrics_get_position(f.font, HB_OT_METRICS_TAG_CAP_HEIGHT, &cap) && cap > 0) {
    m.capHeight = static_cast<int>(cap * f.perUnit);
  }
  // The font's bounding box: four signed 16-bit values at byte 36 of 'head'.
  hb_blob_t* head = hb_face_reference_table(f.face, HB_TAG('h', 'e', 'a', 'd'));
  unsigned length = 0;
  const char* data = hb_blob_get_data(head, &length);
  if (length >= 44) {
    for (int i = 0; i < 4; ++i) {
      const auto v = static_cast<std::int16_t>((static_cast<unsigned char>(data[36 + 2 * i]) << 8) |
                                               static_cast<unsigned char>(data[37 + 2 * i]));
      m.bbox[i] = static_cast<int>(v * f.perUnit);
    }
  }
  hb_blob_destroy(head);
  return m;
}

}  // namespace

FontSubset FontSource::subset(int face, const std::vector<std::uint16_t>& glyphs) {
  hb_face_t* whole = impl_->loaded[face]->withoutCharacterMap;
  // Renumbered glyphs make a small program (a CJK font keeps its 65,000-glyph
  // numbering otherwise); the file still names them by their original ids.
  Cut cut = cutFace(whole, glyphs, false);
  FontSubset out{std::move(cut.program), {}};
  if (!cut.cff.empty()) {
    // The glyphs of a bare CID-keyed CFF are found by CID through its
    // charset; for a name-keyed font, or CIDs other than the glyph ids, the
    // ids stay.
    if (cffGlyphCids(cut.cff) == cut.originalOf) return {std::move(cut.cff), {}, true};
    return {cutFace(whole, glyphs, true).program, {}};
  }
  for (std::size_t g = 0; g < cut.originalOf.size(); ++g) {
    const std::uint16_t cid = cut.originalOf[g];
    if (out.glyphOfCid.size() <= cid) out.glyphOfCid.resize(cid + 1u, 0);
    out.glyphOfCid[cid] = static_cast<std::uint16_t>(g);
  }
  return out;
}

std::string FontSource::programName(int face) { return impl_->loaded[face]->programName; }

std::vector<std::string> FontSource::damagedFonts() const {
  return {impl_->damaged.begin(), impl_->damaged.end()};
}

}  // namespace murmuro
