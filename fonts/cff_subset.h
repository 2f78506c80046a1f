// A font program with CFF outlines (OpenType 'CFF ') cut down to the glyphs
// a document uses, for the platform whose font services give tables but no
// subsetter.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fonts/sfnt.h"

namespace murmuro {

// The CFF table `cff` holding the charstrings of `glyphs` and .notdef, each
// at its own glyph id (every other glyph up to the last one kept ends at
// once, those after it are left out), and of its global and local
// subroutines only those the kept charstrings call (the others return at
// once). A CID-keyed font gets the identity charset, so that a CID names the
// glyph of the same id. Empty when the table is damaged or not a Type 2
// charstring font.
std::string subsetCffTable(std::string_view cff, const std::vector<std::uint16_t>& glyphs);

// The CID-keyed CFF table `cff` holding only the charstrings of `glyphs` and
// .notdef, renumbered in the order of their ids, its charset giving each its
// original glyph id as CID and its FDSelect each its font; the charstrings
// are written with their subroutine calls replaced by what they call (when
// they can all be followed; else the subroutines are all kept). Readers find
// the glyphs of such a bare CFF by CID, so a file's text draws with the
// original ids. Empty when the table is name-keyed, damaged or not a Type 2
// charstring font.
std::string renumberedCffTable(std::string_view cff, const std::vector<std::uint16_t>& glyphs);

// A standalone OpenType file of `tables` with its 'CFF ' table cut by
// subsetCffTable, and only the other tables a PDF reader needs, with as many
// glyphs. Empty when the tables hold no usable CFF outlines.
std::string subsetCff(const FontTables& tables, const std::vector<std::uint16_t>& glyphs);

// The CID of every glyph of the CID-keyed CFF table `cff`, by glyph id, as
// its charset gives them; empty when the table is name-keyed or damaged.
std::vector<std::uint16_t> cffGlyphCids(std::string_view cff);

}  // namespace murmuro
