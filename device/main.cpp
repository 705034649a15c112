// KeldraDevice: copies folders of portable devices (phones, cameras, players
// over MTP, or folder devices) to the computer. "-f -c TASK" runs a device
// task unattended and ends with its exit code.

#include "common/BuConsts.h"
#include "common/InitProg.h"
#include "common/KeldraUtils.h"
#include "common/LangUtils.h"
#include "device/core/DeviceCommandLine.h"
#include "device/core/DevicePaths.h"
#include "device/core/DeviceRunner.h"

#include <QCoreApplication>
#include <QDate>

#include <cstdio>
#include <exception>

namespace {

int RunUnattended(const TDevicePaths& Paths, const TDeviceCommandLine& CommandLine)
{
  if (CommandLine.TaskName.isEmpty()) {
    std::fprintf(stderr, "KeldraDevice: no device task given\n");
    return ueDeviceOrTask;
  }
  TUnattendedRequest Request;
  Request.TaskFile = CommandLine.TaskName;
  Request.LogFile = RunLogName(Paths.SettingsFolder, CommandLine.TaskName);
  Request.Header = ProgramVersionLine(4);
  Request.Current = LoadDeviceSettings(Paths.IniName, DefaultDeviceSettings(QDate::currentDate()));
  TLogDeviceUi Ui([](const QString& Line) { std::printf("%s\n", Line.toLocal8Bit().constData()); });
  TPortableDeviceManager Manager;
  QString LogError;
  const int Exit = RunDeviceTaskUnattended(Manager, Request, Ui, LogError);
  if (!LogError.isEmpty())
    std::fprintf(stderr, "%s\n", LogError.toLocal8Bit().constData());
  return Exit;
}

} // namespace

int main(int argc, char** argv)
{
  SetUpDisplayOrUnattended(argc, argv);
  QCoreApplication App(argc, argv);
  QCoreApplication::setApplicationName(QStringLiteral("KeldraDevice"));
  try {
    QString DefaultFolder, Documents;
    GetSettingsAndDocFolders(DefaultFolder, Documents);
    SetUpTranslation(SettingsFolderFromRegistry(DefaultFolder), QStringLiteral("Keldra.cfg"),
                     {QStringLiteral("KeldraDevice"), QStringLiteral("dialogs"), QStringLiteral("Units")});
    QString Caption, BuildDate;
    SetUpVersionCaption(QStringLiteral("KeldraDevice"), QStringLiteral(" - Vers. 6.0"), CopyrightText(),
                        QString(), 4, Caption, BuildDate);
    SetDateTimeFormatsFromLocale();
    const TDevicePaths Paths = SetUpDevicePaths();
    const TDeviceCommandLine CommandLine = ParseDeviceCommandLine(App.arguments().mid(1), Paths.JobFolder);
    if (CommandLine.Force)
      return RunUnattended(Paths, CommandLine);
    std::fprintf(stderr, "Usage: %s -f -c TASK\n", argv[0]);
    return ueDeviceOrTask;
  } catch (const std::exception& E) {
    std::fprintf(stderr, "KeldraDevice: %s\n", E.what());
    return ueDeviceOrTask;
  }
}
