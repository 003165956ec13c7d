/*
 * Works out where the panel opens: centred on the icon or pointer, on the side facing the middle
 * of the screen, then pushed back inside the available area.
 */
#include "ui/qt/panel_placement.h"

#include <algorithm>

namespace tovrane {

QPoint panelPosition(QSize panel, std::optional<QRect> icon, QPoint pointer, QRect available) {
  // Without a usable icon the pointer becomes a one-pixel anchor, so the rest needs no second
  // case.
  const QRect anchor = icon && !icon->isEmpty() ? *icon : QRect(pointer, QSize(1, 1));
  const bool below = anchor.center().y() < available.center().y();
  int x = anchor.center().x() - panel.width() / 2;
  int y = below ? anchor.bottom() + 1 : anchor.top() - panel.height();
  // With an area from 0 to 1919 and a panel 360 wide, x is at most 1560. The inner max keeps the
  // upper bound from falling below the lower one, which std::clamp requires; a panel that is too
  // wide starts at the left edge.
  x = std::clamp(x, available.left(),
                 std::max(available.left(), available.right() + 1 - panel.width()));
  y = std::clamp(y, available.top(),
                 std::max(available.top(), available.bottom() + 1 - panel.height()));
  return {x, y};
}

}  // namespace tovrane
