#pragma once

#include "common/Translate.h"
#include "dialogs/WinUtils.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <functional>

class QAbstractButton;
class QKeyEvent;
class QPushButton;

// The texts of the shared dialogs live in the domain "dialogs".
inline QString DialogsText(const char* MsgId)
{
  return TranslateText("dialogs", MsgId);
}

// Translates the window title, tool tips, what's-this texts, label and button
// texts, group-box titles, placeholder texts and tab texts of Root and every
// widget below it, each taken as a message id of Domain. Call it once per
// form: a second call would look the translations up again.
void TranslateWidgetTexts(QWidget* Root, const char* Domain);

// --- Unattended runs and tests ---

// True when no dialog may wait for an answer: KELDRA_NONINTERACTIVE is set to
// anything but "" or "0"; or there is no QApplication; or the platform is a
// real display platform (not "offscreen" or "minimal") and neither DISPLAY nor
// WAYLAND_DISPLAY is set. The offscreen platform alone does not count, so
// tests that clear KELDRA_NONINTERACTIVE can drive dialogs with keys.
bool IsNonInteractive();

// Receives the text of every dialog answered unattended, besides stderr; an
// empty function leaves stderr alone.
void SetNonInteractiveLog(std::function<void(const QString&)> Log);

// Answers the next dialog in place of the user: the dialog is not created and
// its wrapper returns Result as its modal result. One call answers one dialog;
// it is meant for tests, which set it before the code that asks.
void SetNextAnswer(int Result);

// What every dialog wrapper calls before it creates its form. True when the
// form must not be shown, Result then holding the answer: the one set by
// SetNextAnswer (taken), else, when IsNonInteractive, UnattendedResult (the
// cancel or default result of the dialog) after Text went to stderr and to the
// log. False otherwise, Result untouched.
bool AnswerWithoutDialog(const QString& Text, int UnattendedResult, int& Result);

// What an unattended run logs of a dialog: "Title: Text", or Text alone when
// there is no title.
QString UnattendedText(const QString& Title, const QString& Text);

// The window that owns a dialog about to open: the active window, or none.
QWidget* DialogParent();

// Shows Hint as F11 does: in the suite's message box without buttons, which
// closes itself. The message box unit (ShowMessageDlg.cpp) provides it, so
// that this base never includes the box that derives from it.
void ShowHintMessage(const QString& Hint);

// --- The base of every form of the shared dialogs ---

// Carries the conventions every form follows:
// - PlaceFormAt(this, APos, false) at the start of Execute places it; when it
//   is shown, FormShow runs (the form sizes itself there), then the form is
//   centred if PlaceFormAt asked for it (on the DefaultMonitor) and kept on
//   its monitor;
// - buttons act like the suite's: Enter clicks the focused push button, else
//   the default button (none: Enter does nothing), and Escape the cancel
//   button (none: Escape does nothing); no button becomes the default by
//   getting the focus; a button given a modal result closes the form with it;
//   the close box gives mrCancel;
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
  TDefaultMonitor FDefaultMonitor = dmActiveForm;
  QPointer<QPushButton> FCancelButton;
  bool FPreviewing = false;
};
