/*
 * Builds the panel's window and keeps it in step with the host, discovery, updates, hooks and
 * language. Until the window exists, the outer class only stores the latest published states;
 * built() then creates it once and replays them. Inside, a change from any of these sources ends
 * in render(), which gathers one input, compares it with the last one shown and updates the status
 * line, the visible page and the height of the page area. Opening a hidden panel goes through
 * refreshOnAppear() first, so it is measured and placed with fresh content.
 */
#include "ui/qt/menu_panel.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSvgRenderer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "host/host_published_state.h"
#include "l10n/app_language_store.h"
#include "l10n/isolated_data.h"
#include "l10n/translations.h"
#include "trust/nearby_discovery.h"
#include "ui/agent_hook_rows.h"
#include "ui/app_updater.h"
#include "ui/panel_actions.h"
#include "ui/panel_facts.h"
#include "ui/panel_layout.h"
#include "ui/panel_model.h"
#include "ui/panel_status_line.h"
#include "ui/qt/brand.h"
#include "ui/qt/panel_main_page.h"
#include "ui/qt/panel_page_input.h"
#include "ui/qt/panel_placement.h"
#include "ui/qt/panel_settings_page.h"
#include "ui/qt/panel_style.h"
#include "ui/qt/plain_text_label.h"
#include "ui/ui_texts.h"

