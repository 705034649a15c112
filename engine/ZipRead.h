#pragma once

#include "common/AesLib.h"
#include "common/ByteStreams.h"
#include "common/CBFunctions.h"
#include "common/Exceptions.h"
#include "common/TextEncoding.h"
#include "engine/DestinationTree.h"
#include "engine/WorkerThread.h"
#include "engine/WriteFileStream.h"
#include "engine/ZipDirectory.h"
#include "engine/ZipEntryTargets.h"
#include "engine/ZipError.h"
#include "engine/ZipExtractJob.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class TFileWorkPool;
class TZipReadThread;
class TZipSegmentSource;
struct TZipFileInfo;

// The zip archive reader: the central directory of an archive (zip64, split
// into segment files 'name.z01', 'name.z02' ... with the archive file as the
// last one, WinZip AES entries, enciphered entry names) and the extraction
// and comparison of single entries on a worker thread.
//
// Entry names are listed with '\' as their only delimiter and without a
// leading drive, share or root. Names without the UTF-8 flag are code page
// 437 (or UTF-8 from a Unix maker, when they are valid UTF-8; or the bytes
// of a file name where the suite's writer stored one so, DecodeZipName),
// decoded character by character, so that distinct names stay distinct; a
// byte that is no UTF-8 under the flag stays that byte (DecodeFileName). They are
// outside data: ExtractToFolder confines them to the destination; whoever
// builds a path of one otherwise must confine it (ConfineToFolder).

using TTimeOutEvent = std::function<bool()>;
using TDirStat = std::function<void(int n, const QString& s)>;
using TGetNumStrProc = std::function<void(int Value, const QString& s)>;

// The open archive file with its password and segment bookkeeping.
class TZip
{
public:
  // Opens ZipName with file mode AMode (TExtFileStream's modes); raises
  // EExtFileStreamError when it cannot. ABufSize below 1 gives 0x80000. An
  // empty Password means no encryption.
  TZip(const QString& ZipName, const QString& Password, int AKeyMode, int ABufSize, std::uint16_t AMode);
  virtual ~TZip();

  TZip(const TZip&) = delete;
  TZip& operator=(const TZip&) = delete;

  // A new encryption object for Password (none for an empty one).
  void InitEncryption(const QString& Password, int AKeyMode);
  // Dir with a trailing '/' when it exists, else TempFolder().
  void SetTempDir(const QString& Dir);
  const QString& TempDir() const { return fZipTmpDir; }

  // Copies SLength bytes from this archive's position to AZip's position
  // (no speed limit). A failure raises EZipError "Error writing to ..." with
  // the number of the failed step (4 this archive could not be read, 5 or 7
  // AZip could not be written, 128 cancelled).
  void CopyToZip(TZip& AZip, std::int64_t SLength);

  const TFileProgressEvent& OnProgress() const { return FOnProgress; }
  void SetOnProgress(TFileProgressEvent Value);
  // Asked every 10 ms while a worker runs; true cancels the worker.
  void SetOnTimeout(TTimeOutEvent Value) { FOnTimeout = std::move(Value); }
  // Set by a failed extraction: true when the destination could not be
  // written (or a comparison found a verification failure).
  bool ErrorFlag() const { return FErrorFlag; }
  void SetErrorFlag(bool Value) { FErrorFlag = Value; }
  virtual bool IsEmpty() const = 0;
  // Workers of a temporary archive run without their speed limit.
  bool IsTemp() const { return FIsTemp; }
  void SetIsTemp(bool Value) { FIsTemp = Value; }
  std::int64_t FilePosition() const { return FStream->Position(); }
  // Raises EZipError "Error reading from ..." (260) when the position
  // cannot be set (a negative Value); the position then stays as it was.
  void SetFilePosition(std::int64_t Value);
  // The number of the last segment (0 for an archive in one file); 1 until
  // a directory was read.
  int NumberOfSegments() const { return FNumSeg; }
  TThreadPriority ThreadPriority() const { return FPriority; }
  void SetThreadPriority(TThreadPriority Value) { FPriority = Value; }
  const QString& ArchiveName() const { return ZName; }
  TEncryption* Encryption() const { return FEncryption.get(); }

protected:
  // Copies ALength bytes from ASource to ADest on a worker: the error number.
  [[nodiscard]] int CopyStreamRange(TByteSource& ASource, TByteSink& ADest, std::int64_t ALength,
                                    bool ASpeedLimit, QString& ErrText);
  // Runs Thread and waits for it: the kind and number of its error code (0
  // for success), its text in ErrText. On the program's main thread the wait
  // is a local event loop; on any other thread, where no event loop runs and
  // Qt timers never fire, it polls, so that OnTimeout is asked and progress
  // handed on there too. Size, the bytes the thread reads or writes where
  // known, lets a small entry run on this thread instead: it is done within
  // milliseconds, before a cancel or pause asked through OnTimeout would
  // take effect.
  [[nodiscard]] int RunThread(TWorkerThread& Thread, QString& ErrText, std::int64_t Size = -1);
  static constexpr std::int64_t SmallEntrySize = 0x100000;
  [[nodiscard]] int WaitInEventLoop(TWorkerThread& Thread);
  [[nodiscard]] int WaitPolling(TWorkerThread& Thread);

