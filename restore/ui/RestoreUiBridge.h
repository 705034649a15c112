#pragma once

#include "restore/core/RestoreUi.h"

#include <QPointer>

#include <atomic>

class QObject;

// The window's side of a restore run: the runner works on a thread of its
// own and calls this TRestoreUi there; each call is carried to Ui, which
// lives on the thread of Context (the window's) and shows the dialogs.
// Questions block the runner until the window has answered; notifications
// are queued and return at once, in the order made. Called on Context's
// own thread, every call goes to Ui directly.
class TRestoreUiBridge : public TRestoreUi
{
public:
  TRestoreUiBridge(QObject* Context, TRestoreUi& Ui);

  // From now on questions are answered without reaching Ui (a password with
  // Cancel, a question with No) and messages are dropped, so that a run can
  // end while the window closes. Also a question already on its way is
  // answered so when it arrives. Thread-safe; for good.
  void CancelQuestions();
  bool QuestionsCancelled() const { return FCancelled.load(std::memory_order_acquire); }

  TPasswordAnswer AskPassword(const QString& Prompt, bool ShowSkip, QString& Password) override;
  bool Confirm(const QString& Text) override;
  void ShowError(const QString& Text) override;
  void ShowPreview(const TRestorePreview& Preview) override;
  void ShowSummary(const TRestoreSummary& Summary) override;
  void CurrentFile(const QString& Text) override;
  void RestoredCount(const QString& Text) override;
  void Status(const QString& Line, const QString& Detail) override;
  void LogLine(const QString& Line) override;

private:
  // Runs Call on Context's thread and waits for it; false when it did not
  // run there (the questions were cancelled or the window is gone).
  template <class TCall> bool Ask(TCall&& Call);
  // Queues Call for Context's thread.
  template <class TCall> void Post(TCall&& Call);

  QPointer<QObject> FContext;
  TRestoreUi& FUi;
  std::atomic<bool> FCancelled = false;
};
