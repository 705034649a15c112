// KeldraStarter: runs groups of backup task files through the main backup
// program, from its window or unattended (/force) from a scheduled task or
// a desktop shortcut.

#include "common/InitProg.h"
#include "dialogs/ProgramStart.h"
#include "starter/core/StarterCommandLine.h"
#include "starter/ui/StarterProgram.h"

#include <QApplication>

int main(int argc, char** argv)
{
  // Before the application: a scheduled run without a display gets the
  // offscreen platform and never waits on a dialog.
  SetUpDisplayOrUnattended(argc, argv);
  QApplication App(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KeldraStarter"));
  const QStringList Arguments = App.arguments().mid(1);
  // Only /force runs groups without the window.
  if (!CheckProgramScreen(QStringLiteral("KeldraStarter"), ParseStarterCommandLine(Arguments).Force))
    return ProgramNoScreenExit;
  return RunStarterProgram(Arguments);
}
