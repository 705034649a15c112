/*
 * Reads and writes the restore program's settings in an ini file, mapping each TRestoreSettings
 * field to a key of the Config section, plus three history sections. Loading starts from the
 * defaults, and each read falls back to the field's current value; flag sets and enums are
 * unpacked and range-checked on read and packed again on write. Further helpers move the filter
 * between the settings and a TTextFilter, turn the list's split text into pixels and back, and
 * convert dates to day counts from 1899-12-30.
 */
#include "restore/core/RestoreSettings.h"

#include "common/InitProg.h"
#include "common/IniFileUtils.h"
#include "common/ListUtils.h"
#include "common/NumberUtils.h"
#include "engine/TextFilter.h"

#include <algorithm>

namespace {

const QString Config = QStringLiteral("Config");
const QString HistoryPrefix = QStringLiteral("History");
const QString SourceSection = QStringLiteral("Source");
const QString ZipSection = QStringLiteral("ZipArchives");
const QString TargetSection = QStringLiteral("Destination");

// Bits of the single Unpack key, which also carries CreationTime although that flag lives outside
// S.Unpack; for example Gz plus Enc is stored as 9.
constexpr int UnpackGz = 1, UnpackZip = 2, UnpackCreationTime = 4, UnpackEnc = 8;
// FilterMode keeps the mode in its low three bits and the regular-expression flag in this bit, so
// a stored 10 reads back as mode 2 with FilterRegular true.
constexpr int FilterRegularBit = 8;
constexpr int MinTimespan = 1, MaxTimespan = 7200;

// Day number 0, so 1900-01-01 is stored as 2.
const QDate DayZero(1899, 12, 30);

// The default goes in as a day number so that a missing key returns Default; a stored number that
// gives an invalid QDate falls back to Default as well.
QDate ReadDate(const TMemIniFile& Ini, const QString& Key, const QDate& Default)
{
  const QDate Date = DateOfDayNumber(Ini.ReadInteger(Config, Key, DayNumber(Default)));
  return Date.isValid() ? Date : Default;
}

// Most reads pass the field's current value as the fallback, so a missing key keeps what
// DefaultRestoreSettings put there.
void ReadSettings(const TMemIniFile& Ini, TRestoreSettings& S)
{
  S.Top = Ini.ReadOptionalInteger(Config, QStringLiteral("Top"));
  S.Left = Ini.ReadOptionalInteger(Config, QStringLiteral("Left"));
  S.Height = Ini.ReadOptionalInteger(Config, QStringLiteral("Height"));
  S.Width = Ini.ReadOptionalInteger(Config, QStringLiteral("Width"));
  S.PixelsPerInch = Ini.ReadOptionalInteger(Config, QStringLiteral("PixelsPerInch"));
  S.Split = Ini.ReadString(Config, QStringLiteral("Split"), S.Split);
  S.Source = Ini.ReadString(Config, QStringLiteral("Source"), S.Source);
  S.Target = Ini.ReadString(Config, QStringLiteral("Target"), S.Target);
  // Any unknown or negative Mode number ends up as rmSelectedFiles.
  switch (Ini.ReadInteger(Config, QStringLiteral("Mode"), S.Mode)) {
  case rmWholeDirectory:
    S.Mode = rmWholeDirectory;
    break;
  case rmSchedule:
    S.Mode = rmSchedule;
    break;
  default:
    S.Mode = rmSelectedFiles;
  }
  S.OverwriteReadOnly = Ini.ReadBool(Config, QStringLiteral("ReadProtected"), S.OverwriteReadOnly);
  S.ResetArchiveBit = Ini.ReadBool(Config, QStringLiteral("ArchiveBit"), S.ResetArchiveBit);
  // The fallback is 0, not S's flags, so a missing Unpack key clears all four flags.
  const int Unpack = Ini.ReadInteger(Config, QStringLiteral("Unpack"), 0);
  S.Unpack.Gz = Unpack & UnpackGz;
  S.Unpack.Zip = Unpack & UnpackZip;
  S.CreationTime = Unpack & UnpackCreationTime;
  S.Unpack.Enc = Unpack & UnpackEnc;
  S.SubDirs = Ini.ReadBool(Config, QStringLiteral("SubDirs"), S.SubDirs);
  S.EmptyDirs = Ini.ReadBool(Config, QStringLiteral("EmptyDirs"), S.EmptyDirs);
  // A tolerance of 0 or less would replace files that are as new as the
  // backup; a huge one would never replace anything.
  S.Overwrite.DeltaTime = std::clamp(
      Ini.ReadInteger(Config, QStringLiteral("Timespan"), S.Overwrite.DeltaTime), MinTimespan, MaxTimespan);
  S.Overwrite.DstIgnore = Ini.ReadBool(Config, QStringLiteral("IgnoreDst"), S.Overwrite.DstIgnore);
  const int BakMode = Ini.ReadInteger(Config, QStringLiteral("BakCopies"), S.BakMode);
  // A BakCopies value outside 0 to 2 becomes 0 rather than the previous BakMode.
  S.BakMode = BakMode >= 0 && BakMode <= 2 ? BakMode : 0;
  S.BakSuffix = Ini.ReadString(Config, QStringLiteral("BakSuffix"), S.BakSuffix);
  S.BakDate = ReadDate(Ini, QStringLiteral("BakDate"), S.BakDate);
  S.RestoreDate = ReadDate(Ini, QStringLiteral("RestoreDate"), S.RestoreDate);
  S.SubDirMask = Ini.ReadString(Config, QStringLiteral("SubDirMask"), S.SubDirMask);
  S.DriveId = Ini.ReadString(Config, QStringLiteral("DriveID"), S.DriveId);
  // Bits above 8 are dropped here; a mode of 3 to 7 is still accepted and only turned into fmOff
  // by ApplyFilterSettings.
  const int FilterMode = Ini.ReadInteger(Config, QStringLiteral("FilterMode"), 0);
  S.FilterMode = FilterMode & 7;
  S.FilterRegular = FilterMode & FilterRegularBit;
  S.Filter = Ini.ReadString(Config, QStringLiteral("Filter"), S.Filter);
  S.ZipDir = Ini.ReadBool(Config, QStringLiteral("ZipDir"), S.ZipDir);
  S.LastZipArchive = Ini.ReadString(Config, QStringLiteral("LastZipArchive"), S.LastZipArchive);
  LoadHistoryFromIni(Ini, SourceSection, HistoryPrefix, S.SourceHistory, HistoryDefaultCount, false);
  LoadHistoryFromIni(Ini, ZipSection, HistoryPrefix, S.ZipHistory, HistoryDefaultCount, false);
  LoadHistoryFromIni(Ini, TargetSection, HistoryPrefix, S.TargetHistory, HistoryDefaultCount, false);
}

} // namespace

