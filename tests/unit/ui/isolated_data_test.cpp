// Data inside translated texts keeps its own direction in a right-to-left language: every text
// with a placeholder, the version line, the status line and its error's own words wrap the data in
// a first-strong isolate; a left-to-right language gets the data as it is.
#include "l10n/isolated_data.h"

#include <gtest/gtest.h>

#include <string>

#include "host/host_published_state.h"
#include "l10n/translations.h"
#include "ui/panel_facts.h"
#include "ui/panel_status_line.h"
#include "ui/ui_texts.h"

namespace tovrane {
namespace {

constexpr AppLanguage kRightToLeft[] = {AppLanguage::ar, AppLanguage::fa, AppLanguage::he,
                                        AppLanguage::ur};

std::string isolate(const std::string& data) { return "\u2068" + data + "\u2069"; }

bool holdsIsolated(const std::string& text, const std::string& data) {
  return text.find(isolate(data)) != std::string::npos;
}

TEST(IsolatedDataTest, EveryTextWithDataIsolatesItInARightToLeftLanguage) {
  const std::string path = "/tmp/x/tovrane";
  const std::string version = "0.1.0";
  for (AppLanguage language : kRightToLeft) {
    SCOPED_TRACE(std::string(code(language)));
    EXPECT_TRUE(isRightToLeft(language));
    for (std::string_view key : uiTexts().keys) {
      const std::size_t count = placeholderCount(key);
      if (count == 0) continue;
      const std::string text =
          count == 1 ? uiFormat(key, language, {path}) : uiFormat(key, language, {path, version});
      EXPECT_TRUE(holdsIsolated(text, path)) << key << ": " << text;
      if (count > 1) {
        EXPECT_TRUE(holdsIsolated(text, version)) << key << ": " << text;
      }
    }
    PanelFacts facts;
    facts.version = "0.1.0";
    facts.build = "7";
    EXPECT_TRUE(holdsIsolated(versionLine(facts, language), "7"));
    HostPublishedState state;
    state.connectedDeviceNames = {"Anna iPhone"};
    EXPECT_TRUE(holdsIsolated(statusText(state, language), "Anna iPhone"));
    state.status = "Hálózati hiba: Address already in use";
    EXPECT_TRUE(holdsIsolated(statusText(state, language), "Address already in use"));
    EXPECT_TRUE(holdsIsolated(localizedStatusText("Indítási hiba: /a/b: x", language), "/a/b: x"));
    EXPECT_EQ(isolatedData(path, language), isolate(path));
  }
}

TEST(IsolatedDataTest, ALeftToRightLanguageGetsTheDataAsItIs) {
  for (AppLanguage language : {AppLanguage::hu, AppLanguage::en, AppLanguage::ja}) {
    EXPECT_FALSE(isRightToLeft(language));
    EXPECT_EQ(isolatedData("/tmp/x", language), "/tmp/x");
    EXPECT_EQ(uiFormat(ui_text::kRunningCopy, language, {"/tmp/x"}).find("\u2068"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace tovrane
