/*
 * Gives labels their font and colour by text style, and turns symbol names and colours into icons.
 * styledLabel hands a new label to applyTextStyle, which scales the font and, for the secondary
 * styles, takes the colour from secondaryColour. symbolLabel shows what panelSymbol finds. A
 * secondary label keeps the text colour worked out when it was styled.
 */
#include "ui/qt/panel_style.h"

#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include "l10n/translations.h"

namespace tovrane {
namespace {

void scaleFont(QLabel* label, qreal factor, QFont::Weight weight) {
  QFont font = label->font();
  // The factor applies to the application's default font, not to the label's own size, so styling
  // a label twice does not shrink it twice: with a 10 pt default, 0.85 gives 8.5 pt each time.
  font.setPointSizeF(QFont().pointSizeF() * factor);
  font.setWeight(weight);
  label->setFont(font);
}

bool isSecondary(TextStyle style) {
  return style == TextStyle::heading || style == TextStyle::note || style == TextStyle::smallNote;
}

}  // namespace

QColor secondaryColour(const QWidget& widget) {
  QColor colour = widget.palette().color(QPalette::WindowText);
  // Sets the alpha rather than multiplying it, so an already faded palette still gives 0.6.
  colour.setAlphaF(0.6);
  return colour;
}

void applyTextStyle(QLabel* label, TextStyle style) {
  switch (style) {
    case TextStyle::body:
      break;
    case TextStyle::callout:
      scaleFont(label, 0.95, QFont::Normal);
      break;
    case TextStyle::calloutSemibold:
      scaleFont(label, 0.95, QFont::DemiBold);
      break;
    case TextStyle::heading:
      scaleFont(label, 0.85, QFont::DemiBold);
      break;
    case TextStyle::note:
      scaleFont(label, 0.85, QFont::Normal);
      break;
    case TextStyle::smallNote:
      scaleFont(label, 0.78, QFont::Normal);
      break;
  }
  if (isSecondary(style)) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryColour(*label));
    label->setPalette(palette);
    label->setWordWrap(true);
  }
}

QLabel* styledLabel(TextStyle style, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  applyTextStyle(label, style);
  return label;
}

QFrame* horizontalDivider() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

QIcon panelSymbol(std::string_view freedesktopName) {
  const QString name = QString::fromUtf8(freedesktopName.data(), qsizetype(freedesktopName.size()));
  QIcon themed = QIcon::fromTheme(name);
  if (!themed.isNull()) return themed;
  const auto bundled = resourcesDirectory() / "icons" / (std::string(freedesktopName) + ".svg");
  const QString file = QString::fromStdString(bundled.string());
  if (QFile::exists(file)) return QIcon(file);
  return {};
}

QLabel* symbolLabel(std::string_view freedesktopName, int size, QWidget* parent) {
  auto* label = new QLabel(parent);
  const QIcon icon = panelSymbol(freedesktopName);
  if (!icon.isNull()) label->setPixmap(icon.pixmap(size, size));
  label->setFixedWidth(icon.isNull() ? 0 : size);
  return label;
}

QIcon dotIcon(const QColor& colour, int size) {
  // Twice the pixels at a device pixel ratio of 2 keep the dot sharp on dense screens. The painter
  // then works in logical units: size 8 makes 16 by 16 pixels and a circle 8 wide.
  QPixmap pixmap(size * 2, size * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(colour);
  painter.drawEllipse(QRectF(0, 0, size, size));
  return QIcon(pixmap);
}

}  // namespace tovrane
