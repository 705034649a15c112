/*
 * Places, sizes and measures windows on the screens Qt reports, and wraps the power backend's
 * shutdown calls. Forms are placed in two steps: PlaceFormAt, called before showing, stores the
 * centring mode in a dynamic property and moves a form with an explicit position into a work area;
 * after the form has sized itself, CenterFormAsPlaced reads that property and centres it on its
 * main form or a monitor, and KeepFormOnMonitor pulls it back inside. KeepInsideWorkArea keeps
 * margins designed at 96 DPI, scaled to the monitor. The remaining helpers size first or restored
 * windows, measure CR LF text, and shorten text with "...".
 */
#include "dialogs/WinUtils.h"

#include "base/power/TPowerBackend.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <memory>

namespace {

// The dynamic property in which PlaceFormAt leaves the centring mode for the
// show handler.
constexpr const char* FormPositionProperty = "keldraFormPosition";

// Scales a margin designed for 96 pixels per inch to the monitor's density; at 96 DPI it stays
// unchanged.
int ScaledMargin(int Margin, int PixelsPerInch)
{
  return MulDiv(Margin, PixelsPerInch, 96);
}

// Squared distance from Point to the nearest point of Rect (0 inside).
qint64 DistanceToRect(const QPoint& Point, const QRect& Rect)
{
  // 64-bit values keep the squares from overflowing on large virtual desktops. Example: point
  // (0,0) and a rect with left 10 and top 5 give Dx 10, Dy 5, result 125.
  const qint64 Dx = Point.x() < Rect.left()    ? Rect.left() - Point.x()
                    : Point.x() > Rect.right() ? Point.x() - Rect.right()
                                               : 0;
  const qint64 Dy = Point.y() < Rect.top()      ? Rect.top() - Point.y()
                    : Point.y() > Rect.bottom() ? Point.y() - Rect.bottom()
                                                : 0;
  return Dx * Dx + Dy * Dy;
}

QScreen* ScreenNearest(const QPoint& Point)
{
  // Starts from the primary screen, so it is returned (possibly null) when no screen is listed; on
  // equal distances the earlier screen wins.
  QScreen* Best = QGuiApplication::primaryScreen();
  qint64 BestDistance = std::numeric_limits<qint64>::max();
  for (QScreen* Screen : QGuiApplication::screens()) {
    const qint64 Distance = DistanceToRect(Point, Screen->geometry());
    if (Distance < BestDistance) {
      Best = Screen;
      BestDistance = Distance;
    }
  }
  return Best;
}

// The window that stands for the main form of a dialog: its owner's window,
// else the active window; nullptr when neither is shown.
QWidget* MainFormOf(const QWidget* Form)
{
  // An owner counts only while its window is visible; otherwise the active window stands in,
  // unless that is the form itself.
  if (QWidget* Owner = Form->parentWidget())
    if (Owner->window()->isVisible())
      return Owner->window();
  QWidget* Active = QApplication::activeWindow();
  return Active && Active != Form && Active->isVisible() ? Active : nullptr;
}

QRect CentringArea(const QWidget* Form, TDefaultMonitor Monitor)
{
  QScreen* Screen = nullptr;
  // dmDesktop centres on the whole virtual desktop; dmPrimary uses the primary screen's work area;
  // the other two use the screen of the main or active form, falling back to the primary screen.
  // An empty rect means no screen was found.
  switch (Monitor) {
  case dmDesktop:
    if (QScreen* Primary = QGuiApplication::primaryScreen())
      return Primary->availableVirtualGeometry();
    return {};
  case dmPrimary:
    break;
  case dmMainForm:
  case dmActiveForm:
    if (QWidget* Other = Monitor == dmMainForm ? MainFormOf(Form) : QApplication::activeWindow())
      Screen = Other->screen();
    break;
  }
  if (!Screen)
    Screen = QGuiApplication::primaryScreen();
  return Screen ? Screen->availableGeometry() : QRect();
}

QPoint OnScreen(const QWidget* Control, const QPoint& Corner)
{
  const QWidget* Parent = Control->parentWidget();
  // A child's pos is relative to its parent and must be mapped; a window's pos is already global.
  return Parent && !Control->isWindow() ? Parent->mapToGlobal(Corner) : Corner;
}

// The corner PlaceFormAt asks for, before it is kept inside a work area.
QPoint RequestedFormPos(const QPoint& APos, bool AAbove, const QRect& Frame)
{
  // A negative coordinate keeps the form's current one. Example: APos (-1, 200) with AAbove and a
  // frame 300 high keeps X and gives Y -100, so the form's bottom lands at 200.
  const int X = APos.x() < 0 ? Frame.x() : APos.x();
  const int Y = APos.y() < 0 ? Frame.y() : APos.y();
  return {X, AAbove ? Y - Frame.height() : Y};
}

bool AskBeforeShutdown(const QString& Prompt)
{
  // An empty prompt means no question is asked.
  return Prompt.isEmpty() || ConfirmShutdownPrompt(Prompt);
}

// Length, one less when that would end the text in the middle of a surrogate
// pair.
qsizetype WholeLength(const QString& Text, qsizetype Length)
{
  // Example: Length 3 with a high surrogate at index 2 gives 2, keeping the pair together.
  return Length > 0 && Text.at(Length - 1).isHighSurrogate() ? Length - 1 : Length;
}

} // namespace

