#include "common/PathUtils.h"

#include "common/TextEncoding.h"
#include "common/UniqueFd.h"

#include <QDir>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace {

constexpr QChar Delimiter = u'/';

// Dir without the one delimiter it may end with: what WithTrailingDelimiter
// adds one to.
QStringView BareFolder(const QString& Dir)
{
  return Dir.endsWith(Delimiter) ? QStringView(Dir).chopped(1) : QStringView(Dir);
}

// Index of the '.' that starts the extension, or -1.
qsizetype ExtensionDot(const QString& FileName)
{
  const qsizetype Dot = FileName.lastIndexOf(u'.');
  return Dot > FileName.lastIndexOf(Delimiter) ? Dot : -1;
}

QString WithoutLeadingDot(const QString& Ext)
{
  return Ext.startsWith(u'.') ? Ext.mid(1) : Ext;
}

QString AddExtension(const QString& FileName, const QString& Ext)
{
  QString Result = FileName;
  if (Result.endsWith(u'.'))
    Result.chop(1);
  if (!Ext.startsWith(u'.'))
    Result += u'.';
  return Result + Ext;
}

bool IsForbiddenInFileName(QChar Ch)
{
  static const QStringView Forbidden = u"\"*/:<>?\\|";
  return Ch.unicode() < 32 || Forbidden.contains(Ch);
}

bool IsNameDelimiter(QChar Ch)
{
  return Ch == u'/' || Ch == u'\\';
}

bool IsAsciiLetter(QChar Ch)
{
  return (Ch >= u'A' && Ch <= u'Z') || (Ch >= u'a' && Ch <= u'z');
}

// Name without a Windows drive or UNC server and share in front. What is left
// may still begin with a delimiter; that root is dropped with the empty parts.
QStringView WithoutWindowsPrefix(QStringView Name)
{
  if (Name.startsWith(u"\\\\")) {
    Name = Name.mid(2);
    for (int Skipped = 0; Skipped < 2; ++Skipped) {
      while (!Name.isEmpty() && IsNameDelimiter(Name.front()))
        Name = Name.mid(1);
      qsizetype End = 0;
      while (End < Name.size() && !IsNameDelimiter(Name[End]))
        ++End;
      Name = Name.mid(End);
    }
    return Name;
  }
  if (Name.size() >= 2 && IsAsciiLetter(Name[0]) && Name[1] == u':' &&
      (Name.size() == 2 || IsNameDelimiter(Name[2])))
    return Name.mid(2);
  return Name;
}

// A mount as /proc/self/mountinfo tells it.
struct TMount
{
  std::uint64_t Id = 0;
  dev_t Dev = 0;
  std::string Root;  // the folder of its file system that it shows
  std::string Point; // where it shows it
};

// A field of mountinfo with its escapes ("\040" for a blank) undone.
std::string Unescaped(const std::string& Field)
{
  std::string Result;
  for (std::size_t I = 0; I < Field.size(); ++I) {
    const auto Octal = [&](std::size_t At) { return At < Field.size() && Field[At] >= '0' && Field[At] <= '7'; };
    if (Field[I] == '\\' && Octal(I + 1) && Octal(I + 2) && Octal(I + 3)) {
      Result += char(((Field[I + 1] - '0') << 6) | ((Field[I + 2] - '0') << 3) | (Field[I + 3] - '0'));
      I += 3;
    } else {
      Result += Field[I];
    }
  }
  return Result;
}

std::vector<TMount> ReadMounts()
{
  std::vector<TMount> Mounts;
  std::ifstream File("/proc/self/mountinfo");
  std::string Line;
  while (std::getline(File, Line)) {
    // ID PARENT MAJOR:MINOR ROOT POINT ...
    std::vector<std::string> Fields;
    for (std::size_t At = 0; At < Line.size() && Fields.size() < 5;) {
      const std::size_t End = std::min(Line.find(' ', At), Line.size());
      Fields.push_back(Line.substr(At, End - At));
      At = End + 1;
    }
    unsigned Major = 0, Minor = 0;
    if (Fields.size() < 5 || std::sscanf(Fields[2].c_str(), "%u:%u", &Major, &Minor) != 2)
      continue;
    Mounts.push_back({std::strtoull(Fields[0].c_str(), nullptr, 10), makedev(Major, Minor), Unescaped(Fields[3]), Unescaped(Fields[4])});
  }
  return Mounts;
}

