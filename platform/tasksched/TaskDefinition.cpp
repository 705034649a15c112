/*
 * Converts task definitions to and from the task scheduler XML schema, and normalises the numbers
 * stored in a definition. TWriter walks a definition top-down through a QXmlStreamWriter, and
 * TReader fills one back through a QXmlStreamReader. Both use the same name tables, so a bit or
 * index that is written reads back as the same one. Reading skips unknown elements, keeps defaults
 * for absent ones and reports XML errors with line and column. The free functions after them clamp
 * out-of-range type numbers and recognise the wake-up and own log-on triggers that the session
 * agent acts on.
 */
#include "platform/tasksched/TaskDefinition.h"

#include "common/ExtSysUtils.h"
#include "common/StringUtils.h"
#include "common/Translate.h"
#include "common/WinApiUtils.h"

#include <QRegularExpression>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <array>

namespace {

using namespace Qt::StringLiterals;

// Written as the default namespace of the root. The reader compares local names only, so a file
// without the namespace is read as well.
const QString TaskNamespace = u"http://schemas.microsoft.com/windows/2004/02/mit/task"_s;

// The index of a name is its bit in a DaysOfWeek or MonthsOfYear mask. For example, DaysOfWeek
// 0x22 (bits 1 and 5) means Monday and Friday.
const std::array<QString, 7> DayNames = {u"Sunday"_s,   u"Monday"_s, u"Tuesday"_s, u"Wednesday"_s,
                                         u"Thursday"_s, u"Friday"_s, u"Saturday"_s};
const std::array<QString, 12> MonthNames = {u"January"_s,   u"February"_s, u"March"_s,    u"April"_s,
                                            u"May"_s,       u"June"_s,     u"July"_s,     u"August"_s,
                                            u"September"_s, u"October"_s,  u"November"_s, u"December"_s};

// The element of each kind of trigger and action. The calendar kinds share
// one, which their schedule tells apart; read, it stands for the first.
struct TKind
{
  int Type;
  QString Element;
};
// Reading finds ttnDaily here first, and TReader::Trigger replaces it with the type of the
// ScheduleBy element it meets. A CalendarTrigger without such an element stays daily.
const TKind TriggerKinds[] = {{ttnEvent, u"EventTrigger"_s},
                              {ttnTime, u"TimeTrigger"_s},
                              {ttnDaily, u"CalendarTrigger"_s},
                              {ttnWeekly, u"CalendarTrigger"_s},
                              {ttnMonthly, u"CalendarTrigger"_s},
                              {ttnMonthlyDow, u"CalendarTrigger"_s},
                              {ttnIdle, u"IdleTrigger"_s},
                              {ttnRegistration, u"RegistrationTrigger"_s},
                              {ttnBoot, u"BootTrigger"_s},
                              {ttnLogon, u"LogonTrigger"_s},
                              {ttnSessionStateChange, u"SessionStateChangeTrigger"_s}};
const TKind ActionKinds[] = {{atnExec, u"Exec"_s},
                             {atnComHandler, u"ComHandler"_s},
                             {atnSendEmail, u"SendEmail"_s},
                             {atnShowMessage, u"ShowMessage"_s}};

// Returns the first entry with the type, or null when there is none; callers must handle null.
template <std::size_t N> const TKind* KindOfType(const TKind (&Kinds)[N], int Type)
{
  for (const TKind& Kind : Kinds)
    if (Kind.Type == Type)
      return &Kind;
  return nullptr;
}

// Returns the first entry with the element name, so CalendarTrigger always yields the daily entry.
template <std::size_t N> const TKind* KindOfElement(const TKind (&Kinds)[N], const QString& Element)
{
  for (const TKind& Kind : Kinds)
    if (Kind.Element == Element)
      return &Kind;
  return nullptr;
}

// Logon type numbers 0 to 6; 0 is written as no element.
const std::array<QString, 7> LogonTypeNames = {QString(),
                                               u"Password"_s,
                                               u"S4U"_s,
                                               u"InteractiveToken"_s,
                                               u"Group"_s,
                                               u"ServiceAccount"_s,
                                               u"InteractiveTokenOrPassword"_s};
// The index is the MultipleInstances number. Reading unknown text falls back to IgnoreNew, while
// writing an out-of-range number falls back to Parallel.
const std::array<QString, 4> InstancesNames = {u"Parallel"_s, u"Queue"_s, u"IgnoreNew"_s, u"StopExisting"_s};

// The version attribute of a compatibility number.
QString VersionText(int Compatibility)
{
  // For example, 2 gives 1.2; the reader matches the version attribute against these texts.
  return u"1."_s + QString::number(Compatibility);
}

// A setting whose absence means a default other than "none" writes "none" as
// PT0S, the schema's zero span, and reads it back as the empty text.
const QString ZeroSpan = u"PT0S"_s;

QString BoolText(bool Value)
{
  return Value ? u"true"_s : u"false"_s;
}

bool ReadBool(const QString& Text)
{
  // Only the exact texts true and 1, after trimming, are true; True, yes or an empty element read
  // as false.
  return Text.trimmed() == u"true"_s || Text.trimmed() == u"1"_s;
}

// An event query without the white space around it and between its
// elements.
QString CompactQuery(const QString& Query)
{
  // Only white space between one closing and the next opening angle bracket goes. White space
  // inside text or attribute values stays, so differently quoted or ordered attributes still
  // compare unequal.
  static const QRegularExpression Between(u">\\s+<"_s);
  QString Text = Query.trimmed();
  return Text.replace(Between, u"><"_s);
}

template <std::size_t N> int IndexOf(const std::array<QString, N>& Names, const QString& Name, int Default)
{
  // Empty names never match, so an empty text cannot select the blank slot 0 of LogonTypeNames and
  // gets Default instead.
  for (std::size_t I = 0; I < N; ++I)
    if (!Names[I].isEmpty() && Names[I] == Name)
      return int(I);
  return Default;
}

// --- Writing ---

class TWriter
{
public:
  explicit TWriter(QByteArray& Out) : X(&Out)
  {
    // Indenting changes only the layout; the reader skips the white space between elements.
    X.setAutoFormatting(true);
    X.setAutoFormattingIndent(2);
  }

