#include "device/core/DeviceRunner.h"

#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "common/SafeWrite.h"
#include "device/core/DeviceNames.h"
#include "engine/DestinationTree.h"
#include "engine/FileErrors.h"
#include "engine/GZipThread.h"
#include "engine/TextFilter.h"
#include "engine/WorkerThread.h"

#include <QDir>
#include <QFile>
#include <QHash>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <unordered_map>

namespace {

using namespace Qt::StringLiterals;

const QString ErrorMarker = u"  *** "_s;

// 100 ns steps from 1601-01-01 to 1970-01-01.
constexpr std::int64_t UnixEpochFileTime = 116444736000000000;

// File systems that keep times in steps of 2 s and names without regard to
// case, and cannot hold some characters: FAT, exFAT, NTFS (also through
// FUSE, as ntfs-3g and exfat-fuse mount them).
constexpr long ExfatMagic = 0x2011BAB0;
constexpr long NtfsMagic = 0x5346544E;
constexpr long FuseBlockMagic = 0x65735546;

bool IsFatLike(int Folder)
{
  struct statfs Info;
  if (::fstatfs(Folder, &Info) != 0)
    return false;
  const long Type = long(Info.f_type);
  return Type == MSDOS_SUPER_MAGIC || Type == ExfatMagic || Type == NtfsMagic || Type == FuseBlockMagic;
}

// Whether Folder's entry Name exists, and its last-write time. The entry is
// not followed: a link there is what a copy would replace.
bool TargetTime(int Folder, const QString& Name, TFileTime& Time)
{
  struct statx Info;
  if (::statx(Folder, QFile::encodeName(Name).constData(), AT_SYMLINK_NOFOLLOW, STATX_MTIME, &Info) != 0)
    return false;
  Time = TFileTime(std::int64_t(Info.stx_mtime.tv_sec) * 10000000 + Info.stx_mtime.tv_nsec / 100 +
                   UnixEpochFileTime);
  return true;
}

// A TDeviceUi that also keeps the lines, for the run log.
class TTeeUi : public TDeviceUi
{
public:
  explicit TTeeUi(TDeviceUi& Ui) : FUi(Ui) {}
  bool AskDeviceNotReady(const QString& Name) override { return FUi.AskDeviceNotReady(Name); }
  void AddProgressLine(const QString& Line) override
  {
    FLines += Line;
    FUi.AddProgressLine(Line);
  }
  void ReplaceLastLine(const QString& Line) override
  {
    if (!FLines.isEmpty())
      FLines.back() = Line;
    FUi.ReplaceLastLine(Line);
  }
  void ShowLastDir(const QString& Text) override { FUi.ShowLastDir(Text); }
  const QStringList& Lines() const { return FLines; }

private:
  TDeviceUi& FUi;
  QStringList FLines;
};

} // namespace

// TDeviceRunner
// -------------

// The state of the backup in hand.
struct TDeviceRunner::TRun
{
  TRun(TPortableDevice& ADevice, const TDeviceSettings& ASettings)
      : Device(ADevice), Settings(ASettings), Filter(true, true)
  {
  }

  TPortableDevice& Device;
  const TDeviceSettings& Settings;
  TTextFilter Filter;
  QDate Today;
  QString Base;
  TDestinationTree Tree;
  TWorkerHost Host;
  bool Fat = false;                                    // the destination keeps FAT's names and times
  QHash<QString, int> ListErrors;                      // folders that could not be read, by id in lower case
  std::unordered_map<int, std::vector<QString>> Names; // LocalNamesOf, by parent index
  int FileCount = 0;
  TDeviceRunResult Result;
};

TDeviceRunner::TDeviceRunner(TDeviceUi& Ui, TRunControl& Control) : FUi(Ui), FControl(Control) {}

TDeviceRunner::~TDeviceRunner() = default;

void TDeviceRunner::AddProgressLine(const QString& Text, int Indent)
{
  FUi.AddProgressLine(ProgressLine(Text, Indent));
}

void TDeviceRunner::CountError(const QString& Text)
{
  AddProgressLine(ErrorMarker + Text, 0);
  if (FRun)
    ++FRun->Result.Errors;
}

