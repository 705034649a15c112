#pragma once

// What the restore timing programs share: a run's questions answered at
// once, without a screen, and a run timed.

#include "restore/core/RestoreRunner.h"

#include "bench/support/BenchSupport.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

// Answers every question of a run at once: a password question with
// Password, or Cancel when it is empty.
class TBenchUi : public TRestoreUi
{
public:
  explicit TBenchUi(QString APassword = QString()) : Password(std::move(APassword)) {}

  TPasswordAnswer AskPassword(const QString&, bool, QString& Pwd) override
  {
    if (Password.isEmpty())
      return paCancel;
    Pwd = Password;
    return paOk;
  }
  bool Confirm(const QString&) override { return true; }
  void ShowError(const QString& Text) override { std::fprintf(stderr, "%s\n", qPrintable(Text)); }
  void ShowPreview(const TRestorePreview&) override {}
  void ShowSummary(const TRestoreSummary& Summary) override
  {
    Errors = Summary.Errors;
    Restored = Summary.Restored;
  }
  void CurrentFile(const QString&) override {}
  void RestoredCount(const QString&) override {}
  void Status(const QString&, const QString&) override {}
  void LogLine(const QString&) override {}

  QString Password;
  int Errors = 0;
  int Restored = 0;
};

// Seconds that a run of Request takes with Settings, keeping no log lines of
// its own, as the window runs it; ends the benchmark when
// a file fails, or when Expected files (unless -1) were not all restored.
// RESTORE_BENCH_WORKERS=N gives the runner N workers (default 0: one per
// processor; 1: one file after another).
inline double TimeRestore(const TRestoreSettings& Settings, const TRestoreRequest& Request,
                          const QString& Password = QString(), int Expected = -1)
{
  TBenchUi Ui(Password);
  TRunControl Control;
  const int Workers = qEnvironmentVariableIntValue("RESTORE_BENCH_WORKERS");
  TRestoreRequest AsTheWindow = Request;
  AsTheWindow.KeepLog = false;
  const double Time = Seconds([&] {
    TRestoreRunner Runner(Settings, Ui, Control);
    Runner.SetFileWorkers(Workers);
    Runner.Run(AsTheWindow);
  });
  if (Ui.Errors != 0 || (Expected >= 0 && Ui.Restored != Expected)) {
    std::fprintf(stderr, "the runner restored %d files with %d errors\n", Ui.Restored, Ui.Errors);
    std::exit(1);
  }
  return Time;
}

// TimeRestore of the whole directory Source into Target, every container
// unpacked and every file replaced; the log goes to LogFile when given.
inline double TimeWholeDirectory(const QString& Source, const QString& Target,
                                 const QString& Password = QString(), int Expected = -1,
                                 const QString& LogFile = QString())
{
  TRestoreSettings Settings = DefaultRestoreSettings();
  Settings.Unpack = {true, true, true};
  Settings.Overwrite.Mode = omAlways;
  TRestoreRequest Request;
  Request.Kind = rkWholeDirectory;
  Request.Source = Source;
  Request.Target = Target;
  Request.LogFile = LogFile;
  return TimeRestore(Settings, Request, Password, Expected);
}
