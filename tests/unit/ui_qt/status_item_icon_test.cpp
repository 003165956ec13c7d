/*
 * Checks the status item's icon by its pixels, for an SVG that exists and for a path that doesn't.
 */
#include "ui/qt/status_item_icon.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QStyle>

#include "l10n/translations.h"
#include "qt_test_app.h"

namespace tovrane {
namespace {

// Icons have no equality operator, so both are drawn at one size and compared as images.
QImage image(const QIcon& icon) { return icon.pixmap(18, 18).toImage(); }

TEST(StatusItemIconTest, TheShippedSvgLoadsAndAMissingFileFallsBack) {
  test::qtTestApp();
  const QImage shipped = image(statusItemIcon(resourcesDirectory() / "icons" / "tovrane.svg"));
  const QImage fallback = image(QApplication::style()->standardIcon(QStyle::SP_ComputerIcon));
  EXPECT_FALSE(shipped.isNull());
  EXPECT_FALSE(fallback.isNull());
  // Without this, a failed load that fell back would pass too.
  EXPECT_NE(shipped, fallback);
  EXPECT_EQ(image(statusItemIcon("/nonexistent/tovrane.svg")), fallback);
}

}  // namespace
}  // namespace tovrane
