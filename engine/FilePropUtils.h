#pragma once

#include "common/BuConsts.h"
#include "common/FileUtils.h"
#include "engine/FileData.h"

#include <QByteArray>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <vector>

// File metadata as the copy threads and the restore program carry it over:
// time conversions, setting times and attributes, access control lists,
// alternate data streams, tree deletion and copying through the shell. These
// belong with the other file helpers in spirit, but only the engine and the
// restore program use them, so the engine keeps them.
//
// Errors are errno values (0 = success); nothing here throws.
//
// Times: file times (TFileTime) are UTC. Date-times (TDateTime) say whether
// they are local or UTC. A DOS time packs a local date into its high 16 bits
// (bits 9-15 year - 1980, 5-8 month, 0-4 day) and a local time into its low
// 16 bits (bits 11-15 hour, 5-10 minute, 0-4 seconds / 2). Unix seconds count
// from 1970-01-01 00:00 UTC, the date-time 25569. Local time is the process's
// time zone (localtime_r / mktime); an hour that a change to summer time
// skips, or one it repeats, is resolved as mktime resolves it.
//
// Attributes act on the owner write bit alone: faReadOnly set clears it,
// faReadOnly cleared sets it; every other bit is reported (faDirectory,
// faArchive, faSymLink) or has no effect.

// Time conversions
// ----------------

// FileTime in local time as a date-time; false when it has none (after the
// year 9999) or the local time cannot be found.
[[nodiscard]] bool FileTimeToLocalDateTime(TFileTime FileTime, TDateTime& DateTime);

// The DOS time's calendar fields as a date-time; an invalid DOS time (month
// or day 0, day beyond its month, hour above 23, minute above 59, seconds
// above 58) gives 1980-01-01 00:00.
TDateTime DosTimeToDateTime(std::uint32_t DosTime);

// round((DateTime - 25569) * 86400), the date-time taken as UTC.
std::int64_t DateTimeToUnixSeconds(TDateTime DateTime);

// Seconds / 86400 + 25569.
TDateTime UnixSecondsToDateTime(std::uint32_t Seconds);

// The file time of Seconds (both UTC).
TFileTime UnixSecondsToFileTime(std::uint32_t Seconds);

// FileTime in Unix seconds, rounded to the nearest second (the date-time
// keeps milliseconds); a file time after the year 9999 counts as now.
std::int64_t FileTimeToUnix(TFileTime FileTime);

// The DOS time, taken as local time, in Unix seconds; 0 when it is invalid.
std::int64_t DosTimeToUnix(std::uint32_t DosTime);

// FileTime in local time, packed as a DOS time (odd seconds go down). A time
// before 1980-01-01 00:00 local time is written as that instant; 0xFFFFFFFF
// when the time lies after the year 2107 or local time cannot be found.
std::uint32_t FileTimeToDosTime(TFileTime FileTime);

// Reading and setting times
// -------------------------
// FollowLink true means a symbolic link stands for its target; false means the
// link itself is read or changed.

// The last-write time of Path as a local date-time; 0 when Path cannot be read.
TDateTime FileDateTime(const QString& Path, bool FollowLink);

// The last-write time of Path as a local date-time when Path is a folder
// (links followed); 0 otherwise.
TDateTime DirectoryDateTime(const QString& Path);

// Sets only the last-write time of Path (links followed) to UtcTime, a UTC
// date-time. EINVAL for a date-time outside the years 1601 to 9999.
[[nodiscard]] int SetFileWriteTime(const QString& Path, TDateTime UtcTime);

// Sets only the last-write time of Path to LocalTime, a file time counted in
// local time. EINVAL when local time cannot place it.
[[nodiscard]] int SetFileLocalWriteTime(const QString& Path, TFileTime LocalTime, bool FollowLink);

// Sets only the last-write time of Path to the DOS time; EINVAL for an
// invalid DOS time.
[[nodiscard]] int SetFileDosTime(const QString& Path, std::uint32_t DosTime, bool FollowLink);

// Sets the last-write time of Path and, with AllTimes, its last-access time.
// When Times is not valid both become the current time. Otherwise, with
// CheckTime, a time more than one day after the current time becomes the
// current time. A zero time leaves that time of the file as it is. The
// creation time cannot be set on this system and is ignored.
[[nodiscard]] int SetFileTimes(const QString& Path, const TFileTimestamps& Times, bool CheckTime,
                               bool AllTimes, bool FollowLink);

// SetFileTimes for the file or folder open as Fd.
[[nodiscard]] int SetFileTimesOf(int Fd, const TFileTimestamps& Times, bool CheckTime, bool AllTimes);

// The attributes of the file or folder open as Fd; -1 when unreadable.
int FileAttrOf(int Fd);
// Sets or clears the read-only attribute of the file or folder open as Fd as
// Attr has it (the one attribute that reaches a file here). 0 or the errno.
[[nodiscard]] int SetFileAttrOf(int Fd, std::uint32_t Attr);

// SetFileDosTime for the file or folder open as Fd.
[[nodiscard]] int SetFileDosTimeOf(int Fd, std::uint32_t DosTime);

