#pragma once

#include <QBoxLayout>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <vector>

namespace tovrane {

// Rows of a list that are kept and relabelled as the list changes: a row is made only for an
// extra element and deleted only with one, so a published change never rebuilds the list.
template <typename Row>
class ReusedRows {
 public:
  ReusedRows(QBoxLayout* layout, std::function<Row*()> make)
      : layout_(layout), make_(std::move(make)) {}

  void resize(std::size_t count) {
    while (rows_.size() > count) {
      delete rows_.back();
      rows_.pop_back();
    }
    while (rows_.size() < count) {
      rows_.push_back(make_());
      layout_->addWidget(rows_.back());
      // The layout would show it only from the event loop; the row is part of this render.
      rows_.back()->show();
    }
  }
  std::size_t size() const { return rows_.size(); }
  Row* operator[](std::size_t index) const { return rows_[index]; }

 private:
  QBoxLayout* layout_;
  std::function<Row*()> make_;
  std::vector<Row*> rows_;
};

}  // namespace tovrane
