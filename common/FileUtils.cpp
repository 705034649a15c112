/*
 * File helpers for Linux built on POSIX and statx calls. They convert between file times (100 ns
 * ticks since 1601 UTC), timespecs and date-times (days since 1899-12-30). TExtFileStream wraps
 * one descriptor: Read and Write return errno values, and ReadBuffer and WriteBuffer throw
 * EExtFileStreamError. CopyFileWithAttributes reads through such a stream into a TTempFile, then
 * sets times, mode and sync before committing. Attribute queries all go through StatPath and
 * AttributeDataAt, which map the mode to fa bits. Leases and fstatfs tell whether a file is being
 * written and what its file system keeps.
 */
#include "common/FileUtils.h"

#include "common/PathUtils.h"
#include "common/SafeWrite.h"
#include "common/TempFile.h"
#include "common/TextEncoding.h"
#include "common/Translate.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <limits>
#include <memory>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace {

// 86400 seconds times 1000.
constexpr std::int64_t MSecsPerDay = 86400000;

// Date-times count days from 1899-12-30. Before that day the value is
// negative and its fraction still counts forward from midnight: 12:00 on
// 1899-12-29 is -1.5.
const QDate DateTimeBase(1899, 12, 30);

// File times count 100 ns ticks, so one second is 10^7 ticks and one day 864 * 10^9.
constexpr TFileTime TicksPerSecond = 10000000;
constexpr TFileTime TicksPerDay = TicksPerSecond * 86400;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr std::int64_t EpochDelta = 11644473600;
// The largest count of seconds since 1601 that still fits a file time.
constexpr std::int64_t MaxFileSeconds =
    std::int64_t(std::numeric_limits<TFileTime>::max() / TicksPerSecond) - 1;

QByteArray Native(const QString& Path)
{
  return EncodeFileName(Path);
}

// Seconds and Nanoseconds count from 1970; anything before 1601 gives 0. Nanoseconds below 100 are
// dropped: Seconds 0, Nanoseconds 550 gives 11644473600 * 10^7 + 5.
TFileTime FileTimeOf(std::int64_t Seconds, std::int64_t Nanoseconds)
{
  if (Seconds < -EpochDelta)
    return 0;
  return TFileTime(Seconds + EpochDelta) * TicksPerSecond + TFileTime(Nanoseconds) / 100;
}

TFileTime FileTimeOf(const statx_timestamp& Time)
{
  return FileTimeOf(Time.tv_sec, Time.tv_nsec);
}

TFileTime CurrentFileTime()
{
  timespec Now{};
  clock_gettime(CLOCK_REALTIME, &Now);
  // Same formula as FileTimeOf, applied to the realtime clock.
  return TFileTime(Now.tv_sec + EpochDelta) * TicksPerSecond + TFileTime(Now.tv_nsec) / 100;
}

// A time more than one day ahead (clock skew, a broken source) becomes now.
// This also covers every time that has no date-time (after the year 9999).
TFileTime LimitedToNow(TFileTime Time)
{
  const TFileTime Now = CurrentFileTime();
  // Example: a time 25 hours after Now becomes Now; one 23 hours after it is kept.
  return Time > Now + TicksPerDay ? Now : Time;
}

// Path relative to the open folder Folder (AT_FDCWD: the current folder);
// with AT_EMPTY_PATH in Extra, an empty Path stands for the file open on
// Folder.
[[nodiscard]] int StatPath(int Folder, const QString& Path, bool FollowLink, struct statx& Info,
                           int Extra = 0)
{
  // Links are followed unless FollowLink is false; Extra can add AT_EMPTY_PATH for a descriptor
  // stat.
  const int Flags = (FollowLink ? 0 : AT_SYMLINK_NOFOLLOW) | Extra;
  // The birth time is requested but is not always filled; AttributeDataAt checks stx_mask before
  // it uses it.
  if (statx(Folder, Native(Path).constData(), Flags, STATX_BASIC_STATS | STATX_BTIME, &Info) != 0)
    return errno;
  return 0;
}

