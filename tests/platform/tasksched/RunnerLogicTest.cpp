/*
 * Tests three helpers of the task runner with table-driven cases, each fed argument lists, folders
 * or byte strings instead of the live system. The command-line parser turns runner arguments into
 * a TRunnerRequest or into usage text. The exec-action splitter cuts an action's path, argument
 * string and working folder into a program, an argument list and a folder. The power and network
 * checks read power-supply folders and kernel route tables.
 */
#include "platform/tasksched/RunConditions.h"
#include "platform/tasksched/RunnerCommandLine.h"
#include "platform/tasksched/TaskRunner.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// The parser accepts this form of task id; below, the same digits in upper case and a path-like
// string are both refused.
const QString Id = u"0123456789abcdef"_s;

TEST(RunnerCommandLine, Forms)
{
  // Rows that expect failure give only Arguments and Ok; their other fields keep the defaults and
  // are never compared, because the loop continues before reading them.
  const struct
  {
    QStringList Arguments;
    bool Ok;
    TRunnerMode Mode = rmResync;
    TRunCause Cause = rcDemand;
    bool Logon = false, Wake = false;
  } Cases[] = {
      {{u"--task"_s, Id}, true, rmTask, rcDemand, false, false},
      {{u"--demand"_s, Id}, true, rmDemand, rcDemand, false, false},
      {{u"--run"_s, Id}, true, rmRun, rcDemand, false, false},
      {{u"--run"_s, Id, u"wake"_s}, true, rmRun, rcWake, false, false},
      {{u"--resync"_s}, true, rmResync, rcDemand, false, false},
      {{u"--wake"_s, u"--logon"_s}, true, rmAgent, rcDemand, true, true},
      {{u"--logon"_s}, true, rmAgent, rcDemand, true, false},
      {{u"--logon"_s, u"--logon"_s}, false},
      {{u"--logon"_s, u"--task"_s}, false},
      {{u"--task"_s}, false},
      {{u"--task"_s, u"0123456789ABCDEF"_s}, false},
      {{u"--task"_s, u"../../etc/passwd"_s}, false},
      {{u"--task"_s, Id, u"more"_s}, false},
      {{u"--run"_s, Id, u"timer"_s}, false},
      {{u"--resync"_s, u"--task"_s}, false},
      {{}, false},
  };
  for (const auto& Case : Cases) {
    TRunnerRequest Request;
    QString ErrorText;
    const bool Ok = ParseRunnerCommandLine(Case.Arguments, Request, ErrorText);
    EXPECT_EQ(Ok, Case.Ok) << Case.Arguments.join(u' ').toStdString();
    if (!Ok) {
      // Every refused command line must produce text that starts with the usage line, whatever the
      // reason for the refusal.
      EXPECT_TRUE(ErrorText.startsWith(u"Usage: keldra-taskrun"_s));
      continue;
    }
    EXPECT_EQ(Request.Mode, Case.Mode);
    EXPECT_EQ(Request.Cause, Case.Cause);
    EXPECT_EQ(Request.Logon, Case.Logon);
    EXPECT_EQ(Request.Wake, Case.Wake);
    // Only the task-bound modes carry an id; resync and agent requests are parsed without one, so
    // their Id is not checked.
    if (Request.Mode != rmResync && Request.Mode != rmAgent) {
      EXPECT_EQ(Request.Id, Id);
    }
  }
}

TEST(TaskRunnerRules, ExecActionsAreCutByTheOptionGrammar)
{
  // The rows show the grammar. Quotes around the path and the folder are stripped, and runs of
  // spaces separate arguments. A quoted span keeps its spaces, and a doubled quote inside it
  // becomes one quote, so "say ""hi""" gives say "hi". An empty quoted argument is dropped, a
  // relative path is joined to the working folder (bin/tool in /srv gives /srv/bin/tool), and an
  // empty folder falls back to the home folder.
  const struct
  {
    QString Path, Arguments, WorkingDirectory;
    QString Program;
    QStringList Expected;
    QString Folder;
  } Cases[] = {
      {u"\"/opt/keldra apps/KeldraStarter\""_s,
       u"\"/group:Weekly Full\" /force  /hide"_s,
       QString(),
       u"/opt/keldra apps/KeldraStarter"_s,
       {u"/group:Weekly Full"_s, u"/force"_s, u"/hide"_s},
       QDir::homePath()},
      {u"/usr/bin/Keldra"_s,
       u"\"/home/u/My Jobs/a.buj\" /restore \"say \"\"hi\"\"\""_s,
       u"\"/srv/work dir\""_s,
       u"/usr/bin/Keldra"_s,
       {u"/home/u/My Jobs/a.buj"_s, u"/restore"_s, u"say \"hi\""_s},
       u"/srv/work dir"_s},
      {u"bin/tool"_s, QString(), u"/srv"_s, u"/srv/bin/tool"_s, {}, u"/srv"_s},
      {u"/bin/true"_s, u"\"\" x"_s, QString(), u"/bin/true"_s, {u"x"_s}, QDir::homePath()},
  };
  for (const auto& Case : Cases) {
    TTaskActionDef Action;
    Action.Path = Case.Path;
    Action.Arguments = Case.Arguments;
    Action.WorkingDirectory = Case.WorkingDirectory;
    QString Program, Folder;
    QStringList Arguments;
    // ASSERT stops the test at a refused split, before the outputs are compared.
    ASSERT_TRUE(SplitExecAction(Action, Program, Arguments, Folder)) << Case.Path.toStdString();
    EXPECT_EQ(Program, Case.Program);
    EXPECT_EQ(Arguments, Case.Expected) << Case.Arguments.toStdString();
    EXPECT_EQ(Folder, Case.Folder);
  }
  // Only exec actions can be split: a send-email action with a valid path is refused, and so is a
  // default-constructed action.
  TTaskActionDef Mail;
  Mail.Type = atnSendEmail;
  Mail.Path = u"/bin/true"_s;
  QString Program, Folder;
  QStringList Arguments;
  EXPECT_FALSE(SplitExecAction(Mail, Program, Arguments, Folder));
  EXPECT_FALSE(SplitExecAction(TTaskActionDef(), Program, Arguments, Folder));
}

