#include "common/SafeWrite.h"

#include "common/TempFile.h"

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

int SaveFileSafely(const QString& FileName, const QByteArray& Data, mode_t NewMode)
{
  const QByteArray Target = QFile::encodeName(FileName);
  TTempFile Temp;
  if (const int Error = Temp.Create(Target))
    return Error;

  struct stat Old;
  const mode_t Mode = stat(Target.constData(), &Old) == 0 ? Old.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID)
                                                          : NewMode & 07777 & ~CurrentUmask();
  if (const int Error = WriteAll(Temp.Fd(), Data.constData(), size_t(Data.size())))
    return Error;
  if (fchmod(Temp.Fd(), Mode) != 0 || fsync(Temp.Fd()) != 0)
    return errno;
  return Temp.Commit(true);
}
