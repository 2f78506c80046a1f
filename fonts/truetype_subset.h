// A TrueType font program cut down to the glyphs a document uses, for the
// platform whose font services give tables but no subsetter.
#pragma once

#include <cstdint>
#include <vector>

#include "fonts/font_source.h"
#include "fonts/sfnt.h"

namespace murmuro {

// A standalone TrueType file made of `tables` that holds only `glyphs`,
// .notdef and the components of composite glyphs, renumbered in the order
// of their ids (composite glyphs' references follow), with the CID-to-glyph
// map that finds each by its original id. Only the tables a PDF reader needs
// are kept. An empty program when the tables are not TrueType outlines or
// are damaged.
FontSubset subsetTrueType(const FontTables& tables, const std::vector<std::uint16_t>& glyphs);

}  // namespace murmuro
