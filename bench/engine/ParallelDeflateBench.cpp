// Times the .gz writer on several threads against pigz and on one thread
// against gzip, in interleaved pairs (ours, the tool, ours, the tool, ...)
// with a fresh output each run and no flush to the disk on either side:
//   ParallelDeflateBench [SOURCE [FOLDER [PAIRS]]]
// SOURCE is the file to compress (bench/make_real_corpus.sh makes real.tar,
// about 200 MB of real files); without it 200 MB of mixed data are made.
// FOLDER takes the outputs ($TMPDIR or /tmp by default). Rows:
//   TWinCopyThread, N threads   against pigz -p N -6  (N: the processors this
//                                process may use, at most 8)
//   TWinCopyThread, 8 threads   against pigz -p 8 -6  (when N is not 8)
//   TWinCopyThread, one thread  against gzip -6
// Each row gives the medians of wall time and of CPU time (user + system).
// At the end the last output of N threads is read back by gzip, pigz, 7z and
// the engine's reader and compared with the source.
#include "engine/GZipThread.h"

#include "bench/support/BenchSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr int BufSize = 0x80000;

struct TTimes
{
  std::vector<double> Wall;
  std::vector<double> Cpu;
};

// One timed run: wall time and the CPU time of this process and of the tools
// it started.
void Run(TTimes& Times, const std::function<void()>& Work)
{
  const double Cpu = CpuSeconds();
  Times.Wall.push_back(Seconds(Work));
  Times.Cpu.push_back(CpuSeconds() - Cpu);
}

void WriteGz(const QString& Source, const QString& Dest, int Threads)
{
  QFile::remove(Dest);
  TWinCopyThread Worker(Source, TDestEntry(Dest), nullptr, TCopyOptions(1u << coOverwrite | 1u << coCompress),
                        BufSize);
  Worker.SetCompressionThreads(Threads);
  Worker.Start();
  Worker.WaitFor();
  if (Worker.ErrorCode() != 0) {
    std::fprintf(stderr, "writer failed: %04X %s\n", Worker.ErrorCode(), qPrintable(Worker.SysErrorMsg()));
    std::exit(1);
  }
}

void Compare(const char* Ours, const QString& OurFile, const TTimes& OurTimes, const char* Theirs,
             const QString& TheirFile, const TTimes& TheirTimes, qint64 Bytes)
{
  const double OurWall = Median(OurTimes.Wall);
  const double TheirWall = Median(TheirTimes.Wall);
  std::printf("%-26s %7.3f s %6.0f MB/s cpu %7.3f s %11lld bytes\n", Ours, OurWall, double(Bytes) / OurWall / 1e6,
              Median(OurTimes.Cpu), QFileInfo(OurFile).size());
  std::printf("%-26s %7.3f s %6.0f MB/s cpu %7.3f s %11lld bytes\n", Theirs, TheirWall,
              double(Bytes) / TheirWall / 1e6, Median(TheirTimes.Cpu), QFileInfo(TheirFile).size());
  std::printf("%-26s %7.2fx\n\n", "  ours / theirs (wall)", OurWall / TheirWall);
}

bool SameFile(const QString& A, const QString& B)
{
  QFile FA(A);
  QFile FB(B);
  if (!FA.open(QIODevice::ReadOnly) || !FB.open(QIODevice::ReadOnly) || FA.size() != FB.size())
    return false;
  while (!FA.atEnd())
    if (FA.read(1 << 20) != FB.read(1 << 20))
      return false;
  return true;
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication App(argc, argv);
  const QString Base = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
  QTemporaryDir Dir(Base.isEmpty() ? QString() : Base + QStringLiteral("/deflatebench-XXXXXX"));
  Require(Dir.isValid(), "the output folder");
  auto Path = [&](const char* Name) { return Dir.filePath(QString::fromLatin1(Name)); };
  QString Source = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  if (Source.isEmpty()) {
    Source = Path("mixed.bin");
    WriteFile(Source, MixedData(200'000'000, "Writing threads compress files into their containers.\n"));
  }
  const int Pairs = argc > 3 ? std::atoi(argv[3]) : 5;
  const qint64 Bytes = QFileInfo(Source).size();
  Require(Bytes > 0, "the source");
  const int N = TParallelDeflateStream::WorkerCount(0);
  std::printf("source %s, %lld bytes; %d pairs; %d threads for this process\n\n", qPrintable(Source), Bytes,
              Pairs, N);

  // Both read the source from the page cache.
  Tool(QStringLiteral("gzip"), {QStringLiteral("-1"), QStringLiteral("-c"), Source}, Path("warm.gz"));
  QFile::remove(Path("warm.gz"));

  auto PigzRow = [&](int Threads) {
    TTimes Ours;
    TTimes Pigz;
    const QString P = QString::number(Threads);
    for (int i = 0; i < Pairs; ++i) {
      Run(Ours, [&] { WriteGz(Source, Path("ours.gz"), Threads); });
      Run(Pigz, [&] {
        QFile::remove(Path("pigz.gz"));
        Tool(QStringLiteral("pigz"), {QStringLiteral("-p"), P, QStringLiteral("-6"), QStringLiteral("-c"), Source},
             Path("pigz.gz"));
      });
    }
    const QByteArray OurName = QStringLiteral("ours, %1 threads").arg(Threads).toLatin1();
    const QByteArray PigzName = QStringLiteral("pigz -p %1 -6").arg(Threads).toLatin1();
    Compare(OurName.constData(), Path("ours.gz"), Ours, PigzName.constData(), Path("pigz.gz"), Pigz, Bytes);
  };
  PigzRow(N);
  if (N != 8)
    PigzRow(8);

  TTimes Ours;
  TTimes Gzip;
  for (int i = 0; i < Pairs; ++i) {
    Run(Ours, [&] { WriteGz(Source, Path("one.gz"), 1); });
    Run(Gzip, [&] {
      QFile::remove(Path("gzip.gz"));
      Tool(QStringLiteral("gzip"), {QStringLiteral("-6"), QStringLiteral("-c"), Source}, Path("gzip.gz"));
    });
  }
  Compare("ours, one thread", Path("one.gz"), Ours, "gzip -6", Path("gzip.gz"), Gzip, Bytes);

  // The output of N threads read back by every reader.
  WriteGz(Source, Path("ours.gz"), N);
  auto Check = [&](const char* Reader, bool Ok) { std::printf("read back by %-8s %s\n", Reader, Ok ? "ok" : "FAILED"); };
  Check("gzip", RunTool(QStringLiteral("gzip"), {QStringLiteral("-dc"), Path("ours.gz")}, QString(), Path("back1")) &&
                    SameFile(Path("back1"), Source));
  Check("pigz", RunTool(QStringLiteral("pigz"), {QStringLiteral("-dc"), Path("ours.gz")}, QString(), Path("back2")) &&
                    SameFile(Path("back2"), Source));
  Check("7z", RunTool(QStringLiteral("7z"), {QStringLiteral("e"), QStringLiteral("-so"), Path("ours.gz")}, QString(),
                      Path("back3")) &&
                  SameFile(Path("back3"), Source));
  TGUnZipThread Reader(Path("ours.gz"), TDestEntry(Path("back4")), nullptr, BufSize);
  Reader.Start();
  Reader.WaitFor();
  Check("engine", Reader.ErrorCode() == 0 && SameFile(Path("back4"), Source));
  return 0;
}
