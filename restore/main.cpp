// KeldraRestore: restores files from the backup folders and archives of the
// main backup program. The user starts every restore in the window; the
// command line only prepares it.

#include "dialogs/ProgramStart.h"
#include "restore/ui/RestoreMain.h"
#include "restore/ui/RestoreProgram.h"

#include <QApplication>

int main(int argc, char** argv)
{
  // Every restore starts from the window: a window nobody can see would
  // wait for ever.
  return StartProgram(
      argc, argv, QStringLiteral("KeldraRestore"), [](const QStringList&) { return false; },
      [](const QStringList& Arguments, bool) {
        const std::unique_ptr<TMainForm> Form = StartRestoreProgram(Arguments);
        return QApplication::exec();
      });
}
