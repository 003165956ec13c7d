#pragma once

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QWidget>
#include <functional>

#include "ui/qt/panel_style.h"
#include "ui/qt/plain_text_label.h"

namespace tovrane {

// A phone's row: its name as plain text and one button, whose action the page sets on each render.
class PhoneRow final : public QWidget {
 public:
  PhoneRow(const char* nameObject, const char* buttonObject) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(symbolLabel("phone", 16));
    name = plainTextLabel();
    name->setObjectName(nameObject);
    row->addWidget(name, 1);
    row->addSpacing(8);
    button = new QPushButton;
    button->setObjectName(buttonObject);
    QObject::connect(button, &QPushButton::clicked, [this] {
      if (action) action();
    });
    row->addWidget(button);
  }

  QLabel* name;
  QPushButton* button;
  std::function<void()> action;
};

}  // namespace tovrane
