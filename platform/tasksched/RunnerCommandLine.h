#pragma once

#include "platform/tasksched/TaskRunner.h"

#include <QString>
#include <QStringList>

// The runner's command line. Each form is a whole command line:
//   --task ID                    a task's timer starts it
//   --demand ID                  Run on demand: checked, then handed on
//   --run ID [demand|logon|wake] the run itself, in this process (what
//                                --demand and the session agent hand on)
//   --resync                     resynchronise every task with the clock
//   --logon, --wake, or both     the session agent: fire the log-on
//                                triggers now / the wake-up triggers at
//                                every resume
// ID is a task's id: 16 lower-case hexadecimal digits.

enum TRunnerMode
{
  rmTask,
  rmDemand,
  rmRun,
  rmResync,
  rmAgent
};

struct TRunnerRequest
{
  TRunnerMode Mode = rmResync;
  QString Id;
  TRunCause Cause = rcDemand; // rmRun
  bool Logon = false;         // rmAgent
  bool Wake = false;          // rmAgent
};

// The request of Arguments (without the program name); false with the usage
// text in ErrorText when they are none of the forms above.
bool ParseRunnerCommandLine(const QStringList& Arguments, TRunnerRequest& Request, QString& ErrorText);
