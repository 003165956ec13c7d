/*
 * Checks the autostart desktop entry that starts the program at login, using a temporary folder.
 * The first part writes paths as Exec arguments and reads them back with a small parser kept here,
 * so writer and reader check each other. The fixture then takes an item through registering,
 * status and unregistering, and also plants entries by hand to see how status() judges them. The
 * entry file is the state these calls share: status() follows what is on disk.
 */
#include "platform/linux/xdg_autostart_login_item.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/atomic_file.h"
#include "support/test_dirs.h"

namespace tovrane {
namespace {

// Reads an Exec value back the way desktop-entry readers do: key-file escapes first, then the
// quoting, then "%%". Written from the Desktop Entry Specification, independently of the writer.
std::vector<std::string> readExec(std::string_view value) {
  std::string unescaped;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it is.
    if (value[i] != '\\' || i + 1 == value.size()) {
      unescaped += value[i];
      continue;
    }
    const char next = value[++i];
    // Any other escaped character stands for itself, which is how a doubled backslash becomes a
    // single one.
    unescaped += next == 'n'   ? '\n'
                 : next == 't' ? '\t'
                 : next == 'r' ? '\r'
                 : next == 's' ? ' '
                               : next;
  }
  std::vector<std::string> arguments;
  std::size_t i = 0;
  while (i < unescaped.size()) {
    if (unescaped[i] == ' ') {
      ++i;
      continue;
    }
    std::string argument;
    if (unescaped[i] == '"') {
      for (++i; i < unescaped.size() && unescaped[i] != '"'; ++i) {
        // Inside quotes a backslash makes the next character literal, so an escaped quote does not
        // end the argument.
        if (unescaped[i] == '\\' && i + 1 < unescaped.size()) ++i;
        argument += unescaped[i];
      }
      ++i;
    } else {
      for (; i < unescaped.size() && unescaped[i] != ' '; ++i) argument += unescaped[i];
    }
    std::string expanded;
    // Each "%%" gives one "%": the first is copied and the extra ++j skips the second, so
    // "/opt/%%f" becomes "/opt/%f". A single "%" is copied unchanged.
    for (std::size_t j = 0; j < argument.size(); ++j) {
      expanded += argument[j];
      if (argument[j] == '%' && j + 1 < argument.size() && argument[j + 1] == '%') ++j;
    }
    arguments.push_back(expanded);
  }
  return arguments;
}

struct ExecCase {
  std::string path;
  std::string written;
};

TEST(DesktopEntryExecArgument, QuotesEscapesAndReadsBack) {
  // Two layers of escaping add up. A quote in the path becomes \" by quoting, and the key-file
  // layer doubles that backslash, giving \\". A backslash goes from one to two to four. A percent
  // sign is doubled but does not by itself call for quotes, whereas a space does.
  const ExecCase cases[] = {
      {"/usr/bin/tovrane", "/usr/bin/tovrane"},
      {"/opt/My Apps/tovrane", R"("/opt/My Apps/tovrane")"},
      {R"(/opt/a"b/tovrane)", R"("/opt/a\\"b/tovrane")"},
      {R"(/opt/a\b/tovrane)", R"("/opt/a\\\\b/tovrane")"},
      {"/opt/$HOME/tovrane", R"("/opt/\\$HOME/tovrane")"},
      {"/opt/a`b`/tovrane", R"("/opt/a\\`b\\`/tovrane")"},
      {"/opt/100%/tovrane", "/opt/100%%/tovrane"},
      {"/opt/50% off/tovrane", R"("/opt/50%% off/tovrane")"},
      {"/opt/%f/tovrane", "/opt/%%f/tovrane"},
      {"/home/anna/it's mine/tovrane", R"("/home/anna/it's mine/tovrane")"},
      {"/opt/(x86)/tovrane", R"("/opt/(x86)/tovrane")"},
      {"/opt/a;b&c|d/tovrane", R"("/opt/a;b&c|d/tovrane")"},
      {"/opt/~anna/#1/tovrane", R"("/opt/~anna/#1/tovrane")"},
      {"/opt/a\tb\nc/tovrane", R"("/opt/a\tb\nc/tovrane")"},
      {"/opt/Tovrane Ünnep/tovrane", R"("/opt/Tovrane Ünnep/tovrane")"},
  };
  for (const ExecCase& c : cases) {
    SCOPED_TRACE(c.path);
    const std::string written = desktopEntryExecArgument(c.path);
    EXPECT_EQ(written, c.written);
    // Expects exactly one argument; a space left unquoted would split the path in two.
    EXPECT_EQ(readExec(written), std::vector<std::string>{c.path});
  }
}

class XdgAutostartLoginItemTest : public ::testing::Test {
 protected:
  std::string entryText() const {
    std::string text;
    EXPECT_FALSE(readWholeFile(item.entryPath(), text));
    return text;
  }
  void writeEntry(const std::string& text) const {
    // The autostart folder does not exist until something creates it, and opening an ofstream
    // would not.
    std::filesystem::create_directories(item.entryPath().parent_path());
    std::ofstream(item.entryPath()) << text;
  }

  test::TempDir home;
  // Uses home, so it must be declared after it. The space in the program path makes every
  // registration here go through quoting.
  XdgAutostartLoginItem item{"/opt/Tovrane App/bin/tovrane", home / "autostart"};
};

TEST_F(XdgAutostartLoginItemTest, RegisterWritesEntryAndUnregisterRemovesIt) {
  EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);

  // The result is an error code, which converts to true when it holds an error, so ASSERT_FALSE
  // asserts success.
  ASSERT_FALSE(item.registerItem());
  EXPECT_EQ(item.status(), LoginItemStatus::enabled);
  EXPECT_EQ(item.entryPath(), home / "autostart" / "tovrane.desktop");
  const std::string text = entryText();
  EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
  // The newlines on both sides make the search match a whole line, not part of another key or
  // value.
  EXPECT_NE(text.find("\nExec=\"/opt/Tovrane App/bin/tovrane\"\n"), std::string::npos) << text;
  struct stat info {};
  ASSERT_EQ(::stat(item.entryPath().c_str(), &info), 0);
  // The mask drops the file-type bits. 0644 means the owner may write and everyone may read.
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  // Registering again rewrites the entry in place.
  ASSERT_FALSE(item.registerItem());
  EXPECT_EQ(item.status(), LoginItemStatus::enabled);

  ASSERT_FALSE(item.unregisterItem());
  EXPECT_EQ(item.status(), LoginItemStatus::notRegistered);
  EXPECT_FALSE(std::filesystem::exists(item.entryPath()));
  EXPECT_FALSE(item.unregisterItem()) << "nothing to remove is no error";
}

TEST_F(XdgAutostartLoginItemTest, EntrySwitchedOffBySessionSettingsIsTheUsersChoice) {
  // Either Hidden=true or X-GNOME-Autostart-enabled=false switches an entry off. Spaces around "="
  // and a carriage return at the line's end must not hide the key.
  const std::pair<std::string, LoginItemStatus> cases[] = {
      {"[Desktop Entry]\nExec=tovrane\n", LoginItemStatus::enabled},
      {"[Desktop Entry]\nExec=tovrane\nHidden=true\n", LoginItemStatus::switchedOffByUser},
      {"[Desktop Entry]\nHidden = true\r\n", LoginItemStatus::switchedOffByUser},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", LoginItemStatus::switchedOffByUser},
      {"[Desktop Entry]\nHidden=false\nX-GNOME-Autostart-enabled=true\n", LoginItemStatus::enabled},
      // Keys of other groups say nothing about the entry.
      {"[Desktop Entry]\nExec=tovrane\n[Desktop Action x]\nHidden=true\n",
       LoginItemStatus::enabled},
  };
  for (const auto& [text, status] : cases) {
    SCOPED_TRACE(text);
    writeEntry(text);
    EXPECT_EQ(item.status(), status);
  }
  // Registering is the user's explicit wish; it replaces the switched-off entry.
  ASSERT_FALSE(item.registerItem());
  EXPECT_EQ(item.status(), LoginItemStatus::enabled);
}

TEST_F(XdgAutostartLoginItemTest, DefaultFolderFollowsXdgConfigHome) {
  // Pointing the variable into the temporary folder also keeps registerItem() out of the real
  // autostart folder of whoever runs the tests.
  test::ScopedEnv config("XDG_CONFIG_HOME", (home / "config").string());
  XdgAutostartLoginItem standard("/usr/bin/tovrane");
  EXPECT_EQ(standard.entryPath(), home / "config" / "autostart" / "tovrane.desktop");
  ASSERT_FALSE(standard.registerItem());
  EXPECT_EQ(standard.status(), LoginItemStatus::enabled);
}

TEST_F(XdgAutostartLoginItemTest, FailuresAreReportedAndLeaveNoEntry) {
  // The bytes 0xFF and 0xFE never occur in UTF-8, so this path cannot be written to a desktop
  // entry, and registering must fail without leaving a file.
  XdgAutostartLoginItem notUtf8("/opt/\xff\xfe/tovrane", home / "autostart");
  EXPECT_EQ(notUtf8.registerItem(), std::errc::illegal_byte_sequence);
  EXPECT_EQ(notUtf8.status(), LoginItemStatus::notRegistered);

  // A regular file where a parent folder is needed makes creating the folder fail even for root,
  // which a permission bit would not. status() must cope with such a path too.
  std::ofstream(home / "file") << "in the way";
  XdgAutostartLoginItem blocked("/usr/bin/tovrane", home / "file" / "autostart");
  const std::error_code error = blocked.registerItem();
  EXPECT_TRUE(error);
  EXPECT_FALSE(error.message().empty());
  EXPECT_EQ(blocked.status(), LoginItemStatus::notRegistered);
}

}  // namespace
}  // namespace tovrane
