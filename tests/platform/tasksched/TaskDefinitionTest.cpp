/*
 * Checks the conversion between TTaskDefinition and task XML. Two built definitions must write
 * byte for byte as their golden files and read back equal. An exported UTF-16 file with CR LF line
 * ends and extra elements must read as the same definition. Absent elements must read as the
 * type's defaults, and numbers outside the schema must be written as the kind their mapping
 * function gives. Malformed texts must be refused with an error naming the line. WriteTaskXml and
 * ReadTaskXml are mostly checked as a pair, so a field that survives one direction but not the
 * other shows up here.
 */
#include "platform/tasksched/TaskDefinition.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// Joins the build-time fixture folder, a string literal, with the tasksched subfolder by literal
// concatenation, so Name must be a plain file name inside that folder.
QString Fixture(const char* Name)
{
  return QStringLiteral(KELDRA_FIXTURES_DIR "/tasksched/") + QString::fromLatin1(Name);
}

// A profile backup task as the scheduling wizard of KeldraMail registers it.
TTaskDefinition MailTask()
{
  // Every field not set below keeps its default, so mail-task.xml also pins how default values are
  // written.
  TTaskDefinition T;
  T.Description = u"This task was created by Keldra"_s;
  T.Author = u"alice"_s;
  T.Date = u"2025-01-15T10:30:00"_s;
  T.Data = u"KeldraMail-default"_s;
  T.UserId = u"alice"_s;
  T.StartWhenAvailable = true;
  T.DisallowStartIfOnBatteries = false;
  T.StopIfGoingOnBatteries = false;
  TTaskTriggerDef Weekly;
  Weekly.Type = ttnWeekly;
  Weekly.StartBoundary = u"2025-01-20T07:00:00"_s;
  Weekly.DaysOfWeek = 2 | 32; // Monday, Friday
  T.Triggers.push_back(Weekly);
  TTaskActionDef Exec;
  Exec.Path = u"/usr/bin/KeldraMail"_s;
  // The arguments hold double quotes, blanks and an ampersand, which writing must escape and
  // reading must restore for the round trip to compare equal.
  Exec.Arguments = u"/force \"/profile:Mail & News\""_s;
  T.Actions.push_back(Exec);
  return T;
}

