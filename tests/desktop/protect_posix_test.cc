// The Linux protector's per-user key file: where it lives, its permissions,
// who may create it, and what happens when processes race to create it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "desktop/protect.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_env.h"

namespace murmuro {
namespace {

using test::ScopedEnv;
using test::TempDir;

class KeyFileTest : public ::testing::Test {
 protected:
  // The path the protector derives from XDG_DATA_HOME. The tests read, damage or replace this file
  // directly, so it has to match where protectBytes() puts its key.
  std::filesystem::path keyFile() const { return temp_.path() / "data" / "Murmuro" / "secret-key"; }

  TempDir temp_;
  // Declared after temp_ because its initializer calls temp_.path(); members are built in
  // declaration order.
  ScopedEnv dataHome_{"XDG_DATA_HOME", (temp_.path() / "data").string()};
};

// Returns 0 when stat() fails, so a missing file fails a comparison with 0600 or 0700. The mask
// keeps the set-id and sticky bits too, which means an exact match also demands that those are
// clear.
mode_t permissions(const std::filesystem::path& p) {
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST_F(KeyFileTest, FirstProtectCreatesAnOwnerOnlyKey) {
  ASSERT_TRUE(protectBytes("secret").ok());
  ASSERT_TRUE(std::filesystem::exists(keyFile()));
  EXPECT_EQ(std::filesystem::file_size(keyFile()), 32u);
  EXPECT_EQ(permissions(keyFile()), 0600);
  EXPECT_EQ(permissions(keyFile().parent_path()), 0700);
  // Nothing else is left in the folder (no temporary files).
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(keyFile().parent_path())) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  // The same key serves the next call.
  std::string before = *test::readFile(keyFile());
  // The key must be read back here, not made anew: a second key would leave everything sealed
  // under the first one unreadable.
  ASSERT_TRUE(protectBytes("again").ok());
  EXPECT_EQ(*test::readFile(keyFile()), before);
}

TEST_F(KeyFileTest, UnprotectWithoutAKeyFailsAndCreatesNothing) {
  std::string fake(60, 'x');
  EXPECT_FALSE(unprotectBytes(fake).ok());
  // The fixture only names this folder and does not create it, so its absence shows that a failed
  // unprotect did not even make the directory.
  EXPECT_FALSE(std::filesystem::exists(temp_.path() / "data"));
}

TEST_F(KeyFileTest, AnotherUsersKeyDoesNotUnprotect) {
  Result<std::string> sealed = protectBytes("pocket-key");
  ASSERT_TRUE(sealed.ok());
  // Overrides the fixture's value until the test ends. The first attempt below meets a folder with
  // no key, the second a folder with a different key, and both have to fail.
  ScopedEnv elsewhere("XDG_DATA_HOME", (temp_.path() / "other-user").string());
  EXPECT_FALSE(unprotectBytes(*sealed).ok());
  ASSERT_TRUE(protectBytes("their own").ok());  // makes a key of their own
  EXPECT_FALSE(unprotectBytes(*sealed).ok());
}

TEST_F(KeyFileTest, DamagedKeyIsRefusedNotReplaced) {
  test::writeFile(keyFile(), "too short");
  Result<std::string> sealed = protectBytes("x");
  ASSERT_FALSE(sealed.ok());
  EXPECT_NE(sealed.error().text().find("damaged"), std::string::npos) << sealed.error().text();
  // The nine bytes must survive. Overwriting a damaged key would destroy the only thing that could
  // still open earlier secrets.
  EXPECT_EQ(*test::readFile(keyFile()), "too short");
}

TEST_F(KeyFileTest, LinkToAKeySizedFileIsRefused) {
  ASSERT_TRUE(protectBytes("x").ok());
  // The user's own file of exactly a key's length, reached through a link.
  const std::filesystem::path elsewhere = temp_.path() / "elsewhere";
  // Moving the real key keeps its 32 bytes intact, so the link itself is the only thing left to
  // refuse.
  std::filesystem::rename(keyFile(), elsewhere);
  std::filesystem::create_symlink(elsewhere, keyFile());
  Result<std::string> sealed = protectBytes("x");
  EXPECT_FALSE(sealed.ok());
  // is_symlink() looks at the link and not its target, so this also shows that no fresh key was
  // written over it.
  EXPECT_TRUE(std::filesystem::is_symlink(keyFile()));
}

TEST_F(KeyFileTest, FifoAtTheKeyIsRefusedWithoutWaiting) {
  std::filesystem::create_directories(keyFile().parent_path());
  ASSERT_EQ(::mkfifo(keyFile().c_str(), 0600), 0);
  Result<std::string> sealed = protectBytes("x");  // would wait for a writer forever
  ASSERT_FALSE(sealed.ok());
  // The message tells this refusal apart from the "damaged" one: the kind of file is rejected, not
  // its length.
  EXPECT_NE(sealed.error().text().find("not a secret key file"), std::string::npos)
      << sealed.error().text();
}

TEST_F(KeyFileTest, LooseKeyAndFolderAreMadeOwnerOnly) {
  Result<std::string> sealed = protectBytes("pocket-key");
  ASSERT_TRUE(sealed.ok());
  // Loosened only after sealing, so the tightening seen below is the work of unprotectBytes(), on
  // a key that already existed.
  ASSERT_EQ(::chmod(keyFile().c_str(), 0644), 0);
  ASSERT_EQ(::chmod(keyFile().parent_path().c_str(), 0755), 0);
  Result<std::string> clear = unprotectBytes(*sealed);
  ASSERT_TRUE(clear.ok()) << clear.error().text();
  EXPECT_EQ(*clear, "pocket-key");
  EXPECT_EQ(permissions(keyFile()), 0600);
  EXPECT_EQ(permissions(keyFile().parent_path()), 0700);
}

TEST_F(KeyFileTest, RelativeDataHomeIsIgnored) {
  // HOME points into the temporary folder as well, because the fallback to ~/.local/share would
  // otherwise put a key in the real user's home.
  ScopedEnv home("HOME", (temp_.path() / "home").string());
  ScopedEnv relative("XDG_DATA_HOME", "relative/data");
  ASSERT_TRUE(protectBytes("x").ok());
  EXPECT_TRUE(std::filesystem::exists(temp_.path() / "home" / ".local" / "share" / "Murmuro" /
                                      "secret-key"));
  EXPECT_FALSE(std::filesystem::exists("relative"));
}

// Several processes protect at the same moment with no key yet: exactly one
// key must win, and every process must have used that one.
TEST_F(KeyFileTest, RacingProcessesAgreeOnOneKey) {
  constexpr int kProcesses = 8;
  // Used as a starting gate: nothing is ever written to it. A read returns 0 only once every copy
  // of the write end is closed, which is why each child closes its own copy and the parent closes
  // the last one after the loop.
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  std::vector<int> results;
  for (int i = 0; i < kProcesses; ++i) {
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(start[1]);
      ::close(out[0]);
      char go;
      // The child leaves through _exit() on every path, so it never runs the fixture's destructors
      // or the rest of the test run. Codes 2, 3 and 4 tell which step failed: the gate, the
      // protecting or the writing.
      if (::read(start[0], &go, 1) != 0) ::_exit(2);  // wait for the start: the pipe closing
      Result<std::string> sealed = protectBytes("key of process " + std::to_string(i));
      if (!sealed.ok()) ::_exit(3);
      if (::write(out[1], sealed->data(), sealed->size()) != static_cast<ssize_t>(sealed->size()))
        ::_exit(4);
      ::_exit(0);
    }
    ::close(out[1]);
    children.push_back(pid);
    results.push_back(out[0]);
  }
  ::close(start[0]);
  ::close(start[1]);  // all children start together
  for (int i = 0; i < kProcesses; ++i) {
    std::string sealed;
    char buf[256];
    // Reads to the end of the pipe before waitpid(), so a child can't be stuck writing while the
    // parent waits for it. The end arrives because the parent closed its own write end right after
    // the fork.
    for (ssize_t n; (n = ::read(results[i], buf, sizeof buf)) > 0;)
      sealed.append(buf, static_cast<std::size_t>(n));
    ::close(results[i]);
    int status = 0;
    ::waitpid(children[i], &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "process " << i << " status " << status;
    // The parent opens the text with the key that is in the file now. A child that sealed with a
    // key which then lost the race would exit with 0 but fail here.
    Result<std::string> clear = unprotectBytes(sealed);
    ASSERT_TRUE(clear.ok()) << "process " << i << ": " << clear.error().text();
    EXPECT_EQ(*clear, "key of process " + std::to_string(i));
  }
}

}  // namespace
}  // namespace murmuro
