// Protection of keys for the current user, through the platform's own
// protector (DPAPI under Wine on the Windows build), and the stored text
// that the settings file keeps.
#include <gtest/gtest.h>

#include <string>

#include "base/base64.h"
#include "base/build_config.h"
#include "desktop/protect.h"
#include "desktop/protect_internal.h"
#include "settings/secret.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_env.h"

namespace murmuro {
namespace {

using test::ScopedEnv;
using test::TempDir;

// Keeps the Linux key file out of the real user's data folder.
class ProtectTest : public ::testing::Test {
 protected:
  TempDir temp_;
  // Needs temp_ to be built first, so the order of these two members matters.
  ScopedEnv dataHome_{"XDG_DATA_HOME", (temp_.path() / "data").string()};
};

TEST_F(ProtectTest, RoundTripsBytesExactly) {
  // The fourth case is built with an explicit length of 12 bytes; from a plain literal the string
  // would end at the NUL after "nul". Its last two bytes are not valid UTF-8, so the data has to
  // be handled as bytes and not as text.
  const std::string cases[] = {
      "k",
      "fy_live_0123456789abcdef",
      "Zoë’s ключ 🔑 with\ttab",
      std::string("nul\0inside\xff\xfe", sizeof("nul\0inside\xff\xfe") - 1),
      std::string(5000, 'x'),
  };
  for (const std::string& clear : cases) {
    // Cut to 40 bytes so that the 5000-byte case doesn't flood a failure report.
    SCOPED_TRACE(clear.substr(0, 40));
    Result<std::string> stored = protectString(clear);
    ASSERT_TRUE(stored.ok()) << stored.error().text();
    EXPECT_TRUE(base64Decode(*stored).has_value()) << "not standard base64: " << *stored;
    EXPECT_EQ(unprotectString(*stored), clear);
  }
}

TEST_F(ProtectTest, EmptyStaysEmpty) {
  Result<std::string> stored = protectString("");
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(*stored, "");
  EXPECT_EQ(unprotectString(""), "");
  // Nothing asked the protector: on Linux it would have made its key.
  EXPECT_FALSE(std::filesystem::exists(temp_.path() / "data"));
}

TEST_F(ProtectTest, OutputIsSaltedAndHidesTheKey) {
  const std::string key = "pk_secret_value_that_must_not_show";
  Result<std::string> a = protectString(key);
  Result<std::string> b = protectString(key);
  ASSERT_TRUE(a.ok() && b.ok());
  // The same input must give different output each time, or equal secrets could be recognised by
  // their stored text.
  EXPECT_NE(*a, *b);
  EXPECT_EQ(unprotectString(*a), key);
  EXPECT_EQ(unprotectString(*b), key);
  // Searched after decoding as well, since base64 alone would already hide a readable key from a
  // search of the stored text.
  std::string sealed = *base64Decode(*a);
  EXPECT_EQ(sealed.find("pk_secret"), std::string::npos);
  EXPECT_EQ(a->find("pk_secret"), std::string::npos);
}

TEST_F(ProtectTest, ChangedBytesNeverUnprotect) {
  Result<std::string> sealed = protectBytes("bee-token-0123456789");
  ASSERT_TRUE(sealed.ok()) << sealed.error().text();
  // The first, middle and last byte, each flipped in a fresh copy. XOR with 1 changes the byte
  // whatever its value, so no case can pass by leaving the data as it was.
  for (std::size_t i : {std::size_t{0}, sealed->size() / 2, sealed->size() - 1}) {
    SCOPED_TRACE("byte " + std::to_string(i));
    std::string changed = *sealed;
    changed[i] = static_cast<char>(changed[i] ^ 0x01);
    EXPECT_FALSE(unprotectBytes(changed).ok());
    // unprotectString() has no error to return: failure shows as an empty string, the same result
    // as for an empty input.
    EXPECT_EQ(unprotectString(base64Encode(changed)), "");
  }
  EXPECT_FALSE(unprotectBytes(sealed->substr(0, sealed->size() - 1)).ok());
  EXPECT_FALSE(unprotectBytes("").ok());
  EXPECT_FALSE(unprotectBytes("short").ok());
}

TEST_F(ProtectTest, OtherEntropyDoesNotUnprotect) {
  const std::string other = "Another-entropy-value-1";
  // Equal length, not counting the literal's closing NUL, so the refusals below come from the
  // content of the entropy and not from its size.
  ASSERT_EQ(other.size(), sizeof(kSecretEntropy) - 1);
  Result<std::string> withOther = internal::protectBytesWith("fieldy-key", other);
  ASSERT_TRUE(withOther.ok()) << withOther.error().text();
  EXPECT_FALSE(unprotectBytes(*withOther).ok());
  EXPECT_EQ(unprotectString(base64Encode(*withOther)), "");
  // Opening it with the entropy it was sealed with shows that the data was sound and only the
  // mismatch made the calls above fail.
  Result<std::string> back = internal::unprotectBytesWith(*withOther, other);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, "fieldy-key");

  Result<std::string> withBuild = protectBytes("fieldy-key");
  ASSERT_TRUE(withBuild.ok());
  // The other direction: data sealed with the built-in entropy opens neither with a different
  // value nor with none.
  EXPECT_FALSE(internal::unprotectBytesWith(*withBuild, other).ok());
  EXPECT_FALSE(internal::unprotectBytesWith(*withBuild, "").ok());
}

TEST_F(ProtectTest, TextThatIsNotStrictBase64UnprotectsToEmpty) {
  Result<std::string> stored = protectString("a key that needs padding!");
  ASSERT_TRUE(stored.ok());
  ASSERT_EQ(unprotectString(*stored), "a key that needs padding!");
  std::string unpadded = *stored;
  while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
  // Without padding in the stored text the first case would equal the valid text. The length of
  // the clear text decides this, so changing it may trip this check.
  ASSERT_NE(unpadded, *stored) << "the case needs a padded text";
  std::string foreign = *stored;
  foreign[0] = '*';
  // Eight characters are two whole base64 groups, so a decoder that skips line breaks would read
  // the rest correctly. The text must be refused all the same.
  std::string withBreak = stored->substr(0, 8).append(1, '\n').append(*stored, 8);
  std::string withBlank = *stored;
  withBlank[8] = ' ';
  const std::string cases[] = {
      unpadded,
      foreign,
      withBreak,
      withBlank,
      stored->substr(0, stored->size() - 4),  // valid base64, but the protected bytes are cut short
      "not base64 at all",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(unprotectString(text), "");
  }
}

}  // namespace
}  // namespace murmuro
