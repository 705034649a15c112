#pragma once

#include "common/AesLib.h"
#include "common/BuConsts.h"
#include "common/ByteStreams.h"
#include "engine/Containers.h"
#include "engine/CopyStreamThread.h"
#include "engine/FileData.h"
#include "engine/FileErrors.h"
#include "engine/OpenedSource.h"
#include "engine/WorkerThread.h"
#include "engine/WriteFileStream.h"
#include "engine/ZCompressionStream.h"

#include <QString>

#include <cstdint>
#include <memory>

// The copy threads: one worker copies one file, plainly or out of a
// container (.gz, .gze, .enc, single-file .zip), and gives the copy the
// source's metadata. Every worker ends with a copy error code (FileErrors.h):
// its ErrorType or-ed with the error number of the failing step, 0 for
// success; nothing is ever thrown to the creator.
//
// The destination is written through a TWriteFileStream: a temporary file in
// its folder that replaces it only once the whole file is good (CRC, size,
// authentication code). A failure, a wrong password, a corrupt source or a
// cancel leave an existing destination exactly as it was, with no temporary
// file behind. Once the data are good they replace the destination even when
// giving it the source's metadata fails afterwards (the "Error(2)" codes).

// The ways of copying through the shell. No shell copies on this system: a
// copy asked of the shell (scmCopy) goes the shell copy's way (CopyByShell)
// with the thread's plain copy in the shell's place; scmQuiet has no effect,
// as there is no progress window of the shell to keep quiet.
enum TShellCopyMode : std::uint8_t
{
  scmCopy,
  scmQuiet
};
using TShellCopyModes = TByteSet<TShellCopyMode>;

// The options the writing threads are created with; bit N of TCopyOptions
// stands for the option of ordinal N.
enum TCopyOption : std::uint8_t
{
  coCompress,
  coZipCompress,
  coVerify,
  coOverwrite,
  coStorage,
  coAltStreams,
  coPermissions,
  coAttributes,
  coTimeStamp,
  coCreationTime,
  coCheckTime,
  coNoCache,
  coResetArchive,
  coOverwriteReadOnly
};
using TCopyOptions = std::uint16_t;

// The base of every copy worker. Execute copies SourceName to DestName
// plainly (the destination given as a path or as an entry of an open folder,
// TDestEntry, whose DisplayPath is then DestName); descendants override only Execute and build it from the steps
// below, each of which returns a copy error number or code (0 for success).
// Options are set before Start.
class TCopyThread : public TWorkerThread
{
public:
  // ABufSize: the bytes of the one buffer every loop uses (at least 1).
  TCopyThread(const QString& ASourceName, TDestEntry ADestName, int ABufSize,
              TThreadPriority APriority = tpNormal);
  ~TCopyThread() override;

