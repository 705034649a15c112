/*
 * Turns a dialog type into what its box shows, then shows it. Free functions map the type to a
 * kind (icon, default title, buttons, default button, cancel result), split "title|message" hints,
 * work out the auto-close time and compute the layout. TShowMsgDialog::Execute fills the three
 * button slots from the right, sets icon, title and timer, and stores the message and type.
 * FormShow lays the box out from those stored values, so Execute must set them before exec.
 * ShowMessageDialog first lets AnswerWithoutDialog answer with the kind's cancel result, and only
 * otherwise creates, runs and deletes a box; the short wrappers fix position, delay, type and
 * default button.
 */
#include "dialogs/ShowMessageDlg.h"

#include "dialogs/ReadableColors.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

namespace {

// The layout at 96 dpi: the text starts at (45, 15) beside a 32-pixel icon at
// (5, 15); the buttons are 32 high, right-aligned with 3 pixels between them.
constexpr int InfoTop = 15;
// The icon ends at 5 + 32 = 37, so the text starts 8 pixels to its right. InfoTop doubles as the
// horizontal outer margin (2 * InfoTop) in the geometry.
constexpr int InfoLeft = 45;
constexpr int InfoRightMargin = 9;
constexpr int IconLeft = 5;
constexpr int IconSize = 32;
constexpr int ButtonGap = 3;
constexpr int ButtonRightMargin = 4;
// Only the size the form starts with; MsgDialogGeometry sets the real size.
constexpr int DesignWidth = 545;
constexpr int DesignHeight = 127;

// Close gives mrCancel, so clicking it and pressing Escape answer alike.
constexpr TMsgButton CloseButton{TextId("&Close"), mrCancel, mgClose};
constexpr TMsgButton CancelButton{TextId("Cancel"), mrCancel, mgCancel};
constexpr TMsgButton YesButton{TextId("&Yes"), mrYes, mgYes};
constexpr TMsgButton NoButton{TextId("&No"), mrNo, mgNo};

// Where the text of a box starts and the height of its button row: a box
// without buttons and icon (a hint) needs neither their row nor their column.
struct TMsgFrame
{
  int Left;
  int ButtonRow;
};

// Worked: a custom box gets {15, 0}, with text at the margin and no button row; any other gets
// {45, 15 + Buttons.Height}, which is {45, 47} with the designed height of 32.
TMsgFrame MsgFrame(TMsgDialogType DlgType, const TMsgButtonSizes& Buttons)
{
  if (DlgType == mdtCustom)
    return {InfoTop, 0};
  return {InfoLeft, InfoTop + Buttons.Height};
}

// Resolves the title as the shown box would, so unattended output carries the same title.
QString HintUnattendedText(const QString& AHint, TMsgDialogType DlgType)
{
  QString Title;
  QString Message;
  SplitMessageHint(AHint, Title, Message);
  return UnattendedText(MsgDialogTitle(Title, DlgType), Message);
}

// Execute hides the icon for miNone before calling this, so only miQuestion actually uses the
// fallback.
QStyle::StandardPixmap IconPixmap(TMsgIcon Icon)
{
  switch (Icon) {
  case miWarning:
    return QStyle::SP_MessageBoxWarning;
  case miError:
    return QStyle::SP_MessageBoxCritical;
  case miInformation:
    return QStyle::SP_MessageBoxInformation;
  case miQuestion:
  case miNone:
    break;
  }
  return QStyle::SP_MessageBoxQuestion;
}

QStyle::StandardPixmap GlyphPixmap(TMsgGlyph Glyph)
{
  switch (Glyph) {
  case mgClose:
    return QStyle::SP_DialogCloseButton;
  case mgCancel:
    return QStyle::SP_DialogCancelButton;
  case mgYes:
    return QStyle::SP_DialogYesButton;
  case mgNo:
    return QStyle::SP_DialogNoButton;
  case mgRetry:
    break;
  }
  return QStyle::SP_BrowserReload;
}

} // namespace

