#include "mainprogram/core/StandInTasks.h"

#include "common/Exceptions.h"
#include "common/IniFileUtils.h"
#include "common/PathUtils.h"

using namespace Qt::StringLiterals;

QString BackupTaskProblem(const TBackupTaskFile& Task)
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
  // A single enabled folder is enough; the empty string then means the task can be carried out.
  for (const TBackupTaskFolder& Folder : Task.Folders)
    if (Folder.Enabled)
      return QString();
  return u"No source folder to back up"_s;
}

bool ReadRestoreTask(const QString& FileName, TRestoreTask& Task, QString& ErrorText)
{
  // Reset first, so the return for a missing section leaves defaults rather than an earlier task's
  // values.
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