namespace tovrane {
namespace {

QColor dotColour(StatusDot dot, const QWidget& widget) {
  switch (dot) {
    case StatusDot::error:
      return QColor(220, 50, 47);
    case StatusDot::connected:
      return QColor(40, 160, 70);
    case StatusDot::idle:
      return secondaryColour(widget);
    case StatusDot::pairing:
      return brandAccent();
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new dot is not handled.
  return secondaryColour(widget);
}

// The wordmark drawn in the text colour, 20 px high; null when the SVG is missing or broken.
QPixmap wordmark(const QColor& colour) {
  const QString file =
      QString::fromStdString((resourcesDirectory() / "icons" / "wordmark.svg").string());
  if (!QFile::exists(file)) return {};
  QSvgRenderer svg(file);
  if (!svg.isValid() || svg.defaultSize().height() <= 0) return {};
  // The width follows the SVG's proportions in whole numbers: a default size of 120 by 30 gives
  // 120 * 20 / 30 = 80, so 80 by 20.
  const QSize size(svg.defaultSize().width() * 20 / svg.defaultSize().height(), 20);
  // Twice the pixels at a ratio of 2: 80 by 20 is stored as 160 by 40 but still painted and laid
  // out as 80 by 20, which stays sharp on a dense screen.
  QPixmap pixmap(size * 2);
  pixmap.setDevicePixelRatio(2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
  // SourceIn keeps the alpha already drawn and replaces the colour, so the fill tints the letters
  // and leaves the background transparent.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(QRectF(QPointF(0, 0), QSizeF(size)), colour);
  return pixmap;
}

// The widget's own screen counts only while it is visible; before that the primary screen stands
// in. Empty when there is no screen at all.
std::optional<int> visibleScreenHeight(const QWidget& widget) {
  const QScreen* screen =
      widget.isVisible() && widget.screen() ? widget.screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) return std::nullopt;
  return screen->availableGeometry().height();
}

void showSymbol(QToolButton& button, std::string_view symbol, const char* fallback) {
  const QIcon icon = panelSymbol(symbol);
  button.setIcon(icon);
  // Which symbol it shows, also when the icon is one of the app's own files and has no name.
  button.setProperty("symbol", QString::fromUtf8(symbol.data(), qsizetype(symbol.size())));
  // The fallback character shows only when no icon was found; otherwise the text is cleared, so an
  // earlier fallback does not stay beside the icon.
  button.setText(icon.isNull() ? QString::fromUtf8(fallback) : QString());
}

QToolButton* iconButton(const char* name) {
  auto* button = new QToolButton;
  button->setObjectName(name);
  button->setAutoRaise(true);
  return button;
}

// Back points against the reading direction: to the right in a right-to-left language.
void showBackSymbol(QToolButton& button) {
  if (button.layoutDirection() == Qt::RightToLeft) {
    showSymbol(button, "go-next", "›");
  } else {
    showSymbol(button, "go-previous", "‹");
  }
}

}  // namespace

// The window itself. It holds references to the services and registers callbacks that capture
// this, so the services must outlive it.
class MenuPanel::Widget final : public QWidget {
 public:
  Widget(Services services, Mode mode) : services_(std::move(services)), mode_(mode) {
    setObjectName("panel");
    setWindowTitle("Tovrane");
    if (mode_ == Mode::popup) {
      setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    }
    setFixedWidth(kPanelWidth);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Keeps the window at its layout's size hint, so a new height set by fitPageArea() resizes the
    // window with no further call.
    column->setSizeConstraint(QLayout::SetFixedSize);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(14, 12, 14, 12);
    header->setSpacing(11);
    back_ = iconButton("backButton");
    showBackSymbol(*back_);
    connect(back_, &QToolButton::clicked, this, [this] { services_.model.setShowSettings(false); });
    header->addWidget(back_);
    appIcon_ = new QLabel;
    appIcon_->setPixmap(
        QIcon(QString::fromStdString((resourcesDirectory() / "icons" / "tovrane.svg").string()))
            .pixmap(34, 34));
    appIcon_->setFixedSize(34, 34);
    header->addWidget(appIcon_);
    auto* title = new QVBoxLayout;
    title->setSpacing(2);
    settingsTitle_ = styledLabel(TextStyle::calloutSemibold);
    settingsTitle_->setObjectName("settingsTitle");
    title->addWidget(settingsTitle_);
    wordmark_ = new QLabel;
    wordmark_->setObjectName("wordmark");
    const QPixmap mark = wordmark(palette().color(QPalette::WindowText));
    if (mark.isNull()) {
      wordmark_->setText("Tovrane");
      applyTextStyle(wordmark_, TextStyle::calloutSemibold);
    } else {
      wordmark_->setPixmap(mark);
      // A pixmap has no text for a screen reader, so the name is given separately.
      wordmark_->setAccessibleName("Tovrane");
    }
    // At the leading edge, as the whole header mirrors: a text label would otherwise follow its
    // own (left-to-right) text.
    title->addWidget(wordmark_, 0, Qt::AlignLeft);
    statusRow_ = new QWidget;
    auto* statusRow = new QHBoxLayout(statusRow_);
    statusRow->setContentsMargins(0, 0, 0, 0);
    statusRow->setSpacing(6);
    dot_ = new QLabel;
    dot_->setObjectName("statusDot");
    dot_->setFixedSize(7, 7);
    statusRow->addWidget(dot_, 0, Qt::AlignVCenter);
    statusText_ = styledLabel(TextStyle::note);
    statusText_->setObjectName("statusLine");
    statusRow->addWidget(statusText_, 1);
    title->addWidget(statusRow_);
    header->addLayout(title, 1);
    gear_ = iconButton("settingsButton");
    showSymbol(*gear_, "preferences-system", "⚙");
    connect(gear_, &QToolButton::clicked, this, [this] { services_.model.setShowSettings(true); });
    header->addWidget(gear_);
    column->addLayout(header);
    column->addWidget(horizontalDivider());

    scroll_ = new QScrollArea;
    scroll_->setObjectName("pageArea");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content takes the viewport's width, so the pages wrap their text instead of running past
    // the edge, where no horizontal bar would reach it.
    scroll_->setWidgetResizable(true);
    auto* content = new QWidget;
    auto* pages = new QVBoxLayout(content);
    pages->setContentsMargins(14, 14, 14, 14);
    pages->setSpacing(12);
    mainPage_ = new PanelMainPage(services_.actions, services_.updater);
    mainPage_->setObjectName("mainPage");
    pages->addWidget(mainPage_);
    // The page hands these two callbacks back to the panel, because the list of strays and the
    // decision to render live here.
    settingsPage_ = new PanelSettingsPage({
        .languages = services_.languages,
        .actions = services_.actions,
        .updater = services_.updater,
        .hooks = services_.hooks,
        .facts = services_.facts,
        .trashStrays = [this] { trashStrays(); },
        .hooksChanged = [this] { render(true); },
    });
    settingsPage_->setObjectName("settingsPage");
    pages->addWidget(settingsPage_);
    // Takes up any spare height, so a short page stays at the top.
    pages->addStretch(1);
    scroll_->setWidget(content);
    scroll_->setFixedWidth(kPanelWidth);
    column->addWidget(scroll_);
    column->addWidget(horizontalDivider());

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(14, 9, 14, 9);
    version_ = styledLabel(TextStyle::smallNote);
    version_->setObjectName("footerVersion");
    version_->setWordWrap(false);
    footer->addWidget(version_);
    footer->addStretch(1);
    quit_ = new QPushButton;
    quit_->setObjectName("quitButton");
    quit_->setFlat(true);
    quit_->setShortcut(QKeySequence::Quit);
    connect(quit_, &QPushButton::clicked, this, [this] { services_.actions.quit(); });
    footer->addWidget(quit_);
    column->addLayout(footer);

    languageObserver_ = services_.languages.addObserver([this](AppLanguage) { render(true); });
    services_.model.setOnChange([this] { modelChanged(); });
    services_.updater.setOnChange([this] { render(); });
    // render() puts no hook rows into the input it compares, so a change in them has to force the
    // rendering.
    services_.hooks.setOnChange([this] { render(true); });
    // A request already pending now counts as seen, so modelChanged() does not act on it;
    // refreshOnAppear() starts that search when the panel opens.
    searchRequested_ = services_.model.searchRequested();
    render(true);
  }

