// The Markdown writer: a Document as a ".md" file, readable as plain text
// and by any Markdown viewer. Headings move one level down so that the
// document title is the only top-level heading; styled runs get asterisk
// marks; every file ends with a rule and the publisher link.
//
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"

namespace murmuro {

// The file's bytes: UTF-8 without a byte-order mark, line feeds as line
// ends, ending in the footer and exactly one line feed. Cannot fail. The
// document's Title is not written (its kTitle block is).
std::string renderMarkdown(const Document& doc);

// The Markdown text of `runs`: each escaped, with its style marks around the
// text and any surrounding spaces left outside the marks.
std::string mdRuns(const std::vector<Run>& runs);

// `text` with a backslash before every backslash, asterisk, underscore and
// backtick.
std::string mdEscape(std::string_view text);

}  // namespace murmuro
