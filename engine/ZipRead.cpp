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
constexpr std::uint16_t gpEncName = 0x0100;
constexpr std::uint16_t gpUtf8 = 0x0800;
constexpr std::uint8_t HostUnix = 3;

// Reads exactly Size bytes at Pos of Source.
[[nodiscard]] bool ReadAt(TSeekableSource& Source, std::int64_t Pos, void* Data, std::int64_t Size)
{
  return Pos >= 0 && Source.Seek(Pos) && ReadFully(Source, Data, Size) == Size;
}

// Name without a leading drive ('C:' followed by a delimiter or ending the
// name), UNC server and share, or root. A drive letter before anything else
// is a name of its own ("a:b.txt").
QString WithoutDrive(const QString& Name)
{
  qsizetype Start = 0;
  if (Name.startsWith(u"\\\\")) {
    // '\\server\share\rest': the rest.
    Start = 2;
    for (int Part = 0; Part < 2 && Start <= Name.size(); ++Part) {
      const qsizetype Next = Name.indexOf(u'\\', Start);
      Start = Next < 0 ? Name.size() : Next + 1;
    }
  } else if (Name.size() >= 2 && Name[1] == u':' && Name[0].isLetter() && Name[0].unicode() < 0x80 &&
             (Name.size() == 2 || Name[2] == u'\\')) {
    Start = 2;
  }
  while (Start < Name.size() && Name[Start] == u'\\')
    ++Start;
  return Name.mid(Start);
}

// The listed name of an entry's name bytes; RawName: the suite's writer
// stored them as the file system holds them (IsZipRawNameField).
QString ConvertName(const QByteArray& Bytes, std::uint16_t Flag, std::uint8_t Host, bool RawName)
{
  // Archives made on Linux store the bytes of the file system, mostly UTF-8,
  // without setting the UTF-8 flag. Other names are code page 437, decoded
  // character by character: names that another code page wrote stay as
  // distinct as their bytes, whatever they look like. Bytes that are no
  // UTF-8 under the flag, or in a name the suite stored as it was, stay
  // those bytes (DecodeFileName).
  const bool Utf8 = Host == HostUnix && IsValidUtf8(Bytes.constData(), Bytes.size());
  const QString Name = DecodeZipName(Bytes, Utf8 ? Flag | gpUtf8 : Flag, RawName);
  return WithoutDrive(SlashesToBackslashes(Name));
}

// The enciphered name of extra field 0x9909: an AES stream of a 2-byte length
// and that many name bytes. False when the password does not fit or the
// length disagrees with the deciphered data.
[[nodiscard]] bool DecipherName(TEncryption& Encryption, const unsigned char* Data, std::int64_t Size,
                                QByteArray& Name)
{
  TMemorySource Source(Data, Size);
  QByteArray Plain;
  TMemorySink Sink(Plain);
  if (Encryption.DecryptStreamEx(Source, &Sink, Size, false, nullptr) != orOk || Plain.size() < 2)
    return false;
  const std::uint16_t Len = Le16(reinterpret_cast<const unsigned char*>(Plain.constData()));
  if (Len > Plain.size() - 2)
    return false;
  Name = Plain.mid(2, Len);
  return true;
}

// The last-write time of an NTFS extra field (0x000A): 4 reserved bytes,
// then attributes of a tag and a size each, tag 1 holding the last-write,
// last-access and creation times as file times. 0 without it.
TFileTime NtfsWriteTime(const unsigned char* Data, int Len)
{
  for (int Pos = 4; Pos + 4 <= Len;) {
    const std::uint16_t Tag = Le16(Data + Pos);
    const int Size = Le16(Data + Pos + 2);
    if (Pos + 4 + Size > Len)
      break;
    if (Tag == 0x0001 && Size >= 24)
      return Le64(Data + Pos + 4);
    Pos += 4 + Size;
  }
  return 0;
}

// The last-write time of an extended timestamp field (0x5455): a flag byte,
// then, with its bit 0, the time in signed Unix seconds. 0 without it.
TFileTime ExtendedWriteTime(const unsigned char* Data, int Len)
{
  constexpr std::int64_t EpochDelta = 11644473600; // seconds from 1601 to 1970
  if (Len < 5 || !(Data[0] & 0x01))
    return 0;
  const std::int64_t Seconds = std::int32_t(Le32(Data + 1));
  return TFileTime(Seconds + EpochDelta) * 10000000;
}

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

