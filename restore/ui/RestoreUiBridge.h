#pragma once

#include "dialogs/QuestionBridge.h"
#include "restore/core/RestoreUi.h"

// The window's side of a restore run: the runner works on a thread of its
// own and calls this TRestoreUi there; each call is carried to Ui, which
// lives on the thread of Context (the window's) and shows the dialogs, as
// TQuestionBridge carries them. Once the questions are cancelled a password
// is answered Cancel, a question No, and messages are dropped.
class TRestoreUiBridge : public TRestoreUi, public TQuestionBridge
{
public:
  TRestoreUiBridge(QObject* Context, TRestoreUi& Ui);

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
  TRestoreUi& FUi;
};
