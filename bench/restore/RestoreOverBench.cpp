// Times a whole-directory restore by the restore runner of 2,000 small .gz
// files (2 KB each, in 20 folders) into a new folder and over the tree the
// same restore made before, in a folder on disk (the first argument, else
// $TMPDIR or /tmp; not a tmpfs, or the writes are memory copies). Over the
// tree every file replaces an existing one, so the run shows what making
// the replacing files durable costs.
//
// Every figure is the median of eleven rounds (or as many as the second
// argument says); each round restores into a
// new folder and then over it, after a sync each, so that the two ways run
// in pairs under the same load.
#include "bench/restore/RestoreBenchRun.h"

#include "engine/GZipThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Files = 2000;
constexpr qsizetype FileSize = 2'000;

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication App(argc, argv);
  const QString Base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  QTemporaryDir Dir(Base.isEmpty() ? QString() : Base + QStringLiteral("/restoreoverbench-XXXXXX"));
  if (!Dir.isValid())
    return 1;
  const QString Backup = Dir.filePath(QStringLiteral("backup"));
  const int Runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 11;

  std::printf("making the backup...\n");
  const QByteArray Data = MixedData(Files * FileSize, "A restore brings files back from their containers.\n");
  for (int i = 0; i < Files; ++i) {
    const QString Path =
        Backup + QStringLiteral("/d%1/s%2.txt").arg(i / 100, 2, 10, QChar(u'0')).arg(i, 4, 10, QChar(u'0'));
    QDir().mkpath(Path.left(Path.lastIndexOf(u'/')));
    WriteFile(Path, Data.mid(i * FileSize, FileSize));
    TGZipThread Worker(Path, TDestEntry(Path + QStringLiteral(".gz")), nullptr, 0x80000);
    Worker.SetOverwrite(true);
    Worker.RunHere();
    if (Worker.ErrorCode() != 0) {
      std::fprintf(stderr, "packing failed: %04X\n", Worker.ErrorCode());
      return 1;
    }
    QFile::remove(Path);
  }

  std::vector<double> Fresh, Over;
  const double LoadBefore = LoadAverage();
  for (int Round = 0; Round < Runs; ++Round) {
    const QString Out = Dir.filePath(QStringLiteral("out-%1").arg(Round));
    sync();
    Fresh.push_back(TimeWholeDirectory(Backup, Out, QString(), Files));
    sync();
    Over.push_back(TimeWholeDirectory(Backup, Out, QString(), Files));
    QDir(Out).removeRecursively();
  }
  const double F = Median(Fresh), O = Median(Over);
  std::printf("%-40s %10s %10s %10s\n", "2,000 files of 2 KB as .gz", "new folder", "over tree", "over/new");
  std::printf("%-40s %9.3fs %9.3fs %10.2f\n", "runner, whole directory", F, O, O / F);
  std::printf("load average before %.2f, after %.2f\n", LoadBefore, LoadAverage());
  return 0;
}
