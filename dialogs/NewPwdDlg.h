#pragma once

#include "dialogs/TKeldraDialog.h"
#include "dialogs/WinUtils.h"

#include <QByteArray>
#include <QPoint>
#include <QString>
#include <QWidget>

#include <cstdint>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPaintEvent;
class QPushButton;
class QToolButton;

// The question for a new password: a masked edit, an optional confirmation
// edit, an optional button that shows the text in clear, and a bar that rates
// the password (PasswordQuality) while it is typed.

// The percentage the quality bar shows for Pwd: 0 while Pwd, blanks included,
// is shorter than MinLen UTF-16 code units, else PasswordQuality(Pwd).
std::int32_t QualityBarPercent(const QString& Pwd, std::int32_t MinLen);

// What OK meets when the password must be confirmed.
enum TNewPwdCheck
{
  npAccepted, // both texts equal, and empty or at least the minimum length
  npTooShort, // otherwise, when the first text is shorter than the minimum
  npMismatch  // otherwise
};
TNewPwdCheck CheckNewPassword(const QString& Pwd, const QString& RepPwd, std::int32_t MinLen);

// The quality bar: a gradient from red over yellow (at half the width) to
// green, shown up to Percent of the width, the rest in the window colour, a
// black frame, and "Percent%" in the middle.
class TQualityBar : public QWidget
{
  Q_OBJECT

public:
  explicit TQualityBar(QWidget* Parent = nullptr);

  void SetPercent(std::int32_t Percent);
  std::int32_t Percent() const { return FPercent; }

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  std::int32_t FPercent = 0;
};

class TNewPwdDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TNewPwdDialog(QWidget* Parent = nullptr);

  // Asks for a new password under Title. Show: both edits start with Pwd and
  // the button that shows the text in clear is offered; otherwise both start
  // empty. Confirm: the password is typed twice, and OK is refused with an
  // error box until both edits agree and hold an empty text or one of at
  // least MinLen characters (CheckNewPassword); without it OK checks nothing.
  // MinLen also governs the quality bar (QualityBarPercent of the first
  // edit). True and Pwd := the first edit's text on OK; false and Pwd
  // unchanged otherwise. The edits are emptied afterwards either way.
  bool Execute(const QPoint& APos, const QString& Title, QString& Pwd, bool Confirm, bool Show,
               std::int32_t MinLen);
  // The same for the byte form of the password (PasswordBytes; read back as
  // UTF-8 when it is UTF-8 of a text Windows-1252 cannot hold, else as
  // Windows-1252), assigned only on OK.
  bool Execute(const QPoint& APos, const QString& Title, QByteArray& Pwd, bool Confirm, bool Show,
               std::int32_t MinLen);
  // Both centred on the main form.
  bool Execute(const QString& Title, QString& Pwd, bool Confirm, bool Show, std::int32_t MinLen);
  bool Execute(const QString& Title, QByteArray& Pwd, bool Confirm, bool Show, std::int32_t MinLen);

  // Closing with mrOk passes the confirmation check first.
  void done(int Result) override;

protected:
  // F11 on an edit shows its placeholder text when it has one.
  bool PreviewKey(QKeyEvent* Event) override;

private:
  QWidget* paPwd;
  QLineEdit* edtPwd;
  QToolButton* btnShow;
  QWidget* paConfirm;
  QLineEdit* edtRepPwd;
  QWidget* paBottom;
  TQualityBar* imgBar;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  bool FConfirm = false;
  std::int32_t FMinLen = 0;
};

// --- Wrappers ---
//
// Each answers through AnswerWithoutDialog first: an unattended run writes
// Title to stderr and the log and counts as Cancel (false). Otherwise a form
// of its own asks.

// TNewPwdDialog::Execute with the byte form of the password.
bool NewPassword(const QPoint& APos, const QString& Title, QByteArray& Pwd, bool Confirm, bool Show,
                 std::int32_t MinLen);
// NewPassword without confirmation and without the show button, minimum
// length 8 (which only governs the quality bar).
bool EnterPassword(const QPoint& APos, const QString& Title, QByteArray& Pwd);
