/*
 * Reads and changes file properties on a POSIX system: times in several encodings, the read-only
 * attribute, ACLs, extended attributes in the "user." namespace, and whole folder trees. Times are
 * held as TFileTime, 100-nanosecond ticks since 1601 in UTC, and the converters between
 * date-times, DOS times and Unix seconds all pass through it. The setters take a time of 0 to mean
 * that the time is left alone. Extended attributes are walked with FindFirstStream and
 * FindNextStream, which share a name list and a cursor in the record; CopyStreamsWith depends on
 * that cursor to reach each raw name. Deletion works through open folder descriptors and never
 * follows links.
 */
#include "engine/FilePropUtils.h"

#include "common/PathUtils.h"
#include "common/TextEncoding.h"
#include "common/WinShell.h"

#include <QDate>
#include <QFile>

#include <cerrno>
#include <cmath>
#include <ctime>
#include <memory>
#include <type_traits>

#include <acl/libacl.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

constexpr TFileTime TicksPerSecond = 10000000;
constexpr TFileTime TicksPerDay = TicksPerSecond * 86400;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t EpochDelta = 11644473600;
// The date-time value of the Unix epoch: subtracting it and multiplying by 86400 turns a date-time
// into Unix seconds.
constexpr TDateTime UnixDateDelta = 25569;
// 1980-01-01 00:00, the first instant a DOS time can hold.
constexpr TDateTime DosEpochDateTime = 29221;
// Read with the field layout DosTimeToLocalFileTime decodes, this is year field 0, month 1, day 1
// and a zero time of day.
constexpr std::uint32_t DosEpoch = (1u << 21 | 1u << 16);
constexpr std::uint32_t InvalidDosTime = 0xFFFFFFFF;
const char UserNamespace[] = "user.";

QByteArray Native(const QString& Path)
{
  return EncodeFileName(Path);
}

TFileTime CurrentFileTime()
{
  timespec Now{};
  clock_gettime(CLOCK_REALTIME, &Now);
  // Nanoseconds below one second give at most 9999999 ticks, so the fraction never spills into the
  // next second: 999999999 ns becomes 9999999 ticks.
  return TFileTime(Now.tv_sec + EpochDelta) * TicksPerSecond + TFileTime(Now.tv_nsec) / 100;
}

// The calendar fields of a DOS time as a file time counted in local time.
bool DosTimeToLocalFileTime(std::uint32_t DosTime, TFileTime& Local)
{
  // The year comes from bits 25-31 as an offset from 1980, the month from bits 21-24 and the day
  // from bits 16-20; QDate rejects month 0, day 0 and days past the month's end.
  const QDate Date(1980 + int(DosTime >> 25), int(DosTime >> 21) & 15, int(DosTime >> 16) & 31);
  const int Hour = int(DosTime >> 11) & 31;
  const int Minute = int(DosTime >> 5) & 63;
  // The seconds field holds half-seconds, so the values 30 and 31 give 60 and 62 and are refused
  // by the check below.
  const int Second = int(DosTime & 31) * 2;
  if (!Date.isValid() || Hour > 23 || Minute > 59 || Second > 58)
    return false;
  // No zone conversion happens here: the calendar fields are counted as they stand, and callers
  // that need UTC pass the result through LocalFileTimeToUtc.
  const std::int64_t Days = QDate(1601, 1, 1).daysTo(Date);
  Local = TFileTime(Days * 86400 + Hour * 3600 + Minute * 60 + Second) * TicksPerSecond;
  return true;
}

[[nodiscard]] int SetTimes(const QString& Path, TFileTime Access, TFileTime Write, bool FollowLink)
{
  const timespec Times[2] = {TimespecOf(Access), TimespecOf(Write)};
  return utimensat(AT_FDCWD, Native(Path).constData(), Times, FollowLink ? 0 : AT_SYMLINK_NOFOLLOW) == 0
             ? 0
             : errno;
}

