/*
 * Keeps each stored task's service and timer units in step with its definition: a change goes to
 * the store first, and then UpdateUnits or RemoveUnits rewrites or deletes the unit files in the
 * unit folder and has the manager reload and start them. Runs on demand and resynchronisations are
 * handed to the runner program, which is either waited for (RunTask) or started detached
 * (RequestResync without a manager). When the manager is unavailable, the unit methods return
 * success without touching any file, so the store alone carries the tasks. Results pair an errno
 * value with a text, and in the methods that go on after a failed step, the first failure is the
 * one returned.
 */
#include "platform/tasksched/TaskService.h"

#include "common/ExtSysUtils.h"
#include "common/KeldraUtils.h"
#include "common/SafeWrite.h"
#include "common/Translate.h"
#include "common/WinExecute.h"
#include "platform/tasksched/TaskUnits.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

// The runner hands a run on demand over and ends; it never needs long.
constexpr int RunnerTimeoutMs = 60000;

// Pairs the errno with its system text and the file name: ENOENT and "/u/x.timer" give the
// system's text for ENOENT followed by ": /u/x.timer".
TTaskResult FileFailure(int Error, const QString& FileName)
{
  return {Error, SystemErrorText(Error) + u": "_s + FileName};
}

} // namespace

// The manager is whatever CreateUnitManager gives, and it may be unavailable; every unit method
// checks IsAvailable before using it.
TTaskService::TTaskService()
    : TTaskService(TTaskStore(), CreateUnitManager(), DefaultTaskRunner(), UserUnitFolder())
{
}

TTaskService::TTaskService(TTaskStore Store, std::unique_ptr<TUnitManager> Units, QString Runner,
                           QString UnitFolder)
    : FStore(std::move(Store)), FUnits(std::move(Units)), FRunner(std::move(Runner)),
      FUnitFolder(std::move(UnitFolder))
{
}

QString TTaskService::Notice() const
{
  return FUnits->IsAvailable() ? QString() : NoUnitManagerText();
}

TNextRun TTaskService::NextRun(const TTaskDefinition& Task) const
{
  // Uses the service's own clock and zone, so SetClock and SetTimeZone steer every due time that
  // the timer units receive.
  return NextTaskRun(Task, TimeZone(), Now());
}

TTaskResult TTaskService::RegisterTask(const QString& TaskPath, const TTaskDefinition& Task)
{
  // The store is written first, so a unit failure afterwards leaves the new definition stored; the
  // returned text then says that the timer could not be set, while the errno stays that of the
  // unit step.
  TTaskResult Result = FStore.WriteTask(TaskPath, Task);
  if (!Result.Ok())
    return Result;
  Result = UpdateUnits(TaskPath);
  if (!Result.Ok())
    Result.ErrorText =
        FormatSafe(UnitsText("The task was saved, but its timer could not be set: %s"), {Result.ErrorText});
  return Result;
}

TTaskResult TTaskService::DeleteTask(const QString& TaskPath)
{
  // A task the store cannot find still goes to the store's DeleteTask, only for its not-found
  // result. Units are removed only for a task that exists, and the task file is kept when removing
  // them fails.
  if (FStore.FindTask(TaskPath).isEmpty())
    return FStore.DeleteTask(TaskPath); // the store's "does not exist"
  const TTaskResult Result = RemoveUnits(TaskIdOf(TaskPath));
  return Result.Ok() ? FStore.DeleteTask(TaskPath) : Result;
}

TTaskResult TTaskService::SetTaskEnabled(const QString& TaskPath, bool Enabled)
{
  TTaskDefinition Task;
  // The whole definition is read and written back so that every other setting is kept; FindTask
  // supplies the stored spelling of the path, so the file keeps the case it was saved with.
  TTaskResult Result = FStore.ReadTask(TaskPath, Task);
  if (!Result.Ok())
    return Result;
  Task.Enabled = Enabled;
  Result = FStore.WriteTask(FStore.FindTask(TaskPath), Task);
  return Result.Ok() ? UpdateUnits(TaskPath) : Result;
}

