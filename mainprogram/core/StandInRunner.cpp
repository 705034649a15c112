#include "mainprogram/core/StandInRunner.h"

#include "common/BuConsts.h"
#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "common/IniFileUtils.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/SafeWrite.h"
#include "common/TaskPaths.h"
#include "common/TextEncoding.h"
#include "engine/Containers.h"
#include "engine/DestNames.h"
#include "engine/DestinationTree.h"
#include "engine/StoredNamesApart.h"
#include "engine/ExtFileTools.h"
#include "engine/ExtFileUtils.h"
#include "engine/FileData.h"
#include "engine/FileErrors.h"
#include "engine/FilePropUtils.h"
#include "engine/GZipThread.h"
#include "mainprogram/core/StandInRules.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <cstdio>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

constexpr int BufferSize = 512 * 1024;
constexpr std::chrono::milliseconds StopPoll(100);

constexpr TCopyOptions Bit(TCopyOption Option)
{
  return TCopyOptions(1u << Option);
}

// Every copy replaces what is there (a read-only copy of a read-only file
// too) and takes the source's time and read-only state.
constexpr TCopyOptions PlainOptions =
    Bit(coOverwrite) | Bit(coOverwriteReadOnly) | Bit(coTimeStamp) | Bit(coAttributes);

void PrintError(const QString& Text)
{
  std::fprintf(stderr, "%s\n", qUtf8Printable(Text));
}

// "<exit text>: Detail", the exit text without its "!".
QString FailureText(int Code, const QString& Detail)
{
  QString Text = MainProgramExitText(Code);
  if (Text.endsWith(u'!'))
    Text.chop(1);
  return Text + u": "_s + Detail;
}

// The log of TaskFile: the one its LogName gives, or, where the file cannot
// tell (it cannot be read, or names none), the default name of the key,
// "%taskname%.log" in the log folder, so that a failure to read the file is
// logged too.
QString TaskLogOf(const QString& TaskFile, const QDateTime& Started)
{
  const QString Name = TaskLogFileName(TaskFile, Started);
  return Name.isEmpty() ? JoinPath(MainLogFolder(),
                                   StripExtension(TaskFile.mid(TaskFile.lastIndexOf(u'/') + 1)) + u".log"_s)
                        : Name;
}

// A task file that cannot be read or carried out: its log and whoever
// started the program (stderr) learn which file and what is wrong.
void TaskFileFailure(TStandInLog& Log, const QString& TaskFile, const QString& Text)
{
  Log.AddFailure(Text);
  PrintError(TaskFile + u": "_s + Text);
}

// True for a regular file, looked at without following a link unless
// FollowLink.
bool IsRegularFile(const QString& Path, bool FollowLink = false)
{
  struct stat Info;
  const QByteArray Name = EncodeFileName(Path);
  return (FollowLink ? ::stat(Name.constData(), &Info) : ::lstat(Name.constData(), &Info)) == 0 &&
         S_ISREG(Info.st_mode);
}

bool SameObject(const QString& Path, dev_t Dev, ino_t Ino)
{
  struct stat Info;
  return ::lstat(EncodeFileName(Path).constData(), &Info) == 0 && Info.st_dev == Dev && Info.st_ino == Ino;
}

QString WithoutTrailingDelimiter(QString Path)
{
  while (Path.size() > 1 && Path.endsWith(u'/'))
    Path.chop(1);
  return Path;
}

// Appends one line (LF) to the record file as a block of its own, so that
// the lines of runs that end together never mix.
int AppendRecord(const QString& FileName, const QStringList& Argv, const QString& WorkFolder)
{
  const QJsonObject Record{{u"argv"_s, QJsonArray::fromStringList(Argv)}, {u"cwd"_s, WorkFolder}};
  return AppendLogLines(FileName, {QString::fromUtf8(QJsonDocument(Record).toJson(QJsonDocument::Compact))},
                        {.CrLf = false});
}

