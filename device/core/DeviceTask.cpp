/*
 * Loads and saves device task files, builds task file names and the job folder, and makes desktop
 * shortcuts for tasks. LoadDeviceTaskFile checks the name with TaskFileProblem before opening. It
 * then reads the task keys, and the shared keys through ReadSharedSettings with task defaults.
 * SaveDeviceTaskFile writes the same keys back through WriteSharedSettings. Folders go under
 * Dir00, Dir01 and so on, with their count in [Config] DirCount.
 */
#include "device/core/DeviceTask.h"

#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "common/InitProg.h"
#include "common/IniFileUtils.h"
#include "common/LangUtils.h"
#include "common/NumberUtils.h"
#include "common/PathUtils.h"
#include "common/PlaceHolders.h"
#include "common/WinShell.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <climits>

namespace {

using namespace Qt::StringLiterals;

const QString Config = u"Config"_s;
const QString Directories = u"Directories"_s;

// Two-digit padding: 0 gives "Dir00", 7 gives "Dir07".
QString DirKey(int Index)
{
  return u"Dir"_s + ZeroPadded(Index, 2);
}

} // namespace

bool LoadDeviceTaskFile(const QString& FileName, const TDeviceSettings& Current, TDeviceTask& Task,
                        QString& Error, const TIniNote& Note)
{
  // Reset first so nothing of an earlier task stays; the settings then start from Current.
  Task = TDeviceTask();
  Task.Settings = Current;
  // Filled before reading, so a refused name returns false without opening the file.
  Error = TaskFileProblem(FileName);
  if (!Error.isEmpty())
    return false;
  try {
    const TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(FileName);
    Task.DeviceName = Ini.ReadString(Config, u"DeviceName"_s, QString());
    // An empty default, so a task without the key has no destination rather than Current's.
    Task.Settings.Destination = Ini.ReadString(Config, u"Destination"_s, QString());
    // true: missing shared keys take the task defaults instead of Current's values.
    ReadSharedSettings(Ini, Task.Settings, true);
    // CountedKeys yields the indices to read from DirCount and the Dir keys present, and tells
    // Note about a mismatch.
    for (const int I : Ini.CountedKeys(Config, u"DirCount"_s, Directories, u"Dir"_s, 2, Note)) {
      const QString Path = Ini.ReadString(Directories, DirKey(I), QString());
      // Empty entries are dropped, so the remaining folders close up.
      if (!Path.isEmpty())
        Task.Dirs += Path;
    }
  } catch (const EKeldraError& E) {
    // The read error's message replaces the empty result of the name check.
    Error = E.Message();
    return false;
  }
  return true;
}

QString TaskFileProblem(const QString& FileName)
{
  const QString TooLong = DeviceText("The name of the task file is too long");
  int Error = 0;
  switch (ReadableFileProblem(FileName, Error)) {
  case fnLineBreak:
    return FormatSafe(DeviceText("The name of the task file holds a line break: %s"), {LogName(FileName)});
  case fnTooLong:
    return TooLong;
  case fnUnusable:
    // A name no folder could hold, also below a folder that is missing.
    if (QFile::encodeName(FileName.mid(FileName.lastIndexOf(u'/') + 1)).size() > NAME_MAX)
      return TooLong;
    return FormatSafe(DeviceText("Task file not found: %s"), {FileName});
  case fnNotRegular:
    return FormatSafe(DeviceText("The task file is not a regular file: %s"), {FileName});
  case fnNone:
    break;
  }
  return {};
}

QString SaveDeviceTaskFile(const QString& FileName, const TDeviceTask& Task)
{
  return WriteSettingsFile(FileName, true, [&Task](TUnicodeIniFile& Ini) {
    Ini.WriteString(Config, u"DeviceName"_s, Task.DeviceName);
    Ini.WriteString(Config, u"Destination"_s, Task.Settings.Destination);
    WriteSharedSettings(Ini, Task.Settings);
    // Written from Dir00 in list order, matching the zero-based keys the reader asks for.
    for (int I = 0; I < Task.Dirs.size(); ++I)
      Ini.WriteString(Directories, DirKey(I), Task.Dirs[I]);
    Ini.WriteInteger(Config, u"DirCount"_s, int(Task.Dirs.size()));
  });
}

QString TaskFileName(const QString& Name, const QString& JobFolder)
{
  // Trimmed first, then folder placeholders expanded, then environment variables.
  QString Path = ExpandEnvVars(ExpandPathPlaceholders(Name.trimmed()));
  if (!QDir::isAbsolutePath(Path))
    Path = JoinPath(JobFolder, Path);
  // A case-insensitive compare, so "job.DBJ" keeps its extension, while "job.txt" gets
  // TaskExtension added after it.
  if (ExtensionOf(Path).compare(TaskExtension, Qt::CaseInsensitive) != 0)
    Path += u'.' + TaskExtension;
  // Removes "." and ".." parts and doubled separators from the joined path.
  return QDir::cleanPath(Path);
}

QString DeviceJobFolder(const QString& MainSettingsFile, const QString& DocumentsFolder)
{
  QString Folder = JoinPath(DocumentsFolder, u"Keldra"_s);
  QString JobDir;
  // A main settings file that cannot be read leaves JobDir empty.
  try {
    JobDir =
        TUnicodeIniFile::CreateForRead(MainSettingsFile).ReadString(Config, u"JobDir"_s, QString()).trimmed();
  } catch (const EKeldraError&) {
    // No main program settings: the default folder.
  }
  // JobDir is kept only when, expanded, it names an existing folder; it is expanded again at the
  // end like the default.
  if (!JobDir.isEmpty() && QFileInfo(ExpandRelativePath(JobDir)).isDir())
    Folder = JobDir;
  return WithTrailingDelimiter(ExpandRelativePath(Folder));
}

int CreateDeviceShortcut(const QString& DesktopFolder, const QString& TaskFile, const QString& Program,
                         const QString& JobFolder)
{
  // Gives ENOENT with no desktop folder and EACCES when the folder cannot be made, without trying
  // the link.
  if (DesktopFolder.isEmpty())
    return ENOENT;
  if (!QDir().mkpath(DesktopFolder))
    return EACCES;
  return CreateShellLink(ShortcutFile(DesktopFolder, TaskFile), Program, ShortcutIcon(ProgramPath),
                         ShortcutArguments(TaskFile), JobFolder, ShortcutDescription(TaskFile), 4, false);
}
