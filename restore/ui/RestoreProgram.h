#pragma once

#include "dialogs/ProgramStart.h"

#include <memory>

namespace Restore {
class TMainForm;
}

// How KeldraRestore starts (StartProgram): it has no run without its window.
TProgramRules RestoreProgramRules();

// The program block of KeldraRestore once the start has prepared it: the
// main window, made, ended by the end of the session (CloseOnSessionEnd)
// and shown. main() runs the event loop after it; tests drive the window
// without one.
std::unique_ptr<Restore::TMainForm> StartRestoreProgram(const TProgramContext& Program);