// Whether Name is of the backup kind UnCompress by its extension: ".gz"
// for 1, ".zip" for 3.
bool PackedByName(const QString& Name, int UnCompress)
{
  return (UnCompress == 1 && Name.endsWith(u".gz"_s, Qt::CaseInsensitive)) ||
         (UnCompress == 3 && Name.endsWith(u".zip"_s, Qt::CaseInsensitive));
}

// The name of the file a restored container becomes; empty when File is no
// compressed copy of the backup kind UnCompress: a gzip file of the suite's
// (its header holds the size subfield) whose stored name is its own name
// without ".gz", or a single-file zip of this suite whose entry is its own
// name without ".zip"; or such a copy whose own name is a name given to the
// stored name with that extension (NameGivenFrom: cut to fit, numbered,
// what a destination refuses replaced): then the stored name. A header that
// cannot be read for an error of the system tells nothing: Error gets the
// errno.
QString UncompressedName(const QString& File, const QString& Name, int UnCompress, int& Error)
{
  TGzFileInfo Info;
  Error = 0;
  if (!PackedByName(Name, UnCompress))
    return QString();
  if (UnCompress == 1) {
    try {
      if (!GetGzFileInfo(File, Info) || Info.Encrypted || !Info.SizeSubfield)
        return QString();
    } catch (const EExtFileStreamError& E) {
      Error = E.ErrorCode();
      return QString();
    }
  } else if (const int Kind = GetZipFileInfo(File, Info); Kind != 0 || Info.Encrypted) {
    Error = Kind == 3 ? Info.ReadError : 0;
    return QString();
  }
  const QString Plain = StripExtension(Name);
  const QString Stored =
      Info.Filename.mid(std::max(Info.Filename.lastIndexOf(u'/'), Info.Filename.lastIndexOf(u'\\')) + 1);
  return Stored == Plain ? Plain : NameGivenFrom(Name, Info.Filename);
}

// The name the file Name of the backup folder Folder restores to with the
// backup kind UnCompress: a container's without its extension, or the name
// its header keeps where it bears a name given to that name.
QString RestoredNameOf(const QString& Folder, const QString& Name, int UnCompress)
{
  if (!PackedByName(Name, UnCompress))
    return Name;
  const QString Given = NameGivenByHeader(JoinPath(Folder, Name));
  return Given.isEmpty() ? StripExtension(Name) : Given;
}

// The entries of the folder Folder that a run writes: folders, and regular
// files under Named's name for them. Nothing where it cannot be listed.
std::vector<TLocalName> WrittenNamesIn(const QString& Folder,
                                       const std::function<TLocalName(const QString& Name)>& Named)
{
  std::vector<TLocalName> Names;
  TSearchRec Entry;
  for (int Found = FindFirst(JoinPath(Folder, u"*"_s), faAnyFile, Entry); Found == 0;
       Found = FindNext(Entry)) {
    if (Entry.Error != 0 || (Entry.Attr & faSymLink))
      continue;
    Names.push_back((Entry.Attr & faDirectory) ? TLocalName{Entry.Name, QString()} : Named(Entry.Name));
  }
  FindClose(Entry);
  return Names;
}

// Line, a file's, noted with where it is stored where that is not where its
// name leads: the destination refuses a character of it or takes it for
// another file's.
QString StoredNote(const QString& Own, const QString& Stored)
{
  return Own + u" (stored as "_s + Stored + u')';
}

} // namespace

namespace {

// The names a backup of Task writes in each folder beneath its destination,
// as a destination that stores names apart asks for them: beneath a source's
// place, that source folder's entries, each file with its copy's suffix
// (NoCompress as StoreKindOf takes it); above it, the next names of the
// sources' paths.
TStoredPaths::TNamesIn BackupNamesIn(const TBackupTaskFile& Task, const QStringList& NoCompress)
{
  QStringList Places;
  for (const TBackupTaskFolder& Folder : Task.Folders)
    if (Folder.Enabled && HasDriveOrRoot(Folder.Source))
      Places << PathWithoutDrive(WithoutTrailingDelimiter(Folder.Source));
  return [Places, Task, NoCompress](const QString& Folder) {
    for (const QString& Place : Places)
      if (Folder == Place || Folder.startsWith(Place + u'/'))
        return WrittenNamesIn(u'/' + Folder, [&](const QString& Name) {
          const QString Stored =
              StoredName(Name, StoreKindOf(Name, Task.Compress, Task.CompressAsZip, NoCompress));
          return TLocalName{Name, Stored.mid(Name.size())};
        });
    std::vector<TLocalName> Names;
    for (const QString& Place : Places)
      if (Folder.isEmpty() || Place.startsWith(Folder + u'/'))
        Names.push_back({Place.mid(Folder.isEmpty() ? 0 : Folder.size() + 1).section(u'/', 0, 0), QString()});
    return Names;
  };
}

} // namespace

