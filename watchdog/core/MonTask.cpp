/*
 * Reads the backup task file behind a monitor and checks whether it suits the watchdog.
 * CheckTaskFile quickly judges a task file and can collect its existing source folders.
 * ReadTaskSettings fills one TMonTask from its task: destination, layout, compression and, through
 * the two filter helpers, the file and folder filters of its matching source folder section. On
 * failure it marks the monitor mtInvalid. CopiesLandInFolder keeps a destination from writing into
 * the watched folder itself, and the text functions give the messages shown about a task.
 */
#include "watchdog/core/MonTask.h"

#include "common/BackupTaskFile.h"
#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "common/TaskPaths.h"
#include "engine/ExtFileUtils.h"
#include "watchdog/core/BackupThread.h"
#include "watchdog/core/WatchdogRules.h"

#include <QFileInfo>

#include <algorithm>

namespace {

using namespace Qt::StringLiterals;

// A destination holds a placeholder when it holds two '%' anywhere.
bool HoldsPlaceholder(const QString& Text)
{
  // Any two '%' count, even if they form no placeholder: "50%-80%" is treated as holding one.
  return Text.count(u'%') >= 2;
}

} // namespace

// --- TMonTask ---

TMonFilter::TMonFilter()
    : SubDirFilter(std::make_unique<TTextFilter>(false, true)),
      FileFilter(std::make_unique<TTextFilter>(true, true))
{
}

TMonTask::TMonTask(const QString& ATask, const QString& ADir)
    : BuTask(ATask), Dir(ADir),
      Watches(WatchOptionBit(woFileName) | WatchOptionBit(woDirName) | WatchOptionBit(woSize) |
              WatchOptionBit(woLastWrite) | WatchOptionBit(woCreation))
{
}

TMonTask::~TMonTask() = default;

int TMonTask::GetRunStatus() const
{
  if (!DirWatch)
    return 0;
  // A backup thread without a watcher still gives 0.
  return BuThread ? 2 : 1;
}

// --- Reading tasks ---

int CheckTaskFile(const QString& FileName, QStringList* Sources)
{
  if (!QFileInfo(FileName).isFile())
    return ctMissing;
  TBackupTaskFile Task;
  QString Error;
  if (!ReadBackupTaskFile(FileName, Task, Error))
    return ctUnreadable;
  // Any DestMode of 1 or below passes this test.
  bool Usable = !Task.FtpBackup && Task.DestMode <= 1 && Task.Encrypt == 0;
  QString Dest = WithTrailingDelimiter(Task.Destination);
  // "/bk/%hour%/" loses its only pair and stays usable, as does "%HOUR%" since case is ignored;
  // "/bk/%hour%/%x%/" keeps a pair and is unsuitable.
  if (HoldsPlaceholder(Dest)) {
    Dest.remove(u"%hour%"_s, Qt::CaseInsensitive);
    if (HoldsPlaceholder(Dest))
      Usable = false;
  }
  if (Sources) {
    // A task with no folders is unsuitable only when Sources is given.
    if (Task.Folders.empty())
      Usable = false;
    // Source folders that are empty or missing on disk are left out of Sources without making the
    // task unsuitable.
    for (const TBackupTaskFolder& Folder : Task.Folders)
      if (!Folder.Source.isEmpty() && QFileInfo(Folder.Source).isDir())
        Sources->append(Folder.Source);
  }
  return Usable ? ctUsable : ctUnsuitable;
}

namespace {

void ReadFileFilter(const TBackupTaskFolder& Folder, TTextFilter& Filter)
{
  Filter.Reset();
  Filter.SetRegular(Folder.Regular);
  const int Mode = Folder.FilterMode;
  // FilterMode 1 includes, 2 excludes, and any other value turns the filter off.
  Filter.SetMode(Mode == 1 ? fmInclude : Mode == 2 ? fmExclude : fmOff);
  QString Text = Folder.Filter.isEmpty() ? Filter.MatchAll() : Folder.Filter;
  // "*.*" is treated the same as an empty filter and replaced by the filter's match-all text.
  if (Text == u"*.*")
    Text = Filter.MatchAll();
  try {
    Filter.SetFilter(Text);
  } catch (const EFilterError&) {
    // The filter lets every name pass, as it leaves itself.
  }
  // A mask list that lets every name pass ("*", which a file filter keeps
  // as "*.*") needs no filter: in exclude mode it would pass nothing.
  if (!Filter.Regular() && (Filter.Filter() == u"*" || Filter.Filter() == u"*.*"))
    Filter.SetMode(fmOff);
}

void ReadFolderFilter(const TBackupTaskFolder& Folder, TTextFilter& Filter)
{
  Filter.Reset();
  Filter.SetRegular(false);
  QString Text = Folder.DirFilter;
  if (Text.isEmpty()) {
    Filter.SetMode(fmOff);
    return;
  }
  Filter.SetMode(fmInclude);
  // A lone "#" leaves an empty mask list; "##abc" becomes the mask list "#abc".
  if (Text.startsWith(u'#')) {
    Text.remove(0, 1);
    // "#" + expression; "##" keeps a mask list that begins with "#".
    if (Text.size() >= 1 && !Text.startsWith(u'#'))
      Filter.SetRegular(true);
  }
  // Commas in a mask list become '|' before SetFilter, and a regular expression is left unchanged.
  if (!Filter.Regular())
    Text.replace(u',', u'|');
  try {
    Filter.SetFilter(Text);
  } catch (const EFilterError&) {
    // As above.
  }
}

} // namespace

