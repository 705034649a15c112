#include "platform/device/ByteQueue.h"
#include "platform/device/MtpModule.h"
#include "platform/device/MtpRules.h"
#include "platform/device/TDeviceProvider.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

namespace {

using namespace Qt::StringLiterals;

// Partial reads fetch this much per request; so do the reads of a stream.
constexpr std::uint32_t MtpChunkSize = 1024 * 1024;
// Devices without partial reads send a whole file in one transfer: this much
// of it waits for the reader at most.
constexpr std::size_t MtpQueueSize = 4 * MtpChunkSize;

struct TFreeDeleter
{
  void operator()(void* P) const { std::free(P); }
};

// A text libmtp hands over and the caller frees.
QString TakeText(char* Text)
{
  const std::unique_ptr<char, TFreeDeleter> Owner(Text);
  return Text ? QString::fromUtf8(Text) : QString();
}

// One opened device. libmtp handles are not thread-safe: every call on
// Device holds Mutex.
struct TMtpDevice
{
  explicit TMtpDevice(const LIBMTP_raw_device_t& ARaw) : Raw(ARaw) {}
  ~TMtpDevice()
  {
    if (Device)
      LIBMTP_Release_Device(Device);
  }
  TMtpDevice(const TMtpDevice&) = delete;
  TMtpDevice& operator=(const TMtpDevice&) = delete;

  std::mutex Mutex;
  LIBMTP_raw_device_t Raw; // kept for the handle's lifetime
  LIBMTP_mtpdevice_t* Device = nullptr;
};

// The first error on the device's error stack, which is then cleared; EIO
// when the stack is empty. The caller holds the device's mutex.
TDeviceError TakeError(LIBMTP_mtpdevice_t* Device, const char* Call)
{
  TDeviceError Error{EIO, QString::fromLatin1(Call), {}};
  if (const LIBMTP_error_t* Stack = LIBMTP_Get_Errorstack(Device)) {
    Error.Code = MtpErrorCode(Stack->errornumber);
    if (Error.Code == 0)
      Error.Code = EIO;
    Error.Text = QString::fromUtf8(Stack->error_text).trimmed();
  }
  LIBMTP_Clear_Errorstack(Device);
  return Error;
}

void DestroyFiles(LIBMTP_file_t* File)
{
  while (File) {
    LIBMTP_file_t* Next = File->next;
    LIBMTP_destroy_file_t(File);
    File = Next;
  }
}

// Reads a file in chunks of partial-object requests, each under the mutex,
// so other calls on the device can go between two chunks.
class TMtpPartialStream : public TDeviceStream
{
public:
  TMtpPartialStream(std::shared_ptr<TMtpDevice> Device, std::uint32_t Object, std::uint64_t Size)
      : FDevice(std::move(Device)), FObject(Object), FSize(Size)
  {
  }

  std::int64_t Read(void* Data, std::int64_t Size) override
  {
    if (FCancelled.load()) {
      FError = ECANCELED;
      return -1;
    }
    if (FChunkPos == FChunk.size()) {
      if (FOffset >= FSize)
        return 0;
      const int Error = FetchChunk();
      if (Error != 0) {
        FError = Error;
        return -1;
      }
      if (FChunk.isEmpty())
        return 0; // the device holds less than it said
    }
    const auto Piece = std::min<std::int64_t>(Size, FChunk.size() - FChunkPos);
    std::memcpy(Data, FChunk.constData() + FChunkPos, size_t(Piece));
    FChunkPos += Piece;
    return Piece;
  }
  std::uint32_t BufferSize() const override { return MtpChunkSize; }
  void Cancel() override { FCancelled.store(true); }

private:
  int FetchChunk()
  {
    unsigned char* Bytes = nullptr;
    unsigned int Length = 0;
    const auto Want = std::uint32_t(std::min<std::uint64_t>(MtpChunkSize, FSize - FOffset));
    const std::lock_guard Lock(FDevice->Mutex);
    const int Result = LIBMTP_GetPartialObject(FDevice->Device, FObject, FOffset, Want, &Bytes, &Length);
    const std::unique_ptr<unsigned char, TFreeDeleter> Owner(Bytes);
    if (Result != 0)
      return TakeError(FDevice->Device, "LIBMTP_GetPartialObject").Code;
    FChunk = QByteArray(reinterpret_cast<const char*>(Bytes), qsizetype(std::min(Length, Want)));
    FChunkPos = 0;
    FOffset += std::uint64_t(FChunk.size());
    return 0;
  }

