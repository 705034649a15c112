// The command line of KeldraMail: the keyword order, leading parts and
// values of every option, and where /ini: puts the settings file.

#include "mailbackup/core/MailCommandLine.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// One row: Name becomes the test's name, Arguments are parsed, and Expected holds the fields the
// test compares.
struct TCommandLineCase
{
  const char* Name;
  QStringList Arguments;
  TMailCommandLine Expected;
};

// Starts from a default TMailCommandLine and applies Change, so a row names only the fields that
// differ. The auto parameter makes this a function template that takes any lambda.
TMailCommandLine With(auto Change)
{
  TMailCommandLine Line;
  Change(Line);
  return Line;
}

// A fixture with no state. Each row of CommandLineCases runs ParsesAsTheKeywordTableSays once.
class MailCommandLine : public testing::TestWithParam<TCommandLineCase>
{
};

// A field left out of this list is not checked by any row.
TEST_P(MailCommandLine, ParsesAsTheKeywordTableSays)
{
  const TCommandLineCase& Case = GetParam();
  const TMailCommandLine Got = ParseMailCommandLine(Case.Arguments);
  const TMailCommandLine& E = Case.Expected;
  EXPECT_EQ(Got.Force, E.Force);
  EXPECT_EQ(Got.Dark, E.Dark);
  EXPECT_EQ(Got.IniOption, E.IniOption);
  EXPECT_EQ(Got.TaskDirGiven, E.TaskDirGiven);
  EXPECT_EQ(Got.TaskDir, E.TaskDir);
  EXPECT_EQ(Got.BackupDir, E.BackupDir);
  EXPECT_EQ(Got.LogMode, E.LogMode);
  EXPECT_EQ(Got.LogDir, E.LogDir);
  EXPECT_EQ(Got.ExcludedDirs, E.ExcludedDirs);
  EXPECT_EQ(Got.LogOffMode, E.LogOffMode);
  EXPECT_EQ(Got.SuspendMode, E.SuspendMode);
  EXPECT_EQ(Got.WaitDelay, E.WaitDelay);
  EXPECT_EQ(Got.StatusPrompt, E.StatusPrompt);
  EXPECT_EQ(Got.Profile, E.Profile);
}

