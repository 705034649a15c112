#include "engine/WriteFileStream.h"

#include "common/SafeWrite.h"
#include "engine/FileErrors.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

EWriteFileStreamError::EWriteFileStreamError(int ECode)
    : EKeldraError(SystemErrorMessage(ECode)), FCode(ECode)
{
}

EWriteFileStreamError EWriteFileStreamError::SourceOfRun()
{
  EWriteFileStreamError Error(EEXIST);
  Error.FSourceOfRun = true;
  return Error;
}

bool TReadFileStream::ReadWhole(std::int64_t Size)
{
  if (Size < 0 || Size > std::int64_t(1) << 30)
    return false;
  FWhole = QByteArray(qsizetype(Size), Qt::Uninitialized);
  ssize_t Got = 0;
  do
    Got = Size == 0 ? 0 : read(FFd.Get(), FWhole.data(), size_t(Size));
  while (Got < 0 && errno == EINTR);
  if (Got < 0) {
    FWhole.clear();
    return false;
  }
  // A file that shrank meanwhile gave less: the descriptor's offset is
  // where the memory ends.
  FWhole.truncate(qsizetype(Got));
  FInMemory = true;
  FPos = 0;
  FFdPos = Got;
  return true;
}

void TReadFileStream::TakeWhole(QByteArray Head, bool Ended)
{
  FWhole = std::move(Head);
  FInMemory = true;
  FEnded = Ended;
  FPos = 0;
  FFdPos = 0;
}

std::int64_t TReadFileStream::Size()
{
  return FInMemory && FEnded ? std::int64_t(FWhole.size()) : TFileSource::Size();
}

std::int64_t TReadFileStream::Read(void* Data, std::int64_t Size)
{
  if (!FInMemory)
    return TFileSource::Read(Data, Size);
  if (Size <= 0)
    return 0;
  if (FPos < FWhole.size()) {
    const std::int64_t N = std::min<std::int64_t>(Size, FWhole.size() - FPos);
    memcpy(Data, FWhole.constData() + FPos, size_t(N));
    FPos += N;
    return N;
  }
  // Beyond what was there: the descriptor, at this position.
  if (FFdPos != FPos) {
    if (lseek(FFd.Get(), off_t(FPos), SEEK_SET) < 0) {
      FError = errno;
      return -1;
    }
    FFdPos = FPos;
  }
  const std::int64_t N = TFileSource::Read(Data, Size);
  if (N > 0) {
    FPos += N;
    FFdPos += N;
  }
  return N;
}

std::int64_t TReadFileStream::ReadOrLend(void* Buffer, std::int64_t Size, const void*& Data)
{
  if (!FInMemory || FPos >= FWhole.size() || Size <= 0) {
    Data = Buffer;
    return Read(Buffer, Size);
  }
  const std::int64_t N = std::min<std::int64_t>(Size, FWhole.size() - FPos);
  Data = FWhole.constData() + FPos;
  FPos += N;
  return N;
}

std::int64_t TReadFileStream::Position()
{
  return FInMemory ? FPos : TFileSource::Position();
}

bool TReadFileStream::Seek(std::int64_t Pos)
{
  if (!FInMemory)
    return TFileSource::Seek(Pos);
  if (Pos < 0) {
    FError = EINVAL;
    return false;
  }
  // The descriptor follows when a read goes beyond the memory.
  FPos = Pos;
  return true;
}

TWriteFileStream::TWriteFileStream(const QString& AFileName, bool Overwrite, bool OverwriteReadOnly)
    : TWriteFileStream(TDestEntry(AFileName), Overwrite, OverwriteReadOnly)
{
}

