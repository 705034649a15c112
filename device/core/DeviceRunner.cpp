#include "device/core/DeviceRunner.h"

#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "common/SafeWrite.h"
#include "common/TextEncoding.h"
#include "common/UniqueFd.h"
#include "device/core/DeviceNames.h"
#include "engine/DestinationTree.h"
#include "engine/FileErrors.h"
#include "engine/FileWorkPool.h"
#include "engine/GZipThread.h"
#include "engine/TextFilter.h"
#include "engine/WorkerThread.h"

#include <QDir>
#include <QHash>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

namespace {

using namespace Qt::StringLiterals;

const QString ErrorMarker = u"  *** "_s;

// 100 ns steps from 1601-01-01 to 1970-01-01.
constexpr std::int64_t UnixEpochFileTime = 116444736000000000;

// Files up to this size go to the workers in batches (see CopyOnWorker).
constexpr std::int64_t SmallFileSize = 64 * 1024;

// A source that could not be opened.
const int OpenErrorCode = coCopy | CopyErrorCode(ckError, ceOpenFile);

QString OpenErrorMessage(const QString& Name, int Error)
{
  return CopyErrorMessage(OpenErrorCode, Name, SystemErrorText(Error));
}

// Whether Folder's entry Name exists, and its last-write time. The entry is
// not followed: a link there is what a copy would replace.
bool TargetTime(int Folder, const QString& Name, TFileTime& Time)
{
  struct statx Info;
  if (::statx(Folder, EncodeFileName(Name).constData(), AT_SYMLINK_NOFOLLOW, STATX_MTIME, &Info) != 0)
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

// Makes the folders of a tree that the run makes anew on a thread of its
// own, in the order the run enters them, while the run copies the files of
// the folders before: the run's thread then opens each folder instead of
// making it. A folder that could not be made is made by the run as any
// other, and fails there with its own error.
class TFolderMaker
{
public:
  using TFileId = TDestinationTree::TFileId;

  // Folders: relative to Tree's root, each once, each after the folder
  // above it. Throws std::system_error when no thread is to be had.
  TFolderMaker(const TDestinationTree& Tree, std::vector<QString> Folders)
      : FFolders(std::move(Folders)), FMade(FFolders.size()), FTaken(FFolders.size(), false)
  {
    FIndex.reserve(qsizetype(FFolders.size()));
    for (std::size_t I = 0; I < FFolders.size(); ++I)
      FIndex.insert(FFolders[I], I);
    FThread = std::jthread([this, &Tree](const std::stop_token& Stop) { Make(Tree, Stop); });
  }

  // The identity of the folder Relative once it is made, the first time it
  // is asked for; nothing for a folder not made here, or asked for before.
  std::optional<TFileId> Take(const QString& Relative)
  {
    const auto Found = FIndex.constFind(Relative);
    if (Found == FIndex.cend() || FTaken[*Found])
      return std::nullopt;
    FTaken[*Found] = true;
    for (std::size_t Done; (Done = FDone.load(std::memory_order_acquire)) <= *Found;)
      FDone.wait(Done, std::memory_order_acquire);
    return FMade[*Found];
  }

  // Stops, and removes the folders made and never taken (a run stopped
  // before them), where they are still empty and still the ones made.
  void Stop(const TDestinationTree& Tree)
  {
    FThread.request_stop();
    FThread.join();
    for (std::size_t I = FFolders.size(); I-- > 0;) {
      if (FTaken[I] || !FMade[I])
        continue;
      const qsizetype Slash = FFolders[I].lastIndexOf(u'/');
      TUniqueFd Above;
      struct stat Info;
      const QByteArray Name = EncodeFileName(FFolders[I].mid(Slash + 1));
      if (Tree.OpenExisting(Slash < 0 ? QString() : FFolders[I].left(Slash), Above) == 0 &&
          fstatat(Above.Get(), Name.constData(), &Info, AT_SYMLINK_NOFOLLOW) == 0 &&
          TFileId(Info.st_dev, Info.st_ino) == *FMade[I])
        (void)unlinkat(Above.Get(), Name.constData(), AT_REMOVEDIR);
    }
  }

private:
  void Make(const TDestinationTree& Tree, const std::stop_token& Stop)
  {
    for (std::size_t I = 0; I < FFolders.size() && !Stop.stop_requested(); ++I) {
      TFileId Made;
      if (Tree.MakeAhead(FFolders[I], Made) == 0)
        FMade[I] = Made;
      FDone.store(I + 1, std::memory_order_release);
      FDone.notify_one();
    }
  }

  const std::vector<QString> FFolders;
  QHash<QString, std::size_t> FIndex;
  // Each written by the maker's thread before FDone passes it.
  std::vector<std::optional<TFileId>> FMade;
  std::vector<bool> FTaken; // on the run's thread
  std::atomic<std::size_t> FDone = 0;
  std::jthread FThread;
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
  TDestNameRules Rules;                                // of the destination's file system
  // The device's listing was read by this run just now: its sizes and times
  // are as good as a look at each file.
  bool Listed = false;
  // The device's files are local files, opened and read on the workers.
  bool LocalFiles = false;
  QHash<QString, int> ListErrors;                      // folders that could not be read, by id in lower case
  std::unordered_map<int, std::vector<QString>> Names; // LocalNamesOf, by parent index
  int FileCount = 0;
  TDeviceRunResult Result;
  // Made for the first file a worker can read; ends before the tree.
  std::unique_ptr<TFileWorkPool> Pool;
  std::set<QString> OnItsWay;          // files handed to the pool and not yet in place (FoldedPath)
  std::unique_ptr<TFolderMaker> Maker; // for a tree the run makes anew
};

// One file on its way from the device to its target.
struct TDeviceRunner::TFileCopy
{
  QString Name;     // the device's name, as logged
  QString Stored;   // the name on the computer, without the suffix of a container
  QString Path;     // the device path, noted for the file written
  QString SafeName; // the name a container keeps
  TDestFolder Folder;
  QString Target;
  TCopyOptions Options = 0;
  bool Exists = false;
  bool Absent = false; // nothing stood at Target when the run looked
  // Target was taken to be free without a look: a folder the run made holds
  // only what it put there. The copy then takes the name only where it is
  // free, and a name taken after all is looked at in the file's turn.
  bool Presumed = false;
  TLocalName Local;             // the local name, Target before it is numbered
  TFileTime Time = ZeroFileTime(); // the device's, as the overwrite rule weighed it
  // A local file's copy only: the result of its work, read once the work is
  // done (on a worker, or on the run's thread for a small file).
  bool Ran = false;
  bool Named = false; // the run waited for it before any stop: it is told
  int Code = 0;
  int Error = 0;          // the errno behind Code
  int Operation = coCopy; // the copy's ErrorType
  const TPortableDeviceObject* File = nullptr; // opened again for a copy tried again
  QString Detail;
  std::unique_ptr<TWriteFileStream> Held;
  // Put in place by its worker (a presumed name found free); a file whose
  // turn never comes is taken out again with the copy.
  bool Placed = false;
  // The held file's identity, looked up on the worker: the file the target
  // names once it is in place.
  std::optional<std::pair<dev_t, ino_t>> Identity;

  ~TFileCopy()
  {
    if (Placed && Held)
      Held->Withdraw();
  }
};

namespace {

// Where a copy writes; a name found free a moment ago is not looked up again.
TDestEntry TargetOf(const TDestFolder& Folder, const QString& Name, bool Absent)
{
  TDestEntry Entry = Folder.Entry(Name);
  if (Absent)
    Entry.SetFoundAbsent();
  return Entry;
}

} // namespace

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

void TDeviceRunner::InOrder(std::function<void()> Step)
{
  if (!FRun->Pool) {
    Step();
    return;
  }
  FRun->Pool->Submit(nullptr, [this, Step = std::move(Step)] {
    if (!FControl.Stopped())
      Step();
  });
}

void TDeviceRunner::EndPool()
{
  if (!FRun->Pool)
    return;
  FRun->Pool->Drain();
  FRun->Pool.reset();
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
  FListed = &Content;
  AddProgressLine(DeviceText("Reading the directory structure"), 2);
  FUi.AddProgressLine(ObjectCountLine(0));
  Content.Refresh([this](int Index, const QString&) {
    if (Index % 10 == 0)
      FUi.ReplaceLastLine(ObjectCountLine(Index));
  });
  FUi.ReplaceLastLine(ObjectCountLine(Content.ObjectCount()));
  AddProgressLine(DirectoriesFoundText(Content.FolderCount()), 4);
  const TErrorList& Errors = Content.ErrorObjects();
  if (Errors.Count() > 0) {
    AddProgressLine(u"* "_s + DeviceText("Errors occurred when reading the directory structure") + u':', 0);
    for (int I = 0; I < Errors.Count(); ++I) {
      const TPortableDeviceObject* Object = Content.GetObjectByID(Errors.ObjectId(I));
      AddProgressLine(FormatSafe(DeviceText("Object \"%s\" (%s): %s"),
                                 {LogName(Object ? Object->ShownPath() : Errors.ObjectId(I)),
                                  Object ? LogName(Object->DisplayName()) : QString(),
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

const std::vector<QString>& TDeviceRunner::LocalNamesOf(const TPortableDeviceObject& Parent)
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
        {SanitizeDeviceName(Display, Child.ObjectID(), FRun->Rules, int(Kind.Suffix.toUtf8().size())),
         Kind.Suffix});
  }
  return FRun->Names[Parent.Index()] = DistinctLocalNames(Names, FRun->Rules.FoldsCase);
}

QStringList TDeviceRunner::LocalPathOf(const TPortableDeviceObject& Object)
{
  const TPortableDeviceContent& Content = FRun->Device.Content();
  QStringList Parts;
  for (const TPortableDeviceObject* O = &Object; O && O->Level() > 0;) {
    const TPortableDeviceObject* Parent = Content.Objects(O->ParentIndex());
    if (!Parent)
      break;
    const std::vector<QString>& Names = LocalNamesOf(*Parent);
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
  // A listing serves one run only: one read before serves no later run.
  Run.Listed = std::exchange(FListed, nullptr) == &Device.Content();
  Run.LocalFiles = Device.Connection().LocalFiles();
  Run.Today = QDate::currentDate();
  ApplyDeviceFilter(Settings, Run.Filter);
  const TErrorList& Errors = Device.Content().ErrorObjects();
  for (int I = 0; I < Errors.Count(); ++I)
    Run.ListErrors.insert(Errors.ObjectId(I).toLower(), Errors.GetErrorCode(I));

  for (const QString& Dir : Missing)
    CountError(
        FormatSafe(DeviceText("Directory not found on the device: %s"), {LogName(ShownDevicePath(Dir))}));
  if (Selected.empty() && Missing.isEmpty())
    AddProgressLine(DeviceText("No directory selected"), 0);

  if (!Selected.empty()) {
    Run.Base = ExpandDestinationPlaceholders(Settings.Destination, Device.DeviceName(),
                                             QDateTime::currentDateTime());
    TDestFolder Root;
    int Error = 0;
    // A relative destination would depend on the folder the program was
    // started in.
    if (Run.Base.isEmpty())
      CountError(DeviceText("No destination directory is set"));
    else if (!QDir::isAbsolutePath(Run.Base))
      CountError(FormatSafe(DeviceText("Invalid destination directory: \"%s\""), {LogName(Run.Base)}));
    else if ((Error = Run.Tree.Open(Run.Base, true)) != 0 || (Error = Run.Tree.Enter({}, false, Root)) != 0)
      CountError(
          CopyErrorMessage(CopyErrorCode(ckError, ceCreateDirectory), Run.Base, SystemErrorText(Error)));
    else {
      Run.Rules = DestNameRulesOf(Root.Handle());
      MakeFoldersAhead(Selected);
      for (const int Index : Selected) {
        if (FControl.Stopped())
          break;
        const TPortableDeviceObject* Object = Device.Content().Objects(Index);
        if (!Object)
          continue;
        // The device's own node holds storages only, never a file.
        if (Object->ObjectType() == otDevice) {
          InOrder([this] {
            AddProgressLine(DeviceText("The device itself holds no files: select its storages or folders"),
                            2);
          });
          continue;
        }
        const QStringList SubDir = LocalPathOf(*Object);
        InOrder([this, Line = DeviceText("Destination directory") + u": "_s +
                              JoinPath(Run.Base, SubDir.join(u'/'))] {
          FRun->FileCount = 0;
          AddProgressLine(Line, 2);
        });
        BackupDeviceFolder(*Object, SubDir);
        InOrder([this] { AddProgressLine(FilesCopiedText(FRun->FileCount), 2); });
      }
      EndPool();
      if (Run.Maker)
        Run.Maker->Stop(Run.Tree);
    }
  }
  Run.Result.Cancelled = Run.Result.Cancelled || FControl.Stopped();
  FRun = nullptr;
  return Run.Result;
}

void TDeviceRunner::MakeFoldersAhead(const std::vector<int>& Selected)
{
  // Only into a tree the run makes anew (nobody else's folders are there),
  // of a device whose files the workers copy; a tree of a few folders is
  // made as the run goes.
  constexpr std::size_t FewFolders = 16;
  if (!FRun->LocalFiles || !FRun->Tree.RootMade())
    return;
  // The folders BackupDeviceFolder enters, in its order, each once.
  std::vector<QString> Folders;
  std::vector<bool> Listed(std::size_t(FRun->Device.Content().ObjectCount()), false);
  const std::function<void(const TPortableDeviceObject&, const QString&)> Add =
      [&](const TPortableDeviceObject& Object, const QString& Relative) {
        if (Listed[std::size_t(Object.Index())])
          return;
        Listed[std::size_t(Object.Index())] = true;
        Folders.push_back(Relative);
        const std::vector<QString>& Names = LocalNamesOf(Object);
        for (int I = 0; I < Object.ChildCount(); ++I)
          if (Object.Children(I)->ObjectType() == otFolder)
            Add(*Object.Children(I), JoinPath(Relative, Names[std::size_t(I)]));
      };
  for (const int Index : Selected)
    if (const TPortableDeviceObject* Object = FRun->Device.Content().Objects(Index);
        Object && Object->ObjectType() != otDevice)
      Add(*Object, LocalPathOf(*Object).join(u'/'));
  if (Folders.size() < FewFolders)
    return;
  try {
    FRun->Maker = std::make_unique<TFolderMaker>(FRun->Tree, std::move(Folders));
  } catch (const std::system_error&) {
    // Without a thread the run makes its folders itself.
  }
}

void TDeviceRunner::BackupDeviceFolder(const TPortableDeviceObject& Object, const QStringList& SubDir)
{
  if (FControl.Stopped())
    return;
  const QString Relative = SubDir.join(u'/');
  TDestFolder Folder;
  const auto Enter = [&] {
    if (FRun->Maker)
      if (const auto Made = FRun->Maker->Take(Relative))
        FRun->Tree.NoteMadeAhead(Relative, *Made);
    const int Error = FRun->Tree.Enter(Relative, true, Folder);
    // Nothing of the folder can be written: one error for all of it.
    if (Error != 0)
      InOrder([this, Text = CopyErrorMessage(CopyErrorCode(ckError, ceCreateDirectory),
                                             JoinPath(FRun->Base, Relative), SystemErrorText(Error))] {
        CountError(Text);
      });
    return Error == 0;
  };
  if (!Enter())
    return;
  const auto Failed = FRun->ListErrors.constFind(Object.ObjectID().toLower());
  if (Failed != FRun->ListErrors.cend())
    InOrder([this, Text = FormatSafe(DeviceText("Object \"%s\" (%s): %s"),
                                     {LogName(Object.ShownPath()), LogName(Object.DisplayName()),
                                      SystemErrorText(*Failed)})] { CountError(Text); });

  const std::vector<QString>& Names = LocalNamesOf(Object);
  // The subfolders come first: this folder's descriptor goes meanwhile (a
  // deep tree would hold one a level) and is opened again for its files.
  bool Entered = true;
  for (int I = 0; I < Object.ChildCount(); ++I) {
    const TPortableDeviceObject& Child = *Object.Children(I);
    if (Child.ObjectType() != otFolder)
      continue;
    Folder = TDestFolder();
    Entered = false;
    BackupDeviceFolder(Child, SubDir + QStringList{Names[std::size_t(I)]});
  }
  if (FControl.Stopped() || (!Entered && !Enter()))
    return;
  // The device path of the folder, read once for its files.
  const QStringList DeviceNames = Object.PathNames();
  InOrder([this, Shown = DeviceNames.join(u'/'), Local = SubDir.join(u'/')] {
    AddProgressLine(DeviceText("Subdirectory") + u": "_s + StoredNameText(Shown, Local), 2);
    FUi.ShowLastDir(Shown);
  });
  for (int I = 0; I < Object.ChildCount() && !FControl.Stopped(); ++I) {
    const TPortableDeviceObject& Child = *Object.Children(I);
    if (Child.ObjectType() != otFile)
      continue;
    // A file that names another parent (a device may) has a path of its own.
    BackupFile(Child, Names[std::size_t(I)], Folder,
               Child.ParentID().compare(Object.ObjectID(), Qt::CaseInsensitive) == 0
                   ? DevicePathOf(DeviceNames + QStringList{Child.DisplayName()})
                   : Child.Path());
  }
}

void TDeviceRunner::BackupFile(const TPortableDeviceObject& File, const QString& LocalName,
                               TDestFolder& Folder, const QString& Path)
{
  const TDeviceSettings& S = FRun->Settings;
  const QString Name = File.DisplayName();
  // The file's size and times are read from the device once, here (or
  // taken from the listing this run has just read); its stream is opened
  // only once it is to be copied.
  TFileData Data;
  if (FRun->Listed)
    File.GetListedFileData(Data);
  else
    (void)File.GetFileData(Data, false);
  const TFileTime Time = Data.TimeStamps.LastWriteTime;
  if (!PassesFileFilter(Name, Time))
    return;
  const TTargetKind Kind = TargetKindOf(Name, S.Compress, S.Compress && S.AsZip, S.NoCompTypes);

  // A file system that takes two of the names for one file (one that
  // ignores case without saying so): the later file gets a name of its own,
  // the same one in every run. A file of such a name still on its way goes
  // in place first.
  QString Target = LocalName;
  const TLocalName Parts{LocalName.chopped(Kind.Suffix.size()), Kind.Suffix};
  // In a folder the run made, a name is free but for what the run put there
  // (which the copy meets when it takes the name): no look is needed.
  const bool Presumed = FRun->LocalFiles && Folder.Made();
  bool Absent = Presumed;
  if (!Presumed) {
    if (FRun->Pool && FRun->OnItsWay.count(Folder.FoldedPath(Target)) > 0)
      FRun->Pool->Drain();
    for (int N = 2; !FRun->Tree.WrittenBy(Folder, Target, &Absent).isEmpty(); ++N)
      Target = NumberedLocalName(Parts, N);
  }

  // A name the tree has just found free needs no second look.
  TFileTime Existing = ZeroFileTime();
  const bool Exists = !Absent && TargetTime(Folder.Handle(), Target, Existing);
  const QString Stored = Target.chopped(Kind.Suffix.size());
  if (!ShouldCopy(S.Overwrite, Exists, Existing, Time, FRun->Rules.CoarseTimes)) {
    InOrder([this, Name, Stored] {
      AddProgressLine(u"- "_s + DeviceText("Skipped") + u": "_s + StoredNameText(Name, Stored), 4);
      ++FRun->Result.Skipped;
    });
    return;
  }
  if (FControl.Stopped())
    return;

  // Local files are opened on the workers, which read them side by side.
  if (!FRun->LocalFiles)
    if (const int Error = File.GetFileStream(Data.StreamData)) {
      InOrder([this, Text = OpenErrorMessage(Name, Error)] { CountError(Text); });
      return;
    }
  auto Copy = std::make_shared<TFileCopy>();
  Copy->Name = Name;
  Copy->Stored = Stored;
  Copy->Path = Path;
  (void)Folder.Duplicate(Copy->Folder);
  Copy->Target = Target;
  Copy->File = &File;
  Copy->Exists = Exists;
  Copy->Absent = Absent;
  Copy->Presumed = Presumed;
  Copy->Local = Parts;
  Copy->Time = Time;
  Copy->Options = TCopyOptions(1u << coOverwriteReadOnly | 1u << coTimeStamp);
  if (!Presumed)
    Copy->Options |= TCopyOptions(1u << coOverwrite);
  if (!Kind.Suffix.isEmpty() && S.AsZip)
    Copy->Options |= TCopyOptions(1u << coZipCompress);
  if (Kind.Deflate)
    Copy->Options |= TCopyOptions(1u << coCompress);
  // A container keeps one plain name, which no reader can take for a path.
  if (Copy->Options & TCopyOptions(1u << coZipCompress | 1u << coCompress))
    Copy->SafeName = SanitizeDeviceName(Name, File.ObjectID(), {.FatNames = true, .Utf8Only = true});
  // The copy goes to a temporary file beside the target, which takes the
  // target's place with the device's times only once it is whole.
  if (FRun->LocalFiles || dynamic_cast<TReadFileStream*>(Data.StreamData.FileStream.get())) {
    CopyOnWorker(std::move(Copy), Data);
    return;
  }
  // A device's stream is read one at a time, after every file before it.
  if (FRun->Pool)
    FRun->Pool->Drain();
  CopyHere(*Copy, Data);
}

void TDeviceRunner::CopyHere(TFileCopy& Copy, TFileData& Data)
{
  TWinCopyThread Thread(Data, TargetOf(Copy.Folder, Copy.Target, Copy.Absent), nullptr, Copy.Options);
  Thread.SetFilename(Copy.SafeName);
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
  FinishCopy(Copy, Code, Thread.SysErrorMsg());
}

void TDeviceRunner::CopyOnWorker(std::shared_ptr<TFileCopy> Copy, const TFileData& Data)
{
  // A small file costs less than handing it to a worker on its own: it goes
  // with the small files after it, in a batch.
  const bool Small = Data.FileSize >= 0 && Data.FileSize <= SmallFileSize;
  if (!FRun->Pool) {
    FRun->Pool = std::make_unique<TFileWorkPool>(0);
    TFileWorkPool* Pool = FRun->Pool.get();
    // Called while the run waits for the next file in order.
    Pool->SetPoll([this, Pool] {
      if (FControl.Stopped())
        Pool->Cancel();
    });
  }
  TFileWorkPool* Pool = FRun->Pool.get();
  // A presumed name is in a folder the run made, which no other folder of
  // the run's can be taken for: nobody asks whether it is on its way.
  const QString Key = Copy->Presumed ? QString() : Copy->Folder.FoldedPath(Copy->Target);
  if (!Key.isEmpty())
    FRun->OnItsWay.insert(Key);
  auto Work = [Copy, Data = TFileData(Data), Pool, Open = !Data.StreamData.FileStream](int Slot) mutable {
    Copy->Ran = true;
    // The file as it is now: its size and times are those of the data read,
    // should it have changed since it was listed.
    if (Open)
      if (const int Error = Copy->File->GetFileData(Data, true)) {
        Copy->Code = OpenErrorCode;
        Copy->Error = Error;
        return;
      }
    TWinCopyThread Thread(Data, TargetOf(Copy->Folder, Copy->Target, Copy->Absent), nullptr, Copy->Options);
    Thread.SetFilename(Copy->SafeName);
    // Written and closed, not yet in place: the run's thread puts it there
    // in the order of the files.
    Thread.SetHoldAll(true);
    Pool->Attach(Slot, &Thread);
    Thread.RunHere();
    Pool->Attach(Slot, nullptr);
    Copy->Code = Thread.ErrorCode();
    Copy->Error = Thread.SysError();
    Copy->Operation = Thread.ErrorType();
    Copy->Detail = Thread.SysErrorMsg();
    Copy->Held = Thread.TakeHeld();
    struct stat Info;
    if (Copy->Held && Copy->Held->Status(Info) == 0)
      Copy->Identity = {Info.st_dev, Info.st_ino};
    // A presumed name goes to its file here, off the run's thread, where it
    // is free; one taken after all is looked at in the file's turn.
    if (Copy->Presumed && Copy->Code == 0 && Copy->Held && Copy->Held->CommitNew() == 0)
      Copy->Placed = true;
    Data.StreamData.Reset();
  };
  auto Done = [this, Copy, Key] {
    if (!Key.isEmpty())
      FRun->OnItsWay.erase(Key);
    // After a stop only the file the run was waiting for is told; the
    // others never go in place (their temporary files go with them).
    if (FControl.Stopped() && !Copy->Named)
      return;
    int Code = Copy->Ran ? Copy->Code : coCopy | CopyErrorCode(ckNone, ceUserBreak);
    QString Detail = Code == OpenErrorCode ? SystemErrorText(Copy->Error) : Copy->Detail;
    if (const std::unique_ptr<TWriteFileStream> Held = std::move(Copy->Held)) {
      if (Code != 0) {
        Held->Discard();
      } else if (const int Error = Held->Commit()) {
        Held->Discard();
        if (Error == EEXIST && Copy->Presumed) {
          PlaceTaken(*Copy);
          return;
        }
        Code = WithOperation(Copy->Operation, CopyErrorCode(ckError, ceRenameTemporary));
        Detail = SystemErrorText(Error);
        Copy->Error = Error;
      }
    }
    if (FRun->Pool && FailedForSpace(Code, Copy->Error)) {
      // The files written beside it may be what took the space, for a
      // moment: it is copied again, on this thread, once they are in place,
      // before any file after them.
      if (!Key.isEmpty())
        FRun->OnItsWay.insert(Key);
      FRun->Pool->AfterInHand([this, Copy, Key] {
        if (!Key.isEmpty())
          FRun->OnItsWay.erase(Key);
        CopyAgain(*Copy);
      });
      return;
    }
    FinishCopy(*Copy, Code, Detail);
  };
  auto Begin = [this, Copy] { Copy->Named = !FControl.Stopped(); };
  if (Small)
    Pool->SubmitSmall(std::move(Work), std::move(Done), std::move(Begin));
  else
    Pool->Submit(std::move(Work), std::move(Done), std::move(Begin));
}

void TDeviceRunner::CopyAgain(TFileCopy& Copy)
{
  if (FControl.Stopped())
    return;
  if (Copy.Presumed)
    PlaceTaken(Copy);
  else
    CopyAgainHere(Copy);
}

void TDeviceRunner::CopyAgainHere(TFileCopy& Copy)
{
  TFileData Data;
  if (const int Error = Copy.File->GetFileData(Data, true)) {
    CountError(OpenErrorMessage(Copy.Name, Error));
    return;
  }
  Copy.Identity.reset();
  CopyHere(Copy, Data);
}

void TDeviceRunner::PlaceTaken(TFileCopy& Copy)
{
  // As BackupFile looks at a name, now that every file before this one is
  // in place.
  QString Target = Copy.Local.Base + Copy.Local.Suffix;
  bool Absent = false;
  for (int N = 2; !FRun->Tree.WrittenBy(Copy.Folder, Target, &Absent).isEmpty(); ++N)
    Target = NumberedLocalName(Copy.Local, N);
  TFileTime Existing = ZeroFileTime();
  const bool Exists = !Absent && TargetTime(Copy.Folder.Handle(), Target, Existing);
  Copy.Stored = Target.chopped(Copy.Local.Suffix.size());
  if (!ShouldCopy(FRun->Settings.Overwrite, Exists, Existing, Copy.Time, FRun->Rules.CoarseTimes)) {
    AddProgressLine(u"- "_s + DeviceText("Skipped") + u": "_s + StoredNameText(Copy.Name, Copy.Stored), 4);
    ++FRun->Result.Skipped;
    return;
  }
  Copy.Target = Target;
  Copy.Exists = Exists;
  Copy.Absent = Absent;
  Copy.Presumed = false;
  Copy.Options |= TCopyOptions(1u << coOverwrite);
  CopyAgainHere(Copy);
}

void TDeviceRunner::FinishCopy(const TFileCopy& Copy, int Code, const QString& Detail)
{
  // A file is said to be copied only once it is in place.
  if (Code == 0) {
    ++FRun->FileCount;
    ++FRun->Result.Copied;
    if (Copy.Identity)
      FRun->Tree.NoteWritten(Copy.Identity->first, Copy.Identity->second, Copy.Path);
    else
      FRun->Tree.NoteWritten(Copy.Folder, Copy.Target, Copy.Path);
    AddProgressLine(u"+ "_s + (Copy.Exists ? DeviceText("Updated") : DeviceText("Copied")) + u": "_s +
                        StoredNameText(Copy.Name, Copy.Stored),
                    4);
    // "Set archive bit": the copy has the attributes of a device file, the
    // archive bit alone, already; on this system that leaves it writable.
  } else if (CopyErrorNumber(Code) == ceUserBreak) {
    FRun->Result.Cancelled = true;
    AddProgressLine(ErrorMarker + CopyErrorMessage(Code, Copy.Name), 0);
  } else {
    CountError(CopyErrorMessage(Code, Copy.Name, Detail));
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
  } else if (Task.Dirs.isEmpty()) {
    // A task without folders has nothing to do, whatever the device holds.
    Runner.AddProgressLine(ErrorMarker + DeviceText("No directory selected"), 0);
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