  // A time more than a day ahead becomes now on the copy (coCheckTime).
  bool CheckTime() const { return FCheckTime; }
  void SetCheckTime(bool Value) { FCheckTime = Value; }
  // The copy takes the source's attributes: only read-only has an effect.
  bool CopyAttr() const { return FCopyAttr; }
  void SetCopyAttr(bool Value) { FCopyAttr = Value; }
  // Sets the last-access time too; a creation time cannot be set here.
  bool CopyCreationTime() const { return FCopyCrTm; }
  void SetCopyCreationTime(bool Value) { FCopyCrTm = Value; }
  // The copy takes the source's access control list (or permission bits).
  bool CopyPermissions() const { return FCopyAcl; }
  void SetCopyPermissions(bool Value) { FCopyAcl = Value; }
  // The copy takes the document summary: none is kept on this system.
  bool CopyStorage() const { return FCopyStorage; }
  void SetCopyStorage(bool Value) { FCopyStorage = Value; }
  // The copy takes the alternate data streams (extended "user." attributes).
  bool CopyAltStreams() const { return FCopyAltStreams; }
  void SetCopyAltStreams(bool Value) { FCopyAltStreams = Value; }
  // The copy takes the source's last-write time.
  bool CopyTimeStamp() const { return FCopyTimeStamp; }
  void SetCopyTimeStamp(bool Value) { FCopyTimeStamp = Value; }
  // Seconds the writing threads allow for reopening a written file to verify it.
  std::uint32_t VerifyDelay() const { return FMaxWait; }
  void SetVerifyDelay(std::uint32_t Value) { FMaxWait = Value; }
  // With scmCopy, Execute copies by CopyByShell.
  TShellCopyModes ShellCopy() const { return FShellCopy; }
  void SetShellCopy(TShellCopyModes Value) { FShellCopy = Value; }
  // An existing destination is replaced; without it the copy fails with
  // "Could not create file" and the destination stays.
  bool Overwrite() const { return FOverwrite; }
  void SetOverwrite(bool Value) { FOverwrite = Value; }
  // With SetOverwrite, a read-only destination (the owner has no write bit)
  // is replaced too; without it the copy fails with "Could not create file"
  // and the destination stays.
  void SetOverwriteReadOnly(bool Value) { FOverwriteReadOnly = Value; }
  // Clears the archive bit of the attributes given to the copy.
  bool ResetArchiveBit() const { return FResetArchive; }
  void SetResetArchiveBit(bool Value) { FResetArchive = Value; }
  // Folder for temporary files, with a trailing '/': an existing folder is
  // taken, an empty or missing one gives TempFolder() again. The copy
  // itself grows beside its destination.
  QString TempDir() const;
  void SetTempDir(const QString& Value);
  // The copy is flushed to the disk before it replaces the destination.
  void SetNoWriteCache(bool Value) { FNoWriteCache = Value; }
  // A copy that replaces an existing destination is left closed but not in
  // place, its data unflushed and its metadata set, for TakeHeld: the
  // caller's batch (TReplaceBatch) makes many durable in one pass before
  // renaming them. A new destination is put in place as always.
  void SetHoldReplaced(bool Value) { FHoldReplaced = Value; }
  // Every copy, a new destination too, is left closed but not in place for
  // TakeHeld, its metadata set; a replacing one is flushed first unless
  // SetHoldReplaced leaves that to a batch. For a caller that puts the file
  // in place itself on another thread (a pool of workers hands each copy
  // back to the thread that keeps the run's order).
  void SetHoldAll(bool Value) { FHoldAll = Value; }
  // The copy held by SetHoldReplaced once Done; nullptr when none was held.
  std::unique_ptr<TWriteFileStream> TakeHeld() { return std::move(FHeld); }
  // The source opened already (OpenSourceFile of the source's name, or
  // OpenSourceFileAt through its folder, with the first bytes a caller
  // looked at): the thread reads it instead of looking the source up and
  // opening it by its name, takes its metadata as they were found, and
  // closes it. Set before Start.
  void SetOpenedSource(std::unique_ptr<TOpenedSource> Source) { FOpened = std::move(Source); }
  // The source is copied as it was when it was opened: the bytes its size
  // said then, what is appended meanwhile left for the next copy (a file
  // written without end, copied as it is). Without it, a source that grows
  // while it is read fails the copy. Set before Start.
  void SetSourceAsOpened(bool Value) { FSourceAsOpened = Value; }

  // The operation bits of the error code (coCopy unless a descendant says).
  int ErrorType() const { return FErrFlag; }
  // The errno behind SysErrorMsg once Done; 0 where the failure had none.
  int SysError() const { return FSysError; }
  // Compressed per mille of uncompressed size once Done: 1000 unless
  // compressing something; -1 before.
  int Ratio() const { return FRatio; }

protected:
  void Execute() override;
  void HandleException(const QString& Message) override;

  // The end of every Execute: releases the streams (an uncommitted
  // destination is removed), waits while paused, sets Ratio, builds
  // SysErrorMsg from a kept system error and makes a non-zero AError the
  // ErrorCode with the operation bits.
  virtual void Finish(int AError);
  // Closes both streams, removing an uncommitted destination. Safe twice.
  void ReleaseStreams();
  // Keeps a non-zero errno for SysErrorMsg; false for 0.
  bool SetSysError(int Code);
  // The failed write of Dest: 263 for a full disk, else 261; the errno kept.
  [[nodiscard]] int WriteFailure(const TByteSink& Dest);

