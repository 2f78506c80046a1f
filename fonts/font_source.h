// The fonts installed on this computer, as the PDF writer uses them: which
// face draws a character (a fallback chain by coverage), the shaping of text
// in one face, and the subset of a face's font program that a file embeds.
//
// One header, one implementation per platform. A FontSource belongs to one
// document being written and is used from one thread; separate instances
// may work on separate threads at once (on Linux they share the loaded
// faces).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace murmuro {

// One glyph of shaped text. Lengths are in thousandths of the font size.
struct ShapedGlyph {
  std::uint16_t id = 0;     // glyph index in the face
  std::size_t cluster = 0;  // index of the first character it stands for
  double advance = 0;
  double dx = 0;  // offset from the pen position, as for combining marks
  double dy = 0;
};

// What the PDF font descriptor says about a face, in thousandths of the em.
struct FaceMetrics {
  std::string postScriptName;  // letters and digits only
  bool cff = false;            // CFF outlines (else TrueType glyf)
  int ascent = 800;
  int descent = -200;
  int capHeight = 700;
  int bbox[4] = {0, -200, 1000, 800};
};

// A face's font program cut down to the glyphs a file uses. The codes the
// file's text draws with are the original glyph ids, taken as CIDs.
struct FontSubset {
  // An OpenType/TrueType file, or with `bareCff` a CID-keyed CFF table whose
  // charset gives each glyph its original id as CID (readers find glyphs of
  // a bare CFF by CID, of an OpenType file by glyph id). Empty when it
  // cannot be made.
  std::string program;
  // For TrueType outlines renumbered: the glyph id in `program` of each
  // original glyph id up to the last one kept (0 for those left out), the
  // PDF's CID-to-glyph map. Empty when glyphs keep their ids.
  std::vector<std::uint16_t> glyphOfCid;
  bool bareCff = false;
};

// Looks at the installed fonts as the first document that draws text
// would, so that an export started later finds it done: the first look
// takes from milliseconds to a tenth of a second, the system reading its
// font lists, and loading and judging the faces for Latin letters a few
// more. Safe from any thread; the work is done once per process.
void prepareFonts();

// Gives back to the system what the fonts read so far hold and can read
// again: Linux, the pages of the font files, which stay in the system's
// file cache (a CJK collection is 20 MB, and half of it stayed resident
// after an export); Windows, the copies of font tables kept for cutting
// subsets. The next document reads them again, for a few milliseconds.
// Safe from any thread, also while documents are made.
void releaseFontMemory();

class FontSource {
 public:
  FontSource();
  ~FontSource();
  FontSource(const FontSource&) = delete;
  FontSource& operator=(const FontSource&) = delete;

  // The face that draws `cp`, bold or regular where the system has both:
  // `prefer` when it has the character (so a word keeps its font), else the
  // first face of the system's fallback chain that has it. -1 when no
  // installed font has it.
  int faceFor(char32_t cp, bool bold, int prefer = -1);

  // The installed face of `family` ("Noto Naskh Arabic"), bold or regular
  // where it has both; -1 when no installed font is of that family. On
  // Windows the system's own face for the script comes first (Microsoft
  // YaHei for "Noto Sans CJK SC", Nirmala UI for "Noto Sans Devanagari"),
  // and Arabic is set only in Windows' own (see font_source_windows.cc).
  int faceNamed(const char* family, bool bold);

  // The glyph of `face` for `cp` by its character map; 0 (.notdef) when it
  // has none.
  std::uint16_t glyphOf(int face, char32_t cp);

  // `text` shaped in `face`, glyphs in visual order; `rtl` for text at an
  // odd bidi level.
  std::vector<ShapedGlyph> shape(int face, std::u32string_view text, bool rtl);

  // The advance of glyph `id` as the font's metrics give it.
  double advance(int face, std::uint16_t id);

  // What the font says of its size and name; looked up once per face.
  FaceMetrics metrics(int face);

  // The font program of `face` holding only `glyphs` (and .notdef).
  FontSubset subset(int face, const std::vector<std::uint16_t>& glyphs);

  // Names the font program `face` is drawn from, the same for every source
  // of the process while the program stays the same: equal names cut equal
  // subsets of the same glyphs.
  std::string programName(int face);

  // The fonts this source passed over because the font libraries report
  // them broken (a damaged file), each once, in the order of their names,
  // as the user finds them: the font file on Linux, the family and weight
  // on Windows, whose GDI names no file. Such a face is never used: faceFor
  // gives the next face of the chain that has the character, faceNamed -1.
  std::vector<std::string> damagedFonts() const;

 private:
  FaceMetrics measure(int face);

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace murmuro
