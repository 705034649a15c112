#include "mainprogram/core/StandInLog.h"

#include "common/FileUtils.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/SafeWrite.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

int TStandInLog::Flush()
{
  if (FFileName.isEmpty() || FLines.isEmpty())
    return 0;
  const QString Folder = ParentFolder(FFileName);
  if (!Folder.isEmpty() && Folder != FFileName && !CreateSettingsFolder(Folder))
    return errno ? errno : ENOTDIR;
  const TUniqueFd Fd(::open(QFile::encodeName(FFileName).constData(),
                            O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!Fd.IsValid())
    return errno;
  while (::flock(Fd.Get(), LOCK_EX) != 0)
    if (errno != EINTR)
      return errno;
  struct stat Info;
  if (::fstat(Fd.Get(), &Info) != 0)
    return errno;
  QByteArray Bytes = Info.st_size == 0 ? QByteArray("\xEF\xBB\xBF") : QByteArray();
  for (const QString& Line : FLines)
    Bytes += Line.toUtf8() + "\r\n";
  FLines.clear();
  // The lock goes with the descriptor.
  return WriteAll(Fd.Get(), Bytes.constData(), size_t(Bytes.size()));
}
