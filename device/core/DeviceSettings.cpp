/*
 * Reads and writes the device program's settings as INI keys and turns their filter into a
 * TTextFilter. ReadSharedSettings and WriteSharedSettings handle the keys shared with task files.
 * LoadDeviceSettings and SaveDeviceSettings add the window's place and the destination history.
 * Values outside their range fall back to fixed values rather than the caller's defaults. The four
 * date and time helpers at the end turn values to and from text; the time-slot reading uses them.
 */
#include "device/core/DeviceSettings.h"

#include "common/BuConsts.h"
#include "common/IniFileUtils.h"
#include "common/ListUtils.h"
#include "engine/TextFilter.h"

#include <QLocale>

namespace {

using namespace Qt::StringLiterals;

const QString Config = u"Config"_s;
const QString FileFilter = u"FileFilter"_s;
const QString TimeSlot = u"TimeSlot"_s;
const QString DestinationSection = u"Destination"_s;
const QString HistoryPrefix = u"History"_s;
// The value that marks a deliberately empty no-compress list, since an empty value keeps the
// current list.
const QString EmptyList = u"#"_s;

// Reads the [TimeSlot] keys over Period, so missing keys keep its values; Days is clamped, so 0
// reads as 1 and 20000 as 9999.
void ReadTimeSlot(const TMemIniFile& Ini, TTimePeriod& Period)
{
  Period.Days = std::clamp(Ini.ReadInteger(TimeSlot, u"Days"_s, Period.Days), 1, 9999);
  Period.Mode = TimeModeOf(Ini.ReadInteger(TimeSlot, u"TimeMode"_s, Period.Mode));
  const QString DayTime = Ini.ReadString(TimeSlot, u"DayTime"_s, QString()).trimmed();
  const QString DateFrom = Ini.ReadString(TimeSlot, u"DateFrom"_s, QString()).trimmed();
  const QString DateTo = Ini.ReadString(TimeSlot, u"DateTo"_s, QString()).trimmed();
  // A value that does not read leaves the rest and lets every file pass.
  if (!DayTime.isEmpty()) {
    // TimeOfText tries 24-hour forms before 12-hour ones, so both "9:05" and "9:05 PM" read.
    const QTime Time = TimeOfText(DayTime);
    if (!Time.isValid()) {
      Period.Mode = tmAll;
      return;
    }
    Period.DayTime = Time;
  }
  // Pairs each date text with the field it sets, so one loop moves DateFrom into Dat1 and DateTo
  // into Dat2; an empty text keeps the field, and a bad DateTo still leaves Dat1 as DateFrom set
  // it.
  for (const auto& [Text, Date] : {std::pair{&DateFrom, &Period.Dat1}, std::pair{&DateTo, &Period.Dat2}}) {
    if (Text->isEmpty())
      continue;
    const QDate Read = DateOfText(*Text);
    if (!Read.isValid()) {
      Period.Mode = tmAll;
      return;
    }
    *Date = Read;
  }
}

} // namespace

// Every other field keeps the member initialisers of TDeviceSettings, such as the filter text "*"
// with mode 0.
TDeviceSettings DefaultDeviceSettings(const QDate& Today)
{
  TDeviceSettings S;
  S.NoCompTypes = DefaultNoCompressTypes();
  S.TimeSlot = DefaultTimePeriod(Today);
  return S;
}