// acl_t is a pointer type, so the deleter takes its pointee, and TAcl frees the ACL with acl_free
// on every return path.
struct TAclFree
{
  void operator()(std::remove_pointer_t<acl_t>* Acl) const { acl_free(Acl); }
};
using TAcl = std::unique_ptr<std::remove_pointer_t<acl_t>, TAclFree>;

[[nodiscard]] int CopyAcl(const QByteArray& Source, const QByteArray& Dest, acl_type_t Type)
{
  const TAcl Acl(acl_get_file(Source.constData(), Type));
  if (!Acl)
    return errno;
  return acl_set_file(Dest.constData(), Type, Acl.get()) == 0 ? 0 : errno;
}

// The names of Path's "user." attributes.
[[nodiscard]] int ListStreams(const QByteArray& Path, std::vector<QByteArray>& Names)
{
  Names.clear();
  for (;;) {
    // The first call only asks for the needed size; a size of 0 means there are no attributes and
    // returns success with Names empty.
    const ssize_t Size = llistxattr(Path.constData(), nullptr, 0);
    if (Size <= 0)
      return Size == 0 ? 0 : errno;
    QByteArray List(Size, '\0');
    const ssize_t Got = llistxattr(Path.constData(), List.data(), size_t(List.size()));
    if (Got < 0 && errno == ERANGE)
      continue; // an attribute was added meanwhile
    if (Got < 0)
      return errno;
    // The list ends with a NUL, so split yields a trailing empty name, which the "user." test
    // drops along with the other namespaces.
    for (const QByteArray& Name : List.left(Got).split('\0'))
      if (Name.startsWith(UserNamespace))
        Names.push_back(Name);
    return 0;
  }
}

[[nodiscard]] int ReadStream(const QByteArray& Path, const QByteArray& Name, QByteArray& Value)
{
  for (;;) {
    const ssize_t Size = lgetxattr(Path.constData(), Name.constData(), nullptr, 0);
    if (Size < 0)
      return errno;
    Value.resize(Size);
    const ssize_t Got = lgetxattr(Path.constData(), Name.constData(), Value.data(), size_t(Value.size()));
    if (Got < 0 && errno == ERANGE)
      continue; // the value grew meanwhile
    if (Got < 0)
      return errno;
    Value.truncate(Got);
    return 0;
  }
}

// Read-only folders that are to go get their owner write bit back, so that
// their entries can be deleted.
void MakeWritable(int DirFd)
{
  struct stat Info;
  // Only the owner write bit is added; a failed fchmod is not reported here but shows up later as
  // entries that cannot be deleted.
  if (fstat(DirFd, &Info) == 0 && !(Info.st_mode & S_IWUSR))
    fchmod(DirFd, (Info.st_mode & 07777) | S_IWUSR);
}

// Deletes the entries of the open folder DirFd, counting what could not be
// deleted. Every entry is looked at without following links, and folders are
// opened with O_NOFOLLOW, so a link is only ever removed, never entered.
void DeleteEntries(int DirFd, int& Failures)
{
  std::vector<QByteArray> Names;
  {
    // fdopendir takes over the descriptor it gets and closedir closes it, so a duplicate keeps
    // DirFd open for the *at calls below; a failed duplication hands fdopendir -1 and counts as
    // one failure.
    DIR* Dir = fdopendir(fcntl(DirFd, F_DUPFD_CLOEXEC, 0));
    if (!Dir) {
      ++Failures;
      return;
    }
    // All names are read before any entry is removed, so the deletions cannot disturb the
    // directory stream.
    while (const dirent* Entry = readdir(Dir)) {
      const QByteArray Name(Entry->d_name);
      if (Name != "." && Name != "..")
        Names.push_back(Name);
    }
    closedir(Dir);
  }

  for (const QByteArray& Name : Names) {
    struct stat Info;
    if (fstatat(DirFd, Name.constData(), &Info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT)
        ++Failures;
      continue;
    }
    if (!S_ISDIR(Info.st_mode)) {
      if (unlinkat(DirFd, Name.constData(), 0) != 0 && errno != ENOENT)
        ++Failures;
      continue;
    }
    const TUniqueFd Sub(openat(DirFd, Name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!Sub.IsValid()) {
      ++Failures;
      continue;
    }
    MakeWritable(Sub.Get());
    // The subfolder is removed only when nothing inside it failed, since a folder with entries
    // left in it cannot be removed.
    const int Before = Failures;
    DeleteEntries(Sub.Get(), Failures);
    if (Failures == Before && unlinkat(DirFd, Name.constData(), AT_REMOVEDIR) != 0)
      ++Failures;
  }
}

} // namespace