// Keeps a window responsive while a long directory is read on its thread;
// events are handled every few milliseconds, not for every entry, since a
// pass over the event queue costs more than reading an entry.
class TEventPump
{
public:
  explicit TEventPump(bool Enabled) : FOnAppThread(Enabled && OnAppThread()) {}

  void Poll()
  {
    if (!FOnAppThread)
      return;
    const auto Now = std::chrono::steady_clock::now();
    if (Now - FLast < std::chrono::milliseconds(10))
      return;
    FLast = Now;
    QCoreApplication::processEvents();
  }

private:
  bool FOnAppThread;
  std::chrono::steady_clock::time_point FLast;
};

QString Quoted(const char* MsgId, const QString& Name)
{
  return FormatSafe(UnitsText(MsgId), {Name});
}

// An entry as messages name it, with its archive: a run may extract several.
// The reader lists '\\' between the parts of a name; the user reads '/'.
QString EntryText(const QString& Entry, const QString& Archive)
{
  return FormatSafe(UnitsText("\"%s\" from \"%s\""), {QString(Entry).replace(u'\\', u'/'), Archive});
}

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
    return Quoted(TextId("Error writing to \"%s\""), Written);
  default:
    return Quoted(TextId("Error reading from \"%s\""), Archive);
  }
}

} // namespace

// EZipError
// ---------

EZipError::EZipError(const QString& ErrString, int ErrCode, const QString& ASysErrMsg)
    : EKeldraError(ErrString), FZipError(WithOperation(coZip, ErrCode)), FSysErrorMsg(ASysErrMsg)
{
}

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
    throw EZipError(Quoted(TextId("Error reading from \"%s\""), ZName), CopyErrorCode(ckError, ceReadFile),
                    SystemErrorMessage(FStream->Error()));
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
    throw EZipError(Quoted(TextId("Error writing to \"%s\""), AZip.ZName), CopyErrorCode(ckError, Number),
                    ErrText);
}

// TZipRead
// --------

