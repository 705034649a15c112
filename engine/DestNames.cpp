#include "engine/DestNames.h"

#include "common/FileUtils.h"
#include "common/TempFile.h"
#include "common/TextEncoding.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace {

using namespace Qt::StringLiterals;

constexpr long ExfatMagic = 0x2011BAB0;
constexpr long NtfsMagic = 0x5346544E;  // the old driver, and ntfs-3g's block device
constexpr long Ntfs3Magic = 0x7366746E; // ntfs3

} // namespace

QByteArray CutUtf8(const QByteArray& Bytes, qsizetype Size)
{
  if (Bytes.size() <= Size)
    return Bytes;
  while (Size > 0 && (std::uint8_t(Bytes[Size]) & 0xC0) == 0x80)
    --Size;
  return Bytes.left(Size);
}

namespace {

QString KeyOf(const QString& Name, bool CaseInsensitive)
{
  return CaseInsensitive ? Name.toCaseFolded() : Name;
}

// Whether a named temporary file of Target can be made in Folder.
bool TakesName(int Folder, const QByteArray& Target)
{
  TTempFile Probe;
  return Probe.CreateAt(Folder, Target, true) == 0;
}

bool IsFatRefused(QChar C)
{
  return C.unicode() < 32 || C.unicode() == 127 || QStringView(u"\\:*?\"<>|").contains(C);
}

} // namespace

QString ReplaceRefusedChars(const QString& Name, const TDestNameRules& Rules)
{
  if (!Rules.FatNames && !Rules.Utf8Only)
    return Name;
  QString Result = Name;
  for (qsizetype I = 0; I < Result.size(); ++I) {
    const QChar C = Result[I];
    if (C.isHighSurrogate() && I + 1 < Result.size() && Result[I + 1].isLowSurrogate()) {
      ++I; // a character beyond 16 bits
      continue;
    }
    // What is left of a surrogate stands for a byte that is not UTF-8.
    if ((Rules.FatNames && IsFatRefused(C)) || (Rules.Utf8Only && C.isSurrogate()))
      Result[I] = u'_';
  }
  // Such a file system drops a trailing dot or blank, so that the name would
  // not be the one written.
  if (Rules.FatNames && (Result.endsWith(u'.') || Result.endsWith(u' ')))
    Result.back() = u'_';
  return Result;
}

bool TakesNamesAsTheyAre(int Folder)
{
  struct statfs System;
  if (fstatfs(Folder, &System) != 0)
    return false;
  switch (System.f_type) {
  case EXT4_SUPER_MAGIC:
  case XFS_SUPER_MAGIC:
  case BTRFS_SUPER_MAGIC:
  case TMPFS_MAGIC:
    break;
  default:
    return false;
  }
  int Flags = 0;
  return ioctl(Folder, FS_IOC_GETFLAGS, &Flags) == 0 && (Flags & FS_CASEFOLD_FL) == 0;
}

TDestNameRules DestNameRulesOf(int Folder)
{
  struct statfs Info;
  if (fstatfs(Folder, &Info) == 0) {
    const long Type = long(Info.f_type);
    if (Type == MSDOS_SUPER_MAGIC || Type == ExfatMagic || Type == NtfsMagic || Type == Ntfs3Magic)
      return {true, true, true, true};
  }
  // Such a file system keeps times to the second or finer, which is all a
  // comparison of times asks.
  if (TakesNamesAsTheyAre(Folder))
    return {};
  TDestNameRules Rules;
  TTempFile Probe;
  if (Probe.CreateAt(Folder, "Keldra-Names", true) != 0)
    return Rules;
  struct stat Found;
  Rules.FoldsCase = fstatat(Folder, Probe.Name().toUpper().constData(), &Found, AT_SYMLINK_NOFOLLOW) == 0;
  // An odd second and a fraction: kept only where times are finer than 2 s.
  timespec Times[2] = {{0, UTIME_OMIT}, {1000000001, 500000000}};
  TimesForWritten(Times);
  struct stat Set;
  Rules.CoarseTimes = futimens(Probe.Fd(), Times) == 0 && fstat(Probe.Fd(), &Set) == 0 &&
                      (Set.st_mtim.tv_sec != Times[1].tv_sec || Set.st_mtim.tv_nsec != Times[1].tv_nsec);
  Rules.FatNames = !TakesName(Folder, "Keldra\\:*?\"<>|");
  Rules.Utf8Only = Rules.FatNames || !TakesName(Folder, "Keldra\xFF");
  return Rules;
}

