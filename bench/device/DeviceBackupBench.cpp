// Times the device program's backup of a folder device as a scheduled task
// runs it (KeldraDevice -f -c TASK, the program beside this one in the
// build's bin folder, without a display) against the public tools doing the
// same work, in a folder on disk (the first argument, else $TMPDIR or /tmp;
// not a tmpfs):
//   1 GiB in 1,000 files of 1 MiB (text, random and zeros taking turns):
//     plain copies        against cp -r
//     .gz copies          against gzip -6 -c of each file into its own .gz
//   the real files of bench/make_real_corpus.sh (its files/ folder, given as
//   the second argument), plain and as .gz, against the same tools.
// Each run writes into a new folder and ends with sync, on both sides, so
// that both pay for getting the data to the disk. Runs take turns with the
// tool's; every figure is the median of five runs.
//   cmake --preset bench && cmake --build --preset bench -- -j4
//   build/bench/bench/DeviceBackupBench /var/tmp [corpus/files]
// System calls per file: strace -f -c -o calls.txt build/bench/bin/KeldraDevice
// -f -c TASK, with KELDRA_DEVICE_DIRS naming the device folder.
#include "bench/support/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

namespace {

constexpr int Runs = 5;

void Remove(const QString& Folder)
{
  Require(!QDir(Folder).exists() || QDir(Folder).removeRecursively(), "removing a copy");
}

// Backs up the one storage of the folder device Device into Out as the
// program's unattended run does, with a task file and a settings folder of
// its own below Work.
void Backup(const QString& Device, const QString& Out, bool Compress, const QString& Work)
{
  const QString Task = Work + QStringLiteral("/bench.dbj");
  // Every file is compressed, as gzip does; a run replaces nothing.
  WriteFile(Task, "[Config]\nDeviceName=" + QFileInfo(Device).fileName().toUtf8() +
                      "\nDestination=" + Out.toUtf8() + "\nCompress=" + (Compress ? "1" : "0") +
                      "\nOverwrite=1\nNoCompTypes=#\nDirCount=1\n[Directories]\nDir00=Internal\n");
  qputenv("HOME", QFile::encodeName(Work + QStringLiteral("/home")));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(Work + QStringLiteral("/home/config")));
  qputenv("KELDRA_DEVICE_DIRS", QFile::encodeName(Device));
  qunsetenv("DISPLAY");
  qunsetenv("WAYLAND_DISPLAY");
  Require(RunTool(QCoreApplication::applicationDirPath() + QStringLiteral("/../bin/KeldraDevice"),
                  {QStringLiteral("-f"), QStringLiteral("-c"), Task}, QString(), QStringLiteral("/dev/null")),
          "the backup");
}

// gzip -6 -c of every file below Storage into the same place below Out.
void GzipEach(const QString& Storage, const QString& Out)
{
  QDirIterator It(Storage, QDir::Files, QDirIterator::Subdirectories);
  while (It.hasNext()) {
    const QString File = It.next();
    const QString Target =
        Out + QLatin1Char('/') + QDir(Storage).relativeFilePath(File) + QStringLiteral(".gz");
    Require(QDir().mkpath(QFileInfo(Target).path()), "mkdir");
    Tool(QStringLiteral("gzip"), {QStringLiteral("-6"), QStringLiteral("-c"), File}, Target);
  }
}

void Sync()
{
  Tool(QStringLiteral("sync"), {});
}

void Compare(const char* What, const QString& Device, const QString& Storage, const QString& Work)
{
  const QString Ours = Work + QStringLiteral("/ours");
  const QString Theirs = Work + QStringLiteral("/theirs");
  std::vector<double> Plain, Cp, Gz, Gzip;
  for (int I = 0; I < Runs; ++I) {
    Plain.push_back(Seconds([&] {
      Backup(Device, Ours, false, Work);
      Sync();
    }));
    Remove(Ours);
    Cp.push_back(Seconds([&] {
      Tool(QStringLiteral("cp"), {QStringLiteral("-r"), Storage, Theirs});
      Sync();
    }));
    Remove(Theirs);
    Gz.push_back(Seconds([&] {
      Backup(Device, Ours, true, Work);
      Sync();
    }));
    Remove(Ours);
    Gzip.push_back(Seconds([&] {
      GzipEach(Storage, Theirs);
      Sync();
    }));
    Remove(Theirs);
  }
  std::printf("%-36s plain %8.3f s   cp -r %8.3f s   ratio %.2f\n", What, Median(Plain), Median(Cp),
              Median(Plain) / Median(Cp));
  std::printf("%-36s .gz   %8.3f s   gzip  %8.3f s   ratio %.2f\n", What, Median(Gz), Median(Gzip),
              Median(Gz) / Median(Gzip));
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication App(argc, argv);
  const QString Base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  const QString Corpus = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
  QTemporaryDir Dir(Base.isEmpty() ? QString() : Base + QStringLiteral("/devicebackupbench-XXXXXX"));
  Require(Dir.isValid(), "the work folder");

  {
    const QString Device = Dir.filePath(QStringLiteral("Big"));
    const QString Storage = Device + QStringLiteral("/Internal");
    Require(QDir().mkpath(Storage), "mkdir");
    const QByteArray Data = MixedData(qsizetype(1) << 30, "Devices hand their files over as streams.\n");
    for (int F = 0; F < 1000; ++F)
      WriteFile(Storage + QStringLiteral("/f%1.bin").arg(F, 3, 10, QLatin1Char('0')),
                Data.mid(qsizetype(F) << 20, qsizetype(1) << 20));
    Compare("1 GiB in 1,000 files", Device, Storage, Dir.path());
    Remove(Device);
  }

  if (!Corpus.isEmpty()) {
    // The corpus folder becomes the storage of a device made of a link-free
    // folder above it.
    const QString Device = Dir.filePath(QStringLiteral("Real"));
    Require(QDir().mkpath(Device), "mkdir");
    Tool(QStringLiteral("cp"), {QStringLiteral("-r"), Corpus, Device + QStringLiteral("/Internal")});
    Compare("real files (make_real_corpus.sh)", Device, Device + QStringLiteral("/Internal"), Dir.path());
  }
  return 0;
}
