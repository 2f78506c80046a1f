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
          block("title", {plain("Weekly team catch-up")}),
          block("meta", {plain("Fieldy conversation \u00b7 Tue 4 Mar 2025, 9:15 am")}),
          block("p", {bold("In short: "), plain("Team agreed on priorities.")}),
          block("h1", {plain("Key points")}),
          block("li", {plain("The "), bold("mobile release"), plain(" moves to Friday.")}),
          block("li", {bold("Sam"), italic(" & "), plain("{supplier} follow-up")}, 0, 1),
          block("oli", {plain("Ship to <50> users.")}, 2, 0),
          block("quote", {plain("\"Keep it small\\simple.\"")}),
          block("h2", {plain("Caf\u00e9 ideas")}),
          block("h3", {plain("Later")}),
          block("p", {italic("Bold and "), Run{"both", true, true}}),
          block("hr", {}),
          block("p", {}),
      }};
}

// A combined document shaped like the export of the sample items.
inline Document sampleDocument() {
  Document d{"Conversation summaries, 4 Mar 2025", {}};
  d.Blocks = {
      block("title", {plain(d.Title)}),
      block("meta", {plain("3 items from Fieldy and Pocket. Exported Tue 4 Mar 2025 at 9:05 am.")}),
      block("h1", {plain("Weekly team catch-up")}),
      block("meta", {plain("Fieldy conversation \u00b7 Tue 4 Mar 2025, 9:15 am to 9:40 am")}),
      block("p", {bold("In short: "), plain("Team agreed on priorities for the next sprint.")}),
      block("h2", {plain("Key points")}),
      block("li", {plain("The "), bold("mobile release"), plain(" moves to Friday so testing can finish.")}),
      block("li", {plain("Sam takes over the supplier follow-up.")}),
      block("h2", {plain("Decisions")}),
      block("oli", {plain("Ship the beta to 50 users first.")}, 1),
      block("oli", {plain("Pause the website redesign until January.")}, 2),
      block("quote", {plain("\"Let's keep the scope small and get it out.\"")}),
      block("h2", {plain("Action items")}),
      block("li", {plain("Send the beta invite list to Sam")}),
      block("hr", {}),
      block("h1", {plain("Coffee with Alex")}),
      block("meta", {plain("Pocket recording \u00b7 Tue 4 Mar 2025, 11:00 am")}),
      block("p", {plain("Alex has started at a design studio and is open to a small joint project.")}),
      block("h3", {plain("Ideas discussed")}),
      block("li", {plain("A short video series about caf\u00e9 owners")}),
      block("li", {plain("A "), italic("workshop"), plain(" for local small businesses")}),
      block("hr", {}),
      block("h1", {plain("Site visit notes")}),
      block("meta", {plain("Pocket recording \u00b7 Tue 4 Mar 2025, 2:30 pm")}),
      block("p", {plain("Cost of the extra outlets: about $480.")}),
  };
  return d;
}

// Enough text for many pages: `items` items of a few paragraphs each.
inline Document longDocument(int items) {
  Document d{"Conversation summaries, 1 Jan 2025 to 31 Dec 2025", {}};
  d.Blocks.push_back(block("title", {plain(d.Title)}));
  const std::string sentence =
      "The team went through the open questions one by one and wrote down who does what next. ";
  for (int i = 1; i <= items; ++i) {
    if (i > 1) d.Blocks.push_back(block("hr", {}));
    d.Blocks.push_back(block("h1", {plain("Meeting " + std::to_string(i))}));
    std::string paragraph;
    for (int s = 0; s < 6; ++s) paragraph += sentence;
    d.Blocks.push_back(block("p", {plain(paragraph), bold("Decision " + std::to_string(i) + ".")}));
    d.Blocks.push_back(block("li", {plain("Follow-up for meeting " + std::to_string(i))}));
  }
  return d;
}

// Text that every format must survive: markup specials of XML and RTF,
// control characters, invalid UTF-8, characters beyond the basic plane,
// CJK, right-to-left scripts, a 300-character word and an unknown kind.
inline Document hostileDocument() {
  using namespace std::string_literals;
  Document d{"Tom & \"Jerry\" <b>'quoted'</b> {\\rtf1} \xFF", {}};
  d.Blocks = {
      block("title", {plain(d.Title)}),
      block("meta", {plain("tab\there cr\rthere lf\nthere")}),
      block("p", {plain("controls[\a\x01\x1f"s + "\0"s + "]"s), bold("nonchars[\xEF\xBF\xBE\xEF\xBF\xBF]"),
                  italic("invalid[\xFF\xC0\xAF\xED\xA0\x80\xE2\x82]")}),
      block("p", {plain("emoji \U0001F600\U0001F44D\U0001F3FD CJK \u4F1A\u8BAE\u7EAA\u8981 "
                        "Arabic \u0645\u0631\u062D\u0628\u0627 Hebrew \u05E9\u05DC\u05D5\u05DD "
                        "combining e\u0301")}),
      block("p", {plain("long " + std::string(300, 'w') + " end")}),
      block("h1", {bold("{\\b injected} \\par }{")}),
      block("li", {Run{"]]> <!-- --> &amp;", true, true}}, 0, 3),
      block("oli", {plain("big number")}, 9999, 2),
      block("quote", {plain("}{\\\\ \\u-3? \\'e9")}),
      block("table", {plain("UNKNOWN-KIND-MARKER")}),
      block("p", {}),
      block("p", {plain("")}),
  };
  return d;
}

}  // namespace murmuro::fixtures
