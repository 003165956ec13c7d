/*
 * Shows one pairing request and sends the user's answer on. follow() takes the published prompt to
 * setPrompt(), which hands it to the model inside the widget; refresh() then asks the model for
 * its stage and shows just the controls that belong to it. Typed text and button clicks go the
 * other way, into the model, which was given the PairingDecisions. The widget is built on first
 * need, and the end of a request merely hides it. followedID_ remembers the last request followed,
 * so further updates to that request redraw the window without bringing it forward again.
 */
#include "ui/qt/pairing_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include "l10n/app_language.h"
#include "l10n/app_language_store.h"
#include "l10n/translations.h"
#include "ui/pairing_approval_model.h"
#include "ui/qt/brand.h"
#include "ui/qt/plain_text_label.h"
#include "ui/ui_texts.h"

namespace tovrane {
namespace {

// The coordinates in kindIcon() are written for this size, so changing it means redrawing the
// shapes too.
constexpr int kIconSize = 48;

// The request's kind drawn in the accent colour: a tall phone, a wide tablet, or a plain arrow
// into a circle for any other device and while there is no request.
QPixmap kindIcon(const std::optional<CodePairingPrompt>& prompt) {
  QPixmap pixmap(kIconSize, kIconSize);
  // A new pixmap starts with undefined pixels, so it is cleared before anything is drawn.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // Strokes reach 1.5 pixels past their coordinates: the arrow tip at x = 44 ends at 45.5, still
  // inside the 48.
  painter.setPen(QPen(brandAccent(), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  const QString kind = prompt ? toQString(prompt->deviceKind) : QString();
  if (kind == "iphone" || kind == "ipad") {
    const QRectF body = kind == "iphone" ? QRectF(6, 6, 20, 36) : QRectF(4, 8, 28, 32);
    painter.drawRoundedRect(body, 4, 4);
    painter.drawLine(QPointF(30, 24), QPointF(44, 24));
    painter.drawLine(QPointF(38, 18), QPointF(44, 24));
    painter.drawLine(QPointF(38, 30), QPointF(44, 24));
  } else {
    painter.drawEllipse(QRectF(4, 4, 40, 40));
    painter.drawLine(QPointF(13, 24), QPointF(31, 24));
    painter.drawLine(QPointF(25, 18), QPointF(31, 24));
    painter.drawLine(QPointF(25, 30), QPointF(31, 24));
    painter.drawLine(QPointF(35, 15), QPointF(35, 33));
  }
  return pixmap;
}

}  // namespace

// The request and the typed code live in the model; the controls here are a picture of it that
// refresh() redraws after a new prompt, an edit, a connect or a language change.
class PairingWindow::Widget final : public QWidget {
 public:
  Widget(PairingDecisions& decisions, AppLanguageStore& languages)
      : model_(decisions), languages_(languages) {
    // CustomizeWindowHint drops the default decorations, leaving the title and the close button
    // that are asked for here.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                   Qt::CustomizeWindowHint);
    setFixedSize(420, 370);
    setObjectName("pairingWindow");

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setSpacing(18);
    column->setContentsMargins(24, 24, 24, 24);
    column->setAlignment(Qt::AlignHCenter);

    icon_ = centred(new QLabel);
    icon_->setMinimumHeight(kIconSize);
    title_ = centred(plainTextLabel());
    QFont titleFont = title_->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    title_->setFont(titleFont);
    phoneName_ = centred(plainTextLabel());
    phoneName_->setObjectName("phoneName");
    phoneName_->setWordWrap(true);
    QFont nameFont = phoneName_->font();
    nameFont.setBold(true);
    phoneName_->setFont(nameFont);
    limitNameToTwoLines();

    shownCode_ = centred(plainTextLabel());
    shownCode_->setObjectName("shownCode");
    QFont codeFont = shownCode_->font();
    codeFont.setPointSizeF(codeFont.pointSizeF() * 2.6);
    codeFont.setWeight(QFont::DemiBold);
    codeFont.setStyleHint(QFont::Monospace);
    shownCode_->setFont(codeFont);
    typeThisCode_ = secondary(centred(plainTextLabel()));

    verifying_ = new QProgressBar;
    verifying_->setRange(0, 0);
    verifying_->setTextVisible(false);
    verifyingLabel_ = secondary(centred(plainTextLabel()));

    typePhoneCode_ = secondary(centred(plainTextLabel()));
    typePhoneCode_->setWordWrap(true);
    codeField_ = new QLineEdit;
    codeField_->setObjectName("codeField");
    codeField_->setAlignment(Qt::AlignCenter);
    // textEdited comes only from the user's typing, so the setText() below does not call this
    // again. The text is rewritten only when the model kept something else, because setText()
    // moves the cursor to the end.
    QObject::connect(codeField_, &QLineEdit::textEdited, this, [this](const QString& text) {
      const QString kept = toQString(model_.editCode(text.toStdString()));
      if (kept != text) codeField_->setText(kept);
      refresh();
    });
    connectButton_ = new QPushButton;
    connectButton_->setObjectName("connectButton");
    connectButton_->setDefault(true);
    QObject::connect(connectButton_, &QPushButton::clicked, this, [this] {
      model_.connect();
      codeField_->setText(toQString(model_.code()));
      refresh();
    });
    // click() does nothing on a disabled button, so Return in the field obeys canConnect() just as
    // the mouse does.
    QObject::connect(codeField_, &QLineEdit::returnPressed, connectButton_, &QPushButton::click);

    grants_ = secondary(centred(plainTextLabel()));
    grants_->setWordWrap(true);
    acceptButton_ = new QPushButton;
    acceptButton_->setObjectName("acceptButton");
    // Accept and Cancel redraw nothing themselves; the window changes with the next setPrompt().
    QObject::connect(acceptButton_, &QPushButton::clicked, this, [this] { model_.respond(true); });

    cancelButton_ = new QPushButton;
    cancelButton_->setObjectName("cancelButton");
    QObject::connect(cancelButton_, &QPushButton::clicked, this, [this] { model_.respond(false); });
    note_ = secondary(centred(plainTextLabel()));
    note_->setWordWrap(true);
    QFont noteFont = note_->font();
    noteFont.setPointSizeF(noteFont.pointSizeF() * 0.85);
    note_->setFont(noteFont);

    // This is the order from top to bottom. Adding an item also makes it a child of content, which
    // has to happen before refresh() shows it, or it would open as a window of its own.
    for (QWidget* item : std::initializer_list<QWidget*>{
             icon_, title_, phoneName_, shownCode_, typeThisCode_, verifying_, verifyingLabel_,
             typePhoneCode_, codeField_, connectButton_, grants_, acceptButton_, cancelButton_,
             note_}) {
      column->addWidget(item);
    }
    column->addStretch();

    // The window's size is fixed, so longer translations scroll. The resizable setting gives
    // content the width of the view, which the wrapped labels need.
    auto* scroll = new QScrollArea;
    scroll->setWidget(content);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll);

    // Registered after the controls exist, since the callback writes to them. The closing
    // retranslate() fills in the first texts and, through refresh(), hides what has no request to
    // show.
    languageObserver_ = languages_.addObserver([this](AppLanguage) { retranslate(); });
    retranslate();
  }

  // The callback holds this widget's address, so it must not outlive the widget.
  ~Widget() override { languages_.removeObserver(languageObserver_); }

  void setPrompt(std::optional<CodePairingPrompt> prompt) {
    model_.setPrompt(std::move(prompt));
    // The same request can arrive again while the user is typing. Leaving an equal text alone
    // keeps the cursor where it was.
    if (codeField_->text() != toQString(model_.code()))
      codeField_->setText(toQString(model_.code()));
    refresh();
  }

  // Sets the texts that do not depend on the stage. The title does, so refresh() at the end
  // translates it.
  void retranslate() {
    setWindowTitle(text(ui_text::kPairingWindowTitle));
    typeThisCode_->setText(text(ui_text::kTypeThisCode));
    verifyingLabel_->setText(text(ui_text::kVerifyingPairing));
    typePhoneCode_->setText(text(ui_text::kTypePhoneCode));
    codeField_->setPlaceholderText(text(ui_text::kPairingCodePlaceholder));
    connectButton_->setText(text(ui_text::kConnect));
    grants_->setText(text(ui_text::kPairingGrants));
    acceptButton_->setText(text(ui_text::kAccept));
    cancelButton_->setText(text(ui_text::kCancel));
    note_->setText(text(ui_text::kRememberedNote));
    refresh();
  }

 protected:
  // Reached by closing the window, not by hide(), which is why orderOut() declines nothing.
  // Accepting the event hides the widget, and it can be presented again.
  void closeEvent(QCloseEvent* event) override {
    model_.declinePendingPrompt();
    event->accept();
  }

  // The application's font (the interface language's) changes while the window exists: the
  // name's limit is measured again in it.
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::FontChange) limitNameToTwoLines();
    QWidget::changeEvent(event);
  }