int MonitorPixelsPerInch(const QScreen* Monitor)
{
  // Falls back to 96 when there is no monitor.
  return Monitor ? qRound(Monitor->logicalDotsPerInch()) : 96;
}

int ScaleToFormDpi(int Value, const QWidget* Form)
{
  return MulDiv(Value, MonitorPixelsPerInch(Form ? Form->screen() : QGuiApplication::primaryScreen()), 96);
}

int ScaleToMonitorDpi(int Value, const QScreen* Monitor)
{
  return MulDiv(Value, MonitorPixelsPerInch(Monitor), 96);
}

void KeepInsideWorkArea(int& X, int& Y, int Width, int Height, const QRect& WorkArea, int PixelsPerInch)
{
  // Right and bottom are the first coordinates outside the area.
  const int Left = WorkArea.x();
  const int Top = WorkArea.y();
  const int Right = WorkArea.x() + WorkArea.width();
  const int Bottom = WorkArea.y() + WorkArea.height();
  // The left and top checks run last, so they win when the form is larger than the area. Example:
  // area x 0, width 1920, Width 400, X 1700 at 96 DPI: 2100 > 1920 moves X to 1920 - 400 - 20 =
  // 1500.
  if (X + Width > Right)
    X = Right - Width - ScaledMargin(20, PixelsPerInch);
  if (X < Left)
    X = Left + ScaledMargin(20, PixelsPerInch);
  if (Y + Height > Bottom)
    Y = Bottom - Height - ScaledMargin(30, PixelsPerInch);
  if (Y < Top)
    Y = Top + ScaledMargin(20, PixelsPerInch);
}

void KeepInsideWorkArea(int& X, int& Y, int Width, int Height)
{
  // Uses the screen nearest the requested corner; with no screen X and Y stay as they are.
  const QScreen* Screen = ScreenNearest(QPoint(X, Y));
  if (!Screen)
    return;
  KeepInsideWorkArea(X, Y, Width, Height, Screen->availableGeometry(), MonitorPixelsPerInch(Screen));
}

TFormPosition FormPositionOf(const QPoint& APos)
{
  // Only exact matches of the two sentinel points select centring; any other point is an explicit
  // position.
  if (APos == ScreenCenterPos)
    return fpScreenCenter;
  if (APos == CenterPos)
    return fpMainFormCenter;
  return fpDesigned;
}

QPoint PlacedFormPos(const QPoint& APos, bool AAbove, const QRect& Frame, const QRect& WorkArea,
                     int PixelsPerInch)
{
  // A variant that needs no live screen, given the work area and density directly.
  const QPoint Requested = RequestedFormPos(APos, AAbove, Frame);
  int X = Requested.x();
  int Y = Requested.y();
  KeepInsideWorkArea(X, Y, Frame.width(), Frame.height(), WorkArea, PixelsPerInch);
  return {X, Y};
}

