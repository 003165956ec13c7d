// Every symbol the panel and its menu name shows on a desktop whose icon theme has none of them
// (openbox without a Qt platform theme): the app's own SVGs stand in.
#include <gtest/gtest.h>

#include <QIcon>
#include <QPixmap>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "qt_test_app.h"
#include "support/test_dirs.h"
#include "ui/qt/panel_style.h"

namespace tovrane {
namespace {

namespace fs = std::filesystem;

// The symbol names the panel's sources pass to the symbol helpers and the menu's entries.
std::set<std::string> symbolsNamedInTheSources() {
  const char* source = std::getenv("TOVRANE_SOURCE_DIR");
  EXPECT_NE(source, nullptr);
  if (source == nullptr) return {};
  const std::regex use(
      R"re((?:panelSymbol|symbolLabel|wideButton)\("([a-z-]+)"|showSymbol\([^,]+, "([a-z-]+)"|add\(ui_text::\w+, "([a-z-]+)")re");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(fs::path(source) / "src/ui/qt")) {
    if (entry.path().extension() != ".cpp") continue;
    std::ifstream in(entry.path());
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    for (auto it = std::sregex_iterator(text.begin(), text.end(), use);
         it != std::sregex_iterator(); ++it) {
      for (std::size_t group = 1; group < it->size(); ++group) {
        if ((*it)[group].matched) names.insert((*it)[group].str());
      }
    }
  }
  return names;
}

TEST(PanelSymbolsTest, EverySymbolHasAPixmapWithAnEmptyIconTheme) {
  test::qtTestApp();
  test::TempDir themes;
  fs::create_directories(themes / "empty");
  std::ofstream(themes / "empty/index.theme") << "[Icon Theme]\nName=empty\nDirectories=\n";
  const QStringList searchPaths = QIcon::themeSearchPaths();
  const QString theme = QIcon::themeName();
  QIcon::setThemeSearchPaths({QString::fromStdString(themes.path().string())});
  QIcon::setThemeName("empty");

  const auto names = symbolsNamedInTheSources();
  // The ones the audit found missing are among them, so the scan found the helpers' uses.
  EXPECT_TRUE(names.count("phone") && names.count("network-workgroup") && names.count("edit-find"));
  for (const auto& name : names) {
    EXPECT_TRUE(QIcon::fromTheme(QString::fromStdString(name)).isNull()) << name;
    const QIcon icon = panelSymbol(name);
    EXPECT_FALSE(icon.isNull()) << name;
    EXPECT_FALSE(icon.pixmap(24, 24).isNull()) << name;
  }
  QIcon::setThemeSearchPaths(searchPaths);
  QIcon::setThemeName(theme);
}

}  // namespace
}  // namespace tovrane
