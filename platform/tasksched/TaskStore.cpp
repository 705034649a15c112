/*
 * Stores task definitions as XML files in a tree of folders under the tasks folder, mapping
 * backslash-separated task paths onto that tree with names matched without regard to case. Each
 * task's run state and run lock live in the state folder under an id hashed from its path. Lookups
 * walk the path one part at a time through FindEntry, so every operation sees the case already on
 * disk, and symbolic links are never followed into. State files are plain key=value lines;
 * UpdateState serialises changes through one open-file-description lock on state.lock. The run
 * lock is a non-waiting write lock on the task's .lock file, and IsRunning asks whether anyone
 * holds it.
 */
#include "platform/tasksched/TaskStore.h"

#include "common/ExtSysUtils.h"
#include "common/KeldraUtils.h"
#include "common/SafeWrite.h"
#include "common/Translate.h"
#include "common/WinShell.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

const QString TaskExtension = u".xml"_s;
// Measured in UTF-8 bytes, not characters.
constexpr qsizetype MaxNameBytes = 200;

QByteArray Native(const QString& Path)
{
  return QFile::encodeName(Path);
}

TTaskResult Failure(int Error, const QString& Text)
{
  return {Error, Text};
}

TTaskResult FileFailure(int Error, const QString& FileName)
{
  return {Error, SystemErrorText(Error) + u": "_s + FileName};
}

TTaskResult NotFound(const QString& Path)
{
  return {ENOENT, FormatSafe(UnitsText("\"%s\" does not exist"), {Path})};
}

// The entry of Dir whose name (without Suffix) equals Name without regard to
// case: a folder when Suffix is empty, else a regular file. Links never count.
QString FindEntry(const QString& Dir, const QString& Name, const QString& Suffix)
{
  const QDir::Filters Filter =
      (Suffix.isEmpty() ? QDir::Dirs : QDir::Files) | QDir::NoSymLinks | QDir::NoDotAndDotDot;
  // Sorting by name makes the first match predictable when two entries differ only in case.
  for (const QString& Entry : QDir(Dir).entryList(Filter, QDir::Name))
    if (SameTaskName(Entry, Name + Suffix))
      return Entry;
  return QString();
}

QStringList PathParts(const QString& TaskPath)
{
  // Empty parts are dropped, so "\a\\b\" and "a\b" give the same two parts, and "\" or an empty
  // path gives none.
  return TaskPath.split(u'\\', Qt::SkipEmptyParts);
}

bool MakePrivateFolder(const QString& Folder, TTaskResult& Result)
{
  // errno is cleared first so that a failure which sets no errno is reported as ENOTDIR rather
  // than as a stale value.
  errno = 0;
  if (CreateSettingsFolder(Folder))
    return true;
  Result = FileFailure(errno ? errno : ENOTDIR, Folder);
  return false;
}

void SortWithoutCase(QStringList& Names)
{
  // Comparing case-folded copies puts "beta" after "Alpha" and keeps names that differ only in
  // case next to each other.
  std::sort(Names.begin(), Names.end(),
            [](const QString& A, const QString& B) { return A.toCaseFolded() < B.toCaseFolded(); });
}

QString StateTime(const QDateTime& Time)
{
  // An invalid time is written as an empty value, which ReadState reads back as an invalid
  // QDateTime.
  return Time.isValid() ? Time.toUTC().toString(Qt::ISODate) : QString();
}

} // namespace

bool IsValidTaskName(const QString& Name)
{
  // Length counts UTF-8 bytes: a name of 100 two-byte characters is accepted, and one of 101 is
  // refused. A leading dot is refused, so no name can be ".", ".." or a hidden entry.
  if (Name.isEmpty() || Name.startsWith(u'.') || Name.toUtf8().size() > MaxNameBytes)
    return false;
  return std::none_of(Name.begin(), Name.end(), [](QChar Ch) {
    return Ch == u'\\' || Ch == u'/' || Ch.category() == QChar::Other_Control;
  });
}

