#pragma once

#include "common/BuConsts.h"
#include "starter/core/StarterSettings.h"
#include "starter/core/StarterText.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <limits>
#include <vector>

// The rules of KeldraStarter that need neither a window nor a process: the
// main program's arguments for a group, what its results mean, accounts,
// and the lines of the run log.

// --- The main program's arguments ---

// The /prompt value of a status window mode: "quiet", "delay", "wait",
// "error", "silent"; any other mode is "delay".
QString StatusPromptValue(std::int32_t Status);
// Modes 1 and 3 close by themselves: they take /wait with the group's time.
bool StatusTakesWait(std::int32_t Status);

// The options of a run of Group, without task files: /startapp:keldrastarter,
// /prompt:..., /ini:AIniPath (when KeldraStarter runs on an explicit
// settings file), /logdir:..., /hide, /nosound, /elevate, /wait:n, /force,
// /noaction, as the group asks.
QStringList MainProgramOptions(const TTaskProperties& Group, const QString& AIniPath);

// One start of the main program.
struct TMainProgramStart
{
  int Entry = -1; // the task entry it runs; -1 for the one sequential start
  QStringList Arguments;
};

// A sequential run: one start with the options and every ticked task file;
// without a ticked entry the main program starts with no task file.
TMainProgramStart SequentialStart(const TTaskProperties& Group, const QString& AIniPath);

// A parallel run: one start per ticked entry n (its position in the whole
// list), in list order: the options, /delay:n*StartDelay when StartDelay > 0
// and n > 0, /xinst:n+1, and the task file. Of more than AtOnce starts, those
// after the first AtOnce wait for another instance to end, and so start
// without a delay.
std::vector<TMainProgramStart> ParallelStarts(const TTaskProperties& Group, const QString& AIniPath,
                                              int AtOnce = std::numeric_limits<int>::max());

// Editing TaskFile in the main program: /startapp:keldrastarter, /logdir:
// when AltLogDir is set, the task file and /edit.
QStringList EditTaskArguments(const QString& AltLogDir, const QString& TaskFile);

// --- Results ---

// What a run of the main program came to: 0 success, the main program's
// error number 1..255, 7 not started, 8 waiting failed; with its message.
struct TRunResult
{
  std::int32_t Code = 0;
  QString Message;
};

// The result of a finished wait (WaitForProcessExit): an exit code with the
// exit-code flag gives its low byte and "Error reported by Keldra: ..."
// (a low byte of 0 is success); 0 is success; anything else (a signal, a
// failed wait) gives 8 and "Error on executing Keldra: ...".
TRunResult RunResultOfWait(std::uint32_t WaitResult);

// 7 and "Error on starting Keldra: " + the start's error text.
TRunResult StartFailure(const QString& ErrorText);

// --- The run log ---

// The run log's lines, times as DateTimeText writes them (the markers
// "  ==> ", "  ->  ", "  *** " and six blanks are part of them).
QString StartLine(const QDateTime& Time);
QString EndLine(const QDateTime& Time);
QString GroupLine(const QString& Group, const QString& Account);
QString UnknownGroupLine(const QString& Group);
QString TaskLine(const QString& TaskFile);
QString ErrorLine(const QString& Message);
QString DetailLine(const QString& Message);
// "  ->  " and Message: what the run did besides the groups.
QString InfoLine(const QString& Message);
// The line of an error mail the server took.
QString MailedLine();
// The line of the power action that follows, empty for none (and for
// dmPowerOff): the log-off mode wins over the suspend mode.
QString PowerLine(TDownMode LogOffMode, TSuspendMode SuspendMode);

// The log file name of a backup task file as the main program writes it;
// empty when TaskFile is empty or missing. A relative name lies in
// LogFolder when that folder exists, else in MainLogFolder. MainProgram
// names the main program, whose name with ".log" serves when the task names
// no log.
QString LogNameOfTask(const QString& TaskFile, const QString& MainProgram, const QString& LogFolder);

// --- The application start ---

// A program and its arguments as the application field gives them: the
// first token is the program (a path in double quotes may hold blanks), the
// others its arguments, read the same way. The file manager field is a
// program path alone.
struct TAppCommand
{
  QString Program;
  QStringList Arguments;
};
TAppCommand SplitAppCommand(const QString& Text);

// The program file that Program names: a name with a '/' as it is; a bare
// command name ("nautilus") the executable file of that name in the first
// absolute folder of PATH that holds one, never in the current folder; empty
// when there is none.
QString ProgramFileOf(const QString& Program);