// A link gets no read-only bit. Any other entry is a directory or archive, plus faReadOnly without
// the owner write bit: a regular file of mode 0444 gives 0x21.
std::uint32_t AttributesOf(mode_t Mode)
{
  if (S_ISLNK(Mode))
    return faSymLink | faArchive;
  std::uint32_t Attr = S_ISDIR(Mode) ? faDirectory : faArchive;
  if (!(Mode & S_IWUSR))
    Attr |= faReadOnly;
  return Attr;
}

// Attributes act on the owner write bit alone.
mode_t ModeWithAttributes(mode_t Mode, std::uint32_t Attr)
{
  // Example: 0644 with faReadOnly gives 0444; 0444 without it gives 0644.
  return (Attr & faReadOnly) ? Mode & ~mode_t(S_IWUSR) : Mode | S_IWUSR;
}

// The message is the translated MsgId with Name as its only argument; Code becomes ErrorCode().
[[noreturn]] void RaiseCopyError(const char* MsgId, const QString& Name, int Code)
{
  throw ECopyError(MsgId, {Name}, Code);
}

} // namespace

TFileTime FileTimeOfTimespec(const timespec& Time)
{
  return FileTimeOf(Time.tv_sec, Time.tv_nsec);
}

timespec TimespecOf(TFileTime Time)
{
  // A zero time maps to UTIME_OMIT, so utimensat and futimens leave that timestamp as it is.
  if (Time == 0)
    return {0, UTIME_OMIT};
  timespec Result{};
  // Inverse of FileTimeOf: 11644473600 * 10^7 + 5 ticks gives tv_sec 0 and tv_nsec 500; times
  // before 1970 give a negative tv_sec.
  Result.tv_sec = time_t(Time / TicksPerSecond) - EpochDelta;
  Result.tv_nsec = long(Time % TicksPerSecond) * 100;
  return Result;
}

void TimesForWritten(timespec (&Times)[2])
{
  // Only an omitted access time next to a set write time is changed; every other pair stays as
  // TimespecOf made it.
  if (Times[0].tv_nsec == UTIME_OMIT && Times[1].tv_nsec != UTIME_OMIT)
    Times[0] = {0, UTIME_NOW};
}

TDateTime EncodeDateTime(QDate Date, std::int64_t MSecs)
{
  const double Days = double(DateTimeBase.daysTo(Date));
  const double Fraction = double(MSecs) / double(MSecsPerDay);
  // Before the base the fraction is subtracted, so that the magnitude grows: 1899-12-29 at 12:00
  // gives -1 - 0.5 = -1.5.
  return Days >= 0 ? Days + Fraction : Days - Fraction;
}

bool DecodeDateTime(TDateTime Value, QDate& Date, std::int64_t& MSecs)
{
  // About 2.9 million days reach the year 9999; anything far beyond is junk.
  if (!(std::fabs(Value) < 1e8))
    return false;
  // trunc rounds toward zero and fabs takes the fraction's size: -1.5 gives day -1 (1899-12-29)
  // and 43200000 ms.
  const double Days = std::trunc(Value);
  MSecs = std::llround(std::fabs(Value - Days) * double(MSecsPerDay));
  Date = DateTimeBase.addDays(std::int64_t(Days));
  // Rounding can reach a whole day (0.9999999999 rounds to 86400000 ms); that becomes midnight of
  // the next day.
  if (MSecs >= MSecsPerDay) {
    MSecs -= MSecsPerDay;
    Date = Date.addDays(1);
  }
  return true;
}

EExtFileStreamError::EExtFileStreamError(const char* MsgId, std::initializer_list<TFormatArg> Args,
                                         int FError)
    : EKeldraError(FormatSafe(UnitsText(MsgId), Args)), FErrorCode(FError)
{
}

