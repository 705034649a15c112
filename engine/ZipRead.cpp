#include "engine/ZipRead.h"

#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "common/TextEncoding.h"
#include "common/Translate.h"
#include "common/WinApiUtils.h"
#include "engine/Containers.h"
#include "engine/CopyStreamThread.h"
#include "engine/CopyThreadWatcher.h"
#include "engine/DestinationTree.h"
#include "engine/ExtFileUtils.h"
#include "engine/FileErrors.h"
#include "engine/FilePropUtils.h"
#include "engine/FileWorkPool.h"
#include "engine/ReplaceBatch.h"
#include "engine/StoredNamesApart.h"
#include "engine/ZipDirectoryReader.h"
#include "engine/ZipFormat.h"
#include "engine/ZipSegmentSource.h"
#include "engine/ZipThreads.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether Dest's writers hand the files that replace others to its batch.
bool BatchesReplacingIn(const TDestinationTree& Dest)
{
  return Dest.Batch() && Dest.Batch()->BatchesReplacing();
}

constexpr std::uint16_t gpEncrypted = 0x0001;

// Writes into the archive stream of another archive.
class TZipStreamSink : public TByteSink
{
public:
  explicit TZipStreamSink(TZipStream& Stream) : FStream(Stream) {}
  bool Write(const void* Data, std::int64_t Size) override
  {
    try {
      FStream.Write(Data, Size);
    } catch (const EWriteFileStreamError& E) {
      FError = E.ErrorCode();
      return false;
    }
    return true;
  }

private:
  TZipStream& FStream;
};

// The worker's buffer for an entry: the archive's buffer size, but no more
// than a small entry needs, so that thousands of small entries do not each
// allocate a large buffer (and grow and trim the heap for it).
int EntryBufSize(int BufferSize, const TPkHeader& H)
{
  const std::int64_t Need = std::max(std::max(H.USize, H.CSize), std::int64_t(0x1000));
  return int(std::min<std::int64_t>(BufferSize, Need));
}

// The bytes an entry's worker reads or writes, whichever is more: a few
// compressed bytes may inflate to many.
std::int64_t EntryWork(const TPkHeader& H)
{
  return std::max(H.CSize, H.USize);
}

// Whether the calling thread is the program's main thread, where an event
// loop runs and Qt timers fire.
bool OnAppThread()
{
  return QCoreApplication::instance() && QCoreApplication::instance()->thread() == QThread::currentThread();
}

// How often a running worker is asked to cancel (OnTimeout) and hands on its
// progress.
constexpr int TimeoutInterval = 10; // ms
constexpr std::chrono::milliseconds ProgressInterval(50);

// The text of an entry's failure with the copy error Number: a failure of
// the file written (made, written, given room, put in place) names that
// file, any other the archive read.
QString ExtractFailureText(int Number, const QString& Written, const QString& Archive)
{
  switch (Number) {
  case ceCreateFile:
  case ceCloseFile:
  case ceWriteFile:
  case ceLowDiskSpace:
  case ceCreateDirectory:
  case ceRenameTemporary:
    return ZipErrorText(TextId("Error writing to \"%s\""), Written);
  default:
    return ZipErrorText(TextId("Error reading from \"%s\""), Archive);
  }
}

} // namespace

// TZip
// ----

TZip::TZip(const QString& ZipName, const QString& Password, int AKeyMode, int ABufSize, std::uint16_t AMode)
    : FBufferSize(ABufSize < 1 ? 0x80000 : ABufSize),
      PkExtraCrypt(QByteArray::fromHex("0199070002004145010800")), ZName(ZipName)
{
  FStream = std::make_unique<TZipStream>(LongPathName(ZipName), AMode);
  InitEncryption(Password, AKeyMode);
  fZipTmpDir = TempFolder();
}

TZip::~TZip() = default;

void TZip::InitEncryption(const QString& Password, int AKeyMode)
{
  FEncryption.reset();
  FEncrypt = !Password.isEmpty();
  if (!FEncrypt)
    return;
  FEncryption = std::make_unique<TEncryption>(QStringView(Password), AKeyMode, FBufferSize);
  PkExtraCrypt[8] = char(FEncryption->KeyMode());
}

