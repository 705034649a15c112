#pragma once

#include "mailbackup/core/ThunderbirdProfiles.h"

#include <QString>
#include <QStringList>

// Moving a profile's folder into an empty folder so that a kill at any
// moment leaves the profile whole in one place, and Thunderbird's files
// naming it once the next start has looked:
// - Before anything is touched a record of the move (MoveRecordName, in the
//   Thunderbird folder) names the profile, both folders and the entries of
//   the profile.
// - On one file system the folder goes in one rename onto the empty target
//   (the old place is made again, empty).
// - Across file systems the record says so first; the entries are copied,
//   every file of the copy is checked against its original (size and
//   SHA-256) and flushed to the disk, and only once Thunderbird names the
//   copy do the originals go.
// - The record goes last. FinishInterruptedMove, at the next start, finishes
//   or undoes a move whose record is still there.
//
// Every step returns 0 or an errno; FailedPath() names the path it failed at.
// The steps are meant for a worker thread: they touch no widget.
class TMailFolderMove
{
public:
  // Profile: its raw name; Source: its folder; Target: the folder it goes
  // to; RecordFile: where the record of the move is kept.
  TMailFolderMove(QString Profile, QString Source, QString Target, QString RecordFile);

  // Before anything is touched: Source and Target are existing folders,
  // Target does not lie inside Source (EINVAL) and is empty (ENOTEMPTY).
  int Check();
  // Writes the record of the move. Before Transfer.
  int Begin();
  // Puts the profile into Target. On failure Target is as it was, Source
  // whole and the record gone.
  int Transfer();
  // True when Transfer renamed (one file system); false when it copied.
  bool Renamed() const { return FRenamed; }
  // After Transfer, when Thunderbird cannot follow: the profile goes back to
  // Source (renamed back, or the copies removed), the record goes.
  int Undo();
  // After Thunderbird follows: the originals of a copy go (Source is left
  // an empty folder), then the record.
  int Finish();

  const QString& FailedPath() const { return FFailedPath; }

private:
  int Fail(int Error, const QString& Path);
  int CopyAndVerify();
  int WriteRecord(const QString& Step);
  int RemoveRecord();

  QString FProfile;
  QString FSource;
  QString FTarget;
  QString FRecordFile;
  QStringList FEntries; // the names in Source, read by Check
  bool FRenamed = false;
  QString FFailedPath;
};

// The name of the record of a move in the Thunderbird folder.
QString MoveRecordName();

// What the next start made of the record of a move.
struct TMoveRecovery
{
  QString Text;      // translated; empty when there was nothing to say
  bool Kept = false; // the move could not be finished: the record stays and the start ends
};

// After a move that was killed: when RecordFile exists, the move it records
// is finished or undone, Thunderbird's files (read and written through
// Thunderbird) are pointed at the place that holds the profile, and the
// record goes. A folder that went in one rename is where it is found; of a
// copy, the side Thunderbird names stays (it names the copy only once the
// copy was whole), and of the other side's entries each goes only where the
// kept side holds the same (every file the same bytes): nothing but a
// copy is ever deleted. Thunderbird's files name the place that holds the
// recorded entries, never another folder.
//
// A record is dropped, with a text that says why, without a folder made or
// a file changed, when it is not a regular file or names no move KeldraMail
// would have made: a profile that profiles.ini no longer names, a profile
// folder that profiles.ini names neither as the source nor as the target,
// places that lie in each other, a target that is "/", Home, the
// Thunderbird folder, another profile's folder or a folder holding one of
// them or of Kept (the settings, task and backup folders), entries that are
// no names. Kept is set when the move could not be finished (Thunderbird
// runs, a file cannot be read or written): the record stays for the next
// start.
TMoveRecovery FinishInterruptedMove(const QString& RecordFile, TThunderbirdProfiles& Thunderbird,
                                    const QStringList& Kept, const QString& Home);

// The text that refuses Target as the new place of the mail folder MailDir,
// translated; empty when it may take the profile. Refused are: MailDir
// itself, a folder inside it, "/", Home, a folder that holds any of Kept
// (the settings, task and backup folders) or of Thunderbird (its folder and
// the other profiles' folders) and a folder that is not empty. ".." and
// links are resolved before comparing.
QString MoveTargetRefusal(const QString& Target, const QString& MailDir, const QStringList& Kept,
                          const QStringList& Thunderbird, const QString& Home);

// 0 when the regular files A and B hold the same bytes (their sizes and
// SHA-256 agree), EIO when they differ, else the errno of the read that failed.
int CompareFileContents(const QString& A, const QString& B);