TExtFileStream::TExtFileStream(const QString& AFileName, std::uint16_t Mode, std::uint32_t Rights)
{
  // All eight high bits must be set; a Mode with only some of them counts as an open.
  const bool Create = (Mode & fmCreate) == fmCreate;
  unsigned Low = Mode & 0xFF;
  // A Mode of 0xFFFF creates like a low byte of 0x10: bit 0x04 is clear, so an existing file is
  // emptied.
  if (Create && Low == 0xFF)
    Low = 0x10;
  int Flags = O_CLOEXEC;
  bool Valid = Low <= 0x4F;
  if (Create) {
    // Bit 0x04 chooses O_EXCL, which fails with EEXIST on an existing file; otherwise O_TRUNC
    // empties the file.
    Flags |= O_RDWR | O_CREAT | ((Low & 0x04) ? O_EXCL : O_TRUNC);
  } else {
    // Access 3 maps to -1 and marks the mode invalid.
    static const int Access[] = {O_RDONLY, O_WRONLY, O_RDWR, -1};
    Valid = Valid && Access[Low & 3] >= 0;
    Flags |= Access[Low & 3];
  }

  int Fd = -1;
  // An invalid mode skips open and throws with EINVAL.
  int Error = EINVAL;
  if (Valid) {
    // Only the permission and special bits of Rights are passed; the umask still applies to a
    // created file.
    Fd = open(Native(AFileName).constData(), Flags, mode_t(Rights ? Rights & 07777 : 0666));
    Error = errno;
  }
  if (Fd < 0)
    throw EExtFileStreamError(Create ? "Cannot create file \"%s\". %s" : "Cannot open file \"%s\". %s",
                              {ExpandRelativePath(AFileName), SystemErrorText(Error)}, Error);
  FHandle = TUniqueFd(Fd);
  FFileName = AFileName;
}

int TExtFileStream::Read(void* Buffer, std::int64_t Count, std::int64_t& ReadCount)
{
  // ReadCount stays -1 on every failure path.
  ReadCount = -1;
  if (Count < 0)
    return EINVAL;
  ssize_t Got;
  // A read interrupted by a signal is retried; a successful read may return fewer bytes than
  // Count.
  do
    Got = read(FHandle.Get(), Buffer, size_t(Count));
  while (Got < 0 && errno == EINTR);
  if (Got < 0)
    return errno;
  ReadCount = Got;
  return 0;
}

int TExtFileStream::Write(const void* Buffer, std::int64_t Count, std::int64_t& WriteCount)
{
  WriteCount = -1;
  if (Count < 0)
    return EINVAL;
  // WriteAll gives 0 or an errno, so WriteCount is Count only when every byte went out.
  const int Error = WriteAll(FHandle.Get(), Buffer, size_t(Count));
  if (!Error)
    WriteCount = Count;
  return Error;
}

void TExtFileStream::ReadBuffer(void* Buffer, std::int64_t Count)
{
  char* P = static_cast<char*>(Buffer);
  while (Count > 0) {
    std::int64_t Got = 0;
    int Error = Read(P, Count, Got);
    // A read of 0 bytes before Count is reached means the file ended early, reported as ENODATA.
    if (!Error && Got == 0)
      Error = ENODATA;
    if (Error)
      throw EExtFileStreamError("Error reading from \"%s\"", {FFileName}, Error);
    P += Got;
    Count -= Got;
  }
}

void TExtFileStream::WriteBuffer(const void* Buffer, std::int64_t Count)
{
  std::int64_t Written = 0;
  if (const int Error = Write(Buffer, Count, Written))
    throw EExtFileStreamError("Error writing to \"%s\"", {FFileName}, Error);
}

std::int64_t TExtFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin)
{
  static const int Whence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  // TSeekOrigin's enumerators 0 to 2 index SEEK_SET, SEEK_CUR and SEEK_END in that order.
  return lseek(FHandle.Get(), Offset, Whence[Origin]);
}

std::int64_t TExtFileStream::Size() const
{
  struct stat Info;
  return fstat(FHandle.Get(), &Info) == 0 ? std::int64_t(Info.st_size) : -1;
}

