#pragma once

#include "common/Translate.h"
#include "dialogs/WinUtils.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPointer>
#include <QString>
#include <QTextEdit>

#include <functional>
#include <initializer_list>

class QAbstractButton;
class QKeyEvent;
class QPushButton;

// The texts of the shared dialogs live in the domain "dialogs".
inline QString DialogsText(const char* MsgId)
{
  return TranslateText("dialogs", MsgId);
}

// A text a form is built with, in English and marked for the template of the
// form's domain ("dialogs" here): TranslateForm, or TranslateWidgetTexts with
// another domain, translates the form's texts at the end of its constructor.
inline QString FormText(const char* MsgId)
{
  return QString::fromUtf8(MsgId);
}

// Translates the window title, tool tips, what's-this texts, names for screen
// readers, label and button texts, group-box titles, placeholder texts and
// tab texts of Root and every widget below it, each taken as a message id of
// Domain. Call it once per form: a second call would look the translations up
// again.
void TranslateWidgetTexts(QWidget* Root, const char* Domain);

// --- Unattended runs and tests ---

// True when no dialog may wait for an answer: the session ends (a signal of
// SessionEndSignals came, common/StopSignals.h), or the program lost its
// display (DisplayLost, common/InitProg.h); KELDRA_NONINTERACTIVE is set
// to anything but "" or "0"; or there is no QApplication; or the platform is a
// real display platform (not "offscreen" or "minimal") and neither DISPLAY nor
// WAYLAND_DISPLAY is set. The offscreen platform alone does not count, so
// tests that clear KELDRA_NONINTERACTIVE can drive dialogs with keys.
bool IsNonInteractive();

// Receives the text of every dialog answered unattended, besides stderr; an
// empty function leaves stderr alone.
void SetNonInteractiveLog(std::function<void(const QString&)> Log);

// Answers a dialog in place of the user: the dialog is not created and its
// wrapper returns Result as its modal result. Answers queue up: each call
// answers one dialog, in the order the dialogs ask. Meant for tests, which
// queue the answers before the code that asks; a test that installs a
// SetNonInteractiveLog sees every dialog no queued answer was meant for.
void SetNextAnswer(int Result);
// Queues mrOk with Password for a password question. A dialog that is not a
// password question does not take it (it answers as if nothing were queued),
// so a question the test did not expect shows up in the log.
void SetNextPasswordAnswer(const QString& Password);
// The queued answers not taken yet.
int PendingAnswers();
// Receives the text of every dialog a queued answer was taken by, as an
// unattended run would log it (a password never); an empty function drops
// them. Tests see there which questions were asked.
void SetQueuedAnswerLog(std::function<void(const QString&)> Log);
// Drops every queued answer, wiping the passwords.
void ClearAnswers();

// What every dialog wrapper calls before it creates its form. True when the
// form must not be shown, Result then holding the answer: the first queued
// one (taken), else, when IsNonInteractive, UnattendedResult (the cancel or
// default result of the dialog) after Text went to stderr and to the log.
// False otherwise, Result untouched.
bool AnswerWithoutDialog(const QString& Text, int UnattendedResult, int& Result);
// The same for a password question, whose unattended answer is mrCancel: a
// queued password answer gives mrOk and sets Password.
bool AnswerPasswordWithoutDialog(const QString& Text, int& Result, QString& Password);

// What an unattended run logs of a dialog: "Title: Text". A dialog without a
// title is named by the program: its display name (ProgramVersionInfo), else
// its file name; Text alone when neither is known.
QString UnattendedText(const QString& Title, const QString& Text);

// The window that owns a dialog about to open: the active window, or none.
QWidget* DialogParent();

// --- A dialog's text ---

// The text of a message, a prompt or a description, as desktop users expect
// it: shown as it is (never read as markup), wrapped at blanks and after '/'
// (anywhere inside a word longer than a line), selectable with the mouse and
// copied with Ctrl+C or the context menu, no Tab stop, and scrolled when it
// is taller than the room it may take. Its size hint is the width of its
// longest line within [MinWidth, MaxWidth] and the height of the text wrapped
// to that width, at most MaxHeight (a vertical scroll bar then takes its
// place beside the text, within MaxWidth).
class TDialogText : public QTextEdit
{
  Q_OBJECT

public:
  explicit TDialogText(QWidget* Parent = nullptr);

  // Lines may be broken by CR LF, LF or CR.
  void SetText(const QString& Text);
  // The text with LF line breaks.
  QString Text() const;

  void SetLimits(int MinWidth, int MaxWidth, int MaxHeight);

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int Width) const override;

protected:
  void resizeEvent(QResizeEvent* Event) override;