int ReadTaskSettings(TMonTask& Task, const TProgramDefaults& Defaults, const TLogLine& Log, QString* Problem)
{
  // Each failure logs the line, copies it to Problem when given, marks the monitor mtInvalid and
  // returns 2.
  const auto Fail = [&](const QString& Line) {
    if (Log)
      Log(Line);
    if (Problem)
      *Problem = Line;
    Task.MonStatus = mtInvalid;
    return 2;
  };
  TBackupTaskFile BackupTask;
  QString Error;
  if (!ReadBackupTaskFile(Task.BuTask, BackupTask, Error, Log))
    return Fail(Task.BuTask + u": "_s + Error);
  // What the task says is shown also when the monitor cannot use it.
  const QString& Destination = BackupTask.Destination;
  Task.DestDir = WithTrailingDelimiter(Destination);
  Task.DestMode = BackupTask.DestMode;
  // The task's own drive id wins over the program default, and only mode 0 uses one.
  Task.DrvId = Task.DestMode == 0 ? BackupTask.DriveId.value_or(Defaults.DriveId) : QString();
  // Compression maps to 0 off, 2 zip, 1 any other compression.
  Task.Compress = !BackupTask.Compress ? 0 : BackupTask.CompressAsZip ? 2 : 1;
  const QString& NoComp = BackupTask.NoCompTypes;
  // "#" means no uncompressed types, and an empty list falls back to the program default.
  Task.NoCompCommaText = NoComp == u"#" ? QString() : NoComp.isEmpty() ? Defaults.NoCompress : NoComp;
  // Folders are told apart by case; a trailing '/' on one side only makes
  // them differ, as the task's own list does.
  const auto Found = std::find_if(BackupTask.Folders.cbegin(), BackupTask.Folders.cend(),
                                  [&](const TBackupTaskFolder& Folder) { return Folder.Source == Task.Dir; });
  // The lookup compares exactly, so "/data" does not match "/data/" or "/Data".
  if (Task.Dir.isEmpty() || Found == BackupTask.Folders.cend())
    return Fail(FormatSafe(WatchdogText("Directory \"%s\" not specified in %s!"), {Task.Dir, Task.BuTask}));
  if (!QFileInfo(Task.Dir).isDir())
    return Fail(FormatSafe(WatchdogText("Directory \"%s\" not found!"), {Task.Dir}));
  const TBackupTaskFolder& Folder = *Found;

  // An empty destination skips this check.
  if (!Destination.isEmpty() && CopiesLandInFolder(Destination, Task.Dir))
    return Fail(FormatSafe(WatchdogText("The backup destination \"%s\" lies inside the monitored directory "
                                        "\"%s\"!"),
                           {Destination, Task.Dir}));

  // The main program backs up the types of Include in BackupMode 0, all but
  // those of Exclude in any other.
  TMonFilter& Filter = Task.MonFilter;
  ReadFileFilter(Folder, *Filter.FileFilter);
  // BackupMode 0 takes the Include list as types to back up; any other mode takes Exclude as types
  // to leave out.
  Filter.IncludeExts = Folder.BackupMode == 0;
  Filter.ExtList.SetCommaText(Filter.IncludeExts ? Folder.Include : Folder.Exclude);
  Filter.IncludeSubDirs = Folder.IncludeDirs;
  // The sub-folder list is cleared first, so a second read does not add to the entries of the
  // first.
  Filter.SubDirList.Clear();
  for (const QString& Entry : Folder.SubDirs)
    Filter.SubDirList.Add(Entry);
  ReadFolderFilter(Folder, *Filter.SubDirFilter);
  return 0;
}

QString InvalidTaskMessage(const QString& TaskFile)
{
  return FormatSafe(WatchdogText("The backup task \"%s\" has invalid settings!"), {TaskFile}) + u"\r\n"_s +
         WatchdogText("The following conditions must be met for KeldraWatchdog:") + u"\r\n"_s +
         WatchdogText("Backup method") + u": "_s + WatchdogText("Separate files") + u" - "_s +
         WatchdogText("Separate directories for drives") + u"\r\n"_s + WatchdogText("or") + u" "_s +
         WatchdogText("Original full directory structure") + u", "_s +
         WatchdogText("no FTP, no encryption, no placeholders");
}

QString DestModeText(int DestMode)
{
  switch (DestMode) {
  case 0:
    return WatchdogText("Separate directories for drives");
  case 1:
    return WatchdogText("Full original directory structure");
  default:
    return WatchdogText("Invalid task configuration");
  }
}

bool CopiesLandInFolder(const QString& Dest, const QString& Folder)
{
  QString Resolved = Dest;
  QString Label;
  // A volume-label destination whose medium is absent is taken as not landing in the folder.
  if (ResolveVolumeLabelPath(Resolved, Label, {}) == vpNotFound)
    return false;
  if (Resolved.isEmpty() || Folder.isEmpty())
    return false;
  const QString Root = ExpandRelativePath(Resolved);
  const QString Watched = ExpandRelativePath(Folder);
  // Checks the destination root itself and also the target path that TargetPathFor gives for the
  // watched folder under it.
  return LiesInFolderOnDisk(Watched, Root) || LiesInFolderOnDisk(Watched, TargetPathFor(Root, QString(), Watched));
}
