#include "watchdog/core/WatchdogSettings.h"

#include "common/IniFileUtils.h"
#include "common/PathUtils.h"
#include "common/TaskPaths.h"
#include "common/TextEncoding.h"
#include "watchdog/core/WatchdogRules.h"

#include <QFileInfo>

#include <algorithm>

namespace {

using namespace Qt::StringLiterals;

const QString Config = u"Config"_s;
const QString MonitorPrefix = u"Monitor"_s;
constexpr int MonitorDigits = 2;
const QString FilePrefix = u"File"_s;
constexpr int FileDigits = 3;
// The copies taken while their files were being written: their paths
// without the leading '/', kept as pending names are.
const QString TakenOpenCount = u"TakenOpenCount"_s;
const QString TakenOpenPrefix = u"TakenOpen"_s;
// The names given to copies: the pending name and the one name it is stored
// under, kept as pending names are.
const QString GivenCount = u"GivenCount"_s;
const QString GivenPrefix = u"GivenFor"_s;
const QString GivenAsPrefix = u"GivenAs"_s;

// A name given to a copy: one name, which leads nowhere else.
bool IsSafeGivenName(const QString& Name)
{
  return !Name.isEmpty() && Name != u"."_s && Name != u".."_s && !Name.contains(u'/') &&
         !Name.contains(QChar());
}

QString MonitorSection(int Index)
{
  return MonitorPrefix + u"%1"_s.arg(Index, MonitorDigits, 10, QChar(u'0'));
}

QString FileKey(int Index, const QString& Prefix = FilePrefix)
{
  return Prefix + u"%1"_s.arg(Index, FileDigits, 10, QChar(u'0'));
}

// A pending name as the settings file keeps it: as it is, or, where the
// file could not give it back as it is (a line break, a byte that is no
// UTF-8, a blank or control character at either end, which the reader
// trims), as "/" and its bytes percent-encoded. A pending name never begins
// with '/': an older reader drops such a value as a name that leaves its
// folder.
QString StoredFileName(const QString& Name)
{
  const auto Trimmed = [](QChar Ch) { return Ch.unicode() <= u' '; };
  const bool Plain =
      std::none_of(Name.begin(), Name.end(),
                   [](QChar Ch) { return Ch == u'\r' || Ch == u'\n' || Ch.isNull() || Ch.isSurrogate(); }) &&
      (Name.isEmpty() || (!Trimmed(Name.front()) && !Trimmed(Name.back())));
  if (Plain)
    return Name;
  return u'/' + QString::fromLatin1(EncodeFileName(Name).toPercentEncoding());
}

// The name StoredFileName kept as Value. A value that begins with '/' but
// is not what StoredFileName makes of its name stays as it is, a name that
// leaves its folder.
QString FileNameFromStored(const QString& Value)
{
  if (!Value.startsWith(u'/'))
    return Value;
  const QString Name = DecodeFileName(QByteArray::fromPercentEncoding(Value.mid(1).toLatin1()));
  return StoredFileName(Name) == Value ? Name : Value;
}

} // namespace

TWatchdogSettings DefaultWatchdogSettings(const QString& DocumentsFolder)
{
  TWatchdogSettings S;
  S.JobDir = WithTrailingDelimiter(JoinPath(DocumentsFolder, u"Keldra"_s));
  return S;
}

TWatchdogSettings LoadWatchdogSettings(const QString& FileName, const QString& DocumentsFolder)
{
  TWatchdogSettings S = DefaultWatchdogSettings(DocumentsFolder);
  try {
    const TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(FileName);
    S.Top = Ini.ReadOptionalInteger(Config, u"Top"_s);
    S.Left = Ini.ReadOptionalInteger(Config, u"Left"_s);
    S.Height = Ini.ReadOptionalInteger(Config, u"Height"_s);
    S.Width = Ini.ReadOptionalInteger(Config, u"Width"_s);
    S.JobDir = Ini.ReadString(Config, u"JobDir"_s, S.JobDir);
    S.Interval = Ini.ReadInteger(Config, u"Interval"_s, S.Interval);
    S.SysTray = Ini.ReadBool(Config, u"SysTray"_s, S.SysTray);
    S.WriteLog = Ini.ReadBool(Config, u"WriteLog"_s, S.WriteLog);
    for (const int Index : Ini.CountedSections(Config, u"Count"_s, MonitorPrefix, MonitorDigits)) {
      if (Index >= MaxMonitors)
        break;
      const QString Section = MonitorSection(Index);
      TMonitorSettings M;
      M.BackupTask = Ini.ReadString(Section, u"BackupTask"_s, QString());
      if (M.BackupTask.isEmpty())
        continue;
      M.Directory = Ini.ReadString(Section, u"Directory"_s, QString());
      M.RetainBak = std::clamp(Ini.ReadInteger(Section, u"RetainBak"_s, 0), 0, MaxRetainBak);
      M.Enabled = Ini.ReadBool(Section, u"Enabled"_s, true);
      for (const int File : Ini.CountedKeys(Section, u"Count"_s, Section, FilePrefix, FileDigits)) {
        const QString Name = FileNameFromStored(Ini.ReadString(Section, FileKey(File), QString()));
        if (!Name.isEmpty())
          M.Files.append(Name);
      }
      for (const int Copy : Ini.CountedKeys(Section, TakenOpenCount, Section, TakenOpenPrefix, FileDigits)) {
        const QString Name =
            FileNameFromStored(Ini.ReadString(Section, FileKey(Copy, TakenOpenPrefix), QString()));
        if (IsSafePendingName(Name))
          M.TakenOpen.append(u'/' + Name);
      }
      for (const int Given : Ini.CountedKeys(Section, GivenCount, Section, GivenPrefix, FileDigits)) {
        const QString Name =
            FileNameFromStored(Ini.ReadString(Section, FileKey(Given, GivenPrefix), QString()));
        const QString As =
            FileNameFromStored(Ini.ReadString(Section, FileKey(Given, GivenAsPrefix), QString()));
        if (IsSafePendingName(Name) && IsSafeGivenName(As))
          M.Given.insert(Name, As);
      }
      S.Monitors.push_back(std::move(M));
    }
  } catch (const EKeldraError&) {
    return DefaultWatchdogSettings(DocumentsFolder);
  }
  return S;
}

