/*
 * Loads and saves the program's own settings as the [Config] section of an INI file. Loading
 * starts from a default-filled TMailSettings and reads each key, keeping the field's default when
 * the key is absent; any read error discards everything read and returns plain defaults. Saving
 * opens the existing file, prepares it for update and rewrites only the [Config] keys and program
 * info, reporting failure as text.
 */
#include "mailbackup/core/MailSettings.h"

#include "common/IniFileUtils.h"
#include "mailbackup/core/MailIniFiles.h"

#include <algorithm>

namespace {

using namespace Qt::StringLiterals;

const QString Config = u"Config"_s;

} // namespace

TMailSettings LoadMailSettings(const QString& FileName)
{
  TMailSettings S;
  try {
    const TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(FileName);
    S.Top = Ini.ReadOptionalInteger(Config, u"Top"_s);
    S.Left = Ini.ReadOptionalInteger(Config, u"Left"_s);
    S.Width = Ini.ReadOptionalInteger(Config, u"Width"_s);
    S.Height = Ini.ReadOptionalInteger(Config, u"Height"_s);
    // Each read passes the field's current default, so a missing key leaves that default in place.
    S.BackupDirectory = Ini.ReadString(Config, u"BackupDirectory"_s, S.BackupDirectory);
    S.MailProfile = Ini.ReadString(Config, u"MailProfile"_s, S.MailProfile);
    S.BackupCalendar = Ini.ReadBool(Config, u"BackupCalendar"_s, S.BackupCalendar);
    // The controls take 1 to 99 seconds and five choices.
    S.WaitTime = std::clamp(Ini.ReadInteger(Config, u"WaitTime"_s, S.WaitTime), 1, 99);
    const int Status = Ini.ReadInteger(Config, u"StatusWindow"_s, S.StatusWindow);
    // Out-of-range values are reset to 1, not clamped: a stored 7 or -1 both give 1.
    S.StatusWindow = Status >= 0 && Status <= 4 ? Status : 1;
    S.ExcludedFiles = Ini.ReadString(Config, u"ExcludedFiles"_s, S.ExcludedFiles);
    S.ExcludedTypes = Ini.ReadString(Config, u"ExcludedTypes"_s, S.ExcludedTypes);
  } catch (const EKeldraError&) {
    // A fresh TMailSettings is returned, so values read before the failure are dropped.
    return TMailSettings();
  }
  return S;
}

QString SaveMailSettings(const QString& FileName, const TMailSettings& S)
{
  try {
    // Opened for read, then prepared for update, so sections other than [Config] survive the
    // write.
    TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(FileName);
    PrepareIniForUpdate(Ini);
    Ini.WriteProgramInfo();
    Ini.WriteOptionalInteger(Config, u"Top"_s, S.Top);
    Ini.WriteOptionalInteger(Config, u"Left"_s, S.Left);
    Ini.WriteOptionalInteger(Config, u"Width"_s, S.Width);
    Ini.WriteOptionalInteger(Config, u"Height"_s, S.Height);
    Ini.WriteString(Config, u"BackupDirectory"_s, S.BackupDirectory);
    Ini.WriteString(Config, u"MailProfile"_s, S.MailProfile);
    Ini.WriteBool(Config, u"BackupCalendar"_s, S.BackupCalendar);
    Ini.WriteInteger(Config, u"WaitTime"_s, S.WaitTime);
    Ini.WriteInteger(Config, u"StatusWindow"_s, S.StatusWindow);
    Ini.WriteString(Config, u"ExcludedFiles"_s, S.ExcludedFiles);
    Ini.WriteString(Config, u"ExcludedTypes"_s, S.ExcludedTypes);
    SaveIniFile(Ini);
  } catch (const EKeldraError& E) {
    // Only the error text goes back; an empty string means the file was saved.
    return E.Message();
  }
  return QString();
}
