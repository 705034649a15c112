#pragma once

#include "common/BuConsts.h"
#include "engine/FileData.h"

#include <QString>

#include <cstdint>

// The file operations that the engine and the restore program apply to every
// path they hand to the file system. Paths here have no length prefix to add,
// so LongPathName is the identity and each XL routine is the plain operation
// on the path as given. Errors are errno values (0 = success). FollowLink true
// means a symbolic link stands for its target, false the link itself.

// Path unchanged.
QString LongPathName(const QString& Path);

// Creates Dir and every missing folder above it. True when Dir is a folder
// afterwards (links followed); false for an empty Dir. For a folder the user
// named: the folders beneath it that a backup or an archive names are made
// with TDestinationTree (DestinationTree.h), which follows no link.
[[nodiscard]] bool ForceDirectoriesXL(const QString& Dir);

// Removes the empty folder Dir: 0 or the errno.
[[nodiscard]] int RemoveDirectoryXL(const QString& Dir);

// Removes the empty folder Dir; with ClearReadOnly it first clears the
// read-only attribute (the link itself, not followed) and removes the folder
// only when that succeeded. Failures are not reported.
void DeleteDirectoryXL(const QString& Dir, bool ClearReadOnly);

// True when Dir is a folder. Without FollowLink a link is never a folder.
bool DirectoryExistsXL(const QString& Dir, bool FollowLink);

// True when FileName exists and is not a folder. Without FollowLink a link
// counts as a file, whatever it points to (a dangling one too).
bool FileExistsXL(const QString& FileName, bool FollowLink);

// The attributes of FileName; -1 when it cannot be read.
int FileGetAttrXL(const QString& FileName, bool FollowLink);

// Gives FileName the attributes Attr, of which only the bits 0x31A7 are
// taken (and of those only faReadOnly has an effect): 0 or the errno.
[[nodiscard]] int FileSetAttrXL(const QString& FileName, std::uint32_t Attr, bool FollowLink);

// ChangeFileAttr.
[[nodiscard]] int ChangeFileAttrXL(const QString& FileName, std::uint32_t Attr, bool Clear, bool FollowLink);

// FileDateTime: the local last-write date-time, 0 when missing.
TDateTime FileDateTimeXL(const QString& FileName, bool FollowLink);

// SetFileDosTime.
[[nodiscard]] int SetFileDosTimeXL(const QString& FileName, std::uint32_t DosTime, bool FollowLink);

// DirectoryDateTime: the local last-write date-time, 0 when not a folder.
TDateTime DirectoryDateTimeXL(const QString& Dir);

// SetFileTimeAttr: 0, the positive time error or the negative attribute error.
[[nodiscard]] int SetFileTimeAttrXL(const QString& Path, const TSearchRec& SearchRec);

// IsReparsePoint.
bool IsReparsePointXL(const QString& Path);

// FindFirst: continue with FindNext and end with FindClose on SearchRec.
[[nodiscard]] int FindFirstXL(const QString& Mask, std::uint32_t Attr, TSearchRec& SearchRec);