TSettingsRules RestoreSettingsRules()
{
  return {ProgramName + QStringLiteral(".ini"), true, irCurrentFolder};
}

TRestoreSettings DefaultRestoreSettings()
{
  TRestoreSettings S;
  S.Target = DocumentsPath();
  S.BakDate = S.RestoreDate = QDate::currentDate();
  return S;
}

TRestoreSettings LoadRestoreSettings(const QString& FileName)
{
  // The defaults are filled in first so that every key the file lacks keeps its default value.
  TRestoreSettings S = DefaultRestoreSettings();
  try {
    const TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(FileName);
    ReadSettings(Ini, S);
  } catch (const EKeldraError&) {
    // On an exception, fresh defaults are returned, so values read before the failure are
    // discarded.
    return DefaultRestoreSettings();
  }
  return S;
}

QString SaveRestoreSettings(const QString& FileName, const TRestoreSettings& S)
{
  try {
    // All keys are written into the in-memory file first; nothing reaches the file on disk until
    // UpdateFile, and any failure along the way returns the exception's message.
    TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(FileName, false);
    Ini.WriteProgramInfo(QStringLiteral("Program"), ProgramVersionInfo.InternalName);
    Ini.WriteProgramInfo(QStringLiteral("Version"), ProgramVersionInfo.Version);
    Ini.WriteOptionalInteger(Config, QStringLiteral("Top"), S.Top);
    Ini.WriteOptionalInteger(Config, QStringLiteral("Left"), S.Left);
    Ini.WriteOptionalInteger(Config, QStringLiteral("Height"), S.Height);
    Ini.WriteOptionalInteger(Config, QStringLiteral("Width"), S.Width);
    Ini.WriteOptionalInteger(Config, QStringLiteral("PixelsPerInch"), S.PixelsPerInch);
    Ini.WriteString(Config, QStringLiteral("Split"), S.Split);
    Ini.WriteString(Config, QStringLiteral("Source"), S.Source);
    Ini.WriteString(Config, QStringLiteral("Target"), S.Target);
    Ini.WriteInteger(Config, QStringLiteral("Mode"), S.Mode);
    Ini.WriteBool(Config, QStringLiteral("ReadProtected"), S.OverwriteReadOnly);
    Ini.WriteBool(Config, QStringLiteral("ArchiveBit"), S.ResetArchiveBit);
    // Packs the same bits that ReadSettings unpacks, so a save followed by a load gives the same
    // four flags back.
    Ini.WriteInteger(Config, QStringLiteral("Unpack"),
                     (S.Unpack.Gz ? UnpackGz : 0) | (S.Unpack.Zip ? UnpackZip : 0) |
                         (S.CreationTime ? UnpackCreationTime : 0) | (S.Unpack.Enc ? UnpackEnc : 0));
    Ini.WriteBool(Config, QStringLiteral("SubDirs"), S.SubDirs);
    Ini.WriteBool(Config, QStringLiteral("EmptyDirs"), S.EmptyDirs);
    // Written as held in memory; the next load clamps the value to 1 to 7200.
    Ini.WriteInteger(Config, QStringLiteral("Timespan"), S.Overwrite.DeltaTime);
    Ini.WriteBool(Config, QStringLiteral("IgnoreDst"), S.Overwrite.DstIgnore);
    Ini.WriteInteger(Config, QStringLiteral("BakCopies"), S.BakMode);
    Ini.WriteString(Config, QStringLiteral("BakSuffix"), S.BakSuffix);
    Ini.WriteInteger(Config, QStringLiteral("BakDate"), DayNumber(S.BakDate));
    Ini.WriteInteger(Config, QStringLiteral("RestoreDate"), DayNumber(S.RestoreDate));
    Ini.WriteString(Config, QStringLiteral("SubDirMask"), S.SubDirMask);
    Ini.WriteString(Config, QStringLiteral("DriveID"), S.DriveId);
    Ini.WriteInteger(Config, QStringLiteral("FilterMode"),
                     S.FilterMode + (S.FilterRegular ? FilterRegularBit : 0));
    Ini.WriteString(Config, QStringLiteral("Filter"), S.Filter);
    Ini.WriteBool(Config, QStringLiteral("ZipDir"), S.ZipDir);
    Ini.WriteString(Config, QStringLiteral("LastZipArchive"), S.LastZipArchive);
    SaveHistoryToIni(Ini, SourceSection, HistoryPrefix, true, S.SourceHistory, HistoryDefaultCount, false);
    SaveHistoryToIni(Ini, ZipSection, HistoryPrefix, true, S.ZipHistory, HistoryDefaultCount, false);
    SaveHistoryToIni(Ini, TargetSection, HistoryPrefix, true, S.TargetHistory, HistoryDefaultCount, false);
    Ini.UpdateFile();
  } catch (const EKeldraError& E) {
    return E.Message();
  }
  return QString();
}

