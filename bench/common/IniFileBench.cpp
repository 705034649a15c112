// Load and lookup of a settings file of 10,000 keys (100 sections of 100
// keys), the size of the largest task files; run with the "bench" preset.

#include "common/IniFileUtils.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int Sections = 100;
constexpr int KeysPerSection = 100;

QString SectionName(int S)
{
  return QStringLiteral("Section%1").arg(S, 3, 10, QLatin1Char('0'));
}

QString KeyName(int K)
{
  return QStringLiteral("Key%1").arg(K, 3, 10, QLatin1Char('0'));
}

// A UTF-16LE settings file of 10,000 keys, written once.
const QString& BenchFile()
{
  static QTemporaryDir Dir;
  static const QString Name = [] {
    const QString File = Dir.filePath(QStringLiteral("bench.ini"));
    auto Ini = TUnicodeIniFile::CreateForWrite(File, true);
    for (int S = 0; S < Sections; ++S)
      for (int K = 0; K < KeysPerSection; ++K)
        Ini.WriteString(SectionName(S), KeyName(K),
                        QStringLiteral("C:/Users/someone/Documents/folder %1").arg(K));
    Ini.UpdateFile();
    return File;
  }();
  return Name;
}

void BM_IniLoad(benchmark::State& State)
{
  const QString& File = BenchFile();
  for (auto _ : State) {
    auto Ini = TUnicodeIniFile::CreateForRead(File);
    benchmark::DoNotOptimize(Ini.SectionExists(QStringLiteral("Section000")));
  }
}
BENCHMARK(BM_IniLoad)->Unit(benchmark::kMillisecond);

void BM_IniLoadAndReadEveryKey(benchmark::State& State)
{
  const QString& File = BenchFile();
  QStringList SectionNames, KeyNames;
  for (int S = 0; S < Sections; ++S)
    SectionNames.append(SectionName(S));
  for (int K = 0; K < KeysPerSection; ++K)
    KeyNames.append(KeyName(K).toLower()); // found without regard to case
  for (auto _ : State) {
    auto Ini = TUnicodeIniFile::CreateForRead(File);
    qsizetype Total = 0;
    for (const QString& Section : SectionNames)
      for (const QString& Key : KeyNames)
        Total += Ini.ReadString(Section, Key, {}).size();
    benchmark::DoNotOptimize(Total);
  }
}
BENCHMARK(BM_IniLoadAndReadEveryKey)->Unit(benchmark::kMillisecond);

void BM_IniWriteAndSave(benchmark::State& State)
{
  QTemporaryDir Dir;
  const QString File = Dir.filePath(QStringLiteral("out.ini"));
  for (auto _ : State) {
    auto Ini = TUnicodeIniFile::CreateForWrite(File, true);
    for (int S = 0; S < Sections; ++S)
      for (int K = 0; K < KeysPerSection; ++K)
        Ini.WriteInteger(SectionName(S), KeyName(K), K);
    Ini.UpdateFile();
  }
}
BENCHMARK(BM_IniWriteAndSave)->Unit(benchmark::kMillisecond);

} // namespace
