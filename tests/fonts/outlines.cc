/*
 * Opens fonts from memory and flattens a glyph to a vector of numbers, so that two faces' glyphs
 * compare with a single equality check.
 */
#include "tests/fonts/outlines.h"

#include FT_OUTLINE_H

namespace murmuro::test {

std::vector<long> outline(FT_Face face, unsigned g) {
  std::vector<long> out;
  if (FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) != 0) return {-1};
  const FT_Outline& o = face->glyph->outline;
  for (int i = 0; i < o.n_points; ++i) {
    // A tag's low two bits tell on-curve, conic and cubic points apart; the others concern
    // drop-out control.
    out.insert(out.end(), {o.points[i].x, o.points[i].y, static_cast<long>(o.tags[i] & 3)});
  }
  for (int c = 0; c < o.n_contours; ++c) out.push_back(o.contours[c]);
  return out;
}

FT_Face memoryFace(FT_Library library, const std::string& bytes, long index) {
  FT_Face face = nullptr;
  if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(bytes.data()),
                         static_cast<FT_Long>(bytes.size()), index, &face) != 0) {
    return nullptr;
  }
  return face;
}

}  // namespace murmuro::test