void TZip::SetTempDir(const QString& Dir)
{
  if (!Dir.isEmpty() && DirectoryExistsXL(Dir, true))
    fZipTmpDir = Dir.endsWith(u'/') ? Dir : Dir + u'/';
  else
    fZipTmpDir = TempFolder();
}

void TZip::SetFilePosition(std::int64_t Value)
{
  if (!FStream->Seek(Value))
    throw EZipError(ZipErrorText(TextId("Error reading from \"%s\""), ZName),
                    CopyErrorCode(ckError, ceReadFile), SystemErrorMessage(FStream->Error()));
}

void TZip::SetOnProgress(TFileProgressEvent Value)
{
  FOnProgress = std::move(Value);
}

int TZip::RunThread(TWorkerThread& Thread, QString& ErrText, std::int64_t Size)
{
  // A small entry is done here: a thread and a wait in the event loop
  // would cost more than reading it (most files of a typical archive are
  // below the limit).
  if (Size >= 0 && Size <= SmallEntrySize) {
    Thread.RunHere();
    Thread.DeliverProgress();
    ErrText = Thread.SysErrorMsg();
    return WithoutOperation(Thread.ErrorCode());
  }
  FRunning = &Thread;
  if (!FHost || FHost->Priority() != FPriority)
    FHost = std::make_unique<TWorkerHost>(FPriority);
  const int Code = OnAppThread() ? WaitInEventLoop(Thread) : WaitPolling(Thread);
  FRunning = nullptr;
  ErrText = Thread.SysErrorMsg();
  return WithoutOperation(Code);
}

int TZip::WaitInEventLoop(TWorkerThread& Thread)
{
  TCopyThreadWatcher Watcher(Thread);
  QTimer Timer;
  if (FOnTimeout) {
    QObject::connect(&Timer, &QTimer::timeout, &Timer, [this, &Thread] {
      if (FOnTimeout())
        Thread.CancelThread();
    });
    Timer.start(TimeoutInterval);
  }
  Thread.StartOn(*FHost);
  Watcher.Start();
  const int Code = Watcher.WaitFor();
  Timer.stop();
  return Code;
}

int TZip::WaitPolling(TWorkerThread& Thread)
{
  std::mutex Mutex;
  std::condition_variable Changed;
  bool Finished = false;
  Thread.SetOnFinished([&] {
    const std::lock_guard Lock(Mutex);
    Finished = true;
    Changed.notify_all();
  });
  Thread.StartOn(*FHost);
  auto NextProgress = std::chrono::steady_clock::now() + ProgressInterval;
  std::unique_lock Lock(Mutex);
  while (!Changed.wait_for(Lock, std::chrono::milliseconds(TimeoutInterval), [&] { return Finished; })) {
    Lock.unlock();
    if (FOnTimeout && FOnTimeout())
      Thread.CancelThread();
    if (const auto Now = std::chrono::steady_clock::now(); Now >= NextProgress) {
      NextProgress = Now + ProgressInterval;
      (void)Thread.DeliverProgress();
    }
    Lock.lock();
  }
  Lock.unlock();
  Thread.SetOnFinished(nullptr);
  Thread.WaitFor();
  (void)Thread.DeliverProgress();
  return Thread.ErrorCode();
}

int TZip::CopyStreamRange(TByteSource& ASource, TByteSink& ADest, std::int64_t ALength, bool ASpeedLimit,
                          QString& ErrText)
{
  TCopyStreamThread Thread(ASource, ADest, ALength, ASpeedLimit, FBufferSize, FPriority);
  SetTempDir(fZipTmpDir);
  Thread.SetOnProgress(FOnProgress);
  return CopyErrorNumber(RunThread(Thread, ErrText));
}

void TZip::CopyToZip(TZip& AZip, std::int64_t SLength)
{
  TZipStreamSink Dest(*AZip.FStream);
  QString ErrText;
  if (const int Number = CopyStreamRange(*FStream, Dest, SLength, false, ErrText))
    throw EZipError(ZipErrorText(TextId("Error writing to \"%s\""), AZip.ZName),
                    CopyErrorCode(ckError, Number), ErrText);
}

// TZipRead
// --------

