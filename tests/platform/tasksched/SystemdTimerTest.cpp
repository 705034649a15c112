// A real timer fires the runner: a private systemd user manager, started in
// a mount namespace of its own (so that it believes the system was booted
// with systemd), runs with the test's own XDG folders. It needs root for the
// namespace; elsewhere the test skips. ctest labels it "systemd", so
// "ctest -LE systemd" leaves it out.

#include "platform/tasksched/TaskService.h"
#include "platform/tasksched/TaskUnits.h"

#include "tests/support/TestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

const QString RunnerProgram = QStringLiteral(KELDRA_TASKRUN);
const QString StandInProgram = QStringLiteral(KELDRA_STANDIN);

// Polls Ready every 50 ms, so Seconds*20 tries span about Seconds seconds plus the time Ready
// itself takes; returns false on timeout.
bool WaitFor(const std::function<bool()>& Ready, int Seconds)
{
  for (int Try = 0; Try < Seconds * 20; ++Try) {
    if (Ready())
      return true;
    QThread::msleep(50);
  }
  return false;
}

TEST(SystemdTimer, ARealTimerFiresTheRunner)
{
  const QString Unshare = QStandardPaths::findExecutable(u"unshare"_s);
  QString Manager;
  // When both locations hold an executable, the later /usr/lib one wins.
  for (const QString& Candidate : {u"/lib/systemd/systemd"_s, u"/usr/lib/systemd/systemd"_s})
    if (QFileInfo(Candidate).isExecutable())
      Manager = Candidate;
  if (::geteuid() != 0 || Unshare.isEmpty() || Manager.isEmpty() ||
      QStandardPaths::findExecutable(u"systemctl"_s, {u"/usr/bin"_s, u"/bin"_s}).isEmpty())
    GTEST_SKIP() << "needs root, unshare and systemd";

  QTemporaryDir Dir;
  const QString Runtime = Dir.filePath(u"runtime"_s);
  for (const char* Sub : {"home", "config", "state", "runtime"})
    ASSERT_TRUE(QDir().mkpath(Dir.filePath(QString::fromLatin1(Sub))));
  // The runtime folder is made accessible to its owner only.
  ASSERT_TRUE(QFile::setPermissions(Runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  const QString Record = Dir.filePath(u"record.jsonl"_s);

  TEnvironment Env;
  Env.Set("HOME", Dir.filePath(u"home"_s));
  Env.Set("XDG_CONFIG_HOME", Dir.filePath(u"config"_s));
  Env.Set("XDG_STATE_HOME", Dir.filePath(u"state"_s));
  Env.Set("XDG_RUNTIME_DIR", Runtime);
  Env.Set("KELDRA_UNIT_MANAGER", static_cast<const char*>(nullptr));
  Env.Set("KELDRA_STANDIN_RECORD", Record);

  // The manager's environment is what the runner and its program get.
  QProcessEnvironment ManagerEnv;
  // These values are read after Env.Set, so the manager sees the test's own folders and record
  // path. TZ and KELDRA_NONINTERACTIVE pass through from the test process, and PATH is narrowed to
  // the system folders.
  for (const char* Name : {"HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR",
                           "KELDRA_STANDIN_RECORD", "TZ", "KELDRA_NONINTERACTIVE"})
    ManagerEnv.insert(QString::fromLatin1(Name), qEnvironmentVariable(Name));
  ManagerEnv.insert(u"PATH"_s, u"/usr/bin:/bin"_s);
  QProcess Systemd;
  Systemd.setProcessEnvironment(ManagerEnv);
  Systemd.setProcessChannelMode(QProcess::MergedChannels);
  // In sh -c the argument after the script becomes $0, so exec "$0" --user replaces the shell with
  // the manager binary once /run is a fresh tmpfs holding /run/systemd/system.
  Systemd.start(Unshare,
                {u"--mount"_s, u"--propagation"_s, u"private"_s, u"/bin/sh"_s, u"-c"_s,
                 u"mount -t tmpfs tmpfs /run && mkdir -p /run/systemd/system && exec \"$0\" --user"_s,
                 Manager});
  // Asks the manager to exit, and kills it if it is still running after 20 seconds.
  const auto StopManager = [&] {
    QProcess::execute(u"systemctl"_s, {u"--user"_s, u"exit"_s});
    if (!Systemd.waitForFinished(20000)) {
      Systemd.kill();
      Systemd.waitForFinished();
    }
  };
  // The private socket under the runtime folder shows the manager is ready; if it does not appear
  // within 30 seconds, the test skips and shows the manager's output.
  if (!WaitFor([&] { return QFileInfo::exists(Runtime + u"/systemd/private"_s); }, 30)) {
    Systemd.kill();
    Systemd.waitForFinished();
    GTEST_SKIP() << "no private user manager: " << Systemd.readAll().toStdString();
  }

  TTaskService Service(TTaskStore(), CreateUnitManager(), RunnerProgram, UserUnitFolder());
  ASSERT_TRUE(Service.Units().IsAvailable());
  TTaskDefinition Task;
  TTaskTriggerDef Once;
  Once.Type = ttnTime;
  // Due is five seconds from now in UTC, written with a Z so the trigger does not depend on the
  // local zone.
  const QDateTime Due = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 5, Qt::UTC);
  Once.StartBoundary = Due.toString(u"yyyy-MM-ddThh:mm:ss"_s) + u'Z';
  Task.Triggers.push_back(Once);
  TTaskActionDef Action;
  Action.Path = StandInProgram;
  Action.Arguments = u"\"/group:Weekly Full\" /force"_s;
  Task.Actions.push_back(Action);
  const TTaskResult Registered = Service.RegisterTask(u"\\Timer"_s, Task);
  EXPECT_TRUE(Registered.Ok()) << Registered.ErrorText.toStdString();

  const bool Fired = WaitFor([&] { return QFileInfo::exists(Record); }, 90);
  const QString Id = TaskIdOf(u"\\Timer"_s);
  const bool Ended = Fired && WaitFor([&] { return !Service.Store().IsRunning(Id); }, 30);
  // The manager is stopped before any assertion, so a failure does not leave it running.
  StopManager();
  ASSERT_TRUE(Fired) << "the timer did not start the runner";
  ASSERT_TRUE(Ended);
  const QJsonObject Run = QJsonDocument::fromJson(ReadFileBytes(Record).trimmed()).object();
  // mid(1) drops the program name from argv; the quoted group must reach the program as one
  // argument.
  EXPECT_EQ(Run[u"argv"_s].toVariant().toStringList().mid(1),
            (QStringList{u"/group:Weekly Full"_s, u"/force"_s}));
  const TTaskState State = Service.Store().ReadState(Id);
  EXPECT_EQ(State.LastResult, 0);
  // The run may start later than Due but never before it.
  EXPECT_GE(State.LastRunTime, Due);
  // Nothing is due any more: the timer went.
  EXPECT_FALSE(QFileInfo::exists(UserUnitFolder() + u'/' + TaskTimerUnit(Id)));
}

} // namespace
