/*
 * Answers the starter run's three questions by running a suite dialog inside Ask and returning
 * what that dialog gave. Each lambda writes its answer into a local captured by reference, and
 * that local is read as soon as Ask returns.
 */
#include "starter/ui/StarterUiBridge.h"

#include "dialogs/PwdDlg.h"
#include "dialogs/SelectDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "starter/core/StarterRules.h"

TStarterUiBridge::TStarterUiBridge(QObject* Window) : TQuestionBridge(Window) {}

bool TStarterUiBridge::QueryPassword(const QString& Title, const QString& Prompt, QString& Password)
{
  // Stays mrCancel if the dialog never runs, so that case counts as no password.
  int Result = mrCancel;
  std::int32_t EncMode = 0;
  Ask([&] { Result = AskPassword(CenterPos, Title, Prompt, false, false, Password, EncMode); });
  return Result == mrOk;
}

void TStarterUiBridge::ShowError(const QString& Text)
{
  Ask([&] { ErrorDialog(Text); });
}

int TStarterUiBridge::SelectAction(const QString& Text)
{
  const TButtonArray Buttons{StarterText("Only backup"),        StarterText("Backup + Standby"),
                             StarterText("Backup + Hibernate"), StarterText("Backup + Logoff"),
                             StarterText("Backup + Restart"),   StarterText("Backup + Shutdown")};
  TFontStyles Bold;
  Bold.Include(fsBold);
  // Stays -1 if the dialog never sets it.
  int Result = -1;
  Ask([&] {
    Result = RunSelectDialog(QStringLiteral("Keldra"), Text, mtConfirmation, Bold, Buttons,
                             StarterText("Terminate all running programs before starting backups"), 200, 0,
                             QString());
  });
  return Result;
}
