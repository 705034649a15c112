#pragma once

#include "engine/CopyWork.h"
#include "engine/DestEntry.h"
#include "engine/FileData.h"
#include "engine/OpenedSource.h"
#include "engine/WriteFileStream.h"

#include <QString>

#include <memory>

// The two files of one copy: the source, looked up and opened by its name or
// handed over opened, with the record of it; and the destination, written
// into a temporary file beside its place, closed, and then put in place or
// held for a caller that puts it there itself. Each step returns a copy
// error code (0 for success) and keeps the errno behind a failure in the
// work.
class TCopyFiles
{
public:
  TCopyFiles(TCopyWork& Work, TDestEntry Dest);

  // The source Path opened as sSource, and SourceFileData from it, checked
  // in this order: 270 when it is not found, 257 for a destination without
  // a name, 258 when it cannot be opened. Only a regular file is a source: a
  // symbolic link (never followed), a named pipe, a device or a socket is
  // refused at once, without waiting on it, with 258 and the text "The
  // source is not a regular file". An opened source (Opened) is taken as it
  // was found. With Whole, a source of at most WholeSourceSize bytes is read
  // into memory at once (TReadFileStream::ReadWhole), and the first bytes of
  // a larger one read already serve from memory; not for a copy that reads
  // through the descriptor itself.
  [[nodiscard]] int OpenSource(const QString& Path, bool Whole);
  // Creates sDest for the destination with Overwrite and OverwriteReadOnly:
  // 257 (also for a destination without a name); SourceKeptCode where the
  // destination is a file the run reads.
  [[nodiscard]] int CreateDest();
  // After the bytes its size said were read from Source: 0 when it ends
  // there, 260 when it fails or delivers one more byte (the file grew while
  // it was read; the text says so). Always 0 with SourceAsOpened.
  [[nodiscard]] int CheckSourceEnd(TByteSource& Source);
  // The written data closed, flushed to the disk with Flush (where no batch
  // flushes it later): 257 without a destination, 261 or 263 when the close
  // fails, the streams then released.
  [[nodiscard]] int CloseDest(bool Flush);
  // The closed destination, its data complete and checked, put in place of
  // the destination (291; KeptTakenCode where its judge kept a file that
  // took the name meanwhile) or held; the streams released. Result, the code
  // of the steps after the close, stays where the placing succeeds: the data
  // take the destination's place even when giving it metadata failed.
  [[nodiscard]] int PutInPlace(int Result);
  // Closes both streams, removing an uncommitted destination. Safe twice.
  void Release();
  // The destination held once the thread is done; nullptr when none was.
  std::unique_ptr<TWriteFileStream> TakeHeld() { return std::move(FHeld); }
  // Whether the destination has a name to show (DestName).
  bool HasDest() const { return !FDest.IsEmpty(); }

  // An existing destination is replaced; a read-only one only with
  // OverwriteReadOnly too.
  bool Overwrite = false;
  bool OverwriteReadOnly = false;
  // The source is copied as it was when it was opened (the bytes its size
  // said then): no check that it ends there.
  bool SourceAsOpened = false;
  // Held rather than put in place: a replacing destination, its data not
  // yet flushed, for a batch that flushes many at once (HoldReplaced); every
  // destination, flushed where it replaces another unless HoldReplaced
  // leaves that to a batch (HoldAll).
  bool HoldReplaced = false;
  bool HoldAll = false;
  // The source opened already, until OpenSource takes it.
  std::unique_ptr<TOpenedSource> Opened;
  TFileData SourceFileData;
  std::unique_ptr<TReadFileStream> sSource;
  std::unique_ptr<TWriteFileStream> sDest;

private:
  TCopyWork& FWork;
  // Where the copy is written; its DisplayPath is the thread's DestName.
  TDestEntry FDest;
  // CloseDest's decision for PutInPlace.
  bool FHold = false;
  std::unique_ptr<TWriteFileStream> FHeld;
};
