/*
 * Implements the registered task, the open folder and the scheduler over one shared TTaskService.
 * TWinTaskScheduler::Refresh looks the folder up in the service's store and opens a
 * TWinTaskFolder. That folder lists the folder's tasks and sub-folders, and each listed task
 * becomes a TWinRegisteredTask holding the definition read at listing time; its state, times and
 * status are read from the store at each call. A change (enable, run, delete, register) goes to
 * the service, is usually followed by RequestResync, and makes the folder read its lists again,
 * which destroys earlier items. Registered-task requests raise ETaskSchedError through
 * RaiseIfRefused; folder requests record the code and message through Failed and return -1 or
 * false.
 */
#include "scheduling/WinTaskScheduler.h"

#include "common/Translate.h"
#include "common/WinApiUtils.h"
#include "base/power/TPowerBackend.h"
#include "platform/tasksched/TaskService.h"
#include "scheduling/TaskTime.h"

#include <cerrno>

namespace {

using namespace Qt::StringLiterals;

// The index of the first item of Items whose NameOf is the same task or
// folder name as Name; -1 for none.
template <class TItem, class TNameOf>
int IndexOfName(const std::vector<std::unique_ptr<TItem>>& Items, const QString& Name, TNameOf NameOf)
{
  // A linear scan where the first match wins, so among names SameTaskName treats as equal the
  // earliest listed one is found.
  for (std::size_t I = 0; I < Items.size(); ++I)
    if (SameTaskName(NameOf(*Items[I]), Name))
      return int(I);
  return -1;
}

// Raises ETaskSchedError when the service refused a request.
void RaiseIfRefused(const TTaskResult& Result)
{
  // Result.Error becomes the exception's errno code and Result.ErrorText its message.
  if (!Result.Ok())
    throw ETaskSchedError(Result.Error, Result.ErrorText);
}

} // namespace

QString TaskStatusText(TWinTaskStatus Status)
{
  // Indexed by the TWinTaskStatus value, so this order must match the enum, tsUnknown (0) to
  // tsDisabled (4); UnitsText translates at each call.
  static const char* const Texts[] = {TextId("Unknown"), TextId("Ready"), TextId("Queued"), TextId("Running"),
                                      TextId("Disabled")};
  return UnitsText(Texts[Status]);
}

// --- Registered task ---

TWinRegisteredTask::TWinRegisteredTask(std::shared_ptr<TTaskService> Service, QString TaskPath,
                                       TTaskDefinition Definition)
    : FService(Service), FPath(std::move(TaskPath)), FId(TaskIdOf(FPath)),
      FTask(std::move(Definition), Service)
{
  // Only the last path component is kept, as FTaskName; the folder part is dropped.
  QString Folder;
  SplitTaskPath(FPath, Folder, FTaskName);
}

bool TWinRegisteredTask::ReadStored(TTaskDefinition& Task) const
{
  // The stored file is read anew at each call, so a task removed meanwhile fails here and the
  // callers fall back to their defaults.
  return FService->Store().ReadTask(FPath, Task).Ok();
}

TTaskState TWinRegisteredTask::State() const
{
  return FService->Store().ReadState(FId);
}

bool TWinRegisteredTask::Enabled() const
{
  TTaskDefinition Task;
  // A task whose file cannot be read reads as disabled.
  return ReadStored(Task) && Task.Enabled;
}

void TWinRegisteredTask::SetEnabled(bool Value)
{
  RaiseIfRefused(FService->SetTaskEnabled(FPath, Value));
  // Reached only after the service accepted the change, since RaiseIfRefused throws first.
  FService->RequestResync();
}

std::int32_t TWinRegisteredTask::LastResult() const
{
  return State().LastResult;
}

TDateTime TWinRegisteredTask::LastRunTime() const
{
  return WallTimeOf(State().LastRunTime, FService->TimeZone());
}

TDateTime TWinRegisteredTask::NextRunTime() const
{
  TTaskDefinition Task;
  // Computed from the stored definition, not from FTask, so edits to Definition() that are not
  // registered do not change it; 0 when the file cannot be read.
  return ReadStored(Task) ? WallTimeOf(FService->NextRun(Task).Time, FService->TimeZone()) : 0;
}

std::int32_t TWinRegisteredTask::NumberOfMissedRuns() const
{
  return State().MissedRuns;
}

