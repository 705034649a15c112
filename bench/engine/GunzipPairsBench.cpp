// Times the restore of one large .gz as whole processes: the restore runner
// restoring it as the window restores a selected file, writing its log
// (RestoreBench --file, beside this program), against "igzip -d -c FILE >
// TARGET/NAME" and "gzip -d -c FILE > TARGET/NAME", in rounds of the three
// whose order rotates from round to round. Every run writes a new file into a
// folder of its own after an untimed sync; no side flushes the file it
// writes (the restore writes its log as the program does). The outputs are compared byte for
// byte first. Each row gives the medians, their ratio and the lowest and
// highest ratio of a round; the processor time of each side and the run's own
// time inside our process (what the start of the process adds) follow.
//
//   GunzipPairsBench FILE.gz [FOLDER] [RUNS]
//
// FOLDER (default $TMPDIR or /tmp; not a tmpfs) takes the outputs; RUNS
// rounds (default 7). The restore unpacks only the suite's own .gz (any other
// it restores as it is): a .gz of real files, as the figures in the notes
// were taken, packed by the suite's writer:
//   mkdir plain && tar -cf - -C / usr/share usr/lib 2>/dev/null | head -c 268435456 > plain/real256.tar
//   RestoreBench --pack plain packed      (packed/real256.tar.gz)
#include "bench/support/BenchSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <unistd.h>
#include <vector>

namespace {

bool SameFile(const QString& A, const QString& B)
{
  return RunTool(QStringLiteral("cmp"), {QStringLiteral("-s"), A, B});
}

double MedianOf(const std::vector<TRunFigures>& Runs, double TRunFigures::*Field)
{
  std::vector<double> Values;
  for (const TRunFigures& Run : Runs)
    Values.push_back(Run.*Field);
  return Median(Values);
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication App(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: GunzipPairsBench FILE.gz [FOLDER] [RUNS]\n");
    return 2;
  }
  const QFileInfo Source(QString::fromLocal8Bit(argv[1]));
  const QString Base = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QString();
  const int Runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
  Require(Source.fileName().endsWith(QStringLiteral(".gz")), "a source named *.gz");
  const QString Name = Source.fileName().chopped(3);
  const QString Restore = QCoreApplication::applicationDirPath() + QStringLiteral("/RestoreBench");
  Require(QFileInfo(Restore).isExecutable(), "finding RestoreBench beside this program");
  QTemporaryDir Dir(Base.isEmpty() ? QString() : Base + QStringLiteral("/gunzipbench-XXXXXX"));
  Require(Dir.isValid(), "the output folder");

  TFreshFolders Folders(Dir.path());
  std::vector<double> Inside; // the run's own time, as our process says it
  const auto Ours = [&] {
    const QString Target = Folders.Next();
    const QString Said = Dir.filePath(QStringLiteral("said.txt"));
    const TRunFigures Run =
        RunProcess({Restore, QStringLiteral("--file"), Source.absoluteFilePath(), Target}, Said);
    QFile File(Said);
    if (File.open(QIODevice::ReadOnly))
      Inside.push_back(File.readAll().split(' ').value(2).toDouble());
    return Run;
  };
  const auto Peer = [&](const QString& Program) {
    return [&, Program] {
      const QString Target = Folders.Next();
      return RunProcess({Program, QStringLiteral("-d"), QStringLiteral("-c"), Source.absoluteFilePath()},
                        Target + u'/' + Name);
    };
  };

  // The same bytes from all three.
  const QString Tools[] = {QStringLiteral("igzip"), QStringLiteral("gzip")};
  Require(Peer(Tools[1])().Ok, "gzip -d");
  const QString Plain = Dir.filePath(QStringLiteral("plain"));
  Require(QFile::rename(Folders.Last() + u'/' + Name, Plain), "keeping gzip's output");
  Require(Ours().Ok && SameFile(Folders.Last() + u'/' + Name, Plain), "the restore giving gzip's bytes");
  Require(Peer(Tools[0])().Ok && SameFile(Folders.Last() + u'/' + Name, Plain), "igzip giving gzip's bytes");
  const qint64 Size = QFileInfo(Plain).size();
  QFile::remove(Plain);
  Inside.clear();

  const double Load = LoadAverage();
  const std::vector<QString> Names = {QStringLiteral("the restore"), QStringLiteral("igzip -d"),
                                      QStringLiteral("gzip -d")};
  const auto Figures = RunRounds(Runs, {Ours, Peer(Tools[0]), Peer(Tools[1])}, Names);
  std::printf(
      "%s: %lld bytes compressed, %lld plain; %d rounds (RestoreBench --file, igzip -d -c, gzip -d -c)\n",
      qPrintable(Source.fileName()), static_cast<long long>(Source.size()), static_cast<long long>(Size),
      Runs);
  for (int i = 0; i < Runs; ++i)
    std::printf("round %d: the restore %.3f (cpu %.3f)  igzip -d %.3f (%.3f)  gzip -d %.3f (%.3f)\n", i + 1,
                Figures[0][i].Seconds, Figures[0][i].Cpu, Figures[1][i].Seconds, Figures[1][i].Cpu,
                Figures[2][i].Seconds, Figures[2][i].Cpu);
  PrintPairRow(QStringLiteral("against igzip -d"), Figures[0], Figures[1], Load);
  PrintPairRow(QStringLiteral("against gzip -d"), Figures[0], Figures[2], Load);
  for (std::size_t k = 0; k < Names.size(); ++k) {
    const double Wall = MedianOf(Figures[k], &TRunFigures::Seconds);
    std::printf("  %-12s %7.3f s (%5.0f MB/s)  cpu %7.3f s\n", qPrintable(Names[k]), Wall,
                double(Size) / Wall / 1e6, MedianOf(Figures[k], &TRunFigures::Cpu));
  }
  if (!Inside.empty())
    std::printf("  the run inside the restore's process: %.3f s\n", Median(Inside));
  return 0;
}
