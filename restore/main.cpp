// KeldraRestore: restores files from the backup folders and archives of the
// main backup program. The user starts every restore in the window; the
// command line only prepares it.

#include "common/InitProg.h"
#include "dialogs/ProgramStart.h"
#include "restore/ui/RestoreMain.h"
#include "restore/ui/RestoreProgram.h"

#include <QApplication>

int main(int argc, char** argv)
{
  // Before the application: without a display the window would be made
  // offscreen and no dialog would wait for an answer.
  SetUpDisplayOrUnattended(argc, argv);
  QApplication App(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KeldraRestore"));
  // Every restore starts from the window: a window nobody can see would
  // wait for ever.
  if (!CheckProgramScreen(QStringLiteral("KeldraRestore"), false))
    return ProgramNoScreenExit;
  const std::unique_ptr<TMainForm> Form = StartRestoreProgram(App.arguments().mid(1));
  return App.exec();
}