// What a backup of one task needs while it walks the sources.
struct TStandInRunner::TBackupPass
{
  const TBackupTaskFile& Task;
  TStandInLog& Log;
  TCounts& Counts;
  TDestinationTree& Tree;
  TStoredNamesApart& Names; // those Tree was made with
  QStringList NoCompress;
  dev_t DestDev = 0;
  ino_t DestIno = 0;
  const TFolderFilters* Filters = nullptr;
  QString DestBase; // the source's place below the destination root
};

TRecordMode RecordModeFromEnvironment()
{
  TRecordMode Record;
  Record.File = qEnvironmentVariable("KELDRA_STANDIN_RECORD");
  bool Ok = false;
  const int Code = qEnvironmentVariable("KELDRA_STANDIN_EXIT").toInt(&Ok);
  if (Ok)
    Record.ExitCode = Code;
  Record.SleepMs = std::max(0, qEnvironmentVariable("KELDRA_STANDIN_SLEEP_MS").toInt());
  return Record;
}

TStandInRunner::TStandInRunner(const QStringList& Argv, const QString& WorkFolder, TRecordMode Record)
    : FArgv(Argv), FWorkFolder(WorkFolder), FRecord(std::move(Record)),
      FRequest(ParseStandInCommandLine(Argv.mid(1))), FNoCompressTypes(DefaultNoCompressTypes())
{
  const QString Settings =
      FRequest.IniFile.isEmpty() ? JoinPath(SettingsFolder, u"Keldra.ini"_s) : FRequest.IniFile;
  try {
    const TMemIniFile Ini(Settings);
    const QString Config = u"Config"_s;
    KeldraSettings.Directories.LogDir = Ini.ReadString(Config, u"ProtDir"_s, QString());
    FNoCompressTypes = Ini.ReadString(Config, u"NoCompress"_s, FNoCompressTypes);
  } catch (const EKeldraError& Error) {
    PrintError(Error.Message());
  }
  if (!FRequest.LogDir.isEmpty())
    KeldraSettings.Directories.LogDir = FRequest.LogDir;
}

TStandInRunner::~TStandInRunner() = default;

int TStandInRunner::Run()
{
  if (!FRecord.File.isEmpty())
    return RunRecord();
  if (FRequest.TaskFiles.isEmpty()) {
    PrintError(u"No task file given"_s);
    return exTaskNotFound;
  }
  int Highest = 0;
  for (const QString& TaskFile : FRequest.TaskFiles) {
    if (StopRequested())
      return exAborted;
    Highest = std::max(Highest, RunTaskFile(TaskFile));
  }
  return StopRequested() ? exAborted : Highest;
}

int TStandInRunner::RunRecord()
{
  if (const int Error = AppendRecord(FRecord.File, FArgv, FWorkFolder))
    PrintError(LogFileErrorText(FRecord.File, Error));
  int Code = 0;
  if (FRecord.ExitCode)
    Code = *FRecord.ExitCode;
  else if (!FRequest.TaskFiles.isEmpty())
    Code = ReadIniInteger(FRequest.TaskFiles.constFirst(), u"StandIn"_s, u"ExitCode"_s, 0);
  const auto Until = std::chrono::steady_clock::now() + std::chrono::milliseconds(FRecord.SleepMs);
  while (std::chrono::steady_clock::now() < Until && !StopRequested())
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(StopPoll, Until - std::chrono::steady_clock::now()));
  if (StopRequested())
    Code = exAborted;
  for (const QString& TaskFile : FRequest.TaskFiles) {
    const QDateTime Started = Now();
    TStandInLog Log(TaskLogFileName(TaskFile, Started));
    Log.Add(u"Keldra - "_s + TaskFile + u" - "_s + Started.toString(u"yyyy-MM-dd hh:mm:ss"_s));
    Log.Add(u"  Record mode: the task was not carried out"_s);
    Log.Add(u"Exit code "_s + QString::number(Code));
    if (const int Error = Log.Flush())
      PrintError(LogFileErrorText(Log.FileName(), Error));
  }
  return Code;
}

