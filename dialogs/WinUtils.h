#pragma once

// FormatSafe, the formatting call that never throws, is served to the dialogs
// from here as well; there is one implementation.
#include "common/ExtSysUtils.h"
#include "common/NumberUtils.h"

#include <QFont>
#include <QFontMetrics>
#include <QIcon>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

class QAbstractButton;
class QComboBox;
class QLabel;
class QScreen;
class QWidget;

// The window helpers every form of the suite stands on: where a form opens,
// keeping it inside the work area of its monitor, measuring texts, screen
// points of controls, shutdown with a prompt. Coordinates are the windowing
// system's device-independent pixels: Qt scales them to the monitor, so the
// "pixels per inch" of a monitor here is its logical DPI, 96 at 100 %.
// Everything runs on the GUI thread.

// --- Positions and results shared by every dialog ---

// The position arguments of the dialog wrappers. Any other point is the screen
// position of the form's top-left corner, where a negative X keeps the form's
// current left edge and a negative Y its current top edge. The two centring
// values count only when given exactly: (-5, 100) keeps the left edge.
inline constexpr QPoint CenterPos{-1, -1};      // centred on the main form; the usual default
inline constexpr QPoint ScreenCenterPos{-1, 0}; // centred on the screen
inline constexpr QPoint NoRestorePos{0, -1};    // the text viewer's "keep the saved layout away";
                                                // placed like any other point

// How PlaceFormAt left a form: at a point, or to be centred when it is shown.
enum TFormPosition
{
  fpDesigned,
  fpMainFormCenter,
  fpScreenCenter
};

// The monitor on which a centred form appears: the whole desktop, the primary
// monitor, the main form's or the active form's monitor.
enum TDefaultMonitor
{
  dmDesktop,
  dmPrimary,
  dmMainForm,
  dmActiveForm
};

// The modal results of the suite's dialogs; Execute and the wrappers return
// them as int.
enum TModalResult
{
  mrNone = 0,
  mrOk = 1,
  mrCancel = 2,
  mrAbort = 3,
  mrRetry = 4,
  mrIgnore = 5,
  mrYes = 6,
  mrNo = 7,
  mrAll = 8,
  mrNoToAll = 9,
  mrYesToAll = 10
};

// --- Scaling arithmetic (MulDiv is in NumberUtils) ---

// Logical pixels per inch of Monitor, rounded; 96 without a monitor.
int MonitorPixelsPerInch(const QScreen* Monitor);

// MulDiv(Value, pixels per inch of the monitor of Form / of Monitor, 96).
int ScaleToFormDpi(int Value, const QWidget* Form);
int ScaleToMonitorDpi(int Value, const QScreen* Monitor);

// Qt draws glyphs, icons and item heights at the monitor's scale itself. These
// calls stay for the forms that make them after construction and do nothing.
inline void ScaleGlyphsForDpi(QWidget*, int, int) {}
inline void ScaleButtonGlyph(QWidget*, int, int) {}
inline void ScaleImageListForDpi(QList<QIcon>&, int, int) {}
inline void ScaleComboItemHeights(QWidget*, int, int) {}

// --- Placement ---

// Moves the rectangle (X, Y, Width, Height) into WorkArea with margins of 20
// pixels at the left, right and top and 30 at the bottom, each scaled to
// PixelsPerInch: a rectangle crossing the right edge gets X := right edge -
// Width - margin, one left of the area X := left edge + margin; then the same
// for the bottom and the top. A rectangle already inside is not moved however
// close it is to an edge; one larger than the area ends at the left (top)
// margin, because the left and top tests come last.
void KeepInsideWorkArea(int& X, int& Y, int Width, int Height, const QRect& WorkArea, int PixelsPerInch);

// The same inside the work area of the monitor nearest to (X, Y).
void KeepInsideWorkArea(int& X, int& Y, int Width, int Height);

// What PlaceFormAt makes of APos.
TFormPosition FormPositionOf(const QPoint& APos);

// Where PlaceFormAt puts a form whose frame is Frame for a point that is not a
// centring value: X := APos.x(), or Frame's left when negative; Y likewise from
// the top, minus the frame's height when AAbove; then kept inside WorkArea.
QPoint PlacedFormPos(const QPoint& APos, bool AAbove, const QRect& Frame, const QRect& WorkArea,
                     int PixelsPerInch);

