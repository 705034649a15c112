// KeldraMail: backs up and restores the mail profiles of Thunderbird through
// the main backup program. With /force it backs a profile up at once,
// without its window, and ends with the run's result.

#include "common/InitProg.h"
#include "dialogs/ProgramStart.h"
#include "mailbackup/core/MailCommandLine.h"
#include "mailbackup/ui/MailProgram.h"

#include <QApplication>

int main(int argc, char** argv)
{
  // Before the application: without a display the run is made offscreen and
  // no dialog waits for an answer.
  SetUpDisplayOrUnattended(argc, argv);
  QApplication App(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KeldraMail"));
  const QStringList Arguments = App.arguments().mid(1);
  // Only /force backs up without the window.
  if (!CheckProgramScreen(QStringLiteral("KeldraMail"), ParseMailCommandLine(Arguments).Force))
    return ProgramNoScreenExit;
  return RunMailProgram(Arguments);
}