int TStandInRunner::RunTaskFile(const QString& TaskFile)
{
  if (!IsRegularFile(TaskFile, true)) {
    PrintError(FailureText(exTaskNotFound, TaskFile));
    return exTaskNotFound;
  }
  const QDateTime Started = Now();
  TStandInLog Log(TaskLogOf(TaskFile, Started));
  Log.Add(u"Keldra - "_s + TaskFile + u" - "_s + Started.toString(u"yyyy-MM-dd hh:mm:ss"_s));
  for (const QString& Option : FRequest.Unknown)
    Log.Add(u"  Unknown option ignored: "_s + Option);
  for (const QString& Option : FRequest.PowerOptions)
    Log.Add(u"  Power option not carried out: "_s + Option);

  TCounts Counts;
  int Code;
  if (FRequest.Edit || FRequest.Clean || FRequest.Verify) {
    Code = exNeedsMainProgram;
    Log.AddFailure(MainProgramExitText(Code));
  } else if (FRequest.Restore) {
    Code = RunRestore(TaskFile, Log, Counts);
    Log.Add(QString::number(Counts.Copied) + u" file(s) restored"_s);
  } else {
    Code = RunBackup(TaskFile, Log, Counts);
    Log.Add(QString::number(Counts.Copied) + u" file(s) copied, "_s + QString::number(Counts.Unchanged) +
            u" unchanged"_s);
  }
  if (StopRequested())
    Code = exAborted;
  Log.Add(u"Exit code "_s + QString::number(Code) +
          (Code != 0 ? u": "_s + MainProgramExitText(Code) : QString()));
  if (const int Error = Log.Flush())
    PrintError(LogFileErrorText(Log.FileName(), Error));
  return Code;
}

int TStandInRunner::RunThread(TCopyThread& Thread)
{
  std::mutex Mutex;
  std::condition_variable Finished;
  bool Done = false;
  Thread.SetOnFinished([&] {
    const std::lock_guard Lock(Mutex);
    Done = true;
    Finished.notify_one();
  });
  Thread.Start();
  bool Cancelled = false;
  {
    std::unique_lock Lock(Mutex);
    while (!Done) {
      if (StopRequested() && !Cancelled) {
        Thread.CancelThread();
        Cancelled = true;
      }
      Finished.wait_for(Lock, StopPoll);
    }
  }
  Thread.SetOnFinished(nullptr);
  Thread.WaitFor();
  return Thread.ErrorCode();
}

bool TStandInRunner::CountCopy(TCopyThread& Thread, int Code, const QString& Shown, TStandInLog& Log,
                               TCounts& Counts)
{
  if (StopRequested())
    return false;
  if (Code == 0) {
    ++Counts.Copied;
  } else {
    ++Counts.Failed;
    Log.AddFailure(CopyErrorMessage(Code, Shown, Thread.SysErrorMsg()));
  }
  return true;
}

