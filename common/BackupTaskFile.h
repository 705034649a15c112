#pragma once

#include "common/IniFileUtils.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The main program's backup task file (.buj) as the suite reads and writes
// it: the one place that knows its sections and keys. A task file means what
// the main program does with it, so a key a file leaves out reads as the
// main program takes it (the defaults below).
//
//   [Global]     the destination and how the task backs up, DirCount (last)
//   [DirFilter]  Mask000, Mask001, ...: folder names always left out; Count
//   [Dir000] ... one source folder each, with its filters and SubDir000, ...
//
// Counts are bounded by what the file holds (TMemIniFile::CountedSections):
// a count beyond the entries present reads as the entries present, and the
// reader's note says so.

// One source folder ([DirNNN]).
struct TBackupTaskFolder
{
  bool Enabled = true;
  QString Source;
  QString Volume;
  // The file-name filter: masks separated by '|' or a regular expression;
  // FilterMode 0 off, 1 include, 2 exclude. Written only with a mode.
  bool Regular = false;
  int FilterMode = 0;
  QString Filter;
  // The filter of the main program's own type test, kept as written.
  bool ExtRegular = false;
  int ExtFilterMode = 0;
  QString ExtFilter = QStringLiteral("*");
  int Attributes = 0;
  int SyncCount = 0;
  // BackupMode 0: only the extensions of Include; any other value: all but
  // those of Exclude. Only the list the mode uses is written.
  int BackupMode = 1;
  QString Include;
  QString Exclude;
  // The sub-folder masks (comma list; "#" + text a regular expression, "##"
  // a literal "#") and the relative sub-folders (SubDirNNN, quotes taken
  // off), which name the folders to leave out, or with IncludeDirs the only
  // ones to back up. A sub-folder that names a root or a drive lies below no
  // source and is not read.
  QString DirFilter;
  bool IncludeDirs = false;
  QStringList SubDirs;

  friend bool operator==(const TBackupTaskFolder&, const TBackupTaskFolder&) = default;
};

struct TBackupTaskFile
{
  // [Global], in the order a new file holds the keys.
  bool FtpBackup = false;
  QString Destination; // as written: placeholders and volume names stay
  QString Note;
  // The drive folder pattern; without one the main program's own.
  std::optional<QString> DriveId;
  int SendMail = 0; // the mail after a backup: 0 none, 1 always, 2 on errors
  bool DeleteFile = false;
  int DeleteDirs = 0;
  bool Verify = false;
  bool UseVss = false;
  bool Compress = false;
  bool CompressAsZip = false;
  // The types stored uncompressed; empty: the main program's list, "#": none.
  QString NoCompTypes;
  int Encrypt = 0;
  bool FixPassword = false;
  QString Password; // the fixed password, enciphered as stored
  int LogFile = 1;
  QString LogName;
  int Timespan = 2;
  bool IgnoreDst = true;
  bool AllowJunctions = false;
  bool FollowJunctions = false;
  bool ScanDirectories = false;
  bool NoWriteCache = false;
  bool TimestampFile = false;
  bool SkipUnavailDir = false;
  int DestMode = 0;
  int SyncMode = 0;
  bool UseRecycler = false;
  bool CopySummary = false;
  bool CopyPermissions = false;
  bool CreationTime = true;
  bool EmptyDirs = true;
  bool ClearDest = false;
  bool ArchBit = false;
  bool UseArch = false;
  bool OnlyArch = false;
  // The main program's run counter, which "%v#..." placeholders count with;
  // read, never written: the main program counts it.
  int BackupCount = 1;
  // [Dir000] Volume, which "%volume%" in the destination and the log name
  // stands for, read whether DirCount counts the section or not; not
  // written: [Dir000] Volume is the first folder's.
  QString FirstVolume;

  QStringList FolderMasks; // [DirFilter]: trimmed, empty ones left out
  std::vector<TBackupTaskFolder> Folders;

  friend bool operator==(const TBackupTaskFile&, const TBackupTaskFile&) = default;
};

// Reads the task in Ini into Task; a count beyond the entries present goes to
// Note.
void ReadBackupTaskFile(const TMemIniFile& Ini, TBackupTaskFile& Task, const TIniNote& Note = {});

// Reads the task file FileName into Task; false, ErrorText holding the
// message, when it cannot be read. A missing file is an empty task.
bool ReadBackupTaskFile(const QString& FileName, TBackupTaskFile& Task, QString& ErrorText,
                        const TIniNote& Note = {});

// Writes Task into Ini, which may hold more: keys and sections the task does
// not hold stay as they are. [Global] first, then [DirFilter] and the
// folders, so that a writer can put a section of its own between them, as a
// new file holds it. Throws EIniFileError for a text an INI file cannot hold.
void WriteBackupTaskGlobal(TMemIniFile& Ini, const TBackupTaskFile& Task);
void WriteBackupTaskFolders(TMemIniFile& Ini, const TBackupTaskFile& Task);
