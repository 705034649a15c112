// Times the folder watch against inotifywait (Debian's inotify-tools) in one
// run, each watcher a child process that writes the names it is told about
// to a pipe, so both are measured the same way:
//   start-up     20,000 folders (100 x 200): from the start of the process
//                until its watches are established (median of three)
//   storm        50,000 files written evenly over 10 s across 1,000 folders:
//                latency from the write to the name read from the pipe,
//                median and 99th percentile (two runs each, taking turns)
//   overflow     the same storm with the watcher stopped (SIGSTOP) from 3 s
//                to 7 s, so the system's change queue overflows: how many
//                files were never reported
// and the peak memory (VmHWM) of each watcher. The folder is the first
// argument, else $TMPDIR or /tmp.
//
// DirWatchBench --watch FOLDER is the watcher process for our side.
#include "platform/dirwatch/DirectoryWatch.h"

#include "bench/support/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

constexpr int StormFiles = 50'000;
constexpr int StormFolders = 1'000;
constexpr auto StormLength = std::chrono::seconds(10);
const char* const Ready = "Watches established.";

// --- The watcher process of our side ---

int WatchMain(int argc, char** argv, const char* Folder)
{
  QCoreApplication App(argc, argv);
  TDirectoryWatch Watch(1);
  Watch.SetDirectory(QString::fromLocal8Bit(Folder));
  // What the watchdog watches.
  Watch.SetWatchOptions(WatchOptionBit(woFileName) | WatchOptionBit(woDirName) | WatchOptionBit(woSize) |
                        WatchOptionBit(woLastWrite) | WatchOptionBit(woCreation));
  std::string Out;
  Watch.SetOnNotify([&Out](TDirectoryWatch*, int, TWatchAction, const QString& Name) {
    if (Out.empty())
      QTimer::singleShot(0, [&Out] {
        [[maybe_unused]] const ssize_t Written = write(STDOUT_FILENO, Out.data(), Out.size());
        Out.clear();
      });
    Out += Name.toStdString();
    Out += '\n';
  });
  Watch.SetOnError([](TDirectoryWatch*, int Code, const QString& Text) {
    std::fprintf(stderr, "error %d: %s\n", Code, qPrintable(Text));
  });
  QElapsedTimer Clock;
  Clock.start();
  Watch.Start();
  std::fprintf(stderr, "%s (%lld ms in Start)\n", Ready, Clock.elapsed());
  return App.exec();
}

// --- The measuring side ---