TMsgDialogKind MsgDialogKind(TMsgDialogType DlgType, TMsgDlgBtn DefaultButton)
{
  // Stays as is for mdtCustom: no icon, empty title, no buttons, no default, mrCancel.
  TMsgDialogKind Kind{miNone, "", {}, -1, mrCancel};
  switch (DlgType) {
  case mdtInformation:
    // The single Close button is the default whatever DefaultButton says.
    Kind = {miInformation, TextId("Information"), {CloseButton}, 0, mrCancel};
    break;
  case mdtWarning:
    Kind = {miWarning, TextId("Warning"), {CloseButton}, 0, mrCancel};
    break;
  case mdtError:
    Kind = {miError, TextId("Error"), {CloseButton}, 0, mrCancel};
    break;
  case mdtConfirm:
    Kind = {miQuestion, TextId("Confirm"), {YesButton, NoButton}, -1, mrNo};
    // mbYes picks index 0, mbNo index 1, and anything else leaves Enter without a button;
    // CancelResult mrNo makes Escape answer No.
    Kind.DefaultIndex = DefaultButton == mbYes ? 0 : DefaultButton == mbNo ? 1 : -1;
    break;
  case mdtConfirmError:
    Kind = {miError,
            "Error",
            {{YesButton.Caption, mrOk, mgYes}, CancelButton},
            DefaultButton == mbYes ? 0 : -1,
            mrCancel};
    break;
  case mdtConfirmRetry:
    Kind = {miError,
            "Error",
            {{TextId("&Retry"), mrRetry, mgRetry}, CancelButton},
            DefaultButton == mbRetry ? 0 : -1,
            mrCancel};
    break;
  case mdtConfirmCancel:
    Kind = {miQuestion, "Confirm", {YesButton, CancelButton}, DefaultButton == mbYes ? 0 : -1, mrCancel};
    break;
  case mdtConfirmYesNo:
    // Three buttons fill every slot, so btLeft is shown only for this kind.
    Kind = {miQuestion, "Confirm", {YesButton, NoButton, CancelButton}, -1, mrCancel};
    Kind.DefaultIndex = DefaultButton == mbYes ? 0 : DefaultButton == mbNo ? 1 : -1;
    break;
  case mdtCustom:
    break;
  }
  return Kind;
}

void SplitMessageHint(const QString& AHint, QString& Title, QString& Message)
{
  // Worked: "a|b|c" gives Title "a" and Message "b|c".
  const qsizetype Bar = AHint.indexOf(u'|');
  if (Bar < 0) {
    Title.clear();
    Message = AHint;
  } else {
    Title = AHint.left(Bar);
    Message = AHint.mid(Bar + 1);
  }
}

QString MsgDialogTitle(const QString& Title, TMsgDialogType DlgType)
{
  if (!Title.isEmpty())
    return Title;
  // The default button has no effect on the title; mbYes only fills the argument. An empty id
  // (mdtCustom) gives an empty title.
  const char* Default = MsgDialogKind(DlgType, mbYes).DefaultTitle;
  return *Default ? DialogsText(Default) : QString();
}

int AutoCloseInterval(TMsgDialogType DlgType, int Delay, const QString& Message)
{
  Delay = std::max(Delay, 0);
  if (Delay == 0 && DlgType != mdtCustom)
    return 0;
  // Worked: Delay 3 gives 3000; a custom box with a 50-unit message gives 2000 + 6000 = 8000.
  // Computing in qint64 and clamping to INT_MAX keeps a huge Delay from overflowing.
  const qint64 Interval = Delay != 0 ? qint64(Delay) * 1000 : 2000 + qint64(Message.size()) * 120;
  return int(std::min<qint64>(Interval, std::numeric_limits<int>::max()));
}

