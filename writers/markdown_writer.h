// The Markdown writer: a Document as a ".md" file, readable as plain text
// and by any Markdown viewer. Headings move one level down so that the
// document title is the only top-level heading; styled runs get asterisk
// marks; every file ends with a rule and the publisher link. Text is
// escaped so that CommonMark readers see exactly the document's blocks and
// styles, and no HTML, link or code of the text's own.
//
// Pure functions; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"

namespace murmuro {

struct MarkdownOptions {
  // Action items (kTaskItem) as task lines, "- [ ] text", which notes apps
  // show as boxes to tick; otherwise bulleted like any list item.
  bool taskLines = false;
};

// The file's bytes: UTF-8 without a byte-order mark, line feeds as line
// ends, ending in the footer and exactly one line feed. Cannot fail. The
// document's Title is not written (its kTitle block is).
std::string renderMarkdown(const Document& doc, const MarkdownOptions& options = {});

// The Markdown text of `runs`: each escaped, with its style marks around the
// text and any surrounding spaces left outside the marks.
std::string mdRuns(const std::vector<Run>& runs);

// `text` safe inside a line of Markdown: a backslash before every
// backslash, asterisk, underscore, backtick and tilde, before a "<" that
// could open HTML or an autolink, an "&" that starts a character reference
// and a "]" that could close a link; line breaks become spaces (a block is
// one line). What could start a block is escaped where a block starts.
std::string mdEscape(std::string_view text);

}  // namespace murmuro
