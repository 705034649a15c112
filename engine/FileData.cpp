#include "engine/FileData.h"

#include "common/TextEncoding.h"

#include <QStringList>

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>

struct TFindHandle
{
  QString Prefix;    // the folder part of the searched path, with its '/'
  QStringList Names; // the matching names, sorted
  qsizetype Next = 0;
  bool WithFolders = false;
};

namespace {

bool HasWildcards(const QString& Mask)
{
  return Mask.contains(u'*') || Mask.contains(u'?');
}

bool SameLetter(QChar A, QChar B)
{
  return A == B || A.toCaseFolded() == B.toCaseFolded();
}

} // namespace

// On a mismatch the last '*' takes one more character, so the match is
// linear in practice.
bool MatchesMask(QStringView Name, QStringView Mask)
{
  if (Mask == u"*.*")
    Mask = u"*";
  qsizetype N = 0, M = 0, StarM = -1, StarN = 0;
  while (N < Name.size()) {
    if (M < Mask.size() && Mask[M] == u'*') {
      StarM = M++;
      StarN = N;
    } else if (M < Mask.size() && (Mask[M] == u'?' || SameLetter(Mask[M], Name[N]))) {
      ++M;
      ++N;
    } else if (StarM >= 0) {
      M = StarM + 1;
      N = ++StarN;
    } else {
      return false;
    }
  }
  while (M < Mask.size() && Mask[M] == u'*')
    ++M;
  return M == Mask.size();
}

namespace {

// Fills F from the entry Path (beneath the open folder Folder, or AT_FDCWD):
// 0, the errno when it cannot be read, ENOENT when it is a folder and folders
// are not wanted.
[[nodiscard]] int TakeEntry(int Folder, const QString& Path, const QString& Name, bool WithFolders,
                            TSearchRec& F)
{
  TFileAttributeData Data;
  if (const int Error = GetFileAttributeDataAt(Folder, Path, Data, false))
    return Error;
  if (!WithFolders && (Data.FileAttributes & faDirectory))
    return ENOENT;
  F.Name = Name;
  F.Size = std::int64_t(Data.FileSize);
  F.Attr = Data.FileAttributes;
  F.FindData = Data;
  F.Error = 0;
  return 0;
}

// TakeEntry for an entry of a listing: one that went away since the listing
// was read is passed over (ENOENT); one that is there but cannot be looked
// at is named with its error (0).
[[nodiscard]] int TakeListed(int Folder, const QString& Path, const QString& Name, bool WithFolders,
                             TSearchRec& F)
{
  const int Error = TakeEntry(Folder, Path, Name, WithFolders, F);
  if (Error == 0 || Error == ENOENT)
    return Error;
  F.Name = Name;
  F.Size = 0;
  F.Attr = 0;
  F.FindData = TFileAttributeData();
  F.Error = Error;
  return 0;
}

// The names of the open folder Dir that match Mask, "." and ".." never, in
// the order FindFirst gives.
QStringList ListedNames(DIR* Dir, const QString& Mask)
{
  QStringList Names;
  while (const dirent* Entry = readdir(Dir)) {
    const QString Name = DecodeFileName(Entry->d_name);
    if (Name != u"." && Name != u".." && MatchesMask(Name, Mask))
      Names << Name;
  }
  // The file system's own order differs between machines and file systems:
  // a sorted listing makes logs, candidate lists and "the first found" the
  // same everywhere.
  std::sort(Names.begin(), Names.end(), [](const QString& A, const QString& B) {
    const int Folded = A.compare(B, Qt::CaseInsensitive);
    return Folded != 0 ? Folded < 0 : A < B;
  });
  return Names;
}

} // namespace

void TFindHandleDeleter::operator()(TFindHandle* Handle) const
{
  delete Handle;
}

void TFileTimestamps::Reset()
{
  *this = TFileTimestamps();
}

void TFileTimestamps::SetTimeStamps(TDateTime CTime, TDateTime MTime)
{
  Valid = true;
  CreationTime = LocalDateTimeToFileTime(CTime);
  LastAccessTime = LocalDateTimeToFileTime(MTime);
  LastWriteTime = LastAccessTime;
}

void TFileStreamData::Reset()
{
  FileStream.reset();
  BufferSize = 0;
}

void TFileData::Reset()
{
  FileName.clear();
  FullPath.clear();
  StreamData.Reset();
  FileSize = 0;
  FileAttr = faArchive;
  TimeStamps.Reset();
}

bool GetFileData(const QString& FileName, TFileData& Data)
{
  TFileAttributeData Found;
  if (GetFileAttributeData(FileName, Found, true) != 0) {
    Data.Reset();
    Data.FileName = FileName.mid(FileName.lastIndexOf(u'/') + 1);
    return false;
  }
  FileDataFrom(FileName, Found, Data);
  return true;
}

void FileDataFrom(const QString& FileName, const TFileAttributeData& Found, TFileData& Data)
{
  Data.Reset();
  Data.FileName = FileName.mid(FileName.lastIndexOf(u'/') + 1);
  TimestampsFromFindData(Data.TimeStamps, Found);
  Data.FileSize = std::int64_t(Found.FileSize);
  Data.FileAttr = Found.FileAttributes;
}

void TimestampsFromFindData(TFileTimestamps& Times, const TFileAttributeData& FindData)
{
  Times.CreationTime = FindData.CreationTime;
  Times.LastAccessTime = FindData.LastAccessTime;
  Times.LastWriteTime = FindData.LastWriteTime;
  Times.Valid = true;
}

int FindFirst(const QString& Path, std::uint32_t Attr, TSearchRec& F)
{
  FindClose(F);
  const QString Prefix = Path.left(Path.lastIndexOf(u'/') + 1);
  const QString Mask = Path.mid(Prefix.size());
  const bool WithFolders = Attr & faDirectory;
  if (Mask.isEmpty())
    return ENOENT;
  if (!HasWildcards(Mask))
    return TakeEntry(AT_FDCWD, Path, Mask, WithFolders, F);

  DIR* Dir = opendir(Prefix.isEmpty() ? "." : EncodeFileName(Prefix).constData());
  if (!Dir)
    return errno;
  auto Handle = std::make_unique<TFindHandle>();
  Handle->Prefix = Prefix;
  Handle->WithFolders = WithFolders;
  Handle->Names = ListedNames(Dir, Mask);
  closedir(Dir);
  F.FindHandle.reset(Handle.release());
  return FindNext(F);
}

int FindNext(TSearchRec& F)
{
  TFindHandle* Handle = F.FindHandle.get();
  if (!Handle)
    return ENOENT;
  while (Handle->Next < Handle->Names.size()) {
    const QString& Name = Handle->Names[Handle->Next++];
    if (TakeListed(AT_FDCWD, Handle->Prefix + Name, Name, Handle->WithFolders, F) == 0)
      return 0;
  }
  F.FindHandle.reset();
  return ENOENT;
}

int ReadFolder(const QString& Folder, std::uint32_t Attr, std::vector<TSearchRec>& Entries)
{
  Entries.clear();
  DIR* Dir = opendir(Folder.isEmpty() ? "." : EncodeFileName(Folder).constData());
  if (!Dir)
    return errno;
  const bool WithFolders = Attr & faDirectory;
  for (const QString& Name : ListedNames(Dir, QStringLiteral("*"))) {
    TSearchRec F;
    if (TakeListed(dirfd(Dir), Name, Name, WithFolders, F) == 0)
      Entries.push_back(std::move(F));
  }
  closedir(Dir);
  return 0;
}

void FindClose(TSearchRec& F)
{
  F.FindHandle.reset();
}