// A watcher process whose standard output and error come through a pipe; a
// reader thread notes when each file's name first arrives.
class TWatcher
{
public:
  TWatcher(const std::vector<std::string>& Args, const std::string& Root, int Files)
      : FRoot(Root + '/'), FArrived(std::size_t(Files), TClock::time_point())
  {
    int Pipe[2];
    if (pipe2(Pipe, O_CLOEXEC) != 0)
      std::exit(1);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDERR_FILENO);
    std::vector<char*> Argv;
    for (const std::string& Arg : Args)
      Argv.push_back(const_cast<char*>(Arg.c_str()));
    Argv.push_back(nullptr);
    FStart = TClock::now();
    if (posix_spawnp(&FPid, Argv[0], &Actions, nullptr, Argv.data(), environ) != 0) {
      std::fprintf(stderr, "cannot start %s\n", Argv[0]);
      std::exit(1);
    }
    posix_spawn_file_actions_destroy(&Actions);
    close(Pipe[1]);
    FReader = std::thread([this, Fd = Pipe[0]] { Read(Fd); });
  }

  ~TWatcher()
  {
    kill(FPid, SIGCONT);
    kill(FPid, SIGTERM);
    waitpid(FPid, nullptr, 0);
    FReader.join();
  }

  // Seconds from the start until the watches were established.
  double WaitReady()
  {
    while (!FReady)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return std::chrono::duration<double>(FReadyAt - FStart).count();
  }

  // Waits until every file has arrived, or nothing came for Quiet.
  void Drain(std::chrono::milliseconds Quiet)
  {
    while (FCount < int(FArrived.size()) &&
           TClock::now() - TClock::time_point(TClock::duration(FLast.load())) < Quiet)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // Peak resident memory in KiB.
  long PeakKiB() const
  {
    QFile Status(QStringLiteral("/proc/%1/status").arg(FPid));
    if (!Status.open(QIODevice::ReadOnly))
      return -1;
    for (const QByteArray& Line : Status.readAll().split('\n'))
      if (Line.startsWith("VmHWM:"))
        return Line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
  }

  void Pause(bool Stop) { kill(FPid, Stop ? SIGSTOP : SIGCONT); }
  // Milliseconds the watcher itself took to set its watches up; -1 when it
  // does not say.
  int StartMs() const { return FStartMs; }

  const std::vector<TClock::time_point>& Arrived() const { return FArrived; }

private:
  void Read(int Fd)
  {
    std::string Pending;
    char Buffer[65536];
    ssize_t Length;
    while ((Length = read(Fd, Buffer, sizeof Buffer)) > 0) {
      const TClock::time_point Now = TClock::now();
      FLast = Now.time_since_epoch().count();
      Pending.append(Buffer, std::size_t(Length));
      std::size_t Start = 0;
      for (std::size_t End; (End = Pending.find('\n', Start)) != std::string::npos; Start = End + 1)
        Line(std::string_view(Pending).substr(Start, End - Start), Now);
      Pending.erase(0, Start);
    }
    close(Fd);
  }

  // "Watches established.", or a name: ours relative to the root, the
  // other's absolute. Files are named d<folder>/f<index>.
  void Line(std::string_view Text, TClock::time_point Now)
  {
    if (Text.starts_with(Ready)) {
      // Ours adds how long Start took: "(N ms in Start)".
      const std::size_t Open = Text.find('(');
      FStartMs = Open == std::string_view::npos ? -1 : std::atoi(std::string(Text.substr(Open + 1)).c_str());
      FReadyAt = Now;
      FReady = true;
      return;
    }
    if (Text.starts_with(FRoot))
      Text.remove_prefix(FRoot.size());
    const std::size_t Slash = Text.find("/f");
    if (Slash == std::string_view::npos)
      return;
    const int Index = std::atoi(std::string(Text.substr(Slash + 2)).c_str());
    if (Index >= 0 && std::size_t(Index) < FArrived.size() &&
        FArrived[std::size_t(Index)] == TClock::time_point()) {
      FArrived[std::size_t(Index)] = Now;
      ++FCount;
    }
  }

  std::string FRoot;
  pid_t FPid = -1;
  TClock::time_point FStart;
  TClock::time_point FReadyAt;
  int FStartMs = -1;
  std::atomic<bool> FReady = false;
  std::atomic<TClock::rep> FLast = 0;
  std::atomic<int> FCount = 0;
  std::vector<TClock::time_point> FArrived; // written by the reader only
  std::thread FReader;
};

struct TSide
{
  const char* Name;
  std::vector<std::string> Args; // the folder is appended
};

void MakeFolders(const QString& Root, int Count, int PerFolder)
{
  QDir().mkpath(Root);
  for (int I = 0; I < Count; ++I) {
    const QString Folder = Root + QStringLiteral("/d%1").arg(I);
    QDir().mkpath(Folder);
    for (int J = 0; J < PerFolder; ++J)
      QDir().mkpath(Folder + QStringLiteral("/e%1").arg(J));
  }
}

double Percentile(std::vector<double> Values, double P)
{
  std::sort(Values.begin(), Values.end());
  return Values[std::min(Values.size() - 1, std::size_t(P * double(Values.size())))];
}

struct TStormResult
{
  double MedianMs = 0;
  double P99Ms = 0;
  int Missed = 0;
  long PeakKiB = 0;
};

