// RTF writer: a Document as a Rich Text Format file (RTF 1, code page 1252
// declared, every non-ASCII character as a Unicode escape). A4 pages with the
// same margins and footer as the Word writer: the publisher link at the left,
// "Page N of M" at the right. Complex and East Asian scripts get a font
// of their own (see scriptRuns) and bold, italic and size as their own
// associated properties (\ab, \ai, \afs), right-to-left text \rtlch and
// right-to-left paragraphs \rtlpar, as word processors keep them apart
// from those of Latin text.
//
// Pure functions; safe to call from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"

namespace murmuro {

// The bytes of the .rtf file for `doc`. Never fails: whatever RTF cannot hold
// raw is escaped.
std::string renderRTF(const Document& doc);

// `text` made safe for RTF: backslash and braces escaped; a line break (LF,
// CR or CR LF) as "\line " and tab as "\tab "; every code point from U+0080
// up as "\uN?" with N the signed 16-bit value of each UTF-16 unit (so U+2022
// is "\u8226?" and U+FFFD "\u-3?"). Invalid UTF-8 bytes read as U+FFFD. All
// other ASCII, control characters included, is written unchanged.
std::string rtfEscape(std::string_view text);

}  // namespace murmuro
