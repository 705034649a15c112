#include "platform/tasksched/TaskService.h"

#include "common/ExtSysUtils.h"
#include "common/KeldraUtils.h"
#include "common/SafeWrite.h"
#include "common/Translate.h"
#include "common/WinExecute.h"
#include "platform/tasksched/TaskUnits.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

TTaskResult FileFailure(int Error, const QString& FileName)
{
  return {Error, SystemErrorText(Error) + u": "_s + FileName};
}

} // namespace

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
  return NextTaskRun(Task, TimeZone(), Now());
}

TTaskResult TTaskService::RegisterTask(const QString& TaskPath, const TTaskDefinition& Task)
{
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
  if (FStore.FindTask(TaskPath).isEmpty())
    return FStore.DeleteTask(TaskPath); // the store's "does not exist"
  const TTaskResult Result = RemoveUnits(TaskIdOf(TaskPath));
  return Result.Ok() ? FStore.DeleteTask(TaskPath) : Result;
}

TTaskResult TTaskService::SetTaskEnabled(const QString& TaskPath, bool Enabled)
{
  TTaskDefinition Task;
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
    return FStore.ReadTask(TaskPath, Ignored);
  }
  const QString Id = TaskIdOf(TaskPath);
  if (FUnits->IsAvailable()) {
    const TTaskResult Result = UpdateUnits(TaskPath);
    return Result.Ok() ? FUnits->StartService(TaskServiceUnit(Id)) : Result;
  }
  // A relative name would be looked for in whatever folder this program was
  // started from.
  if (!FRunner.startsWith(u'/'))
    return {ENOENT, FormatSafe(UnitsText("The task runner \"%s\" cannot be started"), {FRunner})};
  try {
    // The runner goes on by itself; its handle is dropped and it is reaped
    // when it ends.
    StartProcess(FRunner, {u"--task"_s, Id}, QString());
  } catch (const EProcessError& Error) {
    return {ENOENT, Error.Message() + u": "_s + FRunner};
  }
  return {};
}

TTaskResult TTaskService::StopTask(const QString& TaskPath)
{
  const QString Id = TaskIdOf(TaskPath);
  if (FUnits->IsAvailable())
    return FUnits->StopService(TaskServiceUnit(Id));
  // The recorded runner is only trusted while its run lock is held, so a
  // process that took over a stale number is never signalled.
  const TTaskState State = FStore.ReadState(Id);
  if (!FStore.IsRunning(Id) || State.RunnerPid <= 0)
    return {};
  if (::kill(pid_t(State.RunnerPid), SIGTERM) != 0 && errno != ESRCH)
    return {errno, SystemErrorText(errno)};
  return {};
}

TTaskResult TTaskService::WriteUnit(const QString& Unit, const QString& Text)
{
  if (!CreateSettingsFolder(FUnitFolder))
    return FileFailure(errno ? errno : ENOTDIR, FUnitFolder);
  const QString FileName = FUnitFolder + u'/' + Unit;
  if (const int Error = SaveFileSafely(FileName, Text.toUtf8(), 0600))
    return FileFailure(Error, FileName);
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
  const TNextRun Next = NextRun(Task);
  if (!Next.IsValid())
    return RemoveTimer(Id);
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
  if (!QFileInfo::exists(Timer))
    return {};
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
