#pragma once

#include "common/WinExecute.h"
#include "starter/core/StarterRules.h"
#include "starter/core/StarterSettings.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TRunAsBackend;

// How a group run reaches the person at the screen: the window's bridge
// answers with dialogs, the unattended run without a display answers every
// question with Cancel, tests from a script.
class TStarterUi
{
public:
  virtual ~TStarterUi() = default;

  // The password of an account, asked with Title and Prompt; false when
  // cancelled.
  virtual bool QueryPassword(const QString& Title, const QString& Prompt, QString& Password) = 0;
  // An error shown in a message box.
  virtual void ShowError(const QString& Text) = 0;
  // The action after an unattended run (the /prompt question): -1 when
  // cancelled, else the button (0 only backup, 1 standby, 2 hibernate, 3 log
  // off, 4 restart, 5 shut down) plus 256 when "Terminate all running
  // programs" was ticked.
  virtual int SelectAction(const QString& Text) = 0;
};

// Runs the groups through the main program, under each group's account, and
// keeps the run log and its error count. The waits for the main program run
// a local event loop, so windows stay responsive meanwhile; a stop asked for
// meanwhile (a signal) ends the instances it started.
class TGroupRunner
{
public:
  // KeldraPath is the main program, AIniPath the folder of an explicit
  // settings file (empty without one), Title the caption of password
  // prompts.
  TGroupRunner(TRunAsBackend& RunAs, QString KeldraPath, QString AIniPath, QString Title);
  ~TGroupRunner();

  TGroupRunner(const TGroupRunner&) = delete;
  TGroupRunner& operator=(const TGroupRunner&) = delete;

  // The run log and its error count, to which RunGroup adds.
  QStringList LogList;
  std::int32_t ErrCount = 0;

  // Whether a run of Group asks for its password: the group stores none or
  // wants it asked each time, and its account needs one.
  bool NeedsPassword(const TTaskProperties& Group) const;
  // The question for it.
  static QString PasswordPrompt(const TTaskProperties& Group);

  // Runs Group. Interactive: errors are shown through Ui; otherwise they
  // become log lines and are counted. A ticked task file that is not there
  // is such an error and is left out of the run; with none left nothing is
  // started. Password, when given, was asked before; otherwise it is asked
  // now when needed. False only when the password question was cancelled
  // (nothing was started then).
  bool RunGroup(const TTaskProperties& Group, bool Interactive, TStarterUi& Ui, const QString* Password = nullptr);

  // Starts the main program with Arguments as Account and waits for it.
  TRunResult RunMainProgramAs(const QString& Account, const QString& Password, const QStringList& Arguments);

  // Asks the instances that run to end (SIGTERM to each instance's process
  // group, SIGKILL ten seconds later) and starts no other; Signal is the
  // signal that asked, 0 for the user's Stop. Safe to call from the event
  // loop that a signal notifier runs in.
  void RequestStop(int Signal);
  bool StopRequested() const { return FStopped; }
  // The stop came from the user's Stop, not from a signal.
  bool StoppedByUser() const { return FStopped && FStopSignal == 0; }
  // Forgets a stop before the next run from the window.
  void ClearStop();
  // "Stopped by signal SIGTERM", or "Terminated by user" after the user's
  // Stop, translated.
  QString StopText() const;

  // Milliseconds between two looks at the instances; 100.
  int PollIntervalMs = 100;
  // Instances of a parallel group that run at once: one per processor; the
  // others start as those end.
  int MaxParallel = DefaultMaxParallel();
  static int DefaultMaxParallel();
  // Called when the instances waited for have all ended, at once, also
  // while a dialog opened meanwhile holds the wait's event loop (the wait
  // ends only after that dialog).
  std::function<void()> OnInstancesEnded;

private:
  struct TRunning;
  // Waits for Running until each instance has ended, handing each end with
  // its wait result to Ended: in a local event loop, or polling where there
  // is no application.
  // Refill, when given, runs after each look and may add instances.
  void WaitForInstances(std::vector<TRunning>& Running,
                        const std::function<void(const TRunning&, std::uint32_t)>& Ended,
                        const std::function<void()>& Refill = {});
  void Report(const QString& Text, bool Interactive, TStarterUi& Ui);
  TProcessHandle StartInstance(const QString& Account, const QString& Password, const QStringList& Arguments);
  void RunParallel(const TTaskProperties& Group, const QString& Password, bool Interactive, TStarterUi& Ui);
  void RunSequential(const TTaskProperties& Group, const QString& Password, bool Interactive, TStarterUi& Ui);
  // SIGKILL to each of Asked that is still among Live.
  static void KillRemaining(const std::vector<pid_t>& Live, const std::vector<pid_t>& Asked);

  TRunAsBackend& FRunAs;
  QString FKeldraPath;
  QString FAIniPath;
  QString FTitle;
  // The instances being waited for; shared with the timer of a stop, which
  // may outlive the runner.
  std::shared_ptr<std::vector<pid_t>> FLive = std::make_shared<std::vector<pid_t>>();
  bool FStopped = false;
  int FStopSignal = 0;
};

// Appends Lines to the run log FileName (a TLogFile: UTF-8, CR LF, one
// block), and with Last one empty line that ends the run's lines, creating
// the log when missing. When it cannot be opened, waits RetryMs and tries
// once more, and after a second failure waits RetryMs again; a refused path
// (IsRefusedLog) is not tried again. 0 or the errno.
[[nodiscard]] int AppendRunLog(const QString& FileName, const QStringList& Lines, int RetryMs = 2000,
                               bool Last = true);