TZipRead::TZipRead(const QString& ZipName, const QString& Password, int AKeyMode, int ABufSize)
try : TZip(ZipName, Password, AKeyMode, ABufSize, fmOpenRead), FDir(std::make_shared<TZipDirectory>()),
    FTargets(ZipName) {
} catch (const EExtFileStreamError& E) {
  throw EZipError(ZipErrorText(TextId("Error opening \"%s\""), ZipName), CopyErrorCode(ckError, ceOpenFile),
                  E.Message());
}

TZipRead::~TZipRead() = default;

void TZipRead::ClearFileList()
{
  // A new directory: one handed out (SharedDirectory) stays as it is.
  FDir = std::make_shared<TZipDirectory>();
}

bool TZipRead::ReuseDirectory(std::shared_ptr<const TZipDirectory> Directory)
{
  struct stat Info;
  if (!Directory || !Directory->ReadFrom(FStream->Handle(), Info))
    return false;
  FNumSeg = 0;
  FCurSeg = 0;
  FArchiveSize = Info.st_size;
  FDirOffset = Directory->DirOffset();
  FDir = std::move(Directory);
  return true;
}

void TZipRead::ReadDirectory(const TDirStat& Callback)
{
  FArchiveSize = -1;
  TZipDirectoryReader Reader(*FStream, ZName, FEncryption.get(), FHandleEvents && OnAppThread());
  const TZipEnd& End = Reader.ReadEnd();
  FNumSeg = int(End.ThisDisk);
  FCurSeg = End.ThisDisk;
  FArchiveSize = End.ArchiveSize;
  // A new directory: one handed out (SharedDirectory) stays as it is.
  const auto Read = std::make_shared<TZipDirectory>();
  FDir = Read;
  Reader.SeekDirectory(*Read);
  FDirOffset = std::int64_t(End.DirOffset);
  Reader.ReadEntries(*Read, [this, &Callback](int Index, const QString& Name) {
    if (FOnReadDirStatus)
      FOnReadDirStatus(Index, Name);
    if (Callback)
      Callback(Index, Name);
  });
}

void TZipRead::CheckData(const TPkHeader& H) const
{
  if (H.DataFault == TPkHeader::dfNone)
    return;
  const std::ptrdiff_t Index = FDir->IndexOf(H);
  const QString Name = Index >= 0 ? FDir->Name(std::size_t(Index)) : QString();
  const char* Text = H.DataFault == TPkHeader::dfOverlap ? TextId("The data of %s overlap another entry's")
                                                         : TextId("The data of %s lie outside the archive");
  throw EZipError(FormatSafe(UnitsText(Text), {ZipEntryText(Name, ZName)}),
                  CopyErrorCode(ckError, ceInvalidZip));
}

QString TZipRead::Filename(int Index) const
{
  return Index >= 0 && std::size_t(Index) < FDir->size() ? FDir->Name(std::size_t(Index)) : QString();
}

bool TZipRead::IsEncrypted(int Index) const
{
  return Index >= 0 && std::size_t(Index) < FDir->size() &&
         (FDir->Header(std::size_t(Index)).GpFlag & gpEncrypted);
}

int TZipRead::IndexOf(const QString& Name) const
{
  // A listed name is a file name's text (DecodeFileName): a name that is not
  // (a surrogate without its partner that stands for no byte) matches none.
  const QByteArray Bytes = EncodeFileName(Name);
  if (DecodeFileName(Bytes) != Name)
    return -1;
  for (std::size_t i = 0; i < FDir->size(); ++i)
    if (FDir->NameBytes(i) == Bytes)
      return int(i);
  return -1;
}

void TZipRead::CheckEntry(int Index) const
{
  if (Index < 0 || std::size_t(Index) >= FDir->size())
    throw EZipError(ZipErrorText(TextId("Error reading from \"%s\""), ZName),
                    CopyErrorCode(ckError, ceReadFile));
  if (IsEncrypted(Index) && !FEncryption)
    throw EZipError(ZipErrorText(TextId("Error reading from \"%s\""), ZName),
                    CopyErrorCode(ckError, ceDecryption));
  CheckData(FDir->Header(std::size_t(Index)));
}