TMsgDialogGeometry MsgDialogGeometry(TMsgDialogType DlgType, const QSize& TextExtent,
                                     const TMsgButtonSizes& Buttons)
{
  const TMsgFrame Frame = MsgFrame(DlgType, Buttons);
  // Hidden buttons count too: every box is at least as wide as the buttons
  // its kind could show.
  int MinWidth = Buttons.Center + Buttons.Close;
  if (DlgType == mdtConfirmYesNo)
    MinWidth += Buttons.Left;
  // A custom box has no 32-pixel icon to leave room for, so it only needs 30.
  const int MinHeight = DlgType == mdtCustom ? 2 * InfoTop : InfoTop + IconSize;
  const int InfoHeight = std::max(MinHeight, TextExtent.height());

  TMsgDialogGeometry Geometry;
  // Worked with the designed buttons and a 100x20 text, non-custom: MinWidth 199 and InfoHeight
  // max(47, 20) = 47, so the client is 30 + 45 + 199 = 274 wide and 30 + 47 + 47 = 124 high.
  Geometry.Client = {2 * InfoTop + Frame.Left + std::max(MinWidth, TextExtent.width()),
                     2 * InfoTop + InfoHeight + Frame.ButtonRow};
  Geometry.Icon = {IconLeft, InfoTop, IconSize, IconSize};
  // Continuing the example: the text gets 274 - 45 - 9 = 220 pixels.
  Geometry.Info = {Frame.Left, InfoTop, Geometry.Client.width() - Frame.Left - InfoRightMargin, InfoHeight};
  // Continuing: 124 - 15 - 32 = 77. The buttons chain leftwards from the right edge; Close at 274
  // - 4 - 112 = 158 and Center at 158 - 3 - 87 = 68.
  const int ButtonTop = Geometry.Client.height() - InfoTop - Buttons.Height;
  Geometry.Close = {Geometry.Client.width() - ButtonRightMargin - Buttons.Close, ButtonTop, Buttons.Close,
                    Buttons.Height};
  Geometry.Center = {Geometry.Close.x() - ButtonGap - Buttons.Center, ButtonTop, Buttons.Center,
                     Buttons.Height};
  Geometry.Left = {Geometry.Center.x() - ButtonGap - Buttons.Left, ButtonTop, Buttons.Left, Buttons.Height};
  return Geometry;
}

QSize MsgTextLimit(TMsgDialogType DlgType, const QSize& Limit, const TMsgButtonSizes& Buttons)
{
  const TMsgFrame Frame = MsgFrame(DlgType, Buttons);
  // Removes the same margins MsgDialogGeometry adds, so a text of this extent yields a client no
  // larger than Limit. Example: Limit 800x600, non-custom, gives 725x523.
  return {Limit.width() - 2 * InfoTop - Frame.Left, Limit.height() - 2 * InfoTop - Frame.ButtonRow};
}

TShowMsgDialog::TShowMsgDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  // Title bar and close box only, without minimize or maximize.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  // The size PlaceFormAt works with; the box takes its real size when shown.
  resize(DesignWidth, DesignHeight);

  imgIcon = new QLabel(this);
  imgIcon->setObjectName(QStringLiteral("imgIcon"));

  // Plain text: a message may quote file names or other outside text, which
  // must never be read as markup.
  stInfo = new TDialogText(this);
  stInfo->setObjectName(QStringLiteral("stInfo"));

  btLeft = new QPushButton(this);
  btLeft->setObjectName(QStringLiteral("btLeft"));
  btCenter = new QPushButton(this);
  btCenter->setObjectName(QStringLiteral("btCenter"));
  btClose = new QPushButton(this);
  btClose->setObjectName(QStringLiteral("btClose"));

  Timer = new QTimer(this);
  Timer->setObjectName(QStringLiteral("Timer"));
  // Single-shot: one tick closes the box with mrCancel.
  Timer->setSingleShot(true);
  connect(Timer, &QTimer::timeout, this, [this] { done(mrCancel); });

  TranslateForm();
}