 private:
  using Stage = PairingApprovalModel::Stage;

  void limitNameToTwoLines() {
    // With a line spacing of 18 pixels the limit is 38: two lines and 2 pixels to spare. A longer
    // name is cut off there instead of pushing the buttons down.
    phoneName_->setMaximumHeight(phoneName_->fontMetrics().lineSpacing() * 2 + 2);
  }

  static QLabel* centred(QLabel* label) {
    label->setAlignment(Qt::AlignCenter);
    return label;
  }
  static QLabel* secondary(QLabel* label) {
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
  }

  QString text(std::string_view key) const {
    return toQString(localizedHostString(key, languages_.resolved()));
  }

  // Draws the model's present stage from scratch, so it can be called after any change and as
  // often as needed.
  void refresh() {
    const Stage stage = model_.stage();
    const auto& prompt = model_.prompt();
    icon_->setPixmap(kindIcon(prompt));
    const bool hasPrompt = stage != Stage::noPrompt;
    title_->setVisible(hasPrompt);
    phoneName_->setVisible(hasPrompt);
    cancelButton_->setVisible(hasPrompt);
    note_->setVisible(hasPrompt);
    // The prompt is dereferenced only here, which relies on the model reporting noPrompt whenever
    // it holds none.
    if (hasPrompt) {
      const bool approved = stage == Stage::showingCode || stage == Stage::verifying;
      title_->setText(text(approved ? ui_text::kPairingTitle : ui_text::kConnectThisDevice));
      phoneName_->setText(QString::fromStdString(prompt->phoneName));
      shownCode_->setText(QString::fromStdString(prompt->code));
    }
    shownCode_->setVisible(stage == Stage::showingCode);
    typeThisCode_->setVisible(stage == Stage::showingCode);
    verifying_->setVisible(stage == Stage::verifying);
    verifyingLabel_->setVisible(stage == Stage::verifying);
    typePhoneCode_->setVisible(stage == Stage::awaitingPhoneCode);
    codeField_->setVisible(stage == Stage::awaitingPhoneCode);
    connectButton_->setVisible(stage == Stage::awaitingPhoneCode);
    connectButton_->setEnabled(model_.canConnect());
    grants_->setVisible(stage == Stage::awaitingAcceptance);
    acceptButton_->setVisible(stage == Stage::awaitingAcceptance);
    // The phone's code can be typed as soon as the window comes up. Nothing else takes the focus
    // on its own, so a stray key press never approves a request.
    if (stage != shownStage_ && stage == Stage::awaitingPhoneCode) codeField_->setFocus();
    // Kept for the next call: refresh() also runs on keystrokes, and the focus should move only
    // when the stage is entered.
    shownStage_ = stage;
  }

