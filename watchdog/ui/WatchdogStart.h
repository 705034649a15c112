#pragma once

#include "dialogs/ProgramStart.h"

#include <memory>

class TfrmKeldraWatchdog;

// How KeldraWatchdog starts (StartProgram): /force starts monitoring at
// once, which needs no one at the screen.
TProgramRules WatchdogProgramRules();

// The program block of KeldraWatchdog once the start has prepared it: a
// second start handed to the first, then the main window made and its
// unattended start (CheckForce). Null when another instance runs: it was
// asked to show itself, and this one ends.
std::unique_ptr<TfrmKeldraWatchdog> StartWatchdogProgram(const TProgramContext& Program);
