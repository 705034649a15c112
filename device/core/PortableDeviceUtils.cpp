#include "device/core/PortableDeviceUtils.h"

#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "common/TextEncoding.h"
#include "device/core/DeviceNames.h"
#include "device/core/DeviceRules.h"
#include "engine/FileWorkPool.h"
#include "engine/WriteFileStream.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

using namespace Qt::StringLiterals;

const std::array<const char*, 2> PowerSourceNames = {TextId("Battery"), TextId("External")};
const std::array<const char*, 7> DeviceTypeNames = {
    TextId("Generic"),       TextId("Camera"), TextId("Media Player"),
    TextId("Phone"),         TextId("Video"),  TextId("Personal Information Manager"),
    TextId("Audio Recorder")};

// The size a stream is read with when the device names none.
constexpr std::uint32_t DefaultStreamBufferSize = 64 * 1024;

template <std::size_t N> QString NameOf(const std::array<const char*, N>& Names, std::uint32_t Value)
{
  return Value < N ? DeviceText(Names[Value]) : QString();
}

// 100 ns steps from 1601-01-01 to 1970-01-01.
constexpr std::int64_t UnixEpochFileTime = 116444736000000000;

TFileTime FileTimeOf(const TDeviceTime& Time)
{
  if (!Time)
    return ZeroFileTime();
  const std::int64_t Steps = *Time / 100 + UnixEpochFileTime;
  return Steps > 0 ? TFileTime(Steps) : ZeroFileTime();
}

// " (0x0000000D)", as the system's error texts end.
QString HexCode(int Code)
{
  return u" (0x"_s + QString::number(std::uint32_t(Code), 16).toUpper().rightJustified(8, u'0') + u')';
}

} // namespace

// EDeviceError, TErrorList, TDeviceFileStream
// -------------------------------------------

EDeviceError::EDeviceError(const QString& Context, const TDeviceError& Error)
    : EKeldraError(u"Error calling: "_s + Context + u" : "_s +
                   (Error.Text.isEmpty() ? SystemErrorText(Error.Code) : Error.Text + HexCode(Error.Code))),
      FCode(Error.Code)
{
}

void TErrorList::AddError(const QString& ObjectId, int ErrorCode)
{
  FEntries.push_back({ObjectId, ErrorCode});
}

TDeviceFileStream::TDeviceFileStream(std::unique_ptr<TDeviceStream> Stream)
    : FStream(std::move(Stream)),
      // A copy loop reading 0 bytes at a time would never end.
      FBufferSize(FStream->BufferSize() > 0 ? FStream->BufferSize() : DefaultStreamBufferSize)
{
}

std::int64_t TDeviceFileStream::Read(void* Data, std::int64_t Size)
{
  const std::int64_t Got = FStream->Read(Data, Size);
  if (Got < 0)
    FError = FStream->Error() != 0 ? FStream->Error() : EIO;
  return Got;
}

// TPortableDeviceManager
// ----------------------

TPortableDeviceManager::TPortableDeviceManager() : TPortableDeviceManager(CreateDeviceProviders()) {}

TPortableDeviceManager::TPortableDeviceManager(TDeviceProviders Providers) : FProviders(std::move(Providers))
{
  Refresh();
}

TPortableDeviceManager::~TPortableDeviceManager() = default;

void TPortableDeviceManager::Refresh()
{
  FDeviceList.clear();
  FEnumerationErrors.clear();
  for (const auto& Provider : FProviders) {
    std::vector<TDeviceInfo> Found;
    const TDeviceError Error = Provider->Enumerate(Found);
    if (Error.Failed())
      FEnumerationErrors += EDeviceError(u"TPortableDeviceManager.Refresh:"_s + Error.Call, Error).Message();
    for (TDeviceInfo& Info : Found)
      FDeviceList.push_back({std::move(Info.Id), std::move(Info.FriendlyName), std::move(Info.Manufacturer),
                             std::move(Info.Description), Provider.get()});
  }
}

TPortableDevice* TPortableDeviceManager::OpenDevice(const TDeviceData* Data)
{
  FCurrentDevice.reset();
  if (!Data)
    return nullptr;
  std::unique_ptr<TDeviceConnection> Connection;
  const TDeviceError Error = Data->Provider->Open(Data->DeviceID, Connection);
  if (Error.Failed())
    throw EDeviceError(u"TPortableDevice.Create:"_s + Error.Call, Error);
  FCurrentDevice = std::make_unique<TPortableDevice>(*Data, std::move(Connection));
  return FCurrentDevice.get();
}