TTaskResult TTaskService::RunTask(const QString& TaskPath)
{
  if (FStore.FindTask(TaskPath).isEmpty()) {
    TTaskDefinition Ignored;
    // ReadTask is called only to produce the store's not-found result for the path.
    return FStore.ReadTask(TaskPath, Ignored);
  }
  // A relative name would be looked for in whatever folder this program was
  // started from.
  const QString CannotStart = FormatSafe(UnitsText("The task runner \"%s\" cannot be started"), {FRunner});
  if (!FRunner.startsWith(u'/'))
    return {ENOENT, CannotStart};
  // The runner only hands the run on, so it ends at once.
  QProcess Runner;
  // Standard input and output go to the null device; only standard error is read, and only for the
  // text of a refusal.
  Runner.setStandardInputFile(QProcess::nullDevice());
  Runner.setStandardOutputFile(QProcess::nullDevice());
  Runner.start(FRunner, {u"--demand"_s, TaskIdOf(TaskPath)});
  if (!Runner.waitForStarted(RunnerTimeoutMs))
    return {ENOENT, CannotStart + u": "_s + Runner.errorString()};
  // A runner that has not ended within the time is killed and reaped before ETIMEDOUT is returned.
  if (!Runner.waitForFinished(RunnerTimeoutMs)) {
    Runner.kill();
    Runner.waitForFinished();
    return {ETIMEDOUT, CannotStart + u": "_s + SystemErrorText(ETIMEDOUT)};
  }
  if (Runner.exitStatus() == QProcess::NormalExit && Runner.exitCode() == 0)
    return {};
  const QString Output = QString::fromUtf8(Runner.readAllStandardError()).trimmed();
  // A crash or signal gives EIO, rxTaskNotFound gives ENOENT, rxDemandRefused gives EPERM, and any
  // other nonzero code (rxStartFailed among them) gives EIO; whatever the runner wrote to standard
  // error becomes the text.
  const int Code = Runner.exitStatus() != QProcess::NormalExit ? EIO
                   : Runner.exitCode() == rxTaskNotFound       ? ENOENT
                   : Runner.exitCode() == rxDemandRefused      ? EPERM
                                                               : EIO;
  return {Code, Output.isEmpty() ? CannotStart : Output};
}

TTaskResult TTaskService::StopTask(const QString& TaskPath)
{
  const QString Id = TaskIdOf(TaskPath);
  TTaskResult Result;
  // Without a manager there is no service unit to stop, so Result stays success and only the
  // signal below can end the run.
  if (FUnits->IsAvailable())
    Result = FUnits->StopService(TaskServiceUnit(Id));
  // The recorded runner is only trusted while its run lock is held, so a
  // process that took over a stale number is never signalled.
  const TTaskState State = FStore.ReadState(Id);
  if (!FStore.IsRunning(Id) || State.RunnerPid <= 0)
    return Result;
  // A runner that has already gone (ESRCH) is not a failure, and a failed service stop is reported
  // in preference to a failed signal.
  if (::kill(pid_t(State.RunnerPid), SIGTERM) != 0 && errno != ESRCH && Result.Ok())
    return {errno, SystemErrorText(errno)};
  return Result;
}

TTaskResult TTaskService::WriteUnit(const QString& Unit, const QString& Text)
{
  // The unit folder is created on demand; if errno is zero after a failure, ENOTDIR stands for it.
  if (!CreateSettingsFolder(FUnitFolder))
    return FileFailure(errno ? errno : ENOTDIR, FUnitFolder);
  const QString FileName = FUnitFolder + u'/' + Unit;
  // SaveFileSafely returns zero or an errno value; units get mode 0600.
  if (const int Error = SaveFileSafely(FileName, Text.toUtf8(), 0600))
    return FileFailure(Error, FileName);
  return {};
}

TTaskResult TTaskService::UpdateUnit(const QString& Unit, const QString& Text, bool& Changed)
{
  QFile Existing(FUnitFolder + u'/' + Unit);
  // A file that already holds Text byte for byte is left alone and Changed is not touched, so one
  // flag passed through several calls tells whether any of them wrote. A file that cannot be
  // opened counts as different.
  if (Existing.open(QIODevice::ReadOnly) && Existing.readAll() == Text.toUtf8())
    return {};
  Changed = true;
  return WriteUnit(Unit, Text);
}

