// The option strings of scheduled tasks and shortcuts: the program page of
// the wizard, the starter options and the desktop shortcut options, read
// and written back.

#include "common/WinShell.h"
#include "scheduling/KeldraAction.h"
#include "scheduling/ProgramOptions.h"
#include "scheduling/ShortcutOptions.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Lets gtest print QString values in failure messages as quoted text.
[[maybe_unused]] static void PrintTo(const QString& Text, std::ostream* Out)
{
  *Out << '"' << Text.toStdString() << '"';
}

namespace {

using namespace Qt::StringLiterals;

const QString TaskFolder = u"/home/u/tasks/"_s;

// --- Program page ---

struct TProgramCase
{
  const char* Name;
  // The action the test starts from; parsing takes it by reference and can change it, as /restore
  // or /verify arguments do.
  TKeldraAction Action;
  const char* Arguments;
  TKeldraAction ReadAction; // the action the arguments name
  const char* Written;      // the arguments written back unchanged
};

// In every written string the task list is followed by two blanks, then the fixed options for the
// action read: /force /startapp:scheduler for a backup, /restore or /verify for those, nothing for
// a schedule. Next comes /prompt, with /wait:3 when no value is given, and then kept options.
// Unknown options such as /xyz or -foo survive with a '/' sign. /end:poweroff is written as
// /end:shutdown. A lone "/" gives /prompt:quiet with no /wait, and /prompt:wait drops the /wait.
// In unreadable_numbers, /logmode:y and /erractions:z leave nothing in the output.
const TProgramCase ProgramCases[] = {
    {"full_backup_task", paBackup,
     "backup.buj /force /startapp:scheduler /hide /prompt:delay /wait:10 /logmode:2 /end:shutdown /xyz",
     paBackup,
     "/home/u/tasks/backup.buj  /force /startapp:scheduler /hide /prompt:delay /wait:10 /logmode:2 "
     "/end:shutdown "
     "/xyz"},
    {"dash_option_and_unknown", paBackup, "a.buj -hide -foo", paBackup,
     "/home/u/tasks/a.buj  /force /startapp:scheduler /hide /prompt:delay /wait:3 /foo"},
    {"speed_abbreviated", paBackup, "a.buj /sp:fast", paBackup,
     "/home/u/tasks/a.buj  /force /startapp:scheduler /hide /prompt:delay /wait:3 /speed:fast"},
    // "s" is taken by suspend, tested first, with a value it does not know.
    {"suspend_takes_s", paBackup, "a.buj /s:fast", paBackup,
     "/home/u/tasks/a.buj  /force /startapp:scheduler /hide /prompt:delay /wait:3"},
    {"bare_sign_is_quiet", paBackup, "a.buj /", paBackup,
     "/home/u/tasks/a.buj  /force /startapp:scheduler /hide /prompt:quiet"},
    {"wait_for_prompt_drops_wait", paBackup, "a.buj /prompt:wait /wait:10", paBackup,
     "/home/u/tasks/a.buj  /force /startapp:scheduler /hide /prompt:wait"},
    {"parallel_abbreviated", paBackup, "a.buj /par /sched", paBackup,
     "/home/u/tasks/a.buj  /force /startapp:scheduler /hide /parallel /prompt:delay /wait:3"},
    {"restore_named_by_arguments", paBackup, "r.rsj /restore /suspend:hibernate", paRestore,
     "/home/u/tasks/r.rsj  /restore /hide /prompt:delay /wait:3 /suspend:hibernate"},
    {"unreadable_numbers", paBackup, "a.buj /wait:x /logmode:y /erractions:z /prompt:error", paBackup,
     "/home/u/tasks/a.buj  /force /startapp:scheduler /hide /prompt:error /wait:5"},
    {"error_mask_and_ini", paBackup, "a.buj /erractions:3 /end:poweroff /ini:/etc/k.ini /speed:slow",
     paBackup,
     "/home/u/tasks/a.buj  /force /startapp:scheduler /hide /prompt:delay /wait:3 /erractions:3 /speed:slow "
     "/ini:/etc/k.ini /end:shutdown"},
    {"kept_option_with_blank_stays_one", paBackup, "a.buj \"/logdir:/tmp/My Logs\"", paBackup,
     "/home/u/tasks/a.buj  /force /startapp:scheduler /hide /prompt:delay /wait:3 \"/logdir:/tmp/My Logs\""},
    {"task_files_with_blanks_and_outside", paBackup, "\"/home/u/tasks/My Tasks/a.buj\" /srv/b.buj", paBackup,
     "\"/home/u/tasks/My Tasks/a.buj\" /srv/b.buj  /force /startapp:scheduler /hide /prompt:delay /wait:3"},
    {"schedule_name_with_comma", paSchedule, "\"Week, daily\" /mode", paSchedule,
     "\"Week, daily\"  /hide /prompt:delay /wait:3"},
    {"verify_and_clean", paBackup, "v.vfj /verify /logmode:3", paVerify,
     "/home/u/tasks/v.vfj  /verify /hide /prompt:delay /wait:3 /logmode:3"},
};

class ProgramOptionsRoundTrip : public testing::TestWithParam<TProgramCase>
{
};

TEST_P(ProgramOptionsRoundTrip, ReadAndWrittenBack)
{
  const TProgramCase& Case = GetParam();
  TKeldraAction Action = Case.Action;
  TProgramOptions Options;
  // The arguments may name another action than the one passed in, so the test keeps a copy and
  // compares it with ReadAction afterwards.
  ParseProgramOptions(QString::fromUtf8(Case.Arguments), TaskFolder, Action, Options);
  EXPECT_EQ(Action, Case.ReadAction);
  // Writing back uses the action as read, which decides the fixed options.
  EXPECT_EQ(ProgramArguments(Options, Action, TaskFolder), QString::fromUtf8(Case.Written));
}

// Each case's Name becomes the test name, so names must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ProgramOptionsRoundTrip, testing::ValuesIn(ProgramCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ProgramOptions, PageShowsWhatTheArgumentsSay)
{
  TKeldraAction Action = paBackup;
  TProgramOptions Options;
  // The quotes only group the /ini token around its blank; IniFile below holds the path without
  // them.
  ParseProgramOptions(u"backup.buj /force /startapp:scheduler /hide /prompt:delay /wait:10 /logmode:2 "
                      "/end:shutdown \"/ini:/home/u/My Settings.ini\" /xyz"_s,
                      TaskFolder, Action, Options);
  TProgramOptions Expected;
  Expected.Tasks = u"backup.buj"_s;
  Expected.Hide = true;
  Expected.StatusWindow = swCloseAuto;
  Expected.Wait = 10;
  Expected.LogMode = 2;
  Expected.SubAction = saShutdown;
  Expected.IniFile = u"/home/u/My Settings.ini"_s;
  // The unknown option is kept verbatim in UserOptions, sign included.
  Expected.UserOptions = u"/xyz"_s;
  EXPECT_EQ(Options, Expected);
  // The ini file is stored but never shown among the fixed parameters.
  EXPECT_EQ(BuildProgramOptions(Options, Action, false),
            u" /force /startapp:scheduler /hide /prompt:delay /wait:10 /logmode:2 /end:shutdown"_s);
  // With the third argument true, the ini option appears after /wait and is quoted again because
  // its path holds a blank.
  EXPECT_EQ(BuildProgramOptions(Options, Action, true),
            u" /force /startapp:scheduler /hide /prompt:delay /wait:10 \"/ini:/home/u/My Settings.ini\" "
            "/logmode:2 /end:shutdown"_s);
}

TEST(ProgramOptions, NextNeedsExistingTaskFiles)
{
  QTemporaryDir Dir;
  // The expected message shows the folder followed directly by the file name, so the folder is
  // passed with its trailing '/'.
  const QString Folder = Dir.path() + u'/';
  // Only daily.buj exists; the temporary QFile creates it empty and closes it at the end of the
  // statement.
  QFile(Folder + u"daily.buj"_s).open(QIODevice::WriteOnly);
  // A list of blanks counts as no tasks at all.
  EXPECT_EQ(CheckProgramTasks(u" "_s, paBackup, Folder), u"No tasks specified!"_s);
  // A name without extension gets the action's extension, .buj for a backup, before the file is
  // looked for.
  EXPECT_EQ(CheckProgramTasks(u"daily"_s, paBackup, Folder), QString());
  // Only the missing file is listed, with folder and extension added, after a heading ending in CR
  // LF.
  EXPECT_EQ(CheckProgramTasks(u"daily.buj,weekly"_s, paBackup, Folder),
            u"File not found:\r\n"_s + Folder + u"weekly.buj"_s);
  // Schedules and profiles are names, not files.
  EXPECT_EQ(CheckProgramTasks(u"weekly"_s, paSchedule, Folder), QString());
}

TEST(ProgramOptions, AddedTaskFilesAreRelativeAndQuoted)
{
  // b.buj lies under TaskFolder and becomes "My Tasks/b.buj", quoted for its blank. The file under
  // /srv keeps its full path and is quoted for its comma, so the comma-separated list still reads
  // as three entries appended after a.buj.
  EXPECT_EQ(AddTaskFiles(u"a.buj"_s, {u"/home/u/tasks/My Tasks/b.buj"_s, u"/srv/c,d.buj"_s}, TaskFolder),
            u"a.buj,\"My Tasks/b.buj\",\"/srv/c,d.buj\""_s);
  EXPECT_EQ(TaskFileFilter(paRestore), u"Restore tasks (*.rsj)"_s);
  EXPECT_EQ(TaskFileFilter(paBackup), u"Backup tasks (*.buj)"_s);
}

// --- New tasks ---

struct TNewTaskCase
{
  const char* Name;
  TKeldraAction Action;
  const char* Task;
  const char* TaskName;
  const char* Arguments;
  const char* UserData;
};

// Task holds full paths separated by commas. In the arguments, files under TaskFolder become
// relative, a blank-separated list quoted where needed, followed by the given options. The task
// name is the action word, a dash and the first file's base name. UserData is only the action word
// for backup and restore files, but carries the name for schedules, mail profiles and starter
// groups. Mail profiles and starter groups put no task into the arguments.
const TNewTaskCase NewTaskCases[] = {
    {"two_backup_files", paBackup, "/home/u/tasks/a.buj,/home/u/tasks/My Tasks/b.buj", "Backup-a",
     "a.buj \"My Tasks/b.buj\"  /opt", "Backup"},
    {"quoted_file_with_comma", paBackup, "\"/srv/x,y.buj\"", "Backup-x,y", "\"/srv/x,y.buj\"  /opt",
     "Backup"},
    {"restore_tag_alone", paRestore, "/home/u/tasks/r1.rsj", "Restore-r1", "r1.rsj  /opt", "Restore"},
    {"schedule_with_blank", paSchedule, "My plan", "Schedule-My plan", "\"My plan\"  /opt",
     "Schedule-My plan"},
    {"mail_profile", paKeldraMail, "Work", "KeldraMail-Work", " /opt", "KeldraMail-Work"},
    {"starter_group", paStarter, "Daily", "Starter-Daily", " /opt", "Starter-Daily"},
};

class NewTaskSetupCases : public testing::TestWithParam<TNewTaskCase>
{
};

TEST_P(NewTaskSetupCases, NameArgumentsAndTag)
{
  const TNewTaskCase& Case = GetParam();
  // The options start with a blank, which is why a task list is followed by two blanks in the
  // expected arguments.
  const TNewTaskSetup Setup = NewTaskSetup(Case.Action, TaskFolder, QString::fromUtf8(Case.Task), u" /opt"_s);
  EXPECT_EQ(Setup.Name, QString::fromUtf8(Case.TaskName));
  EXPECT_EQ(Setup.Arguments, QString::fromUtf8(Case.Arguments));
  EXPECT_EQ(UserDataOf(Case.Action, QString::fromUtf8(Case.Task)), QString::fromUtf8(Case.UserData));
}

INSTANTIATE_TEST_SUITE_P(Cases, NewTaskSetupCases, testing::ValuesIn(NewTaskCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(KeldraAction, NamesThatReadAsOptionsAreRefused)
{
  // Only a leading '/' or '-' makes a name read as an option; a slash or dash further in does not,
  // and an empty name is not one.
  for (const QString& Name : {u"/daily"_s, u"-x"_s, u"/"_s})
    EXPECT_TRUE(StartsLikeOption(Name)) << Name.toStdString();
  for (const QString& Name : {u"daily"_s, u"a/b"_s, u"x-"_s, QString()})
    EXPECT_FALSE(StartsLikeOption(Name)) << Name.toStdString();
}

// --- Starter options ---

struct TStarterCase
{
  const char* Name;
  const char* CmdLine;
  bool ShowLock;
  const char* Written;
};

// Groups are written in the order of the known list, not the command line, and a name not in that
// list is dropped; /force is written every time. Letters and '-' signs read as their long options,
// and a lone '/' reads as /prompt. /lockscreen survives only with ShowLock, and /term only with an
// /end action, after it. Of two /suspend values, the unknown one is dropped. /logmode:0 writes
// nothing, but an unreadable /logmode writes /logmode:1. An unreadable /erractions writes nothing.
const TStarterCase StarterCases[] = {
    {"groups_in_list_order", "\"My Docs\" Daily /force /logmode:1 /end:shutdown /term /erractions:3", false,
     "Daily \"My Docs\" /force /logmode:1 /end:shutdown /term /erractions:3"},
    {"lock_letter", "Daily /l", true, "Daily /force /lockscreen"},
    {"lock_without_box", "Daily /lockscreen", false, "Daily /force"},
    {"end_letter", "daily -e:restart", false, "Daily /force /end:restart"},
    {"prompt_letter", "Daily -p", false, "Daily /force /prompt"},
    {"lone_sign_is_prompt", "Daily /", false, "Daily /force /prompt"},
    {"unknown_suspend_value", "Daily /suspend:standby /suspend:deep", false, "Daily /force /suspend:standby"},
    {"poweroff_is_shutdown", "Daily /end:poweroff", false, "Daily /force /end:shutdown"},
    {"logoff_then_term", "Daily /term /end:logoff", false, "Daily /force /end:logoff /term"},
    {"logmode_zero", "Daily /logmode:0", false, "Daily /force"},
    {"logmode_no_number", "Daily /logmode:x", false, "Daily /force /logmode:1"},
    {"ini_with_blank", "Daily \"/ini:/home/u/My Settings\"", false,
     "Daily /force \"/ini:/home/u/My Settings\""},
    {"missing_group_dropped", "Gone Weekly", false, "Weekly /force"},
    {"term_only_after_end", "Daily /suspend:hibernate /term", false, "Daily /force /suspend:hibernate"},
    {"error_mask_no_number", "Daily /erractions:x", false, "Daily /force"},
};

class StarterOptionsRoundTrip : public testing::TestWithParam<TStarterCase>
{
};

TEST_P(StarterOptionsRoundTrip, ReadAndWrittenBack)
{
  const TStarterCase& Case = GetParam();
  // The groups that exist; their order sets the order in which chosen groups are written.
  const QStringList Groups = {u"Daily"_s, u"My Docs"_s, u"Weekly"_s};
  // ShowLock says whether the lock option is offered; without it /lockscreen is not kept.
  const TStarterOptions Options = ParseStarterOptions(QString::fromUtf8(Case.CmdLine), Groups, Case.ShowLock);
  EXPECT_EQ(BuildStarterOptions(Options), QString::fromUtf8(Case.Written));
}

INSTANTIATE_TEST_SUITE_P(Cases, StarterOptionsRoundTrip, testing::ValuesIn(StarterCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(StarterOptions, ReadValues)
{
  const TStarterOptions Options =
      ParseStarterOptions(u"\"My Docs\" Daily /force /logmode:1 /end:shutdown /term /erractions:3"_s,
                          {u"Daily"_s, u"My Docs"_s, u"Weekly"_s}, false);
  TStarterOptions Expected;
  // List order again: My Docs comes second although the command line names it first.
  Expected.Groups = QStringList{u"Daily"_s, u"My Docs"_s};
  // /logmode:1 reads as WriteLog being on.
  Expected.WriteLog = true;
  Expected.Action = staShutdown;
  Expected.Term = true;
  Expected.ActErr = 3;
  EXPECT_EQ(Options, Expected);
}

// --- Desktop shortcut options ---

struct TDesktopCase
{
  const char* Name;
  const char* Options;
  const char* Written;
};

// Every written string starts with /prompt, /prompt:delay when none is readable, and includes
// /hide even for empty input. Letters expand, so /e:hybrid becomes /end:hybrid. A leading word
// without a sign, such as a profile name, is dropped. Kept options follow, with '-' turned into
// '/'. /end:sleep and /prompt:never are dropped as unknown, while /end:lockdown and /end:hybrid
// are kept. /wait is written after /end.
const TDesktopCase DesktopCases[] = {
    {"no_input", "", " /prompt:delay /hide"},
    {"keldramail_display_options", " /prompt:silent /status:normal /hide /force",
     " /prompt:silent /hide /status:normal /force"},
    {"wait_is_kept_last", " /wait:5 /end:logoff", " /prompt:delay /hide /end:logoff /wait:5"},
    {"kept_option_with_blank", " \"/logdir:/tmp/My Logs\" -x",
     " /prompt:delay /hide \"/logdir:/tmp/My Logs\" /x"},
    {"unknown_values_change_nothing", " /end:sleep /prompt:never /suspend:hibernate",
     " /prompt:delay /hide /suspend:hibernate"},
    {"abbreviations", " /e:hybrid /p:wait /h", " /prompt:wait /hide /end:hybrid"},
    {"names_ignored", "Work /end:lockdown", " /prompt:delay /hide /end:lockdown"},
};

class DesktopOptionsRoundTrip : public testing::TestWithParam<TDesktopCase>
{
};

TEST_P(DesktopOptionsRoundTrip, ReadAndWrittenBack)
{
  const TDesktopCase& Case = GetParam();
  EXPECT_EQ(BuildDesktopOptions(ParseDesktopOptions(QString::fromUtf8(Case.Options))),
            QString::fromUtf8(Case.Written));
}

INSTANTIATE_TEST_SUITE_P(Cases, DesktopOptionsRoundTrip, testing::ValuesIn(DesktopCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(DesktopOptions, NoActionOnlyWithoutParallel)
{
  TDesktopOptions Options;
  Options.Changeable = false;
  Options.Action = daLogoff;
  Options.ActErr = 3;
  // With Changeable false and Parallel off, the string gains /noaction after /hide.
  EXPECT_EQ(BuildDesktopOptions(Options), u" /prompt:delay /hide /noaction /end:logoff /erractions:3"_s);
  Options.Parallel = true;
  // Turning Parallel on removes /noaction and writes /parallel before /hide instead.
  EXPECT_EQ(BuildDesktopOptions(Options), u" /prompt:delay /parallel /hide /end:logoff /erractions:3"_s);
}

// The shortcut's command line reaches the program as the same arguments,
// whatever the profile name and the options hold.
TEST(ShortcutArguments, DesktopEntryGivesBackTheSameArguments)
{
  QTemporaryDir Dir;
  const QString Link = Dir.filePath(u"Backup Work.desktop"_s);
  // Quotes, '$' and '%' are characters that the desktop entry format escapes or reads as field
  // codes, so this profile tests that they come back intact.
  const QString Profile = u"My \"Work\" $HOME 100%"_s;
  const QString Options = BuildDesktopOptions(ParseDesktopOptions(u" \"/logdir:/tmp/My Logs\" /wait:5"_s));
  // The option string is split into separate arguments, with the profile first and the quotes of
  // the logdir option removed, so its blank stays inside one argument.
  const QStringList Arguments = ShortcutArguments(Profile, Options);
  EXPECT_EQ(Arguments,
            (QStringList{Profile, u"/prompt:delay"_s, u"/hide"_s, u"/logdir:/tmp/My Logs"_s, u"/wait:5"_s}));
  // Creation must return 0 before the entry is read back.
  ASSERT_EQ(CreateShellLink(Link, u"/usr/bin/KeldraMail"_s, QString(), Arguments, QString(),
                            u"Thunderbird mail backup"_s, 0, false),
            0);
  QString Target, WorkFolder, Description;
  QStringList ReadBack;
  bool RunAsAdmin = true;
  ASSERT_EQ(ReadShellLink(Link, Target, ReadBack, WorkFolder, Description, RunAsAdmin), 0);
  EXPECT_EQ(Target, u"/usr/bin/KeldraMail"_s);
  // The arguments read from the written entry must equal those given, item by item.
  EXPECT_EQ(ReadBack, Arguments);
}

} // namespace
