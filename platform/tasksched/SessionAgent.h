#pragma once

#include "platform/tasksched/TaskService.h"
#include "platform/tasksched/TaskStore.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimeZone>

#include <cstdint>
#include <functional>
#include <vector>

// The session agent: the part of the runner that lives in the user's
// desktop session, started by an autostart entry, and fires the triggers
// that no timer can: the log-on triggers of the user, and the wake-up
// triggers (event triggers with the default wake-up query) whenever logind
// reports that the computer resumed. Each start waits for its trigger's
// delay.

enum TSessionEvent
{
  seLogon,
  seWake
};

// One start that a session event brings.
struct TSessionStart
{
  QString TaskPath;
  std::uint32_t DelaySeconds = 0;

  bool operator==(const TSessionStart&) const = default;
};

// The starts of Event at Now: one per enabled task with an enabled trigger
// of the event whose activation (start boundary) has come and whose end
// boundary has not passed; the earliest delay of the task's matching
// triggers: own log-on triggers for the log-on, wake-up triggers for the
// wake-up (TaskDefinition.h).
std::vector<TSessionStart> SessionStarts(const TTaskStore& Store, TSessionEvent Event, const QTimeZone& Zone,
                                         const QDateTime& Now);

// $XDG_CONFIG_HOME/autostart/keldra-task-agent.desktop; empty when the
// configuration folder is unknown.
QString AgentAutostartFile();

// The agent's autostart entry starts Runner with "--logon" and/or "--wake"
// while some enabled task has an enabled log-on trigger of the user or a
// wake-up trigger; otherwise there is none. The entry is written only when
// it differs. 0 or an errno.
int UpdateAgentAutostart(const TTaskStore& Store, const QString& Runner);

// Schedules the starts of session events and calls Start for each after its
// delay; listens for logind's resume signal.
class TSessionAgent : public QObject
{
  Q_OBJECT

public:
  using TStart = std::function<void(const QString& TaskPath, TSessionEvent Event)>;

  // The tasks, the clock and the zone are Service's.
  TSessionAgent(const TTaskService& Service, TStart Start, QObject* Parent = nullptr);

  // Schedules the starts of Event as the store holds them now; answers how
  // many.
  int Fire(TSessionEvent Event);
  // Fires the wake-up starts whenever logind reports a resume. False when the
  // system bus cannot be reached.
  bool WatchResume();
  // Starts scheduled and not yet made.
  int Pending() const { return FPending; }

Q_SIGNALS:
  // The last scheduled start was made.
  void Idle();

private Q_SLOTS:
  void PrepareForSleep(bool Sleeping);

private:
  const TTaskService& FService;
  TStart FStart;
  int FPending = 0;
};