namespace {

// Name.Base with Tail before its extension and Name.Suffix after it, the
// part before the extension cut between two characters so that the whole
// fits 255 bytes. A byte of the name that is no UTF-8 stays that byte.
QString CutLocalName(const TLocalName& Name, const QByteArray& Tail)
{
  const QByteArray Suffix = EncodeFileName(Name.Suffix);
  QByteArray Stem = EncodeFileName(Name.Base);
  QByteArray Extension;
  const qsizetype Dot = Stem.lastIndexOf('.');
  // An extension that leaves no room for a name before it goes with the
  // name.
  if (Dot > 0 && Stem.size() - Dot + Tail.size() + Suffix.size() < MaxEntryNameBytes) {
    Extension = Stem.mid(Dot);
    Stem.truncate(Dot);
  }
  Stem = CutUtf8(Stem, MaxEntryNameBytes - Tail.size() - Extension.size() - Suffix.size());
  return DecodeFileName(Stem + Tail + Extension) + Name.Suffix;
}

} // namespace

QString NumberedLocalName(const TLocalName& Name, int N)
{
  return MarkedLocalName(Name, u" ("_s + QString::number(N) + u')');
}

QString MarkedLocalName(const TLocalName& Name, const QString& Mark)
{
  return CutLocalName(Name, EncodeFileName(Mark));
}

namespace {

// The most bytes " (N)" takes: ten digits of an int and three more.
constexpr int MostNumberBytes = 13;

// Head and Tail of Name's numbered names where no number cuts them: each
// NumberedLocalName(Name, N) is Head + " (N)" + Tail. False where a number
// may cut the name to fit.
bool NumberedParts(const TLocalName& Name, QString& Head, QString& Tail)
{
  const QByteArray Stem = EncodeFileName(Name.Base);
  if (Stem.size() + EncodeFileName(Name.Suffix).size() + MostNumberBytes > MaxEntryNameBytes)
    return false;
  const qsizetype Dot = Stem.lastIndexOf('.');
  Head = Dot > 0 ? DecodeFileName(Stem.left(Dot)) : Name.Base;
  Tail = (Dot > 0 ? DecodeFileName(Stem.mid(Dot)) : QString()) + Name.Suffix;
  return NumberedLocalName(Name, 2) == Head + u" (2)"_s + Tail;
}

} // namespace

QString TNumberSearch::NumberedName(const TLocalName& Name,
                                    const std::function<bool(const QString& Final)>& Taken)
{
  QString Head, Tail, Pattern;
  if (NumberedParts(Name, Head, Tail)) {
    // Names that fold alike before and after the number fold alike with
    // it, whatever the number. The suffix counts on its own: a caller may
    // judge a name by its part before the suffix.
    const QString HeadKey = KeyOf(Head, FCaseInsensitive), TailKey = KeyOf(Tail, FCaseInsensitive);
    if (KeyOf(Head + u" (2)"_s + Tail, FCaseInsensitive) == HeadKey + u" (2)"_s + TailKey)
      Pattern = HeadKey + u'/' + TailKey + u'/' + Name.Suffix; // '/' stands in no name
  }
  if (Pattern.isEmpty()) {
    QString Final;
    for (int N = 2; Taken(Final = NumberedLocalName(Name, N)); ++N) {
    }
    return Final;
  }
  int& Next = FNext[Pattern];
  int N = std::max(Next, 2);
  QString Final;
  while (Taken(Final = Head + u" ("_s + QString::number(N) + u')' + Tail))
    ++N;
  Next = N + 1;
  return Final;
}

bool FitsEntryName(const QString& Name)
{
  // No character takes more than three bytes, a pair of surrogates four.
  return Name.size() * 3 <= MaxEntryNameBytes || EncodeFileName(Name).size() <= MaxEntryNameBytes;
}

QString FittedLocalName(const TLocalName& Name)
{
  const QString Whole = Name.Base + Name.Suffix;
  return FitsEntryName(Whole) ? Whole : CutLocalName(Name, QByteArray());
}