QPoint CenteredFormPos(const QSize& Size, const QRect& Area)
{
  // Example: a 400x300 form in area (0,0,1920,1080) goes to (760,390). A form larger than the area
  // gets an offset before the area's corner.
  return {Area.x() + (Area.width() - Size.width()) / 2, Area.y() + (Area.height() - Size.height()) / 2};
}

void PlaceFormAt(QWidget* Form, const QPoint& APos, bool AAbove)
{
  const TFormPosition Position = FormPositionOf(APos);
  // The property is written on every call, so a later call replaces an earlier centring mode.
  // Centred forms are not moved here, because their size is only known once shown.
  Form->setProperty(FormPositionProperty, int(Position));
  if (Position != fpDesigned)
    return;
  const QRect Frame = Form->frameGeometry();
  const QPoint Requested = RequestedFormPos(APos, AAbove, Frame);
  int X = Requested.x();
  int Y = Requested.y();
  KeepInsideWorkArea(X, Y, Frame.width(), Frame.height());
  Form->move(X, Y);
}

void CenterFormAsPlaced(QWidget* Form, TDefaultMonitor Monitor)
{
  const TFormPosition Position = TFormPosition(Form->property(FormPositionProperty).toInt());
  if (Position == fpDesigned)
    return;
  const QSize Size = Form->frameGeometry().size();
  QRect Area;
  // With no visible main form, or one with an empty frame, the form falls back to the monitor
  // area.
  if (Position == fpMainFormCenter)
    if (const QWidget* Main = MainFormOf(Form))
      Area = Main->frameGeometry();
  if (Area.isEmpty())
    Area = CentringArea(Form, Monitor);
  if (!Area.isEmpty())
    Form->move(CenteredFormPos(Size, Area));
}

void KeepFormOnMonitor(QWidget* Form)
{
  const QRect Frame = Form->frameGeometry();
  int X = Frame.x();
  int Y = Frame.y();
  KeepInsideWorkArea(X, Y, Frame.width(), Frame.height());
  // The form moves only when the coordinates changed.
  if (X != Frame.x() || Y != Frame.y())
    Form->move(X, Y);
}

QSize DialogSizeLimit(const QWidget* Form, int Percent)
{
  const QScreen* Screen = Form->screen();
  if (!Screen)
    Screen = QGuiApplication::primaryScreen();
  if (!Screen)
    return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX};
  const QRect Area = Screen->availableGeometry();
  const int Dpi = MonitorPixelsPerInch(Screen);
  // The few pixels of the frame at the sides go into the side margins.
  const int FrameHeight = std::max(Form->frameGeometry().height() - Form->height(), ScaledMargin(30, Dpi));
  // Example: a 1920x1080 work area at 96 DPI, Percent 100 and no known frame give a width of
  // min(1920, 1880) = 1880 and a height of 1080 - 20 - 30 - 30 = 1000.
  return {std::min(MulDiv(Area.width(), Percent, 100), Area.width() - 2 * ScaledMargin(20, Dpi)),
          Area.height() - ScaledMargin(20, Dpi) - ScaledMargin(30, Dpi) - FrameHeight};
}

QSize FirstWindowSize(const QSize& ContentHint, const QRect& WorkArea, const QSize& Frame)
{
  const QSize TwoThirds(WorkArea.width() * 2 / 3, WorkArea.height() * 2 / 3);
  // Example: a 300x200 hint in a 1920x1080 area with an 8x34 frame grows to 1280x720, which
  // already fits within 1912x1046.
  return ContentHint.expandedTo(TwoThirds).boundedTo(WorkArea.size() - Frame);
}

