#include "common/PlaceHolders.h"

#include "common/InitProg.h"
#include "common/NumberUtils.h"
#include "common/StringUtils.h"
#include "common/WinApiUtils.h"
#include "common/WinShell.h"

#include <QLocale>
#include <QProcessEnvironment>

#include <functional>

const std::array<const char*, 14> DatePlaceholders = {
  "%date%", "%yaw%", "%dow%",   "%ldow%",  "%dnw%",   "%day%",  "%week%",
  "%dom%",  "%wom%", "%month%", "%lmonth%", "%year%", "%user%", "%computer%"};

const std::array<const char*, 11> TimePlaceholders = {
  "%time%", "%hour%",     "%minute%",      "%d#?%",    "%w#?%", "%m#?%",
  "%v#?%",  "%username%", "%computername%", "%volume%", "%mode%"};

const std::array<const char*, 11> PathPlaceholders = {
  "%perspath%", "%apppath%",  "%profile%",      "%desktop%", "%favorites%", "%progfiles%",
  "%progpath%", "%username%", "%computername%", "%user%",    "%computer%"};

const std::array<const char*, 10> EnvPlaceholders = {
  "%appdata%",       "%localappdata%",       "%allusersprofile%",   "%public%",
  "%programfiles%",  "%commonprogramfiles%", "%programfiles(x86)%", "%commonprogramfiles(x86)%",
  "%programdata%",   "%userprofile%"};

const std::array<const char*, 8> ReportPlaceholders = {
  "%taskname%", "%username%", "%computername%", "%start%", "%end%", "%duration%", "%status%", "%computer%"};

const std::array<const char*, 13> DevicePlaceholders = {
  "%device%", "%date%", "%yaw%",  "%dow%",   "%ldow%",   "%dnw%", "%day%",
  "%week%",   "%dom%",  "%wom%",  "%month%", "%lmonth%", "%year%"};

const std::array<const char*, 10> CommandPlaceholders = {
  "%taskname%", "%dest%",     "%zipname%",  "%sysdir%",  "%taskdir%",
  "%progpath%", "%username%", "%password%", "%logfile%", "%status%"};

const std::array<const char*, 10> LogNamePlaceholders = {
  "%date%",     "%time%",         "%yaw%",  "%yam%",   "%year%",
  "%username%", "%computername%", "%dest%", "%drive%", "%volume%"};

namespace {

using TValue = std::function<QString()>;

// Replaces every occurrence of Placeholder, ignoring case; the value is
// computed only when the text holds the placeholder.
void ReplacePlaceholder(QString& Text, const char* Placeholder, const TValue& Value)
{
  const QString Key = QString::fromLatin1(Placeholder);
  if (Text.contains(Key, Qt::CaseInsensitive))
    Text.replace(Key, Value(), Qt::CaseInsensitive);
}

QString TwoDigits(int Value)
{
  return ZeroPadded(Value, 2);
}

// The week of the month by the ISO rule: weeks start on Monday and belong to
// the month that holds their Thursday.
int WeekOfMonth(QDate Date)
{
  const QDate Thursday = Date.addDays(4 - Date.dayOfWeek());
  return (Thursday.day() - 1) / 7 + 1;
}

// "%yaw%": the ISO week-year and the ISO week, so 2024-12-30 is 2025-01.
QString YearAndWeek(QDate Date)
{
  int WeekYear = 0;
  const int Week = Date.weekNumber(&WeekYear);
  return ZeroPadded(WeekYear, 4) + u'-' + TwoDigits(Week);
}

// Expands the first counter of one kind ("%d#", "%w#", "%m#", "%v#") that
// stands in Text: every occurrence of exactly that counter text becomes
// ((Position - 1) mod n) + 1 with as many digits as n has (at most 3). A
// count that is no number, or 0, gives empty text; a counter without a
// closing "%" stays.
void ExpandCounter(QString& Text, const QString& Key, int Position)
{
  const qsizetype I = Text.indexOf(Key, 0, Qt::CaseInsensitive);
  if (I < 0)
    return;
  const qsizetype J = Text.indexOf(u'%', I + 1);
  if (J < 0)
    return;
  QString Value;
  if (J > I + Key.size()) {
    bool Ok = false;
    const int Count = Text.mid(I + Key.size(), J - I - Key.size()).toInt(&Ok);
    if (Ok && Count != 0) {
      const int Digits = Count > 99 ? 3 : Count > 9 ? 2 : 1;
      Value = ZeroPadded((Position - 1) % Count + 1, Digits);
    }
  }
  Text.replace(Text.mid(I, J - I + 1), Value, Qt::CaseInsensitive);
}

QString WithoutTrailingDelimiter(QString Folder)
{
  while (Folder.size() > 1 && Folder.endsWith(u'/'))
    Folder.chop(1);
  return Folder;
}

// A Windows folder that Linux has not: the environment variable of that name
// (compared without regard to case, as Windows does), else the placeholder
// itself, which then stays unexpanded.
TValue WindowsFolder(const char* Placeholder, std::initializer_list<const char*> Variables)
{
  return [Placeholder, Variables = std::vector<const char*>(Variables)] {
    const QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    const QStringList Names = Environment.keys();
    for (const char* Variable : Variables)
      for (const QString& Name : Names)
        if (Name.compare(QLatin1String(Variable), Qt::CaseInsensitive) == 0 && !Environment.value(Name).isEmpty())
          return WithoutTrailingDelimiter(Environment.value(Name));
    return QString::fromLatin1(Placeholder);
  };
}

} // namespace

