#pragma once

#include <QStringList>

#include <memory>

class TMainForm;

// The program block of KeldraMail once its QApplication exists: the
// language, the start-up state, then either the unattended run of /force
// (which ends the program with its result, mr... in MailRunner.h) or the
// main window. Arguments: the command line without the program name. The
// exit code.
int RunMailProgram(const QStringList& Arguments);

// The program block's window: the language, the start-up state, then the
// main window, made and shown (without /force); null when /ini: named no
// usable settings file (the user was told why). Tests drive it without the
// event loop of main().
std::unique_ptr<TMainForm> StartMailWindow(const QStringList& Arguments);