  std::shared_ptr<TMtpDevice> FDevice;
  std::uint32_t FObject;
  std::uint64_t FSize;
  std::uint64_t FOffset = 0;
  QByteArray FChunk;
  qsizetype FChunkPos = 0;
  std::atomic<bool> FCancelled = false;
};

// For devices without partial reads: one transfer of the whole file on a
// thread of its own, from the first read on, into a bounded queue. The
// transfer holds the device for its whole length.
class TMtpTransferStream : public TDeviceStream
{
public:
  TMtpTransferStream(std::shared_ptr<TMtpDevice> Device, std::uint32_t Object)
      : FDevice(std::move(Device)), FObject(Object), FQueue(MtpQueueSize)
  {
  }
  ~TMtpTransferStream() override { FQueue.Cancel(); }

  std::int64_t Read(void* Data, std::int64_t Size) override
  {
    if (!FTransfer.joinable())
      FTransfer = std::jthread([this] { Transfer(); });
    const std::int64_t Got = FQueue.Pop(Data, Size, FError);
    return Got;
  }
  std::uint32_t BufferSize() const override { return MtpChunkSize; }
  void Cancel() override { FQueue.Cancel(); }

private:
  static std::uint16_t Put(void*, void* Self, std::uint32_t Length, unsigned char* Data, std::uint32_t* Taken)
  {
    *Taken = Length;
    return static_cast<TMtpTransferStream*>(Self)->FQueue.Push(Data, Length) ? LIBMTP_HANDLER_RETURN_OK
                                                                             : LIBMTP_HANDLER_RETURN_CANCEL;
  }

  void Transfer()
  {
    const std::lock_guard Lock(FDevice->Mutex);
    const int Result = LIBMTP_Get_File_To_Handler(FDevice->Device, FObject, Put, this, nullptr, nullptr);
    FQueue.Close(Result == 0 ? 0 : TakeError(FDevice->Device, "LIBMTP_Get_File_To_Handler").Code);
  }

  std::shared_ptr<TMtpDevice> FDevice;
  std::uint32_t FObject;
  TByteQueue FQueue;
  std::jthread FTransfer; // last: joined before the queue goes
};

class TMtpConnection : public TDeviceConnection
{
public:
  explicit TMtpConnection(std::shared_ptr<TMtpDevice> Device) : FDevice(std::move(Device)) {}

  TDeviceProperties Properties() override
  {
    const std::lock_guard Lock(FDevice->Mutex);
    LIBMTP_mtpdevice_t* Device = FDevice->Device;
    TDeviceProperties P;
    P.Firmware = TakeText(LIBMTP_Get_Deviceversion(Device));
    P.Model = TakeText(LIBMTP_Get_Modelname(Device));
    P.Protocol = u"MTP"_s;
    P.SerialNumber = TakeText(LIBMTP_Get_Serialnumber(Device));
    std::uint8_t Max = 0;
    std::uint8_t Level = 0;
    // A device that reports a battery level runs on its battery.
    if (LIBMTP_Get_Batterylevel(Device, &Max, &Level) == 0 && Max > 0) {
      P.PowerSource = 0;
      P.PowerLevel = std::min<std::uint32_t>(Level * 100u / Max, 100);
    }
    LIBMTP_Clear_Errorstack(Device);
    return P;
  }

  TDeviceError Storages(std::vector<TDeviceObjectInfo>& Objects) override
  {
    Objects.clear();
    const std::lock_guard Lock(FDevice->Mutex);
    LIBMTP_mtpdevice_t* Device = FDevice->Device;
    if (LIBMTP_Get_Storage(Device, LIBMTP_STORAGE_SORTBY_NOTSORTED) != 0)
      return TakeError(Device, "LIBMTP_Get_Storage");
    for (const LIBMTP_devicestorage_t* S = Device->storage; S; S = S->next) {
      TDeviceObjectInfo Object;
      Object.Id = MtpStorageId(S->id);
      Object.ParentId = DeviceObjectId;
      Object.Name = MtpStorageName(S->StorageDescription, S->VolumeIdentifier);
      Object.ContentType = ctFunctionalObject;
      Object.Format = ofPropsOnly;
      Object.Capacity = std::int64_t(std::min<std::uint64_t>(S->MaxCapacity, INT64_MAX));
      Objects.push_back(Object);
    }
    return {};
  }