void ReadSharedSettings(const TMemIniFile& Ini, TDeviceSettings& S, bool ReadTaskDefaults)
{
  // A copy is taken because S is written over below: a fresh TDeviceSettings for tasks, else S's
  // own values. The time slot and NoCompTypes ignore this choice and always keep S's values.
  const TDeviceSettings Defaults = ReadTaskDefaults ? TDeviceSettings() : S;
  const int Overwrite = Ini.ReadInteger(Config, u"Overwrite"_s, Defaults.Overwrite);
  // Any value outside ocWhenOlder..ocNone, such as a hand-edited 99, becomes ocWhenOlder, not the
  // value from Defaults.
  S.Overwrite = Overwrite >= ocWhenOlder && Overwrite <= ocNone ? Overwrite : ocWhenOlder;
  S.ArchBit = Ini.ReadBool(Config, u"ArchBit"_s, Defaults.ArchBit);
  S.Compress = Ini.ReadBool(Config, u"Compress"_s, Defaults.Compress);
  // Short-circuits, so with Compress off the key is not read and AsZip is false even if
  // CompressAsZip is 1.
  S.AsZip = S.Compress && Ini.ReadBool(Config, u"CompressAsZip"_s, Defaults.AsZip);
  // The empty default makes a missing key and an empty value alike: both keep the current list.
  const QString Types = Ini.ReadString(Config, u"NoCompTypes"_s, QString()).trimmed();
  if (Types == EmptyList)
    S.NoCompTypes.clear();
  else if (!Types.isEmpty())
    S.NoCompTypes = NormalisedTypes(Types.split(u','));

  S.FilterRegular = Ini.ReadBool(FileFilter, u"Regular"_s, Defaults.FilterRegular);
  const int Mode = Ini.ReadInteger(FileFilter, u"FilterMode"_s, Defaults.FilterMode);
  // The same range rule as Overwrite: an unknown mode turns the filter off.
  S.FilterMode = Mode >= fmOff && Mode <= fmExclude ? Mode : fmOff;
  S.Filter = Ini.ReadString(FileFilter, u"Filter"_s, Defaults.Filter);

  // Read last; its missing keys never take task defaults.
  ReadTimeSlot(Ini, S.TimeSlot);
}

// Writes every shared key unconditionally, in the forms ReadSharedSettings reads back.
void WriteSharedSettings(TMemIniFile& Ini, const TDeviceSettings& S)
{
  Ini.WriteInteger(Config, u"Overwrite"_s, S.Overwrite);
  Ini.WriteBool(Config, u"ArchBit"_s, S.ArchBit);
  Ini.WriteBool(Config, u"Compress"_s, S.Compress);
  // AsZip is stored only together with Compress, matching the read.
  Ini.WriteBool(Config, u"CompressAsZip"_s, S.Compress && S.AsZip);
  // The type of files without an extension is an empty entry; alone it is
  // written "," as an empty value keeps the list.
  const QString Types = S.NoCompTypes.isEmpty()                   ? EmptyList
                        : S.NoCompTypes == QStringList{QString()} ? u","_s
                                                                  : S.NoCompTypes.join(u',');
  // Example: {"jpg", "zip"} is written "jpg,zip", and an empty list "#".
  Ini.WriteString(Config, u"NoCompTypes"_s, Types);
  Ini.WriteBool(FileFilter, u"Regular"_s, S.FilterRegular);
  Ini.WriteInteger(FileFilter, u"FilterMode"_s, S.FilterMode);
  Ini.WriteString(FileFilter, u"Filter"_s, S.Filter);
  Ini.WriteInteger(TimeSlot, u"TimeMode"_s, S.TimeSlot.Mode);
  Ini.WriteInteger(TimeSlot, u"Days"_s, S.TimeSlot.Days);
  // Only hours and minutes are kept, so any seconds are lost on a round trip.
  Ini.WriteString(TimeSlot, u"DayTime"_s, TimeText(S.TimeSlot.DayTime));
  // DateOfText reads these back by picking the order from the separator.
  Ini.WriteString(TimeSlot, u"DateFrom"_s, DateText(S.TimeSlot.Dat1));
  Ini.WriteString(TimeSlot, u"DateTo"_s, DateText(S.TimeSlot.Dat2));
}

