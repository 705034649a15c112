#include "watchdog/core/MonTask.h"

#include "common/ExtSysUtils.h"
#include "common/IniFileUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "common/TaskPaths.h"
#include "engine/ExtFileUtils.h"
#include "watchdog/core/BackupThread.h"
#include "watchdog/core/WatchdogRules.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

using namespace Qt::StringLiterals;

const QString Global = u"Global"_s;

QString DirSection(int Index)
{
  return u"Dir%1"_s.arg(Index, 3, 10, QChar(u'0'));
}

// A destination holds a placeholder when it holds two '%' anywhere.
bool HoldsPlaceholder(const QString& Text)
{
  return Text.count(u'%') >= 2;
}

// The path with the links of its existing part resolved, the rest cleaned.
QString ResolvedPath(const QString& Path)
{
  QString Existing = QDir::cleanPath(Path);
  QStringList Rest;
  while (!QFileInfo::exists(Existing)) {
    const QString Parent = ParentFolder(Existing);
    if (Parent == Existing)
      return QDir::cleanPath(Path);
    Rest.prepend(Existing.mid(Existing.lastIndexOf(u'/') + 1));
    Existing = Parent;
  }
  Rest.prepend(QFileInfo(Existing).canonicalFilePath());
  return QDir::cleanPath(Rest.join(u'/'));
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
  return BuThread ? 2 : 1;
}

// --- Reading tasks ---

int CheckTaskFile(const QString& FileName, QStringList* Sources)
{
  if (!QFileInfo(FileName).isFile())
    return ctMissing;
  try {
    const TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(FileName);
    bool Usable = !Ini.ReadBool(Global, u"FtpBackup"_s, false) &&
                  Ini.ReadInteger(Global, u"DestMode"_s, 0) <= 1 &&
                  Ini.ReadInteger(Global, u"Encrypt"_s, 0) == 0;
    QString Dest = WithTrailingDelimiter(Ini.ReadString(Global, u"Destination"_s, QString()));
    if (HoldsPlaceholder(Dest)) {
      Dest.remove(u"%hour%"_s, Qt::CaseInsensitive);
      if (HoldsPlaceholder(Dest))
        Usable = false;
    }
    if (Sources) {
      const int DirCount = Ini.ReadInteger(Global, u"DirCount"_s, 0);
      if (DirCount <= 0)
        Usable = false;
      for (int Index = 0; Index < DirCount; ++Index) {
        if (!Ini.SectionExists(DirSection(Index)))
          continue;
        const QString Source = Ini.ReadString(DirSection(Index), u"Source"_s, QString());
        if (!Source.isEmpty() && QFileInfo(Source).isDir())
          Sources->append(Source);
      }
    }
    return Usable ? ctUsable : ctUnsuitable;
  } catch (const EKeldraError&) {
    return ctUnreadable;
  }
}

