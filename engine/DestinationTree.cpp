#include "engine/DestinationTree.h"

#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "common/TempFile.h"
#include "common/TextEncoding.h"
#include "common/Translate.h"
#include "common/UniqueFd.h"
#include "engine/FileErrors.h"
#include "engine/StoredNamesApart.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <set>
#include <utility>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

TDestEntry TDestFolder::Entry(const QString& Name) const
{
  if (!FFd) {
    if (FTaken)
      (void)FTaken->Take(FNode, EncodeFileName(Name));
    TDestEntry Entry(DisplayPath(Name));
    Entry.SetSources(FSources);
    return Entry;
  }
  // Every folder entered was swept of stale temporary files, or made.
  TDestEntry Entry(FFd, Name, DisplayPath(Name), true, FCloseSilent);
  if (FTaken)
    (void)FTaken->Take(FNode, Entry.Name());
  Entry.SetSources(FSources);
  return Entry;
}

QString TDestFolder::DisplayPath(const QString& Name) const
{
  return JoinPath(FPath, Name);
}

int TDestFolder::Duplicate(TDestFolder& Copy) const
{
  // A duplicate descriptor would share the open folder all the same.
  Copy = *this;
  return 0;
}

void TDestinationTree::Reset(const QString& Root)
{
  // Held files belong to the run before: they go in place now.
  PutBatchInPlace(true);
  // A folder opened for reading has no write to report on closing.
  (void)FBase.Close();
  FBasePath.clear();
  FRootParts.clear();
  FNodes.clear();
  FNodeIndex.clear();
  FMade.clear();
  FSwept.clear();
  FWritten.Clear();
  FTaken = FTrackNames ? std::make_shared<TTakenNames>() : nullptr;
  ForgetEntered();
  FSilent.clear();
  if (FNames)
    FNames->Forget();
  FRoot = Root;
}

void TDestinationTree::ForgetEntered()
{
  FLastFolder.reset();
  FLastNode = -1;
  FLastParts.clear();
  FLastRelative.clear();
}

int TDestinationTree::Open(const TDestFolder& Folder)
{
  Reset(Folder.Path());
  TUniqueFd Fd(fcntl(Folder.Handle(), F_DUPFD_CLOEXEC, 0));
  if (!Fd.IsValid())
    return Folder.Handle() < 0 ? EINVAL : errno;
  FBase = std::move(Fd);
  FBasePath = Folder.Path();
  return 0;
}

