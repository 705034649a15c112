#include "device/core/PortableDeviceUtils.h"

#include "common/ExtSysUtils.h"
#include "common/UniqueFd.h"
#include "device/core/DeviceDescriptors.h"
#include "device/core/DeviceNames.h"
#include "device/core/DeviceRules.h"
#include "engine/FileWorkPool.h"

#include <QSet>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

// TPortableDeviceContent
// ----------------------

TPortableDeviceContent::TPortableDeviceContent(TPortableDevice& Device) : FDevice(Device) {}

TPortableDeviceContent::~TPortableDeviceContent() = default;

void TPortableDeviceContent::SetLimits(int MaxLevel, int MaxObjects)
{
  FMaxLevel = MaxLevel;
  FMaxObjects = MaxObjects;
}

bool TPortableDeviceContent::Refresh(const TFindObjects& Callback)
{
  FObjects.clear();
  FIndexById.clear();
  FErrorObjects.Clear();
  FLimitReached = false;
  FFindCallback = Callback;
  TDeviceObjectInfo Device;
  Device.Id = DeviceObjectId;
  Device.Name = FDevice.DeviceName();
  Device.ContentType = ctFunctionalObject;
  Device.Format = ofPropsOnly;
  const bool Result = ReadObjectTree(std::move(Device), nullptr);
  FFindCallback = nullptr;
  FAhead.clear();
  AssignLocalNames();
  return Result;
}

void TPortableDeviceContent::AssignLocalNames()
{
  for (const auto& Parent : FObjects) {
    std::vector<TLocalName> Names;
    Names.reserve(Parent->FChildObjects.size());
    for (const int Index : Parent->FChildObjects) {
      const TPortableDeviceObject& Child = *FObjects[Index];
      Names.push_back({SanitizeDeviceName(Child.DisplayName(), Child.ObjectID()), {}});
    }
    const std::vector<QString> Distinct = DistinctLocalNames(Names, false);
    for (std::size_t I = 0; I < Distinct.size(); ++I)
      FObjects[Parent->FChildObjects[I]]->FLocalName = Distinct[I];
  }
}

bool TPortableDeviceContent::ReadObjectTree(TDeviceObjectInfo Info, TPortableDeviceObject* Parent)
{
  const int Index = int(FObjects.size());
  FObjects.push_back(std::make_unique<TPortableDeviceObject>(
      *this, std::move(Info), Parent ? Parent->Index() : -1, Parent ? Parent->Level() + 1 : 0));
  TPortableDeviceObject& Object = *FObjects.back();
  Object.FIndex = Index;
  FIndexById.insert(IdKey(Object.ObjectID()), Index);
  if (FFindCallback)
    FFindCallback(Index, Object.ObjectID());
  if (Parent)
    Parent->FChildObjects.push_back(Index);

  const TObjectType Type = Object.ObjectType();
  if (Type != otDevice && Type != otRoot && Type != otFolder)
    return true; // files have no children: asking would cost a request each
  if (Object.Level() >= FMaxLevel) {
    FErrorObjects.AddError(Object.ObjectID(), ELOOP, lpTooDeep);
    return false;
  }
  std::vector<TDeviceObjectInfo> Children;
  if (const TDeviceError Error = ListChildren(Object, Children); Error.Failed()) {
    FErrorObjects.AddError(Object.ObjectID(), Error.Code);
    return false;
  }
  return ReadChildren(Object, Children);
}

TDeviceError TPortableDeviceContent::ListChildren(const TPortableDeviceObject& Object,
                                                  std::vector<TDeviceObjectInfo>& Children)
{
  TDeviceConnection& Connection = FDevice.Connection();
  if (Object.ObjectType() == otDevice) {
    const TDeviceError Error = Connection.Storages(Children);
    if (!Error.Failed() && Connection.LocalFiles())
      ReadAhead(Children, Object.Level() + 1);
    return Error;
  }
  if (auto Ahead = FAhead.find(Object.ObjectID()); Ahead != FAhead.end()) {
    const TDeviceError Error = Ahead->Error;
    Children = std::move(Ahead->Objects);
    FAhead.erase(Ahead);
    return Error;
  }
  return Connection.Children(Object.ObjectID(), Children);
}