  void Text(const QString& Name, const QString& Value) { X.writeTextElement(Name, Value); }
  // An empty value writes no element, and reading the file back then keeps the field's default.
  void TextIfSet(const QString& Name, const QString& Value)
  {
    if (!Value.isEmpty())
      Text(Name, Value);
  }
  void Bool(const QString& Name, bool Value) { Text(Name, BoolText(Value)); }
  void Number(const QString& Name, int Value) { Text(Name, QString::number(Value)); }
  void Span(const QString& Name, const QString& Value) { Text(Name, Value.isEmpty() ? ZeroSpan : Value); }

  void Task(const TTaskDefinition& T);

private:
  void Trigger(const TTaskTriggerDef& Tr);
  // The list element is written even for a zero mask, and bits at or above Count are ignored. Mask
  // 0b101 with DayNames gives empty Sunday and Tuesday elements.
  void Masked(const QString& List, std::uint32_t Mask, const QString* Names, int Count)
  {
    X.writeStartElement(List);
    for (int I = 0; I < Count; ++I)
      if (Mask & (1u << I))
        X.writeEmptyElement(Names[I]);
    X.writeEndElement();
  }

  QXmlStreamWriter X;
};

void TWriter::Trigger(const TTaskTriggerDef& Tr)
{
  const TKind* Kind = KindOfType(TriggerKinds, Tr.Type);
  // A type without an entry in TriggerKinds writes no element, so such a trigger is dropped from
  // the file.
  if (!Kind)
    return;
  X.writeStartElement(Kind->Element);
  if (!Tr.Id.isEmpty())
    X.writeAttribute(u"id"_s, Tr.Id);
  // The Repetition block appears only when some part of it is set; StopAtDurationEnd is then
  // always written inside it.
  if (!Tr.RepetitionInterval.isEmpty() || !Tr.RepetitionDuration.isEmpty() || Tr.StopAtDurationEnd) {
    X.writeStartElement(u"Repetition"_s);
    TextIfSet(u"Interval"_s, Tr.RepetitionInterval);
    TextIfSet(u"Duration"_s, Tr.RepetitionDuration);
    Bool(u"StopAtDurationEnd"_s, Tr.StopAtDurationEnd);
    X.writeEndElement();
  }
  TextIfSet(u"StartBoundary"_s, Tr.StartBoundary);
  TextIfSet(u"EndBoundary"_s, Tr.EndBoundary);
  TextIfSet(u"ExecutionTimeLimit"_s, Tr.ExecutionTimeLimit);
  Bool(u"Enabled"_s, Tr.Enabled);
  // RandomDelay is written only for time and calendar triggers, and Delay only for the other kinds
  // except idle, whatever the fields hold.
  const bool TimeBased = IsTimeTrigger(Tr.Type);
  if (TimeBased)
    TextIfSet(u"RandomDelay"_s, Tr.RandomDelay);
  switch (Tr.Type) {
  case ttnDaily:
    X.writeStartElement(u"ScheduleByDay"_s);
    Number(u"DaysInterval"_s, Tr.DaysInterval);
    X.writeEndElement();
    break;
  case ttnWeekly:
    X.writeStartElement(u"ScheduleByWeek"_s);
    Masked(u"DaysOfWeek"_s, Tr.DaysOfWeek, DayNames.data(), 7);
    Number(u"WeeksInterval"_s, Tr.WeeksInterval);
    X.writeEndElement();
    break;
  case ttnMonthly:
    X.writeStartElement(u"ScheduleByMonth"_s);
    X.writeStartElement(u"DaysOfMonth"_s);
    // Day n is bit n - 1, so bits 0 and 14 write Day 1 and Day 15; the last-day bit adds a
    // separate Last entry.
    for (int Day = 1; Day <= 31; ++Day)
      if (Tr.DaysOfMonth & (1u << (Day - 1)))
        Text(u"Day"_s, QString::number(Day));
    if (Tr.DaysOfMonth & LastDayOfMonthBit)
      Text(u"Day"_s, u"Last"_s);
    X.writeEndElement();
    Masked(u"Months"_s, Tr.MonthsOfYear, MonthNames.data(), 12);
    X.writeEndElement();
    break;
  case ttnMonthlyDow:
    X.writeStartElement(u"ScheduleByMonthDayOfWeek"_s);
    X.writeStartElement(u"Weeks"_s);
    // Weeks 1 to 4 are bits 0 to 3; the last-week bit writes Last.
    for (int Week = 1; Week <= 4; ++Week)
      if (Tr.WeeksOfMonth & (1u << (Week - 1)))
        Text(u"Week"_s, QString::number(Week));
    if (Tr.WeeksOfMonth & LastWeekOfMonthBit)
      Text(u"Week"_s, u"Last"_s);
    X.writeEndElement();
    Masked(u"DaysOfWeek"_s, Tr.DaysOfWeek, DayNames.data(), 7);
    Masked(u"Months"_s, Tr.MonthsOfYear, MonthNames.data(), 12);
    X.writeEndElement();
    break;
  case ttnLogon:
    TextIfSet(u"UserId"_s, Tr.UserId);
    break;
  case ttnSessionStateChange:
    TextIfSet(u"UserId"_s, Tr.UserId);
    TextIfSet(u"StateChange"_s, Tr.StateChange);
    break;
  case ttnEvent:
    TextIfSet(u"Subscription"_s, Tr.Subscription);
    break;
  }
  if (!TimeBased && Tr.Type != ttnIdle)
    TextIfSet(u"Delay"_s, Tr.Delay);
  X.writeEndElement();
}

void TWriter::Task(const TTaskDefinition& T)
{
  X.writeStartDocument();
  X.writeStartElement(u"Task"_s);
  // CompatibilityOf turns an out-of-range number into the latest level before it becomes the
  // version text.
  X.writeAttribute(u"version"_s, VersionText(CompatibilityOf(T.Compatibility)));
  X.writeDefaultNamespace(TaskNamespace);

  X.writeStartElement(u"RegistrationInfo"_s);
  TextIfSet(u"Date"_s, T.Date);
  TextIfSet(u"Author"_s, T.Author);
  TextIfSet(u"Description"_s, T.Description);
  TextIfSet(u"Documentation"_s, T.Documentation);
  X.writeEndElement();

  X.writeStartElement(u"Triggers"_s);
  for (const TTaskTriggerDef& Tr : T.Triggers)
    Trigger(Tr);
  X.writeEndElement();

  X.writeStartElement(u"Principals"_s);
  X.writeStartElement(u"Principal"_s);
  // The id attribute is always written, even when empty, since Actions names it as its Context.
  X.writeAttribute(u"id"_s, T.PrincipalId);
  TextIfSet(u"DisplayName"_s, T.DisplayName);
  TextIfSet(u"UserId"_s, T.UserId);
  TextIfSet(u"GroupId"_s, T.GroupId);
  // Only logon types 1 to 6 write an element; 0 and out-of-range numbers write none.
  if (const int Logon = LogonTypeOf(T.LogonType); Logon != ltnNone)
    Text(u"LogonType"_s, LogonTypeNames[Logon]);
  // Any RunLevel other than 1 is written as LeastPrivilege.
  Text(u"RunLevel"_s, T.RunLevel == 1 ? u"HighestAvailable"_s : u"LeastPrivilege"_s);
  X.writeEndElement();
  X.writeEndElement();

  X.writeStartElement(u"Settings"_s);
  // InstancesOf maps a number outside the table to Parallel before indexing, so the lookup stays
  // in range.
  Text(u"MultipleInstancesPolicy"_s, InstancesNames[InstancesOf(T.MultipleInstances)]);
  Bool(u"DisallowStartIfOnBatteries"_s, T.DisallowStartIfOnBatteries);
  Bool(u"StopIfGoingOnBatteries"_s, T.StopIfGoingOnBatteries);
  Bool(u"AllowHardTerminate"_s, T.AllowHardTerminate);
  Bool(u"StartWhenAvailable"_s, T.StartWhenAvailable);
  Bool(u"RunOnlyIfNetworkAvailable"_s, T.RunOnlyIfNetworkAvailable);
  X.writeStartElement(u"IdleSettings"_s);
  Span(u"Duration"_s, T.IdleDuration);
  Span(u"WaitTimeout"_s, T.IdleWaitTimeout);
  Bool(u"StopOnIdleEnd"_s, T.IdleStopOnIdleEnd);
  Bool(u"RestartOnIdle"_s, T.IdleRestartOnIdle);
  X.writeEndElement();
  Bool(u"AllowStartOnDemand"_s, T.AllowStartOnDemand);
  Bool(u"Enabled"_s, T.Enabled);
  Bool(u"Hidden"_s, T.Hidden);
  Bool(u"RunOnlyIfIdle"_s, T.RunOnlyIfIdle);
  Bool(u"WakeToRun"_s, T.WakeToRun);
  Span(u"ExecutionTimeLimit"_s, T.ExecutionTimeLimit);
  TextIfSet(u"DeleteExpiredTaskAfter"_s, T.DeleteExpiredTaskAfter);
  Number(u"Priority"_s, T.Priority);
  // Written when either part is set; Interval is then written even when it is empty.
  if (T.RestartCount != 0 || !T.RestartInterval.isEmpty()) {
    X.writeStartElement(u"RestartOnFailure"_s);
    Text(u"Interval"_s, T.RestartInterval);
    Number(u"Count"_s, T.RestartCount);
    X.writeEndElement();
  }
  X.writeEndElement();

  X.writeStartElement(u"Actions"_s);
  X.writeAttribute(u"Context"_s, T.PrincipalId);
  for (const TTaskActionDef& A : T.Actions) {
    const int Type = ActionTypeOf(A.Type);
    // ActionTypeOf maps unknown numbers to Exec, so KindOfType finds an entry here. Kinds other
    // than Exec are written with only their id.
    X.writeStartElement(KindOfType(ActionKinds, Type)->Element);
    if (!A.Id.isEmpty())
      X.writeAttribute(u"id"_s, A.Id);
    if (Type == atnExec) {
      Text(u"Command"_s, A.Path);
      TextIfSet(u"Arguments"_s, A.Arguments);
      TextIfSet(u"WorkingDirectory"_s, A.WorkingDirectory);
    }
    X.writeEndElement();
  }
  X.writeEndElement();

  TextIfSet(u"Data"_s, T.Data);
  X.writeEndElement();
  X.writeEndDocument();
}

// --- Reading ---

QString ErrorLine(const QXmlStreamReader& X)
{
  // The position is the reader's current line and column, where it stopped on the error.
  return FormatSafe(UnitsText("Line %d, column %d: %s"),
                    {int(X.lineNumber()), int(X.columnNumber()), X.errorString()});
}

class TReader
{
public:
  explicit TReader(const QByteArray& Xml) : X(Xml) {}
  explicit TReader(const QString& Xml) : X(Xml) {}

