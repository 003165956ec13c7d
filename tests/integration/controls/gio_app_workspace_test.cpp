// Desktop entries through GIO in temporary data and config folders: which entries are listed,
// which one wins an ID, the defaults of mimeapps.list, and launching an entry that writes a
// marker file.
#include "platform/linux/gio_app_workspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/test_dirs.h"

namespace tovrane::test {
namespace {

using namespace std::chrono_literals;

class GioAppWorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GIO reads these when it first looks at desktop entries, once per process: every test of
    // this program uses the same folders.
    static const TempDir root;
    root_ = root.path();
    static const bool prepared = [this] {
      setenv("XDG_DATA_HOME", (root_ / "home").c_str(), 1);
      setenv("XDG_DATA_DIRS", (root_ / "system").c_str(), 1);
      setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
      setenv("XDG_CONFIG_DIRS", (root_ / "config-dirs").c_str(), 1);
      setenv("XDG_CURRENT_DESKTOP", "", 1);
      entry("system", "org.example.Editor.desktop", "Editor", "text/plain;");
      entry("system", "org.example.Player.desktop", "Player", "audio/mpeg;");
      entry("system", "org.example.Browser.desktop", "Browser", "x-scheme-handler/https;");
      entry("system", "org.example.Shadowed.desktop", "From the system", "");
      entry("home", "org.example.Shadowed.desktop", "From the user", "");
      entry("system", "org.example.Hidden.desktop", "Hidden", "", "NoDisplay=true\n");
      std::filesystem::create_directories(root_ / "config");
      std::ofstream(root_ / "config" / "mimeapps.list")
          << "[Default Applications]\ntext/plain=org.example.Editor.desktop\n"
             "x-scheme-handler/https=org.example.Browser.desktop\n"
             "audio/mpeg=org.example.Player.desktop\n";
      return true;
    }();
    (void)prepared;
  }

  // An entry whose Exec writes its name into a marker file.
  void entry(const std::string& where, const std::string& id, const std::string& name,
             const std::string& mimeTypes, const std::string& extra = "",
             std::string exec = "") {
    const auto folder = root_ / where / "applications";
    std::filesystem::create_directories(folder);
    if (exec.empty()) exec = "sh -c 'echo " + id + " >> " + (root_ / "launched").string() + "'";
    std::ofstream(folder / id) << "[Desktop Entry]\nType=Application\nName=" << name
                               << "\nExec=" << exec << "\nMimeType=" << mimeTypes << "\n"
                               << extra;
  }
  std::string launched() {
    for (int tries = 0; tries < 100; ++tries) {
      std::ifstream marker(root_ / "launched");
      std::string line;
      if (std::getline(marker, line)) return line;
      std::this_thread::sleep_for(50ms);
    }
    return "";
  }

  std::filesystem::path root_;
  GioAppWorkspace workspace;
};

TEST_F(GioAppWorkspaceTest, ListsShownEntriesWithTheUsersCopyWinningItsID) {
  auto apps = workspace.installedApps();
  std::sort(apps.begin(), apps.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  EXPECT_EQ(apps, (std::vector<InstalledApp>{{"Browser", "org.example.Browser.desktop"},
                                             {"Editor", "org.example.Editor.desktop"},
                                             {"Player", "org.example.Player.desktop"},
                                             {"From the user", "org.example.Shadowed.desktop"}}));
}

TEST_F(GioAppWorkspaceTest, DefaultsComeFromMimeappsList) {
  EXPECT_EQ(workspace.defaultAppFor("text/plain"), "org.example.Editor.desktop");
  EXPECT_EQ(workspace.defaultAppFor("x-scheme-handler/https"), "org.example.Browser.desktop");
  EXPECT_EQ(workspace.defaultAppFor("audio/mpeg"), "org.example.Player.desktop");
  EXPECT_EQ(workspace.defaultAppFor("inode/directory"), std::nullopt);
}

// GLib starts apps through its gio-launch-desktop helper, so an app that cannot start is not a
// launch failure here: the failed launch is covered by the fake workspace.
TEST_F(GioAppWorkspaceTest, LaunchStartsTheEntryOrFindsItMissing) {
  std::filesystem::remove(root_ / "launched");
  EXPECT_EQ(workspace.launch("org.example.Editor.desktop").outcome, AppLaunch::Outcome::started);
  EXPECT_EQ(launched(), "org.example.Editor.desktop");
  EXPECT_TRUE(workspace.isInstalled("org.example.Hidden.desktop"));
  EXPECT_FALSE(workspace.isInstalled("org.example.None.desktop"));
  EXPECT_EQ(workspace.launch("org.example.None.desktop").outcome, AppLaunch::Outcome::missing);
}

}  // namespace
}  // namespace tovrane::test
