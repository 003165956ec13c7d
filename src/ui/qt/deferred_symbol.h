#pragma once

#include <QIcon>
#include <string_view>

namespace tovrane {

// The panel's symbol of that name (the theme's icon, else the bundled SVG, else none), looked up
// only when it is first drawn or asked about. The first lookup reads the icon theme's index,
// which is costly; a menu built at start-up but opened later need not pay it then.
QIcon deferredPanelSymbol(std::string_view freedesktopName);

}  // namespace tovrane
