#pragma once

#include <QDateTime>
#include <QString>

#include <cstdint>

// The systemd units that start a scheduled task: a service that runs the
// runner once for the task, and a timer that starts the service at the
// task's next due time. Both are named after the task's id, never after its
// name: "keldra-task-<id>.service" and "keldra-task-<id>.timer".

QString TaskServiceUnit(const QString& Id);
QString TaskTimerUnit(const QString& Id);

// A run on demand is a transient service of its own,
// "keldra-run-<id>-<8 random hexadecimal digits>.service", so that runs of a
// task that allows parallel instances do not clash.
QString DemandRunUnit(const QString& Id);

// The folder of the user's own units: $XDG_CONFIG_HOME/systemd/user.
QString UserUnitFolder();

// The runner of scheduled tasks: keldra-taskrun in the running program's
// folder.
QString DefaultTaskRunner();

// Word as one word of a command line in a unit file: in double quotes, with
// '\' and '"' escaped by a backslash, '%' written "%%" and '$' written "$$",
// so that systemd neither expands specifiers or variables in it nor splits
// it. Empty when Word holds a control character, which a unit file cannot
// carry.
QString UnitCommandWord(const QString& Word);

// The service unit: a oneshot service whose ExecStart is Runner (an absolute
// path) with "--task" and Id. Empty when Runner is not absolute or cannot be
// written into a unit.
QString ServiceUnitText(const QString& Id, const QString& Runner);

// The timer unit: OnCalendar the absolute UTC time Due, AccuracySec=1s,
// RandomizedDelaySec the random delay in seconds, wanted by timers.target.
QString TimerUnitText(const QString& Id, const QDateTime& Due, std::uint32_t RandomDelay);

// The resynchronisation of the tasks with the clock: the service
// "keldra-resync.service" runs the runner with "--resync" whenever the
// user's service manager starts (the first log-in, or the boot for a user
// who lingers); the timer "keldra-resync.timer" starts it again whenever the
// system clock or the time zone changes.
QString ResyncServiceUnit();
QString ResyncTimerUnit();
// Empty when Runner is not absolute or cannot be written into a unit.
QString ResyncServiceUnitText(const QString& Runner);
QString ResyncTimerUnitText();
