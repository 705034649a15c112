// KeldraRestore: restores files from the backup folders and archives of the
// main backup program. The user starts every restore in the window; the
// command line only prepares it.

#include "restore/ui/RestoreMain.h"
#include "restore/ui/RestoreProgram.h"

#include <QApplication>

using Restore::TMainForm;

int main(int argc, char** argv)
{
  // Every restore starts from the window: a window nobody can see would
  // wait for ever.
  return StartProgram(argc, argv, RestoreProgramRules(), [](const TProgramContext& Program) {
    const std::unique_ptr<TMainForm> Form = StartRestoreProgram(Program);
    return QApplication::exec();
  });
}
