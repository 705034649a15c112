#pragma once

#include "common/FileUtils.h"
#include "platform/tasksched/TaskDefinition.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

// The store of scheduled tasks: one task definition file per task below the
// tasks folder, sub-folders standing for task folders, and for each task a
// state file and a run lock in the state folder.
//
// Task paths are written as the Task Scheduler writes them: "\" is the root
// folder, "\Name" a task or folder in it, "\Folder\Name" one below; a
// trailing '\' is ignored, a missing leading one is supplied. Names are
// identified without regard to case: a folder holds one file per case-folded
// name, found in whatever case it was stored, and a task registered again in
// other case replaces it and takes the new spelling.
//
// Files are written whole (temporary file and rename) with mode 0600, folders
// made with mode 0700. Only regular files and folders count: a symbolic link
// in the store is neither listed nor followed by a lookup. Nothing here throws.

// The outcome of a request to the store, the unit manager or the service: 0,
// or an errno value with a text that names the task or file concerned.
struct TTaskResult
{
  int Error = 0;
  QString ErrorText;

  bool Ok() const { return Error == 0; }
};

// A name of a task or folder: not empty, not beginning with '.', no control
// characters, neither '\' nor '/', at most 200 bytes in UTF-8. CheckTaskName
// gives nothing for such a name, EINVAL with a text that names it otherwise.
bool IsValidTaskName(const QString& Name);
TTaskResult CheckTaskName(const QString& Name);

// True when A and B name the same task or folder: they are equal without
// regard to case (case-folded).
bool SameTaskName(const QString& A, const QString& B);

// TaskPath with one leading '\', no trailing one, and no empty components.
QString NormalTaskPath(const QString& TaskPath);

// The folder path and the name of a task path ("\A\B" gives "\A" and "B";
// "\B" gives "\" and "B").
void SplitTaskPath(const QString& TaskPath, QString& FolderPath, QString& Name);

// The path of Name in the folder FolderPath.
QString JoinTaskPath(const QString& FolderPath, const QString& Name);

// The id of a task: the first 16 hexadecimal digits (lower case) of the
// SHA-256 of its normal path case-folded, in UTF-8. Unit and state file names
// are made from it, so no text of the user's reaches them.
QString TaskIdOf(const QString& TaskPath);

// The results a run leaves besides its program's exit code: the states of a
// run, the range RunStateResults to RunStateResults + 0xFF, and a start
// that failed, ExecFailureFlag or-ed with the errno.
constexpr std::int32_t RunStateResults = 0x41300;
constexpr std::int32_t TaskRunningResult = RunStateResults | 0x01;
constexpr std::int32_t TaskTerminatedResult = RunStateResults | 0x06;
constexpr std::uint32_t ExecFailureFlag = 0x80070000;

// What the store keeps about the runs of a task.
struct TTaskState
{
  QDateTime LastRunTime;       // UTC; invalid when the task never ran
  std::int32_t LastResult = 0; // the result of the last run
  std::int32_t MissedRuns = 0; // runs that were due while nothing could start them
  std::int64_t RunnerPid = 0;  // the runner of the current run, 0 when none
  // UTC; the due times up to here are settled (run, or counted as missed);
  // invalid until the runner first looked at the task.
  QDateTime CheckedTime;

  bool operator==(const TTaskState&) const = default;
};

// The run lock of a task, held while it lives (an open-file-description lock
// on the task's lock file, so it ends with the holder, even a killed one).
class TTaskLock
{
public:
  bool IsHeld() const { return FFd.IsValid(); }
  // Closing only ends the lock; the file holds no data.
  void Release() { (void)FFd.Close(); }

private:
  friend class TTaskStore;
  TUniqueFd FFd;
};

class TTaskStore
{
public:
  // The user's store: tasks in $XDG_CONFIG_HOME/keldra-scheduler/tasks, state
  // in $XDG_STATE_HOME/keldra-scheduler.
  TTaskStore();
  TTaskStore(QString TasksFolder, QString StateFolder);

  const QString& TasksFolder() const { return FTasksFolder; }
  const QString& StateFolder() const { return FStateFolder; }

  // --- Folders ---
  // The stored spelling of a folder path, "\" for the root (which is there
  // even before the first task is written); empty when there is no such
  // folder.
  QString FindFolder(const QString& FolderPath) const;
  // The names of the tasks and sub-folders of a folder, in stored spelling,
  // sorted without regard to case. ENOENT when the folder does not exist.
  TTaskResult ListFolder(const QString& FolderPath, QStringList& Tasks, QStringList& Folders) const;
  // Makes the folder FolderPath; its parent must exist. EEXIST when a folder
  // of that name exists in any case.
  TTaskResult CreateFolder(const QString& FolderPath);
  // Removes an empty folder (ENOTEMPTY otherwise); the root stays.
  TTaskResult DeleteFolder(const QString& FolderPath);

  // --- Tasks ---
  // The stored spelling of a task path; empty when there is no such task.
  QString FindTask(const QString& TaskPath) const;
  // The file of a stored task; empty when there is no such task.
  QString TaskFileName(const QString& TaskPath) const;
  // Reads a task; ENOENT when it does not exist, EINVAL when its file is no
  // task definition.
  TTaskResult ReadTask(const QString& TaskPath, TTaskDefinition& Task) const;
  // Writes a task into an existing folder, replacing a task of the same name
  // in any case. EINVAL for an invalid name, ENOENT for a missing folder.
  TTaskResult WriteTask(const QString& TaskPath, const TTaskDefinition& Task);
  // Removes a task with its state (the run lock of a running task stays).
  // ENOENT when it does not exist.
  TTaskResult DeleteTask(const QString& TaskPath);
  // The stored paths of all tasks, folder by folder from the root.
  QStringList AllTasks() const;
  // The stored path of the task with the given id; empty when none has it.
  QString FindTaskById(const QString& Id) const;

  // --- State ---
  // The state of the task with the given id; the defaults when it has none
  // or its file cannot be read.
  TTaskState ReadState(const QString& Id) const;
  TTaskResult WriteState(const QString& Id, const TTaskState& State);
  // Reads the state, lets Change alter it and writes it back, all under a
  // lock that every UpdateState of the store's state folder takes, so that
  // two processes changing different values of one task lose neither.
  TTaskResult UpdateState(const QString& Id, const std::function<void(TTaskState&)>& Change);
  // True while some process holds the run lock of the task.
  bool IsRunning(const QString& Id) const;
  // Takes the run lock without waiting: EWOULDBLOCK when the task runs.
  TTaskResult LockForRun(const QString& Id, TTaskLock& Lock);

private:
  // The file-system path of a stored folder; empty when there is none.
  QString FolderDir(const QString& FolderPath) const;
  QString StateFileName(const QString& Id) const;
  QString LockFileName(const QString& Id) const;

  QString FTasksFolder;
  QString FStateFolder;
};