  ~Widget() override {
    // Without this a later change in a service would call into a destroyed widget.
    services_.languages.removeObserver(languageObserver_);
    services_.model.setOnChange({});
    services_.updater.setOnChange({});
    services_.hooks.setOnChange({});
  }

  void showHost(const HostPublishedState& state) {
    host_ = state;
    render();
  }

  void showNearby(const NearbyDiscoveryState& state) {
    nearby_ = state;
    render();
  }

  void present(std::optional<QRect> iconGeometry) {
    if (mode_ == Mode::popup) {
      // The screen under the icon's centre, or under the pointer when the icon's geometry is
      // missing or empty. If that point lies on no screen, the primary one is used.
      const QScreen* screen = QGuiApplication::screenAt(
          iconGeometry && !iconGeometry->isEmpty() ? iconGeometry->center() : QCursor::pos());
      if (screen == nullptr) screen = QGuiApplication::primaryScreen();
      // Has to come before adjustSize() and panelPosition(): the refresh may change the panel's
      // height, and the position is worked out from size().
      if (!isVisible()) refreshOnAppear();
      adjustSize();
      if (screen != nullptr) {
        move(panelPosition(size(), iconGeometry, QCursor::pos(), screen->availableGeometry()));
      }
    } else if (!isVisible()) {
      refreshOnAppear();
    }
    show();
    raise();
    activateWindow();
  }

  // Only changeEvent() starts hiddenAt_. A panel it hid 120 ms ago counts as still open, so the
  // click leaves it hidden; from 300 ms on, a click opens it.
  void toggle(std::optional<QRect> iconGeometry) {
    // A click on the icon takes activation from the panel first and hides it; the click that
    // follows would open it again at once.
    if (isVisible() || (hiddenAt_.isValid() && hiddenAt_.elapsed() < 300)) {
      hide();
      return;
    }
    present(iconGeometry);
  }