bool FileTimeToLocalDateTime(TFileTime FileTime, TDateTime& DateTime)
{
  TFileTime Local = 0;
  // A failed zone conversion sets DateTime to 0 as well as returning false.
  if (!UtcFileTimeToLocal(FileTime, Local)) {
    DateTime = 0;
    return false;
  }
  return TryFileTimeAsDateTime(Local, DateTime);
}

TDateTime DosTimeToDateTime(std::uint32_t DosTime)
{
  TFileTime Local = 0;
  TDateTime Result = DosEpochDateTime;
  // A DOS time lies within 1980 to 2107, which a date-time always holds; a
  // failure would have put the current time into Result.
  if (DosTimeToLocalFileTime(DosTime, Local) && !TryFileTimeAsDateTime(Local, Result))
    Result = DosEpochDateTime;
  return Result;
}

std::int64_t DateTimeToUnixSeconds(TDateTime DateTime)
{
  // Before 1899-12-30 the fraction counts forward from the (negative) day.
  const double Days = std::trunc(DateTime);
  // For example, DateTime -1.25 has Days -1 and Linear -1 + 0.25 = -0.75, a quarter of a day after
  // day -1 began.
  const double Linear = DateTime >= 0 ? DateTime : Days + (Days - DateTime);
  const double Seconds = (Linear - UnixDateDelta) * 86400;
  // The negated test also catches NaN, which compares false; NaN and magnitudes of 1e15 seconds or
  // more give 0.
  if (!(std::fabs(Seconds) < 1e15))
    return 0;
  return std::llround(Seconds);
}

TDateTime UnixSecondsToDateTime(std::uint32_t Seconds)
{
  return Seconds / 86400.0 + UnixDateDelta;
}

TFileTime UnixSecondsToFileTime(std::uint32_t Seconds)
{
  // Seconds is promoted to the 64-bit type of EpochDelta before the addition, so even 4294967295
  // does not overflow.
  return TFileTime(Seconds + EpochDelta) * TicksPerSecond;
}

std::int64_t FileTimeToUnix(TFileTime FileTime)
{
  TDateTime Value = 0;
  // A file time that has no date-time gives the current time instead.
  if (!TryFileTimeAsDateTime(FileTime, Value))
    return std::int64_t(std::time(nullptr));
  return DateTimeToUnixSeconds(Value);
}

std::int64_t DosTimeToUnix(std::uint32_t DosTime)
{
  TFileTime Local = 0, Utc = 0;
  // An invalid DOS time or a failed zone conversion gives 0.
  if (!DosTimeToLocalFileTime(DosTime, Local) || !LocalFileTimeToUtc(Local, Utc))
    return 0;
  return FileTimeToUnix(Utc);
}

std::uint32_t FileTimeToDosTime(TFileTime FileTime)
{
  // Sub-second ticks are dropped, and the seconds are broken down in local time, as DOS times are.
  const time_t Seconds = time_t(FileTime / TicksPerSecond) - EpochDelta;
  tm Fields{};
  if (!localtime_r(&Seconds, &Fields))
    return InvalidDosTime;
  const int Year = Fields.tm_year + 1900;
  // Times before 1980 are clamped to DosEpoch; years past 2107, which the 7-bit year field cannot
  // hold, give InvalidDosTime.
  if (Year < 1980)
    return DosEpoch;
  if (Year > 2107)
    return InvalidDosTime;
  // The field stores seconds halved, so 59 is written as 29 and reads back as 58.
  const int Second = Fields.tm_sec > 59 ? 59 : Fields.tm_sec; // a leap second
  return std::uint32_t(Year - 1980) << 25 | std::uint32_t(Fields.tm_mon + 1) << 21 |
         std::uint32_t(Fields.tm_mday) << 16 | std::uint32_t(Fields.tm_hour) << 11 |
         std::uint32_t(Fields.tm_min) << 5 | std::uint32_t(Second / 2);
}

