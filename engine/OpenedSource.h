#pragma once

#include "common/FileUtils.h"
#include "common/UniqueFd.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>

// A source file opened once by whoever looks into it first (a restore run
// that reads a container's header to choose how to restore it, a backup pass
// that checks the file is as it was seen) and handed on to the copy thread
// that copies it (TCopyThread::SetOpenedSource): the file is opened, looked
// up and its first bytes read one time, not once by each of them.
struct TOpenedSource
{
  TUniqueFd Fd;            // read-only, still without blocking (O_NONBLOCK)
  TFileAttributeData Data; // as the open file was found
  std::pair<dev_t, ino_t> Identity{}; // its device and inode
  QByteArray Head;         // its first bytes, read from offset 0
  bool Whole = false;      // Head holds the whole file: it ended there
};

// A container of at most this many bytes is read whole at once: its header,
// body and trailer then cost a call each no more.
constexpr std::int64_t WholeSourceSize = 0x10000;

// Opens Path for reading as a copy thread opens its source: without
// following a link and without waiting on a named pipe, a regular file only.
// Reads its first HeadSize bytes, or all of it when it holds at most
// WholeSize bytes (its end seen too; a negative WholeSize reads no file
// whole), in one call; the file's offset stays at 0. 0; -1 for anything but
// a regular file (a link included); otherwise the errno.
[[nodiscard]] int OpenSourceFile(const QString& Path, std::int64_t HeadSize, std::int64_t WholeSize,
                                 TOpenedSource& Source);
// OpenSourceFile of the entry Name of the open folder Folder.
[[nodiscard]] int OpenSourceFileAt(int Folder, const QString& Name, std::int64_t HeadSize,
                                   std::int64_t WholeSize, TOpenedSource& Source);
