#pragma once

#include "restore/core/RunContext.h"

#include <QString>

#include <functional>
#include <memory>

class TDestinationTree;
struct TFileTransferInfo;
class TFileWorkPool;
class TReplaceBatch;
class TStoredNamesApart;
class TZipDirectory;
class TZipRead;
struct TZipExtractJob;

// Where a run restores an archive's entries: a destination tree, with the
// batch and the names stored apart it was made with, which the run owns
// and hands over with it.
struct TEntryDest
{
  TDestinationTree& Tree;
  TReplaceBatch& Batch; // the files that replace others, once it batches them
  TStoredNamesApart& Names;
};

// The entries of a zip archive as the runs that restore from one take them:
// the archive opened with the run's password, each entry extracted through
// the password loop and the overwrite rule, side by side on the workers of a
// pool where there are some, its lines and outcome in the order of the
// entries.
class TArchiveEntries
{
public:
  explicit TArchiveEntries(TRunContext& Run);

  // Opens Path with the password and reads its directory, or takes over
  // Directory, the one the zip page listed, while the archive is unchanged;
  // after a wrong password asks again (Name in the prompt) unless it is a
  // run's own. 0, or the copy error code with Detail.
  int OpenArchive(const QString& Path, const QString& Name, std::unique_ptr<TZipRead>& Zip, QString& Detail,
                  std::shared_ptr<const TZipDirectory> Directory = nullptr);
  // The entry of an item: its listed name at its index, else looked up by
  // name (the archive changed since it was loaded); -1 when missing.
  static int EntryIndex(const TZipRead& Zip, const TFileTransferInfo& Info);
  // Extracts entry Index beneath Dest through the password loop: 0, a copy
  // error code, rsCancelled or rsSkipped. Batch: the batch Dest was made
  // with, whose files go in place to make room on a full disk; none where
  // every file goes in place at once (opening one).
  int ExtractEntry(TZipRead& Zip, int Index, TDestinationTree& Dest, TReplaceBatch* Batch, bool ShowSkip,
                   QString& Detail);
  // Restores entry Index of Zip beneath Dest in the order of the items
  // before: Shown in the status line (on a worker as soon as the run waits
  // for the entry), Head (the entry's lines), the overwrite rule
  // (LogNotReplaced when it keeps the file), the extraction (ExtractEntry),
  // then Outcome with its answer and detail. With Pool an entry that needs
  // no password is extracted on a worker, a tiny one in its turn on the
  // run's thread. False when Outcome answers false (the run ends).
  bool RestoreEntry(TFileWorkPool* Pool, TZipRead& Zip, int Index, const TEntryDest& Dest, bool ShowSkip,
                    const QString& Shown, const std::function<void()>& Head,
                    const std::function<bool(int, const QString&)>& Outcome);
  // The same as TOrderedPool::Make for the entries of Zip, with a reader of
  // the archive for each worker and one for the run's own thread.
  std::unique_ptr<TFileWorkPool> MakeZipPool(TZipRead& Zip);
  // The first log line of the entry EntryName (Shown as the user reads it)
  // restored beneath Dest, with the path it is stored under where the
  // destination stores names apart and that is not its own.
  QString EntryHead(const TEntryDest& Dest, const QString& EntryName, const QString& Shown);
  // "Restore files from zip archive: " Archive, in the log.
  void LogArchiveStart(const QString& Archive);

private:
  // Whether the overwrite rule lets entry Index replace its file beneath Dest.
  bool EntryMayReplace(const TZipRead& Zip, int Index, const TEntryDest& Dest);
  // Hands entry Index, prepared in Job, to Pool for RestoreEntry.
  void SubmitEntry(TFileWorkPool& Pool, TZipRead& Zip, int Index, const TEntryDest& Dest, bool ShowSkip,
                   std::shared_ptr<TZipExtractJob> Job, const QString& Shown,
                   const std::function<void()>& Head,
                   const std::function<bool(int, const QString&)>& Outcome);
  // An entry that failed for want of space on a worker, extracted again on
  // the run's thread once the entries in hand are in place
  // (TOrderedPool::TryAgainForSpace).
  void RetryEntry(TZipRead& Zip, int Index, const TEntryDest& Dest, bool ShowSkip, const QString& Shown,
                  const std::function<void()>& Head, const std::function<bool(int, const QString&)>& Outcome);
  // Outcome(Code, Detail) of an entry, unless the rule kept a file that
  // came at its name meanwhile: that is logged as any file it keeps.
  bool EntryOutcome(const std::function<bool(int, const QString&)>& Outcome, int Code, const QString& Detail);

  TRunContext& FRun;
};
