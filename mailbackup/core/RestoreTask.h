#pragma once

#include <QString>
#include <QStringList>

// The restore task file (.rsj) that brings a profile back from a backup the
// main program made, and the rules around it.

// The kind of backup in Folder, by the form of the profile's settings file
// prefs.js in it: 3 zip (prefs.js.zip), 1 gzip (prefs.js.gz or .gze), 0
// plain (prefs.js), -1 none of them: no Thunderbird data.
int GetBackupKind(const QString& Folder);

// The folder below the backup root that holds the backed-up copy of Target:
// the root, the drive folder of Target's drive (DriveId) and Target's path
// below the root of its drive.
QString RestoreSourceFolder(const QString& BackupRoot, const QString& DriveId, const QString& Target);

struct TRestoreTaskValues
{
  QString Source;
  QString DestDir;
  int UnCompress = 0; // GetBackupKind of Source
  bool ClearDest = false;
  int LogFileIndex = 0; // the window's "Log file" choice
  QString LogDir;       // the command line's log folder, else empty
  QString DriveId;
};

// Writes FileName for update: [Global] erased, [Unicode] and [Restore] as
// the main program reads them, a stale DirPrefix removed, every other
// section kept. Empty on success, else the error text ("Error saving task
// "<file>"!" and the reason); the file is then as it was.
QString WriteRestoreTask(const QString& FileName, const TRestoreTaskValues& Values);

// The main program's arguments for a restore: the task file, /hide,
// /prompt:wait, /restore.
QStringList RestoreArguments(const QString& TaskFile);
