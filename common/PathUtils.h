#pragma once

#include <QString>
#include <QStringView>

#include <functional>

// Path arithmetic on POSIX paths. '/' is the only delimiter (a backslash is an
// ordinary character); a path is absolute when it begins with '/'. Folder
// identity is case-sensitive. Only NearestExistingFolder, ExpandRelativePath,
// ResolvedDiskPath, LiesInFolderOnDisk and MayClearFolder look at the file
// system or the current folder; nothing here throws.

// Dir with '/' appended unless it already ends with one; an empty Dir stays
// empty, so no lone '/' is ever made from nothing.
QString WithTrailingDelimiter(const QString& Dir);

// Dir when Name is empty, Name when Dir is empty, otherwise Dir, one '/' and
// Name. Name is appended as it is (a leading '/' in Name is kept).
QString JoinPath(const QString& Dir, const QString& Name);

// The extension is the text after the last '.' that follows the last '/'.
// 'a.' has an empty extension, '.profile' has 'profile'. Returned without dot.
QString ExtensionOf(const QString& FileName);

// FileName without its last '.' (after the last '/') and what follows it.
QString StripExtension(const QString& FileName);

// Empty for an empty FileName; otherwise the stripped name plus '.' and Ext.
// One leading '.' of Ext is ignored; an empty Ext removes the extension.
QString ReplaceExtension(const QString& FileName, const QString& Ext);

// FileName unchanged when FileName or Ext is empty. Mode 0 adds Ext unless the
// extension already equals Ext without regard to case (Ext given without dot);
// mode 1 replaces the extension; any other mode always adds Ext. Adding drops
// one trailing '.' of FileName and puts a '.' before Ext unless it has one.
QString AdjustExtension(const QString& FileName, const QString& Ext, int Mode);

// Gives FileName the extension DefaultExt (one leading '.' ignored) when it
// holds no '.' at all, then puts DefaultDir in front unless DefaultDir is empty
// or the name begins with '/'.
QString DoCompleteFileName(const QString& DefaultDir, const QString& FileName, const QString& DefaultExt);
QString CompleteFileName(const QString& DefaultDir, const QString& FileName, const QString& DefaultExt);

// One trailing '/' is dropped, then the text is cut before its last '/':
// '/a/b' and '/a/b/' give '/a', 'a/b' gives 'a'. The parent of '/a' is '/', and
// '/' is its own parent. A text without '/' is its own parent ('name', and
// 'name/' gives 'name'). A result equal to the input means there is no parent.
QString ParentFolder(const QString& Path);

// True when Path is Folder or lies beneath it, by text alone (case-sensitive,
// trailing delimiters ignored). Nothing is resolved: '/a/../b' lies in '/a'.
// An empty Folder contains nothing.
bool IsInFolder(const QString& Folder, const QString& Path);

// True when both texts name the same folder, trailing delimiters ignored; false
// when Folder1 is empty.
bool SameFolder(const QString& Folder1, const QString& Folder2);

// True when Path is absolute (begins with '/'). ':' has no meaning here: a
// name holding ':' is an ordinary relative name.
bool HasDriveOrRoot(const QString& Path);

// Empty when Path names BaseFolder itself (two empty texts count as the same);
// the part after BaseFolder and its '/' when Path lies in BaseFolder (Path's
// own trailing '/' kept); otherwise Path unchanged.
QString MakeRelativePath(const QString& BaseFolder, const QString& Path);

// Path when it is absolute; otherwise BaseFolder with its '/' and Path (an
// empty Path gives the base folder with its delimiter).
QString MakeAbsolutePath(const QString& BaseFolder, const QString& Path);

// Path when it is absolute; otherwise Path resolved against the current folder
// of the process, with '.' and '..' resolved lexically. An empty Path stays
// empty, so a missing setting never turns into the current folder.
QString ExpandRelativePath(const QString& Path);

// The nearest folder that exists: Default for an empty or relative Folder;
// Folder itself when it is a directory (a link to one counts); otherwise the
// first existing folder met by walking up with ParentFolder. The walk ends at
// '/' at the latest; Default when even that does not exist.
QString NearestExistingFolder(const QString& Folder, const QString& Default);

// Path as it resolves on the disk: its links and its "." and ".." resolved
// as far as it exists, the rest as written with "." and ".." resolved by
// text ('/home/u/missing/..' is '/home/u'), without a trailing '/'. A
// relative Path is taken from the current folder; an empty one stays empty.
QString ResolvedDiskPath(const QString& Path);

// True when Path is the folder Folder or lies beneath it on the disk, judged
// by the identity of folders (device and inode), never by their names: the
// nearest folder of Path that exists (Path resolved as ResolvedDiskPath
// resolves it) and every folder above it are compared with Folder, so that
// a way in through a bind mount, a link or ".." is found as well. Above the
// top of a mount that shows a folder inside its file system (a bind mount
// of a subfolder) the walk goes on in that file system too. False when
// Folder is no folder. For "a destination inside its source": a run that
// writes there would read what it wrote.
bool LiesInFolderOnDisk(const QString& Folder, const QString& Path);

