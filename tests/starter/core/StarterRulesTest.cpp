// The command line, the main program's arguments, results, accounts, log and
// mail texts of KeldraStarter: tables of the cases that decide a run.

#include "common/KeldraUtils.h"
#include "common/StringUtils.h"
#include "common/WinExecute.h"
#include "starter/core/StarterCommandLine.h"
#include "starter/core/StarterMail.h"
#include "starter/core/StarterRules.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

using namespace Qt::StringLiterals;

namespace {

// --- Command line ---

struct TCommandCase
{
  // Used by the INSTANTIATE lambda as the test's name, so each must be unique and use only
  // letters, digits and underscores.
  const char* Name;
  QStringList Arguments;
  // Compared in this order with Force, WriteLog, ActPrompt, FLockScreen and TermProgs, so each
  // row's booleans must follow this order too.
  bool Force, WriteLog, Prompt, Lock, Term;
  // Expected LogOffMode: "/end:lo" gives dmShutdown and also sets the lock flag, "/end:" alone
  // gives dmShutdown, and an unknown value leaves dmNone.
  TDownMode End;
  TSuspendMode Suspend;
  // The names that are not options, in the order given and with duplicates kept; the first one is
  // also the expected LastTask.
  QStringList Groups;
};

// Rows from both sides of each option: /logmode with no colon leaves logging off, /logmode: with
// an empty or non-numeric value turns it on, and only /logmode:0 keeps it off. An option that
// takes no value but gets one, such as /force:yes, is not taken as that option.
const TCommandCase CommandCases[] = {
    {"two_groups", {u"/force"_s, u"Daily"_s, u"Weekly"_s}, true, false, false, false, false, dmNone, smNone,
     {u"Daily"_s, u"Weekly"_s}},
    {"logmode_one", {u"/force"_s, u"/logmode:1"_s, u"Daily"_s}, true, true, false, false, false, dmNone, smNone,
     {u"Daily"_s}},
    {"logmode_needs_value", {u"/logmode"_s}, false, false, false, false, false, dmNone, smNone, {}},
    {"logmode_empty_value", {u"/logmode:"_s}, false, true, false, false, false, dmNone, smNone, {}},
    {"logmode_not_a_number", {u"/logmode:x"_s}, false, true, false, false, false, dmNone, smNone, {}},
    {"logmode_zero", {u"/logmode:0"_s}, false, false, false, false, false, dmNone, smNone, {}},
    {"l_is_lockscreen", {u"/l"_s}, false, false, false, true, false, dmNone, smNone, {}},
    {"p_is_prompt", {u"/p"_s}, false, false, true, false, false, dmNone, smNone, {}},
    {"end_lo_is_lockdown", {u"/end:lo"_s}, false, false, false, true, false, dmShutdown, smNone, {}},
    {"end_empty_is_shutdown", {u"/end:"_s}, false, false, false, false, false, dmShutdown, smNone, {}},
    {"end_logoff", {u"/end:logoff"_s}, false, false, false, false, false, dmLogOff, smNone, {}},
    {"end_unknown_value", {u"/end:later"_s}, false, false, false, false, false, dmNone, smNone, {}},
    {"suspend_empty_is_standby", {u"/suspend:"_s}, false, false, false, false, false, dmNone, smStandby, {}},
    {"suspend_hibernate", {u"/su:h"_s}, false, false, false, false, false, dmNone, smHibernate, {}},
    {"upper_case_force", {u"/FORCE"_s}, true, false, false, false, false, dmNone, smNone, {}},
    {"dash_force", {u"-force"_s}, true, false, false, false, false, dmNone, smNone, {}},
    {"lone_dash_is_force", {u"-"_s}, true, false, false, false, false, dmNone, smNone, {}},
    // A lone "/" names the root folder: a name, not an option, here.
    {"lone_slash_is_a_name", {u"/"_s}, false, false, false, false, false, dmNone, smNone, {u"/"_s}},
    {"force_with_value_ignored", {u"/force:yes"_s}, false, false, false, false, false, dmNone, smNone, {}},
    {"term", {u"/t"_s}, false, false, false, false, true, dmNone, smNone, {}},
    {"group_twice", {u"Daily"_s, u"Daily"_s}, false, false, false, false, false, dmNone, smNone,
     {u"Daily"_s, u"Daily"_s}},
    {"group_with_blank", {u"/force"_s, u"My group"_s}, true, false, false, false, false, dmNone, smNone,
     {u"My group"_s}},
    {"erractions_ignored", {u"/erractions:3"_s, u"A"_s}, false, false, false, false, false, dmNone, smNone,
     {u"A"_s}},
};

class CommandLine : public testing::TestWithParam<TCommandCase>
{
};

TEST_P(CommandLine, Parses)
{
  const TCommandCase& Case = GetParam();
  const TStarterCommandLine C = ParseStarterCommandLine(Case.Arguments);
  EXPECT_EQ(C.Force, Case.Force);
  EXPECT_EQ(C.WriteLog, Case.WriteLog);
  EXPECT_EQ(C.ActPrompt, Case.Prompt);
  EXPECT_EQ(C.FLockScreen, Case.Lock);
  EXPECT_EQ(C.TermProgs, Case.Term);
  EXPECT_EQ(C.LogOffMode, Case.End);
  EXPECT_EQ(C.SuspendMode, Case.Suspend);
  EXPECT_EQ(C.Groups, Case.Groups);
  // With no group, QStringList::value(0) yields an empty QString, so LastTask must then be empty.
  EXPECT_EQ(C.LastTask, Case.Groups.value(0));
}

// Gives each case's Name as the suffix of the test name, e.g.
// Starter/CommandLine.Parses/logmode_zero.
INSTANTIATE_TEST_SUITE_P(Starter, CommandLine, testing::ValuesIn(CommandCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(CommandLineIni, TakesTheValueAfterTheFirstColon)
{
  // Everything after the first colon is the path, blanks included, with nothing trimmed or split.
  EXPECT_EQ(ParseStarterCommandLine({u"/ini:/home/u/My Cfg/s.ini"_s}).AIniPath, u"/home/u/My Cfg/s.ini"_s);
}

// --- Arguments of the main program ---

TTaskProperties GroupOf(std::initializer_list<std::pair<const char*, bool>> Entries)
{
  // Every group built here is named Daily, and its entries keep the given order and ticks; callers
  // set ParProc, StartDelay and Status afterwards.
  TTaskProperties G(u"Daily"_s);
  for (const auto& [Path, Checked] : Entries)
    G.AddTask(QString::fromUtf8(Path), Checked);
  return G;
}

TEST(MainProgramArguments, ParallelStartsCarryTheirOwnDelayAndInstance)
{
  // A ticked, B unticked, C ticked: n counts every entry of the list.
  TTaskProperties G = GroupOf({{"/t/A.buj", true}, {"/t/B.buj", false}, {"/t/C.buj", true}});
  G.ParProc = true;
  G.StartDelay = 30;
  G.Status = 0;
  // The options every start shares for Status 0 and no ini path, in the order MainProgramOptions
  // yields them; each start's own options follow them.
  const QStringList Base{u"/startapp:keldrastarter"_s, u"/prompt:quiet"_s, u"/nosound"_s, u"/force"_s,
                         u"/noaction"_s};
  // One start for each ticked entry: B is left out.
  const std::vector<TMainProgramStart> Starts = ParallelStarts(G, QString());
  ASSERT_EQ(Starts.size(), 2u);
  // The first start has no /delay; /xinst: is the entry's 1-based place in the whole list, ticked
  // or not, so A is 1.
  EXPECT_EQ(Starts[0].Arguments, (Base + QStringList{u"/xinst:1"_s, u"/t/A.buj"_s}));
  // C is third in the list, so it gets /xinst:3, and its delay is StartDelay times its list index,
  // 30 × 2 = 60, not 30 for being the second start.
  EXPECT_EQ(Starts[1].Arguments, (Base + QStringList{u"/delay:60"_s, u"/xinst:3"_s, u"/t/C.buj"_s}));

  // Four ticked entries 10 s apart: no delay, 10, 20, 30, one each.
  G = GroupOf({{"/a", true}, {"/b", true}, {"/c", true}, {"/d", true}});
  G.ParProc = true;
  G.StartDelay = 10;
  QStringList Delays;
  for (const TMainProgramStart& Start : ParallelStarts(G, QString())) {
    const QStringList Found = Start.Arguments.filter(u"/delay:"_s);
    EXPECT_LE(Found.size(), 1);
    // value(0) puts an empty string in the slot of a start without a delay, so the list keeps one
    // slot per start.
    Delays << Found.value(0);
  }
  EXPECT_EQ(Delays, (QStringList{QString(), u"/delay:10"_s, u"/delay:20"_s, u"/delay:30"_s}));

  // Two at once: the others start as those end, without a delay.
  Delays.clear();
  // A limit of two: the first two starts get no delay and a 10 s delay, while the third and fourth
  // wait for a running one to end and carry no /delay.
  for (const TMainProgramStart& Start : ParallelStarts(G, QString(), 2))
    Delays << Start.Arguments.filter(u"/delay:"_s).value(0);
  EXPECT_EQ(Delays, (QStringList{QString(), u"/delay:10"_s, QString(), QString()}));
}

struct TOptionCase
{
  const char* Name;
  int Status;
  int Delay;
  bool NoSplash, PlaySound, RunAs;
  QString LogDir, IniPath;
  QStringList Expected;
};

// From these rows: Status 1 gives delay, 2 wait, 3 error, 4 silent, and any other value delay.
// Only Status 1 and 3 add /wait:, so status 9 with a Delay of 7 has none. /hide comes from
// NoSplash, /nosound from PlaySound being off, and /elevate from RunAs.
const TOptionCase OptionCases[] = {
    {"status3_waits",
     3,
     12,
     false,
     true,
     false,
     {},
     {},
     {u"/startapp:keldrastarter"_s, u"/prompt:error"_s, u"/wait:12"_s, u"/force"_s, u"/noaction"_s}},
    {"status2_no_wait",
     2,
     12,
     false,
     true,
     false,
     {},
     {},
     {u"/startapp:keldrastarter"_s, u"/prompt:wait"_s, u"/force"_s, u"/noaction"_s}},
    {"every_option",
     1,
     5,
     true,
     false,
     true,
     u"/var/My Logs"_s,
     u"/home/u/Cfg/"_s,
     {u"/startapp:keldrastarter"_s, u"/prompt:delay"_s, u"/ini:/home/u/Cfg/"_s, u"/logdir:/var/My Logs"_s,
      u"/hide"_s, u"/nosound"_s, u"/elevate"_s, u"/wait:5"_s, u"/force"_s, u"/noaction"_s}},
    {"silent",
     4,
     5,
     false,
     true,
     false,
     {},
     {},
     {u"/startapp:keldrastarter"_s, u"/prompt:silent"_s, u"/force"_s, u"/noaction"_s}},
    {"unknown_status_is_delay",
     9,
     7,
     false,
     true,
     false,
     {},
     {},
     {u"/startapp:keldrastarter"_s, u"/prompt:delay"_s, u"/force"_s, u"/noaction"_s}},
};

class Options : public testing::TestWithParam<TOptionCase>
{
};

TEST_P(Options, FollowTheGroup)
{
  const TOptionCase& Case = GetParam();
  TTaskProperties G(u"G"_s);
  G.Status = Case.Status;
  G.Delay = Case.Delay;
  G.NoSplash = Case.NoSplash;
  G.PlaySound = Case.PlaySound;
  G.RunAs = Case.RunAs;
  G.AltLogDir = Case.LogDir;
  // IniPath is passed beside the group, not stored in it, and comes out as /ini: right after
  // /prompt:.
  EXPECT_EQ(MainProgramOptions(G, Case.IniPath), Case.Expected);
}

INSTANTIATE_TEST_SUITE_P(Starter, Options, testing::ValuesIn(OptionCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(MainProgramArguments, SequentialPassesEachTickedFileAsOneArgument)
{
  TTaskProperties G = GroupOf({{"/t/My Tasks/a b.buj", true}, {"/t/x.buj", false}});
  const TMainProgramStart Start = SequentialStart(G, QString());
  // mid keeps only the last argument: the file with blanks is one list element, not split.
  EXPECT_EQ(Start.Arguments.mid(Start.Arguments.size() - 1), QStringList{u"/t/My Tasks/a b.buj"_s});
  // Shown or logged, the file with a blank is quoted; given to the program
  // it is one argument as it stands.
  EXPECT_TRUE(CmdLineText(Start.Arguments).endsWith(u" \"/t/My Tasks/a b.buj\""_s));
  // Nothing ticked: the main program starts without a task file.
  G = GroupOf({{"/t/x.buj", false}});
  // With nothing ticked, the arguments are exactly the options, with no file after them.
  EXPECT_EQ(SequentialStart(G, QString()).Arguments, MainProgramOptions(G, QString()));
  // Editing gets only /startapp:, /logdir:, the file and a trailing /edit, and none of the prompt
  // or force options of a run.
  EXPECT_EQ(EditTaskArguments(u"/l"_s, u"/t/x.buj"_s),
            (QStringList{u"/startapp:keldrastarter"_s, u"/logdir:/l"_s, u"/t/x.buj"_s, u"/edit"_s}));
}

// --- Results, accounts ---

TEST(RunResults, TurnWaitsIntoTheRunsCodes)
{
  EXPECT_EQ(RunResultOfWait(0).Code, 0);
  // ProcessExitCodeFlag marks the value as an exit code; code 4 keeps its number and gets the
  // backup-error message.
  const TRunResult Four = RunResultOfWait(ProcessExitCodeFlag | 4);
  EXPECT_EQ(Four.Code, 4);
  EXPECT_EQ(Four.Message, u"Error reported by Keldra: Errors during backup!"_s);
  // An exit code whose low byte is 0 counts as success.
  EXPECT_EQ(RunResultOfWait(ProcessExitCodeFlag | 0x100).Code, 0);
  // ProcessSignalFlag marks a signal: a kill becomes code 8, with a message that names the signal.
  const TRunResult Killed = RunResultOfWait(ProcessSignalFlag | SIGKILL);
  EXPECT_EQ(Killed.Code, 8);
  EXPECT_TRUE(Killed.Message.startsWith(u"Error on executing Keldra: "_s)) << Killed.Message.toStdString();
  EXPECT_TRUE(Killed.Message.contains(u"SIGKILL"_s));
  // A program that could not start becomes code 7, with the system's reason after the prefix.
  const TRunResult NotStarted = StartFailure(u"No such file or directory"_s);
  EXPECT_EQ(NotStarted.Code, 7);
  EXPECT_EQ(NotStarted.Message, u"Error on starting Keldra: No such file or directory"_s);
}

// --- Log, mail ---

TEST(LogLines, PowerLineFollowsTheWinningMode)
{
  // When both modes are set, the log-off mode decides the line; dmPowerOff, like no mode at all,
  // gives no line.
  EXPECT_EQ(PowerLine(dmRestart, smStandby), u"  ==> The system will be restarted!"_s);
  EXPECT_EQ(PowerLine(dmShutdown, smNone), u"  ==> The system will be shut down!"_s);
  EXPECT_EQ(PowerLine(dmLogOff, smHibernate), u"  ==> The user will be logged off!"_s);
  EXPECT_EQ(PowerLine(dmNone, smStandby), u"  ==> The system will enter the standby state!"_s);
  EXPECT_EQ(PowerLine(dmNone, smHibernate), u"  ==> The system will enter the hibernate state!"_s);
  EXPECT_EQ(PowerLine(dmPowerOff, smNone), QString());
  EXPECT_EQ(PowerLine(dmNone, smNone), QString());
  EXPECT_EQ(GroupLine(u"Daily"_s, u"backup"_s), u"  ->  Backup group: Daily - User name: backup"_s);
  EXPECT_EQ(UnknownGroupLine(QString()), u"  *** Unknown group: "_s);
  EXPECT_EQ(TaskLine(u"/t/a.buj"_s), u"      Backup task: /t/a.buj"_s);
}

TEST(MailTexts, CountsAndSenders)
{
  // The count uses the default locale, set here to US English for the separator in 12,000 and
  // reset to C afterwards so later tests see the usual default.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(ErrorCountText(1), u"1 error"_s);
  EXPECT_EQ(ErrorCountText(3), u"3 errors"_s);
  EXPECT_EQ(ErrorCountText(12000), u"12,000 errors"_s);
  QLocale::setDefault(QLocale::c());

  // A sender that reads as an address gets the name KeldraStarter and keeps that address; plain
  // text becomes the name, and the second argument becomes the address.
  TMailFrom From = MailFromOf(u"backup@example.org"_s, u"admin@example.org"_s);
  EXPECT_EQ(From.Name, u"KeldraStarter"_s);
  EXPECT_EQ(From.Address, u"backup@example.org"_s);
  From = MailFromOf(u"Backup Server"_s, u"admin@example.org"_s);
  EXPECT_EQ(From.Name, u"Backup Server"_s);
  EXPECT_EQ(From.Address, u"admin@example.org"_s);

  // The quoted comma inside the second recipient must not split it, so joining and splitting again
  // gives back the same two entries.
  const QStringList Recipients{u"a@x.org"_s, u"\"Doe, J\" <j@x.org>"_s};
  EXPECT_EQ(SplitCommaList(JoinCommaList(Recipients)), Recipients);
}

TEST(GroupNames, RefusesNamesThatReadAsOptionsOrBreakLines)
{
  // An empty text means the name is accepted; a leading slash or dash, a line break or a tab each
  // yield a reason.
  EXPECT_TRUE(GroupNameProblem(u"Daily"_s).isEmpty());
  EXPECT_TRUE(GroupNameProblem(u"My group 2"_s).isEmpty());
  EXPECT_FALSE(GroupNameProblem(u"/force"_s).isEmpty());
  EXPECT_FALSE(GroupNameProblem(u"-x"_s).isEmpty());
  EXPECT_FALSE(GroupNameProblem(u"two\nlines"_s).isEmpty());
  EXPECT_FALSE(GroupNameProblem(u"tab\there"_s).isEmpty());
}

// A command name is looked for in the absolute folders of PATH only: a
// program of that name in the current folder, or in a relative folder of
// PATH, is never the one started.
TEST(AppCommands, ACommandNameIsTheProgramOnPathNeverInTheCurrentFolder)
{
  QTemporaryDir Dir;
  const QString Bin = Dir.filePath(u"bin"_s), Here = Dir.filePath(u"here"_s);
  for (const QString& Folder : {Bin, Here}) {
    ASSERT_TRUE(QDir().mkpath(Folder));
    // The same script in both folders, readable and executable by the owner only.
    WriteFileBytes(Folder + u"/filer"_s, "#!/bin/sh\n");
    QFile::setPermissions(Folder + u"/filer"_s, QFile::ReadOwner | QFile::ExeOwner);
  }
  // A file without the execute bit, which must not be found.
  WriteFileBytes(Bin + u"/not-a-program"_s, "text");
  const QString Saved = QDir::currentPath();
  // With Here as the current folder, "." and the relative "here" in PATH would both reach Here's
  // copy, so a result of the Bin copy shows that only absolute folders were searched.
  QDir::setCurrent(Here);
  TEnvironment Env;
  const struct
  {
    const char* Name;
    // Path is the PATH value, Program the argument and File the expected result, where empty means
    // not found. A name with a slash comes back unchanged without a search, even when it is
    // relative.
    QString Path, Program, File;
  } Cases[] = {
      {"on PATH", u".:here:"_s + Bin, u"filer"_s, Bin + u"/filer"_s},
      {"only in the current folder", u".:here:/nonexistent"_s, u"filer"_s, QString()},
      {"not executable", Bin, u"not-a-program"_s, QString()},
      {"a path", Bin, u"./filer"_s, u"./filer"_s},
      {"an absolute path", QString(), Here + u"/filer"_s, Here + u"/filer"_s},
      {"nothing", Bin, QString(), QString()},
  };
  for (const auto& Case : Cases) {
    Env.Set("PATH", Case.Path);
    // Case.Name labels a failing row.
    EXPECT_EQ(ProgramFileOf(Case.Program), Case.File) << Case.Name;
  }
  // If an ASSERT fails in the folder loop, the function returns before the current folder changes,
  // so this restore is needed only on the path that changed it.
  QDir::setCurrent(Saved);
}

} // namespace
