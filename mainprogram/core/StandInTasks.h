#pragma once

#include <QString>
#include <QStringList>

#include <vector>

// The task files the stand-in main program carries out, read through the
// suite's INI class: the keys of a backup task file that a plain backup
// needs, and those of a restore task file.

// One source folder of a backup task ([DirNNN]).
struct TBackupFolder
{
  bool Enabled = true;
  QString Source;
  QString Volume;
  // The file-name filter: masks separated by '|' or a regular expression;
  // FilterMode 0 off, 1 include, 2 exclude.
  bool Regular = false;
  int FilterMode = 0;
  QString Filter;
  // BackupMode 0: only the extensions of Include; any other value: all but
  // those of Exclude.
  int BackupMode = 1;
  QString Include;
  QString Exclude;
  // The sub-folder masks (comma list; "#" + text a regular expression, "##"
  // a literal "#") and the relative sub-folders (SubDirNNN), which name the
  // folders to leave out, or with IncludeDirs the only ones to back up.
  QString DirFilter;
  bool IncludeDirs = false;
  QStringList SubDirs;
};

struct TBackupTask
{
  bool FtpBackup = false;
  QString Destination;
  int DestMode = 0;
  int Encrypt = 0;
  bool Compress = false;
  bool CompressAsZip = false;
  QString NoCompTypes;
  int BackupCount = 1;
  int Timespan = 2;
  bool IgnoreDst = true;
  QStringList FolderMasks; // [DirFilter] MaskNNN: folder names always left out
  std::vector<TBackupFolder> Folders;
};

// Reads FileName into Task; false with ErrorText when it cannot be read.
bool ReadBackupTask(const QString& FileName, TBackupTask& Task, QString& ErrorText);

// Why the stand-in cannot carry Task out (exit code 6) before it touches
// anything: a backup to an FTP server, encryption, a destination mode other
// than 0 and 1, no enabled source folder, an empty or relative destination.
// Empty when it can.
QString BackupTaskProblem(const TBackupTask& Task);

// A restore task ([Restore]).
struct TRestoreTask
{
  QString Source;
  QString DestDir;
  bool ClearDest = false;
  // The kind of backup in Source: 1 gzip files, 3 single-file zip files,
  // anything else plain copies.
  int UnCompress = 0;
};

// Reads FileName into Task; false with ErrorText when it cannot be read or
// has no [Restore] section.
bool ReadRestoreTask(const QString& FileName, TRestoreTask& Task, QString& ErrorText);
