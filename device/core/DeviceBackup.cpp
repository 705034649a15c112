// The walk of a backup: the folders of the device, subfolders first, and
// for each file the rules that choose it and its target.

#include "device/core/DeviceBackup.h"

#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "device/core/DeviceRules.h"
#include "device/core/DeviceSettings.h"
#include "device/core/DeviceUi.h"
#include "device/core/PortableDeviceUtils.h"
#include "engine/FileWorkPool.h"
#include "engine/RunControl.h"

#include <system_error>
#include <utility>

namespace {

using namespace Qt::StringLiterals;

} // namespace

TDeviceBackup::TDeviceBackup(TDeviceUi& Ui, TRunControl& Control, TPortableDevice& Device,
                             const TDeviceSettings& Settings, bool Listed)
    : FUi(Ui), FControl(Control), FDevice(Device), FSettings(Settings), FFilter(true, true), FListed(Listed),
      FTally(Ui), FDestination(Device, Settings, FTally), FOrder(Control),
      FCopies(Control, FOrder, Settings, FTally, FDestination)
{
  FLocalFiles = Device.Connection().LocalFiles();
  FToday = QDate::currentDate();
  ApplyDeviceFilter(Settings, FFilter);
  const TErrorList& Errors = Device.Content().ErrorObjects();
  for (int I = 0; I < Errors.Count(); ++I)
    FListErrors.insert(Errors.ObjectId(I).toLower(), Device.Content().ErrorText(I));
}

TDeviceRunResult TDeviceBackup::Run(const std::vector<int>& Selected, const QStringList& Missing)
{
  for (const QString& Dir : Missing)
    FTally.CountError(
        FormatSafe(DeviceText("Directory not found on the device: %s"), {LogName(ShownDevicePath(Dir))}));
  if (Selected.empty() && Missing.isEmpty())
    FTally.AddProgressLine(DeviceText("No directory selected"), 0);

  if (!Selected.empty() && OpenDestination()) {
    MakeFoldersAhead(Selected);
    BackupSelected(Selected);
    FOrder.End(FCopies.Pool());
    FCopies.DropPool();
    if (FMaker)
      FMaker->Stop(FDestination.Tree());
    FDestination.SaveStoredNames();
  }
  // What the run did, after every line that tells of a file or an error.
  return FTally.End(FControl.Stopped(), !Selected.empty() || !Missing.isEmpty());
}

bool TDeviceBackup::OpenDestination()
{
  return FDestination.Expand() && FCopies.ShareDescriptors() && FDestination.Open();
}

void TDeviceBackup::InOrder(std::function<void()> Step)
{
  FOrder.InOrder(FCopies.Pool(), std::move(Step));
}

void TDeviceBackup::BackupSelected(const std::vector<int>& Selected)
{
  for (const int Index : Selected) {
    if (FControl.Stopped())
      break;
    const TPortableDeviceObject* Object = FDevice.Content().Objects(Index);
    if (!Object)
      continue;
    // The device's own node holds storages only, never a file.
    if (Object->ObjectType() == otDevice) {
      InOrder([this] {
        FTally.AddProgressLine(DeviceText("The device itself holds no files: select its storages or folders"),
                               2);
      });
      continue;
    }
    const QStringList SubDir = FDestination.LocalPathOf(*Object);
    InOrder([this, Line = DeviceText("Destination directory") + u": "_s +
                          JoinPath(FDestination.Base(), SubDir.join(u'/'))] {
      FTally.StartFolder();
      FTally.AddProgressLine(Line, 2);
    });
    BackupDeviceFolder(*Object, SubDir);
    // The folder's count comes after every line of its files, those tried
    // again for want of space too.
    if (FCopies.Pool())
      FCopies.Pool()->Drain();
    if (!FControl.Stopped())
      FTally.AddProgressLine(FilesCopiedText(FTally.FolderFiles()), 2);
  }
}

void TDeviceBackup::MakeFoldersAhead(const std::vector<int>& Selected)
{
  // Only into a tree the run makes anew (nobody else's folders are there),
  // of a device whose files the workers copy; a tree of a few folders is
  // made as the run goes.
  constexpr std::size_t FewFolders = 16;
  if (!FLocalFiles || !FDestination.Tree().RootMade())
    return;
  // The folders BackupDeviceFolder enters, in its order, each once.
  std::vector<QString> Folders;
  std::vector<bool> Listed(std::size_t(FDevice.Content().ObjectCount()), false);
  const std::function<void(const TPortableDeviceObject&, const QString&)> Add =
      [&](const TPortableDeviceObject& Object, const QString& Relative) {
        if (Listed[std::size_t(Object.Index())])
          return;
        Listed[std::size_t(Object.Index())] = true;
        Folders.push_back(Relative);
        const std::vector<QString>& Names = FDestination.LocalNamesOf(Object);
        for (int I = 0; I < Object.ChildCount(); ++I)
          if (Object.Children(I)->ObjectType() == otFolder)
            Add(*Object.Children(I), JoinPath(Relative, Names[std::size_t(I)]));
      };
  for (const int Index : Selected)
    if (const TPortableDeviceObject* Object = FDevice.Content().Objects(Index);
        Object && Object->ObjectType() != otDevice)
      Add(*Object, FDestination.LocalPathOf(*Object).join(u'/'));
  if (Folders.size() < FewFolders)
    return;
  try {
    FMaker = std::make_unique<TFolderMaker>(FDestination.Tree(), std::move(Folders));
  } catch (const std::system_error&) {
    // Without a thread the run makes its folders itself.
  }
}

