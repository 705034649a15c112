#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// A task definition as the task files keep it: the registration information,
// the account it runs under, its settings, its triggers and its actions, in
// the terms of the Task Scheduler 2.0 schema. Numbers are the schema's own
// (trigger, action, logon, compatibility and instance numbers); a number the
// schema does not name stands for the kind its ...Of function below gives,
// and is written as that kind. Times and spans are the
// texts of TaskTexts.h, kept as written so that an empty text (no value)
// stays distinct from a zero. The defaults are those of the schema, so a file
// that leaves a value out reads as one that writes the default.

// Trigger type numbers.
constexpr int ttnEvent = 0;
constexpr int ttnTime = 1;
constexpr int ttnDaily = 2;
constexpr int ttnWeekly = 3;
constexpr int ttnMonthly = 4;
constexpr int ttnMonthlyDow = 5;
constexpr int ttnIdle = 6;
constexpr int ttnRegistration = 7;
constexpr int ttnBoot = 8;
constexpr int ttnLogon = 9;
constexpr int ttnSessionStateChange = 11;
// A trigger of no kind the schema names; a task file holds none.
constexpr int ttnCustom = 12;

// The kind a trigger type number stands for: the numbers above their own,
// any other (10, 12 and beyond) ttnCustom.
int TriggerTypeOf(int Number);

// True for the time and calendar triggers (one time to monthly by weekday):
// those with due times and a random delay.
bool IsTimeTrigger(int Type);

// Action type numbers.
constexpr int atnExec = 0;
constexpr int atnComHandler = 5;
constexpr int atnSendEmail = 6;
constexpr int atnShowMessage = 7;

// The kind an action type number stands for: the numbers above their own,
// any other a program start (atnExec).
int ActionTypeOf(int Number);

// Logon type numbers.
constexpr int ltnNone = 0;
constexpr int ltnPassword = 1;
constexpr int ltnS4U = 2;
constexpr int ltnInteractiveToken = 3;
constexpr int ltnGroup = 4;
constexpr int ltnServiceAccount = 5;
constexpr int ltnInteractiveTokenOrPassword = 6;

// The logon type a number stands for: 1 to 6 their own, any other ltnNone
// (a task file then names none).
int LogonTypeOf(int Number);

// Compatibility numbers 0 to 4 (AT, XP, Vista, 7, 10) are the schema
// versions 1.0 to 1.4 of a task file; the latest has every feature.
constexpr int LatestCompatibility = 4;

// The compatibility a number stands for: 0 to 3 their own, any other the
// latest.
int CompatibilityOf(int Number);

// Multiple-instance numbers: what a start does while the task runs.
constexpr int minParallel = 0;
constexpr int minQueue = 1;
constexpr int minIgnoreNew = 2;
constexpr int minStopExisting = 3;

// The rule a multiple-instance number stands for: 1 to 3 their own, any
// other minParallel.
int InstancesOf(int Number);

// True for the logon types of a task that runs whether or not its user is
// logged on (password, S4U, interactive token or password).
bool RunsWhileLoggedOff(int LogonType);

// True when Username names the user running this program: alone, or after
// this computer's name and a backslash.
bool IsOwnUser(const QString& Username);

// Mask bits of a trigger, and every bit a mask may hold.
constexpr std::uint32_t LastWeekOfMonthBit = 0x10;      // WeeksOfMonth
constexpr std::uint32_t LastDayOfMonthBit = 0x80000000; // DaysOfMonth
constexpr std::uint32_t AllDaysOfWeek = 0x7F;
constexpr std::uint32_t AllWeeksOfMonth = 0x0F | LastWeekOfMonthBit;
constexpr std::uint32_t AllMonths = 0xFFF;