  int FBufferSize;
  bool FIsTemp = false;
  bool FEncrypt = false;
  bool FEncNames = false;
  bool FErrorFlag = false;
  std::unique_ptr<TEncryption> FEncryption;
  QByteArray PkExtraCrypt;
  TFileProgressEvent FOnProgress;
  TTimeOutEvent FOnTimeout;
  std::unique_ptr<TZipStream> FStream;
  TThreadPriority FPriority = tpNormal;
  QString fZipTmpDir;
  QString FBaseDir;
  QString ZName;
  int FNumSeg = 1;
  std::uint32_t FCurSeg = 0;
  TWorkerThread* FRunning = nullptr;
  // The thread that runs the larger entries one after another, made at the
  // first one; declared last, so that it ends before anything its work uses.
  std::unique_ptr<TWorkerHost> FHost;
};

// Reads the directory and extracts or compares entries. Every failure raises
// EZipError; entries read before a directory error stay listed.
class TZipRead : public TZip
{
public:
  // Raises EZipError "Error opening ..." (code 258) when the archive cannot
  // be opened.
  TZipRead(const QString& ZipName, const QString& Password = QString(), int AKeyMode = 0, int ABufSize = 0);
  ~TZipRead() override;

  void ClearFileList();
  // Reads the central directory into Directory, from an empty list. The end
  // record is looked for back from the end of the file over an archive
  // comment of up to 65,535 bytes (FindZipEndRecord); bytes after it are
  // ignored, bytes before the archive are not (its offsets must hold). Errors
  // (code 256 + number): 4 unreadable, 11 an enciphered name the password
  // does not fit (after all entries), 32 a wrong signature, 34 an unknown
  // compression method, 36 a missing segment, 40 an end record that does
  // not fit its directory (a zip64 entry count its size cannot hold, too).
  // Without zip64 records an end record whose count or directory fields hold
  // their largest values is read up to its own position. An entry whose
  // local header and data overlap another entry's, or reach into the
  // directory or past the end of the file, is listed with its DataFault set:
  // reading it fails with 40 (an archive cut short and given its directory
  // back keeps the entries whose data are whole).
  void ReadDirectory(const TDirStat& Callback = nullptr);
  // Takes over Directory, which a reader of this archive read before, in
  // place of ReadDirectory: true when the archive is one file and still the
  // file it was read from, of the same size and last-write time. False,
  // and nothing changed, otherwise (the caller reads the directory).
  [[nodiscard]] bool ReuseDirectory(std::shared_ptr<const TZipDirectory> Directory);
  // Read on the program's main thread, the directory handles the events
  // waiting every few milliseconds, so that a window stays responsive. A
  // caller that reads inside a model's own update turns that off: an event
  // handled there could change the model under it.
  void SetHandleEvents(bool Value) { FHandleEvents = Value; }

  bool IsEmpty() const override { return FDir->empty(); }
  const TZipDirectory& Directory() const { return *FDir; }
  // The directory to keep beyond this reader or its next ReadDirectory.
  std::shared_ptr<const TZipDirectory> SharedDirectory() const { return FDir; }
  std::int64_t DirectoryOffset() const { return FDirOffset; }
  // Called for every entry read, before Callback.
  void SetOnReadDirStatus(TGetNumStrProc Value) { FOnReadDirStatus = std::move(Value); }

