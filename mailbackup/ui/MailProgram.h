#pragma once

#include "dialogs/ProgramStart.h"

#include <memory>

namespace MailBackup {
class TMainForm;
}

// How KeldraMail starts (StartProgram): /force backs a profile up without
// the window.
TProgramRules MailProgramRules();

// The program block of KeldraMail once the start has prepared it: the
// start-up state, then either the unattended run of /force (which ends the
// program with its result, mr... in MailRunner.h) or the main window. The
// exit code.
int RunMailProgram(const TProgramContext& Program);

// The program block's window: the start-up state, then the main window,
// made and shown (without /force); null when the start-up state cannot be
// had (the user was told why). Tests drive it without the event loop of
// main().
std::unique_ptr<MailBackup::TMainForm> StartMailWindow(const TProgramContext& Program);
