// Group runs through the real stand-in main program: in process for the
// argument vectors, the parallel starts and the error reporting, and
// KeldraStarter itself unattended in a fake home for the whole run with its
// log, error mail, power action and a stop by signal.

#include "common/IniFileUtils.h"
#include "common/SafeWrite.h"
#include "common/WinApiUtils.h"
#include "common/WinExecute.h"
#include "mail/core/Mailer.h"
#include "base/power/TPowerBackend.h"
#include "platform/session/RunAs.h"
#include "starter/core/StarterForce.h"
#include "starter/core/StarterRunner.h"
#include "tests/mail/SmtpTestServer.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

const QString StandIn = QStringLiteral(KELDRA_STANDIN_PROGRAM);
const QString Starter = QStringLiteral(KELDRA_STARTER_PROGRAM);

// Answers a run's questions from a script and counts what it was shown.
class TScriptUi : public TStarterUi
{
public:
  bool QueryPassword(const QString&, const QString& Prompt, QString& Password) override
  {
    Prompts << Prompt;
    if (!Answer)
      return false;
    Password = *Answer;
    return true;
  }
  void ShowError(const QString& Text) override { Errors << Text; }
  int SelectAction(const QString&) override { return Action; }

  std::optional<QString> Answer;
  int Action = -1;
  QStringList Prompts, Errors;
};

// The argument vectors the stand-in recorded, each without the program.
QList<QStringList> Recorded(const QString& File)
{
  QList<QStringList> Result;
  QFile Record(File);
  if (!Record.open(QIODevice::ReadOnly))
    return Result;
  for (const QByteArray& Line : Record.readAll().split('\n'))
    if (!Line.isEmpty())
      Result << QJsonDocument::fromJson(Line).object().value(u"argv"_s).toVariant().toStringList().mid(1);
  return Result;
}

class StarterRun : public testing::Test
{
protected:
  void SetUp() override { EnsureApp(); }

  QString Path(const QString& Name) const { return Dir.filePath(Name); }
  // A task file that is there, for runs whose main program only records.
  QString Task(const QString& Name)
  {
    WriteFileBytes(Path(Name), "[Global]\r\n");
    return Path(Name);
  }

  // A backup task of the stand-in that copies Source to Destination.
  QString BackupTask(const QString& Name, const QString& Source, const QString& Destination)
  {
    EXPECT_TRUE(QDir().mkpath(Source));
    WriteFileBytes(Source + u"/file.txt"_s, Name.toUtf8());
    TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(Path(Name), true);
    Ini.WriteString(u"Global"_s, u"Destination"_s, Destination);
    Ini.WriteString(u"Global"_s, u"LogName"_s, u"%taskname%.log"_s);
    Ini.WriteString(u"Global"_s, u"DirCount"_s, u"1"_s);
    Ini.WriteString(u"Dir000"_s, u"Enabled"_s, u"1"_s);
    Ini.WriteString(u"Dir000"_s, u"Source"_s, Source);
    Ini.WriteString(u"Dir000"_s, u"BackupMode"_s, u"1"_s);
    Ini.UpdateFile();
    return Path(Name);
  }

  QTemporaryDir Dir;
  TEnvironment Env;
};

