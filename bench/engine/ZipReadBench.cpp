// Times extracting a zip archive of about 200 MB of mixed files (random,
// text and small files, written by Info-ZIP zip) with TZipRead against
// "unzip -o" and "bsdtar -x" on the same archive in one run, in a folder on
// disk (the first argument, else $TMPDIR or /tmp); then the 2,000 small files
// as AES-256 entries (7-Zip) against "7z x" and "bsdtar -x", where the key
// derivation of every entry counts. Every figure is the median of five runs
// with a warm page cache, each into a fresh folder, the tools interleaved.
#include "engine/ZipRead.h"

#include "bench/support/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <vector>

namespace {

static int Runs = 5;

// About 200 MB: 40 random files of 2 MB, 30 text files of 3 MB, 2000 small
// files of 1 to 20 KB in 20 folders.
void MakeTree(const QString& Dir)
{
  std::mt19937_64 Gen(42);
  const auto Random = [&](qsizetype Size) {
    QByteArray Data(Size, Qt::Uninitialized);
    for (qsizetype i = 0; i + 8 <= Size; i += 8) {
      const std::uint64_t V = Gen();
      memcpy(Data.data() + i, &V, 8);
    }
    return Data;
  };
  const auto Text = [&](qsizetype Size) {
    static const char* Words[] = {"backup ", "restore ", "archive ", "segment ",
                                  "entry ",  "folder\n", "file ",    "zip "};
    QByteArray Data;
    Data.reserve(Size);
    while (Data.size() < Size)
      Data += Words[Gen() % 8];
    Data.truncate(Size);
    return Data;
  };
  QDir().mkpath(Dir + QStringLiteral("/big"));
  for (int i = 0; i < 40; ++i)
    WriteFile(Dir + QStringLiteral("/big/r%1.bin").arg(i), Random(2 << 20));
  for (int i = 0; i < 30; ++i)
    WriteFile(Dir + QStringLiteral("/big/t%1.txt").arg(i), Text(3 << 20));
  for (int f = 0; f < 20; ++f) {
    const QString Sub = Dir + QStringLiteral("/small/d%1").arg(f);
    QDir().mkpath(Sub);
    for (int i = 0; i < 100; ++i)
      WriteFile(Sub + QStringLiteral("/f%1.dat").arg(i),
                i % 2 ? Random(1024 + qsizetype(Gen() % 19456)) : Text(1024 + qsizetype(Gen() % 19456)));
  }
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication App(argc, argv);
  if (qEnvironmentVariableIsSet("ZIPREAD_BENCH_RUNS"))
    Runs = qEnvironmentVariableIntValue("ZIPREAD_BENCH_RUNS");
  const QString Base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
  QTemporaryDir Work(Base + QStringLiteral("/zipread-bench-XXXXXX"));
  if (!Work.isValid())
    return 1;
  const QString W = Work.path();
  MakeTree(W + QStringLiteral("/tree"));
  if (!RunTool(QStringLiteral("zip"),
               {QStringLiteral("-r"), QStringLiteral("-q"), QStringLiteral("a.zip"), QStringLiteral("tree")},
               W))
    return 1;
  const double MB = double(QFileInfo(W + QStringLiteral("/a.zip")).size()) / 1e6;

  int Fresh = 0;
  const auto NewDest = [&] {
    const QString Dest = W + QStringLiteral("/out%1").arg(Fresh++);
    QDir().mkpath(Dest);
    return Dest;
  };
  const auto Clean = [&](const QString& Dest) { QDir(Dest).removeRecursively(); };

  std::vector<double> Ours, Unzip, Bsdtar;
  for (int r = 0; r < Runs; ++r) {
    QString Dest = NewDest();
    Ours.push_back(Seconds([&] {
      TZipRead Zip(W + QStringLiteral("/a.zip"));
      Zip.ReadDirectory();
      for (int i = 0; i < int(Zip.Directory().size()); ++i)
        Zip.ExtractToFolder(i, Dest, false);
    }));
    Clean(Dest);
    Dest = NewDest();
    Unzip.push_back(Seconds([&] {
      RunTool(QStringLiteral("unzip"),
              {QStringLiteral("-o"), QStringLiteral("-q"), W + QStringLiteral("/a.zip"), QStringLiteral("-d"),
               Dest},
              W);
    }));
    Clean(Dest);
    Dest = NewDest();
    Bsdtar.push_back(Seconds([&] {
      RunTool(QStringLiteral("bsdtar"),
              {QStringLiteral("-x"), QStringLiteral("-f"), W + QStringLiteral("/a.zip"), QStringLiteral("-C"),
               Dest},
              W);
    }));
    Clean(Dest);
  }
  std::printf("archive %.1f MB (zip -r), median of %d runs\n", MB, Runs);
  std::printf("  TZipRead ExtractToFolder  %.3f s\n", Median(Ours));
  std::printf("  unzip -o                  %.3f s\n", Median(Unzip));
  std::printf("  bsdtar -x                 %.3f s\n", Median(Bsdtar));

  const QString Password = QStringLiteral("Bench pass");
  if (!RunTool(QStringLiteral("7z"),
               {QStringLiteral("a"), QStringLiteral("-tzip"), QStringLiteral("-mem=AES256"),
                QStringLiteral("-p") + Password, QStringLiteral("aes.zip"), QStringLiteral("tree/small")},
               W))
    return 1;
  std::vector<double> OursAes, SevenZip, BsdtarAes;
  int Entries = 0;
  for (int r = 0; r < Runs; ++r) {
    QString Dest = NewDest();
    OursAes.push_back(Seconds([&] {
      TZipRead Zip(W + QStringLiteral("/aes.zip"), Password);
      Zip.ReadDirectory();
      Entries = int(Zip.Directory().size());
      for (int i = 0; i < Entries; ++i)
        Zip.ExtractToFolder(i, Dest, false);
    }));
    Clean(Dest);
    Dest = NewDest();
    SevenZip.push_back(Seconds([&] {
      RunTool(QStringLiteral("7z"),
              {QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-p") + Password,
               QStringLiteral("-o") + Dest, W + QStringLiteral("/aes.zip")},
              W);
    }));
    Clean(Dest);
    Dest = NewDest();
    BsdtarAes.push_back(Seconds([&] {
      RunTool(QStringLiteral("bsdtar"),
              {QStringLiteral("-x"), QStringLiteral("--passphrase"), Password, QStringLiteral("-f"),
               W + QStringLiteral("/aes.zip"), QStringLiteral("-C"), Dest},
              W);
    }));
    Clean(Dest);
  }
  std::printf("AES-256 archive of %d entries (7z -mem=AES256), median of %d runs\n", Entries, Runs);
  std::printf("  TZipRead ExtractToFolder  %.3f s (%.0f us per entry)\n", Median(OursAes),
              Median(OursAes) * 1e6 / std::max(Entries, 1));
  std::printf("  7z x                      %.3f s\n", Median(SevenZip));
  std::printf("  bsdtar -x                 %.3f s\n", Median(BsdtarAes));
  return 0;
}
