/*
 * Tests how TWinTask and its settings, actions and triggers map onto the TTaskDefinition they
 * keep. Setters store durations as ISO 8601 duration text and enums as the definition's numbers.
 * Getters read both back, and stored numbers outside the known set fall back to a default. Action
 * items stay bound to their definition entries when other actions are deleted. Exec actions can be
 * found by program name, and SetXmlText swaps the whole definition or, on malformed XML, throws
 * and keeps the old one.
 */
#include "scheduling/WinTask.h"

#include "common/FileUtils.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace Qt::StringLiterals;

TEST(WinTaskDefinition, SettingsConvertTheirUnits)
{
  // Each row writes a value through the object layer, checks the text the
  // definition keeps, and reads the value back.
  const struct
  {
    const char* Name;
    std::function<void(TWinTask&)> Write;
    // The rows show the units. DeleteExpiredTaskAfter and ExecutionTimeLimit take hours, so 30
    // becomes P1DT6H. RestartInterval takes minutes, so 90 becomes PT1H30M. The idle values take
    // seconds, so 90000 becomes P1DT1H. A delete-after of -1 ("never") and a time limit of 0
    // ("none") store empty text, while a delete-after of 0 stores PT0S.
    std::function<QString(const TTaskDefinition&)> Stored;
    const char* Text;
    std::function<std::int64_t(TWinTask&)> Read;
    std::int64_t Value;
  } Cases[] = {
      {"delete_after_0", [](TWinTask& T) { T.Settings().SetDeleteExpiredTaskAfter(0); },
       [](const TTaskDefinition& D) { return D.DeleteExpiredTaskAfter; }, "PT0S",
       [](TWinTask& T) { return T.Settings().DeleteExpiredTaskAfter(); }, 0},
      {"delete_after_never", [](TWinTask& T) { T.Settings().SetDeleteExpiredTaskAfter(-1); },
       [](const TTaskDefinition& D) { return D.DeleteExpiredTaskAfter; }, "",
       [](TWinTask& T) { return T.Settings().DeleteExpiredTaskAfter(); }, -1},
      {"delete_after_30_hours", [](TWinTask& T) { T.Settings().SetDeleteExpiredTaskAfter(30); },
       [](const TTaskDefinition& D) { return D.DeleteExpiredTaskAfter; }, "P1DT6H",
       [](TWinTask& T) { return T.Settings().DeleteExpiredTaskAfter(); }, 30},
      {"time_limit_72_hours", [](TWinTask& T) { T.Settings().SetExecutionTimeLimit(72); },
       [](const TTaskDefinition& D) { return D.ExecutionTimeLimit; }, "P3D",
       [](TWinTask& T) { return T.Settings().ExecutionTimeLimit(); }, 72},
      {"time_limit_none", [](TWinTask& T) { T.Settings().SetExecutionTimeLimit(0); },
       [](const TTaskDefinition& D) { return D.ExecutionTimeLimit; }, "",
       [](TWinTask& T) { return T.Settings().ExecutionTimeLimit(); }, 0},
      {"restart_interval_90_minutes", [](TWinTask& T) { T.Settings().SetRestartInterval(90); },
       [](const TTaskDefinition& D) { return D.RestartInterval; }, "PT1H30M",
       [](TWinTask& T) { return T.Settings().RestartInterval(); }, 90},
      {"idle_duration", [](TWinTask& T) { T.Settings().IdleSettings().SetIdleDuration(600); },
       [](const TTaskDefinition& D) { return D.IdleDuration; }, "PT10M",
       [](TWinTask& T) { return T.Settings().IdleSettings().IdleDuration(); }, 600},
      {"idle_wait", [](TWinTask& T) { T.Settings().IdleSettings().SetWaitTimeout(90000); },
       [](const TTaskDefinition& D) { return D.IdleWaitTimeout; }, "P1DT1H",
       [](TWinTask& T) { return T.Settings().IdleSettings().WaitTimeout(); }, 90000},
      {"priority_lower", [](TWinTask& T) { T.Settings().SetPriority(tpLower); },
       [](const TTaskDefinition& D) { return QString::number(D.Priority); }, "7",
       [](TWinTask& T) { return std::int64_t(T.Settings().Priority()); }, tpLower},
      {"run_level_least", [](TWinTask& T) { T.SetHighestRunLevel(false); },
       [](const TTaskDefinition& D) { return QString::number(D.RunLevel); }, "0",
       [](TWinTask& T) { return std::int64_t(T.HighestRunLevel()); }, 0},
  };
  // Each row gets a fresh TWinTask, so no row can see a value left by another.
  for (const auto& Case : Cases) {
    TWinTask Task;
    Case.Write(Task);
    EXPECT_EQ(Case.Stored(Task.Definition()), QString::fromLatin1(Case.Text)) << Case.Name;
    EXPECT_EQ(Case.Read(Task), Case.Value) << Case.Name;
  }
  TWinTask Task;
  const TDateTime Date = EncodeDateTime(QDate(2025, 1, 15), QTime(10, 30).msecsSinceStartOfDay());
  Task.SetDate(Date);
  // The date is stored without a zone suffix, and setting 0 clears it to empty text.
  EXPECT_EQ(Task.Definition().Date, u"2025-01-15T10:30:00"_s);
  EXPECT_DOUBLE_EQ(Task.Date(), Date);
  Task.SetDate(0);
  EXPECT_EQ(Task.Definition().Date, QString());
}

