#include "watchdog/ui/WatchdogStart.h"

#include "common/SettingsLocation.h"
#include "watchdog/core/WatchdogRequests.h"
#include "watchdog/ui/WatchdogMain.h"

#include <QApplication>

std::unique_ptr<TfrmKeldraWatchdog> StartWatchdogProgram(const QStringList& Arguments)
{
  SetUpSuiteTranslation(
      {QStringLiteral("KeldraWatchdog"), QStringLiteral("dialogs"), QStringLiteral("Units")});
  // A second start shows the first one and ends.
  if (SendWatchdogRequest(WatchdogSocketPath(), "SHOW", 1000))
    return nullptr;
  QGuiApplication::setDesktopFileName(QStringLiteral("keldra-watchdog"));
  // The window hides into the tray; the program ends only when it closes for
  // good.
  QApplication::setQuitOnLastWindowClosed(false);
  auto Form = std::make_unique<TfrmKeldraWatchdog>(Arguments);
  Form->OnClosedForGood = [] { QCoreApplication::quit(); };
  Form->CheckForce();
  return Form;
}
