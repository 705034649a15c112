#include "mainprogram/core/StandInTasks.h"

#include "common/Exceptions.h"
#include "common/IniFileUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"

#include <QFileInfo>

namespace {

using namespace Qt::StringLiterals;

const QString Global = u"Global"_s;

QString Index(int Number)
{
  return QString::number(Number).rightJustified(3, u'0');
}

TBackupFolder ReadFolder(const TMemIniFile& Ini, const QString& Section)
{
  TBackupFolder Folder;
  Folder.Enabled = Ini.ReadBool(Section, u"Enabled"_s, true);
  Folder.Source = Ini.ReadString(Section, u"Source"_s, QString());
  Folder.Volume = Ini.ReadString(Section, u"Volume"_s, QString());
  Folder.Regular = Ini.ReadBool(Section, u"Regular"_s, false);
  Folder.FilterMode = Ini.ReadInteger(Section, u"FilterMode"_s, 0);
  Folder.Filter = Ini.ReadString(Section, u"Filter"_s, QString());
  Folder.BackupMode = Ini.ReadInteger(Section, u"BackupMode"_s, 1);
  Folder.Include = Ini.ReadString(Section, u"Include"_s, QString());
  Folder.Exclude = Ini.ReadString(Section, u"Exclude"_s, QString());
  Folder.DirFilter = Ini.ReadString(Section, u"DirFilter"_s, QString());
  Folder.IncludeDirs = Ini.ReadBool(Section, u"IncludeDirs"_s, false);
  const int SubCount = Ini.ReadInteger(Section, u"SubCount"_s, 0);
  for (int I = 0; I < SubCount; ++I) {
    QString Sub = Ini.ReadString(Section, u"SubDir"_s + Index(I), QString());
    if (Sub.startsWith(u'"')) {
      bool Closed = false;
      Sub = Dequote(Sub, u'"', Closed);
    }
    // Only folders below the source count.
    if (!Sub.isEmpty() && !HasDriveOrRoot(Sub) && !Sub.contains(u':'))
      Folder.SubDirs << Sub;
  }
  return Folder;
}

} // namespace

bool ReadBackupTask(const QString& FileName, TBackupTask& Task, QString& ErrorText)
{
  Task = TBackupTask();
  try {
    const TMemIniFile Ini(FileName);
    Task.FtpBackup = Ini.ReadBool(Global, u"FtpBackup"_s, false);
    Task.Destination = Ini.ReadString(Global, u"Destination"_s, QString());
    Task.DestMode = Ini.ReadInteger(Global, u"DestMode"_s, 0);
    Task.Encrypt = Ini.ReadInteger(Global, u"Encrypt"_s, 0);
    Task.Compress = Ini.ReadBool(Global, u"Compress"_s, false);
    Task.CompressAsZip = Ini.ReadBool(Global, u"CompressAsZip"_s, false);
    Task.NoCompTypes = Ini.ReadString(Global, u"NoCompTypes"_s, QString());
    Task.BackupCount = Ini.ReadInteger(Global, u"BackupCount"_s, 1);
    Task.Timespan = Ini.ReadInteger(Global, u"Timespan"_s, 2);
    Task.IgnoreDst = Ini.ReadBool(Global, u"IgnoreDst"_s, true);
    const int MaskCount = Ini.ReadInteger(u"DirFilter"_s, u"Count"_s, 0);
    for (int I = 0; I < MaskCount; ++I) {
      const QString Mask = Ini.ReadString(u"DirFilter"_s, u"Mask"_s + Index(I), QString()).trimmed();
      if (!Mask.isEmpty())
        Task.FolderMasks << Mask;
    }
    const int DirCount = Ini.ReadInteger(Global, u"DirCount"_s, 0);
    for (int I = 0; I < DirCount; ++I) {
      const QString Section = u"Dir"_s + Index(I);
      if (Ini.SectionExists(Section))
        Task.Folders.push_back(ReadFolder(Ini, Section));
    }
  } catch (const EKeldraError& Error) {
    ErrorText = Error.Message();
    return false;
  }
  return true;
}

QString BackupTaskProblem(const TBackupTask& Task)
{
  if (Task.FtpBackup)
    return u"Backups to an FTP server need the main backup program"_s;
  if (Task.Encrypt != 0)
    return u"Encrypted backups need the main backup program"_s;
  if (Task.DestMode != 0 && Task.DestMode != 1)
    return u"Unknown destination mode "_s + QString::number(Task.DestMode);
  if (Task.Destination.trimmed().isEmpty())
    return u"No destination"_s;
  // A label path names its medium; any other destination must not depend on
  // the folder the program happens to be started from.
  if (!Task.Destination.startsWith(u':') && !HasDriveOrRoot(Task.Destination))
    return u"The destination is no absolute path: "_s + Task.Destination;
  for (const TBackupFolder& Folder : Task.Folders)
    if (Folder.Enabled)
      return QString();
  return u"No source folder to back up"_s;
}

bool ReadRestoreTask(const QString& FileName, TRestoreTask& Task, QString& ErrorText)
{
  Task = TRestoreTask();
  try {
    const TMemIniFile Ini(FileName);
    const QString Restore = u"Restore"_s;
    if (!Ini.SectionExists(Restore)) {
      ErrorText = u"No restore task: "_s + FileName;
      return false;
    }
    Task.Source = Ini.ReadString(Restore, u"Source"_s, QString());
    Task.DestDir = Ini.ReadString(Restore, u"DestDir"_s, QString());
    Task.ClearDest = Ini.ReadBool(Restore, u"ClearDest"_s, false);
    Task.UnCompress = Ini.ReadInteger(Restore, u"UnCompress"_s, 0);
  } catch (const EKeldraError& Error) {
    ErrorText = Error.Message();
    return false;
  }
  return true;
}
