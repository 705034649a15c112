#include "mailbackup/core/MailMove.h"

#include "common/PathUtils.h"
#include "common/UniqueFd.h"
#include "common/WinShell.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

QString WithoutTrailingDelimiterOf(const QString& Path)
{
  return Path.size() > 1 && Path.endsWith(u'/') ? Path.chopped(1) : Path;
}

QByteArray Native(const QString& Path)
{
  return QFile::encodeName(Path);
}

// What a symbolic link holds, as it stands.
QByteArray LinkText(const QString& Path)
{
  QByteArray Target(4096, Qt::Uninitialized);
  const ssize_t Size = ::readlink(Native(Path).constData(), Target.data(), size_t(Target.size()));
  return Size < 0 ? QByteArray() : Target.left(Size);
}

// The SHA-256 of a file read whole; 0 or the errno.
int HashFile(const QString& Path, QByteArray& Hash, qint64& Size)
{
  const int Fd = ::open(Native(Path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (Fd < 0)
    return errno;
  const TUniqueFd Owner(Fd);
  QCryptographicHash Sum(QCryptographicHash::Sha256);
  QByteArray Buffer(512 * 1024, Qt::Uninitialized);
  Size = 0;
  for (;;) {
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
  }
  Hash = Sum.result();
  return 0;
}

// Every entry below Folder (links not followed), relative, parents first.
QStringList TreeEntries(const QString& Folder)
{
  QStringList Result;
  const QDir Dir(Folder);
  for (const QFileInfo& Info :
       Dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
    Result << Info.fileName();
    if (Info.isDir() && !Info.isSymLink())
      for (const QString& Below : TreeEntries(Info.filePath()))
        Result << Info.fileName() + u'/' + Below;
  }
  return Result;
}

} // namespace

int CompareFileContents(const QString& A, const QString& B)
{
  QByteArray HashA, HashB;
  qint64 SizeA = 0, SizeB = 0;
  if (const int Error = HashFile(A, HashA, SizeA))
    return Error;
  if (const int Error = HashFile(B, HashB, SizeB))
    return Error;
  return SizeA == SizeB && HashA == HashB ? 0 : EIO;
}

TMailFolderMove::TMailFolderMove(QString Source, QString Target)
    : FSource(WithoutTrailingDelimiterOf(Source)), FTarget(WithoutTrailingDelimiterOf(Target))
{
}

int TMailFolderMove::Fail(int Error, const QString& Path)
{
  FFailedPath = Path;
  return Error;
}

int TMailFolderMove::Check()
{
  const QFileInfo Source(FSource), Target(FTarget);
  if (!Source.isDir())
    return Fail(ENOTDIR, FSource);
  if (!Target.isDir())
    return Fail(ENOTDIR, FTarget);
  const QString RealSource = Source.canonicalFilePath(), RealTarget = Target.canonicalFilePath();
  if (IsInFolder(RealSource, RealTarget))
    return Fail(EINVAL, FTarget);
  FEntries = QDir(FSource).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                     QDir::Name);
  for (const QString& Name : FEntries) {
    const QString Existing = JoinPath(FTarget, Name);
    if (QFileInfo::exists(Existing) || QFileInfo(Existing).isSymLink())
      return Fail(EEXIST, Existing);
  }
  return 0;
}

int TMailFolderMove::Transfer()
{
  FMoved.clear();
  struct stat SourceInfo = {}, TargetInfo = {};
  if (::stat(Native(FSource).constData(), &SourceInfo) != 0)
    return Fail(errno, FSource);
  if (::stat(Native(FTarget).constData(), &TargetInfo) != 0)
    return Fail(errno, FTarget);
  if (SourceInfo.st_dev == TargetInfo.st_dev) {
    FRenamed = true;
    for (const QString& Name : FEntries) {
      const QString From = JoinPath(FSource, Name), To = JoinPath(FTarget, Name);
      // RENAME_NOREPLACE: an entry that appeared meanwhile is never replaced.
      if (::renameat2(AT_FDCWD, Native(From).constData(), AT_FDCWD, Native(To).constData(),
                      RENAME_NOREPLACE) != 0) {
        const int Error = errno;
        // A mount point inside the profile cannot be renamed away: copy.
        const bool OtherDevice = Error == EXDEV;
        (void)Undo();
        if (!OtherDevice)
          return Fail(Error, From);
        FRenamed = false;
        return CopyAndVerify();
      }
      FMoved << Name;
    }
    return 0;
  }
  FRenamed = false;
  return CopyAndVerify();
}

int TMailFolderMove::CopyAndVerify()
{
  FMoved.clear();
  for (const QString& Name : FEntries) {
    const QString From = JoinPath(FSource, Name), To = JoinPath(FTarget, Name);
    if (const int Error = FileOperationRun(From, To, FO_COPY, 0)) {
      (void)Undo();
      return Fail(Error, From);
    }
    FMoved << Name;
  }
  // Every file of the copy against its original.
  for (const QString& Relative : TreeEntries(FSource)) {
    const QString From = JoinPath(FSource, Relative), To = JoinPath(FTarget, Relative);
    const QFileInfo Original(From), Copy(To);
    int Error = 0;
    if (Original.isSymLink())
      Error = Copy.isSymLink() && LinkText(To) == LinkText(From) ? 0 : EIO;
    else if (Original.isDir())
      Error = Copy.isDir() && !Copy.isSymLink() ? 0 : EIO;
    else if (Original.isFile())
      Error = Copy.isFile() && !Copy.isSymLink() ? CompareFileContents(From, To) : EIO;
    if (Error) {
      (void)Undo();
      return Fail(Error, To);
    }
  }
  // The copy is on the disk before anything refers to it.
  const int Fd = ::open(Native(FTarget).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Fd < 0 || ::syncfs(Fd) != 0) {
    const int Error = errno;
    if (Fd >= 0)
      ::close(Fd);
    (void)Undo();
    return Fail(Error, FTarget);
  }
  ::close(Fd);
  return 0;
}

int TMailFolderMove::Undo()
{
  int Result = 0;
  for (qsizetype Index = FMoved.size() - 1; Index >= 0; --Index) {
    const QString Moved = JoinPath(FTarget, FMoved[Index]);
    int Error = 0;
    if (FRenamed) {
      if (::renameat2(AT_FDCWD, Native(Moved).constData(), AT_FDCWD,
                      Native(JoinPath(FSource, FMoved[Index])).constData(), RENAME_NOREPLACE) != 0)
        Error = errno;
    } else {
      const QFileInfo Info(Moved);
      if (Info.isDir() && !Info.isSymLink())
        Error = FileOperationDeleteFolder(Moved, false);
      else if (::unlink(Native(Moved).constData()) != 0)
        Error = errno;
    }
    if (Error && !Result)
      Result = Fail(Error, Moved);
  }
  FMoved.clear();
  return Result;
}

int TMailFolderMove::RemoveSource()
{
  if (FRenamed)
    return 0;
  int Result = 0;
  for (const QString& Name : FEntries) {
    const QString Original = JoinPath(FSource, Name);
    const QFileInfo Info(Original);
    int Error = 0;
    if (Info.isDir() && !Info.isSymLink())
      Error = FileOperationDeleteFolder(Original, false);
    else if (::unlink(Native(Original).constData()) != 0 && errno != ENOENT)
      Error = errno;
    if (Error && !Result)
      Result = Fail(Error, Original);
  }
  return Result;
}
