#pragma once

#include <QString>
#include <QStringList>
#include <QUuid>

#include <atomic>
#include <cstdint>

// The user's folders, desktop shortcuts and shell-style file operations on a
// freedesktop system. Nothing here throws: folder queries return an empty
// text when there is no such folder, every other routine returns 0 for
// success or an errno value.

// Folders
// -------
// Folders come from the XDG base and user directories: the user's folders
// (Documents, Desktop, Public) from the XDG_..._DIR lines of
// $XDG_CONFIG_HOME/user-dirs.dirs, each "$HOME/..." or an absolute path, with
// $HOME/Documents, $HOME/Desktop and $HOME/Public where the file or the line
// is missing (the value is read as the shell reads double-quoted text: a
// backslash escapes only '$', '`', '"' and '\\'); roaming application data
// is $XDG_CONFIG_HOME (default $HOME/.config), local application data
// $XDG_DATA_HOME (default $HOME/.local/share), the start-up folder
// $XDG_CONFIG_HOME/autostart. A relative XDG variable is ignored, as the base
// directory rules demand.
// Program files: Linux has no folder of installed programs with their own
// folders; the nearest is the folder of the installed executables, /usr/bin,
// and for the shared components ("common files") /usr/lib. The 32-bit and
// 64-bit views are the same folders. Returned paths never end with '/' (apart
// from "/" itself) and are read afresh on every call.

// Set at start; both ways of asking give the same folders here, so it only
// keeps the callers' choice meaningful.
extern bool KnownFoldersAvailable;

// Special-folder numbers that SpecialFolderPath knows; any other gives "".
constexpr int CSIDL_DESKTOP = 0x0000;
constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_STARTUP = 0x0007;
constexpr int CSIDL_DESKTOPDIRECTORY = 0x0010;
constexpr int CSIDL_APPDATA = 0x001A;
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int CSIDL_PROGRAM_FILES = 0x0026;
constexpr int CSIDL_PROFILE = 0x0028;
constexpr int CSIDL_PROGRAM_FILESX86 = 0x002A;
constexpr int CSIDL_PROGRAM_FILES_COMMON = 0x002B;
constexpr int CSIDL_PROGRAM_FILES_COMMONX86 = 0x002C;

// Known-folder ids that KnownFolderPath knows; any other gives "".
// clang-format off
constexpr QUuid FOLDERID_Desktop{0xB4BFCC3A, 0xDB2C, 0x424C, 0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41};
constexpr QUuid FOLDERID_Documents{0xFDD39AD0, 0x238F, 0x46AF, 0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7};
constexpr QUuid FOLDERID_Public{0xDFDF76A2, 0xC82A, 0x4D63, 0x90, 0x6A, 0x56, 0x44, 0xAC, 0x45, 0x73, 0x85};
constexpr QUuid FOLDERID_Profile{0x5E6C858F, 0x0E22, 0x4760, 0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73};
constexpr QUuid FOLDERID_RoamingAppData{0x3EB685DB, 0x65F9, 0x4CF6, 0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D};
constexpr QUuid FOLDERID_LocalAppData{0xF1B32785, 0x6FBA, 0x4FCF, 0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91};
constexpr QUuid FOLDERID_Startup{0xB97D20BB, 0xF46A, 0x4C97, 0xBA, 0x10, 0x5E, 0x36, 0x08, 0x43, 0x08, 0x54};
constexpr QUuid FOLDERID_ProgramFiles{0x905E63B6, 0xC1BF, 0x494E, 0xB2, 0x9C, 0x65, 0xB7, 0x32, 0xD3, 0xD2, 0x1A};
constexpr QUuid FOLDERID_ProgramFilesX86{0x7C5A40EF, 0xA0FB, 0x4BFC, 0x87, 0x4A, 0xC0, 0xF2, 0xE0, 0xB9, 0xFA, 0x8E};
constexpr QUuid FOLDERID_ProgramFilesCommon{0xF7F1ED05, 0x9F6D, 0x47A2, 0xAA, 0xAE, 0x29, 0xD3, 0x17, 0xC6, 0xF0, 0x66};
constexpr QUuid FOLDERID_ProgramFilesCommonX86{0xDE974D24, 0xD9C6, 0x4D3E, 0xBF, 0x91, 0xF4, 0x45, 0x51, 0x20, 0xB9, 0x17};
// clang-format on

// The folder of a special-folder number (CSIDL_DESKTOP and
// CSIDL_DESKTOPDIRECTORY are both the desktop folder); "" for others.
QString SpecialFolderPath(int Csidl);

// The folder of a known-folder id; "" for others.
QString KnownFolderPath(const QUuid& FolderId);

