/*
 * Turns a destination into a folder descriptor and a native entry name, opening a path's folder
 * only on the first OpenFolder and sharing it among copies, and records what the caller found at
 * the name and which files must never be replaced.
 */
#include "engine/DestEntry.h"

#include "common/TempFile.h"
#include "common/TextEncoding.h"
#include "engine/DestinationTables.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>

TDestEntry::TDestEntry(const QString& Path) : FShown(Path)
{
  const QByteArray Native = EncodeFileName(Path);
  const qsizetype Slash = Native.lastIndexOf('/');
  // For example "docs/a.txt" gives folder "docs" and name "a.txt", "a.txt" gives "." and "/a"
  // gives "/"; Slash + 1 is then 0 or just past the slash.
  FFolderPath = Slash < 0 ? QByteArray(".") : Slash == 0 ? QByteArray("/") : Native.left(Slash);
  FName = Native.mid(Slash + 1);
}

TDestEntry::TDestEntry(std::shared_ptr<const TUniqueFd> Folder, const QString& Name, const QString& Shown,
                       bool Swept, bool CloseSilent)
    : FFolder(std::move(Folder)), FName(EncodeFileName(Name)), FShown(Shown), FSwept(Swept),
      FCloseSilent(CloseSilent)
{
}

int TDestEntry::OpenFolder(int& Folder)
{
  Folder = -1;
  if (FShown.isEmpty())
    return ENOENT;
  if (!FFolder) {
    // Only a path to the folder: the steps need no more than to reach it.
    TUniqueFd Fd(open(FFolderPath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!Fd.IsValid())
      return errno;
    // Learnt only here, once: later calls find FFolder set and reuse the shared descriptor.
    FCloseSilent = TTempFile::CloseReportsNothing(Fd.Get());
    FFolder = std::make_shared<const TUniqueFd>(std::move(Fd));
  }
  Folder = FFolder->Get();
  return Folder >= 0 ? 0 : EBADF;
}

void TDestEntry::SetFound(const struct stat& Info)
{
  FAbsent = false;
  FFoundMode = Info.st_mode;
  FFoundDevice = Info.st_dev;
  FFoundInode = Info.st_ino;
}

bool TDestEntry::IsSource(const struct stat& Found) const
{
  // An inode of 0 means SetOwnSource never named a file.
  if (FOwnSourceInode != 0 && Found.st_dev == FOwnSourceDevice && Found.st_ino == FOwnSourceInode)
    return true;
  return FSources && FSources->Contains(Found.st_dev, Found.st_ino);
}
