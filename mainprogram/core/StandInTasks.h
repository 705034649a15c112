#pragma once

#include "common/BackupTaskFile.h"

#include <QString>

// The task files the stand-in main program carries out: a backup task file
// (common/BackupTaskFile.h) and a restore task file, read through the
// suite's INI class.

// Why the stand-in cannot carry Task out (exit code 6) before it touches
// anything: a backup to an FTP server, encryption, a destination mode other
// than 0 and 1, no enabled source folder, an empty or relative destination.
// Empty when it can.
QString BackupTaskProblem(const TBackupTaskFile& Task);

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
