#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

// What the folder browser and the folder file list decide, free of widgets:
// where the tree starts and what it selects, the folder history, the result
// of OK, names of new folders, deleting folders, the free-space line and the
// browser's settings. Paths are POSIX paths compared case-sensitively.

// Path without its trailing run of '/'; "/" stays "/".
QString WithoutTrailingDelimiter(const QString& Path);

// --- Roots and targets ---

// The four roots of the folder tree.
enum TFolderRoot
{
  frDesktop,
  frDocuments,
  frComputer,
  frNetwork
};

// The folder a root shows as its top node: the XDG desktop and documents
// folders, "/" for the computer and for the network (whose tree shows only
// the folders that lead to or lie on a network mount).
QString FolderRootPath(TFolderRoot Root);

// The mount points of the mounted network file systems, without a trailing
// '/', in the order of the mount table.
QStringList NetworkMountPoints();

// True when Path lies on one of Mounts (a mount point itself included).
bool IsOnNetworkMount(const QString& Path, const QStringList& Mounts);

// True when the network tree shows Path: it lies on one of Mounts or holds
// one of them.
bool LeadsToNetworkMount(const QString& Path, const QStringList& Mounts);

// A volume-label path (':LABEL:/rest') resolved through the mounted file
// systems without asking for a medium; any other text unchanged.
QString ResolveFolderText(const QString& Text);

// True when Text, resolved, is an absolute path naming a folder (a link to a
// folder counts). Nothing else is touched, the current folder least of all.
bool IsExistingFolder(const QString& Text);

// True when Text, resolved, is an absolute path where nothing is yet and a
// folder can be made: below the nearest folder that exists, every part is
// a valid new folder name (IsValidNewFolderName). Nothing is made.
bool MayBeNewFolder(const QString& Text);

// Where the tree goes and what it selects; an empty Path selects nothing.
struct TFolderTarget
{
  TFolderRoot Root = frComputer;
  QString Path;
  bool operator==(const TFolderTarget&) const = default;
};

// Going to Dir: an empty Dir means DefaultDir; when both are empty the
// desktop root with nothing selected. A folder that does not exist (after a
// volume label is resolved) gives the user's documents folder, or the nearest
// folder that exists above it, under the computer root. An existing folder is
// selected under the network root when it lies on one of Mounts, else under
// the computer root; its trailing '/' is dropped.
TFolderTarget FolderTargetFor(const QString& Dir, const QString& DefaultDir, const QStringList& Mounts);

// One folder up from Path under Root: the parent folder, under the same root
// while the parent lies in that root's folder, else under the computer root.
// "/" and an empty Path stay where they are.
TFolderTarget FolderUpTarget(TFolderRoot Root, const QString& Path);

// --- History and result ---

inline constexpr int FolderHistoryCount = 15;

// Puts Folder on top of History. An entry naming the same folder (compared
// case-sensitively, trailing '/' ignored) moves to the top and takes Folder's
// spelling; otherwise a full history (FolderHistoryCount entries) loses its
// oldest entry. An empty Folder changes nothing.
void AddFolderToHistory(QStringList& History, const QString& Folder);

// Removes the entries naming Folder, compared as above.
void RemoveFolderFromHistory(QStringList& History, const QString& Folder);

// The folder OK hands back: Text with exactly one trailing '/'; empty stays
// empty.
QString ChosenFolderResult(const QString& Text);

// True when Name can be created as one folder inside another: not empty, not
// "." or "..", and a valid file name (no '/', no control character, none of
// the characters other systems refuse; see IsValidFileName).
bool IsValidNewFolderName(const QString& Name);

// --- Deleting ---

// What a delete for good removed.
struct TDeleteCount
{
  int Dirs = 0;
  int Files = 0; // files, links and other entries
};

// Deletes the folder Path with everything below it for good and counts what
// goes; the count is taken before deleting and is zero when the delete
// fails. A link is deleted itself and never followed, so nothing outside Path
// is touched. 0 on success, else an errno: EINVAL for an empty or relative
// path, EPERM for a protected folder (nothing is read or deleted then).
int DeleteFolderForGood(const QString& Path, TDeleteCount& Count);

// Moves the folder Path to the trash. 0 on success, else an errno; nothing is
// deleted when the trash fails.
int DeleteFolderToTrash(const QString& Path);

// --- Free space ---

// "<available> free of <total>" in binary units (" free of " translated).
QString FolderSpaceLine(std::int64_t Available, std::int64_t Total);

// The line for the file system holding Folder (resolved); empty when it
// cannot be read.
QString FolderSpaceText(const QString& Folder);

// --- Settings ---

// The browser's layout and history as kept in its settings section.
struct TFolderDialogSettings
{
  QStringList History;
  int Top = 0; // 0: centred on the screen
  int Left = 0;
  int Height = 0;
  int DirWidth = 0;
  int FileWidth = 0;
  bool FileView = false;
};

// Reads Section of IniName into Settings when the file exists and Section is
// not empty; keys that are missing keep the values Settings holds (Top 0,
// FileView false). The history is read as History0 to History14, empty values
// skipped. False when nothing was read.
bool LoadFolderDialogSettings(const QString& IniName, const QString& Section,
                              TFolderDialogSettings& Settings);

// Replaces Section of IniName by the history (History0 ...), Top, Left,
// Height, DirWidth, FileWidth and Fileview (1 or 0), and saves the file in the
// encoding it had. Throws EWriteError when the file cannot be written.
void SaveFolderDialogSettings(const QString& IniName, const QString& Section,
                              const TFolderDialogSettings& Settings);