// The top-left corner that centres a frame of Size on Area.
QPoint CenteredFormPos(const QSize& Size, const QRect& Area);

// Places Form for APos. The centring values only mark the form, which is
// centred when it is shown (CenterFormAsPlaced) at the size it has then; any
// other point moves it at once (PlacedFormPos, inside the work area of the
// monitor nearest the point).
void PlaceFormAt(QWidget* Form, const QPoint& APos, bool AAbove);

// Centres Form as its last PlaceFormAt asked: on the main form (the window
// that owns Form, else the active window; on the screen when there is none)
// or on the screen of Monitor. Nothing for a form placed at a point.
void CenterFormAsPlaced(QWidget* Form, TDefaultMonitor Monitor);

// Moves Form into the work area of the monitor nearest its top-left corner.
void KeepFormOnMonitor(QWidget* Form);

// The most room a dialog may take on the work area of its monitor: Percent
// of the area's width (60: wider texts wrap), at most its width less the
// margins KeepInsideWorkArea keeps at the sides; its height less the margins
// at the top and the bottom less the window frame (a title bar of 30 pixels,
// scaled, while the frame is not known yet), so that the height is that of
// Form itself.
QSize DialogSizeLimit(const QWidget* Form, int Percent = 60);

// The size of a program's first window, before the user has sized it: two
// thirds of the work area, or more where its content asks more
// (ContentHint), but never more than the work area less the window's frame
// (Frame: the width and height the frame adds).
QSize FirstWindowSize(const QSize& ContentHint, const QRect& WorkArea, const QSize& Frame);

// Gives Window, a program's main window before it is shown for the first
// time, its FirstWindowSize from ContentHint (by default its size hint) and
// the work area of its screen, and centres it there. While the frame is not
// known yet, borders of 4 and a title bar of 30 pixels, scaled, are allowed
// for.
void SizeFirstWindow(QWidget* Window, const QSize& ContentHint = QSize());

// Frame (a window's frame) fitted into WorkArea: no larger than the area,
// and moved as little as needed to lie wholly inside it.
QRect FitFrameIntoWorkArea(const QRect& Frame, const QRect& WorkArea);

// Gives Window, a program's main window before it is first shown, the client
// size (Size) and the top-left corner of its frame (Place) it had when it
// last closed, fitted into the work area of the screen nearest Place
// (FitFrameIntoWorkArea), so that its title bar and its edges can be
// reached. While the frame is not known yet, borders of 4 and a title bar of
// 30 pixels, scaled, are allowed for. What is not given stays as it is (as
// SizeFirstWindow made it).
void RestoreWindowGeometry(QWidget* Window, const std::optional<QPoint>& Place,
                           const std::optional<QSize>& Size);

// --- Texts ---

// Text with line breaks of any style (CR LF, LF, CR) made CR LF, the breaks
// the text measurement counts.
QString WithCrLf(const QString& Text);

// 1 + the number of CR LF pairs in Text: 1 for an empty text, 2 for "a" CR LF.
int CountTextLines(const QString& Text);

// Width of the widest line of Text, cut at each CR LF (the last line
// included); 0 for an empty text.
int MultiLineTextWidth(const QString& Text, const QFontMetrics& Canvas);
int MultiLineTextWidthOfFont(const QString& Text, const QFont& Font);

// Width of Text taken as one line.
int TextWidthOfFont(const QString& Text, const QFont& Font);

// Width of the widest of Lines; 0 for none.
int StringsWidthOfFont(const QStringList& Lines, const QFont& Font);

// Width: MultiLineTextWidthOfFont; height: CountTextLines times the distance
// from one line to the next, so that the last line is never clipped.
QSize MultiLineTextExtent(const QString& Text, const QFont& Font);

// --- Screen points ---

// The mouse cursor.
QPoint CursorPos();
// The mouse cursor moved by Offset.
QPoint CursorPosOffset(const QPoint& Offset);

// A corner of Control on the screen: its geometry converted through its
// parent; a control without a parent gives its geometry as it is.
// BottomLeftPos of the button that opens a dialog is the usual position
// handed to that dialog.
QPoint TopLeftPos(const QWidget* Control);
QPoint TopRightPos(const QWidget* Control);
QPoint BottomLeftPos(const QWidget* Control);
QPoint BottomRightPos(const QWidget* Control);
// The same corners with Offset added on the screen.
QPoint TopLeftPosOffset(const QWidget* Control, const QPoint& Offset);
QPoint TopRightPosOffset(const QWidget* Control, const QPoint& Offset);
QPoint BottomLeftPosOffset(const QWidget* Control, const QPoint& Offset);
QPoint BottomRightPosOffset(const QWidget* Control, const QPoint& Offset);
// BottomLeftPosOffset with the offset (X, Y).
QPoint BottomLeftPosXY(const QWidget* Control, int X, int Y);

