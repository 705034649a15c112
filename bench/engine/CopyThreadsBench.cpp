// Times the copy threads against the public tools on the same data in one
// run, in a folder on disk (the first argument, else $TMPDIR or /tmp; not a
// tmpfs, or the copy is a memory copy):
//   plain copy of 1 GiB            TCopyThread        against cp
//   gunzip of 200 MB mixed data    TGUnZipThread      against gzip -d
//   decipher of the same as .gze   TGUnZipThread      against its parts: the
//                                  AES stream checked alone (DecryptStreamEx
//                                  without output) and the plain gunzip
// Every figure is the median of five runs with a warm page cache.
#include "engine/ExtFileTools.h"

#include "bench/support/BenchSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr int BufSize = 0x80000;
constexpr int Runs = 5;
const QString Password = QStringLiteral("Bench password");

void Thread(TCopyThread& Worker)
{
  Worker.SetOverwrite(true);
  Worker.Start();
  Worker.WaitFor();
  if (Worker.ErrorCode() != 0) {
    std::fprintf(stderr, "copy thread failed: %04X %s\n", Worker.ErrorCode(),
                 qPrintable(Worker.SysErrorMsg()));
    std::exit(1);
  }
}

QByteArray RawDeflate(const QByteArray& Data)
{
  QByteArray Out;
  TMemorySink OutSink(Out);
  TZCompressionStream Deflater(OutSink, zcDefault, -15);
  if (!Deflater.Write(Data.constData(), Data.size()) || !Deflater.Finish()) {
    std::fprintf(stderr, "deflating the data failed\n");
    std::exit(1);
  }
  return Out;
}

// A .gze as the suite writes it: size subfield, "QV" key mode 1, the AES
// stream of the raw deflate data, trailer CRC 0.
QByteArray GzeOf(const QByteArray& Data, QByteArray& AesStream)
{
  const QByteArray Body = RawDeflate(Data);
  TEncryption Enc(Password, 1, BufSize);
  TMemorySource Plain(Body);
  TMemorySink Cipher(AesStream);
  if (!Enc.EncryptStream(Plain, Cipher, false)) {
    std::fprintf(stderr, "enciphering the data failed\n");
    std::exit(1);
  }
  QByteArray Out = QByteArray::fromHex("1f8b082c0000000000001a00") + QByteArray::fromHex("01001000");
  char Sizes[16];
  qToLittleEndian<std::uint64_t>(AesStream.size(), Sizes);
  qToLittleEndian<std::uint64_t>(Data.size(), Sizes + 8);
  Out += QByteArray(Sizes, 16) + QByteArray::fromHex("515602000100") + QByteArrayLiteral("bench.bin") + '\0';
  char Trailer[8];
  qToLittleEndian<std::uint32_t>(0, Trailer);
  qToLittleEndian<std::uint32_t>(std::uint32_t(Data.size()), Trailer + 4);
  return Out + AesStream + QByteArray(Trailer, 8);
}

void Report(const char* What, double Ours, double Theirs, const char* Tool, qsizetype Bytes)
{
  std::printf("%-34s %7.3f s (%6.0f MB/s)   %-22s %7.3f s (%6.0f MB/s)   ratio %.2f\n", What, Ours,
              Bytes / Ours / 1e6, Tool, Theirs, Bytes / Theirs / 1e6, Ours / Theirs);
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication App(argc, argv);
  const QString Base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  QTemporaryDir Dir(Base.isEmpty() ? QString() : Base + QStringLiteral("/copybench-XXXXXX"));
  if (!Dir.isValid())
    return 1;
  auto Path = [&](const char* Name) { return Dir.filePath(QString::fromLatin1(Name)); };

  // Plain copy.
  {
    const QByteArray Data =
        MixedData(qsizetype(1) << 30, "Copy threads restore files from their containers.\n");
    WriteFile(Path("plain.bin"), Data);
    std::vector<double> Ours, Cp;
    for (int i = 0; i < Runs; ++i) {
      QFile::remove(Path("copy1"));
      QFile::remove(Path("copy2"));
      Ours.push_back(Seconds([&] {
        TCopyThread Worker(Path("plain.bin"), TDestEntry(Path("copy1")), BufSize);
        Thread(Worker);
      }));
      Cp.push_back(Seconds([&] { Tool(QStringLiteral("cp"), {Path("plain.bin"), Path("copy2")}); }));
    }
    Report("plain copy 1 GiB", Median(Ours), Median(Cp), "cp", Data.size());
    QFile::remove(Path("plain.bin"));
    QFile::remove(Path("copy1"));
    QFile::remove(Path("copy2"));
  }

  // Gunzip and decipher of 200 MB.
  const QByteArray Data = MixedData(200'000'000, "Copy threads restore files from their containers.\n");
  WriteFile(Path("mixed.bin"), Data);
  Tool(QStringLiteral("gzip"), {QStringLiteral("-c"), Path("mixed.bin")}, Path("mixed.gz"));
  QByteArray AesStream;
  WriteFile(Path("mixed.gze"), GzeOf(Data, AesStream));
  double Gunzip = 0;
  {
    std::vector<double> Ours, Gzip;
    for (int i = 0; i < Runs; ++i) {
      Ours.push_back(Seconds([&] {
        TGUnZipThread Worker(Path("mixed.gz"), TDestEntry(Path("out1")), nullptr, BufSize);
        Thread(Worker);
      }));
      Gzip.push_back(Seconds([&] {
        Tool(QStringLiteral("gzip"), {QStringLiteral("-dc"), Path("mixed.gz")}, Path("out2"));
      }));
    }
    Gunzip = Median(Ours);
    Report("gunzip 200 MB mixed", Gunzip, Median(Gzip), "gzip -d", Data.size());
  }
  {
    std::vector<double> Ours, Aes;
    for (int i = 0; i < Runs; ++i) {
      Ours.push_back(Seconds([&] {
        TEncryption Enc(Password, 1, BufSize);
        TGUnZipThread Worker(Path("mixed.gze"), TDestEntry(Path("out1")), &Enc, BufSize);
        Thread(Worker);
      }));
      Aes.push_back(Seconds([&] {
        TEncryption Enc(Password, 1, BufSize);
        TMemorySource Source(AesStream);
        if (!Enc.DecryptStream(Source, nullptr, AesStream.size(), false))
          std::exit(1);
      }));
    }
    const double Alone = Median(Aes);
    Report("decipher+gunzip 200 MB .gze", Median(Ours), Alone + Gunzip, "AES alone + gunzip", Data.size());
    std::printf("  the AES stream alone (%lld bytes, from memory): %.3f s, %.0f MB/s\n",
                static_cast<long long>(AesStream.size()), Alone, AesStream.size() / Alone / 1e6);
  }
  return 0;
}
