#pragma once

#include "dialogs/ProgramStart.h"

#include <memory>

class TfrmKeldraWatchdog;

// How KeldraWatchdog starts (StartProgram): /force starts monitoring at
// once, which needs no one at the screen.
TProgramRules WatchdogProgramRules();

// The program block of KeldraWatchdog once the start has prepared it: a
// second start handed to the first, then the main window made and its
// unattended start (CheckForce). Null when the program ends at once, with
// its exit code in ExitCode: another instance runs (0; it was asked to show
// itself), or an unattended start without a display cannot monitor
// (ProgramNoScreenExit).
std::unique_ptr<TfrmKeldraWatchdog> StartWatchdogProgram(const TProgramContext& Program, int& ExitCode);
