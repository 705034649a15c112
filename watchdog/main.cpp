// KeldraWatchdog: watches folders named by backup tasks and copies every
// changed file at once, or at the next interval, into the task's
// destination, keeping older copies; it runs from the tray.

#include "watchdog/ui/WatchdogMain.h"
#include "watchdog/ui/WatchdogStart.h"

#include <QApplication>

namespace {

// The window's program: the monitoring, from the tray when asked.
int RunWatchdog(const TProgramContext& Program)
{
  int ExitCode = 0;
  const std::unique_ptr<TfrmKeldraWatchdog> Form = StartWatchdogProgram(Program, ExitCode);
  if (!Form)
    return ExitCode;
  // A session manager asks to save before it ends the session, and may end
  // the event loop without closing the window.
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, Form.get(), [&Form] { Form->SaveToIni(); });
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, Form.get(), [&Form] { Form->SaveAtEnd(); });
  return QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
  // Only a start that monitors at once has work without a window; without a
  // display a start at logon with nobody at the screen monitors all the
  // same.
  return StartProgram(argc, argv, WatchdogProgramRules(), RunWatchdog);
}
