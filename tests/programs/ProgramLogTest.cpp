// Every program that writes a log unattended, started as a child the way a
// scheduled run starts it (no display), with a dangling symbolic link where
// its log goes: the log is refused with its message on stderr, the link
// stays and its target is never made. KeldraRestore and KeldraWatchdog
// write their logs from their windows only; their runners are held to the
// same rule by their own tests, and so is the SMTP protocol log.

#include "common/SafeWrite.h"
#include "platform/tasksched/TaskStore.h"

#include "tests/programs/ProgramHome.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// How a program is started and where its log goes.
struct TStart
{
  QString Program;
  QStringList Arguments;
  QString Log;
  QStringList Environment; // NAME=value added
};

TStart StarterRun(const THome& Home)
{
  // One group of one task; the stand-in only records its call, so the run
  // itself ends well.
  WriteFileBytes(Home.Path(u"daily.buj"_s), "[Global]\r\n");
  WriteFileBytes(Home.Settings() + u"/KeldraStarter.ini"_s,
                 "[Config]\nTaskCount=1\n[Task00]\nDescription=Daily\nStatusWindow=0\nCount=1\nTaskFile00=" +
                     N(Home.Path(u"daily.buj"_s)) + '\n');
  return {QStringLiteral(KELDRA_STARTER_PROGRAM),
          {u"/force"_s, u"/logmode:1"_s, u"Daily"_s},
          Home.Settings() + u"/KeldraStarter.log"_s,
          {u"KELDRA_STANDIN_RECORD="_s + Home.Path(u"record.jsonl"_s)}};
}

TStart MailRun(const THome& Home)
{
  // Without a mail profile the run ends with a message, which goes into
  // the log of unattended runs too.
  return {QStringLiteral(KELDRA_MAIL_PROGRAM), {u"/force"_s}, Home.Settings() + u"/KeldraMail.log"_s, {}};
}

TStart DeviceRun(const THome& Home)
{
  return {QStringLiteral(KELDRA_DEVICE_PROGRAM),
          {u"-f"_s, u"-c"_s, u"phone.dbj"_s},
          Home.Settings() + u"/db-phone.log"_s,
          {u"KELDRA_DEVICE_DIRS="_s + Home.Path(u"devices"_s)}};
}

TStart MainProgramRun(const THome& Home)
{
  const QString Task = Home.Path(u"task.buj"_s);
  WriteFileBytes(Task, "[Global]\r\nLogName=" + N(Home.Path(u"task.log"_s)) + "\r\n");
  return {QStringLiteral(KELDRA_STANDIN), {Task}, Home.Path(u"task.log"_s), {}};
}

TStart MainProgramRecord(const THome& Home)
{
  // The record of a call, which tests of the callers read.
  return {QStringLiteral(KELDRA_STANDIN),
          {},
          Home.Path(u"record.jsonl"_s),
          {u"KELDRA_STANDIN_RECORD="_s + Home.Path(u"record.jsonl"_s)}};
}

TStart TaskRunnerRun(const THome& Home)
{
  // A task that cannot be read is not started, and the runner logs why.
  const QString Tasks = Home.Config() + u"/keldra-scheduler/tasks"_s;
  EXPECT_TRUE(QDir().mkpath(Tasks));
  EXPECT_TRUE(QDir().mkpath(Home.State() + u"/keldra-scheduler"_s));
  WriteFileBytes(Tasks + u"/broken.xml"_s, "not a task");
  return {QStringLiteral(KELDRA_TASKRUN),
          {u"--run"_s, TaskIdOf(u"\\broken"_s), u"logon"_s},
          Home.State() + u"/keldra-scheduler/runner.log"_s,
          {}};
}

struct TProgramLogCase
{
  const char* Name;
  TStart (*Prepare)(const THome&);
  int ExitCode; // -1: the code does not depend on the log
};

const TProgramLogCase ProgramLogCases[] = {
    {"KeldraStarter", StarterRun, 1}, // a run that went well but left no log is no success
    {"KeldraMail", MailRun, -1},      // the run's result, which no log changes
    {"KeldraDevice", DeviceRun, -1},  // the task is missing: its own code
    {"Keldra_task_log", MainProgramRun, -1},
    {"Keldra_record", MainProgramRecord, -1},
    {"keldra_taskrun", TaskRunnerRun, -1}, // the run is never failed for its log line
};

void PrintTo(const TProgramLogCase& Case, std::ostream* Out)
{
  *Out << Case.Name;
}

class ProgramLog : public testing::TestWithParam<TProgramLogCase>
{
};

TEST_P(ProgramLog, ThatIsALinkIsRefusedWithAMessage)
{
  THome Home;
  const TStart Start = GetParam().Prepare(Home);
  const QString Target = Home.Path(u"elsewhere.log"_s);
  MakeLink(Target, Start.Log);

  QProcessEnvironment Environment = Home.Environment();
  for (const QString& Pair : Start.Environment)
    Environment.insert(Pair.section(u'=', 0, 0), Pair.section(u'=', 1));
  QProcess Program;
  Program.setProcessEnvironment(Environment);
  Program.setWorkingDirectory(Home.Dir.path());
  Program.start(Start.Program, Start.Arguments);
  ASSERT_TRUE(Program.waitForFinished(30000));
  ASSERT_EQ(Program.exitStatus(), QProcess::NormalExit);

  const QString Said = QString::fromLocal8Bit(Program.readAllStandardError());
  EXPECT_TRUE(Said.contains(LogFileErrorText(Start.Log, ELOOP))) << Said.toStdString();
  if (GetParam().ExitCode >= 0) {
    EXPECT_EQ(Program.exitCode(), GetParam().ExitCode);
  }
  EXPECT_TRUE(QFileInfo(Start.Log).isSymLink());
  EXPECT_FALSE(QFileInfo::exists(Target));
}

INSTANTIATE_TEST_SUITE_P(Programs, ProgramLog, testing::ValuesIn(ProgramLogCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

} // namespace