TZipFileInfo TZipRead::EntryInfo(const TPkHeader& H) const
{
  // The central directory is the one record of CRC and sizes: the local
  // header of an entry with a data descriptor holds zeros.
  TZipFileInfo Info;
  if (const std::ptrdiff_t Index = FDir->IndexOf(H); Index >= 0)
    Info.Filename = FDir->Name(std::size_t(Index));
  Info.Flag = H.GpFlag;
  Info.Method = H.CompMethod;
  Info.TimeStamp = H.TimeStamp;
  Info.ExactTime = H.ExactTime;
  Info.Crc = H.CRC;
  Info.CSize = H.CSize;
  Info.USize = H.USize;
  Info.KeyMode = H.EncMode;
  Info.AesMethod = H.EncMeth;
  return Info;
}

int TZipRead::SeekEntryData(const TPkHeader& H, TZipSegmentSource& Source, QString& ErrText) const
{
  // A small entry is read in one piece with its header (whose name and
  // extra field are those of the directory as a rule), and no further.
  const std::ptrdiff_t Index = FDir->IndexOf(H);
  Source.LimitReadAhead(30 + (Index >= 0 ? FDir->NameBytes(std::size_t(Index)).size() : 0) + 64 +
                        std::clamp<std::int64_t>(H.CSize, 0, 0x10000));
  TZipFileInfo Local;
  if (Source.SeekSegment(H.Segment, H.Offset) && ReadZipLocalHeader(Source, Local))
    return 0;
  if (Source.SegmentMissing())
    return CopyErrorCode(ckError, ceNextZipSegment);
  ErrText = Source.Error() ? SystemErrorMessage(Source.Error())
                           : UnitsText("no local header where the directory places the entry");
  return CopyErrorCode(ckError, ceReadFile);
}

void TZipRead::ExtractToFile(int Index, const QString& DestFilename, bool ResetArchiveBit)
{
  if (FDir->empty())
    return;
  CheckEntry(Index);
  ExtractToFile(FDir->Header(std::size_t(Index)), TDestEntry(DestFilename), ResetArchiveBit);
}

void TZipRead::ExtractToFile(const TPkHeader& pkHeader, const TDestEntry& Dest, bool ResetArchiveBit,
                             std::unique_ptr<TWriteFileStream>* Held)
{
  const QString& DestFilename = Dest.DisplayPath();
  CheckData(pkHeader);
  QString ErrText;
  TZipSegmentSource Source(ZName, FNumSeg, *FStream, FArchiveSize);
  int Code = SeekEntryData(pkHeader, Source, ErrText);
  if (Code == 0) {
    TZipReadThread Thread(Source, Dest, FEncryption.get(), EntryInfo(pkHeader), !FIsTemp,
                          EntryBufSize(FBufferSize, pkHeader), FPriority, FOnProgress);
    Thread.SetEntryAttr(pkHeader.Attr & 0x10 ? 0x20 : pkHeader.Attr);
    Thread.SetResetArchiveBit(ResetArchiveBit);
    Thread.SetOverwriteReadOnly(FOverwriteReadOnly);
    Thread.SetHoldReplaced(Held != nullptr);
    Code = RunThread(Thread, ErrText, EntryWork(pkHeader));
    if (Held)
      *Held = Thread.TakeHeld();
    if (Code != 0 && Source.SegmentMissing())
      Code = CopyErrorCode(ckError, ceNextZipSegment);
  }
  if (Code != 0)
    RaiseExtractFailure(Code, DestFilename, ErrText);
}

void TZipRead::RaiseExtractFailure(int Code, const QString& Path, const QString& ErrText)
{
  if (KeptTaken(Code))
    throw EZipError(ZipErrorText(TextId("Error writing to \"%s\""), Path), KeptTakenCode, ErrText);
  if (SourceKept(Code))
    throw EZipError(ZipErrorText(TextId("Error writing to \"%s\""), Path), SourceKeptCode, ErrText);
  const int Number = CopyErrorNumber(Code);
  FErrorFlag = Number == ceWriteFile || Number == ceLowDiskSpace;
  if (Code == (CopyErrorCode(ckError2, ceSetTimestamp)))
    throw EZipError(ZipErrorText(TextId("Error setting timestamps of \"%s\""), Path), Code, ErrText);
  if (Code == (CopyErrorCode(ckError2, ceSetAttributes)))
    throw EZipError(ZipErrorText(TextId("Error setting attributes of \"%s\""), Path), Code, ErrText);
  // Every other failure is an error, also a cancel, which the worker reports
  // without a kind.
  throw EZipError(ExtractFailureText(Number, Path, ZName), CopyErrorCode(ckError, Number), ErrText);
}

