#include "engine/WriteFileStream.h"

#include "common/SafeWrite.h"
#include "engine/FileErrors.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The pattern of the temporary file beside Target: Target's name and
// ".XXXXXX", the name cut so that the result still fits a file name.
QByteArray TempPattern(const QByteArray& Target)
{
  constexpr int NameMax = 255;
  constexpr int Suffix = 7;
  const qsizetype Slash = Target.lastIndexOf('/');
  QByteArray Folder = Target.left(Slash + 1);
  QByteArray Name = Target.mid(Slash + 1);
  if (Name.size() > NameMax - Suffix)
    Name.truncate(NameMax - Suffix);
  return Folder + Name + ".XXXXXX";
}

} // namespace

EWriteFileStreamError::EWriteFileStreamError(int ECode)
    : EKeldraError(SystemErrorMessage(ECode)), FCode(ECode)
{
}

TWriteFileStream::TWriteFileStream(const QString& AFileName, bool Overwrite, bool OverwriteReadOnly)
    : FFileName(AFileName), FTarget(QFile::encodeName(AFileName)), FOverwrite(Overwrite)
{
  if (FTarget.isEmpty())
    throw EWriteFileStreamError(ENOENT);
  struct stat Old;
  if (lstat(FTarget.constData(), &Old) == 0) {
    if (S_ISDIR(Old.st_mode))
      throw EWriteFileStreamError(EISDIR);
    if (!Overwrite)
      throw EWriteFileStreamError(EEXIST);
    if (S_ISREG(Old.st_mode) && !(Old.st_mode & S_IWUSR) && !OverwriteReadOnly)
      throw EWriteFileStreamError(EACCES);
    FReplacing = true;
    // Set-id bits are not carried over to new content.
    if (S_ISREG(Old.st_mode))
      FMode = (Old.st_mode & 0777) | S_IWUSR;
  } else if (errno != ENOENT) {
    throw EWriteFileStreamError(errno);
  }
  if (FMode == 0)
    FMode = 0666 & ~CurrentUmask();

  FTemp = TempPattern(FTarget);
  const int Fd = mkostemp(FTemp.data(), O_CLOEXEC);
  if (Fd < 0)
    throw EWriteFileStreamError(errno);
  FFd = TUniqueFd(Fd);
}

TWriteFileStream::~TWriteFileStream()
{
  Discard();
}

bool TWriteFileStream::Write(const void* Data, std::int64_t Size)
{
  if (!FFd.IsValid()) {
    FError = EBADF;
    return false;
  }
  if (const int Error = WriteAll(FFd.Get(), Data, size_t(Size))) {
    FError = Error;
    return false;
  }
  return true;
}

std::int64_t TWriteFileStream::Position() const
{
  return lseek(FFd.Get(), 0, SEEK_CUR);
}

std::int64_t TWriteFileStream::Size() const
{
  struct stat Info;
  return fstat(FFd.Get(), &Info) == 0 ? std::int64_t(Info.st_size) : -1;
}

bool TWriteFileStream::Seek(std::int64_t Pos)
{
  return Pos >= 0 && lseek(FFd.Get(), Pos, SEEK_SET) == Pos;
}

QString TWriteFileStream::TempName() const
{
  return QFile::decodeName(FTemp);
}

int TWriteFileStream::Close(bool Sync)
{
  if (!FFd.IsValid())
    return FCloseError;
  int Error = 0;
  if ((Sync || FReplacing) && fsync(FFd.Get()) != 0)
    Error = errno;
  // File systems that keep no permission bits (FAT) refuse to change them.
  if (!Error && fchmod(FFd.Get(), FMode) != 0 && errno != EPERM && errno != EOPNOTSUPP)
    Error = errno;
  const int Closed = FFd.Close();
  FCloseError = Error ? Error : Closed;
  return FCloseError;
}

int TWriteFileStream::Commit()
{
  if (FCommitted)
    return 0;
  if (const int Error = Close(false))
    return Error;
  int Result;
  if (FOverwrite) {
    Result = rename(FTemp.constData(), FTarget.constData());
  } else {
    Result = renameat2(AT_FDCWD, FTemp.constData(), AT_FDCWD, FTarget.constData(), RENAME_NOREPLACE);
    // File systems without the flag: the same test, not atomic.
    if (Result != 0 && errno == EINVAL) {
      struct stat Existing;
      if (lstat(FTarget.constData(), &Existing) == 0) {
        errno = EEXIST;
      } else {
        Result = rename(FTemp.constData(), FTarget.constData());
      }
    }
  }
  if (Result != 0)
    return errno;
  FCommitted = true;
  return 0;
}

void TWriteFileStream::Discard()
{
  if (FCommitted || FTemp.isEmpty())
    return;
  // The temporary file goes unread: what close would say no longer matters.
  (void)FFd.Close();
  unlink(FTemp.constData());
  FTemp.clear();
}

TZipStream::TZipStream(const QString& AFileName, std::uint16_t Mode) : FFile(AFileName, Mode) {}

std::int64_t TZipStream::Read(void* Data, std::int64_t Size)
{
  std::int64_t Count = 0;
  if (const int Error = FFile.Read(Data, Size, Count)) {
    FError = Error;
    return -1;
  }
  return Count;
}

bool TZipStream::Seek(std::int64_t Pos)
{
  if (Pos < 0) {
    FError = EINVAL;
    return false;
  }
  return FFile.Seek(Pos, soBeginning) == Pos;
}

void TZipStream::Write(const void* Buffer, std::int64_t Count)
{
  std::int64_t Written = 0;
  if (const int Error = FFile.Write(Buffer, Count, Written))
    throw EWriteFileStreamError(Error);
}