TEST(WinTaskDefinition, StoredNumbersReadAsTheirValues)
{
  TTaskDefinition D;
  // Read builds a new TWinTask from the current D on every call, so each change to D between calls
  // is seen.
  const auto Read = [&D](auto Get) {
    TWinTask Task(D);
    return Get(Task);
  };
  // Indexed by the stored number, where 0 is the most urgent and 10 is idle. The loop also tries
  // -1 and 11, which read as tpNormal.
  const TThreadPriority Priorities[] = {tpTimeCritical, tpHighest, tpHigher, tpHigher, tpNormal, tpNormal,
                                        tpNormal,       tpLower,   tpLower,  tpLowest, tpIdle};
  for (int Number = -1; Number <= 11; ++Number) {
    D.Priority = Number;
    const TThreadPriority Want = Number >= 0 && Number <= 10 ? Priorities[Number] : tpNormal;
    EXPECT_EQ(Read([](TWinTask& T) { return T.Settings().Priority(); }), Want) << Number;
  }
  // Written is indexed by the enum value, so this loop takes tpIdle as 0 and expects seven values
  // up to tpTimeCritical. Writing a priority gives one number per value, from 10 for tpIdle down
  // to 0 for tpTimeCritical.
  const int Written[] = {10, 9, 7, 5, 3, 1, 0};
  for (int P = tpIdle; P <= tpTimeCritical; ++P)
    EXPECT_EQ(TaskPriorityNumber(TThreadPriority(P)), Written[P]);
  // Unknown stored numbers read as a default: logon types 0 and 7 read ltNone, compatibility
  // numbers above 4 read tcWin10, and multiple-instances 9 reads miParallel.
  for (const auto& [Number, Want] : {std::pair{0, ltNone}, {3, ltToken}, {6, ltTokenPassword}, {7, ltNone}}) {
    D.LogonType = Number;
    EXPECT_EQ(Read([](TWinTask& T) { return T.LogonType(); }), Want) << Number;
  }
  for (const auto& [Number, Want] : {std::pair{0, tcAT}, {3, tcWin7}, {4, tcWin10}, {7, tcWin10}}) {
    D.Compatibility = Number;
    EXPECT_EQ(Read([](TWinTask& T) { return T.Settings().Compatibility(); }), Want) << Number;
  }
  for (const auto& [Number, Want] :
       {std::pair{0, miParallel}, {2, miIgnoreNew}, {3, miStopExisting}, {9, miParallel}}) {
    D.MultipleInstances = Number;
    EXPECT_EQ(Read([](TWinTask& T) { return T.Settings().MultipleInstances(); }), Want) << Number;
  }
  D.RunLevel = 1;
  EXPECT_TRUE(Read([](TWinTask& T) { return T.HighestRunLevel(); }));
  // An unparsable stored date reads as 0 and as empty text, not as an error.
  D.Date = u"not a date"_s;
  EXPECT_DOUBLE_EQ(Read([](TWinTask& T) { return T.Date(); }), 0);
  EXPECT_EQ(Read([](TWinTask& T) { return T.DateAsString(); }), QString());
  EXPECT_EQ(CompatibilityText(tcWin10), u"Windows 10"_s);
  EXPECT_EQ(CompatibilityText(tcAT), u"deprecated"_s);
}