  TDeviceError Children(const QString& ParentId, std::vector<TDeviceObjectInfo>& Objects) override
  {
    Objects.clear();
    std::uint32_t Storage = 0;
    std::uint32_t Parent = 0;
    if (!ParseMtpId(ParentId, Storage, Parent))
      return {ENOENT, u"LIBMTP_Get_Files_And_Folders"_s, {}};
    const std::lock_guard Lock(FDevice->Mutex);
    LIBMTP_mtpdevice_t* Device = FDevice->Device;
    LIBMTP_Clear_Errorstack(Device);
    LIBMTP_file_t* Files = LIBMTP_Get_Files_And_Folders(Device, Storage, Parent);
    // No list is an empty folder, or a failure when libmtp put one on the stack.
    if (!Files && LIBMTP_Get_Errorstack(Device))
      return TakeError(Device, "LIBMTP_Get_Files_And_Folders");
    for (const LIBMTP_file_t* File = Files; File; File = File->next) {
      const TMtpFileType Type = MtpFileType(File->filetype);
      TDeviceObjectInfo Object;
      Object.Id = MtpObjectId(File->storage_id, File->item_id);
      Object.ParentId = MtpParentId(File->storage_id, File->parent_id);
      Object.Name = QString::fromUtf8(File->filename);
      Object.OriginalName = Object.Name;
      Object.ContentType = Type.ContentType;
      Object.Format = Type.Format;
      Object.Size = std::int64_t(std::min<std::uint64_t>(File->filesize, INT64_MAX));
      Object.Modified = MtpTime(File->modificationdate);
      Objects.push_back(Object);
    }
    DestroyFiles(Files);
    return {};
  }

  TDeviceError Stat(const QString& Id, TDeviceObjectStat& Stat) override
  {
    Stat = {};
    std::uint32_t Storage = 0;
    std::uint32_t Object = 0;
    if (!ParseMtpId(Id, Storage, Object))
      return {ENOENT, u"LIBMTP_Get_Filemetadata"_s, {}};
    if (Object == LIBMTP_FILES_AND_FOLDERS_ROOT)
      return {}; // a storage has neither size nor times
    const std::lock_guard Lock(FDevice->Mutex);
    LIBMTP_file_t* File = LIBMTP_Get_Filemetadata(FDevice->Device, Object);
    if (!File)
      return TakeError(FDevice->Device, "LIBMTP_Get_Filemetadata");
    Stat.Size = std::int64_t(std::min<std::uint64_t>(File->filesize, INT64_MAX));
    Stat.Modified = MtpTime(File->modificationdate);
    DestroyFiles(File);
    return {};
  }

  TDeviceError OpenStream(const QString& Id, std::unique_ptr<TDeviceStream>& Stream) override
  {
    Stream.reset();
    std::uint32_t Storage = 0;
    std::uint32_t Object = 0;
    if (!ParseMtpId(Id, Storage, Object) || Object == LIBMTP_FILES_AND_FOLDERS_ROOT)
      return {ENOENT, u"LIBMTP_Get_Filemetadata"_s, {}};
    const std::lock_guard Lock(FDevice->Mutex);
    LIBMTP_mtpdevice_t* Device = FDevice->Device;
    LIBMTP_file_t* File = LIBMTP_Get_Filemetadata(Device, Object);
    if (!File)
      return TakeError(Device, "LIBMTP_Get_Filemetadata");
    const std::uint64_t Size = File->filesize;
    const bool Folder = File->filetype == LIBMTP_FILETYPE_FOLDER;
    const std::uint32_t StorageId = File->storage_id;
    DestroyFiles(File);
    if (Folder)
      return {EISDIR, u"LIBMTP_Get_Filemetadata"_s, {}};
    // Partial reads end at the reported size; a size that cannot be true
    // would cut the file short or ask for data that is not there, so such a
    // file comes in one transfer, which ends where the file ends.
    if (SizeIsPlausible(Device, StorageId, Size) &&
        LIBMTP_Check_Capability(Device, LIBMTP_DEVICECAP_GetPartialObject))
      Stream = std::make_unique<TMtpPartialStream>(FDevice, Object, Size);
    else
      Stream = std::make_unique<TMtpTransferStream>(FDevice, Object);
    return {};
  }

private:
  // Size fits the storage the file lies on, as far as the device told its
  // capacity.
  static bool SizeIsPlausible(LIBMTP_mtpdevice_t* Device, std::uint32_t StorageId, std::uint64_t Size)
  {
    if (Size > std::uint64_t(INT64_MAX))
      return false;
    for (const LIBMTP_devicestorage_t* S = Device->storage; S; S = S->next)
      if (S->id == StorageId && S->MaxCapacity > 0)
        return Size <= S->MaxCapacity;
    return true;
  }

  std::shared_ptr<TMtpDevice> FDevice;
};

struct TMtpEntry
{
  TDeviceInfo Info;
  std::shared_ptr<TMtpDevice> Device; // without a handle when opening failed
  TDeviceError OpenError;
};

class TMtpDeviceProvider : public TDeviceProvider
{
public:
  TMtpDeviceProvider()
  {
    static std::once_flag Initialised;
    std::call_once(Initialised, [] { LIBMTP_Init(); });
  }

