/*
 * Gives the engine's XL path routines their plain form. Paths pass through unchanged, attribute
 * and time calls forward to the shared helpers, folders are made through TDestinationTree and
 * removed with rmdir. Results are errno values with 0 for success, or -1 where an attribute read
 * fails.
 */
#include "engine/ExtFileUtils.h"

#include "common/TextEncoding.h"
#include "engine/DestinationTree.h"
#include "engine/FilePropUtils.h"

#include <cerrno>

#include <unistd.h>

namespace {

// The attribute bits a caller may set: read-only, hidden, system, archive,
// normal, temporary, offline, not indexed.
constexpr std::uint32_t SettableAttributes = 0x31A7;

} // namespace

QString LongPathName(const QString& Path)
{
  return Path;
}

bool ForceDirectoriesXL(const QString& Dir)
{
  TDestinationTree Tree;
  // The tree is local, so nothing opened here outlives the call; only a zero result counts as
  // success.
  return Tree.Open(Dir, true) == 0;
}

int RemoveDirectoryXL(const QString& Dir)
{
  // rmdir gives -1 and sets errno on failure, so errno is read at once, before any other call can
  // change it.
  return rmdir(EncodeFileName(Dir).constData()) == 0 ? 0 : errno;
}

void DeleteDirectoryXL(const QString& Dir, bool ClearReadOnly)
{
  // Failures are not reported: the folder may hold files or be in use.
  if (!ClearReadOnly || ChangeFileAttrXL(Dir, faReadOnly, true, false) == 0)
    (void)RemoveDirectoryXL(Dir);
}

bool DirectoryExistsXL(const QString& Dir, bool FollowLink)
{
  const int Attr = FileGetAttrXL(Dir, FollowLink);
  // -1 has every bit set, so without the sign test a path that cannot be read would pass as a
  // folder.
  return Attr >= 0 && (Attr & faDirectory);
}

bool FileExistsXL(const QString& FileName, bool FollowLink)
{
  const int Attr = FileGetAttrXL(FileName, FollowLink);
  // The same sign test keeps a path that cannot be read from counting as a file.
  return Attr >= 0 && !(Attr & faDirectory);
}

int FileGetAttrXL(const QString& FileName, bool FollowLink)
{
  TFileAttributeData Data;
  return GetFileAttributeData(FileName, Data, FollowLink) == 0 ? int(Data.FileAttributes) : -1;
}

int FileSetAttrXL(const QString& FileName, std::uint32_t Attr, bool FollowLink)
{
  // Only the read-only bit reaches the file: set it or clear it.
  const bool ReadOnly = Attr & SettableAttributes & faReadOnly;
  // Clear is the inverse of the wanted bit: an Attr holding faReadOnly sets read-only, and any
  // other Attr clears it.
  return ChangeFileAttr(FileName, faReadOnly, !ReadOnly, FollowLink);
}

int ChangeFileAttrXL(const QString& FileName, std::uint32_t Attr, bool Clear, bool FollowLink)
{
  return ChangeFileAttr(FileName, Attr, Clear, FollowLink);
}

TDateTime FileDateTimeXL(const QString& FileName, bool FollowLink)
{
  return FileDateTime(FileName, FollowLink);
}

int SetFileDosTimeXL(const QString& FileName, std::uint32_t DosTime, bool FollowLink)
{
  return SetFileDosTime(FileName, DosTime, FollowLink);
}

TDateTime DirectoryDateTimeXL(const QString& Dir)
{
  return DirectoryDateTime(Dir);
}

int SetFileTimeAttrXL(const QString& Path, const TSearchRec& SearchRec)
{
  return SetFileTimeAttr(Path, SearchRec);
}

bool IsReparsePointXL(const QString& Path)
{
  return IsReparsePoint(Path);
}

int FindFirstXL(const QString& Mask, std::uint32_t Attr, TSearchRec& SearchRec)
{
  return FindFirst(Mask, Attr, SearchRec);
}