int TShowMsgDialog::Execute(const QPoint& APos, const QString& AHint, int Delay, TMsgDialogType DlgType,
                            TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor)
{
  // Returns before any widget is touched.
  if (AHint.isEmpty())
    return mrNone;
  SetDefaultMonitor(AMonitor);

  // The buttons fill the slots from the right; the rightmost is the cancel
  // button.
  const TMsgDialogKind Kind = MsgDialogKind(DlgType, DefaultButton);
  QPushButton* const Slots[] = {btLeft, btCenter, btClose};
  // Worked: two buttons give First = 1, so btLeft is hidden and the kind's last button always
  // lands on btClose, the cancel slot. With no buttons, all three are hidden.
  const qsizetype First = std::size(Slots) - Kind.Buttons.size();
  for (qsizetype I = 0; I < qsizetype(std::size(Slots)); ++I) {
    QPushButton* Button = Slots[I];
    if (I < First) {
      Button->hide();
      // A hidden slot keeps no result from an earlier Execute of this form.
      SetModalResult(Button, mrNone);
      continue;
    }
    const TMsgButton& Item = Kind.Buttons[I - First];
    Button->setText(DialogsText(Item.Caption));
    Button->setIcon(ButtonGlyph(GlyphPixmap(Item.Glyph), Button));
    SetModalResult(Button, Item.Result);
    Button->show();
  }
  // DefaultIndex counts within Kind.Buttons, so it is offset by First to reach the slot.
  QPushButton* Default = Kind.DefaultIndex < 0 ? nullptr : Slots[First + Kind.DefaultIndex];
  SetDefaultButton(Default);
  // A box without buttons gets no cancel button.
  SetCancelButton(Kind.Buttons.isEmpty() ? nullptr : btClose);
  // The focus starts on the default button; without one on the cancel
  // button, which is the safe answer.
  if (Default)
    Default->setFocus();
  else if (!Kind.Buttons.isEmpty())
    btClose->setFocus();

  if (Kind.Icon == miNone) {
    imgIcon->hide();
  } else {
    imgIcon->setPixmap(style()->standardIcon(IconPixmap(Kind.Icon)).pixmap(IconSize, IconSize));
    imgIcon->show();
  }

  QString Title;
  QString Message;
  SplitMessageHint(AHint, Title, Message);
  setWindowTitle(MsgDialogTitle(Title, DlgType));

  const int Interval = AutoCloseInterval(DlgType, Delay, Message);
  // FormShow reads this flag to start the timer.
  FAutoClose = Interval > 0;
  Timer->setInterval(Interval);
  // Kept for FormShow, which sizes the text when the box appears.
  FMessage = WithCrLf(Message);
  FDlgType = DlgType;

  PlaceFormAt(this, APos, false);
  // exec can end with this form deleted; the QPointer is then null and the timer is left alone.
  const QPointer<TShowMsgDialog> Guard(this);
  const int Result = exec();
  if (Guard)
    Timer->stop();
  return Result;
}

void TShowMsgDialog::FormShow()
{
  // Starting here makes the delay count from when the box appears.
  if (FAutoClose)
    Timer->start();
  // Buttons as wide as their texts need, never narrower than designed.
  TMsgButtonSizes Buttons;
  // Hidden slots keep their designed sizes, which MsgDialogGeometry still counts in the minimum
  // width.
  for (const auto& [Button, Width] :
       {std::pair{btLeft, &Buttons.Left}, {btCenter, &Buttons.Center}, {btClose, &Buttons.Close}})
    if (!Button->isHidden()) {
      const QSize Hint = Button->sizeHint();
      *Width = std::max(*Width, Hint.width());
      Buttons.Height = std::max(Buttons.Height, Hint.height());
    }
  // The text wraps within the width a box may take and scrolls beyond its
  // height.
  const QSize TextLimit = MsgTextLimit(FDlgType, DialogSizeLimit(this), Buttons);
  // Text and limits must be set before sizeHint is read, or the geometry would use an unwrapped
  // extent.
  stInfo->SetText(FMessage);
  stInfo->SetLimits(0, TextLimit.width(), TextLimit.height());
  const TMsgDialogGeometry Geometry = MsgDialogGeometry(FDlgType, stInfo->sizeHint(), Buttons);
  imgIcon->setGeometry(Geometry.Icon);
  stInfo->setGeometry(Geometry.Info);
  btLeft->setGeometry(Geometry.Left);
  btCenter->setGeometry(Geometry.Center);
  btClose->setGeometry(Geometry.Close);
  // A fixed size keeps the computed layout; the user cannot resize the box.
  setFixedSize(Geometry.Client);
}

