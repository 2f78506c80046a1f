/*
 * Pins down how loosely typed JSON from a service becomes the text, times, lists and titles the
 * program uses. Most tests run a table of literals: J reads the text into a reply, the reader
 * under test gets a view of its root, and a mismatch prints the input that caused it. The range
 * and title tests work on plain timestamps and strings instead. The closing test feeds over-deep,
 * malformed and very large input, where the wanted result is a refusal or a complete read, never a
 * partial one.
 */
#include "sources/json_read.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "base/json_text.h"
#include "tests/support/json_views.h"

namespace murmuro {
namespace {

using nlohmann::json;
using test::tree;

// `text` read as the service client reads a reply.
JsonReply J(std::string_view text) { return test::readReply(text); }

// Numbers come out in plain decimal, without an exponent, a trailing ".0" or a minus sign on zero:
// 1e-7 gives "0.0000001" and -0.0 gives "0". The case 18446744073709551615 is 2^64-1, which a
// double can't hold, so its digits must not pass through one. Null, arrays and objects give an
// empty string, so a caller can't tell them from an empty text.
TEST(AsString, EveryKindOfValue) {
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {R"("  spaced  ")", "  spaced  "},
      {"42", "42"},
      {"-3", "-3"},
      {"42.0", "42"},
      {"-0", "0"},
      {"-0.0", "0"},
      {"1.5", "1.5"},
      {"0.0001", "0.0001"},
      {"1e-7", "0.0000001"},
      {"1e21", "1000000000000000000000"},
      {"0.1", "0.1"},
      {"18446744073709551615", "18446744073709551615"},
      {"true", "true"},
      {"false", "false"},
      {"null", ""},
      {"[1]", ""},
      {R"({"a":1})", ""},
      {R"("a\u0000b\u0007c\u001fd\re\tf\ng")", "abcde\tf\ng"},  // controls dropped, tab and LF kept
  };
  for (const auto& c : cases) EXPECT_EQ(asString(J(c.json).root()), c.want) << c.json;

