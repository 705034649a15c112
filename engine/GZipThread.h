#pragma once

#include "engine/ExtFileTools.h"
#include "engine/WriteVerifier.h"
#include "engine/WriterSource.h"
#include "engine/ZipEntryWriter.h"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>

// The writing copy threads: one worker writes one source to one destination
// as a plain copy, a gzip member (.gz; .gze with an encryption object), a
// single-entry zip (stored or deflated, zip64 when large, WinZip AES with an
// encryption object) or an enciphered file (.enc), and can read the result
// back to verify it.
//
// The source is a file by name, or an open stream given in a TFileData
// (FileSize is the size the stream must deliver, StreamData.BufferSize the
// size of the pieces to read it in; 0 means the default of 512 KiB). Both
// sources go through the same steps and give the same bytes. A stream whose
// FileSize is negative has no known size: it is read to its end, and as a
// zip entry it gets the zip64 sizes, which hold any size.
//
// The destination is written to a temporary file beside it, which replaces it
// only when the whole file is written, closed and (with verification) read
// back from the disk: a failure, a failed verification or a cancel leave the
// previous destination as it was and nothing behind. A source that delivers
// more or fewer bytes than its size (a file that changed while it was read, a
// stream whose size was wrong) fails with 260; nothing is cut short silently.

// True when every character is below 0x100 (also for an empty text).
bool IsSingleByteText(QStringView S);

// True when S can be stored as a zip entry name in code page 437: no
// character from 0x100 up, and none from 0x80 up that the OEM table maps to a
// byte below 33 (letters without an OEM form, the section and pilcrow signs).
bool IsOemName(QStringView S);

// S (Windows-1252 bytes) with every byte from 0x80 up replaced by its code
// page 437 byte, 0x20 where there is none; bytes below 0x80 stay.
QByteArray AnsiToOemName(const QByteArray& S);

// Writes gzip members; also carries the zip and .enc writers and every
// verifier for TWinCopyThread. ErrorType coGzip. Besides the parts of every
// copy (TCopyThread) a writer reads its source through a TWriterSource,
// frames a zip entry with a TZipEntryWriter and reads what it wrote back
// through a TWriteVerifier.
class TGZipThread : public TCopyThread
{
public:
  // AEncryption is borrowed and must outlive the thread; nullptr for none.
  TGZipThread(const QString& ASourceName, TDestEntry ADestName, TEncryption* AEncryption, int ABufSize,
              TThreadPriority APriority = tpNormal);
  // A stream source: its name part is ASource.FileName, its times and
  // attributes are those of ASource. The stream is shared with the caller
  // and read only by the worker while it runs.
  TGZipThread(const TFileData& ASource, TDestEntry ADestName, TEncryption* AEncryption,
              TThreadPriority APriority = tpNormal);
  ~TGZipThread() override;

  TZCompressionLevel CompressionLevel() const { return FCompLevel; }
  void SetCompressionLevel(TZCompressionLevel Value) { FCompLevel = Value; }
  // The threads that deflate a large source (.gz, .gze, zip entries): 0 for
  // one per processor this process may use, at most 8; 1 for a single
  // thread, whose output is the same as for a small source. Sources of at
  // most 8 MiB are always deflated on one thread.
  int CompressionThreads() const { return FCompressionThreads; }
  void SetCompressionThreads(int Value) { FCompressionThreads = Value; }
  // The name stored in the gzip header or the zip entry; only its part after
  // the last '/' or '\' is written.
  const QString& Filename() const { return FName; }
  void SetFilename(const QString& Value) { FName = Value; }

protected:
  void Execute() override;

  // The writers. Each opens the streams itself except ZipFile, which expects
  // them open; each returns a copy error number or code (0 for success).
  [[nodiscard]] int GZipFile();
  [[nodiscard]] int WriteGzHeader(TByteSink& Dest, const QString& Name, std::uint32_t MTime, int KeyMode);
  [[nodiscard]] int WriteGzTrailer(TWriteFileStream& Dest, std::uint32_t Crc);
  [[nodiscard]] int ZipFile(bool Compress);
  [[nodiscard]] int WriteZipEntryData(bool Compress);
  [[nodiscard]] int EncryptFile();
  // The plain copy of either source; the kernel copies a file when nothing
  // needs the CRC-32 of the data, a small one goes in one read and one write.
  [[nodiscard]] int CopyFile();
  static constexpr std::int64_t SmallCopySize = 0x10000;

  // The source read to its end into Dest, deflated at CompressionLevel on
  // CompressionThreads (TWriterSource::Deflate), or stored (StoreStream;
  // without Crc, the CRC-32 is left to the caller); one read of up to Count
  // bytes into the buffer (ReadSource).
  [[nodiscard]] int DeflateStream(TByteSink& Dest, bool SpeedLimit)
  {
    return FSource.Deflate(Dest, FCompLevel, FCompressionThreads, SpeedLimit);
  }
  [[nodiscard]] int StoreStream(TByteSink& Dest, TFileAction Action, bool SpeedLimit, bool Crc = true)
  {
    return FSource.Store(Dest, Action, SpeedLimit, Crc);
  }
  [[nodiscard]] int ReadSource(std::int64_t Count, std::int64_t& Read) { return FSource.Read(Count, Read); }

  // Opens the source (a file: 270, 258) and creates the destination (257).
  [[nodiscard]] int OpenWriteStreams();
  // The end of a good write: with verification the data are flushed to the
  // disk and read back through Verifier; then the metadata and the rename.
  [[nodiscard]] int CompleteWrite(int (TGZipThread::*Verifier)(), bool ACopyStorage);

  // The written temporary file opened again (OpenForVerify: 278 when it
  // cannot be) and checked by its kind (TWriteVerifier).
  [[nodiscard]] int OpenForVerify() { return FVerifier.Open(*FFiles.sDest, FMaxWait); }
  [[nodiscard]] int VerifyCopy() { return FVerifier.CheckCopy(); }
  [[nodiscard]] int VerifyGZip() { return FVerifier.CheckGZip(FCrypting); }
  [[nodiscard]] int VerifyZip() { return FVerifier.CheckZip(FCrypting); }
  [[nodiscard]] int VerifyEncrypted() { return FVerifier.CheckEncrypted(FCrypting); }

  QString FName;
  int FCompressionThreads = 0;
  TWriterSource FSource;
  TWriteVerifier FVerifier;

private:
  [[nodiscard]] int CipherFailure();
};

// The writer a backup pass creates: AOptions (bit N = TCopyOption N) choose
// the way of writing, coZipCompress first (deflated with coCompress, stored
// without), then coCompress (gzip), then an encryption object (.enc), else a
// plain copy. ErrorType: coZip, coGzip, coEncrypt or coCopy in that order.
class TWinCopyThread : public TGZipThread
{
public:
  TWinCopyThread(const QString& ASourceName, TDestEntry ADestName, TEncryption* AEncryption,
                 TCopyOptions AOptions, int ABufSize, TThreadPriority APriority = tpNormal);
  // A stream source takes the options as a named one does: the metadata
  // only a file has (access list, alternate streams, document summary) it
  // has none of, and its copy is verified against what was read.
  TWinCopyThread(const TFileData& ASource, TDestEntry ADestName, TEncryption* AEncryption,
                 TCopyOptions AOptions, TThreadPriority APriority = tpNormal);
  ~TWinCopyThread() override;

protected:
  void Execute() override;

private:
  // AOptions decoded alike for both sources, and the operation bits they
  // give.
  void TakeOptions(TCopyOptions AOptions);

  bool FZipCompress = false;
};
