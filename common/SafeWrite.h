#pragma once

#include "common/UniqueFd.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <vector>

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

// Opens FileName with Flags (O_CLOEXEC, O_NOFOLLOW and O_NOCTTY added; with
// O_CREAT a new file gets mode 0600 less the umask) only where it is a
// regular file, never through a link and never waiting on anything else: a
// link is refused with ELOOP, a folder with EISDIR, a FIFO, socket or device
// with ENXIO. 0 or the errno; Fd is set on success only.
[[nodiscard]] int OpenRegularFile(const QString& FileName, int Flags, TUniqueFd& Fd);

// How the lines of a log look. Every log is UTF-8; its format says whether a
// new file begins with the byte-order mark and how lines end.
struct TLogFormat
{
  bool ByteOrderMark = false; // an empty file gets EF BB BF before its first line
  bool CrLf = true;           // lines end with CR LF, else with LF
};

// A log that one or more processes append to. Open never follows a link at
// FileName (a dangling one neither) and never waits on anything but a
// regular file: a link is refused with ELOOP, a folder with EISDIR, a FIFO,
// socket or device with ENXIO. A new file gets mode 0600 (less the umask):
// every log names the user's files, folders, accounts or servers.
class TLogFile
{
public:
  // 0 or the errno; a log open before is closed first.
  [[nodiscard]] int Open(const QString& FileName, TLogFormat Format);
  bool IsOpen() const { return FFd.IsValid(); }
  // Appends Lines, each with its line end, as one block under an exclusive
  // lock of the file (flock), so that the lines of processes or threads
  // appending at the same time never mix; an empty file gets the byte-order
  // mark first when the format has one. 0 or the errno (EBADF when not open).
  [[nodiscard]] int Append(const QStringList& Lines);
  [[nodiscard]] int Close() { return FFd.Close(); }

private:
  TUniqueFd FFd;
  TLogFormat FFormat;
};

// Opens FileName as a TLogFile, appends Lines and closes it: 0 or the errno.
[[nodiscard]] int AppendLogLines(const QString& FileName, const QStringList& Lines, TLogFormat Format);

// Replaces the log FileName with Lines (and the byte-order mark when the
// format has one) as SaveFileSafely does, for a log that a run writes whole.
// Refuses what TLogFile::Open refuses, with the same errno; a new file gets
// mode 0600, an old one keeps its mode. 0 or the errno.
[[nodiscard]] int WriteLogFile(const QString& FileName, const QStringList& Lines, TLogFormat Format);

// The lines of a log kept as its file will hold them (UTF-8, each with its
// line end), for a run that writes its log whole at its end: in blocks of
// 1 MiB, each full one compressed, so that a run over a million files keeps
// its log in a few MB.
class TLogText
{
public:
  explicit TLogText(TLogFormat Format = TLogFormat()) : FFormat(Format) {}
  void Append(const QString& Line);
  TLogFormat Format() const { return FFormat; }
  // Writes the text to Fd: 0 or the errno.
  [[nodiscard]] int WriteTo(int Fd) const;

private:
  TLogFormat FFormat;
  std::vector<QByteArray> FPacked; // the full blocks, compressed
  QByteArray FOpen;                // the block being filled
};

// WriteLogFile of the lines of Text, in its format.
[[nodiscard]] int WriteLogFile(const QString& FileName, const TLogText& Text);

// True for the errno of a path that TLogFile::Open and WriteLogFile refuse
// (a link, what is no regular file): trying again changes nothing.
bool IsRefusedLog(int Error);

// The translated message for a log that could not be written (the errno of
// the functions above): a link, or what is no regular file, is named as
// such; any other error by its system text.
QString LogFileErrorText(const QString& FileName, int Error);