  bool Task(TTaskDefinition& T, QString& ErrorText);

private:
  QString Name() const { return X.name().toString(); }
  // Returns the text of the current element, ignoring any child elements, and leaves the reader on
  // its end tag so the surrounding Children loop can go on.
  QString Leaf() { return X.readElementText(QXmlStreamReader::SkipChildElements); }
  QString SpanLeaf()
  {
    const QString Value = Leaf().trimmed();
    return Value == ZeroSpan ? QString() : Value;
  }
  int IntLeaf(int Default)
  {
    bool Ok = false;
    // A text that is empty or not a number gives Default, so a Priority of x reads as 7.
    const int Value = Leaf().trimmed().toInt(&Ok);
    return Ok ? Value : Default;
  }
  // The children of the current element, one call per child start tag;
  // the element's end tag ends the loop.
  template <typename F> void Children(F Each)
  {
    // readNextStartElement stops at the end tag of the current element. Each callback must consume
    // its child fully, with Leaf, skipCurrentElement or a nested Children; otherwise the next
    // round descends into that child.
    while (X.readNextStartElement())
      Each(Name());
  }
  template <std::size_t N> std::uint32_t Mask(const std::array<QString, N>& Names)
  {
    std::uint32_t Bits = 0;
    Children([&](const QString& Item) {
      // Names outside the table are ignored; Monday and Friday give 0x22.
      const int Index = IndexOf(Names, Item, -1);
      if (Index >= 0)
        Bits |= 1u << Index;
      X.skipCurrentElement();
    });
    return Bits;
  }

