#include "engine/DestinationTree.h"

#include "common/PathUtils.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Relative split at '/', without empty and "." parts; false for a ".." part
// or a NUL, which the file system would take as the end of the name.
[[nodiscard]] bool SplitRelative(const QString& Relative, QStringList& Parts)
{
  for (const QString& Part : Relative.split(u'/', Qt::SkipEmptyParts)) {
    if (Part == u".")
      continue;
    if (Part == u".." || Part.contains(QChar(0)))
      return false;
    Parts << Part;
  }
  return true;
}

// Why the folder Name beneath Dir could not be opened: ELOOP for a link,
// ENOTDIR for anything else that is no folder, else Error.
[[nodiscard]] int StepFailure(int Dir, const QByteArray& Name, int Error)
{
  struct stat Info;
  if ((Error == ELOOP || Error == ENOTDIR) && fstatat(Dir, Name.constData(), &Info, AT_SYMLINK_NOFOLLOW) == 0)
    return S_ISLNK(Info.st_mode) ? ELOOP : ENOTDIR;
  return Error;
}

} // namespace

QString TDestFolder::EntryPath(const QString& Name) const
{
  const QString ViaFd = QStringLiteral("/proc/self/fd/%1").arg(FFd.Get());
  if (FFd.IsValid() && access(QFile::encodeName(ViaFd).constData(), X_OK) == 0)
    return ViaFd + u'/' + Name;
  return DisplayPath(Name);
}

QString TDestFolder::DisplayPath(const QString& Name) const
{
  return JoinPath(FPath, Name);
}

int TDestinationTree::Open(const QString& Root, bool Create)
{
  // A folder opened for reading has no write to report on closing.
  (void)FBase.Close();
  FBasePath.clear();
  FRootParts.clear();
  FMade.clear();
  FWritten.clear();
  FRoot = Root;
  if (Root.isEmpty())
    return ENOENT;
  if (Root.contains(QChar(0)))
    return EINVAL;
  const bool Absolute = Root.startsWith(u'/');
  const QStringList Parts = Root.split(u'/', Qt::SkipEmptyParts);
  // The longest part of Root that exists is opened as the user's path, links
  // followed; what is missing below it is made by this tree.
  for (qsizetype Keep = Parts.size();; --Keep) {
    QString Prefix = Parts.first(Keep).join(u'/');
    if (Absolute)
      Prefix.prepend(u'/');
    const QByteArray Name = Prefix.isEmpty() ? QByteArrayLiteral(".") : QFile::encodeName(Prefix);
    TUniqueFd Fd(open(Name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int Error = errno;
    if (!Fd.IsValid()) {
      if (Error != ENOENT || !Create || Keep == 0)
        return Error;
      continue;
    }
    if (!SplitRelative(Parts.mid(Keep).join(u'/'), FRootParts))
      return EINVAL;
    FBase = std::move(Fd);
    FBasePath = Prefix;
    break;
  }
  TUniqueFd RootFolder;
  if (const int Error = Walk(FRootParts, true, RootFolder)) {
    // A root that could not be made in full leaves nothing of it behind, as
    // far as that goes: the error that stopped it is the one to report.
    (void)RemoveEmptyFolders();
    (void)FBase.Close();
    return Error;
  }
  return 0;
}

int TDestinationTree::Enter(const QString& Relative, bool Create, TDestFolder& Folder)
{
  QStringList Parts;
  if (!FBase.IsValid() || !SplitRelative(Relative, Parts))
    return EINVAL;
  TUniqueFd Fd;
  if (const int Error = Walk(FRootParts + Parts, Create, Fd))
    return Error;
  Folder.FFd = std::move(Fd);
  Folder.FPath = JoinPath(FRoot, Parts.join(u'/'));
  return 0;
}

int TDestinationTree::Walk(const QStringList& Parts, bool Create, TUniqueFd& Folder)
{
  TUniqueFd Current(fcntl(FBase.Get(), F_DUPFD_CLOEXEC, 0));
  if (!Current.IsValid())
    return errno;
  for (qsizetype i = 0; i < Parts.size(); ++i) {
    const QByteArray Name = QFile::encodeName(Parts[i]);
    bool Made = false;
    int Fd = openat(Current.Get(), Name.constData(), FolderFlags);
    if (Fd < 0 && errno == ENOENT && Create) {
      // Another writer may make it at the same time: then it is theirs.
      if (mkdirat(Current.Get(), Name.constData(), 0777) == 0)
        Made = true;
      else if (errno != EEXIST)
        return errno;
      Fd = openat(Current.Get(), Name.constData(), FolderFlags);
    }
    if (Fd < 0)
      return StepFailure(Current.Get(), Name, errno);
    Current = TUniqueFd(Fd);
    struct stat Info;
    if (Made) {
      if (fstat(Fd, &Info) != 0)
        return errno;
      FMade.push_back({Parts.first(i + 1), Info.st_dev, Info.st_ino});
    }
  }
  Folder = std::move(Current);
  return 0;
}

void TDestinationTree::NoteWritten(const TDestFolder& Folder, const QString& Name, const QString& Source)
{
  struct stat Info;
  if (fstatat(Folder.Handle(), QFile::encodeName(Name).constData(), &Info, AT_SYMLINK_NOFOLLOW) == 0)
    FWritten[{Info.st_dev, Info.st_ino}] = Source;
}

QString TDestinationTree::WrittenBy(const TDestFolder& Folder, const QString& Name) const
{
  struct stat Info;
  if (FWritten.empty() ||
      fstatat(Folder.Handle(), QFile::encodeName(Name).constData(), &Info, AT_SYMLINK_NOFOLLOW) != 0)
    return QString();
  const auto It = FWritten.find({Info.st_dev, Info.st_ino});
  return It == FWritten.end() ? QString() : It->second;
}

QString TDestinationTree::BasePath(const QStringList& Parts) const
{
  return JoinPath(FBasePath, Parts.join(u'/'));
}

QStringList TDestinationTree::CreatedFolders() const
{
  QStringList Result;
  for (const TMadeFolder& Made : FMade)
    Result << BasePath(Made.Parts);
  return Result;
}

int TDestinationTree::RemoveEmptyFolders()
{
  if (!FBase.IsValid())
    return 0;
  // A folder is made after the one above it, so going backwards meets the
  // deepest first and a parent only once its children had their turn.
  int Removed = 0;
  for (std::size_t i = FMade.size(); i-- > 0;) {
    const TMadeFolder& Made = FMade[i];
    const QByteArray Name = QFile::encodeName(Made.Parts.last());
    TUniqueFd Parent;
    struct stat Info;
    const bool Ours = Walk(Made.Parts.first(Made.Parts.size() - 1), false, Parent) == 0 &&
                      fstatat(Parent.Get(), Name.constData(), &Info, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISDIR(Info.st_mode) && Info.st_dev == Made.Dev && Info.st_ino == Made.Ino;
    // Only an empty folder can be removed: one that holds anything stays
    // and is remembered; one that is gone or not ours any more is forgotten.
    if (Ours && unlinkat(Parent.Get(), Name.constData(), AT_REMOVEDIR) != 0)
      continue;
    Removed += Ours;
    FMade.erase(FMade.begin() + std::ptrdiff_t(i));
  }
  return Removed;
}