TTaskResult CheckTaskName(const QString& Name)
{
  if (IsValidTaskName(Name))
    return {};
  return Failure(EINVAL, FormatSafe(UnitsText("\"%s\" is not a valid task or folder name"), {Name}));
}

bool SameTaskName(const QString& A, const QString& B)
{
  return A.toCaseFolded() == B.toCaseFolded();
}

QString NormalTaskPath(const QString& TaskPath)
{
  // The result always starts with one backslash and has no empty parts; an empty path gives "\".
  return u"\\"_s + PathParts(TaskPath).join(u'\\');
}

void SplitTaskPath(const QString& TaskPath, QString& FolderPath, QString& Name)
{
  QStringList Parts = PathParts(TaskPath);
  // The last part is the name; a path with no parts gives an empty name in the root folder.
  Name = Parts.isEmpty() ? QString() : Parts.takeLast();
  FolderPath = u"\\"_s + Parts.join(u'\\');
}

QString JoinTaskPath(const QString& FolderPath, const QString& Name)
{
  return NormalTaskPath(FolderPath + u'\\' + Name);
}

QString TaskIdOf(const QString& TaskPath)
{
  // The id is the first 16 hex digits of SHA-256 over the normalised, case-folded path, so every
  // spelling of one path gives the same id; the id names the task's state and lock files.
  const QByteArray Hash =
      QCryptographicHash::hash(NormalTaskPath(TaskPath).toCaseFolded().toUtf8(), QCryptographicHash::Sha256);
  return QString::fromLatin1(Hash.toHex().left(16));
}

TTaskStore::TTaskStore()
    : TTaskStore(AppDataFolder() + u"/keldra-scheduler/tasks"_s, UserStateFolder() + u"/keldra-scheduler"_s)
{
}

TTaskStore::TTaskStore(QString TasksFolder, QString StateFolder)
    : FTasksFolder(std::move(TasksFolder)), FStateFolder(std::move(StateFolder))
{
}

// --- Folders ---

QString TTaskStore::FolderDir(const QString& FolderPath) const
{
  QString Dir = FTasksFolder;
  // Each part is matched against what is on disk, so the result carries the stored case; a missing
  // part, or one that is a link, gives an empty string.
  for (const QString& Part : PathParts(FolderPath)) {
    const QString Entry = FindEntry(Dir, Part, QString());
    if (Entry.isEmpty())
      return QString();
    Dir += u'/' + Entry;
  }
  return Dir;
}

QString TTaskStore::FindFolder(const QString& FolderPath) const
{
  const QStringList Parts = PathParts(FolderPath);
  // The root counts as existing even before the tasks folder has been created.
  if (Parts.isEmpty())
    return u"\\"_s;
  const QString Dir = FolderDir(FolderPath);
  if (Dir.isEmpty())
    return QString();
  // The tasks folder and its slash are cut off and the rest is turned back into a task path:
  // ".../tasks/Daily/Backup" gives "\Daily\Backup".
  return u"\\"_s + Dir.mid(FTasksFolder.size() + 1).split(u'/').join(u'\\');
}

TTaskResult TTaskStore::ListFolder(const QString& FolderPath, QStringList& Tasks, QStringList& Folders) const
{
  Tasks.clear();
  Folders.clear();
  if (FindFolder(FolderPath).isEmpty())
    return NotFound(NormalTaskPath(FolderPath));
  const QString Dir = FolderDir(FolderPath);
  const QDir::Filters Common = QDir::NoSymLinks | QDir::NoDotAndDotDot;
  // Entries that IsValidTaskName refuses (hidden or too long names) are not listed, and files
  // without the .xml ending are ignored.
  for (const QString& Entry : QDir(Dir).entryList(QDir::Dirs | Common))
    if (IsValidTaskName(Entry))
      Folders << Entry;
  for (const QString& Entry : QDir(Dir).entryList(QDir::Files | Common)) {
    if (!Entry.endsWith(TaskExtension))
      continue;
    const QString Name = Entry.chopped(TaskExtension.size());
    if (IsValidTaskName(Name))
      Tasks << Name;
  }
  SortWithoutCase(Tasks);
  SortWithoutCase(Folders);
  return {};
}