TTaskResult TTaskService::InstallResyncUnits()
{
  if (!FUnits->IsAvailable())
    return {};
  const QString Service = ResyncServiceUnitText(FRunner);
  // An empty text means the runner cannot be put into a unit; this fails with EINVAL before any
  // file is written.
  if (Service.isEmpty())
    return {EINVAL, FormatSafe(UnitsText("The task runner \"%s\" cannot be started"), {FRunner})};
  bool Changed = false;
  TTaskResult Result = UpdateUnit(ResyncServiceUnit(), Service, Changed);
  if (Result.Ok())
    Result = UpdateUnit(ResyncTimerUnit(), ResyncTimerUnitText(), Changed);
  // The reload, enable and start happen only when a unit file was rewritten, so repeated calls
  // with nothing changed make no manager calls.
  if (!Result.Ok() || !Changed)
    return Result;
  Result = FUnits->Reload();
  if (Result.Ok())
    Result = FUnits->EnableUnit(ResyncServiceUnit());
  if (Result.Ok())
    Result = FUnits->StartTimer(ResyncTimerUnit());
  return Result;
}

TTaskResult TTaskService::RequestResync()
{
  if (FUnits->IsAvailable()) {
    const TTaskResult Result = InstallResyncUnits();
    return Result.Ok() ? FUnits->StartService(ResyncServiceUnit()) : Result;
  }
  // Without a manager, a relative runner is not started and a start that throws is swallowed; both
  // cases return success, so the change that asked does not fail.
  if (!FRunner.startsWith(u'/'))
    return {};
  try {
    StartProcess(FRunner, {u"--resync"_s}, QString(), spNewSession);
  } catch (const EProcessError&) {
    // Nothing that was asked for failed; the next resynchronisation follows
    // at the next log-in.
  }
  return {};
}

TTaskResult TTaskService::UpdateUnits(const QString& TaskPath)
{
  if (!FUnits->IsAvailable())
    return {};
  TTaskDefinition Task;
  TTaskResult Result = FStore.ReadTask(TaskPath, Task);
  if (!Result.Ok())
    return Result;
  const QString Id = TaskIdOf(TaskPath);
  const QString Service = ServiceUnitText(Id, FRunner);
  if (Service.isEmpty())
    return {EINVAL, FormatSafe(UnitsText("The task runner \"%s\" cannot be started"), {FRunner})};
  Result = WriteUnit(TaskServiceUnit(Id), Service);
  if (!Result.Ok())
    return Result;
  // The service unit is written even when nothing is due; the timer is then removed rather than
  // written, and that path skips the Reload and StartTimer below.
  const TNextRun Next = NextRun(Task);
  if (!Next.IsValid())
    return RemoveTimer(Id);
  // Reload must come before StartTimer so that the manager has read the new timer file when it
  // starts it.
  Result = WriteUnit(TaskTimerUnit(Id), TimerUnitText(Id, Next.Time, Next.RandomDelay));
  if (Result.Ok())
    Result = FUnits->Reload();
  if (Result.Ok())
    Result = FUnits->StartTimer(TaskTimerUnit(Id));
  return Result;
}

TTaskResult TTaskService::RemoveTimer(const QString& Id)
{
  const QString Timer = FUnitFolder + u'/' + TaskTimerUnit(Id);
  // With no timer file there is nothing to stop or reload, so the call succeeds at once.
  if (!QFileInfo::exists(Timer))
    return {};
  // The timer is stopped before its file is unlinked; an unlink that finds no file is not a
  // failure, and Reload runs in every case so the manager forgets the unit.
  TTaskResult Result = FUnits->StopTimer(TaskTimerUnit(Id));
  if (::unlink(QFile::encodeName(Timer).constData()) != 0 && errno != ENOENT && Result.Ok())
    Result = FileFailure(errno, Timer);
  const TTaskResult Reloaded = FUnits->Reload();
  return Result.Ok() ? Reloaded : Result;
}

TTaskResult TTaskService::RemoveUnits(const QString& Id)
{
  if (!FUnits->IsAvailable())
    return {};
  // The timer goes first; the service file is then unlinked, and a reload follows only when it was
  // really removed.
  TTaskResult Result = RemoveTimer(Id);
  const QString Service = FUnitFolder + u'/' + TaskServiceUnit(Id);
  if (::unlink(QFile::encodeName(Service).constData()) == 0) {
    const TTaskResult Reloaded = FUnits->Reload();
    if (Result.Ok())
      Result = Reloaded;
  } else if (errno != ENOENT && Result.Ok()) {
    Result = FileFailure(errno, Service);
  }
  return Result;
}
