#pragma once

#include "platform/tasksched/ScheduleEngine.h"
#include "platform/tasksched/TUnitManager.h"
#include "platform/tasksched/TaskStore.h"

#include <QDateTime>
#include <QTimeZone>

#include <functional>
#include <memory>
#include <optional>

// Exit codes of the runner called with "--demand": 0 the run was started.
constexpr int rxTaskNotFound = 2;  // no task has the id
constexpr int rxDemandRefused = 3; // the task may not be started on demand
constexpr int rxStartFailed = 4;   // the run could not be started

// What stands in for the Task Scheduler service: the task store, the
// schedule engine and the user's service manager brought together. Every
// change of a task goes through here, so that its units always follow its
// definition: after a change a stored task has its service unit, and a timer
// unit with its next due time while it has one, no timer otherwise. Without a service manager the tasks are
// stored all the same and no unit is written; Notice then tells so.
class TTaskService
{
public:
  // The user's store, the manager CreateUnitManager chooses, the default
  // runner and the user's unit folder.
  TTaskService();
  TTaskService(TTaskStore Store, std::unique_ptr<TUnitManager> Units, QString Runner, QString UnitFolder);

  TTaskStore& Store() { return FStore; }
  const TTaskStore& Store() const { return FStore; }
  TUnitManager& Units() { return *FUnits; }
  const QString& Runner() const { return FRunner; }
  const QString& UnitFolder() const { return FUnitFolder; }

  // The clock and the zone of wall times: the system's unless set.
  void SetClock(std::function<QDateTime()> Clock) { FClock = std::move(Clock); }
  QDateTime Now() const { return FClock ? FClock() : QDateTime::currentDateTimeUtc(); }
  void SetTimeZone(const QTimeZone& Zone) { FZone = Zone; }
  QTimeZone TimeZone() const { return FZone ? *FZone : QTimeZone::systemTimeZone(); }

  // NoUnitManagerText when no manager starts the tasks; empty otherwise.
  QString Notice() const;

  // The next run of Task after now.
  TNextRun NextRun(const TTaskDefinition& Task) const;

  // Stores Task under TaskPath (replacing a task of that name in any case),
  // then brings its units up to date. A task that was stored but whose units
  // could not be set fails with a text that says so.
  TTaskResult RegisterTask(const QString& TaskPath, const TTaskDefinition& Task);
  // Removes the task's units, then the task.
  TTaskResult DeleteTask(const QString& TaskPath);
  // Sets the task's Enabled setting and brings its units up to date.
  TTaskResult SetTaskEnabled(const QString& TaskPath, bool Enabled);
  // Starts a run now: the runner is called with "--demand" and the task's
  // id and waited for; it refuses a task that may not be started on demand
  // (EPERM, with its text) and otherwise starts the run by itself (as a
  // transient service of the manager, or detached without one).
  TTaskResult RunTask(const QString& TaskPath);
  // Ends the current run: stops the task's service unit when a manager runs,
  // and sends SIGTERM to the runner that holds the task's run lock (a run on
  // demand, or any run without a manager).
  TTaskResult StopTask(const QString& TaskPath);
  // Writes the service unit, and the timer for the next due time after now
  // or, when nothing is due, removes the timer. Does nothing without a
  // manager. The runner calls it after a run, the log-in resynchronisation
  // for every task.
  TTaskResult UpdateUnits(const QString& TaskPath);
  // Removes the units of the task with the given id, also of one no longer
  // stored.
  TTaskResult RemoveUnits(const QString& Id);
  // Writes the resynchronisation's units when they are missing or differ,
  // and then has the manager read, enable and start them. Does nothing
  // without a manager.
  TTaskResult InstallResyncUnits();
  // Has the runner resynchronise the tasks, as after every change of the
  // store: through the resync service when a manager runs, else by starting
  // the runner with "--resync" detached. A runner that cannot be started is
  // no failure of the change that asked.
  TTaskResult RequestResync();

private:
  TTaskResult WriteUnit(const QString& Unit, const QString& Text);
  // WriteUnit when the file does not hold Text yet; Changed tells.
  TTaskResult UpdateUnit(const QString& Unit, const QString& Text, bool& Changed);
  TTaskResult RemoveTimer(const QString& Id);

  TTaskStore FStore;
  std::unique_ptr<TUnitManager> FUnits;
  QString FRunner;
  QString FUnitFolder;
  std::function<QDateTime()> FClock;
  std::optional<QTimeZone> FZone;
};
