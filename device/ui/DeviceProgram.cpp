#include "device/ui/DeviceProgram.h"

#include "device/core/DeviceCommandLine.h"
#include "device/core/DevicePaths.h"
#include "device/core/DeviceRules.h"
#include "device/ui/DeviceMain.h"

using namespace Qt::StringLiterals;

TProgramRules DeviceProgramRules()
{
  TProgramRules Rules;
  Rules.Name = DeviceProgramName;
  Rules.DesktopName = u"keldra-device"_s;
  Rules.Domains = {u"KeldraDevice"_s, u"dialogs"_s, u"Units"_s};
  Rules.FallbackVersion = u" - Vers. 1.2"_s;
  Rules.Settings = DeviceSettingsRules();
  Rules.Unattended = [](const QStringList& Arguments) {
    return ParseDeviceCommandLine(Arguments, QString()).Force;
  };
  return Rules;
}

std::unique_ptr<TMainForm> StartDeviceProgram(const TProgramContext& Program)
{
  auto Form = std::make_unique<TMainForm>(Program);
  // Before the first show: the end of the session closes the window as the
  // user's close does (a backup is stopped, the settings are saved).
  CloseOnSessionEnd(Form.get());
  Form->show();
  return Form;
}
