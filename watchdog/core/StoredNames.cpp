#include "watchdog/core/StoredNames.h"

#include "common/PathUtils.h"

using Watchdog::TStoredNames;

namespace {

using namespace Qt::StringLiterals;

QString Joined(const QString& Folder, const QString& Name)
{
  return Folder.isEmpty() ? Name : Name.isEmpty() ? Folder : Folder + u'/' + Name;
}

} // namespace

TStoredNames::TStoredNames(const TDestNameRules& Rules, std::function<QString(const QString& Name)> SuffixOf,
                           TGivenNames Given, TListFolder ListFolder)
    : FRules(Rules), FListFolder(std::move(ListFolder)), FSources(std::move(SuffixOf), Rules)
{
  // One name of a folder is given to one source name: where a broken record
  // gives it to more, the first by path keeps it and the others get names
  // of their own, which no copy there holds.
  QStringList Paths = Given.keys();
  Paths.sort();
  for (const QString& Path : std::as_const(Paths)) {
    const qsizetype Slash = Path.lastIndexOf(u'/');
    const QString As = Given.value(Path);
    QSet<QString>& Taken = FolderOf(Slash < 0 ? QString() : Path.left(Slash)).Given;
    if (Taken.contains(Key(As)))
      continue;
    Taken.insert(Key(As));
    FGiven.insert(Path, As);
  }
}

QString TStoredNames::ReplacedPath(const QString& Relative, const TDestNameRules& Rules)
{
  if (!Rules.FatNames && !Rules.Utf8Only)
    return Relative;
  QStringList Names = Relative.split(u'/');
  for (QString& Name : Names)
    Name = ReplaceRefusedChars(Name, Rules);
  return Names.join(u'/');
}

QString TStoredNames::PathOf(const QString& Base, const QString& StoredBase, const QString& Path)
{
  QString Parent;
  QString Stored;
  for (const QString& Name : Path.split(u'/')) {
    Stored = Joined(Stored, NameOf(Base, Parent, Joined(StoredBase, Stored), Name));
    Parent = Joined(Parent, Name);
  }
  return Stored;
}

QString TStoredNames::Key(const QString& Name) const
{
  return FRules.FoldsCase ? Name.toCaseFolded() : Name;
}

TStoredNames::TFolder& TStoredNames::FolderOf(const QString& Parent)
{
  return FFolders[Parent];
}

QString TStoredNames::NameOf(const QString& Base, const QString& Parent, const QString& StoredParent,
                             const QString& Name)
{
  const QString Path = Joined(Parent, Name);
  if (const auto Given = FGiven.constFind(Path); Given != FGiven.cend())
    return *Given;
  if (const auto Own = FNatural.constFind(Path); Own != FNatural.cend())
    return *Own;
  // Where names are taken byte for byte, a name taken as it is belongs to
  // its source name alone, unless it was given to another.
  if (!FRules.FoldsCase && ReplaceRefusedChars(Name, FRules) == Name &&
      !FolderOf(Parent).Given.contains(Name))
    return Name;
  GiveNames(Base, Parent, StoredParent, Name);
  return FGiven.value(Path, FNatural.value(Path, Name));
}

void TStoredNames::GiveNames(const QString& Base, const QString& Parent, const QString& StoredParent,
                             const QString& Name)
{
  const QString Source = Parent.isEmpty() ? Base : JoinPath(Base, Parent);
  TFolder& Folder = FolderOf(Parent);
  // The rivals' numbered names are the same but for case: a number found
  // taken for one is not tried again for the next.
  TNumberSearch Numbers(FRules.FoldsCase);
  for (const QString& Rival : FSources.Rivals(Source, Name)) {
    const QString Path = Joined(Parent, Rival);
    if (FGiven.contains(Path) || FNatural.contains(Path))
      continue;
    const QString Suffix = FSources.SuffixOf(Source, Rival);
    const QString Own = ReplaceRefusedChars(Rival, FRules);
    QString Stored = Own;
    // A number that another entry of the folder has as its own name is
    // left to that entry.
    if (!IsFree(Folder, StoredParent, Own, Suffix, Own == Rival))
      Stored =
          Numbers
              .NumberedName({Own, Suffix},
                            [&](const QString& Final) {
                              const QString Numbered = Final.chopped(Suffix.size());
                              return !IsFree(Folder, StoredParent, Numbered, Suffix, false) ||
                                     FSources.KeyOfAnother(Source, FSources.KeyOf(Numbered, Suffix), Rival);
                            })
              .chopped(Suffix.size());
    Folder.Given.insert(Key(Stored));
    if (Stored == Rival)
      FNatural.insert(Path, Stored);
    else {
      FGiven.insert(Path, Stored);
      FAdded.insert(Path, Stored);
    }
  }
}

bool TStoredNames::IsFree(TFolder& Folder, const QString& StoredParent, const QString& Stored,
                          const QString& Suffix, bool Own)
{
  if (Folder.Given.contains(Key(Stored)))
    return false;
  if (!Folder.Listed) {
    for (const QString& Entry : FListFolder(StoredParent))
      Folder.Entries.insert(Key(Entry), Entry);
    Folder.Listed = true;
  }
  const auto Entry = Folder.Entries.constFind(Key(Stored + Suffix));
  return Entry == Folder.Entries.cend() || (Own && *Entry == Stored + Suffix);
}
