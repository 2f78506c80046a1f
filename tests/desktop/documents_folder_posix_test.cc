// The Documents folder on Linux, read from the user-dirs file.
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "desktop/desktop.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_env.h"

namespace murmuro {
namespace {

using test::ScopedEnv;
using test::TempDir;

// Runs documentsFolder() once per table row, against a HOME and a config folder inside a temporary
// directory, so the account's real settings can't affect the result. The environment stays the
// same throughout and only user-dirs.dirs changes, so each call has to read the file afresh.
TEST(DocumentsFolder, ReadsTheUserDirsFile) {
  TempDir temp;
  const std::string home = (temp.path() / "home").string();
  const std::filesystem::path config = temp.path() / "config";
  ScopedEnv homeVar("HOME", home);
  ScopedEnv configVar("XDG_CONFIG_HOME", config.string());
  struct Case {
    const char* name;
    std::optional<std::string> file;  // std::nullopt: no user-dirs file
    std::string want;
  };
  const Case cases[] = {
      {"no file", std::nullopt, home + "/Documents"},
      {"under home", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", home + "/Dokumente"},
      {"absolute", "XDG_DOCUMENTS_DIR=\"/srv/papers\"\n", "/srv/papers"},
      {"home itself", "XDG_DOCUMENTS_DIR=\"$HOME\"\n", home},
      {"written by the tool",
       "# This file is written by xdg-user-dirs-update\n"
       "# If you want to change or add directories, just edit the line you're\n"
       "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
       "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
       "XDG_DOCUMENTS_DIR=\"$HOME/Mes documents\"\n"
       "XDG_MUSIC_DIR=\"$HOME/Music\"\n",
       home + "/Mes documents"},
      {"blanks around", "  XDG_DOCUMENTS_DIR = \"$HOME/Docs\"\n", home + "/Docs"},
      {"escapes", "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\" \\\\ \\$x\"\n",
       home + "/My \"Docs\" \\ $x"},
      {"non-ASCII", "XDG_DOCUMENTS_DIR=\"$HOME/Документы\"\n", home + "/Документы"},
      {"trailing slash and CRLF", "XDG_DOCUMENTS_DIR=\"$HOME/Docs/\"\r\n", home + "/Docs"},
      {"last line wins", "XDG_DOCUMENTS_DIR=\"/first\"\nXDG_DOCUMENTS_DIR=\"/second\"", "/second"},
      {"bad line does not undo a good one", "XDG_DOCUMENTS_DIR=\"/good\"\nXDG_DOCUMENTS_DIR=bad\n",
       "/good"},
      {"commented out", "# XDG_DOCUMENTS_DIR=\"/srv/old\"\n", home + "/Documents"},
      {"relative value", "XDG_DOCUMENTS_DIR=\"Documents\"\n", home + "/Documents"},
      {"command substitution is not run", "XDG_DOCUMENTS_DIR=\"$(touch /tmp/x)\"\n",
       home + "/Documents"},
      {"other variable", "XDG_DOCUMENTS_DIRX=\"/srv/x\"\nXDG_DOCUMENTS=\"/srv/y\"\n",
       home + "/Documents"},
      {"not HOME", "XDG_DOCUMENTS_DIR=\"$HOMEDIR/x\"\n", home + "/Documents"},
      {"no closing quote", "XDG_DOCUMENTS_DIR=\"/srv/open\n", home + "/Documents"},
      {"unquoted", "XDG_DOCUMENTS_DIR=/srv/bare\n", home + "/Documents"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous row's file, so that a row with std::nullopt really runs without one.
    // Removing a file that doesn't exist is not an error, which the first row relies on.
    std::filesystem::remove(config / "user-dirs.dirs");
    if (c.file) test::writeFile(config / "user-dirs.dirs", *c.file);
    // The test creates none of the expected folders: the answer is a path, whether or not a
    // directory is there.
    EXPECT_EQ(documentsFolder(), c.want);
  }
}

// The steps build on each other: every ScopedEnv lasts to the end of the test, and a later one for
// the same variable overrides the earlier, so their order matters.
TEST(DocumentsFolder, FallsBackWithoutConfigHomeOrHome) {
  TempDir temp;
  const std::string home = (temp.path() / "home").string();
  ScopedEnv homeVar("HOME", home);
  ScopedEnv configVar("XDG_CONFIG_HOME", std::nullopt);
  test::writeFile(temp.path() / "home" / ".config" / "user-dirs.dirs",
                  "XDG_DOCUMENTS_DIR=\"$HOME/Papiers\"\n");
  EXPECT_EQ(documentsFolder(), home + "/Papiers");

  // Without HOME, the user database's home.
  ScopedEnv noHome("HOME", std::nullopt);
  // Taking the expected home from the user database lets the test run under any account that has
  // an entry there.
  const passwd* user = ::getpwuid(::geteuid());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(documentsFolder(), std::string(user->pw_dir) + "/Documents");
  // The file found through this variable still says $HOME/Papiers while HOME is unset, so locating
  // the file and expanding $HOME are checked separately.
  ScopedEnv config("XDG_CONFIG_HOME", (temp.path() / "home" / ".config").string());
  EXPECT_EQ(documentsFolder(), std::string(user->pw_dir) + "/Papiers")
      << "a $HOME entry means the user database's home";
  // An absolute entry doesn't depend on any home.
  test::writeFile(temp.path() / "home" / ".config" / "user-dirs.dirs",
                  "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
  EXPECT_EQ(documentsFolder(), "/srv/docs");

  // Plain joining would give "home//Docs"; the result must have a single slash.
  ScopedEnv slashHome("HOME", home + "/");
  test::writeFile(temp.path() / "home" / ".config" / "user-dirs.dirs",
                  "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  EXPECT_EQ(documentsFolder(), home + "/Docs");
}

}  // namespace
}  // namespace murmuro
