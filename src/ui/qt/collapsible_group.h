#pragma once

#include <QWidget>

class QToolButton;
class QVBoxLayout;

namespace tovrane {

// A titled group whose content shows only while it is expanded; collapsed when built.
class CollapsibleGroup final : public QWidget {
 public:
  CollapsibleGroup(int spacing, int spaceAbove, QWidget* parent = nullptr);

  void setTitle(const QString& title);
  QVBoxLayout* content() const { return content_; }
  QToolButton* toggle() const { return toggle_; }
  bool expanded() const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void showArrow();

  QToolButton* toggle_;
  QWidget* body_;
  QVBoxLayout* content_;
};

}  // namespace tovrane
