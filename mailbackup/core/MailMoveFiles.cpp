/*
 * Helpers for file identity, listing, removal and comparison. TFileId pairs device and inode and
 * round-trips through "device:inode" text. Listings are sorted and do not descend through links.
 * CompareFileContents compares SHA-256 and size. IsCopyOf walks a supposed copy entry by entry
 * against what is kept, so that only a proven copy counts as one.
 */
#include "mailbackup/core/MailMoveFiles.h"

#include "common/FileUtils.h"
#include "common/PathUtils.h"
#include "common/TempFile.h"
#include "common/TextEncoding.h"
#include "common/UniqueFd.h"
#include "common/WinShell.h"

#include <QCryptographicHash>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

TFileId IdOf(const struct stat& Info)
{
  return {Info.st_dev, Info.st_ino, true};
}

// The SHA-256 of a file read whole; 0 or the errno.
int HashFile(const QString& Path, QByteArray& Hash, qint64& Size, const TReadWatch& Watch)
{
  // With O_NOFOLLOW a link at Path fails to open, so the file a link points to is never hashed.
  const int Fd = ::open(EncodeFileName(Path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (Fd < 0)
    return errno;
  const TUniqueFd Owner(Fd);
  QCryptographicHash Sum(QCryptographicHash::Sha256);
  QByteArray Buffer(512 * 1024, Qt::Uninitialized);
  Size = 0;
  for (;;) {
    // The stop flag is checked before each read, so a stop takes effect within one 512 KiB block.
    if (Watch.Stop && Watch.Stop->load(std::memory_order_relaxed))
      return ECANCELED;
    const ssize_t Read = ::read(Fd, Buffer.data(), size_t(Buffer.size()));
    if (Read < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    if (Read == 0)
      break;
    Sum.addData(QByteArrayView(Buffer.constData(), Read));
    Size += Read;
    // Progress grows with each block read, not once per file.
    if (Watch.Done)
      Watch.Done->fetch_add(Read, std::memory_order_relaxed);
  }
  Hash = Sum.result();
  return 0;
}

} // namespace

QString TFileId::ToText() const
{
  // Device 2049 and inode 131 give "2049:131". An invalid id gives a text without ':', which
  // FromText reads back as invalid.
  return Valid ? QString::number(quint64(Device)) + u':' + QString::number(quint64(Inode)) : QString();
}

TFileId TFileId::FromText(const QString& Text)
{
  const qsizetype Colon = Text.indexOf(u':');
  bool DeviceRead = false, InodeRead = false;
  // Colon > 0 needs text before the ':'. Both halves must be whole unsigned numbers: "2049:131" is
  // read, "x:131" is not.
  const quint64 Device = Colon > 0 ? Text.left(Colon).toULongLong(&DeviceRead) : 0;
  const quint64 Inode = Colon > 0 ? Text.mid(Colon + 1).toULongLong(&InodeRead) : 0;
  if (!DeviceRead || !InodeRead)
    return {};
  return {dev_t(Device), ino_t(Inode), true};
}

TFileId FileIdOf(const QString& Path)
{
  struct stat Info;
  // stat follows links, so this is the identity of what a link leads to. EntryIdOf uses lstat
  // instead and gives the link's own identity.
  return !Path.isEmpty() && ::stat(EncodeFileName(Path).constData(), &Info) == 0 ? IdOf(Info) : TFileId();
}

bool IdentitiesLastAt(const QString& Path)
{
  const TUniqueFd Place(Path.isEmpty() ? -1 : ::open(EncodeFileName(Path).constData(), O_PATH | O_CLOEXEC));
  return Place.IsValid() && InodesLastOn(Place.Get());
}

TFileId EntryIdOf(const QString& Path)
{
  struct stat Info;
  return !Path.isEmpty() && ::lstat(EncodeFileName(Path).constData(), &Info) == 0 ? IdOf(Info) : TFileId();
}

bool SamePlace(const QString& A, const QString& B)
{
  const TFileId IdA = FileIdOf(A), IdB = FileIdOf(B);
  // When either path has an identity, only equal identities match. The resolved paths are compared
  // only when neither path can be stat'ed.
  if (IdA.Valid || IdB.Valid)
    return IdA == IdB;
  return !A.isEmpty() && ResolvedDiskPath(A) == ResolvedDiskPath(B);
}

mode_t EntryModeOf(const QString& Path)
{
  struct stat Info;
  // A missing entry gives 0, for which every S_IS test is false.
  return ::lstat(EncodeFileName(Path).constData(), &Info) == 0 ? Info.st_mode : 0;
}

QByteArray LinkText(const QString& Path)
{
  // readlink writes no terminator, so only the Size bytes it returns are kept; a longer link text
  // is cut at 4096.
  QByteArray Target(4096, Qt::Uninitialized);
  const ssize_t Size = ::readlink(EncodeFileName(Path).constData(), Target.data(), size_t(Target.size()));
  return Size < 0 ? QByteArray() : Target.left(Size);
}

QStringList FolderEntries(const QString& Folder)
{
  QStringList Names;
  DIR* Dir = ::opendir(EncodeFileName(Folder).constData());
  if (!Dir)
    return Names;
  while (const dirent* Entry = ::readdir(Dir))
    if (std::strcmp(Entry->d_name, ".") != 0 && std::strcmp(Entry->d_name, "..") != 0)
      Names << DecodeFileName(Entry->d_name);
  ::closedir(Dir);
  // Sorting makes the order independent of the file system's directory order.
  Names.sort();
  return Names;
}

QStringList TreeEntries(const QString& Folder)
{
  QStringList Result;
  for (const QString& Name : FolderEntries(Folder)) {
    Result << Name;
    // EntryModeOf uses lstat, so a link to a folder is listed but not descended.
    if (S_ISDIR(EntryModeOf(JoinPath(Folder, Name))))
      for (const QString& Below : TreeEntries(JoinPath(Folder, Name)))
        Result << Name + u'/' + Below;
  }
  return Result;
}

int RemoveEntry(const QString& Folder, const QString& Name)
{
  const QString Path = JoinPath(Folder, Name);
  if (S_ISDIR(EntryModeOf(Path)))
    return FileOperationDeleteFolder(Path, false);
  // A missing entry counts as removed.
  if (::unlink(EncodeFileName(Path).constData()) != 0 && errno != ENOENT)
    return errno;
  return 0;
}

int RemoveEntries(const QString& Folder, const QStringList& Names, QString& Failed)
{
  int Result = 0;
  // Removal goes on past a failure; the first error and its path are reported, and later ones are
  // not.
  for (const QString& Name : Names)
    if (const int Error = RemoveEntry(Folder, Name); Error && !Result) {
      Result = Error;
      Failed = JoinPath(Folder, Name);
    }
  return Result;
}

void MakeFolderAgain(const QString& Folder)
{
  // A folder is made only where nothing exists at the path; a mkdir error is ignored.
  if (struct stat Info; ::stat(EncodeFileName(Folder).constData(), &Info) != 0)
    ::mkdir(EncodeFileName(Folder).constData(), 0700);
}

bool IsTemporaryName(const QString& Name)
{
  return IsTemporaryFileName(EncodeFileName(Name));
}

bool IsTemporaryBeside(const QString& Folder, const QString& Name, const QString& Kept)
{
  if (!IsTemporaryName(Name) || !S_ISREG(EntryModeOf(JoinPath(Folder, Name))))
    return false;
  // The original's name lies between the leading '.' and the last ".keldra-": ".inbox.keldra-1"
  // gives "inbox".
  const QString Original = Name.mid(1, Name.lastIndexOf(u".keldra-"_s) - 1);
  return EntryModeOf(JoinPath(Kept, Original)) != 0;
}

int CompareFileContents(const QString& A, const QString& B, const TReadWatch& Watch)
{
  QByteArray HashA, HashB;
  qint64 SizeA = 0, SizeB = 0;
  if (const int Error = HashFile(A, HashA, SizeA, Watch))
    return Error;
  // The second file is hashed without Done, so only A's bytes count as progress.
  if (const int Error = HashFile(B, HashB, SizeB, {nullptr, Watch.Stop}))
    return Error;
  return SizeA == SizeB && HashA == HashB ? 0 : EIO;
}

namespace {

// True where Copy is the empty file that a copy, killed while it placed a
// file on a file system that cannot rename without replacing (exFAT, FAT
// through FUSE), made to hold the name, with the file's temporary beside it.
bool IsNameHeldBeside(const QString& Copy)
{
  struct stat Info;
  if (::lstat(EncodeFileName(Copy).constData(), &Info) != 0 || !S_ISREG(Info.st_mode) || Info.st_size != 0)
    return false;
  const qsizetype Slash = Copy.lastIndexOf(u'/');
  const QString Folder = Copy.left(Slash);
  // Copy "/t/Inbox" gives Folder "/t" and Prefix ".Inbox.keldra-".
  const QString Prefix = u'.' + Copy.mid(Slash + 1) + u".keldra-"_s;
  for (const QString& Name : FolderEntries(Folder))
    if (Name.startsWith(Prefix) && IsTemporaryName(Name) && S_ISREG(EntryModeOf(JoinPath(Folder, Name))))
      return true;
  return false;
}

} // namespace

bool IsCopyOf(const QString& Copy, const QString& Kept, bool InMoveTarget)
{
  // The same entry reached by two ways (a bind mount, a link above it) is
  // no copy: removing it would remove what is kept.
  if (EntryIdOf(Copy) == EntryIdOf(Kept))
    return false;
  // Only Copy's entries are walked, so Kept may hold more than Copy and still match.
  const mode_t Entry = EntryModeOf(Copy), Like = EntryModeOf(Kept);
  if (S_ISLNK(Entry))
    return S_ISLNK(Like) && LinkText(Copy) == LinkText(Kept);
  if (S_ISDIR(Entry)) {
    if (!S_ISDIR(Like))
      return false;
    for (const QString& Name : FolderEntries(Copy))
      if (!(InMoveTarget && IsTemporaryBeside(Copy, Name, Kept)) &&
          !IsCopyOf(JoinPath(Copy, Name), JoinPath(Kept, Name), InMoveTarget))
        return false;
    // An empty folder counts as a copy of any folder.
    return true;
  }
  if (S_ISREG(Entry))
    return S_ISREG(Like) &&
           (CompareFileContents(Copy, Kept) == 0 || (InMoveTarget && IsNameHeldBeside(Copy)));
  // Devices, FIFOs and sockets never count as copies, so callers that remove only copies leave
  // them.
  return false;
}