// The folder of the file system above the top of the mount Id, where that
// top is a folder inside its file system (a bind mount of a subfolder),
// reached through another mount of the same file system that shows it; an
// invalid descriptor where there is none. Dev: the top's device as stat
// gives it.
TUniqueFd FileSystemParent(const std::vector<TMount>& Mounts, std::uint64_t Id, dev_t Dev)
{
  const auto Mount = std::find_if(Mounts.begin(), Mounts.end(), [Id](const TMount& M) { return M.Id == Id; });
  if (Mount == Mounts.end() || Mount->Root == "/")
    return TUniqueFd();
  const std::size_t Slash = Mount->Root.rfind('/');
  const std::string Parent = Slash == 0 || Slash == std::string::npos ? "/" : Mount->Root.substr(0, Slash);
  for (const TMount& Other : Mounts) {
    if (Other.Dev != Mount->Dev)
      continue;
    std::string Path;
    if (Other.Root == "/")
      Path = Other.Point + Parent;
    else if (Parent == Other.Root || Parent.starts_with(Other.Root + '/'))
      Path = Other.Point + Parent.substr(Other.Root.size());
    else
      continue;
    TUniqueFd Fd(open(Path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    // Something mounted over the folder would hide it.
    struct stat Info;
    if (Fd.IsValid() && fstat(Fd.Get(), &Info) == 0 && Info.st_dev == Dev)
      return Fd;
  }
  return TUniqueFd();
}

} // namespace

QString WithTrailingDelimiter(const QString& Dir)
{
  if (Dir.isEmpty() || Dir.endsWith(Delimiter))
    return Dir;
  return Dir + Delimiter;
}

QString JoinPath(const QString& Dir, const QString& Name)
{
  if (Name.isEmpty())
    return Dir;
  if (Dir.isEmpty())
    return Name;
  const bool Between = !Dir.endsWith(Delimiter);
  QString Path;
  Path.reserve(Dir.size() + (Between ? 1 : 0) + Name.size());
  Path += Dir;
  if (Between)
    Path += Delimiter;
  Path += Name;
  return Path;
}

QString ExtensionOf(const QString& FileName)
{
  const qsizetype Dot = ExtensionDot(FileName);
  return Dot < 0 ? QString() : FileName.mid(Dot + 1);
}

QString StripExtension(const QString& FileName)
{
  const qsizetype Dot = ExtensionDot(FileName);
  return Dot < 0 ? FileName : FileName.left(Dot);
}

QString ReplaceExtension(const QString& FileName, const QString& Ext)
{
  if (FileName.isEmpty())
    return FileName;
  const QString Stripped = StripExtension(FileName);
  const QString Bare = WithoutLeadingDot(Ext);
  return Bare.isEmpty() ? Stripped : Stripped + u'.' + Bare;
}

QString AdjustExtension(const QString& FileName, const QString& Ext, int Mode)
{
  if (FileName.isEmpty() || Ext.isEmpty())
    return FileName;
  switch (Mode) {
  case 0:
    if (ExtensionOf(FileName).compare(Ext, Qt::CaseInsensitive) == 0)
      return FileName;
    return AddExtension(FileName, Ext);
  case 1:
    return ReplaceExtension(FileName, Ext);
  default:
    return AddExtension(FileName, Ext);
  }
}

QString DoCompleteFileName(const QString& DefaultDir, const QString& FileName, const QString& DefaultExt)
{
  const QString Ext = WithoutLeadingDot(DefaultExt);
  QString Name = FileName;
  if (!Name.contains(u'.') && !Ext.isEmpty())
    Name += u'.' + Ext;
  if (Name.startsWith(Delimiter) || DefaultDir.isEmpty())
    return Name;
  return WithTrailingDelimiter(DefaultDir) + Name;
}

QString CompleteFileName(const QString& DefaultDir, const QString& FileName, const QString& DefaultExt)
{
  return DoCompleteFileName(DefaultDir, FileName, DefaultExt);
}

QString ParentFolder(const QString& Path)
{
  QString Text = Path;
  if (Text.size() > 1 && Text.endsWith(Delimiter))
    Text.chop(1);
  const qsizetype Last = Text.lastIndexOf(Delimiter);
  if (Last < 0)
    return Text;
  if (Last == 0)
    return QString(Delimiter);
  return Text.left(Last);
}

bool IsInFolder(const QString& Folder, const QString& Path)
{
  if (Folder.isEmpty() || Path.isEmpty())
    return false;
  // Path and a delimiter start with Folder and a delimiter.
  const QStringView Inside = BareFolder(Path);
  const QStringView Outside = BareFolder(Folder);
  return Inside.startsWith(Outside) &&
         (Inside.size() == Outside.size() || Inside[Outside.size()] == Delimiter);
}

bool SameFolder(const QString& Folder1, const QString& Folder2)
{
  if (Folder1.isEmpty() || Folder2.isEmpty())
    return false;
  return BareFolder(Folder1) == BareFolder(Folder2);
}

bool HasDriveOrRoot(const QString& Path)
{
  return Path.startsWith(Delimiter);
}

QString MakeRelativePath(const QString& BaseFolder, const QString& Path)
{
  if ((BaseFolder.isEmpty() && Path.isEmpty()) || SameFolder(BaseFolder, Path))
    return QString();
  if (IsInFolder(BaseFolder, Path))
    return Path.mid(BareFolder(BaseFolder).size() + 1);
  return Path;
}

QString MakeAbsolutePath(const QString& BaseFolder, const QString& Path)
{
  if (HasDriveOrRoot(Path))
    return Path;
  return WithTrailingDelimiter(BaseFolder) + Path;
}

QString ExpandRelativePath(const QString& Path)
{
  if (Path.isEmpty() || HasDriveOrRoot(Path))
    return Path;
  return ExpandPathFromBase(QDir::currentPath(), Path);
}

QString ResolvedDiskPath(const QString& Path)
{
  if (Path.isEmpty())
    return Path;
  const QString Absolute = ExpandRelativePath(Path);
  std::error_code Error;
  const std::filesystem::path Real =
      std::filesystem::weakly_canonical(std::filesystem::path(EncodeFileName(Absolute).toStdString()), Error);
  // Where the disk cannot tell (no access), the text alone resolves "..".
  QString Result = Error ? QDir::cleanPath(Absolute) : DecodeFileName(Real.lexically_normal().c_str());
  while (Result.size() > 1 && Result.endsWith(Delimiter))
    Result.chop(1);
  return Result;
}

bool LiesInFolderOnDisk(const QString& Folder, const QString& Path)
{
  struct stat Wanted;
  if (Folder.isEmpty() || Path.isEmpty() ||
      stat(EncodeFileName(ExpandRelativePath(Folder)).constData(), &Wanted) != 0 || !S_ISDIR(Wanted.st_mode))
    return false;
  // The nearest folder of Path that is there, as Path resolves.
  QString Existing = ResolvedDiskPath(Path);
  TUniqueFd Start;
  while (!(Start = TUniqueFd(open(EncodeFileName(Existing).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)))
              .IsValid()) {
    const QString Parent = ParentFolder(Existing);
    if (Parent == Existing)
      return false;
    Existing = Parent;
  }
  // Every folder above it, by "..", and, where a mount shows a folder inside
  // its file system, the folders above that one in the file system too.
  std::vector<TUniqueFd> Pending;
  Pending.push_back(std::move(Start));
  std::set<std::pair<dev_t, std::uint64_t>> Seen;
  std::optional<std::vector<TMount>> Mounts;
  while (!Pending.empty()) {
    TUniqueFd Current = std::move(Pending.back());
    Pending.pop_back();
    for (;;) {
      struct statx Info;
      if (statx(Current.Get(), "", AT_EMPTY_PATH, STATX_INO | STATX_MNT_ID, &Info) != 0)
        break;
      const dev_t Dev = makedev(Info.stx_dev_major, Info.stx_dev_minor);
      if (Dev == Wanted.st_dev && Info.stx_ino == Wanted.st_ino)
        return true;
      // '/' is its own "..".
      if (!Seen.insert({Dev, Info.stx_ino}).second)
        break;
      if ((Info.stx_attributes_mask & Info.stx_attributes & STATX_ATTR_MOUNT_ROOT) &&
          (Info.stx_mask & STATX_MNT_ID)) {
        if (!Mounts)
          Mounts = ReadMounts();
        if (TUniqueFd Above = FileSystemParent(*Mounts, Info.stx_mnt_id, Dev); Above.IsValid())
          Pending.push_back(std::move(Above));
      }
      TUniqueFd Parent(openat(Current.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
      if (!Parent.IsValid())
        break;
      Current = std::move(Parent);
    }
  }
  return false;
}

bool MayClearFolder(const QString& Folder, const QStringList& Kept, const QString& Home)
{
  if (!HasDriveOrRoot(Folder))
    return false;
  const QString Target = ResolvedDiskPath(Folder);
  if (Target == u"/" || (!Home.isEmpty() && SameFolder(Target, ResolvedDiskPath(Home))))
    return false;
  for (const QString& Path : Kept)
    if (!Path.isEmpty() && (IsInFolder(Target, ResolvedDiskPath(Path)) || LiesInFolderOnDisk(Target, Path)))
      return false;
  return true;
}

QString NearestExistingFolder(const QString& Folder, const QString& Default)
{
  if (!HasDriveOrRoot(Folder))
    return Default;
  // ParentFolder shortens every absolute text until it reaches '/', which is
  // its own parent, so the walk ends.
  QString Current = Folder;
  for (;;) {
    if (struct stat Info; stat(EncodeFileName(Current).constData(), &Info) == 0 && S_ISDIR(Info.st_mode))
      return Current;
    const QString Parent = ParentFolder(Current);
    if (Parent == Current)
      return Default;
    Current = Parent;
  }
}

QString HideMiddleFolders(const QString& Path, const std::function<bool(const QString&)>& Fits)
{
  static const QString Ellipsis = QStringLiteral("...");
  // A delimiter at the very end does not start the last component.
  const qsizetype Last = Path.size() >= 2 ? Path.lastIndexOf(Delimiter, Path.size() - 2) : -1;
  if (Last <= 0)
    return QString();
  const QString Tail = Path.mid(Last);
  // Going back from the last component, the first delimiter that makes the
  // text fit hides the fewest folders.
  for (qsizetype Cut = Last - 1; Cut >= 0; --Cut)
    if (Path[Cut] == Delimiter) {
      QString Shortened = Path.left(Cut + 1) + Ellipsis + Tail;
      if (Fits(Shortened))
        return Shortened;
    }
  return QString();
}

QString ShortenPathText(const QString& Path, qsizetype MaxLen)
{
  static const QString Ellipsis = QStringLiteral("...");
  if (MaxLen <= 3 || Path.size() <= MaxLen)
    return Path;
  const QString Shown = HideMiddleFolders(Path, [MaxLen](const QString& Text) { return Text.size() <= MaxLen; });
  return !Shown.isEmpty() ? Shown : Ellipsis + Path.right(MaxLen - Ellipsis.size());
}

bool IsValidFileName(const QString& Name)
{
  for (QChar Ch : Name)
    if (IsForbiddenInFileName(Ch))
      return false;
  return true;
}

QString MakeValidFileName(const QString& Name, QChar Ch)
{
  QString Result = Name;
  for (QChar& C : Result)
    if (IsForbiddenInFileName(C))
      C = Ch;
  return Result;
}

bool IsRealDirEntry(const QString& Name)
{
  return Name != u"." && Name != u"..";
}

bool IsRealDirEntryEx(const QString& Name, QStringView Excluded)
{
  return IsRealDirEntry(Name) && (Name.isEmpty() || !Excluded.contains(Name.front()));
}

bool ConfineToFolder(const QString& Folder, const QString& Name, QString& Path)
{
  TNameRefusal Why;
  return ConfineToFolder(Folder, Name, Path, Why);
}

bool ConfineToFolder(const QString& Folder, const QString& Name, QString& Path, TNameRefusal& Why)
{
  Path.clear();
  // No name of a file holds a NUL; a system call would end the name there.
  Why = nrNul;
  if (Name.contains(QChar(0)))
    return false;
  // Folder and the name's parts, one delimiter before each part; empty
  // parts and "." dropped.
  QString Joined;
  Joined.reserve(Folder.size() + 1 + Name.size());
  Joined += Folder;
  bool Any = false;
  const QStringView Rest = WithoutWindowsPrefix(Name);
  qsizetype Start = 0;
  while (Start <= Rest.size()) {
    qsizetype End = Start;
    while (End < Rest.size() && !IsNameDelimiter(Rest[End]))
      ++End;
    const QStringView Part = Rest.mid(Start, End - Start);
    Why = nrParent;
    if (Part == u"..")
      return false;
    if (!Part.isEmpty() && Part != u".") {
      if (!Joined.isEmpty() && !Joined.endsWith(Delimiter))
        Joined += Delimiter;
      Joined += Part;
      Any = true;
    }
    Start = End + 1;
  }
  Why = Any ? nrNone : nrNothing;
  if (!Any)
    return false;
  Path = std::move(Joined);
  return true;
}

QString SlashesToBackslashes(const QString& Path)
{
  return QString(Path).replace(Delimiter, u'\\');
}

QString PathWithoutDrive(const QString& Path)
{
  qsizetype Start = 0;
  while (Start < Path.size() && Path[Start] == Delimiter)
    ++Start;
  return Path.mid(Start);
}

namespace {

// Path with empty and "." parts dropped and each ".." taking back the part
// before it. ".." above '/' stays at '/'; a relative path keeps the ".." that
// climb above its start, and one that resolves to nothing is ".".
QString ResolveDots(const QString& Path)
{
  const bool Absolute = Path.startsWith(Delimiter);
  QStringList Parts;
  for (const QString& Part : Path.split(Delimiter, Qt::SkipEmptyParts)) {
    if (Part == u".")
      continue;
    if (Part == u"..") {
      if (!Parts.isEmpty() && Parts.last() != u"..") {
        Parts.removeLast();
        continue;
      }
      if (Absolute)
        continue;
    }
    Parts.append(Part);
  }
  const QString Joined = Parts.join(Delimiter);
  if (Absolute)
    return Delimiter + Joined;
  return Joined.isEmpty() ? QStringLiteral(".") : Joined;
}

} // namespace

QString ExpandPathFromBase(const QString& BaseFolder, const QString& Path)
{
  if (HasDriveOrRoot(Path))
    return Path;
  const QString Joined = WithTrailingDelimiter(BaseFolder) + Path;
  if (Joined.isEmpty())
    return Joined;
  const QString Resolved = ResolveDots(Joined);
  return Joined.endsWith(Delimiter) ? WithTrailingDelimiter(Resolved) : Resolved;
}

QString CommonPathPrefix(const QString& Path1, const QString& Path2)
{
  const QString First = WithTrailingDelimiter(Path1);
  const QString Second = WithTrailingDelimiter(Path2);
  // Within the equal leading part a delimiter stands at the same place in
  // both texts, so the last one there ends the last common folder.
  qsizetype End = 0;
  for (qsizetype I = 0; I < std::min(First.size(), Second.size()) && First[I] == Second[I]; ++I)
    if (First[I] == Delimiter)
      End = I + 1;
  return First.left(End);
}