  // A list of Item elements holding 1 to Count (bits 0 to Count - 1) or
  // "Last" (LastBit).
  std::uint32_t Numbered(const QString& Item, int Count, std::uint32_t LastBit)
  {
    std::uint32_t Bits = 0;
    Children([&](const QString& N) {
      if (N != Item) {
        X.skipCurrentElement();
        return;
      }
      // Last is tested before the number, which for Last reads as 0. Numbers outside 1 to Count,
      // such as Day 32, set nothing.
      const QString Value = Leaf().trimmed();
      const int Number = Value.toInt();
      if (Value == u"Last"_s)
        Bits |= LastBit;
      else if (Number >= 1 && Number <= Count)
        Bits |= 1u << (Number - 1);
    });
    return Bits;
  }

  void RegistrationInfo(TTaskDefinition& T);
  void Principal(TTaskDefinition& T);
  void Settings(TTaskDefinition& T);
  void Trigger(const QString& Element, TTaskDefinition& T);
  void Action(const QString& Element, TTaskDefinition& T);

  QXmlStreamReader X;
};

void TReader::RegistrationInfo(TTaskDefinition& T)
{
  Children([&](const QString& N) {
    if (N == u"Date"_s)
      T.Date = Leaf().trimmed();
    else if (N == u"Author"_s)
      T.Author = Leaf();
    else if (N == u"Description"_s)
      T.Description = Leaf();
    else if (N == u"Documentation"_s)
      T.Documentation = Leaf();
    else
      X.skipCurrentElement();
  });
}

void TReader::Principal(TTaskDefinition& T)
{
  // The id attribute belongs to the start tag, so it must be read before Children moves the reader
  // on.
  T.PrincipalId = X.attributes().value(u"id"_s).toString();
  // Reset so that a principal without a LogonType element reads as none, whatever the default.
  T.LogonType = ltnNone;
  Children([&](const QString& N) {
    if (N == u"UserId"_s)
      T.UserId = Leaf().trimmed();
    else if (N == u"GroupId"_s)
      T.GroupId = Leaf().trimmed();
    else if (N == u"DisplayName"_s)
      T.DisplayName = Leaf();
    else if (N == u"LogonType"_s)
      T.LogonType = IndexOf(LogonTypeNames, Leaf().trimmed(), ltnNone);
    else if (N == u"RunLevel"_s)
      T.RunLevel = Leaf().trimmed() == u"HighestAvailable"_s ? 1 : 0;
    else
      X.skipCurrentElement();
  });
}

void TReader::Settings(TTaskDefinition& T)
{
  Children([&](const QString& N) {
    if (N == u"MultipleInstancesPolicy"_s)
      T.MultipleInstances = IndexOf(InstancesNames, Leaf().trimmed(), minIgnoreNew);
    else if (N == u"DisallowStartIfOnBatteries"_s)
      T.DisallowStartIfOnBatteries = ReadBool(Leaf());
    else if (N == u"StopIfGoingOnBatteries"_s)
      T.StopIfGoingOnBatteries = ReadBool(Leaf());
    else if (N == u"AllowHardTerminate"_s)
      T.AllowHardTerminate = ReadBool(Leaf());
    else if (N == u"StartWhenAvailable"_s)
      T.StartWhenAvailable = ReadBool(Leaf());
    else if (N == u"RunOnlyIfNetworkAvailable"_s)
      T.RunOnlyIfNetworkAvailable = ReadBool(Leaf());
    else if (N == u"AllowStartOnDemand"_s)
      T.AllowStartOnDemand = ReadBool(Leaf());
    else if (N == u"Enabled"_s)
      T.Enabled = ReadBool(Leaf());
    else if (N == u"Hidden"_s)
      T.Hidden = ReadBool(Leaf());
    else if (N == u"RunOnlyIfIdle"_s)
      T.RunOnlyIfIdle = ReadBool(Leaf());
    else if (N == u"WakeToRun"_s)
      T.WakeToRun = ReadBool(Leaf());
    else if (N == u"ExecutionTimeLimit"_s)
      T.ExecutionTimeLimit = SpanLeaf();
    else if (N == u"DeleteExpiredTaskAfter"_s)
      T.DeleteExpiredTaskAfter = Leaf().trimmed();
    else if (N == u"Priority"_s)
      T.Priority = IntLeaf(7);
    else if (N == u"IdleSettings"_s)
      Children([&](const QString& I) {
        // The same rules as the outer settings apply: PT0S spans read as empty, and unknown
        // children are skipped.
        if (I == u"Duration"_s)
          T.IdleDuration = SpanLeaf();
        else if (I == u"WaitTimeout"_s)
          T.IdleWaitTimeout = SpanLeaf();
        else if (I == u"StopOnIdleEnd"_s)
          T.IdleStopOnIdleEnd = ReadBool(Leaf());
        else if (I == u"RestartOnIdle"_s)
          T.IdleRestartOnIdle = ReadBool(Leaf());
        else
          X.skipCurrentElement();
      });
    else if (N == u"RestartOnFailure"_s)
      Children([&](const QString& R) {
        // A Count that is not a number reads as 0.
        if (R == u"Interval"_s)
          T.RestartInterval = Leaf().trimmed();
        else if (R == u"Count"_s)
          T.RestartCount = IntLeaf(0);
        else
          X.skipCurrentElement();
      });
    else
      X.skipCurrentElement();
  });
}

void TReader::Trigger(const QString& Element, TTaskDefinition& T)
{
  // An unknown trigger element is skipped whole and adds no trigger, so the definition's indices
  // count only known triggers.
  const TKind* Kind = KindOfElement(TriggerKinds, Element);
  if (!Kind) {
    X.skipCurrentElement();
    return;
  }
  TTaskTriggerDef Tr;
  Tr.Type = Kind->Type;
  // Read before Children, while the reader still stands on the start tag.
  Tr.Id = X.attributes().value(u"id"_s).toString();
  Children([&](const QString& N) {
    if (N == u"Repetition"_s)
      Children([&](const QString& R) {
        if (R == u"Interval"_s)
          Tr.RepetitionInterval = Leaf().trimmed();
        else if (R == u"Duration"_s)
          Tr.RepetitionDuration = Leaf().trimmed();
        else if (R == u"StopAtDurationEnd"_s)
          Tr.StopAtDurationEnd = ReadBool(Leaf());
        else
          X.skipCurrentElement();
      });
    else if (N == u"StartBoundary"_s)
      Tr.StartBoundary = Leaf().trimmed();
    else if (N == u"EndBoundary"_s)
      Tr.EndBoundary = Leaf().trimmed();
    else if (N == u"ExecutionTimeLimit"_s)
      Tr.ExecutionTimeLimit = Leaf().trimmed();
    else if (N == u"Enabled"_s)
      Tr.Enabled = ReadBool(Leaf());
    else if (N == u"RandomDelay"_s)
      Tr.RandomDelay = Leaf().trimmed();
    else if (N == u"Delay"_s)
      Tr.Delay = Leaf().trimmed();
    else if (N == u"UserId"_s)
      Tr.UserId = Leaf().trimmed();
    else if (N == u"StateChange"_s)
      Tr.StateChange = Leaf().trimmed();
    else if (N == u"Subscription"_s)
      Tr.Subscription = Leaf();
    else if (N == u"ScheduleByDay"_s) {
      // The schedule element fixes the type, overriding the daily type that CalendarTrigger was
      // read as. A DaysInterval that is not a number gives 1.
      Tr.Type = ttnDaily;
      Children([&](const QString& S) {
        if (S == u"DaysInterval"_s)
          Tr.DaysInterval = IntLeaf(1);
        else
          X.skipCurrentElement();
      });
    } else if (N == u"ScheduleByWeek"_s) {
      Tr.Type = ttnWeekly;
      Children([&](const QString& S) {
        if (S == u"DaysOfWeek"_s)
          Tr.DaysOfWeek = Mask(DayNames);
        else if (S == u"WeeksInterval"_s)
          Tr.WeeksInterval = IntLeaf(1);
        else
          X.skipCurrentElement();
      });
    } else if (N == u"ScheduleByMonth"_s) {
      // DaysOfMonth fills bits 0 to 30 and the last-day bit; Months uses the month bit table.
      Tr.Type = ttnMonthly;
      Children([&](const QString& S) {
        if (S == u"DaysOfMonth"_s)
          Tr.DaysOfMonth = Numbered(u"Day"_s, 31, LastDayOfMonthBit);
        else if (S == u"Months"_s)
          Tr.MonthsOfYear = Mask(MonthNames);
        else
          X.skipCurrentElement();
      });
    } else if (N == u"ScheduleByMonthDayOfWeek"_s) {
      // Weeks fills bits 0 to 3 and the last-week bit.
      Tr.Type = ttnMonthlyDow;
      Children([&](const QString& S) {
        if (S == u"Weeks"_s)
          Tr.WeeksOfMonth = Numbered(u"Week"_s, 4, LastWeekOfMonthBit);
        else if (S == u"DaysOfWeek"_s)
          Tr.DaysOfWeek = Mask(DayNames);
        else if (S == u"Months"_s)
          Tr.MonthsOfYear = Mask(MonthNames);
        else
          X.skipCurrentElement();
      });
    } else
      X.skipCurrentElement();
  });
  // Triggers are appended in file order, each once all its children are read.
  T.Triggers.push_back(Tr);
}

void TReader::Action(const QString& Element, TTaskDefinition& T)
{
  const TKind* Kind = KindOfElement(ActionKinds, Element);
  if (!Kind) {
    X.skipCurrentElement();
    return;
  }
  TTaskActionDef A;
  A.Type = Kind->Type;
  A.Id = X.attributes().value(u"id"_s).toString();
  Children([&](const QString& N) {
    // Only Exec reads Command, Arguments and WorkingDirectory; other kinds keep just their type
    // and id.
    if (A.Type == atnExec && N == u"Command"_s)
      A.Path = Leaf().trimmed();
    else if (A.Type == atnExec && N == u"Arguments"_s)
      A.Arguments = Leaf();
    else if (A.Type == atnExec && N == u"WorkingDirectory"_s)
      A.WorkingDirectory = Leaf().trimmed();
    else
      X.skipCurrentElement();
  });
  T.Actions.push_back(A);
}

bool TReader::Task(TTaskDefinition& T, QString& ErrorText)
{
  // Reset first, so fields the file lacks take their defaults rather than the caller's old values.
  T = TTaskDefinition();
  if (!X.readNextStartElement() || Name() != u"Task"_s) {
    // On an XML error ErrorText stays empty here, and the line and column text below replaces it.
    ErrorText = X.hasError() ? QString() : UnitsText("The file holds no task definition");
  } else {
    const QString Version = X.attributes().value(u"version"_s).toString();
    // Only versions 1.0 to 1.(LatestCompatibility - 1) are matched; any other text leaves
    // Compatibility at its default.
    for (int Number = 0; Number < LatestCompatibility; ++Number)
      if (Version == VersionText(Number))
        T.Compatibility = Number;
    Children([&](const QString& N) {
      if (N == u"RegistrationInfo"_s)
        RegistrationInfo(T);
      else if (N == u"Triggers"_s)
        Children([&](const QString& Element) { Trigger(Element, T); });
      else if (N == u"Principals"_s) {
        // The first principal is the one the actions run as.
        bool Found = false;
        Children([&](const QString& P) {
          // Later principals are skipped, as are elements of other names.
          if (P == u"Principal"_s && !Found) {
            Principal(T);
            Found = true;
          } else
            X.skipCurrentElement();
        });
      } else if (N == u"Settings"_s)
        Settings(T);
      else if (N == u"Actions"_s)
        Children([&](const QString& Element) { Action(Element, T); });
      else if (N == u"Data"_s)
        T.Data = Leaf();
      else
        X.skipCurrentElement();
    });
    // Anything after the root element must still be well-formed.
    while (!X.atEnd() && !X.hasError())
      X.readNext();
  }
  // A parse error anywhere, also after the root element, replaces any earlier text with its
  // position.
  if (X.hasError())
    ErrorText = ErrorLine(X);
  return ErrorText.isEmpty();
}

} // namespace

