#pragma once

#include <QByteArray>

// The freedesktop trash behind FileOperationDeleteFolder. Internal to the
// shell unit: callers use FileOperationDeleteFolder, which checks the path
// first.

// Moves the item at Path (absolute, clean, already checked; a link is moved
// itself) into the trash of the file system that holds it, and records where
// it came from. Items on the file system of the user's trash
// ($XDG_DATA_HOME/Trash, made with mode 0700 when missing) go there with
// their absolute path; items elsewhere go to the top folder of their file
// system: $topdir/.Trash/$uid when .Trash is a sticky folder and not a link,
// else $topdir/.Trash-$uid, with their path relative to $topdir so that the
// entry still fits when the disk is mounted elsewhere. Nothing is ever copied
// between file systems. The info file is written completely before the item
// moves and removed again when the move fails. 0, or the errno of the first
// step that failed; then the item is where it was.
[[nodiscard]] int MoveToTrash(const QByteArray& Path);
