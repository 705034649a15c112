#pragma once

#include "common/BuConsts.h"
#include "common/Exceptions.h"
#include "common/ExtSysUtils.h"
#include "common/UniqueFd.h"

#include <QDate>
#include <QString>

#include <cstdint>
#include <ctime>
#include <initializer_list>
#include <utility>
#include <sys/types.h>

// File streams that report failures with the full file name and the errno,
// and the file helpers built on them. Error codes are errno values (0 =
// success). Paths are POSIX paths; links are followed where a routine says so.

// A file error: the message names the file, ErrorCode is the errno.
class EExtFileStreamError : public EKeldraError
{
public:
  EExtFileStreamError(QString Msg, int FError) : EKeldraError(std::move(Msg)), FErrorCode(FError) {}
  // The message is the translated MsgId formatted with Args (FormatSafe).
  EExtFileStreamError(const char* MsgId, std::initializer_list<TFormatArg> Args, int FError);
  [[nodiscard]] int ErrorCode() const noexcept { return FErrorCode; }

private:
  int FErrorCode;
};

// Raised by CopyFileWithAttributes only, so callers can tell copy failures
// from other errors by the class.
class ECopyError : public EExtFileStreamError
{
  using EExtFileStreamError::EExtFileStreamError;
};

enum TSeekOrigin
{
  soBeginning,
  soCurrent,
  soEnd
};

// Stream modes (16 bits). Opening an existing file: bits 0-1 the access (0
// read, 1 write, 2 both), bits 4-6 the sharing (0x00-0x40; accepted, without
// effect on Linux). Creating: high byte 0xFF, opened for reading and writing;
// bit 0x04 of the low byte fails when the file exists, otherwise an existing
// file is emptied. An access of 3, or a low byte above 0x4F other than 0xFF,
// fails with EINVAL.
constexpr std::uint16_t fmCreate = 0xFF00;
constexpr std::uint16_t fmOpenRead = 0x0000;
constexpr std::uint16_t fmOpenWrite = 0x0001;
constexpr std::uint16_t fmOpenReadWrite = 0x0002;
constexpr std::uint16_t fmShareDenyNone = 0x0040;

// A file stream over a descriptor opened with O_CLOEXEC.
class TExtFileStream
{
public:
  // Opens or creates AFileName by Mode. Rights are the permission bits of a
  // created file before the umask; 0 gives 0666. Raises EExtFileStreamError
  // with the errno and "Cannot open file "<full path>". <SystemErrorText>", or
  // "Cannot create file ..." in create mode.
  TExtFileStream(const QString& AFileName, std::uint16_t Mode, std::uint32_t Rights = 0);
  TExtFileStream(const TExtFileStream&) = delete;
  TExtFileStream& operator=(const TExtFileStream&) = delete;
  ~TExtFileStream() = default;

  // The name as given to the constructor.
  const QString& FileName() const { return FFileName; }
  int Handle() const { return FHandle.Get(); }

  // Reads up to Count bytes. Result 0 with ReadCount the bytes read (0 at the
  // end of the file), or the errno with ReadCount -1. Never raises.
  [[nodiscard]] int Read(void* Buffer, std::int64_t Count, std::int64_t& ReadCount);
  // Writes all Count bytes (short writes are continued). Result 0 with
  // WriteCount = Count, or the errno with WriteCount -1. Never raises.
  [[nodiscard]] int Write(const void* Buffer, std::int64_t Count, std::int64_t& WriteCount);
  // Exactly Count bytes, or EExtFileStreamError "Error reading from ..." with
  // the errno (ENODATA when the file ends first).
  void ReadBuffer(void* Buffer, std::int64_t Count);
  // All Count bytes, or EExtFileStreamError "Error writing to ..." with the errno.
  void WriteBuffer(const void* Buffer, std::int64_t Count);
  // The new position, or -1 on failure.
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin);
  // The file size, or -1 on failure.
  std::int64_t Size() const;

private:
  TUniqueFd FHandle;
  QString FFileName;
};

// 100 ns intervals since 1601-01-01 00:00 UTC.
using TFileTime = std::uint64_t;

constexpr TFileTime ZeroFileTime()
{
  return 0;
}