QString ExpandDatePlaceholders(const QString& Text, int Counter, const QDateTime& Now)
{
  const QDate Date = Now.date();
  const QTime Time = Now.time();
  const QLocale Locale;
  const TValue DateValues[] = {
    [&] { return Date.toString(u"yyyy-MM-dd"); },
    [&] { return YearAndWeek(Date); },
    [&] { return RemoveDots(Locale.dayName(Date.dayOfWeek(), QLocale::ShortFormat)); },
    [&] { return RemoveDots(Locale.dayName(Date.dayOfWeek(), QLocale::LongFormat)); },
    [&] { return QString::number(Date.dayOfWeek()); },
    [&] { return ZeroPadded(Date.dayOfYear(), 3); },
    [&] { return TwoDigits(Date.weekNumber()); },
    [&] { return TwoDigits(Date.day()); },
    [&] { return QString::number(WeekOfMonth(Date)); },
    [&] { return TwoDigits(Date.month()); },
    [&] { return RemoveDots(Locale.monthName(Date.month(), QLocale::LongFormat)); },
    [&] { return ZeroPadded(Date.year(), 4); },
    [] { return CurrentUserName(); },
    [] { return ThisComputerName(); },
  };
  static_assert(std::size(DateValues) == DatePlaceholders.size());

  QString Result = Text;
  for (size_t I = 0; I < DatePlaceholders.size(); ++I)
    ReplacePlaceholder(Result, DatePlaceholders[I], DateValues[I]);

  if (Counter > 0) {
    const int Positions[] = {Date.dayOfYear(), Date.weekNumber(), Date.month(), Counter};
    for (int I = 0; I < 4; ++I)
      ExpandCounter(Result, QString::fromLatin1(TimePlaceholders[3 + I], 3), Positions[I]);
  }

  const TValue Empty = [] { return QString(); };
  const TValue TimeValues[] = {
    [&] { return Time.toString(u"HHmmss"); },
    [&] { return TwoDigits(Time.hour()); },
    [&] { return TwoDigits(Time.minute()); },
    Empty,
    Empty,
    Empty,
    Empty,
    [] { return CurrentUserName(); },
    [] { return ThisComputerName(); },
    Empty,
    Empty,
  };
  static_assert(std::size(TimeValues) == TimePlaceholders.size());
  for (size_t I = 0; I < TimePlaceholders.size(); ++I)
    ReplacePlaceholder(Result, TimePlaceholders[I], TimeValues[I]);
  return Result;
}

QString ExpandDatePlaceholders(const QString& Text, int Counter)
{
  return ExpandDatePlaceholders(Text, Counter, QDateTime::currentDateTime());
}

QString ExpandPathPlaceholders(const QString& Path)
{
  if (Path.isEmpty())
    return Path;
  const auto Folder = [](int Csidl) { return [Csidl] { return WithoutTrailingDelimiter(SpecialFolderPath(Csidl)); }; };
  const TValue Empty = [] { return QString(); };
  const TValue UserName = [] { return CurrentUserName(); };
  const TValue ComputerName = [] { return ThisComputerName(); };
  const TValue PathValues[] = {
    Folder(CSIDL_PERSONAL),
    Folder(CSIDL_APPDATA),
    Folder(CSIDL_PROFILE),
    Folder(CSIDL_DESKTOP),
    WindowsFolder("%favorites%", {"FAVORITES"}),
    WindowsFolder("%progfiles%", {"ProgramFiles"}),
    [] { return WithoutTrailingDelimiter(ProgramPath); },
    UserName,
    ComputerName,
    Empty,
    Empty,
  };
  static_assert(std::size(PathValues) == PathPlaceholders.size());
  const TValue EnvValues[] = {
    Folder(CSIDL_APPDATA),
    Folder(CSIDL_LOCAL_APPDATA),
    WindowsFolder("%allusersprofile%", {"ALLUSERSPROFILE"}),
    [] { return WithoutTrailingDelimiter(KnownFolderPath(FOLDERID_Public)); },
    WindowsFolder("%programfiles%", {"ProgramW6432", "ProgramFiles"}),
    WindowsFolder("%commonprogramfiles%", {"CommonProgramW6432", "CommonProgramFiles"}),
    WindowsFolder("%programfiles(x86)%", {"ProgramFiles(x86)"}),
    WindowsFolder("%commonprogramfiles(x86)%", {"CommonProgramFiles(x86)"}),
    WindowsFolder("%programdata%", {"ProgramData", "ALLUSERSPROFILE"}),
    Folder(CSIDL_PROFILE),
  };
  static_assert(std::size(EnvValues) == EnvPlaceholders.size());

  QString Result = Path;
  const auto Replace = [&Result](const char* Placeholder, const TValue& Value) {
    const QString Key = QString::fromLatin1(Placeholder);
    if (!Result.contains(Key, Qt::CaseInsensitive))
      return;
    const QString Text = Value();
    // An empty value takes one '/' after it along, so '%user%/x' stays relative.
    if (Text.isEmpty())
      Result.replace(Key + u'/', QString(), Qt::CaseInsensitive);
    Result.replace(Key, Text, Qt::CaseInsensitive);
  };
  for (size_t I = 0; I < PathPlaceholders.size(); ++I)
    Replace(PathPlaceholders[I], PathValues[I]);
  for (size_t I = 0; I < EnvPlaceholders.size(); ++I)
    Replace(EnvPlaceholders[I], EnvValues[I]);
  return Result;
}

QString DropUnresolvedPathParts(const QString& Path)
{
  if (!Path.contains(u'%'))
    return Path;
  QString Rest = Path, Result;
  while (!Rest.isEmpty()) {
    const QString Part = CutToken(Rest, u'/');
    if (Part.contains(u'%'))
      break;
    Result += Part;
    Result += u'/';
  }
  return Result;
}

QString RemoveDots(const QString& Text)
{
  return RemoveChars(Text, u".");
}