  // The source into SourceFileData (270 when not found), the source opened
  // (258) and the destination created (257; also for an empty DestName).
  [[nodiscard]] int OpenStreams();
  // The source opened as sSource, and SourceFileData from it, checked in
  // this order: 270 when it is not found, 257 for an empty DestName, 258
  // when it cannot be opened. Only a regular file is a source: a symbolic
  // link (never followed), a named pipe, a device or a socket is refused at
  // once, without waiting on it, with 258 and the SysErrorMsg "The source
  // is not a regular file". An opened source (SetOpenedSource) is taken as
  // it was found. With Whole, a source of at most WholeSourceSize bytes is
  // read into memory at once (TReadFileStream::ReadWhole), and the first
  // bytes of a larger one read already serve from memory; not for a copy
  // that reads through the descriptor itself.
  [[nodiscard]] int OpenSource(bool Whole);
  // Creates sDest for DestNameXL with Overwrite and OverwriteReadOnly: 257.
  // Descendants may put a stream of their own in its place.
  [[nodiscard]] virtual int CreateDestStream();
  // Count bytes from Source to Dest (nullptr: read only) in buffer pieces,
  // continuing FCrc and UTotal and reporting acCopy (acPrepare without
  // Dest): 260 when Source fails or ends first, 263 for a full disk, 261 for
  // another write failure, 128 when cancelled. CTotal = UTotal at the end.
  [[nodiscard]] int CopyStream(TByteSource& Source, TByteSink* Dest, std::int64_t Count, bool SpeedLimit);
  // Count bytes from sSource (or Source, a file opened by the caller) to
  // sDest inside the kernel (copy_file_range) in chunks of several MiB, fewer
  // the faster the disk, with pause, cancel and progress between chunks;
  // falls back to CopyStream for the rest where the kernel cannot (another
  // file system, a failure). FCrc is not computed.
  [[nodiscard]] int CopyFileRange(std::int64_t Count, bool SpeedLimit);
  [[nodiscard]] int CopyFileRange(TReadFileStream& Source, std::int64_t Count, bool SpeedLimit);
  // After Count bytes of sSource (or Source) were copied: 0 when it ends
  // there, 260 when it fails or delivers one more byte (the file grew while
  // it was read; SysErrorMsg says so). Always 0 with SetSourceAsOpened.
  [[nodiscard]] int CheckSourceEnd();
  [[nodiscard]] int CheckSourceEnd(TByteSource& Source);
  // The two sources compared from their starts: 277 for different sizes,
  // 286 for different bytes, 260 when Source fails, 772 when Dest fails.
  [[nodiscard]] int CompareStreams(TSeekableSource& Source, TSeekableSource& Dest, bool SpeedLimit);
  // Raw deflate data from Source (taking at most ALength bytes) inflated
  // into Dest (nullptr: check only), continuing FCrc and UTotal and
  // reporting acUnCompress with the running UTotal: 260 for corrupt data or
  // a read failure, 261 or 263 for a write failure, 128 when cancelled.
  // CTotal grows by the compressed bytes the deflate data took. Ended, when
  // given, tells whether the deflate data ended with their final block;
  // without it, data that stop before their final block are corrupt (260).
  [[nodiscard]] int InflateStream(TByteSource& Source, TByteSink* Dest, std::int64_t ALength, bool SpeedLimit,
                                  bool* Ended = nullptr);
  // InflateStream of Source from its position up to its last 8 bytes.
  [[nodiscard]] int GUnZipStream(TSeekableSource& Source, TByteSink* Dest, bool SpeedLimit);
  // The AES stream of SLength bytes from Source deciphered as it is read
  // (the key mode set before) and inflated (Method 8) or copied (Method 0)
  // into Dest: 267 for a wrong password or an authentication code that does
  // not match, whatever the inflater made of the data; 260 for a read
  // failure or data that cannot be inflated under a good code; the write
  // and cancel codes as above.
  [[nodiscard]] int DecipherStream(TByteSource& Source, TByteSink* Dest, std::int64_t SLength, int Method,
                                   bool SpeedLimit);

  // The end of a good copy: closes the data (261, 263), gives the temporary
  // file the alternate streams (549), document summary (528), access list
  // (531), times (527) and attributes (518) as asked, each only while the
  // ones before succeeded, then puts it in place of the destination (291),
  // or holds it (SetHoldReplaced); releases the streams.
  [[nodiscard]] int FinishCopy(bool ACopyStorage, bool ACopyAltStreams, bool ACopyAcl,
                               const TFileTimestamps& Times, std::uint32_t Attr);
  // FinishCopy with SourceFileData's times and attributes.
  [[nodiscard]] int FinishCopyFromSource(bool ACopyStorage, bool ACopyAltStreams, bool ACopyAcl);
  // The source's document summary to the copy: 528.
  [[nodiscard]] int CopyDocumentSummary();
  // The header of an .enc file (4 when unreadable); a key mode it gives
  // becomes the encryption object's.
  [[nodiscard]] int ReadCryptHeader(TSeekableSource& Source, TEncHeader& Header);
  // An .enc file deciphered, with the header's time and attributes.
  [[nodiscard]] int DecryptFile();
  // The source copied with its metadata.
  [[nodiscard]] int PlainCopy();
  // The copy a shell would make, its plain copy made here: 270 when the
  // source is not found, 257 for an empty DestName, then, with an unknown
  // total (acCopy, -1), PlainCopy, whose failure is 261 (the system error
  // kept), the cancel 128, and a step after the data were put in place
  // (times 527, attributes 518) as it is. When verifying (FVerify), the
  // source is read once more for its CRC-32, which FCrc then holds for
  // whoever compares it with the copy (acVerify; 268 when it cannot be
  // opened or read).
  [[nodiscard]] int CopyByShell();
  // The source read from its start into FCrc and UTotal: CopyByShell's
  // verification.
  [[nodiscard]] int ReadSourceCrc();
  // Source read from where it stands to its end into FCrc and UTotal, with
  // the progress of the verification step: 0, the cancel, or 268 when it
  // cannot be read.
  [[nodiscard]] int ReadCrcOf(TByteSource& Source);
  // A zip entry from its local header at Source's position into Dest
  // (nullptr: check only); UnixTime gets the entry's time. 8 for a missing
  // header, 290 for an entry this reader cannot take (a compression method
  // other than stored and deflated, sizes kept behind the data), 260 when
  // the CRC-32 of a plain entry does not match, 267 for an enciphered one
  // without an encryption object or with a wrong password.
  [[nodiscard]] int UnZipStream(TSeekableSource& Source, TByteSink* Dest, std::uint32_t& UnixTime);
  [[nodiscard]] int UnZipStream(TSeekableSource& Source, TByteSink* Dest);

