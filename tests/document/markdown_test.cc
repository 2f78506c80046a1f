#include "document/markdown.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace murmuro {
namespace {

// Runs as "plain|<b>bold</b>|<i>italic</i>|<bi>both</bi>": the bars show
// where one run ends and the next begins.
std::string show(const std::vector<Run>& runs) {
  std::string out;
  for (const Run& r : runs) {
    if (!out.empty()) out += "|";
    std::string_view tag = r.bold && r.italic ? "bi" : r.bold ? "b" : r.italic ? "i" : "";
    if (tag.empty()) {
      out += r.text;
    } else {
      out.append("<").append(tag).append(">").append(r.text).append("</").append(tag).append(">");
    }
  }
  return out;
}

// Blocks one per line as "kind#num@indent runs"; number and indent only when
// set.
std::string show(const std::vector<Block>& blocks) {
  std::string out;
  for (const Block& b : blocks) {
    out += blockKindName(b.kind);
    if (b.num != 0) out.append("#").append(std::to_string(b.num));
    if (b.indent != 0) out.append("@").append(std::to_string(b.indent));
    out.append(" ").append(show(b.runs)).append("\n");
  }
  return out;
}

struct Case {
  std::string input;
  std::string want;
};

void checkMarkdown(const std::vector<Case>& cases, int baseLevel = 1) {
  for (const Case& c : cases) {
    EXPECT_EQ(show(parseMarkdown(c.input, baseLevel)), c.want) << "input: " << c.input;
  }
}

// The one place where names of kinds meet the model: every kind has its
// name, and any other name (another case, a space, a kind no writer draws)
// is none, so its block is left out.
TEST(BlockKindNamed, EachKindByItsNameAndNoOther) {
  for (std::string_view name :
       {"title", "meta", "h1", "h2", "h3", "p", "li", "task", "oli", "quote", "hr"}) {
    std::optional<BlockKind> kind = blockKindNamed(name);
    ASSERT_TRUE(kind.has_value()) << name;
    EXPECT_EQ(blockKindName(*kind), name);
  }
  for (std::string_view name : {"table", "sidebar", "P", "h4", "hr ", ""}) {
    EXPECT_FALSE(blockKindNamed(name).has_value()) << name;
  }
}

TEST(ParseMarkdown, LinePatterns) {
  checkMarkdown({
      // headings
      {"# Title ##", "h1 Title\n"},
      {"###   Spaced   ", "h1 Spaced\n"},
      {"#Title", "p #Title\n"},
      {"####### Seven", "p ####### Seven\n"},
      {"##", "p ##\n"},
      {"# C#", "h1 C\n"},
      {"# **Bold** and *it*", "h1 Bold| and |<i>it</i>\n"},
      // bullets
      {"- item", "li item\n"},
      {"* item  ", "li item  \n"},
      {"+ item", "li item\n"},
      {"\u2022 bullet", "li bullet\n"},
      {"-item", "p -item\n"},
      {"**bold** start", "p <b>bold</b>| start\n"},
      {"    - deep", "li@2 deep\n"},
      {"\t\t- tabs", "li@3 tabs\n"},
      {"  - two", "li@1 two\n"},
      {"   - three", "li@1 three\n"},
      {"            - many", "li@3 many\n"},
      // task boxes
      {"- [ ] open", "li \u2610 open\n"},
      {"- [x] done", "li \u2611 done\n"},
      {"- [X]   done", "li \u2611 done\n"},
      {"- [ ]", "li [ ]\n"},
      {"- [y] no", "li [y] no\n"},
      {"1. [ ] not a box", "oli#1 [ ] not a box\n"},
      // numbered lines
      {"3) third", "oli#3 third\n"},
      {"  12. twelfth", "oli#12@1 twelfth\n"},
      {"9999. big", "oli#9999 big\n"},
      {"12345. too long", "p 12345. too long\n"},
      {"1.5 litres", "p 1.5 litres\n"},
      {"1.", "p 1.\n"},
      // rules
      {"---", "hr \n"},
      {"***", "hr \n"},
      {"___", "hr \n"},
      {"- - -", "hr \n"},
      {"  * * * *  ", "hr \n"},
      {"--", "p --\n"},
      {"-*-", "p -*-\n"},
      // quotes
      {"> quoted", "quote quoted\n"},
      {">> > nested", "quote nested\n"},
      {">", ""},
  });
}

TEST(ParseMarkdown, HeadingLevelsFollowTheShallowestHeading) {
  const std::string text = "## Two\n#### Four\n### Three";
  checkMarkdown({{text, "h1 Two\nh3 Four\nh2 Three\n"}}, 1);
  checkMarkdown({{text, "h2 Two\nh3 Four\nh3 Three\n"}}, 2);
  // Headings inside a fence still count for the depth.
  checkMarkdown({{"```\n# inside\n```\n## Outside", "p # inside\nh2 Outside\n"}}, 1);
}

TEST(ParseMarkdown, ParagraphsListsAndQuotes) {
  checkMarkdown({
      {"", ""},
      {"one\ntwo", "p one two\n"},
      {"  one  \r\ntwo\r\rthree", "p one two\np three\n"},
      {"one\n\ntwo", "p one\np two\n"},
      {"- item\n  more words", "li item| |more words\n"},
      {"1. item\n  more", "oli#1 item| |more\n"},
      {"- item\n more", "li item\np more\n"},
      {"para\n  more", "p para more\n"},
      {"- item\n\n  after blank", "li item| |after blank\n"},
      {"> a\n>\n> b", "quote a| |b\n"},
      {"> a\n\n> *b*", "quote a| |<i>b</i>\n"},
      {"> - not a list", "quote - not a list\n"},
      {"text\n---\nmore", "p text\nhr \np more\n"},
      {"text\n# Head", "p text\nh1 Head\n"},
  });
}

TEST(ParseMarkdown, CodeFences) {
  checkMarkdown({
      {"```go\n**not bold**\n\n  indented\n```\nafter",
       "p **not bold**\np \np   indented\np after\n"},
      {"para\n```\ncode", "p para\np code\n"},
      {"``\nnot a fence", "p  not a fence\n"},
  });
  // A blank code line is one block with one empty run.
  std::vector<Block> blocks = parseMarkdown("```\n\n```", 1);
  ASSERT_EQ(blocks.size(), 1u);
  ASSERT_EQ(blocks[0].runs.size(), 1u);
  EXPECT_EQ(blocks[0].runs[0].text, "");
}

TEST(ParseInline, Styles) {
  const std::vector<Case> cases = {
      {"**bold** and *italic*", "<b>bold</b>| and |<i>italic</i>"},
      {"__bold__ and _italic_", "<b>bold</b>| and |<i>italic</i>"},
      {"***both***", "<bi>both</bi>"},
      {"2 * 3 * 4", "2 * 3 * 4"},
      {"a * b", "a * b"},
      {"*a_ b*", "<i>a</i>| b*"},
      {"snake_case_name", "snake_case_name"},
      {"_wrapped_ word", "<i>wrapped</i>| word"},
      {"ask _[hidden]_ now", "ask |<i>[hidden]</i>| now"},
      {"_ not _ italic", "_ not _ italic"},
      {"caf\u00e9_x_", "caf\u00e9_x_"},
      {"\\*not italic\\*", "*not italic*"},
      {"\\a stays", "\\a stays"},
      {"\\\\", "\\"},
      {"use `code` here", "use code here"},
      {"**open to the end", "open to the end"},
      {"**bold** then **open", "<b>bold</b>| then open"},
      {"*open italic", "*open italic"},
      {"*a **b** c*", "<i>a </i>|<bi>b</bi>|<i> c</i>"},
      {"**a*", "a*"},
      {"trailing\\", "trailing\\"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(show(parseInline(c.input)), c.want) << "input: " << c.input;
}

TEST(ParseInline, LinksAndImages) {
  const std::vector<Case> cases = {
      {"[notes](notes.html)", "notes (notes.html)"},
      {"[notes.html](notes.html)", "notes.html"},
      {"see [a b](http://x/y) now", "see a b (http://x/y) now"},
      {"[text](has space)", "[text](has space)"},
      {"[](empty)", "[](empty)"},
      {"[text]()", "[text]()"},
      {"[a [b](t)", "a [b (t)"},
      {"[[x]](t)", "[[x]](t)"},
      {"![a cat](cat.png)", "a cat"},
      {"![](cat.png)gone", "gone"},
      {"![alt](has space)", "alt"},
      {"[![logo](l.png)](site)", "logo (site)"},
      {"![open](never closed", "![open](never closed"},
      {"[**bold link**](t)", "<b>bold link</b>| (t)"},
      // An escaped bracket neither opens nor closes a link or an image.
      {"\\[phone\\](office)", "[phone](office)"},
      {"[call \\[phone\\] now](tel:x)", "call [phone] now (tel:x)"},
      {"![a \\[b\\]](c.png)", "a [b]"},
      {"\\![a](b)", "!a (b)"},
      {"\\\\[a](b)", "\\a (b)"},
  };
  for (const Case& c : cases) EXPECT_EQ(show(parseInline(c.input)), c.want) << "input: " << c.input;
}

// Invalid bytes read as U+FFFD each, also where a mark between them would
// otherwise join them into a character; characters of four bytes and
// combining marks are characters beyond ASCII like any other; only ASCII
// white space counts for the line patterns, Unicode white space for trimming.
TEST(ParseMarkdown, CharactersBeyondASCII) {
  checkMarkdown({
      {"a\xFF"
       "b",
       "p a\uFFFDb\n"},
      {"\xE2`\x80\xA2 x", "p \uFFFD\uFFFD\uFFFD x\n"},
      {"\xE2\x80\n\xA2", "p \uFFFD\uFFFD \uFFFD\n"},
      {"\xF0\u2022 x", "p \uFFFD\u2022 x\n"},
      {"\xED\xA0\x80_x_", "p \uFFFD\uFFFD\uFFFD_x_\n"},
      {"[a](\xC0\xAF)", "p a (\uFFFD\uFFFD)\n"},
      {"```\n\xFF code\n```", "p \uFFFD code\n"},
      {"- \U0001F600 *\U0001F600*", "li \U0001F600 |<i>\U0001F600</i>\n"},
      {"_\U0001F600_ \\\U0001F600", "p <i>\U0001F600</i>| \\\U0001F600\n"},
      {"_e\u0301_ and cafe\u0301_x_", "p <i>e\u0301</i>| and cafe\u0301_x_\n"},
      {"\u0301_x_", "p \u0301_x_\n"},
      {"# Title\u3000\u00a0", "h1 Title\n"},
      {"\u00a0- not a bullet", "p - not a bullet\n"},
      {"- [x]\u00a0no box", "li [x]\u00a0no box\n"},
      {"> \u2003quoted\u2028", "quote quoted\n"},
  });
  EXPECT_EQ(show(parseInline("\xE2*\x80*\xA2")), "\uFFFD|<i>\uFFFD</i>|\uFFFD");
}

// A single line of several megabytes built from the marks that make naive
// scans quadratic: unclosed brackets, link starts with no close, lone marks.
// The test passes when the reader finishes (in well under the test's time
// limit) and keeps every character that is not a mark.
TEST(ParseMarkdown, HugeAdversarialLineStaysLinear) {
  std::string line;
  while (line.size() < 5'000'000) line += "[a](x![b](y[[*a _b `c ";
  std::vector<Block> blocks = parseMarkdown(line, 1);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].kind, BlockKind::kParagraph);
  std::size_t length = 0;
  for (const murmuro::Run& r : blocks[0].runs) length += r.text.size();
  EXPECT_GT(length, 4'000'000u);

  std::string brackets(5'000'000, '[');
  EXPECT_EQ(parseInline(brackets).at(0).text.size(), brackets.size());
  std::string links;
  while (links.size() < 5'000'000) links += "[a](";
  EXPECT_EQ(parseInline(links).at(0).text, links);
}

}  // namespace
}  // namespace murmuro
