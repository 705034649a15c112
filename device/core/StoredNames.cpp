#include "device/core/StoredNames.h"

#include "common/BuConsts.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/TextEncoding.h"
#include "common/UniqueFd.h"
#include "device/core/PortableDeviceUtils.h"
#include "engine/DestinationTree.h"
#include "engine/WriteFileStream.h"

#include <QDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

using Device::TStoredNames;

namespace {

using namespace Qt::StringLiterals;

// No record of names is this large: a larger file is no record.
constexpr qint64 MaxRecordBytes = qint64(64) << 20;

// The first names of a destination's line and of an entry's; an entry's
// kind: a folder, or a file with its suffix after the letter.
const QString DestinationMark = u"D"_s;
const QString EntryMark = u"E"_s;
const QString FolderKind = u"d"_s;
const QChar FileKind = u'f';
// The destination's key in the record in its own folder.
const QString HereKey = u"."_s;

QString KeyOf(const QString& Name, bool FoldsCase)
{
  return FoldsCase ? Name.toCaseFolded() : Name;
}

QString OwnName(const TNameRequest& Entry)
{
  return Entry.Local.Base + Entry.Local.Suffix;
}

bool IsEntryOf(const TStoredName& Noted, const TNameRequest& Entry)
{
  return Noted.Folder == Entry.Folder && Noted.Suffix == Entry.Local.Suffix && Noted.Name == Entry.Name;
}

// The bytes of the file Name in the folder Dir (AT_FDCWD: Name is a path)
// where it is a regular file no larger than a record can be; nothing
// otherwise. A link at its name is not followed.
QByteArray ReadRecord(int Dir, const QString& Name)
{
  const TUniqueFd Fd(
      openat(Dir, EncodeFileName(Name).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat Info;
  if (!Fd.IsValid() || fstat(Fd.Get(), &Info) != 0 || !S_ISREG(Info.st_mode) || Info.st_size > MaxRecordBytes)
    return {};
  QByteArray Bytes(qsizetype(Info.st_size), Qt::Uninitialized);
  qsizetype Have = 0;
  while (Have < Bytes.size()) {
    const ssize_t Got = read(Fd.Get(), Bytes.data() + Have, size_t(Bytes.size() - Have));
    if (Got < 0 && errno == EINTR)
      continue;
    if (Got <= 0)
      break;
    Have += Got;
  }
  Bytes.truncate(Have);
  return Bytes;
}

// The lines of a record, each its names; a line that names nothing is left
// out.
std::vector<QStringList> RecordLines(const QByteArray& Record)
{
  std::vector<QStringList> Lines;
  for (const QByteArray& Line : Record.split('\n'))
    if (QStringList Names = DevicePathNames(QString::fromUtf8(Line)); Names.size() >= 2)
      Lines.push_back(std::move(Names));
  return Lines;
}

bool IsDestinationLine(const QStringList& Names)
{
  return Names.size() == 2 && Names[0] == DestinationMark;
}

// An entry's line: its mark, kind, device name and stored name, then the
// names of its folder below the destination.
QStringList EntryLine(const QString& Folder, const TStoredName& Entry)
{
  QStringList Names{EntryMark, Entry.Folder ? FolderKind : FileKind + Entry.Suffix, Entry.Name, Entry.Stored};
  if (!Folder.isEmpty())
    Names += Folder.split(u'/');
  return Names;
}

bool ReadEntryLine(const QStringList& Names, QString& Folder, TStoredName& Entry)
{
  if (Names.size() < 4 || Names[0] != EntryMark || (Names[1] != FolderKind && Names[1][0] != FileKind))
    return false;
  Entry.Folder = Names[1] == FolderKind;
  Entry.Suffix = Entry.Folder ? QString() : Names[1].mid(1);
  Entry.Name = Names[2];
  Entry.Stored = Names[3];
  Folder = Names.mid(4).join(u'/');
  return true;
}

// Entry's own name, or the first number " (N)" of it, that nothing Taken or
// Present holds and that is no Natural name of another entry.
QString FreeName(const TNameRequest& Entry, const QSet<QString>& Natural, const QSet<QString>& Taken,
                 const TPresentNames& Present, bool FoldsCase)
{
  const auto Free = [&](const QString& Name) {
    const QString Key = KeyOf(Name, FoldsCase);
    return !Taken.contains(Key) && !Present.Keys.contains(Key);
  };
  QString Name = OwnName(Entry);
  for (int N = 2; !Free(Name); ++N) {
    Name = NumberedLocalName(Entry.Local, N);
    if (Natural.contains(KeyOf(Name, FoldsCase)))
      Name = OwnName(Entry); // another entry's own name: the next number
  }
  return Name;
}

} // namespace

std::vector<QString> StoredLocalNames(const std::vector<TNameRequest>& Entries,
                                      const std::vector<TStoredName>& Noted, const TPresentNames& Present,
                                      bool FoldsCase, bool Recorded)
{
  std::vector<QString> Final(Entries.size());
  QSet<QString> Taken = Present.Reserved;
  for (const TStoredName& Entry : Noted)
    Taken.insert(KeyOf(Entry.Stored, FoldsCase));
  // 1. What was noted, each note for one entry and each name once, never a
  // name reserved.
  std::vector<bool> Used(Noted.size(), false);
  QSet<QString> Given = Present.Reserved;
  for (std::size_t I = 0; I < Entries.size(); ++I)
    for (std::size_t N = 0; N < Noted.size(); ++N)
      if (!Used[N] && IsEntryOf(Noted[N], Entries[I])) {
        Used[N] = true;
        if (!Given.contains(KeyOf(Noted[N].Stored, FoldsCase))) {
          Given.insert(KeyOf(Noted[N].Stored, FoldsCase));
          Final[I] = Noted[N].Stored;
        }
        break;
      }
  // 2. The owners of the files of their own names; without a record, a file
  // that another entry's name lands on may be that entry's copy.
  QHash<QString, int> Sharing;
  for (const TNameRequest& Entry : Entries)
    ++Sharing[KeyOf(OwnName(Entry), FoldsCase)];
  for (std::size_t I = 0; I < Entries.size(); ++I) {
    const QString Own = OwnName(Entries[I]);
    const QString Key = KeyOf(Own, FoldsCase);
    if (Final[I].isEmpty() && Entries[I].Local.Base == Entries[I].Name && Present.Exact.contains(Own) &&
        !Taken.contains(Key) && (Recorded || Sharing.value(Key) == 1)) {
      Final[I] = Own;
      Taken.insert(Key);
    }
  }
  // 3. The others, as DistinctLocalNames names them, past what is there.
  QSet<QString> Natural;
  for (const TNameRequest& Entry : Entries)
    Natural.insert(KeyOf(OwnName(Entry), FoldsCase));
  for (std::size_t I = 0; I < Entries.size(); ++I)
    if (Final[I].isEmpty()) {
      Final[I] = FreeName(Entries[I], Natural, Taken, Present, FoldsCase);
      Taken.insert(KeyOf(Final[I], FoldsCase));
    }
  return Final;
}

std::vector<TStoredName> UsableNotes(const std::vector<TStoredName>& Noted, const TDestNameRules& Rules)
{
  const auto Usable = [&Rules](const TStoredName& Note) {
    const QString& Name = Note.Stored;
    if (Name.isEmpty() || Name == u"."_s || Name == u".."_s ||
        std::any_of(Name.cbegin(), Name.cend(),
                    [](QChar C) { return C == u'/' || C.unicode() < 32 || C.unicode() == 127; }))
      return false;
    if (EncodeFileName(Name).size() > MaxEntryNameBytes || ReplaceRefusedChars(Name, Rules) != Name)
      return false;
    return Note.Folder ? Note.Suffix.isEmpty()
                       : Name.size() > Note.Suffix.size() && Name.endsWith(Note.Suffix);
  };
  std::vector<TStoredName> Kept;
  std::copy_if(Noted.cbegin(), Noted.cend(), std::back_inserter(Kept), Usable);
  return Kept;
}

bool NamesNeedRecord(const std::vector<TNameRequest>& Entries, bool FoldsCase)
{
  QSet<QString> Keys;
  Keys.reserve(qsizetype(Entries.size()));
  for (const TNameRequest& Entry : Entries) {
    if (Entry.Local.Base != Entry.Name)
      return true;
    const QString Key = KeyOf(OwnName(Entry), FoldsCase);
    if (Keys.contains(Key))
      return true;
    Keys.insert(Key);
  }
  return false;
}

std::vector<TStoredName> NotedNames(const std::vector<TNameRequest>& Entries,
                                    const std::vector<QString>& Final, const std::vector<TStoredName>& Noted,
                                    const TPresentNames& Present, bool FoldsCase)
{
  QHash<QString, int> Sharing;
  for (const TNameRequest& Entry : Entries)
    ++Sharing[KeyOf(OwnName(Entry), FoldsCase)];
  std::vector<TStoredName> Kept;
  for (std::size_t I = 0; I < Entries.size(); ++I) {
    const TNameRequest& Entry = Entries[I];
    if (Final[I] != Entry.Name + Entry.Local.Suffix || Sharing.value(KeyOf(OwnName(Entry), FoldsCase)) > 1)
      Kept.push_back({Entry.Name, Entry.Local.Suffix, Entry.Folder, Final[I]});
  }
  // A name noted for an entry the device no longer has stays its own while
  // its file is there.
  for (const TStoredName& Before : Noted)
    if (std::none_of(Entries.cbegin(), Entries.cend(),
                     [&](const TNameRequest& Entry) { return IsEntryOf(Before, Entry); }) &&
        Present.Keys.contains(KeyOf(Before.Stored, FoldsCase)))
      Kept.push_back(Before);
  return Kept;
}

// TStoredNames
// ------------

void TStoredNames::Load(int Root, const QString& LegacyFile, const QString& Base)
{
  FKnown = false;
  FChanged = false;
  FFolders.clear();
  ReadLines(RecordLines(ReadRecord(Root, StoredNamesRecord)), HereKey);
  FInRoot = FKnown;
  if (!FKnown) {
    FFolders.clear();
    ReadLines(RecordLines(ReadRecord(AT_FDCWD, LegacyFile)), QDir::cleanPath(Base));
  }
}

void TStoredNames::ReadLines(const std::vector<QStringList>& Lines, const QString& Key)
{
  bool Mine = false;
  for (const QStringList& Names : Lines) {
    if (IsDestinationLine(Names)) {
      Mine = Names[1] == Key;
      FKnown = FKnown || Mine;
      continue;
    }
    QString Folder;
    TStoredName Entry;
    if (Mine && ReadEntryLine(Names, Folder, Entry))
      FFolders[Folder].push_back(std::move(Entry));
  }
}

const std::vector<TStoredName>* TStoredNames::Folder(const QString& Relative) const
{
  const auto Found = FFolders.constFind(Relative);
  return Found != FFolders.cend() ? &*Found : nullptr;
}

void TStoredNames::SetFolder(const QString& Relative, std::vector<TStoredName> Names)
{
  const auto Found = FFolders.find(Relative);
  if (Found == FFolders.end() ? Names.empty() : *Found == Names)
    return;
  FChanged = true;
  if (Names.empty())
    FFolders.erase(Found);
  else
    FFolders.insert(Relative, std::move(Names));
}

int TStoredNames::Save(const TDestFolder& Root)
{
  // A destination whose entries all take their own names gets no record:
  // it holds nothing but the copies.
  if (FInRoot ? !FChanged : FFolders.isEmpty())
    return 0;
  QByteArray Record = DevicePathOf({DestinationMark, HereKey}).toUtf8() + '\n';
  for (auto Folder = FFolders.cbegin(); Folder != FFolders.cend(); ++Folder)
    for (const TStoredName& Entry : *Folder)
      Record += DevicePathOf(EntryLine(Folder.key(), Entry)).toUtf8() + '\n';
  try {
    // The program's own file: replaced also where it was made read-only.
    TWriteFileStream File(Root.Entry(StoredNamesRecord), true, true);
    if (!File.Write(Record.constData(), Record.size()))
      return File.Error();
    if (const int Error = File.Close(true))
      return Error;
    if (const int Error = File.Commit())
      return Error;
  } catch (const EWriteFileStreamError& E) {
    return E.ErrorCode();
  }
  FKnown = true;
  FInRoot = true;
  FChanged = false;
  return 0;
}

QString StoredNamesFile()
{
  QString Folder = SettingsFolder;
  if (Folder.isEmpty()) {
    QString Documents;
    GetSettingsAndDocFolders(Folder, Documents);
  }
  return JoinPath(Folder, u"KeldraDeviceNames.txt"_s);
}
