#pragma once

#include "platform/tasksched/TaskStore.h"

#include <QString>
#include <QStringList>

#include <memory>

// The user's service manager as the scheduled tasks use it: after their unit
// files changed it reads them again, it starts and stops the timers that
// start the tasks, and it starts and stops a task's service for a run on
// demand. No request asks for authorisation.
class TUnitManager
{
public:
  virtual ~TUnitManager() = default;

  // True when a manager runs and takes requests; without one the tasks are
  // stored but nothing starts them.
  virtual bool IsAvailable() const = 0;
  // Reads the unit files again.
  virtual TTaskResult Reload() = 0;
  // Enables the timer, so that it comes back with the next session, and
  // (re)starts it with what its file says now.
  virtual TTaskResult StartTimer(const QString& Unit) = 0;
  // Stops and disables the timer.
  virtual TTaskResult StopTimer(const QString& Unit) = 0;
  // Starts or stops the service without waiting for the change to finish.
  virtual TTaskResult StartService(const QString& Unit) = 0;
  virtual TTaskResult StopService(const QString& Unit) = 0;
  // Enables a unit, so that the target its file names pulls it in.
  virtual TTaskResult EnableUnit(const QString& Unit) = 0;
  // Runs Command (a program path and its arguments) as the transient
  // service Unit, which goes once it ended, without waiting for it to start.
  virtual TTaskResult RunTransient(const QString& Unit, const QStringList& Command) = 0;
};

// The manager that KELDRA_UNIT_MANAGER names, read at the call: unset or
// empty, the user's systemd when it runs (its private socket in
// $XDG_RUNTIME_DIR answers to the owner) and systemctl is installed, else
// none; "record:FILE", the recording manager on FILE; anything else (a
// misspelt test setting included) none, so that such a setting never reaches
// the system.
std::unique_ptr<TUnitManager> CreateUnitManager();

// systemd's user manager through /usr/bin/systemctl (or /bin/systemctl),
// started with an argument vector and waited for. A request fails with the
// program's error output when it ends with another exit code than 0.
std::unique_ptr<TUnitManager> CreateSystemctlUnitManager();

// Appends each request to FileName (created with mode 0600 when missing) as
// the arguments systemctl would get after "--user", one request per line:
// "daemon-reload", "enable UNIT" and "restart UNIT" for a timer's start,
// "disable --now UNIT", "start --no-block UNIT", "stop --no-block UNIT",
// "enable UNIT"; a transient run is written as the arguments systemd-run
// would get after "--user", behind the word "systemd-run". It is available;
// a request fails when its line cannot be written.
std::unique_ptr<TUnitManager> CreateRecordUnitManager(const QString& FileName);

// No manager: not available, and every request fails with the text of
// NoUnitManagerText.
std::unique_ptr<TUnitManager> CreateNoUnitManager();

// "Scheduled tasks are saved but do not start by themselves: no systemd user
// service manager is running.", translated.
QString NoUnitManagerText();
