#pragma once

#include "common/BuConsts.h"
#include "platform/tasksched/TaskStore.h"
#include "scheduling/WinTaskDefinition.h"

#include <QString>

#include <memory>
#include <vector>

class TTaskService;

// The connection to the scheduled tasks, their folders and the registered
// tasks. The tasks live in the task service (the store, the engine and the
// user's service manager, platform/tasksched/TaskService.h); these objects
// read and change them there.
//
// Error codes are errno values (0 = success), messages name the task or file
// and the reason. Reading a value of a registered task never raises: a task
// that went meanwhile reads as unknown, disabled and never run.

enum TWinTaskStatus
{
  tsUnknown,
  tsReady,
  tsQueued,
  tsRunning,
  tsDisabled
};

// "Unknown", "Ready", "Queued", "Running", "Disabled"; translated.
QString TaskStatusText(TWinTaskStatus Status);

// A sub-folder of an open folder.
class TWinTaskSubFolder
{
public:
  TWinTaskSubFolder(QString Name, QString Path) : FName(std::move(Name)), FPath(std::move(Path)) {}
  const QString& Name() const { return FName; }
  const QString& Path() const { return FPath; }

private:
  QString FName, FPath;
};

// A task registered in a folder. Its name and definition are read when it is
// listed; the other values are read from the service at each access.
class TWinRegisteredTask
{
public:
  TWinRegisteredTask(std::shared_ptr<TTaskService> Service, QString TaskPath, TTaskDefinition Definition);
  TWinRegisteredTask(const TWinRegisteredTask&) = delete;
  TWinRegisteredTask& operator=(const TWinRegisteredTask&) = delete;

  const QString& TaskName() const { return FTaskName; }
  int TaskIndex() const { return FIndex; }
  void SetTaskIndex(int Value) { FIndex = Value; }
  TWinTask& Definition() { return FTask; }

  bool Enabled() const;
  // Raises ETaskSchedError when the service refuses.
  void SetEnabled(bool Value);
  std::int32_t LastResult() const;
  // Wall-clock date-times of the service's zone; 0 when never run or nothing
  // is due.
  TDateTime LastRunTime() const;
  TDateTime NextRunTime() const;
  QString LastRunTimeAsString() const { return RunTimeText(LastRunTime()); }
  QString NextRunTimeAsString() const { return RunTimeText(NextRunTime()); }
  std::int32_t NumberOfMissedRuns() const;
  // The task's path ("\Folder\Name") without enclosing double quotes.
  QString Path() const;
  // tsRunning while a run holds the task's lock, else tsDisabled when it is
  // not enabled, else tsReady; tsUnknown when the task is gone.
  TWinTaskStatus Status() const;
  QString StatusAsString() const { return TaskStatusText(Status()); }
  // The stored task file text.
  QString Xml() const;

  // Rebuilds the definition's lists.
  void Refresh() { FTask.Refresh(); }
  // Starts or stops a run now; ETaskSchedError when the service refuses.
  void Run();
  void Stop();
  // The definition's IndexOfApp.
  int IndexOfApp(const QString& AppFilter) { return FTask.IndexOfApp(AppFilter); }

private:
  bool ReadStored(TTaskDefinition& Task) const;
  TTaskState State() const;

  std::shared_ptr<TTaskService> FService;
  QString FPath;
  QString FId;
  QString FTaskName;
  int FIndex = -1;
  TWinTask FTask;
};

// An open task folder: its registered tasks (hidden ones left out) and its
// sub-folders as read by the last Refresh. The objects of the lists are
// replaced by every Refresh and every change made through the folder;
// callers find a task again by name or index instead of keeping it.
class TWinTaskFolder
{
public:
  TWinTaskFolder(std::shared_ptr<TTaskService> Service, QString FolderPath);
  TWinTaskFolder(const TWinTaskFolder&) = delete;
  TWinTaskFolder& operator=(const TWinTaskFolder&) = delete;

  // Reads the lists again: 0, or the error code (also in ErrorCode, with
  // ErrorMessage).
  int Refresh();

