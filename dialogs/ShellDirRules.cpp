/*
 * Holds the folder dialog's rules that need no widgets: turning typed text into a path, deciding
 * whether it names an existing folder or one that may be made, picking the root and folder to
 * start on or go up to, keeping the history, deleting folders, the free-space line, and reading
 * and writing the settings section. Network roots come from the remote entries of the process's
 * mount table, which callers pass as Mounts to FolderTargetFor and the network tests.
 */
#include "dialogs/ShellDirRules.h"

#include "common/IniFileUtils.h"
#include "common/ListUtils.h"
#include "common/NumberUtils.h"
#include "common/PathUtils.h"
#include "common/TaskPaths.h"
#include "common/WinDevUtils.h"
#include "common/WinShell.h"
#include "dialogs/TKeldraDialog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace {

const QString HistoryPrefix = QStringLiteral("History");

QString HomeFolder()
{
  return KnownFolderPath(FOLDERID_Profile);
}

} // namespace

// Keeps a lone "/" so the root stays a path: "/a/b//" becomes "/a/b", and "//" becomes "/".
QString WithoutTrailingDelimiter(const QString& Path)
{
  qsizetype Size = Path.size();
  while (Size > 1 && Path[Size - 1] == u'/')
    --Size;
  return Path.left(Size);
}

// Any root other than Desktop and Documents, Network included, gives the file system root.
QString FolderRootPath(TFolderRoot Root)
{
  switch (Root) {
  case frDesktop:
    return SpecialFolderPath(CSIDL_DESKTOPDIRECTORY);
  case frDocuments:
    return DocumentsFolder();
  default:
    return QStringLiteral("/");
  }
}

// Lists each remote mount point once, without trailing '/'; an unreadable mount table gives an
// empty list.
QStringList NetworkMountPoints()
{
  QFile Table(QStringLiteral("/proc/self/mountinfo"));
  if (!Table.open(QIODevice::ReadOnly))
    return {};
  QStringList Mounts;
  for (const TMountEntry& Mount : ParseMountInfo(Table.readAll()))
    if (DriveKindOfMount(Mount, QString()) == dkRemote)
      if (const QString Point = WithoutTrailingDelimiter(Mount.MountPoint); !Mounts.contains(Point))
        Mounts << Point;
  return Mounts;
}

bool IsOnNetworkMount(const QString& Path, const QStringList& Mounts)
{
  return std::any_of(Mounts.begin(), Mounts.end(),
                     [&](const QString& Mount) { return IsInFolder(Mount, Path); });
}

// Unlike IsOnNetworkMount, this is also true for folders above a mount, such as "/" or "/mnt" for
// "/mnt/share", the folders that lead down to it.
bool LeadsToNetworkMount(const QString& Path, const QStringList& Mounts)
{
  return std::any_of(Mounts.begin(), Mounts.end(), [&](const QString& Mount) {
    return IsInFolder(Mount, Path) || IsInFolder(Path, Mount);
  });
}

QString ResolveFolderText(const QString& Text)
{
  return ExpandVolumeLabelPath(Text, {});
}

bool IsExistingFolder(const QString& Text)
{
  const QString Path = ResolveFolderText(Text);
  return HasDriveOrRoot(Path) && QFileInfo(Path).isDir();
}

// Walks up from the full path, dropping the last part until an entry is there: for
// "/home/u/new/sub" with only "/home/u" present, Missing is ["new", "sub"]. The result is true
// only when something is missing, the nearest present entry is a folder and every missing part is
// a valid name; a path that already exists gives an empty Missing and so false.
bool MayBeNewFolder(const QString& Text)
{
  const QString Path = ResolveFolderText(Text);
  if (!HasDriveOrRoot(Path))
    return false;
  // The parts below the nearest entry that is there, from the top.
  QStringList Parts = Path.split(u'/', Qt::SkipEmptyParts);
  QStringList Missing;
  // QFileInfo::exists follows links, so a dangling link reads as missing; the isSymLink test stops
  // the walk there, and as it is no folder the result is false.
  while (!Parts.isEmpty() && !QFileInfo::exists(u'/' + Parts.join(u'/')) &&
         !QFileInfo(u'/' + Parts.join(u'/')).isSymLink())
    Missing.prepend(Parts.takeLast());
  return !Missing.isEmpty() && QFileInfo(u'/' + Parts.join(u'/')).isDir() &&
         std::all_of(Missing.begin(), Missing.end(), IsValidNewFolderName);
}

// With no folder given at all the dialog starts on the Desktop root with nothing selected; a
// folder that is not there starts on the computer root at the folder NearestExistingFolder gives
// for the Documents and home folders.
TFolderTarget FolderTargetFor(const QString& Dir, const QString& DefaultDir, const QStringList& Mounts)
{
  const QString Wanted = Dir.isEmpty() ? DefaultDir : Dir;
  if (Wanted.isEmpty())
    return {frDesktop, {}};
  if (!IsExistingFolder(Wanted))
    return {frComputer, NearestExistingFolder(DocumentsFolder(), HomeFolder())};
  const QString Path = WithoutTrailingDelimiter(ResolveFolderText(Wanted));
  return {IsOnNetworkMount(Path, Mounts) ? frNetwork : frComputer, Path};
}

// At the top, an empty path or one that is its own parent such as "/", the target stays. Otherwise
// the parent keeps the current root only when that root holds it, so going up from the Desktop
// folder itself leads to its parent on the computer root.
TFolderTarget FolderUpTarget(TFolderRoot Root, const QString& Path)
{
  const QString Parent = ParentFolder(Path);
  if (Path.isEmpty() || Parent == Path)
    return {Root, Path};
  // Every parent of a folder the network tree shows is shown too.
  if (Root == frNetwork || IsInFolder(FolderRootPath(Root), Parent))
    return {Root, Parent};
  return {frComputer, Parent};
}