QString TWinRegisteredTask::Path() const
{
  return DequoteText(FPath);
}

TWinTaskStatus TWinRegisteredTask::Status() const
{
  TTaskDefinition Task;
  if (!ReadStored(Task))
    return tsUnknown;
  // Checked before Enabled, so a disabled task whose run still holds the lock reads tsRunning.
  if (FService->Store().IsRunning(FId))
    return tsRunning;
  return Task.Enabled ? tsReady : tsDisabled;
}

QString TWinRegisteredTask::Xml() const
{
  TTaskDefinition Task;
  // Re-serialized from the parsed stored definition; empty when the file cannot be read.
  return ReadStored(Task) ? QString::fromUtf8(WriteTaskXml(Task)) : QString();
}

void TWinRegisteredTask::Run()
{
  RaiseIfRefused(FService->RunTask(FPath));
}

void TWinRegisteredTask::Stop()
{
  RaiseIfRefused(FService->StopTask(FPath));
}

// --- Folder ---

TWinTaskFolder::TWinTaskFolder(std::shared_ptr<TTaskService> Service, QString FolderPath)
    : FService(std::move(Service)), FPath(std::move(FolderPath))
{
}

void TWinTaskFolder::ClearError()
{
  // All four are cleared together, so Notice and LingerRefusal describe only the latest request.
  FErrorCode = 0;
  FErrMsg.clear();
  FNotice.clear();
  FLingerRefusal.clear();
}

bool TWinTaskFolder::Failed(const TTaskResult& Result)
{
  // Success leaves any earlier error in place; the public requests call ClearError first.
  if (Result.Ok())
    return false;
  FErrorCode = Result.Error;
  FErrMsg = Result.ErrorText;
  return true;
}

int TWinTaskFolder::Refresh()
{
  QStringList Tasks, Folders;
  // On a listing failure the old lists stay as they were and only the code is returned.
  if (Failed(FService->Store().ListFolder(FPath, Tasks, Folders)))
    return FErrorCode;
  // Rebuilt from scratch: every task object handed out before is destroyed here.
  FTasks.clear();
  for (const QString& Name : Tasks) {
    const QString TaskPath = JoinTaskPath(FPath, Name);
    TTaskDefinition Task;
    // A file that is no task definition is passed over, as are hidden tasks.
    if (!FService->Store().ReadTask(TaskPath, Task).Ok() || Task.Hidden)
      continue;
    FTasks.push_back(std::make_unique<TWinRegisteredTask>(FService, TaskPath, std::move(Task)));
    // The index is the position just pushed, so skipped files leave no gap: the second task that
    // is kept gets 1.
    FTasks.back()->SetTaskIndex(TaskCount() - 1);
  }
  FFolders.clear();
  for (const QString& Name : Folders)
    FFolders.push_back(std::make_unique<TWinTaskSubFolder>(Name, JoinTaskPath(FPath, Name)));
  FErrorCode = 0;
  return 0;
}

int TWinTaskFolder::IndexOfTask(const QString& TaskName) const
{
  return IndexOfName(FTasks, TaskName, [](const TWinRegisteredTask& Task) { return Task.TaskName(); });
}

int TWinTaskFolder::IndexOfFolder(const QString& FolderName) const
{
  return IndexOfName(FFolders, FolderName, [](const TWinTaskSubFolder& Folder) { return Folder.Name(); });
}

int TWinTaskFolder::CreateFolder(const QString& AName)
{
  ClearError();
  if (Failed(FService->Store().CreateFolder(JoinTaskPath(FPath, AName))))
    return -1;
  // The index is looked up after the lists were read again; -1 when that reading fails or the name
  // is not listed.
  return Refresh() == 0 ? IndexOfFolder(AName) : -1;
}

bool TWinTaskFolder::DeleteFolder(const QString& AName)
{
  ClearError();
  if (Failed(FService->Store().DeleteFolder(JoinTaskPath(FPath, AName))))
    return false;
  return Refresh() == 0;
}

bool TWinTaskFolder::DeleteTask(const QString& TaskName)
{
  ClearError();
  if (Failed(FService->DeleteTask(JoinTaskPath(FPath, TaskName))))
    return false;
  // A resync is asked for only after a successful delete.
  FService->RequestResync();
  return Refresh() == 0;
}

