#pragma once

#include <QIcon>
#include <filesystem>

namespace tovrane {

// The status item's image: the SVG file, or a stock computer icon when it is missing or does not
// load, so the item never shows empty.
QIcon statusItemIcon(const std::filesystem::path& iconFile);

}  // namespace tovrane
