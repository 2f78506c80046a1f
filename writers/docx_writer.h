// Word writer: a Document as a .docx file, an Office Open XML word-processing
// package (transitional schemas) in a ZIP archive built in memory. Eight of
// its eleven parts are fixed (docx_parts.h); the body, the numbering of its
// lists and the core properties are built per document. All looks live in
// the fixed style sheet and numbering: the body only names styles, and list
// items their list and level (real Word lists: Word draws the bullets and
// numbers). Runs of Latin and other simple scripts carry no language, so
// readers check spelling in the user's own; runs of complex and East Asian
// scripts name their script's face and language and carry their own bold,
// italic and direction, and right-to-left paragraphs are marked so.
//
// Pure functions of their input (and, for renderDOCX, the clock); safe to
// call from any thread. The fixed parts, and the numbering parts that
// documents share, are compressed once per process.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/timestamp.h"
#include "document/document.h"

namespace murmuro {

// The bytes of the .docx file for `doc`, with the current time as its
// creation and modification time. Text never makes it fail: the only errors
// come from building the archive (a part too large for the ZIP format, see
// zip.h, or zlib out of memory), and then there are no bytes.
Result<std::string> renderDOCX(const Document& doc);

// The same with `created` as the creation and modification time (written in
// UTC at whole seconds).
Result<std::string> renderDOCX(const Document& doc, const Timestamp& created);

// One paragraph of style `styleId`, with `extraProperties` after the style
// inside its w:pPr and `runMarkup` (from docxRuns) as its content.
std::string docxPara(std::string_view styleId, std::string_view extraProperties,
                     std::string_view runMarkup);

// Each run as a w:r, or one for each stretch of one kind of script in it
// (see scriptRuns; Han alone in the forms of the runs' paragraph), with
// w:rPr when it is bold or italic or of a complex or East Asian script.
// Runs are never merged, and an empty run still gives an empty w:t.
std::string docxRuns(const std::vector<Run>& runs);

}  // namespace murmuro
