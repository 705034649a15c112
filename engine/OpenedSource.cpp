#include "engine/OpenedSource.h"

#include "common/TextEncoding.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

int OpenSourceFile(const QString& Path, std::int64_t HeadSize, std::int64_t WholeSize, TOpenedSource& Source)
{
  return OpenSourceFileAt(AT_FDCWD, Path, HeadSize, WholeSize, Source);
}

int OpenSourceFileAt(int Folder, const QString& Name, std::int64_t HeadSize, std::int64_t WholeSize,
                     TOpenedSource& Source)
{
  Source = TOpenedSource();
  // A named pipe would hold open() until a writer comes, and a device may
  // never end: without blocking, and without following a link, only a
  // regular file is taken.
  TUniqueFd Fd(
      openat(Folder, EncodeFileName(Name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!Fd.IsValid())
    return errno == ELOOP ? -1 : errno;
  unsigned Mode = 0;
  if (const int Error = GetHandleAttributeData(Fd.Get(), Source.Data, Mode, &Source.Identity))
    return Error;
  if (!S_ISREG(Mode))
    return -1;
  const auto Size = std::int64_t(Source.Data.FileSize);
  // One byte more than a small file holds: getting less than asked for
  // shows its end.
  const bool ToEnd = WholeSize >= 0 && Size <= WholeSize;
  const std::int64_t Wanted = ToEnd ? Size + 1 : HeadSize;
  if (Wanted > 0) {
    Source.Head = QByteArray(qsizetype(Wanted), Qt::Uninitialized);
    ssize_t Got = 0;
    do
      Got = pread(Fd.Get(), Source.Head.data(), std::size_t(Wanted), 0);
    while (Got < 0 && errno == EINTR);
    if (Got < 0)
      return errno;
    Source.Head.truncate(qsizetype(Got));
    Source.Whole = Got < Wanted;
  }
  Source.Fd = std::move(Fd);
  return 0;
}
