#include "bench/support/BenchSupport.h"

#include <QFile>
#include <QProcess>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include <sys/resource.h>

double Median(std::vector<double> Values)
{
  std::sort(Values.begin(), Values.end());
  return Values[Values.size() / 2];
}

double Seconds(const std::function<void()>& Work)
{
  const auto Start = std::chrono::steady_clock::now();
  Work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

double CpuSeconds()
{
  double Total = 0;
  for (int Who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage Usage{};
    getrusage(Who, &Usage);
    Total += double(Usage.ru_utime.tv_sec + Usage.ru_stime.tv_sec) +
             double(Usage.ru_utime.tv_usec + Usage.ru_stime.tv_usec) / 1e6;
  }
  return Total;
}

bool RunTool(const QString& Program, const QStringList& Args, const QString& Dir, const QString& Output)
{
  QProcess Process;
  if (!Dir.isEmpty())
    Process.setWorkingDirectory(Dir);
  if (!Output.isEmpty())
    Process.setStandardOutputFile(Output);
  Process.start(Program, Args);
  return Process.waitForFinished(-1) && Process.exitStatus() == QProcess::NormalExit &&
         Process.exitCode() == 0;
}

void Tool(const QString& Program, const QStringList& Args, const QString& Output)
{
  if (!RunTool(Program, Args, QString(), Output)) {
    std::fprintf(stderr, "%s failed\n", qPrintable(Program));
    std::exit(1);
  }
}

void Require(bool Ok, const char* What)
{
  if (!Ok) {
    std::fprintf(stderr, "%s failed\n", What);
    std::exit(1);
  }
}

void WriteFile(const QString& Name, const QByteArray& Data)
{
  QFile File(Name);
  if (!File.open(QIODevice::WriteOnly) || File.write(Data) != Data.size()) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(Name));
    std::exit(1);
  }
}

QByteArray MixedData(qsizetype Size, const char* Line)
{
  QByteArray Data(Size, Qt::Uninitialized);
  std::mt19937_64 Random(42);
  const qsizetype LineLength = qsizetype(std::strlen(Line));
  for (qsizetype Block = 0; Block < Size; Block += 1 << 20) {
    const qsizetype End = std::min(Size, Block + (1 << 20));
    switch ((Block >> 20) % 3) {
    case 0:
      for (qsizetype i = Block; i < End; ++i)
        Data[i] = Line[(i + Random() % 3) % LineLength];
      break;
    case 1:
      for (qsizetype i = Block; i < End; i += 8) {
        const std::uint64_t Word = Random();
        std::memcpy(Data.data() + i, &Word, std::size_t(std::min<qsizetype>(8, End - i)));
      }
      break;
    default:
      std::memset(Data.data() + Block, 0, std::size_t(End - Block));
    }
  }
  return Data;
}