// Writes the storm's files, pacing them evenly; with Pause, the watcher is
// stopped from 3 s to 7 s.
TStormResult Storm(const TSide& Side, const QString& Base, bool Pause)
{
  const QString Root = Base + QStringLiteral("/storm");
  QDir(Root).removeRecursively();
  MakeFolders(Root, StormFolders, 0);
  const std::string RootName = Root.toStdString();
  std::vector<std::string> Args = Side.Args;
  Args.push_back(RootName);
  TWatcher Watcher(Args, RootName, StormFiles);
  Watcher.WaitReady();

  std::vector<TClock::time_point> Written(StormFiles);
  const TClock::time_point Start = TClock::now();
  const auto Step = std::chrono::duration_cast<TClock::duration>(StormLength) / StormFiles;
  bool Paused = false;
  const char Data[100] = {};
  for (int I = 0; I < StormFiles; ++I) {
    const TClock::time_point Due = Start + Step * I;
    std::this_thread::sleep_until(Due);
    if (Pause) {
      const auto Elapsed = TClock::now() - Start;
      const bool Stop = Elapsed >= std::chrono::seconds(3) && Elapsed < std::chrono::seconds(7);
      if (Stop != Paused)
        Watcher.Pause(Paused = Stop);
    }
    const std::string Name = RootName + "/d" + std::to_string(I % StormFolders) + "/f" + std::to_string(I);
    Written[std::size_t(I)] = TClock::now();
    const int Fd = open(Name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (Fd < 0 || write(Fd, Data, sizeof Data) != ssize_t(sizeof Data) || close(Fd) != 0) {
      std::fprintf(stderr, "cannot write %s\n", Name.c_str());
      std::exit(1);
    }
  }
  if (Paused)
    Watcher.Pause(false);
  Watcher.Drain(std::chrono::seconds(5));

  TStormResult Result;
  Result.PeakKiB = Watcher.PeakKiB();
  std::vector<double> Latencies;
  for (int I = 0; I < StormFiles; ++I) {
    const TClock::time_point Arrived = Watcher.Arrived()[std::size_t(I)];
    if (Arrived == TClock::time_point())
      ++Result.Missed;
    else
      Latencies.push_back(
          std::chrono::duration<double, std::milli>(Arrived - Written[std::size_t(I)]).count());
  }
  if (!Latencies.empty()) {
    Result.MedianMs = Median(Latencies);
    Result.P99Ms = Percentile(Latencies, 0.99);
  }
  return Result;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc == 3 && std::string(argv[1]) == "--watch")
    return WatchMain(argc, argv, argv[2]);

  QCoreApplication App(argc, argv);
  const QString Parent = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
  QTemporaryDir Temp(Parent + QStringLiteral("/dirwatch-bench-XXXXXX"));
  if (!Temp.isValid()) {
    std::fprintf(stderr, "cannot make a folder in %s\n", qPrintable(Parent));
    return 1;
  }
  if (QStandardPaths::findExecutable(QStringLiteral("inotifywait")).isEmpty()) {
    std::fprintf(stderr, "inotifywait is missing (apt-get install inotify-tools)\n");
    return 1;
  }
  const std::string Self = QCoreApplication::applicationFilePath().toStdString();
  const TSide Sides[] = {
      {"ours", {Self, "--watch"}},
      {"inotifywait",
       {"inotifywait", "-m", "-r", "-e", "create", "-e", "delete", "-e", "move", "-e", "modify", "-e",
        "attrib", "--format", "%w%f"}},
  };

  // Start-up on 20,000 folders.
  const QString Tree = Temp.filePath(QStringLiteral("tree"));
  MakeFolders(Tree, 100, 199); // 100 + 100 x 199 = 20,000 folders below the root
  std::printf("start-up, 20,000 folders (median of 3, taking turns):\n");
  std::vector<double> StartUp[2];
  std::vector<double> InStart;
  long StartUpPeak[2] = {};
  for (int Round = 0; Round < 3; ++Round)
    for (int S = 0; S < 2; ++S) {
      std::vector<std::string> Args = Sides[S].Args;
      Args.push_back(Tree.toStdString());
      TWatcher Watcher(Args, Tree.toStdString(), 0);
      StartUp[S].push_back(Watcher.WaitReady());
      if (Watcher.StartMs() >= 0)
        InStart.push_back(Watcher.StartMs());
      StartUpPeak[S] = std::max(StartUpPeak[S], Watcher.PeakKiB());
    }
  for (int S = 0; S < 2; ++S)
    std::printf("  %-12s %7.0f ms   peak %6ld KiB\n", Sides[S].Name, Median(StartUp[S]) * 1000,
                StartUpPeak[S]);
  if (!InStart.empty())
    std::printf("  (ours: %.0f ms of it in TDirectoryWatch::Start)\n", Median(InStart));
  QDir(Tree).removeRecursively();

  std::printf("storm, %d files in 10 s across %d folders (two runs each, taking turns):\n", StormFiles,
              StormFolders);
  for (int Round = 0; Round < 2; ++Round)
    for (const TSide& Side : Sides) {
      const TStormResult R = Storm(Side, Temp.path(), false);
      std::printf("  %-12s median %6.2f ms   p99 %7.2f ms   missed %5d   peak %6ld KiB\n", Side.Name,
                  R.MedianMs, R.P99Ms, R.Missed, R.PeakKiB);
    }
  std::printf("storm with the watcher stopped from 3 s to 7 s (queue overflow):\n");
  for (const TSide& Side : Sides) {
    const TStormResult R = Storm(Side, Temp.path(), true);
    std::printf("  %-12s missed %5d of %d   peak %6ld KiB\n", Side.Name, R.Missed, StormFiles, R.PeakKiB);
  }
  return 0;
}
