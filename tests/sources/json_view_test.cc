#include "sources/json_view.h"

#include <gtest/gtest.h>

#include <string>

#include "base/json_text.h"
#include "base/utf8.h"
#include "tests/support/json_views.h"

namespace murmuro {
namespace {

using nlohmann::json;
using test::tree;

// A reply reads as exactly what the library's reader makes of the same
// text repaired, or not at all when that refuses it.
void expectSameAsLibrary(const std::string& text) {
  const json expected = parseJSON(repairedUTF8(text));
  const std::optional<JsonReply> reply = JsonReply::read(text);
  ASSERT_EQ(reply.has_value(), !expected.is_discarded()) << text;
  if (reply) {
    EXPECT_EQ(tree(reply->root()), expected) << text;
  }
}

TEST(JsonReply, ReadsWhatTheLibraryReads) {
  const std::string cases[] = {
      // Values of every kind, white space around and between them.
      "null", " true ", "\t\r\nfalse\n", "[]", "{}", R"({"a":[1,{"b":null}],"c":"d"})",
      R"([ 1 , "two" , [ ] , { } ])",
      // Numbers: whole, signed, exponents, beyond 64 bits, at the edge of a
      // double, and the forms JSON refuses.
      "0", "-0", "-0.0", "12.50", "1e2", "1E+2", "-1e-2", "18446744073709551615",
      "18446744073709551616", "-9223372036854775808", "-9223372036854775809",
      "123456789012345678901234567890", "1e308", "1e309", "-1e400", "1e-400", "4.9e-324", "01",
      "1.", ".5", "+1", "-", "1e", "1e+", "0x10", "NaN", "Infinity", "1 2",
      // Texts: every escape, surrogate pairs, lone and misordered halves,
      // bad escapes, raw controls, and bad UTF-8 inside and outside texts.
      R"("\" \\ \/ \b \f \n \r \t")", R"("\u0000\u001f\u007f\u00e9\u20AC\uFFFF")",
      R"("\ud83d\ude00 \uD834\uDD1E")", R"("\ud800")", R"("\udc00")", R"("\ud800\u0041")",
      R"("\ud800x")", R"("\u12")", R"("\u12G4")", R"("\x41")", R"("\')", "\"a\x01\"",
      "\"tab\tinside\"", "\"unterminated", "\"caf\xC3 \xE2\x82 \xFF \xED\xA0\x80\"", "[\"ok\"]\xFF",
      "{\"k\xFF\":1}", "\"\xF4\x90\x80\x80 \xC0\xAF\"",
      // Members: names with escapes, empty names, a name given twice.
      R"({"\u0069d":1,"":2})", R"({"a":1,"a":2,"b":3,"a":{"c":4}})", R"({"a":1,})", R"({"a"})",
      R"({"a":1 "b":2})", R"({1:2})", R"([1,])", R"([,1])", "[1", "{\"a\":",
      // Literals spelled wrong, a byte order mark right and wrong, nothing.
      "tru", "nulls", "True", "\xEF\xBB\xBF{}", "\xEF\xBB\xBF", "\xEF\xBB{}", " \xEF\xBB\xBF{}", "",
      "   ",
      // A NUL byte between tokens ends the input: after the value, what
      // follows is not read; before it or inside it, the input ended early.
      std::string("{}\0garbage", 10), std::string("\"a\" \0\0", 6), std::string("[1,\0]", 5),
      std::string("\0", 1), std::string("\"a\0\"", 4), std::string("12\0", 3)};
  for (const std::string& text : cases) expectSameAsLibrary(text);
}

// A half of a surrogate pair alone, as a service that cuts a text inside
// an emoji writes it, is U+FFFD; the rest of the reply is kept. The
// library's reader, for request bodies, reads the same.
TEST(JsonReply, LoneSurrogateHalvesReadAsReplacementCharacters) {
  const struct {
    const char* escaped;
    const char* text;
  } cases[] = {
      {R"("\ud83d")", "\uFFFD"},
      {R"("cut \ud83d")", "cut \uFFFD"},
      {R"("\ud83d\u0041")", "\uFFFDA"},
      {R"("\ude00\ud83d\ude00")", "\uFFFD\U0001F600"},
      {R"("\ud83d\ud83d\ude00")", "\uFFFD\U0001F600"},
      {R"("\ud800\n")", "\uFFFD\n"},
      {R"("\\ud800")", "\\ud800"},  // an escaped backslash, then letters
  };
  for (const auto& c : cases) {
    const std::string text = std::string(R"({"items":[{"title":)") + c.escaped + "}]}";
    const std::optional<JsonReply> reply = JsonReply::read(text);
    ASSERT_TRUE(reply.has_value()) << c.escaped;
    EXPECT_EQ(reply->root().member("items").size(), 1u);
    EXPECT_EQ(std::string((*reply->root().member("items").begin()).member("title").text()), c.text)
        << c.escaped;
    EXPECT_EQ(parseJSON(text)["items"][0]["title"], c.text) << c.escaped;
    EXPECT_EQ(firstJSONValue(text + "garbage")["items"][0]["title"], c.text) << c.escaped;
  }
}

TEST(JsonReply, NestsAsDeepAsTheLimitAndNoDeeper) {
  for (int depth : {kMaxJSONDepth, kMaxJSONDepth + 1}) {
    std::string arrays = std::string(depth, '[') + std::string(depth, ']');
    std::string objects;
    for (int i = 1; i < depth; ++i) objects += R"({"a":)";
    objects += "{}" + std::string(depth - 1, '}');
    expectSameAsLibrary(arrays);
    expectSameAsLibrary(objects);
    EXPECT_EQ(JsonReply::read(arrays).has_value(), depth <= kMaxJSONDepth);
  }
}

TEST(JsonReply, TextsAreViewsOrDecodedInPlace) {
  JsonReply reply = test::readReply(
      R"({"plain":"no escapes","escaped":"a\nb\u00e9\ud83d\ude00","control":"x\u0001y"})");
  const JsonView root = reply.root();
  EXPECT_EQ(root.member("plain").text(), "no escapes");
  EXPECT_EQ(root.member("escaped").text(), "a\nb\u00e9\U0001F600");
  EXPECT_FALSE(root.member("escaped").textHasControls());  // a line feed is kept
  EXPECT_EQ(root.member("control").text(), std::string("x\x01y"));
  EXPECT_TRUE(root.member("control").textHasControls());
  // Moving the reply leaves its views where they were.
  const std::string_view plain = root.member("plain").text();
  JsonReply moved = std::move(reply);
  EXPECT_EQ(plain, "no escapes");
  EXPECT_EQ(moved.root().member("plain").text().data(), plain.data());
}

TEST(JsonReply, MembersByNameKeepTheLaterOfTwo) {
  JsonReply reply = test::readReply(R"({"b":1,"a":2,"c":3,"a":4})");
  std::string seen;
  for (const auto& [name, value] : reply.root().membersByName())
    seen += std::string(name) + "=" + std::string(value.numberToken()) + " ";
  EXPECT_EQ(seen, "a=4 b=1 c=3 ");
  EXPECT_TRUE(reply.root().contains("c"));
  EXPECT_FALSE(reply.root().contains("d"));
  EXPECT_TRUE(test::readReply(R"({"n":null})").root().contains("n"));
}

}  // namespace
}  // namespace murmuro
