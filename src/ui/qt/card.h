#pragma once

#include <QColor>
#include <QFrame>
#include <optional>

class QVBoxLayout;

namespace tovrane {

// The rounded container of every section and card of the panel. A tinted card marks something
// that wants attention; the others are a faint shade of the text colour.
class Card final : public QFrame {
 public:
  explicit Card(std::optional<QColor> tint = std::nullopt, QWidget* parent = nullptr);

  // Children stack top to bottom, 9 px apart, inside 12 px of padding.
  QVBoxLayout* content() const { return content_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<QColor> tint_;
  QVBoxLayout* content_;
};

}  // namespace tovrane