QString TZipRead::ExtractToFolder(int Index, const QString& DestFolder, bool ResetArchiveBit)
{
  if (FDir->empty())
    return QString();
  // Extractions into one folder form one run, so that a later entry cannot
  // replace a file an earlier one wrote.
  const QString Root = DestFolder.isEmpty() ? QStringLiteral(".") : DestFolder;
  return ExtractToFolder(Index, FTargets.FolderTree(Root), ResetArchiveBit);
}

bool TZipRead::PrepareEntry(int Index, TDestinationTree& Dest, TZipExtractJob& Job, bool CheckPassword)
{
  CheckEntry(Index);
  // No entry replaces the archive it comes from, nor a segment of it.
  FTargets.NoteSourcesIn(Dest, FStream->Handle(), FNumSeg);
  const TZipDirEntry Entry = (*FDir)[std::size_t(Index)];
  FTargets.Confine(Entry.Name, Dest, Job);
  // A wrong password is found before anything is made in the destination.
  if (CheckPassword && IsEncrypted(Index))
    CheckEntryPassword(*Entry.Header);
  Job.Index = Index;
  if (!FTargets.EnterFolders(Entry, Dest, Job))
    return false;
  FTargets.TakeTarget(Entry, Dest, Job);
  return true;
}

void TZipRead::CheckEntryPassword(const TPkHeader& H)
{
  QString ErrText;
  TZipSegmentSource Source(ZName, FNumSeg, *FStream, FArchiveSize);
  int Code = SeekEntryData(H, Source, ErrText);
  if (Code == 0) {
    FEncryption->SetKeyMode(H.EncMode);
    if (!FEncryption->ReadHeader(Source))
      Code = CopyErrorCode(ckError, Source.Error() ? ceReadFile : ceDecryption);
  }
  if (Code != 0)
    throw EZipError(ZipErrorText(TextId("Error reading from \"%s\""), ZName), Code, ErrText);
}

QString TZipRead::ExtractToFolder(int Index, TDestinationTree& Dest, bool ResetArchiveBit)
{
  if (FDir->empty())
    return QString();
  TZipExtractJob Job;
  if (!PrepareEntry(Index, Dest, Job, true))
    return Job.Path;
  const TZipDirEntry Entry = (*FDir)[std::size_t(Index)];
  const QString& Path = Job.Path;
  // A file that replaces another may go to the tree's batch, which puts it
  // in place later; the folder goes along, as the file's path runs through
  // its descriptor.
  std::unique_ptr<TWriteFileStream> Held;
  const auto Written = [&] {
    const QString Source = ZipEntryText(Entry.Name, ZName);
    if (Held)
      Dest.Batch()->HoldReplaced(std::move(Job.Folder), Job.FileName, std::move(Held), Source);
    else
      Dest.NoteWritten(Job.Folder, Job.FileName, Source);
  };
  try {
    ExtractToFile(*Entry.Header, Job.Target, ResetArchiveBit, BatchesReplacingIn(Dest) ? &Held : nullptr);
  } catch (const EZipError& E) {
    const int Code = WithoutOperation(E.ZipError());
    // Only its time or attributes failed: the file is written.
    if (CopyErrorKind(Code) == ckError2)
      Written();
    if (Code == (CopyErrorCode(ckError2, ceSetTimestamp)))
      throw EZipError(ZipErrorText(TextId("Error setting timestamps of \"%s\""), Path), Code,
                      E.SysErrorMsg());
    if (Code == (CopyErrorCode(ckError2, ceSetAttributes)))
      throw EZipError(ZipErrorText(TextId("Error setting attributes of \"%s\""), Path), Code,
                      E.SysErrorMsg());
    throw;
  }
  Written();
  return Path;
}

// Extraction on a pool of workers
// -------------------------------