  // The entry's listed name; empty outside the list.
  QString Filename(int Index) const;
  // Flag bit 0 of the entry; false outside the list.
  bool IsEncrypted(int Index) const;
  // The first entry listed under exactly Name; -1 when there is none.
  int IndexOf(const QString& Name) const;

  // Writes the entry to DestFilename, which a good entry replaces with its
  // time and attributes (the archive bit cleared with ResetArchiveBit); a
  // failure leaves an existing file as it was. Nothing happens without a
  // directory; an Index outside it is 260, an enciphered entry without a
  // password 267, both raised before any file is made.
  void ExtractToFile(int Index, const QString& DestFilename, bool ResetArchiveBit);
  // With Held, a file that replaces an existing one is not put in place but
  // handed over there, closed, its metadata set and its data unflushed, for
  // the caller's batch (TWriteFileStream::SetFlushLater); also when only its
  // time or attributes failed.
  void ExtractToFile(const TPkHeader& pkHeader, const TDestEntry& Dest, bool ResetArchiveBit,
                     std::unique_ptr<TWriteFileStream>* Held = nullptr);
  // Extracts the entry beneath DestFolder under its own name, creating the
  // folders on the way; a folder entry creates its folder. The name is
  // confined (ConfineToFolder): a ".." part or a NUL is refused, the reason
  // the error's detail (NameRefusalText), and so is a symbolic link or a
  // file standing where a folder of the name should be, with code 256 + 33
  // ("Could not extract file") counted in RefusedCount. Any other control
  // character is a character of the name. Nothing is written outside DestFolder. Answers
  // the path extracted to. DestFolder must exist.
  //
  // A file written by an earlier entry of the same run is never replaced:
  // an entry that lands on one (a name the archive holds twice, two names the
  // destination takes for one file) fails with code 256 + 20 ("File already
  // exists") counted in RefusedCount, its message naming both entries, and
  // the earlier file stays. The extractions into one DestFolder since the
  // archive was opened (or last extracted into another folder) are one run.
  QString ExtractToFolder(int Index, const QString& DestFolder, bool ResetArchiveBit);
  // The same beneath the root of Dest, which records the folders made, so
  // that a run over many entries can remove the empty ones afterwards, and
  // the files written: everything extracted through one tree, from this
  // archive or others, is one run. A tree that batches its replacements
  // (TDestinationTree::BatchReplacing) takes the files that replace existing
  // ones: they are in place, or reported failed, after its Finish.
  QString ExtractToFolder(int Index, TDestinationTree& Dest, bool ResetArchiveBit);
  // The names ExtractToFolder refused since the archive was opened.
  int RefusedCount() const { return FTargets.RefusedCount(); }

  // Extraction on a pool of workers, with the same outcome, errors and
  // messages as ExtractToFolder, entry by entry. Only entries that need no
  // password go there (OnWorker); the others go through ExtractToFolder,
  // once the pool is drained.
  //   Zip.PrepareWorkers(Pool.Workers());
  //   if (Zip.Busy(Index, Tree)) Pool.Drain();   // before looking at the destination
  //   auto Job = std::make_shared<TZipExtractJob>();
  //   if (Zip.PrepareExtract(Index, Tree, Reset, *Job))   // raises as ExtractToFolder
  //     Pool.Submit([&, Job](int Slot) { Zip.RunExtract(*Job, Slot, &Pool); },
  //                 [&, Job] { Zip.FinishExtract(*Job, Tree); });     // raises as ExtractToFolder
  // Whether entry Index may be extracted on a worker: it is not enciphered.
  bool OnWorker(int Index) const;
  // Gives every worker of a pool of Count a reader of the archive of its
  // own (opened at its first entry) and forgets the jobs of a run before.
  void PrepareWorkers(int Count);
  // Whether a job prepared beneath Dest and not yet finished lands on the
  // file of entry Index (the same name, or one that differs in case only):
  // then that job must be finished before this entry is looked at.
  bool Busy(int Index, TDestinationTree& Dest) const;
  // Everything ExtractToFolder does before the data are read: the name
  // confined, the folders entered or made, a file this run wrote refused.
  // False for a folder entry, which is done then (Job.Path).
  [[nodiscard]] bool PrepareExtract(int Index, TDestinationTree& Dest, bool ResetArchiveBit,
                                    TZipExtractJob& Job);
  // Writes the job's file on a worker through the reader of Slot and hands
  // it back in Job.File, closed, its metadata set, not yet in place. Never
  // raises; a failure leaves nothing behind. Pool, when given, reaches the
  // entry's worker with pause and cancel.
  void RunExtract(TZipExtractJob& Job, int Slot, TFileWorkPool* Pool = nullptr) const;
  // Puts the job's file in place, or hands it to Dest's batch, and notes it
  // written; raises the job's failure as ExtractToFolder does. The path.
  QString FinishExtract(TZipExtractJob& Job, TDestinationTree& Dest);
  // A read-only file where ExtractToFile or ExtractToFolder writes is
  // replaced too; without it (the default) the entry fails with "Could not
  // create file" (256 + 1) and the file stays as it was.
  bool OverwriteReadOnly() const { return FOverwriteReadOnly; }
  void SetOverwriteReadOnly(bool Value) { FOverwriteReadOnly = Value; }
  // The judge of each entry written beneath a tree (TDestEntry::SetJudge),
  // made from the entry's time; none (the default): an entry replaces
  // whatever stands at its name. A file kept by its judge ends the entry
  // with KeptTakenCode.
  void SetReplaceJudge(std::function<TReplaceJudge(TFileTime EntryTime)> Judge)
  {
    FTargets.SetJudge(std::move(Judge));
  }