QByteArray WriteTaskXml(const TTaskDefinition& Task)
{
  QByteArray Out;
  // TWriter writes into Out through its stream writer, so Out holds the whole document once Task
  // returns.
  TWriter(Out).Task(Task);
  return Out;
}

bool ReadTaskXml(const QByteArray& Xml, TTaskDefinition& Task, QString& ErrorText)
{
  // Cleared here because TReader::Task sets the text only on failure.
  ErrorText.clear();
  return TReader(Xml).Task(Task, ErrorText);
}

bool ReadTaskXml(const QString& Xml, TTaskDefinition& Task, QString& ErrorText)
{
  // Works like the byte-array form, for text that is already decoded.
  ErrorText.clear();
  return TReader(Xml).Task(Task, ErrorText);
}

int TriggerTypeOf(int Number)
{
  // Numbers without an entry in TriggerKinds become ttnCustom.
  return KindOfType(TriggerKinds, Number) ? Number : ttnCustom;
}

bool IsTimeTrigger(int Type)
{
  // Counts every number from ttnTime to ttnMonthlyDow: the time trigger and the four calendar
  // kinds.
  return Type >= ttnTime && Type <= ttnMonthlyDow;
}

int ActionTypeOf(int Number)
{
  return KindOfType(ActionKinds, Number) ? Number : atnExec;
}