// One trigger of every kind, with the values each kind keeps, and settings
// away from their defaults.
TTaskDefinition EveryKind()
{
  TTaskDefinition T;
  T.Compatibility = 2;
  T.LogonType = 1;
  T.RunLevel = 1;
  T.GroupId = u"users"_s;
  T.DisplayName = u"Every kind"_s;
  T.Hidden = true;
  T.Enabled = false;
  T.WakeToRun = true;
  T.RunOnlyIfIdle = true;
  T.RunOnlyIfNetworkAvailable = true;
  T.AllowStartOnDemand = false;
  T.AllowHardTerminate = false;
  T.ExecutionTimeLimit = QString(); // no limit
  T.IdleDuration = QString();
  T.DeleteExpiredTaskAfter = u"PT0S"_s;
  T.MultipleInstances = 0;
  T.Priority = 10;
  T.RestartInterval = u"PT1H30M"_s;
  T.RestartCount = 3;
  // Add appends a trigger and returns a reference into T.Triggers. Because push_back may
  // reallocate the vector, each reference is filled in before the next Add call and is not used
  // after it.
  const auto Add = [&T](int Type, const char* Id) -> TTaskTriggerDef& {
    TTaskTriggerDef Trigger;
    Trigger.Type = Type;
    Trigger.Id = QString::fromLatin1(Id);
    T.Triggers.push_back(Trigger);
    return T.Triggers.back();
  };
  TTaskTriggerDef& Event = Add(ttnEvent, "event");
  // The subscription holds quotes and a less-than sign, so it also checks that markup-like text
  // inside an element is escaped on write and restored on read.
  Event.Subscription = u"<QueryList><Query Path=\"System\"><Select>*[System[EventID=1 and Level<3]]</Select>"
                       u"</Query></QueryList>"_s;
  Event.Delay = u"PT30S"_s;
  TTaskTriggerDef& Once = Add(ttnTime, "once");
  Once.StartBoundary = u"2025-06-01T10:00:00+02:00"_s;
  Once.EndBoundary = u"2025-12-31T23:59:59"_s;
  Once.RepetitionInterval = u"PT15M"_s;
  Once.RepetitionDuration = u"P1D"_s;
  Once.StopAtDurationEnd = true;
  Once.RandomDelay = u"PT1H"_s;
  Once.ExecutionTimeLimit = u"PT2H"_s;
  TTaskTriggerDef& Daily = Add(ttnDaily, "daily");
  Daily.StartBoundary = u"2025-06-01T02:30:00"_s;
  Daily.DaysInterval = 2;
  Daily.Enabled = false;
  TTaskTriggerDef& Weekly = Add(ttnWeekly, "weekly");
  Weekly.StartBoundary = u"2025-06-01T07:00:00"_s;
  Weekly.DaysOfWeek = 1 | 64; // Sunday, Saturday
  Weekly.WeeksInterval = 3;
  TTaskTriggerDef& Monthly = Add(ttnMonthly, "monthly");
  Monthly.StartBoundary = u"2025-06-01T07:00:00"_s;
  // Ordinary bits are combined with the named last-day bit (and below, the last-week bit), so the
  // special bits are checked alongside plain ones.
  Monthly.DaysOfMonth = 1 | (1 << 14) | LastDayOfMonthBit;
  Monthly.MonthsOfYear = 1 | 64;
  TTaskTriggerDef& ByWeekday = Add(ttnMonthlyDow, "by-weekday");
  ByWeekday.StartBoundary = u"2025-06-01T07:00:00Z"_s;
  ByWeekday.WeeksOfMonth = 1 | LastWeekOfMonthBit;
  ByWeekday.DaysOfWeek = 1;
  ByWeekday.MonthsOfYear = 0xFFF;
  // The idle trigger keeps nothing beyond its type and id. The registration, boot and logon
  // triggers each keep a delay.
  Add(ttnIdle, "idle");
  Add(ttnRegistration, "registration").Delay = u"PT1M"_s;
  Add(ttnBoot, "boot").Delay = u"PT5M"_s;
  TTaskTriggerDef& Logon = Add(ttnLogon, "logon");
  Logon.UserId = u"alice"_s;
  Logon.Delay = u"PT10S"_s;
  TTaskTriggerDef& Session = Add(ttnSessionStateChange, "session");
  Session.UserId = u"alice"_s;
  Session.StateChange = u"SessionUnlock"_s;
  TTaskActionDef Exec;
  Exec.Id = u"run"_s;
  Exec.Path = u"/opt/keldra/bin/Keldra"_s;
  Exec.WorkingDirectory = u"/home/alice"_s;
  T.Actions.push_back(Exec);
  TTaskActionDef Mail;
  // The mail action gets no path or arguments, so only its type and id have to survive the round
  // trip.
  Mail.Type = atnSendEmail;
  Mail.Id = u"mail"_s;
  T.Actions.push_back(Mail);
  return T;
}

TEST(TaskDefinition, WritesTheGoldenFilesAndReadsThemBackEqual)
{
  // Each case pairs a golden file name with the definition that must produce exactly those bytes.
  const struct
  {
    const char* File;
    TTaskDefinition Task;
  } Cases[] = {{"mail-task.xml", MailTask()}, {"every-kind.xml", EveryKind()}};
  for (const auto& Case : Cases) {
    const QByteArray Written = WriteTaskXml(Case.Task);
    // Comparing as std::string makes a mismatch print as readable text, and the file name is
    // streamed to tell the cases apart.
    EXPECT_EQ(Written.toStdString(), ReadFileBytes(Fixture(Case.File)).toStdString()) << Case.File;
    TTaskDefinition Read;
    QString ErrorText;
    // On a read failure ASSERT ends the test, so the comparisons below never run on a partly
    // filled Read.
    ASSERT_TRUE(ReadTaskXml(Written, Read, ErrorText)) << ErrorText.toStdString();
    EXPECT_TRUE(Read == Case.Task) << Case.File;
    // Writing what was read must give the same bytes again, so a write-read-write cycle neither
    // loses nor reshapes any field.
    EXPECT_EQ(WriteTaskXml(Read), Written) << Case.File;
  }
}