bool FileNameFromHandle(int Handle, QString& Name)
{
  Name.clear();
  struct stat Info;
  // A deleted file has no name left; the link would only show "... (deleted)".
  if (Handle < 0 || fstat(Handle, &Info) != 0 || Info.st_nlink == 0)
    return false;
  const QByteArray Link = "/proc/self/fd/" + QByteArray::number(Handle);
  std::vector<char> Buffer(PATH_MAX + 1);
  // readlink writes no terminating NUL. A result that fills the whole buffer may be cut short, so
  // it is rejected.
  const ssize_t Length = readlink(Link.constData(), Buffer.data(), Buffer.size());
  // Pipes and sockets read as "pipe:[...]": only a path names a file.
  if (Length <= 0 || size_t(Length) >= Buffer.size() || Buffer[0] != '/')
    return false;
  // The length is passed explicitly because the buffer holds no NUL.
  Name = DecodeFileName(Buffer.data(), qsizetype(Length));
  return true;
}

bool ReparsePointTarget(const QString& Path, QString& Target)
{
  Target.clear();
  struct stat Info;
  const QByteArray NativePath = Native(Path);
  // lstat checks that Path itself is a link; stat would look at the target.
  if (lstat(NativePath.constData(), &Info) != 0 || !S_ISLNK(Info.st_mode))
    return false;
  // open without O_NOFOLLOW follows the whole chain, so a dangling link fails here. O_PATH opens
  // the final target without reading it.
  const TUniqueFd Fd(open(NativePath.constData(), O_PATH | O_CLOEXEC));
  return Fd.IsValid() && FileNameFromHandle(Fd.Get(), Target);
}

namespace {

int AttributeDataAt(int Folder, const QString& Name, bool FollowLink, TFileAttributeData& Data,
                    unsigned& Mode, int Extra = 0, std::pair<dev_t, ino_t>* Identity = nullptr)
{
  // Data is cleared first, so a failed stat leaves it all zero.
  Data = {};
  struct statx Info;
  if (const int Error = StatPath(Folder, Name, FollowLink, Info, Extra))
    return Error;
  Mode = Info.stx_mode;
  if (Identity)
    *Identity = {makedev(Info.stx_dev_major, Info.stx_dev_minor), ino_t(Info.stx_ino)};
  Data.FileAttributes = AttributesOf(Info.stx_mode);
  Data.CreationTime = (Info.stx_mask & STATX_BTIME) ? FileTimeOf(Info.stx_btime) : 0;
  Data.LastAccessTime = FileTimeOf(Info.stx_atime);
  Data.LastWriteTime = FileTimeOf(Info.stx_mtime);
  // Sizes of links, folders and devices are reported as 0.
  Data.FileSize = S_ISREG(Info.stx_mode) ? Info.stx_size : 0;
  return 0;
}

} // namespace

int GetFileAttributeData(const QString& Path, TFileAttributeData& Data, bool FollowLink)
{
  return GetFileAttributeDataAt(AT_FDCWD, Path, Data, FollowLink);
}

int GetFileAttributeDataAt(int Folder, const QString& Name, TFileAttributeData& Data, bool FollowLink)
{
  unsigned Mode = 0;
  return AttributeDataAt(Folder, Name, FollowLink, Data, Mode);
}

int GetHandleAttributeData(int Handle, TFileAttributeData& Data, unsigned& Mode,
                           std::pair<dev_t, ino_t>* Identity)
{
  // An empty name with AT_EMPTY_PATH stats the descriptor's own file; FollowLink has no effect
  // there.
  return AttributeDataAt(Handle, QString(), false, Data, Mode, AT_EMPTY_PATH, Identity);
}

TFileTime FileLastWriteTime(const QString& Path)
{
  TFileAttributeData Data;
  return GetFileAttributeData(Path, Data, true) == 0 ? Data.LastWriteTime : ZeroFileTime();
}

