#include "common/SafeWrite.h"

#include "common/ExtSysUtils.h"
#include "common/TempFile.h"
#include "common/TextEncoding.h"
#include "common/Translate.h"


#include <cerrno>
#include <functional>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 0 for a regular file; else the errno a log at an object of Mode is
// refused with.
int LogRefusal(mode_t Mode)
{
  if (S_ISREG(Mode))
    return 0;
  if (S_ISLNK(Mode))
    return ELOOP;
  return S_ISDIR(Mode) ? EISDIR : ENXIO;
}

// A block of a log's text: large enough that compressing it pays, small
// enough that the one being filled takes little.
constexpr qsizetype LogBlockSize = qsizetype(1) << 20;

// Replaces FileName with what Write writes to the temporary file (0 or the
// errno), as SaveFileSafely does. Durable: the file reaches the disk before
// it takes FileName's place; otherwise the rename follows the writes at
// once, and the kernel, which holds them, writes them back in its time.
[[nodiscard]] int SaveWith(const QString& FileName, const std::function<int(int Fd)>& Write, mode_t NewMode,
                           bool Durable)
{
  const QByteArray Target = EncodeFileName(FileName);
  TTempFile Temp;
  if (const int Error = Temp.Create(Target))
    return Error;

  struct stat Old;
  const mode_t Mode = stat(Target.constData(), &Old) == 0 ? Old.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID)
                                                          : NewMode & 07777 & ~CurrentUmask();
  if (const int Error = Write(Temp.Fd()))
    return Error;
  if (fchmod(Temp.Fd(), Mode) != 0 || (Durable && fsync(Temp.Fd()) != 0))
    return errno;
  return Temp.Commit(true);
}

} // namespace

// umask(2) can only set the mask, and setting it would race with other
// threads creating files: /proc tells it without changing it.
mode_t CurrentUmask()
{
  FILE* Status = fopen("/proc/self/status", "re");
  mode_t Mask = 022;
  if (!Status)
    return Mask;
  char Line[256];
  unsigned Value;
  while (fgets(Line, sizeof Line, Status))
    if (sscanf(Line, "Umask: %o", &Value) == 1) {
      Mask = Value;
      break;
    }
  fclose(Status);
  return Mask;
}