  PairingApprovalModel model_;
  Stage shownStage_ = Stage::noPrompt;
  AppLanguageStore& languages_;
  std::uint64_t languageObserver_ = 0;
  // The controls belong to Qt's parent tree through the layout, so these pointers are never
  // deleted here.
  QLabel* icon_;
  QLabel* title_;
  QLabel* phoneName_;
  QLabel* shownCode_;
  QLabel* typeThisCode_;
  QProgressBar* verifying_;
  QLabel* verifyingLabel_;
  QLabel* typePhoneCode_;
  QLineEdit* codeField_;
  QPushButton* connectButton_;
  QLabel* grants_;
  QPushButton* acceptButton_;
  QPushButton* cancelButton_;
  QLabel* note_;
};

PairingWindow::PairingWindow(PairingDecisions& decisions, AppLanguageStore& languages)
    : decisions_(decisions), languages_(languages) {}

PairingWindow::~PairingWindow() = default;

PairingWindow::Widget& PairingWindow::built() {
  if (!widget_) widget_ = std::make_unique<Widget>(decisions_, languages_);
  return *widget_;
}

void PairingWindow::setPrompt(std::optional<CodePairingPrompt> prompt) {
  // A window never built has no state to clear.
  if (!widget_ && !prompt) return;
  built().setPrompt(std::move(prompt));
}

void PairingWindow::present() {
  Widget& widget = built();
  // The texts are set again before showing, so the window comes up in the language resolved at
  // this moment.
  widget.retranslate();
  widget.show();
  widget.raise();
  widget.activateWindow();
}

void PairingWindow::orderOut() {
  if (widget_) widget_->hide();
}

void PairingWindow::follow(const std::optional<CodePairingPrompt>& prompt) {
  const auto id = prompt ? std::optional<std::string>(prompt->id) : std::nullopt;
  // The state is passed on even for a known id, since the stage or code may have changed within
  // one request. For ids none, A, A, none the window is presented once, at the first A, and hidden
  // once, at the end. If the user closes it during A, further updates of A do not reopen it.
  setPrompt(prompt);
  if (id == followedID_) return;
  followedID_ = id;
  if (id) {
    present();
  } else {
    orderOut();
  }
}

QWidget& PairingWindow::widget() { return built(); }

}  // namespace tovrane
