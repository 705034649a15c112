// The floor under a restore of many small files: a program of a few lines,
// no Qt, no inflating, no hand-over between threads, that makes for each file
// of a tree only the system calls a whole-folder restore makes, so that a
// whole process of it can be timed against the restore (RestoreBench
// --restore) and the tools (gzip -d -k -f -r) on the same tree:
//   the listing      getdents64 of each folder, one statx a file by name;
//   the source       open, statx of the descriptor, one pread, close;
//   the write, by MODE:
//     unnamed  the restore's own safe write: an unnamed temporary file
//              (O_TMPFILE), write, the times, fstat, linkat to its name, close
//     named    a named temporary file (O_EXCL, 0600), write, the times,
//              rename over the name, close
//     direct   the name itself (O_EXCL), write, close: no safe write at all.
// What is written is what was read (no inflating): the .gz files' bytes, or
// over plain files the calls of a folder device's copy of them.
//
//   WriteFloorBench MODE THREADS SOURCE TARGET
// TARGET must not exist. The threads take the files in turn, folder by
// folder, as the restore's workers take them in batches. Prints the run's
// time in ms (the listing included); time the whole process from outside
// to compare it with the restore, as small_files.sh does.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

enum class TMode
{
  Unnamed,
  Named,
  Direct
};

struct TFile
{
  int SourceFolder;
  int TargetFolder;
  std::string Name;
};

// Lists Folder (open as Fd) into Files, making its subfolders below Target.
// The folders' descriptors stay open for their files (a tree of a few
// thousand folders needs as many descriptors). False when a part of the tree
// could not be listed or made.
bool List(int Fd, int Target, std::vector<TFile>& Files)
{
  DIR* Dir = fdopendir(Fd);
  if (!Dir)
    return false;
  std::vector<std::string> Folders;
  while (const dirent* Entry = readdir(Dir)) {
    if (!strcmp(Entry->d_name, ".") || !strcmp(Entry->d_name, ".."))
      continue;
    struct statx Info;
    if (statx(Fd, Entry->d_name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &Info) != 0)
      return false;
    if (S_ISDIR(Info.stx_mode))
      Folders.emplace_back(Entry->d_name);
    else if (S_ISREG(Info.stx_mode))
      Files.push_back({Fd, Target, Entry->d_name});
  }
  for (const std::string& Name : Folders) {
    if (mkdirat(Target, Name.c_str(), 0777) != 0)
      return false;
    const int Sub = openat(Fd, Name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int SubTarget = openat(Target, Name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Sub < 0 || SubTarget < 0 || !List(Sub, SubTarget, Files))
      return false;
  }
  return true;
}

// Names the unnamed file Fd as the program does: by its descriptor where the
// kernel allows it (root), else through its path in /proc.
bool Link(int Fd, int Folder, const char* Name)
{
  if (linkat(Fd, "", Folder, Name, AT_EMPTY_PATH) == 0)
    return true;
  const std::string Path = "/proc/self/fd/" + std::to_string(Fd);
  return errno == ENOENT && linkat(AT_FDCWD, Path.c_str(), Folder, Name, AT_SYMLINK_FOLLOW) == 0;
}

bool WriteOne(TMode Mode, const TFile& File, std::vector<char>& Buffer)
{
  const int Source = openat(File.SourceFolder, File.Name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (Source < 0)
    return false;
  struct statx Info;
  ssize_t Read = -1;
  if (statx(Source, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &Info) == 0) {
    if (Buffer.size() <= Info.stx_size)
      Buffer.resize(Info.stx_size + 1);
    Read = pread(Source, Buffer.data(), Buffer.size(), 0);
  }
  close(Source);
  if (Read < 0)
    return false;

  const timespec Times[2] = {{0, UTIME_OMIT}, {Info.stx_mtime.tv_sec, long(Info.stx_mtime.tv_nsec)}};
  const int Folder = File.TargetFolder;
  const char* Name = File.Name.c_str();
  const std::string Temporary = Mode == TMode::Named ? "." + File.Name + ".keldra-0" : std::string();
  int Fd = -1;
  switch (Mode) {
  case TMode::Unnamed:
    Fd = openat(Folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    break;
  case TMode::Named:
    Fd = openat(Folder, Temporary.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
    break;
  case TMode::Direct:
    Fd = openat(Folder, Name, O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    break;
  }
  if (Fd < 0)
    return false;
  bool Done = write(Fd, Buffer.data(), size_t(Read)) == Read;
  struct stat Written;
  if (Mode == TMode::Unnamed)
    Done = Done && futimens(Fd, Times) == 0 && fstat(Fd, &Written) == 0 && Link(Fd, Folder, Name);
  else if (Mode == TMode::Named)
    Done = Done && futimens(Fd, Times) == 0 && renameat(Folder, Temporary.c_str(), Folder, Name) == 0;
  return close(Fd) == 0 && Done;
}

} // namespace

int main(int Count, char** Arguments)
{
  if (Count != 5) {
    std::fprintf(stderr, "usage: WriteFloorBench unnamed|named|direct THREADS SOURCE TARGET\n");
    return 2;
  }
  const std::string Name = Arguments[1];
  const TMode Mode = Name == "named" ? TMode::Named : Name == "direct" ? TMode::Direct : TMode::Unnamed;
  const int Threads = std::max(1, std::atoi(Arguments[2]));
  const auto Start = std::chrono::steady_clock::now();

  const int Source = open(Arguments[3], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (Source < 0) {
    std::perror(Arguments[3]);
    return 1;
  }
  if (mkdir(Arguments[4], 0777) != 0) {
    std::perror(Arguments[4]);
    return 1;
  }
  const int Target = open(Arguments[4], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::vector<TFile> Files;
  if (Target < 0 || !List(Source, Target, Files)) {
    std::perror(Arguments[3]);
    return 1;
  }

  std::atomic<size_t> Next{0};
  std::atomic<int> Failed{0};
  constexpr size_t Batch = 16;
  auto Work = [&] {
    std::vector<char> Buffer(64 * 1024);
    for (size_t First; (First = Next.fetch_add(Batch)) < Files.size();)
      for (size_t i = First; i < std::min(First + Batch, Files.size()); ++i)
        if (!WriteOne(Mode, Files[i], Buffer))
          ++Failed;
  };
  std::vector<std::jthread> Pool;
  for (int i = 1; i < Threads; ++i)
    Pool.emplace_back(Work);
  Work();
  Pool.clear();

  const double Ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
  std::printf("%s, %d threads: %zu files in %.1f ms, %d failed\n", Name.c_str(), Threads, Files.size(), Ms,
              Failed.load());
  return Failed.load() ? 1 : 0;
}