QString DocumentsFolder();
// The user's roaming application data: $XDG_CONFIG_HOME.
QString AppDataFolder();
// Where programs keep state that outlives a run but is no setting (last run
// times, results): $XDG_STATE_HOME, default $HOME/.local/state.
QString UserStateFolder();

// Kind 0 program files, 1 common files, 2 and 3 their 32-bit views, 4 and 5
// their 64-bit views: /usr/bin for 0, 2, 4 and /usr/lib for 1, 3, 5; "" for
// any other kind.
QString ProgramFilesFolder(int Kind);

// Shortcuts
// ---------
// A shortcut is a freedesktop desktop entry (LinkFile should end with
// ".desktop"): Type=Application, Name (the link file's name without its
// extension), Comment (Description), Exec (Target and Arguments), Path
// (WorkFolder), Icon (IconFile) and Terminal=false. Exec is written so that
// a desktop launches Target with exactly the arguments given: an argument
// that is empty or holds a character the Exec syntax reserves is put in
// double quotes with '"', '`', '$' and '\' escaped by a backslash, every '%'
// is doubled, and then the value escapes of the file ('\' doubled, tab as \t,
// a leading or trailing blank as \s) apply to Exec as to every value.

// A word of Exec as CreateShellLink writes it, before the value escapes; in
// double quotes even without a reserved character when AlwaysQuote is set.
// A word that is to hold a field code ("%F") is written as it stands.
QString DesktopExecWord(const QString& Word, bool AlwaysQuote);
// Value with the escapes of a desktop entry's values, as CreateShellLink
// writes every value.
QString DesktopEntryValue(const QString& Value);

// Writes the desktop entry LinkFile (replacing it safely, see SaveFileSafely;
// its folder and the missing folders above are made with mode 0700, as a
// fresh account has no autostart or desktop folder yet)
// and gives it execute permission where it is readable, since desktops launch
// only executable entries; an entry in the start-up folder loses every
// execute bit instead, as the session's start-up reader wants plain files.
// LinkFile's folder and an absolute WorkFolder are made first where they are
// missing (a fresh account has no desktop or start-up folder, and a desktop
// does not start an entry whose work folder is missing); the errno of a
// folder that cannot be made comes back without writing.
// Empty values other than Target are left out. EINVAL without writing when
// Target is empty or holds '=' or '%' (readers look the program up as it
// stands in Exec, where '%' could only be written as "%%"), or when any text,
// the name included, holds a line break or NUL, which would end the value.
// IconIndex has no counterpart (an icon is a whole file or a theme name) and
// is ignored; RunAsAdmin has none either (a desktop cannot start an entry
// with higher rights) and is ignored.
[[nodiscard]] int CreateShellLink(const QString& LinkFile, const QString& Target, const QString& IconFile,
                                  const QStringList& Arguments, const QString& WorkFolder,
                                  const QString& Description, int IconIndex, bool RunAsAdmin);

// The Icon value of a desktop entry that shows the suite's icon Name (an
// application icon of resources/icons, "keldra-restore") for a program in
// ProgramFolder:
// - installed, ProgramFolder/../share/icons/hicolor/scalable/apps/Name.svg
//   exists: Name itself when that share folder is one the desktop searches
//   ($XDG_DATA_HOME and $XDG_DATA_DIRS, or their defaults), so that an icon
//   theme may draw it anew; else the full name of that file;
// - in the build tree, ProgramFolder/../icons/Name.svg exists: its full name;
// - else empty.
QString DesktopIconValue(const QString& Name, const QString& ProgramFolder);

// The suite's icon of a program file: "keldra-" and the rest of the name in
// lower case for KeldraRestore, KeldraMail, KeldraStarter, KeldraWatchdog
// and KeldraDevice ("keldra-watchdog"); empty for any other file.
QString SuiteProgramIconName(const QString& ProgramFile);

// CreateShellLink with Target's own icon: the suite's icon of one of the
// suite's programs (DesktopIconValue of SuiteProgramIconName in Target's
// folder, or the icon's name where it has none beside it), else Target
// itself.
[[nodiscard]] int CreateShellLinkWithTargetIcon(const QString& LinkFile, const QString& Target,
                                                const QStringList& Arguments, const QString& WorkFolder,
                                                const QString& Description, bool RunAsAdmin);

// Reads a desktop entry back: Exec split into Target and Arguments (the
// inverse of the writing rules; "%%" becomes '%', other field codes stay as
// they stand), Path, and Comment, from the group [Desktop Entry]; localised
// keys are not looked at. All outputs are cleared first and RunAsAdmin is
// always false. ENOENT (2) when LinkFile does not exist, another errno when it
// cannot be read, EINVAL when it holds no usable Exec value.
[[nodiscard]] int ReadShellLink(const QString& LinkFile, QString& Target, QStringList& Arguments,
                                QString& WorkFolder, QString& Description, bool& RunAsAdmin);

