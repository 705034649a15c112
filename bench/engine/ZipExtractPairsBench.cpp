// Times extracting a zip archive of real files (bench/make_real_corpus.sh
// makes one: about 2,000 files from /usr) as whole processes: this program
// extracting with TZipRead against "bsdtar -x", in pairs, the order taking
// turns from pair to pair, every run into a folder of its own. Two rows:
// into a new folder, and over an existing tree of the same files (laid down
// by bsdtar before the run, untimed). Each row gives the medians, the median
// of the per-pair ratios and the peak resident memory of each side.
//
//   ZipExtractPairsBench <corpus folder | archive.zip> [work folder]
//   ZIPEXTRACT_BENCH_PAIRS=15 (default) sets the number of pairs;
//   ZIPEXTRACT_BENCH_NEW_ONLY=1 times only the row into a new folder (for
//   archives of a million entries).
//   ZipExtractPairsBench --extract <archive.zip> <folder> extracts once, for
//   strace or /usr/bin/time.
//   ZIPEXTRACT_BENCH_WORKERS=N sets our workers (default 0: one per processor).
#include "engine/FileWorkPool.h"
#include "engine/ZipRead.h"

#include "bench/support/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// Extracts every entry of Zip into Dest as the restore does, through a
// tree that replaces existing files in batches, on Workers workers
// (TFileWorkPool::WorkerCount; 1: one entry after another on this thread);
// the number of failed entries.
int ExtractAll(const QString& Zip, const QString& Dest, int Workers)
{
  TZipRead Reader(Zip);
  Reader.ReadDirectory();
  TDestinationTree Tree;
  if (Tree.Open(Dest, false) != 0)
    return 1;
  Tree.BatchReplacing();
  int Failed = 0;
  if (TFileWorkPool::WorkerCount(Workers) <= 1) {
    for (int i = 0; i < int(Reader.Directory().size()); ++i) {
      try {
        Reader.ExtractToFolder(i, Tree, false);
      } catch (const EZipError&) {
        ++Failed;
      }
    }
    return Failed + int(Tree.Finish().size());
  }
  TFileWorkPool Pool(Workers);
  Reader.PrepareWorkers(Pool.Workers());
  for (int i = 0; i < int(Reader.Directory().size()); ++i) {
    try {
      if (!Reader.OnWorker(i) || Reader.Busy(i, Tree)) {
        Pool.Drain();
        Reader.ExtractToFolder(i, Tree, false);
        continue;
      }
      auto Job = std::make_shared<TZipExtractJob>();
      if (!Reader.PrepareExtract(i, Tree, false, *Job))
        continue;
      Pool.Submit([&Reader, &Pool, Job](int Slot) { Reader.RunExtract(*Job, Slot, &Pool); },
                  [&Reader, &Tree, &Failed, Job] {
                    try {
                      Reader.FinishExtract(*Job, Tree);
                    } catch (const EZipError&) {
                      ++Failed;
                    }
                  });
    } catch (const EZipError&) {
      ++Failed;
    }
  }
  Pool.Drain();
  return Failed + int(Tree.Finish().size());
}

struct TRun
{
  double Seconds = 0;
  long PeakKiB = 0;
  bool Ok = false;
};

