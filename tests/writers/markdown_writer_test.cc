/*
 * Checks the Markdown writer from the smallest piece up: escaped text, styled runs, then whole
 * documents, by tables of input and exact expected output. The last test renders fixed samples
 * instead: they become sorted items, the export code assembles documents from them, and the
 * rendered text is compared with golden files, or replaces them when MURMURO_UPDATE_GOLDEN is set.
 */
#include "writers/markdown_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/build_config.h"
#include "export/assemble.h"
#include "tests/support/blocks.h"

namespace murmuro {
namespace {

using test::block;

// Brings its own leading newlines, so expected texts stop right after their last block. With no
// blocks, the footer is the whole output.
const std::string kFooter =
    std::string("\n\n---\n\n[") + kPublisherText + "](" + kPublisherURL + ")\n";

// Some signs are escaped only for what follows them. A closing bracket gets a backslash before (,
// [ or : and at the end of the text, while [1] before a space stays. An ampersand is escaped in
// &copy; but not in R&D, and < before a letter but not in "< 5". Signs such as # matter only at
// the start of a block, which BlockLayout covers.
TEST(MdEscape, EscapesWhereACharacterWouldChangeMeaning) {
  const std::pair<const char*, const char*> cases[] = {
      {"snake_case*", "snake\\_case\\*"},
      {"a\\b `c` ~~d~~", "a\\\\b \\`c\\` \\~\\~d\\~\\~"},
      {"<script>x</script> <img onerror=y> <!-- c --> <?p?> <https://a.example>",
       "\\<script>x\\</script> \\<img onerror=y> \\<!-- c --> \\<?p?> \\<https://a.example>"},
      {"&amp; &#38; &#x26; &copy;", "\\&amp; \\&#38; \\&#x26; \\&copy;"},
      {"[x](y) ![i](s) [r][d] [d]: u [end]", "[x\\](y) ![i\\](s) [r\\][d] [d\\]: u [end\\]"},
      {"one\ntwo\r\nthree\rfour", "one two three four"},
      // Kept as they are: nothing here could change meaning.
      {"#1 - 2 + 3 > 2 < 5, 1. R&D &x [1] a|b =", "#1 - 2 + 3 > 2 < 5, 1. R&D &x [1] a|b ="},
      {"", ""},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(mdEscape(text), want) << text;
}

// CommonMark opens no emphasis with a star that a space follows, so edge spaces move outside the
// marks. Other white space at the edges of styled text, such as a tab or U+00A0, is dropped, but a
// run of nothing but white space comes back unchanged and unmarked.
TEST(MdRuns, MarksHugTheTextAndSpacesStayOutside) {
  struct Case {
    const char* name;
    std::vector<murmuro::Run> runs;
    const char* want;
  };
  // Each run is text, bold, italic. In the repair case \xE2 opens a three-byte UTF-8 sequence that
  // is cut short, so it turns into one U+FFFD, as does the lone \xFF.
  const std::vector<Case> cases = {
      {"bold with spaces", {{" word ", true, false}}, " **word** "},
      {"bold and italic", {{"both", true, true}}, "***both***"},
      {"italic", {{"it", false, true}}, "*it*"},
      {"plain escaped", {{"snake_case*", false, false}}, "snake\\_case\\*"},
      {"styled escaped", {{"a_b", true, false}}, "**a\\_b**"},
      {"tab dropped", {{"\tword\t ", false, true}}, "*word* "},
      {"white space only", {{"  ", true, false}}, "  "},
      {"empty", {{"", true, false}}, ""},
      {"Unicode white space dropped", {{"\u00a0 word\u3000", true, false}}, "**word**"},
      {"only spaces stay outside", {{" \u2003x\u2003 ", false, true}}, " *x* "},
      {"Unicode white space only", {{" \u00a0", true, false}}, " \u00a0"},
      {"invalid bytes repaired",
       {{"\xFF"
         " a\xE2",
         true, false}},
       "**\uFFFD a\uFFFD**"},
      {"four bytes, combining mark",
       {{" \U0001F600e\u0301 ", false, true}},
       " *\U0001F600e\u0301* "},
      {"runs follow each other",
       {{"In short: ", true, false}, {"fine", false, false}},
       "**In short:** fine"},
  };
  for (const Case& c : cases) EXPECT_EQ(mdRuns(c.runs), c.want) << c.name;
}

// A blank line parts blocks, but a single newline parts neighbouring list items. The last two
// arguments of block are the number and the nesting level, at two spaces a level: 7 and 1 give "
// 7. seven". Headings sit one step below the title, so kHeading1 becomes ##.
TEST(RenderMarkdown, BlockLayout) {
  struct Case {
    const char* name;
    std::vector<Block> blocks;
    std::string want;
  };
  // Escapes here depend on position: "# h" needs one at a block's start, "1.5 and -1" does not.
  // The leading spaces of "    - l" are dropped, since Markdown would read four as a code block. A
  // heading's final # is escaped after a space, where it would count as a closing sequence, but
  // not in C#.
  const std::vector<Case> cases = {
      {"no blocks", {}, kFooter},
      {"headings and meta",
       {block(BlockKind::kTitle, {{"T"}}), block(BlockKind::kMeta, {{"a_b ", true, false}, {"c"}}),
        block(BlockKind::kHeading1, {{"H1"}}), block(BlockKind::kHeading2, {{"H2"}}),
        block(BlockKind::kHeading3, {{"H3"}})},
       "# T\n\n*a\\_b c*\n\n## H1\n\n### H2\n\n#### H3" + kFooter},
      {"list then heading",
       {block(BlockKind::kListItem, {{"a"}}), block(BlockKind::kNumberedItem, {{"seven"}}, 7, 1),
        block(BlockKind::kHeading1, {{"H"}})},
       "- a\n  7. seven\n\n## H" + kFooter},
      {"list at the end",
       {block(BlockKind::kParagraph, {{"x"}}), block(BlockKind::kListItem, {{"a"}}, 0, 3)},
       "x\n\n      - a" + kFooter},
      {"blank code line, quote and rule",
       {block(BlockKind::kParagraph, {{""}}), block(BlockKind::kQuote, {{"q"}}),
        block(BlockKind::kRule, {}), block(BlockKind::kParagraph, {{"after"}})},
       "\n\n> q\n\n---\n\nafter" + kFooter},
      {"block starts escaped",
       {block(BlockKind::kParagraph, {{"# h"}}), block(BlockKind::kParagraph, {{"    - l"}}),
        block(BlockKind::kQuote, {{"> q"}}), block(BlockKind::kListItem, {{"+ l"}}),
        block(BlockKind::kNumberedItem, {{"12) n"}}, 1), block(BlockKind::kParagraph, {{"---"}}),
        block(BlockKind::kParagraph, {{"1.5 and -1"}}),
        block(BlockKind::kListItem, {{"[ ] task"}})},
       "\\# h\n\n\\- l\n\n> \\> q\n\n- \\+ l\n1. 12\\) n\n\n\\---\n\n1.5 and -1\n\n- \\[ ] task" +
           kFooter},
      {"one-line headings without a closing sequence",
       {block(BlockKind::kTitle, {{"Two\nlines #"}}), block(BlockKind::kHeading1, {{"#"}}),
        block(BlockKind::kHeading2, {{"C#"}})},
       "# Two lines \\#\n\n## \\#\n\n### C#" + kFooter},
  };
  for (const Case& c : cases)
    EXPECT_EQ(renderMarkdown(Document{"ignored", c.blocks}), c.want) << c.name;
}

// Action items are task lines only when asked for; a box of the item's own
// text stays escaped either way, so no item shows two boxes.
TEST(RenderMarkdown, ActionItemsAsTaskLines) {
  // Both calls render this one document, so only the option can account for the difference. The
  // kListItem shows that taskLines leaves ordinary bullets alone.
  const Document doc{"ignored",
                     {block(BlockKind::kTaskItem, {{"Email "}, {"Sam", true, false}}),
                      block(BlockKind::kTaskItem, {{"[x] done?"}}),
                      block(BlockKind::kListItem, {{"a plain item"}})}};
  EXPECT_EQ(renderMarkdown(doc), "- Email **Sam**\n- \\[x] done?\n- a plain item" + kFooter);
  EXPECT_EQ(renderMarkdown(doc, {.taskLines = true}),
            "- [ ] Email **Sam**\n- [ ] \\[x] done?\n- a plain item" + kFooter);
}

// Golden files: the sample items, exported combined and one per item.
// Run with MURMURO_UPDATE_GOLDEN=1 to rewrite them after a deliberate change.
struct Sample {
  const char* source;
  const char* kind;
  const char* title;
  const char* shortSummary;
  const char* summary;
  std::vector<std::string> actions;
  // Zero minutes means that the item gets no end time.
  int day, hour, minute, minutes;  // local start in March 2025 and length
};

// Not in order of time: the days run 4, 5, 4, 6, 4, which gives the sort in sampleItems() work to
// do. A change to this data calls for rewritten golden files.
const std::vector<Sample>& samples() {
  static const std::vector<Sample> s = {
      {"Bee",
       "Conversation",
       "Weekly team catch-up",
       "Team agreed on priorities for the next sprint.",
       "## Key points\n\n- The **mobile release** moves to Friday so testing can finish.\n- Sam takes over the "
       "supplier follow-up.\n- Budget review is next Tuesday.\n\n## Decisions\n\n1. Ship the beta to 50 users "
       "first.\n2. Pause the website redesign until January.\n\n> \"Let's keep the scope small and get it out.\"",
       {"Send the beta invite list to Sam", "Book the budget review room"},
       4,
       9,
       15,
       25},
      {"Fieldy",
       "Conversation",
       "Call with the accountant",
       "Went through end-of-year paperwork.",
       "We reviewed what's needed before the end of the financial year.\n\n- Receipts for **equipment "
       "purchases** need scanning.\n- The accountant will send a checklist by email.\n- Next call is in two weeks.",
       {"Scan equipment receipts"},
       5,
       11,
       15,
       35},
      {"Pocket",
       "Recording",
       "Coffee with Alex",
       "Caught up on Alex's new role and a possible project together.",
       "Alex has started at a design studio and is open to a small joint project in the new year.\n\n### Ideas "
       "discussed\n\n- A short video series about caf\u00e9 owners\n- A *workshop* for local small businesses",
       {},
       4,
       13,
       15,
       45},
      {"Bee",
       "Conversation",
       "Site visit notes",
       "Walked through the renovation with the builder.",
       "## Progress\n\nFraming is done and electrics start Monday.\n\n## Issues\n\n- The window order is delayed "
       "by about a week.\n- Extra power points needed in the kitchen: caf\u00e9-style bench, 4 outlets.\n\nCost "
       "of the extra outlets: about $480.",
       {"Confirm extra kitchen outlets with the builder"},
       6,
       9,
       15,
       25},
      {"Bee",
       "Daily summary",
       "Bee daily summary for Tue 4 Mar 2025",
       "",
       "A busy day with two meetings and a site visit.\n\n- Morning: team catch-up\n- Afternoon: builder "
       "walk-through",
       {},
       4,
       20,
       0,
       0},
  };
  return s;
}

std::vector<Item> sampleItems() {
  std::vector<Item> items;
  for (const Sample& s : samples()) {
    Item item;
    item.source = s.source;
    item.kind = s.kind;
    item.title = s.title;
    // Seconds after local midnight: 9:15 is 9 * 3600 + 15 * 60 = 33300.
    item.start = plusSeconds(localMidnight(2025, 3, s.day), s.hour * 3600 + s.minute * 60);
    if (s.minutes > 0) item.end = plusSeconds(item.start, s.minutes * 60);
    item.shortSummary = s.shortSummary;
    item.summary = s.summary;
    item.actionItems = s.actions;
    items.push_back(item);
  }
  // Stable, so samples that compare equal keep their order, and with it their golden file numbers.
  std::stable_sort(items.begin(), items.end(), startsBefore);
  return items;
}

std::filesystem::path goldenDir() { return MARKDOWN_GOLDEN_DIR; }

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty: it would be found at every position and the loop would
// not end.
void replaceAll(std::string& s, const std::string& from, const std::string& to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
}

// The publisher link is a build setting, so the files hold placeholders.
void checkGolden(const std::string& name, std::string got) {
  replaceAll(got, kPublisherURL, "@PUBLISHER_URL@");
  replaceAll(got, kPublisherText, "@PUBLISHER_TEXT@");
  const std::filesystem::path path = goldenDir() / name;
  // Only the variable's presence counts, so even 0 turns on rewriting, and nothing is compared
  // then.
  if (std::getenv("MURMURO_UPDATE_GOLDEN") != nullptr) {
    // Binary mode, here and in the read below, keeps the line ends as rendered on Windows too.
    std::ofstream(path, std::ios::binary) << got;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  // A failed ASSERT leaves only this function, so the caller still goes on to its remaining files.
  ASSERT_TRUE(in) << "missing golden file " << path;
  std::stringstream want;
  want << in.rdbuf();
  EXPECT_EQ(got, want.str()) << "differs from " << path;
}

TEST(RenderMarkdown, GoldenSampleExports) {
  const std::vector<Item> items = sampleItems();
  // A fixed export time, 9:05 on 11 March, because the clock's would differ from run to run.
  const Timestamp exported = plusSeconds(localMidnight(2025, 3, 11), 9 * 3600 + 5 * 60);
  checkGolden("combined.md", renderMarkdown(combinedDocument(refsTo(items), "2025-03-04",
                                                             "2025-03-10", exported)));
  for (std::size_t i = 0; i < items.size(); ++i) {
    // The number is the item's place after sorting, so a sample that sorts in between renumbers
    // the files after it.
    checkGolden("separate-" + std::to_string(i) + ".md", renderMarkdown(itemDocument(items[i])));
  }
  // Characters that Markdown would read as marks; a Markdown reader must give
  // back exactly this text (checked with pandoc by markdown_pandoc_check).
  checkGolden("marks.md",
              renderMarkdown(Document{
                  "Marks",
                  {block(BlockKind::kTitle, {{"Marks"}}),
                   block(BlockKind::kParagraph,
                         {{"snake_case_name *stars* _under_ **no** 2 * 3 C:\\path `tick` "},
                          {" spaced ", true, false},
                          {"it", false, true}})}}));
}

}  // namespace
}  // namespace murmuro
