#include "restore/ui/RestoreProgram.h"

#include "common/SettingsLocation.h"
#include "restore/ui/RestoreMain.h"

#include <QGuiApplication>

std::unique_ptr<TMainForm> StartRestoreProgram(const QStringList& Arguments)
{
  SetUpSuiteTranslation(
      {QStringLiteral("KeldraRestore"), QStringLiteral("dialogs"), QStringLiteral("Units")});
  // The desktop finds the window's program, and its icon, by this name.
  QGuiApplication::setDesktopFileName(QStringLiteral("keldra-restore"));
  auto Form = std::make_unique<TMainForm>(Arguments);
  Form->show();
  return Form;
}
