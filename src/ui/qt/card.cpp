#include "ui/qt/card.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace tovrane {
namespace {

constexpr qreal kRadius = 12;

QColor withAlpha(QColor colour, qreal alpha) {
  colour.setAlphaF(alpha);
  return colour;
}

}  // namespace

Card::Card(std::optional<QColor> tint, QWidget* parent)
    : QFrame(parent), tint_(tint), content_(new QVBoxLayout(this)) {
  content_->setSpacing(9);
  content_->setContentsMargins(12, 12, 12, 12);
  // No alignment for the content: an aligned layout is given no more than its size hint's height,
  // and a wrapped note's hint is measured at a width of its own, wider than the card, so a note
  // that needs more lines at the card's width was cut (two Japanese notes in their CJK font).
}

void Card::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor base = tint_.value_or(palette().color(QPalette::WindowText));
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
  painter.fillPath(shape, withAlpha(base, tint_ ? 0.10 : 0.05));
  painter.setPen(QPen(withAlpha(base, tint_ ? 0.25 : 0.06), 1));
  painter.drawPath(shape);
}

}  // namespace tovrane
