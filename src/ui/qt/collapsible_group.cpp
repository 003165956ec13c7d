/*
 * Stacks a checkable arrow button above a body widget; the button's checked state is the one
 * record of whether the group is open. Its toggled signal redraws the arrow and shows or hides the
 * body, so a click and a setChecked() call act alike.
 */
#include "ui/qt/collapsible_group.h"

#include <QEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace tovrane {

CollapsibleGroup::CollapsibleGroup(int spacing, int spaceAbove, QWidget* parent)
    : QWidget(parent), toggle_(new QToolButton), body_(new QWidget), content_(new QVBoxLayout) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  toggle_->setCheckable(true);
  toggle_->setChecked(false);
  toggle_->setAutoRaise(true);
  toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  showArrow();
  column->addWidget(toggle_, 0, Qt::AlignLeft);
  content_->setParent(nullptr);
  body_->setLayout(content_);
  content_->setContentsMargins(0, spaceAbove, 0, 0);
  content_->setSpacing(spacing);
  // toggled fires only on a change, so the closed start has to be set here by hand.
  body_->setVisible(false);
  column->addWidget(body_);
  QObject::connect(toggle_, &QToolButton::toggled, this, [this](bool open) {
    showArrow();
    body_->setVisible(open);
  });
}

// Closed, the arrow points along the reading direction.
void CollapsibleGroup::showArrow() {
  if (toggle_->isChecked()) {
    toggle_->setArrowType(Qt::DownArrow);
  } else {
    toggle_->setArrowType(layoutDirection() == Qt::RightToLeft ? Qt::LeftArrow : Qt::RightArrow);
  }
}

void CollapsibleGroup::changeEvent(QEvent* event) {
  // The arrow type does not mirror by itself, so it is chosen again when the direction flips.
  if (event->type() == QEvent::LayoutDirectionChange) showArrow();
  QWidget::changeEvent(event);
}

void CollapsibleGroup::setTitle(const QString& title) { toggle_->setText(title); }

bool CollapsibleGroup::expanded() const { return toggle_->isChecked(); }

}  // namespace tovrane
