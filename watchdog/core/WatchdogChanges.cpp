// The changes the watchers report: which files become pending, with what
// the monitoring knows of them.

#include "watchdog/core/Watchdog.h"

#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "common/TextEncoding.h"
#include "common/UniqueFd.h"
#include "watchdog/core/ChangeRules.h"
#include "watchdog/core/CopyRecords.h"
#include "watchdog/core/WatchdogRules.h"

#include <QDateTime>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

// The deepest a renamed folder is walked for its files, as a destination tree
// goes.
constexpr int MaxFolderDepth = 1024;

using TFileFound = std::function<void(const QString& Name, const struct stat& Info)>;

// Calls Found for every entry but a folder of the open folder Fd and below
// it, named with Prefix before its name; Depth: Fd's own. Only the folders on
// the way down stay open: a folder is listed and closed before its
// subfolders are entered.
void ForEachFileIn(int Fd, const QString& Prefix, int Depth, const TFileFound& Found)
{
  std::vector<QByteArray> Folders;
  {
    const int ListFd = fcntl(Fd, F_DUPFD_CLOEXEC, 0);
    const std::unique_ptr<DIR, int (*)(DIR*)> Dir(ListFd >= 0 ? fdopendir(ListFd) : nullptr, closedir);
    if (!Dir) {
      if (ListFd >= 0)
        close(ListFd);
      return;
    }
    while (const dirent* Entry = readdir(Dir.get())) {
      const QByteArray Name(Entry->d_name);
      if (Name == "." || Name == "..")
        continue;
      struct stat Info;
      if (fstatat(Fd, Entry->d_name, &Info, AT_SYMLINK_NOFOLLOW) != 0)
        continue;
      if (!S_ISDIR(Info.st_mode))
        Found(Prefix + DecodeFileName(Name), Info);
      else if (Depth < MaxFolderDepth)
        Folders.push_back(Name);
    }
  }
  for (const QByteArray& Name : Folders) {
    const TUniqueFd Sub(openat(Fd, Name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (Sub.IsValid())
      ForEachFileIn(Sub.Get(), Prefix + DecodeFileName(Name) + u'/', Depth + 1, Found);
  }
}

// Calls Found for every entry but a folder below Folder, relative to Folder,
// with its state; links are not followed below Folder (Folder itself is
// reached through one with FollowTop), and names keep their bytes.
void ForEachFileBelow(const QString& Folder, bool FollowTop, const TFileFound& Found)
{
  const TUniqueFd Top(open(EncodeFileName(Folder).constData(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC | (FollowTop ? 0 : O_NOFOLLOW)));
  if (Top.IsValid())
    ForEachFileIn(Top.Get(), QString(), 0, Found);
}

// A file's identity: its device and inode.
QPair<quint64, quint64> IdOf(const struct stat& Info)
{
  return {quint64(Info.st_dev), quint64(Info.st_ino)};
}

} // namespace

void TWatchdog::Notify(int Id, TWatchAction Action, const QString& FileName)
{
  if (Id <= 0 || Id > Count() || FileName.isEmpty())
    return;
  TMonTask& Task = Monitor(Id - 1);
  if (Action == waRemoved || Action == waRenamedOld) {
    // A file, or a folder that went with the files pending in it. A file
    // given up below a folder that went is found gone at its next try.
    if (Task.FileList.Remove(FileName))
      Task.Known.remove(FileName);
    Task.Since.remove(FileName);
    Task.GivenUp.remove(FileName);
    Task.AsIs.remove(FileName);
    if (Task.FileList.RemoveBelow(FileName) > 0) {
      const QString Below = FileName + u'/';
      Task.Known.removeIf([&Below](const auto& Entry) { return Entry.key().startsWith(Below); });
      Task.Since.removeIf([&Below](const auto& Entry) { return Entry.key().startsWith(Below); });
      Task.AsIs.removeIf([&Below](const auto& Entry) { return Entry.key().startsWith(Below); });
    }
    Task.Failures.remove(FileName);
    ForgetLinks(Task, FileName);
    // Whatever comes under the name is looked at anew.
    Task.Skipped.remove(FileName);
    return;
  }
  struct stat Info;
  if (lstat(EncodeFileName(JoinPath(Task.Dir, FileName)).constData(), &Info) != 0)
    return; // gone again: nothing to copy
  if (S_ISDIR(Info.st_mode)) {
    // A folder is never collected itself; renamed, its files are known
    // under the new name only now. One made or moved in reports its files.
    if (Action == waRenamedNew)
      QueueFolder(Task, Id, FileName);
    return;
  }
  // A write that its writer has not closed yet leaves the file open; so
  // does a file just made, until its close or a rename says otherwise. A
  // file moved in came whole.
  Take(Task, Id, FileName, Info, Action != waModified, Action == waModified || Action == waAdded,
       Action == waMovedIn);
  // A change made through one name of a file with more is reported under
  // that name only: its other names, in this tree or another monitor's,
  // changed as much.
  if (S_ISREG(Info.st_mode) && Info.st_nlink > 1 && (Action == waModified || Action == waWritten))
    TakeOtherNames(Task, FileName, Info, Action != waModified, Action == waModified);
}

void TWatchdog::Take(TMonTask& Task, int Id, const QString& Name, const struct stat& Info, bool Complete,
                     bool Open, bool MovedIn)
{
  // Only regular files: no link is followed and no fifo waited on.
  if (S_ISREG(Info.st_mode)) {
    NoteLinks(Task, Name, Info);
    Queue(Task, Name, Info, Complete, Open, MovedIn);
    return;
  }
  if (Task.Skipped.contains(Name) || !FilePassesFilters(Task.MonFilter, Name))
    return;
  Task.Skipped.insert(Name);
  AddLogLine(
      MonitorLogLine(DateTimeText(QDateTime::currentDateTime()), Id,
                     FormatSafe(WatchdogText("\"%s\" is no regular file (a link, a pipe, a socket or a "
                                             "device) and is not backed up"),
                                {LogName(JoinPath(Task.Dir, Name))})),
      true);
}

void TWatchdog::Queue(TMonTask& Task, const QString& File, const struct stat& Info, bool Complete, bool Open,
                      bool MovedIn)
{
  ProveTakenAsIs(Task, File);
  if (Task.FileList.Contains(File)) {
    if (Complete)
      Task.Known.insert(File, {FileStateOf(Info), false, Open, FSeconds, MovedIn});
    else if (const auto Known = Task.Known.find(File); Known != Task.Known.end()) {
      Known->Open = Known->Open || Open;
      Known->Changed = FSeconds;
      Known->MovedIn = false;
    }
    return;
  }
  if (!FilePassesFilters(Task.MonFilter, File))
    return;
  Task.FileList.Add(File);
  // Kept on disk at once: the settings file holds it only from the next
  // save on.
  FJournal.Note(Task.BuTask, Task.Dir, File);
  Task.Known.insert(File, {FileStateOf(Info), false, Open, FSeconds, MovedIn});
  if (!Task.Since.contains(File))
    Task.Since.insert(File, FSeconds);
  // Changed again: a file given up has its attempts anew.
  Task.GivenUp.remove(File);
}

void TWatchdog::ProveTakenAsIs(TMonTask& Task, const QString& Name)
{
  const auto AsIs = Task.AsIs.constFind(Name);
  if (AsIs == Task.AsIs.cend())
    return;
  if (const auto Known = Task.Known.constFind(Name);
      Known != Task.Known.cend() && !Known->Open && Known->State == AsIs->State &&
      FSeconds - Known->Changed >= SettleSeconds(FBuInterval)) {
    (void)FRecords->NoteWhole(AsIs->Target, AsIs->State);
    Task.TakenOpen.remove(AsIs->Target);
  }
  Task.AsIs.erase(AsIs);
}

void TWatchdog::QueueFolder(TMonTask& Task, int Id, const QString& Folder)
{
  const QString Prefix = Folder.isEmpty() ? QString() : Folder + u'/';
  ForEachFileBelow(Folder.isEmpty() ? Task.Dir : JoinPath(Task.Dir, Folder), Folder.isEmpty(),
                   [&](const QString& Name, const struct stat& Info) {
                     Take(Task, Id, Prefix + Name, Info, true, false, false);
                   });
}

void TWatchdog::FindChangedSince(std::int64_t Since)
{
  // A change time is taken from a coarse clock, and FAT keeps a
  // modification time to two seconds.
  constexpr std::int64_t Margin = std::int64_t(2) * 1'000'000'000;
  const auto Nanoseconds = [](const timespec& Time) {
    return std::int64_t(Time.tv_sec) * 1'000'000'000 + Time.tv_nsec;
  };
  std::vector<int> Counts(std::size_t(Count()), 0);
  for (int Index = 0; Index < Count(); ++Index) {
    TMonTask& Task = Monitor(Index);
    if (Task.MonStatus != mtEnabled || !Task.DirWatch)
      continue; // a folder watched again once it is back is taken whole then
    // The change time where the file system keeps one that lasts, else the
    // modification time, which is what it has: the later of the two.
    ForEachFileBelow(Task.Dir, true, [&](const QString& Name, const struct stat& Info) {
      if (S_ISREG(Info.st_mode) &&
          std::max(Nanoseconds(Info.st_ctim), Nanoseconds(Info.st_mtim)) >= Since - Margin &&
          FilePassesFilters(Task.MonFilter, Name) && PendAgain(Task, Name))
        ++Counts[std::size_t(Index)];
    });
  }
  SayFoundAgain(Counts);
}

void TWatchdog::NoteLinks(TMonTask& Task, const QString& Name, const struct stat& Info)
{
  TMonTask::TLinks& Links = Task.Links;
  // Until they are read, the names are read whole when they are needed.
  if (!Links.Read)
    return;
  const QPair<quint64, quint64> Id = IdOf(Info);
  if (const auto Known = Links.Ids.constFind(Name); Known != Links.Ids.cend()) {
    if (*Known == Id)
      return;
    ForgetLinks(Task, Name);
  }
  if (Info.st_nlink > 1) {
    Links.Ids.insert(Name, Id);
    Links.Names[Id].append(Name);
  }
}

void TWatchdog::ForgetLinks(TMonTask& Task, const QString& Name)
{
  TMonTask::TLinks& Links = Task.Links;
  const QString Below = Name + u'/';
  for (auto It = Links.Ids.begin(); It != Links.Ids.end();) {
    if (It.key() != Name && !It.key().startsWith(Below)) {
      ++It;
      continue;
    }
    QStringList& Names = Links.Names[It.value()];
    Names.removeAll(It.key());
    if (Names.isEmpty())
      Links.Names.remove(It.value());
    It = Links.Ids.erase(It);
  }
}

void TWatchdog::TakeOtherNames(TMonTask& Task, const QString& Name, const struct stat& Info, bool Complete,
                               bool Open)
{
  for (const auto& Other : FMonitors)
    if (Other.get() == &Task || (Other->MonStatus == mtEnabled && Other->DirWatch))
      TakeNamesIn(*Other, Other.get() == &Task ? Name : QString(), Info, Complete, Open);
}

void TWatchdog::TakeNamesIn(TMonTask& Task, const QString& Name, const struct stat& Info, bool Complete,
                            bool Open)
{
  TMonTask::TLinks& Links = Task.Links;
  // Read once while watched and kept from what is reported; read again
  // where the file has gained or lost a name that this watch did not see.
  if (!Links.Read || Links.Counted.value(IdOf(Info)) != quint64(Info.st_nlink))
    ReadLinks(Task, Info);
  const QStringList Names = Links.Names.value(IdOf(Info));
  for (const QString& Other : Names) {
    if (Other == Name)
      continue;
    struct stat OtherInfo;
    if (lstat(EncodeFileName(JoinPath(Task.Dir, Other)).constData(), &OtherInfo) != 0 ||
        IdOf(OtherInfo) != IdOf(Info)) {
      ForgetLinks(Task, Other);
      continue;
    }
    Queue(Task, Other, OtherInfo, Complete, Open);
  }
}

void TWatchdog::ReadLinks(TMonTask& Task, const struct stat& Info)
{
  TMonTask::TLinks& Links = Task.Links;
  Links = {};
  Links.Read = true;
  ForEachFileBelow(Task.Dir, true, [&Links](const QString& Found, const struct stat& FoundInfo) {
    if (S_ISREG(FoundInfo.st_mode) && FoundInfo.st_nlink > 1) {
      Links.Ids.insert(Found, IdOf(FoundInfo));
      Links.Names[IdOf(FoundInfo)].append(Found);
      Links.Counted.insert(IdOf(FoundInfo), quint64(FoundInfo.st_nlink));
    }
  });
  // Also where none of its names lies in this tree.
  Links.Counted.insert(IdOf(Info), quint64(Info.st_nlink));
}