TDateTime FileDateTime(const QString& Path, bool FollowLink)
{
  TFileAttributeData Data;
  TDateTime Result = 0;
  // A failed lookup and a failed conversion both give 0, so 0 cannot tell a missing file from a
  // time that does not convert.
  if (GetFileAttributeData(Path, Data, FollowLink) != 0 ||
      !FileTimeToLocalDateTime(Data.LastWriteTime, Result))
    return 0;
  return Result;
}

TDateTime DirectoryDateTime(const QString& Path)
{
  TFileAttributeData Data;
  TDateTime Result = 0;
  // Links are followed, and anything that is not a folder also gives 0.
  if (GetFileAttributeData(Path, Data, true) != 0 || !(Data.FileAttributes & faDirectory) ||
      !FileTimeToLocalDateTime(Data.LastWriteTime, Result))
    return 0;
  return Result;
}

int SetFileWriteTime(const QString& Path, TDateTime UtcTime)
{
  const TFileTime Time = DateTimeAsFileTime(UtcTime);
  // A result of 0 is taken as a date-time that could not be converted.
  if (Time == 0)
    return EINVAL;
  return SetFileLastWriteTime(Path, Time, false);
}

int SetFileLocalWriteTime(const QString& Path, TFileTime LocalTime, bool FollowLink)
{
  TFileTime Utc = 0;
  if (!LocalFileTimeToUtc(LocalTime, Utc))
    return EINVAL;
  // Access 0 leaves the access time as it is, so only the write time changes.
  return SetTimes(Path, 0, Utc, FollowLink);
}

int SetFileDosTime(const QString& Path, std::uint32_t DosTime, bool FollowLink)
{
  TFileTime Local = 0;
  if (!DosTimeToLocalFileTime(DosTime, Local))
    return EINVAL;
  return SetFileLocalWriteTime(Path, Local, FollowLink);
}

namespace {

// The access and write times SetFileTimes gives: 0 leaves a time alone.
void TimesToSet(const TFileTimestamps& Times, bool CheckTime, bool AllTimes, TFileTime& Access, TFileTime& Write)
{
  const TFileTime Now = CurrentFileTime();
  Access = Times.LastAccessTime;
  Write = Times.LastWriteTime;
  if (!Times.Valid) {
    Access = Write = Now;
  } else if (CheckTime) {
    // Clock skew or a broken source: a time more than a day ahead is not kept.
    // This also covers every time that has no date-time (after the year 9999).
    if (Access > Now + TicksPerDay)
      Access = Now;
    if (Write > Now + TicksPerDay)
      Write = Now;
  }
  // Access is cleared last, so with AllTimes false the access time stays even when the stamps were
  // invalid.
  if (!AllTimes)
    Access = 0;
}

[[nodiscard]] int SetTimesOf(int Fd, TFileTime Access, TFileTime Write)
{
  timespec Times[2] = {TimespecOf(Access), TimespecOf(Write)};
  TimesForWritten(Times);
  return futimens(Fd, Times) == 0 ? 0 : errno;
}

} // namespace

int SetFileTimes(const QString& Path, const TFileTimestamps& Times, bool CheckTime, bool AllTimes,
                 bool FollowLink)
{
  TFileTime Access = 0, Write = 0;
  TimesToSet(Times, CheckTime, AllTimes, Access, Write);
  return SetTimes(Path, Access, Write, FollowLink);
}

