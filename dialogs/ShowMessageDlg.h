#pragma once

#include "dialogs/TKeldraDialog.h"
#include "dialogs/WinUtils.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

class QLabel;
class QPushButton;
class QTimer;
class TDialogText;

// The suite's message box: every message, warning, error and yes/no question
// goes through it. The box sizes itself to its text, can close itself after a
// delay, and takes its title from the text ("title|message") or its kind.

enum TMsgDialogType
{
  mdtInformation,
  mdtWarning,
  mdtError,
  mdtConfirm,
  mdtConfirmError,
  mdtConfirmRetry,
  mdtConfirmCancel,
  mdtConfirmYesNo,
  mdtCustom
};

// The button kinds a caller names as the default; only mbYes, mbNo and mbRetry
// select a button of the box.
enum TMsgDlgBtn
{
  mbYes,
  mbNo,
  mbOK,
  mbCancel,
  mbAbort,
  mbRetry,
  mbIgnore,
  mbAll,
  mbNoToAll,
  mbYesToAll,
  mbHelp,
  mbClose
};

// --- What a box of each kind shows; plain data, no widgets ---

enum TMsgIcon
{
  miWarning,
  miError,
  miInformation,
  miQuestion,
  miNone
};

enum TMsgGlyph
{
  mgClose,
  mgCancel,
  mgYes,
  mgNo,
  mgRetry
};

struct TMsgButton
{
  const char* Caption; // message id in the domain "dialogs"
  int Result;
  TMsgGlyph Glyph;
};

struct TMsgDialogKind
{
  TMsgIcon Icon;
  const char* DefaultTitle; // message id; "" for mdtCustom
  // Left to right; the last one is the cancel button (Escape clicks it).
  QList<TMsgButton> Buttons;
  // Index into Buttons of the button Enter clicks; -1: Enter does nothing.
  int DefaultIndex;
  // The result of Escape, of a timer tick, and of an unattended run: the
  // cancel button's, mrCancel for a box without buttons.
  int CancelResult;
};

// The kind table: one button "&Close" (mrCancel, always the default) for
// information, warning and error; "&Yes"/"&No" (mrYes, mrNo) for mdtConfirm;
// "&Yes"/"Cancel" (mrOk, mrCancel) for mdtConfirmError; "&Retry"/"Cancel"
// (mrRetry, mrCancel) for mdtConfirmRetry; "&Yes"/"Cancel" (mrYes, mrCancel)
// for mdtConfirmCancel; "&Yes"/"&No"/"Cancel" for mdtConfirmYesNo; none for
// mdtCustom. In the kinds with more buttons, only the button DefaultButton
// names (mbYes: "&Yes", mbNo: "&No", mbRetry: "&Retry") is the default.
TMsgDialogKind MsgDialogKind(TMsgDialogType DlgType, TMsgDlgBtn DefaultButton);

// AHint is "title|message" (cut at the first "|"; later ones stay in the
// message) or the message alone, which leaves Title empty.
void SplitMessageHint(const QString& AHint, QString& Title, QString& Message);

// The title a box shows: Title, or the kind's default title (translated) when
// Title is empty.
QString MsgDialogTitle(const QString& Title, TMsgDialogType DlgType);

// Milliseconds after which the box closes itself; 0: it does not. A box closes
// itself when Delay > 0 (after Delay seconds) or when it is mdtCustom (after
// 2000 ms + 120 ms per UTF-16 code unit of Message). A negative Delay counts
// as 0.
int AutoCloseInterval(TMsgDialogType DlgType, int Delay, const QString& Message);

// The widths the three button slots need (left, centre, close) and their
// height: the designed sizes, or what the buttons' texts need where that is
// more.
struct TMsgButtonSizes
{
  int Left = 87;
  int Center = 87;
  int Close = 112;
  int Height = 32;
};

// The client area and the places of the icon, the text and the three button
// slots (left, centre, close; right-aligned) for a text of TextExtent (the
// text wrapped and limited as it is shown). A box of mdtCustom, which shows
// neither icon nor buttons, has no room for them: its text starts at the
// left margin and no button row follows.
struct TMsgDialogGeometry
{
  QSize Client;
  QRect Icon;
  QRect Info;
  QRect Left;
  QRect Center;
  QRect Close;
};
TMsgDialogGeometry MsgDialogGeometry(TMsgDialogType DlgType, const QSize& TextExtent,
                                     const TMsgButtonSizes& Buttons = {});

// The most room the text of a box may take when the box may be Limit large.
QSize MsgTextLimit(TMsgDialogType DlgType, const QSize& Limit, const TMsgButtonSizes& Buttons = {});

// --- The form ---

class TShowMsgDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TShowMsgDialog(QWidget* Parent = nullptr);

  // Shows the box modally and returns its modal result; an empty AHint shows
  // nothing and returns mrNone. Delay: seconds before the box closes itself
  // (0: never). AMonitor: where a centred box appears.
  int Execute(const QPoint& APos, const QString& AHint, int Delay, TMsgDialogType DlgType,
              TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor);

protected:
  void FormShow() override;
  // While the box closes itself, any key closes it at once; F11 closes any box.
  bool PreviewKey(QKeyEvent* Event) override;

private:
  QLabel* imgIcon;
  TDialogText* stInfo;
  QPushButton* btLeft;
  QPushButton* btCenter;
  QPushButton* btClose;
  QTimer* Timer;
  QString FMessage;
  TMsgDialogType FDlgType = mdtInformation;
  bool FAutoClose = false;
};

// --- Wrappers ---
//
// Each answers through AnswerWithoutDialog first (unattended: the text goes to
// stderr and the log, the result is the kind's CancelResult), then shows a box
// of its own. The short forms centre the box on the main form and use the
// active form's monitor. An empty AHint shows nothing and gives mrNone (false).

int ShowMessageDialog(const QPoint& APos, const QString& AHint, int Delay, TMsgDialogType DlgType,
                      TMsgDlgBtn DefaultButton, TDefaultMonitor AMonitor);
int MessageDialog(const QString& AHint, TMsgDialogType DlgType);
int ErrorDialog(const QString& AHint, int Delay = 0);
int ErrorDialogAt(const QPoint& APos, const QString& AHint, TDefaultMonitor AMonitor);
int InfoDialog(const QString& AHint, int Delay = 0);
int InfoDialogAt(const QPoint& APos, const QString& AHint, TDefaultMonitor AMonitor);
// True when the answer is "&Yes"; Enter answers Yes, Escape No.
bool ConfirmDialog(const QString& AHint);
bool ConfirmDialogAt(const QPoint& APos, const QString& AHint, TMsgDlgBtn DefaultButton,
                     TDefaultMonitor AMonitor);
// True when the answer is "&Retry", the default button (Enter).
bool RetryDialog(const QString& AHint);
// The modal result of a box with "&Yes", "&No" and "Cancel" (mrYes, mrNo,
// mrCancel); Enter clicks the button DefaultButton names (mbYes or mbNo, else
// none), Escape and an unattended run give mrCancel.
int ConfirmYesNoDialog(const QPoint& APos, const QString& AHint, TMsgDlgBtn DefaultButton,
                       TDefaultMonitor AMonitor);