int SetFileLastWriteTime(const QString& Path, TFileTime Time, bool LimitToNow)
{
  if (LimitToNow)
    Time = LimitedToNow(Time);
  timespec Times[2];
  Times[0].tv_sec = 0;
  Times[0].tv_nsec = UTIME_OMIT;
  // Flags 0 make utimensat follow links; the access time is UTIME_OMIT.
  Times[1] = TimespecOf(Time);
  return utimensat(AT_FDCWD, Native(Path).constData(), Times, 0) == 0 ? 0 : errno;
}

bool TryFileTimeAsDateTime(TFileTime Time, TDateTime& Value)
{
  // Ticks become milliseconds since 1601 (sub-millisecond ticks are dropped); whole days are
  // counted from 1601-01-01.
  const std::int64_t MSecs = std::int64_t(Time / 10000);
  const QDate Date = QDate(1601, 1, 1).addDays(MSecs / MSecsPerDay);
  if (Date.year() > 9999) {
    const QDateTime Now = QDateTime::currentDateTime();
    Value = EncodeDateTime(Now.date(), Now.time().msecsSinceStartOfDay());
    return false;
  }
  // Example: 864 * 10^9 ticks is one day, giving 1601-01-02 at 0 ms.
  Value = EncodeDateTime(Date, MSecs % MSecsPerDay);
  return true;
}

TFileTime DateTimeAsFileTime(TDateTime Value)
{
  QDate Date;
  std::int64_t MSecs = 0;
  if (!DecodeDateTime(Value, Date, MSecs) || Date.year() < 1601 || Date.year() > 9999)
    return ZeroFileTime();
  const std::int64_t Days = QDate(1601, 1, 1).daysTo(Date);
  // Example: 1601-01-02 12:00 gives (86400000 + 43200000) * 10000 = 1296000000000 ticks.
  return TFileTime(Days * MSecsPerDay + MSecs) * 10000;
}

namespace {

// Seconds since 1601 plus the ticks below one second, as a file time.
bool MakeFileTime(std::int64_t Seconds, TFileTime Ticks, TFileTime& Time)
{
  // The upper bound keeps the multiplication below the largest TFileTime; a negative count would
  // lie before 1601.
  if (Seconds < 0 || Seconds > MaxFileSeconds)
    return false;
  Time = TFileTime(Seconds) * TicksPerSecond + Ticks;
  return true;
}

} // namespace

bool UtcFileTimeToLocal(TFileTime Utc, TFileTime& Local)
{
  const time_t Seconds = time_t(Utc / TicksPerSecond) - EpochDelta;
  tm Fields{};
  if (!localtime_r(&Seconds, &Fields))
    return false;
  // tm_gmtoff is the zone's offset at that instant and is added to the seconds since 1601: at
  // +3600, 12:00 UTC becomes 13:00. Sub-second ticks are carried over unchanged.
  return MakeFileTime(std::int64_t(Utc / TicksPerSecond) + Fields.tm_gmtoff, Utc % TicksPerSecond, Local);
}

bool LocalFileTimeToUtc(TFileTime Local, TFileTime& Utc)
{
  const time_t Seconds = time_t(Local / TicksPerSecond) - EpochDelta;
  tm Fields{};
  // gmtime_r splits the local file time into its calendar fields unchanged; mktime then reads
  // those fields as local time.
  if (!gmtime_r(&Seconds, &Fields))
    return false;
  // -1 lets mktime decide whether summer time applies to these fields.
  Fields.tm_isdst = -1;
  errno = 0;
  const time_t Placed = mktime(&Fields);
  // -1 is also a valid result (one second before 1970), so only -1 with errno set counts as a
  // failure.
  if (Placed == time_t(-1) && errno != 0)
    return false;
  return MakeFileTime(std::int64_t(Placed) + EpochDelta, Local % TicksPerSecond, Utc);
}

TFileTime LocalDateTimeToFileTime(TDateTime DateTime)
{
  const TFileTime Local = DateTimeAsFileTime(DateTime);
  TFileTime Utc = 0;
  // DateTimeAsFileTime returns 0 for years outside 1601 to 9999.
  if (Local == 0 || !LocalFileTimeToUtc(Local, Utc))
    return 0;
  return Utc;
}

