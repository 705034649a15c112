// Times the backup pass of KeldraWatchdog (TBackupThread: the source opened
// without following a link, the copy written to a temporary file, held, and
// put in place through its folder's descriptor) on one large file, in this
// process as the program runs a pass, against the public tools as processes,
// in a folder on disk (the first argument, else $TMPDIR or /tmp; not a tmpfs):
//   .gz of 200 MB mixed data    against gzip -6 -c and pigz -p 1 -6 -c
//   .zip of the same            against zip -6 -j
//   plain copy of 1 GiB         against cp
// The sides run in rounds whose order rotates from round to round (five;
// WRITE_BENCH_PAIRS=N), each writing into a new folder after an untimed sync,
// none flushing its output; the source is in the page cache. Each row gives
// the medians, their ratio, the lowest and highest ratio of a round and the
// load, then each side's rate and the size it wrote. WRITE_BENCH_MB=N makes
// both sources N MB (for a quick look).
//
// One pass of one file as a program of its own, for strace, /usr/bin/time or
// a timing of whole processes against the tool:
//   WriteThreadsBench --copy <file> <folder>   plain copy, against "cp FILE FOLDER"
//   WriteThreadsBench --gz <file> <folder>     .gz, against "pigz -p N -c FILE > FOLDER/NAME.gz"
// The copy lands below <folder> at the source's whole path, as a monitor
// without a drive folder places it.
#include "watchdog/core/BackupThread.h"

#include "bench/support/BenchSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

// One pass of the backup thread copying Source into Folder (0 plain, 1 gz,
// 2 zip), on this thread as the program's pass runs; the copy's path, empty
// when it is not in place.
QString Pass(const QString& Source, const QString& Folder, int Compress)
{
  const QFileInfo File(Source);
  TBackupJob Job;
  Job.Id = 1;
  Job.Dest = Folder;
  Job.Base = File.absolutePath();
  Job.Compress = Compress;
  Job.Files = {File.fileName()};
  TBackupThread Thread(Job, std::make_shared<TTargetClaims>(), {}, {}, false);
  Thread.RunHere();
  const std::vector<TFileResult> Results = Thread.Results();
  if (Results.size() != 1 || Results[0].Outcome != foCopied) {
    std::fprintf(stderr, "the pass failed: %s\n",
                 Results.empty() ? "no outcome" : qPrintable(Results[0].Error));
    return QString();
  }
  return Results[0].Target;
}

struct TSide
{
  QString Name;
  std::function<TRunFigures()> Run;
  QString Output;     // what the last run wrote
  qint64 Written = 0; // its size
};