namespace {

// What Window's frame adds to its size on Screen. Before the window is shown
// its frame is not known: borders of 4 and a title bar of 30 pixels are
// allowed for.
QSize FrameAllowance(const QWidget* Window, const QScreen* Screen)
{
  const int Dpi = MonitorPixelsPerInch(Screen);
  // Before the window is shown, its frame geometry equals its geometry, so Known is zero and the
  // allowance applies.
  const QSize Known = Window->frameGeometry().size() - Window->size();
  return {std::max(Known.width(), 2 * ScaledMargin(4, Dpi)),
          std::max(Known.height(), ScaledMargin(30, Dpi) + ScaledMargin(4, Dpi))};
}

} // namespace

void SizeFirstWindow(QWidget* Window, const QSize& ContentHint)
{
  const QScreen* Screen = Window->screen() ? Window->screen() : QGuiApplication::primaryScreen();
  if (!Screen)
    return;
  const QRect Area = Screen->availableGeometry();
  const QSize Frame = FrameAllowance(Window, Screen);
  Window->resize(FirstWindowSize(ContentHint.isValid() ? ContentHint : Window->sizeHint(), Area, Frame));
  // The whole frame is centred, not just the client area.
  Window->move(CenteredFormPos(Window->size() + Frame, Area));
}

QRect FitFrameIntoWorkArea(const QRect& Frame, const QRect& WorkArea)
{
  // The size is bounded first, so each clamp's upper bound never falls below its lower bound, as
  // std::clamp requires.
  const QSize Size = Frame.size().boundedTo(WorkArea.size());
  const int X = std::clamp(Frame.x(), WorkArea.x(), WorkArea.x() + WorkArea.width() - Size.width());
  const int Y = std::clamp(Frame.y(), WorkArea.y(), WorkArea.y() + WorkArea.height() - Size.height());
  return {QPoint(X, Y), Size};
}

void RestoreWindowGeometry(QWidget* Window, const std::optional<QPoint>& Place,
                           const std::optional<QSize>& Size)
{
  // Without a stored place the current position is used; without a valid stored size, the current
  // size.
  const QPoint Corner = Place ? *Place : Window->pos();
  const QScreen* Screen = ScreenNearest(Corner);
  if (!Screen)
    return;
  const QSize Frame = FrameAllowance(Window, Screen);
  const QSize Client = Size && Size->isValid() ? *Size : Window->size();
  const QRect Fitted = FitFrameIntoWorkArea(QRect(Corner, Client + Frame), Screen->availableGeometry());
  // The fitted rect includes the frame, so the allowance is subtracted back to get the client
  // size.
  Window->resize(Fitted.size() - Frame);
  Window->move(Fitted.topLeft());
}

QString WithCrLf(const QString& Text)
{
  QString Result = Text;
  // Every break is first normalized to LF (CR LF, then a lone CR), then turned into CR LF.
  // Example: "a\rb\nc" becomes "a\r\nb\r\nc".
  Result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  Result.replace(u'\r', u'\n');
  Result.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return Result;
}

int CountTextLines(const QString& Text)
{
  // Counts only CR LF breaks, as WithCrLf produces; an empty text counts as one line.
  return 1 + int(Text.count(QStringLiteral("\r\n")));
}

int MultiLineTextWidth(const QString& Text, const QFontMetrics& Canvas)
{
  int Width = 0;
  for (const QString& Line : Text.split(QStringLiteral("\r\n")))
    Width = std::max(Width, Canvas.horizontalAdvance(Line));
  return Width;
}

int MultiLineTextWidthOfFont(const QString& Text, const QFont& Font)
{
  return MultiLineTextWidth(Text, QFontMetrics(Font));
}

int TextWidthOfFont(const QString& Text, const QFont& Font)
{
  return QFontMetrics(Font).horizontalAdvance(Text);
}

int StringsWidthOfFont(const QStringList& Lines, const QFont& Font)
{
  const QFontMetrics Metrics(Font);
  int Width = 0;
  for (const QString& Line : Lines)
    Width = std::max(Width, Metrics.horizontalAdvance(Line));
  return Width;
}

