/*
 * Shows the host's published state in a small fixed-width window and keeps its texts in the chosen
 * language. PanelWindow forwards to its Widget, which builds the controls once in its constructor.
 * After that, a changed state through update or a language change through the observer ends in
 * refresh, which rewrites the texts from the stored state_ and the current language. The language
 * store must outlive the window, because the Widget holds a reference to it and unregisters on
 * destruction.
 */
#include "ui/qt/panel_window.h"

#include <QFontDatabase>
#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>
#include <vector>

#include "host/host_published_state.h"
#include "l10n/app_language.h"
#include "l10n/app_language_store.h"
#include "l10n/translations.h"
#include "ui/qt/plain_text_label.h"
#include "ui/ui_texts.h"

namespace tovrane {
namespace {

QFrame* divider() {
  auto* line = new QFrame;
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

}  // namespace

class PanelWindow::Widget final : public QWidget {
 public:
  Widget(AppLanguageStore& languages, std::function<void()> quit) : languages_(languages) {
    setObjectName("panel");
    setWindowTitle("Tovrane");
    setFixedWidth(340);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(9);
    column->setContentsMargins(12, 12, 12, 12);

    status_ = plainTextLabel();
    status_->setObjectName("statusLine");
    status_->setWordWrap(true);
    column->addWidget(status_);
    column->addWidget(divider());

    devices_ = new QVBoxLayout;
    devices_->setSpacing(4);
    column->addLayout(devices_);
    column->addWidget(divider());

    legacyNote_ = plainTextLabel();
    legacyNote_->setWordWrap(true);
    column->addWidget(legacyNote_);
    pairCode_ = plainTextLabel();
    pairCode_->setObjectName("pairCode");
    QFont codeFont = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    codeFont.setPointSizeF(codeFont.pointSizeF() * 1.6);
    pairCode_->setFont(codeFont);
    column->addWidget(pairCode_);
    fingerprint_ = plainTextLabel();
    fingerprint_->setObjectName("fingerprint");
    fingerprint_->setWordWrap(true);
    fingerprint_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    fingerprint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(fingerprint_);
    column->addWidget(divider());

    quit_ = new QPushButton;
    quit_->setObjectName("quitButton");
    quit_->setFlat(true);
    quit_->setShortcut(QKeySequence::Quit);
    QObject::connect(quit_, &QPushButton::clicked, this, std::move(quit));
    column->addWidget(quit_, 0, Qt::AlignRight);

    // Registered once the controls exist, since refresh writes to them through pointers that have
    // no initial value.
    languageObserver_ = languages_.addObserver([this](AppLanguage) { refresh(); });
  }

  // The observer captures this, so it has to go before the widget does; a later language change
  // would otherwise call into a destroyed object.
  ~Widget() override { languages_.removeObserver(languageObserver_); }

  // filled_ lets the first call through even when the state matches the still-default state_;
  // without it the labels could stay blank.
  void update(const HostPublishedState& state) {
    // Most changes (a phone connecting before it signs in, the network state) show nothing here.
    if (filled_ && showsSame(state, state_)) return;
    filled_ = true;
    state_ = state;
    refresh();
  }

 private:
  AppLanguage language() const { return languages_.resolved(); }

  // Has to compare each field that refresh and showDevices put on screen: one left out could
  // change in the host without the panel following.
  static bool showsSame(const HostPublishedState& a, const HostPublishedState& b) {
    return a.status == b.status && a.connectedDeviceNames == b.connectedDeviceNames &&
           a.pairCode == b.pairCode && a.certificateFingerprint == b.certificateFingerprint;
  }

  // One row per connected phone, or one that says none is; the rows are kept and relabelled.
  void showDevices(AppLanguage lang) {
    const auto& names = state_.connectedDeviceNames;
    const std::size_t wanted = names.empty() ? 1 : names.size();
    // Deleting a label also takes it out of the layout. Going from three phones to none deletes
    // two rows and turns the last into the placeholder; going from none to two relabels the
    // placeholder and adds one row.
    while (rows_.size() > wanted) {
      delete rows_.back();
      rows_.pop_back();
    }
    while (rows_.size() < wanted) {
      rows_.push_back(plainTextLabel());
      devices_->addWidget(rows_.back());
    }
    if (names.empty()) {
      // This row may have shown a phone before, so its connectedDevice name is cleared to keep
      // lookups by that name from finding the placeholder.
      rows_[0]->setObjectName(QString());
      rows_[0]->setText(toQString(localizedHostString(ui_text::kNoConnectedDevice, lang)));
      return;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      rows_[i]->setObjectName("connectedDevice");
      rows_[i]->setText(QString::fromStdString(names[i]));
    }
  }

  void refresh() {
    const AppLanguage lang = language();
    status_->setText(toQString(localizedStatusText(state_.status, lang)));
    showDevices(lang);
    legacyNote_->setText(toQString(localizedHostString(ui_text::kLegacyCodeNote, lang)));
    pairCode_->setText(QString::fromStdString(state_.pairCode));
    fingerprint_->setText(QString::fromStdString(state_.certificateFingerprint));
    quit_->setText(toQString(localizedHostString(ui_text::kQuit, lang)));
  }

  AppLanguageStore& languages_;
  std::uint64_t languageObserver_ = 0;
  HostPublishedState state_;
  bool filled_ = false;
  QLabel* status_;
  QVBoxLayout* devices_;
  std::vector<QLabel*> rows_;
  QLabel* legacyNote_;
  QLabel* pairCode_;
  QLabel* fingerprint_;
  QPushButton* quit_;
};

PanelWindow::PanelWindow(AppLanguageStore& languages, std::function<void()> quit)
    : widget_(std::make_unique<Widget>(languages, std::move(quit))) {
  // Fills in the texts, so that present has something to show before the host's first state
  // arrives.
  widget_->update(HostPublishedState{});
}

PanelWindow::~PanelWindow() = default;

void PanelWindow::update(const HostPublishedState& state) { widget_->update(state); }

void PanelWindow::present() {
  widget_->show();
  widget_->raise();
  widget_->activateWindow();
}

QWidget& PanelWindow::widget() { return *widget_; }

}  // namespace tovrane
