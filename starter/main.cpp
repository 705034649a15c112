// KeldraStarter: runs groups of backup task files through the main backup
// program, from its window or unattended (/force) from a scheduled task or
// a desktop shortcut.

#include "starter/ui/StarterProgram.h"

int main(int argc, char** argv)
{
  // Only /force runs groups without the window: a scheduled run without a
  // display never waits on a dialog.
  return StartProgram(argc, argv, StarterProgramRules(), RunStarterProgram);
}
