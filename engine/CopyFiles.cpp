#include "engine/CopyFiles.h"

#include "common/Translate.h"
#include "engine/FileErrors.h"

#include <cerrno>
#include <fcntl.h>
#include <utility>

TCopyFiles::TCopyFiles(TCopyWork& Work, TDestEntry Dest) : FWork(Work), FDest(std::move(Dest)) {}

int TCopyFiles::OpenSource(const QString& Path, bool Whole)
{
  std::unique_ptr<TOpenedSource> Source = std::move(Opened);
  int Error = 0;
  if (!Source) {
    Source = std::make_unique<TOpenedSource>();
    Error = OpenSourceFile(Path, 0, Whole ? WholeSourceSize : -1, *Source);
  }
  if (Error != 0) {
    // What is wrong is told in the order the checks come in: no source,
    // then no destination, then a source that cannot be read.
    if (!GetFileData(Path, SourceFileData))
      return CopyErrorCode(ckError, ceFileNotFound);
    if (!HasDest())
      return CopyErrorCode(ckError, ceCreateFile);
    if (Error < 0)
      FWork.Text = UnitsText("The source is not a regular file");
    else
      FWork.SetSysError(Error);
    return CopyErrorCode(ckError, ceOpenFile);
  }
  // The record as GetFileData gives it, from the open file.
  FileDataFrom(Path, Source->Data, SourceFileData);
  // The copy never replaces the file it reads.
  FDest.SetOwnSource(Source->Identity.first, Source->Identity.second);
  if (!HasDest())
    return CopyErrorCode(ckError, ceCreateFile);
  sSource = std::make_unique<TReadFileStream>(std::move(Source->Fd));
  // A small container read at once: its header, body and trailer then cost
  // a call each no more, and the file is not read again.
  if (Whole && Source->Whole) {
    sSource->TakeWhole(std::move(Source->Head), true);
    return 0;
  }
  // Of the flags F_SETFL changes, the file was opened with O_NONBLOCK alone.
  if (fcntl(sSource->Handle(), F_SETFL, 0) != 0) {
    FWork.SetSysError(errno);
    return CopyErrorCode(ckError, ceOpenFile);
  }
  // The first bytes of a larger container serve its header; a copy that
  // reads through the descriptor itself starts at its offset, 0.
  if (Whole && !Source->Head.isEmpty())
    sSource->TakeWhole(std::move(Source->Head));
  else
    posix_fadvise(sSource->Handle(), 0, 0, POSIX_FADV_SEQUENTIAL);
  return 0;
}

int TCopyFiles::CreateDest()
{
  if (!HasDest())
    return CopyErrorCode(ckError, ceCreateFile);
  try {
    sDest = std::make_unique<TWriteFileStream>(FDest, Overwrite, OverwriteReadOnly);
  } catch (const EWriteFileStreamError& E) {
    if (E.IsSourceOfRun())
      return SourceKeptCode;
    FWork.SetSysError(E.ErrorCode());
    return CopyErrorCode(ckError, ceCreateFile);
  }
  return 0;
}

int TCopyFiles::CheckSourceEnd(TByteSource& Source)
{
  if (SourceAsOpened)
    return 0;
  char Probe;
  const std::int64_t More = Source.Read(&Probe, 1);
  if (More < 0) {
    FWork.SetSysError(Source.Error());
    return CopyErrorCode(ckError, ceReadFile);
  }
  if (More > 0) {
    FWork.Text = UnitsText("The size of the source changed while it was read");
    return CopyErrorCode(ckError, ceReadFile);
  }
  return 0;
}

int TCopyFiles::CloseDest(bool Flush)
{
  if (!sDest) {
    Release();
    return CopyErrorCode(ckError, ceCreateFile);
  }
  sSource.reset();
  const bool FlushLater = HoldReplaced && sDest->Replacing();
  FHold = FlushLater || HoldAll;
  sDest->SetFlushLater(FlushLater);
  if (const int Error = sDest->Close(Flush)) {
    FWork.SetSysError(Error);
    Release();
    return CopyErrorCode(ckError, WriteErrorNumber(Error));
  }
  return 0;
}

int TCopyFiles::PutInPlace(int Result)
{
  if (FHold)
    FHeld = std::move(sDest);
  else if (FWork.SetSysError(sDest->Commit()))
    Result = sDest->KeptTaken() ? KeptTakenCode : CopyErrorCode(ckError, ceRenameTemporary);
  Release();
  return Result;
}

void TCopyFiles::Release()
{
  sDest.reset();
  sSource.reset();
}