int WriteAll(int Fd, const void* Data, size_t Size)
{
  const char* P = static_cast<const char*>(Data);
  while (Size > 0) {
    const ssize_t Written = write(Fd, P, Size);
    if (Written < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    P += Written;
    Size -= size_t(Written);
  }
  return 0;
}

int SaveFileSafely(const QString& FileName, const QByteArray& Data, mode_t NewMode)
{
  return SaveWith(
      FileName, [&Data](int Fd) { return WriteAll(Fd, Data.constData(), size_t(Data.size())); }, NewMode, true);
}

int OpenRegularFile(const QString& FileName, int Flags, TUniqueFd& Fd)
{
  // O_NONBLOCK: a FIFO nobody reads fails at once (ENXIO) instead of
  // waiting for a reader; the flag goes again once the file is known to be
  // a regular one.
  TUniqueFd Opened(::open(EncodeFileName(FileName).constData(),
                          Flags | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600));
  if (!Opened.IsValid())
    return errno;
  struct stat Info;
  if (::fstat(Opened.Get(), &Info) != 0)
    return errno;
  if (const int Refusal = LogRefusal(Info.st_mode))
    return Refusal;
  const int Was = ::fcntl(Opened.Get(), F_GETFL);
  if (Was < 0 || ::fcntl(Opened.Get(), F_SETFL, Was & ~O_NONBLOCK) != 0)
    return errno;
  Fd = std::move(Opened);
  return 0;
}

int TLogFile::Open(const QString& FileName, TLogFormat Format)
{
  (void)Close();
  if (const int Error = OpenRegularFile(FileName, O_WRONLY | O_APPEND | O_CREAT, FFd))
    return Error;
  FFormat = Format;
  return 0;
}

int TLogFile::Append(const QStringList& Lines)
{
  if (!FFd.IsValid())
    return EBADF;
  const char* const End = FFormat.CrLf ? "\r\n" : "\n";
  QByteArray Bytes;
  for (const QString& Line : Lines)
    Bytes += Line.toUtf8() + End;
  while (::flock(FFd.Get(), LOCK_EX) != 0)
    if (errno != EINTR)
      return errno;
  int Error = 0;
  // Only under the lock is an empty file known to stay empty until this
  // write: the mark goes before the first line only.
  struct stat Info;
  if (FFormat.ByteOrderMark) {
    if (::fstat(FFd.Get(), &Info) != 0)
      Error = errno;
    else if (Info.st_size == 0)
      Bytes.prepend("\xEF\xBB\xBF");
  }
  if (Error == 0)
    Error = WriteAll(FFd.Get(), Bytes.constData(), size_t(Bytes.size()));
  (void)::flock(FFd.Get(), LOCK_UN);
  return Error;
}

int AppendLogLines(const QString& FileName, const QStringList& Lines, TLogFormat Format)
{
  TLogFile Log;
  if (const int Error = Log.Open(FileName, Format))
    return Error;
  const int Error = Log.Append(Lines);
  const int Closed = Log.Close();
  return Error != 0 ? Error : Closed;
}

int WriteLogFile(const QString& FileName, const QStringList& Lines, TLogFormat Format)
{
  TLogText Text(Format);
  for (const QString& Line : Lines)
    Text.Append(Line);
  return WriteLogFile(FileName, Text);
}

void TLogText::Append(const QString& Line)
{
  const QByteArray Bytes = Line.toUtf8();
  if (!FOpen.isEmpty() && FOpen.size() + Bytes.size() + 2 > LogBlockSize) {
    FPacked.push_back(qCompress(FOpen, 1));
    FPacked.back().squeeze(); // compressed into room for the whole block
    FOpen.clear();
  }
  if (FOpen.capacity() < LogBlockSize)
    FOpen.reserve(LogBlockSize);
  FOpen += Bytes;
  FOpen += FFormat.CrLf ? "\r\n" : "\n";
}

int TLogText::WriteTo(int Fd) const
{
  if (FFormat.ByteOrderMark)
    if (const int Error = WriteAll(Fd, "\xEF\xBB\xBF", 3))
      return Error;
  for (const QByteArray& Packed : FPacked) {
    const QByteArray Block = qUncompress(Packed);
    if (const int Error = WriteAll(Fd, Block.constData(), size_t(Block.size())))
      return Error;
  }
  return WriteAll(Fd, FOpen.constData(), size_t(FOpen.size()));
}

int WriteLogFile(const QString& FileName, const TLogText& Text)
{
  // A link or a FIFO put in its place after this look is replaced by the
  // rename, never written through.
  struct stat Info;
  if (::lstat(EncodeFileName(FileName).constData(), &Info) == 0) {
    if (const int Refusal = LogRefusal(Info.st_mode))
      return Refusal;
  } else if (errno != ENOENT) {
    return errno;
  }
  // A log tells what a run did: once written, no end of the program can lose
  // it, so the run does not wait for the disk.
  return SaveWith(
      FileName, [&Text](int Fd) { return Text.WriteTo(Fd); }, 0600, false);
}

bool IsRefusedLog(int Error)
{
  return Error == ELOOP || Error == EISDIR || Error == ENXIO;
}

QString LogFileErrorText(const QString& FileName, int Error)
{
  if (Error == ELOOP)
    return FormatSafe(UnitsText("The log file \"%s\" is a symbolic link: the log is not written."),
                      {FileName});
  if (IsRefusedLog(Error))
    return FormatSafe(UnitsText("The log file \"%s\" is not a regular file: the log is not written."),
                      {FileName});
  return FormatSafe(UnitsText("The log file \"%s\" cannot be written: %s"),
                    {FileName, SystemErrorText(Error)});
}