// Any EKeldraError while opening or reading discards the partly read values and gives Defaults
// whole.
TDeviceSettings LoadDeviceSettings(const QString& FileName, const TDeviceSettings& Defaults)
{
  TDeviceSettings S = Defaults;
  try {
    const TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(FileName);
    S.Top = Ini.ReadOptionalInteger(Config, u"Top"_s);
    S.Left = Ini.ReadOptionalInteger(Config, u"Left"_s);
    // false: missing shared keys keep the values copied from Defaults.
    ReadSharedSettings(Ini, S, false);
    LoadHistoryFromIni(Ini, DestinationSection, HistoryPrefix, S.DestinationHistory, DestinationHistoryCount,
                       false);
  } catch (const EKeldraError&) {
    return Defaults;
  }
  // The destination has no key of its own; it is the newest history entry.
  if (!S.DestinationHistory.isEmpty())
    S.Destination = S.DestinationHistory.first();
  return S;
}

QString SaveDeviceSettings(const QString& FileName, const TDeviceSettings& S)
{
  return WriteSettingsFile(FileName, false, [&S](TUnicodeIniFile& Ini) {
    Ini.WriteOptionalInteger(Config, u"Top"_s, S.Top);
    Ini.WriteOptionalInteger(Config, u"Left"_s, S.Left);
    WriteSharedSettings(Ini, S);
    // A copy, so the current destination goes to the head of the saved history without changing S;
    // the next load turns it back into Destination.
    QStringList History = S.DestinationHistory;
    InsertIntoHistory(History, S.Destination, DestinationHistoryCount);
    SaveHistoryToIni(Ini, DestinationSection, HistoryPrefix, true, History, DestinationHistoryCount, false);
  });
}

// Reset first so nothing of an earlier filter stays.
void ApplyDeviceFilter(const TDeviceSettings& Settings, TTextFilter& Filter)
{
  Filter.Reset();
  Filter.SetRegular(Settings.FilterRegular);
  // Guards the int before casting it to TFilterMode.
  Filter.SetMode(Settings.FilterMode >= fmOff && Settings.FilterMode <= fmExclude
                     ? TFilterMode(Settings.FilterMode)
                     : fmOff);
  // Both "*.*" and an empty text become the filter's own match-all text.
  const QString Text =
      Settings.Filter.isEmpty() || Settings.Filter == u"*.*"_s ? Filter.MatchAll() : Settings.Filter;
  // A refusal from SetFilter is not passed on; it only turns the filter off below.
  bool Valid = true;
  try {
    Filter.SetFilter(Text);
  } catch (const EFilterError&) {
    Valid = false;
  }
  // A refused text lets every file pass, in any mode; so do the masks "*".
  if (!Valid || (!Filter.Regular() && Text == u"*"_s))
    Filter.SetMode(fmOff);
}

// The reverse of ApplyDeviceFilter; it stores whatever the filter now holds, including a mode it
// switched off.
void StoreDeviceFilter(const TTextFilter& Filter, TDeviceSettings& Settings)
{
  Settings.FilterMode = Filter.Mode();
  Settings.FilterRegular = Filter.Regular();
  Settings.Filter = Filter.Filter();
}

QString DateText(const QDate& Date)
{
  return Date.toString(DatePickerFormat);
}

// A text with '/' reads month/day/year, with '.' day.month.year, else year-month-day; single-digit
// parts are accepted, and a mismatch gives an invalid QDate.
QDate DateOfText(const QString& Text)
{
  const QString T = Text.trimmed();
  const QString Format = T.contains(u'/') ? u"M/d/yyyy"_s : T.contains(u'.') ? u"d.M.yyyy"_s : u"yyyy-M-d"_s;
  return QDate::fromString(T, Format);
}

QString TimeText(const QTime& Time)
{
  return Time.toString(u"HH:mm"_s);
}

QTime TimeOfText(const QString& Text)
{
  const QString T = Text.trimmed();
  // The first format that gives a valid time wins; if none does, text such as "25:00" or "" gives
  // an invalid QTime.
  for (const QString& Format : {u"H:mm"_s, u"H:mm:ss"_s, u"h:mm AP"_s, u"h:mm:ss AP"_s}) {
    const QTime Time = QTime::fromString(T, Format);
    if (Time.isValid())
      return Time;
  }
  return QTime();
}
