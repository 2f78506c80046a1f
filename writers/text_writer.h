// Plain-text writer: a Document as a UTF-8 text file for Notepad and similar
// editors. Lines end in CR LF, paragraphs and list items are word-wrapped at a
// fixed width, headings are underlined and run styles are dropped. Every file
// ends with a rule and the publisher link's display text.
//
// Pure functions; safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

#include "document/document.h"

namespace murmuro {

// The bytes of the .txt file for `doc`. Never fails; invalid UTF-8 in the
// document comes out as U+FFFD. The document's Title is not written: the
// visible title is its kTitle block.
std::string renderText(const Document& doc);

// wrapText splits `text` into words at runs of white space and fills lines of
// at most `width` code points: the first line starts with `firstPrefix`, the
// others with `nextPrefix`. A word longer than the width is never split, so
// its line runs over. Lines are joined with CR LF, with none after the last;
// text without words gives `firstPrefix` alone.
//   wrapText("a b c", 3, "", "  ") == "a b\r\n  c"
std::string wrapText(std::string_view text, int width, std::string_view firstPrefix,
                     std::string_view nextPrefix);

}  // namespace murmuro
