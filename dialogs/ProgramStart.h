#pragma once

#include "common/ProgramContext.h"

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

// Whether windows are shown where somebody can see them: false on the
// offscreen and minimal platforms that runs without a display get.
bool ProgramHasScreen();

// True when the program may go on: it has a screen, or a test answers its
// dialogs (IsNonInteractive is false), or Unattended says that its command
// line asks for a run that needs no window. Otherwise the translated message
// that names ProgramName and says how to start it goes to standard error,
// and the answer is false: the program then ends with ProgramNoScreenExit.
[[nodiscard]] bool CheckProgramScreen(const QString& ProgramName, bool Unattended);

// PrepareProgram (which asks for a screen reader where a window follows),
// then Run with the context; a settings file that cannot be used is said
// (ErrorDialog) and ends the program with Rules.SettingsRefusedExit
// instead. Its answer is the exit code.
int RunPreparedProgram(const TProgramRules& Rules, const QStringList& Arguments, bool Unattended,
                       const std::function<int(const TProgramContext& Program)>& Run);

// How every program starts (the steps of common/ProgramContext.h). Run gets
// the context and its answer is the exit code. A program whose unattended
// run needs no window at all passes it as WithoutWindow: where the platform
// shows no window and the run is unattended, it runs under a
// QCoreApplication instead of Run (StartWithoutWindow), and starts and ends
// without the platform's window system and fonts.
int StartProgram(int Argc, char** Argv, const TProgramRules& Rules,
                 const std::function<int(const TProgramContext& Program)>& Run,
                 const std::function<int(const TProgramContext& Program)>& WithoutWindow = {});

// The end of a program with windows: the open menus and dialogs are closed
// (a question answered as its Cancel), and once their loops have returned
// CloseMain closes the main window, as the user's close does. From a
// program's OnSessionEnd.
void EndWindows(std::function<void()> CloseMain);

// OnSessionEnd of a program whose end is the close of Window: EndWindows
// with Window's close (nothing once Window is gone).
void CloseOnSessionEnd(QWidget* Window);
