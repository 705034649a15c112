#pragma once

#include "common/FileUtils.h"
#include "common/SafeWrite.h"
#include "common/UniqueFd.h"
#include "engine/DestEntry.h"
#include "engine/RunControl.h"
#include "restore/core/RestoreCandidates.h"
#include "restore/core/RestoreRequest.h"
#include "restore/core/RestoreSettings.h"
#include "restore/core/RestoreUi.h"
#include "restore/core/ZipSource.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

class TTextFilter;

// The restore runs of KeldraRestore. A run is driven by one runner on one
// thread from start to end: every engine object it uses (copy threads,
// encryption, its copy of the filter) is made, driven and freed there. The
// runner reaches the window through two things only:
//   - TRestoreUi: questions that block the run until answered, and
//     notifications that never block;
//   - TRunControl: stop, pause and the progress bar, shared as
//     atomics with the thread that shows the window.
// Tests answer the questions with a scripted TRestoreUi and run the runner
// on their own thread.
//
// For each run the runner makes its context (TRunContext: the request, the
// tally, the keys, the placing, the order of the pools' files) and hands it
// to the kind of run the request names: TSelectedRun, TWholeFolderRun,
// TScheduleRun, TZipLoad or TZipRestore, and TArchiveFolderRun where the
// source lies inside a zip archive.

class TRestoreRunner
{
public:
  // Settings are copied: the window may change its own copy meanwhile.
  TRestoreRunner(const TRestoreSettings& Settings, TRestoreUi& Ui, TRunControl& Control);
  ~TRestoreRunner();

  TRestoreRunner(const TRestoreRunner&) = delete;
  TRestoreRunner& operator=(const TRestoreRunner&) = delete;

  // Runs Request to its end on the calling thread. The password given in a
  // run is wiped when it ends; the zip page's stays with its source.
  TRestoreResult Run(const TRestoreRequest& Request);

  // The workers that write the files of an archive or of a whole backup
  // folder side by side (TFileWorkPool::WorkerCount): 0, the default, for
  // one per processor the process may use, at most 8; 1 for one file after
  // another on the run's own thread. The log, the counts and the summary
  // are the same either way; a file that may ask for its password goes one
  // by one.
  int FileWorkers() const { return FFileWorkers; }
  void SetFileWorkers(int Value) { FFileWorkers = Value; }

private:
  TRestoreSettings FSettings;
  TRestoreUi& FUi;
  TRunControl& FControl;
  std::unique_ptr<TTextFilter> FFilter;
  TCandidateRules FRules;
  int FFileWorkers = 0;
};
