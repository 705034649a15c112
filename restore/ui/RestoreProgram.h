#pragma once

#include <QStringList>

#include <memory>

class TMainForm;

// The program block of KeldraRestore once its QApplication exists: the
// settings folder and the language, then the main window, made and shown.
// main() runs the event loop after it; tests drive the window without one.
// Arguments: the command line without the program name.
std::unique_ptr<TMainForm> StartRestoreProgram(const QStringList& Arguments);
