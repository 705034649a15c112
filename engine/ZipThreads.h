#pragma once

#include "engine/ExtFileTools.h"

#include <QString>

#include <cstdint>

// The workers that decode one entry of a zip archive. The entry information
// (TZipFileInfo) comes from the central directory: its CRC-32 and sizes are
// the ones checked, whatever the local header says. An entry never yields
// more plain data than its declared size: more data stop it as corrupt
// (260), so a hostile entry cannot fill the disk or a memory sink.
//
// The source stream is borrowed and must stand at the first data byte of the
// entry (at its local header for the form that reads it). Results are copy
// error codes with the operation bits coZip.

class TZipReadThread : public TUnZipThread
{
public:
  // Into the file AFileName: written to a temporary file beside it that takes
  // its place, with the entry's time and attributes (SetEntryAttr), only once
  // the entry is good. An enciphered entry's password is checked before the
  // temporary file is made.
  TZipReadThread(TSeekableSource& ZStream, TDestEntry AFileName, TEncryption* AEncryption,
                 const TZipFileInfo& AZipInfo, bool ASpeedLimit, int ABufSize, TThreadPriority APriority,
                 TFileProgressEvent AOnProgress);
  // Into the caller's ADest, which must outlive the thread.
  TZipReadThread(TSeekableSource& ZStream, TByteSink& ADest, TEncryption* AEncryption,
                 const TZipFileInfo& AZipInfo, bool ASpeedLimit, int ABufSize, TThreadPriority APriority,
                 TFileProgressEvent AOnProgress);
  // Into ADest, the entry information read from the local header at ZStream's
  // position (260 when there is none; 290 for an entry whose sizes follow its
  // data). Enciphered entries end with 267.
  TZipReadThread(TSeekableSource& ZStream, TByteSink& ADest, bool ASpeedLimit, int ABufSize,
                 TThreadPriority APriority, TFileProgressEvent AOnProgress);
  ~TZipReadThread() override;

  // The attributes the extracted file gets (the file form); 0x20 by default.
  void SetEntryAttr(std::uint32_t Value) { FEntryAttr = Value; }
  const TZipFileInfo& ZipInfo() const { return FZipInfo; }

protected:
  void Execute() override;
  [[nodiscard]] int ExtractEntry();
  // The entry's plain data from the source into Dest (nullptr: check only).
  [[nodiscard]] int UnZipEntry(const TZipFileInfo& Info, TByteSink* Dest);
  // Reads the local header when the thread is to; 0 or 260/290.
  [[nodiscard]] int ReadOwnHeader();
  // The AES header of an enciphered entry read ahead and the source set back:
  // 267 for a wrong password, 260 when it cannot be read; 0 for other entries.
  [[nodiscard]] int CheckPassword();

  TSeekableSource& ZSource;
  TByteSink* FDestSink = nullptr;
  TZipFileInfo FZipInfo;
  bool RdLocalHeader = false;
  bool FSpeedLimit;
  std::uint32_t FEntryAttr = 0x20;
};

// Decodes an entry and compares it with a reference, a file or a stream,
// without keeping the plain data: each decoded piece is compared with the
// next piece of the reference as it comes. 277 for a reference of another
// size than the entry's, 286 for different bytes, 260 when the reference
// cannot be read or the entry is corrupt, 270 for a missing reference file,
// 258 for one that cannot be opened.
class TZipCompareThread : public TZipReadThread
{
public:
  TZipCompareThread(TSeekableSource& ZStream, const QString& ARefFileName, TEncryption* AEncryption,
                    const TZipFileInfo& AZipInfo, bool ASpeedLimit, int ABufSize, TThreadPriority APriority,
                    TFileProgressEvent AOnProgress);
  // ARef is borrowed and must outlive the thread.
  TZipCompareThread(TSeekableSource& ZStream, TSeekableSource& ARef, TEncryption* AEncryption,
                    const TZipFileInfo& AZipInfo, bool ASpeedLimit, int ABufSize, TThreadPriority APriority,
                    TFileProgressEvent AOnProgress);
  ~TZipCompareThread() override;

protected:
  void Execute() override;

private:
  [[nodiscard]] int CompareEntryData(TSeekableSource& Reference);

  TSeekableSource* FRef = nullptr;
};
