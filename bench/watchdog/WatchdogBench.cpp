// Times KeldraWatchdog's monitoring in one run:
//   latency   a file changed, an immediate backup asked for at once (as the
//             request over the socket does): the time until its copy is in
//             place, p50 and p95 of 40 changes at random moments of the
//             one-second tick
//   pass      one pass over 10,000 new files of 4 KiB into an empty
//             destination, in files per second, against cp -rp of the same
//             files into an empty folder, runs taking turns (three pairs,
//             medians); the same for the real files of
//             bench/make_real_corpus.sh when $KELDRA_CORPUS (default
//             $TMPDIR/keldra-corpus) holds them
//   storm     50,000 files created in 1,000 new folders over 10 s while the
//             watcher's reader is held from 3 s to 7 s, so the system's
//             change queue overflows: files pending afterwards (all of them,
//             or some were missed), overflows, the worst lateness of a
//             one-second timer on the same thread, and the peak memory
//   idle      25 monitors of 25 folders (2,000 folders in all) watched for
//             20 s: the processor time used
// The folder is the first argument, else $TMPDIR or /tmp; a second argument
// (latency, pass, storm or idle) runs that part alone.
//
// One pass as a program of its own, for timing beside cp -rp from outside
// (interleaved pairs, /usr/bin/time -v, strace -f -c):
//   WatchdogBench once SOURCE BASE
// hands every file below SOURCE to one pass of a monitor into a new folder
// made in BASE and waits for it, as the stop of the monitoring does; it
// prints nothing unless the pass failed. Its yardstick:
//   sh -c 'd=$(mktemp -d -p BASE) && exec cp -rp SOURCE "$d/x"'
// Ten thousand files of 4 KiB for SOURCE:
//   WatchdogBench make SOURCE
#include "platform/dirwatch/InotifyDirWatch.h"
#include "watchdog/core/MonTask.h"
#include "watchdog/core/Watchdog.h"
#include "watchdog/core/WatchdogUi.h"

#include "bench/support/BenchSupport.h"
#include "common/IniFileUtils.h"
#include "common/TextEncoding.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <atomic>
#include <cstdio>
#include <random>
#include <sys/resource.h>
#include <thread>

