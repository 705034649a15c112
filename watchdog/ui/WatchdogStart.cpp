#include "watchdog/ui/WatchdogStart.h"

#include "watchdog/core/WatchdogCommandLine.h"
#include "watchdog/core/WatchdogProgram.h"
#include "watchdog/core/WatchdogRequests.h"
#include "watchdog/ui/WatchdogMain.h"

#include "common/StopSignals.h"

#include <QApplication>
#include <QPointer>

using namespace Qt::StringLiterals;

TProgramRules WatchdogProgramRules()
{
  TProgramRules Rules;
  Rules.Name = u"KeldraWatchdog"_s;
  Rules.DesktopName = u"keldra-watchdog"_s;
  Rules.Domains = {u"KeldraWatchdog"_s, u"dialogs"_s, u"Units"_s};
  Rules.FallbackVersion = u" - Vers. 1.0"_s;
  Rules.Settings = WatchdogSettingsRules();
  Rules.LocaleDateFormats = false;
  Rules.Unattended = [](const QStringList& Arguments) { return ParseWatchdogCommandLine(Arguments).Force; };
  Rules.UnattendedShowsWindow = true;
  return Rules;
}

std::unique_ptr<TfrmKeldraWatchdog> StartWatchdogProgram(const TProgramContext& Program, int& ExitCode)
{
  ExitCode = 0;
  // A second start shows the first one and ends.
  if (SendWatchdogRequest(WatchdogSocketPath(), "SHOW", 1000))
    return nullptr;
  // The window hides into the tray; the program ends only when it closes for
  // good.
  QApplication::setQuitOnLastWindowClosed(false);
  auto Form = std::make_unique<TfrmKeldraWatchdog>(Program);
  Form->OnClosedForGood = [] { QCoreApplication::quit(); };
  // Every way the session ends ends the program as its quit does: the
  // settings are saved, and what is pending stays for the next start.
  OnSessionEnd([Form = QPointer<TfrmKeldraWatchdog>(Form.get())](int) {
    EndWindows([Form] {
      if (Form)
        Form->EndProgram();
    });
  });
  if (!Form->CheckForce()) {
    ExitCode = ProgramNoScreenExit;
    return nullptr;
  }
  return Form;
}