private:
  // The height of the text wrapped to Width pixels of the widget, unlimited.
  int TextHeight(int Width) const;
  // The scroll bar only where the text wrapped to the whole width is taller
  // than the widget.
  void UpdateScrollBar();

  int FMinWidth = 0;
  int FMaxWidth = QWIDGETSIZE_MAX;
  int FMaxHeight = QWIDGETSIZE_MAX;
};

// Shows Hint as F11 does: in the suite's message box without buttons, which
// closes itself. The message box unit (ShowMessageDlg.cpp) provides it, so
// that this base never includes the box that derives from it.
void ShowHintMessage(const QString& Hint);

// --- The base of every form of the shared dialogs ---

// A row of buttons aligned right, in the order given.
QHBoxLayout* ButtonRow(std::initializer_list<QWidget*> Buttons);

// Carries the conventions every form follows:
// - PlaceFormAt(this, APos, false) at the start of Execute places it; when it
//   is shown, FormShow runs (the form sizes itself there, within
//   DialogSizeLimit), a form lower than its layout needs at its width (text
//   that wraps) grows, then a form still larger than the work area is made
//   to fit, centred if PlaceFormAt asked for it (on the DefaultMonitor) and
//   kept on its monitor;
// - the focus starts where the form put it; when that is nowhere or on no Tab
//   stop, on the first input (a Tab stop that is not a button), else the
//   default button, else the cancel button. Labels take no focus and
//   read-only texts no Tab stop, unless a screen reader is active
//   (SetReadOnlyTabStops with ScreenReaderFlag);
// - buttons act like the suite's: Enter clicks the focused push button, else
//   the default button (none: Enter does nothing), and Escape the cancel
//   button (none: Escape does nothing); a focused push button looks like the
//   default button, since Enter clicks it, and the default button looks so
//   again once the focus leaves the buttons; a button given a modal result
//   closes the form with it; the close box gives mrCancel;
// - in a group of exclusive radio buttons only the checked one is a Tab stop
//   (all of them while none is checked), so Tab enters the group at the
//   choice made and the arrow keys change it;
// - every key pressed in the form passes PreviewKey before its control; F11
//   shows the hint (tool tip, else what's-this text) of the focused control in
//   a message box without buttons that closes itself;
// - the constructor of a form ends with TranslateForm.
//
// A form pairs Execute (APos, ...) with a free wrapper function that answers
// through AnswerWithoutDialog first, then creates the form with DialogParent,
// runs Execute and deletes it (guarded by a QPointer: the owner may go first).
class TKeldraDialog : public QDialog
{
  Q_OBJECT

public:
  explicit TKeldraDialog(QWidget* Parent = nullptr);

  // The monitor on which the form is centred; dmActiveForm at first.
  void SetDefaultMonitor(TDefaultMonitor Monitor) { FDefaultMonitor = Monitor; }
  TDefaultMonitor DefaultMonitor() const { return FDefaultMonitor; }

  // A click on Button closes the form with Result; mrNone: the click leaves it
  // open. May be called again to change the result.
  void SetModalResult(QAbstractButton* Button, int Result);

  // The button Enter clicks while no push button has the focus, and the one
  // Escape clicks; nullptr for none. A hidden or disabled button is not
  // clicked.
  void SetDefaultButton(QPushButton* Button);
  void SetCancelButton(QPushButton* Button);

  // Makes the form's OK and Cancel buttons, named "OKBtn" and "CancelBtn" and
  // children of Parent (the form when null): OK closes the form with mrOk and
  // is the default button, Cancel closes it with mrCancel and is the cancel
  // button.
  void MakeOkCancel(QPushButton*& Ok, QPushButton*& Cancel, const QString& OkText, const QString& CancelText,
                    QWidget* Parent = nullptr);

  // The close box, and QDialog's own reject, close the form with mrCancel.
  void reject() override;

protected:
  // Translates the form's texts in the domain "dialogs".
  void TranslateForm();

  // The show handler: sizes and fills that depend on the form being shown.
  virtual void FormShow() {}

  // Sees each key pressed in the form before the focused control does; true
  // consumes it. A key nobody consumes travels up to the form and passes here
  // again on the way, so consume what you act on. The base handles F11.
  virtual bool PreviewKey(QKeyEvent* Event);

  // Shows the hint of the focused control (F11).
  void ShowFocusedHint();

  void showEvent(QShowEvent* Event) override;
  void hideEvent(QHideEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  // The button that looks like the default one: Button, the others not.
  void ShowAsDefault(QPushButton* Button);
  void FocusFirstControl();
  // Keeps the radio groups at one Tab stop each.
  void ConnectRadioGroups();
  // A form lower than its layout needs at its width grows.
  void FitLayoutHeight();
  // A form still larger than the work area shrinks to it.
  void FitWorkArea();

  TDefaultMonitor FDefaultMonitor = dmActiveForm;
  QPointer<QPushButton> FDefaultButton;
  QPointer<QPushButton> FCancelButton;
  bool FPreviewing = false;
};
