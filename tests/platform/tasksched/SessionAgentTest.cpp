/*
 * Tests which tasks a session event starts and when. One part is the store query that lists the
 * logon or wake starts with their delays. Another is the autostart entry that exists while a
 * trigger needs the agent. The last is the agent itself, which fires the starts on the Qt event
 * loop once their delays pass. The fixture builds a task service over a temporary folder, with no
 * unit manager, a fixed clock and the Berlin zone.
 */
#include "platform/tasksched/SessionAgent.h"

#include "common/WinApiUtils.h"
#include "common/WinShell.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// UserId is kept only on logon triggers and Subscription only on event triggers; an event trigger
// defaults to the wake-up query.
TTaskTriggerDef Trigger(int Type, const QString& UserId = QString(), const QString& Query = WakeUpQuery())
{
  TTaskTriggerDef Result;
  Result.Type = Type;
  Result.UserId = Type == ttnLogon ? UserId : QString();
  Result.Subscription = Type == ttnEvent ? Query : QString();
  return Result;
}

class SessionAgent : public testing::Test
{
protected:
  void SetUp() override
  {
    Service = std::make_unique<TTaskService>(TTaskStore(Dir.filePath(u"tasks"_s), Dir.filePath(u"state"_s)),
                                             CreateNoUnitManager(), u"/usr/lib/keldra/keldra-taskrun"_s,
                                             Dir.filePath(u"units"_s));
    // The service reads the Clock member through this lambda, so a test can move time by changing
    // Clock.
    Service->SetClock([this] { return Clock; });
    Service->SetTimeZone(QTimeZone("Europe/Berlin"));
  }

  void Add(const QString& Path, std::vector<TTaskTriggerDef> Triggers, bool Enabled = true)
  {
    TTaskDefinition Task;
    Task.Triggers = std::move(Triggers);
    Task.Enabled = Enabled;
    ASSERT_TRUE(Service->RegisterTask(Path, Task).Ok());
  }

  QTemporaryDir Dir;
  QDateTime Clock{QDate(2025, 3, 29), QTime(12, 0), Qt::UTC};
  std::unique_ptr<TTaskService> Service;
};

TEST_F(SessionAgent, WhichTriggersASessionEventFires)
{
  const QString Own = CurrentUserName();
  TTaskTriggerDef Delayed = Trigger(ttnLogon, Own);
  Delayed.Delay = u"PT2M"_s;
  TTaskTriggerDef Sooner = Trigger(ttnLogon);
  Sooner.Delay = u"PT30S"_s;
  TTaskTriggerDef Later = Trigger(ttnLogon);
  Later.StartBoundary = u"2025-03-29T14:00:00"_s; // 13:00 UTC
  TTaskTriggerDef Ended = Trigger(ttnEvent);
  // 12:59:59+01:00 is 11:59:59Z, one second before the fixture's 12:00Z clock, so this trigger has
  // already ended.
  Ended.EndBoundary = u"2025-03-29T12:59:59+01:00"_s;
  TTaskTriggerDef Off = Trigger(ttnLogon);
  Off.Enabled = false;
  Add(u"\\Own"_s, {Delayed, Sooner});
  Add(u"\\Computer"_s, {Trigger(ttnLogon, ThisComputerName() + u'\\' + Own)});
  Add(u"\\Other user"_s, {Trigger(ttnLogon, u"someone-else"_s)});
  Add(u"\\Not yet"_s, {Later});
  Add(u"\\Off"_s, {Off});
  Add(u"\\Disabled"_s, {Trigger(ttnLogon)}, false);
  Add(u"\\Wake"_s, {Trigger(ttnEvent)});
  Add(u"\\Ended"_s, {Ended});
  Add(u"\\Own query"_s, {Trigger(ttnEvent, QString(), u"<QueryList/>"_s)});
  // The wake-up query as an editor laid it out.
  Add(u"\\Wake laid out"_s,
      {Trigger(ttnEvent, QString(), u"\n  "_s + QString(WakeUpQuery()).replace(u"><"_s, u">\n  <"_s))});

  const QTimeZone Berlin("Europe/Berlin");
  // \Own gives 30, the smaller of its two matching delays, and \Computer matches through the
  // computer-qualified user name. Other users, future starts, disabled triggers and tasks, ended
  // triggers and a custom query are left out. The wake query still matches when laid out with
  // whitespace. The expected order follows the paths, not the order of registration.
  EXPECT_EQ(SessionStarts(Service->Store(), seLogon, Berlin, Clock),
            (std::vector<TSessionStart>{{u"\\Computer"_s, 0}, {u"\\Own"_s, 30}}));
  EXPECT_EQ(SessionStarts(Service->Store(), seWake, Berlin, Clock),
            (std::vector<TSessionStart>{{u"\\Wake"_s, 0}, {u"\\Wake laid out"_s, 0}}));
  // An hour later the 14:00 Berlin start boundary of \Not yet is reached, which adds it as a third
  // start.
  EXPECT_EQ(SessionStarts(Service->Store(), seLogon, Berlin, Clock.addSecs(3600)).size(), 3u);
}