int LogonTypeOf(int Number)
{
  // 1 to 6 are kept; 0, negatives and larger numbers give ltnNone.
  return Number > ltnNone && Number < int(LogonTypeNames.size()) ? Number : ltnNone;
}

int CompatibilityOf(int Number)
{
  // 0 up to LatestCompatibility - 1 are kept; anything else, negatives included, gives
  // LatestCompatibility.
  return Number >= 0 && Number < LatestCompatibility ? Number : LatestCompatibility;
}

int InstancesOf(int Number)
{
  // Indices 1 to 3 are kept; anything else gives minParallel.
  return Number > minParallel && Number < int(InstancesNames.size()) ? Number : minParallel;
}

bool RunsWhileLoggedOff(int LogonType)
{
  // Only these three logon types count as running while the user is logged off.
  return LogonType == ltnPassword || LogonType == ltnS4U || LogonType == ltnInteractiveTokenOrPassword;
}

bool IsOwnUser(const QString& Username)
{
  const qsizetype Slash = Username.lastIndexOf(u'\\');
  // In a name with a backslash, the part before it must be this computer's name, compared
  // case-insensitively. The part after it must equal the current user name exactly. Without a
  // backslash, Slash is -1 and the whole text is the user name.
  const QString Computer = Slash < 0 ? QString() : Username.left(Slash);
  if (Slash >= 0 && Computer.compare(ThisComputerName(), Qt::CaseInsensitive) != 0)
    return false;
  return Username.mid(Slash + 1) == CurrentUserName();
}

