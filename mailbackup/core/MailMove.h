#pragma once

#include "mailbackup/core/MailMoveFiles.h"
#include "mailbackup/core/MailMoveRecord.h"
#include "mailbackup/core/MailMoveRecovery.h"

#include "common/UniqueFd.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>

// Moving a profile's folder into an empty folder so that a kill at any
// moment leaves the profile whole in one place, and Thunderbird's files
// naming it once the next start has looked:
// - Before anything is touched a record of the move (MoveRecordName, in the
//   Thunderbird folder) names the profile and both folders, with their
//   identities and the name of a mark (MailMoveRecord.h).
// - On one file system the mark goes into the profile's folder, and the
//   folder in one rename onto the empty target (the old place is made
//   again, empty, until Thunderbird follows).
// - Across file systems the record says so first, with the name of a mark
//   the move then makes in the target; a target whose mark shows up in the
//   profile's folder (a way into it that its identity does not tell, such
//   as a FUSE mirror) is refused. The entries are copied, every file of the
//   copy is checked against its original (size and SHA-256) and flushed to
//   the disk, and only once Thunderbird names the copy do the originals go.
// - The emptied old folder and the mark go, and the record last.
//   FinishInterruptedMove (MailMoveRecovery.h), at the next start, finishes
//   or undoes a move whose record is still there.
//
// Every step returns 0 or an errno; FailedPath() names the path it failed at.
// The steps are meant for a worker thread: they touch no widget. Progress()
// and RequestStop may be used from any thread meanwhile.
class TMailFolderMove
{
public:
  // How far the copy is: Done of Total bytes, the copy and its check
  // counted apart (each file's bytes twice). Both stay 0 for a rename.
  struct TProgress
  {
    std::atomic<std::int64_t> Done = 0;
    std::atomic<std::int64_t> Total = 0;
    std::atomic<bool> Checking = false; // the copy is whole and is being checked
  };

  // Profile: its raw name; Source: its folder; Target: the folder it goes
  // to; RecordFile: where the record of the move is kept.
  TMailFolderMove(QString Profile, QString Source, QString Target, QString RecordFile);

  // Before anything is touched: Source and Target are existing folders,
  // Target does not lie inside Source (EINVAL) and is empty (ENOTEMPTY).
  int Check();
  // Writes the record of the move. Before Transfer.
  int Begin();
  // Puts the profile into Target. On failure Target is as it was, Source
  // whole and the record gone; a stop ends a copy with ECANCELED, a target
  // whose disk went in the middle with ENODEV. Where what a copy made
  // could not be taken back (CopyLeft), the record and the mark stay, and a
  // start that finds the target again takes it back.
  int Transfer();
  // True when a copy that failed left what it made in Target.
  bool CopyLeft() const { return FCopyLeft; }
  // True when Transfer renamed (one file system); false when it copied.
  bool Renamed() const { return FRenamed; }
  // True when Transfer refused a target that its mark shows to lie inside
  // Source (EINVAL).
  bool TargetInsideSource() const { return FTargetInsideSource; }
  // After Transfer, when Thunderbird cannot follow: the profile goes back to
  // Source (renamed back, or the copies removed), the record goes; where
  // the copies cannot be removed, they stay with the record (CopyLeft).
  int Undo();
  // After Thunderbird follows: the originals of a copy go, then the old
  // folder where it is empty, then the record.
  int Finish();

  // Asks a copy to stop: one that is not checked whole yet ends with
  // ECANCELED, and what it copied goes again. A rename is not stopped.
  void RequestStop() { FStop = true; }
  const TProgress& Progress() const { return FProgress; }

  const QString& FailedPath() const { return FFailedPath; }

private:
  int Fail(int Error, const QString& Path);
  int StartCopy();
  int CopyAndVerify();
  // The target the copy holds open, as a path that leads to it wherever it
  // now lies; the target's own path before the copy holds it.
  QString HeldTarget() const;
  // True while the target's path still leads to the folder the copy holds.
  bool TargetThere() const;
  // Removes Names from the held target; false (CopyLeft) where that failed.
  bool TakeBack(const QStringList& Names);
  int WriteRecord(const QString& Step);
  int RemoveRecord();
  // Removes the mark of the move from Folder.
  void RemoveMark(const QString& Folder);

  QString FProfile;
  QString FSource;
  QString FTarget;
  QString FRecordFile;
  QStringList FEntries; // the names in Source, read by Check
  TFileId FSourceId, FTargetId;
  QString FMark; // the mark of a rename (in the folder renamed) or of a copy (in Target)
  bool FRenamed = false;
  bool FTargetInsideSource = false;
  TUniqueFd FTargetFd; // the target a copy holds
  bool FCopyLeft = false;
  std::atomic<bool> FStop = false;
  TProgress FProgress;
  QString FFailedPath;
};

// One move of a profile of a Thunderbird folder at a time, also across
// KeldraMail's windows and runs: a move holds it from before its questions
// to its end, and so does a start that finishes or undoes a killed one (a
// lock on the Thunderbird folder, which a kill lets go). It never waits:
// Held says whether it was taken. Where the file system has no locks, it
// counts as taken.
class TMoveLock
{
public:
  explicit TMoveLock(const QString& TbApp);
  bool Held() const { return FHeld; }

private:
  TUniqueFd FFd;
  bool FHeld = false;
};

// The name of the record of a move in the Thunderbird folder.
QString MoveRecordName();

// The text that refuses Target as the new place of the mail folder MailDir,
// translated; empty when it may take the profile. Refused are: MailDir
// itself, a folder inside it, "/", Home, a folder that holds any of Kept
// (the settings, task and backup folders) or of Thunderbird (its folder and
// the other profiles' folders) and a folder that is not empty. ".." and
// links are resolved before comparing.
QString MoveTargetRefusal(const QString& Target, const QString& MailDir, const QStringList& Kept,
                          const QStringList& Thunderbird, const QString& Home);