int TDeviceRunner::LoadDeviceList(TPortableDeviceManager& Manager, const QString& Header)
{
  if (!Header.isEmpty())
    AddProgressLine(Header, 0);
  AddProgressLine(DeviceText("Loading device list"), 2);
  Manager.Refresh();
  // A device that another program holds shows up as an error of its kind.
  for (const QString& Error : Manager.EnumerationErrors())
    AddProgressLine(ErrorMarker + LogName(Error), 0);
  const int Count = int(Manager.DeviceCount());
  AddProgressLine(DevicesFoundText(Count), 4);
  return Count;
}

bool TDeviceRunner::ReadDeviceContent(TPortableDevice& Device)
{
  TPortableDeviceContent& Content = Device.Content();
  AddProgressLine(DeviceText("Reading the directory structure"), 2);
  FUi.AddProgressLine(ObjectCountLine(0));
  Content.Refresh([this](int Index, const QString&) {
    if (Index % 10 == 0)
      FUi.ReplaceLastLine(ObjectCountLine(Index));
  });
  FUi.ReplaceLastLine(ObjectCountLine(Content.ObjectCount()));
  AddProgressLine(FormatSafe(DeviceText("%u directories found"), {Content.FolderCount()}), 4);
  const TErrorList& Errors = Content.ErrorObjects();
  if (Errors.Count() > 0) {
    AddProgressLine(u"* "_s + DeviceText("Errors occurred when reading the directory structure") + u':', 0);
    for (int I = 0; I < Errors.Count(); ++I) {
      const TPortableDeviceObject* Object = Content.GetObjectByID(Errors.ObjectId(I));
      AddProgressLine(
          FormatSafe(DeviceText("Object \"%s\" (%s): %s"),
                     {LogName(Errors.ObjectId(I)), Object ? LogName(Object->DisplayName()) : QString(),
                      SystemErrorText(Errors.GetErrorCode(I))}),
          4);
    }
  }
  return Content.ObjectCount() > 1;
}

TPortableDevice* TDeviceRunner::OpenTaskDevice(TPortableDeviceManager& Manager, const QString& Name,
                                               const TDeviceWait* Wait)
{
  for (int Attempt = 1;; ++Attempt) {
    TPortableDevice* Device = nullptr;
    try {
      Device = Manager.GetDeviceByName(Name);
    } catch (const EDeviceError& E) {
      AddProgressLine(ErrorMarker + LogName(E.Message()), 0);
    }
    if (Device) {
      AddProgressLine(DeviceText("Selected: ") + LogName(Device->DeviceName()), 2);
      if (ReadDeviceContent(*Device))
        return Device;
    }
    if (Wait) {
      if (Attempt >= Wait->Attempts) {
        AddProgressLine(
            ErrorMarker + FormatSafe(DeviceText("Portable device \"%s\" is not ready!"), {LogName(Name)}), 0);
        Manager.GetDevice(-1);
        return nullptr;
      }
      FControl.WaitFor(Wait->Pause, [] { return false; });
      if (FControl.Stopped()) {
        Manager.GetDevice(-1);
        return nullptr;
      }
    } else if (!FUi.AskDeviceNotReady(Name)) {
      Manager.GetDevice(-1);
      return nullptr;
    }
    LoadDeviceList(Manager, {});
  }
}

std::vector<int> TDeviceRunner::TaskFolders(const TPortableDeviceContent& Content, const QStringList& Dirs,
                                            QStringList& Missing)
{
  std::vector<int> Folders;
  for (const QString& Dir : Dirs) {
    const int Index = Content.GetObjectIndexByPath(Dir);
    if (Index < 0)
      Missing += Dir;
    else if (std::find(Folders.cbegin(), Folders.cend(), Index) == Folders.cend())
      Folders.push_back(Index);
  }
  return Folders;
}