namespace {

// The numbers N that Name holds as " (N)", as NumberedLocalName marks them:
// from 2 on, without a leading zero, of at most nine digits.
std::vector<int> NumberMarks(const QString& Name)
{
  std::vector<int> Numbers;
  for (qsizetype Open = Name.indexOf(u" ("); Open >= 0; Open = Name.indexOf(u" (", Open + 1)) {
    const qsizetype First = Open + 2;
    qsizetype End = First;
    while (End < Name.size() && End - First < 9 && Name[End] >= u'0' && Name[End] <= u'9')
      ++End;
    if (End > First && Name[First] != u'0' && End < Name.size() && Name[End] == u')')
      if (const int N = Name.mid(First, End - First).toInt(); N >= 2)
        Numbers.push_back(N);
  }
  return Numbers;
}

} // namespace

bool IsGivenNameOf(const QString& Stored, const QString& Own, const QString& Suffix)
{
  if (Suffix.isEmpty() || !Stored.endsWith(Suffix) || Stored == Own + Suffix)
    return false;
  const TDestNameRules Fat{.FoldsCase = true, .FatNames = true, .Utf8Only = true};
  const TDestNameRules Utf8{.Utf8Only = true};
  const std::vector<int> Numbers = NumberMarks(Stored);
  for (const QString& Base : {Own, ReplaceRefusedChars(Own, Fat), ReplaceRefusedChars(Own, Utf8)}) {
    if (Stored == FittedLocalName({Base, Suffix}))
      return true;
    for (const int N : Numbers)
      if (Stored == NumberedLocalName({Base, Suffix}, N))
        return true;
  }
  return false;
}

bool MayBeGivenName(const QString& Stored)
{
  // A name cut to fit loses at most the bytes of one character less one.
  return Stored.contains(u'_') || !NumberMarks(Stored).empty() ||
         EncodeFileName(Stored).size() >= MaxEntryNameBytes - 3;
}

std::vector<QString> DistinctLocalNames(const std::vector<TLocalName>& Names, bool CaseInsensitive)
{
  // A number is never given a name that another entry has of its own, so
  // no entry loses its name to a later one.
  QSet<QString> Natural;
  for (const TLocalName& Name : Names)
    Natural.insert(KeyOf(Name.Base + Name.Suffix, CaseInsensitive));
  QSet<QString> Taken;
  const auto IsTaken = [&](const QString& Final) {
    const QString Key = KeyOf(Final, CaseInsensitive);
    return Taken.contains(Key) || Natural.contains(Key);
  };
  TNumberSearch Numbers(CaseInsensitive);
  std::vector<QString> Result;
  Result.reserve(Names.size());
  for (const TLocalName& Name : Names) {
    QString Final = Name.Base + Name.Suffix;
    if (Taken.contains(KeyOf(Final, CaseInsensitive)))
      Final = Numbers.NumberedName(Name, IsTaken);
    Taken.insert(KeyOf(Final, CaseInsensitive));
    Result.push_back(Final);
  }
  return Result;
}

// TStoredFolderNames
// ------------------

TStoredFolderNames::TStoredFolderNames(const TDestNameRules& Rules, std::vector<TLocalName> Names)
    : FRules(Rules)
{
  // The names the destination takes as they are first, so that a file keeps
  // its own name rather than lose it to one that had to be replaced; then
  // the order of their bytes, which no listing changes.
  const auto Changed = [this](const TLocalName& Name) {
    const TLocalName Safe = SafeName(Name.Base, Name.Suffix);
    return Safe.Base != Name.Base;
  };
  std::sort(Names.begin(), Names.end(), [&Changed](const TLocalName& A, const TLocalName& B) {
    const bool ChangedA = Changed(A), ChangedB = Changed(B);
    if (ChangedA != ChangedB)
      return ChangedB;
    return EncodeFileName(A.Base + A.Suffix) < EncodeFileName(B.Base + B.Suffix);
  });
  Names.erase(std::unique(Names.begin(), Names.end(),
                          [](const TLocalName& A, const TLocalName& B) {
                            return A.Base + A.Suffix == B.Base + B.Suffix;
                          }),
              Names.end());
  std::vector<TLocalName> Safe;
  Safe.reserve(Names.size());
  for (const TLocalName& Name : Names) {
    Safe.push_back(SafeName(Name.Base, Name.Suffix));
    FNatural.insert(KeyOf(Safe.back().Base + Name.Suffix));
  }
  const std::vector<QString> Distinct = DistinctLocalNames(Safe, Rules.FoldsCase);
  for (std::size_t I = 0; I < Names.size(); ++I) {
    FStored.insert(Names[I].Base + Names[I].Suffix, Distinct[I]);
    FTaken.insert(KeyOf(Distinct[I]));
  }
}