int TStandInRunner::RunBackup(const QString& TaskFile, TStandInLog& Log, TCounts& Counts)
{
  TBackupTaskFile Task;
  QString ErrorText;
  if (!ReadBackupTaskFile(TaskFile, Task, ErrorText,
                          [&Log](const QString& Line) { Log.Add(u"  "_s + Line); })) {
    TaskFileFailure(Log, TaskFile, FailureText(exInvalidTask, ErrorText));
    return exInvalidTask;
  }
  if (const QString Problem = BackupTaskProblem(Task); !Problem.isEmpty()) {
    TaskFileFailure(Log, TaskFile, FailureText(exInvalidTask, Problem));
    return exInvalidTask;
  }
  QString Destination = Task.Destination;
  QString Label;
  if (ResolveVolumeLabelPath(Destination, Label, {}) == vpNotFound) {
    Log.AddFailure(FailureText(exDestinationNotFound, Task.Destination));
    return exDestinationNotFound;
  }
  Destination =
      WithoutTrailingDelimiter(ExpandTaskDestination(Destination, Task.FirstVolume, Task.BackupCount, Now()));
  if (!HasDriveOrRoot(Destination)) {
    Log.AddFailure(FailureText(exInvalidTask, Destination));
    return exInvalidTask;
  }

  int Code = 0;
  for (const TBackupTaskFolder& Folder : Task.Folders) {
    const QString Source = WithoutTrailingDelimiter(Folder.Source);
    if (Folder.Enabled && (!HasDriveOrRoot(Source) || !DirectoryExistsXL(Source, true))) {
      Log.AddFailure(FailureText(exSourceNotFound, Folder.Source));
      Code = exSourceNotFound;
    }
  }
  // Each source is written to its own path below the destination: a folder
  // inside the source would be backed up into itself, deeper at every run.
  // Refused before anything is made, whatever way leads there.
  for (const TBackupTaskFolder& Folder : Task.Folders) {
    const QString Source = WithoutTrailingDelimiter(Folder.Source);
    if (Folder.Enabled && HasDriveOrRoot(Source) &&
        LiesInFolderOnDisk(Source, JoinPath(Destination, PathWithoutDrive(Source)))) {
      Log.AddFailure(u"The destination folder lies inside the source folder: "_s + Destination);
      return exInvalidTask;
    }
  }
  TStoredNamesApart Names;
  TDestinationTree Tree(nullptr, &Names);
  if (const int Error = Tree.Open(Destination, true)) {
    Log.AddFailure(FailureText(exDestinationNotFound, Destination + u" ("_s + SystemErrorText(Error) + u')'));
    return exDestinationNotFound;
  }
  TDestFolder Root;
  struct stat RootInfo = {};
  if (Tree.Enter(QString(), false, Root) != 0 || ::fstat(Root.Handle(), &RootInfo) != 0) {
    Log.AddFailure(FailureText(exDestinationNotFound, Destination));
    return exDestinationNotFound;
  }
  TBackupPass Pass{Task,
                   Log,
                   Counts,
                   Tree,
                   Names,
                   ExtensionList(Task.NoCompTypes.isEmpty() ? FNoCompressTypes : Task.NoCompTypes),
                   RootInfo.st_dev,
                   RootInfo.st_ino,
                   nullptr,
                   QString()};
  Names.StoreNamesApart(Tree.NameRules(), BackupNamesIn(Task, Pass.NoCompress));
  for (const TBackupTaskFolder& Folder : Task.Folders) {
    const QString Source = WithoutTrailingDelimiter(Folder.Source);
    if (!Folder.Enabled || !HasDriveOrRoot(Source) || !DirectoryExistsXL(Source, true))
      continue;
    const TFolderFilters Filters(Folder, Task.FolderMasks);
    Pass.Filters = &Filters;
    // Every source keeps its full path below the destination.
    Pass.DestBase = PathWithoutDrive(Source);
    BackupFolder(Pass, Source, QString());
    if (StopRequested())
      return exAborted;
  }
  return Counts.Failed > 0 ? std::max(Code, exCopyErrors) : Code;
}