// ReadShellLink without the run-as flag; true only when it returned 0.
[[nodiscard]] bool TryReadShellLink(const QString& LinkFile, QString& Target, QStringList& Arguments,
                                    QString& WorkFolder, QString& Description);

// Does nothing: file managers and desktops watch their folders and show a new
// or removed desktop entry by themselves.
void RefreshDesktop();

// File operations
// ---------------
// No windows, questions or progress are shown; every operation behaves as the
// silent one and reports an errno. Symbolic links are never followed: a link
// is moved, copied (as a link to the same target) or deleted itself.
//
// Every path must be absolute and free of "." and ".." components (EINVAL);
// a trailing '/' is ignored. Deleting and moving refuse (EPERM) a Source or
// Folder with fewer than two components ('/usr'), the home folder and any
// folder holding it, also when the path reaches them through links.
//
// Copying and moving put Source at Dest, whose parent folder must exist.
// When Dest is an existing folder and Source a folder, the contents are
// merged into it and files of the same name are replaced; a folder never
// replaces a file nor a file a folder (ENOTDIR, EISDIR: checked before
// anything is done), and Dest may not lie in Source (EINVAL). A move within
// one file system renames, entry by entry when it merges; should a rename
// fail, what was moved stays at Dest and the rest in Source. Across file
// systems, and for every copy, files are copied with their mode and times,
// each checked for its size: a file or link of a new name appears only
// whole, a file grows without a name where the file system allows it (a
// killed copy leaves no temporary file behind); one that replaces a file is
// copied beside it and renamed into place once everything is copied. On
// failure the copies are removed again (only one that already replaced a
// file of its name stays) and Source is untouched. A move
// then flushes the destination's file system and deletes Source; should that
// deletion fail, the error is returned and nothing is lost, as the copy is
// complete.

constexpr int FO_MOVE = 1;
constexpr int FO_COPY = 2;
constexpr int FO_DELETE = 3;
// The one flag that changes what happens: a delete goes to the trash.
constexpr std::uint32_t FOF_ALLOWUNDO = 0x0040;

// FO_DELETE deletes Source (to the freedesktop trash with FOF_ALLOWUNDO),
// FO_COPY copies Source to Dest, any other value moves it; other flags have
// no effect.
//
// The trash is the user's own ($XDG_DATA_HOME/Trash, made when missing) for
// items on its file system, else the trash in the top folder of the item's
// file system ($topdir/.Trash/$uid when .Trash is a sticky folder, else
// $topdir/.Trash-$uid, made when missing); an item is never copied between
// file systems. Each item gets an info file (its original path, relative to
// $topdir in a top-folder trash, and the local time of deletion) that the
// desktop's trash tools list and restore it by; a name that is taken in the
// trash gets ".2", ".3", ... appended. On failure the errno of the first step
// that failed comes back at once and the item stays where it was.
[[nodiscard]] int FileOperationRun(const QString& Source, const QString& Dest, int Operation,
                                   std::uint32_t Flags);

// Moves Source to Dest.
[[nodiscard]] int FileOperationMove(const QString& Source, const QString& Dest);

// What a watched copy tells and hears, from another thread: Copied grows by
// every byte copied, and Stop, once set, ends the copy at its next piece of
// at most a few MiB with ECANCELED, everything it copied taken back.
struct TCopyWatch
{
  std::atomic<std::int64_t>* Copied = nullptr;
  const std::atomic<bool>* Stop = nullptr;
};
// FO_COPY of Source to Dest under Watch.
[[nodiscard]] int FileOperationCopy(const QString& Source, const QString& Dest, const TCopyWatch& Watch);

// True when Path is never deleted or moved away: an empty, relative or
// unclean path, "/", a folder directly below "/", the home folder and every
// folder holding it, also when its folders are reached through links.
[[nodiscard]] bool IsProtectedPath(const QString& Path);

// Deletes the folder or file Folder with everything in it; to the
// freedesktop trash when ToRecycleBin.
[[nodiscard]] int FileOperationDeleteFolder(const QString& Folder, bool ToRecycleBin);

// The same operations under the names of the older interface.
[[nodiscard]] inline int SHFileOperationRun(const QString& Source, const QString& Dest, int Operation,
                                            std::uint32_t Flags)
{
  return FileOperationRun(Source, Dest, Operation, Flags);
}
[[nodiscard]] inline int SHFileOperationMove(const QString& Source, const QString& Dest)
{
  return FileOperationMove(Source, Dest);
}
[[nodiscard]] inline int SHFileOperationDeleteFolder(const QString& Folder, bool ToRecycleBin)
{
  return FileOperationDeleteFolder(Folder, ToRecycleBin);
}
