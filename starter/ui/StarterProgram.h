#pragma once

#include "dialogs/ProgramStart.h"
#include "starter/ui/StarterStart.h"

// How KeldraStarter starts (StartProgram): /force runs groups without the
// window; the folder of a settings file /ini: names is the settings folder.
TProgramRules StarterProgramRules();

// The folders, the command line and the settings, as the program block
// finds them once the start has prepared it. With Files.Error set (an /ini
// value that names no usable settings file) the settings are not read.
TStarterStart ReadStarterStart(const TProgramContext& Program);

// The program block: an unattended run when /force was given, otherwise the
// main window until it is closed. Returns the exit code. The end of the
// session (SIGTERM, SIGINT, SIGHUP) ends the instances of the main program a
// run started, lets the run end with its log, and closes the window.
int RunStarterProgram(const TProgramContext& Program);
