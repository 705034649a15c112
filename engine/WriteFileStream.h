#pragma once

#include "common/ByteStreams.h"
#include "common/Exceptions.h"
#include "common/FileUtils.h"
#include "common/TempFile.h"
#include "engine/DestEntry.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <sys/stat.h>

// The file streams the copy threads and the zip reader read and write
// through.

// A failed write or a destination that cannot be created. ErrorCode is the
// errno (ENOSPC or EDQUOT for a full disk); the message is
// SystemErrorMessage of it: 'System error: File exists (0x00000011)'.
class EWriteFileStreamError : public EKeldraError
{
public:
  explicit EWriteFileStreamError(int ECode);
  [[nodiscard]] int ErrorCode() const noexcept { return FCode; }
  // The destination is a file the run reads (TDestEntry::IsSource), which
  // is never replaced: EEXIST.
  static EWriteFileStreamError SourceOfRun();
  [[nodiscard]] bool IsSourceOfRun() const noexcept { return FSourceOfRun; }

private:
  int FCode;
  bool FSourceOfRun = false;
};

// A file opened for reading, owning its descriptor.
class TReadFileStream : public TFileSource
{
public:
  explicit TReadFileStream(TUniqueFd Fd) : TFileSource(Fd.Get()), FFd(std::move(Fd)) {}
  // The descriptor, for calls of its own (copy_file_range); not after
  // ReadWhole, whose reads leave its offset behind.
  int Handle() const { return FFd.Get(); }

  // Reads the file just opened, Size bytes as it was found, in one call,
  // so that the many small reads, seeks and positions of a small
  // container's header, body and trailer cost no call each; what the file
  // holds beyond is read from the descriptor as before. False, and nothing
  // kept, when that read fails: the reads then go to the descriptor and
  // report it.
  bool ReadWhole(std::int64_t Size);
  // The same with the file's first bytes read already, by a read that left
  // the descriptor's offset at 0 (pread); Ended: the read saw the file end
  // there, so that its size is known without asking again.
  void TakeWhole(QByteArray Head, bool Ended = false);

  [[nodiscard]] std::int64_t Read(void* Data, std::int64_t Size) override;
  [[nodiscard]] std::int64_t ReadOrLend(void* Buffer, std::int64_t Size, const void*& Data) override;
  std::int64_t Position() override;
  [[nodiscard]] bool Seek(std::int64_t Pos) override;
  // The size the file had when its end was read (TakeWhole), else as now.
  std::int64_t Size() override;

private:
  TUniqueFd FFd;
  QByteArray FWhole;      // the file's first bytes, after ReadWhole
  bool FInMemory = false; // ReadWhole succeeded
  bool FEnded = false;    // FWhole is the whole file as it was read
  std::int64_t FPos = 0;   // the read position, after ReadWhole
  std::int64_t FFdPos = 0; // the descriptor's offset, after ReadWhole
};

// The destination file of a copy. The data go to a new temporary file in the
// destination's folder, reached through the folder's descriptor (TDestEntry) (TTempFile: unnamed where the file system allows it,
// mode 0600), which takes the destination's place only by Commit, once the
// data are known to be good. A stream that goes without Commit removes its
// temporary file, so a failed or cancelled copy leaves an existing
// destination exactly as it was and nothing behind, even when the process
// dies. Commit renames: a destination that is a symbolic link is replaced,
// never written through. A read-only destination (a file whose owner has no
// write bit) is replaced only when the caller allows it: the rename would
// replace it unasked.
class TWriteFileStream : public TByteSink
{
public:
  // Raises EWriteFileStreamError: EISDIR when AFileName is a folder, EEXIST
  // when it exists and Overwrite is false, EACCES when it is a read-only file
  // and OverwriteReadOnly is false, SourceOfRun when it is a file the run
  // reads, else the errno of creating the temporary file (ENOENT for a
  // missing folder).
  TWriteFileStream(TDestEntry ADest, bool Overwrite, bool OverwriteReadOnly = false);
  // The file AFileName, its folder opened by its path.
  TWriteFileStream(const QString& AFileName, bool Overwrite, bool OverwriteReadOnly = false);
  ~TWriteFileStream() override;

  TWriteFileStream(const TWriteFileStream&) = delete;
  TWriteFileStream& operator=(const TWriteFileStream&) = delete;

  // Writes all Size bytes at the current position, looping over short writes
  // and EINTR; false with the errno in Error().
  [[nodiscard]] bool Write(const void* Data, std::int64_t Size) override;
  // Position and size of the temporary file; -1 on a failure.
  std::int64_t Position() const;
  std::int64_t Size() const;
  [[nodiscard]] bool Seek(std::int64_t Pos);

  // The temporary file's descriptor, open until Commit or Discard.
  int Handle() const { return FTemp.Fd(); }
  // The destination as messages show it.
  const QString& FileName() const { return FDest.DisplayPath(); }
  // The temporary file opened once more for reading, with a file position of
  // its own, for a check of what was written. Its metadata are set through
  // Handle. 0 or the errno.
  [[nodiscard]] int OpenForReading(TUniqueFd& Fd) const;