QSize MultiLineTextExtent(const QString& Text, const QFont& Font)
{
  const QFontMetrics Metrics(Font);
  // The height is one line spacing per line, with no extra leading.
  return {MultiLineTextWidth(Text, Metrics), CountTextLines(Text) * Metrics.lineSpacing()};
}

QPoint CursorPos()
{
  return QCursor::pos();
}

QPoint CursorPosOffset(const QPoint& Offset)
{
  return CursorPos() + Offset;
}

QPoint TopLeftPos(const QWidget* Control)
{
  return OnScreen(Control, Control->pos());
}

QPoint TopRightPos(const QWidget* Control)
{
  return OnScreen(Control, Control->pos() + QPoint(Control->width(), 0));
}

QPoint BottomLeftPos(const QWidget* Control)
{
  return OnScreen(Control, Control->pos() + QPoint(0, Control->height()));
}

QPoint BottomRightPos(const QWidget* Control)
{
  return OnScreen(Control, Control->pos() + QPoint(Control->width(), Control->height()));
}

QPoint TopLeftPosOffset(const QWidget* Control, const QPoint& Offset)
{
  return TopLeftPos(Control) + Offset;
}

QPoint TopRightPosOffset(const QWidget* Control, const QPoint& Offset)
{
  return TopRightPos(Control) + Offset;
}

QPoint BottomLeftPosOffset(const QWidget* Control, const QPoint& Offset)
{
  return BottomLeftPos(Control) + Offset;
}

QPoint BottomRightPosOffset(const QWidget* Control, const QPoint& Offset)
{
  return BottomRightPos(Control) + Offset;
}

QPoint BottomLeftPosXY(const QWidget* Control, int X, int Y)
{
  return BottomLeftPos(Control) + QPoint(X, Y);
}

void ClickSpeedButton(QAbstractButton* Button)
{
  // Calling click() on a checked checkable button would uncheck it; emitting clicked(true) runs
  // the handlers and keeps it checked.
  if (Button->isCheckable() && Button->isChecked())
    Q_EMIT Button->clicked(true);
  else
    Button->click();
}

void SetReadOnlyTabStops(QWidget* Parent, bool Value)
{
  for (QWidget* Child : Parent->findChildren<QWidget*>()) {
    // Labels get a Tab stop only when Value is set, and never click focus otherwise.
    if (qobject_cast<QLabel*>(Child)) {
      Child->setFocusPolicy(Value ? Qt::TabFocus : Qt::NoFocus);
      continue;
    }
    bool ReadOnly = false;
    // Editable edits and all other widgets keep their focus policy; only read-only ones switch
    // between a Tab stop and click focus.
    if (const auto* Edit = qobject_cast<QLineEdit*>(Child))
      ReadOnly = Edit->isReadOnly();
    else if (const auto* Memo = qobject_cast<QPlainTextEdit*>(Child))
      ReadOnly = Memo->isReadOnly();
    else if (const auto* Rich = qobject_cast<QTextEdit*>(Child))
      ReadOnly = Rich->isReadOnly();
    if (ReadOnly)
      Child->setFocusPolicy(Value ? Qt::StrongFocus : Qt::ClickFocus);
  }
}

void ShowShortenedText(QLabel* Label, const QString& Text, const QString& Shown)
{
  Label->setText(Shown);
  // A tool tip that looks like markup would be shown as markup: a file name
  // must be shown as it is.
  const QString Tip = Qt::mightBeRichText(Text) ? QStringLiteral("<p>") + Text.toHtmlEscaped() : Text;
  Label->setToolTip(Shown == Text ? QString() : Tip);
}

void LimitComboPopupWidth(QComboBox* Box)
{
  // The list's window is its container, which the combo box sizes with
  // setGeometry and so within its maximum size.
  QAbstractItemView* List = Box->view();
  List->setTextElideMode(Qt::ElideMiddle);
  // The popup may still be as wide as the combo box itself when the box is wider than the dialog
  // limit.
  List->window()->setMaximumWidth(std::max(DialogSizeLimit(Box).width(), Box->width()));
}