bool TShowMsgDialog::PreviewKey(QKeyEvent* Event)
{
  // The key stays unhandled unless the box is closing itself or the key is F11; otherwise it
  // closes the box with mrCancel.
  if (!Timer->isActive() && Event->key() != Qt::Key_F11)
    return false;
  done(mrCancel);
  return true;
}

int ShowMessageDialog(const QPoint& APos, const QString& AHint, int Delay, TMsgDialogType DlgType,
                      TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor)
{
  if (AHint.isEmpty())
    return mrNone;
  int Result = mrNone;
  // Unattended, the answer is the kind's cancel result; ConfirmDialog then gets mrNo and returns
  // false.
  if (AnswerWithoutDialog(HintUnattendedText(AHint, DlgType),
                          MsgDialogKind(DlgType, DefaultButton).CancelResult, Result))
    return Result;
  const QPointer<TShowMsgDialog> Dialog = new TShowMsgDialog(DialogParent());
  Result = Dialog->Execute(APos, AHint, Delay, DlgType, DefaultButton, AMonitor);
  // If the box was deleted while it ran, data() is null and this delete does nothing.
  delete Dialog.data();
  return Result;
}

int MessageDialog(const QString& AHint, TMsgDialogType DlgType)
{
  // Delay 0, yet mdtCustom still closes itself after the time that AutoCloseInterval derives from
  // the text.
  return ShowMessageDialog(CenterPos, AHint, 0, DlgType, mbYes, dmActiveForm);
}

bool ConfirmShutdownPrompt(const QString& Prompt)
{
  return ConfirmDialog(Prompt);
}

void ShowHintMessage(const QString& Hint)
{
  // A custom box: no icon and no buttons, closing after 2000 ms + 120 ms per code unit.
  MessageDialog(Hint, mdtCustom);
}

int ErrorDialog(const QString& AHint, int Delay)
{
  return ShowMessageDialog(CenterPos, AHint, Delay, mdtError, mbYes, dmActiveForm);
}

int ErrorDialogAt(const QPoint& APos, const QString& AHint, TDefaultMonitor AMonitor)
{
  // An error box's Close is always the default, so mbCancel changes nothing here.
  return ShowMessageDialog(APos, AHint, 0, mdtError, mbCancel, AMonitor);
}

int InfoDialog(const QString& AHint, int Delay)
{
  return ShowMessageDialog(CenterPos, AHint, Delay, mdtInformation, mbYes, dmActiveForm);
}

int InfoDialogAt(const QPoint& APos, const QString& AHint, TDefaultMonitor AMonitor)
{
  return ShowMessageDialog(APos, AHint, 0, mdtInformation, mbCancel, AMonitor);
}

bool ConfirmDialog(const QString& AHint)
{
  // Only Yes counts; Escape gives mrNo and so false.
  return ShowMessageDialog(CenterPos, AHint, 0, mdtConfirm, mbYes, dmActiveForm) == mrYes;
}

bool ConfirmDialogAt(const QPoint& APos, const QString& AHint, TMsgDlgBtn DefaultButton,
                     TDefaultMonitor AMonitor)
{
  return ShowMessageDialog(APos, AHint, 0, mdtConfirm, DefaultButton, AMonitor) == mrYes;
}

bool RetryDialog(const QString& AHint)
{
  // mbRetry makes Retry the default, so Enter returns true.
  return ShowMessageDialog(CenterPos, AHint, 0, mdtConfirmRetry, mbRetry, dmActiveForm) == mrRetry;
}

int ConfirmYesNoDialog(const QPoint& APos, const QString& AHint, TMsgDlgBtn DefaultButton,
                       TDefaultMonitor AMonitor)
{
  // The raw result: mrYes, mrNo or mrCancel.
  return ShowMessageDialog(APos, AHint, 0, mdtConfirmYesNo, DefaultButton, AMonitor);
}

#include "moc_ShowMessageDlg.cpp"