TTaskResult TTaskStore::CreateFolder(const QString& FolderPath)
{
  QString Parent, Name;
  SplitTaskPath(FolderPath, Parent, Name);
  TTaskResult Result = CheckTaskName(Name);
  if (!Result.Ok())
    return Result;
  // The tasks folder itself is made only for a folder directly under the root; a deeper parent
  // must already exist.
  if (Parent == u"\\"_s && !MakePrivateFolder(FTasksFolder, Result))
    return Result;
  const QString ParentDir = FolderDir(Parent);
  if (ParentDir.isEmpty())
    return NotFound(Parent);
  // A task and a folder may not share a name in any case, since the same path would reach both.
  if (!FindEntry(ParentDir, Name, QString()).isEmpty() ||
      !FindEntry(ParentDir, Name, TaskExtension).isEmpty())
    return Failure(EEXIST, FormatSafe(UnitsText("\"%s\" already exists"), {JoinTaskPath(Parent, Name)}));
  const QString Dir = ParentDir + u'/' + Name;
  if (::mkdir(Native(Dir).constData(), 0700) != 0)
    return FileFailure(errno, Dir);
  return {};
}

TTaskResult TTaskStore::DeleteFolder(const QString& FolderPath)
{
  if (PathParts(FolderPath).isEmpty())
    return Failure(EBUSY, UnitsText("The root folder cannot be deleted"));
  const QString Dir = FolderDir(FolderPath);
  if (Dir.isEmpty())
    return NotFound(NormalTaskPath(FolderPath));
  if (::rmdir(Native(Dir).constData()) != 0) {
    // rmdir removes only an empty folder; EEXIST, which POSIX allows in place of ENOTEMPTY for a
    // folder with entries, is reported as ENOTEMPTY.
    const int Error = errno == EEXIST ? ENOTEMPTY : errno;
    return FileFailure(Error, Dir);
  }
  return {};
}

// --- Tasks ---

QString TTaskStore::TaskFileName(const QString& TaskPath) const
{
  QString Folder, Name;
  SplitTaskPath(TaskPath, Folder, Name);
  // A path with no name part is not a task, so the folder is not even looked up.
  const QString Dir = Name.isEmpty() ? QString() : FolderDir(Folder);
  if (Dir.isEmpty())
    return QString();
  const QString Entry = FindEntry(Dir, Name, TaskExtension);
  return Entry.isEmpty() ? QString() : Dir + u'/' + Entry;
}

QString TTaskStore::FindTask(const QString& TaskPath) const
{
  const QString File = TaskFileName(TaskPath);
  if (File.isEmpty())
    return QString();
  // Gives the stored spelling: "\daily\backup" finds "\Daily\Backup" when that is the case on
  // disk.
  return u"\\"_s + File.mid(FTasksFolder.size() + 1).chopped(TaskExtension.size()).split(u'/').join(u'\\');
}

TTaskResult TTaskStore::ReadTask(const QString& TaskPath, TTaskDefinition& Task) const
{
  const QString FileName = TaskFileName(TaskPath);
  if (FileName.isEmpty())
    return NotFound(NormalTaskPath(TaskPath));
  QFile File(FileName);
  if (!File.open(QIODevice::ReadOnly))
    return FileFailure(EACCES, FileName);
  QString ErrorText;
  if (!ReadTaskXml(File.readAll(), Task, ErrorText))
    return Failure(EINVAL, FileName + u": "_s + ErrorText);
  return {};
}