namespace {

void ReadFileFilter(const TMemIniFile& Ini, const QString& Section, TTextFilter& Filter)
{
  Filter.Reset();
  Filter.SetRegular(Ini.ReadBool(Section, u"Regular"_s, false));
  const int Mode = Ini.ReadInteger(Section, u"FilterMode"_s, 0);
  Filter.SetMode(Mode == 1 ? fmInclude : Mode == 2 ? fmExclude : fmOff);
  QString Text = Ini.ReadString(Section, u"Filter"_s, Filter.MatchAll());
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

void ReadFolderFilter(const TMemIniFile& Ini, const QString& Section, TTextFilter& Filter)
{
  Filter.Reset();
  Filter.SetRegular(false);
  QString Text = Ini.ReadString(Section, u"DirFilter"_s, QString());
  if (Text.isEmpty()) {
    Filter.SetMode(fmOff);
    return;
  }
  Filter.SetMode(fmInclude);
  if (Text.startsWith(u'#')) {
    Text.remove(0, 1);
    // "#" + expression; "##" keeps a mask list that begins with "#".
    if (Text.size() >= 1 && !Text.startsWith(u'#'))
      Filter.SetRegular(true);
  }
  if (!Filter.Regular())
    Text.replace(u',', u'|');
  try {
    Filter.SetFilter(Text);
  } catch (const EFilterError&) {
    // As above.
  }
}

QString Unquoted(const QString& Value)
{
  const QString Trimmed = Value.trimmed();
  if (Trimmed.size() < 2 || !Trimmed.startsWith(u'"') || !Trimmed.endsWith(u'"'))
    return Value;
  bool Closed = false;
  return Dequote(Trimmed, u'"', Closed);
}

} // namespace

int ReadTaskSettings(TMonTask& Task, const TProgramDefaults& Defaults, const TLogLine& Log, QString* Problem)
{
  const auto Fail = [&](const QString& Line) {
    if (Log)
      Log(Line);
    if (Problem)
      *Problem = Line;
    Task.MonStatus = mtInvalid;
    return 2;
  };
  try {
    const TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(Task.BuTask);
    QStringList Sources;
    const int DirCount = Ini.ReadInteger(Global, u"DirCount"_s, 0);
    for (int Index = 0; Index < DirCount; ++Index)
      Sources.append(Ini.ReadString(DirSection(Index), u"Source"_s, QString()));
    // Folders are told apart by case; a trailing '/' on one side only makes
    // them differ, as the task's own list does.
    const qsizetype Found = Sources.indexOf(Task.Dir);
    if (Task.Dir.isEmpty() || Found < 0)
      return Fail(FormatSafe(WatchdogText("Directory \"%s\" not specified in %s!"), {Task.Dir, Task.BuTask}));
    if (!QFileInfo(Task.Dir).isDir())
      return Fail(FormatSafe(WatchdogText("Directory \"%s\" not found!"), {Task.Dir}));
    const QString Section = DirSection(int(Found));

    const QString Destination = Ini.ReadString(Global, u"Destination"_s, QString());
    if (!Destination.isEmpty() && CopiesLandInFolder(Destination, Task.Dir))
      return Fail(FormatSafe(WatchdogText("The backup destination \"%s\" lies inside the monitored directory "
                                          "\"%s\"!"),
                             {Destination, Task.Dir}));
    Task.DestDir = WithTrailingDelimiter(Destination);
    Task.DestMode = Ini.ReadInteger(Global, u"DestMode"_s, 0);
    Task.DrvId = Task.DestMode == 0 ? Ini.ReadString(Global, u"DriveId"_s, Defaults.DriveId) : QString();
    if (!Ini.ReadBool(Global, u"Compress"_s, false))
      Task.Compress = 0;
    else
      Task.Compress = Ini.ReadBool(Global, u"CompressAsZip"_s, false) ? 2 : 1;
    const QString NoComp = Ini.ReadString(Global, u"NoCompTypes"_s, QString());
    Task.NoCompCommaText = NoComp == u"#" ? QString() : NoComp.isEmpty() ? Defaults.NoCompress : NoComp;

    TMonFilter& Filter = Task.MonFilter;
    ReadFileFilter(Ini, Section, *Filter.FileFilter);
    if (Ini.ReadInteger(Section, u"BackupMode"_s, 0) == 0) {
      Filter.IncludeExts = true;
      Filter.ExtList.SetCommaText(Ini.ReadString(Section, u"Include"_s, QString()));
    } else {
      Filter.IncludeExts = false;
      Filter.ExtList.SetCommaText(Ini.ReadString(Section, u"Exclude"_s, QString()));
    }
    Filter.IncludeSubDirs = Ini.ReadBool(Section, u"IncludeDirs"_s, false);
    const int SubCount = Ini.ReadInteger(Section, u"SubCount"_s, 0);
    if (SubCount > 0) {
      Filter.SubDirList.Clear();
      for (int Index = 0; Index < SubCount; ++Index) {
        const QString Entry =
            Unquoted(Ini.ReadString(Section, u"SubDir%1"_s.arg(Index, 3, 10, QChar(u'0')), QString()));
        if (!Entry.isEmpty() && !HasDriveOrRoot(Entry) && !Entry.startsWith(u'\\'))
          Filter.SubDirList.Add(Entry);
      }
    }
    ReadFolderFilter(Ini, Section, *Filter.SubDirFilter);
  } catch (const EKeldraError& E) {
    return Fail(Task.BuTask + u": "_s + E.Message());
  }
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
  if (ResolveVolumeLabelPath(Resolved, Label, {}) == vpNotFound)
    return false;
  if (Resolved.isEmpty() || Folder.isEmpty())
    return false;
  const QString Root = ResolvedPath(ExpandRelativePath(Resolved));
  const QString Watched = ResolvedPath(ExpandRelativePath(Folder));
  return IsInFolder(Watched, Root) || IsInFolder(Watched, TargetPathFor(Root, QString(), Watched));
}
