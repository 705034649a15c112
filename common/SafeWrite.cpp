#include "common/SafeWrite.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

namespace {

// Mode < 0: the mode of the file replaced, or the default of a new file.
int SaveWithMode(const QString& FileName, const QByteArray& Data, int ForcedMode)
{
  const QByteArray Target = QFile::encodeName(FileName);
  QByteArray Temp = Target + ".XXXXXX";
  const int Fd = mkostemp(Temp.data(), O_CLOEXEC);
  if (Fd < 0)
    return errno;

  struct stat Old;
  const mode_t Mode = ForcedMode >= 0                       ? mode_t(ForcedMode)
                      : stat(Target.constData(), &Old) == 0 ? Old.st_mode & 07777
                                                            : 0666 & ~CurrentUmask();
  int Error = WriteAll(Fd, Data.constData(), size_t(Data.size()));
  if (!Error && fchmod(Fd, Mode) != 0)
    Error = errno;
  if (!Error && fsync(Fd) != 0)
    Error = errno;
  if (close(Fd) != 0 && !Error)
    Error = errno;
  if (!Error && rename(Temp.constData(), Target.constData()) != 0)
    Error = errno;
  if (Error)
    unlink(Temp.constData());
  return Error;
}

} // namespace

int SaveFileSafely(const QString& FileName, const QByteArray& Data)
{
  return SaveWithMode(FileName, Data, -1);
}

int SaveFileSafely(const QString& FileName, const QByteArray& Data, mode_t Mode)
{
  return SaveWithMode(FileName, Data, int(Mode & 07777));
}
