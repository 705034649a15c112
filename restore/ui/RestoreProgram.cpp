#include "restore/ui/RestoreProgram.h"

#include "common/KeldraUtils.h"
#include "common/LangUtils.h"
#include "restore/ui/RestoreMain.h"

#include <QGuiApplication>

std::unique_ptr<TMainForm> StartRestoreProgram(const QStringList& Arguments)
{
  QString DefaultFolder, Documents;
  GetSettingsAndDocFolders(DefaultFolder, Documents);
  SetUpTranslation(SettingsFolderFromRegistry(DefaultFolder), QStringLiteral("Keldra.cfg"),
                   {QStringLiteral("KeldraRestore"), QStringLiteral("dialogs"), QStringLiteral("Units")});
  // The desktop finds the window's program, and its icon, by this name.
  QGuiApplication::setDesktopFileName(QStringLiteral("keldra-restore"));
  auto Form = std::make_unique<TMainForm>(Arguments);
  Form->show();
  return Form;
}

bool ProgramHasScreen()
{
  const QString Platform = QGuiApplication::platformName();
  return Platform != QLatin1String("offscreen") && Platform != QLatin1String("minimal");
}