bool TZipRead::OnWorker(int Index) const
{
  return !IsEncrypted(Index);
}

void TZipRead::PrepareWorkers(int Count)
{
  FSlots.clear();
  FSlots.resize(std::size_t(std::max(Count, 0)));
  FInFlight.clear();
}

std::pair<const TDestinationTree*, QString> TZipRead::BusyKey(const TDestinationTree& Dest,
                                                              const QString& Relative)
{
  return {&Dest, Relative.toCaseFolded()};
}

bool TZipRead::Busy(int Index, TDestinationTree& Dest) const
{
  if (FInFlight.isEmpty() || Index < 0 || std::size_t(Index) >= FDir->size())
    return false;
  QString Relative;
  return ConfineToFolder(QString(), FDir->Name(std::size_t(Index)), Relative) &&
         FInFlight.contains(BusyKey(Dest, StoredPathIn(Dest, Relative)));
}

bool TZipRead::PrepareExtract(int Index, TDestinationTree& Dest, bool ResetArchiveBit, TZipExtractJob& Job)
{
  if (FDir->empty() || !PrepareEntry(Index, Dest, Job, false))
    return false;
  Job.ResetArchiveBit = ResetArchiveBit;
  Job.Batch = BatchesReplacingIn(Dest);
  ++FInFlight[BusyKey(Dest, Job.Relative)];
  return true;
}

void TZipRead::RunExtract(TZipExtractJob& Job, int Slot, TFileWorkPool* Pool) const
{
  Job.Ran = true;
  const TPkHeader& H = FDir->Header(std::size_t(Job.Index));
  try {
    std::unique_ptr<TZipStream>& Own = FSlots[std::size_t(Slot)];
    if (!Own)
      Own = std::make_unique<TZipStream>(LongPathName(ZName), fmOpenRead);
    TZipSegmentSource Source(ZName, FNumSeg, *Own, FArchiveSize);
    int Code = SeekEntryData(H, Source, Job.ErrText);
    if (Code == 0) {
      TZipReadThread Thread(Source, Job.Target, nullptr, EntryInfo(H), !FIsTemp, EntryBufSize(FBufferSize, H),
                            FPriority, Job.OnProgress);
      Thread.SetEntryAttr(H.Attr & 0x10 ? 0x20 : H.Attr);
      Thread.SetResetArchiveBit(Job.ResetArchiveBit);
      Thread.SetOverwriteReadOnly(FOverwriteReadOnly);
      Thread.SetHoldReplaced(Job.Batch);
      Thread.SetHoldAll(true);
      if (Pool)
        Pool->Attach(Slot, &Thread);
      Thread.RunHere();
      if (Pool)
        Pool->Attach(Slot, nullptr);
      Code = WithoutOperation(Thread.ErrorCode());
      Job.ErrText = Thread.SysErrorMsg();
      Job.File = Thread.TakeHeld();
      if (Job.PlaceEarly && Code == 0 && Job.File && !Job.File->Replacing() && Job.File->CommitNew() == 0)
        Job.Placed = true;
      if (Code != 0 && Source.SegmentMissing())
        Code = CopyErrorCode(ckError, ceNextZipSegment);
    }
    Job.Code = Code;
  } catch (const EKeldraError& E) {
    Job.Code = CopyErrorCode(ckError, ceReadFile);
    Job.ErrText = E.Message();
  } catch (const std::exception& E) {
    Job.Code = CopyErrorCode(ckError, ceReadFile);
    Job.ErrText = QString::fromUtf8(E.what());
  }
  if (Job.Code != 0 && CopyErrorKind(Job.Code) != ckError2 && Job.File) {
    Job.File->Discard();
    Job.File.reset();
  }
}

