#pragma once

#include "common/BuConsts.h"
#include "common/ByteStreams.h"
#include "common/FileUtils.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <vector>

// The records that describe a source file to a copy thread, and the folder
// listing (FindFirst, FindNext, FindClose) that fills search records.

// The times of a file, UTC. A zero time stands for "not known": the setters
// leave such a time as it is on the file.
struct TFileTimestamps
{
  bool Valid = false; // the three times are set
  TFileTime CreationTime = 0;
  TFileTime LastAccessTime = 0;
  TFileTime LastWriteTime = 0;

  // Not valid, all three times zero.
  void Reset();
  // Valid; CTime becomes the creation time, MTime the last-access and the
  // last-write time, both given as local date-times (LocalDateTimeToFileTime).
  void SetTimeStamps(TDateTime CTime, TDateTime MTime);
};

// A source that is not a file on disk (a device object): the stream it is
// read from and the size of the buffers to read it with. The stream is
// shared: the record holds a counted reference.
struct TFileStreamData
{
  std::shared_ptr<TByteSource> FileStream;
  std::uint32_t BufferSize = 0;

  // Releases the stream; BufferSize 0.
  void Reset();
};

// A source file as a copy thread sees it.
struct TFileData
{
  QString FileName; // name part, no folder
  QString FullPath; // empty when the source is no file or the caller gave none
  TFileStreamData StreamData;
  std::int64_t FileSize = 0;
  std::uint32_t FileAttr = faArchive;
  TFileTimestamps TimeStamps;

  // Names empty, no stream, FileSize 0, FileAttr faArchive, times reset.
  void Reset();
};

// Resets Data and sets FileName to the name part of FileName. Then the file
// is looked up with links followed, since the record describes the data a
// reader of the file gets: FileSize (0 for anything but a regular file),
// FileAttr and the three times (CreationTime 0 where the file system keeps no
// birth time). False, the record otherwise reset, when the file cannot be
// read (a dangling link included). FullPath is left empty.
[[nodiscard]] bool GetFileData(const QString& FileName, TFileData& Data);
// Data as GetFileData gives it for FileName, from what was Found of it.
void FileDataFrom(const QString& FileName, const TFileAttributeData& Found, TFileData& Data);

// Times takes the three times of FindData and becomes valid.
void TimestampsFromFindData(TFileTimestamps& Times, const TFileAttributeData& FindData);

// Every attribute: FindFirst lists folders as well as files.
constexpr std::uint32_t faAnyFile = 0x1FF;

// The open listing of a search record.
struct TFindHandle;
struct TFindHandleDeleter
{
  void operator()(TFindHandle* Handle) const;
};

// One entry found by FindFirst or FindNext. Entries are read without
// following links: a symbolic link is reported as itself (faSymLink |
// faArchive, Size 0), never as the folder it may point to. A name keeps its
// bytes (DecodeFileName), so that it names its entry whatever its encoding.
// An entry of a listing that cannot be looked at (its path too long, no
// access) is reported all the same, with Error set and Attr, Size and
// FindData zero, so that no file goes unnamed. The record owns its listing
// until FindClose or its end; it can be moved, not copied.
struct TSearchRec
{
  QString Name;          // the entry's name, no folder
  std::int64_t Size = 0; // bytes of a regular file, 0 for anything else
  std::uint32_t Attr = 0;
  TFileAttributeData FindData; // attributes, times and size as read
  int Error = 0;               // 0, or the errno of looking at the entry

  std::unique_ptr<TFindHandle, TFindHandleDeleter> FindHandle;
};

// True when Name matches the single file mask Mask: '*' stands for any run
// of characters, '?' for one, letters match without regard to case (Unicode
// case folding), and "*.*" matches every name, one without a '.' too.
bool MatchesMask(QStringView Name, QStringView Mask);

// Starts a listing of Path: a folder, '/', and a mask of the entries wanted
// (MatchesMask); a mask without wildcards names one entry exactly
// (case-sensitive, as file names are). The entries come sorted by name
// without regard to case, names that differ only in case by their character
// codes ("A" before "a"): the same order on every machine and file system.
// Folders are reported only when Attr holds faDirectory; "." and ".." never.
// 0 with F describing the first entry, ENOENT when nothing matches, another
// errno when the folder cannot be read. F's previous listing is closed first.
[[nodiscard]] int FindFirst(const QString& Path, std::uint32_t Attr, TSearchRec& F);

// The next entry of the listing: 0, or ENOENT after the last one.
[[nodiscard]] int FindNext(TSearchRec& F);

// Ends the listing; F's entry fields stay as they were.
void FindClose(TSearchRec& F);

// Every entry of the folder Folder that a listing of Folder + "/*" gives, in
// its order, each looked at through the folder's descriptor: the folder's
// path is walked once, not once for each entry. 0, or the errno when the
// folder cannot be read (Entries empty).
[[nodiscard]] int ReadFolder(const QString& Folder, std::uint32_t Attr, std::vector<TSearchRec>& Entries);
