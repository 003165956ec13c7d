#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

namespace tovrane {

// Where the panel's top-left corner goes: centred under the tray icon when its geometry is
// known (above it when the icon is in the lower half of the screen), else at the pointer the
// same way; always inside the screen's available area.
QPoint panelPosition(QSize panel, std::optional<QRect> icon, QPoint pointer, QRect available);

}  // namespace tovrane
