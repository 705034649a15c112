#include "starter/core/StarterRunner.h"

#include "common/AesLib.h"
#include "common/ExtSysUtils.h"
#include "common/SafeWrite.h"
#include "common/StopSignals.h"
#include "common/WinExecute.h"
#include "platform/session/RunAs.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

// Every instance leads a process group of its own, so that a stop reaches
// whatever it started too.
constexpr std::uint32_t InstanceFlags = spNewProcessGroup;

} // namespace

TGroupRunner::TGroupRunner(TRunAsBackend& RunAs, QString KeldraPath, QString AIniPath, QString Title)
    : FRunAs(RunAs), FKeldraPath(std::move(KeldraPath)), FAIniPath(std::move(AIniPath)), FTitle(std::move(Title))
{
}

TGroupRunner::~TGroupRunner() = default;

bool TGroupRunner::NeedsPassword(const TTaskProperties& Group) const
{
  if (!Group.PwdPrompt && !Group.Pwd.isEmpty())
    return false;
  return FRunAs.NeedsPassword(Group.User);
}

QString TGroupRunner::PasswordPrompt(const TTaskProperties& Group)
{
  return FormatSafe(StarterText("Enter the password for user \"%s\"\r\nto start the the backups of group \"%s\""),
                    {Group.User, Group.Desc});
}

void TGroupRunner::Report(const QString& Text, bool Interactive, TStarterUi& Ui)
{
  if (Interactive) {
    Ui.ShowError(Text);
  } else {
    LogList << ErrorLine(Text);
    ++ErrCount;
  }
}

TProcessHandle TGroupRunner::StartInstance(const QString& Account, const QString& Password,
                                           const QStringList& Arguments)
{
  TProcessHandle Handle = FRunAs.Start(Account, Password, FKeldraPath, Arguments, QString(), InstanceFlags);
  FLive->push_back(Handle.Pid());
  return Handle;
}

struct TGroupRunner::TRunning
{
  int Entry;
  TProcessHandle Handle;
};

TRunResult TGroupRunner::RunMainProgramAs(const QString& Account, const QString& Password,
                                          const QStringList& Arguments)
{
  if (StopRequested())
    return StartFailure(StopText());
  std::vector<TRunning> Running;
  try {
    Running.push_back({-1, StartInstance(Account, Password, Arguments)});
  } catch (const EProcessError& Error) {
    return StartFailure(Error.Message());
  }
  TRunResult Result;
  WaitForInstances(Running,
                   [&Result](const TRunning&, std::uint32_t Wait) { Result = RunResultOfWait(Wait); });
  return Result;
}

bool TGroupRunner::RunGroup(const TTaskProperties& Group, bool Interactive, TStarterUi& Ui, const QString* Password)
{
  if (Group.Tasks.empty()) {
    Report(StarterText("No backup tasks specified!"), Interactive, Ui);
    return true;
  }
  // A task file that is not there (its drive not mounted) is the group's
  // error; the others run.
  TTaskProperties Present = Group;
  bool Missing = false;
  for (TTaskEntry& Entry : Present.Tasks) {
    if (!Entry.Checked)
      continue;
    const QFileInfo Info(Entry.Path);
    if (Info.isFile())
      continue;
    // A FIFO or a device would keep the main program waiting: it is named
    // for what it is.
    Report(FormatSafe(Info.exists() ? StarterText("Backup task file is not a regular file: %s")
                                    : StarterText("Backup task file not found: %s"),
                      {Entry.Path}),
           Interactive, Ui);
    Entry.Checked = false;
    Missing = true;
  }
  if (Missing && std::none_of(Present.Tasks.begin(), Present.Tasks.end(),
                              [](const TTaskEntry& Entry) { return Entry.Checked; }))
    return true;
  QString Pwd;
  if (Password) {
    Pwd = *Password;
  } else if (!Group.PwdPrompt && !Group.Pwd.isEmpty()) {
    Pwd = Group.Pwd;
  } else if (FRunAs.NeedsPassword(Group.User)) {
    if (!Ui.QueryPassword(FTitle, PasswordPrompt(Group), Pwd))
      return false;
  }
  if (Present.ParProc)
    RunParallel(Present, Pwd, Interactive, Ui);
  else
    RunSequential(Present, Pwd, Interactive, Ui);
  Wipe(Pwd);
  return true;
}

void TGroupRunner::RunSequential(const TTaskProperties& Group, const QString& Password, bool Interactive,
                                 TStarterUi& Ui)
{
  const TMainProgramStart Start = SequentialStart(Group, FAIniPath);
  for (const TTaskEntry& Entry : Group.Tasks)
    if (Entry.Checked)
      LogList << TaskLine(Entry.Path);
  const TRunResult Result = RunMainProgramAs(Group.User, Password, Start.Arguments);
  // The main program's own error window has shown error 4 already where
  // its status window waits for the user; the user's Stop is said once by
  // the window.
  if (Result.Code != 0 && !(Interactive && Result.Code == 4 && Group.Status >= 2) &&
      !(Interactive && StopRequested()))
    Report(Result.Message, Interactive, Ui);
}