  // One U+FFFD per bad sequence: a lone byte, a sequence cut short, an
  // overlong form's bytes, a surrogate's.
  EXPECT_EQ(asString(J("\"bad \xff byte, cut \xe2\x82 short, \xc0\xaf, \xed\xa0\x80\"").root()),
            "bad \uFFFD byte, cut \uFFFD short, \uFFFD\uFFFD, \uFFFD\uFFFD\uFFFD");
  // A number beyond a double's range leaves no reply to read at all.
  for (const char* infinite : {"1e400", "-1e400", R"({"n":1e999})"})
    EXPECT_FALSE(JsonReply::read(infinite).has_value()) << infinite;
}

// A dotted path goes down one object member per step. A text or an array in the middle ends the
// walk with a null view, so "list.a" finds nothing even though the array's only element has an
// "a".
TEST(Path, StepsThroughObjectsOnly) {
  JsonReply reply = J(R"({"summary":{"markdown":"# Hi"},"flat":"text","list":[{"a":1}]})");
  JsonView v = reply.root();
  EXPECT_EQ(memberAt(v, "summary.markdown").text(), "# Hi");
  EXPECT_TRUE(memberAt(v, "flat.markdown").isNull());
  EXPECT_TRUE(memberAt(v, "list.a").isNull());
  EXPECT_TRUE(memberAt(v, "missing").isNull());
  EXPECT_TRUE(memberAt(J("[1,2]").root(), "summary").isNull());
  EXPECT_EQ(tree(memberAt(v, "summary")), json::parse(R"({"markdown":"# Hi"})"));
}

// The order of the names decides, not the order in the JSON. A value that is blank after trimming,
// null, an array or an object is passed over for the next name; numbers and booleans count as
// text, so 42 beats "Ann". The result is trimmed, and is empty when no name gives anything.
TEST(FirstString, SkipsBlankAndComplexValues) {
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {R"({"title":"   ","name":"Ann"})", "Ann"},
      {R"({"title":42,"name":"Ann"})", "42"},
      {R"({"title":{"x":1},"name":[1],"label":null})", ""},
      {R"({"title":null,"name":"  padded  "})", "padded"},
      {R"({"title":false})", "false"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(firstString(J(c.json).root(), {"title", "name", "label"}), c.want) << c.json;
  }
}

// Only the type matters: an empty "items" array still wins over a filled "data", while null, an
// object or a text is skipped. No array at all gives nullopt, which differs from an empty array.
TEST(FirstArray, TakesFirstArrayEvenWhenEmpty) {
  JsonReply emptyFirst = J(R"({"items":[],"data":[1,2]})");
  std::optional<JsonView> got = firstArray(emptyFirst.root(), {"items", "data"});
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->empty());
  JsonReply v = J(R"({"items":null,"data":[1,2]})");
  got = firstArray(v.root(), {"items", "data"});
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->size(), 2u);
  EXPECT_FALSE(firstArray(J(R"({"items":{"0":1},"data":"x"})").root(), {"items", "data"}));
}

// One input and what parseTime must make of it; `utc` and `offset` are read only when `ok` is
// true. The value -1 can mark the local zone because no case here has a real offset of one second
// west.
struct TimeCase {
  const char* json;
  bool ok;
  const char* utc;  // RFC 3339 in UTC when ok
  int offset = 0;   // offset kept, seconds east; -1 for the local zone
};

// Text without an offset is taken as UTC, and digits past the ninth decimal are cut off. Plain
// numbers, quoted or not, are epoch seconds up to and including 10^12 and milliseconds above it:
// 1709285400123 is 09:30:00.123, and 1000000000001 falls in 2001. Epoch values get the local
// zone's offset. The rejections mark narrow edges: "T9:05" passes without seconds, but the same
// form with a space or a trailing Z does not.
TEST(ParseTime, EveryFormAndEveryRejection) {
  const TimeCase cases[] = {
      {R"("2024-03-01T09:30:00Z")", true, "2024-03-01T09:30:00Z", 0},
      {R"("2024-03-01T09:30:00.250+10:00")", true, "2024-02-29T23:30:00.25Z", 36000},
      {R"("2024-03-01T09:30:00,5-05:30")", true, "2024-03-01T15:00:00.5Z", -19800},
      {R"("2024-03-01T09:30:00.1234567891Z")", true, "2024-03-01T09:30:00.123456789Z", 0},
      {R"("2024-03-01T09:30:00")", true, "2024-03-01T09:30:00Z", 0},
      {R"("2024-03-01T09:30:00.5")", true, "2024-03-01T09:30:00.5Z", 0},
      {R"("2024-03-01 09:30:00+01:00")", true, "2024-03-01T08:30:00Z", 3600},
      {R"("2024-03-01 9:30:00")", true, "2024-03-01T09:30:00Z", 0},
      {R"("2024-03-01 09:30:00.75")", true, "2024-03-01T09:30:00.75Z", 0},
      {R"("2024-03-01T9:05")", true, "2024-03-01T09:05:00Z", 0},
      {R"("  2024-03-01  ")", true, "2024-03-01T00:00:00Z", 0},
      {R"("2024-02-29")", true, "2024-02-29T00:00:00Z", 0},
      {"1709285400", true, "2024-03-01T09:30:00Z", -1},
      {"1709285400.9", true, "2024-03-01T09:30:00Z", -1},
      {"1709285400123", true, "2024-03-01T09:30:00.123Z", -1},
      {R"("1709285400")", true, "2024-03-01T09:30:00Z", -1},
      {R"(" 1.7092854e9 ")", true, "2024-03-01T09:30:00Z", -1},
      {R"("20240301")", true, "1970-08-23T06:18:21Z", -1},  // eight digits are epoch seconds
      {"1000000000001", true, "2001-09-09T01:46:40.001Z", -1},
      // Not usable.
      {"0", false, ""},
      {"-5", false, ""},
      {"-0.0", false, ""},
      {R"("0")", false, ""},
      {R"("-5")", false, ""},
      {"1e300", false, ""},
      {"1000000000000", false, ""},  // 10^12 still counts seconds: past year 9999
      {R"("1e400")", false, ""},
      {R"("")", false, ""},
      {R"("   ")", false, ""},
      {"null", false, ""},
      {"true", false, ""},
      {"[1709285400]", false, ""},
      {R"({"t":1709285400})", false, ""},
      {R"("2024-3-01")", false, ""},
      {R"("2024-13-01")", false, ""},
      {R"("2024-04-31")", false, ""},
      {R"("2023-02-29")", false, ""},
      {R"("2024-03-01T24:00:00Z")", false, ""},
      {R"("2024-03-01T09:60:00Z")", false, ""},
      {R"("2024-03-01T09:30:60Z")", false, ""},
      {R"("2024-03-01T09:30:00+1000")", false, ""},
      {R"("2024-03-01T09:30:00+24:00")", false, ""},
      {R"("2024-03-01T09:30:00.Z")", false, ""},
      {R"("2024-03-01T09:30Z")", false, ""},
      {R"("2024-03-01 09:30")", false, ""},
      {R"("2024-03-01T09:30:00Zjunk")", false, ""},
      {R"("2024-03-01  09:30:00")", false, ""},
      {R"("2024-03-01t09:30:00z")", false, ""},
      {R"("next tuesday")", false, ""},
      {R"("2024-03-01T09:30:00\u0000")", false, ""},
  };
  for (const auto& c : cases) {
    std::optional<Timestamp> t = parseTime(J(c.json).root());
    ASSERT_EQ(t.has_value(), c.ok) << c.json;
    if (!t) continue;
    Timestamp utc = *t;
    // Clearing the offset leaves the instant alone and makes rfc3339 print it in UTC, so 09:30 at
    // +10:00 compares as 23:30 the day before.
    utc.offsetSeconds = 0;
    EXPECT_EQ(rfc3339(utc), c.utc) << c.json;
    // The local offset is looked up for that very instant, so the test passes in whatever zone the
    // machine is set to.
    int wantOffset = c.offset == -1 ? inLocalZone(*t).offsetSeconds : c.offset;
    EXPECT_EQ(t->offsetSeconds, wantOffset) << c.json;
  }
  // The bad byte reads as U+FFFD, which no date ends with; a NUL from an
  // escape spoils a time too.
  EXPECT_FALSE(parseTime(J("\"2024-03-01\xff\"").root()).has_value());
  EXPECT_FALSE(parseTime(J(R"("2024-03-01\u0000")").root()).has_value());
}

// "soon" can't be parsed and 0 is not a usable time, so both are passed over. "x" is valid too but
// means 09:30, so the midnight result shows that the search stopped at "createdAt".
TEST(FirstTime, FirstUsableCandidateWins) {
  JsonReply reply =
      J(R"({"startTime":"soon","start_time":0,"createdAt":"2024-03-01","x":1709285400})");
  JsonView v = reply.root();
  std::optional<Timestamp> t = firstTime(v, {"startTime", "start_time", "createdAt", "x"});
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(rfc3339(*t), "2024-03-01T00:00:00Z");
  EXPECT_FALSE(firstTime(v, {"startTime", "start_time", "missing"}).has_value());
}

// The range is half open, so an instant on the border of two adjacent days belongs to the later
// one only. In the last check, 09:59 on 2 March at +10:00 is 23:59 UTC on 1 March, hence inside.
TEST(InRange, StartIncludedEndExcluded) {
  Timestamp from = fromCivil(2024, 3, 1, 0, 0, 0, 0, 0);
  Timestamp to = fromCivil(2024, 3, 2, 0, 0, 0, 0, 0);
  EXPECT_TRUE(inRange(from, from, to));
  EXPECT_FALSE(inRange(to, from, to));
  EXPECT_TRUE(inRange(plusSeconds(to, 0, -1), from, to));
  EXPECT_FALSE(inRange(plusSeconds(from, 0, -1), from, to));
  // Offsets do not matter, only instants.
  EXPECT_TRUE(inRange(fromCivil(2024, 3, 2, 9, 59, 0, 0, 36000), from, to));
}

// The title is the first line with anything left once its markers are stripped, at most 70 code
// points before the ellipsis. A longer line is cut at the last space in reach, and punctuation
// before the cut goes too: 50 e's, then ",; :. " and 30 f's, end as the 50 e's. With no space to
// use, as in 71 a's, it is cut at exactly 70.
TEST(TitleFrom, MarkersWindowAndFallback) {
  std::string letters71(71, 'a');
  std::string spaceAt41 = std::string(41, 'b') + " " + std::string(40, 'c');
  std::string spaceAt70 = std::string(70, 'd') + " tail";
  std::string punctuated = std::string(50, 'e') + ",; :. " + std::string(30, 'f');
  // Code points, not bytes: 60 two-byte letters and a space stay whole.
  std::string accented;
  // Each letter takes two bytes, so the 60 letters fill the 120 bytes the expected title keeps; a
  // limit counted in bytes would cut far sooner.
  for (int i = 0; i < 60; ++i) accented += "\u00e9";
  accented += ' ';
  accented.append(20, 'g');
  struct Case {
    std::string text;
    std::string want;
  } cases[] = {
      {"## The **launch** plan\nmore", "The launch plan"},
      {"---\nPlain words here", "Plain words here"},
      {"  \n\n> • - * quoted line  ", "quoted line"},
      {"#Heading**", "Heading"},
      {"-  \n**\n***\nreal", "real"},
      {letters71, std::string(70, 'a') + "\u2026"},
      {std::string(70, 'a'), std::string(70, 'a')},
      {spaceAt41, std::string(41, 'b') + "\u2026"},
      {spaceAt70, std::string(70, 'd') + "\u2026"},
      {punctuated, std::string(50, 'e') + "\u2026"},
      {accented, accented.substr(0, 120) + "\u2026"},
      {"", "Fallback"},
      {"  \n# \n- - -\n>", "Fallback"},
      // Bold marks go in pairs from the left; a lone star stays.
      {"a***b****c*", "a*bc*"},
  };
  for (const auto& c : cases) EXPECT_EQ(titleFrom(c.text, "Fallback"), c.want) << c.text;
}

// A long line thick with bold marks: removing them one at a time took
// minutes on a few hundred kilobytes.
TEST(TitleFrom, LongLineOfBoldMarks) {
  std::string line;
  for (int i = 0; i < 100000; ++i) line += "***a ";
  std::string want = "a";  // the leading stars are stripped as a marker
  // In each later "***a" one pair of stars goes and one star stays. The first "a" and 23 times "
  // *a" make 1 + 23 * 3 = 70 code points, exactly the limit, and the next character is a space, so
  // no word is broken.
  for (int i = 0; i < 23; ++i) want += " *a";
  want += "\u2026";
  EXPECT_EQ(titleFrom(line, "Fallback"), want);
}

// An action is either a text or an object holding one under a known name. Empty or nested values
// fall through to the next name, and "label" goes before "name" wherever they stand in the object.
// A bare number gives nothing, although firstString would turn it into text.
TEST(ActionText, TextsObjectsAndOthers) {
  struct Case {
    const char* json;
    const char* want;
  } cases[] = {
      {R"("  Call Sam  ")", "Call Sam"},
      {R"({"text":"","title":"Book room"})", "Book room"},
      {R"({"done":true})", ""},
      {R"({"name":"Last resort","label":"Label first"})", "Label first"},
      {R"({"task":{"text":"nested"},"content":"flat"})", "flat"},
      {"7", ""},
      {"null", ""},
      {R"(["a"])", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(actionText(J(c.json).root()), c.want) << c.json;
}

TEST(HostileJSON, ReadersStaySafe) {
  // Nesting deeper than the cap is unreadable, not a crash.
  std::string deep(10000, '[');
  deep += std::string(10000, ']');
  EXPECT_TRUE(parseJSON(deep).is_discarded());
  EXPECT_FALSE(JsonReply::read(deep).has_value());
  std::string deepObject;
  for (int i = 0; i < 10000; ++i) deepObject += R"({"a":)";
  // The innermost value and the matching closers make the text well formed, so depth is the only
  // reason left to refuse it.
  deepObject += '1';
  deepObject.append(10000, '}');
  EXPECT_TRUE(parseJSON(deepObject).is_discarded());
  EXPECT_FALSE(JsonReply::read(deepObject).has_value());

  // Invalid UTF-8 inside a JSON text, and a number beyond double range, make
  // the whole reply unreadable rather than half read.
  EXPECT_TRUE(parseJSON("{\"title\":\"\xc3\x28\"}").is_discarded());
  EXPECT_TRUE(parseJSON(R"({"start":1e400})").is_discarded());
  // JsonReply is tried on the number only: unlike parseJSON, it repairs bad bytes to U+FFFD, as
  // the AsString test shows, but it too refuses a number that doesn't fit a double.
  EXPECT_FALSE(JsonReply::read(R"({"start":1e400})").has_value());

  // A huge array is read element by element without trouble.
  std::string huge = "{\"items\":[";
  for (int i = 0; i < 5000; ++i) huge += (i ? ",{\"id\":" : "{\"id\":") + std::to_string(i) + "}";
  huge += "]}";
  JsonReply v = J(huge);
  std::optional<JsonView> items = firstArray(v.root(), {"items"});
  ASSERT_TRUE(items.has_value());
  EXPECT_EQ(items->size(), 5000u);
  std::string last;
  // Each pass overwrites `last`, so ending on "4999" shows that the loop reached the final
  // element.
  for (JsonView item : *items) last = firstString(item, {"id"});
  EXPECT_EQ(last, "4999");
}

}  // namespace
}  // namespace murmuro
