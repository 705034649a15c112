#pragma once

#include "starter/ui/StarterStart.h"

#include <QStringList>

// The language, the folders, the command line and the settings, as the
// program block finds them. Arguments are those after the program name.
// With Files.Error set (an /ini value that names no usable settings file)
// the settings are not read.
TStarterStart ReadStarterStart(const QStringList& Arguments);

// The program block once its QApplication exists: an unattended run when
// /force was given, otherwise the main window until it is closed. Returns
// the exit code. SIGTERM, SIGINT and SIGHUP during a run end the instances
// of the main program it started and let the run end with its log.
int RunStarterProgram(const QStringList& Arguments);
