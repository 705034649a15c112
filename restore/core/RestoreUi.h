#pragma once

#include "restore/core/RestoreCandidates.h"

#include <QString>
#include <QStringList>

// How a restore run reaches the window: questions that block the run until
// they are answered, and notifications that never block. The window's
// bridge answers with blocking queued calls to the window; tests answer
// from a script.

// The answer to a password question.
enum TPasswordAnswer
{
  paOk,
  paCancel,
  paSkip
};

// The end of a run as the window shows it: with no error an information
// box with Text; with errors a detail box with Text and Details.
struct TRestoreSummary
{
  int Restored = 0;
  int Total = 0;
  int Errors = 0;
  QString Text;
  QStringList Details; // two lines per failure: what, and why
};

class TRestoreUi
{
public:
  virtual ~TRestoreUi() = default;

  // --- Questions: the run waits for the answer ---

  // The password of an enciphered file, in text form; ShowSkip offers
  // "Skip". Only paOk gives a password (an empty one means "none").
  virtual TPasswordAnswer AskPassword(const QString& Prompt, bool ShowSkip, QString& Password) = 0;
  // A yes/no question; true for yes.
  virtual bool Confirm(const QString& Text) = 0;
  // An error that ends the run before it began.
  virtual void ShowError(const QString& Text) = 0;
  virtual void ShowPreview(const TRestorePreview& Preview) = 0;
  virtual void ShowSummary(const TRestoreSummary& Summary) = 0;

  // --- Notifications: they must return at once ---

  // The file being restored, or what the run does ("Searching for files").
  virtual void CurrentFile(const QString& Text) = 0;
  // The counter line (RestoredCountText).
  virtual void RestoredCount(const QString& Text) = 0;
  // The two lines of the status window of a search ("Scanning
  // directories"); two empty texts close it.
  virtual void Status(const QString& Line, const QString& Detail) = 0;
  // A line of the run's log, as it is added.
  virtual void LogLine(const QString& Line) = 0;
};