TEST(TaskDefinition, ReadsUtf16FilesAsExported)
{
  // An exported file: UTF-16 with a byte-order mark, CR LF, a declaration
  // that says so, and elements the definition does not keep.
  QString Text = QString::fromUtf8(WriteTaskXml(MailTask()));
  // Only the declaration changes here. Utf16LeBytes turns the text into UTF-16 little-endian bytes
  // below, so the declared and the actual encoding agree.
  Text.replace(u"encoding=\"UTF-8\""_s, u"encoding=\"UTF-16\""_s);
  // URI and RequiredPrivileges are elements the definition does not keep. Reading must skip them,
  // which is why Read still equals MailTask().
  Text.replace(u"<RegistrationInfo>"_s, u"<RegistrationInfo>\n    <URI>\\Backup Zoë</URI>"_s);
  Text.replace(u"</Principal>"_s, u"  <RequiredPrivileges><Privilege>SeBackupPrivilege</Privilege>"
                                  u"</RequiredPrivileges>\n    </Principal>"_s);
  // The line breaks are converted after the insertions, so the inserted lines get CR LF as well.
  Text.replace(u'\n', u"\r\n"_s);
  TTaskDefinition Read;
  QString ErrorText;
  ASSERT_TRUE(ReadTaskXml(Utf16LeBytes(Text), Read, ErrorText)) << ErrorText.toStdString();
  EXPECT_TRUE(Read == MailTask());
  // The same text handed over already decoded.
  ASSERT_TRUE(ReadTaskXml(Text, Read, ErrorText)) << ErrorText.toStdString();
  EXPECT_TRUE(Read == MailTask());
}

TEST(TaskDefinition, MissingValuesReadAsTheSchemaDefaults)
{
  TTaskDefinition Read;
  QString ErrorText;
  // The document gives only one calendar trigger with a start and an empty ScheduleByDay. It sets
  // no DaysInterval and no other part of the task.
  ASSERT_TRUE(
      ReadTaskXml(QByteArray("<Task xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">"
                             "<Triggers><CalendarTrigger><StartBoundary>2025-01-01T07:00:00</StartBoundary>"
                             "<ScheduleByDay/></CalendarTrigger></Triggers></Task>"),
                  Read, ErrorText))
      << ErrorText.toStdString();
  // Expected is default-constructed apart from the one trigger, so equality holds only if every
  // absent element reads as the default the type already uses.
  TTaskDefinition Expected;
  TTaskTriggerDef Daily;
  Daily.Type = ttnDaily;
  Daily.StartBoundary = u"2025-01-01T07:00:00"_s;
  Expected.Triggers.push_back(Daily);
  EXPECT_TRUE(Read == Expected);
}

