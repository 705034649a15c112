#include "common/PathUtils.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace {

constexpr QChar Delimiter = u'/';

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

bool IsControl(QChar Ch)
{
  return Ch.unicode() < 32 || Ch.unicode() == 127;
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
  return WithTrailingDelimiter(Dir) + Name;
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
  if (Folder.isEmpty())
    return false;
  return WithTrailingDelimiter(Path).startsWith(WithTrailingDelimiter(Folder));
}

bool SameFolder(const QString& Folder1, const QString& Folder2)
{
  if (Folder1.isEmpty())
    return false;
  return WithTrailingDelimiter(Folder1) == WithTrailingDelimiter(Folder2);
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
    return Path.mid(WithTrailingDelimiter(BaseFolder).size());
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
  const std::filesystem::path Real = std::filesystem::weakly_canonical(
      std::filesystem::path(QFile::encodeName(Absolute).toStdString()), Error);
  // Where the disk cannot tell (no access), the text alone resolves "..".
  QString Result = Error ? QDir::cleanPath(Absolute) : QFile::decodeName(Real.lexically_normal().c_str());
  while (Result.size() > 1 && Result.endsWith(Delimiter))
    Result.chop(1);
  return Result;
}

bool MayClearFolder(const QString& Folder, const QStringList& Kept, const QString& Home)
{
  if (!HasDriveOrRoot(Folder))
    return false;
  const QString Target = ResolvedDiskPath(Folder);
  if (Target == u"/" || (!Home.isEmpty() && SameFolder(Target, ResolvedDiskPath(Home))))
    return false;
  for (const QString& Path : Kept)
    if (!Path.isEmpty() && IsInFolder(Target, ResolvedDiskPath(Path)))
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
    if (QFileInfo(Current).isDir())
      return Current;
    const QString Parent = ParentFolder(Current);
    if (Parent == Current)
      return Default;
    Current = Parent;
  }
}

QString ShortenPathText(const QString& Path, qsizetype MaxLen)
{
  static const QString Ellipsis = QStringLiteral("...");
  if (MaxLen <= 3 || Path.size() <= MaxLen)
    return Path;
  // A delimiter at the very end does not start the last component.
  const qsizetype Last = Path.size() >= 2 ? Path.lastIndexOf(Delimiter, Path.size() - 2) : -1;
  if (Last > 0) {
    const QString Tail = Path.mid(Last);
    // Going back from the last component, the first delimiter that makes the
    // text fit hides the fewest folders.
    for (qsizetype Cut = Last - 1; Cut >= 0; --Cut)
      if (Path[Cut] == Delimiter && Cut + 1 + Ellipsis.size() + Tail.size() <= MaxLen)
        return Path.left(Cut + 1) + Ellipsis + Tail;
  }
  return Ellipsis + Path.right(MaxLen - Ellipsis.size());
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
  Path.clear();
  for (QChar Ch : Name)
    if (IsControl(Ch))
      return false;
  QStringList Parts;
  const QStringView Rest = WithoutWindowsPrefix(Name);
  qsizetype Start = 0;
  while (Start <= Rest.size()) {
    qsizetype End = Start;
    while (End < Rest.size() && !IsNameDelimiter(Rest[End]))
      ++End;
    const QStringView Part = Rest.mid(Start, End - Start);
    if (Part == u"..")
      return false;
    if (!Part.isEmpty() && Part != u".")
      Parts.append(Part.toString());
    Start = End + 1;
  }
  if (Parts.isEmpty())
    return false;
  Path = JoinPath(Folder, Parts.join(Delimiter));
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
