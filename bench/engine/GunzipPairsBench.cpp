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
#include <vector>

namespace {

constexpr int BufSize = 0x80000; // the restore program's

void Restore(const QString& Source, const QString& Dest, TInflateBackend Backend)
{
  Require(SetInflateBackend(Backend), "choosing the inflater");
  TGUnZipThread Worker(Source, Dest, nullptr, BufSize);
  Worker.SetOverwrite(true);
  Worker.Start();
  Worker.WaitFor();
  if (Worker.ErrorCode() != 0) {
    std::fprintf(stderr, "gunzip thread failed: %04X %s\n", Worker.ErrorCode(), qPrintable(Worker.SysErrorMsg()));
    std::exit(1);
  }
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
  std::vector<double> Isal, Igzip, Zlib, Gzip;
  auto ToolRun = [&](const QString& Tool) {
    Fresh();
    return Seconds([&] { Require(RunTool(Tool, {QStringLiteral("-dc"), Source}, QString(), Out), "the tool"); });
  };
  for (int i = 0; i < Runs; ++i) {
    Fresh();
    Isal.push_back(Seconds([&] { Restore(Source, Out, TInflateBackend::Isal); }));
    Igzip.push_back(ToolRun(Tools[0]));
    Fresh();
    Zlib.push_back(Seconds([&] { Restore(Source, Out, TInflateBackend::Zlib); }));
    Gzip.push_back(ToolRun(Tools[1]));
    std::printf("run %d: ours/ISA-L %.3f  igzip -d %.3f  ours/zlib %.3f  gzip -d %.3f\n", i + 1, Isal.back(),
                Igzip.back(), Zlib.back(), Gzip.back());
  }
  Load("after");
  Fresh();
  const double I = Median(Isal), G = Median(Igzip), Z = Median(Zlib), P = Median(Gzip);
  std::printf("%s: %lld bytes compressed, %lld plain; medians of %d runs\n", qPrintable(QFileInfo(Source).fileName()),
              static_cast<long long>(QFileInfo(Source).size()), static_cast<long long>(Plain), Runs);
  std::printf("  ours, ISA-L  %7.3f s (%6.0f MB/s)  %.2fx igzip -d, %.2fx gzip -d\n", I, Plain / I / 1e6, I / G, I / P);
  std::printf("  igzip -d     %7.3f s (%6.0f MB/s)\n", G, Plain / G / 1e6);
  std::printf("  ours, zlib   %7.3f s (%6.0f MB/s)  %.2fx igzip -d, %.2fx gzip -d\n", Z, Plain / Z / 1e6, Z / G, Z / P);
  std::printf("  gzip -d      %7.3f s (%6.0f MB/s)\n", P, Plain / P / 1e6);
  return 0;
}
