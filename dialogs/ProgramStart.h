#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The start-up rule's second half, once the QApplication exists: a program
// that cannot show its window to anybody and has nothing to do without one
// ends at once and says how to start it, instead of running invisibly for
// ever.

// The exit code of a program that ended so.
constexpr int ProgramNoScreenExit = 2;

// Whether windows are shown where somebody can see them: false on the
// offscreen and minimal platforms that runs without a display get.
bool ProgramHasScreen();

// True when the program may go on: it has a screen, or a test answers its
// dialogs (IsNonInteractive is false), or Unattended says that its command
// line asks for a run that needs no window. Otherwise the translated message
// that names ProgramName and says how to start it goes to standard error,
// and the answer is false: the program then ends with ProgramNoScreenExit.
[[nodiscard]] bool CheckProgramScreen(const QString& ProgramName, bool Unattended);

// How every program with windows starts: the start-up rule before the
// application (SetUpDisplayOrUnattended), the application named Name, and
// CheckProgramScreen with what Unattended makes of the command line (the
// arguments without the program name): a program that may not go on answers
// ProgramNoScreenExit. Otherwise Run gets the command line and Unattended's
// answer, and its answer is the exit code.
// A program whose unattended run needs no window at all passes it as
// WithoutWindow: where the platform shows no window and Unattended says yes,
// it runs under a QCoreApplication instead of Run, and starts and ends
// without the platform's window system and fonts.
int StartProgram(int Argc, char** Argv, const QString& Name,
                 const std::function<bool(const QStringList& Arguments)>& Unattended,
                 const std::function<int(const QStringList& Arguments, bool Unattended)>& Run,
                 const std::function<int(const QStringList& Arguments)>& WithoutWindow = {});