// Runs Args[0] as a process; its wall time and peak resident memory.
TRun Spawn(const QStringList& Args)
{
  std::vector<QByteArray> Bytes;
  for (const QString& A : Args)
    Bytes.push_back(A.toLocal8Bit());
  std::vector<char*> Argv;
  for (QByteArray& B : Bytes)
    Argv.push_back(B.data());
  Argv.push_back(nullptr);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  TRun Run;
  const auto Start = std::chrono::steady_clock::now();
  pid_t Pid = 0;
  if (posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ) == 0) {
    int Status = 0;
    struct rusage Usage;
    if (wait4(Pid, &Status, 0, &Usage) == Pid) {
      Run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
      Run.PeakKiB = Usage.ru_maxrss;
      Run.Ok = WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
    }
  }
  posix_spawn_file_actions_destroy(&Actions);
  return Run;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc == 4 && std::strcmp(argv[1], "--extract") == 0) {
    QCoreApplication App(argc, argv);
    try {
      // ZIPEXTRACT_BENCH_WORKERS: the workers of our side (default 0: one per processor).
      const int Workers = qEnvironmentVariableIntValue("ZIPEXTRACT_BENCH_WORKERS");
      return ExtractAll(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), Workers) == 0 ? 0
                                                                                                        : 1;
    } catch (const std::exception&) {
      return 2;
    }
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <corpus folder> [work folder]\n", argv[0]);
    return 2;
  }
  QCoreApplication App(argc, argv);
  const int Pairs = qEnvironmentVariableIsSet("ZIPEXTRACT_BENCH_PAIRS")
                        ? qEnvironmentVariableIntValue("ZIPEXTRACT_BENCH_PAIRS")
                        : 15;
  const QString Given = QString::fromLocal8Bit(argv[1]);
  const QString Zip = Given.endsWith(QStringLiteral(".zip"))
                          ? QFileInfo(Given).absoluteFilePath()
                          : QDir(Given).absoluteFilePath(QStringLiteral("real.zip"));
  if (!QFileInfo::exists(Zip)) {
    std::fprintf(stderr, "no real.zip: run bench/make_real_corpus.sh first\n");
    return 2;
  }
  const QString Base = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();
  QTemporaryDir Work(Base + QStringLiteral("/zipextract-bench-XXXXXX"));
  if (!Work.isValid())
    return 1;
  const QString Self = QStringLiteral("/proc/self/exe");
  const QString SelfExe = QFileInfo(Self).canonicalFilePath();

  int Fresh = 0;
  const auto NewDest = [&](bool Existing) {
    const QString Dest = Work.path() + QStringLiteral("/out%1").arg(Fresh++);
    QDir().mkpath(Dest);
    if (Existing)
      Tool(QStringLiteral("bsdtar"),
           {QStringLiteral("-x"), QStringLiteral("-f"), Zip, QStringLiteral("-C"), Dest});
    // Every run starts with nothing unwritten: a tree still in memory costs
    // next to nothing to replace, and the earlier runs' writes would be
    // flushed during this one.
    ::sync();
    return Dest;
  };
  const auto Ours = [&](const QString& Dest) {
    return Spawn({SelfExe, QStringLiteral("--extract"), Zip, Dest});
  };
  const auto Peer = [&](const QString& Dest) {
    return Spawn({QStringLiteral("bsdtar"), QStringLiteral("-x"), QStringLiteral("-f"), Zip,
                  QStringLiteral("-C"), Dest});
  };

  TZipRead Reader(Zip);
  Reader.ReadDirectory();
  std::printf("%s: %d entries, %.1f MB; %d interleaved pairs, each run into a folder of its own\n",
              qPrintable(Zip), int(Reader.Directory().size()), double(QFileInfo(Zip).size()) / 1e6, Pairs);
  const bool NewOnly = qEnvironmentVariableIntValue("ZIPEXTRACT_BENCH_NEW_ONLY") == 1;
  for (const bool Existing : {false, true}) {
    if (Existing && NewOnly)
      break;
    std::vector<double> OurTimes, PeerTimes, Ratios;
    long OurPeak = 0, PeerPeak = 0;
    for (int p = 0; p < Pairs; ++p) {
      const QString D1 = NewDest(Existing);
      const QString D2 = NewDest(Existing);
      TRun A, B;
      if (p % 2 == 0) {
        A = Ours(D1);
        B = Peer(D2);
      } else {
        B = Peer(D2);
        A = Ours(D1);
      }
      if (!A.Ok || !B.Ok) {
        std::fprintf(stderr, "a run failed (ours %d, bsdtar %d)\n", int(A.Ok), int(B.Ok));
        return 1;
      }
      OurTimes.push_back(A.Seconds);
      PeerTimes.push_back(B.Seconds);
      Ratios.push_back(A.Seconds / B.Seconds);
      OurPeak = std::max(OurPeak, A.PeakKiB);
      PeerPeak = std::max(PeerPeak, B.PeakKiB);
      QDir(D1).removeRecursively();
      QDir(D2).removeRecursively();
    }
    std::printf("%s\n", Existing ? "over an existing tree" : "into a new folder");
    std::printf("  TZipRead   %.3f s  peak %ld KiB\n", Median(OurTimes), OurPeak);
    std::printf("  bsdtar -x  %.3f s  peak %ld KiB\n", Median(PeerTimes), PeerPeak);
    std::printf("  ratio (median of pairs) %.2f\n", Median(Ratios));
  }
  return 0;
}