struct TTaskTriggerDef
{
  int Type = ttnTime;
  QString Id;
  QString StartBoundary, EndBoundary;
  bool Enabled = true;
  QString ExecutionTimeLimit;
  QString RepetitionInterval, RepetitionDuration;
  bool StopAtDurationEnd = false;
  // Time and calendar triggers.
  QString RandomDelay;
  // Event, boot, logon and registration triggers.
  QString Delay;
  std::int32_t DaysInterval = 1;  // daily
  std::int32_t WeeksInterval = 1; // weekly
  // Bit 0 Sunday to bit 6 Saturday (weekly, monthly by weekday).
  std::uint32_t DaysOfWeek = 0;
  // Bit 0 the first week (days 1-7) to bit 3 the fourth (days 22-28),
  // LastWeekOfMonthBit the last seven days of the month.
  std::uint32_t WeeksOfMonth = 0;
  // Bit 0 day 1 to bit 30 day 31, LastDayOfMonthBit the last day.
  std::uint32_t DaysOfMonth = 0;
  // Bit 0 January to bit 11 December (monthly, monthly by weekday).
  std::uint32_t MonthsOfYear = 0;
  QString UserId;       // logon, session state change
  QString StateChange;  // session state change
  QString Subscription; // event: the event query

  bool operator==(const TTaskTriggerDef&) const = default;
};

// The event query of a wake-up trigger as the wizard writes it by default:
// the Kernel-Power events 107 and 507 of the System log.
QString WakeUpQuery();

// The triggers that start a task when the user's session says so: a wake-up
// trigger is an event trigger with WakeUpQuery, the white space around the
// query and between its elements aside (editing and storing may add or drop
// it); an own log-on trigger is a log-on trigger of this user or of any user
// (no user named).
bool IsWakeUpTrigger(const TTaskTriggerDef& Trigger);
bool IsOwnLogonTrigger(const TTaskTriggerDef& Trigger);

struct TTaskActionDef
{
  int Type = atnExec;
  QString Id;
  // Program start.
  QString Path, Arguments, WorkingDirectory;

  bool operator==(const TTaskActionDef&) const = default;
};

// The arguments that the argument text of a program start gives its
// program: the text cut at blanks by CutQuotedToken (a token in double quotes
// keeps its blanks and loses the quotes), empty tokens dropped.
QStringList ActionArguments(const QString& Arguments);

struct TTaskDefinition
{
  // Registration information; Date is a task-time text.
  QString Author, Description, Documentation, Date;
  // The free text of the definition, for the program that made the task.
  QString Data;
  // The principal.
  QString PrincipalId = QStringLiteral("Author");
  QString UserId, GroupId, DisplayName;
  int LogonType = ltnInteractiveToken;
  int RunLevel = 0; // 1: highest available
  // Settings.
  int Compatibility = LatestCompatibility;
  bool AllowStartOnDemand = true;
  bool AllowHardTerminate = true;
  bool DisallowStartIfOnBatteries = true;
  bool StopIfGoingOnBatteries = true;
  bool StartWhenAvailable = false;
  bool RunOnlyIfNetworkAvailable = false;
  bool RunOnlyIfIdle = false;
  bool WakeToRun = false;
  bool Enabled = true;
  bool Hidden = false;
  QString ExecutionTimeLimit = QStringLiteral("PT72H"); // "" no limit
  QString DeleteExpiredTaskAfter;                       // "" never
  int MultipleInstances = minIgnoreNew;
  int Priority = 7; // 0 highest to 10 lowest
  QString RestartInterval;
  int RestartCount = 0;
  QString IdleDuration = QStringLiteral("PT10M");
  QString IdleWaitTimeout = QStringLiteral("PT1H");
  bool IdleStopOnIdleEnd = true;
  bool IdleRestartOnIdle = false;

  std::vector<TTaskTriggerDef> Triggers;
  std::vector<TTaskActionDef> Actions;

  bool operator==(const TTaskDefinition&) const = default;
};

// The definition as a task file: UTF-8 with an XML declaration, two-blank
// indentation, LF line ends, every value in the schema's order.
QByteArray WriteTaskXml(const TTaskDefinition& Task);

// Reads a task file in any encoding its declaration or byte-order mark names
// (UTF-8, or UTF-16 with a byte-order mark, as exported task files are).
// Elements the definition does not keep are passed over. False, with a text
// that names the line, when the text is no well-formed task definition.
bool ReadTaskXml(const QByteArray& Xml, TTaskDefinition& Task, QString& ErrorText);
// The same for a text already decoded (its declared encoding is ignored).
bool ReadTaskXml(const QString& Xml, TTaskDefinition& Task, QString& ErrorText);