void ApplyFilterSettings(const TRestoreSettings& Settings, TTextFilter& Filter)
{
  // Reset comes first so that nothing from an earlier filter survives if SetFilter throws.
  Filter.Reset();
  // A stored mode outside fmOff to fmExclude falls back to fmOff.
  Filter.SetMode(Settings.FilterMode >= fmOff && Settings.FilterMode <= fmExclude
                     ? TFilterMode(Settings.FilterMode)
                     : fmOff);
  Filter.SetRegular(Settings.FilterRegular);
  // An empty filter and "*.*" are both replaced by the filter's own match-all text.
  const QString Text =
      Settings.Filter.isEmpty() || Settings.Filter == u"*.*" ? Filter.MatchAll() : Settings.Filter;
  try {
    Filter.SetFilter(Text);
  } catch (const EFilterError&) {
    // The filter lets every file pass, as SetFilter leaves it.
  }
}

void StoreFilterSettings(const TTextFilter& Filter, TRestoreSettings& Settings)
{
  Settings.FilterMode = Filter.Mode();
  Settings.FilterRegular = Filter.Regular();
  Settings.Filter = Filter.Filter();
}

int ListWidthFromSplit(const QString& Split, int CenterWidth)
{
  int Width = 800;
  // Looks for the per-mille sign; with it, the number counts thousandths of CenterWidth, and
  // without it, pixels.
  const qsizetype PerMille = Split.indexOf(u'\u2030');
  bool Ok = false;
  if (PerMille >= 0) {
    const int N = Split.left(PerMille).trimmed().toInt(&Ok);
    if (Ok)
      Width = MulDiv(N, CenterWidth, 1000);
  } else if (!Split.trimmed().isEmpty()) {
    const int N = Split.trimmed().toInt(&Ok);
    if (Ok)
      Width = N;
  }
  // Keeps the list between half and four fifths of the panel. With CenterWidth 1000, "600‰" gives
  // 600 and is kept; "300" is below 500 and becomes 800; with CenterWidth 600 an empty text gives
  // 800, which is over 480 and becomes 480.
  if (Width < CenterWidth / 2 || Width > MulDiv(CenterWidth, 4, 5))
    Width = MulDiv(CenterWidth, 800, 1000);
  return Width;
}

QString SplitText(int ListWidth, int CenterWidth)
{
  // A ListWidth of 600 in a CenterWidth of 1000 gives "600‰"; a CenterWidth of 0 or less avoids
  // the division and gives "800‰".
  return QString::number(CenterWidth > 0 ? MulDiv(ListWidth, 1000, CenterWidth) : 800) + u'\u2030';
}

int DayNumber(const QDate& Date)
{
  // daysTo returns a 64-bit count, which is narrowed to int here.
  return int(DayZero.daysTo(Date));
}

QDate DateOfDayNumber(int Day)
{
  return DayZero.addDays(Day);
}
