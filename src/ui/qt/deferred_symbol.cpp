/*
 * Wraps a symbol's name in an icon engine, so a QIcon can be handed out before the symbol is
 * looked up. Drawing, size, name and null queries go through symbol(), which calls panelSymbol()
 * once and keeps the answer.
 */
#include "ui/qt/deferred_symbol.h"

#include <QIconEngine>
#include <QPainter>
#include <optional>
#include <string>

#include "ui/qt/panel_style.h"

namespace tovrane {
namespace {

// Hands every question to the symbol, which it looks up at the first one.
class DeferredSymbolEngine final : public QIconEngine {
 public:
  explicit DeferredSymbolEngine(std::string name) : name_(std::move(name)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    symbol().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return symbol().actualSize(size, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return symbol().pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override {
    return symbol().pixmap(size, scale, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return symbol().availableSizes(mode, state);
  }
  QString iconName() override { return symbol().name(); }
  bool isNull() override { return symbol().isNull(); }
  QString key() const override { return QStringLiteral("tovrane.deferredSymbol"); }
  // The copy takes along a symbol already found, so it does not look it up again.
  QIconEngine* clone() const override { return new DeferredSymbolEngine(*this); }

 private:
  const QIcon& symbol() {
    // A null icon is kept too: the empty optional means "not looked up yet", not "nothing found".
    if (!symbol_) symbol_ = panelSymbol(name_);
    return *symbol_;
  }

  std::string name_;
  std::optional<QIcon> symbol_;
};

}  // namespace

QIcon deferredPanelSymbol(std::string_view freedesktopName) {
  // The name is copied because the view's text may be gone by the first lookup.
  return QIcon(new DeferredSymbolEngine(std::string(freedesktopName)));
}

}  // namespace tovrane
