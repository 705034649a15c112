#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Replaces FileName with Data without ever leaving a half-written file: the
// bytes go to a new temporary file in the same folder (mode 0600, O_EXCL),
// which is flushed to disk, given the mode of the file it replaces (or the
// default mode of a new file) and renamed over FileName. On failure the
// temporary file is removed, FileName is as it was, and the errno is returned;
// 0 on success.
int SaveFileSafely(const QString& FileName, const QByteArray& Data);

// SaveFileSafely that gives the new file Mode whatever the old one had, for
// files that must stay private to their owner.
int SaveFileSafely(const QString& FileName, const QByteArray& Data, mode_t Mode);

// Writes all of Size bytes, looping over short writes and EINTR.
// Returns 0 or the errno of the failed write.
int WriteAll(int Fd, const void* Data, size_t Size);

// The process umask, read without changing it.
mode_t CurrentUmask();