TTaskResult TTaskStore::WriteTask(const QString& TaskPath, const TTaskDefinition& Task)
{
  QString Folder, Name;
  SplitTaskPath(TaskPath, Folder, Name);
  TTaskResult Result = CheckTaskName(Name);
  if (!Result.Ok())
    return Result;
  if (PathParts(Folder).isEmpty() && !MakePrivateFolder(FTasksFolder, Result))
    return Result;
  const QString Dir = FolderDir(Folder);
  if (Dir.isEmpty())
    return NotFound(Folder);
  // A folder of that name, in any case, blocks the task.
  if (!FindEntry(Dir, Name, QString()).isEmpty())
    return Failure(EEXIST, FormatSafe(UnitsText("\"%s\" already exists"), {JoinTaskPath(Folder, Name)}));
  const QString Old = FindEntry(Dir, Name, TaskExtension);
  const QString Target = Dir + u'/' + Name + TaskExtension;
  // The file is written under the given case before any old spelling is removed, so a failed write
  // leaves the old definition in place.
  if (const int Error = SaveFileSafely(Target, WriteTaskXml(Task), 0600))
    return FileFailure(Error, Target);
  // A task stored before in other case goes, unless the file system folds
  // case itself and both names are the one file just written.
  if (!Old.isEmpty() && Old != Name + TaskExtension) {
    const QString OldFile = Dir + u'/' + Old;
    struct stat A, B;
    const bool Same = ::stat(Native(OldFile).constData(), &A) == 0 &&
                      ::stat(Native(Target).constData(), &B) == 0 && A.st_dev == B.st_dev &&
                      A.st_ino == B.st_ino;
    if (!Same && ::unlink(Native(OldFile).constData()) != 0 && errno != ENOENT)
      return FileFailure(errno, OldFile);
  }
  return {};
}

TTaskResult TTaskStore::DeleteTask(const QString& TaskPath)
{
  const QString FileName = TaskFileName(TaskPath);
  if (FileName.isEmpty())
    return NotFound(NormalTaskPath(TaskPath));
  if (::unlink(Native(FileName).constData()) != 0)
    return FileFailure(errno, FileName);
  // The state and lock files are unlinked without checking; the lock file is kept while IsRunning
  // finds its lock held.
  const QString Id = TaskIdOf(TaskPath);
  ::unlink(Native(StateFileName(Id)).constData());
  if (!IsRunning(Id))
    ::unlink(Native(LockFileName(Id)).constData());
  return {};
}

QStringList TTaskStore::AllTasks() const
{
  QStringList Result;
  QStringList Pending{u"\\"_s};
  // Breadth first: the tasks of a folder come before those of its subfolders, and a folder that
  // cannot be listed adds nothing.
  while (!Pending.isEmpty()) {
    const QString Folder = Pending.takeFirst();
    QStringList Tasks, Folders;
    ListFolder(Folder, Tasks, Folders);
    for (const QString& Task : Tasks)
      Result << JoinTaskPath(Folder, Task);
    for (const QString& Sub : Folders)
      Pending << JoinTaskPath(Folder, Sub);
  }
  return Result;
}

QString TTaskStore::FindTaskById(const QString& Id) const
{
  // An empty id never matches; any other lookup lists the whole tree and hashes every path.
  if (Id.isEmpty())
    return QString();
  for (const QString& Task : AllTasks())
    if (TaskIdOf(Task) == Id)
      return Task;
  return QString();
}

// --- State ---

QString TTaskStore::StateFileName(const QString& Id) const
{
  return FStateFolder + u'/' + Id + u".state"_s;
}

QString TTaskStore::LockFileName(const QString& Id) const
{
  return FStateFolder + u'/' + Id + u".lock"_s;
}

TTaskState TTaskStore::ReadState(const QString& Id) const
{
  TTaskState State;
  QFile File(StateFileName(Id));
  if (!File.open(QIODevice::ReadOnly))
    return State;
  // A missing file gives the default state; lines without "=" and unknown keys are skipped, and
  // values that do not parse become zero or an invalid time.
  for (const QByteArray& Line : File.readAll().split('\n')) {
    const qsizetype Equal = Line.indexOf('=');
    if (Equal < 0)
      continue;
    const QByteArray Key = Line.left(Equal).trimmed();
    const QString Value = QString::fromUtf8(Line.mid(Equal + 1).trimmed());
    if (Key == "LastRunTime") {
      State.LastRunTime = QDateTime::fromString(Value, Qt::ISODate).toUTC();
    } else if (Key == "LastResult") {
      State.LastResult = Value.toInt();
    } else if (Key == "MissedRuns") {
      State.MissedRuns = Value.toInt();
    } else if (Key == "RunnerPid") {
      State.RunnerPid = Value.toLongLong();
    } else if (Key == "CheckedTime") {
      State.CheckedTime = QDateTime::fromString(Value, Qt::ISODate).toUTC();
    }
  }
  return State;
}

