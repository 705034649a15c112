// KeldraWatchdog: watches folders named by backup tasks and copies every
// changed file at once, or at the next interval, into the task's
// destination, keeping older copies.

#include "common/InitProg.h"
#include "common/KeldraUtils.h"
#include "common/LangUtils.h"
#include "watchdog/core/Watchdog.h"
#include "watchdog/core/WatchdogCommandLine.h"
#include "watchdog/core/WatchdogProgram.h"
#include "watchdog/core/WatchdogRequests.h"
#include "watchdog/core/WatchdogUi.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

// The monitoring without its window: lines and messages go to the standard
// error output.
class TConsoleUi final : public TWatchdogUi
{
public:
  std::function<void()> OnSave;

  void ShowError(const QString& Text) override { Print(Text); }
  void LogLine(const QString& Line) override { Print(Line); }
  void ShowNotice(const QString& Text) override { Print(Text); }
  void Refresh() override {}
  void SaveSettings() override
  {
    if (OnSave)
      OnSave();
  }

private:
  static void Print(const QString& Text)
  {
    std::fprintf(stderr, "%s\n", QString(Text).replace(u"\r\n"_s, u"\n"_s).toLocal8Bit().constData());
  }
};

int StopPipe[2] = {-1, -1};

void OnStopSignal(int)
{
  const char Byte = 1;
  [[maybe_unused]] const ssize_t Written = write(StopPipe[1], &Byte, 1);
}

} // namespace

int main(int argc, char** argv)
{
  SetUpDisplayOrUnattended(argc, argv);
  QCoreApplication App(argc, argv);
  const TWatchdogPaths Paths = SetUpWatchdogPaths();
  SetUpTranslation(SettingsFolder, u"Keldra.cfg"_s, {u"KeldraWatchdog"_s, u"dialogs"_s, u"Units"_s});
  QString Caption, BuildDate;
  SetUpVersionCaption(u"KeldraWatchdog"_s, u" - Vers. 1.0"_s, CopyrightText(), QString(), 4, Caption,
                      BuildDate);
  const TWatchdogCommandLine CommandLine = ParseWatchdogCommandLine(App.arguments().mid(1));

  TWatchdogServer Server;
  const QString Socket = WatchdogSocketPath();
  if (Server.Listen(Socket) == TWatchdogServer::lsOtherInstance) {
    SendWatchdogRequest(Socket, "SHOW");
    return 0;
  }

  TWatchdogSettings Settings = LoadWatchdogSettings(Paths.IniName, Paths.DocumentsFolder);
  const TMainProgramValues Values = ReadMainProgramValues(Paths.KeldraIni, SettingsFolder);
  TConsoleUi Ui;
  TWatchdog Watchdog(Ui);
  Watchdog.SetProgramDefaults({Values.DriveId, Values.NoCompress});
  Watchdog.SetLogDir(Values.LogDir);
  Watchdog.SetWriteLog(Settings.WriteLog);
  Watchdog.LoadMonitors(Settings.Monitors);
  const auto Save = [&] {
    Settings.Monitors = Watchdog.StoredMonitors();
    const QString Error = SaveWatchdogSettings(Paths.IniName, Settings);
    if (!Error.isEmpty())
      Ui.ShowError(Error);
  };
  Ui.OnSave = Save;
  Server.OnForce = [&Watchdog](bool Force) { Watchdog.RequestInstantBackup(Force); };

  if (!CommandLine.Force || !Watchdog.StartMonitoring(Settings.Interval)) {
    std::fprintf(stderr,
                 "KeldraWatchdog: start it with /force to monitor the directories of its settings.\n");
    Save();
    return 2;
  }

  // SIGTERM and SIGINT end the program as its close box does: the settings
  // are saved, and what is pending stays for the next start.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, StopPipe) == 0) {
    struct sigaction Action = {};
    Action.sa_handler = OnStopSignal;
    sigemptyset(&Action.sa_mask);
    sigaction(SIGTERM, &Action, nullptr);
    sigaction(SIGINT, &Action, nullptr);
  }
  QSocketNotifier Stop(StopPipe[0], QSocketNotifier::Read);
  QObject::connect(&Stop, &QSocketNotifier::activated, &App, &QCoreApplication::quit);
  const int Result = App.exec();
  Save();
  return Result;
}