QString WakeUpQuery()
{
  // The reference subscription that IsWakeUpTrigger compares trigger queries against.
  return u"<QueryList><Query Id=\"0\" Path=\"System\"><Select Path=\"System\">*[System[Provider[@Name="
         u"'Microsoft-Windows-Kernel-Power'] and (EventID=107 or EventID=507)]]</Select></Query></QueryList>"_s;
}

QStringList ActionArguments(const QString& Arguments)
{
  QStringList Result;
  QString Rest = Arguments;
  while (!Rest.isEmpty()) {
    // Splits on spaces, with double quotes grouping, and drops empty tokens. The loop ends only
    // once CutQuotedToken has consumed Rest.
    const QString Token = CutQuotedToken(Rest, u' ', u'"');
    if (!Token.isEmpty())
      Result << Token;
  }
  return Result;
}

bool IsWakeUpTrigger(const TTaskTriggerDef& Trigger)
{
  // Both sides are compacted, so only the layout between elements may differ from WakeUpQuery.
  return Trigger.Type == ttnEvent && CompactQuery(Trigger.Subscription) == CompactQuery(WakeUpQuery());
}

bool IsOwnLogonTrigger(const TTaskTriggerDef& Trigger)
{
  // A log-on trigger without a UserId counts as the user's own.
  return Trigger.Type == ttnLogon && (Trigger.UserId.isEmpty() || IsOwnUser(Trigger.UserId));
}