int SetFileTimesOf(int Fd, const TFileTimestamps& Times, bool CheckTime, bool AllTimes)
{
  TFileTime Access = 0, Write = 0;
  TimesToSet(Times, CheckTime, AllTimes, Access, Write);
  return SetTimesOf(Fd, Access, Write);
}

int FileAttrOf(int Fd)
{
  struct stat Info;
  if (fstat(Fd, &Info) != 0)
    return -1;
  // Only the directory, archive and read-only bits are produced, and read-only means the owner
  // write bit is missing; a failed fstat gives -1.
  std::uint32_t Attr = S_ISDIR(Info.st_mode) ? faDirectory : faArchive;
  if (!(Info.st_mode & S_IWUSR))
    Attr |= faReadOnly;
  return int(Attr);
}

int SetFileAttrOf(int Fd, std::uint32_t Attr)
{
  struct stat Info;
  if (fstat(Fd, &Info) != 0)
    return errno;
  const mode_t Mode = Info.st_mode & 07777;
  // Only faReadOnly is consulted: when set it clears the owner write bit, when clear it sets it;
  // no chmod is made when the mode would not change.
  const mode_t Wanted = (Attr & faReadOnly) ? Mode & ~mode_t(S_IWUSR) : Mode | S_IWUSR;
  if (Wanted == Mode)
    return 0;
  return fchmod(Fd, Wanted) == 0 ? 0 : errno;
}

int SetFileDosTimeOf(int Fd, std::uint32_t DosTime)
{
  TFileTime Local = 0, Utc = 0;
  if (!DosTimeToLocalFileTime(DosTime, Local) || !LocalFileTimeToUtc(Local, Utc))
    return EINVAL;
  return SetTimesOf(Fd, 0, Utc);
}

int SetFileTimeAttrOf(int Fd, const TSearchRec& SearchRec)
{
  // A failed time step comes back as a positive errno and a failed attribute step negated, so a
  // caller can tell which step failed.
  if (const int Error = SetTimesOf(Fd, 0, SearchRec.FindData.LastWriteTime))
    return Error;
  // The attributes are added, as ChangeFileAttr does: only read-only can be.
  if (SearchRec.Attr & faReadOnly)
    if (const int Error = SetFileAttrOf(Fd, faReadOnly))
      return -Error;
  return 0;
}

int SetFileTimeAttr(const QString& Path, const TSearchRec& SearchRec)
{
  // Same signs as SetFileTimeAttrOf, but here links are followed and the attributes go through
  // ChangeFileAttr.
  if (const int Error = SetTimes(Path, 0, SearchRec.FindData.LastWriteTime, true))
    return Error;
  if (const int Error = ChangeFileAttr(Path, SearchRec.Attr, false, true))
    return -Error;
  return 0;
}

int ChangeFileAttr(const QString& Path, std::uint32_t Attr, bool Clear, bool FollowLink)
{
  TFileAttributeData Data;
  if (const int Error = GetFileAttributeData(Path, Data, FollowLink))
    return Error;
  const std::uint32_t Old = Data.FileAttributes;
  // For example, adding faReadOnly to a file that lacks it changes New, and the owner write bit is
  // then cleared; a change to any other bit reaches the mode test below and ends with 0 and no
  // chmod.
  const std::uint32_t New = Clear ? Old & ~Attr : Old | Attr;
  if (New == Old)
    return 0;

  const QByteArray NativePath = Native(Path);
  const int Flags = FollowLink ? 0 : AT_SYMLINK_NOFOLLOW;
  struct stat Info;
  // The mode is read with the same link rule that fchmodat uses below, so both act on the same
  // entry.
  if (fstatat(AT_FDCWD, NativePath.constData(), &Info, Flags) != 0)
    return errno;
  const mode_t Mode = Info.st_mode & 07777;
  const mode_t Wanted = (New & faReadOnly) ? Mode & ~mode_t(S_IWUSR) : Mode | S_IWUSR;
  if (Wanted == Mode)
    return 0;
  return fchmodat(AT_FDCWD, NativePath.constData(), Wanted, Flags) == 0 ? 0 : errno;
}