void CopyFileWithAttributes(const QString& Source, const QString& Dest, int Attr, std::int64_t BufSize)
{
  std::error_code Ignored;
  // An error from equivalent (for example a missing Dest) counts as "not the same", and the copy
  // goes on.
  if (!Source.isEmpty() && !Dest.isEmpty() &&
      std::filesystem::equivalent(Native(Source).toStdString(), Native(Dest).toStdString(), Ignored))
    return;

  struct statx Info;
  // Only a regular file counts: a pipe or a device could block or never end.
  if (Dest.isEmpty() || StatPath(AT_FDCWD, Source, true, Info) != 0 || !S_ISREG(Info.stx_mode))
    RaiseCopyError("File not found: \"%s\"", Source, ENOENT);

  // A BufSize below 1 still gives a one-byte buffer.
  std::vector<char> Buffer(size_t(std::max<std::int64_t>(BufSize, 1)));
  const TFileTime Time = LimitedToNow(FileTimeOf(Info.stx_mtime));
  const std::uint32_t Attributes = Attr < 0 ? AttributesOf(Info.stx_mode) : std::uint32_t(Attr) & 0xFFFF;
  // Only the 0777 bits are kept; setuid, setgid and sticky bits are not copied.
  const mode_t Mode = ModeWithAttributes(Info.stx_mode & 0777, Attributes);

  std::unique_ptr<TExtFileStream> In;
  try {
    // A stream failure is rethrown as ECopyError with the same errno.
    In = std::make_unique<TExtFileStream>(Source, fmOpenRead | fmShareDenyNone);
  } catch (const EExtFileStreamError& E) {
    RaiseCopyError("Error opening \"%s\"", Source, E.ErrorCode());
  }

  // The copy grows in a temporary file in Dest's folder and replaces Dest
  // by rename, so a failure at any step leaves an existing Dest untouched.
  TTempFile Temp;
  if (const int Error = Temp.Create(Native(Dest)))
    RaiseCopyError("Error creating \"%s\"", Dest, Error);
  const int Out = Temp.Fd();

  for (;;) {
    std::int64_t Got = 0;
    // The loop ends at the first read that returns 0 bytes.
    if (const int Error = In->Read(Buffer.data(), std::int64_t(Buffer.size()), Got))
      RaiseCopyError("Error reading from \"%s\"", Source, Error);
    if (Got == 0)
      break;
    if (const int Error = WriteAll(Out, Buffer.data(), size_t(Got)))
      RaiseCopyError("Error writing to \"%s\"", Dest, Error);
  }
  In.reset();

  // The access time is left out here; TimesForWritten then sets it to now next to the source's
  // write time.
  timespec Times[2] = {{0, UTIME_OMIT}, TimespecOf(Time)};
  TimesForWritten(Times);
  if (futimens(Out, Times) != 0)
    RaiseCopyError("Error setting timestamps of \"%s\"", Dest, errno);
  if (fchmod(Out, Mode) != 0)
    RaiseCopyError("Error setting attributes of \"%s\"", Dest, errno);
  // The data must reach the disk before the commit lets the temporary file replace Dest.
  if (fsync(Out) != 0)
    RaiseCopyError("Error writing to \"%s\"", Dest, errno);
  if (const int Error = Temp.Flush())
    RaiseCopyError("Error writing to \"%s\"", Dest, Error);
  if (const int Error = Temp.Commit(true))
    RaiseCopyError("Error creating \"%s\"", Dest, Error);
}

TFileNameProblem ReadableFileProblem(const QString& FileName, int& Error)
{
  Error = 0;
  if (FileName.contains(u'\r') || FileName.contains(u'\n'))
    return fnLineBreak;
  const QByteArray Name = Native(FileName);
  // PATH_MAX includes the terminating NUL, so a name of PATH_MAX bytes is already too long.
  if (Name.size() >= PATH_MAX)
    return fnTooLong;
  struct stat Info;
  // stat follows links, so a link to a regular file is accepted.
  if (::stat(Name.constData(), &Info) != 0) {
    Error = errno;
    return Error == ENAMETOOLONG ? fnTooLong : fnUnusable;
  }
  return S_ISREG(Info.st_mode) ? fnNone : fnNotRegular;
}

