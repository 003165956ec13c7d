// A deferred symbol looks the icon theme up at its first use, and then shows what the panel's
// symbol of that name shows.
#include "ui/qt/deferred_symbol.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <filesystem>
#include <fstream>

#include "qt_test_app.h"
#include "support/test_dirs.h"
#include "ui/qt/panel_style.h"

namespace tovrane {
namespace {

namespace fs = std::filesystem;

// An icon theme of its own in a temporary folder for the life of the object.
class ScopedIconTheme {
 public:
  ScopedIconTheme() : searchPaths_(QIcon::themeSearchPaths()), name_(QIcon::themeName()) {
    fs::create_directories(themes_ / "late/scalable");
    std::ofstream(themes_ / "late/index.theme")
        << "[Icon Theme]\nName=late\nDirectories=scalable\n\n"
           "[scalable]\nSize=48\nMinSize=8\nMaxSize=512\nType=Scalable\n";
    QIcon::setThemeSearchPaths({QString::fromStdString(themes_.path().string())});
    QIcon::setThemeName("late");
  }
  ~ScopedIconTheme() {
    QIcon::setThemeSearchPaths(searchPaths_);
    QIcon::setThemeName(name_);
  }
  ScopedIconTheme(const ScopedIconTheme&) = delete;
  ScopedIconTheme& operator=(const ScopedIconTheme&) = delete;

  void addIcon(const std::string& name) {
    std::ofstream(themes_ / "late/scalable" / (name + ".svg"))
        << R"(<svg xmlns="http://www.w3.org/2000/svg" width="48" height="48">)"
           R"(<rect width="48" height="48" fill="#2a6"/></svg>)";
  }

 private:
  test::TempDir themes_;
  QStringList searchPaths_;
  QString name_;
};

TEST(DeferredSymbolTest, TheThemeIsAskedAtTheFirstUseNotWhenTheSymbolIsMade) {
  test::qtTestApp();
  ScopedIconTheme theme;
  const QIcon symbol = deferredPanelSymbol("tovrane-added-later");
  // Made before the theme had it: an eager lookup would have found nothing.
  theme.addIcon("tovrane-added-later");
  EXPECT_FALSE(symbol.isNull());
  EXPECT_EQ(symbol.name(), "tovrane-added-later");
  EXPECT_EQ(symbol.pixmap(24, 24).toImage().pixelColor(12, 12), QColor("#2a6"));
}

TEST(DeferredSymbolTest, ShowsWhatThePanelSymbolShows) {
  test::qtTestApp();
  ScopedIconTheme theme;
  // Only the bundled SVG has it.
  const QIcon bundled = deferredPanelSymbol("edit-find");
  EXPECT_FALSE(bundled.isNull());
  EXPECT_TRUE(bundled.name().isEmpty());
  EXPECT_EQ(bundled.pixmap(24, 24).toImage(), panelSymbol("edit-find").pixmap(24, 24).toImage());
  // Neither has it.
  EXPECT_TRUE(deferredPanelSymbol("tovrane-no-such-symbol").isNull());
  EXPECT_TRUE(panelSymbol("tovrane-no-such-symbol").isNull());
}

}  // namespace
}  // namespace tovrane
