#pragma once

#include <QLabel>
#include <QString>
#include <string_view>

namespace tovrane {

inline QString toQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A label that never interprets its text as markup. Phone-supplied texts (names) go only into
// these: a QLabel guesses rich text by default, so a phone could otherwise restyle or fake the
// texts around its name.
inline QLabel* plainTextLabel(const QString& text = {}, QWidget* parent = nullptr) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setText(text);
  return label;
}

}  // namespace tovrane
