#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

// Helpers of the timing programs that compare the engine with public tools.

double Median(std::vector<double> Values);

// Wall-clock seconds that Work takes.
double Seconds(const std::function<void()>& Work);

// Processor seconds (user and system) of this process and of its waited-for
// children so far: under load they tell more than the wall clock.
double CpuSeconds();

// Runs Program with Args, never through a shell, in Dir (the current folder
// when empty), its standard output going to Output when given. False when it
// could not run or did not exit with 0.
bool RunTool(const QString& Program, const QStringList& Args, const QString& Dir = QString(),
             const QString& Output = QString());

// RunTool that ends the benchmark when the tool fails.
void Tool(const QString& Program, const QStringList& Args, const QString& Output = QString());

// Writes Data to Name; ends the benchmark when that fails.
void WriteFile(const QString& Name, const QByteArray& Data);

// Ends the benchmark, naming What, when Ok is false: a timed step that
// failed would give a figure for work not done.
void Require(bool Ok, const char* What);

// The one-minute load average of the machine (-1 when unknown).
double LoadAverage();

// What one timed run took: wall and processor seconds, and the peak resident
// memory of a process (0 for work done in this process).
struct TRunFigures
{
  double Seconds = 0;
  double Cpu = 0;
  long PeakKiB = 0;
  bool Ok = false;
};

// Runs Args[0] (looked up in PATH when it names no folder) with the rest of
// Args as one process, never through a shell, its standard output going to
// Output (a new file; /dev/null when empty) and its standard error to ours;
// the process is timed from its start to its end. Ok when it exited with 0.
TRunFigures RunProcess(const QStringList& Args, const QString& Output = QString());

// The figures of Work done in this process, which ends the benchmark by
// itself when it fails.
TRunFigures RunHere(const std::function<void()>& Work);

// Runs Rounds rounds of Sides, the order rotating from round to round so that
// each side runs first as often as the others (two sides: pairs whose order
// takes turns); a side makes its output and anything else it needs untimed
// and answers the figures of its timed part. The figures of each side, in
// rounds; ends the benchmark, naming the side, when a run fails.
std::vector<std::vector<TRunFigures>> RunRounds(int Rounds,
                                                const std::vector<std::function<TRunFigures()>>& Sides,
                                                const std::vector<QString>& Names);

// The output folders of timed runs, one new folder below Parent for each: the
// run before's folder goes first (with a log written beside it, NAME.log),
// and a sync leaves nothing unwritten, so that no run pays for the writes of
// another. All untimed.
class TFreshFolders
{
public:
  explicit TFreshFolders(QString AParent) : Parent(std::move(AParent)) {}
  ~TFreshFolders() { Clear(); }
  TFreshFolders(const TFreshFolders&) = delete;
  TFreshFolders& operator=(const TFreshFolders&) = delete;

  // The next run's folder, made. Prepare, when given, fills it before the sync.
  QString Next(const std::function<void(const QString& Folder)>& Prepare = {});
  // The last run's folder; empty before the first.
  const QString& Last() const { return FLast; }
  // Removes the last run's folder.
  void Clear();

private:
  const QString Parent;
  QString FLast;
  int FCount = 0;
};

// One row of a comparison in rounds: Name, the median seconds of Ours and of
// Peer, the ratio of the medians and the lowest and highest ratio of one
// round (the spread), and the load before and now.
void PrintPairRow(const QString& Name, const std::vector<TRunFigures>& Ours,
                  const std::vector<TRunFigures>& Peer, double LoadBefore);

// Size bytes in blocks of 1 MiB taking turns: text-like repetitions of Line,
// random bytes and zeros. The same Size and Line give the same bytes.
QByteArray MixedData(qsizetype Size, const char* Line);
