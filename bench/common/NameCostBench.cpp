// What naming a small file costs the file system under a folder on disk (the
// second argument, else $TMPDIR or /tmp; not a tmpfs), apart from the suite's
// code, to tell what a run can win from what the disk takes:
//   temp      2,000 files of 2 KB into one new folder, each written to an
//             unnamed file that is then linked in (O_TMPFILE, linkat), or to a
//             named one that is then renamed to its name (O_EXCL,
//             renameat2), on 1 and on 4 threads
//   replace   2,000 files of 2 KB, each renamed over an old file of 2 KB
//             written before a sync: the time of the renames alone, then the
//             same with the old files held open through the renames and let
//             go afterwards on 1, 4 and 8 threads (a file system that frees
//             the old blocks when a file goes, and waits for that, shows it
//             in the renames, or in the letting go)
//   syncfs    2,048 files of 2 KB written in batches of 256 and of 1,024,
//             the file system flushed after each batch: the time of the
//             flushes
// Every figure is the median of five rounds, each into a new folder after a
// sync, the ways of a row taking turns.
//   NameCostBench temp|replace|syncfs [FOLDER]

#include "bench/support/BenchSupport.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int Files = 2000;
constexpr int Rounds = 5;
const std::string Data(2000, 'x');

double Now()
{
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void WriteData(int Fd)
{
  Require(write(Fd, Data.data(), Data.size()) == ssize_t(Data.size()), "write");
}

// A new empty folder below Base, opened.
int NewFolder(const std::string& Base, std::string& Path)
{
  static int Number = 0;
  Path = Base + "/namecost-" + std::to_string(getpid()) + '-' + std::to_string(Number++);
  Require(mkdir(Path.c_str(), 0700) == 0, "mkdir");
  sync();
  const int Fd = open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  Require(Fd >= 0, "open");
  return Fd;
}

std::string Name(int I)
{
  std::string Result = "f";
  Result += std::to_string(I);
  return Result;
}

// The temporary name of the file I.
std::string TempName(int I)
{
  std::string Result = ".";
  Result += Name(I);
  Result += ".new";
  return Result;
}

// Removes what a round left in the folder Path (open as Dir), and the folder.
void RemoveFolder(int Dir, const std::string& Path, int Count = Files)
{
  for (int I = 0; I < Count; ++I) {
    (void)unlinkat(Dir, Name(I).c_str(), 0);
    (void)unlinkat(Dir, TempName(I).c_str(), 0);
  }
  close(Dir);
  Require(rmdir(Path.c_str()) == 0, "rmdir");
}

// Runs Step(I) for I in [0, Files) on Threads threads.
void OnThreads(int Threads, const std::function<void(int)>& Step)
{
  std::atomic<int> Next = 0;
  std::vector<std::thread> Pool;
  for (int T = 0; T < Threads; ++T)
    Pool.emplace_back([&] {
      for (int I; (I = Next++) < Files;)
        Step(I);
    });
  for (std::thread& Thread : Pool)
    Thread.join();
}

void Temp(const std::string& Base)
{
  for (const int Threads : {1, 4}) {
    std::vector<double> Unnamed, Named;
    for (int Round = 0; Round < Rounds; ++Round)
      for (const bool UseNamed : {Round % 2 == 0, Round % 2 != 0}) {
        std::string Path;
        const int Dir = NewFolder(Base, Path);
        const double Start = Now();
        OnThreads(Threads, [Dir, UseNamed](int I) {
          const std::string Target = Name(I);
          if (UseNamed) {
            const std::string Temporary = TempName(I);
            const int Fd = openat(Dir, Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            Require(Fd >= 0, "openat");
            WriteData(Fd);
            Require(renameat2(Dir, Temporary.c_str(), Dir, Target.c_str(), RENAME_NOREPLACE) == 0,
                    "renameat2");
            close(Fd);
          } else {
            const int Fd = openat(Dir, ".", O_WRONLY | O_TMPFILE | O_CLOEXEC, 0600);
            Require(Fd >= 0, "O_TMPFILE");
            WriteData(Fd);
            const std::string Self = "/proc/self/fd/" + std::to_string(Fd);
            Require(linkat(AT_FDCWD, Self.c_str(), Dir, Target.c_str(), AT_SYMLINK_FOLLOW) == 0, "linkat");
            close(Fd);
          }
        });
        (UseNamed ? Named : Unnamed).push_back(Now() - Start);
        RemoveFolder(Dir, Path);
      }
    std::printf("temp     %d thread(s): unnamed + linkat %7.1f ms, named + renameat2 %7.1f ms\n", Threads,
                Median(Unnamed), Median(Named));
  }
}

void Replace(const std::string& Base)
{
  // Threads 0: the old files are not held.
  for (const int Threads : {0, 1, 4, 8}) {
    std::vector<double> Renames, LetGo;
    for (int Round = 0; Round < Rounds; ++Round) {
      std::string Path;
      const int Dir = NewFolder(Base, Path);
      for (int I = 0; I < Files; ++I) {
        const int Fd = openat(Dir, Name(I).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        Require(Fd >= 0, "openat");
        WriteData(Fd);
        close(Fd);
      }
      std::vector<int> New(Files), Old(Files, -1);
      for (int I = 0; I < Files; ++I) {
        New[I] = openat(Dir, TempName(I).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        Require(New[I] >= 0, "openat");
        WriteData(New[I]);
        if (Threads > 0)
          Old[I] = openat(Dir, Name(I).c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
      }
      sync();
      const double Start = Now();
      for (int I = 0; I < Files; ++I)
        Require(renameat(Dir, TempName(I).c_str(), Dir, Name(I).c_str()) == 0, "renameat");
      const double Renamed = Now();
      if (Threads > 0)
        OnThreads(Threads, [&Old](int I) { close(Old[std::size_t(I)]); });
      Renames.push_back(Renamed - Start);
      LetGo.push_back(Now() - Renamed);
      for (const int Fd : New)
        close(Fd);
      RemoveFolder(Dir, Path);
    }
    if (Threads == 0)
      std::printf("replace  renames %7.1f ms\n", Median(Renames));
    else
      std::printf("replace  old files held: renames %7.1f ms, letting go on %d thread(s) %7.1f ms\n",
                  Median(Renames), Threads, Median(LetGo));
  }
}

void SyncFs(const std::string& Base)
{
  constexpr int Total = 2048;
  std::vector<double> Times[2];
  for (int Round = 0; Round < Rounds; ++Round)
    for (const int Way : {Round % 2, 1 - Round % 2}) {
      const int Batch = Way == 0 ? 256 : 1024;
      std::string Path;
      const int Dir = NewFolder(Base, Path);
      double Flushing = 0;
      for (int I = 0; I < Total; ++I) {
        const int Fd = openat(Dir, Name(I).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        Require(Fd >= 0, "openat");
        WriteData(Fd);
        close(Fd);
        if ((I + 1) % Batch == 0) {
          const double Start = Now();
          Require(syncfs(Dir) == 0, "syncfs");
          Flushing += Now() - Start;
        }
      }
      Times[Way].push_back(Flushing);
      RemoveFolder(Dir, Path, Total);
    }
  std::printf("syncfs   2,048 files: batches of 256 %7.1f ms, of 1,024 %7.1f ms\n", Median(Times[0]),
              Median(Times[1]));
}

} // namespace

int main(int argc, char** argv)
{
  const std::string Part = argc > 1 ? argv[1] : "";
  const char* Tmp = std::getenv("TMPDIR");
  const std::string Base = argc > 2 ? argv[2] : (Tmp && *Tmp ? Tmp : "/tmp");
  if (Part == "temp")
    Temp(Base);
  else if (Part == "replace")
    Replace(Base);
  else if (Part == "syncfs")
    SyncFs(Base);
  else {
    std::fprintf(stderr, "usage: NameCostBench temp|replace|syncfs [FOLDER]\n");
    return 2;
  }
  return 0;
}
