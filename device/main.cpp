// KeldraDevice: copies folders of portable devices (phones, cameras, players
// over MTP, or folder devices) to the computer. "-f -c TASK" runs a device
// task unattended and ends with its exit code; without a display such a run
// needs no window.

#include "common/InitProg.h"
#include "common/KeldraUtils.h"
#include "device/core/DeviceCommandLine.h"
#include "device/core/DevicePaths.h"
#include "device/core/DeviceRunner.h"
#include "device/ui/DeviceMain.h"
#include "device/ui/DeviceProgram.h"
#include "dialogs/ProgramStart.h"

#include <QApplication>
#include <QDate>

#include <cstdio>
#include <exception>

namespace {

// The unattended run without a window: the lines go to standard output and
// the run log.
int RunWithoutWindow(const QStringList& Arguments)
{
  SetUpDeviceProgram();
  QString Caption, BuildDate;
  SetUpVersionCaption(DeviceProgramName, QStringLiteral(" - Vers. 1.2"), CopyrightText(), QString(), 4,
                      Caption, BuildDate);
  const TDevicePaths Paths = SetUpDevicePaths();
  const TDeviceCommandLine CommandLine = ParseDeviceCommandLine(Arguments, Paths.JobFolder);
  if (CommandLine.TaskName.isEmpty()) {
    std::fprintf(stderr, "%s: %s\n", qPrintable(DeviceProgramName),
                 DeviceText("No device task given").toLocal8Bit().constData());
    return ueDeviceOrTask;
  }
  TUnattendedRequest Request;
  Request.TaskFile = CommandLine.TaskName;
  Request.LogFile = RunLogName(Paths.SettingsFolder, CommandLine.TaskName);
  Request.Header = ProgramVersionLine(4);
  Request.Current = LoadDeviceSettings(Paths.IniName, DefaultDeviceSettings(QDate::currentDate()));
  // Standard output keeps its own buffering: a line at a time on a
  // terminal, in blocks into a file or a pipe, all of it by the end.
  TLogDeviceUi Ui([](const QString& Line) { std::printf("%s\n", Line.toLocal8Bit().constData()); });
  TPortableDeviceManager Manager;
  TRunControl Control;
  QString LogError;
  const int Exit = RunDeviceTaskUnattended(Manager, Request, Ui, Control, LogError);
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
    return StartProgram(
        argc, argv, DeviceProgramName,
        [](const QStringList& Arguments) { return ParseDeviceCommandLine(Arguments, QString()).Force; },
        [](const QStringList& Arguments, bool) {
          const std::unique_ptr<TMainForm> Form = StartDeviceProgram(Arguments);
          const int Result = QApplication::exec();
          return Form->ExitCode() >= 0 ? Form->ExitCode() : Result;
        },
        RunWithoutWindow);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "KeldraDevice: %s\n", E.what());
    return ueDeviceOrTask;
  }
}