bool TPortableDeviceContent::ReadChildren(TPortableDeviceObject& Object,
                                          std::vector<TDeviceObjectInfo>& Children)
{
  bool Result = true;
  bool CycleNoted = false;
  for (TDeviceObjectInfo& Child : Children) {
    if (FLimitReached)
      return false;
    // An object met before is an ancestor or a duplicate: reading it again
    // could go round for ever.
    if (FIndexById.contains(IdKey(Child.Id))) {
      if (!CycleNoted)
        FErrorObjects.AddError(Object.ObjectID(), ELOOP, lpCycle);
      CycleNoted = true;
      Result = false;
      continue;
    }
    if (int(FObjects.size()) >= FMaxObjects) {
      FErrorObjects.AddError(Object.ObjectID(), EOVERFLOW, lpTooMany);
      FLimitReached = true;
      return false;
    }
    Result = ReadObjectTree(std::move(Child), &Object) && Result;
  }
  return Result;
}

// The readers of ReadAhead: the folders to read, each with its level, taken
// from the end of the queue by up to as many threads as a run has workers
// (fewer where the descriptors the process may open are few), the calling
// thread one of them. Each reader keeps the lists it reads; they
// go to the content once every reader is done. Only the queue, the ids seen,
// the counts and the readers are shared, under the lock.
class TPortableDeviceContent::TAheadReader
{
public:
  TAheadReader(TDeviceConnection& Connection, int MaxLevel, int MaxObjects, qsizetype Objects)
      : FConnection(Connection), FMaxLevel(MaxLevel), FMaxObjects(MaxObjects), FObjects(Objects),
        FLists(std::size_t(AheadReaders(FreeDescriptors(), DescriptorLimit(), TFileWorkPool::WorkerCount(0))))
  {
  }

  // Before Run: a folder to read, unless its id was met before.
  void Add(const QString& Id, int Level)
  {
    if (Level < FMaxLevel && !FSeen.contains(IdKey(Id))) {
      FSeen.insert(IdKey(Id));
      FQueue.emplace_back(Id, Level);
    }
  }
  bool Empty() const { return FQueue.empty(); }

  // Reads every folder queued and the folders below them, and hands the
  // lists to Into.
  void Run(QHash<QString, TChildList>& Into)
  {
    {
      const std::lock_guard Lock(FMutex);
      Start();
    }
    Read(FLists[0]);
    // Every reader has seen the end: none starts another.
    FReaders.clear();
    for (TLists& Reader : FLists)
      for (auto& [Id, List] : Reader)
        Into.insert(Id, std::move(List));
  }

private:
  using TLists = std::vector<std::pair<QString, TChildList>>;
  using TFolders = std::vector<std::pair<QString, QString>>; // each child folder's key and id

  // Under the lock: one more reader while the folders waiting outnumber the
  // readers free (a reader that has just put them there takes one). A
  // thread that cannot be made leaves the work to the others.
  void Start()
  {
    try {
      while (FReaders.size() + 1 < FLists.size() && FQueue.size() > FReaders.size() + 1 - std::size_t(FBusy))
        FReaders.emplace_back([this, &Mine = FLists[FReaders.size() + 1]] { Read(Mine); });
    } catch (const std::system_error&) {
    }
  }

  void Read(TLists& Mine)
  {
    TFolders Folders;
    std::unique_lock Lock(FMutex);
    for (;;) {
      FChanged.wait(Lock, [&] { return !FQueue.empty() || FBusy == 0; });
      if (FQueue.empty())
        return;
      auto [Id, At] = std::move(FQueue.back());
      FQueue.pop_back();
      ++FBusy;
      Lock.unlock();
      TChildList List;
      List.Error = FConnection.Children(Id, List.Objects);
      Folders.clear();
      if (At + 1 < FMaxLevel)
        for (const TDeviceObjectInfo& Child : List.Objects)
          if (Child.ContentType == ctFolder)
            Folders.emplace_back(IdKey(Child.Id), Child.Id);
      const auto Count = qsizetype(List.Objects.size());
      Mine.emplace_back(std::move(Id), std::move(List));
      Lock.lock();
      Queue(Folders, Count, At + 1);
    }
  }

  // Under the lock, after a folder of Count objects was read: its Folders
  // join the queue at Level.
  void Queue(TFolders& Folders, qsizetype Count, int Level)
  {
    --FBusy;
    FObjects += Count;
    int Added = 0;
    for (auto& [Key, ChildId] : Folders)
      if (FObjects < FMaxObjects && !FSeen.contains(Key)) {
        FSeen.insert(Key);
        FQueue.emplace_back(std::move(ChildId), Level);
        ++Added;
      }
    Start();
    // This reader takes the first folder added; the others wake a reader
    // each. The last reader done lets them all go.
    if (FBusy == 0 && FQueue.empty())
      FChanged.notify_all();
    for (int I = 1; I < Added; ++I)
      FChanged.notify_one();
  }

