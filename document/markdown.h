// The Markdown reader: turns the light Markdown that the services write
// (summaries, short summaries, action items) into document blocks and runs.
//
// It never fails. It recognises a small subset line by line (headings,
// bullets with task boxes, numbered lines, rules, quotes, code fences, bold,
// italic, links and images); whatever it does not recognise becomes
// paragraph text. Every input is read in time linear in its length.
//
// Pure functions with no shared state; safe to call from any thread.
#pragma once

#include <string_view>
#include <vector>

#include "document/document.h"

namespace murmuro {

// The blocks of `text`. The shallowest heading of the text gets level
// `baseLevel` (1 for a document of one item, 2 inside a combined document);
// deeper ones follow it, clamped to 1..3. Empty text gives no blocks.
std::vector<Block> parseMarkdown(std::string_view text, int baseLevel);

// The styled runs of one piece of inline text: images become their
// alternative text, links their text (and target), "**"/"__" toggle bold,
// "*"/"_" italic, backticks vanish and backslash escapes give the plain
// character. Adjacent runs of the same style are joined; none is empty.
std::vector<Run> parseInline(std::string_view text);

// Whether a backslash before `c` makes it plain text (for "[", that it opens
// no link).
bool isEscapable(char c);

}  // namespace murmuro
