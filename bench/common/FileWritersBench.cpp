// Times the per-file cost of the suite's file writers, where making and
// placing the temporary file weighs most: many small files, in a folder on
// disk (the first argument, else $TMPDIR or /tmp):
//   2,000 files of 4 KB in 20 folders   tree copy (FileOperationRun)   against cp -r
//   200 of them one by one              CopyFileWithAttributes (each flushed to the disk)
//   200 settings files of 4 KB          SaveFileSafely (each flushed to the disk)
// Every figure is the median of five runs with a warm page cache, in seconds.
#include "common/FileUtils.h"
#include "common/SafeWrite.h"
#include "common/WinShell.h"

#include "bench/support/BenchSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int Runs = 5;
constexpr int Folders = 20;
constexpr int FilesPerFolder = 100;
constexpr int FlushedFiles = 200;

void Check(bool Ok, const char* What)
{
  if (!Ok) {
    std::fprintf(stderr, "%s failed\n", What);
    std::exit(1);
  }
}

double Timed(const QString& Work, const std::function<void()>& Step)
{
  std::vector<double> Times;
  for (int Run = 0; Run < Runs; ++Run) {
    QDir(Work).removeRecursively();
    Times.push_back(Seconds(Step));
  }
  QDir(Work).removeRecursively();
  return Median(Times);
}

} // namespace

int main(int argc, char** argv)
{
  const QString Base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  QTemporaryDir Dir(Base.isEmpty() ? QString() : Base + QStringLiteral("/writersbench-XXXXXX"));
  Check(Dir.isValid(), "making the work folder");
  const QString Source = Dir.filePath(QStringLiteral("source"));
  const QString Work = Dir.filePath(QStringLiteral("work"));
  const QByteArray Data = MixedData(4096, "a line of a small file\n");
  QStringList Files;
  for (int F = 0; F < Folders; ++F) {
    const QString Folder = Source + QStringLiteral("/f%1").arg(F);
    Check(QDir().mkpath(Folder), "making the source");
    for (int I = 0; I < FilesPerFolder; ++I) {
      Files << QStringLiteral("f%1/file%2.txt").arg(F).arg(I);
      WriteFile(Source + u'/' + Files.back(), Data);
    }
  }

  const double Tree =
      Timed(Work, [&] { Check(FileOperationRun(Source, Work, FO_COPY, 0) == 0, "tree copy"); });
  const double OneByOne = Timed(Work, [&] {
    for (int F = 0; F < Folders; ++F)
      QDir().mkpath(Work + QStringLiteral("/f%1").arg(F));
    for (int I = 0; I < FlushedFiles; ++I)
      CopyFileWithAttributes(Source + u'/' + Files[I], Work + u'/' + Files[I], -1, 0x80000);
  });
  const double Cp = Timed(Work, [&] { Tool(QStringLiteral("cp"), {QStringLiteral("-r"), Source, Work}); });
  const double Saved = Timed(Work, [&] {
    QDir().mkpath(Work);
    for (int I = 0; I < FlushedFiles; ++I)
      Check(SaveFileSafely(Work + QStringLiteral("/s%1.ini").arg(I), Data, 0600) == 0, "saving");
  });

  std::printf("2,000 files of 4 KB: tree copy %.3f s, cp -r %.3f s\n", Tree, Cp);
  std::printf("200 files of 4 KB: CopyFileWithAttributes %.3f s, SaveFileSafely %.3f s\n", OneByOne, Saved);
  return 0;
}
