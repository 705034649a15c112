#pragma once

#include "common/AesLib.h"
#include "common/BuConsts.h"
#include "common/ByteStreams.h"
#include "engine/Containers.h"
#include "engine/CopyBuffer.h"
#include "engine/CopyFiles.h"
#include "engine/CopyMetadata.h"
#include "engine/CopyStreamThread.h"
#include "engine/CopyWork.h"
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
// TDestEntry, whose DisplayPath is then DestName); descendants override only
// Execute and build it from the steps below, each of which returns a copy
// error number or code (0 for success). Options are set before Start.
//
// The steps work through the parts of one copy, each a type of its own over
// the state its job touches: TCopyWork (pause, cancel, progress, the running
// CRC-32 and counts, the failure's errno and text), TCopyBuffer (the one
// buffer and the loops through it), TCopyFiles (the source and the
// destination, opened, closed, put in place or held) and TCopyMetadata (what
// the copy takes from its source besides the data).
class TCopyThread : public TWorkerThread
{
public:
  // ABufSize: the bytes of the one buffer every loop uses (at least 1).
  TCopyThread(const QString& ASourceName, TDestEntry ADestName, int ABufSize,
              TThreadPriority APriority = tpNormal);
  ~TCopyThread() override;

  // A time more than a day ahead becomes now on the copy (coCheckTime).
  bool CheckTime() const { return FMetadata.CheckTime; }
  void SetCheckTime(bool Value) { FMetadata.CheckTime = Value; }
  // The copy takes the source's attributes: only read-only has an effect.
  bool CopyAttr() const { return FMetadata.Attributes; }
  void SetCopyAttr(bool Value) { FMetadata.Attributes = Value; }
  // Sets the last-access time too; a creation time cannot be set here.
  bool CopyCreationTime() const { return FMetadata.CreationTime; }
  void SetCopyCreationTime(bool Value) { FMetadata.CreationTime = Value; }
  // The copy takes the source's access control list (or permission bits).
  bool CopyPermissions() const { return FMetadata.Permissions; }
  void SetCopyPermissions(bool Value) { FMetadata.Permissions = Value; }
  // The copy takes the document summary: none is kept on this system.
  bool CopyStorage() const { return FMetadata.Storage; }
  void SetCopyStorage(bool Value) { FMetadata.Storage = Value; }
  // The copy takes the alternate data streams (extended "user." attributes).
  bool CopyAltStreams() const { return FMetadata.AltStreams; }
  void SetCopyAltStreams(bool Value) { FMetadata.AltStreams = Value; }
  // The copy takes the source's last-write time.
  bool CopyTimeStamp() const { return FMetadata.TimeStamp; }
  void SetCopyTimeStamp(bool Value) { FMetadata.TimeStamp = Value; }
  // Seconds the writing threads allow for reopening a written file to verify it.
  std::uint32_t VerifyDelay() const { return FMaxWait; }
  void SetVerifyDelay(std::uint32_t Value) { FMaxWait = Value; }
  // With scmCopy, Execute copies by CopyByShell.
  TShellCopyModes ShellCopy() const { return FShellCopy; }
  void SetShellCopy(TShellCopyModes Value) { FShellCopy = Value; }
  // An existing destination is replaced; without it the copy fails with
  // "Could not create file" and the destination stays.
  bool Overwrite() const { return FFiles.Overwrite; }
  void SetOverwrite(bool Value) { FFiles.Overwrite = Value; }
  // With SetOverwrite, a read-only destination (the owner has no write bit)
  // is replaced too; without it the copy fails with "Could not create file"
  // and the destination stays.
  void SetOverwriteReadOnly(bool Value) { FFiles.OverwriteReadOnly = Value; }
  // Clears the archive bit of the attributes given to the copy.
  bool ResetArchiveBit() const { return FMetadata.ResetArchive; }
  void SetResetArchiveBit(bool Value) { FMetadata.ResetArchive = Value; }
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
  void SetHoldReplaced(bool Value) { FFiles.HoldReplaced = Value; }
  // Every copy, a new destination too, is left closed but not in place for
  // TakeHeld, its metadata set; a replacing one is flushed first unless
  // SetHoldReplaced leaves that to a batch. For a caller that puts the file
  // in place itself on another thread (a pool of workers hands each copy
  // back to the thread that keeps the run's order).
  void SetHoldAll(bool Value) { FFiles.HoldAll = Value; }
  // The copy held by SetHoldReplaced once Done; nullptr when none was held.
  std::unique_ptr<TWriteFileStream> TakeHeld() { return FFiles.TakeHeld(); }
  // The source opened already (OpenSourceFile of the source's name, or
  // OpenSourceFileAt through its folder, with the first bytes a caller
  // looked at): the thread reads it instead of looking the source up and
  // opening it by its name, takes its metadata as they were found, and
  // closes it. Set before Start.
  void SetOpenedSource(std::unique_ptr<TOpenedSource> Source) { FFiles.Opened = std::move(Source); }
  // The source is copied as it was when it was opened: the bytes its size
  // said then, what is appended meanwhile left for the next copy (a file
  // written without end, copied as it is). Without it, a source that grows
  // while it is read fails the copy. Set before Start.
  void SetSourceAsOpened(bool Value) { FFiles.SourceAsOpened = Value; }

