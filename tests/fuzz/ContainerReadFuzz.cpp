// Feeds arbitrary bytes as a .gz, .gze, .enc or single-file .zip to the
// unpacking and deciphering threads, which restore it over a planted old
// destination. Whatever the input, a failed restore leaves that destination
// byte-identical with its old time, and no temporary file stays behind.
//
// The first byte chooses: bits 0-1 the reader (0 and 3 gzip, 1 enciphered
// file, 2 single-file zip), bit 2 an encryption object (the fixtures'
// password "Fixture pass"), bits 4-7 after how many progress reports the
// worker is cancelled (0: never). The rest is the container file.

#include "engine/ExtFileTools.h"
#include "engine/FileErrors.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <memory>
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
      : TBase(Source, Dest, Enc, 256), FLeft(CancelAfter)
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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
  if (Size == 0)
    return 0;
  const QString Source = ScratchDir() + QStringLiteral("/source");
  const QString DestDir = ScratchDir() + QStringLiteral("/dest");
  const QString Dest = DestDir + QStringLiteral("/dest.bin");
  WriteFile(Source, reinterpret_cast<const char*>(Data) + 1, qint64(Size - 1));
  QFile::setPermissions(Dest, QFile::ReadOwner | QFile::WriteOwner);
  WriteFile(Dest, OldBytes.constData(), OldBytes.size());
  const utimbuf Times{OldTime, OldTime};
  if (utime(QFile::encodeName(Dest).constData(), &Times) != 0)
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
  if (Code != 0 && CopyErrorKind(Code) != ckError2) {
    QFile File(Dest);
    struct stat Info;
    if (!File.open(QIODevice::ReadOnly) || File.readAll() != OldBytes ||
        stat(QFile::encodeName(Dest).constData(), &Info) != 0 || Info.st_mtime != OldTime)
      abort();
  }
  if (QDir(DestDir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System) !=
      QStringList{QStringLiteral("dest.bin")})
    abort();
  return 0;
}
