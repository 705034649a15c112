#include "device/ui/DeviceProgram.h"

#include "common/BuConsts.h"
#include "common/SettingsLocation.h"
#include "device/ui/DeviceMain.h"

#include <QGuiApplication>

void SetUpDeviceProgram()
{
  SetUpSuiteTranslation({QStringLiteral("KeldraDevice"), QStringLiteral("dialogs"), QStringLiteral("Units")});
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