std::vector<QString> TDeviceRunner::LocalNamesOf(const TPortableDeviceObject& Parent)
{
  const auto Known = FRun->Names.find(Parent.Index());
  if (Known != FRun->Names.end())
    return Known->second;
  const TDeviceSettings& S = FRun->Settings;
  std::vector<TLocalName> Names;
  for (int I = 0; I < Parent.ChildCount(); ++I) {
    const TPortableDeviceObject& Child = *Parent.Children(I);
    const QString Display = Child.DisplayName();
    TTargetKind Kind;
    if (Child.ObjectType() == otFile)
      Kind = TargetKindOf(Display, S.Compress, S.Compress && S.AsZip, S.NoCompTypes);
    Names.push_back(
        {SanitizeDeviceName(Display, Child.ObjectID(), FRun->Fat, int(Kind.Suffix.toUtf8().size())),
         Kind.Suffix});
  }
  return FRun->Names[Parent.Index()] = DistinctLocalNames(Names, FRun->Fat);
}

QStringList TDeviceRunner::LocalPathOf(const TPortableDeviceObject& Object)
{
  const TPortableDeviceContent& Content = FRun->Device.Content();
  QStringList Parts;
  for (const TPortableDeviceObject* O = &Object; O && O->Level() > 0;) {
    const TPortableDeviceObject* Parent = Content.Objects(O->ParentIndex());
    if (!Parent)
      break;
    const std::vector<QString> Names = LocalNamesOf(*Parent);
    for (int I = 0; I < Parent->ChildCount(); ++I)
      if (Parent->Children(I) == O)
        Parts.prepend(Names[std::size_t(I)]);
    O = Parent;
  }
  return Parts;
}

bool TDeviceRunner::PassesFileFilter(const QString& Name, TFileTime Time) const
{
  return FRun->Filter.MatchesFilter(Name) && PassesTimeSlot(FRun->Settings.TimeSlot, Time, FRun->Today);
}

TDeviceRunResult TDeviceRunner::RunSelectedBackups(TPortableDevice& Device, const TDeviceSettings& Settings,
                                                   const std::vector<int>& Selected,
                                                   const QStringList& Missing)
{
  TRun Run(Device, Settings);
  FRun = &Run;
  Run.Today = QDate::currentDate();
  ApplyDeviceFilter(Settings, Run.Filter);
  const TErrorList& Errors = Device.Content().ErrorObjects();
  for (int I = 0; I < Errors.Count(); ++I)
    Run.ListErrors.insert(Errors.ObjectId(I).toLower(), Errors.GetErrorCode(I));

  for (const QString& Dir : Missing)
    CountError(FormatSafe(DeviceText("Directory not found on the device: %s"), {LogName(Dir)}));
  if (Selected.empty() && Missing.isEmpty())
    AddProgressLine(DeviceText("No directory selected"), 0);

  if (!Selected.empty()) {
    Run.Base = ExpandDestinationPlaceholders(Settings.Destination, Device.DeviceName(),
                                             QDateTime::currentDateTime());
    TDestFolder Root;
    int Error = 0;
    // A relative destination would depend on the folder the program was
    // started in.
    if (!QDir::isAbsolutePath(Run.Base))
      CountError(FormatSafe(DeviceText("Invalid destination directory: \"%s\""), {LogName(Run.Base)}));
    else if ((Error = Run.Tree.Open(Run.Base, true)) != 0 || (Error = Run.Tree.Enter({}, false, Root)) != 0)
      CountError(
          CopyErrorMessage(CopyErrorCode(ckError, ceCreateDirectory), Run.Base, SystemErrorText(Error)));
    else {
      Run.Fat = IsFatLike(Root.Handle());
      for (const int Index : Selected) {
        if (FControl.Stopped())
          break;
        const TPortableDeviceObject* Object = Device.Content().Objects(Index);
        if (!Object)
          continue;
        Run.FileCount = 0;
        const QStringList SubDir = LocalPathOf(*Object);
        AddProgressLine(DeviceText("Destination directory") + u": "_s + JoinPath(Run.Base, SubDir.join(u'/')),
                        2);
        BackupDeviceFolder(*Object, SubDir);
        AddProgressLine(FilesCopiedText(Run.FileCount), 2);
      }
    }
  }
  Run.Result.Cancelled = Run.Result.Cancelled || FControl.Stopped();
  FRun = nullptr;
  return Run.Result;
}