void TDeviceBackup::BackupDeviceFolder(const TPortableDeviceObject& Object, const QStringList& SubDir)
{
  if (FControl.Stopped())
    return;
  const QString Relative = SubDir.join(u'/');
  TDestFolder Folder;
  if (!EnterFolder(Relative, Folder))
    return;
  const auto Failed = FListErrors.constFind(Object.ObjectID().toLower());
  if (Failed != FListErrors.cend())
    InOrder([this, Text = FormatSafe(DeviceText("Object \"%s\" (%s): %s"),
                                     {LogName(Object.ShownPath()), LogName(Object.DisplayName()), *Failed})] {
      FTally.CountError(Text);
    });

  const std::vector<QString>& Names = FDestination.LocalNamesOf(Object);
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
  if (FControl.Stopped() || (!Entered && !EnterFolder(Relative, Folder)))
    return;
  // The device path of the folder, read once for its files.
  const QStringList DeviceNames = Object.PathNames();
  InOrder([this, Shown = DeviceNames.join(u'/'), Local = SubDir.join(u'/')] {
    FTally.AddProgressLine(DeviceText("Subdirectory") + u": "_s + StoredNameText(Shown, Local), 2);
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

bool TDeviceBackup::EnterFolder(const QString& Relative, TDestFolder& Folder)
{
  if (FMaker)
    if (const auto Made = FMaker->Take(Relative))
      FDestination.Tree().NoteMadeAhead(Relative, *Made);
  const int Error = FDestination.Tree().Enter(Relative, true, Folder);
  // Nothing of the folder can be written: one error for all of it. A link
  // or a file in the way is named for what it is.
  if (Error == 0)
    return true;
  const QString Detail = Error == ELOOP || Error == ENOTDIR
                             ? FDestination.Tree().EnterFailure(Relative, Error)
                             : SystemErrorText(Error);
  InOrder([this, Text = CopyErrorMessage(CopyErrorCode(ckError, ceCreateDirectory),
                                         JoinPath(FDestination.Base(), Relative), Detail)] {
    FTally.CountError(Text);
  });
  return false;
}

void TDeviceBackup::BackupFile(const TPortableDeviceObject& File, const QString& LocalName,
                               TDestFolder& Folder, const QString& Path)
{
  const TDeviceSettings& S = FSettings;
  const QString Name = File.DisplayName();
  // The file's size and times are read from the device once, here (or
  // taken from the listing this run has just read); its stream is opened
  // only once it is to be copied.
  TFileData Data;
  if (FListed)
    File.GetListedFileData(Data);
  else
    (void)File.GetFileData(Data, false);
  const TFileTime Time = Data.TimeStamps.LastWriteTime;
  if (!PassesFileFilter(Name, Time))
    return;
  const TTargetKind Kind = TargetKindOf(Name, S.Compress, S.Compress && S.AsZip, S.NoCompTypes);
  auto Copy = std::make_shared<TDeviceFileCopy>();
  Copy->Name = Name;
  Copy->Path = Path;
  Copy->File = &File;
  Copy->Time = Time;
  Copy->Local = {LocalName.chopped(Kind.Suffix.size()), Kind.Suffix};
  (void)Folder.Duplicate(Copy->Folder);
  // In a folder the run made, a name is free but for what the run put there
  // (which the copy meets when it takes the name): no look is needed.
  Copy->Presumed = FLocalFiles && Folder.Made();
  // A file of the same name still on its way goes in place first.
  if (!Copy->Presumed && FCopies.Pool() && FCopies.OnItsWay(Folder, LocalName))
    FCopies.Pool()->Drain();
  if (!FCopies.WeighTarget(*Copy)) {
    InOrder([this, Name, Stored = Copy->Stored] { FTally.CountSkipped(Name, Stored); });
    return;
  }
  if (FControl.Stopped())
    return;

  // Local files are opened on the workers, which read them side by side.
  if (!FLocalFiles)
    if (const int Error = File.GetFileStream(Data.StreamData)) {
      InOrder([this, Text = DeviceOpenErrorMessage(Name, Error)] { FTally.CountError(Text); });
      return;
    }
  FCopies.SetCopyOptions(*Copy, Kind);
  // The copy goes to a temporary file beside the target, which takes the
  // target's place with the device's times only once it is whole.
  if (FLocalFiles || dynamic_cast<TReadFileStream*>(Data.StreamData.FileStream.get())) {
    FCopies.CopyOnWorker(std::move(Copy), Data);
    return;
  }
  // A device's stream is read one at a time, after every file before it.
  if (FCopies.Pool())
    FCopies.Pool()->Drain();
  FCopies.CopyHere(*Copy, Data);
}

bool TDeviceBackup::PassesFileFilter(const QString& Name, TFileTime Time) const
{
  return FFilter.MatchesFilter(Name) && PassesTimeSlot(FSettings.TimeSlot, Time, FToday);
}