namespace {

using namespace Qt::StringLiterals;

class TQuietUi final : public TWatchdogUi
{
public:
  void ShowError(const QString& Text) override { std::fprintf(stderr, "error: %s\n", qPrintable(Text)); }
  void LogLine(const QString& Line) override
  {
    if (Line.contains(u"***"_s))
      ++Problems;
    ++Lines;
  }
  void ShowNotice(const QString&) override {}
  void Refresh() override {}
  void SaveSettings() override {}
  int Lines = 0;
  int Problems = 0;
};

void WriteTask(const QString& Name, const QString& Source, const QString& Dest)
{
  TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(Name, true);
  Ini.WriteString(u"Global"_s, u"Destination"_s, Dest);
  Ini.WriteInteger(u"Global"_s, u"DestMode"_s, 1);
  Ini.WriteInteger(u"Global"_s, u"DirCount"_s, 1);
  Ini.WriteString(u"Dir000"_s, u"Source"_s, Source);
  Ini.WriteInteger(u"Dir000"_s, u"BackupMode"_s, 1);
  Ini.UpdateFile();
}

// A monitor of Source with the task Task, read.
std::unique_ptr<TMonTask> Monitor(const QString& Task, const QString& Source)
{
  auto M = std::make_unique<TMonTask>(Task, Source);
  Require(ReadTaskSettings(*M, {}, {}) == 0, "reading the task");
  return M;
}

// Runs the event loop for Milliseconds, sleeping while nothing happens.
void Pump(int Milliseconds)
{
  QEventLoop Loop;
  QTimer::singleShot(Milliseconds, &Loop, &QEventLoop::quit);
  Loop.exec();
}

double Percentile(std::vector<double> Values, double P)
{
  std::sort(Values.begin(), Values.end());
  return Values[std::min(Values.size() - 1, std::size_t(P * double(Values.size())))];
}

long PeakKiB()
{
  QFile Status(u"/proc/self/status"_s);
  Require(Status.open(QIODevice::ReadOnly), "reading /proc/self/status");
  for (const QByteArray& Line : Status.readAll().split('\n'))
    if (Line.startsWith("VmHWM:"))
      return Line.mid(6).trimmed().split(' ').first().toLong();
  return -1;
}

double CpuSeconds()
{
  rusage Usage{};
  getrusage(RUSAGE_SELF, &Usage);
  return double(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
         double(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
}

// --- latency ---

void Latency(const QString& Base)
{
  QTemporaryDir Temp(Base + u"/keldra-wd-XXXXXX"_s);
  const QString Source = Temp.filePath(u"src"_s), Dest = Temp.filePath(u"bak"_s);
  QDir().mkpath(Source);
  WriteTask(Temp.filePath(u"t.buj"_s), Source, Dest);
  TQuietUi Ui;
  TWatchdog Watchdog(Ui);
  Watchdog.AddMonitor(Monitor(Temp.filePath(u"t.buj"_s), Source));
  Require(Watchdog.StartMonitoring(-1), "starting");
  std::mt19937 Random(7);
  std::vector<double> Times;
  for (int I = 0; I < 40; ++I) {
    Pump(int(Random() % 1000));
    const QString Name = u"f%1.txt"_s.arg(I);
    const QString Copy = Dest + Source + u'/' + Name;
    QElapsedTimer Clock;
    Clock.start();
    WriteFile(Source + u'/' + Name, "changed\n");
    Watchdog.RequestInstantBackup(true);
    while (!QFile::exists(Copy) && Clock.elapsed() < 10'000)
      Pump(1);
    Require(QFile::exists(Copy), "a copy within 10 s");
    Times.push_back(double(Clock.nsecsElapsed()) / 1e6);
  }
  std::printf("latency  change to copy with an immediate request: p50 %.0f ms, p95 %.0f ms (40 changes)\n",
              Percentile(Times, 0.5), Percentile(Times, 0.95));
}

// --- pass ---

// The regular files below Folder, relative to it: read from the folders as
// a watch would have reported them, without a look at each file.
QStringList FilesBelow(const QString& Folder)
{
  QStringList Names;
  std::vector<QString> Folders{QString()};
  while (!Folders.empty()) {
    const QString Relative = Folders.back();
    Folders.pop_back();
    const QString Path = Relative.isEmpty() ? Folder : Folder + u'/' + Relative;
    const std::unique_ptr<DIR, int (*)(DIR*)> Dir(opendir(EncodeFileName(Path).constData()), closedir);
    if (!Dir)
      continue;
    while (const dirent* Entry = readdir(Dir.get())) {
      if (std::strcmp(Entry->d_name, ".") == 0 || std::strcmp(Entry->d_name, "..") == 0)
        continue;
      unsigned char Type = Entry->d_type;
      if (Type == DT_UNKNOWN) {
        struct stat Info;
        if (fstatat(dirfd(Dir.get()), Entry->d_name, &Info, AT_SYMLINK_NOFOLLOW) != 0)
          continue;
        Type = S_ISDIR(Info.st_mode) ? DT_DIR : S_ISREG(Info.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      const QString Name = (Relative.isEmpty() ? QString() : Relative + u'/') + DecodeFileName(Entry->d_name);
      if (Type == DT_DIR)
        Folders.push_back(Name);
      else if (Type == DT_REG)
        Names.append(Name);
    }
  }
  return Names;
}

void Pass(const QString& Base, const QString& Source, const char* What)
{
  const QStringList Names = FilesBelow(Source);
  qint64 Bytes = 0;
  for (const QString& Name : Names)
    Bytes += QFileInfo(Source + u'/' + Name).size();
  std::vector<double> Ours, Cp;
  for (int Run = 0; Run < 3; ++Run) {
    QTemporaryDir Temp(Base + u"/keldra-wd-XXXXXX"_s);
    const QString Task = Temp.filePath(u"t.buj"_s), Dest = Temp.filePath(u"bak"_s);
    WriteTask(Task, Source, Dest);
    TQuietUi Ui;
    TWatchdog Watchdog(Ui);
    Watchdog.LoadMonitors({{Task, Source, 0, true, Names}});
    Watchdog.ValidateAll();
    Ours.push_back(Seconds([&] { Watchdog.BackupPass(true); }));
    Require(Ui.Problems == 0 && Ui.Lines == Names.size(), "a pass without errors");
    Require(FilesBelow(Dest + Source).size() == Names.size(), "every file copied");

    const QString CpDest = Temp.filePath(u"cp"_s);
    Cp.push_back(Seconds([&] { Tool(u"cp"_s, {u"-rp"_s, Source, CpDest}); }));
  }
  std::printf("pass     %s: %lld files, %.1f MiB: ours %.0f files/s (%.2f s), cp -rp %.0f files/s (%.2f s)\n", What,
              qint64(Names.size()), double(Bytes) / 1048576.0, double(Names.size()) / Median(Ours), Median(Ours),
              double(Names.size()) / Median(Cp), Median(Cp));
}

// 10,000 files of 4 KiB in 100 folders below Source.
void MakeSmallFiles(const QString& Source)
{
  const QByteArray Data = MixedData(4096, "A line of text in a small file of the pass.\n");
  for (int I = 0; I < 10'000; ++I) {
    const QString Folder = Source + u"/d%1"_s.arg(I / 100);
    if (I % 100 == 0)
      QDir().mkpath(Folder);
    WriteFile(Folder + u"/f%1.txt"_s.arg(I), Data);
  }
}

// One pass over every file below Source into a new folder in Base.
int PassOnce(const QString& Source, const QString& Base)
{
  QTemporaryDir Temp(Base + u"/keldra-wd-XXXXXX"_s);
  Temp.setAutoRemove(false);
  const QString Task = Temp.filePath(u"t.buj"_s), Dest = Temp.filePath(u"bak"_s);
  WriteTask(Task, Source, Dest);
  const QStringList Names = FilesBelow(Source);
  TQuietUi Ui;
  TWatchdog Watchdog(Ui);
  Watchdog.LoadMonitors({{Task, Source, 0, true, Names}});
  Watchdog.ValidateAll();
  Watchdog.BackupPass(true);
  Require(Ui.Problems == 0 && Ui.Lines == Names.size(), "a pass without errors");
  return 0;
}

void Passes(const QString& Base)
{
  QTemporaryDir Temp(Base + u"/keldra-wd-XXXXXX"_s);
  const QString Source = Temp.filePath(u"src"_s);
  MakeSmallFiles(Source);
  Pass(Base, Source, "10,000 files of 4 KiB");
  const QByteArray Corpus = qgetenv("KELDRA_CORPUS");
  const QString Real = (Corpus.isEmpty() ? Base + u"/keldra-corpus"_s : QString::fromLocal8Bit(Corpus)) + u"/files"_s;
  if (QFileInfo(Real).isDir())
    Pass(Base, Real, "real files");
  else
    std::printf("pass     real files: none at %s (bench/make_real_corpus.sh makes them)\n", qPrintable(Real));
}

// --- storm ---

void Storm(const QString& Base)
{
  QTemporaryDir Temp(Base + u"/keldra-wd-XXXXXX"_s);
  const QString Source = Temp.filePath(u"src"_s), Dest = Temp.filePath(u"bak"_s);
  QDir().mkpath(Source);
  WriteTask(Temp.filePath(u"t.buj"_s), Source, Dest);
  TQuietUi Ui;
  TWatchdog Watchdog(Ui);
  TInotifyDirWatchThread* Worker = nullptr;
  Watchdog.SetWatcherBackend([&Worker](const TDirWatchSettings& Settings, std::shared_ptr<TDirWatchSink> Sink) {
    auto Thread = std::make_unique<TInotifyDirWatchThread>(Settings, std::move(Sink));
    Worker = Thread.get();
    return Thread;
  });
  Watchdog.AddMonitor(Monitor(Temp.filePath(u"t.buj"_s), Source));
  Require(Watchdog.StartMonitoring(-1), "starting");

  constexpr int Files = 50'000, Folders = 1'000;
  std::atomic<bool> Done = false;
  std::thread Writer([&] {
    const auto Start = std::chrono::steady_clock::now();
    for (int I = 0; I < Files; ++I) {
      std::this_thread::sleep_until(Start + std::chrono::microseconds(10'000'000LL * I / Files));
      const QString Folder = Source + u"/d%1"_s.arg(I % Folders);
      if (I < Folders)
        QDir().mkpath(Folder);
      QFile File(Folder + u"/f%1.txt"_s.arg(I));
      if (File.open(QIODevice::WriteOnly))
        File.write("x");
    }
    Done = true;
  });
  QElapsedTimer Clock;
  Clock.start();
  qint64 Last = 0, WorstLate = 0;
  QTimer Second;
  Second.setInterval(1000);
  QObject::connect(&Second, &QTimer::timeout, [&] {
    const qint64 Now = Clock.elapsed();
    WorstLate = std::max(WorstLate, Now - Last - 1000);
    Last = Now;
  });
  Second.start();
  bool Held = false, Released = false;
  while (!Done || Clock.elapsed() < 11'000) {
    Pump(5);
    if (!Held && Clock.elapsed() >= 3000) {
      Worker->HoldReader(true);
      Held = true;
    }
    if (!Released && Clock.elapsed() >= 7000) {
      Worker->HoldReader(false);
      Released = true;
    }
  }
  Writer.join();
  // Until nothing more arrives.
  int Count = -1;
  while (Count != Watchdog.FileCount()) {
    Count = Watchdog.FileCount();
    Pump(1500);
  }
  std::printf("storm    %d files in %d folders over 10 s, reader held 3-7 s: %d pending (%d missed), "
              "%d lines logged (overflows), worst tick lateness %lld ms, peak memory %ld MiB\n",
              Files, Folders, Count, Files - Count, Ui.Lines, WorstLate, PeakKiB() / 1024);
}

// --- idle ---

void Idle(const QString& Base)
{
  QTemporaryDir Temp(Base + u"/keldra-wd-XXXXXX"_s);
  TQuietUi Ui;
  TWatchdog Watchdog(Ui);
  for (int M = 0; M < 25; ++M) {
    const QString Source = Temp.filePath(u"src%1"_s.arg(M));
    for (int F = 0; F < 80; ++F)
      QDir().mkpath(Source + u"/d%1"_s.arg(F));
    const QString Task = Temp.filePath(u"t%1.buj"_s.arg(M));
    WriteTask(Task, Source, Temp.filePath(u"bak"_s));
    Require(Watchdog.AddMonitor(Monitor(Task, Source)).isEmpty(), "adding a monitor");
  }
  Require(Watchdog.StartMonitoring(1800), "starting");
  Pump(500);
  const double Before = CpuSeconds();
  QElapsedTimer Clock;
  Clock.start();
  Pump(20'000);
  const double Used = CpuSeconds() - Before;
  std::printf("idle     25 monitors, 2,000 folders, 20 s: %.3f s of processor time (%.2f %%)\n", Used,
              100.0 * Used / (double(Clock.elapsed()) / 1000.0));
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication App(argc, argv);
  const QStringList Args = App.arguments().mid(1);
  if (Args.size() == 3 && Args[0] == u"once")
    return PassOnce(Args[1], Args[2]);
  if (Args.size() == 2 && Args[0] == u"make") {
    MakeSmallFiles(Args[1]);
    return 0;
  }
  const QByteArray Tmp = qgetenv("TMPDIR");
  const QString Base = !Args.isEmpty() ? Args[0] : (Tmp.isEmpty() ? u"/tmp"_s : QString::fromLocal8Bit(Tmp));
  const QString Part = Args.value(1);
  if (Part.isEmpty() || Part == u"latency")
    Latency(Base);
  if (Part.isEmpty() || Part == u"pass")
    Passes(Base);
  if (Part.isEmpty() || Part == u"storm")
    Storm(Base);
  if (Part.isEmpty() || Part == u"idle")
    Idle(Base);
  return 0;
}