TZipRead::TZipRead(const QString& ZipName, const QString& Password, int AKeyMode, int ABufSize)
try : TZip(ZipName, Password, AKeyMode, ABufSize, fmOpenRead), FDir(std::make_shared<TZipDirectory>()) {
} catch (const EExtFileStreamError& E) {
  throw EZipError(Quoted(TextId("Error opening \"%s\""), ZipName), CopyErrorCode(ckError, ceOpenFile),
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
  const auto Fail = [this](int Number) {
    throw EZipError(Quoted(TextId("Error reading from \"%s\""), ZName), CopyErrorCode(ckError, Number));
  };
  TZipStream& Stream = *FStream;
  unsigned char End[22];
  // Where the end record starts; an archive comment or other bytes may
  // follow it. The directory ends there.
  FArchiveSize = -1;
  const std::int64_t Size = Stream.Size();
  const std::int64_t EndAt = FindZipEndRecord(Stream, Size, End);
  if (EndAt < 0)
    Fail(ceZipSignature);
  std::uint32_t ThisDisk = Le16(End + 4);
  std::uint32_t StartDisk = Le16(End + 6);
  std::uint64_t Count = Le16(End + 10);
  std::uint64_t DirSize = Le32(End + 12);
  std::uint64_t DirOffset = Le32(End + 16);
  // Read up to the end record instead of counting entries.
  bool ToEnd = false;
  unsigned char Locator[20];
  const bool Wide = DirOffset == 0xFFFFFFFF || DirSize == 0xFFFFFFFF || Count == 0xFFFF;
  if (Wide && EndAt >= 20 && ReadAt(Stream, EndAt - 20, Locator, 20) &&
      Le32(Locator) == Zip64LocatorSignature) {
    unsigned char End64[56];
    const std::uint64_t At = Le64(Locator + 8);
    if (At > std::uint64_t(EndAt) || !ReadAt(Stream, std::int64_t(At), End64, 56) ||
        Le32(End64) != Zip64EndSignature)
      Fail(ceZipSignature);
    ThisDisk = Le32(End64 + 16);
    StartDisk = Le16(End64 + 20);
    Count = Le64(End64 + 32);
    DirSize = Le64(End64 + 40);
    DirOffset = Le64(End64 + 48);
    // Every entry takes 46 bytes of the directory at least: a larger count
    // is no archive, not an empty one.
    if (Count > DirSize / 46)
      Fail(ceInvalidZip);
  } else if (Wide) {
    // Writers leave the zip64 records out when the entries just fill the
    // 16-bit count, or a field merely holds its largest value: the directory
    // then runs up to this end record, and one of its offset and size tells
    // where it starts.
    ToEnd = true;
    if (DirOffset == 0xFFFFFFFF) {
      if (DirSize == 0xFFFFFFFF || StartDisk != ThisDisk || DirSize > std::uint64_t(EndAt))
        Fail(ceZipSignature);
      DirOffset = std::uint64_t(EndAt) - DirSize;
    }
  }
  // A directory that starts on an earlier segment runs over into this one:
  // only one that starts here must end right at the end record.
  if ((!Wide || ToEnd) && DirSize != 0xFFFFFFFF && StartDisk == ThisDisk &&
      DirOffset + DirSize != std::uint64_t(EndAt))
    Fail(ceInvalidZip);
  if (ThisDisk > 0xFFFF || StartDisk > ThisDisk || DirOffset > std::uint64_t(INT64_MAX))
    Fail(ceInvalidZip);
  FNumSeg = int(ThisDisk);
  FCurSeg = ThisDisk;
  FArchiveSize = Size;
  // A new directory: one handed out (SharedDirectory) stays as it is.
  const auto Read = std::make_shared<TZipDirectory>();
  FDir = Read;
  struct stat Info;
  if (ThisDisk == 0 && fstat(Stream.Handle(), &Info) == 0) {
    Read->FDev = Info.st_dev;
    Read->FIno = Info.st_ino;
    Read->FSize = Info.st_size;
    Read->FMTimeSec = Info.st_mtim.tv_sec;
    Read->FMTimeNsec = Info.st_mtim.tv_nsec;
    Read->FDirOffset = std::int64_t(DirOffset);
  }

  TZipSegmentSource Source(ZName, FNumSeg, Stream);
  if (!Source.SeekSegment(int(StartDisk), std::int64_t(DirOffset)))
    Fail(Source.SegmentMissing() ? ceNextZipSegment : ceReadFile);
  FDirOffset = std::int64_t(DirOffset);
  const auto AtEnd = [&] { return Source.CurrentSegment() == FNumSeg && Source.SegmentOffset() >= EndAt; };

  bool NameFailed = false;
  QByteArray Buffer;
  TEventPump Events(FHandleEvents);
  TZipDirectory& Dir = *Read;
  // Room for the entries the end record counts, as far as the directory's
  // size can hold them (46 bytes each at least), and for their names; a
  // larger directory than the limits below grows as it is read, so that a
  // size an archive merely claims reserves no more than that.
  {
    constexpr std::uint64_t MaxReserved = std::uint64_t(1) << 24; // entries
    constexpr std::uint64_t MaxNameBytes = std::uint64_t(1) << 30;
    const std::uint64_t Bytes = std::min<std::uint64_t>(DirSize, std::uint64_t(Stream.Size()));
    const std::uint64_t Expected = std::min(ToEnd ? Bytes / 46 : std::min(Count, Bytes / 46), MaxReserved);
    Dir.FHeaders.reserve(std::size_t(Expected));
    Dir.FNameEnds.reserve(std::size_t(Expected));
    if (Bytes > Expected * 46)
      Dir.FNames.reserve(std::size_t(std::min(Bytes - Expected * 46, MaxNameBytes)));
  }
  for (std::uint64_t i = 0; ToEnd ? !AtEnd() : i < Count; ++i) {
    Events.Poll();
    unsigned char Fixed[46];
    const auto ReadPart = [&](void* Data, std::int64_t Len) {
      if (ReadFully(Source, Data, Len) != Len)
        Fail(Source.SegmentMissing() ? ceNextZipSegment : ceReadFile);
    };
    ReadPart(Fixed, 46);
    if (Le32(Fixed) != ZipCentralSignature)
      Fail(ceZipSignature);
    const std::uint16_t Method = Le16(Fixed + 10);
    if (Method != 0 && Method != 8 && Method != 99)
      Fail(ceUnsupportedFormat);
    const std::uint16_t Flag = Le16(Fixed + 8);
    const std::uint16_t NameLen = Le16(Fixed + 28);
    const std::uint16_t ExtraLen = Le16(Fixed + 30);
    QByteArray NameBytes(NameLen, Qt::Uninitialized);
    ReadPart(NameBytes.data(), NameLen);
    Buffer.resize(ExtraLen);
    ReadPart(Buffer.data(), ExtraLen);

    std::int64_t USize = Le32(Fixed + 24);
    std::int64_t CSize = Le32(Fixed + 20);
    std::int64_t Offset = Le32(Fixed + 42);
    std::uint32_t Disk = Le16(Fixed + 34);
    std::uint16_t EncVers = 0, EncMode = 0, EncMeth = 0;
    TFileTime NtfsTime = 0, UnixTime = 0;
    bool RawName = false;
    const auto* Extra = reinterpret_cast<const unsigned char*>(Buffer.constData());
    // The stored name, which a deciphered one (0x9909) may replace.
    const QByteArray Stored = NameBytes;
    // Blocks that run past the extra field end the walk: the rest is ignored.
    for (int Pos = 0; Pos + 4 <= ExtraLen;) {
      const std::uint16_t Id = Le16(Extra + Pos);
      const int Len = Le16(Extra + Pos + 2);
      const unsigned char* Data = Extra + Pos + 4;
      if (Pos + 4 + Len > ExtraLen)
        break;
      if (Id == 0x0001) {
        int At = 0;
        for (std::int64_t* Value : {&USize, &CSize, &Offset})
          if (*Value == 0xFFFFFFFF && At + 8 <= Len) {
            const std::uint64_t Wide = Le64(Data + At);
            if (Wide > std::uint64_t(INT64_MAX))
              Fail(ceInvalidZip);
            *Value = std::int64_t(Wide);
            At += 8;
          }
        // The disk number follows when its 16-bit field cannot hold it.
        if (Disk == 0xFFFF && At + 4 <= Len) {
          Disk = Le32(Data + At);
          // No archive has more segments than its 16-bit end record can count.
          if (Disk > 0xFFFF)
            Fail(ceInvalidZip);
        }
      } else if (Id == 0x9901 && Len >= 7) {
        EncVers = Le16(Data);
        EncMode = Data[4];
        EncMeth = Le16(Data + 5);
      } else if (Id == 0x9909 && (Flag & gpEncName) && FEncryption) {
        if (!DecipherName(*FEncryption, Data, Len, NameBytes))
          NameFailed = true;
      } else if (Id == 0x000A) {
        NtfsTime = NtfsWriteTime(Data, Len);
      } else if (Id == 0x5455) {
        UnixTime = ExtendedWriteTime(Data, Len);
      } else if (Id == ZipRawNameId) {
        RawName = IsZipRawNameField(Data, Len, Stored);
      }
      Pos += 4 + Len;
    }
    // The entry comment ends the record; the next one follows it.
    Buffer.resize(Le16(Fixed + 32));
    ReadPart(Buffer.data(), Buffer.size());
    const QString Name = ConvertName(NameBytes, Flag, std::uint8_t(Le16(Fixed + 4) >> 8), RawName);
    if (FOnReadDirStatus)
      FOnReadDirStatus(int(i), Name);
    if (Callback)
      Callback(int(i), Name);
    TPkHeader H;
    H.TimeStamp = Le32(Fixed + 12);
    H.CRC = Le32(Fixed + 16);
    H.Attr = std::uint16_t(Le32(Fixed + 38));
    H.GpFlag = Flag;
    H.CompMethod = Method;
    H.EncVers = EncVers;
    H.EncMode = EncMode;
    H.EncMeth = EncMeth;
    H.Segment = std::uint16_t(Disk);
    H.Offset = Offset;
    H.CSize = CSize;
    H.USize = USize;
    // The NTFS time is the finer of the two.
    H.ExactTime = NtfsTime != 0 ? NtfsTime : UnixTime;
    H.Zip64 = Offset > 0xFFFFFFFF || CSize > 0xFFFFFFFF || USize > 0xFFFFFFFF;
    H.IsDir = NameBytes.endsWith('/') || NameBytes.endsWith('\\') || (H.Attr & 0x10) != 0;
    Dir.Add(H, Name);
  }
  if (ToEnd && Source.SegmentOffset() != EndAt)
    Fail(ceInvalidZip);
  // Entries that share their data would extract to far more than the
  // archive holds, and data past their end are not there: those entries are
  // refused, the others stay readable.
  MarkDataFaults(Dir, Source, int(StartDisk), std::int64_t(DirOffset));
  Dir.FNames.shrink_to_fit();
  if (NameFailed)
    Fail(ceDecryption);
}

void TZipRead::MarkDataFaults(TZipDirectory& Dir, TZipSegmentSource& Source, int DirSegment,
                              std::int64_t DirOffset)
{
  // Where each segment begins in the whole archive; -1 from a missing one on,
  // beyond which only ranges within one segment can be compared. A range
  // that reaches into a missing segment cannot be read anyway.
  std::vector<std::int64_t> Starts{0};
  const auto Start = [&](int Segment) {
    while (int(Starts.size()) <= Segment) {
      const std::int64_t Last = Starts.back();
      const std::int64_t Length = Last < 0 ? -1 : Source.SegmentSize(int(Starts.size()) - 1);
      Starts.push_back(Length < 0 ? -1 : Last + Length);
    }
    return Starts[std::size_t(Segment)];
  };
  // Whether the range ending at (Segment, End) stays before (Next, At).
  const auto Before = [&](int Segment, std::int64_t End, int Next, std::int64_t At) {
    if (Segment == Next)
      return End <= At;
    if (Segment > Next)
      return false;
    const std::int64_t From = Start(Segment);
    const std::int64_t To = Start(Next);
    // End and At are not negative, and To lies after From: nothing wraps.
    return From < 0 || To < 0 || End - At <= To - From;
  };

  // An entry takes its local header (30 bytes at least) and its data.
  struct TRange
  {
    int Segment;
    std::int64_t Offset;
    std::int64_t End;
    TPkHeader* Header;
  };
  std::vector<TRange> Ranges;
  Ranges.reserve(Dir.size());
  for (TPkHeader& H : Dir.FHeaders) {
    H.DataFault = TPkHeader::dfNone;
    if (H.CSize > INT64_MAX - 30 - H.Offset)
      H.DataFault = TPkHeader::dfOutside;
    else
      Ranges.push_back({H.Segment, H.Offset, H.Offset + 30 + H.CSize, &H});
  }
  std::sort(Ranges.begin(), Ranges.end(), [](const TRange& A, const TRange& B) {
    return A.Segment != B.Segment ? A.Segment < B.Segment : A.Offset < B.Offset;
  });
  // Sorted by their start, a range overlaps a later one exactly when it
  // reaches past the next start, and an earlier one exactly when it starts
  // before the farthest end so far.
  std::size_t Farthest = 0;
  for (std::size_t i = 0; i < Ranges.size(); ++i) {
    const TRange& R = Ranges[i];
    const bool OverlapsLater =
        i + 1 < Ranges.size() && !Before(R.Segment, R.End, Ranges[i + 1].Segment, Ranges[i + 1].Offset);
    const bool OverlapsEarlier =
        i > 0 && !Before(Ranges[Farthest].Segment, Ranges[Farthest].End, R.Segment, R.Offset);
    if (OverlapsLater || OverlapsEarlier)
      R.Header->DataFault = TPkHeader::dfOverlap;
    else if (!Before(R.Segment, R.End, DirSegment, DirOffset))
      R.Header->DataFault = TPkHeader::dfOutside;
    if (i == 0 || !Before(R.Segment, R.End, Ranges[Farthest].Segment, Ranges[Farthest].End))
      Farthest = i;
  }
}

void TZipRead::CheckData(const TPkHeader& H) const
{
  if (H.DataFault == TPkHeader::dfNone)
    return;
  const std::ptrdiff_t Index = FDir->IndexOf(H);
  const QString Name = Index >= 0 ? FDir->Name(std::size_t(Index)) : QString();
  const char* Text = H.DataFault == TPkHeader::dfOverlap ? TextId("The data of %s overlap another entry's")
                                                         : TextId("The data of %s lie outside the archive");
  throw EZipError(FormatSafe(UnitsText(Text), {EntryText(Name, ZName)}),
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
    throw EZipError(Quoted(TextId("Error reading from \"%s\""), ZName), CopyErrorCode(ckError, ceReadFile));
  if (IsEncrypted(Index) && !FEncryption)
    throw EZipError(Quoted(TextId("Error reading from \"%s\""), ZName), CopyErrorCode(ckError, ceDecryption));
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
  if (Code == 0)
    return;
  if (KeptTaken(Code))
    throw EZipError(Quoted(TextId("Error writing to \"%s\""), DestFilename), KeptTakenCode, ErrText);
  if (SourceKept(Code))
    throw EZipError(Quoted(TextId("Error writing to \"%s\""), DestFilename), SourceKeptCode, ErrText);
  const int Number = CopyErrorNumber(Code);
  FErrorFlag = Number == ceWriteFile || Number == ceLowDiskSpace;
  if (Code == (CopyErrorCode(ckError2, ceSetTimestamp)))
    throw EZipError(Quoted(TextId("Error setting timestamps of \"%s\""), DestFilename), Code, ErrText);
  if (Code == (CopyErrorCode(ckError2, ceSetAttributes)))
    throw EZipError(Quoted(TextId("Error setting attributes of \"%s\""), DestFilename), Code, ErrText);
  // Every other failure is an error, also a cancel, which the worker reports
  // without a kind.
  throw EZipError(ExtractFailureText(Number, DestFilename, ZName), CopyErrorCode(ckError, Number), ErrText);
}

QString TZipRead::ExtractToFolder(int Index, const QString& DestFolder, bool ResetArchiveBit)
{
  if (FDir->empty())
    return QString();
  // Extractions into one folder form one run, so that a later entry cannot
  // replace a file an earlier one wrote.
  const QString Root = DestFolder.isEmpty() ? QStringLiteral(".") : DestFolder;
  if (!FFolderTree || FFolderTree->Root() != Root) {
    auto Tree = std::make_unique<TDestinationTree>();
    if (const int Error = Tree->Open(Root, false))
      throw EZipError(Quoted(TextId("Error writing to \"%s\""), Root),
                      CopyErrorCode(ckError, ceCreateDirectory), SystemErrorMessage(Error));
    FFolderTree = std::move(Tree);
  }
  return ExtractToFolder(Index, *FFolderTree, ResetArchiveBit);
}

void TZipRead::NoteSourcesIn(TDestinationTree& Dest)
{
  if (!FSourcesRead) {
    FSourcesRead = true;
    struct stat Info;
    if (FStream && fstat(FStream->Handle(), &Info) == 0)
      FSources.emplace_back(Info.st_dev, Info.st_ino);
    for (int Segment = 0; Segment < FNumSeg; ++Segment)
      if (stat(EncodeFileName(ZipSegmentName(ZName, Segment)).constData(), &Info) == 0)
        FSources.emplace_back(Info.st_dev, Info.st_ino);
  }
  for (const auto& [Device, Inode] : FSources)
    Dest.NeverOver(Device, Inode);
}

bool TZipRead::PrepareEntry(int Index, TDestinationTree& Dest, TZipExtractJob& Job, bool CheckPassword)
{
  CheckEntry(Index);
  // No entry replaces the archive it comes from, nor a segment of it.
  NoteSourcesIn(Dest);
  const TZipDirEntry Entry = (*FDir)[std::size_t(Index)];
  const auto Refuse = [this](const QString& Why = QString()) {
    ++FRefused;
    throw EZipError(Quoted(TextId("Error reading from \"%s\""), ZName), CopyErrorCode(ckError, ceExtract),
                    Why);
  };
  QString& Relative = Job.Relative;
  TNameRefusal Why = nrNone;
  if (!ConfineToFolder(QString(), Entry.Name, Relative, Why))
    Refuse(NameRefusalText(Why));
  // Where the destination refuses a name or folds case, the entry takes the
  // name its folder stores it under.
  Relative = StoredPathIn(Dest, Relative);

  // A wrong password is found before anything is made in the destination.
  if (CheckPassword && IsEncrypted(Index)) {
    QString ErrText;
    TZipSegmentSource Source(ZName, FNumSeg, *FStream, FArchiveSize);
    int Code = SeekEntryData(*Entry.Header, Source, ErrText);
    if (Code == 0) {
      FEncryption->SetKeyMode(Entry.Header->EncMode);
      if (!FEncryption->ReadHeader(Source))
        Code = CopyErrorCode(ckError, Source.Error() ? ceReadFile : ceDecryption);
    }
    if (Code != 0)
      throw EZipError(Quoted(TextId("Error reading from \"%s\""), ZName), Code, ErrText);
  }

  // The folders are entered one by one without following a link, so that a
  // link already standing in the destination cannot lead the file elsewhere;
  // the file is then made through the folder entered last.
  const bool IsDir = Entry.Header->IsDir;
  const qsizetype Slash = IsDir ? Relative.size() : Relative.lastIndexOf(u'/');
  Job.Index = Index;
  Job.FileName = Relative.mid(Slash + 1);
  const QString Folder = Slash < 0 ? QString() : Relative.left(Slash);
  const int Error = Dest.Enter(Folder, true, Job.Folder);
  if (Error == ENAMETOOLONG)
    Refuse(FormatSafe(UnitsText("\"%s\" lies more than %u folders deep"),
                      {Entry.Name, unsigned(TDestinationTree::MaxFolderDepth)}));
  if (Error != 0) {
    // A link or a file in a folder's place is refused as a name leading
    // out would be; the message names the folder and what it is.
    const bool InTheWay = Error == ELOOP || Error == ENOTDIR;
    if (InTheWay)
      ++FRefused;
    throw EZipError(Quoted(TextId("Error writing to \"%s\""), JoinPath(Dest.Root(), Relative)),
                    CopyErrorCode(ckError, InTheWay ? ceExtract : ceCreateDirectory),
                    Dest.EnterFailure(Folder, Error));
  }
  Job.Path = Job.Folder.DisplayPath(Job.FileName);
  if (IsDir)
    return false;
  // A file this run wrote stays: the later entry is the one refused. What
  // the name shows goes to the writer, which then looks no more. A name
  // the tree knows to be free needs no look.
  const bool Free = Dest.TakeFree(Job.Folder, Job.FileName);
  Job.Target = Job.Folder.Entry(Job.FileName);
  if (FJudge)
    Job.Target.SetJudge(FJudge(EntryWriteTime(*Entry.Header)));
  QString Earlier;
  if (Free)
    Job.Target.SetFoundAbsent();
  else
    Earlier = Dest.WrittenBy(Job.Folder, Job.Target);
  Job.Absent = Job.Target.FoundAbsent();
  if (!Earlier.isEmpty()) {
    ++FRefused;
    // Said once: the message names both entries and the file.
    throw EZipError(FormatSafe(UnitsText("%s was not extracted: %s was extracted to the same file \"%s\""),
                               {EntryText(Entry.Name, ZName), Earlier, Job.Path}),
                    CopyErrorCode(ckError, ceFileExists));
  }
  return true;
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
    const QString Source = EntryText(Entry.Name, ZName);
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
      throw EZipError(Quoted(TextId("Error setting timestamps of \"%s\""), Path), Code, E.SysErrorMsg());
    if (Code == (CopyErrorCode(ckError2, ceSetAttributes)))
      throw EZipError(Quoted(TextId("Error setting attributes of \"%s\""), Path), Code, E.SysErrorMsg());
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
    const QString Source = EntryText(FDir->Name(std::size_t(Job.Index)), ZName);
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
  if (Code == 0)
    return Job.Path;
  if (KeptTaken(Code))
    throw EZipError(Quoted(TextId("Error writing to \"%s\""), Job.Path), KeptTakenCode, ErrText);
  if (SourceKept(Code))
    throw EZipError(Quoted(TextId("Error writing to \"%s\""), Job.Path), SourceKeptCode, ErrText);
  const int Number = CopyErrorNumber(Code);
  FErrorFlag = Number == ceWriteFile || Number == ceLowDiskSpace;
  if (Code == (CopyErrorCode(ckError2, ceSetTimestamp)))
    throw EZipError(Quoted(TextId("Error setting timestamps of \"%s\""), Job.Path), Code, ErrText);
  if (Code == (CopyErrorCode(ckError2, ceSetAttributes)))
    throw EZipError(Quoted(TextId("Error setting attributes of \"%s\""), Job.Path), Code, ErrText);
  throw EZipError(ExtractFailureText(Number, Job.Path, ZName), CopyErrorCode(ckError, Number), ErrText);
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
    throw EZipError(Quoted(TextId("Error extracting from \"%s\""), ZName),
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