// Rounds of Sides (ours first), then a row for each peer and each side's rate
// and size.
void Compare(const char* What, int Rounds, std::vector<TSide>& Sides, qint64 Bytes)
{
  std::vector<std::function<TRunFigures()>> Runs;
  std::vector<QString> Names;
  for (TSide& Side : Sides) {
    Runs.push_back(Side.Run);
    Names.push_back(Side.Name);
  }
  const double Load = LoadAverage();
  const auto Figures = RunRounds(Rounds, Runs, Names);
  for (std::size_t k = 1; k < Sides.size(); ++k)
    PrintPairRow(QStringLiteral("%1, against %2").arg(QLatin1String(What), Sides[k].Name), Figures[0],
                 Figures[k], Load);
  for (std::size_t k = 0; k < Sides.size(); ++k) {
    std::vector<double> Wall;
    for (const TRunFigures& Run : Figures[k])
      Wall.push_back(Run.Seconds);
    std::printf("  %-24s %7.3f s %7.0f MB/s  %11lld bytes\n", qPrintable(Sides[k].Name), Median(Wall),
                double(Bytes) / Median(Wall) / 1e6, static_cast<long long>(Sides[k].Written));
  }
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication App(argc, argv);
  if (argc == 4 && (std::strcmp(argv[1], "--copy") == 0 || std::strcmp(argv[1], "--gz") == 0))
    return Pass(QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath(),
                QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath(),
                std::strcmp(argv[1], "--gz") == 0 ? 1 : 0)
                   .isEmpty()
               ? 1
               : 0;
  const QString Base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  QTemporaryDir Dir(Base.isEmpty() ? QString() : Base + QStringLiteral("/writebench-XXXXXX"));
  Require(Dir.isValid(), "the work folder");
  const int Rounds = qEnvironmentVariableIsSet("WRITE_BENCH_PAIRS")
                         ? std::max(1, qEnvironmentVariableIntValue("WRITE_BENCH_PAIRS"))
                         : 5;
  const qsizetype Megabytes = qEnvironmentVariableIntValue("WRITE_BENCH_MB");
  const qsizetype MixedSize = Megabytes > 0 ? Megabytes * 1'000'000 : 200'000'000;
  const qsizetype CopySize = Megabytes > 0 ? Megabytes * 1'000'000 : qsizetype(1) << 30;
  const QString Mixed = Dir.filePath(QStringLiteral("mixed.bin"));
  const QString Big = Dir.filePath(QStringLiteral("big.bin"));
  WriteFile(Mixed, MixedData(MixedSize, "Writing threads compress files into their containers.\n"));
  TFreshFolders Folders(Dir.filePath(QStringLiteral("out")));

  const auto Ours = [&](TSide& Side, const QString& Source, int Compress) {
    return [&Side, &Folders, Source, Compress] {
      const QString Folder = Folders.Next();
      const TRunFigures Run = RunHere([&] {
        Side.Output = Pass(Source, Folder, Compress);
        Require(!Side.Output.isEmpty(), "the pass");
      });
      Side.Written = QFileInfo(Side.Output).size();
      return Run;
    };
  };
  // A tool writing Output below the run's folder, from its standard output
  // when ToStdout.
  const auto Peer = [&](TSide& Side, QStringList Args, const QString& Output, bool ToStdout) {
    return [&Side, &Folders, Args, Output, ToStdout] {
      Side.Output = Folders.Next() + u'/' + Output;
      QStringList With = Args;
      if (!ToStdout)
        With.replaceInStrings(QStringLiteral("OUTPUT"), Side.Output);
      const TRunFigures Run = RunProcess(With, ToStdout ? Side.Output : QString());
      Side.Written = QFileInfo(Side.Output).size();
      return Run;
    };
  };

  {
    std::vector<TSide> Sides(3);
    Sides[0].Name = QStringLiteral("the pass, .gz");
    Sides[0].Run = Ours(Sides[0], Mixed, 1);
    Sides[1].Name = QStringLiteral("gzip -6");
    Sides[1].Run = Peer(Sides[1], {QStringLiteral("gzip"), QStringLiteral("-6"), QStringLiteral("-c"), Mixed},
                        QStringLiteral("mixed.bin.gz"), true);
    Sides[2].Name = QStringLiteral("pigz -p 1 -6");
    Sides[2].Run = Peer(Sides[2],
                        {QStringLiteral("pigz"), QStringLiteral("-p"), QStringLiteral("1"),
                         QStringLiteral("-6"), QStringLiteral("-c"), Mixed},
                        QStringLiteral("mixed.bin.gz"), true);
    Compare(".gz of mixed data", Rounds, Sides, MixedSize);
  }
  {
    std::vector<TSide> Sides(2);
    Sides[0].Name = QStringLiteral("the pass, .zip");
    Sides[0].Run = Ours(Sides[0], Mixed, 2);
    Sides[1].Name = QStringLiteral("zip -6 -j");
    Sides[1].Run = Peer(Sides[1],
                        {QStringLiteral("zip"), QStringLiteral("-6"), QStringLiteral("-j"),
                         QStringLiteral("-q"), QStringLiteral("OUTPUT"), Mixed},
                        QStringLiteral("mixed.bin.zip"), false);
    Compare(".zip of mixed data", Rounds, Sides, MixedSize);
  }
  QFile::remove(Mixed);
  WriteFile(Big, MixedData(CopySize, "Writing threads compress files into their containers.\n"));
  {
    std::vector<TSide> Sides(2);
    Sides[0].Name = QStringLiteral("the pass, plain");
    Sides[0].Run = Ours(Sides[0], Big, 0);
    Sides[1].Name = QStringLiteral("cp");
    Sides[1].Run = Peer(Sides[1], {QStringLiteral("cp"), Big, QStringLiteral("OUTPUT")},
                        QStringLiteral("big.bin"), false);
    Compare("plain copy", Rounds, Sides, CopySize);
  }
  return 0;
}
