// A TrueType font program cut down to the glyphs a document uses, for the
// platform whose font services give tables but no subsetter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fonts/sfnt.h"

namespace murmuro {

// A standalone TrueType file made of `tables` in which the glyph table holds
// only `glyphs`, .notdef and the components of composite glyphs, each at its
// own glyph id (the others are left empty). Only the tables a PDF reader
// needs are kept. Empty when the tables are not TrueType outlines or are
// damaged.
std::string subsetTrueType(const FontTables& tables, const std::vector<std::uint16_t>& glyphs);

}  // namespace murmuro
