// keldra-taskrun: the runner of scheduled tasks and the session agent.

#include "common/SettingsLocation.h"
#include "common/StopSignals.h"
#include "platform/tasksched/RunConditions.h"
#include "platform/tasksched/RunnerCommandLine.h"
#include "platform/tasksched/SessionAgent.h"
#include "platform/tasksched/TaskRunner.h"
#include "platform/tasksched/TaskService.h"

#include <QCoreApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace {

using namespace Qt::StringLiterals;

void PrintError(const QString& Text)
{
  std::fprintf(stderr, "%s\n", qUtf8Printable(Text));
}

int RunAgent(QCoreApplication& App, TTaskService& Service, TTaskRunner& Runner, const TRunnerRequest& Request)
{
  // The agent reports each task whose log-on or wake trigger fires; the task is handed to the
  // runner's Launch with "--run", its id and the cause.
  TSessionAgent Agent(Service, [&](const QString& TaskPath, TSessionEvent Event) {
    const QString Id = TaskIdOf(TaskPath);
    QString ErrorText;
    if (!Runner.Launch(Id, {u"--run"_s, Id, RunCauseName(Event == seLogon ? rcLogon : rcWake)}, ErrorText))
      PrintError(TaskPath + u": "_s + ErrorText);
  });
  bool Watching = false;
  if (Request.Wake) {
    Watching = Agent.WatchResume();
    if (!Watching)
      PrintError(u"The system bus cannot be reached: wake-up triggers do not fire"_s);
  }
  if (Request.Logon)
    Agent.Fire(seLogon);
  // With nothing to watch and nothing pending there is no loop to run: the exit code is 1 when a
  // wake watch was asked for and failed, 0 otherwise.
  if (!Watching && Agent.Pending() == 0)
    return Request.Wake ? 1 : 0;
  // While resume is being watched the agent stays up after it goes idle; otherwise the program
  // quits at the first Idle.
  QObject::connect(&Agent, &TSessionAgent::Idle, &App, [&] {
    if (!Watching)
      App.quit();
  });
  QTimer StopWatch;
  QObject::connect(&StopWatch, &QTimer::timeout, &App, [&] {
    if (Runner.StopRequested())
      App.quit();
  });
  // Every 200 ms the loop checks whether the runner was asked to stop, and quits if so.
  StopWatch.start(200);
  return App.exec();
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication App(argc, argv);
  TRunnerRequest Request;
  QString ErrorText;
  if (!ParseRunnerCommandLine(App.arguments().mid(1), Request, ErrorText)) {
    PrintError(ErrorText);
    // 64 is the sysexits usage code; the same code is returned after the switch for a mode outside
    // the cases handled.
    return 64;
  }
  SetUpSuiteTranslation({});

  TTaskService Service;
  TTaskRunner Runner(Service, CreateRunConditions());
  // SIGTERM (a stop, or the service manager), SIGINT and SIGHUP end a run at
  // the next look, the program's process group first.
  RequestStopOnSignals(Runner, SessionEndSignals);
  switch (Request.Mode) {
  case rmTask:
    return Runner.TimerStart(Request.Id);
  case rmDemand: {
    const int Code = Runner.DemandStart(Request.Id, ErrorText);
    if (Code != 0)
      PrintError(ErrorText);
    return Code;
  }
  case rmRun:
    return Runner.Run(Request.Id, Request.Cause);
  case rmResync:
    return Runner.Resync();
  case rmAgent:
    return RunAgent(App, Service, Runner, Request);
  }
  return 64;
}
