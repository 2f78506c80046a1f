/*
 * Holds the streaming JSON writer to the output of jsonText, byte for byte, so that the two can
 * stand in for each other. The string tests pass the same bytes through appendJSONString and
 * through a library value, using chosen, random and systematically placed input. The last test
 * drives JsonWriter through nested containers.
 */
#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "base/json_text.h"

namespace murmuro {
namespace {

std::string written(std::string_view s) {
  std::string out;
  appendJSONString(out, s);
  return out;
}

TEST(JsonWriter, StringsAsJsonTextWritesThem) {
  // These are C strings, which end at the first NUL; byte 0 is covered by the test that inserts
  // each byte value.
  const char* cases[] = {
      "",
      "plain",
      "quote \" and \\ back",
      "<b>&amp;</b>",
      "\x01\x1f\x7f \b\f\n\r\t",
      "\xE2\x80\xA8 \xE2\x80\xA9 \xE2\x80\xAA",
      "caf\xC3\xA9 \xE4\xBC\x9A \xF0\x9F\x98\x80",
      "\xC0\xAF \xE0\x80\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \xF5 \xFF",
      "\xE2\x82",
      "a\xE2\x82"
      "b\xF0\x9F\x98",
      "\x80\xBF",
      "\xC3",
      "\xE2\x28\xA1",
  };
  for (const char* c : cases) EXPECT_EQ(written(c), jsonText(nlohmann::json(c))) << c;
}

// Random bytes, mostly from the troublesome ranges, against the library's
// own writer with the reply escaping.
TEST(JsonWriter, RandomBytesAsJsonTextWritesThem) {
  std::mt19937 rng(19);
  const unsigned char pool[] = {'a',  '<',  '&',  '"',  '\\', 0x01, 0x7F, 0x80,
                                0x9F, 0xA0, 0xA8, 0xA9, 0xBF, 0xC0, 0xC2, 0xDF,
                                0xE0, 0xE2, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  for (int n = 0; n < 20000; ++n) {
    std::string s(rng() % 12, '\0');
    // The pool favours lead and continuation bytes, so short strings often hold cut or malformed
    // sequences.
    for (char& c : s) c = static_cast<char>(pool[rng() % sizeof pool]);
    ASSERT_EQ(written(s), jsonText(nlohmann::json(s)))
        << nlohmann::json(s).dump(-1, ' ', true, nlohmann::json::error_handler_t::replace);
  }
}

// Plain text is copied eight bytes at a time: every byte value, and the
// line separator, at every place in and around such a word.
TEST(JsonWriter, EveryByteAtEveryPlaceInALongRun) {
  for (int b = 0; b < 256; ++b) {
    // Places 0 to 17 cover both edges of the first two eight-byte words.
    for (std::size_t at = 0; at <= 17; ++at) {
      for (const std::string& inserted :
           {std::string(1, static_cast<char>(b)), std::string("\xE2\x80\xA8")}) {
        std::string s(24, 'x');
        s.insert(at, inserted);
        ASSERT_EQ(written(s), jsonText(nlohmann::json(s))) << b << " at " << at;
      }
    }
  }
}

TEST(JsonWriter, ObjectsAndArraysInWrittenOrder) {
  std::string out;
  JsonWriter w(out);
  w.beginObject();
  w.key("items");
  w.beginArray();
  w.beginObject();
  w.key("a<");
  w.string("x");
  w.key("b");
  // An empty array followed by further values checks that commas are right after a container
  // closes.
  w.beginArray();
  w.endArray();
  w.endObject();
  w.string("y");
  w.endArray();
  w.key("problems");
  w.null();
  w.key("running");
  w.boolean(false);
  w.endObject();
  // The ordered type keeps the keys as listed, matching the order of the calls above.
  nlohmann::ordered_json expected = {
      {"items", {{{"a<", "x"}, {"b", nlohmann::json::array()}}, "y"}},
      {"problems", nullptr},
      {"running", false}};
  EXPECT_EQ(out, jsonText(expected));
}

}  // namespace
}  // namespace murmuro