void TStandInRunner::BackupFolder(TBackupPass& Pass, const QString& SourceDir, const QString& RelFolder)
{
  TSearchRec Entry;
  int Found = FindFirst(JoinPath(SourceDir, u"*"_s), faAnyFile, Entry);
  if (Found != 0 && Found != ENOENT) {
    ++Pass.Counts.Failed;
    Pass.Log.AddFailure(SystemErrorText(Found) + u": "_s + SourceDir);
    return;
  }
  QStringList SubFolders;
  TDestFolder Dest;
  int DestError = -1; // not entered yet
  for (; Found == 0; Found = FindNext(Entry)) {
    if (Entry.Error != 0) {
      ++Pass.Counts.Failed;
      Pass.Log.AddFailure(SystemErrorText(Entry.Error) + u": "_s + JoinPath(SourceDir, Entry.Name));
      continue;
    }
    if (Entry.Attr & faSymLink)
      continue; // never followed nor copied; a dangling lock link is no error either
    if (Entry.Attr & faDirectory) {
      SubFolders << Entry.Name;
      continue;
    }
    const QString SourceFile = JoinPath(SourceDir, Entry.Name);
    if (!Pass.Filters->FilePasses(RelFolder, Entry.Name) || !IsRegularFile(SourceFile))
      continue;
    const QString DestFolder = JoinPath(Pass.DestBase, RelFolder);
    if (DestError < 0) {
      DestError = Pass.Tree.Enter(Pass.Names.StoredPath(DestFolder), true, Dest);
      if (DestError != 0)
        Pass.Log.AddFailure(Pass.Tree.EnterFailure(Pass.Names.StoredPath(DestFolder), DestError));
    }
    if (DestError != 0) {
      ++Pass.Counts.Failed;
      continue;
    }
    const TStoreKind Kind =
        StoreKindOf(Entry.Name, Pass.Task.Compress, Pass.Task.CompressAsZip, Pass.NoCompress);
    const QString Own = StoredName(Entry.Name, Kind);
    const QString Stored =
        Pass.Names.StoredName(WithoutTrailingDelimiter(DestFolder), Entry.Name, Own.mid(Entry.Name.size()));
    TFileAttributeData Existing;
    const bool Exists = GetFileAttributeDataAt(Dest.Handle(), Stored, Existing, false) == 0 &&
                        !(Existing.FileAttributes & (faDirectory | faSymLink));
    if (!NeedsCopy(Exists, Kind == skPlain, Entry.Size, std::int64_t(Existing.FileSize),
                   Entry.FindData.LastWriteTime, Existing.LastWriteTime, Pass.Task.Timespan,
                   Pass.Task.IgnoreDst)) {
      ++Pass.Counts.Unchanged;
      continue;
    }
    TCopyOptions Options = PlainOptions;
    if (Kind == skGzip)
      Options |= Bit(coCompress);
    else if (Kind == skZip)
      Options |= Bit(coZipCompress) | Bit(coCompress);
    if (Dest.DisplayPath(Stored) != JoinPath(JoinPath(Pass.Tree.Root(), DestFolder), Own))
      Pass.Log.Add(u"  "_s + StoredNote(SourceFile, Dest.DisplayPath(Stored)));
    TWinCopyThread Thread(SourceFile, Dest.Entry(Stored), nullptr, Options, BufferSize);
    if (!CountCopy(Thread, RunThread(Thread), Dest.DisplayPath(Stored), Pass.Log, Pass.Counts))
      return;
  }
  FindClose(Entry);
  // A deep tree holds no descriptor a level: the folders below are entered
  // from the destination's root.
  Dest = TDestFolder();
  for (const QString& Sub : SubFolders) {
    const QString SubDir = JoinPath(SourceDir, Sub);
    // The destination, mounted inside the source, is never backed up into
    // itself.
    if (SameObject(SubDir, Pass.DestDev, Pass.DestIno) ||
        Pass.Filters->FolderIsLeftOut(RelFolder + Sub + u'/'))
      continue;
    BackupFolder(Pass, SubDir, RelFolder + Sub + u'/');
    if (StopRequested())
      return;
  }
}

