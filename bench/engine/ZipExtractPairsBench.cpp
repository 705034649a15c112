// Times extracting a zip archive of real files (bench/make_real_corpus.sh
// makes one: about 2,000 files from /usr) as whole processes: the zip page's
// load and restore of every entry through the restore runner, writing its
// log as the window does (RestoreZipBench --restore, beside this program),
// against "bsdtar -x", in pairs, the order taking turns from pair to pair,
// every run into a folder of its own after an untimed sync. Two rows: into a
// new folder, and over an existing tree of the same files (laid down by
// bsdtar before the run, untimed), which the restore replaces file by file.
// Each row gives the medians, their ratio, the lowest and highest ratio of a
// pair, the load, and the peak resident memory of each side.
//
//   ZipExtractPairsBench <corpus folder | archive.zip> [work folder]
//   ZIPEXTRACT_BENCH_PAIRS=15 (default) sets the number of pairs;
//   ZIPEXTRACT_BENCH_NEW_ONLY=1 times only the row into a new folder (for
//   archives of a million entries).
//   RESTORE_BENCH_WORKERS=N gives the runner N workers (default 0: one per
//   processor).
// One run alone, for strace or /usr/bin/time:
//   RestoreZipBench --restore <archive.zip> <folder>
#include "bench/support/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <functional>
#include <vector>

int main(int argc, char** argv)
{
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus folder | archive.zip> [work folder]\n", argv[0]);
    return 2;
  }
  QCoreApplication App(argc, argv);
  const int Pairs = qEnvironmentVariableIsSet("ZIPEXTRACT_BENCH_PAIRS")
                        ? std::max(1, qEnvironmentVariableIntValue("ZIPEXTRACT_BENCH_PAIRS"))
                        : 15;
  const QString Given = QString::fromLocal8Bit(argv[1]);
  const QString Zip = Given.endsWith(QStringLiteral(".zip"))
                          ? QFileInfo(Given).absoluteFilePath()
                          : QDir(Given).absoluteFilePath(QStringLiteral("real.zip"));
  if (!QFileInfo::exists(Zip)) {
    std::fprintf(stderr, "no real.zip: run bench/make_real_corpus.sh first\n");
    return 2;
  }
  const QString Restore = QCoreApplication::applicationDirPath() + QStringLiteral("/RestoreZipBench");
  Require(QFileInfo(Restore).isExecutable(), "finding RestoreZipBench beside this program");
  const QString Base = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();
  QTemporaryDir Work(Base + QStringLiteral("/zipextract-bench-XXXXXX"));
  Require(Work.isValid(), "the work folder");

  TFreshFolders Folders(Work.path());
  bool Existing = false;
  // Over an existing tree a run's folder holds the tree already: a tree
  // still in memory would cost next to nothing to replace.
  const auto NewDest = [&] {
    return Folders.Next([&](const QString& Dest) {
      if (Existing)
        Tool(QStringLiteral("bsdtar"),
             {QStringLiteral("-x"), QStringLiteral("-f"), Zip, QStringLiteral("-C"), Dest});
    });
  };
  const auto Ours = [&] { return RunProcess({Restore, QStringLiteral("--restore"), Zip, NewDest()}); };
  const auto Peer = [&] {
    return RunProcess({QStringLiteral("bsdtar"), QStringLiteral("-x"), QStringLiteral("-f"), Zip,
                       QStringLiteral("-C"), NewDest()});
  };
  const auto Peak = [](const std::vector<TRunFigures>& Runs) {
    long Most = 0;
    for (const TRunFigures& Run : Runs)
      Most = std::max(Most, Run.PeakKiB);
    return Most;
  };

  std::printf("%s: %.1f MB; %d interleaved pairs, each run into a folder of its own\n", qPrintable(Zip),
              double(QFileInfo(Zip).size()) / 1e6, Pairs);
  const bool NewOnly = qEnvironmentVariableIntValue("ZIPEXTRACT_BENCH_NEW_ONLY") == 1;
  for (const bool Over : {false, true}) {
    if (Over && NewOnly)
      break;
    Existing = Over;
    const double Load = LoadAverage();
    const auto Figures =
        RunRounds(Pairs, {Ours, Peer}, {QStringLiteral("the zip page"), QStringLiteral("bsdtar -x")});
    PrintPairRow(Over ? QStringLiteral("over a tree, against bsdtar -x")
                      : QStringLiteral("new folder, against bsdtar -x"),
                 Figures[0], Figures[1], Load);
    std::printf("  peak resident: the zip page %ld KiB, bsdtar -x %ld KiB\n", Peak(Figures[0]),
                Peak(Figures[1]));
  }
  return 0;
}