 protected:
  // Escape goes back from the settings page, wherever the focus is in the panel.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape && services_.model.showSettings()) {
      services_.model.setShowSettings(false);
      return;
    }
    QWidget::keyPressEvent(event);
  }

  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::LayoutDirectionChange) showBackSymbol(*back_);
    // Qt hands a new application font (the interface language's) to the widgets from the event
    // loop, after the panel has rendered the new language: the page area was measured in the old
    // one.
    if (event->type() == QEvent::FontChange) fitPageArea();
    // Losing activation closes the popup and notes the time for toggle(). The isVisible() test
    // keeps a panel that is already hidden from restarting that time, which would swallow a click
    // meant to open it.
    if (event->type() == QEvent::ActivationChange && mode_ == Mode::popup && !isActiveWindow() &&
        !dialogOpen_ && isVisible()) {
      hide();
      hiddenAt_.start();
    }
    QWidget::changeEvent(event);
  }

 private:
  AppLanguage language() const { return services_.languages.resolved(); }

  // Renders the pages from the current state; unless forced, only when what they show changed.
  void render(bool force = false) {
    PanelPageInput input{.host = host_,
                         .nearby = nearby_,
                         .updates = updateSectionView(services_.updater, language()),
                         .strays = strays_,
                         .language = language()};
    const bool settings = services_.model.showSettings();
    // The page choice is not part of the input and is compared on its own. While rendered_ is
    // false, shown_ is only a default value and says nothing about the screen.
    if (!force && rendered_ && input == shown_ && settings == shownSettings_) return;
    // Every phone's connection is pending until its "hello": that moves the status line only,
    // and laying out the pages again would cost text shaping on each connection.
    const bool statusLineOnly =
        !force && rendered_ && settings == shownSettings_ && sameButPendingCount(input, shown_);
    rendered_ = true;
    shownSettings_ = settings;
    // Stored before showStatusLine(), which takes its language from shown_, and after the
    // comparisons above, which need the old value. input is moved from here on.
    shown_ = std::move(input);
    showStatusLine(force);
    if (statusLineOnly) return;
    const AppLanguage lang = shown_.language;

    back_->setVisible(settings);
    back_->setToolTip(toQString(uiText(ui_text::kBack, lang)));
    // The button normally shows just an icon, so the tooltip also serves as its name for screen
    // readers.
    back_->setAccessibleName(back_->toolTip());
    appIcon_->setVisible(!settings);
    settingsTitle_->setVisible(settings);
    settingsTitle_->setText(toQString(uiText(ui_text::kSettings, lang)));
    wordmark_->setVisible(!settings);
    statusRow_->setVisible(!settings);
    gear_->setVisible(!settings);
    gear_->setToolTip(toQString(uiText(ui_text::kSettings, lang)));
    gear_->setAccessibleName(gear_->toolTip());
    version_->setText(toQString(versionLine(services_.facts, lang)));
    quit_->setText(toQString(uiText(ui_text::kQuit, lang)));

    mainPage_->setVisible(!settings);
    settingsPage_->setVisible(settings);
    // Only the visible page is rendered. Switching pages makes settings differ from
    // shownSettings_, so the other page gets a full rendering then and cannot stay stale.
    if (settings) {
      settingsPage_->render(shown_);
    } else {
      mainPage_->render(shown_);
    }
    fitPageArea();
  }

  // Takes next by value so its count can be overwritten with the shown one: counts of 0 and 1 with
  // all else equal compare as the same. render() has already returned for equal inputs, so true
  // means that only the count moved.
  static bool sameButPendingCount(PanelPageInput next, const PanelPageInput& shown) {
    next.host.pendingPairingCount = shown.host.pendingPairingCount;
    return next == shown;
  }

  // Sets the dot and the text only when they change: a label given new text is laid out again.
  void showStatusLine(bool force) {
    const StatusDot dot = statusDot(host_);
    if (force || dot != shownDot_) {
      shownDot_ = dot;
      dot_->setPixmap(dotIcon(dotColour(dot, *dot_), 7).pixmap(7, 7));
    }
    const QString text = toQString(statusText(host_, shown_.language));
    if (force || text != statusText_->text()) statusText_->setText(text);
  }

  void fitPageArea() {
    QWidget* content = scroll_->widget();
    // Applies layout changes still pending from the rendering, so the measurements below are
    // current.
    content->layout()->activate();
    // Measured at the width left beside a scroll bar, so wrapped notes never fall short.
    const int width = kPanelWidth - scroll_->verticalScrollBar()->sizeHint().width();
    // Takes the larger measure: heightForWidth counts the lines that wrapped notes need at this
    // width, and the size hint covers a layout whose height does not depend on width. With 640 and
    // 600 the content counts as 640.
    const int contentHeight = std::max(
        content->layout()->hasHeightForWidth() ? content->layout()->heightForWidth(width) : 0,
        content->sizeHint().height());
    scroll_->setFixedHeight(pageAreaHeight(contentHeight, visibleScreenHeight(*this)));
  }

  // The callback does not say what changed, so the request flag is compared with the one last
  // seen, and a search starts only when it turns from false to true.
  void modelChanged() {
    const bool requested = services_.model.searchRequested();
    if (requested != searchRequested_) {
      // Stored before the setters below: if they call back into this method at once, the nested
      // call sees true turn to false and starts no second search.
      searchRequested_ = requested;
      if (requested) {
        services_.model.setSearchRequested(false);
        services_.model.setShowSettings(false);
        services_.actions.startNearbySearch();
      }
    }
    render();
  }

  // present() calls this only while the panel is hidden, so showing an open panel again repeats
  // none of these refreshes.
  void refreshOnAppear() {
    strays_ = services_.findStrays ? services_.findStrays() : Paths{};
    services_.updater.refresh();
    services_.hooks.refresh();
    services_.actions.requestTailnetRefresh();
    if (services_.model.searchRequested()) {
      // Cleared before the model's flag, so a callback from the setter finds no difference and the
      // search starts once, from here.
      searchRequested_ = false;
      services_.model.setSearchRequested(false);
      services_.actions.startNearbySearch();
    }
    render(true);
  }

  // Asks first and moves copies only on a clear yes. The list is then read from disk again instead
  // of being emptied, so a copy that was not moved stays listed.
  void trashStrays() {
    const AppLanguage lang = language();
    QStringList paths;
    for (const auto& path : strays_) paths << toQString(isolatedData(path.string(), lang));
    QMessageBox alert(this);
    alert.setObjectName("trashAlert");
    alert.setIcon(QMessageBox::Warning);
    // Plain text, so a character such as < in a path is shown and not read as markup.
    alert.setTextFormat(Qt::PlainText);
    alert.setText(toQString(uiText(ui_text::kTrashQuestion, lang)));
    alert.setInformativeText(paths.join('\n') + "\n\n" +
                             toQString(uiText(ui_text::kTrashRestorable, lang)));
    auto* trash =
        alert.addButton(toQString(uiText(ui_text::kMoveToTrash, lang)), QMessageBox::AcceptRole);
    trash->setObjectName("confirmTrash");
    auto* cancel =
        alert.addButton(toQString(uiText(ui_text::kCancel, lang)), QMessageBox::RejectRole);
    cancel->setObjectName("cancelTrash");
    // Enter confirms and Escape cancels. Closing the box counts as Escape, so only the confirming
    // button gets past the check below.
    alert.setDefaultButton(trash);
    alert.setEscapeButton(cancel);
    // The panel would hide when the alert takes activation.
    dialogOpen_ = true;
    // Blocks here but keeps events running, so changes published meanwhile still update the panel
    // behind the alert.
    alert.exec();
    dialogOpen_ = false;
    if (alert.clickedButton() != trash) return;
    if (!strays_.empty() && services_.moveToTrash) services_.moveToTrash(strays_);
    strays_ = services_.findStrays ? services_.findStrays() : Paths{};
    render(true);
    activateWindow();
  }

  Services services_;
  Mode mode_;
  std::uint64_t languageObserver_ = 0;
  HostPublishedState host_;
  NearbyDiscoveryState nearby_;
  Paths strays_;
  // The request flag as last seen, against which modelChanged() finds a change.
  bool searchRequested_ = false;
  bool rendered_ = false;
  bool shownSettings_ = false;
  bool dialogOpen_ = false;
  // What the widgets show now; meaningful only once rendered_ is true.
  PanelPageInput shown_;
  std::optional<StatusDot> shownDot_;
  // Not valid until the popup first hides on lost activation, so toggle() checks that before
  // reading the elapsed time.
  QElapsedTimer hiddenAt_;

  QToolButton* back_;
  QLabel* appIcon_;
  QLabel* settingsTitle_;
  QLabel* wordmark_;
  QWidget* statusRow_;
  QLabel* dot_;
  QLabel* statusText_;
  QToolButton* gear_;
  QScrollArea* scroll_;
  PanelMainPage* mainPage_;
  PanelSettingsPage* settingsPage_;
  QLabel* version_;
  QPushButton* quit_;
};

