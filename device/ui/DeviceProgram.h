#pragma once

#include <QStringList>

#include <memory>

class TMainForm;

// The program block of KeldraDevice once its QApplication exists: the
// language, then the main window, made and shown. main() runs the event loop
// after it; tests drive the window without one. Arguments: the command line
// without the program name.
std::unique_ptr<TMainForm> StartDeviceProgram(const QStringList& Arguments);

// The language and the version of the program, for the window and for an
// unattended run without one.
void SetUpDeviceProgram();
