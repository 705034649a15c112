#pragma once

#include "mailbackup/core/ThunderbirdProfiles.h"

#include <QString>
#include <QStringList>

// What the next start made of the record of a move.
struct TMoveRecovery
{
  QString Text;      // translated; empty when there was nothing to say
  bool Kept = false; // the move could not be finished: the record stays and the start ends
  bool Info = false; // Text only tells what was done: nothing is amiss
};

// After a move that was killed: when RecordFile exists, the move it records
// is finished or undone, Thunderbird's files (read and written through
// Thunderbird) are pointed at the place that holds the profile where they
// do not name it already, the emptied old folder goes, and the record goes;
// the text says what became of the move.
//
// Nothing is deleted, and Thunderbird pointed nowhere, on the record's
// word alone. A folder that went in one rename is where the profile's
// folder's recorded identity is found together with the mark the move made
// in it before the rename; without that mark the profile stays where
// Thunderbird names it, when that is the folder of the recorded identity.
// Of a copy, the side Thunderbird names stays (it names the copy only once
// the copy was whole), and entries of the other side go only where the
// record proves the move's target to be the one it made (its identity when
// the move began, and the mark it holds, which the profile's folder does
// not show), and only an entry whose like on the kept side is another file
// with the same bytes (IsCopyOf), or in that target the temporary file a
// killed copy left beside an entry it copied. The mark goes with the
// proven move only. A record without that proof, such as one of the
// previous version, is believed for nothing that deletes or points
// Thunderbird elsewhere: both sides stay as they are (a file named like a
// temporary too, and the mark); where the other side holds anything, the
// record is dropped with a text that names both.
//
// A record is dropped, with a text that says why, without a folder made or
// a file changed, when it is not a regular file, is larger than a record
// can be (not read at all) or names no move KeldraMail would have made: a
// profile that profiles.ini no longer names, a profile folder that
// profiles.ini names neither as the source nor as the target, places that
// are the same folder or lie in each other (by identity too), a target
// that is "/", Home, the Thunderbird folder, another profile's folder or a
// folder holding one of them or of Kept (the settings, task and backup
// folders), entries that are no names. Kept is set when the move could not
// be finished (Thunderbird runs, a file cannot be read or written): the
// record stays for the next start. The record stays too, and the start
// goes on, where the target of a copy is not there (its disk is not
// mounted): what the copy left lies there, and the text says so.
TMoveRecovery FinishInterruptedMove(const QString& RecordFile, TThunderbirdProfiles& Thunderbird,
                                    const QStringList& Kept, const QString& Home);
