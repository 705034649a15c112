/*
 * Carries each TRestoreUi call from the runner's thread over to Ui. Questions and dialogs go
 * through Ask, whose lambda writes into a local that is read right after Ask returns. Progress
 * lines go through Post, whose lambdas hold copies of the texts and a pointer to FUi, so they do
 * not depend on the caller's arguments.
 */
#include "restore/ui/RestoreUiBridge.h"

TRestoreUiBridge::TRestoreUiBridge(QObject* Context, TRestoreUi& Ui) : TQuestionBridge(Context), FUi(Ui) {}

TPasswordAnswer TRestoreUiBridge::AskPassword(const QString& Prompt, bool ShowSkip, QString& Password)
{
  // Answer starts as Cancel, so a failed Ask gives Cancel no matter what the lambda may have set.
  TPasswordAnswer Answer = paCancel;
  if (!Ask([&] { Answer = FUi.AskPassword(Prompt, ShowSkip, Password); }))
    return paCancel;
  return Answer;
}

bool TRestoreUiBridge::Confirm(const QString& Text)
{
  bool Answer = false;
  // Ask's result is checked first: when Ask fails the answer is No, even if Answer was set.
  return Ask([&] { Answer = FUi.Confirm(Text); }) && Answer;
}

void TRestoreUiBridge::ShowError(const QString& Text)
{
  Ask([&] { FUi.ShowError(Text); });
}

void TRestoreUiBridge::ShowPreview(const TRestorePreview& Preview)
{
  Ask([&] { FUi.ShowPreview(Preview); });
}

void TRestoreUiBridge::ShowSummary(const TRestoreSummary& Summary)
{
  Ask([&] { FUi.ShowSummary(Summary); });
}

void TRestoreUiBridge::CurrentFile(const QString& Text)
{
  Post([Ui = &FUi, Text] { Ui->CurrentFile(Text); });
}

void TRestoreUiBridge::RestoredCount(const QString& Text)
{
  Post([Ui = &FUi, Text] { Ui->RestoredCount(Text); });
}

void TRestoreUiBridge::Status(const QString& Line, const QString& Detail)
{
  Post([Ui = &FUi, Line, Detail] { Ui->Status(Line, Detail); });
}

void TRestoreUiBridge::LogLine(const QString& Line)
{
  Post([Ui = &FUi, Line] { Ui->LogLine(Line); });
}