TEST(WinTaskDefinition, ActionsAreItemsOfTheDefinition)
{
  TTaskDefinition D;
  D.Actions.resize(4);
  D.Actions[0].Type = atnComHandler;
  D.Actions[1].Type = atnSendEmail;
  D.Actions[2].Type = atnShowMessage;
  // An unknown action type number reads as taExec, as the last entry of Types expects.
  D.Actions[3].Type = 99;
  TWinTask Task(D);
  const TWinTaskActionType Types[] = {taCom, taMail, taMessage, taExec};
  for (int I = 0; I < 4; ++I)
    EXPECT_EQ(Task.GetAction(I).ActionType(), Types[I]) << I;
  EXPECT_EQ(Task.GetAction(1).ActionTypeAsString(), u"Send an email"_s);
  // Exec-only accessors throw ETaskSchedError when the action is of another type.
  EXPECT_THROW(Task.GetAction(1).ExecPath(), ETaskSchedError);
  EXPECT_THROW(Task.GetAction(1).SetExecArguments(u"x"_s), ETaskSchedError);

  TWinTask Two;
  // No action is selected at first, and each NewAction selects the action it adds.
  EXPECT_EQ(Two.SelectedAction(), -1);
  Two.NewAction(taExec).SetExecPath(u"/usr/bin/first"_s);
  EXPECT_EQ(Two.SelectedAction(), 0);
  TWinTaskAction& Second = Two.NewAction(taExec);
  Second.SetExecPath(u"/usr/bin/second"_s);
  EXPECT_EQ(Two.SelectedAction(), 1);
  // An index past the end still returns true and removes nothing.
  EXPECT_TRUE(Two.DeleteAction(5));
  EXPECT_EQ(Two.ActionCount(), 2);
  EXPECT_TRUE(Two.DeleteAction(0));
  ASSERT_EQ(Two.ActionCount(), 1);
  // The item of the second action still stands for it.
  EXPECT_EQ(&Two.GetAction(0), &Second);
  EXPECT_EQ(Second.ExecPath(), u"/usr/bin/second"_s);
  // The definition's action list follows the items, so the remaining entry holds the second path.
  ASSERT_EQ(Two.Definition().Actions.size(), 1u);
  EXPECT_EQ(Two.Definition().Actions[0].Path, u"/usr/bin/second"_s);
}

TEST(WinTaskDefinition, ProgramPathsAndTheProgramOfATask)
{
  const struct
  {
    const char* Stored;
    const char* Read;
  } Paths[] = {
      {"\"/opt/Keldra Suite/KeldraMail\"", "/opt/Keldra Suite/KeldraMail"},
      {"/usr/bin/KeldraMail", "/usr/bin/KeldraMail"},
      {"\"\"x\"", "\"x"},
  };
  // An exec path stored in enclosing quotes reads back without them, and an unquoted path reads
  // back unchanged.
  for (const auto& Path : Paths) {
    TWinTask Task;
    Task.NewAction(taExec).SetExecPath(QString::fromUtf8(Path.Stored));
    EXPECT_EQ(Task.GetAction(0).ExecPath(), QString::fromUtf8(Path.Read)) << Path.Stored;
  }

  TWinTask Task;
  Task.NewAction(taMail);
  Task.NewAction(taExec).SetExecPath(u"/opt/x/NotKeldraMail"_s);
  Task.NewAction(taExec).SetExecPath(u"\"/opt/Keldra Suite/KeldraMail\""_s);
  const struct
  {
    const char* Filter;
    int Index;
  } Filters[] = {{"KeldraMail", 2}, {"NotKeldraMail", 1}, {"keldramail", -1}, {"Mail", -1}, {"", -1}};
  for (const auto& Filter : Filters) {
    EXPECT_EQ(Task.IndexOfApp(QString::fromLatin1(Filter.Filter)), Filter.Index) << Filter.Filter;
    EXPECT_EQ(Task.SelectedAction(), Filter.Index) << Filter.Filter;
  }
  // IndexOfNextExecAction returns the first exec action at or after the given index (2 finds 2
  // itself) and -1 past the end. The final -1 is also stored as the selection.
  EXPECT_EQ(Task.IndexOfNextExecAction(0), 1);
  EXPECT_EQ(Task.IndexOfNextExecAction(2), 2);
  EXPECT_EQ(Task.IndexOfNextExecAction(3), -1);
  EXPECT_EQ(Task.SelectedAction(), -1);
}

TEST(WinTaskDefinition, XmlTextReplacesTheWholeDefinition)
{
  TWinTask Source;
  Source.SetDescription(u"from a file"_s);
  Source.NewAction(taExec).SetExecPath(u"/usr/bin/KeldraMail"_s);
  Source.NewTrigger(ttBoot);
  Source.NewTrigger(ttLogon);

  TWinTask Task;
  Task.NewAction(taMail);
  // Task held a mail action before this call, and afterwards it has only Source's single exec
  // action, so nothing of the old definition is merged.
  Task.SetXmlText(Source.XmlText());
  EXPECT_EQ(Task.Description(), u"from a file"_s);
  ASSERT_EQ(Task.ActionCount(), 1);
  EXPECT_EQ(Task.GetAction(0).ExecPath(), u"/usr/bin/KeldraMail"_s);
  ASSERT_EQ(Task.TriggerCount(), 2);
  EXPECT_EQ(Task.GetTrigger(1).TriggerType(), ttLogon);

  try {
    // Truncated XML throws with EINVAL, and the checks below show that the previous definition
    // stays in place.
    Task.SetXmlText(u"<Task><Actions>"_s);
    ADD_FAILURE() << "no error";
  } catch (const ETaskSchedError& Error) {
    EXPECT_EQ(Error.ErrorCode(), EINVAL);
  }
  EXPECT_EQ(Task.Description(), u"from a file"_s);
  EXPECT_EQ(Task.TriggerCount(), 2);
}

} // namespace