QString TStoredFolderNames::KeyOf(const QString& Name) const
{
  return FRules.FoldsCase ? Name.toCaseFolded() : Name;
}

TLocalName TStoredFolderNames::SafeName(const QString& Base, const QString& Suffix) const
{
  TLocalName Safe{ReplaceRefusedChars(Base, FRules), Suffix};
  if (!Suffix.isEmpty())
    Safe.Base = FittedLocalName(Safe).chopped(Suffix.size());
  return Safe;
}

QString TStoredFolderNames::NameOf(const QString& Base, const QString& Suffix)
{
  const QString Own = Base + Suffix;
  if (const auto Known = FStored.constFind(Own); Known != FStored.cend())
    return *Known;
  const TLocalName Safe = SafeName(Base, Suffix);
  QString Final = Safe.Base + Suffix;
  for (int N = 2; FTaken.contains(KeyOf(Final)); ++N) {
    Final = NumberedLocalName(Safe, N);
    if (FNatural.contains(KeyOf(Final)))
      Final = Safe.Base + Suffix; // another entry's own: the next number
  }
  FTaken.insert(KeyOf(Final));
  FStored.insert(Own, Final);
  return Final;
}

// TStoredPaths
// ------------

TStoredPaths::TStoredPaths(const TDestNameRules& Rules, TNamesIn NamesIn)
    : FRules(Rules), FNamesIn(std::move(NamesIn))
{
}

QString TStoredPaths::NameOf(const QString& Folder, const QString& Base, const QString& Suffix)
{
  auto Found = FFolders.find(Folder);
  if (Found == FFolders.end())
    Found = FFolders.insert(Folder, TStoredFolderNames(FRules, FNamesIn(Folder)));
  return Found->NameOf(Base, Suffix);
}

QString TStoredPaths::PathOf(const QString& Relative)
{
  QString Folder, Stored;
  for (const QString& Name : Relative.split(u'/', Qt::SkipEmptyParts)) {
    Stored += (Stored.isEmpty() ? QString() : u"/"_s) + NameOf(Folder, Name);
    Folder += (Folder.isEmpty() ? QString() : u"/"_s) + Name;
  }
  return Stored;
}

// TSameNameFiles
// --------------

void TSameNameFiles::Offer(const QString& Name, TFileTime Time, bool Plain)
{
  const int Index = int(FFiles.size());
  FFiles.push_back({Name, Time, Plain});
  if (Name.isEmpty())
    return;
  const auto Found = FKept.constFind(Name);
  if (Found == FKept.cend()) {
    FKept.insert(Name, Index);
    return;
  }
  ++FLeftOut;
  const TFile& Have = FFiles[std::size_t(*Found)];
  if (Time > Have.Time || (Time == Have.Time && Plain && !Have.Plain))
    FKept[Name] = Index;
}

int TSameNameFiles::KeptFor(int Index) const
{
  const int Kept = FKept.value(FFiles[std::size_t(Index)].Name, Index);
  return Kept == Index ? -1 : Kept;
}