// SetFileTimeAttr for the folder open as Fd.
[[nodiscard]] int SetFileTimeAttrOf(int Fd, const TSearchRec& SearchRec);

// Gives Path (links followed) the last-write time of SearchRec, then adds
// SearchRec's attributes to those of Path (ChangeFileAttr, links followed).
// 0 on success; the positive errno of the time step, which leaves the
// attributes alone; or the negative errno of the attribute step.
[[nodiscard]] int SetFileTimeAttr(const QString& Path, const TSearchRec& SearchRec);

// Attributes, size and links
// --------------------------

// Clears (Clear true) or adds the bits Attr to the attributes of Path. 0 when
// that changes nothing, else the result of applying the new attributes;
// ENOENT when Path does not exist. A symbolic link that is not followed has
// no write bit of its own: making one read-only fails with EOPNOTSUPP.
[[nodiscard]] int ChangeFileAttr(const QString& Path, std::uint32_t Attr, bool Clear, bool FollowLink);

// The size of the regular file Path (links followed); 0 for anything else and
// when it cannot be read.
std::int64_t FileSizeOf(const QString& Path);

// True when Path itself is a symbolic link.
bool IsReparsePoint(const QString& Path);

// Security and streams
// --------------------

// Copies the access control list of Source to Dest, and for two folders the
// default list that new entries inherit as well. Where the file system of
// either file has no access control lists, Dest gets the permission bits
// (0777) of Source instead. Owner and group stay as they are. Dest must not
// be a symbolic link (ELOOP): the list is never written through a link.
[[nodiscard]] int CopyFileSecurity(const QString& Source, const QString& Dest);
// CopyFileSecurity onto the regular file open as Fd.
[[nodiscard]] int CopyFileSecurityTo(const QString& Source, int Fd);

// Alternate data streams are the extended attributes of the "user."
// namespace. Links are never followed: a link has no streams of its own, and
// none are written through it.

// The state of a stream enumeration.
struct TStreamSearch
{
  QByteArray Path;
  std::vector<QByteArray> Names; // the "user." attributes of Path
  std::size_t Next = 0;
};

struct TWin32FindStream
{
  TStreamSearch FindHandle;
  std::int64_t Size = 0; // bytes of the stream's value
  QString Name;          // the attribute's name as the system reports it ("user.comment")
};

// Clears Size and Name and reports the first stream of Path: 0, ENODATA when
// Path has none, or the errno when its attributes cannot be listed.
[[nodiscard]] int FindFirstStream(const QString& Path, TWin32FindStream& Rec);

// The next stream: 0, ENODATA after the last one, or the errno.
[[nodiscard]] int FindNextStream(TWin32FindStream& Rec);

// Copies every stream of Source to Dest, replacing a stream of the same name;
// streams of Dest that Source lacks stay. Stops at the first failure and
// returns its errno (ENOTSUP when Dest's file system keeps no such
// attributes); 0 when every stream was copied or there was none.
[[nodiscard]] int CopyAlternateStreams(const QString& Source, const QString& Dest);
// CopyAlternateStreams onto the file open as Fd.
[[nodiscard]] int CopyAlternateStreamsTo(const QString& Source, int Fd);

// Folders
// -------

// True when Folder holds at least one entry (folders included) matching "*"
// with the extension Ext ("*.Ext"; "*" when Ext is empty), the extension
// compared without regard to case.
bool FolderHasFiles(const QString& Folder, const QString& Ext);

// Deletes everything below Folder, and Folder itself when DeleteBase is true.
// Symbolic links are never followed: a link below Folder is removed as a link,
// whatever it points to, and when Folder itself is a link nothing below it is
// touched (with DeleteBase the link is removed). A read-only folder that is to
// be deleted first gets its owner write bit, so that its entries can go.
// Everything that can be deleted is; a folder whose entries could not all be
// deleted stays. True when nothing failed, also when Folder does not exist.
[[nodiscard]] bool DeleteFolderTree(const QString& Folder, bool DeleteBase);

// Copying through the shell
// -------------------------
// Both copy the file Source to Dest with the shell's file operations
// (FileOperationRun); 0 or the errno. No window or question is ever shown,
// so Quiet and ProgressTitle choose flags that have no further effect here.

[[nodiscard]] int FileOperationCopy(const QString& Source, const QString& Dest, bool Quiet);
[[nodiscard]] int SHFileOperationCopy(const QString& Source, const QString& Dest,
                                      const QString& ProgressTitle, bool Quiet);

// Document summary properties
// ---------------------------
// The property sets that some systems keep beside a file's data. This system
// keeps no such store: reading yields no sets, writing has nothing to write
// to, and both succeed.

struct TFileProperty
{
  std::uint32_t PropId = 0;
  QVariant PropVariant;
};
using TFilePropertyArray = std::vector<TFileProperty>;

struct TFilePropertySet
{
  QUuid FormatId;
  TFilePropertyArray PropArray;
};
using TFileSummary = std::vector<TFilePropertySet>;

// Empties Summary; 0.
[[nodiscard]] int ReadDocumentSummary(const QString& FileName, TFileSummary& Summary);

// 0; nothing is written.
[[nodiscard]] int WriteDocumentSummary(const QString& FileName, const TFileSummary& Summary);