// True when a run may clear Folder, or put a profile or a tree into it:
// Folder is absolute, neither '/' nor Home, and holds none of Kept (the
// folders and files that must stay: a source, the settings, task and backup
// folders). Paths are compared as they resolve on the disk (ResolvedDiskPath),
// and a kept one also by the identity of its folders (LiesInFolderOnDisk).
bool MayClearFolder(const QString& Folder, const QStringList& Kept, const QString& Home);

// Path with the folders before its last component replaced by "..." from
// the nearest delimiter back for which Fits holds ('/one/.../file.txt'), so
// that the fewest folders are hidden; empty where Fits holds for none, or
// Path has no folder before its last component (a delimiter at its very end
// does not start one). The one rule for a path shortened in its middle,
// whatever measures it.
QString HideMiddleFolders(const QString& Path, const std::function<bool(const QString&)>& Fits);

// A text of at most MaxLen characters standing for a path too long to show.
// Path unchanged when MaxLen <= 3 or it already fits. The last component is
// always kept; the folders before it are replaced by "..." from the nearest
// delimiter back that makes the text fit ('/one/.../file.txt'). Failing that,
// "..." and the last MaxLen - 3 characters.
QString ShortenPathText(const QString& Path, qsizetype MaxLen);

// File names must also be valid on Windows (backup media are shared with it),
// so a name may not hold codes 0 to 31 nor " * / : < > ? \ | although Linux
// would only refuse '/' and NUL. Characters above 255 are always allowed. An
// empty Name is valid.
bool IsValidFileName(const QString& Name);

// Name with every character that IsValidFileName refuses replaced by Ch.
QString MakeValidFileName(const QString& Name, QChar Ch);

// False for the directory entries "." and "..", true for every other name.
bool IsRealDirEntry(const QString& Name);

// IsRealDirEntry(Name), and Name does not begin with a character of Excluded.
bool IsRealDirEntryEx(const QString& Name, QStringView Excluded);

// Why ConfineToFolder refuses a name.
enum TNameRefusal : int
{
  nrNone,
  nrNul,    // a NUL character
  nrParent, // a ".." part
  nrNothing // nothing left of it
};

// Places a relative name that comes from outside (an archive entry, a gzip
// header name) beneath Folder. Not for a device object's name: that is one
// component, a '\' in it included. Name is split at '/' and '\';
// empty and "." parts are dropped, so a leading root goes. A leading Windows
// drive ('C:' followed by a delimiter or ending the name) and the server and
// share parts of a UNC name ('\\server\share\...') are dropped first. Refused
// (false, Path empty, Why the reason): a NUL anywhere, a ".." part, and a
// name with nothing left. Any other control character is a character of a
// name, as in the names a folder holds; a destination that refuses it
// stores the name with it replaced (ReplaceRefusedChars). Otherwise Path is
// Folder, '/' and the parts joined with '/' (just the joined parts when
// Folder is empty); it lies lexically beneath Folder. Text only: symbolic
// links are the caller's concern.
[[nodiscard]] bool ConfineToFolder(const QString& Folder, const QString& Name, QString& Path,
                                   TNameRefusal& Why);
[[nodiscard]] bool ConfineToFolder(const QString& Folder, const QString& Name, QString& Path);

// Path with every '/' replaced by '\'. Zip entry names of archives made on
// Windows may use either delimiter; the zip reader makes them all '\' with
// this, so that a drive or share in front is recognised in one form and names
// compare alike. Entries are written out through ConfineToFolder, which
// accepts both delimiters.
QString SlashesToBackslashes(const QString& Path);

// Path without its leading run of '/' ('/' itself gives an empty text), so that
// it can be appended to a destination folder; a relative Path unchanged. There
// are no drives here: only the root is dropped.
QString PathWithoutDrive(const QString& Path);

// Path when it is absolute; otherwise BaseFolder, '/' and Path with "." and
// ".." resolved by text and repeated delimiters merged. ".." above '/' stays
// at '/'; a relative result keeps the ".." that climb above its start. A
// trailing '/' of the joined text is kept. Nothing on disk is looked at.
QString ExpandPathFromBase(const QString& BaseFolder, const QString& Path);

// The folders that Path1 and Path2 begin with alike, compared case-sensitively
// and whole folders only: Path1 as written up to and including the last
// delimiter of the common part, both taken with a trailing '/'. Two absolute
// paths always share '/'; empty when not even the first folder is common.
// '/Data/A/x.txt' and '/Data/B' give '/Data/'; '/Dat/x' and '/Data/x' give '/'.
QString CommonPathPrefix(const QString& Path1, const QString& Path2);