// Drops any entry naming the same folder, trims to FolderHistoryCount - 1 entries and puts Folder
// first, so the list holds at most FolderHistoryCount distinct folders, newest first; an empty
// Folder changes nothing.
void AddFolderToHistory(QStringList& History, const QString& Folder)
{
  if (Folder.isEmpty())
    return;
  const auto Same = [&](const QString& Entry) { return SameFolder(Entry, Folder); };
  if (const auto Found = std::find_if(History.begin(), History.end(), Same); Found != History.end())
    History.erase(Found);
  while (History.size() >= FolderHistoryCount)
    History.removeLast();
  History.prepend(Folder);
}

void RemoveFolderFromHistory(QStringList& History, const QString& Folder)
{
  History.removeIf([&](const QString& Entry) { return SameFolder(Entry, Folder); });
}

// "/a/b//" and "/a/b" both give "/a/b/".
QString ChosenFolderResult(const QString& Text)
{
  return WithTrailingDelimiter(WithoutTrailingDelimiter(Text));
}

bool IsValidNewFolderName(const QString& Name)
{
  return !Name.isEmpty() && IsRealDirEntry(Name) && IsValidFileName(Name);
}

// Counts what will go before deleting: the top folder plus each folder and file below it, with
// links counted as files and unreadable folders skipped; a path that is no folder counts as one
// file. A failed delete resets the counts to zero; the result is an errno-style code, 0 on
// success.
int DeleteFolderForGood(const QString& Path, TDeleteCount& Count)
{
  namespace fs = std::filesystem;
  Count = {};
  if (!HasDriveOrRoot(Path))
    return EINVAL;
  if (IsProtectedPath(Path))
    return EPERM;
  const fs::path Top(QFile::encodeName(Path).toStdString());
  std::error_code Error;
  if (fs::is_directory(fs::symlink_status(Top, Error))) {
    ++Count.Dirs;
    // The iterator does not descend through links to folders.
    for (fs::recursive_directory_iterator It(Top, fs::directory_options::skip_permission_denied, Error), End;
         !Error && It != End; It.increment(Error)) {
      std::error_code Ignored;
      if (fs::is_directory(It->symlink_status(Ignored)))
        ++Count.Dirs;
      else
        ++Count.Files;
    }
  } else if (fs::exists(fs::symlink_status(Top, Error))) {
    ++Count.Files;
  }
  const int Result = FileOperationDeleteFolder(Path, false);
  if (Result != 0)
    Count = {};
  return Result;
}

int DeleteFolderToTrash(const QString& Path)
{
  if (!HasDriveOrRoot(Path))
    return EINVAL;
  if (IsProtectedPath(Path))
    return EPERM;
  return FileOperationDeleteFolder(Path, true);
}

QString FolderSpaceLine(std::int64_t Available, std::int64_t Total)
{
  return FormatByteSize(Available, false, false, QChar(0)) + DialogsText(" free of ") +
         FormatByteSize(Total, false, false, QChar(0));
}

// Empty when the path has no root or its file system is invalid, not ready or reports no size.
QString FolderSpaceText(const QString& Folder)
{
  const QString Path = ResolveFolderText(Folder);
  if (!HasDriveOrRoot(Path))
    return {};
  const QStorageInfo Storage(Path);
  if (!Storage.isValid() || !Storage.isReady() || Storage.bytesTotal() <= 0)
    return {};
  return FolderSpaceLine(Storage.bytesAvailable(), Storage.bytesTotal());
}

// Returns false and leaves Settings untouched when the file or section is missing. Top falls back
// to 0, while Left, Height and the widths keep the values Settings already holds.
bool LoadFolderDialogSettings(const QString& IniName, const QString& Section, TFolderDialogSettings& Settings)
{
  if (IniName.isEmpty() || Section.isEmpty() || !QFileInfo::exists(IniName))
    return false;
  const TMemIniFile Ini(IniName);
  Settings.History.clear();
  LoadHistoryFromIni(Ini, Section, HistoryPrefix, Settings.History, FolderHistoryCount, false);
  Settings.Top = Ini.ReadInteger(Section, QStringLiteral("Top"), 0);
  Settings.Left = Ini.ReadInteger(Section, QStringLiteral("Left"), Settings.Left);
  Settings.Height = Ini.ReadInteger(Section, QStringLiteral("Height"), Settings.Height);
  Settings.DirWidth = Ini.ReadInteger(Section, QStringLiteral("DirWidth"), Settings.DirWidth);
  Settings.FileWidth = Ini.ReadInteger(Section, QStringLiteral("FileWidth"), Settings.FileWidth);
  Settings.FileView = Ini.ReadBool(Section, QStringLiteral("Fileview"), false);
  return true;
}

// The history and every layout value are written, and UpdateFile at the end puts the changes into
// the file.
void SaveFolderDialogSettings(const QString& IniName, const QString& Section,
                              const TFolderDialogSettings& Settings)
{
  TMemIniFile Ini(IniName);
  SaveHistoryToIni(Ini, Section, HistoryPrefix, true, Settings.History, FolderHistoryCount, false);
  Ini.WriteInteger(Section, QStringLiteral("Top"), Settings.Top);
  Ini.WriteInteger(Section, QStringLiteral("Left"), Settings.Left);
  Ini.WriteInteger(Section, QStringLiteral("Height"), Settings.Height);
  Ini.WriteInteger(Section, QStringLiteral("DirWidth"), Settings.DirWidth);
  Ini.WriteInteger(Section, QStringLiteral("FileWidth"), Settings.FileWidth);
  Ini.WriteBool(Section, QStringLiteral("Fileview"), Settings.FileView);
  Ini.UpdateFile();
}