namespace {

// Calls Take with the name of every entry of Folder but "." and "..", and
// whether it is a folder; with none where Folder cannot be listed.
template <class TTake> void ListFolder(const QString& Folder, TTake&& Take)
{
  DIR* Dir = opendir(EncodeFileName(Folder).constData());
  if (!Dir)
    return;
  while (const dirent* Entry = readdir(Dir)) {
    const QByteArray Native(Entry->d_name);
    if (Native == "." || Native == "..")
      continue;
    Take(DecodeFileName(Native), Entry->d_type == DT_DIR);
  }
  closedir(Dir);
}

// When the entry Path was made: its birth time where its file system keeps
// one, else its last-write time; zero where it cannot be looked at.
timespec MadeTime(const QString& Path)
{
  struct statx Info;
  if (statx(AT_FDCWD, EncodeFileName(Path).constData(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME,
            &Info) != 0)
    return {};
  const statx_timestamp& T = (Info.stx_mask & STATX_BTIME) ? Info.stx_btime : Info.stx_mtime;
  return {T.tv_sec, long(T.tv_nsec)};
}

} // namespace

// TFoldedNames
// ------------

TFoldedNames::TFoldedNames(std::function<QString(const QString& Name)> SuffixOf, const TDestNameRules& Rules)
    : FSuffixOf(std::move(SuffixOf)), FRules(Rules)
{
}

QString TFoldedNames::KeyOf(const QString& Name, const QString& Suffix) const
{
  const QString Taken = ReplaceRefusedChars(Name, FRules) + Suffix;
  return FRules.FoldsCase ? Taken.toCaseFolded() : Taken;
}

const TFoldedNames::TListing& TFoldedNames::ListingOf(const QString& Folder)
{
  if (const auto Known = FFolders.constFind(Folder); Known != FFolders.cend())
    return *Known;
  struct TAged
  {
    TEntry Entry;
    timespec Made{};
  };
  std::vector<TAged> Entries;
  ListFolder(Folder, [&](QString Name, bool IsDir) {
    TAged E{{std::move(Name), {}, {}}, {}};
    if (!IsDir)
      E.Entry.Suffix = FSuffixOf(E.Entry.Name);
    E.Entry.Key = KeyOf(E.Entry.Name, E.Entry.Suffix);
    Entries.push_back(std::move(E));
  });
  // Only the entries that share a name but for case need their age.
  QHash<QString, int> Count;
  for (const TAged& E : Entries)
    ++Count[E.Entry.Key];
  for (TAged& E : Entries)
    if (Count.value(E.Entry.Key) >= 2)
      E.Made = MadeTime(Folder + u'/' + E.Entry.Name);
  std::sort(Entries.begin(), Entries.end(), [](const TAged& A, const TAged& B) {
    if (A.Made.tv_sec != B.Made.tv_sec)
      return A.Made.tv_sec < B.Made.tv_sec;
    if (A.Made.tv_nsec != B.Made.tv_nsec)
      return A.Made.tv_nsec < B.Made.tv_nsec;
    return EncodeFileName(A.Entry.Name) < EncodeFileName(B.Entry.Name);
  });
  TListing Listing;
  Listing.Entries.reserve(Entries.size());
  std::vector<TLocalName> Local;
  Local.reserve(Entries.size());
  for (TAged& E : Entries) {
    Local.push_back({ReplaceRefusedChars(E.Entry.Name, FRules), E.Entry.Suffix});
    Listing.Entries.push_back(std::move(E.Entry));
  }
  const std::vector<QString> Distinct = DistinctLocalNames(Local, FRules.FoldsCase);
  for (std::size_t I = 0; I < Listing.Entries.size(); ++I) {
    const TEntry& E = Listing.Entries[I];
    if (Distinct[I] != E.Name + E.Suffix)
      Listing.Names.insert(E.Name, Distinct[I].chopped(E.Suffix.size()));
    Listing.Positions.insert(E.Name, qsizetype(I));
    Listing.ByKey[E.Key].append(qsizetype(I));
  }
  return *FFolders.insert(Folder, std::move(Listing));
}

QString TFoldedNames::NameOf(const QString& Folder, const QString& Name)
{
  return ListingOf(Folder).Names.value(Name, Name);
}

QString TFoldedNames::PathOf(const QString& Base, const QString& Path)
{
  QStringList Names = Path.split(u'/');
  QString Folder = Base;
  for (QString& Name : Names) {
    const QString Own = Name;
    Name = NameOf(Folder, Own);
    Folder += u'/' + Own;
  }
  return Names.join(u'/');
}

QString TFoldedNames::SuffixOf(const QString& Folder, const QString& Name)
{
  const TListing& Listing = ListingOf(Folder);
  const auto Found = Listing.Positions.constFind(Name);
  return Found != Listing.Positions.cend() ? Listing.Entries[std::size_t(*Found)].Suffix : FSuffixOf(Name);
}

QStringList TFoldedNames::Rivals(const QString& Folder, const QString& Name)
{
  const QString Key = KeyOf(Name, SuffixOf(Folder, Name));
  const TListing& Listing = ListingOf(Folder);
  QStringList Names;
  bool Own = false;
  for (const qsizetype At : Listing.ByKey.value(Key)) {
    Names.append(Listing.Entries[std::size_t(At)].Name);
    Own = Own || Names.back() == Name;
  }
  if (!Own)
    Names.append(Name);
  return Names;
}

bool TFoldedNames::KeyOfAnother(const QString& Folder, const QString& Key, const QString& Name)
{
  const TListing& Listing = ListingOf(Folder);
  const auto Found = Listing.ByKey.constFind(Key);
  return Found != Listing.ByKey.cend() &&
         (Found->size() > 1 || Listing.Entries[std::size_t(Found->front())].Name != Name);
}