// A number the schema has no element for is written as the kind it stands
// for, so that the stored task reads back as the definition was shown.
TEST(TaskDefinition, NumbersOutsideTheSchemaAreWrittenAsTheKindTheyStandFor)
{
  // Writes Task and reads it back, reporting a read failure without stopping the test.
  const auto WrittenAndRead = [](const TTaskDefinition& Task) {
    TTaskDefinition Read;
    QString ErrorText;
    EXPECT_TRUE(ReadTaskXml(WriteTaskXml(Task), Read, ErrorText)) << ErrorText.toStdString();
    return Read;
  };
  const struct
  {
    const char* Name;
    // A pointer to an int member lets one table cover Compatibility, LogonType and
    // MultipleInstances.
    int TTaskDefinition::*Field;
    // Of is that field's mapping function. Its result must equal what the written file reads back
    // as.
    int (*Of)(int);
    int Number;
    int Read;
  } Cases[] = {
      {"compatibility_below", &TTaskDefinition::Compatibility, CompatibilityOf, -1, LatestCompatibility},
      {"compatibility_above", &TTaskDefinition::Compatibility, CompatibilityOf, 9, LatestCompatibility},
      {"compatibility_vista", &TTaskDefinition::Compatibility, CompatibilityOf, 2, 2},
      {"logon_above", &TTaskDefinition::LogonType, LogonTypeOf, 7, ltnNone},
      {"logon_below", &TTaskDefinition::LogonType, LogonTypeOf, -1, ltnNone},
      {"logon_service_account", &TTaskDefinition::LogonType, LogonTypeOf, 5, ltnServiceAccount},
      {"instances_above", &TTaskDefinition::MultipleInstances, InstancesOf, 4, minParallel},
      {"instances_below", &TTaskDefinition::MultipleInstances, InstancesOf, -1, minParallel},
      {"instances_queue", &TTaskDefinition::MultipleInstances, InstancesOf, 1, minQueue},
  };
  for (const auto& Case : Cases) {
    // Example: CompatibilityOf(-1) gives LatestCompatibility, and a task written with
    // Compatibility -1 also reads back with LatestCompatibility. A value the schema knows, such as
    // 2, maps to itself.
    EXPECT_EQ(Case.Of(Case.Number), Case.Read) << Case.Name;
    TTaskDefinition Task;
    // Only the field under test changes, so the rest of Task stays at defaults that round-trip
    // unchanged.
    Task.*Case.Field = Case.Number;
    EXPECT_EQ(WrittenAndRead(Task).*Case.Field, Case.Read) << Case.Name;
  }

  // An action of no kind the schema names starts a program.
  TTaskDefinition Task;
  // Task keeps these two actions into the trigger check below, so that round trip carries them
  // too.
  for (const int Number : {3, atnSendEmail})
    Task.Actions.emplace_back().Type = Number;
  EXPECT_EQ(ActionTypeOf(3), atnExec);
  const TTaskDefinition Read = WrittenAndRead(Task);
  ASSERT_EQ(Read.Actions.size(), 2u);
  EXPECT_EQ(Read.Actions[0].Type, atnExec);
  EXPECT_EQ(Read.Actions[1].Type, atnSendEmail);

  // A trigger of no kind the schema names is custom, and no file holds it.
  for (const int Number : {10, 12, 99, -1}) {
    // The numbers 10, 12, 99 and -1 all map to ttnCustom. The written file drops each such
    // trigger, so only the session-state trigger is left after reading.
    EXPECT_EQ(TriggerTypeOf(Number), ttnCustom) << Number;
    Task.Triggers.emplace_back().Type = Number;
  }
  Task.Triggers.emplace_back().Type = ttnSessionStateChange;
  EXPECT_EQ(TriggerTypeOf(ttnSessionStateChange), ttnSessionStateChange);
  const TTaskDefinition WithTriggers = WrittenAndRead(Task);
  ASSERT_EQ(WithTriggers.Triggers.size(), 1u);
  EXPECT_EQ(WithTriggers.Triggers[0].Type, ttnSessionStateChange);
}

TEST(TaskDefinition, RefusesTextsThatAreNoTaskDefinition)
{
  const struct
  {
    const char* Xml;
    const char* Error;
  } Cases[] = {
      {"", "Line 1"},
      {"<Task><Triggers></Task>", "Line 1"},
      {"<Job/>", "no task definition"},
      {"<Task/>\n<Task/>", "Line 2"},
      {"<?xml version=\"1.0\"?>\n<Task>\n<Data>&unknown;</Data></Task>", "Line 3"},
  };
  for (const auto& Case : Cases) {
    TTaskDefinition Read;
    QString ErrorText;
    EXPECT_FALSE(ReadTaskXml(QByteArray(Case.Xml), Read, ErrorText)) << Case.Xml;
    EXPECT_TRUE(ErrorText.contains(QString::fromLatin1(Case.Error)))
        << Case.Xml << ": " << ErrorText.toStdString();
  }
}

} // namespace