void TDeviceRunner::BackupDeviceFolder(const TPortableDeviceObject& Object, const QStringList& SubDir)
{
  if (FControl.Stopped())
    return;
  const QString Relative = SubDir.join(u'/');
  TDestFolder Folder;
  if (const int Error = FRun->Tree.Enter(Relative, true, Folder)) {
    // Nothing of the folder can be written: one error for all of it.
    CountError(CopyErrorMessage(CopyErrorCode(ckError, ceCreateDirectory), JoinPath(FRun->Base, Relative),
                                SystemErrorText(Error)));
    return;
  }
  const auto Failed = FRun->ListErrors.constFind(Object.ObjectID().toLower());
  if (Failed != FRun->ListErrors.cend())
    CountError(FormatSafe(DeviceText("Object \"%s\" (%s): %s"),
                          {LogName(Object.ObjectID()), LogName(Object.Path()), SystemErrorText(*Failed)}));

  const std::vector<QString> Names = LocalNamesOf(Object);
  for (int I = 0; I < Object.ChildCount(); ++I) {
    const TPortableDeviceObject& Child = *Object.Children(I);
    if (Child.ObjectType() == otFolder)
      BackupDeviceFolder(Child, SubDir + QStringList{Names[std::size_t(I)]});
  }
  if (FControl.Stopped())
    return;
  AddProgressLine(DeviceText("Subdirectory") + u": "_s + LogName(Object.Path()), 2);
  FUi.ShowLastDir(Object.Path());
  for (int I = 0; I < Object.ChildCount() && !FControl.Stopped(); ++I) {
    const TPortableDeviceObject& Child = *Object.Children(I);
    if (Child.ObjectType() == otFile)
      BackupFile(Child, Names[std::size_t(I)], Folder);
  }
}

void TDeviceRunner::BackupFile(const TPortableDeviceObject& File, const QString& LocalName,
                               TDestFolder& Folder)
{
  const TDeviceSettings& S = FRun->Settings;
  const QString Name = File.DisplayName();
  const TFileTime Time = File.LastWriteTime();
  if (!PassesFileFilter(Name, Time))
    return;
  const TTargetKind Kind = TargetKindOf(Name, S.Compress, S.Compress && S.AsZip, S.NoCompTypes);

  // A file system that takes two of the names for one file (one that
  // ignores case without saying so): the later file gets a name of its own,
  // the same one in every run.
  QString Target = LocalName;
  const TLocalName Parts{LocalName.chopped(Kind.Suffix.size()), Kind.Suffix};
  for (int N = 2; !FRun->Tree.WrittenBy(Folder, Target).isEmpty(); ++N)
    Target = NumberedLocalName(Parts, N);

  TFileTime Existing = ZeroFileTime();
  const bool Exists = TargetTime(Folder.Handle(), Target, Existing);
  if (!ShouldCopy(S.Overwrite, Exists, Existing, Time, FRun->Fat)) {
    AddProgressLine(u"- "_s + DeviceText("Skipped") + u": "_s + LogName(Name), 4);
    ++FRun->Result.Skipped;
    return;
  }
  AddProgressLine(u"+ "_s + (Exists ? DeviceText("Updated") : DeviceText("Copied")) + u": "_s + LogName(Name),
                  4);
  if (FControl.Stopped()) {
    FRun->Result.Cancelled = true;
    AddProgressLine(ErrorMarker + CopyErrorMessage(coCopy | CopyErrorCode(ckNone, ceUserBreak), Name), 0);
    return;
  }

  TFileData Data;
  if (const int Error = File.GetFileData(Data, true)) {
    CountError(CopyErrorMessage(coCopy | CopyErrorCode(ckError, ceOpenFile), Name, SystemErrorText(Error)));
    return;
  }
  TCopyOptions Options = TCopyOptions(1u << coOverwrite | 1u << coOverwriteReadOnly | 1u << coTimeStamp);
  if (!Kind.Suffix.isEmpty() && S.AsZip)
    Options |= TCopyOptions(1u << coZipCompress);
  if (Kind.Deflate)
    Options |= TCopyOptions(1u << coCompress);
  // The copy goes to a temporary file beside the target, which takes the
  // target's place with the device's times only once it is whole.
  TWinCopyThread Thread(Data, Folder.Entry(Target), nullptr, Options);
  // A container keeps one plain name, which no reader can take for a path.
  Thread.SetFilename(SanitizeDeviceName(Name, File.ObjectID(), true));
  TCopyThreadRun How;
  How.Host = &FRun->Host;
  // A read that waits on the device returns only when its stream is
  // cancelled too.
  How.OnStop = [&Data] {
    if (auto* Source = dynamic_cast<TDeviceFileStream*>(Data.StreamData.FileStream.get()))
      Source->Cancel();
  };
  const int Code = RunCopyThread(Thread, FControl, How);
  Data.StreamData.Reset();
  if (Code == 0) {
    ++FRun->FileCount;
    ++FRun->Result.Copied;
    FRun->Tree.NoteWritten(Folder, Target, File.Path());
    // "Set archive bit": the copy has the attributes of a device file, the
    // archive bit alone, already; on this system that leaves it writable.
  } else if (CopyErrorNumber(Code) == ceUserBreak) {
    FRun->Result.Cancelled = true;
    AddProgressLine(ErrorMarker + CopyErrorMessage(Code, Name), 0);
  } else {
    CountError(CopyErrorMessage(Code, Name, Thread.SysErrorMsg()));
  }
}

