#include "starter/ui/StarterUiBridge.h"

#include "dialogs/PwdDlg.h"
#include "dialogs/SelectDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "starter/core/StarterRules.h"

bool TStarterUiBridge::QueryPassword(const QString& Title, const QString& Prompt, QString& Password)
{
  std::int32_t EncMode = 0;
  return AskPassword(CenterPos, Title, Prompt, false, false, Password, EncMode) == mrOk;
}

void TStarterUiBridge::ShowError(const QString& Text)
{
  ErrorDialog(Text);
}

int TStarterUiBridge::SelectAction(const QString& Text)
{
  const TButtonArray Buttons{StarterText("Only backup"),        StarterText("Backup + Standby"),
                             StarterText("Backup + Hibernate"), StarterText("Backup + Logoff"),
                             StarterText("Backup + Restart"),   StarterText("Backup + Shutdown")};
  TFontStyles Bold;
  Bold.Include(fsBold);
  return RunSelectDialog(QStringLiteral("Keldra"), Text, mtConfirmation, Bold, Buttons,
                         StarterText("Terminate all running programs before starting backups"), 200, 0,
                         QString());
}
