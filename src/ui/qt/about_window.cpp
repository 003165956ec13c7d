/*
 * Builds the window's widgets once, without showing them, and leaves the version line empty until
 * present fills it. Each present formats that line in the language in force at that moment, so a
 * language change appears the next time the window is presented. The languages and the facts are
 * kept by reference and must outlive the window.
 */
#include "ui/qt/about_window.h"

#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "l10n/app_language_store.h"
#include "l10n/translations.h"
#include "ui/panel_facts.h"
#include "ui/qt/panel_style.h"
#include "ui/qt/plain_text_label.h"
#include "ui/ui_texts.h"

namespace tovrane {

struct AboutWindow::Impl {
  Impl(AppLanguageStore& givenLanguages, const PanelFacts& givenFacts)
      : languages(givenLanguages), facts(givenFacts) {}

  AppLanguageStore& languages;
  const PanelFacts& facts;
  QWidget window;
  // Not owned here: the window deletes the label as its child.
  QLabel* version = nullptr;
};

AboutWindow::AboutWindow(AppLanguageStore& languages, const PanelFacts& facts)
    : impl_(std::make_unique<Impl>(languages, facts)) {
  QWidget& window = impl_->window;
  window.setObjectName("aboutWindow");
  window.setWindowTitle("Tovrane");
  auto* column = new QVBoxLayout(&window);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(8);
  auto* icon = new QLabel;
  icon->setPixmap(
      QIcon(QString::fromStdString((resourcesDirectory() / "icons" / "tovrane.svg").string()))
          .pixmap(64, 64));
  // The layout already belongs to the window, so adding a label also makes the window its parent.
  column->addWidget(icon, 0, Qt::AlignHCenter);
  auto* name = styledLabel(TextStyle::calloutSemibold);
  name->setText("Tovrane");
  column->addWidget(name, 0, Qt::AlignHCenter);
  impl_->version = styledLabel(TextStyle::note);
  impl_->version->setObjectName("aboutVersionLine");
  column->addWidget(impl_->version, 0, Qt::AlignHCenter);
  // Wide enough for a window manager's title bar to show "Tovrane" beside its buttons; sized to
  // the content alone, openbox cut the title to "To…e".
  window.setMinimumWidth(kMinimumWidth);
}

// Defined here because unique_ptr needs the complete Impl to delete it.
AboutWindow::~AboutWindow() = default;

void AboutWindow::present() {
  // The text goes in before adjustSize, so that the window is sized for the new line.
  impl_->version->setText(toQString(versionLine(impl_->facts, impl_->languages.resolved())));
  impl_->window.adjustSize();
  impl_->window.show();
  // show changes nothing for a window that is already open, so one behind others has to be raised
  // as well.
  impl_->window.raise();
  impl_->window.activateWindow();
}

QWidget& AboutWindow::widget() { return impl_->window; }

}  // namespace tovrane
