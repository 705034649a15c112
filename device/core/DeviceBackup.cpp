// The walk of a backup: the folders of the device, the local names their
// objects take, and for each file the rules that choose it and its target.

#include "device/core/DeviceRunner.h"

#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "common/TextEncoding.h"
#include "common/UniqueFd.h"
#include "device/core/DeviceDescriptors.h"
#include "device/core/DeviceNames.h"
#include "device/core/DeviceRunState.h"

#include <QDir>

#include <dirent.h>

#include <algorithm>
#include <functional>
#include <system_error>
#include <utility>

using Device::TStoredNames;

namespace {

using namespace Qt::StringLiterals;

} // namespace

void TDeviceRunner::CountError(const QString& Text)
{
  AddProgressLine(ErrorLineMarker + Text, 0);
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

const std::vector<QString>& TDeviceRunner::LocalNamesOf(const TPortableDeviceObject& Parent)
{
  const auto Known = FRun->Names.find(Parent.Index());
  if (Known != FRun->Names.end())
    return Known->second;
  const TDeviceSettings& S = FRun->Settings;
  std::vector<TNameRequest> Entries;
  Entries.reserve(std::size_t(Parent.ChildCount()));
  for (int I = 0; I < Parent.ChildCount(); ++I) {
    const TPortableDeviceObject& Child = *Parent.Children(I);
    const QString Display = Child.DisplayName();
    TTargetKind Kind;
    if (Child.ObjectType() == otFile)
      Kind = TargetKindOf(Display, S.Compress, S.Compress && S.AsZip, S.NoCompTypes);
    Entries.push_back(
        {Display,
         {SanitizeDeviceName(Display, Child.ObjectID(), FRun->Rules, int(Kind.Suffix.toUtf8().size())),
          Kind.Suffix},
         Child.ObjectType() != otFile});
  }
  return FRun->Names[Parent.Index()] = StoredNamesOf(Parent, Entries);
}

std::vector<QString> TDeviceRunner::StoredNamesOf(const TPortableDeviceObject& Parent,
                                                  const std::vector<TNameRequest>& Entries)
{
  TStoredNames& Record = FRun->Record;
  const bool FoldsCase = FRun->Rules.FoldsCase;
  const QString Relative = LocalPathOf(Parent).join(u'/');
  const std::vector<TStoredName>* Noted = Record.Folder(Relative);
  // The record lies beside the storages: none of them takes its name.
  const QString RecordKey = FoldsCase ? StoredNamesRecord.toCaseFolded() : StoredNamesRecord;
  const bool TakesRecord =
      Relative.isEmpty() && std::any_of(Entries.cbegin(), Entries.cend(), [&](const TNameRequest& Entry) {
        const QString Own = Entry.Local.Base + Entry.Local.Suffix;
        return (FoldsCase ? Own.toCaseFolded() : Own) == RecordKey;
      });
  // Every entry takes its own name where nothing is noted and none is
  // changed or shared, unless a file there of a name an entry's folds to
  // may be another's copy (a destination without a record that folds case).
  if (!Noted && !TakesRecord && !NamesNeedRecord(Entries, FoldsCase) && (Record.Known() || !FoldsCase)) {
    std::vector<QString> Own;
    Own.reserve(Entries.size());
    for (const TNameRequest& Entry : Entries)
      Own.push_back(Entry.Local.Base + Entry.Local.Suffix);
    return Own;
  }
  const std::vector<TStoredName> Before =
      Noted ? UsableNotes(*Noted, FRun->Rules) : std::vector<TStoredName>();
  TPresentNames Present = PresentNames(Relative);
  if (Relative.isEmpty())
    Present.Reserved.insert(RecordKey);
  std::vector<QString> Final = StoredLocalNames(Entries, Before, Present, FoldsCase, Record.Known());
  Record.SetFolder(Relative, NotedNames(Entries, Final, Before, Present, FoldsCase));
  return Final;
}

TPresentNames TDeviceRunner::PresentNames(const QString& Relative) const
{
  TPresentNames Present;
  TUniqueFd Folder;
  // A tree the run made holds nothing of before.
  if (FRun->Tree.RootMade() || FRun->Tree.OpenExisting(Relative, Folder) != 0)
    return Present;
  DIR* Open = fdopendir(Folder.Release());
  if (!Open)
    return Present;
  while (const dirent* Entry = readdir(Open)) {
    const QByteArray Native(Entry->d_name);
    if (Native == "." || Native == "..")
      continue;
    const QString Name = DecodeFileName(Native);
    Present.Keys.insert(FRun->Rules.FoldsCase ? Name.toCaseFolded() : Name);
    Present.Exact.insert(Name);
  }
  closedir(Open);
  return Present;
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
    Run.ListErrors.insert(Errors.ObjectId(I).toLower(), Device.Content().ErrorText(I));

  for (const QString& Dir : Missing)
    CountError(
        FormatSafe(DeviceText("Directory not found on the device: %s"), {LogName(ShownDevicePath(Dir))}));
  if (Selected.empty() && Missing.isEmpty())
    AddProgressLine(DeviceText("No directory selected"), 0);

  if (!Selected.empty() && OpenDestination()) {
    MakeFoldersAhead(Selected);
    BackupSelected(Selected);
    EndPool();
    if (Run.Maker)
      Run.Maker->Stop(Run.Tree);
    SaveStoredNames();
  }
  Run.Result.Cancelled = Run.Result.Cancelled || FControl.Stopped();
  // What the run did, after every line that tells of a file or an error.
  if (!Selected.empty() || !Missing.isEmpty())
    AddProgressLine(
        BackupSummaryText(Run.Result.Copied, Run.Result.Skipped, Run.Result.Errors, Run.Result.Cancelled), 0);
  FRun = nullptr;
  return Run.Result;
}

bool TDeviceRunner::OpenDestination()
{
  TRun& Run = *FRun;
  Run.Base = ExpandDestinationPlaceholders(Run.Settings.Destination, Run.Device.DeviceName(),
                                           QDateTime::currentDateTime());
  TDestFolder Root;
  int Error = 0;
  // A relative destination would depend on the folder the program was
  // started in.
  if (Run.Base.isEmpty())
    CountError(DeviceText("No destination directory is set"));
  else if (!QDir::isAbsolutePath(Run.Base))
    CountError(FormatSafe(DeviceText("Invalid destination directory: \"%s\""), {LogName(Run.Base)}));
  else if (!ShareDescriptors())
    return false;
  else if ((Error = Run.Tree.Open(Run.Base, true)) != 0 || (Error = Run.Tree.Enter({}, false, Root)) != 0)
    CountError(CopyErrorMessage(CopyErrorCode(ckError, ceCreateDirectory), Run.Base, SystemErrorText(Error)));
  else {
    Run.Rules = DestNameRulesOf(Root.Handle());
    Run.Record.Load(Root.Handle(), StoredNamesFile(), Run.Base);
    return true;
  }
  return false;
}

void TDeviceRunner::SaveStoredNames()
{
  TDestFolder Root;
  int Error = FRun->Tree.Enter({}, false, Root);
  if (Error == 0)
    Error = FRun->Record.Save(Root);
  // Without the record a later run could give a stored name to another
  // file: a run that cannot keep it does not end as a success. A record
  // that notes no name only spares later runs a look at the folders.
  if (Error != 0 && FRun->Record.HoldsNames())
    CountError(FormatSafe(DeviceText("The names of the copies could not be noted in \"%s\": %s"),
                          {LogName(JoinPath(FRun->Base, StoredNamesRecord)), SystemErrorText(Error)}));
}

bool TDeviceRunner::ShareDescriptors()
{
  const std::size_t Limit = DescriptorLimit();
  const std::size_t Free = FreeDescriptors();
  FRun->Workers = BackupWorkers(Free, Limit, TFileWorkPool::WorkerCount(0));
  if (FRun->Workers > 0)
    return true;
  // Not even one file could be copied beside what the run holds: nothing
  // is tried, and nothing made, rather than every file failing on its own.
  CountError(
      FormatSafe(DeviceText("The program may open too few files at once (ulimit -n %u, %u of them free) "
                            "for a backup"),
                 {Limit, Free}));
  return false;
}

void TDeviceRunner::BackupSelected(const std::vector<int>& Selected)
{
  for (const int Index : Selected) {
    if (FControl.Stopped())
      break;
    const TPortableDeviceObject* Object = FRun->Device.Content().Objects(Index);
    if (!Object)
      continue;
    // The device's own node holds storages only, never a file.
    if (Object->ObjectType() == otDevice) {
      InOrder([this] {
        AddProgressLine(DeviceText("The device itself holds no files: select its storages or folders"), 2);
      });
      continue;
    }
    const QStringList SubDir = LocalPathOf(*Object);
    InOrder([this,
             Line = DeviceText("Destination directory") + u": "_s + JoinPath(FRun->Base, SubDir.join(u'/'))] {
      FRun->FileCount = 0;
      AddProgressLine(Line, 2);
    });
    BackupDeviceFolder(*Object, SubDir);
    // The folder's count comes after every line of its files, those tried
    // again for want of space too.
    if (FRun->Pool)
      FRun->Pool->Drain();
    if (!FControl.Stopped())
      AddProgressLine(FilesCopiedText(FRun->FileCount), 2);
  }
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
    // Nothing of the folder can be written: one error for all of it. A link
    // or a file in the way is named for what it is.
    if (Error == 0)
      return true;
    const QString Detail = Error == ELOOP || Error == ENOTDIR ? FRun->Tree.EnterFailure(Relative, Error)
                                                              : SystemErrorText(Error);
    InOrder([this, Text = CopyErrorMessage(CopyErrorCode(ckError, ceCreateDirectory),
                                           JoinPath(FRun->Base, Relative), Detail)] { CountError(Text); });
    return false;
  };
  if (!Enter())
    return;
  const auto Failed = FRun->ListErrors.constFind(Object.ObjectID().toLower());
  if (Failed != FRun->ListErrors.cend())
    InOrder([this, Text = FormatSafe(DeviceText("Object \"%s\" (%s): %s"),
                                     {LogName(Object.ShownPath()), LogName(Object.DisplayName()), *Failed})] {
      CountError(Text);
    });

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
  auto Copy = std::make_shared<TFileCopy>();
  Copy->Name = Name;
  Copy->Path = Path;
  Copy->File = &File;
  Copy->Time = Time;
  Copy->Local = {LocalName.chopped(Kind.Suffix.size()), Kind.Suffix};
  (void)Folder.Duplicate(Copy->Folder);
  // In a folder the run made, a name is free but for what the run put there
  // (which the copy meets when it takes the name): no look is needed.
  Copy->Presumed = FRun->LocalFiles && Folder.Made();
  // A file of the same name still on its way goes in place first.
  if (!Copy->Presumed && FRun->Pool && FRun->OnItsWay.count(Folder.FoldedPath(LocalName)) > 0)
    FRun->Pool->Drain();
  if (!WeighTarget(*Copy)) {
    InOrder([this, Name, Stored = Copy->Stored] { LogSkipped(Name, Stored); });
    return;
  }
  if (FControl.Stopped())
    return;

  // Local files are opened on the workers, which read them side by side.
  if (!FRun->LocalFiles)
    if (const int Error = File.GetFileStream(Data.StreamData)) {
      InOrder([this, Text = DeviceOpenErrorMessage(Name, Error)] { CountError(Text); });
      return;
    }
  SetCopyOptions(*Copy, Kind);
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

bool TDeviceRunner::WeighTarget(TFileCopy& Copy)
{
  // A file system that takes two of the names for one file (one that
  // ignores case without saying so): the later file gets a name of its own,
  // the same one in every run.
  QString Target = Copy.Local.Base + Copy.Local.Suffix;
  bool Absent = Copy.Presumed;
  if (!Copy.Presumed)
    for (int N = 2; !FRun->Tree.WrittenBy(Copy.Folder, Target, &Absent).isEmpty(); ++N)
      Target = NumberedLocalName(Copy.Local, N);
  // A name the tree has just found free needs no second look.
  TFileTime Existing = ZeroFileTime();
  TFileIdentity Found;
  Copy.Target = Target;
  Copy.Absent = Absent;
  Copy.Exists = !Absent && DeviceTargetTime(Copy.Folder.Handle(), Target, Existing, &Found);
  Copy.Found = Copy.Exists ? std::optional(Found) : std::nullopt;
  Copy.Stored = Target.chopped(Copy.Local.Suffix.size());
  return ShouldCopy(FRun->Settings.Overwrite, Copy.Exists, Existing, Copy.Time, FRun->Rules.CoarseTimes);
}

void TDeviceRunner::SetCopyOptions(TFileCopy& Copy, const TTargetKind& Kind) const
{
  Copy.Options = TCopyOptions(1u << coOverwriteReadOnly | 1u << coTimeStamp);
  if (!Copy.Presumed)
    Copy.Options |= TCopyOptions(1u << coOverwrite);
  if (!Kind.Suffix.isEmpty() && FRun->Settings.AsZip)
    Copy.Options |= TCopyOptions(1u << coZipCompress);
  if (Kind.Deflate)
    Copy.Options |= TCopyOptions(1u << coCompress);
  // A container keeps one plain name, which no reader can take for a path.
  if (Copy.Options & TCopyOptions(1u << coZipCompress | 1u << coCompress))
    Copy.SafeName =
        SanitizeDeviceName(Copy.Name, Copy.File->ObjectID(), {.FatNames = true, .Utf8Only = true});
}

void TDeviceRunner::LogSkipped(const QString& Name, const QString& Stored)
{
  AddProgressLine(u"- "_s + DeviceText("Skipped") + u": "_s + StoredNameText(Name, Stored), 4);
  ++FRun->Result.Skipped;
}
