#include "device/ui/DeviceProgram.h"

#include "common/BuConsts.h"
#include "common/KeldraUtils.h"
#include "common/LangUtils.h"
#include "device/ui/DeviceMain.h"

#include <QGuiApplication>

void SetUpDeviceProgram()
{
  QString DefaultFolder, Documents;
  GetSettingsAndDocFolders(DefaultFolder, Documents);
  SetUpTranslation(SettingsFolderFromRegistry(DefaultFolder), QStringLiteral("Keldra.cfg"),
                   {QStringLiteral("KeldraDevice"), QStringLiteral("dialogs"), QStringLiteral("Units")});
  SetDateTimeFormatsFromLocale();
}

std::unique_ptr<TMainForm> StartDeviceProgram(const QStringList& Arguments)
{
  SetUpDeviceProgram();
  // The desktop finds the window's program, and its icon, by this name.
  QGuiApplication::setDesktopFileName(QStringLiteral("keldra-device"));
  auto Form = std::make_unique<TMainForm>(Arguments);
  Form->show();
  return Form;
}

bool ProgramHasScreen()
{
  const QString Platform = QGuiApplication::platformName();
  return Platform != QLatin1String("offscreen") && Platform != QLatin1String("minimal");
}
