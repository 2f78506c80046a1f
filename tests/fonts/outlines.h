// Glyph outlines as FreeType, the rasteriser behind pdftoppm, reads them.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

namespace murmuro::test {

// The outline of glyph `g` in font units: its points, their flags, and
// where each contour ends; empty when it has none, {-1} when it cannot be
// loaded.
std::vector<long> outline(FT_Face face, unsigned g);

// Face `index` of the font file `bytes`, which must outlive it; nullptr when
// FreeType cannot open it.
FT_Face memoryFace(FT_Library library, const std::string& bytes, long index = 0);

}  // namespace murmuro::test
