// What becomes of the files of a backup pass once its thread has ended:
// copied, pending again, or given up.

#include "watchdog/core/Watchdog.h"

#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "watchdog/core/BackupThread.h"
#include "watchdog/core/WatchdogRules.h"
#include "watchdog/core/WatchdogUi.h"

#include <QCoreApplication>
#include <QDateTime>

using namespace Qt::StringLiterals;

void TWatchdog::CollectFinished()
{
  bool Collected = false;
  for (int Index = 0; Index < Count(); ++Index) {
    TMonTask& Task = Monitor(Index);
    if (Task.BuThread && Task.BuThread->Done()) {
      Collect(Task, Index + 1);
      Collected = true;
    }
  }
  // What is pending now is what a start after a kill finds.
  if (Collected)
    FUi.SaveSettings();
}

void TWatchdog::Collect(TMonTask& Task, int Id)
{
  // Taken first: the queued calls below may collect finished threads too.
  const std::unique_ptr<TBackupThread> Thread = std::move(Task.BuThread);
  // The thread's lines are queued before it ends: they go first.
  QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
  const TGivenNames Given = Thread->GivenNames();
  for (auto It = Given.cbegin(); It != Given.cend(); ++It)
    Task.Given.insert(It.key(), It.value());
  for (const TFileResult& Result : Thread->Results())
    TakeResult(Task, Id, Thread->Job(), Result);
}

void TWatchdog::TakeResult(TMonTask& Task, int Id, const TBackupJob& Job, const TFileResult& Result)
{
  const QString& Name = Result.Name;
  const auto KnownOf = [&Job](const QString& Name) {
    const auto Found = Job.Known.constFind(Name);
    return Found == Job.Known.cend() ? nullptr : &*Found;
  };
  // A copy in place taken whole, or proved so since (foUnchanged), is a
  // version.
  if (Result.Outcome == foCopied || Result.Outcome == foUnchanged) {
    if (Result.TakenOpen)
      Task.TakenOpen.insert(Result.Target);
    else
      Task.TakenOpen.remove(Result.Target);
  }
  if (Job.GivenUp.contains(Name) && !Task.FileList.Contains(Name)) {
    TakeRetried(Task, Id, Result);
    return;
  }
  switch (Result.Outcome) {
  case foRetry:
    if (const int Attempts = ++Task.Failures[Name]; Attempts >= MaxCopyAttempts) {
      Task.Failures.remove(Name);
      AddLogLine(MonitorLogLine(DateTimeText(QDateTime::currentDateTime()), Id,
                                FormatSafe(WatchdogText("\"%s\" could not be copied in %d attempts; it is "
                                                        "tried again at every backup and at its next change"),
                                           {LogName(JoinPath(Task.Dir, Name)), Attempts})),
                 true);
      GiveUp(Task, Id, Name);
      if (Task.MonStatus == mtEnabled && !Task.FileList.Contains(Name))
        Task.GivenUp.insert(Name, Result.Error);
    } else
      KeepPending(Task, Name, KnownOf(Name));
    break;
  case foWriting:
    // Not an attempt: the file is fine, only not complete yet.
    KeepPending(Task, Name, &Result.Seen);
    break;
  case foBusy:
  case foCancelled:
    KeepPending(Task, Name, KnownOf(Name));
    break;
  case foFailed:
    Task.Failures.remove(Name);
    GiveUp(Task, Id, Name);
    break;
  case foCopied:
    Task.Failures.remove(Name);
    // Copied as it was while it was being written: it waits anew, until a
    // pass takes it whole or it proves that copy whole.
    if (Result.TakenOpen && Task.MonStatus == mtEnabled) {
      Task.Since.insert(Name, FSeconds);
      KeepPending(Task, Name, &Result.Seen);
      Task.AsIs.insert(Name, {Result.Target, Result.Seen.State});
    } else {
      Task.AsIs.remove(Name);
      Settled(Task, Name);
    }
    break;
  case foVanished:
  case foUnchanged:
    Task.Failures.remove(Name);
    Task.AsIs.remove(Name);
    Settled(Task, Name);
    break;
  }
}

void TWatchdog::TakeRetried(TMonTask& Task, int Id, const TFileResult& Result)
{
  // Given up before and tried again: it stays given up until it is copied
  // (or gone), a change making it pending meanwhile aside.
  const QString& Name = Result.Name;
  if (Result.Outcome == foCopied || Result.Outcome == foVanished || Result.Outcome == foUnchanged) {
    Task.GivenUp.remove(Name);
    FNotBackedUp.removeAll(NotBackedUpEntry(Task, Id, Name));
  } else if ((Result.Outcome == foRetry || Result.Outcome == foFailed) && Task.GivenUp.contains(Name))
    Task.GivenUp.insert(Name, Result.Error);
}

void TWatchdog::KeepPending(TMonTask& Task, const QString& Name, const TKnownState* State)
{
  if (Task.MonStatus != mtEnabled) {
    Settled(Task, Name);
    return;
  }
  // A change seen during the pass made it pending already, and knows more.
  if (!Task.Since.contains(Name))
    Task.Since.insert(Name, FSeconds);
  if (!Task.FileList.Add(Name) || !State)
    return;
  Task.Known.insert(Name, *State);
}

void TWatchdog::Settled(TMonTask& Task, const QString& Name)
{
  // Pending again since a change during the pass: it waits from now.
  if (Task.FileList.Contains(Name))
    Task.Since.insert(Name, FSeconds);
  else
    Task.Since.remove(Name);
}

void TWatchdog::GiveUp(TMonTask& Task, int Id, const QString& Name)
{
  const QString Entry = NotBackedUpEntry(Task, Id, Name);
  if (!FNotBackedUp.contains(Entry))
    FNotBackedUp.append(Entry);
  Settled(Task, Name);
}
