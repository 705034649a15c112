// KeldraRestore: restores files from the backup folders and archives of the
// main backup program. The user starts every restore in the window; the
// command line only prepares it.

#include "common/InitProg.h"
#include "restore/ui/RestoreMain.h"
#include "restore/ui/RestoreProgram.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
  // Before the application: without a display the window would be made
  // offscreen and no dialog would wait for an answer.
  const bool Unattended = SetUpDisplayOrUnattended(argc, argv);
  QApplication App(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KeldraRestore"));
  // Every restore starts from the window: a window nobody can see would
  // wait for ever, so such a run ends at once and says why.
  if (Unattended && !ProgramHasScreen()) {
    std::fprintf(stderr,
                 "KeldraRestore is a window program and there is no display to show it on.\n"
                 "Start it on a desktop session, or under a virtual display: xvfb-run -a %s\n",
                 argv[0]);
    return 2;
  }
  const std::unique_ptr<TMainForm> Form = StartRestoreProgram(App.arguments().mid(1));
  return App.exec();
}