TEST_F(SessionAgent, TheAutostartEntryIsThereWhileATriggerNeedsIt)
{
  const QString Runner = u"/opt/keldra/keldra-taskrun"_s;
  // With no logon or wake trigger in the store, no autostart file is written.
  EXPECT_EQ(UpdateAgentAutostart(Service->Store(), Runner), 0);
  EXPECT_FALSE(QFileInfo::exists(AgentAutostartFile()));

  Add(u"\\Logon"_s, {Trigger(ttnLogon)});
  Add(u"\\Wake"_s, {Trigger(ttnEvent)});
  EXPECT_EQ(UpdateAgentAutostart(Service->Store(), Runner), 0);
  QString Target, WorkFolder, Description;
  QStringList Arguments;
  ASSERT_TRUE(TryReadShellLink(AgentAutostartFile(), Target, Arguments, WorkFolder, Description));
  EXPECT_EQ(Target, Runner);
  // The link gets one argument for each event kind that some enabled trigger needs.
  EXPECT_EQ(Arguments, (QStringList{u"--logon"_s, u"--wake"_s}));
  // Session start-up readers take plain files.
  EXPECT_EQ(ModeOf(AgentAutostartFile()) & 0111, 0u);

  ASSERT_TRUE(Service->DeleteTask(u"\\Logon"_s).Ok());
  EXPECT_EQ(UpdateAgentAutostart(Service->Store(), Runner), 0);
  ASSERT_TRUE(TryReadShellLink(AgentAutostartFile(), Target, Arguments, WorkFolder, Description));
  EXPECT_EQ(Arguments, QStringList{u"--wake"_s});

  ASSERT_TRUE(Service->SetTaskEnabled(u"\\Wake"_s, false).Ok());
  EXPECT_EQ(UpdateAgentAutostart(Service->Store(), Runner), 0);
  // Disabling the last task that needs the agent removes the file instead of leaving one with no
  // arguments.
  EXPECT_FALSE(QFileInfo::exists(AgentAutostartFile()));
}

TEST_F(SessionAgent, StartsComeAfterTheirDelay)
{
  EnsureApp();
  TTaskTriggerDef Delayed = Trigger(ttnEvent);
  Delayed.Delay = u"PT1S"_s;
  Add(u"\\At once"_s, {Trigger(ttnEvent)});
  Add(u"\\Delayed"_s, {Delayed});
  QStringList Started;
  TSessionAgent Agent(*Service, [&](const QString& Path, TSessionEvent Event) {
    EXPECT_EQ(Event, seWake);
    Started << Path;
  });
  bool Idle = false;
  QObject::connect(&Agent, &TSessionAgent::Idle, [&] { Idle = true; });
  // Fire returns how many starts it scheduled; none run at once, not even the one with no delay.
  EXPECT_EQ(Agent.Fire(seLogon), 0);
  EXPECT_EQ(Agent.Fire(seWake), 2);
  EXPECT_EQ(Agent.Pending(), 2);
  EXPECT_TRUE(Started.isEmpty());
  QElapsedTimer Guard;
  Guard.start();
  // Pumps the event loop until the agent signals Idle; the 60-second guard turns a missed signal
  // into a failure instead of a hang.
  while (!Idle && Guard.elapsed() < 60000)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
  EXPECT_EQ(Started, (QStringList{u"\\At once"_s, u"\\Delayed"_s}));
  EXPECT_EQ(Agent.Pending(), 0);
}

} // namespace