TEST(RunConditions, BatteryFromThePowerSupplyClass)
{
  // Each supply becomes a folder named after it. The folder holds a type file and, when the field
  // is set, online, status and scope files, each one line ending in a newline.
  struct TSupply
  {
    const char* Name;
    const char* Type;
    const char* Online;
    const char* Status;
    const char* Scope;
  };
  // The rows give the rule. A battery counts only when it is discharging and no supply of any type
  // is online. An online USB supply therefore keeps the machine off battery, a battery with Device
  // scope is ignored, and a Full battery with no mains entry does not count.
  const struct
  {
    const char* Name;
    std::vector<TSupply> Supplies;
    bool OnBattery;
  } Cases[] = {
      {"desktop without supplies", {}, false},
      {"laptop on mains",
       {{"AC", "Mains", "1", nullptr, nullptr}, {"BAT0", "Battery", nullptr, "Charging", nullptr}},
       false},
      {"laptop unplugged",
       {{"AC", "Mains", "0", nullptr, nullptr}, {"BAT0", "Battery", nullptr, "Discharging", nullptr}},
       true},
      {"charging over USB-C",
       {{"ucsi", "USB", "1", nullptr, nullptr}, {"BAT0", "Battery", nullptr, "Discharging", nullptr}},
       false},
      {"a mouse battery", {{"hid-mouse", "Battery", nullptr, "Discharging", "Device"}}, false},
      {"full battery, no mains entry", {{"BAT0", "Battery", nullptr, "Full", nullptr}}, false},
  };
  for (const auto& Case : Cases) {
    // A fresh temporary folder per case keeps the supplies of one case out of the next.
    QTemporaryDir Dir;
    for (const TSupply& Supply : Case.Supplies) {
      const QString Folder = Dir.filePath(QString::fromLatin1(Supply.Name));
      ASSERT_TRUE(QDir().mkpath(Folder));
      WriteFileBytes(Folder + u"/type"_s, QByteArray(Supply.Type) + '\n');
      if (Supply.Online)
        WriteFileBytes(Folder + u"/online"_s, QByteArray(Supply.Online) + '\n');
      if (Supply.Status)
        WriteFileBytes(Folder + u"/status"_s, QByteArray(Supply.Status) + '\n');
      if (Supply.Scope)
        WriteFileBytes(Folder + u"/scope"_s, QByteArray(Supply.Scope) + '\n');
    }
    EXPECT_EQ(RunsOnBattery(Dir.path()), Case.OnBattery) << Case.Name;
  }
}

TEST(RunConditions, DefaultRouteFromTheKernelTables)
{
  // The IPv4 table is tab-separated and has a heading line; the IPv6 rows are space-separated,
  // have no heading and end with the interface name.
  const QByteArray Heading =
      "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
  const QByteArray Default = "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
  const QByteArray Local = "eth0\t0002A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n";
  // Down differs from Default only in its Flags column, and that alone makes the route not count.
  const QByteArray Down = "eth0\t00000000\t0102A8C0\t0002\t0\t0\t100\t00000000\t0\t0\t0\n";
  const QByteArray Loopback = "lo\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n";
  const QByteArray Ipv6Default =
      "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
      "fe800000000000000000000000000001 00000400 00000001 00000000 00000003 wlan0\n";
  const QByteArray Ipv6Loopback = "00000000000000000000000000000000 00 00000000000000000000000000000000 00 "
                                  "00000000000000000000000000000000 ffffffff 00000001 00000000 00200201 lo\n";
  const struct
  {
    const char* Name;
    QByteArray Ipv4, Ipv6;
    bool Expected;
  } Cases[] = {
      {"IPv4 default", Heading + Local + Default, QByteArray(), true},
      {"local network only", Heading + Local, QByteArray(), false},
      {"default route down", Heading + Down, QByteArray(), false},
      {"loopback", Heading + Loopback, Ipv6Loopback, false},
      {"IPv6 default", Heading, Ipv6Default, true},
      {"nothing", QByteArray(), QByteArray(), false},
  };
  // Loopback defaults in either table do not count, and two empty tables give false rather than an
  // error.
  for (const auto& Case : Cases)
    EXPECT_EQ(HasDefaultRoute(Case.Ipv4, Case.Ipv6), Case.Expected) << Case.Name;
}

} // namespace