// What the panel needs to be built, and what it was told while it was not.
struct MenuPanel::Unbuilt {
  Services services;
  Mode mode;
  // Empty means nothing was published yet, so built() replays only what really arrived.
  std::optional<HostPublishedState> host;
  std::optional<NearbyDiscoveryState> nearby;
};

MenuPanel::MenuPanel(Services services, Mode mode)
    : unbuilt_(std::make_unique<Unbuilt>(Unbuilt{std::move(services), mode, {}, {}})) {
  // Without a tray the panel is the window the app opens with.
  if (mode == Mode::window) built();
}

// Defined here, where Widget and Unbuilt are complete types, as the unique_ptr members need to
// delete them.
MenuPanel::~MenuPanel() = default;

// Between calls exactly one of unbuilt_ and widget_ is set. The first call moves the services into
// the widget, replays the stored states and drops unbuilt_; showHost() and showNearby() rely on
// this to choose where a state goes.
MenuPanel::Widget& MenuPanel::built() {
  if (!widget_) {
    widget_ = std::make_unique<Widget>(std::move(unbuilt_->services), unbuilt_->mode);
    if (unbuilt_->host) widget_->showHost(*unbuilt_->host);
    if (unbuilt_->nearby) widget_->showNearby(*unbuilt_->nearby);
    unbuilt_.reset();
  }
  return *widget_;
}

void MenuPanel::showHost(const HostPublishedState& state) {
  if (widget_) {
    widget_->showHost(state);
  } else {
    // Replaces the one stored before: three states published before the first opening lead to a
    // single showHost() on the widget.
    unbuilt_->host = state;
  }
}

void MenuPanel::showNearby(const NearbyDiscoveryState& state) {
  if (widget_) {
    widget_->showNearby(state);
  } else {
    unbuilt_->nearby = state;
  }
}

void MenuPanel::present(std::optional<QRect> iconGeometry) { built().present(iconGeometry); }

// On a first click in popup mode the widget is built hidden and has no hide time, so the click
// shows it.
void MenuPanel::toggle(std::optional<QRect> iconGeometry) { built().toggle(iconGeometry); }

QWidget& MenuPanel::widget() { return built(); }

}  // namespace tovrane
