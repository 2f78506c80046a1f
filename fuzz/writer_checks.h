// Checks of written files that the fuzz targets share, beyond not crashing:
// each aborts the run with "writer check failed: WHAT" when the file is
// wrong.
#pragma once

#include <string_view>

namespace murmuro::fuzz {

// Aborts the run, naming what was wrong.
[[noreturn]] void fail(const char* what);

// Well-formed enough for a word processor: valid UTF-8, only the control
// characters XML allows, and every element closed in order.
void checkXML(std::string_view xml);

// The .docx unzips: each entry inflates to its recorded size and CRC, each
// XML part passes checkXML, and word/document.xml is there.
void checkDOCX(std::string_view zip);

// The PDF's cross-reference table points at "N 0 obj" for every object it
// lists.
void checkPDF(std::string_view pdf);

}  // namespace murmuro::fuzz