  TDeviceError Enumerate(std::vector<TDeviceInfo>& Devices) override
  {
    Devices.clear();
    LIBMTP_raw_device_t* RawList = nullptr;
    int Count = 0;
    const LIBMTP_error_number_t Result = LIBMTP_Detect_Raw_Devices(&RawList, &Count);
    const std::unique_ptr<LIBMTP_raw_device_t, TFreeDeleter> Owner(RawList);
    std::vector<TMtpEntry> Found;
    if (Result != LIBMTP_ERROR_NONE && Result != LIBMTP_ERROR_NO_DEVICE_ATTACHED) {
      FEntries.clear();
      return {MtpErrorCode(Result), u"LIBMTP_Detect_Raw_Devices"_s, {}};
    }
    for (int I = 0; I < Count && RawList; ++I) {
      TMtpEntry Entry = OpenRaw(RawList[I]);
      Devices.push_back(Entry.Info);
      Found.push_back(std::move(Entry));
    }
    // Handles of devices that are gone are released here, or by the last
    // connection that still uses one.
    FEntries = std::move(Found);
    return {};
  }

  TDeviceError Open(const QString& Id, std::unique_ptr<TDeviceConnection>& Connection) override
  {
    Connection.reset();
    for (const TMtpEntry& Entry : FEntries) {
      if (Entry.Info.Id.compare(Id, Qt::CaseInsensitive) != 0)
        continue;
      if (!Entry.Device)
        return Entry.OpenError;
      Connection = std::make_unique<TMtpConnection>(Entry.Device);
      return {};
    }
    return {ENODEV, u"LIBMTP_Open_Raw_Device_Uncached"_s, {}};
  }

private:
  // A device stays open from one enumeration to the next: USB allows one
  // session per device, so an open one is reused rather than opened twice.
  TMtpEntry OpenRaw(const LIBMTP_raw_device_t& Raw)
  {
    TMtpEntry Entry;
    for (const TMtpEntry& Old : FEntries)
      if (Old.Device && Old.Device->Raw.bus_location == Raw.bus_location &&
          Old.Device->Raw.devnum == Raw.devnum)
        Entry.Device = Old.Device;
    if (!Entry.Device) {
      auto Device = std::make_shared<TMtpDevice>(Raw);
      Device->Device = LIBMTP_Open_Raw_Device_Uncached(&Device->Raw);
      if (Device->Device)
        Entry.Device = std::move(Device);
    }
    const QString TableName =
        (QString::fromUtf8(Raw.device_entry.vendor) + u' ' + QString::fromUtf8(Raw.device_entry.product))
            .trimmed();
    if (!Entry.Device) {
      Entry.Info.Id = MtpDeviceId({}, Raw.bus_location, Raw.devnum);
      Entry.Info.FriendlyName = MtpDeviceName({}, {}, TableName);
      Entry.Info.Manufacturer = QString::fromUtf8(Raw.device_entry.vendor);
      Entry.OpenError = {EIO, u"LIBMTP_Open_Raw_Device_Uncached"_s, {}};
      // The desktop's MTP file system keeps the device to itself; it can be
      // reached as a folder device through that file system's mount.
      if (ProcessHoldsFile(u"/proc"_s, UsbDeviceNode(Raw.bus_location, Raw.devnum)))
        Entry.OpenError = {EBUSY, u"LIBMTP_Open_Raw_Device_Uncached"_s, DeviceInUseText};
      return Entry;
    }
    const std::lock_guard Lock(Entry.Device->Mutex);
    LIBMTP_mtpdevice_t* Device = Entry.Device->Device;
    const QString Model = TakeText(LIBMTP_Get_Modelname(Device));
    const QString Serial = TakeText(LIBMTP_Get_Serialnumber(Device));
    Entry.Info.Id = MtpDeviceId(Serial.toUtf8(), Raw.bus_location, Raw.devnum);
    Entry.Info.FriendlyName = MtpDeviceName(TakeText(LIBMTP_Get_Friendlyname(Device)), Model, TableName);
    Entry.Info.Manufacturer = TakeText(LIBMTP_Get_Manufacturername(Device));
    Entry.Info.Description = Model;
    LIBMTP_Clear_Errorstack(Device);
    return Entry;
  }

  std::vector<TMtpEntry> FEntries;
};

} // namespace

std::unique_ptr<TDeviceProvider> CreateLibmtpProvider()
{
  return std::make_unique<TMtpDeviceProvider>();
}
