/*
 * Helpers for restoring a Thunderbird profile through the main program. GetBackupKind tells a
 * backup's form by which prefs.js variant exists, RestoreSourceFolder builds the path of the
 * backed-up copy, WriteRestoreTask fills the [Restore] section of a task file with fixed options
 * plus the caller's values, and RestoreArguments builds the command line that runs that task.
 */
#include "mailbackup/core/RestoreTask.h"

#include "common/Exceptions.h"
#include "common/ExtSysUtils.h"
#include "common/InitProg.h"
#include "common/IniFileUtils.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/TaskPaths.h"
#include "mailbackup/core/MailTexts.h"
#include "mailbackup/core/MailIniFiles.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

int GetBackupKind(const QString& Folder)
{
  const QString Prefs = JoinPath(Folder, u"prefs.js"_s);
  // Zip is checked first, so a folder holding both prefs.js.zip and prefs.js counts as 3.
  if (QFileInfo(Prefs + u".zip"_s).isFile())
    return 3;
  // Both .gz and .gze give kind 1, so the caller cannot tell them apart from this value.
  if (QFileInfo(Prefs + u".gz"_s).isFile() || QFileInfo(Prefs + u".gze"_s).isFile())
    return 1;
  if (QFileInfo(Prefs).isFile())
    return 0;
  return -1;
}

QString RestoreSourceFolder(const QString& BackupRoot, const QString& DriveId, const QString& Target)
{
  // The trailing delimiter keeps the drive folder name from running into the root's last
  // component.
  return WithTrailingDelimiter(BackupRoot) + DriveFolderName(DriveId, Target) + PathWithoutDrive(Target);
}

QString WriteRestoreTask(const QString& FileName, const TRestoreTaskValues& V)
{
  const QString Restore = u"Restore"_s;
  try {
    TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(FileName);
    PrepareIniForUpdate(Ini);
    // [Global] is removed while every other section, including unknown ones, is kept.
    Ini.EraseSection(u"Global"_s);
    Ini.WriteProgramInfo(u"Program"_s, u"Keldra"_s);
    Ini.WriteProgramInfo(u"Version"_s, ProgramVersionInfo.Version);
    Ini.WriteString(Restore, u"Source"_s, V.Source);
    Ini.WriteString(Restore, u"DestDir"_s, V.DestDir);
    Ini.WriteBool(Restore, u"Origin"_s, false);
    Ini.WriteInteger(Restore, u"Overwrite"_s, 0);
    Ini.WriteInteger(Restore, u"RestoreMode"_s, 0);
    Ini.WriteBool(Restore, u"ClearDest"_s, V.ClearDest);
    // The file stores the window's zero-based choice plus one: index 0 is written as 1.
    Ini.WriteInteger(Restore, u"LogFile"_s, V.LogFileIndex + 1);
    // %taskname% is written literally; with an empty LogDir the value is just "%taskname%.log".
    Ini.WriteString(Restore, u"LogName"_s, V.LogDir + u"%taskname%.log"_s);
    Ini.WriteBool(Restore, u"CreationTime"_s, true);
    Ini.WriteBool(Restore, u"CopyPermissions"_s, false);
    Ini.WriteBool(Restore, u"AllowJunctions"_s, false);
    Ini.WriteBool(Restore, u"CopySummary"_s, false);
    Ini.WriteBool(Restore, u"EmptyDirs"_s, false);
    Ini.WriteInteger(Restore, u"UnCompress"_s, V.UnCompress);
    Ini.WriteBool(Restore, u"NoDecrypt"_s, false);
    Ini.WriteString(Restore, u"Password"_s, QString());
    Ini.WriteBool(Restore, u"SecurityCopies"_s, false);
    Ini.WriteInteger(Restore, u"BakSecMode"_s, 0);
    Ini.WriteBool(Restore, u"BakDirs"_s, true);
    Ini.WriteBool(Restore, u"BakFiles"_s, true);
    Ini.WriteString(Restore, u"BakPrefix"_s, u"~"_s);
    Ini.WriteString(Restore, u"BakSuffix"_s, u"bak"_s);
    Ini.WriteInteger(Restore, u"SyncSecMode"_s, 0);
    Ini.WriteBool(Restore, u"SyncDirs"_s, true);
    Ini.WriteBool(Restore, u"SyncFiles"_s, true);
    Ini.WriteString(Restore, u"SyncPrefix"_s, u"_"_s);
    Ini.WriteString(Restore, u"SyncSuffix"_s, u"sync"_s);
    // DirPrefix is deleted rather than written, so an old value cannot affect the restore.
    Ini.DeleteKey(Restore, u"DirPrefix"_s);
    Ini.WriteString(Restore, u"DriveId"_s, V.DriveId);
    Ini.WriteInteger(Restore, u"Timespan"_s, 2);
    Ini.WriteBool(Restore, u"IgnoreDst"_s, true);
    Ini.WriteBool(Restore, u"FtpBackup"_s, false);
    SaveIniFile(Ini);
  } catch (const EKeldraError& Error) {
    // The task's file name leads the message and the exception's own text follows on the next
    // line.
    return FormatSafe(KeldraMailText("Error saving task \"%s\"!"), {FileName}) + u"\r\n"_s + Error.Message();
  }
  return QString();
}

QStringList RestoreArguments(const QString& TaskFile)
{
  // The task file comes first, then the options in a fixed order.
  return QStringList{TaskFile} + CmdLineOption(u"hide"_s) + CmdLineOptionValue(u"prompt"_s, u"wait"_s) +
         CmdLineOption(u"restore"_s);
}
