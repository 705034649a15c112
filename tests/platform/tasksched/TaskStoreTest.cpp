/*
 * Tests the task store's name rules, path helpers and per-task id, then drives a store rooted in a
 * temporary folder through writing, finding, listing and deleting tasks and folders, keeping
 * per-task state and taking the run lock. Each TEST_F gets a fresh fixture, so its temporary
 * directory and the store built on it start empty. Task paths use backslashes, with a lone one for
 * the root, and lookups ignore letter case. Results are checked through Ok() and an errno-style
 * Error field.
 */
#include "platform/tasksched/TaskStore.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace Qt::StringLiterals;

// Builds a definition that differs from the default only in its description, so a later read can
// tell which write produced the file.
TTaskDefinition TaskWith(const QString& Description)
{
  TTaskDefinition Task;
  Task.Description = Description;
  return Task;
}

class TaskStore : public testing::Test
{
protected:
  // Both folders lie under the fixture's temporary directory; Dir is declared before Store, so it
  // is already constructed when Store's initializer calls these.
  QString TasksFolder() const { return Dir.filePath(u"config/keldra-scheduler/tasks"_s); }
  QString StateFolder() const { return Dir.filePath(u"state/keldra-scheduler"_s); }

  QTemporaryDir Dir;
  TTaskStore Store{TasksFolder(), StateFolder()};
};

