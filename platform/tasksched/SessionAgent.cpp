/*
 * Turns the stored tasks' log-on and wake-up triggers into delayed starts, and keeps the agent's
 * autostart entry in line with them. SessionStarts reads every task through the store and asks
 * EventDelay for the earliest delay among its matching active triggers. Fire turns each result
 * into a single-shot timer that calls the start callback. FPending counts the timers not yet
 * fired, and Idle is emitted when it drops back to zero. WatchResume hooks logind's
 * PrepareForSleep signal so that a resume fires the wake-up starts.
 */
#include "platform/tasksched/SessionAgent.h"

#include "common/WinShell.h"
#include "platform/tasksched/ScheduleEngine.h"
#include "platform/tasksched/TaskTexts.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace {

using namespace Qt::StringLiterals;

bool IsSessionTrigger(const TTaskTriggerDef& Trigger, TSessionEvent Event)
{
  // A log-on event matches only log-on triggers of this user; any other event matches wake-up
  // triggers.
  return Event == seLogon ? IsOwnLogonTrigger(Trigger) : IsWakeUpTrigger(Trigger);
}

// The earliest delay of Task's triggers of Event that are active at Now;
// none when there is no such trigger. Without a zone (Now invalid) every
// enabled trigger counts, whatever its boundaries.
std::optional<std::uint32_t> EventDelay(const TTaskDefinition& Task, TSessionEvent Event,
                                        const QTimeZone& Zone, const QDateTime& Now)
{
  std::optional<std::uint32_t> Delay;
  if (!Task.Enabled)
    return Delay;
  for (const TTaskTriggerDef& Trigger : Task.Triggers) {
    if (!Trigger.Enabled || !IsSessionTrigger(Trigger, Event))
      continue;
    if (Now.isValid()) {
      const QDateTime Start = BoundaryTime(Trigger.StartBoundary, Zone);
      const QDateTime End = BoundaryTime(Trigger.EndBoundary, Zone);
      // Both boundaries are inclusive, so a trigger is skipped only strictly before its start or
      // strictly after its end. An empty or unreadable boundary gives an invalid time and limits
      // nothing.
      if ((Start.isValid() && Now < Start) || (End.isValid() && Now > End))
        continue;
    }
    const std::uint32_t Own = DurationToSeconds(Trigger.Delay);
    // Several matching triggers give one start with the smallest delay; delays of 30 and 10
    // seconds give 10.
    Delay = Delay ? std::min(*Delay, Own) : Own;
  }
  return Delay;
}

bool AnyTaskHas(const TTaskStore& Store, TSessionEvent Event)
{
  for (const QString& Path : Store.AllTasks()) {
    TTaskDefinition Task;
    // Boundaries are ignored here, so a trigger whose start boundary still lies ahead keeps the
    // autostart entry. A task the store cannot read counts as having no trigger.
    if (Store.ReadTask(Path, Task).Ok() && EventDelay(Task, Event, QTimeZone(), QDateTime()))
      return true;
  }
  return false;
}

} // namespace

std::vector<TSessionStart> SessionStarts(const TTaskStore& Store, TSessionEvent Event, const QTimeZone& Zone,
                                         const QDateTime& Now)
{
  std::vector<TSessionStart> Starts;
  for (const QString& Path : Store.AllTasks()) {
    TTaskDefinition Task;
    if (!Store.ReadTask(Path, Task).Ok())
      continue;
    if (const std::optional<std::uint32_t> Delay = EventDelay(Task, Event, Zone, Now))
      Starts.push_back({Path, *Delay});
  }
  return Starts;
}

QString AgentAutostartFile()
{
  const QString Folder = KnownFolderPath(FOLDERID_Startup);
  return Folder.isEmpty() ? QString() : Folder + u"/keldra-task-agent.desktop"_s;
}

int UpdateAgentAutostart(const TTaskStore& Store, const QString& Runner)
{
  QStringList Arguments;
  if (AnyTaskHas(Store, seLogon))
    Arguments << u"--logon"_s;
  if (AnyTaskHas(Store, seWake))
    Arguments << u"--wake"_s;
  const QString Entry = AgentAutostartFile();
  if (Entry.isEmpty())
    return ENOENT;
  // With no matching trigger left the entry is removed; a missing entry is already the wanted
  // state.
  if (Arguments.isEmpty()) {
    if (!QFile::exists(Entry) || QFile::remove(Entry))
      return 0;
    return EACCES;
  }
  QString Target, WorkFolder, Description;
  QStringList Written;
  // An entry that already starts Runner with the same arguments, in the same order, is left
  // untouched.
  if (TryReadShellLink(Entry, Target, Written, WorkFolder, Description) && Target == Runner &&
      Written == Arguments)
    return 0;
  if (!QDir().mkpath(KnownFolderPath(FOLDERID_Startup)))
    return EACCES;
  return CreateShellLink(Entry, Runner, QString(), Arguments, QString(),
                         u"Starts Keldra's scheduled tasks at log-on and wake-up"_s, 0, false);
}

TSessionAgent::TSessionAgent(const TTaskService& Service, TStart Start, QObject* Parent)
    : QObject(Parent), FService(Service), FStart(std::move(Start))
{
}

int TSessionAgent::Fire(TSessionEvent Event)
{
  const std::vector<TSessionStart> Starts =
      SessionStarts(FService.Store(), Event, FService.TimeZone(), FService.Now());
  for (const TSessionStart& Start : Starts) {
    // Counted before the timer is armed, so Pending covers it at once. A second Fire while timers
    // run adds to the same count, and Idle comes only after all of them fired.
    ++FPending;
    QTimer::singleShot(std::chrono::seconds(Start.DelaySeconds), this, [this, Start, Event] {
      FStart(Start.TaskPath, Event);
      if (--FPending == 0)
        Q_EMIT Idle();
    });
  }
  return int(Starts.size());
}

bool TSessionAgent::WatchResume()
{
  return QDBusConnection::systemBus().connect(u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s,
                                              u"org.freedesktop.login1.Manager"_s, u"PrepareForSleep"_s, this,
                                              SLOT(PrepareForSleep(bool)));
}

void TSessionAgent::PrepareForSleep(bool Sleeping)
{
  // logind sends true before suspending and false after resuming; only the resume fires.
  if (!Sleeping)
    Fire(seWake);
}

#include "moc_SessionAgent.cpp"