  TWinRegisteredTask& GetTask(int Index) { return *FTasks.at(std::size_t(Index)); }
  TWinTaskSubFolder& GetFolder(int Index) { return *FFolders.at(std::size_t(Index)); }
  int TaskCount() const { return int(FTasks.size()); }
  int NumberOfTasks() const { return TaskCount(); }
  int FolderCount() const { return int(FFolders.size()); }
  // The index of the first task or sub-folder of that name in any case; -1
  // when none.
  int IndexOfTask(const QString& TaskName) const;
  int IndexOfFolder(const QString& FolderName) const;

  // Each clears the error first and sets it on failure. CreateFolder gives
  // the new folder's index (-1 on failure); the others true on success.
  int CreateFolder(const QString& AName);
  bool DeleteFolder(const QString& AName);
  bool DeleteTask(const QString& TaskName);
  // Stores Task under TaskName in this folder (replacing a task of that name
  // in any case) and gives its index after the lists were read again, or -1.
  // An interactive-token task sends neither user nor password, a service
  // account no password. Tasks run as the user who registers them: Username
  // may name that user (alone or as "computer\user"), and becomes the
  // task's UserId; another user is refused (EPERM). The password is never
  // stored or shown. A task that is to run while the user is logged off
  // (password or S4U logon) lets the user's service manager linger; when the
  // system refuses, the task is stored as one of the logged-on user,
  // Notice says so and LingerRefusal gives the system's reason. The request
  // goes to the power backend (CreatePowerBackend), once a registration.
  int RegisterTask(const QString& TaskName, const TWinTask& Task, const QString& Username,
                   const QString& Password);

  // Empty for the root folder.
  QString FolderName() const;
  const QString& FolderPath() const { return FPath; }
  int ErrorCode() const { return FErrorCode; }
  const QString& ErrorMessage() const { return FErrMsg; }
  // What the caller should tell the user about a change that succeeded
  // otherwise than asked; cleared with the error.
  const QString& Notice() const { return FNotice; }
  // The system's reason for refusing the last RegisterTask's request to let
  // the user linger; empty where it was granted or not made. Cleared with
  // the error.
  const QString& LingerRefusal() const { return FLingerRefusal; }

private:
  bool Failed(const TTaskResult& Result);
  void ClearError();

  std::shared_ptr<TTaskService> FService;
  QString FPath;
  std::vector<std::unique_ptr<TWinRegisteredTask>> FTasks;
  std::vector<std::unique_ptr<TWinTaskSubFolder>> FFolders;
  QString FErrMsg;
  QString FNotice;
  QString FLingerRefusal;
  int FErrorCode = 0;
};

// The connection: one per program, made by CreateTaskScheduler. It opens the
// folder Path ("\" at first) at Init and Refresh.
class TWinTaskScheduler
{
public:
  // The user's task service when Service is empty.
  explicit TWinTaskScheduler(std::shared_ptr<TTaskService> Service = nullptr);
  ~TWinTaskScheduler();
  TWinTaskScheduler(const TWinTaskScheduler&) = delete;
  TWinTaskScheduler& operator=(const TWinTaskScheduler&) = delete;

  // Opens the folder: 0, or the error code.
  int Init() { return Refresh(); }
  // Opens the folder Path anew; TaskFolder is empty when that fails.
  int Refresh();
  const QString& Path() const { return FFolder; }
  // Sets the folder and opens it (the result is dropped).
  void SetPath(const QString& Value);
  TWinTaskFolder* TaskFolder() { return FTaskFolder.get(); }

  // A new, unregistered definition of the system's compatibility, the
  // caller's to fill, register and free.
  std::unique_ptr<TWinTask> NewTask();

  // True when the user's service manager starts the tasks at their times.
  bool IsRunning() const;
  // Empty when it does; otherwise the text that tells the user that tasks
  // are saved but do not start by themselves.
  QString Notice() const;
  TTaskService& Service() { return *FService; }

private:
  std::shared_ptr<TTaskService> FService;
  QString FFolder;
  std::unique_ptr<TWinTaskFolder> FTaskFolder;
};

// Makes the connection to the user's task service and opens its root folder:
// Scheduler is set whenever the object was made, and the result is Init's (0
// when usable). A missing service manager is no failure: see Notice.
int CreateTaskScheduler(std::unique_ptr<TWinTaskScheduler>& Scheduler);
