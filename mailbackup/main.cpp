// KeldraMail: backs up and restores the mail profiles of Thunderbird through
// the main backup program. With /force it backs a profile up at once,
// without its window, and ends with the run's result.

#include "mailbackup/ui/MailProgram.h"

int main(int argc, char** argv)
{
  // Only /force backs up without the window.
  return StartProgram(argc, argv, MailProgramRules(), RunMailProgram);
}
