// Times the writing threads against the public tools on the same data in one
// run, in a folder on disk (the first argument, else $TMPDIR or /tmp):
//   .gz of 200 MB mixed data        TWinCopyThread   against gzip -6 and pigz -p 1 -6
//   deflated .zip of the same       TWinCopyThread   against zip -6
//   plain copy of 1 GiB             TWinCopyThread   against cp
// Every figure is the median of five runs with a warm page cache; sizes are
// those of the files written.
//
// One file written as a backup pass writes it (on the calling thread, as
// KeldraWatchdog does), for timing whole processes against the tool:
//   WriteThreadsBench --copy <file> <dest>   plain copy, against "cp FILE DEST"
//   WriteThreadsBench --gz <file> <dest>     .gz, against "pigz -p N -c FILE > DEST"
#include "engine/GZipThread.h"

#include "bench/support/BenchSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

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

double Time(const std::function<void()>& Work)
{
  std::vector<double> Times;
  for (int i = 0; i < Runs; ++i)
    Times.push_back(Seconds(Work));
  return Median(Times);
}

void Write(const QString& Source, const QString& Dest, TCopyOptions Options)
{
  TWinCopyThread Worker(Source, TDestEntry(Dest), nullptr, Options, BufSize);
  Worker.Start();
  Worker.WaitFor();
  if (Worker.ErrorCode() != 0) {
    std::fprintf(stderr, "writer failed: %04X %s\n", Worker.ErrorCode(), qPrintable(Worker.SysErrorMsg()));
    std::exit(1);
  }
}

void Report(const char* What, double Seconds, const QString& File, qsizetype Bytes)
{
  std::printf("%-28s %7.3f s %7.0f MB/s  %11lld bytes\n", What, Seconds, double(Bytes) / Seconds / 1e6,
              QFileInfo(File).size());
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication App(argc, argv);
  if (argc == 4 && (std::strcmp(argv[1], "--copy") == 0 || std::strcmp(argv[1], "--gz") == 0)) {
    TCopyOptions Options =
        TCopyOptions(1u << coOverwrite | 1u << coOverwriteReadOnly | 1u << coAttributes | 1u << coTimeStamp);
    if (std::strcmp(argv[1], "--gz") == 0)
      Options |= TCopyOptions(1u << coCompress);
    TWinCopyThread Worker(QString::fromLocal8Bit(argv[2]), TDestEntry(QString::fromLocal8Bit(argv[3])),
                          nullptr, Options, BufSize);
    Worker.RunHere();
    if (Worker.ErrorCode() != 0) {
      std::fprintf(stderr, "writer failed: %04X %s\n", Worker.ErrorCode(), qPrintable(Worker.SysErrorMsg()));
      return 1;
    }
    return 0;
  }
  const QString Base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  QTemporaryDir Dir(Base.isEmpty() ? QString() : Base + QStringLiteral("/writebench-XXXXXX"));
  if (!Dir.isValid())
    return 1;
  auto Path = [&](const char* Name) { return Dir.filePath(QString::fromLatin1(Name)); };
  const auto Opt = [](std::initializer_list<TCopyOption> Options) {
    TCopyOptions Mask = 0;
    for (TCopyOption O : Options)
      Mask |= TCopyOptions(1u << O);
    return Mask;
  };

  constexpr qsizetype MixedSize = 200'000'000;
  WriteFile(Path("mixed.bin"),
            MixedData(MixedSize, "Writing threads compress files into their containers.\n"));

  const double OurGz = Time([&] {
    Write(Path("mixed.bin"), Path("ours.gz"), Opt({coOverwrite, coCompress}));
  });
  const double Gzip = Time([&] {
    Tool(QStringLiteral("gzip"), {QStringLiteral("-6"), QStringLiteral("-c"), Path("mixed.bin")},
         Path("gzip.gz"));
  });
  const double Pigz = Time([&] {
    Tool(QStringLiteral("pigz"),
         {QStringLiteral("-p"), QStringLiteral("1"), QStringLiteral("-6"), QStringLiteral("-c"),
          Path("mixed.bin")},
         Path("pigz.gz"));
  });
  Report("gz (TWinCopyThread)", OurGz, Path("ours.gz"), MixedSize);
  Report("gzip -6", Gzip, Path("gzip.gz"), MixedSize);
  Report("pigz -p 1 -6", Pigz, Path("pigz.gz"), MixedSize);

  const double OurZip = Time([&] {
    Write(Path("mixed.bin"), Path("ours.zip"), Opt({coOverwrite, coZipCompress, coCompress}));
  });
  const double Zip = Time([&] {
    QFile::remove(Path("zip.zip"));
    Tool(QStringLiteral("zip"), {QStringLiteral("-6"), QStringLiteral("-j"), QStringLiteral("-q"),
                                 Path("zip.zip"), Path("mixed.bin")});
  });
  Report("zip (TWinCopyThread)", OurZip, Path("ours.zip"), MixedSize);
  Report("zip -6", Zip, Path("zip.zip"), MixedSize);

  constexpr qsizetype CopySize = qsizetype(1) << 30;
  {
    QByteArray Big = MixedData(CopySize, "Writing threads compress files into their containers.\n");
    WriteFile(Path("big.bin"), Big);
  }
  const double OurCopy = Time([&] {
    Write(Path("big.bin"), Path("ours.bin"), Opt({coOverwrite, coTimeStamp}));
  });
  const double Cp = Time([&] { Tool(QStringLiteral("cp"), {Path("big.bin"), Path("cp.bin")}); });
  Report("copy (TWinCopyThread)", OurCopy, Path("ours.bin"), CopySize);
  Report("cp", Cp, Path("cp.bin"), CopySize);
  return 0;
}
