// Feeds arbitrary bytes as a .gz, .gze, .enc or single-file .zip to the
// unpacking and deciphering threads, which restore it over a planted old
// destination. Whatever the input, a failed restore leaves that destination
// byte-identical with its old time, and no temporary file stays behind.
//
// The first byte chooses: bits 0-1 the reader (0 and 3 gzip, 1 enciphered
// file, 2 single-file zip), bit 2 an encryption object (the fixtures'
// password "Fixture pass"), bits 4-7 after how many progress reports the
// worker is cancelled (0: never). The rest is the container file.
//
// Where the engine was built with ISA-L, every input is restored twice, by
// ISA-L's inflater and by zlib's, which must end alike: the same result and
// the same destination bytes. One difference is let pass: a block header
// whose code set is incomplete is refused by zlib at once and by ISA-L only
// at a code the set lacks, if ever; both restores fail, but their results
// may name different faults (a data error, a wrong CRC, a cut stream).

#include "engine/ExtFileTools.h"
#include "engine/FileErrors.h"
#include "engine/InflateStream.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <sys/stat.h>
#include <utime.h>

namespace {

const QByteArray OldBytes = QByteArrayLiteral("the old destination, which a failure must leave");
constexpr time_t OldTime = 1000000000;

const QString& ScratchDir()
{
  static const QString Dir = [] {
    QByteArray Template = QDir::tempPath().toLocal8Bit() + "/keldra-fuzz-XXXXXX";
    if (!mkdtemp(Template.data()) ||
        !QDir().mkpath(QString::fromLocal8Bit(Template) + QStringLiteral("/dest")))
      abort();
    return QString::fromLocal8Bit(Template);
  }();
  return Dir;
}

void WriteFile(const QString& Name, const char* Data, qint64 Size)
{
  QFile File(Name);
  if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate) || File.write(Data, Size) != Size)
    abort();
}

// A reader that cancels itself after a number of progress reports.
template <typename TBase> class TCancelling : public TBase
{
public:
  TCancelling(const QString& Source, const QString& Dest, TEncryption* Enc, int CancelAfter)
      : TBase(Source, TDestEntry(Dest), Enc, 256), FLeft(CancelAfter)
  {
  }
  ~TCancelling() override { this->StopWorker(); }

protected:
  void DoProgress(TFileAction AAction, std::int64_t ACount, bool ASpeedLimit) override
  {
    if (FLeft > 0 && --FLeft == 0)
      this->CancelThread();
    TBase::DoProgress(AAction, ACount, ASpeedLimit);
  }

private:
  int FLeft;
};

// One restore of the input by Backend, checked; answers its result code and
// the destination's bytes.
std::pair<int, QByteArray> Restore(const uint8_t* Data, size_t Size, TInflateBackend Backend)
{
  const QString Source = ScratchDir() + QStringLiteral("/source");
  const QString DestDir = ScratchDir() + QStringLiteral("/dest");
  const QString Dest = DestDir + QStringLiteral("/dest.bin");
  WriteFile(Source, reinterpret_cast<const char*>(Data) + 1, qint64(Size - 1));
  QFile::setPermissions(Dest, QFile::ReadOwner | QFile::WriteOwner);
  WriteFile(Dest, OldBytes.constData(), OldBytes.size());
  const utimbuf Times{OldTime, OldTime};
  if (utime(QFile::encodeName(Dest).constData(), &Times) != 0)
    abort();
  if (!SetInflateBackend(Backend))
    abort();

  const int Kind = Data[0] & 3;
  const int CancelAfter = Data[0] >> 4;
  std::unique_ptr<TEncryption> Enc;
  if (Data[0] & 4)
    Enc = std::make_unique<TEncryption>(QStringLiteral("Fixture pass"), 1, 256);
  std::unique_ptr<TCopyThread> Reader;
  if (Kind == 1)
    Reader = std::make_unique<TCancelling<TDecryptThread>>(Source, Dest, Enc.get(), CancelAfter);
  else if (Kind == 2)
    Reader = std::make_unique<TCancelling<TUnZipThread>>(Source, Dest, Enc.get(), CancelAfter);
  else
    Reader = std::make_unique<TCancelling<TGUnZipThread>>(Source, Dest, Enc.get(), CancelAfter);
  Reader->SetOverwrite(true);
  Reader->Start();
  Reader->WaitFor();
  const int Code = Reader->ErrorCode();

  // Once the data were good they replace the destination, even when a step
  // after them failed (kind 2); any other failure leaves it as it was.
  QFile File(Dest);
  if (!File.open(QIODevice::ReadOnly))
    abort();
  const QByteArray Bytes = File.readAll();
  if (Code != 0 && CopyErrorKind(Code) != ckError2) {
    struct stat Info;
    if (Bytes != OldBytes || stat(QFile::encodeName(Dest).constData(), &Info) != 0 || Info.st_mtime != OldTime)
      abort();
  }
  if (QDir(DestDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System) !=
      QStringList{QStringLiteral("dest.bin")})
    abort();
  return {Code, Bytes};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
  if (Size == 0)
    return 0;
  const TInflateBackend Default = InflateBackend();
  const auto First = Restore(Data, Size, Default);
  if (InflateBackendAvailable(TInflateBackend::Isal)) {
    const TInflateBackend Other =
        Default == TInflateBackend::Isal ? TInflateBackend::Zlib : TInflateBackend::Isal;
    const auto Second = Restore(Data, Size, Other);
    SetInflateBackend(Default);
    const bool BothFailed = First.first != 0 && Second.first != 0 && CopyErrorKind(First.first) != ckError2 &&
                            CopyErrorKind(Second.first) != ckError2;
    if (Second != First && !BothFailed)
      abort();
  }
  return 0;
}