int TDestinationTree::Open(const QString& Root, bool Create)
{
  Reset(Root);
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
    const QByteArray Name = Prefix.isEmpty() ? QByteArrayLiteral(".") : EncodeFileName(Prefix);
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
  int Node = -1;
  if (const int Error = Walk(FBase.Get(), -1, FRootParts, true, RootFolder, Node)) {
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
  // The folder of the file before, named as before.
  if (FLastFolder && Relative == FLastRelative) {
    Folder.FFd = FLastFolder;
    Folder.FPath = FLastPath;
    Folder.FCloseSilent = FLastCloseSilent;
    Folder.FMade = FLastMade;
    Folder.FNode = FLastNode;
    Folder.FTaken = TrackedNode(FLastNode) ? FTaken : nullptr;
    Folder.FSources = FSources;
    return 0;
  }
  QStringList Parts;
  if (const int Error = SplitBeneath(Relative, Parts))
    return Error;
  // Runs write folder by folder: the folder entered last is reused rather
  // than walked again from the base for every file.
  // The folder's descriptor is shared with the folders handed out: it stays
  // open while any of them lives.
  if (!FLastFolder || Parts != FLastParts) {
    TUniqueFd Fd;
    int Node = -1;
    if (const int Error = OpenFolder(FRootParts + Parts, Create, Fd, Node))
      return Error;
    FLastCloseSilent = EnteredFirst(Fd.Get(), Node);
    FLastMade = MadeNode(Node);
    FLastNode = Node;
    FLastFolder = std::make_shared<const TUniqueFd>(std::move(Fd));
    FLastParts = Parts;
    FLastPath = JoinPath(FRoot, Parts.join(u'/'));
  }
  FLastRelative = Relative;
  Folder.FFd = FLastFolder;
  Folder.FPath = FLastPath;
  Folder.FCloseSilent = FLastCloseSilent;
  Folder.FMade = FLastMade;
  Folder.FNode = FLastNode;
  Folder.FTaken = TrackedNode(FLastNode) ? FTaken : nullptr;
  Folder.FSources = FSources;
  return 0;
}

void TDestinationTree::NeverOver(dev_t Dev, ino_t Ino)
{
  FSources->Add(Dev, Ino);
}

QString TDestinationTree::EnterFailure(const QString& Relative, int Error) const
{
  QStringList Parts;
  if ((Error == ELOOP || Error == ENOTDIR) && SplitRelative(Relative, Parts)) {
    // The root was taken as the user named it, links and all.
    QString Path = FRoot;
    for (const QString& Part : Parts) {
      Path = JoinPath(Path, Part);
      struct stat Info;
      if (lstat(EncodeFileName(Path).constData(), &Info) != 0)
        break;
      if (S_ISLNK(Info.st_mode))
        return FormatSafe(UnitsText("\"%s\" is a symbolic link: nothing is written through it"), {Path});
      if (!S_ISDIR(Info.st_mode))
        return FormatSafe(UnitsText("\"%s\" is not a folder"), {Path});
    }
  }
  return FormatSafe(QStringLiteral("\"%s\": %s"), {JoinPath(FRoot, Relative), SystemErrorText(Error)});
}

int TDestinationTree::OpenFolder(const QStringList& Parts, bool Create, TUniqueFd& Folder, int& Node)
{
  // The deepest folder of the path that is there, in one call from the
  // base; then the rest folder by folder, made where missing. Beneath a
  // folder this tree made, one it never entered is not there yet (unless
  // another writer makes it at the same time, which the walk meets): the
  // look starts from the deepest folder entered.
  qsizetype Have = 0;
  if (!MadeNode(KnownNode(Parts, Have)))
    Have = Parts.size();
  TUniqueFd Found;
  while (Have > 0) {
    const int Error = OpenBeneath(FBase.Get(), Parts.first(Have).join(u'/'), Found);
    if (Error == 0)
      break;
    // A link or a file on the way, or a system that cannot resolve a path
    // this way: the walk tells which and where.
    if (Error != ENOENT || !Create)
      return Walk(FBase.Get(), -1, Parts, Create, Folder, Node);
    --Have;
  }
  int FoundNode = -1;
  for (qsizetype i = 0; i < Have; ++i)
    FoundNode = NodeOf(FoundNode, Parts[i]);
  if (FoundNode >= 0 && FNodes[std::size_t(FoundNode)].Ahead) {
    // Made ahead: the tree's own only if its name leads to the one made.
    TFolderNode& Made = FNodes[std::size_t(FoundNode)];
    struct stat Info;
    Made.Ahead = false;
    if (fstat(Found.Get(), &Info) != 0 || Info.st_dev != Made.Dev || Info.st_ino != Made.Ino)
      Made.Dev = Made.Ino = 0;
    else
      Made.Tracked = FTaken && (TrackedNode(Made.Parent) || TakesNamesAsTheyAre(Found.Get()));
  }
  if (Have == Parts.size()) {
    if (Have == 0 && !(Found = TUniqueFd(fcntl(FBase.Get(), F_DUPFD_CLOEXEC, 0))).IsValid())
      return errno;
    Folder = std::move(Found);
    Node = FoundNode;
    return 0;
  }
  return Walk(Have == 0 ? FBase.Get() : Found.Get(), FoundNode, Parts.mid(Have), Create, Folder, Node);
}

int TDestinationTree::OpenBeneath(int Base, const QString& Relative, TUniqueFd& Folder)
{
  // Every part resolved beneath Base without following a link, as the walk
  // does it one part at a time.
  static std::atomic<bool> Unsupported = false;
  if (Unsupported.load(std::memory_order_relaxed))
    return ENOSYS;
  open_how How{};
  How.flags = FolderFlags;
  How.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
  const QByteArray Name = EncodeFileName(Relative);
  long Fd;
  do
    Fd = syscall(SYS_openat2, Base, Name.constData(), &How, sizeof How);
  while (Fd < 0 && (errno == EINTR || errno == EAGAIN));
  if (Fd >= 0) {
    Folder = TUniqueFd(int(Fd));
    return 0;
  }
  if (errno == ENOSYS || errno == E2BIG)
    Unsupported.store(true, std::memory_order_relaxed);
  return errno;
}

int TDestinationTree::Walk(int From, int FromNode, const QStringList& Parts, bool Create, TUniqueFd& Folder,
                           int& LastNode)
{
  TUniqueFd Current;
  int Node = FromNode;
  for (qsizetype i = 0; i < Parts.size(); ++i) {
    const int Above = i == 0 ? From : Current.Get();
    const QByteArray Name = EncodeFileName(Parts[i]);
    // Beneath a folder this tree made nothing stands yet, unless another
    // writer makes it at the same time: the folder is made at once there.
    const bool InMade = MadeNode(Node);
    bool Made = false;
    int Fd = InMade && Create ? -1 : openat(Above, Name.constData(), FolderFlags);
    if (Fd < 0 && (InMade || errno == ENOENT) && Create) {
      // Another writer may make it at the same time: then it is theirs.
      if (mkdirat(Above, Name.constData(), 0777) == 0)
        Made = true;
      else if (errno != EEXIST)
        return errno;
      Fd = openat(Above, Name.constData(), FolderFlags);
    }
    if (Fd < 0)
      return StepFailure(Above, Name, errno);
    Current = TUniqueFd(Fd);
    const int Parent = Node;
    Node = NodeOf(Node, Parts[i]);
    if (Made) {
      struct stat Info;
      if (fstat(Fd, &Info) != 0)
        return errno;
      TFolderNode& Folder = FNodes[std::size_t(Node)];
      if (Folder.Dev == 0 && Folder.Ino == 0)
        FMade.push_back(Node);
      Folder.Dev = Info.st_dev;
      Folder.Ino = Info.st_ino;
      Folder.Ahead = false;
      // A folder made in one the tree tracks is on the same file system
      // and folds case as that one does, which is not at all.
      Folder.Tracked = FTaken && (TrackedNode(Parent) || TakesNamesAsTheyAre(Fd));
    }
  }
  // Nothing to walk: the folder From itself, with a descriptor of its own.
  if (Parts.isEmpty() && !(Current = TUniqueFd(fcntl(From, F_DUPFD_CLOEXEC, 0))).IsValid())
    return errno;
  Folder = std::move(Current);
  LastNode = Node;
  return 0;
}

TDestNameRules TDestinationTree::NameRules()
{
  TUniqueFd Root;
  struct stat Info;
  if (!FBase.IsValid() || OpenParts(FRootParts, Root) != 0 || fstat(Root.Get(), &Info) != 0)
    return {};
  const auto [It, Added] = FNameRules.try_emplace(Info.st_dev);
  if (Added)
    It->second = DestNameRulesOf(Root.Get());
  return It->second;
}

bool TDestinationTree::EnteredFirst(int Folder, int Node)
{
  // A folder this run made holds no one else's temporary files; one it did
  // not make is swept the first time it is entered.
  struct stat Info;
  dev_t Dev;
  if (MadeNode(Node)) {
    Dev = FNodes[std::size_t(Node)].Dev;
  } else if (fstat(Folder, &Info) == 0) {
    Dev = Info.st_dev;
    if (FSwept.insert({Info.st_dev, Info.st_ino}).second)
      RemoveStaleTemporaries(Folder);
  } else {
    return TTempFile::CloseReportsNothing(Folder);
  }
  // What close reports is a matter of the file system: asked once for each.
  const auto [It, Added] = FSilent.try_emplace(Dev, false);
  if (Added)
    It->second = TTempFile::CloseReportsNothing(Folder);
  return It->second;
}

int TDestinationTree::SplitBeneath(const QString& Relative, QStringList& Parts) const
{
  if (!FBase.IsValid() || !SplitRelative(Relative, Parts))
    return EINVAL;
  return Parts.size() > MaxFolderDepth ? ENAMETOOLONG : 0;
}

int TDestinationTree::KnownNode(const QStringList& Parts, qsizetype& Depth) const
{
  int Node = -1;
  for (Depth = 0; Depth < Parts.size(); ++Depth) {
    const auto It = FNodeIndex.find({Node, Parts[Depth]});
    if (It == FNodeIndex.end())
      break;
    Node = It->second;
  }
  return Node;
}

bool TDestinationTree::TrackedNode(int Node) const
{
  return Node >= 0 && FNodes[std::size_t(Node)].Tracked;
}

bool TDestinationTree::MadeNode(int Node) const
{
  return Node >= 0 && (FNodes[std::size_t(Node)].Dev != 0 || FNodes[std::size_t(Node)].Ino != 0);
}

int TDestinationTree::NodeOf(int Parent, const QString& Name)
{
  const auto [It, Added] = FNodeIndex.try_emplace({Parent, Name}, int(FNodes.size()));
  if (Added)
    FNodes.push_back({Parent, Name});
  return It->second;
}

int TDestinationTree::OpenNode(int Node, TUniqueFd& Folder) const
{
  return OpenParts(NodeParts(Node), Folder);
}

int TDestinationTree::OpenParts(const QStringList& Parts, TUniqueFd& Folder) const
{
  // A link or a file on the way: the walk tells which.
  if (!Parts.isEmpty()) {
    const int Error = OpenBeneath(FBase.Get(), Parts.join(u'/'), Folder);
    if (Error != ENOSYS && Error != ELOOP && Error != ENOTDIR)
      return Error;
  }
  TUniqueFd Current(fcntl(FBase.Get(), F_DUPFD_CLOEXEC, 0));
  if (!Current.IsValid())
    return errno;
  for (const QString& Part : Parts) {
    const QByteArray Name = EncodeFileName(Part);
    const int Fd = openat(Current.Get(), Name.constData(), FolderFlags);
    if (Fd < 0)
      return StepFailure(Current.Get(), Name, errno);
    Current = TUniqueFd(Fd);
  }
  Folder = std::move(Current);
  return 0;
}

bool TDestinationTree::RootMade() const
{
  qsizetype Depth = 0;
  const int Node = KnownNode(FRootParts, Depth);
  return Depth == FRootParts.size() && MadeNode(Node);
}

int TDestinationTree::MakeAhead(const QString& Relative, TFileId& Made) const
{
  QStringList Parts;
  if (const int Error = SplitBeneath(Relative, Parts))
    return Error;
  if (Parts.isEmpty())
    return EINVAL;
  const QByteArray Name = EncodeFileName(Parts.takeLast());
  TUniqueFd Above;
  if (const int Error = OpenParts(FRootParts + Parts, Above))
    return Error;
  struct stat Info;
  if (mkdirat(Above.Get(), Name.constData(), 0777) != 0 ||
      fstatat(Above.Get(), Name.constData(), &Info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno;
  if (!S_ISDIR(Info.st_mode))
    return ENOTDIR;
  Made = {Info.st_dev, Info.st_ino};
  return 0;
}

void TDestinationTree::NoteMadeAhead(const QString& Relative, TFileId Made)
{
  QStringList Parts;
  if (!SplitRelative(Relative, Parts) || Parts.isEmpty())
    return;
  int Node = -1;
  for (const QString& Part : FRootParts + Parts)
    Node = NodeOf(Node, Part);
  if (MadeNode(Node))
    return;
  TFolderNode& Folder = FNodes[std::size_t(Node)];
  Folder.Dev = Made.first;
  Folder.Ino = Made.second;
  Folder.Ahead = true;
  FMade.push_back(Node);
}

int TDestinationTree::OpenExisting(const QString& Relative, TUniqueFd& Folder) const
{
  QStringList Parts;
  if (const int Error = SplitBeneath(Relative, Parts))
    return Error;
  return OpenParts(FRootParts + Parts, Folder);
}

QStringList TDestinationTree::NodeParts(int Node) const
{
  QStringList Names;
  for (int At = Node; At >= 0; At = FNodes[std::size_t(At)].Parent)
    Names.prepend(FNodes[std::size_t(At)].Name);
  return Names;
}

QString TDestinationTree::NodePath(int Node) const
{
  return JoinPath(FBasePath, NodeParts(Node).join(u'/'));
}

void TDestinationTree::NoteFilled(const TDestFolder& Folder)
{
  if (Folder.FNode >= 0 && std::size_t(Folder.FNode) < FNodes.size())
    FNodes[std::size_t(Folder.FNode)].Filled = true;
}

void TDestinationTree::NoteWritten(const TDestFolder& Folder, const QString& Name, const QString& Source)
{
  struct stat Info;
  if (fstatat(Folder.Handle(), EncodeFileName(Name).constData(), &Info, AT_SYMLINK_NOFOLLOW) == 0)
    FWritten.Set(Info.st_dev, Info.st_ino, Source);
}

QString TDestinationTree::WrittenBy(const TDestFolder& Folder, const QString& Name, bool* Absent)
{
  if (Absent)
    *Absent = false;
  if (FWritten.Empty())
    return QString();
  struct stat Info;
  QString Source;
  const int Error = LookUpWritten(Folder, EncodeFileName(Name), Info, Source);
  if (Absent)
    *Absent = Error == ENOENT;
  return Source;
}

bool TDestinationTree::TakeFree(const TDestFolder& Folder, const QString& Name)
{
  // A folder of a run before holds that run's names.
  if (!Folder.FTaken || Folder.FTaken != FTaken || FNodeIndex.count({Folder.FNode, Name}) > 0)
    return false;
  return FTaken->Take(Folder.FNode, EncodeFileName(Name));
}

QString TDestinationTree::WrittenBy(const TDestFolder& Folder, TDestEntry& Target)
{
  struct stat Info;
  QString Source;
  const int Error = LookUpWritten(Folder, Target.Name(), Info, Source);
  if (Error == 0)
    Target.SetFound(Info);
  else if (Error == ENOENT)
    Target.SetFoundAbsent();
  return Source;
}

int TDestinationTree::LookUpWritten(const TDestFolder& Folder, const QByteArray& Native, struct stat& Info,
                                    QString& Source)
{
  if (fstatat(Folder.Handle(), Native.constData(), &Info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno;
  // The name still shows the file that a held one is to replace: what it
  // will be is known once the batch is in place.
  if (BatchReplaces({Info.st_dev, Info.st_ino})) {
    PutBatchInPlace(false);
    if (fstatat(Folder.Handle(), Native.constData(), &Info, AT_SYMLINK_NOFOLLOW) != 0)
      return errno;
  }
  if (!FWritten.Empty())
    (void)FWritten.Find(Info.st_dev, Info.st_ino, Source);
  return 0;
}

QStringList TDestinationTree::CreatedFolders() const
{
  QStringList Result;
  for (const int Node : FMade)
    Result << NodePath(Node);
  return Result;
}

int TDestinationTree::RemoveEmptyFolders()
{
  if (!FBase.IsValid())
    return 0;
  // Folders held open may go now: the next Enter walks from the base again.
  ForgetEntered();
  // The folder of ParentNode, open (see OpenAbove).
  int ParentNode = -2;
  TUniqueFd Parent;
  const auto OpenParent = [&](int Wanted) { return OpenAbove(Wanted, ParentNode, Parent); };
  // A folder is made after the one above it, so going backwards meets the
  // deepest first and a parent only once its children had their turn.
  // A folder that keeps a folder below it holds something: it is not tried.
  int Removed = 0;
  std::vector<int> Kept;
  std::vector<bool> HoldsFolder(FNodes.size());
  const auto Keep = [&](int Node) {
    Kept.push_back(Node);
    if (const int Above = FNodes[std::size_t(Node)].Parent; Above >= 0)
      HoldsFolder[std::size_t(Above)] = true;
  };
  for (std::size_t i = FMade.size(); i-- > 0;) {
    TFolderNode& Made = FNodes[std::size_t(FMade[i])];
    // A note that a file went in holds for this pass.
    if (HoldsFolder[std::size_t(FMade[i])] || std::exchange(Made.Filled, false)) {
      Keep(FMade[i]);
      continue;
    }
    const QByteArray Name = EncodeFileName(Made.Name);
    struct stat Info;
    const bool Ours = OpenParent(Made.Parent) &&
                      fstatat(Parent.Get(), Name.constData(), &Info, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISDIR(Info.st_mode) && Info.st_dev == Made.Dev && Info.st_ino == Made.Ino;
    // Only an empty folder can be removed: one that holds anything stays
    // and is remembered; one that is gone or not ours any more is forgotten.
    if (Ours && unlinkat(Parent.Get(), Name.constData(), AT_REMOVEDIR) != 0) {
      Keep(FMade[i]);
      continue;
    }
    Removed += Ours;
    Made.Dev = 0;
    Made.Ino = 0;
  }
  FMade.assign(Kept.rbegin(), Kept.rend());
  return Removed;
}

bool TDestinationTree::OpenAbove(int Wanted, int& ParentNode, TUniqueFd& Parent) const
{
  // The folder above the one looked at last serves its siblings, and its
  // own folder above is reached by ".." when that is the folder made there
  // (a chain of folders made one in another is then undone without a walk
  // from the base for each).
  if (Wanted == ParentNode && Parent.IsValid())
    return true;
  TUniqueFd Above;
  if (ParentNode >= 0 && Parent.IsValid() && FNodes[std::size_t(ParentNode)].Parent == Wanted) {
    // Taken only when it is the very folder expected: the base, or the
    // folder this tree made there.
    struct stat Expected
    {
    };
    bool Known = false;
    if (Wanted < 0) {
      Known = fstat(FBase.Get(), &Expected) == 0;
    } else if (FNodes[std::size_t(Wanted)].Ino != 0) {
      Expected.st_dev = FNodes[std::size_t(Wanted)].Dev;
      Expected.st_ino = FNodes[std::size_t(Wanted)].Ino;
      Known = true;
    }
    struct stat Info;
    if (Known)
      Above = TUniqueFd(openat(Parent.Get(), "..", FolderFlags));
    if (Above.IsValid() &&
        (fstat(Above.Get(), &Info) != 0 || Info.st_dev != Expected.st_dev || Info.st_ino != Expected.st_ino))
      (void)Above.Close();
  }
  if (!Above.IsValid() && OpenNode(Wanted, Above) != 0) {
    ParentNode = -2;
    (void)Parent.Close();
    return false;
  }
  Parent = std::move(Above);
  ParentNode = Wanted;
  return true;
}

QString StoredPathIn(const TDestinationTree& Dest, const QString& Relative)
{
  return Dest.FNames ? Dest.FNames->StoredPath(Relative) : Relative;
}