int TStandInRunner::RunRestore(const QString& TaskFile, TStandInLog& Log, TCounts& Counts)
{
  TRestoreTask Task;
  QString ErrorText;
  if (!ReadRestoreTask(TaskFile, Task, ErrorText)) {
    TaskFileFailure(Log, TaskFile, FailureText(exInvalidTask, ErrorText));
    return exInvalidTask;
  }
  const QString Source = WithoutTrailingDelimiter(Task.Source);
  if (!HasDriveOrRoot(Source) || !DirectoryExistsXL(Source, true)) {
    Log.AddFailure(FailureText(exSourceNotFound, Task.Source));
    return exSourceNotFound;
  }
  const QString Target = WithoutTrailingDelimiter(Task.DestDir);
  if (!HasDriveOrRoot(Target)) {
    Log.AddFailure(FailureText(exInvalidTask, Task.DestDir));
    return exInvalidTask;
  }
  // A restore into its own source would find what it wrote there and
  // restore it once more, deeper each time.
  if (RestoresIntoSource(Source, Target)) {
    Log.AddFailure(u"The destination folder lies inside the source folder: "_s + Target);
    return exInvalidTask;
  }
  // Clearing is checked before anything is touched: never the root, the
  // home folder, or a folder that holds the source, the settings or the
  // task itself.
  if (Task.ClearDest && !MayClearFolder(Target, {Source, SettingsFolder, TaskFile}, QDir::homePath())) {
    Log.AddFailure(u"The destination folder may not be cleared: "_s + Target);
    return exInvalidTask;
  }
  TStoredNamesApart Names;
  TDestinationTree Tree(nullptr, &Names);
  if (const int Error = Tree.Open(Target, true)) {
    Log.AddFailure(FailureText(exDestinationNotFound, Target + u" ("_s + SystemErrorText(Error) + u')'));
    return exDestinationNotFound;
  }
  if (Task.ClearDest)
    ClearFolder(Target, Log, Counts);
  Names.StoreNamesApart(Tree.NameRules(), [Source, UnCompress = Task.UnCompress](const QString& Folder) {
    const QString Path = JoinPath(Source, Folder);
    return WrittenNamesIn(Path, [&Path, UnCompress](const QString& Name) {
      return TLocalName{RestoredNameOf(Path, Name, UnCompress), QString()};
    });
  });
  RestoreFolder(Tree, Names, Task, Source, QString(), Log, Counts);
  if (StopRequested())
    return exAborted;
  return Counts.Failed > 0 ? exCopyErrors : 0;
}

void TStandInRunner::ClearFolder(const QString& Folder, TStandInLog& Log, TCounts& Counts)
{
  TSearchRec Entry;
  for (int Found = FindFirst(JoinPath(Folder, u"*"_s), faAnyFile, Entry); Found == 0;
       Found = FindNext(Entry)) {
    const QString Path = JoinPath(Folder, Entry.Name);
    // A link is removed as a link; a folder with all it holds, never through
    // a link.
    const bool Gone = (Entry.Attr & faDirectory) && !(Entry.Attr & faSymLink)
                          ? DeleteFolderTree(Path, true)
                          : ::unlink(EncodeFileName(Path).constData()) == 0;
    if (!Gone) {
      ++Counts.Failed;
      Log.AddFailure(u"Cannot delete "_s + Path);
    }
  }
  FindClose(Entry);
}

