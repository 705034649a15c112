/*
 * The library's exported entry runs StartProgram with a callback that builds and shows the window,
 * then runs the event loop. It returns the form's exit code when that is 0 or more, otherwise the
 * loop's result; an escaping exception is printed and gives ueDeviceOrTask.
 */
#include "device/ui/DeviceWindowPart.h"

#include "device/core/DeviceUnattended.h"
#include "device/ui/DeviceMain.h"
#include "device/ui/DeviceProgram.h"

#include <QApplication>

#include <cstdio>
#include <exception>

using Device::TMainForm;

extern "C" __attribute__((visibility("default"))) int KeldraDeviceWindow(int Argc, char** Argv)
{
  try {
    return StartProgram(Argc, Argv, DeviceProgramRules(), [](const TProgramContext& Program) {
      const std::unique_ptr<TMainForm> Form = StartDeviceProgram(Program);
      const int Result = QApplication::exec();
      return Form->ExitCode() >= 0 ? Form->ExitCode() : Result;
    });
  } catch (const std::exception& E) {
    std::fprintf(stderr, "KeldraDevice: %s\n", E.what());
    return ueDeviceOrTask;
  }
}
