// KeldraMail: backs up and restores the mail profiles of Thunderbird through
// the main backup program. With /force it backs a profile up at once,
// without its window, and ends with the run's result.

#include "dialogs/ProgramStart.h"
#include "mailbackup/core/MailCommandLine.h"
#include "mailbackup/ui/MailProgram.h"

int main(int argc, char** argv)
{
  // Only /force backs up without the window.
  return StartProgram(
      argc, argv, QStringLiteral("KeldraMail"),
      [](const QStringList& Arguments) { return ParseMailCommandLine(Arguments).Force; },
      [](const QStringList& Arguments, bool) { return RunMailProgram(Arguments); });
}
