// KeldraDevice: copies folders of portable devices (phones, cameras, players
// over MTP, or folder devices) to the computer. "-f -c TASK" runs a device
// task unattended and ends with its exit code; without a display such a run
// needs no window, and starts without the window part (its own library,
// loaded only for a window).

#include "common/KeldraUtils.h"
#include "common/ProgramContext.h"
#include "common/StopSignals.h"
#include "device/core/DevicePaths.h"
#include "device/core/DeviceRules.h"
#include "device/core/DeviceRunner.h"
#include "device/core/DeviceSettings.h"
#include "device/core/DeviceUnattended.h"
#include "device/core/LogDeviceUi.h"
#include "device/ui/DeviceWindowPart.h"

#include <QCoreApplication>
#include <QDate>

#include <cstdio>
#include <exception>
#include <thread>

namespace {

// The unattended run without a window: the lines go to standard output and
// the run log. The run works on a thread of its own while the event loop
// hears the end of the session, which stops it as the window's Stop does.
int RunWithoutWindow(const TProgramContext& Program)
{
  const TDeviceStart Start = ReadDeviceStart(Program.Files, Program.Arguments);
  if (Start.CommandLine.TaskName.isEmpty()) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(DeviceProgramName),
                 DeviceText("No device task given").toLocal8Bit().constData());
    return ueDeviceOrTask;
  }
  TUnattendedRequest Request;
  Request.TaskFile = Start.CommandLine.TaskName;
  Request.LogFile = RunLogName(Start.Paths.SettingsFolder, Start.CommandLine.TaskName);
  Request.Header = ProgramVersionLine(4);
  Request.Current = LoadDeviceSettings(Start.Paths.IniName, DefaultDeviceSettings(QDate::currentDate()));
  // Standard output keeps its own buffering: a line at a time on a
  // terminal, in blocks into a file or a pipe, all of it by the end.
  TLogDeviceUi Ui([](const QString& Line) { std::printf("%s\n", Line.toLocal8Bit().constData()); });
  TRunControl Control;
  OnSessionEnd([&Control](int) { Control.Stop(); });
  int Exit = ueDeviceOrTask;
  QString LogError;
  std::thread Run([&] {
    try {
      // The devices are used on this thread only.
      TPortableDeviceManager Manager;
      Exit = RunDeviceTaskUnattended(Manager, Request, Ui, Control, LogError);
    } catch (const std::exception& E) {
      LogError = QString::fromLocal8Bit(E.what());
    }
    QMetaObject::invokeMethod(QCoreApplication::instance(), [] { QCoreApplication::quit(); },
                              Qt::QueuedConnection);
  });
  QCoreApplication::exec();
  Run.join();
  if (!LogError.isEmpty())
    std::fprintf(stderr, "%s\n", LogError.toLocal8Bit().constData());
  return Exit;
}

} // namespace

int main(int argc, char** argv)
{
  try {
    // A window nobody can see would wait for ever: a /force run goes on
    // without one, anything else ends at once and says why.
    if (const std::optional<int> Exit = StartWithoutWindow(argc, argv, DeviceProgramRules(), RunWithoutWindow))
      return *Exit;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "KeldraDevice: %s\n", E.what());
    return ueDeviceOrTask;
  }
  return RunWindowPart(DeviceWindowLibrary, DeviceWindowEntry, argc, argv, ueDeviceOrTask);
}
