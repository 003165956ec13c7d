// "appList", "launch" and "launchApp" through the host on the fake workspace.
#include "host/commands/app_commands.h"

#include <gtest/gtest.h>

#include "unit/host/gate_fixture.h"

namespace tovrane::test {
namespace {

using nlohmann::json;

// Gives each test a signed-in phone and a workspace with four applications, of which two are
// default handlers.
class AppCommandsTest : public GateFixture {
 protected:
  void SetUp() override {
    // The base fixture comes first, because the phone signs in to the host it sets up.
    GateFixture::SetUp();
    phone = authenticatedPhone();
    // The order matters to the tests: one removes Chromium by its position, another expects the
    // list to come back sorted.
    appWorkspace.apps = {{"Firefox ESR", "firefox-esr.desktop"},
                         {"Files", "org.gnome.Nautilus.desktop"},
                         {"Chromium", "chromium.desktop"},
                         {"Google Chrome", "google-chrome.desktop"}};
    appWorkspace.defaults = {{"x-scheme-handler/https", "firefox-esr.desktop"},
                             {"inode/directory", "org.gnome.Nautilus.desktop"}};
  }
  std::vector<json> exchange(const json& message) {
    // Messages sent before this point, such as those from signing in, stay out of the result.
    const std::size_t mark = phone.connection->sentMessages().size();
    send(phone, message);
    return repliesSince(*phone.connection, mark);
  }

  Phone phone;
};

TEST_F(AppCommandsTest, LaunchWordsOpenTheDefaultApplications) {
  struct Case {
    std::string word;
    // No value means nothing may be launched.
    std::optional<std::string> launched;
    json reply;
  };
  const json missing = {{"type", "error"},
                        {"message", "Ez az alkalmazás nincs telepítve a Macen."},
                        {"messageCode", "app.missing"},
                        {"messageArguments", json::array()}};
  // "safari" and "finder" follow the default handlers for https and directories. "chrome" picks
  // Chromium although Google Chrome is installed too. The replies repeat the phone's word, not the
  // name of the application that opened.
  const Case cases[] = {
      {"safari", "firefox-esr.desktop",
       {{"type", "activity"}, {"message", "Safari megnyitva"}, {"messageCode", "app.opened"},
        {"messageArguments", {"Safari"}}}},
      {"finder", "org.gnome.Nautilus.desktop",
       {{"type", "activity"}, {"message", "Finder megnyitva"}, {"messageCode", "app.opened"},
        {"messageArguments", {"Finder"}}}},
      {"chrome", "chromium.desktop",
       {{"type", "activity"}, {"message", "Chrome megnyitva"}, {"messageCode", "app.opened"},
        {"messageArguments", {"Chrome"}}}},
      // No default audio player or text editor.
      {"music", std::nullopt, missing},
      {"notes", std::nullopt, missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    // The fake collects launches across rounds; without clearing, the second case would see two
    // entries.
    appWorkspace.launched.clear();
    EXPECT_EQ(exchange({{"type", "launch"}, {"app", c.word}}), std::vector<json>{c.reply});
    EXPECT_EQ(appWorkspace.launched,
              c.launched ? std::vector<std::string>{*c.launched} : std::vector<std::string>{});
  }
}

TEST_F(AppCommandsTest, ChromeFallsBackToGoogleChromeAndFailuresAreReported) {
  // Index 2 is Chromium in the list from SetUp.
  appWorkspace.apps.erase(appWorkspace.apps.begin() + 2);  // no Chromium
  exchange({{"type", "launch"}, {"app", "chrome"}});
  EXPECT_EQ(appWorkspace.launched, std::vector<std::string>{"google-chrome.desktop"});

  // The launcher's own text must reach the phone twice, as the message and as its argument.
  appWorkspace.failures["firefox-esr.desktop"] = "Failed to execute child process “firefox”";
  const auto sent = exchange({{"type", "launch"}, {"app", "safari"}});
  EXPECT_EQ(sent, (std::vector<json>{{{"type", "error"},
                                      {"message", "Failed to execute child process “firefox”"},
                                      {"messageCode", "app.failed"},
                                      {"messageArguments",
                                       {"Failed to execute child process “firefox”"}}}}));
}

TEST_F(AppCommandsTest, LaunchAppAnswersOnlyAMissingApp) {
  EXPECT_TRUE(exchange({{"type", "launchApp"}, {"bundleID", "org.gnome.Nautilus.desktop"}}).empty());
  // A failed start stays silent here, whereas "launch" reports it as app.failed. Only an
  // identifier that is not installed gets a reply.
  appWorkspace.failures["firefox-esr.desktop"] = "broken";
  EXPECT_TRUE(exchange({{"type", "launchApp"}, {"bundleID", "firefox-esr.desktop"}}).empty());
  const auto sent = exchange({{"type", "launchApp"}, {"bundleID", "org.example.none"}});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["messageCode"], "app.missing");
  // The failed Firefox start is not among the launches, so just the first request left a trace.
  EXPECT_EQ(appWorkspace.launched, std::vector<std::string>{"org.gnome.Nautilus.desktop"});
}

TEST_F(AppCommandsTest, AppListIsTheSanitisedCatalogue) {
  const auto sent = exchange({{"type", "appList"}});
  ASSERT_EQ(sent.size(), 1u);
  // Chromium was third in SetUp and leads here because the catalogue sorts by name: Chromium,
  // Files, Firefox ESR, Google Chrome.
  EXPECT_EQ(sent[0]["apps"][0], (json{{"name", "Chromium"}, {"id", "chromium.desktop"}}));
  EXPECT_EQ(sent[0]["apps"].size(), 4u);
}

}  // namespace
}  // namespace tovrane::test