  // Whether an existing file is being replaced.
  bool Replacing() const { return FReplacing; }
  // The file being replaced, as it was found: its device and inode.
  dev_t ReplacedDevice() const { return FReplacedDevice; }
  ino_t ReplacedInode() const { return FReplacedInode; }
  // The temporary file's status (fstat), asked once it is closed and kept:
  // its identity, which it keeps when it takes its name, its size, and its
  // mode as Close and SetOwnerWritable leave it. 0 or the errno.
  [[nodiscard]] int Status(struct stat& Info);
  // Gives the file the owner's write bit, or takes it away (a read-only
  // file), as SetFileAttrOf does, without asking its mode again. 0 or the
  // errno.
  [[nodiscard]] int SetOwnerWritable(bool Writable);
  // The caller makes the data durable before Commit (a flush of the whole
  // file system, then CheckWriteBack, as a TReplaceBatch does),
  // so Close leaves a replaced file's data unflushed unless Sync asks.
  void SetFlushLater(bool Value) { FFlushLater = Value; }
  // Makes the data durable and reports this file's own write-back error
  // (EIO, ENOSPC). With Flushed (its file system was just flushed by
  // syncfs) it only writes out what may still be unwritten, waits for it
  // and collects the file's error, which the file system's flush reports to
  // one caller only, or not at all on older kernels; unlike fdatasync it
  // sends the disk no cache flush of its own. Without, fdatasync. 0 or the
  // errno.
  [[nodiscard]] virtual int CheckWriteBack(bool Flushed);

  // Ends writing: flushes the data to the disk when Sync is true or an
  // existing file is being replaced (so that a crash cannot leave the
  // destination holding less than either its old or its new data), gives the
  // temporary file its final permission bits and collects what close would
  // report. The descriptor stays open for Commit. The final bits are those
  // of the file being replaced with the owner write bit added, else 0666
  // less the umask. 0 or the errno.
  [[nodiscard]] int Close(bool Sync);
  // Renames the temporary file over the destination (Overwrite) or to it
  // only while it does not exist. Closes first when Close was not called. 0
  // or the errno; the temporary file is kept for Discard on a failure.
  // Where the destination entry has a judge (TDestEntry::SetJudge), a name
  // is taken without replacing, and what stands there instead (a file that
  // came meanwhile, the one found at the start or one that took its place)
  // is replaced only where the judge says so for that file now; else
  // EEXIST, and KeptTaken tells why.
  [[nodiscard]] int Commit();
  // Whether the last Commit kept a file that came at the name meanwhile, as
  // the entry's judge said.
  bool KeptTaken() const { return FKeptTaken; }
  // Commit that only takes a free name, for a caller that puts files in
  // place before their turn (a worker, in a folder the run made): EEXIST
  // where something stands there, the temporary file kept for Commit or
  // Discard.
  [[nodiscard]] int CommitNew();
  // Takes a file that CommitNew put in place out of it again, while the
  // name still holds this very file: its turn never came (a stopped run).
  // Discard for a file not committed.
  void Withdraw();
  // Removes the temporary file unless committed.
  void Discard();

private:
  // Commit without a judge, and with one (see Commit).
  [[nodiscard]] int CommitOver();
  [[nodiscard]] int CommitJudged();
  // Whether Found, the file at the name, may be replaced: 0, or EEXIST
  // (kept: KeptTaken) or EACCES (read-only).
  [[nodiscard]] int Weigh(const struct stat& Found);

  TDestEntry FDest; // before FTemp, whose folder it keeps open
  TTempFile FTemp;
  bool FOverwrite;
  bool FOverwriteReadOnly;
  bool FKeptTaken = false;
  bool FReplacing = false;
  bool FFlushLater = false;
  unsigned FMode = 0; // the old file's mode for a replacing file; 0: as made
  dev_t FReplacedDevice = 0;
  ino_t FReplacedInode = 0;
  struct stat FStatus{}; // once closed, after Status
  bool FHasStatus = false;
  bool FClosed = false;
  int FCloseError = 0; // a failed Close keeps Commit from renaming
  bool FCommitted = false;
};

// The archive file of the zip reader: a file stream opened like
// TExtFileStream (file name and file mode), readable as a seekable source,
// whose writes raise EWriteFileStreamError. It keeps its position itself:
// a seek costs no call, and each read or write is one at its position.
class TZipStream : public TSeekableSource
{
public:
  // Raises EExtFileStreamError as TExtFileStream does.
  TZipStream(const QString& AFileName, std::uint16_t Mode);

  [[nodiscard]] std::int64_t Read(void* Data, std::int64_t Size) override;
  std::int64_t Size() override { return FFile.Size(); }
  std::int64_t Position() override { return FPos; }
  [[nodiscard]] bool Seek(std::int64_t Pos) override;
  // Writes all Count bytes or raises EWriteFileStreamError with the errno.
  void Write(const void* Buffer, std::int64_t Count);
  int Handle() const { return FFile.Handle(); }

private:
  TExtFileStream FFile;
  std::int64_t FPos = 0;
};
