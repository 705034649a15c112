#pragma once

#include "common/CBFunctions.h"
#include "engine/DestEntry.h"
#include "engine/DestinationTree.h"
#include "engine/WriteFileStream.h"

#include <QString>

#include <memory>

// One entry's file on its way through a pool of workers (TFileWorkPool):
// made ready on the run's thread (TZipRead::PrepareExtract), written on a
// worker (RunExtract) and put in place on the run's thread again
// (FinishExtract), so that the tree and everything bound to the order of the
// entries stay on one thread.
struct TZipExtractJob
{
  int Index = -1;
  TDestFolder Folder; // entered by PrepareExtract
  QString Relative;   // the entry's name confined beneath the destination
  QString FileName;
  QString Path; // as messages show it
  // Folder's entry FileName, with what stood at the name when it was
  // prepared (TDestEntry::SetFound, SetFoundAbsent).
  TDestEntry Target;
  bool Absent = false; // nothing stood at the name when it was prepared
  bool ResetArchiveBit = false;
  bool Batch = false; // the tree batches replacing files
  // The entry's progress, handed on by whoever polls its worker
  // (TFileWorkPool::DeliverHeadProgress), never on the worker.
  TFileProgressEvent OnProgress;
  // The file may go in place on its worker, where its name is free
  // (TWriteFileStream::CommitNew): a folder the run made, nothing at the
  // name when it was prepared.
  bool PlaceEarly = false;
  // Set by RunExtract.
  bool Ran = false;
  int Code = 0; // the copy error code without operation bits
  QString ErrText;
  std::unique_ptr<TWriteFileStream> File; // written and closed, not in place
  bool Placed = false;                    // File went in place on its worker

  // A file put in place whose entry was never finished (a stopped run)
  // is taken out again.
  ~TZipExtractJob()
  {
    if (Placed && File)
      File->Withdraw();
  }
};