TTaskResult TTaskStore::WriteState(const QString& Id, const TTaskState& State)
{
  TTaskResult Result;
  if (!MakePrivateFolder(FStateFolder, Result))
    return Result;
  // All five keys are written every time, so one WriteState replaces the whole state.
  const QString Text = u"LastRunTime="_s + StateTime(State.LastRunTime) + u"\nLastResult="_s +
                       QString::number(State.LastResult) + u"\nMissedRuns="_s +
                       QString::number(State.MissedRuns) + u"\nRunnerPid="_s +
                       QString::number(State.RunnerPid) + u"\nCheckedTime="_s + StateTime(State.CheckedTime) +
                       u'\n';
  const QString FileName = StateFileName(Id);
  if (const int Error = SaveFileSafely(FileName, Text.toUtf8(), 0600))
    return FileFailure(Error, FileName);
  return {};
}

TTaskResult TTaskStore::UpdateState(const QString& Id, const std::function<void(TTaskState&)>& Change)
{
  TTaskResult Result;
  if (!MakePrivateFolder(FStateFolder, Result))
    return Result;
  // One lock file serves the state of every task, so updates of different tasks also wait for each
  // other.
  const QString FileName = FStateFolder + u"/state.lock"_s;
  const TUniqueFd Fd(::open(Native(FileName).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!Fd.IsValid())
    return FileFailure(errno, FileName);
  struct flock Request = {};
  Request.l_type = F_WRLCK;
  Request.l_whence = SEEK_SET;
  // F_OFD_SETLKW blocks until the lock is granted; an interruption by a signal retries, and any
  // other error returns without touching the state.
  while (::fcntl(Fd.Get(), F_OFD_SETLKW, &Request) != 0)
    if (errno != EINTR)
      return FileFailure(errno, FileName);
  // The lock ends when the descriptor is closed.
  TTaskState State = ReadState(Id);
  // The read, the change and the write all happen under the lock, so two updates through
  // UpdateState cannot lose each other's change.
  Change(State);
  return WriteState(Id, State);
}

bool TTaskStore::IsRunning(const QString& Id) const
{
  // A missing lock file means no run. F_OFD_GETLK reports any conflicting lock, and
  // open-file-description locks conflict across descriptions even within this process.
  const TUniqueFd Fd(::open(Native(LockFileName(Id)).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!Fd.IsValid())
    return false;
  struct flock Lock = {};
  Lock.l_type = F_WRLCK;
  Lock.l_whence = SEEK_SET;
  return ::fcntl(Fd.Get(), F_OFD_GETLK, &Lock) == 0 && Lock.l_type != F_UNLCK;
}

TTaskResult TTaskStore::LockForRun(const QString& Id, TTaskLock& Lock)
{
  // Any lock held before is released first, so a failed attempt leaves Lock empty.
  Lock.Release();
  TTaskResult Result;
  if (!MakePrivateFolder(FStateFolder, Result))
    return Result;
  const QString FileName = LockFileName(Id);
  TUniqueFd Fd(::open(Native(FileName).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!Fd.IsValid())
    return FileFailure(errno, FileName);
  struct flock Request = {};
  Request.l_type = F_WRLCK;
  Request.l_whence = SEEK_SET;
  // F_OFD_SETLK does not wait; a lock held elsewhere gives EACCES or EAGAIN, and both are reported
  // as EWOULDBLOCK so that callers test one value.
  if (::fcntl(Fd.Get(), F_OFD_SETLK, &Request) != 0) {
    const int Error = (errno == EACCES || errno == EAGAIN) ? EWOULDBLOCK : errno;
    return FileFailure(Error, FileName);
  }
  // The descriptor moves into Lock, and the run lock lasts as long as Lock keeps it open.
  Lock.FFd = std::move(Fd);
  return {};
}