std::int64_t FileSizeOf(const QString& Path)
{
  TFileAttributeData Data;
  return GetFileAttributeData(Path, Data, true) == 0 ? std::int64_t(Data.FileSize) : 0;
}

bool IsReparsePoint(const QString& Path)
{
  TFileAttributeData Data;
  return GetFileAttributeData(Path, Data, false) == 0 && (Data.FileAttributes & faSymLink);
}

int CopyFileSecurity(const QString& Source, const QString& Dest)
{
  const QByteArray NativeSource = Native(Source);
  const QByteArray NativeDest = Native(Dest);
  struct stat SourceInfo, DestInfo;
  // The source is looked at through links, the destination is not; a destination that is a link is
  // refused with ELOOP before any ACL or mode is written.
  if (stat(NativeSource.constData(), &SourceInfo) != 0 || lstat(NativeDest.constData(), &DestInfo) != 0)
    return errno;
  if (S_ISLNK(DestInfo.st_mode))
    return ELOOP;

  int Error = CopyAcl(NativeSource, NativeDest, ACL_TYPE_ACCESS);
  // Where the file system has no ACLs, only the nine permission bits are copied; the setuid,
  // setgid and sticky bits are not.
  if (Error == ENOTSUP)
    return chmod(NativeDest.constData(), SourceInfo.st_mode & 0777) == 0 ? 0 : errno;
  // Default ACLs belong only to folders, so they are copied only from folder to folder, and a file
  // system without them is not an error.
  if (Error == 0 && S_ISDIR(SourceInfo.st_mode) && S_ISDIR(DestInfo.st_mode)) {
    Error = CopyAcl(NativeSource, NativeDest, ACL_TYPE_DEFAULT);
    if (Error == ENOTSUP)
      Error = 0;
  }
  return Error;
}

int CopyFileSecurityTo(const QString& Source, int Fd)
{
  const QByteArray NativeSource = Native(Source);
  struct stat SourceInfo;
  if (stat(NativeSource.constData(), &SourceInfo) != 0)
    return errno;
  const TAcl Acl(acl_get_file(NativeSource.constData(), ACL_TYPE_ACCESS));
  // A failure to read the source ACL for any reason but ENOTSUP is returned as it is, with no mode
  // copied.
  int Error = !Acl ? errno : acl_set_fd(Fd, Acl.get()) == 0 ? 0 : errno;
  if (Error == ENOTSUP)
    Error = fchmod(Fd, SourceInfo.st_mode & 0777) == 0 ? 0 : errno;
  return Error;
}

int FindFirstStream(const QString& Path, TWin32FindStream& Rec)
{
  Rec = TWin32FindStream();
  Rec.FindHandle.Path = Native(Path);
  if (const int Error = ListStreams(Rec.FindHandle.Path, Rec.FindHandle.Names)) {
    Rec.FindHandle = TStreamSearch();
    return Error;
  }
  return FindNextStream(Rec);
}

int FindNextStream(TWin32FindStream& Rec)
{
  TStreamSearch& Search = Rec.FindHandle;
  while (Search.Next < Search.Names.size()) {
    const QByteArray& Name = Search.Names[Search.Next++];
    const ssize_t Size = lgetxattr(Search.Path.constData(), Name.constData(), nullptr, 0);
    // ENODATA here means the attribute was removed after the names were listed, so it is skipped
    // rather than reported.
    if (Size < 0 && errno == ENODATA)
      continue; // removed since the list was read
    if (Size < 0)
      return errno;
    Rec.Size = Size;
    Rec.Name = DecodeFileName(Name);
    return 0;
  }
  // ENODATA marks the end of the list, which CopyStreamsWith turns into success.
  return ENODATA;
}

