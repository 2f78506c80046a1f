// Documents shared by the writer tests and by the program that renders them
// for the outside document tools.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "document/document.h"
#include "tests/support/blocks.h"

namespace murmuro::fixtures {

using test::block;
using test::bold;
using test::italic;
using test::plain;

// One block of every kind, with styled runs and a few characters that each
// format must escape. Its renderings are checked byte for byte.
inline Document smallDocument() {
  return Document{
      "Weekly team catch-up",
      {
          block(BlockKind::kTitle, {plain("Weekly team catch-up")}),
          block(BlockKind::kMeta, {plain("Fieldy conversation \u00b7 Tue 4 Mar 2025, 9:15 am")}),
          block(BlockKind::kParagraph, {bold("In short: "), plain("Team agreed on priorities.")}),
          block(BlockKind::kHeading1, {plain("Key points")}),
          block(BlockKind::kListItem,
                {plain("The "), bold("mobile release"), plain(" moves to Friday.")}),
          block(BlockKind::kListItem, {bold("Sam"), italic(" & "), plain("{supplier} follow-up")},
                0, 1),
          block(BlockKind::kNumberedItem, {plain("Ship to <50> users.")}, 2, 0),
          block(BlockKind::kQuote, {plain("\"Keep it small\\simple.\"")}),
          block(BlockKind::kHeading2, {plain("Caf\u00e9 ideas")}),
          block(BlockKind::kHeading3, {plain("Later")}),
          block(BlockKind::kParagraph, {italic("Bold and "), Run{"both", true, true}}),
          block(BlockKind::kRule, {}),
          block(BlockKind::kParagraph, {}),
      }};
}

// A combined document shaped like the export of the sample items.
inline Document sampleDocument() {
  Document d{"Conversation summaries, 4 Mar 2025", {}};
  d.blocks = {
      block(BlockKind::kTitle, {plain(d.title)}),
      block(BlockKind::kMeta,
            {plain("3 items from Fieldy and Pocket. Exported Tue 4 Mar 2025 at 9:05 am.")}),
      block(BlockKind::kHeading1, {plain("Weekly team catch-up")}),
      block(BlockKind::kMeta,
            {plain("Fieldy conversation \u00b7 Tue 4 Mar 2025, 9:15 am to 9:40 am")}),
      block(BlockKind::kParagraph,
            {bold("In short: "), plain("Team agreed on priorities for the next sprint.")}),
      block(BlockKind::kHeading2, {plain("Key points")}),
      block(BlockKind::kListItem, {plain("The "), bold("mobile release"),
                                   plain(" moves to Friday so testing can finish.")}),
      block(BlockKind::kListItem, {plain("Sam takes over the supplier follow-up.")}),
      block(BlockKind::kHeading2, {plain("Decisions")}),
      block(BlockKind::kNumberedItem, {plain("Ship the beta to 50 users first.")}, 1),
      block(BlockKind::kNumberedItem, {plain("Pause the website redesign until January.")}, 2),
      block(BlockKind::kQuote, {plain("\"Let's keep the scope small and get it out.\"")}),
      block(BlockKind::kHeading2, {plain("Action items")}),
      block(BlockKind::kListItem, {plain("Send the beta invite list to Sam")}),
      block(BlockKind::kRule, {}),
      block(BlockKind::kHeading1, {plain("Coffee with Alex")}),
      block(BlockKind::kMeta, {plain("Pocket recording \u00b7 Tue 4 Mar 2025, 11:00 am")}),
      block(BlockKind::kParagraph,
            {plain("Alex has started at a design studio and is open to a small joint project.")}),
      block(BlockKind::kHeading3, {plain("Ideas discussed")}),
      block(BlockKind::kListItem, {plain("A short video series about caf\u00e9 owners")}),
      block(BlockKind::kListItem,
            {plain("A "), italic("workshop"), plain(" for local small businesses")}),
      block(BlockKind::kRule, {}),
      block(BlockKind::kHeading1, {plain("Site visit notes")}),
      block(BlockKind::kMeta, {plain("Pocket recording \u00b7 Tue 4 Mar 2025, 2:30 pm")}),
      block(BlockKind::kParagraph, {plain("Cost of the extra outlets: about $480.")}),
  };
  return d;
}

// Enough text for many pages: `items` items of a few paragraphs each.
inline Document longDocument(int items) {
  Document d{"Conversation summaries, 1 Jan 2025 to 31 Dec 2025", {}};
  d.blocks.push_back(block(BlockKind::kTitle, {plain(d.title)}));
  const std::string sentence =
      "The team went through the open questions one by one and wrote down who does what next. ";
  for (int i = 1; i <= items; ++i) {
    if (i > 1) d.blocks.push_back(block(BlockKind::kRule, {}));
    d.blocks.push_back(block(BlockKind::kHeading1, {plain("Meeting " + std::to_string(i))}));
    std::string paragraph;
    for (int s = 0; s < 6; ++s) paragraph += sentence;
    d.blocks.push_back(block(BlockKind::kParagraph,
                             {plain(paragraph), bold("Decision " + std::to_string(i) + ".")}));
    d.blocks.push_back(
        block(BlockKind::kListItem, {plain("Follow-up for meeting " + std::to_string(i))}));
  }
  return d;
}

// Lists as Word must number them: a bulleted list with a nested level and
// lines long enough to wrap, an ordered list from 9 to 11, and a second
// ordered list after a paragraph, which starts again at 1.
inline Document listsDocument() {
  const std::string wrapped =
      "A bullet point long enough to wrap onto a second line, so that the hanging indent shows "
      "where the second line starts.";
  return Document{"Lists",
                  {
                      block(BlockKind::kTitle, {plain("Lists")}),
                      block(BlockKind::kListItem, {plain(wrapped)}),
                      block(BlockKind::kListItem, {plain("Nested point")}, 0, 1),
                      block(BlockKind::kListItem, {plain("Back at the first level")}),
                      block(BlockKind::kParagraph, {plain("Then an ordered list.")}),
                      block(BlockKind::kNumberedItem, {plain("Ninth step")}, 9),
                      block(BlockKind::kNumberedItem, {plain(wrapped)}, 10),
                      block(BlockKind::kNumberedItem, {plain("Eleventh step")}, 11),
                      block(BlockKind::kParagraph, {plain("And a new list.")}),
                      block(BlockKind::kNumberedItem, {plain("First again")}, 1),
                      block(BlockKind::kNumberedItem, {plain("Second again")}, 2),
                  }};
}

// Text that Markdown readers would take for structure, HTML, links or code:
// every block must read back as just its text. The title holds a line feed.
inline Document markupDocument() {
  Document d{"<tags> and a title\non two lines #", {}};
  d.blocks = {block(BlockKind::kTitle, {plain(d.title)})};
  for (const char* text :
       {"# not a heading", "- not a list", "+ not a list", "1. not a list", "12) not a list",
        "> not a quote", "    four spaces, not code", "--- not a rule", "***", "___",
        "<script>alert(1)</script>", "<img src=x onerror=alert(1)>", "<b>not bold</b>",
        "&amp; &#169; stay as written", "[a link](https://x.example) ![an image](y.png)",
        "[ref]: https://x.example", "<https://x.example>", "`not code` ~~not struck~~",
        "C# 1.5 -1 a<b R&D [1] 5 > 4 stay readable"}) {
    d.blocks.push_back(block(BlockKind::kParagraph, {plain(text)}));
  }
  d.blocks.push_back(block(BlockKind::kListItem, {plain("# not a heading")}));
  d.blocks.push_back(block(BlockKind::kListItem, {plain("[ ] not a task")}));
  d.blocks.push_back(block(BlockKind::kNumberedItem, {plain("> not a quote")}, 1));
  d.blocks.push_back(block(BlockKind::kQuote, {plain("- not a list")}));
  d.blocks.push_back(block(BlockKind::kHeading1, {plain("Heading #")}));
  return d;
}

// Headings in scripts whose upper case and width a plain-text writer can
// get wrong: letters with stacked accents, special casing, CJK and emoji
// (two columns), combining marks (none), and a title with a line feed.
inline Document scriptsDocument() {
  Document d{
      "Ti\u1EBFng Vi\u1EC7t: \u01A1 \u01B0 \u0219 \u021B \u03AC\u03AD\u03AF \u0390 stra\u00DFe\nsecond line",
      {}};
  d.blocks = {
      block(BlockKind::kTitle, {plain(d.title)}),
      block(BlockKind::kHeading1, {plain("\u4F1A\u8BAE\u7EAA\u8981 \uFF21\uFF22")}),
      block(BlockKind::kHeading2, {plain("\U0001F389 Party \u6771\u4EAC")}),
      block(BlockKind::kHeading1, {plain("Cafe\u0301 re\u0301sume\u0301")}),
      block(BlockKind::kHeading2, {plain("Two\r\nlines")}),
  };
  return d;
}

// Text that every format must survive: markup specials of XML and RTF,
// control characters, invalid UTF-8, characters beyond the basic plane,
// CJK, right-to-left scripts and a 300-character word.
inline Document hostileDocument() {
  using namespace std::string_literals;
  Document d{"Tom & \"Jerry\" <b>'quoted'</b> {\\rtf1} \xFF", {}};
  d.blocks = {
      block(BlockKind::kTitle, {plain(d.title)}),
      block(BlockKind::kMeta, {plain("tab\there cr\rthere lf\nthere")}),
      block(BlockKind::kParagraph, {plain("controls[\a\x01\x1f"s + "\0"s + "]"s),
                                    bold("nonchars[\xEF\xBF\xBE\xEF\xBF\xBF]"),
                                    italic("invalid[\xFF\xC0\xAF\xED\xA0\x80\xE2\x82]")}),
      block(BlockKind::kParagraph,
            {plain("emoji \U0001F600\U0001F44D\U0001F3FD CJK \u4F1A\u8BAE\u7EAA\u8981 "
                   "Arabic \u0645\u0631\u062D\u0628\u0627 Hebrew \u05E9\u05DC\u05D5\u05DD "
                   "combining e\u0301")}),
      block(BlockKind::kParagraph, {plain("long " + std::string(300, 'w') + " end")}),
      block(BlockKind::kHeading1, {bold("{\\b injected} \\par }{")}),
      block(BlockKind::kListItem, {Run{"]]> <!-- --> &amp;", true, true}}, 0, 3),
      block(BlockKind::kNumberedItem, {plain("big number")}, 9999, 2),
      block(BlockKind::kQuote, {plain("}{\\\\ \\u-3? \\'e9")}),
      block(BlockKind::kParagraph, {}),
      block(BlockKind::kParagraph, {plain("")}),
  };
  return d;
}

}  // namespace murmuro::fixtures
