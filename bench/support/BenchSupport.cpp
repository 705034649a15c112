/*
 * Shared helpers for the timing programs: wall and processor timing, medians, running outside
 * tools or spawned processes, running several sides in rotating rounds, fresh output folders
 * between runs, and repeatable test data. RunRounds calls each side's function, which usually
 * wraps RunProcess or RunHere; TFreshFolders gives each run a new, synced folder.
 */
#include "bench/support/BenchSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Passed to posix_spawnp so the spawned tool inherits this process's environment, PATH included.
extern char** environ;

// Values is taken by copy, so sorting leaves the caller's order alone.
double Median(std::vector<double> Values)
{
  std::sort(Values.begin(), Values.end());
  // With an even count this takes the upper of the two middle values: for four values, index 2.
  return Values[Values.size() / 2];
}

double Seconds(const std::function<void()>& Work)
{
  const auto Start = std::chrono::steady_clock::now();
  Work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

double CpuSeconds()
{
  double Total = 0;
  // Children count only once waited for, so a tool still running adds nothing.
  for (int Who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage Usage{};
    getrusage(Who, &Usage);
    Total += double(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
             double(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
  }
  return Total;
}

bool RunTool(const QString& Program, const QStringList& Args, const QString& Dir, const QString& Output)
{
  QProcess Process;
  if (!Dir.isEmpty())
    Process.setWorkingDirectory(Dir);
  if (!Output.isEmpty())
    Process.setStandardOutputFile(Output);
  Process.start(Program, Args);
  // No timeout, and a crash fails the run even when the exit code reads 0.
  return Process.waitForFinished(-1) && Process.exitStatus() == QProcess::NormalExit &&
         Process.exitCode() == 0;
}

void Tool(const QString& Program, const QStringList& Args, const QString& Output)
{
  if (!RunTool(Program, Args, QString(), Output)) {
    std::fprintf(stderr, "%s failed\n", qPrintable(Program));
    std::exit(1);
  }
}

double LoadAverage()
{
  double Load[1] = {0};
  // getloadavg answers how many samples it filled; anything but one gives -1.
  return getloadavg(Load, 1) == 1 ? Load[0] : -1;
}

TRunFigures RunProcess(const QStringList& Args, const QString& Output)
{
  // Bytes must outlive the spawn: Argv points into its buffers, and the list must end with a null
  // pointer.
  std::vector<QByteArray> Bytes;
  for (const QString& Arg : Args)
    Bytes.push_back(QFile::encodeName(Arg));
  std::vector<char*> Argv;
  for (QByteArray& Arg : Bytes)
    Argv.push_back(Arg.data());
  Argv.push_back(nullptr);
  const QByteArray Out = Output.isEmpty() ? QByteArray("/dev/null") : QFile::encodeName(Output);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  // Only standard output is redirected, truncating an existing file; standard error stays ours.
  posix_spawn_file_actions_addopen(&Actions, 1, Out.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  TRunFigures Run;
  const auto Start = std::chrono::steady_clock::now();
  pid_t Pid = 0;
  if (posix_spawnp(&Pid, Argv[0], &Actions, nullptr, Argv.data(), environ) == 0) {
    int Status = 0;
    rusage Usage{};
    // When the spawn or the wait fails, Run keeps its zero figures and Ok false.
    if (wait4(Pid, &Status, 0, &Usage) == Pid) {
      Run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
      Run.Cpu = double(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
                double(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
      // The waited child's peak, reported in KiB on Linux.
      Run.PeakKiB = Usage.ru_maxrss;
      Run.Ok = WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
    }
  }
  posix_spawn_file_actions_destroy(&Actions);
  return Run;
}

TRunFigures RunHere(const std::function<void()>& Work)
{
  TRunFigures Run;
  const double Before = CpuSeconds();
  Run.Seconds = Seconds(Work);
  // The processor seconds of this process and its waited-for children during Work, as a difference
  // of two running totals.
  Run.Cpu = CpuSeconds() - Before;
  Run.Ok = true;
  return Run;
}

std::vector<std::vector<TRunFigures>> RunRounds(int Rounds,
                                                const std::vector<std::function<TRunFigures()>>& Sides,
                                                const std::vector<QString>& Names)
{
  const std::size_t Count = Sides.size();
  std::vector<std::vector<TRunFigures>> Figures(Count);
  for (int Round = 0; Round < Rounds; ++Round) {
    for (std::size_t Step = 0; Step < Count; ++Step) {
      // The start rotates by one each round: with three sides, round 1 runs sides 1, 2, 0 and
      // round 2 runs 2, 0, 1.
      const std::size_t Side = (Step + std::size_t(Round)) % Count;
      const TRunFigures Run = Sides[Side]();
      if (!Run.Ok) {
        std::fprintf(stderr, "a run of %s failed\n", qPrintable(Names[Side]));
        std::exit(1);
      }
      Figures[Side].push_back(Run);
    }
  }
  return Figures;
}

QString TFreshFolders::Next(const std::function<void(const QString& Folder)>& Prepare)
{
  // The previous run's folder and log go first; FCount numbers folders run0, run1 and so on, never
  // reusing a name.
  Clear();
  FLast = Parent + QStringLiteral("/run%1").arg(FCount++);
  Require(QDir().mkpath(FLast), "making a run's folder");
  if (Prepare)
    Prepare(FLast);
  // After Prepare, so its writes are on disk before the timed run starts.
  sync();
  return FLast;
}

void TFreshFolders::Clear()
{
  if (FLast.isEmpty())
    return;
  QDir(FLast).removeRecursively();
  QFile::remove(FLast + QStringLiteral(".log"));
  FLast.clear();
}

void PrintPairRow(const QString& Name, const std::vector<TRunFigures>& Ours,
                  const std::vector<TRunFigures>& Peer, double LoadBefore)
{
  std::vector<double> A, B, Ratios;
  // Rounds are paired by index, up to the shorter of the two lists.
  for (std::size_t i = 0; i < Ours.size() && i < Peer.size(); ++i) {
    A.push_back(Ours[i].Seconds);
    B.push_back(Peer[i].Seconds);
    // A ratio per round, sorted below so front and back give the spread.
    Ratios.push_back(Ours[i].Seconds / Peer[i].Seconds);
  }
  std::sort(Ratios.begin(), Ratios.end());
  std::printf("%-40s ours %8.3f s  peer %8.3f s  ratio %5.2f  (pairs %.2f-%.2f)  load %.2f-%.2f\n",
              qPrintable(Name), Median(A), Median(B), Median(A) / Median(B), Ratios.front(), Ratios.back(),
              LoadBefore, LoadAverage());
}

void Require(bool Ok, const char* What)
{
  if (!Ok) {
    std::fprintf(stderr, "%s failed\n", What);
    std::exit(1);
  }
}

void WriteFile(const QString& Name, const QByteArray& Data)
{
  QFile File(Name);
  if (!File.open(QIODevice::WriteOnly) || File.write(Data) != Data.size()) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(Name));
    std::exit(1);
  }
}

QByteArray MixedData(qsizetype Size, const char* Line)
{
  QByteArray Data(Size, Qt::Uninitialized);
  // A fixed seed makes the bytes the same for the same Size and Line.
  std::mt19937_64 Random(42);
  const qsizetype LineLength = qsizetype(std::strlen(Line));
  for (qsizetype Block = 0; Block < Size; Block += 1 << 20) {
    const qsizetype End = std::min(Size, Block + (1 << 20));
    // Block index modulo 3 picks the kind: for 2.5 MiB, blocks 0, 1 and 2 are text, random and
    // half a block of zeros.
    switch ((Block >> 20) % 3) {
    case 0:
      for (qsizetype i = Block; i < End; ++i)
        Data[i] = Line[(i + Random() % 3) % LineLength];
      break;
    case 1:
      for (qsizetype i = Block; i < End; i += 8) {
        const std::uint64_t Word = Random();
        // The last word of a block copies only the bytes left when the block's end is not a
        // multiple of 8.
        std::memcpy(Data.data() + i, &Word, std::size_t(std::min<qsizetype>(8, End - i)));
      }
      break;
    default:
      std::memset(Data.data() + Block, 0, std::size_t(End - Block));
    }
  }
  return Data;
}