void TGroupRunner::RunParallel(const TTaskProperties& Group, const QString& Password, bool Interactive,
                               TStarterUi& Ui)
{
  const std::vector<TMainProgramStart> Starts = ParallelStarts(Group, FAIniPath, MaxParallel);
  for (const TMainProgramStart& Start : Starts)
    LogList << TaskLine(Group.Tasks[std::size_t(Start.Entry)].Path);
  // At most MaxParallel at once; each end makes room for the next.
  std::vector<TRunning> Running;
  std::size_t Next = 0;
  const auto StartMore = [&] {
    while (Next < Starts.size() && !StopRequested() &&
           std::count_if(Running.begin(), Running.end(),
                         [](const TRunning& Instance) { return Instance.Handle.IsValid(); }) <
               std::max(MaxParallel, 1)) {
      const TMainProgramStart& Start = Starts[Next++];
      try {
        Running.push_back({Start.Entry, StartInstance(Group.User, Password, Start.Arguments)});
      } catch (const EProcessError& Error) {
        Report(StartFailure(Error.Message()).Message, Interactive, Ui);
      }
      QCoreApplication::processEvents();
    }
  };
  StartMore();
  WaitForInstances(
      Running,
      [&](const TRunning& Instance, std::uint32_t Wait) {
        TRunResult Result = RunResultOfWait(Wait);
        Result.Message +=
            u" - "_s + StarterText("Backup task") + u": "_s + Group.Tasks[std::size_t(Instance.Entry)].Path;
        if (Result.Code > 0 && !(Interactive && Result.Code == 4 && Group.Status >= 2) &&
            !(Interactive && StopRequested()))
          Report(Result.Message, Interactive, Ui);
      },
      StartMore);
}

int TGroupRunner::DefaultMaxParallel()
{
  return std::max(QThread::idealThreadCount(), 1);
}

void TGroupRunner::WaitForInstances(std::vector<TRunning>& Running,
                                    const std::function<void(const TRunning&, std::uint32_t)>& Ended,
                                    const std::function<void()>& Refill)
{
  // Each sweep looks at every instance once; the loop between sweeps keeps
  // the windows alive.
  const auto Sweep = [&] {
    for (std::size_t Index = 0; Index < Running.size(); ++Index) {
      TRunning& Instance = Running[Index];
      if (!Instance.Handle.IsValid())
        continue;
      const pid_t Pid = Instance.Handle.Pid();
      const std::uint32_t Wait = WaitForProcessExit(Instance.Handle, 1, false);
      if (Wait == WaitTimeout)
        continue;
      std::erase(*FLive, Pid);
      Ended(Running[Index], Wait);
    }
    if (Refill)
      Refill();
    return std::any_of(Running.begin(), Running.end(),
                       [](const TRunning& Instance) { return Instance.Handle.IsValid(); });
  };
  if (!Sweep())
    return;
  if (!QCoreApplication::instance()) {
    while (Sweep())
      std::this_thread::sleep_for(std::chrono::milliseconds(PollIntervalMs));
    return;
  }
  QEventLoop Loop;
  QTimer Timer;
  QObject::connect(&Timer, &QTimer::timeout, &Loop, [&] {
    if (Sweep())
      return;
    Timer.stop();
    Loop.quit();
    // A dialog opened meanwhile keeps this loop from returning until it
    // closes: whoever opened it learns now that the wait is over.
    if (OnInstancesEnded)
      OnInstancesEnded();
  });
  Timer.start(PollIntervalMs);
  Loop.exec();
  // A loop told to quit by the application leaves instances behind: they
  // are waited for without events.
  while (Sweep())
    std::this_thread::sleep_for(std::chrono::milliseconds(PollIntervalMs));
}

void TGroupRunner::RequestStop(int Signal)
{
  if (!FStopped)
    FStopSignal = Signal;
  FStopped = true;
  for (const pid_t Pid : *FLive)
    SignalProcessGroup(Pid, SIGTERM);
  // The timer may outlive the runner (a window closed meanwhile): it holds
  // the list of the instances, not the runner.
  if (!FLive->empty() && QCoreApplication::instance())
    QTimer::singleShot(10000, QCoreApplication::instance(),
                       [Live = FLive, Asked = *FLive] { KillRemaining(*Live, Asked); });
}

void TGroupRunner::KillRemaining(const std::vector<pid_t>& Live, const std::vector<pid_t>& Asked)
{
  // Only those that were asked: a run started since has instances of its own.
  for (const pid_t Pid : Asked)
    if (std::find(Live.begin(), Live.end(), Pid) != Live.end())
      SignalProcessGroup(Pid, SIGKILL);
}

void TGroupRunner::ClearStop()
{
  FStopped = false;
  FStopSignal = 0;
}

QString TGroupRunner::StopText() const
{
  if (FStopSignal == 0)
    return StarterText("Terminated by user");
  return FormatSafe(StarterText("Stopped by signal %s"), {SignalName(FStopSignal)});
}

int AppendRunLog(const QString& FileName, const QStringList& Lines, int RetryMs, bool Last)
{
  TLogFile Log;
  int Error = 0;
  for (int Attempt = 0; Attempt < 2; ++Attempt) {
    Error = Log.Open(FileName, {});
    // A link or what is no regular file stays what it is: no second try.
    if (Error == 0 || IsRefusedLog(Error))
      break;
    if (RetryMs > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(RetryMs));
  }
  if (Error != 0)
    return Error;
  Error = Log.Append(Last ? Lines + QStringList{QString()} : Lines);
  const int Closed = Log.Close();
  return Error != 0 ? Error : Closed;
}