// Keywords match by their leading part, after '/' or '-' and in any case, so "/f" and "-FORCE"
// both set Force. An empty value gives the first choice: /end: gives dmShutdown, /suspend: gives
// smStandby and /prompt: gives 0. A value an option cannot use, such as /wait:abc or /end:hybrid,
// leaves the default, while /logmode:x gives 0 and /prompt:xyz gives 1. /wait reads digits up to
// the blank, so "12 s" gives 12.
const TCommandLineCase CommandLineCases[] = {
    {"short_force", {u"/f"_s}, With([](auto& L) { L.Force = true; })},
    {"dash_upper_case", {u"-FORCE"_s}, With([](auto& L) { L.Force = true; })},
    // Longer than the keyword: no match.
    {"force_with_value", {u"/force:1"_s}, TMailCommandLine()},
    // An empty text is a leading part of every keyword.
    {"lone_dash", {u"-"_s}, With([](auto& L) { L.Force = true; })},
    // "/" names the root folder: a name, not an option.
    {"lone_slash", {u"/"_s}, With([](auto& L) { L.Profile = u"/"_s; })},
    {"empty_end_value", {u"/end:"_s}, With([](auto& L) { L.LogOffMode = dmShutdown; })},
    {"empty_suspend_value", {u"/suspend:"_s}, With([](auto& L) { L.SuspendMode = smStandby; })},
    {"empty_prompt_value", {u"/prompt:"_s}, With([](auto& L) { L.StatusPrompt = 0; })},
    // exclude is tested before end.
    {"exclude_before_end", {u"/e:/x,y"_s}, With([](auto& L) { L.ExcludedDirs = u"/x,y"_s; })},
    // lockdown is tested before logoff.
    {"end_lo_is_lockdown", {u"/end:lo"_s}, With([](auto& L) { L.LogOffMode = dmShutdown; })},
    {"end_log_is_logoff", {u"/end:log"_s}, With([](auto& L) { L.LogOffMode = dmLogOff; })},
    {"end_restart", {u"/end:RE"_s}, With([](auto& L) { L.LogOffMode = dmRestart; })},
    {"end_poweroff", {u"/end:p"_s}, With([](auto& L) { L.LogOffMode = dmPowerOff; })},
    {"end_hybrid_unchanged", {u"/end:hybrid"_s}, TMailCommandLine()},
    {"suspend_hibernate", {u"/su:h"_s}, With([](auto& L) { L.SuspendMode = smHibernate; })},
    {"suspend_other", {u"/suspend:sleep"_s}, TMailCommandLine()},
    // logmode is tested before logdir.
    {"l_is_logmode", {u"/l:2"_s}, With([](auto& L) { L.LogMode = 2; })},
    {"lang_is_no_keyword", {u"/lang:de"_s}, TMailCommandLine()},
    {"wait_not_a_number", {u"/wait:abc"_s}, TMailCommandLine()},
    {"wait_up_to_blank", {u"/wait:12 s"_s}, With([](auto& L) { L.WaitDelay = 12; })},
    {"logmode_not_a_number", {u"/logmode:x"_s}, With([](auto& L) { L.LogMode = 0; })},
    {"prompt_unknown_is_delay", {u"/prompt:xyz"_s}, With([](auto& L) { L.StatusPrompt = 1; })},
    {"prompt_quiet", {u"/prompt:q"_s}, With([](auto& L) { L.StatusPrompt = 2; })},
    {"prompt_error", {u"/prompt:error"_s}, With([](auto& L) { L.StatusPrompt = 3; })},
    {"prompt_silent", {u"/prompt:s"_s}, With([](auto& L) { L.StatusPrompt = 4; })},
    {"first_name_wins", {u"Work"_s, u"Home"_s, u"/force"_s}, With([](auto& L) {
       // Only the first bare name becomes the profile, and "Home" is dropped.
       L.Force = true;
       L.Profile = u"Work"_s;
     })},
    {"end_before_suspend", {u"/force"_s, u"/end:shutdown"_s, u"/suspend:standby"_s}, With([](auto& L) {
       // The end and suspend modes are both kept when they are given together.
       L.Force = true;
       L.LogOffMode = dmShutdown;
       L.SuspendMode = smStandby;
     })},
    {"logdir_gets_delimiter", {u"/logdir:/var/log/k"_s}, With([](auto& L) { L.LogDir = u"/var/log/k/"_s; })},
    {"logdir_empty_stays", {u"/logdir:"_s}, TMailCommandLine()},
    {"dark", {u"/d"_s}, With([](auto& L) { L.Dark = true; })},
    {"dark_with_value", {u"/da:1"_s}, TMailCommandLine()},
    {"ini_and_taskdir", {u"/i:my"_s, u"/t:%documents%/Jobs"_s}, With([](auto& L) {
       // /i: fills IniOption as written. /t: sets TaskDirGiven as well as TaskDir and keeps
       // %documents% as it stands.
       L.IniOption = u"my"_s;
       L.TaskDirGiven = true;
       L.TaskDir = u"%documents%/Jobs"_s;
     })},
    {"backupdir_keeps_placeholders", {u"/b:/bak/%date%"_s}, With([](auto& L) {
       // The %date% placeholder stays in BackupDir as given.
       L.BackupDir = u"/bak/%date%"_s;
     })},
    // The shortcut dialog's own options and unknown ones are ignored.
    {"shortcut_options",
     {u"Work"_s, u"/prompt:delay"_s, u"/wait:5"_s, u"/status:normal"_s, u"/hide"_s, u"/force"_s,
      u"/noaction"_s},
     With([](auto& L) {
       // Only Force and Profile differ from a default TMailCommandLine, so /prompt:delay and
       // /wait:5 leave StatusPrompt and WaitDelay at their default values.
       L.Force = true;
       L.Profile = u"Work"_s;
     })},
};

// Each row's Name becomes its test name, so names must be unique and hold only letters, digits and
// '_', as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Rows, MailCommandLine, testing::ValuesIn(CommandLineCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Refused are the bare '/', names that begin with '-' or '/', and names with CR or LF. A '-' or
// '/' further into the name is accepted.
TEST(MailCommandLineNames, OptionLikeAndBrokenNamesAreRefused)
{
  for (const QString& Name : {u"/"_s, u"-x"_s, u"/home"_s, u"a\nb"_s, u"a\rb"_s})
    EXPECT_TRUE(IsRefusedProfileName(Name)) << Name.toStdString();
  for (const QString& Name : {u"Work"_s, u"My Mail"_s, u"a-b"_s, u"x/y"_s})
    EXPECT_FALSE(IsRefusedProfileName(Name)) << Name.toStdString();
}

} // namespace