TWriteFileStream::TWriteFileStream(TDestEntry ADest, bool Overwrite, bool OverwriteReadOnly)
    : FDest(std::move(ADest)), FOverwrite(Overwrite), FOverwriteReadOnly(OverwriteReadOnly)
{
  int Folder = -1;
  if (FDest.IsEmpty())
    throw EWriteFileStreamError(ENOENT);
  if (FDest.Name().isEmpty())
    throw EWriteFileStreamError(EISDIR);
  if (const int Error = FDest.OpenFolder(Folder))
    throw EWriteFileStreamError(Error);
  const char* Name = FDest.Name().constData();
  // In a folder no sweep went through in this run, what a dead writer left
  // half done at the name is settled before the name is judged.
  const bool Settled = !FDest.FolderSwept() && !FDest.FoundAbsent() && !FDest.FoundPresent();
  if (Settled)
    SettleTemporariesOf(Folder, FDest.Name());
  struct stat Old{};
  if (FDest.FoundAbsent()) {
    // Looked up by the caller a moment ago.
  } else if (FDest.FoundPresent()) {
    Old.st_mode = FDest.FoundMode();
    Old.st_dev = FDest.FoundDevice();
    Old.st_ino = FDest.FoundInode();
  } else if (fstatat(Folder, Name, &Old, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT)
      throw EWriteFileStreamError(errno);
    Old.st_mode = 0;
  }
  if (Old.st_mode != 0) {
    if (S_ISDIR(Old.st_mode))
      throw EWriteFileStreamError(EISDIR);
    // What the run reads stays, whatever the overwrite rule says.
    if (FDest.IsSource(Old))
      throw EWriteFileStreamError::SourceOfRun();
    if (!Overwrite)
      throw EWriteFileStreamError(EEXIST);
    if (S_ISREG(Old.st_mode) && !(Old.st_mode & S_IWUSR) && !OverwriteReadOnly)
      throw EWriteFileStreamError(EACCES);
    FReplacing = true;
    FReplacedDevice = Old.st_dev;
    FReplacedInode = Old.st_ino;
    // Set-id bits are not carried over to new content.
    if (S_ISREG(Old.st_mode))
      FMode = (Old.st_mode & 0777) | S_IWUSR;
  }
  // A new file is made with the mode any new file gets here (the umask or
  // the folder's default ACL applied); a replacing one keeps the old mode.
  FTemp.SetFolderSwept(FDest.FolderSwept() || Settled);
  FTemp.SetCloseReportsNothing(FDest.CloseSilent());
  if (const int Error = FTemp.CreateAt(Folder, FDest.Name(), false, FMode == 0 ? 0666 : 0600))
    throw EWriteFileStreamError(Error);
}

TWriteFileStream::~TWriteFileStream()
{
  Discard();
}

bool TWriteFileStream::Write(const void* Data, std::int64_t Size)
{
  if (FClosed) {
    FError = EBADF;
    return false;
  }
  if (const int Error = WriteAll(Handle(), Data, size_t(Size))) {
    FError = Error;
    return false;
  }
  return true;
}

std::int64_t TWriteFileStream::Position() const
{
  return lseek(Handle(), 0, SEEK_CUR);
}

std::int64_t TWriteFileStream::Size() const
{
  struct stat Info;
  return fstat(Handle(), &Info) == 0 ? std::int64_t(Info.st_size) : -1;
}

bool TWriteFileStream::Seek(std::int64_t Pos)
{
  return Pos >= 0 && lseek(Handle(), Pos, SEEK_SET) == Pos;
}

int TWriteFileStream::OpenForReading(TUniqueFd& Fd) const
{
  // A file of its own has its own position and leaves the writer's alone.
  Fd = TUniqueFd(open(FTemp.OpenPath().constData(), O_RDONLY | O_CLOEXEC));
  return Fd.IsValid() ? 0 : errno;
}

int TWriteFileStream::Close(bool Sync)
{
  if (FClosed)
    return FCloseError;
  FClosed = true;
  const int Fd = FTemp.Fd();
  int Error = Fd < 0 ? EBADF : 0;
  if (!Error && (Sync || (FReplacing && !FFlushLater)) && fsync(Fd) != 0)
    Error = errno;
  // File systems that keep no permission bits (FAT) refuse to change them;
  // FUSE file systems without the call say they do not implement it.
  if (!Error && FMode != 0 && fchmod(Fd, FMode) != 0 && errno != EPERM && errno != EOPNOTSUPP &&
      errno != ENOSYS)
    Error = errno;
  FCloseError = Error ? Error : FTemp.Flush();
  return FCloseError;
}

int TWriteFileStream::Status(struct stat& Info)
{
  if (!FHasStatus) {
    if (fstat(Handle(), &Info) != 0)
      return errno;
    // Written and closed: only SetOwnerWritable changes what is kept.
    if (FClosed) {
      FStatus = Info;
      FHasStatus = true;
    }
    return 0;
  }
  Info = FStatus;
  return 0;
}

int TWriteFileStream::SetOwnerWritable(bool Writable)
{
  struct stat Info;
  if (const int Error = Status(Info))
    return Error;
  const mode_t Mode = Info.st_mode & 07777;
  const mode_t Wanted = Writable ? Mode | S_IWUSR : Mode & ~mode_t(S_IWUSR);
  if (Wanted == Mode)
    return 0;
  if (fchmod(Handle(), Wanted) != 0)
    return errno;
  FStatus.st_mode = (FStatus.st_mode & ~mode_t(07777)) | Wanted;
  return 0;
}

