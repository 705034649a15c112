// Filtering 1,000,000 file names through a file filter of 20 masks and
// through one regular expression; run with the "bench" preset. Most names
// match none of the masks, so every name is tried against the whole list.

#include "engine/TextFilter.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr int NameCount = 1000000;

// Names as a backup folder holds them: a few stems (one with non-ASCII
// letters), a running number and a common extension.
const std::vector<QString>& Names()
{
  static const std::vector<QString> List = [] {
    const char16_t* const Stems[] = {u"report", u"IMG_", u"Backup-", u"notes", u"\u00C4pfel und Birnen ",
                                     u"data"};
    const char16_t* const Extensions[] = {u".txt", u".JPG", u".docx", u".cpp", u".h", u".mp4", u".csv", u""};
    std::vector<QString> Result;
    Result.reserve(NameCount);
    for (int I = 0; I < NameCount; ++I)
      Result.push_back(QString::fromUtf16(Stems[I % 6]) + QString::number(I) +
                       QString::fromUtf16(Extensions[(I / 7) % 8]));
    return Result;
  }();
  return List;
}

void RunFilter(benchmark::State& State, TTextFilter& Filter)
{
  const std::vector<QString>& List = Names();
  for (auto _ : State) {
    int Passed = 0;
    for (const QString& Name : List)
      Passed += Filter.MatchesFilter(Name);
    benchmark::DoNotOptimize(Passed);
    State.counters["passed"] = Passed;
  }
  State.SetItemsProcessed(State.iterations() * std::int64_t(List.size()));
}

void BM_TwentyMasks(benchmark::State& State)
{
  TTextFilter Filter(true, true);
  Filter.SetMode(fmInclude);
  Filter.SetFilter(QStringLiteral("*.doc|*.xls|*.xlsx|*.pdf|*.png|*.gif|*.mp3|*.zip|*.7z|*.bak|"
                                  "*.tmp|~*|*.ini|*.cfg|*.log|[xyz]*|data??.*|report1?9.txt|"
                                  "*backup*.old|\u00E4pfel*.mp4"));
  RunFilter(State, Filter);
}
BENCHMARK(BM_TwentyMasks)->Unit(benchmark::kMillisecond);

void BM_RegularExpression(benchmark::State& State)
{
  TTextFilter Filter(true, true);
  Filter.SetRegular(true);
  Filter.SetMode(fmInclude);
  Filter.SetFilter(QStringLiteral("^(notes|backup-)\\d*7\\.(txt|docx?)$"));
  RunFilter(State, Filter);
}
BENCHMARK(BM_RegularExpression)->Unit(benchmark::kMillisecond);

} // namespace