  QString SourceName;
  QString DestName;
  QString SourceNameXL;
  QString DestNameXL;
  QString fTmpDir; // empty: TempFolder()
  // Where the copy is written; DestName is what it shows.
  TDestEntry FDest;
  TFileData SourceFileData;
  std::unique_ptr<char[]> FBuffer;
  std::int64_t FBufSize;
  std::unique_ptr<TOpenedSource> FOpened; // until OpenSource takes it
  std::unique_ptr<TReadFileStream> sSource;
  std::unique_ptr<TWriteFileStream> sDest;
  std::unique_ptr<TWriteFileStream> FHeld;
  // The encryption object, borrowed; nullptr for none.
  TEncryption* FCrypting = nullptr;

  int FErrFlag = coCopy;
  int FSysError = 0;
  int FRatio = -1;
  // Seconds the writing threads allow for reopening a written file.
  std::uint32_t FMaxWait = 5;
  TShellCopyModes FShellCopy;
  bool FCheckTime = true;
  bool FCompress = false;
  bool FNoWriteCache = false;
  bool FCopyTimeStamp = true;
  bool FCopyAttr = true;
  bool FResetArchive = false;
  bool FCopyCrTm = false;
  bool FCopyStorage = false;
  bool FCopyAltStreams = false;
  bool FCopyAcl = false;
  bool FOverwrite = false;
  bool FOverwriteReadOnly = false;
  bool FVerify = false;
  bool FHoldReplaced = false;
  bool FHoldAll = false;
  bool FSourceAsOpened = false;
  TZCompressionLevel FCompLevel = zcDefault;
  std::uint32_t FCrc = 0;
  std::int64_t UTotal = 0;
  std::int64_t CTotal = 0;
};

// Deciphers an .enc file; without an encryption object it copies the file
// as it is (ErrorType coCopy).
class TDecryptThread : public TCopyThread
{
public:
  // AEncryption is borrowed and must outlive the thread; nullptr for none.
  TDecryptThread(const QString& ASourceName, TDestEntry ADestName, TEncryption* AEncryption, int ABufSize,
                 TThreadPriority APriority = tpNormal);
  ~TDecryptThread() override;

protected:
  void Execute() override;
};

// Restores a file from a gzip container (.gz, or .gze with an encryption
// object): the plain data, checked against the trailer, with the container's
// times (the stored MTIME as last-write time unless 0) and attributes. A
// file of several gzip members restores all of them, each checked against
// its own trailer.
class TGUnZipThread : public TCopyThread
{
public:
  TGUnZipThread(const QString& ASourceName, TDestEntry ADestName, TEncryption* AEncryption, int ABufSize,
                TThreadPriority APriority = tpNormal);
  ~TGUnZipThread() override;

  // The CRC-32 of the plain data written; final once Done.
  std::uint32_t Crc() const { return FCrc; }

protected:
  void Execute() override;
  [[nodiscard]] int GUnZipFile();
  // Reads the 8-byte trailer at Source's position and checks it against the
  // member just inflated, Written bytes long with CRC FCrc: 265 when the CRC
  // or the size modulo 2^32 differs, and when USize (from the header's size
  // field) lies beyond 32 bits and differs from Written; 260 when it cannot
  // be read. A size within 32 bits may come from the trailer alone (a file
  // of another program), so only its low 32 bits count; -1: no size known.
  [[nodiscard]] int CheckGzTrailer(TSeekableSource& Source, std::int64_t USize, std::int64_t Written);

private:
  [[nodiscard]] int GUnZipMembers(std::int64_t CSize, std::int64_t USize);
};

// Restores the entry of a single-file zip with the zip file's own times and
// attributes.
class TUnZipThread : public TCopyThread
{
public:
  TUnZipThread(const QString& ASourceName, TDestEntry ADestName, TEncryption* AEncryption, int ABufSize,
               TThreadPriority APriority = tpNormal);
  ~TUnZipThread() override;

  // The CRC-32 of the plain data written; final once Done.
  std::uint32_t Crc() const { return FCrc; }

protected:
  void Execute() override;
  [[nodiscard]] int UnZipFile();
};