  // Decodes the entry into sDest: false without a directory or such an
  // entry, true on success; a failure raises EZipError "Error extracting
  // from ...". sDest never gets more than the entry's size.
  [[nodiscard]] bool ExtractToStream(int Index, TByteSink& sDest);
  [[nodiscard]] bool ExtractToStream(const QString& Filename, TByteSink& sDest);

  // Returns when the entry equals the file; raises EZipError otherwise (21
  // other size, 30 other content, 14 file missing, ...).
  void CompareToFile(int Index, const QString& DestFilename);
  void CompareToFile(const TPkHeader& pkHeader, const QString& RefFilename);

  // Cancels the running extraction or comparison, which then fails with 128.
  void Cancel();
  TWorkerThread* ZipThread() const { return FRunning; }

private:
  TZipFileInfo EntryInfo(const TPkHeader& H) const;
  // Places Source at the entry's data: 0, or 36 (segment missing) or 4.
  [[nodiscard]] int SeekEntryData(const TPkHeader& H, TZipSegmentSource& Source, QString& ErrText) const;
  void CheckEntry(int Index) const;
  // Raises the error of an entry whose data cannot be read (DataFault).
  void CheckData(const TPkHeader& H) const;
  // The first part of ExtractToFolder and PrepareExtract: false for a folder
  // entry. CheckPassword: an enciphered entry's password is checked first.
  [[nodiscard]] bool PrepareEntry(int Index, TDestinationTree& Dest, TZipExtractJob& Job, bool CheckPassword);
  // Reads the AES header of the enciphered entry H: raises "Error reading
  // from" the archive with 256 + 11 when the password does not fit, 256 + 4
  // or 256 + 36 when the header cannot be read.
  void CheckEntryPassword(const TPkHeader& H);
  // Raises the failure Code (a copy error code without operation bits) of
  // the entry written to Path, as ExtractToFile reports it.
  [[noreturn]] void RaiseExtractFailure(int Code, const QString& Path, const QString& ErrText);
  // The key of Busy: the tree and the confined name as stored
  // (TDestinationTree::StoredPath), case folded.
  static std::pair<const TDestinationTree*, QString> BusyKey(const TDestinationTree& Dest,
                                                             const QString& Relative);

  std::shared_ptr<const TZipDirectory> FDir;
  // The size of the archive file (the last segment) when its directory was
  // read; -1 before.
  std::int64_t FArchiveSize = -1;
  TGetNumStrProc FOnReadDirStatus;
  std::int64_t FDirOffset = 0;
  bool FOverwriteReadOnly = false;
  bool FHandleEvents = true;
  // The archive opened once more for each worker, by slot; a worker opens
  // and uses only its own.
  mutable std::vector<std::unique_ptr<TZipStream>> FSlots;
  // The jobs prepared and not yet finished, by BusyKey, with how many there
  // are of each.
  QHash<std::pair<const TDestinationTree*, QString>, int> FInFlight;
  // Where the entries extracted beneath a tree go.
  TZipEntryTargets FTargets;
};
