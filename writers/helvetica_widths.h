// Advance widths of the standard Helvetica faces, indexed by WinAnsi code.
//
// Each entry is the glyph's advance in thousandths of the font size, as the
// standard font metrics give it for the glyph that WinAnsiEncoding assigns
// to the code. Codes 0x00 to 0x1F are 0; the codes WinAnsiEncoding leaves
// unassigned show a bullet and carry its width, 350. The oblique faces share
// the table of their weight. Constant data, safe to read from any thread.
#pragma once

#include <array>
#include <cstdint>

namespace murmuro {

extern const std::array<std::uint16_t, 256> kHelveticaWidths;
extern const std::array<std::uint16_t, 256> kHelveticaBoldWidths;

}  // namespace murmuro