bool DirectoryIsEmpty(const QString& Folder)
{
  std::error_code Error;
  const std::filesystem::directory_iterator Entries(Native(Folder).toStdString(), Error);
  // The error_code form does not throw; directory_iterator skips "." and "..", so an end iterator
  // means no entries.
  return Error || Entries == std::filesystem::directory_iterator();
}

int MakeFolderPath(const QString& Folder, mode_t Mode)
{
  QString Path;
  // Each prefix is made from the root in turn: "/a/b" makes "/a" and then "/a/b".
  for (const QString& Part : QDir::cleanPath(Folder).split(u'/', Qt::SkipEmptyParts)) {
    Path += u'/' + Part;
    // EEXIST: made meanwhile, or a file of that name, which stat finds.
    if (::mkdir(Native(Path).constData(), Mode) != 0 && errno != EEXIST)
      return errno;
  }
  struct stat Info;
  // The final stat tells a folder from a file that made mkdir report EEXIST.
  if (::stat(Native(Folder).constData(), &Info) != 0)
    return errno;
  return S_ISDIR(Info.st_mode) ? 0 : ENOTDIR;
}

QString FileDialogFolder(const QString& Folder)
{
  // Only an absolute path that exists or can be made is used.
  if (Folder.startsWith(u'/') && MakeFolderPath(Folder) == 0)
    return Folder;
  return QDir::homePath();
}

TWriterState FileWriterState(int Fd)
{
  // A writer that opens the file while the lease is held breaks it, and the
  // system tells the holder with SIGIO, whose default action would end the
  // program: the lease is given back at once anyway.
  static const bool Ignored = [] {
    struct sigaction Now;
    // The handler is changed only while SIGIO still has its default action, so a handler the
    // program installed is kept. The static initializer runs once per process.
    if (sigaction(SIGIO, nullptr, &Now) == 0 && !(Now.sa_flags & SA_SIGINFO) && Now.sa_handler == SIG_DFL)
      std::signal(SIGIO, SIG_IGN);
    return true;
  }();
  (void)Ignored;
  if (fcntl(Fd, F_SETLEASE, F_RDLCK) == 0) {
    (void)fcntl(Fd, F_SETLEASE, F_UNLCK);
    return wsNone;
  }
  // EAGAIN means a descriptor is open for writing; any other failure (EACCES, EINVAL) gives
  // wsUnknown.
  return errno == EAGAIN ? wsWriting : wsUnknown;
}

namespace {

// The type of the file system of Fd; 0 where it cannot be told.
long FileSystemOf(int Fd)
{
  struct statfs Info;
  // statfs's f_type identifies the file system; the switches below compare it.
  return fstatfs(Fd, &Info) == 0 ? long(Info.f_type) : 0;
}

constexpr long ExfatMagic = 0x2011BAB0;
constexpr long FuseMagic = 0x65735546;
constexpr long CifsMagic = 0xFF534D42;
constexpr long Smb2Magic = 0xFE534D42;

} // namespace

bool InodesLastOn(int Fd)
{
  // An unknown type (0) counts as not keeping inode numbers.
  switch (FileSystemOf(Fd)) {
  case 0:
  case MSDOS_SUPER_MAGIC:
  case ExfatMagic:
  case FuseMagic:
  case CifsMagic:
  case Smb2Magic:
    return false;
  default:
    return true;
  }
}

bool ChangeTimesLastOn(int Fd)
{
  // Unlike InodesLastOn, this switch does not list the SMB types, so they count as keeping change
  // times.
  switch (FileSystemOf(Fd)) {
  case 0:
  case MSDOS_SUPER_MAGIC:
  case ExfatMagic:
  case FuseMagic:
    return false;
  default:
    return true;
  }
}
