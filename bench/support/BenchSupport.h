#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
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

// Size bytes in blocks of 1 MiB taking turns: text-like repetitions of Line,
// random bytes and zeros. The same Size and Line give the same bytes.
QByteArray MixedData(qsizetype Size, const char* Line);