TPortableDevice* TPortableDeviceManager::GetDevice(int Index)
{
  return OpenDevice(Index >= 0 && Index < int(FDeviceList.size()) ? &FDeviceList[Index] : nullptr);
}

TPortableDevice* TPortableDeviceManager::GetDeviceByName(const QString& DeviceName)
{
  const auto Found = std::find_if(FDeviceList.cbegin(), FDeviceList.cend(), [&](const TDeviceData& D) {
    return D.FriendlyName.compare(DeviceName, Qt::CaseInsensitive) == 0;
  });
  return OpenDevice(Found != FDeviceList.cend() ? &*Found : nullptr);
}

TPortableDevice* TPortableDeviceManager::GetDeviceByID(const QString& DeviceID)
{
  const auto Found = std::find_if(FDeviceList.cbegin(), FDeviceList.cend(), [&](const TDeviceData& D) {
    return D.DeviceID.compare(DeviceID, Qt::CaseInsensitive) == 0;
  });
  return OpenDevice(Found != FDeviceList.cend() ? &*Found : nullptr);
}

// TPortableDevice
// ---------------

TPortableDevice::TPortableDevice(TDeviceData Data, std::unique_ptr<TDeviceConnection> Connection)
    : FData(std::move(Data)), FConnection(std::move(Connection)),
      FContent(std::make_unique<TPortableDeviceContent>(*this))
{
}

TPortableDevice::~TPortableDevice() = default;

QString TPortableDevice::LocalName() const
{
  return SanitizeDeviceName(DeviceName(), DeviceID());
}

QString TPortableDevice::Firmware() const
{
  return FConnection->Properties().Firmware;
}

QString TPortableDevice::Model() const
{
  return FConnection->Properties().Model;
}

QString TPortableDevice::Protocol() const
{
  return FConnection->Properties().Protocol;
}

QString TPortableDevice::SerialNumber() const
{
  return FConnection->Properties().SerialNumber;
}

std::optional<std::uint32_t> TPortableDevice::PowerSource() const
{
  return FConnection->Properties().PowerSource;
}

std::optional<std::uint32_t> TPortableDevice::PowerLevel() const
{
  return FConnection->Properties().PowerLevel;
}

std::uint32_t TPortableDevice::DeviceType() const
{
  return FConnection->Properties().DeviceType;
}

QString TPortableDevice::PowerSourceAsString() const
{
  const std::optional<std::uint32_t> Source = PowerSource();
  return Source ? NameOf(PowerSourceNames, *Source) : QString();
}

QString TPortableDevice::PowerText() const
{
  const TDeviceProperties Properties = FConnection->Properties();
  const QString Source =
      Properties.PowerSource ? NameOf(PowerSourceNames, *Properties.PowerSource) : QString();
  if (!Properties.PowerLevel)
    return Source.isEmpty() ? DeviceText("not reported") : Source;
  const QString Level = QString::number(*Properties.PowerLevel) + u'%';
  return Source.isEmpty() ? Level : Source + u" ("_s + Level + u')';
}

QString TPortableDevice::DeviceTypeAsString() const
{
  return NameOf(DeviceTypeNames, DeviceType());
}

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
    FErrorObjects.AddError(Object.ObjectID(), ELOOP);
    return false;
  }
  std::vector<TDeviceObjectInfo> Children;
  TDeviceConnection& Connection = FDevice.Connection();
  TDeviceError Error;
  if (Type == otDevice) {
    Error = Connection.Storages(Children);
    if (!Error.Failed() && Connection.LocalFiles())
      ReadAhead(Children, Object.Level() + 1);
  } else if (auto Ahead = FAhead.find(Object.ObjectID()); Ahead != FAhead.end()) {
    Error = Ahead->Error;
    Children = std::move(Ahead->Objects);
    FAhead.erase(Ahead);
  } else {
    Error = Connection.Children(Object.ObjectID(), Children);
  }
  if (Error.Failed()) {
    FErrorObjects.AddError(Object.ObjectID(), Error.Code);
    return false;
  }
  bool Result = true;
  bool CycleNoted = false;
  for (TDeviceObjectInfo& Child : Children) {
    if (FLimitReached)
      return false;
    // An object met before is an ancestor or a duplicate: reading it again
    // could go round for ever.
    if (FIndexById.contains(IdKey(Child.Id))) {
      if (!CycleNoted)
        FErrorObjects.AddError(Object.ObjectID(), ELOOP);
      CycleNoted = true;
      Result = false;
      continue;
    }
    if (int(FObjects.size()) >= FMaxObjects) {
      FErrorObjects.AddError(Object.ObjectID(), EOVERFLOW);
      FLimitReached = true;
      return false;
    }
    Result = ReadObjectTree(std::move(Child), &Object) && Result;
  }
  return Result;
}