TEST(TaskNames, AreCheckedBeforeTheyBecomeFileNames)
{
  // The length limit counts bytes of the name's UTF-8 form: 100 ä take 200 bytes and pass, 101
  // take 202 and fail, matching 200 and 201 ASCII x. Empty names, a leading dot, either slash and
  // control characters, including the C1 code U+0085, are refused.
  const struct
  {
    QString Name;
    bool Valid;
  } Cases[] = {
      {u"Mail backup"_s, true},
      {u"Zoë's -x (1)"_s, true},
      {QString(200, u'x'), true},
      {QString(100, u'ä'), true}, // 200 bytes
      {QString(201, u'x'), false},
      {QString(101, u'ä'), false},
      {QString(), false},
      {u".hidden"_s, false},
      {u".."_s, false},
      {u"a\\b"_s, false},
      {u"a/b"_s, false},
      {u"line\nbreak"_s, false},
      {u"tab\tx"_s, false},
      {u"c1\u0085"_s, false},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(IsValidTaskName(Case.Name), Case.Valid) << Case.Name.toStdString();
}

TEST(TaskNames, PathsAndIds)
{
  // Repeated backslashes collapse, a leading one is added and a trailing one dropped, but the root
  // stays a lone backslash.
  EXPECT_EQ(NormalTaskPath(u"Keldra\\\\Mail\\"_s), u"\\Keldra\\Mail"_s);
  EXPECT_EQ(NormalTaskPath(u"\\"_s), u"\\"_s);
  QString Folder, Name;
  SplitTaskPath(u"\\Keldra\\Mail"_s, Folder, Name);
  EXPECT_EQ(Folder, u"\\Keldra"_s);
  EXPECT_EQ(Name, u"Mail"_s);
  // A task at the top level splits into the root folder "\" and its name, and JoinTaskPath
  // rebuilds it without a doubled backslash.
  SplitTaskPath(u"\\Mail"_s, Folder, Name);
  EXPECT_EQ(Folder, u"\\"_s);
  EXPECT_EQ(JoinTaskPath(u"\\"_s, u"Mail"_s), u"\\Mail"_s);
  // SHA-256 of the case-folded normal path "\keldra\mail".
  EXPECT_EQ(TaskIdOf(u"\\Keldra\\Mail"_s), u"16950cfb44ec950d"_s);
  // The id comes from the normal path, so a missing leading backslash, a trailing one or other
  // letter case give the same id.
  EXPECT_EQ(TaskIdOf(u"keldra\\MAIL\\"_s), u"16950cfb44ec950d"_s);
  EXPECT_NE(TaskIdOf(u"\\Keldra\\Mail2"_s), TaskIdOf(u"\\Keldra\\Mail"_s));
}

TEST_F(TaskStore, OneTaskPerNameInAnyCaseTheLastSpellingWins)
{
  ASSERT_TRUE(Store.WriteTask(u"\\Mail Backup"_s, TaskWith(u"first"_s)).Ok());
  EXPECT_EQ(Store.FindTask(u"\\mail backup"_s), u"\\Mail Backup"_s);
  // An older file of the same name keeps no wider mode over the rewrite.
  ASSERT_EQ(::chmod(QFile::encodeName(Store.TaskFileName(u"\\Mail Backup"_s)).constData(), 0644), 0);
  // Only the letter case differs, so this write replaces the one file and takes the new spelling,
  // both on disk and in the listing.
  ASSERT_TRUE(Store.WriteTask(u"\\MAIL BACKUP"_s, TaskWith(u"second"_s)).Ok());
  QStringList Tasks, Folders;
  ASSERT_TRUE(Store.ListFolder(u"\\"_s, Tasks, Folders).Ok());
  EXPECT_EQ(Tasks, QStringList{u"MAIL BACKUP"_s});
  EXPECT_EQ(Entries(TasksFolder()), QStringList{u"MAIL BACKUP.xml"_s});
  TTaskDefinition Read;
  ASSERT_TRUE(Store.ReadTask(u"\\Mail backup"_s, Read).Ok());
  EXPECT_EQ(Read.Description, u"second"_s);
  // Owner-only modes: 0600 for the task file, 0700 for the tasks folder and its parent.
  EXPECT_EQ(ModeOf(Store.TaskFileName(u"\\Mail backup"_s)), 0600u);
  EXPECT_EQ(ModeOf(TasksFolder()), 0700u);
  EXPECT_EQ(ModeOf(Dir.filePath(u"config/keldra-scheduler"_s)), 0700u);
}

TEST_F(TaskStore, FoldersHoldTasksAndAreFoundInAnyCase)
{
  ASSERT_TRUE(Store.CreateFolder(u"\\Keldra"_s).Ok());
  EXPECT_EQ(ModeOf(TasksFolder() + u"/Keldra"_s), 0700u);
  // EEXIST for a name already taken in any case, ENOENT for a missing parent folder, EINVAL for a
  // name IsValidTaskName refuses.
  EXPECT_EQ(Store.CreateFolder(u"\\KELDRA"_s).Error, EEXIST);
  EXPECT_EQ(Store.CreateFolder(u"\\Missing\\Sub"_s).Error, ENOENT);
  EXPECT_EQ(Store.CreateFolder(u"\\.hidden"_s).Error, EINVAL);
  ASSERT_TRUE(Store.WriteTask(u"\\keldra\\Mail"_s, TaskWith(u"in folder"_s)).Ok());
  ASSERT_TRUE(Store.WriteTask(u"\\Top"_s, TaskWith(u"at the root"_s)).Ok());
  EXPECT_EQ(Store.WriteTask(u"\\Missing\\Task"_s, TTaskDefinition()).Error, ENOENT);
  // A task cannot take the name of an existing folder, even in other letter case.
  EXPECT_EQ(Store.WriteTask(u"\\keldra"_s, TTaskDefinition()).Error, EEXIST);
  EXPECT_EQ(Store.FindTask(u"\\KELDRA\\mail"_s), u"\\Keldra\\Mail"_s);
  EXPECT_EQ(Store.FindFolder(u"\\kELDRA\\"_s), u"\\Keldra"_s);
  // Paths come back with their stored spelling; here the root task is listed before the one in a
  // subfolder.
  EXPECT_EQ(Store.AllTasks(), (QStringList{u"\\Top"_s, u"\\Keldra\\Mail"_s}));
  // FindTaskById maps an id back to the stored path; an id with no task gives an empty string.
  EXPECT_EQ(Store.FindTaskById(TaskIdOf(u"\\keldra\\mail"_s)), u"\\Keldra\\Mail"_s);
  EXPECT_EQ(Store.FindTaskById(TaskIdOf(u"\\Other"_s)), QString());

  QStringList Tasks, Folders;
  EXPECT_EQ(Store.ListFolder(u"\\Nowhere"_s, Tasks, Folders).Error, ENOENT);
  // A folder holding a task gives ENOTEMPTY, and the root can never be deleted (EBUSY).
  EXPECT_EQ(Store.DeleteFolder(u"\\Keldra"_s).Error, ENOTEMPTY);
  ASSERT_TRUE(Store.DeleteTask(u"\\Keldra\\MAIL"_s).Ok());
  EXPECT_EQ(Store.DeleteTask(u"\\Keldra\\Mail"_s).Error, ENOENT);
  ASSERT_TRUE(Store.DeleteFolder(u"\\keldra"_s).Ok());
  EXPECT_EQ(Store.DeleteFolder(u"\\"_s).Error, EBUSY);
}

TEST_F(TaskStore, ListsOnlyTaskFilesAndFolders)
{
  ASSERT_TRUE(Store.WriteTask(u"\\Real"_s, TTaskDefinition()).Ok());
  QTemporaryDir Outside;
  WriteFileBytes(Outside.filePath(u"elsewhere.xml"_s), WriteTaskXml(TTaskDefinition()));
  MakeLink(Outside.filePath(u"elsewhere.xml"_s), TasksFolder() + u"/Linked.xml"_s);
  MakeLink(Outside.path(), TasksFolder() + u"/LinkedFolder"_s);
  WriteFileBytes(TasksFolder() + u"/notes.txt"_s, "x");
  WriteFileBytes(TasksFolder() + u"/.Hidden.xml"_s, WriteTaskXml(TTaskDefinition()));
  WriteFileBytes(TasksFolder() + u"/Real.xml.AbC123"_s, "left by a crash");
  WriteFileBytes(TasksFolder() + u"/Broken.xml"_s, "<Task>");
  // Only regular .xml files and real subfolders count: symlinks to a file or a folder, other
  // suffixes, hidden names and leftover temporary files such as Real.xml.AbC123 are skipped. A
  // file that is not valid XML is still listed and fails only on reading, with EINVAL and its file
  // name in the error text.
  QStringList Tasks, Folders;
  ASSERT_TRUE(Store.ListFolder(u"\\"_s, Tasks, Folders).Ok());
  EXPECT_EQ(Tasks, (QStringList{u"Broken"_s, u"Real"_s}));
  EXPECT_TRUE(Folders.isEmpty());
  EXPECT_EQ(Store.FindTask(u"\\Linked"_s), QString());
  TTaskDefinition Read;
  const TTaskResult Result = Store.ReadTask(u"\\Broken"_s, Read);
  EXPECT_EQ(Result.Error, EINVAL);
  EXPECT_TRUE(Result.ErrorText.contains(u"Broken.xml"_s)) << Result.ErrorText.toStdString();
}

TEST_F(TaskStore, StateIsKeptPerTaskAndGoesWithIt)
{
  ASSERT_TRUE(Store.WriteTask(u"\\Mail"_s, TTaskDefinition()).Ok());
  const QString Id = TaskIdOf(u"\\Mail"_s);
  // A task with no state file reads as a default TTaskState.
  EXPECT_EQ(Store.ReadState(Id), TTaskState());
  TTaskState State;
  State.LastRunTime = QDateTime(QDate(2025, 3, 30), QTime(5, 0), Qt::UTC);
  State.LastResult = -2147024891;
  State.MissedRuns = 2;
  State.RunnerPid = 4242;
  State.CheckedTime = QDateTime(QDate(2025, 3, 30), QTime(5, 0, 7), Qt::UTC);
  ASSERT_TRUE(Store.WriteState(Id, State).Ok());
  EXPECT_EQ(Store.ReadState(Id), State);
  // UpdateState applies the callback to the stored state and writes it back: 2 missed runs plus 3
  // gives 5.
  ASSERT_TRUE(Store.UpdateState(Id, [](TTaskState& Changed) { Changed.MissedRuns += 3; }).Ok());
  State.MissedRuns = 5;
  EXPECT_EQ(Store.ReadState(Id), State);
  EXPECT_EQ(ModeOf(StateFolder() + u'/' + Id + u".state"_s), 0600u);
  EXPECT_EQ(ModeOf(StateFolder()), 0700u);
  // Deleting the task also removes its state, so the next read is default again.
  ASSERT_TRUE(Store.DeleteTask(u"\\Mail"_s).Ok());
  EXPECT_EQ(Store.ReadState(Id), TTaskState());
}

TEST_F(TaskStore, TheRunLockTellsWhetherATaskRuns)
{
  // The run lock is keyed by task id and needs no task file.
  const QString Id = TaskIdOf(u"\\Mail"_s);
  EXPECT_FALSE(Store.IsRunning(Id));
  TTaskLock Lock;
  ASSERT_TRUE(Store.LockForRun(Id, Lock).Ok());
  EXPECT_TRUE(Lock.IsHeld());
  EXPECT_TRUE(Store.IsRunning(Id));
  TTaskLock Second;
  // A second LockForRun fails at once with EWOULDBLOCK rather than waiting, and leaves its lock
  // unheld; after Release the lock can be taken again.
  EXPECT_EQ(Store.LockForRun(Id, Second).Error, EWOULDBLOCK);
  EXPECT_FALSE(Second.IsHeld());
  Lock.Release();
  EXPECT_FALSE(Store.IsRunning(Id));
  EXPECT_TRUE(Store.LockForRun(Id, Second).Ok());
}

} // namespace
