#pragma once

#include "common/UniqueFd.h"
#include "engine/FilesOnTheirWay.h"
#include "restore/core/RunContext.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class TDestFolder;
class TFileWorkPool;
struct TFileCopyInfo;
struct TOpenedSource;

// The files of a whole-folder restore on the workers of the run's pool:
// each written on a worker, the small ones in batches, their lines, counts
// and placing on the run's thread in the order of the files.
class TWorkerFiles
{
public:
  explicit TWorkerFiles(TRunContext& Run);

  // The pool of the run's files, while there is one (more than one worker):
  // nullptr where each file is written on the run's thread.
  TFileWorkPool* Pool = nullptr;

  // Opens the gzip member Source of the backup folder Folder (by its path
  // when the folder is not open) and reads what it is, as a whole-directory
  // run does before it restores it: a member of another program is restored
  // as it is (Kind and DestName say so, and Lines gets the line that tells
  // it); Opened keeps the member for its copy thread where it could be read.
  // Whether it is a regular file.
  static bool LookAtGzMember(const TUniqueFd& Folder, const QString& Source, TFileCopyInfo& Kind,
                             QString& DestName, QStringList& Lines, std::unique_ptr<TOpenedSource>& Opened);
  // Whether a file on its way through the pool lands on Folder's entry Name
  // (or one that differs in case only): it must go in place first.
  bool OnItsWay(const TDestFolder& Folder, const QString& Name) const;
  // RestoreWithThread on a worker of the run's pool (Pool), for a file
  // that needs no key: the copy runs there; the file's CurrentFile line (as
  // soon as the run waits for it: NameFileWaitedFor), its going in place (or
  // to the batch), Head (its lines) and Outcome with the copy's answer run
  // on the run's thread in the order of the files. A file that failed for
  // want of space is tried again on the run's thread once the files in hand
  // are in place, and told then.
  // With Member (the .gz's backup folder, or no folder for Source by its
  // path), the worker opens the file itself and reads it; a file it finds
  // other than one of the backup's own compressed copies (another program's
  // gzip file, no regular file, one it cannot read) it leaves alone, and
  // Again does it on the run's thread in its turn, in place of Head and
  // Outcome.
  void RestoreOnWorker(const TFileCopyInfo& Kind, const QString& Source, const TDestFolder& Folder,
                       const QString& DestName, std::function<void()> Head,
                       std::function<void(int, const QString&)> Outcome,
                       std::unique_ptr<TOpenedSource> Opened,
                       std::shared_ptr<const TUniqueFd> Member = nullptr,
                       std::function<void()> Again = nullptr);

private:
  // A file of RestoreOnWorker on its way.
  struct TFileJob;
  // Writes Job's file on the worker Slot.
  static void WriteOnWorker(TFileJob& Job, int Slot);
  // Job's turn on the run's thread: its file in place, its lines and count.
  void WorkerDone(const std::shared_ptr<TFileJob>& Job);
  // Job's file, which failed for want of space, tried again on this thread
  // (TOrderedPool::TryAgainForSpace).
  void RetryForSpace(const TFileJob& Job);

  TRunContext& FRun;
  TFilesOnTheirWay FOnItsWay; // through the pool (OnItsWay)
};
