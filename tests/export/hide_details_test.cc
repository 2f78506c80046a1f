#include "export/hide_details.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "document/markdown.h"
#include "writers/case_and_width.h"

namespace murmuro {
namespace {

struct Case {
  std::string in, want;
};

HideChoice allKinds(std::string words = "") {
  HideChoice c;
  c.email = c.phone = c.card = c.iban = true;
  c.words = !words.empty();
  c.wordLines = std::move(words);
  return c;
}

void expectHidden(const HideChoice& choice, const std::vector<Case>& cases) {
  const DetailHider hider(choice);
  for (const Case& c : cases) {
    HiddenCounts counts;
    EXPECT_EQ(hider.hide(c.in, counts), c.want) << "input: " << c.in;
  }
}

TEST(HideDetails, EmailAddresses) {
  expectHidden(
      allKinds(),
      {
          {"write to ann.berg@example.com today", "write to [e-mail] today"},
          {"Ann <ann+notes@mail.example.co.uk>.", "Ann <[e-mail]>."},
          {"o'hara_j-2@example.org, then", "[e-mail], then"},
          {"**ann@example.com**", "**[e-mail]**"},
          {"__ann@example.com__", "__[e-mail]__"},
          {"jörg@bücher.de", "[e-mail]"},
          {"用户@例子.广告", "[e-mail]"},
          {"ann@xn--bcher-kva.example", "[e-mail]"},
          {"mail.ann@例子。中国", "[e-mail]"},
          {"[Ann](mailto:ann@example.com)", "[Ann](mailto:[e-mail])"},
          {"https://example.com/?to=ann@example.com&x=1", "https://example.com/?to=[e-mail]&x=1"},
          {"end of sentence ann@example.com.", "end of sentence [e-mail]."},
          // "@" percent-encoded in a link.
          {"[Ann](mailto:ann%40example.com)", "[Ann](mailto:[e-mail])"},
          {"https://example.com/?to=ann.berg%40example.com&x=1",
           "https://example.com/?to=[e-mail]&x=1"},
          {"https://ann%40corp.example@files.example.com/", "https://[e-mail]@files.example.com/"},
          {"a%40b@example.com", "[e-mail]"},
          // Near misses: e-mail-like text that is no address.
          {"https://ann@files.example.com/report", "https://ann@files.example.com/report"},
          {"ftp://ann:secret@files.example.com/", "ftp://ann:secret@files.example.com/"},
          {"https://medium.com/@ann/notes", "https://medium.com/@ann/notes"},
          {"https://cdn.example.com/lib@1.2.3/x.js", "https://cdn.example.com/lib@1.2.3/x.js"},
          {"meet @ann at 5", "meet @ann at 5"},
          {"ann@localhost", "ann@localhost"},
          {"ann@example.c", "ann@example.c"},
          {"a@b", "a@b"},
          {"..@example.com", "..@example.com"},
          {"grew 100%40 of them, 50%40.5", "grew 100%40 of them, 50%40.5"},
      });
}

TEST(HideDetails, PhoneNumbers) {
  expectHidden(allKinds(),
               {
                   {"call +1 (555) 123-4567 now", "call [phone] now"},
                   {"(555) 123-4567", "[phone]"},
                   {"+44 (0)20 7946 0958", "[phone]"},
                   {"Tel: 030/1234567", "Tel: [phone]"},
                   {"06 12 34 56 78", "[phone]"},
                   {"555.123.4567", "[phone]"},
                   {"5551234567", "[phone]"},
                   {"0151-2345678 or 0171 9876543", "[phone] or [phone]"},
                   {"555-123-4567 555-987-6543", "[phone] [phone]"},
                   {"on 04.03.2025 call 030 1234567", "on 04.03.2025 call [phone]"},
                   {"٠١٢٣٤٥٦٧٨٩", "[phone]"},
                   {"رقمي ۰۹۱۲ ۳۴۵ ۶۷۸۹", "رقمي [phone]"},
                   {"फ़ोन ९८७६५ ४३२१०", "फ़ोन [phone]"},
                   {"０９０－１２３４－５６７８", "[phone]"},
                   {"+８１ ３ １２３４ ５６７８", "[phone]"},
                   // Near misses: dates, times, durations, years, money,
                   // versions, order numbers and other numbers.
                   {"2025-03-04", "2025-03-04"},
                   {"04.03.2025 at 14:30", "04.03.2025 at 14:30"},
                   {"03/04/2025 10:30:15", "03/04/2025 10:30:15"},
                   {"2025-03-04 1430", "2025-03-04 1430"},
                   {"٢٠٢٥-٠٣-٠٤", "٢٠٢٥-٠٣-٠٤"},
                   {"２０２５．０３．０４", "２０２５．０３．０４"},
                   {"took 1:23:45 or 90 min", "took 1:23:45 or 90 min"},
                   {"from 2019 2020 2021 to 2019-2024", "from 2019 2020 2021 to 2019-2024"},
                   {"costs $1,234,567.00", "costs $1,234,567.00"},
                   {"costs € 1 234 567", "costs € 1 234 567"},
                   {"1 234 567 €", "1 234 567 €"},
                   {"EUR 12345678", "EUR 12345678"},
                   {"12345678 USD", "12345678 USD"},
                   {"1.234.567 people", "1.234.567 people"},
                   {"1 234 567,89", "1 234 567,89"},
                   {"pi is 3.14159265", "pi is 3.14159265"},
                   {"version 10.0.19041.1234", "version 10.0.19041.1234"},
                   {"v2.14.1234567", "v2.14.1234567"},
                   {"Order #12345678", "Order #12345678"},
                   {"order no. 4417-2290-13", "order no. 4417-2290-13"},
                   {"№ 1234567", "№ 1234567"},
                   {"grew 1234567%", "grew 1234567%"},
                   {"ABC1234567", "ABC1234567"},
                   {"123456", "123456"},
                   {"1234567890123456", "1234567890123456"},
               });
}

TEST(HideDetails, CardNumbers) {
  expectHidden(allKinds(), {
                               {"card 4111 1111 1111 1111 exp 12/29", "card [card] exp 12/29"},
                               {"4111-1111-1111-1111", "[card]"},
                               {"4111111111111111", "[card]"},
                               {"Amex 3782 822463 10005", "Amex [card]"},
                               {"4222222222222", "[card]"},
                               {"6011000990139424 2024", "[card] 2024"},
                               {"٤١١١١١١١١١١١١١١١", "[card]"},
                               {"４１１１ １１１１ １１１１ １１１１", "[card]"},
                               {"no4111111111111111", "no[card]"},
                               // The card ends a domain that was none.
                               {"ann@example.co4111111111111111", "[e-mail][card]"},
                               // Near misses: the Luhn check fails, or too many digits.
                               {"4111 1111 1111 1112", "4111 1111 1111 1112"},
                               {"41111111111111110000", "41111111111111110000"},
                           });
}

TEST(HideDetails, Ibans) {
  expectHidden(allKinds(), {
                               {"IBAN DE89 3704 0044 0532 0130 00 please", "IBAN [IBAN] please"},
                               {"GB82WEST12345698765432", "[IBAN]"},
                               {"fr14 2004 1010 0505 0001 3m02 606.", "[IBAN]."},
                               {"NL91 ABNA 0417 1643 00 ABC", "[IBAN] ABC"},
                               // Near misses: a wrong check digit, a word before it.
                               {"DE88 3704 0044 0532 0130 00", "DE88 3704 0044 0532 0130 00"},
                               {"XDE89370400440532013000", "XDE89370400440532013000"},
                           });
}

TEST(HideDetails, WordsAndNames) {
  expectHidden(
      allKinds(
          "Anna\nAnna Berg\n\n  müller  \nstraße\nİstanbul\n王明\nสมชาย\nJose\u0301\n4711\n한국\n"),
      {
          {"Anna Berg and anna met", "[hidden] and [hidden] met"},
          {"ANNA  BERG", "[hidden]"},
          {"Anna's car, Annabel, Hanna", "[hidden]'s car, Annabel, Hanna"},
          {"MÜLLER and Müllers", "[hidden] and Müllers"},
          {"STRASSE, Straße", "[hidden], [hidden]"},
          {"in İstanbul", "in [hidden]"},
          {"我和王明去", "我和[hidden]去"},
          {"ฉันกับสมชายไปตลาด", "ฉันกับ[hidden]ไปตลาด"},
          {"Anna2 and 2Anna", "Anna2 and 2Anna"},
          // Digits of other scripts hold a number together too: what was
          // left of it would read as a number of its own.
          {"Room ４4711, room 4711", "Room ４4711, room [hidden]"},
          {"JOSÉ and José and Jose", "[hidden] and [hidden] and Jose"},
          // Decomposed text is matched composed; its own bytes are hidden.
          {"JOSE\u0301 and Jose\u0301, Jose\u0301s", "[hidden] and [hidden], Jose\u0301s"},
          {"Mu\u0308ller, Mu\u0308llers", "[hidden], Mu\u0308llers"},
          {"mit Mu\u0308ller und Anna", "mit [hidden] und [hidden]"},
          {"\u1112\u1161\u11AB\u1100\u116E\u11A8 and 한국", "[hidden] and [hidden]"},
          {"Annа (Cyrillic а)", "Annа (Cyrillic а)"},
      });
}

// Long texts are read in blocks of 64 bytes: an entry is found wherever it
// stands in one (across the blocks' edges too), short or long, and the
// words like it are not.
TEST(HideDetails, WordsAnywhereInLongTexts) {
  const DetailHider hider(
      allKinds("Anna\nAbcdefgh\nAbcdefghijklmno\nAbcdefghijklmnopq\nChloé\n王明\n"));
  for (const std::string entry :
       {"anna", "ABCDEFGH", "abcdefghijklmno", "Abcdefghijklmnopq", "chloé", "王明"}) {
    for (std::size_t offset = 0; offset < 140; ++offset) {
      std::string before;
      while (before.size() < offset) before += "al, ";
      before.resize(offset);
      before += ' ';
      const std::string text = before + entry + " Annas Abcdefghi Abcdefghijklmnop " + entry;
      HiddenCounts counts;
      ASSERT_EQ(hider.hide(text, counts),
                before + "[hidden] Annas Abcdefghi Abcdefghijklmnop [hidden]")
          << text;
    }
  }
}

TEST(HideDetails, ChoiceByName) {
  const HideChoice some = hideChoiceOf({"Email", "iban", "nonsense"}, "Anna");
  EXPECT_TRUE(some.email && some.iban);
  EXPECT_FALSE(some.phone || some.card || some.words);
  const HideChoice all = hideChoiceOf({"all"}, "");
  EXPECT_TRUE(all.email && all.phone && all.card && all.iban && all.words);
  for (std::size_t k = 0; k < kDetailKindCount; ++k) {
    EXPECT_EQ(kindNamed(kindName(static_cast<DetailKind>(k))), static_cast<DetailKind>(k));
  }
  EXPECT_FALSE(kindNamed("all"));
}

TEST(HideDetails, KindsOffLeaveTextAlone) {
  HideChoice c;
  c.phone = true;
  expectHidden(c, {{"ann@example.com 4111111111111111 DE89370400440532013000 +1 555 123 4567",
                    "ann@example.com 4111111111111111 DE89370400440532013000 [phone]"}});
  c = HideChoice{};
  c.wordLines = "Anna";  // the list is kept, but words are off
  const DetailHider off(c);
  EXPECT_FALSE(off.active());
  HiddenCounts counts;
  EXPECT_EQ(off.hide("Anna", counts), "Anna");
}

TEST(HideDetails, OverlapsBecomeOneSpanAndCountsGoByKind) {
  const DetailHider hider(allKinds("Anna Smith\nexample"));
  HiddenCounts counts;
  EXPECT_EQ(hider.hide("Anna smith@example.com, +1 555 123 4567, 4111 1111 1111 1111", counts),
            "[hidden], [phone], [card]");
  EXPECT_EQ(counts[DetailKind::kWord], 1u);
  EXPECT_EQ(counts[DetailKind::kEmail], 0u);
  EXPECT_EQ(counts[DetailKind::kPhone], 1u);
  EXPECT_EQ(counts[DetailKind::kCard], 1u);
  EXPECT_EQ(counts.total(), 3u);
  EXPECT_EQ(hiddenSentence(counts, 1),
            "Hid 3 personal details in 1 conversation: 1 phone number, 1 card number, 1 word or "
            "name.");
  EXPECT_EQ(hiddenSentence(HiddenCounts{}, 0), "No personal details found to hide.");
}

TEST(HideDetails, PreviewMarksAndCounts) {
  const DetailHider hider(allKinds("Anna"));
  EXPECT_EQ(hider.markDetails("**Anna** at ann@example.com."),
            "**\uE000words\uE001Anna\uE002** at \uE000email\uE001ann@example.com\uE002.");
  Item item;
  item.title = "Anna";
  item.summary = "call +1 555 123 4567 or Anna";
  item.actionItems = {"ann@example.com"};
  const HiddenCounts counts = hider.countIn(item);
  EXPECT_EQ(counts[DetailKind::kWord], 2u);
  EXPECT_EQ(counts[DetailKind::kPhone], 1u);
  EXPECT_EQ(counts[DetailKind::kEmail], 1u);
  HiddenCounts hidden;
  (void)hider.hideItem(item, hidden);
  EXPECT_EQ(hidden.byKind, counts.byKind);
  EXPECT_EQ(hider.markItem(item).actionItems[0], "\uE000email\uE001ann@example.com\uE002");
}

TEST(HideDetails, BadUtf8BecomesValid) {
  const DetailHider hider(allKinds("anna"));
  HiddenCounts counts;
  EXPECT_EQ(hider.hide("anna\xff@x \xe2\x82 anna", counts),
            "[hidden]\xEF\xBF\xBD@x \xEF\xBF\xBD\xEF\xBF\xBD [hidden]");
}

// Megabytes of what an address's local part may hold, with a "%40" after
// each piece, each starting no domain: each is read a constant number of
// times, not once for every "%40" after it. The test passes when the hiding
// finishes (in well under the test's time limit).
TEST(HideDetails, LongLocalPartsWithEncodedSignsStayLinear) {
  const DetailHider hider(allKinds());
  for (const std::string piece : {"%40", "a_%40", "a.b%40", "__%40", "a..%40"}) {
    std::string text;
    while (text.size() < 3'000'000) text += piece;
    HiddenCounts counts;
    EXPECT_EQ(hider.hide(text + " ann@example.com", counts), text + " [e-mail]") << piece;
  }
}

// A hidden name keeps its bold and its place in a list: the Markdown reader
// reads the same structure from the hidden text.
TEST(HideDetails, MarkdownStructureStays) {
  const DetailHider hider(allKinds("Anna Berg"));
  Item item;
  item.title = "Call with Anna Berg";
  item.shortSummary = "**Anna Berg** called from +49 30 1234567.";
  item.summary =
      "# Notes\n"
      "- **Anna Berg** will send the contract\n"
      "- [ ] ask _Anna Berg_ for anna@example.com\n"
      "1. pay DE89 3704 0044 0532 0130 00\n";
  item.actionItems = {"Send Anna Berg the card 4111 1111 1111 1111"};
  HiddenCounts counts;
  const Item hidden = hider.hideItem(item, counts);
  EXPECT_EQ(hidden.title, "Call with [hidden]");
  EXPECT_EQ(hidden.shortSummary, "**[hidden]** called from [phone].");
  EXPECT_EQ(hidden.actionItems, std::vector<std::string>{"Send [hidden] the card [card]"});
  EXPECT_EQ(counts.total(), 9u);

  const std::vector<Block> before = parseMarkdown(item.summary, 1);
  const std::vector<Block> after = parseMarkdown(hidden.summary, 1);
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t b = 0; b < before.size(); ++b) {
    EXPECT_EQ(after[b].kind, before[b].kind) << b;
    EXPECT_EQ(after[b].indent, before[b].indent) << b;
    ASSERT_EQ(after[b].runs.size(), before[b].runs.size()) << b;
    for (std::size_t r = 0; r < before[b].runs.size(); ++r) {
      EXPECT_EQ(after[b].runs[r].bold, before[b].runs[r].bold) << b << "/" << r;
      EXPECT_EQ(after[b].runs[r].italic, before[b].runs[r].italic) << b << "/" << r;
    }
  }
  EXPECT_EQ(after[1].runs[0].text, "[hidden]");
  EXPECT_TRUE(after[1].runs[0].bold);
  EXPECT_EQ(after[2].runs[1].text, "[hidden]");
  EXPECT_TRUE(after[2].runs[1].italic);
}

// In Markdown a marker reads back as itself wherever it stands: next to
// "(", inside a link's text or an image's description, before "[" or ":".
TEST(HideDetails, MarkersInMarkdownReadAsThemselves) {
  const DetailHider hider(allKinds("Anna"));
  struct MarkdownCase {
    std::string in, hidden, read;
  };
  const std::vector<MarkdownCase> cases = {
      {"call 555-123-4567(office)", "call \\[phone\\](office)", "call [phone](office)"},
      {"[Call 555-123-4567](tel:5551234567)", "[Call \\[phone\\]](tel:[phone])",
       "Call [phone] (tel:[phone])"},
      {"[Anna](mailto:anna@example.com)", "[\\[hidden\\]](mailto:[e-mail])",
       "[hidden] (mailto:[e-mail])"},
      {"![Anna](photo.png)", "![\\[hidden\\]](photo.png)", "[hidden]"},
      {"Anna: the plan", "[hidden]: the plan", "[hidden]: the plan"},
      {"Anna[1] and [notes][Anna]", "[hidden][1] and [notes][\\[hidden\\]]",
       "[hidden][1] and [notes][[hidden]]"},
      {"**Anna**(x) \\[Anna](y)", "**[hidden]**(x) \\[[hidden]](y)", "[hidden](x) [[hidden]](y)"},
      // A backslash before the detail stays one, and escapes nothing.
      {"\\ann@example.com(x) [a](b)", "\\\\\\[e-mail\\](x) [a](b)", "\\[e-mail](x) a (b)"},
  };
  for (const MarkdownCase& c : cases) {
    Item item;
    item.title = c.in;
    item.summary = c.in;
    item.actionItems = {c.in};
    HiddenCounts counts;
    const Item hidden = hider.hideItem(item, counts);
    EXPECT_EQ(hidden.actionItems[0], c.hidden) << c.in;
    EXPECT_EQ(hidden.summary, c.hidden) << c.in;
    std::string read;
    for (const murmuro::Run& r : parseInline(hidden.actionItems[0])) read += r.text;
    EXPECT_EQ(read, c.read) << c.in;
    const std::vector<Block> blocks = parseMarkdown(hidden.summary, 1);
    ASSERT_EQ(blocks.size(), 1u) << c.in;
    EXPECT_EQ(blocks[0].plainText(), c.read) << c.in;
    // A title is plain text: its markers need no escapes.
    EXPECT_EQ(std::count(hidden.title.begin(), hidden.title.end(), '\\'),
              std::count(c.in.begin(), c.in.end(), '\\'))
        << c.in;
  }
}

TEST(CaseFold, FullFolding) {
  const std::vector<std::pair<char32_t, std::u32string>> cases = {
      {U'A', U"a"}, {U'a', U"a"},       {U'ß', U"ss"}, {U'ẞ', U"ss"}, {U'Σ', U"σ"},
      {U'ς', U"σ"}, {U'İ', U"i\u0307"}, {U'ﬁ', U"fi"}, {U'Ω', U"ω"},  {U'7', U"7"},
  };
  for (const auto& [c, want] : cases) {
    char32_t out[3];
    EXPECT_EQ(std::u32string(out, foldCase(c, out)), want) << static_cast<unsigned>(c);
  }
}

}  // namespace
}  // namespace murmuro
