#pragma once

#include "engine/DestinationTree.h"
#include "engine/WriteFileStream.h"

#include <QString>

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class TWrittenFiles;

// Replacing in batches: a file that replaces an existing one must be on the
// disk before it takes the old one's place, or a crash could leave neither.
// Flushing each file on its own costs more than writing it, so a batch that
// is BatchReplacing takes such files from the writers of its tree
// (HoldReplaced): written and closed, metadata set, not yet in place. When
// the batch is full, and at Finish, one flush of the file system makes them
// all durable, each file's own flush then reports its own write-back error,
// and they are renamed into place. Until then each destination holds its old
// file; a crash leaves the old files and temporary files that the next
// writer of the name removes. A batch is made before its tree and given to
// it (TDestinationTree's constructor); it notes the files it holds in the
// tree's table of written files, and the tree puts them in place when it is
// opened again or goes. A tree that goes without Finish (a run ended by an
// exception, which has counted the files it handed over as written) puts
// them in place as Finish would, without reporting the ones that fail.
//   TReplaceBatch Batch;
//   TDestinationTree Tree(&Batch);
//   Batch.BatchReplacing();
//   ... writers hand over (TZipRead::ExtractToFolder does) ...
//   for (const TReplaceFailure& F : Batch.Finish()) ...     // at the end, on cancel, before opening a file
// On a disk that is nearly full the old files of a batch may take the space
// that the next file needs: a writer whose file failed for want of space
// puts the batch in place (MakeRoom) and tries that file again.

// A file of a batch that could not be put in place; its old file stays.
struct TReplaceFailure
{
  QString Path;   // the destination as messages show it (DisplayPath)
  QString Source; // as given to HoldReplaced
  int Number;     // the copy error number: ceWriteFile or ceLowDiskSpace when
                  // the data could not be flushed, ceRenameTemporary;
                  // ceFileExists where another file took the name
                  // meanwhile and the file's judge kept it
                  // (TWriteFileStream::KeptTaken)
  int Error;      // the errno
};

// The limits of a batch; the descriptors a process may open limit the files
// further, as each held file keeps up to two (its own and its folder's).
struct TReplaceLimits
{
  int Files = 256;
  std::int64_t Bytes = std::int64_t(64) << 20;
};

class TReplaceBatch
{
public:
  TReplaceBatch();
  ~TReplaceBatch();
  TReplaceBatch(const TReplaceBatch&) = delete;
  TReplaceBatch& operator=(const TReplaceBatch&) = delete;

  // From now on writers may hand over the files that replace existing ones.
  void BatchReplacing(TReplaceLimits Limits = TReplaceLimits());
  bool BatchesReplacing() const { return FBatchFiles > 0; }
  // Takes File, written for Folder's entry Name, which it replaces: closed
  // but not committed, its metadata set (TWriteFileStream::SetFlushLater).
  // Notes it as written from Source (TDestinationTree::NoteWritten); Folder
  // is kept, as the file's target runs through its descriptor. A full batch
  // goes in place at once; so does File when the batch does not batch.
  void HoldReplaced(TDestFolder&& Folder, const QString& Name, std::unique_ptr<TWriteFileStream> File,
                    const QString& Source);
  // Puts every held file in place and answers the files of the run, since
  // the last Finish, that could not be; each of those keeps its old file and
  // is no longer noted as written. Call it at the end of a run, on a cancel
  // and before a file written is used (opened, counted as restored, its
  // folder given its time).
  [[nodiscard]] std::vector<TReplaceFailure> Finish();
  // Puts every held file in place now, for a file that failed for want of
  // space: each held file's old file goes, and with it the space it took.
  // Whether any file was held or an old file was still being let go (the
  // failed file may fit now); the ones that could not go in place are
  // reported by Finish.
  [[nodiscard]] bool MakeRoom();

private:
  // The tree the batch was given to notes its table of written files here,
  // puts the batch in place and asks which files it replaces.
  friend class TDestinationTree;
  using TFileId = TDestinationTree::TFileId;

  // Whether a held file is to replace the file Replaced.
  bool HoldsReplacing(TFileId Replaced) const;
  // Makes the held files durable and puts them in place. Settle: their
  // renames are made durable too; else the next flush or a settling one
  // does that (FRenamed).
  void FlushBatch(bool Settle = true);
  // Flushes each file system the held files and the renames of the batch
  // before went to, once; the file systems flushed, whose files need only
  // their own write-back checked (the others' flush on their own).
  std::set<dev_t> FlushFileSystems();

  class TReleaser;
  // Lets go of the files that a batch replaced (descriptors kept through
  // their renames) on threads of their own, after those of the batch before.
  void Release(std::vector<TUniqueFd> Replaced);
  // Returns once every replaced file handed to Release is let go: its space
  // is free then.
  void WaitReleased();

  struct THeldFile
  {
    TDestFolder Folder;
    QString Name;
    std::unique_ptr<TWriteFileStream> File;
    QString Source;
    TFileId Written;  // the new file
    TFileId Replaced; // the file its name holds until then
  };
  // Puts Held in place once its data are durable (Flushed: its file system
  // was just flushed), its old file kept open into Replaced; a failure is
  // noted for Finish and the file dropped.
  void PutHeldInPlace(THeldFile& Held, bool Flushed, std::vector<TUniqueFd>& Replaced);

  TWrittenFiles* FWritten = nullptr; // the tree's, while it lives
  std::vector<THeldFile> FHeld;
  // A folder of each file system whose renames are not durable yet.
  std::vector<std::pair<dev_t, TDestFolder>> FRenamed;
  std::vector<TReplaceFailure> FFailures;
  std::unique_ptr<TReleaser> FReleaser; // made with the first batch that replaced a file
  int FBatchFiles = 0;                  // 0: no batch
  std::int64_t FBatchBytes = 0;
  std::int64_t FHeldBytes = 0;
};