  TDeviceConnection& FConnection;
  const int FMaxLevel;
  const int FMaxObjects;
  std::mutex FMutex;
  std::condition_variable FChanged;
  int FBusy = 0;
  std::deque<std::pair<QString, int>> FQueue;
  QSet<QString> FSeen;
  qsizetype FObjects;         // listed so far
  std::vector<TLists> FLists; // one a reader, this thread's first
  std::vector<std::jthread> FReaders;
};

void TPortableDeviceContent::ReadAhead(const std::vector<TDeviceObjectInfo>& Storages, int Level)
{
  // The folders to read, each with its level, as ReadObjectTree reads them:
  // below the depth limit, each id once, until the listed objects reach the
  // object limit. The folder found last is read first, while the folder
  // above it is likely still open (a folder device keeps the folders it
  // opened last).
  TAheadReader Reader(FDevice.Connection(), FMaxLevel, FMaxObjects, qsizetype(Storages.size()));
  for (const TDeviceObjectInfo& Storage : Storages)
    if (Storage.ContentType == ctFunctionalObject)
      Reader.Add(Storage.Id, Level);
  if (!Reader.Empty())
    Reader.Run(FAhead);
}

QString TPortableDeviceContent::ErrorText(int Index) const
{
  switch (FErrorObjects.Problem(Index)) {
  case lpTooDeep:
    return FormatSafe(DeviceText("the folders below it lie deeper than %u levels and are not read"),
                      {FMaxLevel});
  case lpCycle:
    return DeviceText("it lists an object that was read before, which is not read again");
  case lpTooMany:
    return FormatSafe(DeviceText("the device holds more than %u objects: the rest is not read"),
                      {FMaxObjects});
  case lpError:
    break;
  }
  return SystemErrorText(FErrorObjects.GetErrorCode(Index));
}

TPortableDeviceObject* TPortableDeviceContent::Objects(int Index) const
{
  return Index >= 0 && Index < ObjectCount() ? FObjects[Index].get() : nullptr;
}

TPortableDeviceObject* TPortableDeviceContent::FindNextObject(TObjectType Type, int& Index) const
{
  for (Index = std::max(Index, 0); Index < ObjectCount(); ++Index)
    if (FObjects[Index]->ObjectType() == Type)
      return FObjects[Index].get();
  Index = ObjectCount();
  return nullptr;
}

TPortableDeviceObject* TPortableDeviceContent::DeviceObject() const
{
  int Index = 0;
  return FindNextObject(otDevice, Index);
}

TPortableDeviceObject* TPortableDeviceContent::RootObjects(int Index) const
{
  int At = 0;
  for (TPortableDeviceObject* Root = FindNextObject(otRoot, At); Root; Root = FindNextObject(otRoot, ++At))
    if (Index-- == 0)
      return Root;
  return nullptr;
}

int TPortableDeviceContent::RootCount() const
{
  return int(std::count_if(FObjects.cbegin(), FObjects.cend(),
                           [](const auto& O) { return O->ObjectType() == otRoot; }));
}

int TPortableDeviceContent::FolderCount() const
{
  return int(std::count_if(FObjects.cbegin(), FObjects.cend(),
                           [](const auto& O) { return O->ObjectType() == otFolder; }));
}

TPortableDeviceObject* TPortableDeviceContent::GetObjectByID(const QString& ObjectID) const
{
  const auto Found = FIndexById.constFind(IdKey(ObjectID));
  return Found != FIndexById.cend() ? FObjects[*Found].get() : nullptr;
}

TPortableDeviceObject* TPortableDeviceContent::GetObjectByPath(const QString& Path) const
{
  const QStringList Names = DevicePathNames(Path);
  if (Names.isEmpty())
    return nullptr;
  std::vector<TPortableDeviceObject*> Level;
  for (int I = 0; TPortableDeviceObject* Root = RootObjects(I); ++I)
    Level.push_back(Root);
  TPortableDeviceObject* Object = nullptr;
  for (const QString& Name : Names) {
    const auto Named = [&Name](Qt::CaseSensitivity Case) {
      return
          [&Name, Case](const TPortableDeviceObject* O) { return O->DisplayName().compare(Name, Case) == 0; };
    };
    auto Found = std::find_if(Level.cbegin(), Level.cend(), Named(Qt::CaseSensitive));
    if (Found == Level.cend())
      Found = std::find_if(Level.cbegin(), Level.cend(), Named(Qt::CaseInsensitive));
    if (Found == Level.cend())
      return nullptr;
    Object = *Found;
    Level.clear();
    for (int I = 0; I < Object->ChildCount(); ++I)
      Level.push_back(Object->Children(I));
  }
  return Object;
}

int TPortableDeviceContent::GetObjectIndexByPath(const QString& Path) const
{
  const TPortableDeviceObject* Object = GetObjectByPath(Path);
  return Object ? Object->Index() : -1;
}
