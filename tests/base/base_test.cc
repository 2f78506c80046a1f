/*
 * Checks the base helpers against fixed expectations: error texts, contexts and the clock, JSON
 * text, timestamps, UTF-8, file writing, ASCII case, percent encoding and word-wide byte tests.
 * Most tests compare a call with a literal result. The random UTF-8 test and the word test work
 * out the answer a second, simpler way and demand agreement. The file tests each make their own
 * Planted folder, so no test needs another to have run first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <string_view>
#include <thread>
#include <utility>

#include "base/ascii.h"
#include "base/clock.h"
#include "base/context.h"
#include "base/error.h"
#include "base/files.h"
#include "base/json_text.h"
#include "base/percent_encoding.h"
#include "base/timestamp.h"
#include "base/utf8.h"
#include "base/word_bytes.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_env.h"
#include "tests/support/test_zone.h"

namespace murmuro {
namespace {

TEST(ErrMessage, FriendlyCancelledAndOther) {
  EXPECT_EQ(errMessage(Error::friendly("Pick a start date.")), "Pick a start date.");
  // A friendly or cancelled error drops the context that wrap adds when it is shown to the user.
  // Only the "disk full" case below shows its context, put in front of the cause.
  EXPECT_EQ(errMessage(Error::friendly("Add a key.").wrap("fieldy")), "Add a key.");
  EXPECT_EQ(errMessage(Error::cancelled().wrap("page 2")), "Stopped.");
  EXPECT_EQ(errMessage(Error::deadline()), "Something went wrong: context deadline exceeded");
  EXPECT_EQ(errMessage(Error::other("disk full").wrap("write a.md")),
            "Something went wrong: write a.md: disk full");
  // Wrapping a success leaves it a success, so a caller may wrap a result before checking it.
  EXPECT_TRUE(Error().wrap("x").ok());
}

// Cancelling the middle of three contexts has to end the ones below it and leave the root running.
TEST(Context, CancelReachesChildrenAndWakesWaiters) {
  Context root = Context::background();
  Context child = root.withCancel();
  Context grandchild = child.withCancel();
  // The waiter may start before or after the cancel, and both orders must give kCancelled. The
  // hour is far beyond any test run, so a missed wake-up shows as a hang in join rather than as a
  // pass.
  std::thread waiter([&] {
    EXPECT_TRUE(grandchild.waitUntil(std::chrono::steady_clock::now() + std::chrono::hours(1))
                    .is(Error::Kind::kCancelled));
  });
  int called = 0;
  auto reg = grandchild.onDone([&] { ++called; });
  child.cancel();
  waiter.join();
  EXPECT_FALSE(root.done());
  EXPECT_TRUE(grandchild.done());
  // The test does nothing more to wait for the callback, so it must have run by the time cancel()
  // and the join have returned.
  EXPECT_EQ(called, 1);
  child.cancel();
  EXPECT_EQ(called, 1);
  int late = 0;
  // A callback registered on a context that has already ended runs before onDone returns;
  // otherwise it would never hear of the end.
  auto reg2 = grandchild.onDone([&] { ++late; });
  EXPECT_EQ(late, 1);
}

TEST(Context, DeadlineIsNotCancellation) {
  Context ctx = Context::background().withTimeout(std::chrono::milliseconds(20));
  ctx.wait();
  EXPECT_TRUE(ctx.err().is(Error::Kind::kDeadline));
  EXPECT_FALSE(ctx.err().is(Error::Kind::kCancelled));
  // The first reason to end a context stays: a cancel after the deadline must not turn the error
  // into kCancelled, which users see as "Stopped.".
  ctx.cancel();
  EXPECT_TRUE(ctx.err().is(Error::Kind::kDeadline));
}

// A Result made from an Error that holds no error would be neither value nor failure. Debug builds
// must die with a message containing "ok"; with NDEBUG the macro merely runs the statement.
TEST(ResultDeathTest, AnOkErrorIsNoResult) { EXPECT_DEBUG_DEATH((void)Result<int>(Error()), "ok"); }

TEST(RealClock, ZeroReturnsAtOnceAndCancellationWins) {
  EXPECT_TRUE(realClock().sleep(Context::background(), std::chrono::seconds(0)).ok());
  EXPECT_TRUE(realClock().sleep(Context::background(), std::chrono::seconds(-1)).ok());
  Context ctx = Context::background().withCancel();
  // The cancel can land before the sleep begins or during it, and the sleep must report it either
  // way.
  std::thread stopper([&] { ctx.cancel(); });
  EXPECT_TRUE(realClock().sleep(ctx, std::chrono::hours(1)).is(Error::Kind::kCancelled));
  stopper.join();
}

TEST(JsonText, EscapesMarkupSeparatorsAndInvalidUTF8) {
  nlohmann::ordered_json j;
  // The two E2 80 sequences are U+2028 and U+2029, which come out as escapes, while the valid
  // \xC3\xA9 stays as raw bytes. The lone \xFF becomes U+FFFD instead of making the dump fail.
  j["title"] = "<b>&</b>\xE2\x80\xA8\xE2\x80\xA9 caf\xC3\xA9 \xFF";
  j["b"] = 1;
  EXPECT_EQ(
      jsonText(j),
      "{\"title\":\"\\u003cb\\u003e\\u0026\\u003c/b\\u003e\\u2028\\u2029 caf\xC3\xA9 \xEF\xBF\xBD\",\"b\":1}");
  // A plain nlohmann::json sorts its keys, so "items" precedes "running" here, whereas the
  // ordered_json above keeps "title" before "b".
  nlohmann::json sorted = {{"running", false}, {"items", nlohmann::json::array()}};
  EXPECT_EQ(jsonText(sorted), "{\"items\":[],\"running\":false}");
  EXPECT_EQ(jsonText(nlohmann::ordered_json{{"a", {1}}, {"b", nlohmann::json::array()}}, 2),
            "{\n  \"a\": [\n    1\n  ],\n  \"b\": []\n}");
}

TEST(JsonText, RefusesDeepNesting) {
  EXPECT_TRUE(parseJSON(std::string(100000, '[')).is_discarded());
  // The brackets balance, so only the nesting limit can refuse this text. The unclosed run above
  // is bad JSON anyway; what it shows is that great depth does not exhaust the stack.
  EXPECT_TRUE(parseJSON(std::string(600, '[') + std::string(600, ']')).is_discarded());
  EXPECT_EQ(parseJSON("[[1]]")[0][0], 1);
  EXPECT_TRUE(parseJSON("{").is_discarded());
}

TEST(Timestamp, RFC3339) {
  EXPECT_EQ(rfc3339(Timestamp{}), "0001-01-01T00:00:00Z");
  EXPECT_EQ(rfc3339(fromCivil(2025, 3, 4, 9, 15, 0, 0, 3600)), "2025-03-04T09:15:00+01:00");
  // The offset is -19800 seconds, written -05:30, and the 120000000 nanoseconds lose their
  // trailing zeros to become ".12".
  EXPECT_EQ(rfc3339(fromCivil(2025, 3, 4, 9, 15, 0, 120000000, -5 * 3600 - 1800)),
            "2025-03-04T09:15:00.12-05:30");
  EXPECT_TRUE(Timestamp{}.isZero());
  CivilTime c = civilOf(fromCivil(2025, 3, 4, 23, 59, 59, 0, 0));
  EXPECT_EQ(c.weekday, 2);  // a Tuesday
  EXPECT_FALSE(isValidDate(2025, 2, 29));
  EXPECT_TRUE(isValidDate(2024, 2, 29));
}

#ifndef _WIN32
TEST(LocalZone, MidnightsAcrossDaylightSaving) {
  {
    test::ScopedZone zone("Europe/Berlin");
    Timestamp start = localMidnight(2025, 3, 30);  // clocks go forward at 02:00
    EXPECT_EQ(rfc3339(start), "2025-03-30T00:00:00+01:00");
    Timestamp next = addLocalDays(start, 1);
    EXPECT_EQ(rfc3339(next), "2025-03-31T00:00:00+02:00");
    // This day lasts 82800 seconds, so addLocalDays cannot simply add 86400: that would land at
    // 01:00 on the 31st.
    EXPECT_EQ(secondsBetween(start, next), 23 * 3600);
  }
  {
    test::ScopedZone zone("America/Santiago");  // midnight skipped on 2024-09-08
    // Where 00:00 does not exist, the day starts at its first real instant, here 01:00 in the new
    // offset.
    EXPECT_EQ(rfc3339(localMidnight(2024, 9, 8)), "2024-09-08T01:00:00-03:00");
  }
  test::ScopedZone zone("UTC");
  EXPECT_EQ(rfc3339(localMidnight(2025, 1, 1)), "2025-01-01T00:00:00Z");
}
#endif

TEST(UTF8, DecodesAndReplaces) {
  // The literal is split because a hex escape takes every hex digit after it: "\xA2b" would be
  // read as one escape.
  EXPECT_EQ(toCodePoints("a\xE2\x80\xA2"
                         "b"),
            U"a\u2022b");
  // C0 can never start a sequence, so it and AF are replaced separately. ED A0 80 would encode a
  // surrogate; ED allows no A0 after it, so each of the three bytes gets its own U+FFFD.
  EXPECT_EQ(validUTF8("\xC0\xAF x \xED\xA0\x80"),
            "\xEF\xBF\xBD\xEF\xBF\xBD x \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(fromUTF16(toUTF16("caf\xC3\xA9 \xF0\x9F\x98\x80")), "caf\xC3\xA9 \xF0\x9F\x98\x80");
  EXPECT_EQ(toUTF16("\xF0\x9F\x98\x80").size(), 2u);
}

TEST(UTF8, TrimSpaceRemovesUnicodeWhiteSpaceAtBothEnds) {
  // Several inputs end in bytes that only resemble part of a space. In the row with E2 80 twice,
  // just the final whole E2 80 A8 goes and the unfinished E2 80 before it stays.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" \t a b \r\n", "a b"},
      {"\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8\xC2\x85\xE2\x80\x8A",
       "x"},                               // U+00A0, U+3000, U+2028, U+0085, U+200A
      {"x\xE2\x80\x8B", "x\xE2\x80\x8B"},  // U+200B is no white space
      {"x\xA0", "x\xA0"},                  // a stray byte, not U+00A0
      {"x\xC2", "x\xC2"},                  // cut short
      {"x\xF0\xE2\x80\xA8", "x\xF0"},      // U+2028 after a stray lead byte
      {"x\xE2\x80\xE2\x80\xA8", "x\xE2\x80"},
      {"\xF0\x9F\x98\x80 ", "\xF0\x9F\x98\x80"},
      {" \xE2\x80\x80 ", ""},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(trimSpace(in), want) << "input: " << in;
}

// Random bytes from the troublesome ranges: trimming the bytes is trimming
// the code points they decode to, and validity is what validUTF8 keeps.
TEST(UTF8, RandomBytesTrimAndValidateAsCodePoints) {
  // The fixed seed gives the same inputs on every run, so a failure can be repeated.
  std::mt19937 rng(23);
  const unsigned char pool[] = {'a',  ' ',  '\t', 0x80, 0x85, 0x8A, 0x9F, 0xA0, 0xA8, 0xBF,
                                0xC2, 0xC0, 0xE1, 0xE2, 0xE3, 0xED, 0xF0, 0xF4, 0x9A, 0xFF};
  for (int n = 0; n < 20000; ++n) {
    std::string s(rng() % 10, '\0');
    for (char& c : s) c = static_cast<char>(pool[rng() % sizeof pool]);
    std::u32string cps = toCodePoints(s);
    while (!cps.empty() && isUnicodeSpace(cps.back())) cps.pop_back();
    std::size_t lead = 0;
    while (lead < cps.size() && isUnicodeSpace(cps[lead])) ++lead;
    const std::string_view trimmed = trimSpace(s);
    ASSERT_EQ(toCodePoints(trimmed), cps.substr(lead));
    // Checks the bytes as well as what they decode to: the result must be an unbroken run of the
    // input.
    ASSERT_NE(std::string_view(s).find(trimmed), std::string_view::npos);
    ASSERT_EQ(isValidUTF8(s), validUTF8(s) == s);
  }
}

// Validity read eight bytes at a time where they are ASCII: one bad or
// good sequence anywhere in a run of ASCII, cut anywhere.
TEST(UTF8, ValidityInsideAndAcrossRunsOfASCII) {
  for (const std::string seq : {"\xFF", "\xC3", "\xE2\x82", "\xC3\xA9", "\xE2\x82\xAC",
                                "\xF0\x9F\x98\x80", "\xED\xA0\x80"}) {
    // Up to 24 letters make three whole words, and the sequence is tried at each place among them.
    // With `at` 7, for example, the three bytes of E2 82 AC fill positions 7 to 9 and straddle the
    // first word boundary.
    for (std::size_t length = 0; length <= 24; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        std::string s(length, 'a');
        s.insert(at, seq);
        ASSERT_EQ(isValidUTF8(s), validUTF8(s) == s) << length << " " << at;
      }
    }
  }
}

std::string contents(const std::filesystem::path& p) {
  return test::readFile(p).value_or("<none>");
}

// A scratch folder holding a file "victim" and, where the platform lets this
// user make one, a link "link" to it.
struct Planted {
  // Must stay the first member: victim and link are built from its path, and members are
  // initialised in the order they are declared.
  test::TempDir dir;
  std::filesystem::path victim = dir.path() / "victim";
  std::filesystem::path link = dir.path() / "link";
  bool haveLink = false;
  Planted() {
    test::writeFile(victim, "precious");
    std::error_code ec;
    // The error_code overload does not throw where links are not permitted; haveLink then stays
    // false and the tests leave out their link checks.
    std::filesystem::create_symlink(victim, link, ec);
    haveLink = !ec;
  }
};

TEST(Files, NewFileNeverReplacesWhatIsThere) {
  Planted p;
  EXPECT_FALSE(writeNewFile(p.victim, "new").ok());
  EXPECT_EQ(contents(p.victim), "precious");
  if (p.haveLink) {
    EXPECT_FALSE(writeNewFile(p.link, "new").ok());
    EXPECT_EQ(contents(p.victim), "precious");
  }
  ASSERT_TRUE(writeNewFile(p.dir.path() / "fresh", "new").ok());
  EXPECT_EQ(contents(p.dir.path() / "fresh"), "new");
}

TEST(Files, OpenForWritingRefusesALink) {
  Planted p;
  if (!p.haveLink) GTEST_SKIP() << "this user cannot make symbolic links here";
  EXPECT_EQ(openForWriting(p.link), nullptr);
  // A null result is not enough: opening through the link and then giving up could already have
  // emptied the victim.
  EXPECT_EQ(contents(p.victim), "precious");
}

TEST(Files, OpenForWritingTruncates) {
  Planted p;
  std::FILE* f = openForWriting(p.victim);
  ASSERT_NE(f, nullptr);
  std::fputs("new", f);
  std::fclose(f);
  // "new" is shorter than "precious", so without truncation the file would read "newcious".
  EXPECT_EQ(contents(p.victim), "new");
}

TEST(Files, ReplaceFileLeavesOnlyTheFileAndFollowsNoLink) {
  Planted p;
  const std::filesystem::path target = p.dir.path() / "settings.json";
  ASSERT_TRUE(replaceFile(target, "one").ok());
  if (p.haveLink) {
    // A link where a fixed temporary name would have been.
    std::error_code ec;
    std::filesystem::create_symlink(p.victim, target.string() + ".tmp", ec);
  }
  ASSERT_TRUE(replaceFile(target, "two").ok());
  EXPECT_EQ(contents(target), "two");
  EXPECT_EQ(contents(p.victim), "precious");
  int entries = 0;
  // A temporary file left behind would raise the count, and losing the planted link would lower
  // it.
  for (const auto& e : std::filesystem::directory_iterator(p.dir.path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, p.haveLink ? 4 : 2);  // victim, link, the planted link, settings.json
}

TEST(ASCII, CaseChangesOnlyASCIILetters) {
  EXPECT_EQ(lowerASCII("Retry-After: \xC3\x89t\xC3\xA9 Z[@"), "retry-after: \xC3\x89t\xC3\xA9 z[@");
  // The backtick and "{" sit just outside a to z, as "@" and "[" do for A to Z, so a range that is
  // off by one changes them.
  EXPECT_EQ(upperASCII("report.md \xC3\xA9`{"), "REPORT.MD \xC3\xA9`{");
  struct Case {
    const char* a;
    const char* b;
    bool equal, starts, ends;  // a equals b, a starts with b, a ends with b
  };
  // In the last row b is longer than a, so the prefix and suffix tests must answer false without
  // reading past a.
  for (const Case& c : std::initializer_list<Case>{
           {"Completed", "completed", true, true, true},
           {"HTTP/1.1 200", "http/", false, true, false},
           {"bee.CMD", ".cmd", false, false, true},
           {"\xC3\x89", "\xC3\xA9", false, false, false},  // not ASCII: compared as they are
           {"@[", "`{", false, false, false},  // the neighbours of A to Z differ by 32 too
           {"ab", "abc", false, false, false},
       }) {
    SCOPED_TRACE(std::string(c.a) + " / " + c.b);
    EXPECT_EQ(equalsNoCase(c.a, c.b), c.equal);
    EXPECT_EQ(startsWithNoCase(c.a, c.b), c.starts);
    EXPECT_EQ(endsWithNoCase(c.a, c.b), c.ends);
  }
}

TEST(PercentEncoding, KeepsOnlyUnreservedCharacters) {
  struct Case {
    std::string_view in, alsoPlain, percent, form;
  };
  // The row with a NUL gives its length, 4, because a view made from the bare literal would end at
  // that first byte.
  for (const Case& c : std::initializer_list<Case>{
           {"aZ09-._~", "", "aZ09-._~", "aZ09-._~"},
           {"a/b?c&d=e", "", "a%2Fb%3Fc%26d%3De", "a%2Fb%3Fc%26d%3De"},
           {"start date+1", "", "start%20date%2B1", "start+date%2B1"},
           {"caf\xC3\xA9 \xFF", "", "caf%C3%A9%20%FF", "caf%C3%A9+%FF"},
           {std::string_view("\0\x1F\x7F%", 4), "", "%00%1F%7F%25", "%00%1F%7F%25"},
           {"/home/a b/page.html", "/", "/home/a%20b/page.html", ""},
       }) {
    // Starting from "x=" shows that the function appends and keeps what the string already holds.
    std::string percent = "x=";
    appendPercentEncoded(percent, c.in, c.alsoPlain);
    EXPECT_EQ(percent, "x=" + std::string(c.percent)) << c.in;
    // appendFormEncoded takes no set of extra plain characters, so the row that has one carries no
    // form result to compare.
    if (!c.alsoPlain.empty()) continue;
    std::string form;
    appendFormEncoded(form, c.in);
    EXPECT_EQ(form, c.form) << c.in;
  }
}

TEST(ASCII, ClassesHoldOnlyASCIILettersAndDigits) {
  std::string letters, digits;
  // Values from -128 to 255 reach each high byte from both its signed and its unsigned number, and
  // each ASCII byte once, so the collected strings can be compared in order.
  for (int b = -128; b < 256; ++b) {
    const char c = static_cast<char>(b);
    if (isAsciiLetter(c)) letters += c;
    if (isAsciiDigit(c)) digits += c;
    EXPECT_EQ(isAsciiLetterOrDigit(c), isAsciiLetter(c) || isAsciiDigit(c)) << b;
  }
  EXPECT_EQ(letters, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(digits, "0123456789");
  // Cutting a code point down to its low byte would be caught here: U+0661 would become 0x61, the
  // letter "a".
  for (char32_t cp : {U'\u00e9', U'\u0661', U'\uff21', U'\U0001D400'})
    EXPECT_FALSE(isAsciiLetterOrDigit(cp));
}

// Every byte value at every place of a word, beside neighbours that could
// carry into it: the per-byte tests mark exactly the bytes they name.
TEST(WordBytes, PerByteTestsAreExact) {
  for (int place = 0; place < 8; ++place) {
    for (int value = 0; value < 256; ++value) {
      // 0x2F and 0x3A lie just outside "0" to "9", and the others are the extremes and both sides
      // of the top bit, where a carry or borrow between bytes would show.
      for (const unsigned char around : {0x00, 0x2F, 0x3A, 0x7F, 0x80, 0xFF}) {
        unsigned char bytes[8];
        std::fill(bytes, bytes + 8, around);
        bytes[place] = static_cast<unsigned char>(value);
        const std::uint64_t w = loadWord(bytes);
        std::uint64_t digits = 0, letters = 0;
        // Builds the expected answer byte by byte, bit k standing for the byte at address k. With
        // "5" at place 3 among 0x2F bytes, both masks are 8.
        for (int k = 0; k < 8; ++k) {
          if (bytes[k] >= '0' && bytes[k] <= '9') digits |= 1u << k;
          if (bytes[k] < 0x80 && isAsciiLetterOrDigit(bytes[k])) letters |= 1u << k;
        }
        ASSERT_EQ(markedBytesAsBits(bytesInRange(w, '0', '9')), digits) << place << " " << value;
        ASSERT_EQ(markedBytesAsBits(asciiLetterOrDigitBytes(w)), letters) << place << " " << value;
        // With nothing marked there is no first byte to name, and countr_zero(0) would give 64, so
        // that case is left out.
        if (letters != 0) {
          ASSERT_EQ(firstMarkedByte(asciiLetterOrDigitBytes(w)), std::countr_zero(letters));
        }
      }
    }
  }
}

}  // namespace
}  // namespace murmuro