// --- Controls ---

// Sets a tool button down and runs its click: a checkable button ends checked
// (an already checked one is not unchecked), and clicked is emitted once.
void ClickSpeedButton(QAbstractButton* Button);

// Makes every label and every read-only line or text edit below Parent
// reachable with Tab when Value is true (screen-reader users read them that
// way), and takes them out of the Tab order when it is false.
void SetReadOnlyTabStops(QWidget* Parent, bool Value);

// Label shows Shown, a shortened form of Text; when the two differ, Text
// becomes the label's tool tip (never read as markup), so that the whole text
// can still be read.
void ShowShortenedText(QLabel* Label, const QString& Text, const QString& Shown);

// Call before Box's list opens: the list is at most as wide as a dialog may
// be on Box's screen (DialogSizeLimit), longer items are shortened in the
// middle, so the list stays on the screen however long its items are.
void LimitComboPopupWidth(QComboBox* Box);

// Form's width := the right edge of Control inside Form + Margin.
void FitClientWidthTo(QWidget* Form, const QWidget* Control, int Margin);

// --- Shutdown ---

// Flags of ExitWindowsWithPrompt.
inline constexpr std::uint32_t EWX_LOGOFF = 0x00;
inline constexpr std::uint32_t EWX_SHUTDOWN = 0x01;
inline constexpr std::uint32_t EWX_REBOOT = 0x02;
inline constexpr std::uint32_t EWX_FORCE = 0x04;
inline constexpr std::uint32_t EWX_POWEROFF = 0x08;
inline constexpr std::uint32_t EWX_FORCEIFHUNG = 0x10;

// The session manager decides on each request itself, so there is no
// privilege to enable: always true.
bool EnableShutdownPrivilege();

// Asks Prompt with Yes and No when it is not empty (No, Escape and an
// unattended run end with false), then requests through the power backend:
// EWX_REBOOT a restart, EWX_SHUTDOWN or EWX_POWEROFF a power-off, otherwise a
// log-off. The force flags and Reason have no counterpart here. True when the
// request was accepted.
bool ExitWindowsWithPrompt(const QString& Prompt, std::uint32_t Flags, std::uint32_t Reason);

// The same question, then a power-off, or a restart when Reboot is true.
bool ShutdownWithPrompt(const QString& Prompt, bool Reboot, std::uint32_t Reason);

// Asks Prompt with Yes and No in the suite's message box: true for Yes. The
// message box unit (ShowMessageDlg.cpp) provides it, so that these helpers,
// which the dialogs and the message box build on, never include the box.
bool ConfirmShutdownPrompt(const QString& Prompt);

// --- Fitting into the screen ---

// The top-left corner that keeps Rect inside WorkArea with a margin of 50
// pixels scaled to PixelsPerInch: X := the area's right edge - Width - margin
// when Rect reaches beyond that edge, else Rect's left; an X at or left of the
// area's left edge then becomes that edge + margin. Y likewise with the bottom
// and the top. Right and bottom edges are the first coordinates outside.
QPoint FitRectToWorkArea(const QRect& WorkArea, int PixelsPerInch, const QRect& Rect);

// The same inside the work area of Monitor; Rect's corner without a monitor.
QPoint FitRectToWorkArea(const QScreen* Monitor, const QRect& Rect);

// Text shortened to MaxWidth pixels as TextWidth measures it. A text of up to
// 3 UTF-16 code units stays as it is. When its first three characters and
// "..." are already MaxWidth wide or wider, the result is those three and
// "..."; otherwise a text wider than MaxWidth loses characters at its end
// until the rest and "..." fit (are at most MaxWidth wide), and gets "...". A
// surrogate pair is never split.
QString ShortenTextToWidth(const QString& Text, const std::function<int(const QString&)>& TextWidth,
                           int MaxWidth);

// The same measured with Canvas.
QString ShortenTextToWidth(const QString& Text, const QFontMetrics& Canvas, int MaxWidth);
