/*
 * Checks base64 both ways on known pairs, then that decoding refuses malformed text.
 */
#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace murmuro {
namespace {

TEST(Base64, EncodesAndDecodesStrictly) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
      {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"\xfb\xff", "+/8="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(base64Encode(c.bytes), c.text);
    EXPECT_EQ(base64Decode(c.text), c.bytes);
  }
  // "Zh==" has the right length and padding, but h is 33, binary 100001, and its last four bits,
  // which no byte uses, must be zero.
  for (std::string bad :
       {"Zg", "Zg=", "Zm9", "Z===", "====", "Zg==Zg==", "Zm=v", "Zh==", "Zm9=", "Zm9v\n", "-_8="}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(base64Decode(bad).has_value());
  }
}

}  // namespace
}  // namespace murmuro
