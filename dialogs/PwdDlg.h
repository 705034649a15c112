#pragma once

#include "dialogs/TKeldraDialog.h"
#include "dialogs/WinUtils.h"

#include <QByteArray>
#include <QPoint>
#include <QString>

#include <cstdint>

class QGroupBox;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QWidget;

// The question for one password: a prompt of one or more lines, a masked edit
// with a paste button, optionally a Skip button and optionally the choice of
// the AES key length.

// The key-length choices of the dialog, left to right.
enum TEncDepth
{
  edAuto,
  ed128,
  ed256
};

// The choice preselected for a key mode: 1 is 128 bit; 2 and 3 are 256 bit,
// so that a key stored with either value keeps its length when it is edited;
// any other value is Automatic.
TEncDepth EncDepthOfMode(std::int32_t EncMode);

// The AES key mode of a choice: Automatic 0 (chosen from the password's
// length), 128 bit 1, 256 bit 3.
std::int32_t EncModeOfDepth(TEncDepth Depth);

// --- What both password dialogs (this one and TNewPwdDialog) share ---

// An edit that hides what is typed; Hint, its placeholder, says what it asks
// for.
QLineEdit* NewPasswordEdit(QWidget* Parent, const QString& Name, const QString& Hint);

// The password row of Panel: the caption lblPwd above, the password edit
// edtPwd below, and beside it a tool button named ButtonName that shows the
// theme's icon Icon (without an icon theme its Text) and Hint as its tool
// tip.
struct TPasswordRow
{
  QLineEdit* Edit;
  QToolButton* Button;
};
TPasswordRow NewPasswordRow(QWidget* Panel, const QString& Caption, const QString& ButtonName,
                            const QString& Icon, const QString& Text, const QString& Hint);

// F11 on Focused, an edit with a placeholder (a password edit has no tool
// tip): the placeholder in a message box. True when shown.
bool ShowPlaceholderHint(const QWidget* Focused);

// The end of a question for a password as text: when Ok, Pwd takes the
// text's bytes (PasswordBytes); Text is wiped either way. Answers Ok.
bool TakePasswordBytes(bool Ok, QString& Text, QByteArray& Pwd);

class TPasswordDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TPasswordDialog(QWidget* Parent = nullptr);

  // Asks for a password under Title with Prompt above the edit (lines broken
  // by CR LF, LF or CR); the form grows to the prompt within the width a
  // dialog may take, where a longer prompt wraps. Skip shows the Skip
  // button, Enc the key-length choice, preselected from EncMode
  // (EncDepthOfMode). Returns mrOk, mrYes (Skip) or mrCancel (Cancel, Escape,
  // or the form destroyed while open). Only mrOk sets Pwd to the typed text
  // and, when Enc is true, EncMode to the chosen key mode (EncModeOfDepth).
  // The edit is emptied afterwards either way.
  int Execute(const QPoint& APos, const QString& Title, const QString& Prompt, bool Skip, bool Enc,
              QString& Pwd, std::int32_t& EncMode);

  // The same for the byte form of the password (PasswordBytes), assigned only
  // on mrOk; the key-length choice is never shown and EncMode never changed.
  int Execute(const QPoint& APos, const QString& Title, const QString& Prompt, bool Skip, bool Enc,
              QByteArray& Pwd, std::int32_t& EncMode);
  // Without Skip.
  int Execute(const QPoint& APos, const QString& Title, const QString& Prompt, QByteArray& Pwd);
  // Without Skip, centred on the main form.
  int Execute(const QString& Title, const QString& Prompt, QByteArray& Pwd);

protected:
  // F11 on an edit shows its placeholder text when it has one.
  bool PreviewKey(QKeyEvent* Event) override;

private:
  // Replaces the edit's text by the clipboard's.
  void bbPasteClick();

  QWidget* pnTop;
  TDialogText* lblPrompt;
  QWidget* pnInput;
  QLineEdit* edtPwd;
  QToolButton* bbPaste;
  QGroupBox* gbEncrypt;
  QRadioButton* rbEncAuto;
  QRadioButton* rbEnc128;
  QRadioButton* rbEnc256;
  QWidget* pnBottom;
  QPushButton* OKBtn;
  QPushButton* btnSkip;
  QPushButton* CancelBtn;
};

// --- Wrappers ---
//
// Each answers through AnswerWithoutDialog first: an unattended run writes
// Title and Prompt (never a password) to stderr and the log and counts as
// Cancel. Otherwise a form of its own asks.

// TPasswordDialog::Execute with the text form of the password.
int AskPassword(const QPoint& APos, const QString& Title, const QString& Prompt, bool Skip, bool Enc,
                QString& Pwd, std::int32_t& EncMode);
// The byte form (PasswordBytes), assigned only on mrOk; without the
// key-length choice, so EncMode stays as it is.
int AskAnsiPassword(const QPoint& APos, const QString& Title, const QString& Prompt, bool Skip, bool Enc,
                    QByteArray& Pwd, std::int32_t& EncMode);
// AskAnsiPassword centred on the main form.
int AskAnsiPasswordSimple(const QString& Title, const QString& Prompt, bool Skip, QByteArray& Pwd);
