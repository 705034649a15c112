#pragma once

#include "mailbackup/core/MailMoveFiles.h"

#include <QString>
#include <QStringList>

// The record of a move of a mail folder, written before anything is touched
// and read by the next start, and the proof it carries that the folders it
// names are the ones the move began with:
// - the identity (device and inode) of the profile's folder and of the
//   target when the move began: a folder renamed keeps its identity, and
//   no other way to a folder (a bind mount, a FUSE mirror, a link, a copy
//   elsewhere) can take the place of the empty target the move chose;
// - the name of a mark the move made before it changed anything: for a
//   rename in the profile's folder, which the rename takes along, for a
//   copy in the target, which the profile's folder does not hold. The
//   record names the mark before the mark is made.
// A record of the previous version carries neither, but the entries of
// the profile instead, and so proves nothing.

struct TMoveRecord
{
  QString Profile; // the raw name
  QString Source;  // the profile's folder
  QString Target;  // the folder it goes to
  QString Step;    // MoveStepMoving or MoveStepCopying
  QStringList Entries;
  TFileId SourceId, TargetId;
  QString Mark; // the name of the mark: in the folder renamed, or in the target of a copy

  // True when the record carries the identities and the name of a mark.
  bool HasProof() const;
};

// The steps a record names: the folder may be renamed; it is copied.
QString MoveStepMoving();
QString MoveStepCopying();

// A record is never larger: its folder names are what it holds. A file
// larger than that is no record of a move and is not read.
constexpr qint64 MaxMoveRecordSize = 16 * 1024;

// Writes Record to FileName in the suite's settings-file form (by a
// temporary file and a rename): 0, ENAMETOOLONG when it would be larger
// than MaxMoveRecordSize, or EIO.
int WriteMoveRecord(const QString& FileName, const TMoveRecord& Record);

// Reads the record of FileName. Throws EKeldraError when it cannot be read.
TMoveRecord ReadMoveRecord(const QString& FileName);

// The name of a new mark, unlike any other.
QString NewMoveMark();
// True for the name of a mark of any move.
bool IsMoveMarkName(const QString& Name);
// Makes the mark Mark in Folder, a new empty file: 0 or the errno.
int MakeMoveMark(const QString& Folder, const QString& Mark);
// True when Folder holds the mark Mark, a regular file itself.
bool HoldsMoveMark(const QString& Folder, const QString& Mark);
// True when Folder holds an entry of the name Mark, of any kind.
bool ShowsMoveMark(const QString& Folder, const QString& Mark);
// Removes every mark of a move from Folder.
void RemoveMoveMarks(const QString& Folder);
// Removes Folder, the old place of a profile that moved, where it holds
// nothing but marks of a move; a folder with anything else in it stays.
void RemoveEmptiedFolder(const QString& Folder);