void FitClientWidthTo(QWidget* Form, const QWidget* Control, int Margin)
{
  // The form's width becomes the control's right edge in form coordinates plus Margin; its height
  // is kept.
  const int Right = Control->mapTo(Form, QPoint(Control->width(), 0)).x();
  Form->resize(Right + Margin, Form->height());
}

bool EnableShutdownPrivilege()
{
  return true;
}

bool ExitWindowsWithPrompt(const QString& Prompt, std::uint32_t Flags, std::uint32_t)
{
  if (!AskBeforeShutdown(Prompt) || !EnableShutdownPrivilege())
    return false;
  const std::unique_ptr<TPowerBackend> Backend = CreatePowerBackend();
  // A reboot flag wins over shutdown or power off; with neither flag the session is logged off.
  // The last parameter is not used.
  if (Flags & EWX_REBOOT)
    return Backend->Reboot().Ok;
  if (Flags & (EWX_SHUTDOWN | EWX_POWEROFF))
    return Backend->PowerOff().Ok;
  return Backend->LogOff().Ok;
}

bool ShutdownWithPrompt(const QString& Prompt, bool Reboot, std::uint32_t)
{
  if (!AskBeforeShutdown(Prompt) || !EnableShutdownPrivilege())
    return false;
  const std::unique_ptr<TPowerBackend> Backend = CreatePowerBackend();
  return Reboot ? Backend->Reboot().Ok : Backend->PowerOff().Ok;
}

QPoint FitRectToWorkArea(const QRect& WorkArea, int PixelsPerInch, const QRect& Rect)
{
  // Example at 96 DPI: a rect at x 1800, 300 wide, in a 1920-wide area starting at 0 moves to 1920
  // - 300 - 50 = 1570. Because the test uses <=, a rect starting exactly at the area's left edge
  // is also pushed in by the margin.
  const int Margin = ScaledMargin(50, PixelsPerInch);
  const int Right = WorkArea.x() + WorkArea.width();
  const int Bottom = WorkArea.y() + WorkArea.height();
  int X = Rect.x() + Rect.width() > Right ? Right - Rect.width() - Margin : Rect.x();
  if (X <= WorkArea.x())
    X = WorkArea.x() + Margin;
  int Y = Rect.y() + Rect.height() > Bottom ? Bottom - Rect.height() - Margin : Rect.y();
  if (Y <= WorkArea.y())
    Y = WorkArea.y() + Margin;
  return {X, Y};
}

QPoint FitRectToWorkArea(const QScreen* Monitor, const QRect& Rect)
{
  // Without a monitor the rect's corner is returned unchanged.
  if (!Monitor)
    return Rect.topLeft();
  return FitRectToWorkArea(Monitor->availableGeometry(), MonitorPixelsPerInch(Monitor), Rect);
}

QString ShortenTextToWidth(const QString& Text, const std::function<int(const QString&)>& TextWidth,
                           int MaxWidth)
{
  static const QString Dots = QStringLiteral("...");
  // Texts of up to three units are returned whole.
  if (Text.size() <= 3)
    return Text;
  const QString Head = Text.left(WholeLength(Text, 3));
  // When even the head with dots is too wide, that is still returned, so the result may exceed
  // MaxWidth.
  if (TextWidth(Head + Dots) >= MaxWidth)
    return Head + Dots;
  if (TextWidth(Text) <= MaxWidth)
    return Text;
  // The head alone fits, so the loop ends at the latest when only it is left.
  qsizetype Length = Text.size();
  // Each step drops one unit, or two when that would split a surrogate pair.
  do
    Length = WholeLength(Text, Length - 1);
  while (TextWidth(Text.left(Length) + Dots) > MaxWidth);
  return Text.left(Length) + Dots;
}

QString ShortenTextToWidth(const QString& Text, const QFontMetrics& Canvas, int MaxWidth)
{
  return ShortenTextToWidth(
      Text, [&Canvas](const QString& Piece) { return Canvas.horizontalAdvance(Piece); }, MaxWidth);
}