// The time of the system's file calls; a zero time leaves the file's time as
// it is (UTIME_OMIT).
timespec TimespecOf(TFileTime Time);
// The access and write times for futimens of a file being written, from
// TimespecOf's: a write time set alone takes "now" as the access time rather
// than leaving it alone. File systems on the older FUSE library drop a
// change of the write time that comes without one of the access time, and a
// file just written was read or written now anyway.
void TimesForWritten(timespec (&Times)[2]);
// The file time of a time the system's file calls gave (stat's st_mtim); 0
// before 1601.
TFileTime FileTimeOfTimespec(const timespec& Time);

// Attribute bits derived from a file's mode.
constexpr std::uint32_t faReadOnly = 0x01;  // the owner has no write bit
constexpr std::uint32_t faDirectory = 0x10; // a directory
constexpr std::uint32_t faArchive = 0x20;   // anything that is not a directory
constexpr std::uint32_t faSymLink = 0x400;  // a symbolic link (only when not followed)

// What GetFileAttributeData reports. CreationTime is the birth time where the
// file system records one, else 0; FileSize is 0 for anything but a regular file.
struct TFileAttributeData
{
  std::uint32_t FileAttributes = 0;
  TFileTime CreationTime = 0;
  TFileTime LastAccessTime = 0;
  TFileTime LastWriteTime = 0;
  std::uint64_t FileSize = 0;
};

// Name is the path of the file open on descriptor Handle, from /proc/self/fd.
// False (Name empty) when the descriptor is not open, names no file system
// object (a pipe, a socket) or names a file that has been deleted.
[[nodiscard]] bool FileNameFromHandle(int Handle, QString& Name);

// When Path is a symbolic link that resolves, Target is the absolute path of
// its final target (every link on the way followed) and the result true.
// False (Target empty) for anything else, dangling links included.
[[nodiscard]] bool ReparsePointTarget(const QString& Path, QString& Target);

// Fills Data for Path, following links when FollowLink is true. 0 or the errno.
[[nodiscard]] int GetFileAttributeData(const QString& Path, TFileAttributeData& Data, bool FollowLink);
// The same for the entry Name of the open folder Folder, reached through its
// descriptor: no folder on a path is looked up again.
[[nodiscard]] int GetFileAttributeDataAt(int Folder, const QString& Name, TFileAttributeData& Data,
                                         bool FollowLink);
// The same for the file open on descriptor Handle, and its type and
// permission bits (st_mode) in Mode; its identity (device and inode) in
// Identity, when given.
[[nodiscard]] int GetHandleAttributeData(int Handle, TFileAttributeData& Data, unsigned& Mode,
                                         std::pair<dev_t, ino_t>* Identity = nullptr);

// The last-write time of Path, links followed; ZeroFileTime() when unreadable.
TFileTime FileLastWriteTime(const QString& Path);

// Sets the last-write time of Path (links followed), leaving the access time
// alone. With LimitToNow a time more than one day after the current time is
// replaced by the current time. 0 or the errno.
[[nodiscard]] int SetFileLastWriteTime(const QString& Path, TFileTime Time, bool LimitToNow);

// The date-time of the calendar day Date at MSecs milliseconds after its
// midnight. Days count from 1899-12-30; before that day the value is negative
// and its fraction still counts forward from midnight (12:00 on 1899-12-29 is
// -1.5).
TDateTime EncodeDateTime(QDate Date, std::int64_t MSecs);

// Value split into its calendar day and the milliseconds after midnight;
// false for a value that is no date-time (NaN, or far beyond the year 9999).
bool DecodeDateTime(TDateTime Value, QDate& Date, std::int64_t& MSecs);

// Time as a date-time with the same calendar fields (no zone shift), to the
// millisecond (the rest is dropped). Fails for times after the year 9999:
// Value is then the current local date-time and the result false.
[[nodiscard]] bool TryFileTimeAsDateTime(TFileTime Time, TDateTime& Value);

// The calendar fields of Value (to the millisecond) as a file time, no zone
// shift. A date-time outside the years 1601 to 9999 gives ZeroFileTime().
TFileTime DateTimeAsFileTime(TDateTime Value);

