#pragma once

#include <QColor>
#include <QIcon>
#include <QString>
#include <string_view>

class QLabel;
class QFrame;
class QWidget;

namespace tovrane {

// The panel's text styles and symbols.
enum class TextStyle { body, callout, calloutSemibold, heading, note, smallNote };

// A plain-text label in the style (headings, notes and small notes are secondary and wrap).
QLabel* styledLabel(TextStyle style, QWidget* parent = nullptr);
void applyTextStyle(QLabel* label, TextStyle style);
// The secondary text colour of the palette the widget uses.
QColor secondaryColour(const QWidget& widget);
QFrame* horizontalDivider();

// A symbol: the freedesktop icon of that name from the theme, else the bundled SVG of that name,
// else no icon.
QIcon panelSymbol(std::string_view freedesktopName);
// A label showing the symbol at the size, tinted; empty when there is no such symbol.
QLabel* symbolLabel(std::string_view freedesktopName, int size, QWidget* parent = nullptr);
// A filled circle, for the status dot and the hook rows.
QIcon dotIcon(const QColor& colour, int size);

}  // namespace tovrane
