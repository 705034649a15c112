#include "engine/DestNames.h"

#include "common/TempFile.h"
#include "common/TextEncoding.h"

#include <QByteArray>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace {

using namespace Qt::StringLiterals;

constexpr long ExfatMagic = 0x2011BAB0;
constexpr long NtfsMagic = 0x5346544E;  // the old driver, and ntfs-3g's block device
constexpr long Ntfs3Magic = 0x7366746E; // ntfs3

// Bytes cut to at most Size without splitting a UTF-8 sequence.
QByteArray CutUtf8(const QByteArray& Bytes, qsizetype Size)
{
  if (Bytes.size() <= Size)
    return Bytes;
  while (Size > 0 && (std::uint8_t(Bytes[Size]) & 0xC0) == 0x80)
    --Size;
  return Bytes.left(Size);
}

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

} // namespace

TDestNameRules DestNameRulesOf(int Folder)
{
  struct statfs Info;
  if (fstatfs(Folder, &Info) == 0) {
    const long Type = long(Info.f_type);
    if (Type == MSDOS_SUPER_MAGIC || Type == ExfatMagic || Type == NtfsMagic || Type == Ntfs3Magic)
      return {true, true, true, true};
  }
  TDestNameRules Rules;
  TTempFile Probe;
  if (Probe.CreateAt(Folder, "Keldra-Names", true) != 0)
    return Rules;
  struct stat Found;
  Rules.FoldsCase = fstatat(Folder, Probe.Name().toUpper().constData(), &Found, AT_SYMLINK_NOFOLLOW) == 0;
  // An odd second and a fraction: kept only where times are finer than 2 s.
  const timespec Times[2] = {{0, UTIME_OMIT}, {1000000001, 500000000}};
  struct stat Set;
  Rules.CoarseTimes = futimens(Probe.Fd(), Times) == 0 && fstat(Probe.Fd(), &Set) == 0 &&
                      (Set.st_mtim.tv_sec != Times[1].tv_sec || Set.st_mtim.tv_nsec != Times[1].tv_nsec);
  Rules.FatNames = !TakesName(Folder, "Keldra\\:*?\"<>|");
  Rules.Utf8Only = Rules.FatNames || !TakesName(Folder, "Keldra\xFF");
  return Rules;
}

QString NumberedLocalName(const TLocalName& Name, int N)
{
  const QByteArray Tail = (u" ("_s + QString::number(N) + u')').toUtf8();
  const QByteArray Suffix = Name.Suffix.toUtf8();
  QByteArray Stem = Name.Base.toUtf8();
  QByteArray Extension;
  const qsizetype Dot = Stem.lastIndexOf('.');
  // An extension that leaves no room for a name before it goes with the
  // name.
  if (Dot > 0 && Stem.size() - Dot + Tail.size() + Suffix.size() < MaxEntryNameBytes) {
    Extension = Stem.mid(Dot);
    Stem.truncate(Dot);
  }
  Stem = CutUtf8(Stem, MaxEntryNameBytes - Tail.size() - Extension.size() - Suffix.size());
  return QString::fromUtf8(Stem + Tail + Extension) + Name.Suffix;
}

std::vector<QString> DistinctLocalNames(const std::vector<TLocalName>& Names, bool CaseInsensitive)
{
  // A number is never given a name that another entry has of its own, so
  // no entry loses its name to a later one.
  QSet<QString> Natural;
  for (const TLocalName& Name : Names)
    Natural.insert(KeyOf(Name.Base + Name.Suffix, CaseInsensitive));
  QSet<QString> Taken;
  std::vector<QString> Result;
  Result.reserve(Names.size());
  for (const TLocalName& Name : Names) {
    QString Final = Name.Base + Name.Suffix;
    for (int N = 2; Taken.contains(KeyOf(Final, CaseInsensitive)); ++N) {
      Final = NumberedLocalName(Name, N);
      if (Natural.contains(KeyOf(Final, CaseInsensitive)))
        Final = Name.Base + Name.Suffix; // taken: try the next number
    }
    Taken.insert(KeyOf(Final, CaseInsensitive));
    Result.push_back(Final);
  }
  return Result;
}

// TFoldedNames
// ------------

TFoldedNames::TFoldedNames(std::function<QString(const QString& Name)> SuffixOf) : FSuffixOf(std::move(SuffixOf))
{
}

QString TFoldedNames::NameOf(const QString& Folder, const QString& Name)
{
  auto Known = FFolders.constFind(Folder);
  if (Known == FFolders.cend()) {
    struct TEntry
    {
      QString Name;
      QString Suffix;
      QString Key;
      timespec Made{};
    };
    std::vector<TEntry> Entries;
    if (DIR* Dir = opendir(EncodeFileName(Folder).constData())) {
      while (const dirent* Entry = readdir(Dir)) {
        const QByteArray Native(Entry->d_name);
        if (Native == "." || Native == "..")
          continue;
        TEntry E{DecodeFileName(Native), {}, {}, {}};
        if (Entry->d_type != DT_DIR)
          E.Suffix = FSuffixOf(E.Name);
        E.Key = (E.Name + E.Suffix).toCaseFolded();
        Entries.push_back(std::move(E));
      }
      closedir(Dir);
    }
    // Only the entries that share a name but for case need their age.
    QHash<QString, int> Count;
    for (const TEntry& E : Entries)
      ++Count[E.Key];
    for (TEntry& E : Entries) {
      struct statx Info;
      if (Count.value(E.Key) < 2 ||
          statx(AT_FDCWD, EncodeFileName(Folder + u'/' + E.Name).constData(), AT_SYMLINK_NOFOLLOW,
                STATX_BTIME | STATX_MTIME, &Info) != 0)
        continue;
      const statx_timestamp& T = (Info.stx_mask & STATX_BTIME) ? Info.stx_btime : Info.stx_mtime;
      E.Made = {T.tv_sec, long(T.tv_nsec)};
    }
    std::sort(Entries.begin(), Entries.end(), [](const TEntry& A, const TEntry& B) {
      if (A.Made.tv_sec != B.Made.tv_sec)
        return A.Made.tv_sec < B.Made.tv_sec;
      if (A.Made.tv_nsec != B.Made.tv_nsec)
        return A.Made.tv_nsec < B.Made.tv_nsec;
      return EncodeFileName(A.Name) < EncodeFileName(B.Name);
    });
    std::vector<TLocalName> Local;
    Local.reserve(Entries.size());
    for (const TEntry& E : Entries)
      Local.push_back({E.Name, E.Suffix});
    const std::vector<QString> Distinct = DistinctLocalNames(Local, true);
    QHash<QString, QString> Changed;
    for (std::size_t I = 0; I < Entries.size(); ++I)
      if (Distinct[I] != Entries[I].Name + Entries[I].Suffix)
        Changed.insert(Entries[I].Name, Distinct[I].chopped(Entries[I].Suffix.size()));
    Known = FFolders.insert(Folder, Changed);
  }
  return Known->value(Name, Name);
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