// Between UTC and local time (the process's time zone), for file times. A
// local time is the file time that has the local calendar fields; local
// fields are placed by mktime, so an hour that a change to summer time skips
// or repeats is resolved as mktime resolves it. False when the zone cannot
// place the time or the result does not fit a file time.
[[nodiscard]] bool UtcFileTimeToLocal(TFileTime Utc, TFileTime& Local);
[[nodiscard]] bool LocalFileTimeToUtc(TFileTime Local, TFileTime& Utc);

// A local date-time as a UTC file time; 0 for a date-time outside the years
// 1601 to 9999 or one that local time cannot place.
TFileTime LocalDateTimeToFileTime(TDateTime DateTime);

// Copies Source to Dest with Source's last-write time (limited as with
// LimitToNow) and attributes: Attr's low 16 bits, or Source's own attributes
// (links followed) when Attr is negative. Dest gets Source's permission bits
// with the owner write bit set by faReadOnly. The data goes through a buffer
// of BufSize bytes (below 1 counts as 1) into a new temporary file beside
// Dest, which replaces Dest only when everything succeeded: on failure the
// temporary file is removed and an existing Dest stays as it was. A Dest that
// is a symbolic link is replaced, never written through. Nothing is done when
// Source and Dest are the same file (hard links and links included).
// Raises ECopyError with the errno and one of (FormatSafe, translated):
//   "File not found: "<Source>""           Source is no regular file (links followed), or Dest empty (ENOENT)
//   "Error opening "<Source>""             "Error reading from "<Source>""
//   "Error creating "<Dest>""              the temporary file or the final rename
//   "Error writing to "<Dest>""            "Error setting timestamps of "<Dest>""
//   "Error setting attributes of "<Dest>""
// The messages hold no system text; callers add SystemErrorText(ErrorCode()).
void CopyFileWithAttributes(const QString& Source, const QString& Dest, int Attr, std::int64_t BufSize);

// What keeps a file named on a command line from being read as a settings
// or task file, before it is opened: a line break in its name (no settings
// or log line could hold it), a name too long for the system, no such file or
// another failure of stat (fnUnusable, with its errno), or something that is
// no regular file (a FIFO would wait for a writer, a device might never end).
enum TFileNameProblem
{
  fnNone,
  fnLineBreak,
  fnTooLong,
  fnUnusable,
  fnNotRegular
};
TFileNameProblem ReadableFileProblem(const QString& FileName, int& Error);

// True when Folder holds no entry (hidden ones count as entries). A folder that
// cannot be listed, a missing one included, counts as empty.
bool DirectoryIsEmpty(const QString& Folder);

// Folder and the folders above it, made where missing, with the mode the
// user's umask leaves of Mode (0777: as the user's own folders get; 0700 for
// folders private to the user); folders that exist keep their mode. 0, or
// the errno of the first that could not be made (ENOTDIR where Folder is a
// file).
[[nodiscard]] int MakeFolderPath(const QString& Folder, mode_t Mode = 0777);

// Whether any process holds the file Fd (opened read-only) open for writing,
// as the system tells through a read lease, which it grants only while no
// descriptor of the file is open for writing: wsWriting, wsNone, or
// wsUnknown where it does not tell (a file of another user, a network file
// system, leases switched off). The lease is given back at once; a writer
// that opens the file in that moment waits until then.
enum TWriterState
{
  wsNone,
  wsWriting,
  wsUnknown
};
TWriterState FileWriterState(int Fd);

// Whether the file system of the open file or folder Fd keeps a file's
// inode number for good. FAT, exFAT, FUSE and SMB file systems may number a
// file anew once it has left the cache, or at the next mount, so that an
// identity taken before tells nothing after the disk was mounted again.
// False where the file system cannot be told.
bool InodesLastOn(int Fd);
// Whether it keeps a file's change time (ctime), which no writer can set.
// FAT and exFAT keep none: the kernel makes one up from the modification
// time once the file has left the cache; nor must a FUSE file system
// (exfat-fuse gives the modification time).
bool ChangeTimesLastOn(int Fd);

// The folder a file dialog opens in for Folder: Folder itself, made when it
// does not exist yet (a job folder on a fresh account); the home folder when
// Folder is empty, relative or cannot be made. Never the current folder.
QString FileDialogFolder(const QString& Folder);