QString SaveWatchdogSettings(const QString& FileName, const TWatchdogSettings& S)
{
  return WriteSettingsFile(FileName, false, [&S](TUnicodeIniFile& Ini) {
    Ini.EraseSection(u"Global"_s);
    Ini.WriteOptionalInteger(Config, u"Top"_s, S.Top);
    Ini.WriteOptionalInteger(Config, u"Left"_s, S.Left);
    Ini.WriteOptionalInteger(Config, u"Height"_s, S.Height);
    Ini.WriteOptionalInteger(Config, u"Width"_s, S.Width);
    Ini.WriteString(Config, u"JobDir"_s, S.JobDir);
    Ini.WriteInteger(Config, u"Interval"_s, S.Interval);
    Ini.WriteBool(Config, u"SysTray"_s, S.SysTray);
    Ini.WriteBool(Config, u"WriteLog"_s, S.WriteLog);
    const int Count = std::min(int(S.Monitors.size()), MaxMonitors);
    Ini.WriteInteger(Config, u"Count"_s, Count);
    for (int Index = 0; Index < MaxMonitors; ++Index)
      Ini.EraseSection(MonitorSection(Index));
    for (int Index = 0; Index < Count; ++Index) {
      const TMonitorSettings& M = S.Monitors[std::size_t(Index)];
      const QString Section = MonitorSection(Index);
      Ini.WriteString(Section, u"BackupTask"_s, M.BackupTask);
      Ini.WriteString(Section, u"Directory"_s, M.Directory);
      Ini.WriteInteger(Section, u"RetainBak"_s, M.RetainBak);
      Ini.WriteBool(Section, u"Enabled"_s, M.Enabled);
      int Files = 0;
      for (const QString& Name : M.Files)
        if (!Name.isEmpty())
          Ini.WriteString(Section, FileKey(Files++), StoredFileName(Name));
      Ini.WriteInteger(Section, u"Count"_s, Files);
      int Copies = 0;
      for (const QString& Path : M.TakenOpen)
        if (Path.startsWith(u'/') && Path.size() > 1)
          Ini.WriteString(Section, FileKey(Copies++, TakenOpenPrefix), StoredFileName(Path.mid(1)));
      if (Copies > 0)
        Ini.WriteInteger(Section, TakenOpenCount, Copies);
      QStringList Given = M.Given.keys();
      Given.sort();
      int Names = 0;
      for (const QString& Name : std::as_const(Given)) {
        Ini.WriteString(Section, FileKey(Names, GivenPrefix), StoredFileName(Name));
        Ini.WriteString(Section, FileKey(Names++, GivenAsPrefix), StoredFileName(M.Given.value(Name)));
      }
      if (Names > 0)
        Ini.WriteInteger(Section, GivenCount, Names);
    }
  });
}

QString BuiltInNoCompressTypes()
{
  return u"7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,odt,otp,ots,"
         u"ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx"_s;
}

QString SortCommaList(const QString& Text)
{
  QStringList Items;
  for (const QString& Item : Text.split(u',')) {
    const QString Trimmed = Item.trimmed();
    if (!Trimmed.isEmpty() && !Items.contains(Trimmed, Qt::CaseInsensitive))
      Items.append(Trimmed);
  }
  std::stable_sort(Items.begin(), Items.end(),
                   [](const QString& A, const QString& B) { return A.compare(B, Qt::CaseInsensitive) < 0; });
  return Items.join(u',');
}

TMainProgramValues ReadMainProgramValues(const QString& KeldraIni, const QString& SettingsFolder)
{
  TMainProgramValues V;
  V.DriveId = DefaultDriveId();
  if (QFileInfo(KeldraIni).isFile()) {
    try {
      const TMemIniFile Ini(KeldraIni);
      V.DriveId = Ini.ReadString(Config, u"DriveId"_s, V.DriveId);
      const QString Own = Ini.ReadString(Config, u"NoCompress"_s, QString());
      V.NoCompress = SortCommaList((Own.isEmpty() ? QString() : Own + u',') + BuiltInNoCompressTypes());
      V.LogDir = Ini.ReadString(Config, u"ProtDir"_s, QString());
    } catch (const EKeldraError&) {
      // An unreadable file counts as a missing one.
    }
  }
  if (V.LogDir.isEmpty() || !QFileInfo(V.LogDir).isDir())
    V.LogDir = SettingsFolder;
  return V;
}
