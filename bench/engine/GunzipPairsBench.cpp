// Times the restore of one large .gz through the engine (TGUnZipThread) with
// each of its inflaters against the public tools, in interleaved runs:
//   ours (ISA-L), igzip -d, ours (zlib), gzip -d, and again
// each writing a fresh file into the same folder (no flush on either side),
// with a warm page cache. The outputs are compared byte for byte first.
//
//   GunzipPairsBench FILE.gz [FOLDER] [RUNS]
//
// FOLDER (default $TMPDIR or /tmp) takes the outputs. A .gz of real files,
// as the figures in the notes were taken:
//   tar -cf - -C / usr/share usr/lib 2>/dev/null | head -c 268435456 > real256.tar
//   gzip -6 -c real256.tar > real256.tar.gz
#include "engine/ExtFileTools.h"
#include "engine/InflateStream.h"

#include "bench/support/BenchSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr int BufSize = 0x80000; // the restore program's

void Restore(const QString& Source, const QString& Dest, TInflateBackend Backend)
{
  Require(SetInflateBackend(Backend), "choosing the inflater");
  TGUnZipThread Worker(Source, TDestEntry(Dest), nullptr, BufSize);
  Worker.SetOverwrite(true);
  Worker.Start();
  Worker.WaitFor();
  if (Worker.ErrorCode() != 0) {
    std::fprintf(stderr, "gunzip thread failed: %04X %s\n", Worker.ErrorCode(), qPrintable(Worker.SysErrorMsg()));
    std::exit(1);
  }
}

// Wall and processor seconds of Work, appended to the lists.
void Measure(std::vector<double>& Wall, std::vector<double>& Cpu, const std::function<void()>& Work)
{
  const double Before = CpuSeconds();
  Wall.push_back(Seconds(Work));
  Cpu.push_back(CpuSeconds() - Before);
}

bool SameFile(const QString& A, const QString& B)
{
  return RunTool(QStringLiteral("cmp"), {QStringLiteral("-s"), A, B});
}

void Load(const char* When)
{
  double Avg[3] = {};
  if (getloadavg(Avg, 3) == 3)
    std::printf("load %s: %.2f %.2f %.2f\n", When, Avg[0], Avg[1], Avg[2]);
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication App(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: GunzipPairsBench FILE.gz [FOLDER] [RUNS]\n");
    return 2;
  }
  const QString Source = QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath();
  const QString Base = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
  const int Runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
  Require(InflateBackendAvailable(TInflateBackend::Isal), "a build with ISA-L");
  QTemporaryDir Dir(Base.isEmpty() ? QString() : Base + QStringLiteral("/gunzipbench-XXXXXX"));
  Require(Dir.isValid(), "the output folder");
  const QString Out = Dir.filePath(QStringLiteral("out"));
  auto Fresh = [&] { QFile::remove(Out); };

  // The same bytes from all four.
  const QString Tools[] = {QStringLiteral("igzip"), QStringLiteral("gzip")};
  for (const QString& Tool : Tools)
    Require(RunTool(Tool, {QStringLiteral("-dc"), Source}, QString(), Dir.filePath(Tool)), "the tool's output");
  Require(SameFile(Dir.filePath(Tools[0]), Dir.filePath(Tools[1])), "igzip and gzip giving the same bytes");
  for (TInflateBackend Backend : {TInflateBackend::Isal, TInflateBackend::Zlib}) {
    Fresh();
    Restore(Source, Out, Backend);
    Require(SameFile(Out, Dir.filePath(Tools[0])), "the engine giving the tools' bytes");
  }
  const qint64 Plain = QFileInfo(Dir.filePath(Tools[0])).size();
  QFile::remove(Dir.filePath(Tools[0]));
  QFile::remove(Dir.filePath(Tools[1]));

  Load("before");
  std::vector<double> Wall[4], Cpu[4];
  const char* const Names[4] = {"ours, ISA-L", "igzip -d", "ours, zlib", "gzip -d"};
  for (int i = 0; i < Runs; ++i) {
    for (int k = 0; k < 4; ++k) {
      Fresh();
      Measure(Wall[k], Cpu[k], [&] {
        if (k % 2 == 0)
          Restore(Source, Out, k == 0 ? TInflateBackend::Isal : TInflateBackend::Zlib);
        else
          Require(RunTool(Tools[k / 2], {QStringLiteral("-dc"), Source}, QString(), Out), "the tool");
      });
    }
    std::printf("run %d: ours/ISA-L %.3f (cpu %.3f)  igzip -d %.3f (%.3f)  ours/zlib %.3f (%.3f)  gzip -d %.3f (%.3f)\n",
                i + 1, Wall[0].back(), Cpu[0].back(), Wall[1].back(), Cpu[1].back(), Wall[2].back(), Cpu[2].back(),
                Wall[3].back(), Cpu[3].back());
  }
  Load("after");
  Fresh();
  std::printf("%s: %lld bytes compressed, %lld plain; medians of %d runs (wall, processor)\n",
              qPrintable(QFileInfo(Source).fileName()), static_cast<long long>(QFileInfo(Source).size()),
              static_cast<long long>(Plain), Runs);
  const double IgzipWall = Median(Wall[1]), IgzipCpu = Median(Cpu[1]);
  for (int k = 0; k < 4; ++k) {
    const double W = Median(Wall[k]), C = Median(Cpu[k]);
    std::printf("  %-12s %7.3f s (%5.0f MB/s) %.2fx igzip -d   cpu %7.3f s %.2fx igzip -d\n", Names[k], W,
                Plain / W / 1e6, W / IgzipWall, C, C / IgzipCpu);
  }
  return 0;
}