TEST_F(StarterRun, ParallelInstancesRunSideBySideWithTheirVectors)
{
  const QString Record = Path(u"record.jsonl"_s);
  Env.Set("KELDRA_STANDIN_RECORD", Record);
  // Each instance goes on to the stand-in only once both have started: one
  // run after the other would leave the first waiting for good, and it gives
  // up after a minute with a code of its own.
  const QString Meeting = Path(u"meeting"_s);
  ASSERT_TRUE(QDir().mkpath(Meeting));
  const QString Gate = Path(u"gate.sh"_s);
  WriteFileBytes(Gate, "#!/bin/sh\n"
                       "touch \"$KELDRA_TEST_MEETING/$$\"\n"
                       "i=0\n"
                       "while [ \"$(ls \"$KELDRA_TEST_MEETING\" | wc -l)\" -lt 2 ]; do\n"
                       "  i=$((i + 1)); [ $i -gt 1200 ] && exit 97\n"
                       "  sleep 0.05\n"
                       "done\n"
                       "exec \"$KELDRA_TEST_STANDIN\" \"$@\"\n");
  ASSERT_TRUE(QFile::setPermissions(Gate, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  Env.Set("KELDRA_TEST_MEETING", Meeting);
  Env.Set("KELDRA_TEST_STANDIN", StandIn);
  TTaskProperties G(u"Daily"_s);
  G.ParProc = true;
  G.StartDelay = 30;
  G.Status = 3;
  G.Delay = 12;
  G.AltLogDir = Path(u"My Logs"_s);
  for (const char* Name : {"a.buj", "b.buj", "c b.buj"})
    G.AddTask(Task(QString::fromUtf8(Name)), true);
  G.Tasks[1].Checked = false;
  const std::unique_ptr<TRunAsBackend> RunAs = CreateRunAsBackend();
  TGroupRunner Runner(*RunAs, Gate, u"/cfg/"_s, u"KeldraStarter"_s);
  TScriptUi Ui;
  ASSERT_TRUE(Runner.RunGroup(G, false, Ui));
  EXPECT_EQ(Runner.ErrCount, 0) << Runner.LogList.join(u'\n').toStdString();
  QList<QStringList> Argv = Recorded(Record);
  std::sort(Argv.begin(), Argv.end(), [](const QStringList& A, const QStringList& B) { return A.last() < B.last(); });
  const QStringList Base{u"/startapp:keldrastarter"_s, u"/prompt:error"_s, u"/ini:/cfg/"_s,
                         u"/logdir:"_s + Path(u"My Logs"_s), u"/nosound"_s, u"/wait:12"_s, u"/force"_s,
                         u"/noaction"_s};
  ASSERT_EQ(Argv.size(), 2);
  EXPECT_EQ(Argv[0], (Base + QStringList{u"/xinst:1"_s, Path(u"a.buj"_s)}));
  EXPECT_EQ(Argv[1], (Base + QStringList{u"/delay:60"_s, u"/xinst:3"_s, Path(u"c b.buj"_s)}));
  EXPECT_EQ(Runner.LogList, (QStringList{TaskLine(Path(u"a.buj"_s)), TaskLine(Path(u"c b.buj"_s))}));
}

// A parallel group runs at most MaxParallel instances at once, and starts
// each of the others as one ends. Each instance waits (a second at most)
// to see a third run beside it.
TEST_F(StarterRun, AParallelGroupRunsNoMoreInstancesAtOnceThanItMay)
{
  const QString Record = Path(u"record.jsonl"_s);
  Env.Set("KELDRA_STANDIN_RECORD", Record);
  const QString Running = Path(u"running"_s);
  ASSERT_TRUE(QDir().mkpath(Running));
  const QString Gate = Path(u"gate.sh"_s);
  WriteFileBytes(Gate, "#!/bin/sh\n"
                       "touch \"$KELDRA_TEST_RUNNING/$$\"\n"
                       "i=0\n"
                       "while [ \"$(ls \"$KELDRA_TEST_RUNNING\" | wc -l)\" -lt 3 ] && [ $i -lt 20 ]; do\n"
                       "  i=$((i + 1)); sleep 0.05\n"
                       "done\n"
                       "ls \"$KELDRA_TEST_RUNNING\" | wc -l >> \"$KELDRA_TEST_RUNNING.seen\"\n"
                       "rm \"$KELDRA_TEST_RUNNING/$$\"\n"
                       "exec \"$KELDRA_TEST_STANDIN\" \"$@\"\n");
  ASSERT_TRUE(QFile::setPermissions(Gate, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
  Env.Set("KELDRA_TEST_RUNNING", Running);
  Env.Set("KELDRA_TEST_STANDIN", StandIn);
  TTaskProperties G(u"Daily"_s);
  G.ParProc = true;
  for (const char* Name : {"a.buj", "b.buj", "c.buj", "d.buj", "e.buj"})
    G.AddTask(Task(QString::fromUtf8(Name)), true);
  const std::unique_ptr<TRunAsBackend> RunAs = CreateRunAsBackend();
  TGroupRunner Runner(*RunAs, Gate, QString(), u"KeldraStarter"_s);
  Runner.MaxParallel = 2;
  TScriptUi Ui;
  ASSERT_TRUE(Runner.RunGroup(G, false, Ui));
  EXPECT_EQ(Runner.ErrCount, 0) << Runner.LogList.join(u'\n').toStdString();
  EXPECT_EQ(Recorded(Record).size(), 5);
  const QList<QByteArray> Seen = ReadFileBytes(Running + u".seen"_s).split('\n');
  for (const QByteArray& Count : Seen)
    EXPECT_LE(Count.trimmed().toInt(), 2);
  EXPECT_EQ(Runner.LogList.size(), 5);
}

TEST_F(StarterRun, ErrorFourIsLeftToTheStatusWindowThatWaits)
{
  Env.Set("KELDRA_STANDIN_RECORD", Path(u"record.jsonl"_s));
  Env.Set("KELDRA_STANDIN_EXIT", u"4"_s);
  const std::unique_ptr<TRunAsBackend> RunAs = CreateRunAsBackend();
  for (const bool Parallel : {false, true}) {
    for (int Status = 0; Status <= 4; ++Status) {
      TTaskProperties G(u"G"_s);
      G.Status = Status;
      G.ParProc = Parallel;
      G.AddTask(Task(u"a.buj"_s), true);
      TGroupRunner Runner(*RunAs, StandIn, QString(), u"KeldraStarter"_s);
      TScriptUi Ui;
      ASSERT_TRUE(Runner.RunGroup(G, true, Ui));
      EXPECT_EQ(Ui.Errors.size(), Status < 2 ? 1 : 0) << "status " << Status << " parallel " << Parallel;
      if (!Ui.Errors.isEmpty()) {
        EXPECT_TRUE(Ui.Errors[0].startsWith(u"Error reported by Keldra: Errors during backup!"_s));
      }
      // Unattended, every error is logged and counted.
      ASSERT_TRUE(Runner.RunGroup(G, false, Ui));
      EXPECT_EQ(Runner.ErrCount, 1);
    }
  }
}

TEST_F(StarterRun, ReportsGroupsThatCannotStart)
{
  const std::unique_ptr<TRunAsBackend> RunAs = CreateRunAsBackend();
  TScriptUi Ui;
  TGroupRunner Missing(*RunAs, Path(u"no-such-program"_s), QString(), u"KeldraStarter"_s);
  TTaskProperties G(u"G"_s);
  ASSERT_TRUE(Missing.RunGroup(G, false, Ui));
  EXPECT_EQ(Missing.LogList, QStringList{u"  *** No backup tasks specified!"_s});
  G.AddTask(Task(u"a.buj"_s), true);
  for (const bool Parallel : {false, true}) {
    G.ParProc = Parallel;
    Missing.LogList.clear();
    ASSERT_TRUE(Missing.RunGroup(G, false, Ui));
    ASSERT_EQ(Missing.LogList.size(), 2);
    EXPECT_EQ(Missing.LogList[1], u"  *** Error on starting Keldra: No such file or directory"_s);
  }
  EXPECT_EQ(Missing.ErrCount, 3);
}

// A task file that is not there (its drive not mounted) is named as an
// error of its group, shown or logged and counted, and left out of the run;
// the group's other files run. A group with none left starts nothing.
TEST_F(StarterRun, AMissingTaskFileIsTheGroupsErrorAndTheOthersRun)
{
  const QString Record = Path(u"record.jsonl"_s);
  Env.Set("KELDRA_STANDIN_RECORD", Record);
  const std::unique_ptr<TRunAsBackend> RunAs = CreateRunAsBackend();
  const QString Here = Task(u"here.buj"_s), Gone = Path(u"unmounted/gone.buj"_s);
  const QString Said = u"Backup task file not found: "_s + Gone;
  TTaskProperties G(u"Daily"_s);
  G.AddTask(Gone, true);
  G.AddTask(Here, true);
  G.AddTask(Path(u"unmounted/off.buj"_s), false);
  for (const bool Parallel : {false, true}) {
    QFile::remove(Record);
    G.ParProc = Parallel;
    TGroupRunner Runner(*RunAs, StandIn, QString(), u"KeldraStarter"_s);
    TScriptUi Ui;
    ASSERT_TRUE(Runner.RunGroup(G, false, Ui));
    EXPECT_EQ(Runner.LogList, (QStringList{ErrorLine(Said), TaskLine(Here)})) << "parallel " << Parallel;
    EXPECT_EQ(Runner.ErrCount, 1);
    const QList<QStringList> Argv = Recorded(Record);
    ASSERT_EQ(Argv.size(), 1);
    EXPECT_EQ(Argv[0].last(), Here);
    EXPECT_FALSE(Argv[0].contains(Gone));
    // From the window the error is shown.
    ASSERT_TRUE(Runner.RunGroup(G, true, Ui));
    EXPECT_EQ(Ui.Errors, QStringList{Said});
  }
  // The entry stays in the group.
  EXPECT_EQ(G.Tasks.size(), 3u);

  QFile::remove(Record);
  TTaskProperties OnlyGone(u"Weekly"_s);
  OnlyGone.AddTask(Gone, true);
  TGroupRunner Runner(*RunAs, StandIn, QString(), u"KeldraStarter"_s);
  TScriptUi Ui;
  ASSERT_TRUE(Runner.RunGroup(OnlyGone, false, Ui));
  EXPECT_EQ(Runner.LogList, QStringList{ErrorLine(Said)});
  EXPECT_FALSE(QFile::exists(Record));

  // A FIFO (or a folder) in place of the task file is named for what it is,
  // and the main program never waits on it.
  const QString Fifo = Path(u"fifo.buj"_s), Folder = Path(u"folder.buj"_s);
  ASSERT_EQ(::mkfifo(QFile::encodeName(Fifo).constData(), 0600), 0);
  ASSERT_TRUE(QDir().mkpath(Folder));
  TTaskProperties Odd(u"Odd"_s);
  Odd.AddTask(Fifo, true);
  Odd.AddTask(Folder, true);
  Runner.LogList.clear();
  ASSERT_TRUE(Runner.RunGroup(Odd, false, Ui));
  EXPECT_EQ(Runner.LogList, (QStringList{ErrorLine(u"Backup task file is not a regular file: "_s + Fifo),
                                         ErrorLine(u"Backup task file is not a regular file: "_s + Folder)}));
  EXPECT_FALSE(QFile::exists(Record));
}

TEST_F(StarterRun, AsksForPasswordsOnlyWhereTheAccountNeedsOne)
{
  Env.Set("KELDRA_STANDIN_RECORD", Path(u"record.jsonl"_s));
  WriteFileBytes(Path(u"password"_s), "right\n");
  const std::unique_ptr<TRunAsBackend> Asking = CreatePasswordRunAsBackend(Path(u"password"_s));
  TTaskProperties G(u"Daily"_s);
  G.User = u"backup"_s;
  G.AddTask(Task(u"a.buj"_s), true);
  TGroupRunner Runner(*Asking, StandIn, QString(), u"KeldraStarter"_s);
  TScriptUi Ui;
  // Cancelled: nothing starts.
  EXPECT_FALSE(Runner.RunGroup(G, false, Ui));
  EXPECT_EQ(Ui.Prompts, QStringList{u"Enter the password for user \"backup\"\r\nto start the the backups of group \"Daily\""_s});
  EXPECT_TRUE(Recorded(Path(u"record.jsonl"_s)).isEmpty());
  // A wrong password fails as a refused logon; the right one runs.
  Ui.Answer = u"wrong"_s;
  EXPECT_TRUE(Runner.RunGroup(G, false, Ui));
  EXPECT_EQ(Runner.LogList.last(),
            u"  *** Error on starting Keldra: The user name or password is incorrect"_s);
  Ui.Answer = u"right"_s;
  EXPECT_TRUE(Runner.RunGroup(G, false, Ui));
  EXPECT_EQ(Recorded(Path(u"record.jsonl"_s)).size(), 1);
  // A stored fixed password is used without a question.
  Ui.Prompts.clear();
  G.PwdPrompt = false;
  G.Pwd = u"right"_s;
  EXPECT_TRUE(Runner.RunGroup(G, false, Ui));
  EXPECT_TRUE(Ui.Prompts.isEmpty());
  EXPECT_EQ(Recorded(Path(u"record.jsonl"_s)).size(), 2);
  EXPECT_EQ(Runner.ErrCount, 1);

  // The user's own account needs none: no question with the system's way.
  const std::unique_ptr<TRunAsBackend> System = CreateRunAsBackend();
  TGroupRunner Own(*System, StandIn, QString(), u"KeldraStarter"_s);
  G.User.clear();
  G.PwdPrompt = true;
  G.Pwd.clear();
  Ui.Prompts.clear();
  EXPECT_TRUE(Own.RunGroup(G, false, Ui));
  EXPECT_TRUE(Ui.Prompts.isEmpty());
}

TEST_F(StarterRun, UnattendedRunEndsProgramsAndAsksPasswordsBeforeLocking)
{
  Env.Set("KELDRA_STANDIN_RECORD", Path(u"record.jsonl"_s));
  WriteFileBytes(Path(u"password"_s), "right");
  const std::unique_ptr<TRunAsBackend> Asking = CreatePasswordRunAsBackend(Path(u"password"_s));
  TStarterSettings Settings;
  Settings.Groups.emplace_back(u"Daily"_s);
  Settings.Groups[0].User = u"backup"_s;
  Settings.Groups[0].AddTask(Task(u"a.buj"_s), true);
  TForceRequest Request;
  Request.CommandLine = ParseStarterCommandLine({u"/force"_s, u"/term"_s, u"/lockscreen"_s, u"daily"_s});
  Request.KeldraPath = StandIn;
  Request.HeaderLine = u"KeldraStarter"_s;
  Request.Files.LogName = Path(u"KeldraStarter.log"_s);

  QStringList Events;
  const QString PowerLog = Path(u"power.log"_s);
  TForceServices Services;
  Services.Power = [&] {
    Events << u"lock"_s;
    return CreateRecordPowerBackend(PowerLog);
  };
  Services.ListWindows = [] {
    TDesktopWindows Desktop;
    Desktop.Available = true;
    Desktop.Host = u"desk"_s;
    Desktop.Windows = {{1, 4001, u"Editor"_s, {u"NORMAL"_s}, false, 4001, u"desk"_s},
                       {2, 4002, u"Viewer"_s, {}, false, 4002, u"desk"_s},
                       // A window that only claims the editor's process.
                       {3, 4001, u"Clock"_s, {u"NORMAL"_s}, false, 0, u"desk"_s}};
    Desktop.ClientPids = {4001, 4002};
    return Desktop;
  };
  Services.ProcessFacts = [](pid_t Pid) -> std::optional<TProcessFacts> {
    if (Pid == 4001 || Pid == 4002)
      return TProcessFacts{getuid(), 1, 4000, u"prog"_s + QString::number(Pid)};
    return std::nullopt;
  };
  // Each holds the connection of its one client.
  Services.ListConnections = [] { return TDisplayConnections{true, {{4001, {11}}, {4002, {12}}}}; };
  Services.CloseWindows = [&](const std::vector<TWindowToClose>& Windows) {
    std::vector<TWindowClosing> Closing;
    for (const TWindowToClose& Window : Windows) {
      Events << u"close "_s + Window.Title;
      Closing.push_back({Window, woStayed});
    }
    return Closing;
  };
  Services.EndPrograms = [&](const std::vector<TProgramToEnd>& Programs) {
    Events << u"end %1"_s.arg(Programs.size());
    return std::vector<TEndResult>{{Programs[0].Name, eoEnded, 0}, {Programs[1].Name, eoFailed, EPERM}};
  };
  TGroupRunner Runner(*Asking, StandIn, QString(), u"KeldraStarter"_s);
  TScriptUi Ui;
  Ui.Answer = u"right"_s;
  TmMailer Mailer;
  EXPECT_EQ(RunUnattended(Request, Settings, Runner, Ui, Mailer, Services), 1);
  EXPECT_EQ(Events, (QStringList{u"close Clock"_s, u"end 2"_s, u"lock"_s}));
  EXPECT_EQ(ReadFileBytes(PowerLog), "lock-screen\n");
  // The password was asked before the screen was locked, once.
  EXPECT_EQ(Ui.Prompts.size(), 1);
  EXPECT_EQ(Recorded(Path(u"record.jsonl"_s)).size(), 1);
  // What became of each window and program is on record.
  EXPECT_EQ(Runner.LogList.mid(2, 4),
            (QStringList{u"  ->  \"Clock\" was asked to close and was left running: it is still open"_s,
                         u"  ->  Ended \"prog4001\""_s, u"  *** Terminating of \"prog4002\" failed:"_s,
                         u"      Operation not permitted"_s}));
  EXPECT_EQ(Runner.ErrCount, 1);

  // A desktop where ending programs is not available says so and counts
  // nothing; a cancelled password question ends the loop.
  Services.ListWindows = [] { return TDesktopWindows{false, u"not here"_s, {}, {}, {}, {}}; };
  Ui.Answer.reset();
  Request.CommandLine = ParseStarterCommandLine({u"/force"_s, u"/term"_s, u"/logmode:1"_s, u"Daily"_s, u"Daily"_s});
  EXPECT_EQ(RunUnattended(Request, Settings, Runner, Ui, Mailer, Services), 0);
  const QStringList Log = Runner.LogList;
  ASSERT_EQ(Log.size(), 6) << Log.join(u'\n').toStdString();
  EXPECT_EQ(Log[2], u"      not here"_s);
  EXPECT_EQ(Log[3], GroupLine(u"Daily"_s, u"backup"_s));
  EXPECT_EQ(Log[4], u"  *** Canceled by user"_s);
  EXPECT_TRUE(Log[5].startsWith(u"  ==> End: "_s));
  EXPECT_TRUE(ReadFileBytes(Path(u"KeldraStarter.log"_s)).endsWith("\r\n\r\n"));
}

// The X server names the process that opened a window's connection; once
// it ended, another may have its number. A process that holds no
// connection to the display is never ended for that window: the window is
// asked to close instead.
TEST_F(StarterRun, TerminatingSparesAProcessThatTookAClientsNumber)
{
  QProcess Sleep;
  Sleep.start(u"/bin/sleep"_s, {u"300"_s});
  ASSERT_TRUE(Sleep.waitForStarted());
  const pid_t Pid = pid_t(Sleep.processId());
  TForceServices Services;
  Services.ListWindows = [Pid] {
    TDesktopWindows Desktop;
    Desktop.Available = true;
    Desktop.Host = u"desk"_s;
    // The server vouches for the number, the window comes from here.
    Desktop.Windows = {{7, Pid, u"Editor"_s, {u"NORMAL"_s}, false, Pid, u"desk"_s}};
    return Desktop;
  };
  QStringList Closed;
  Services.CloseWindows = [&Closed](const std::vector<TWindowToClose>& Windows) {
    std::vector<TWindowClosing> Closing;
    for (const TWindowToClose& Window : Windows) {
      Closed << Window.Title;
      Closing.push_back({Window, woClosed});
    }
    return Closing;
  };
  Services.EndGraceMs = 200;
  const std::unique_ptr<TRunAsBackend> RunAs = CreateRunAsBackend();
  TGroupRunner Runner(*RunAs, StandIn, QString(), u"KeldraStarter"_s);
  TerminatePrograms(Runner, Services);
  EXPECT_EQ(Closed, QStringList{u"Editor"_s});
  EXPECT_EQ(Runner.ErrCount, 0);
  EXPECT_FALSE(Sleep.waitForFinished(500)) << "the sleep was ended";
  EXPECT_EQ(Sleep.state(), QProcess::Running);
  Sleep.kill();
  Sleep.waitForFinished(30000);
}

// Run log and mail protocol log in place of which there are links: neither
// is written through; the protocol log's refusal goes into the run log, the
// run log's is shown, and the run does not end as a success.
TEST_F(StarterRun, LogsThatAreLinksAreRefused)
{
  TStarterSettings Settings;
  Settings.MailData.Enabled = true;
  Settings.MailData.WriteLog = true;
  Settings.MailData.Recipients = u"admin@example.org"_s;
  TForceRequest Request;
  Request.CommandLine = ParseStarterCommandLine({u"/force"_s, u"/logmode:1"_s, u"Nope"_s});
  Request.KeldraPath = StandIn;
  Request.Files.SettingsFolder = Dir.path();
  Request.Files.LogName = Path(u"KeldraStarter.log"_s);
  MakeLink(Path(u"elsewhere.log"_s), Request.Files.LogName);
  MakeLink(Path(u"elsewhere.log"_s), Path(u"KeldraSmtp.log"_s));
  TForceServices Services;
  Services.SendMail = [](TmMailer&) { return QStringList(); };
  const std::unique_ptr<TRunAsBackend> RunAs = CreateRunAsBackend();
  TGroupRunner Runner(*RunAs, StandIn, QString(), u"KeldraStarter"_s);
  TScriptUi Ui;
  TmMailer Mailer;
  EXPECT_EQ(RunUnattended(Request, Settings, Runner, Ui, Mailer, Services), 1);
  EXPECT_TRUE(Runner.LogList.contains(ErrorLine(LogFileErrorText(Path(u"KeldraSmtp.log"_s), ELOOP))))
      << Runner.LogList.join(u'\n').toStdString();
  EXPECT_EQ(Ui.Errors, QStringList{LogFileErrorText(Request.Files.LogName, ELOOP)});
  EXPECT_FALSE(QFile::exists(Path(u"elsewhere.log"_s)));
}

TEST_F(StarterRun, AnUnopenableLogIsTriedTwiceAndWaitedFor)
{
  QElapsedTimer Clock;
  Clock.start();
  EXPECT_EQ(AppendRunLog(Path(u"missing/KeldraStarter.log"_s), {u"line"_s}, 100), ENOENT);
  EXPECT_GE(Clock.elapsed(), 200);
  EXPECT_EQ(AppendRunLog(Path(u"KeldraStarter.log"_s), {u"one"_s}, 100), 0);
  EXPECT_EQ(AppendRunLog(Path(u"KeldraStarter.log"_s), {u"two"_s}, 100), 0);
  EXPECT_EQ(ReadFileBytes(Path(u"KeldraStarter.log"_s)), "one\r\n\r\ntwo\r\n\r\n");
}

TEST_F(StarterRun, FindsTheLogOfABackupTask)
{
  TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(Path(u"daily.buj"_s), true);
  Ini.WriteString(u"Global"_s, u"LogName"_s, u"%taskname%-run.log"_s);
  Ini.UpdateFile();
  ASSERT_TRUE(QDir().mkpath(Path(u"logs"_s)));
  EXPECT_EQ(LogNameOfTask(Path(u"daily.buj"_s), StandIn, Path(u"logs"_s)), Path(u"logs/daily-run.log"_s));
  TUnicodeIniFile Plain = TUnicodeIniFile::CreateForWrite(Path(u"plain.buj"_s), true);
  Plain.WriteString(u"Global"_s, u"Destination"_s, Path(u"dest"_s));
  Plain.UpdateFile();
  EXPECT_EQ(LogNameOfTask(Path(u"plain.buj"_s), StandIn, Path(u"logs"_s)), Path(u"logs/Keldra.log"_s));
  EXPECT_TRUE(LogNameOfTask(Path(u"none.buj"_s), StandIn, Path(u"logs"_s)).isEmpty());
}

// KeldraStarter itself, unattended, in a home of its own and without a
// display.
class StarterProgram : public StarterRun
{
protected:
  void SetUp() override
  {
    StarterRun::SetUp();
    Config = Path(u"home/.config"_s);
    ASSERT_TRUE(QDir().mkpath(Config + u"/Keldra6"_s));
    ASSERT_TRUE(QDir().mkpath(Path(u"home/run"_s)));
    QFile::setPermissions(Path(u"home/run"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  QString Settings() const { return Config + u"/Keldra6/KeldraStarter.ini"_s; }
  QString Log() const { return Config + u"/Keldra6/KeldraStarter.log"_s; }

  QProcessEnvironment Environment(const QStringList& Extra = {}) const
  {
    QProcessEnvironment E = QProcessEnvironment::systemEnvironment();
    for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "KELDRA_NONINTERACTIVE",
                             "KELDRA_STANDIN_RECORD", "KELDRA_STANDIN_EXIT", "KELDRA_STANDIN_SLEEP_MS"})
      E.remove(QString::fromLatin1(Name));
    E.insert(u"HOME"_s, Path(u"home"_s));
    E.insert(u"XDG_CONFIG_HOME"_s, Config);
    E.insert(u"XDG_DATA_HOME"_s, Path(u"home/data"_s));
    E.insert(u"XDG_RUNTIME_DIR"_s, Path(u"home/run"_s));
    E.insert(u"KELDRA_POWER_BACKEND"_s, u"record:"_s + Path(u"power.log"_s));
    for (const QString& Pair : Extra)
      E.insert(Pair.section(u'=', 0, 0), Pair.section(u'=', 1));
    return E;
  }

  // The environment of a run whose power requests go to the system bus at
  // Address.
  QProcessEnvironment BusEnvironment(const QString& Address) const
  {
    QProcessEnvironment E = Environment();
    E.remove(u"KELDRA_POWER_BACKEND"_s);
    E.insert(u"DBUS_SYSTEM_BUS_ADDRESS"_s, Address);
    return E;
  }

  void WriteSettings(const QStringList& Tasks, const QString& Extra = QString())
  {
    QString Text = u"[Config]\nTaskCount=1\n[Task00]\nDescription=Daily\nStatusWindow=0\nCount="_s +
                   QString::number(Tasks.size()) + u'\n';
    for (int i = 0; i < Tasks.size(); ++i)
      Text += u"TaskFile%1=%2\n"_s.arg(i, 2, 10, QLatin1Char('0')).arg(Tasks[i]);
    WriteFileBytes(Settings(), (Text + Extra).toUtf8());
  }

  QString Config;
};

TEST_F(StarterProgram, RunsGroupsWithLogMailAndPowerAction)
{
  TSmtpTestServer Server(Path(u"smtp.jsonl"_s));
  const std::uint16_t Port = Server.Start({});
  ASSERT_NE(Port, 0);
  const QString One = BackupTask(u"one.buj"_s, Path(u"src1"_s), Path(u"dest1"_s));
  const QString Two = BackupTask(u"two.buj"_s, Path(u"src2"_s), Path(u"dest2"_s));
  WriteSettings({One, Two}, u"[Mail]\nEnabled=1\nSMTP=127.0.0.1\nPort=%1\nSender=backup@example.org\n"
                            "Recipients=admin@example.org\n"_s.arg(Port));
  QProcess Program;
  Program.setProcessEnvironment(Environment());
  Program.start(Starter, {u"/force"_s, u"/logmode:1"_s, u"Daily"_s, u"Nope"_s, u"/end:restart"_s,
                          u"/suspend:standby"_s});
  ASSERT_TRUE(Program.waitForFinished(60000));
  EXPECT_EQ(Program.exitCode(), 1) << Program.readAllStandardError().toStdString();

  EXPECT_EQ(ReadFileBytes(Path(u"dest1"_s) + Path(u"src1/file.txt"_s)), "one.buj");
  EXPECT_EQ(ReadFileBytes(Path(u"dest2"_s) + Path(u"src2/file.txt"_s)), "two.buj");
  const QStringList Lines = QString::fromUtf8(ReadFileBytes(Log())).split(u"\r\n"_s);
  ASSERT_GE(Lines.size(), 10) << Lines.join(u'\n').toStdString();
  EXPECT_TRUE(Lines[0].startsWith(u"KeldraStarter - 64-bit (Version "_s)) << Lines[0].toStdString();
  EXPECT_TRUE(Lines[1].startsWith(u"  ==> Start: "_s));
  // A group without an account runs as the user who started the run.
  EXPECT_EQ(Lines[2], u"  ->  Backup group: Daily - User name: "_s + CurrentUserName());
  EXPECT_EQ(Lines[3], TaskLine(One));
  EXPECT_EQ(Lines[4], TaskLine(Two));
  EXPECT_EQ(Lines[5], u"  *** Unknown group: Nope"_s);
  EXPECT_TRUE(Lines[6].startsWith(u"  ==> End: "_s));
  // The mail the server took is on record before the restart.
  EXPECT_EQ(Lines[7], u"  ==> The error report was mailed."_s);
  EXPECT_EQ(Lines[8], u"  ==> The system will be restarted!"_s);
  EXPECT_EQ(Lines.mid(9), (QStringList{QString(), QString()}));
  // A restart only: the log-off mode wins over the suspend mode.
  EXPECT_EQ(ReadFileBytes(Path(u"power.log"_s)), "reboot\n");

  const QList<QJsonObject> Mails = Server.Events("data");
  ASSERT_EQ(Mails.size(), 1);
  EXPECT_EQ(Mails[0].value(u"to"_s).toArray().first().toString(), u"admin@example.org"_s);
  const QString Content = Mails[0].value(u"content"_s).toString();
  EXPECT_TRUE(Content.contains(u"Subject: KeldraStarter error report"_s));
  EXPECT_TRUE(Content.contains(u"From: KeldraStarter <backup@example.org>"_s));
  EXPECT_TRUE(Content.contains(u"KeldraStarter error report - 1 error:"_s));
  EXPECT_TRUE(Content.contains(u"  *** Unknown group: Nope"_s));
  EXPECT_TRUE(Content.contains(TaskLine(Two)));
}

// /term on a desktop where a window program forked and ended, its child
// keeping the connection and the window, and another program took the
// ended one's number: the X server still names that number for the
// window's client. The program that took it is never ended for the window
// (the window is asked to close and left), while an honest program is; the
// log says what became of each. Played in a PID namespace of its own, where
// the next number can be chosen.
TEST_F(StarterProgram, TermSparesAProgramThatTookTheNumberOfAWindowsClient)
{
  if (!QFile::exists(u"/usr/bin/Xvfb"_s) || !QFile::exists(u"/usr/bin/unshare"_s))
    GTEST_SKIP() << "Xvfb or unshare is not installed";
  WriteSettings({BackupTask(u"one.buj"_s, Path(u"src1"_s), Path(u"dest1"_s))});
  ASSERT_TRUE(QDir().mkpath(Path(u"play"_s)));
  QProcess Play;
  Play.setProcessEnvironment(Environment({u"KELDRA_STANDIN_RECORD="_s + Path(u"record.jsonl"_s),
                                          u"KELDRA_NONINTERACTIVE=1"_s, u"LANGUAGE=en"_s}));
  Play.setProcessChannelMode(QProcess::MergedChannels);
  Play.start(u"/usr/bin/unshare"_s,
             {u"--user"_s, u"--map-root-user"_s, u"--pid"_s, u"--fork"_s, u"--mount-proc"_s,
              u"--kill-child"_s, u"/bin/sh"_s, QStringLiteral(KELDRA_TERM_SCRIPT),
              QStringLiteral(KELDRA_APP_WINDOW_PROGRAM), Starter, Path(u"play"_s)});
  ASSERT_TRUE(Play.waitForFinished(180000));
  const QString Output = QString::fromUtf8(Play.readAll());
  if (Play.exitCode() == 77 || (Play.exitCode() != 0 && Output.startsWith(u"unshare:"_s)))
    GTEST_SKIP() << "no namespace of its own here: " << Output.toStdString();
  ASSERT_EQ(Play.exitCode(), 0) << Output.toStdString();
  const QStringList Lines = Output.split(u'\n', Qt::SkipEmptyParts);
  EXPECT_TRUE(Lines.contains(u"exit 0"_s)) << Output.toStdString();
  EXPECT_TRUE(Lines.contains(u"other runs"_s)) << "the program that took the number was ended";
  EXPECT_TRUE(Lines.contains(u"forked child runs"_s)) << Output.toStdString();
  EXPECT_FALSE(Lines.contains(u"honest runs"_s)) << "the honest program was not ended";
  // Both windows the taken number names were asked to close.
  EXPECT_TRUE(Lines.contains(u"forked:1"_s) && Lines.contains(u"other:1"_s)) << Output.toStdString();
  const QString Text = QString::fromUtf8(ReadFileBytes(Log()));
  for (const QString& Line :
       {u"  ->  \"Forked\" was asked to close and was left running: it is still open\r\n"_s,
        u"  ->  \"Other\" was asked to close and was left running: it is still open\r\n"_s,
        u"  ->  Ended \"keldra_app_window\"\r\n"_s})
    EXPECT_TRUE(Text.contains(Line)) << Text.toStdString();
}

TEST_F(StarterProgram, WithoutADisplayNoQuestionWaits)
{
  WriteFileBytes(Path(u"password"_s), "right");
  WriteSettings({BackupTask(u"one.buj"_s, Path(u"src1"_s), Path(u"dest1"_s))}, u"Username=backup\n"_s);
  const QStringList Extra{u"KELDRA_RUNAS_BACKEND=password:"_s + Path(u"password"_s),
                          u"KELDRA_STANDIN_RECORD="_s + Path(u"record.jsonl"_s)};
  QProcess Program;
  Program.setProcessEnvironment(Environment(Extra));
  // The password question counts as cancelled: the run ends and logs it.
  Program.start(Starter, {u"/force"_s, u"/logmode:1"_s, u"Daily"_s});
  ASSERT_TRUE(Program.waitForFinished(30000));
  EXPECT_EQ(Program.exitCode(), 0);
  EXPECT_TRUE(ReadFileBytes(Log()).contains("  *** Canceled by user\r\n"));
  // The action question counts as cancelled: nothing runs, nothing is logged.
  QFile::remove(Log());
  Program.start(Starter, {u"/force"_s, u"/prompt"_s, u"/logmode:1"_s, u"Daily"_s});
  ASSERT_TRUE(Program.waitForFinished(30000));
  EXPECT_EQ(Program.exitCode(), 0);
  EXPECT_FALSE(QFile::exists(Log()));
  EXPECT_TRUE(Recorded(Path(u"record.jsonl"_s)).isEmpty());
}

TEST_F(StarterProgram, ASignalEndsTheInstancesAndTheLogStillEnds)
{
  WriteSettings({BackupTask(u"one.buj"_s, Path(u"src1"_s), Path(u"dest1"_s))});
  const QString Record = Path(u"record.jsonl"_s);
  QProcess Program;
  Program.setProcessEnvironment(Environment({u"KELDRA_STANDIN_RECORD="_s + Record,
                                             u"KELDRA_STANDIN_SLEEP_MS=30000"_s}));
  Program.start(Starter, {u"/force"_s, u"/logmode:1"_s, u"/end:shutdown"_s, u"Daily"_s});
  ASSERT_TRUE(Program.waitForStarted());
  // The stand-in writes its record when it starts.
  for (int i = 0; i < 300 && Recorded(Record).isEmpty(); ++i)
    QThread::msleep(50);
  ASSERT_EQ(Recorded(Record).size(), 1);
  QList<pid_t> Children;
  for (const QString& Entry : QDir(u"/proc"_s).entryList(QDir::Dirs)) {
    QFile Stat(u"/proc/"_s + Entry + u"/stat"_s);
    if (Stat.open(QIODevice::ReadOnly)) {
      const QList<QByteArray> Fields = Stat.readAll().split(')').last().simplified().split(' ');
      if (Fields.size() > 1 && Fields[1].toLongLong() == Program.processId())
        Children << Entry.toInt();
    }
  }
  ASSERT_FALSE(Children.isEmpty());
  ::kill(pid_t(Program.processId()), SIGTERM);
  ASSERT_TRUE(Program.waitForFinished(20000));
  EXPECT_EQ(Program.exitCode(), 1);
  for (const pid_t Child : Children) {
    for (int i = 0; i < 100 && QFile::exists(u"/proc/%1"_s.arg(Child)); ++i)
      QThread::msleep(50);
    EXPECT_FALSE(QFile::exists(u"/proc/%1"_s.arg(Child))) << "instance " << Child << " still runs";
  }
  const QByteArray Text = ReadFileBytes(Log());
  EXPECT_TRUE(Text.contains("  *** Stopped by signal SIGTERM\r\n  ==> End: ")) << Text.toStdString();
  // Whoever stopped the run is at work: no shutdown follows.
  EXPECT_FALSE(Text.contains("shut down"));
  EXPECT_FALSE(QFile::exists(Path(u"power.log"_s)));
}

// A mail server that answers one byte at a time: the run is on record
// before the mail goes, and a signal ends the run at once, which its log
// then says too.
TEST_F(StarterProgram, ATricklingMailServerKeepsNeitherTheRunNorItsLog)
{
  TSmtpTestServer Server(Path(u"smtp.jsonl"_s));
  const std::uint16_t Port = Server.Start({u"--drip"_s, u"0.2"_s});
  ASSERT_NE(Port, 0);
  WriteSettings({}, u"[Mail]\nEnabled=1\nSMTP=127.0.0.1\nPort=%1\nSender=backup@example.org\n"
                    "Recipients=admin@example.org\n"_s.arg(Port));
  QProcess Program;
  Program.setProcessEnvironment(Environment());
  Program.start(Starter, {u"/force"_s, u"/logmode:1"_s, u"Nope"_s});
  ASSERT_TRUE(Program.waitForStarted());
  // Looked at until it is there, for as long as a busy machine may need.
  for (int i = 0; i < 600 && !FileBytesNow(Log()).contains("  ==> End: "); ++i)
    QThread::msleep(50);
  const QByteArray Before = ReadFileBytes(Log());
  ASSERT_TRUE(Before.contains("  *** Unknown group: Nope\r\n  ==> End: ")) << Before.toStdString();
  EXPECT_EQ(Program.state(), QProcess::Running) << "the mail was not waited for";
  ::kill(pid_t(Program.processId()), SIGTERM);
  ASSERT_TRUE(Program.waitForFinished(30000)) << "the signal did not end the mail";
  EXPECT_EQ(Program.exitCode(), 1);
  const QByteArray Text = ReadFileBytes(Log());
  EXPECT_TRUE(Text.startsWith(Before));
  EXPECT_TRUE(Text.endsWith("  *** The error report could not be mailed:\r\n"
                            "      Sending was stopped.\r\n"
                            "  *** Stopped by signal SIGTERM\r\n\r\n"))
      << Text.toStdString();
  EXPECT_TRUE(Server.Events("data").isEmpty());
}

// A system bus that takes the connection and never answers, and none at
// all: locking the screen and shutting down fail in a bounded time, the log
// says so instead of announcing the shutdown, and the exit code counts it.
TEST_F(StarterProgram, ASilentOrMissingSystemBusIsLoggedAndCounted)
{
  WriteSettings({BackupTask(u"one.buj"_s, Path(u"src1"_s), Path(u"dest1"_s))});
  const TSilentSocket Silent(Path(u"bus"_s));
  const struct
  {
    const char* Name;
    QString Bus;
    QString Said;
  } Cases[] = {
      {"silent", Path(u"bus"_s), u" did not take the connection within 5 seconds."_s},
      {"missing", Path(u"none"_s), u": No such file or directory"_s},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    QFile::remove(Log());
    QProcess Program;
    Program.setProcessEnvironment(BusEnvironment(u"unix:path="_s + Case.Bus));
    Program.start(Starter, {u"/force"_s, u"/logmode:1"_s, u"/lockscreen"_s, u"/end:shutdown"_s, u"Daily"_s});
    ASSERT_TRUE(Program.waitForFinished(60000)) << "a wait on the bus did not end";
    EXPECT_EQ(Program.exitCode(), 1);
    const QStringList Lines = QString::fromUtf8(ReadFileBytes(Log())).split(u"\r\n"_s);
    ASSERT_GE(Lines.size(), 8) << Lines.join(u'\n').toStdString();
    EXPECT_TRUE(Lines[2].startsWith(u"  *** The screen could not be locked: "_s)) << Lines[2].toStdString();
    EXPECT_TRUE(Lines[2].endsWith(Case.Said)) << Lines[2].toStdString();
    EXPECT_TRUE(Lines[5].startsWith(u"  ==> End: "_s)) << Lines.join(u'\n').toStdString();
    EXPECT_EQ(Lines[6], u"  *** Error on shutting down or logging off!"_s);
    EXPECT_TRUE(Lines[7].endsWith(Case.Said)) << Lines[7].toStdString();
    EXPECT_FALSE(Lines.join(u'\n').contains(u"will be shut down"_s));
  }
}

// The system's refusals go into the log as the logs give names: their escape
// sequence and line break written out, so that the text neither starts a
// line of its own nor acts on a terminal that shows the log.
TEST_F(StarterProgram, TheSystemsRefusalsAreLoggedEscaped)
{
  WriteSettings({BackupTask(u"one.buj"_s, Path(u"src1"_s), Path(u"dest1"_s))});
  ASSERT_TRUE(QDir().mkpath(Path(u"bus"_s)));
  const TStandInLogind Logind(Path(u"bus"_s), lmRefusing);
  if (!Logind.Problem().isEmpty())
    GTEST_SKIP() << Logind.Problem().toStdString();
  QProcess Program;
  Program.setProcessEnvironment(BusEnvironment(Logind.Address()));
  Program.start(Starter, {u"/force"_s, u"/logmode:1"_s, u"/lockscreen"_s, u"/end:shutdown"_s, u"Daily"_s});
  ASSERT_TRUE(Program.waitForFinished(60000));
  EXPECT_EQ(Program.exitCode(), 1);
  const QString Escaped = u"Access denied\\x1B[2J\\x0D\\x0A  ==> End: powered off"_s;
  const QStringList Lines = QString::fromUtf8(ReadFileBytes(Log())).split(u"\r\n"_s);
  ASSERT_GE(Lines.size(), 9) << Lines.join(u'\n').toStdString();
  EXPECT_EQ(Lines[2], u"  *** The screen could not be locked: "_s + Escaped);
  EXPECT_TRUE(Lines[5].startsWith(u"  ==> End: "_s)) << Lines.join(u'\n').toStdString();
  EXPECT_EQ(Lines[6], u"  *** Error on shutting down or logging off!"_s);
  EXPECT_TRUE(Lines[7].endsWith(Escaped)) << Lines[7].toStdString();
  EXPECT_FALSE(Lines.join(u'\n').contains(u'\x1b')) << Lines.join(u'\n').toStdString();
  EXPECT_EQ(Logind.Calls(), "Lock\nPowerOff False\n");
}

// A signal while logind holds the screen's lock or the shutdown and does not
// answer: the wait ends at once, and the run ends as stopped, its log saying
// so rather than that the request failed.
TEST_F(StarterProgram, ASignalWhileLogindHoldsARequestStopsTheRun)
{
  WriteSettings({BackupTask(u"one.buj"_s, Path(u"src1"_s), Path(u"dest1"_s))});
  const struct
  {
    const char* Name;
    QString Option;
    QByteArray Call;
    bool AfterEnd; // the log says so after its end, else before it
  } Cases[] = {
      // Before any group runs.
      {"lock", u"/lockscreen"_s, "Lock", false},
      // Once the run is on record.
      {"shutdown", u"/end:shutdown"_s, "PowerOff", true},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    QFile::remove(Log());
    const QString Folder = Path(QString::fromLatin1(Case.Name));
    ASSERT_TRUE(QDir().mkpath(Folder));
    const TStandInLogind Logind(Folder, lmSilent);
    if (!Logind.Problem().isEmpty())
      GTEST_SKIP() << Logind.Problem().toStdString();
    QProcess Program;
    Program.setProcessEnvironment(BusEnvironment(Logind.Address()));
    Program.start(Starter, {u"/force"_s, u"/logmode:1"_s, Case.Option, u"Daily"_s});
    ASSERT_TRUE(Logind.WaitForCall(Case.Call)) << Program.readAllStandardError().toStdString();
    ::kill(pid_t(Program.processId()), SIGTERM);
    ASSERT_TRUE(Program.waitForFinished(60000)) << "the signal did not end the wait";
    EXPECT_EQ(Program.exitCode(), 1);
    const QByteArray Text = ReadFileBytes(Log());
    EXPECT_TRUE(Case.AfterEnd ? Text.endsWith("  *** Stopped by signal SIGTERM\r\n\r\n")
                              : Text.contains("  *** Stopped by signal SIGTERM\r\n  ==> End: "))
        << Text.toStdString();
    EXPECT_FALSE(Text.contains("could not be locked")) << Text.toStdString();
    EXPECT_FALSE(Text.contains("Error on shutting down")) << Text.toStdString();
  }
}

} // namespace

