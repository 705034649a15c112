// KeldraWatchdog: watches folders named by backup tasks and copies every
// changed file at once, or at the next interval, into the task's
// destination, keeping older copies; it runs from the tray.

#include "common/StopSignals.h"
#include "dialogs/ProgramStart.h"
#include "watchdog/core/WatchdogCommandLine.h"
#include "watchdog/ui/WatchdogMain.h"
#include "watchdog/ui/WatchdogStart.h"

#include <QApplication>
#include <QSocketNotifier>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int StopPipe[2] = {-1, -1};

void OnStopSignal(int)
{
  const char Byte = 1;
  [[maybe_unused]] const ssize_t Written = write(StopPipe[1], &Byte, 1);
}

// The window's program: the monitoring, from the tray when asked.
int RunWatchdog(const QStringList& Arguments)
{
  const std::unique_ptr<TfrmKeldraWatchdog> Form = StartWatchdogProgram(Arguments);
  if (!Form)
    return 0;

  // Every way the session ends ends the program as its close box does: the
  // settings are saved, and what is pending stays for the next start.
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, StopPipe) == 0)
    CatchSignals(SessionEndSignals, OnStopSignal);
  QSocketNotifier Stop(StopPipe[0], QSocketNotifier::Read);
  // The byte stays unread: the notifier goes quiet rather than fire again.
  QObject::connect(&Stop, &QSocketNotifier::activated, Form.get(), [&Form, &Stop] {
    Stop.setEnabled(false);
    Form->EndProgram();
  });
  // A session manager asks to save before it ends the session, and may end
  // the event loop without closing the window.
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, Form.get(), [&Form] { Form->SaveToIni(); });
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, Form.get(), [&Form] { Form->SaveToIni(); });
  return QApplication::exec();
}

} // namespace

int main(int argc, char** argv)
{
  // Only a start that monitors at once has work without a window; without a
  // display a start at logon with nobody at the screen monitors all the
  // same.
  return StartProgram(
      argc, argv, QStringLiteral("KeldraWatchdog"),
      [](const QStringList& Arguments) { return ParseWatchdogCommandLine(Arguments).Force; },
      [](const QStringList& Arguments, bool) { return RunWatchdog(Arguments); });
}