void TPortableDeviceContent::ReadAhead(const std::vector<TDeviceObjectInfo>& Storages, int Level)
{
  // The folders to read, each with its level, as ReadObjectTree reads them:
  // below the depth limit, each id once, until the listed objects reach the
  // object limit. The folder found last is read first, while the folder
  // above it is likely still open (a folder device keeps the folders it
  // opened last).
  std::deque<std::pair<QString, int>> Queue;
  QSet<QString> Seen;
  qsizetype Objects = qsizetype(Storages.size());
  for (const TDeviceObjectInfo& Storage : Storages)
    if (Storage.ContentType == ctFunctionalObject && Level < FMaxLevel && !Seen.contains(IdKey(Storage.Id))) {
      Seen.insert(IdKey(Storage.Id));
      Queue.emplace_back(Storage.Id, Level);
    }
  if (Queue.empty())
    return;
  std::mutex Mutex;
  std::condition_variable Changed;
  int Busy = 0;
  TDeviceConnection& Connection = FDevice.Connection();
  // Each reader keeps the lists it reads; they go into FAhead once every
  // reader is done. Only the queue, the ids seen, the counts and the
  // readers are shared.
  using TLists = std::vector<std::pair<QString, TChildList>>;
  // As many readers as a run has workers at most, this thread one of them.
  std::vector<TLists> Lists(std::size_t(TFileWorkPool::WorkerCount(0)));
  std::vector<std::jthread> Readers;
  std::function<void(TLists&)> Read;
  // Under the lock: one more reader while the folders waiting outnumber the
  // readers free (a reader that has just put them there takes one). A
  // thread that cannot be made leaves the work to the others.
  const auto Start = [&] {
    try {
      while (Readers.size() + 1 < Lists.size() && Queue.size() > Readers.size() + 1 - std::size_t(Busy))
        Readers.emplace_back(Read, std::ref(Lists[Readers.size() + 1]));
    } catch (const std::system_error&) {
    }
  };
  Read = [&](TLists& Mine) {
    std::vector<std::pair<QString, QString>> Folders; // each child folder's key and id
    std::unique_lock Lock(Mutex);
    for (;;) {
      Changed.wait(Lock, [&] { return !Queue.empty() || Busy == 0; });
      if (Queue.empty())
        return;
      auto [Id, At] = std::move(Queue.back());
      Queue.pop_back();
      ++Busy;
      Lock.unlock();
      TChildList List;
      List.Error = Connection.Children(Id, List.Objects);
      Folders.clear();
      if (At + 1 < FMaxLevel)
        for (const TDeviceObjectInfo& Child : List.Objects)
          if (Child.ContentType == ctFolder)
            Folders.emplace_back(IdKey(Child.Id), Child.Id);
      const auto Count = qsizetype(List.Objects.size());
      Mine.emplace_back(std::move(Id), std::move(List));
      Lock.lock();
      --Busy;
      Objects += Count;
      int Added = 0;
      for (auto& [Key, ChildId] : Folders)
        if (Objects < FMaxObjects && !Seen.contains(Key)) {
          Seen.insert(Key);
          Queue.emplace_back(std::move(ChildId), At + 1);
          ++Added;
        }
      Start();
      // This reader takes the first folder added; the others wake a reader
      // each. The last reader done lets them all go.
      if (Busy == 0 && Queue.empty())
        Changed.notify_all();
      for (int I = 1; I < Added; ++I)
        Changed.notify_one();
    }
  };
  {
    const std::lock_guard Lock(Mutex);
    Start();
  }
  Read(Lists[0]);
  // Every reader has seen the end: none starts another.
  Readers.clear();
  for (TLists& Reader : Lists)
    for (auto& [Id, List] : Reader)
      FAhead.insert(Id, std::move(List));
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
      return [&Name, Case](const TPortableDeviceObject* O) { return O->DisplayName().compare(Name, Case) == 0; };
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

// TPortableDeviceObject
// ---------------------

TPortableDeviceObject::TPortableDeviceObject(TPortableDeviceContent& Content, TDeviceObjectInfo Info,
                                             int ParentIndex, int Level)
    : FInfo(std::move(Info)), FContent(Content), FParentIndex(ParentIndex), FLevel(Level)
{
}

TObjectType TPortableDeviceObject::ObjectType() const
{
  if (FInfo.ContentType == ctFunctionalObject)
    return FInfo.ParentId.isEmpty() ? otDevice : otRoot;
  if (FInfo.ContentType == ctFolder)
    return otFolder;
  return IsFileContentType(FInfo.ContentType) ? otFile : otUnknown;
}

QString TPortableDeviceObject::DisplayName() const
{
  if (ObjectType() == otFile) {
    if (!FInfo.OriginalName.isEmpty())
      return FInfo.OriginalName;
    return !FInfo.Name.isEmpty() ? FInfo.Name : FInfo.Id + u".data"_s;
  }
  if (!FInfo.Name.isEmpty())
    return FInfo.Name;
  return !FInfo.OriginalName.isEmpty() ? FInfo.OriginalName : FInfo.Id;
}

QStringList TPortableDeviceObject::PathNames() const
{
  QStringList Names{DisplayName()};
  // A device may name parents that lead round in a circle.
  std::vector<int> Met = {FIndex};
  QString Parent = ParentID();
  while (!Parent.isEmpty() && Parent.compare(DeviceObjectId, Qt::CaseInsensitive) != 0) {
    const TPortableDeviceObject* Ancestor = FContent.GetObjectByID(Parent);
    if (!Ancestor || std::find(Met.cbegin(), Met.cend(), Ancestor->Index()) != Met.cend())
      break;
    Met.push_back(Ancestor->Index());
    Names.prepend(Ancestor->DisplayName());
    Parent = Ancestor->ParentID();
  }
  return Names;
}

QString TPortableDeviceObject::Path() const
{
  return DevicePathOf(PathNames());
}

QString TPortableDeviceObject::ShownPath() const
{
  return PathNames().join(u'/');
}

QString TPortableDeviceObject::LocalName() const
{
  return !FLocalName.isEmpty() ? FLocalName : SanitizeDeviceName(DisplayName(), FInfo.Id);
}

QString TPortableDeviceObject::LocalPath() const
{
  // Parents always come before their children in the list, so the walk up
  // ends at the device.
  QStringList Parts;
  for (const TPortableDeviceObject* O = this; O && O->Level() > 0; O = FContent.Objects(O->ParentIndex()))
    Parts.prepend(O->LocalName());
  return Parts.join(u'/');
}

TDeviceObjectStat TPortableDeviceObject::ReadStat() const
{
  TDeviceObjectStat Stat;
  if (FLevel == 0 || FContent.Device().Connection().Stat(FInfo.Id, Stat).Failed())
    return {};
  Stat.Size = PlausibleSize(Stat.Size);
  return Stat;
}

std::int64_t TPortableDeviceObject::PlausibleSize(std::int64_t Size) const
{
  // Devices have reported -1 and sizes beyond their storage for files of a
  // few bytes: such a size is no size.
  return Size < 0 || (StorageCapacity() > 0 && Size > StorageCapacity()) ? UnknownSize : Size;
}

std::int64_t TPortableDeviceObject::ListedSize() const
{
  return FLevel == 0 ? 0 : PlausibleSize(FInfo.Size);
}

TFileTime TPortableDeviceObject::ListedWriteTime() const
{
  return FileTimeOf(FInfo.Modified);
}

std::int64_t TPortableDeviceObject::StorageCapacity() const
{
  const TPortableDeviceObject* O = this;
  while (O && O->Level() > 1)
    O = FContent.Objects(O->ParentIndex());
  return O && O->Level() == 1 ? O->FInfo.Capacity : 0;
}

TFileTime TPortableDeviceObject::CreationTime() const
{
  return FileTimeOf(ReadStat().Created);
}

TFileTime TPortableDeviceObject::LastWriteTime() const
{
  return FileTimeOf(ReadStat().Modified);
}

std::int64_t TPortableDeviceObject::Size() const
{
  return ReadStat().Size;
}

bool TPortableDeviceObject::HasTimes() const
{
  return ReadStat().Modified.has_value();
}

TPortableDeviceObject* TPortableDeviceObject::Children(int Index) const
{
  return Index >= 0 && Index < ChildCount() ? FContent.Objects(FChildObjects[Index]) : nullptr;
}

TPortableDeviceObject* TPortableDeviceObject::FindChild(const QString& Name, bool Original) const
{
  for (const int Index : FChildObjects) {
    TPortableDeviceObject* Child = FContent.Objects(Index);
    if ((Original ? Child->OriginalName() : Child->ObjectName()).compare(Name, Qt::CaseInsensitive) == 0)
      return Child;
  }
  return nullptr;
}

TPortableDeviceObject* TPortableDeviceObject::GetChildByName(const QString& Name) const
{
  return FindChild(Name, false);
}

TPortableDeviceObject* TPortableDeviceObject::GetChildByOriginalName(const QString& Name) const
{
  return FindChild(Name, true);
}

QString TPortableDeviceObject::AddNameExtension(const QString& FileName) const
{
  const QString Ext = ObjectExtension();
  if (Ext.isEmpty() || !ExtensionOf(FileName).isEmpty())
    return FileName;
  return FileName + u'.' + Ext;
}

void TPortableDeviceObject::FillFileData(TFileData& FileData, const TDeviceObjectStat& Stat) const
{
  FileData.FileName = LocalName();
  FileData.FileSize = Stat.Size;
  FileData.TimeStamps.Valid = true;
  FileData.TimeStamps.CreationTime = FileTimeOf(Stat.Created);
  FileData.TimeStamps.LastAccessTime = FileData.TimeStamps.LastWriteTime = FileTimeOf(Stat.Modified);
  FileData.FileAttr = ObjectType() == otFile ? faArchive : faDirectory;
}

int TPortableDeviceObject::GetFileData(TFileData& FileData, bool GetStream) const
{
  FileData.Reset();
  if (!GetStream || ObjectType() != otFile) {
    FillFileData(FileData, ReadStat());
    return 0;
  }
  // A stream that knows the file as it opened it spares a look of its own,
  // and gives the size and times of just the data it reads.
  std::unique_ptr<TDeviceStream> Stream;
  const TDeviceError Error = FContent.Device().Connection().OpenStream(FInfo.Id, Stream);
  TDeviceObjectStat Stat;
  if (Error.Failed() || !Stream->OpenedStat(Stat))
    Stat = ReadStat();
  else if (FLevel > 0)
    Stat.Size = PlausibleSize(Stat.Size);
  else
    Stat = {};
  FillFileData(FileData, Stat);
  if (Error.Failed())
    return Error.Code;
  TakeStream(std::move(Stream), FileData.StreamData);
  return 0;
}

void TPortableDeviceObject::GetListedFileData(TFileData& FileData) const
{
  FileData.Reset();
  FillFileData(FileData, FLevel == 0 ? TDeviceObjectStat{}
                                     : TDeviceObjectStat{ListedSize(), FInfo.Modified, FInfo.Created});
}

int TPortableDeviceObject::GetFileStream(TFileStreamData& StreamData) const
{
  StreamData.Reset();
  std::unique_ptr<TDeviceStream> Stream;
  const TDeviceError Error = FContent.Device().Connection().OpenStream(FInfo.Id, Stream);
  if (Error.Failed())
    return Error.Code;
  TakeStream(std::move(Stream), StreamData);
  return 0;
}

void TPortableDeviceObject::TakeStream(std::unique_ptr<TDeviceStream> Stream, TFileStreamData& StreamData)
{
  const std::uint32_t BufferSize = Stream->BufferSize();
  // A folder device's file is read as any local file, so that a plain copy
  // is made inside the kernel; the device's own stream is for the others.
  if (TUniqueFd Local(Stream->ReleaseLocalFile()); Local.IsValid()) {
    StreamData.BufferSize = BufferSize > 0 ? BufferSize : DefaultStreamBufferSize;
    StreamData.FileStream = std::make_shared<TReadFileStream>(std::move(Local));
    return;
  }
  auto Source = std::make_shared<TDeviceFileStream>(std::move(Stream));
  StreamData.BufferSize = Source->BufferSize();
  StreamData.FileStream = std::move(Source);
}

int TPortableDeviceObject::CopyToFile(const QString& FileName) const
{
  std::unique_ptr<TDeviceStream> Device;
  const TDeviceError Error = FContent.Device().Connection().OpenStream(FInfo.Id, Device);
  if (Error.Failed())
    throw EDeviceError(u"TPortableDeviceObject.CopyToFile:"_s + Error.Call, Error);
  TDeviceFileStream Source(std::move(Device));
  const std::int64_t Expected = ObjectType() == otFile ? Size() : UnknownSize;
  try {
    TWriteFileStream Dest(FileName, true);
    // Left uninitialised: clearing a large buffer costs more than copying a small file.
    const auto Buffer = std::make_unique_for_overwrite<char[]>(Source.BufferSize());
    std::int64_t Total = 0;
    for (;;) {
      const std::int64_t Got = Source.Read(Buffer.get(), Source.BufferSize());
      if (Got < 0)
        return Source.Error();
      if (Got == 0)
        break;
      if (!Dest.Write(Buffer.get(), Got))
        return Dest.Error();
      Total += Got;
    }
    // A file that ends before its size (or goes on past it) is not the file
    // the device has: the copy is not put in place.
    if (Expected != UnknownSize && Total != Expected)
      return Total < Expected ? ENODATA : EIO;
    if (const int Result = Dest.Close(false); Result != 0)
      return Result;
    return Dest.Commit();
  } catch (const EWriteFileStreamError& E) {
    return E.ErrorCode();
  }
}

bool TPortableDeviceObject::CanWriteProperty(TObjectProperty Property) const
{
  return FContent.Device().Connection().CanWriteProperty(FInfo.Id, Property);
}

namespace {

// Whether Ch is kept as it is in a device path that escapes its names:
// anything but '%', "\", a control character and what is left of a
// surrogate (a byte that is not UTF-8).
bool KeptInPath(QChar Ch)
{
  return Ch != u'%' && Ch != u'\\' && Ch.unicode() >= 32 && Ch.unicode() != 127 && !Ch.isSurrogate();
}

} // namespace

QString DevicePathOf(const QStringList& Names)
{
  const QString Plain = Names.join(u'\\');
  bool IsPlain = !Plain.isEmpty() && !Plain.front().isSpace() && !Plain.back().isSpace();
  for (const QString& Name : Names)
    for (qsizetype I = 0; IsPlain && I < Name.size(); ++I) {
      if (Name[I].isHighSurrogate() && I + 1 < Name.size() && Name[I + 1].isLowSurrogate())
        ++I; // a character beyond 16 bits
      else if (Name[I] != u'%' && !KeptInPath(Name[I]))
        IsPlain = false;
    }
  if (IsPlain)
    return Plain;
  QString Escaped;
  for (const QString& Name : Names) {
    Escaped += u'\\';
    for (qsizetype I = 0; I < Name.size(); ++I) {
      if (Name[I].isHighSurrogate() && I + 1 < Name.size() && Name[I + 1].isLowSurrogate()) {
        Escaped += Name.mid(I++, 2);
      } else if (KeptInPath(Name[I]) && !(Name[I] == u' ' && I + 1 == Name.size())) {
        Escaped += Name[I];
      } else {
        // The byte it stands for, or the bytes of the character.
        for (const char Byte : EncodeFileName(Name.mid(I, 1)))
          Escaped += u'%' + QString::number(std::uint8_t(Byte), 16).toUpper().rightJustified(2, u'0');
      }
    }
  }
  return Escaped;
}

QStringList DevicePathNames(const QString& Path)
{
  if (!Path.startsWith(u'\\')) {
    QStringList Names = Path.split(u'\\');
    if (Names.size() > 1 && Names.back().isEmpty())
      Names.removeLast();
    if (std::any_of(Names.cbegin(), Names.cend(), [](const QString& Name) { return Name.isEmpty(); }))
      return {};
    return Names;
  }
  QStringList Names;
  for (const QString& Part : Path.mid(1).split(u'\\')) {
    QByteArray Bytes;
    for (qsizetype I = 0; I < Part.size(); ++I) {
      if (Part[I] == u'%' && I + 2 < Part.size() && HexDigitValue(Part[I + 1]) >= 0 && HexDigitValue(Part[I + 2]) >= 0) {
        Bytes += char(HexDigitValue(Part[I + 1]) * 16 + HexDigitValue(Part[I + 2]));
        I += 2;
      } else {
        const qsizetype Size = Part[I].isHighSurrogate() && I + 1 < Part.size() ? 2 : 1;
        Bytes += EncodeFileName(Part.mid(I, Size));
        I += Size - 1;
      }
    }
    if (Bytes.isEmpty())
      return {};
    Names += DecodeFileName(Bytes);
  }
  return Names;
}

QString ShownDevicePath(const QString& DevicePath)
{
  const QStringList Names = DevicePathNames(DevicePath);
  return Names.isEmpty() ? DevicePath : Names.join(u'/');
}