void TStandInRunner::RestoreFolder(TDestinationTree& Tree, TStoredNamesApart& Names, const TRestoreTask& Task,
                                   const QString& SourceDir, const QString& RelFolder, TStandInLog& Log,
                                   TCounts& Counts)
{
  TSearchRec Entry;
  int Found = FindFirst(JoinPath(SourceDir, u"*"_s), faAnyFile, Entry);
  if (Found != 0 && Found != ENOENT) {
    ++Counts.Failed;
    Log.AddFailure(SystemErrorText(Found) + u": "_s + SourceDir);
    return;
  }
  QStringList SubFolders;
  std::vector<TRestoreFile> Files;
  for (; Found == 0; Found = FindNext(Entry)) {
    if (Entry.Error != 0) {
      ++Counts.Failed;
      Log.AddFailure(SystemErrorText(Entry.Error) + u": "_s + JoinPath(SourceDir, Entry.Name));
      continue;
    }
    if (Entry.Attr & faSymLink)
      continue;
    if (Entry.Attr & faDirectory) {
      SubFolders << Entry.Name;
      continue;
    }
    const QString SourceFile = JoinPath(SourceDir, Entry.Name);
    if (IsRegularFile(SourceFile))
      Files.push_back({Entry.Name, Entry.FindData.LastWriteTime, QString(), 0});
  }
  FindClose(Entry);
  // Two files that restore to one name (a.txt and a.txt.gz, or a copy whose
  // header gives its name back) cannot both be restored: one is, the other
  // is said. A file whose header cannot be read lands on no name.
  TSameNameFiles SameName;
  for (TRestoreFile& File : Files) {
    File.Plain =
        UncompressedName(JoinPath(SourceDir, File.Name), File.Name, Task.UnCompress, File.HeaderError);
    const QString Restored = File.Plain.isEmpty() ? File.Name : File.Plain;
    SameName.Offer(File.HeaderError != 0 ? QString() : Restored, File.Time, File.Plain.isEmpty());
  }
  TDestFolder Dest;
  int DestError = -1;
  for (int Index = 0; Index < int(Files.size()); ++Index) {
    const TRestoreFile& File = Files[std::size_t(Index)];
    const QString SourceFile = JoinPath(SourceDir, File.Name);
    if (File.HeaderError != 0) {
      // Restored as it is, a compressed copy would pass for the file.
      ++Counts.Failed;
      Log.AddFailure(SystemErrorText(File.HeaderError) + u": "_s + SourceFile);
      continue;
    }
    if (const int Kept = SameName.KeptFor(Index); Kept >= 0) {
      Log.Add(u"  \""_s + SourceFile + u"\" not restored: \""_s + Files[std::size_t(Kept)].Name +
              u"\" is restored under the same name"_s);
      continue;
    }
    if (DestError < 0) {
      DestError = Tree.Enter(Names.StoredPath(RelFolder), true, Dest);
      if (DestError != 0)
        Log.AddFailure(Tree.EnterFailure(Names.StoredPath(RelFolder), DestError));
    }
    if (DestError != 0) {
      ++Counts.Failed;
      continue;
    }
    if (!RestoreFile(Tree, Names, Task, SourceFile, File.Plain, RelFolder, Dest, Log, Counts))
      return;
  }
  Dest = TDestFolder(); // as in BackupFolder
  for (const QString& Sub : SubFolders) {
    RestoreFolder(Tree, Names, Task, JoinPath(SourceDir, Sub), RelFolder + Sub + u'/', Log, Counts);
    if (StopRequested())
      return;
  }
}

bool TStandInRunner::RestoreFile(TDestinationTree& Tree, TStoredNamesApart& Names, const TRestoreTask& Task,
                                 const QString& SourceFile, const QString& Plain, const QString& RelFolder,
                                 const TDestFolder& Dest, TStandInLog& Log, TCounts& Counts)
{
  const QString Own = Plain.isEmpty() ? SourceFile.mid(SourceFile.lastIndexOf(u'/') + 1) : Plain;
  const QString Name = Names.StoredName(WithoutTrailingDelimiter(RelFolder), Own);
  if (Dest.DisplayPath(Name) != JoinPath(JoinPath(Tree.Root(), RelFolder), Own))
    Log.Add(u"  "_s + StoredNote(SourceFile, Dest.DisplayPath(Name)));
  std::unique_ptr<TCopyThread> Thread;
  if (Plain.isEmpty())
    Thread =
        std::make_unique<TWinCopyThread>(SourceFile, Dest.Entry(Name), nullptr, PlainOptions, BufferSize);
  else if (Task.UnCompress == 1)
    Thread = std::make_unique<TGUnZipThread>(SourceFile, Dest.Entry(Name), nullptr, BufferSize);
  else
    Thread = std::make_unique<TUnZipThread>(SourceFile, Dest.Entry(Name), nullptr, BufferSize);
  Thread->SetOverwrite(true);
  Thread->SetOverwriteReadOnly(true);
  return CountCopy(*Thread, RunThread(*Thread), Dest.DisplayPath(Name), Log, Counts);
}