// --- The unattended run ---

int RunDeviceTaskUnattended(TPortableDeviceManager& Manager, const TUnattendedRequest& Request, TDeviceUi& Ui,
                            TRunControl& Control, QString& LogError)
{
  TTeeUi Tee(Ui);
  TDeviceRunner Runner(Tee, Control);
  int Exit = ueSuccess;
  Runner.LoadDeviceList(Manager, Request.Header);
  TDeviceTask Task;
  QString Error;
  if (!LoadDeviceTaskFile(Request.TaskFile, Request.Current, Task, Error,
                          [&Runner](const QString& Line) { Runner.AddProgressLine(Line, 2); })) {
    Runner.AddProgressLine(ErrorMarker + LogName(Error), 0);
    Exit = ueDeviceOrTask;
  } else if (TPortableDevice* Device = Runner.OpenTaskDevice(Manager, Task.DeviceName, &Request.Wait)) {
    QStringList Missing;
    const std::vector<int> Folders = TDeviceRunner::TaskFolders(Device->Content(), Task.Dirs, Missing);
    const QDateTime Start = QDateTime::currentDateTime();
    Runner.AddProgressLine(RunSeparatorLine(), 0);
    Runner.AddProgressLine(RunStartLine(Start, Request.TaskFile), 0);
    const TDeviceRunResult Result = Runner.RunSelectedBackups(*Device, Task.Settings, Folders, Missing);
    Runner.AddProgressLine(RunFinishedLine(Start, QDateTime::currentDateTime()), 0);
    Exit = Result.Errors > 0 || Result.Cancelled ? ueErrors : ueSuccess;
  } else {
    Exit = ueDeviceOrTask;
  }
  LogError.clear();
  // A log that cannot be written is an error the log itself cannot show:
  // the run does not end as a success.
  if (!Request.LogFile.isEmpty())
    if (const int Code = WriteRunLog(Request.LogFile, Tee.Lines())) {
      LogError = LogFileErrorText(Request.LogFile, Code);
      Exit = std::max(Exit, int(ueErrors));
    }
  return Exit;
}

int WriteRunLog(const QString& FileName, const QStringList& Lines)
{
  return WriteLogFile(FileName, Lines, {.ByteOrderMark = true});
}

// TLogDeviceUi
// ------------

TLogDeviceUi::TLogDeviceUi(std::function<void(const QString&)> Echo) : FEcho(std::move(Echo)) {}

TLogDeviceUi::~TLogDeviceUi()
{
  EchoLast();
}

bool TLogDeviceUi::AskDeviceNotReady(const QString&)
{
  return false;
}

void TLogDeviceUi::AddProgressLine(const QString& Line)
{
  EchoLast();
  FLines += Line;
  FLastEchoed = false;
}

void TLogDeviceUi::ReplaceLastLine(const QString& Line)
{
  if (FLines.isEmpty()) {
    AddProgressLine(Line);
    return;
  }
  FLines.back() = Line;
}

void TLogDeviceUi::ShowLastDir(const QString&) {}

void TLogDeviceUi::EchoLast()
{
  // A line is handed on once it can no longer change.
  if (!FLastEchoed && !FLines.isEmpty() && FEcho)
    FEcho(FLines.back());
  FLastEchoed = true;
}