QString TZipRead::FinishExtract(TZipExtractJob& Job, TDestinationTree& Dest)
{
  if (const auto Found = FInFlight.find(BusyKey(Dest, Job.Relative));
      Found != FInFlight.end() && --*Found == 0)
    FInFlight.erase(Found);
  int Code = Job.Ran ? Job.Code : CopyErrorCode(ckError, UserBreakCode);
  QString ErrText = Job.ErrText;
  // The data are complete: the file takes its place also when only its
  // time or attributes failed.
  if ((Code == 0 || CopyErrorKind(Code) == ckError2) && Job.File) {
    const QString Source = ZipEntryText(FDir->Name(std::size_t(Job.Index)), ZName);
    // The file keeps its identity when it takes its name: what its writer
    // knows of it spares a look at the name.
    struct stat Info;
    if (Job.Batch && Job.File->Replacing()) {
      Dest.Batch()->HoldReplaced(std::move(Job.Folder), Job.FileName, std::move(Job.File), Source);
    } else if (const int Error = Job.File->Commit()) {
      Code = Job.File->KeptTaken() ? KeptTakenCode : CopyErrorCode(ckError, ceRenameTemporary);
      Job.File->Discard();
      ErrText = SystemErrorMessage(Error);
    } else {
      if (Job.File->Status(Info) == 0)
        Dest.NoteWritten(Info.st_dev, Info.st_ino, Source);
      else
        Dest.NoteWritten(Job.Folder, Job.FileName, Source);
      Dest.NoteFilled(Job.Folder);
    }
    Job.File.reset();
  }
  if (Code != 0)
    RaiseExtractFailure(Code, Job.Path, ErrText);
  return Job.Path;
}

bool TZipRead::ExtractToStream(int Index, TByteSink& sDest)
{
  if (Index < 0 || std::size_t(Index) >= FDir->size())
    return false;
  const TPkHeader& H = FDir->Header(std::size_t(Index));
  CheckData(H);
  QString ErrText;
  TZipSegmentSource Source(ZName, FNumSeg, *FStream, FArchiveSize);
  int Code = SeekEntryData(H, Source, ErrText);
  if (Code == 0) {
    TZipReadThread Thread(Source, sDest, FEncryption.get(), EntryInfo(H), !FIsTemp,
                          EntryBufSize(FBufferSize, H), FPriority, FOnProgress);
    Code = RunThread(Thread, ErrText, EntryWork(H));
    if (Code != 0 && Source.SegmentMissing())
      Code = CopyErrorCode(ckError, ceNextZipSegment);
  }
  if (Code != 0)
    throw EZipError(ZipErrorText(TextId("Error extracting from \"%s\""), ZName),
                    CopyErrorCode(ckError, CopyErrorNumber(Code)), ErrText);
  return true;
}

bool TZipRead::ExtractToStream(const QString& Filename, TByteSink& sDest)
{
  const int Index = IndexOf(Filename);
  return Index >= 0 && ExtractToStream(Index, sDest);
}

void TZipRead::CompareToFile(int Index, const QString& DestFilename)
{
  if (Index < 0 || std::size_t(Index) >= FDir->size())
    return;
  CheckEntry(Index);
  CompareToFile(FDir->Header(std::size_t(Index)), DestFilename);
}

void TZipRead::CompareToFile(const TPkHeader& pkHeader, const QString& RefFilename)
{
  CheckData(pkHeader);
  QString ErrText;
  int Code = 0;
  const QString RefXL = LongPathName(RefFilename);
  if (!QFileInfo::exists(RefXL))
    Code = CopyErrorCode(ckError, ceFileNotFound);
  TZipSegmentSource Source(ZName, FNumSeg, *FStream, FArchiveSize);
  if (Code == 0)
    Code = SeekEntryData(pkHeader, Source, ErrText);
  if (Code == 0) {
    TZipCompareThread Thread(Source, RefXL, FEncryption.get(), EntryInfo(pkHeader), !FIsTemp,
                             EntryBufSize(FBufferSize, pkHeader), FPriority, FOnProgress);
    Code = RunThread(Thread, ErrText, EntryWork(pkHeader));
    if (Code != 0 && Source.SegmentMissing())
      Code = CopyErrorCode(ckError, ceNextZipSegment);
  }
  if (Code == 0)
    return;
  FErrorFlag = CopyErrorNumber(Code) == ceVerification;
  throw EZipError(FormatSafe(UnitsText("Error comparing file from \"%s\" to \"%s\""),
                             {ZName, QFileInfo(RefFilename).fileName()}),
                  CopyErrorCode(ckError, CopyErrorNumber(Code)), ErrText);
}

void TZipRead::Cancel()
{
  if (FRunning)
    FRunning->CancelThread();
}