int TWinTaskFolder::RegisterTask(const QString& TaskName, const TWinTask& Task, const QString& Username,
                                 const QString& /*Password*/)
{
  ClearError();
  // Works on a copy, so the user id and logon fallback below never change the caller's Task.
  TTaskDefinition Definition = Task.Definition();
  const TLogonType Logon = Task.LogonType();
  // An interactive-token task ignores Username: with ltToken and any name, no user check is made
  // and UserId stays as in the definition.
  const QString User = Logon == ltToken ? QString() : Username;
  if (!User.isEmpty()) {
    // An empty User skips the check and keeps the definition's UserId.
    if (!IsOwnUser(User)) {
      // Records EPERM and the message; the return value is not needed.
      Failed(
          {EPERM, FormatSafe(UnitsText("Scheduled tasks run as the user who registers them, not as \"%s\""),
                             {User})});
      return -1;
    }
    Definition.UserId = User;
  }
  // The name is checked after the user, so a foreign user reports EPERM even when the name is also
  // invalid.
  if (Failed(CheckTaskName(TaskName)))
    return -1;
  // A task that runs while its user is logged off needs the user's service
  // manager from the boot on; where the system does not grant that, the task
  // runs while the user is logged on, and the caller is told.
  if (RunsWhileLoggedOff(Definition.LogonType)) {
    // Only logon types for which RunsWhileLoggedOff holds ask to linger, with a new backend for
    // each registration.
    const TPowerResult Linger = CreatePowerBackend()->EnableLinger();
    if (!Linger.Ok) {
      // The fallback changes only the copy; the registration goes on and may succeed, with Notice
      // set.
      Definition.LogonType = ltnInteractiveToken;
      FLingerRefusal = Linger.ErrorText;
      FNotice = FormatSafe(UnitsText("The task cannot run while you are logged off on this system (%s). It "
                                     "runs while you are logged on."),
                           {Linger.ErrorText});
    }
  }
  const TTaskResult Result = FService->RegisterTask(JoinTaskPath(FPath, TaskName), Definition);
  // The lists are read again even when the service refused, and Result is checked afterwards so
  // its error is the one recorded.
  Refresh();
  if (Failed(Result))
    return -1;
  FService->RequestResync();
  // Gives -1 for a task that was stored but is hidden, since Refresh passes over hidden tasks.
  return IndexOfTask(TaskName);
}

QString TWinTaskFolder::FolderName() const
{
  QString Parent, Name;
  SplitTaskPath(FPath, Parent, Name);
  return Name;
}

// --- Scheduler ---

TWinTaskScheduler::TWinTaskScheduler(std::shared_ptr<TTaskService> Service)
    : FService(Service ? std::move(Service) : std::make_shared<TTaskService>()), FFolder(u"\\"_s)
{
}

TWinTaskScheduler::~TWinTaskScheduler() = default;

int TWinTaskScheduler::Refresh()
{
  // The old folder is dropped first, so TaskFolder stays null when the folder is not found
  // (ENOENT).
  FTaskFolder.reset();
  const QString Folder = FService->Store().FindFolder(FFolder);
  if (Folder.isEmpty())
    return ENOENT;
  auto Opened = std::make_unique<TWinTaskFolder>(FService, Folder);
  const int Result = Opened->Refresh();
  // The folder is kept even when its own Refresh failed; only the returned code tells of that.
  FTaskFolder = std::move(Opened);
  return Result;
}

void TWinTaskScheduler::SetPath(const QString& Value)
{
  FFolder = Value;
  Refresh();
}

std::unique_ptr<TWinTask> TWinTaskScheduler::NewTask()
{
  auto Task = std::make_unique<TWinTask>(TTaskDefinition(), FService);
  // The definition starts from its defaults; only the compatibility is raised to the system's.
  Task->Settings().SetCompatibility(SystemTaskCompatibility());
  return Task;
}

bool TWinTaskScheduler::IsRunning() const
{
  return FService->Units().IsAvailable();
}

QString TWinTaskScheduler::Notice() const
{
  return FService->Notice();
}

int CreateTaskScheduler(std::unique_ptr<TWinTaskScheduler>& Scheduler)
{
  Scheduler = std::make_unique<TWinTaskScheduler>();
  // Scheduler is set before Init, so the caller holds the object even when opening the folder
  // fails.
  return Scheduler->Init();
}
