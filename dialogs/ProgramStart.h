#pragma once

#include <QString>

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
