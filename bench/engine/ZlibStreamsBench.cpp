// Throughput of the deflate and inflate streams on 64 MiB of mixed data (half
// random, half text-like) in memory, beside gzip compressing and expanding the
// same data from a file in the same run; run with the "bench" preset. gzip's
// default level is zlib's default level.

#include "engine/InflateStream.h"
#include "engine/ZCompressionStream.h"

#include <QByteArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr qsizetype DataSize = qsizetype(64) << 20;

class TNullSink : public TByteSink
{
public:
  bool Write(const void*, std::int64_t) override { return true; }
};

// Blocks of 256 KiB, random and text-like by turns.
const QByteArray& MixedData()
{
  static const QByteArray Data = [] {
    static const char* const Words[] = {"backup ", "folder ", "archive ", "the ",     "of ",   "file\n",
                                        "copy ",   "zip ",    "restore ", "monitor ", "task ", "2024-05-17 ",
                                        "error\n", "to ",     "and ",     "device "};
    std::mt19937_64 Random(4711);
    QByteArray Result;
    Result.reserve(DataSize + 64);
    while (Result.size() < DataSize) {
      if ((Result.size() >> 18) % 2 == 1) {
        Result.append(Words[Random() % 16]);
      } else {
        const std::uint64_t Bits = Random();
        Result.append(reinterpret_cast<const char*>(&Bits), 8);
      }
    }
    Result.truncate(DataSize);
    return Result;
  }();
  return Data;
}

QByteArray Deflated(TZCompressionLevel Level)
{
  QByteArray Out;
  TMemorySink Sink(Out);
  TZCompressionStream Stream(Sink, Level, -15);
  if (!Stream.Write(MixedData().constData(), MixedData().size()) || !Stream.Finish())
    Out.clear(); // an inflate benchmark of nothing reports the wrong plain size
  return Out;
}

void BM_Deflate(benchmark::State& State)
{
  const auto Level = TZCompressionLevel(State.range(0));
  const QByteArray& Data = MixedData();
  std::int64_t Out = 0;
  for (auto _ : State) {
    TNullSink Sink;
    TZCompressionStream Stream(Sink, Level, -15);
    // In pieces of the copy threads' buffer.
    bool Written = true;
    for (qsizetype Pos = 0; Written && Pos < Data.size(); Pos += 0x80000)
      Written = Stream.Write(Data.constData() + Pos, std::min<qsizetype>(0x80000, Data.size() - Pos));
    if (!Written || !Stream.Finish()) {
      State.SkipWithError("deflate failed");
      return;
    }
    Out = std::int64_t(Data.size() * (100 - Stream.CompressionRate()) / 100);
  }
  State.SetBytesProcessed(State.iterations() * Data.size());
  State.counters["ratio_pct"] = double(Out) * 100 / double(Data.size());
}
BENCHMARK(BM_Deflate)->Arg(zcFastest)->Arg(zcDefault)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Inflate(benchmark::State& State)
{
  const QByteArray Compressed = Deflated(TZCompressionLevel(State.range(0)));
  std::vector<char> Buffer(0x80000);
  for (auto _ : State) {
    TMemorySource Source(Compressed);
    TZDecompressionStream Stream(Source, Compressed.size(), -15);
    std::int64_t Total = 0;
    for (std::int64_t N; (N = Stream.Read(Buffer.data(), std::int64_t(Buffer.size()))) > 0;)
      Total += N;
    if (Total != MixedData().size())
      State.SkipWithError("wrong plain size");
  }
  State.SetBytesProcessed(State.iterations() * MixedData().size());
}
BENCHMARK(BM_Inflate)->Arg(zcFastest)->Arg(zcDefault)->Unit(benchmark::kMillisecond)->UseRealTime();

// Runs gzip with Args, its input from InFile and its output to OutFile.
bool RunGzip(const std::vector<std::string>& Args, const std::string& InFile, const std::string& OutFile)
{
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 0, InFile.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&Actions, 1, OutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char*> Argv;
  Argv.push_back(const_cast<char*>("gzip"));
  for (const std::string& Arg : Args)
    Argv.push_back(const_cast<char*>(Arg.c_str()));
  Argv.push_back(nullptr);
  pid_t Pid;
  const int Result = posix_spawnp(&Pid, "gzip", &Actions, nullptr, Argv.data(), environ);
  posix_spawn_file_actions_destroy(&Actions);
  int Status = 0;
  return Result == 0 && waitpid(Pid, &Status, 0) == Pid && WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
}

// gzip -c and gzip -dc on the same data, read from a file in the page cache
// and written to /dev/null.
void BM_GzipTool(benchmark::State& State)
{
  const bool Expand = State.range(0) == 1;
  const std::string Level{'-', char('0' + State.range(1))};
  QTemporaryDir Dir;
  const std::string Plain = Dir.filePath(QStringLiteral("data")).toStdString();
  const std::string Packed = Plain + ".gz";
  {
    const int Fd = open(Plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const bool Written = Fd >= 0 && write(Fd, MixedData().constData(), size_t(DataSize)) == DataSize;
    if (Fd >= 0)
      close(Fd);
    if (!Written || !RunGzip({"-c", Level}, Plain, Packed)) {
      State.SkipWithError("gzip not available");
      return;
    }
  }
  for (auto _ : State)
    if (!(Expand ? RunGzip({"-dc"}, Packed, "/dev/null") : RunGzip({"-c", Level}, Plain, "/dev/null")))
      State.SkipWithError("gzip failed");
  State.SetBytesProcessed(State.iterations() * DataSize);
}
BENCHMARK(BM_GzipTool)
    ->ArgNames({"expand", "level"})
    ->Args({0, 1})
    ->Args({0, 6})
    ->Args({1, 1})
    ->Args({1, 6})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