namespace {

// Copies Source's extended attributes through Set (name, value; 0 or an
// errno value).
template <typename TSetter> int CopyStreamsWith(const QString& Source, TSetter Set)
{
  TWin32FindStream Rec;
  int Error = FindFirstStream(Source, Rec);
  while (Error == 0) {
    // The raw name, not the decoded one: attribute names need not be UTF-8.
    const QByteArray& Name = Rec.FindHandle.Names[Rec.FindHandle.Next - 1];
    QByteArray Value;
    Error = ReadStream(Rec.FindHandle.Path, Name, Value);
    if (Error == 0)
      Error = Set(Name, Value);
    // Any other error ends the loop and is returned, and the attributes after it are not copied.
    if (Error == 0 || Error == ENODATA) // ENODATA: removed since the list was read
      Error = FindNextStream(Rec);
  }
  return Error == ENODATA ? 0 : Error;
}

} // namespace

int CopyAlternateStreams(const QString& Source, const QString& Dest)
{
  const QByteArray NativeDest = Native(Dest);
  return CopyStreamsWith(Source, [&](const QByteArray& Name, const QByteArray& Value) {
    return lsetxattr(NativeDest.constData(), Name.constData(), Value.constData(), size_t(Value.size()), 0) != 0
               ? errno
               : 0;
  });
}

int CopyAlternateStreamsTo(const QString& Source, int Fd)
{
  return CopyStreamsWith(Source, [Fd](const QByteArray& Name, const QByteArray& Value) {
    return fsetxattr(Fd, Name.constData(), Value.constData(), size_t(Value.size()), 0) != 0 ? errno : 0;
  });
}

bool FolderHasFiles(const QString& Folder, const QString& Ext)
{
  TSearchRec F;
  // faAnyFile includes folders, so a matching subfolder counts too; the listing is closed when F
  // goes out of scope.
  return FindFirst(DoCompleteFileName(Folder, QStringLiteral("*"), Ext), faAnyFile, F) == 0;
}

bool DeleteFolderTree(const QString& Folder, bool DeleteBase)
{
  QByteArray Base = Native(Folder);
  // A trailing '/' would make lstat see through a link.
  while (Base.size() > 1 && Base.endsWith('/'))
    Base.chop(1);
  struct stat Info;
  // An empty path, a path that does not exist, and a path whose parent is no folder all count as
  // already deleted.
  if (Base.isEmpty() || lstat(Base.constData(), &Info) != 0)
    return Base.isEmpty() || errno == ENOENT || errno == ENOTDIR;
  // A link is never entered: with DeleteBase it is unlinked, otherwise it is left alone and
  // reported as success.
  if (S_ISLNK(Info.st_mode))
    return !DeleteBase || unlink(Base.constData()) == 0;
  // A path that is neither a link nor a folder is left in place and counts as success.
  if (!S_ISDIR(Info.st_mode))
    return true;

  const TUniqueFd Fd(open(Base.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!Fd.IsValid())
    return false;
  // The base folder's write bit is restored only when the base itself is to be removed.
  if (DeleteBase)
    MakeWritable(Fd.Get());
  int Failures = 0;
  DeleteEntries(Fd.Get(), Failures);
  // The base folder is removed only when every entry inside it was deleted.
  if (Failures == 0 && DeleteBase && rmdir(Base.constData()) != 0)
    ++Failures;
  return Failures == 0;
}

int FileOperationCopy(const QString& Source, const QString& Dest, bool Quiet)
{
  return FileOperationRun(Source, Dest, FO_COPY, Quiet ? 0x102694 : 0x2080);
}

int SHFileOperationCopy(const QString& Source, const QString& Dest, const QString& ProgressTitle, bool Quiet)
{
  std::uint32_t Flags = Quiet ? 0x2695 : 0x2081;
  if (!ProgressTitle.isEmpty())
    Flags |= 0x100;
  return FileOperationRun(Source, Dest, FO_COPY, Flags);
}

int ReadDocumentSummary(const QString& /*FileName*/, TFileSummary& Summary)
{
  // The summary is always cleared and success returned, and the file is not read.
  Summary.clear();
  return 0;
}

int WriteDocumentSummary(const QString& /*FileName*/, const TFileSummary& /*Summary*/)
{
  return 0;
}
