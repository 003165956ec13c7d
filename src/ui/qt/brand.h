#pragma once

#include <QColor>

namespace tovrane {

// The accent colour of the panel and the pairing window.
inline QColor brandAccent() { return QColor(1, 113, 227); }

}  // namespace tovrane
