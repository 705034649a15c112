#include "device/ui/DeviceProgram.h"

#include "device/core/DevicePaths.h"
#include "device/ui/DeviceMain.h"

using Device::TMainForm;

std::unique_ptr<TMainForm> StartDeviceProgram(const TProgramContext& Program)
{
  auto Form = std::make_unique<TMainForm>(Program);
  // Before the first show: the end of the session closes the window as the
  // user's close does (a backup is stopped, the settings are saved).
  CloseOnSessionEnd(Form.get());
  Form->show();
  return Form;
}