  // The operation bits of the error code (coCopy unless a descendant says).
  int ErrorType() const { return FErrFlag; }
  // The errno behind SysErrorMsg once Done; 0 where the failure had none.
  int SysError() const { return FWork.SysError; }
  // Compressed per mille of uncompressed size once Done: 1000 unless
  // compressing something; -1 before.
  int Ratio() const { return FRatio; }

protected:
  void Execute() override;
  void HandleException(const QString& Message) override;

  // The end of every Execute: releases the streams (an uncommitted
  // destination is removed), waits while paused, sets Ratio, makes
  // SysErrorMsg of a kept system error (or of the failure's own text) and a
  // non-zero AError the ErrorCode with the operation bits.
  virtual void Finish(int AError);
  // Closes both streams, removing an uncommitted destination. Safe twice.
  void ReleaseStreams() { FFiles.Release(); }
  // Keeps a non-zero errno for SysErrorMsg; false for 0.
  bool SetSysError(int Code) { return FWork.SetSysError(Code); }

  // The source into SourceFileData (270 when not found), the source opened
  // (258) and the destination created (257; also for an empty DestName).
  [[nodiscard]] int OpenStreams();
  // The source opened as sSource, and SourceFileData from it
  // (TCopyFiles::OpenSource).
  [[nodiscard]] int OpenSource(bool Whole) { return FFiles.OpenSource(SourceNameXL, Whole); }
  // Creates sDest for DestNameXL with Overwrite and OverwriteReadOnly: 257.
  // Descendants may put a stream of their own in its place.
  [[nodiscard]] virtual int CreateDestStream() { return FFiles.CreateDest(); }
  // The loops of TCopyBuffer: Copy, CopyRange (from sSource to sDest, or
  // from Source, a file opened by the caller), Compare, Inflate (GUnZipStream:
  // of Source from its position up to its last 8 bytes), Decipher (with the
  // thread's encryption object) and ReadCrc; CheckSourceEnd of TCopyFiles
  // (of sSource, or Source).
  [[nodiscard]] int CopyStream(TByteSource& Source, TByteSink* Dest, std::int64_t Count, bool SpeedLimit)
  {
    return FBuffer.Copy(Source, Dest, Count, SpeedLimit);
  }
  [[nodiscard]] int CopyFileRange(std::int64_t Count, bool SpeedLimit)
  {
    return CopyFileRange(*FFiles.sSource, Count, SpeedLimit);
  }
  [[nodiscard]] int CopyFileRange(TReadFileStream& Source, std::int64_t Count, bool SpeedLimit)
  {
    return FBuffer.CopyRange(Source, *FFiles.sDest, Count, SpeedLimit);
  }
  [[nodiscard]] int CheckSourceEnd() { return FFiles.CheckSourceEnd(*FFiles.sSource); }
  [[nodiscard]] int CheckSourceEnd(TByteSource& Source) { return FFiles.CheckSourceEnd(Source); }
  [[nodiscard]] int CompareStreams(TSeekableSource& Source, TSeekableSource& Dest, bool SpeedLimit)
  {
    return FBuffer.Compare(Source, Dest, SpeedLimit);
  }
  [[nodiscard]] int InflateStream(TByteSource& Source, TByteSink* Dest, std::int64_t ALength, bool SpeedLimit,
                                  bool* Ended = nullptr)
  {
    return FBuffer.Inflate(Source, Dest, ALength, SpeedLimit, Ended);
  }
  [[nodiscard]] int GUnZipStream(TSeekableSource& Source, TByteSink* Dest, bool SpeedLimit)
  {
    return FBuffer.Inflate(Source, Dest, Source.Size() - Source.Position() - 8, SpeedLimit);
  }
  [[nodiscard]] int DecipherStream(TByteSource& Source, TByteSink* Dest, std::int64_t SLength, int Method,
                                   bool SpeedLimit)
  {
    return FBuffer.Decipher(FCrypting, Source, Dest, SLength, Method, SpeedLimit);
  }
  [[nodiscard]] int ReadCrcOf(TByteSource& Source) { return FBuffer.ReadCrc(Source); }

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
  // source is read once more for its CRC-32, which the work's CRC then
  // holds for whoever compares it with the copy (acVerify; 268 when it
  // cannot be opened or read).
  [[nodiscard]] int CopyByShell();
  // The source read from its start into the CRC and UTotal: CopyByShell's
  // verification.
  [[nodiscard]] int ReadSourceCrc();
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
  // The parts of the copy (above); FWork comes first, as the others use it.
  TCopyWork FWork;
  TCopyBuffer FBuffer;
  TCopyFiles FFiles;
  TCopyMetadata FMetadata;
  // The encryption object, borrowed; nullptr for none.
  TEncryption* FCrypting = nullptr;

  int FErrFlag = coCopy;
  int FRatio = -1;
  // Seconds the writing threads allow for reopening a written file.
  std::uint32_t FMaxWait = 5;
  TShellCopyModes FShellCopy;
  bool FCompress = false;
  bool FNoWriteCache = false;
  bool FVerify = false;
  TZCompressionLevel FCompLevel = zcDefault;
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
  std::uint32_t Crc() const { return FWork.Crc; }

protected:
  void Execute() override;
  [[nodiscard]] int GUnZipFile();
  // Reads the 8-byte trailer at Source's position and checks it against the
  // member just inflated, Written bytes long with the work's CRC: 265 when the CRC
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
  std::uint32_t Crc() const { return FWork.Crc; }

protected:
  void Execute() override;
  [[nodiscard]] int UnZipFile();
};