int TWriteFileStream::CheckWriteBack(bool Flushed)
{
  constexpr unsigned All = SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER;
  if (Flushed && sync_file_range(Handle(), 0, 0, All) == 0)
    return 0;
  // A file system that cannot: the full flush, which reports the same.
  if (Flushed && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
    return errno;
  return fdatasync(Handle()) == 0 ? 0 : errno;
}

int TWriteFileStream::Commit()
{
  if (FCommitted)
    return 0;
  if (const int Error = Close(false))
    return Error;
  FKeptTaken = false;
  if (const int Error = FDest.Judge() ? CommitJudged() : CommitOver())
    return Error;
  FCommitted = true;
  return 0;
}

int TWriteFileStream::CommitOver()
{
  // Where nothing stood when the file was made, an unnamed file takes the
  // name in one step; one with a name, or one that meets a file there, is
  // renamed over it.
  if (FOverwrite && (FReplacing || !FTemp.Name().isEmpty()))
    return FTemp.Commit(true);
  const int Error = FTemp.Commit(false);
  return Error == EEXIST && FOverwrite ? FTemp.Commit(true) : Error;
}

int TWriteFileStream::CommitJudged()
{
  // Each round meets what another writer put at the name since the last
  // look; a name that keeps changing under the run is given up.
  for (int Round = 0; Round < 4; ++Round) {
    if (!FReplacing)
      if (const int Error = FTemp.Commit(false); Error != EEXIST)
        return Error;
    // Whatever stands there now is replaced only as the judge says of it
    // now: the file found at the start too (which may have come after the
    // caller's rule looked, or changed since), and any that took its place.
    // One that came meanwhile is likely kept, and looked at first.
    struct stat Replaced;
    const int Error =
        FTemp.CommitWeighed([this](const struct stat& Found) { return Weigh(Found); }, Replaced, !FReplacing);
    if (Error == ENOENT) {
      FReplacing = false; // gone meanwhile: taken without replacing
      continue;
    }
    if (Error)
      return Error;
    FReplacing = true;
    FReplacedDevice = Replaced.st_dev;
    FReplacedInode = Replaced.st_ino;
    return 0;
  }
  return EEXIST;
}

int TWriteFileStream::Weigh(const struct stat& Found)
{
  if (!FOverwrite || S_ISDIR(Found.st_mode) || FDest.IsSource(Found) || !FDest.Judge()(Found)) {
    FKeptTaken = true;
    return EEXIST;
  }
  if (S_ISREG(Found.st_mode) && !(Found.st_mode & S_IWUSR) && !FOverwriteReadOnly)
    return EACCES;
  return 0;
}

int TWriteFileStream::CommitNew()
{
  if (FCommitted)
    return 0;
  if (const int Error = Close(false))
    return Error;
  // The identity Withdraw knows the file by, kept before the descriptor goes.
  struct stat Info;
  if (const int Error = Status(Info))
    return Error;
  if (const int Error = FTemp.Commit(false))
    return Error;
  FCommitted = true;
  return 0;
}

void TWriteFileStream::Withdraw()
{
  if (!FCommitted) {
    Discard();
    return;
  }
  int Folder = -1;
  struct stat Now;
  if (FHasStatus && FDest.OpenFolder(Folder) == 0 &&
      fstatat(Folder, FDest.Name().constData(), &Now, AT_SYMLINK_NOFOLLOW) == 0 &&
      Now.st_dev == FStatus.st_dev && Now.st_ino == FStatus.st_ino)
    (void)unlinkat(Folder, FDest.Name().constData(), 0);
}

void TWriteFileStream::Discard()
{
  FClosed = true;
  FTemp.Discard();
}

TZipStream::TZipStream(const QString& AFileName, std::uint16_t Mode) : FFile(AFileName, Mode) {}

std::int64_t TZipStream::Read(void* Data, std::int64_t Size)
{
  if (Size < 0) {
    FError = EINVAL;
    return -1;
  }
  ssize_t Got;
  do
    Got = pread(FFile.Handle(), Data, size_t(Size), off_t(FPos));
  while (Got < 0 && errno == EINTR);
  if (Got < 0) {
    FError = errno;
    return -1;
  }
  FPos += Got;
  return Got;
}

bool TZipStream::Seek(std::int64_t Pos)
{
  if (Pos < 0) {
    FError = EINVAL;
    return false;
  }
  FPos = Pos;
  return true;
}

void TZipStream::Write(const void* Buffer, std::int64_t Count)
{
  const char* Data = static_cast<const char*>(Buffer);
  while (Count > 0) {
    const ssize_t Done = pwrite(FFile.Handle(), Data, size_t(Count), off_t(FPos));
    if (Done < 0 && errno == EINTR)
      continue;
    if (Done <= 0)
      throw EWriteFileStreamError(Done < 0 ? errno : EIO);
    Data += Done;
    Count -= Done;
    FPos += Done;
  }
}
