#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

// Replaces FileName with Data without ever leaving a half-written file: the
// bytes go to a new temporary file in the same folder (TTempFile, mode 0600),
// which is flushed to disk, given its mode and renamed over FileName. The
// mode is that of the file it replaces without the set-user-ID and
// set-group-ID bits (new content never inherits them), or NewMode less the
// umask for a new file. On failure the temporary file is removed, FileName is
// as it was, and the errno is returned; 0 on success.
[[nodiscard]] int SaveFileSafely(const QString& FileName, const QByteArray& Data, mode_t NewMode);

// Writes all of Size bytes, looping over short writes and EINTR.
// Returns 0 or the errno of the failed write.
[[nodiscard]] int WriteAll(int Fd, const void* Data, size_t Size);

// The process umask, read without changing it.
mode_t CurrentUmask();
