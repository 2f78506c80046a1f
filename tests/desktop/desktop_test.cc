// psEncode: the -EncodedCommand form in which the folder dialog hands its
// script to PowerShell.
#include "desktop/desktop.h"

#include <gtest/gtest.h>

#include <string>

namespace murmuro {
namespace {

TEST(PsEncode, UTF16LowByteFirstThenBase64) {
  struct Case {
    std::string script, encoded;
  } cases[] = {
      {"abc", "YQBiAGMA"},
      {"", ""},
      {"\xC3\xA9", "6QA="},              // é: E9 00
      {"\xE2\x82\xAC", "rCA="},          // €: AC 20
      {"\xF0\x9F\x98\x80", "PdgA3g=="},  // 😀 as the surrogate pair D83D DE00
      {"a\xFF", "YQD9/w=="},             // an invalid byte reads as U+FFFD
  };
  for (const Case& c : cases) EXPECT_EQ(psEncode(c.script), c.encoded) << "script: " << c.script;
}

}  // namespace
}  // namespace murmuro
