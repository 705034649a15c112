#pragma once

#include "common/ByteStreams.h"
#include "common/Exceptions.h"
#include "common/FileUtils.h"
#include "engine/FileData.h"
#include "platform/device/TDeviceProvider.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// The device program's object layer: the connected devices, one open device,
// the object tree of that device read into an indexed list, the questions
// asked of each object, and the data stream of a file for a copy thread.
// Everything here is device-agnostic; the providers of TDeviceProvider.h do
// the talking.
//
// Lifetimes: the manager owns the open device, the device its content, the
// content its objects. Opening another device frees the open one, and every
// pointer obtained from it. Refresh of the content rebuilds the object list.
// All of it is used from one thread; only a file stream may be read on
// another (a copy thread), and cancelled from any.

// The role of an object in the tree.
enum TObjectType : std::uint8_t
{
  otUnknown, // an object that is neither container nor file (an album)
  otDevice,
  otRoot, // a storage
  otFolder,
  otFile,
};

// A device call that failed. ErrorCode is the errno; the message reads
// "Error calling: " Context " : " and the device's or the system's text of
// the error followed by " (0x0000000D)".
class EDeviceError : public EKeldraError
{
public:
  EDeviceError(const QString& Context, const TDeviceError& Error);
  int ErrorCode() const noexcept { return FCode; }

private:
  int FCode;
};

// One connected device.
struct TDeviceData
{
  QString DeviceID;
  QString FriendlyName;
  QString Manufacturer;
  QString Description;
  TDeviceProvider* Provider = nullptr; // the manager's, which found it
};
using TDeviceList = std::vector<TDeviceData>;

// Why the children of a folder are not all in a device's object list.
enum TListProblem : std::uint8_t
{
  lpError,   // the device could not list them: the errno says why
  lpTooDeep, // the folder lies at the depth limit (ELOOP)
  lpCycle,   // it lists an object read before (ELOOP)
  lpTooMany, // the list reached the object limit while it was read (EOVERFLOW)
};

// The objects whose children could not be read, each with the errno and
// what it stands for.
class TErrorList
{
public:
  void AddError(const QString& ObjectId, int ErrorCode, TListProblem Problem = lpError);
  void Clear() { FEntries.clear(); }
  int Count() const { return int(FEntries.size()); }
  const QString& ObjectId(int Index) const { return FEntries.at(Index).ObjectId; }
  int GetErrorCode(int Index) const { return FEntries.at(Index).ErrorCode; }
  TListProblem Problem(int Index) const { return FEntries.at(Index).Problem; }

private:
  struct TEntry
  {
    QString ObjectId;
    int ErrorCode;
    TListProblem Problem;
  };
  std::vector<TEntry> FEntries;
};

// Called for every object as it joins a device's object list.
using TFindObjects = std::function<void(int Index, const QString& ObjectID)>;

// The data of a device file as a byte source for the copy threads. Cancel
// may come from any thread: a read that waits on the device returns, and
// every read fails with ECANCELED from then on.
class TDeviceFileStream : public TByteSource
{
public:
  // The size a stream is read with when the device names none.
  static constexpr std::uint32_t DefaultBufferSize = 64 * 1024;

  explicit TDeviceFileStream(std::unique_ptr<TDeviceStream> Stream);

  std::int64_t Read(void* Data, std::int64_t Size) override;
  // The device's preferred read size; never 0.
  std::uint32_t BufferSize() const { return FBufferSize; }
  void Cancel() { FStream->Cancel(); }

private:
  std::unique_ptr<TDeviceStream> FStream;
  std::uint32_t FBufferSize;
};

class TPortableDevice;
class TPortableDeviceContent;
class TPortableDeviceObject;

class TPortableDeviceManager
{
public:
  // The providers of CreateDeviceProviders. The devices are listed when
  // they are first asked for, unless a Refresh lists them before.
  TPortableDeviceManager();
  explicit TPortableDeviceManager(TDeviceProviders Providers);
  ~TPortableDeviceManager();
  TPortableDeviceManager(const TPortableDeviceManager&) = delete;
  TPortableDeviceManager& operator=(const TPortableDeviceManager&) = delete;

  // Lists the devices anew, asking every provider in turn. A provider that
  // cannot list its devices adds its message to EnumerationErrors and hides
  // no other provider's devices. The open device stays open.
  void Refresh();
  // Lists the devices anew as far as the look for the device DeviceName
  // (GetDeviceByName) needs them: the providers that list without a bus
  // (folder devices) first, and those over USB only where none of those
  // lists a device of that name. A task's folder device is so found
  // without loading or waking USB.
  void RefreshFor(const QString& DeviceName);
  std::uint32_t DeviceCount() const { return std::uint32_t(Listed().size()); }
  const TDeviceList& DeviceList() const { return Listed(); }
  const QStringList& EnumerationErrors() const
  {
    Listed();
    return FEnumerationErrors;
  }
  TPortableDevice* SelectedDevice() const { return FCurrentDevice.get(); }

  // Each of these first closes the open device, then opens the device asked
  // for and returns it; none (and no device open) when there is no such
  // device. A device that cannot be opened raises EDeviceError.
  TPortableDevice* GetDevice(int Index);
  TPortableDevice* Devices(int Index) { return GetDevice(Index); }
  // The first device whose friendly name is DeviceName, ignoring case; a
  // device of a provider that lists without a bus (a folder device) before
  // one over USB of the same name, as RefreshFor finds it.
  TPortableDevice* GetDeviceByName(const QString& DeviceName);
  // The device with that id, ignoring case.
  TPortableDevice* GetDeviceByID(const QString& DeviceID);

private:
  TPortableDevice* OpenDevice(const TDeviceData* Data);
  // The list, made by Refresh where nothing listed the devices yet.
  const TDeviceList& Listed() const;
  // Lists the devices of every provider, in their order.
  void ListAll() const;
  // Starts a new list.
  void ClearList() const;
  // Adds the devices Provider lists, or its error.
  void ListDevicesOf(TDeviceProvider& Provider) const;
  const TDeviceData* FindByName(const QString& DeviceName) const;

  TDeviceProviders FProviders;
  // What the providers listed last; listed at the first need.
  mutable TDeviceList FDeviceList;
  mutable QStringList FEnumerationErrors;
  mutable bool FListed = false;
  std::unique_ptr<TPortableDevice> FCurrentDevice;
};

class TPortableDevice
{
public:
  TPortableDevice(TDeviceData Data, std::unique_ptr<TDeviceConnection> Connection);
  ~TPortableDevice();
  TPortableDevice(const TPortableDevice&) = delete;
  TPortableDevice& operator=(const TPortableDevice&) = delete;

  TPortableDeviceContent& Content() const { return *FContent; }
  TDeviceConnection& Connection() const { return *FConnection; }

  // As listed by the manager.
  const QString& DeviceID() const { return FData.DeviceID; }
  const QString& DeviceName() const { return FData.FriendlyName; }
  const QString& Manufacturer() const { return FData.Manufacturer; }
  const QString& Description() const { return FData.Description; }
  // The friendly name as one local path component (SanitizeDeviceName), for
  // destinations named after the device.
  QString LocalName() const;

  // Read from the device at each call; empty, 0 or none when it does not
  // say.
  QString Firmware() const;
  QString Model() const;
  QString Protocol() const;
  QString SerialNumber() const;
  std::optional<std::uint32_t> PowerSource() const;
  std::optional<std::uint32_t> PowerLevel() const;
  std::uint32_t DeviceType() const;
  // Translated: "Battery", "External"; empty for other values and none.
  QString PowerSourceAsString() const;
  // The power as the window shows it: the source and the level ("Battery
  // (76%)"), what of them the device gives, or "not reported" (a folder
  // device, a phone that does not say). Translated.
  QString PowerText() const;
  // Translated: "Generic", "Camera", "Media Player", "Phone", "Video",
  // "Personal Information Manager", "Audio Recorder"; empty for other values.
  QString DeviceTypeAsString() const;

private:
  TDeviceData FData;
  std::unique_ptr<TDeviceConnection> FConnection;
  std::unique_ptr<TPortableDeviceContent> FContent;
};

class TPortableDeviceContent
{
public:
  // Below these, reading the tree stops with an error entry: folders at
  // MaxLevel (the device is level 0, a storage 1) are not listed, and no
  // object joins the list beyond MaxObjects.
  static constexpr int DefaultMaxLevel = 64;
  static constexpr int DefaultMaxObjects = 1000000;

  explicit TPortableDeviceContent(TPortableDevice& Device);
  ~TPortableDeviceContent();
  TPortableDeviceContent(const TPortableDeviceContent&) = delete;
  TPortableDeviceContent& operator=(const TPortableDeviceContent&) = delete;

  void SetLimits(int MaxLevel, int MaxObjects);

  // Reads the whole tree anew, depth first: the device object is entry 0,
  // each object is followed by its children in the device's order. A folder
  // whose children cannot be read, one at the depth limit, one that lists an
  // object already read (a cycle), and the folder being read when the object
  // limit is reached go into ErrorObjects and make the result false; reading
  // goes on with the other folders (but not past the object limit).
  bool Refresh(const TFindObjects& Callback = {});

  TPortableDevice& Device() const { return FDevice; }
  const TErrorList& ErrorObjects() const { return FErrorObjects; }
  // Why the Index-th entry of ErrorObjects is there, translated: the
  // system's text of the error, or what the limits of the list left out.
  QString ErrorText(int Index) const;
  int ObjectCount() const { return int(FObjects.size()); }
  // The object at Index; none outside the list.
  TPortableDeviceObject* Objects(int Index) const;
  // The first object of type otDevice.
  TPortableDeviceObject* DeviceObject() const;
  // The Index-th storage (from 0); none when there are fewer.
  TPortableDeviceObject* RootObjects(int Index) const;
  int RootCount() const;
  int FolderCount() const;
  // From Index on, the first object of type Type, with Index set to it; none
  // and Index = ObjectCount when there is none.
  TPortableDeviceObject* FindNextObject(TObjectType Type, int& Index) const;
  // The object with that id, ignoring case.
  TPortableDeviceObject* GetObjectByID(const QString& ObjectID) const;
  // Path is a device path as Path() makes it (DevicePathNames): a storage's
  // display name, then the display name of each folder down. Each name finds
  // the first object of just that name, else the first of that name but for
  // case. None for a path that names nothing or leads nowhere.
  TPortableDeviceObject* GetObjectByPath(const QString& Path) const;
  int GetObjectIndexByPath(const QString& Path) const;

private:
  class TAheadReader;
  bool ReadObjectTree(TDeviceObjectInfo Info, TPortableDeviceObject* Parent);
  // The children of Object as the device lists them, or as read ahead.
  TDeviceError ListChildren(const TPortableDeviceObject& Object, std::vector<TDeviceObjectInfo>& Children);
  // Reads the tree below each of Children of Object, each once.
  bool ReadChildren(TPortableDeviceObject& Object, std::vector<TDeviceObjectInfo>& Children);
  // A folder's list as Children gives it.
  struct TChildList
  {
    TDeviceError Error;
    std::vector<TDeviceObjectInfo> Objects;
  };
  // Reads the lists of the folders below Storages (at Level) ahead, on
  // several threads at once, into FAhead: for a device whose files may be
  // read side by side (LocalFiles). As many objects and levels as the tree
  // takes; ReadObjectTree takes each list in its turn.
  void ReadAhead(const std::vector<TDeviceObjectInfo>& Storages, int Level);
  // Gives the children of every object their distinct local names.
  void AssignLocalNames();
  static QString IdKey(const QString& ObjectID) { return ObjectID.toLower(); }

  TPortableDevice& FDevice;
  std::vector<std::unique_ptr<TPortableDeviceObject>> FObjects;
  QHash<QString, int> FIndexById; // by IdKey
  TErrorList FErrorObjects;
  TFindObjects FFindCallback; // only while Refresh runs
  int FMaxLevel = DefaultMaxLevel;
  int FMaxObjects = DefaultMaxObjects;
  bool FLimitReached = false;
  QHash<QString, TChildList> FAhead; // by id, only while Refresh runs
};

// One object of a device. Names, type and format are those of the listing
// that found it; size and times are read from the device at each request.
class TPortableDeviceObject
{
public:
  TPortableDeviceObject(TPortableDeviceContent& Content, TDeviceObjectInfo Info, int ParentIndex, int Level);

  const QString& ObjectID() const { return FInfo.Id; }
  int Index() const { return FIndex; }
  int ParentIndex() const { return FParentIndex; } // -1 for the device
  int Level() const { return FLevel; }             // 0 for the device
  const QString& ParentID() const { return FInfo.ParentId; }
  const QString& ObjectName() const { return FInfo.Name; }
  const QString& OriginalName() const { return FInfo.OriginalName; }
  TContentType ContentType() const { return FInfo.ContentType; }
  TObjectFormat ObjectFormat() const { return FInfo.Format; }
  // The extension of the object format, without dot.
  QString ObjectExtension() const { return FormatExtension(FInfo.Format); }
  TObjectType ObjectType() const;

  // Files: the original name, else the object name, else the id and ".data".
  // Anything else: the object name, else the original name, else the id.
  // Shown to the user and used in device paths, never as a local name.
  QString DisplayName() const;
  // The device path: the display names from the storage down
  // (DevicePathOf), found through the parent ids. The walk ends at the
  // device, at a parent that is not in the list, and at a parent met before.
  // What task files keep: GetObjectByPath finds the object by it, whatever
  // its names hold.
  QString Path() const;
  // The display names of Path, from the storage down.
  QStringList PathNames() const;
  // The same names as shown and logged, as the device gives them, joined
  // with '/': "DCIM/100CAMERA", "Music/back\slash.txt".
  QString ShownPath() const;
  // The display name as one local path component (SanitizeDeviceName),
  // distinct among the names of its siblings (DistinctLocalNames): two
  // objects of one name, or whose names come out the same once made safe,
  // never share a local name.
  QString LocalName() const;
  // The local names from the storage down to this object, joined with '/':
  // relative, never empty for a storage, folder or file, and always beneath
  // the folder it is joined to. Found through the tree, not the parent ids.
  QString LocalPath() const;

  // UTC; 0 when the device gives no time (never "now").
  TFileTime CreationTime() const;
  TFileTime LastWriteTime() const;
  // Whether the device gives the object a modification time.
  bool HasTimes() const;
  // 0 when the device gives none; UnknownSize when it reports one that
  // cannot be true (negative, or more than its storage holds).
  static constexpr std::int64_t UnknownSize = -1;
  std::int64_t Size() const;
  // Size and modification time as the listing gave them, without asking the
  // device again: for showing many files at once. The size judged as Size
  // judges it.
  std::int64_t ListedSize() const;
  TFileTime ListedWriteTime() const;

  int ChildCount() const { return int(FChildObjects.size()); }
  TPortableDeviceObject* Children(int Index) const;
  // The first child whose object name (original name) is Name, ignoring case.
  TPortableDeviceObject* GetChildByName(const QString& Name) const;
  TPortableDeviceObject* GetChildByOriginalName(const QString& Name) const;

  // FileName with "." and ObjectExtension added when it has no extension and
  // the format has one.
  QString AddNameExtension(const QString& FileName) const;

  // Fills FileData for a copy thread: FileName the local name, FileSize as
  // Size says (a copy thread reads a file of UnknownSize to its end) and the
  // times from one request to the device (the creation time as creation
  // time, the modification time as last-access and last-write time, 0 where
  // unknown), FileAttr faArchive for a file and faDirectory for anything
  // else, FullPath empty. With GetStream, a file's data stream is opened too
  // (GetFileStream), and where it knows the file as opened (a folder
  // device's) the size and times are the opened file's, without a request
  // of their own. 0 or the errno of opening the stream.
  int GetFileData(TFileData& FileData, bool GetStream) const;
  // FileData as GetFileData fills it without a stream, from the listing
  // (ListedSize, the listed times), without asking the device: for a run
  // that has just read the listing itself.
  void GetListedFileData(TFileData& FileData) const;
  // Opens the file's data stream: a TDeviceFileStream, whose Cancel its
  // holder may call; for a file the device keeps on the local disk (a
  // folder device's) a TReadFileStream of that file, which a plain copy
  // hands to the kernel. 0 or the errno; on a failure StreamData is reset.
  int GetFileStream(TFileStreamData& StreamData) const;
  // Copies the file's data into FileName through the suite's temporary
  // file, which replaces FileName only when all of it was read and written;
  // on a failure an existing file stays as it was. Raises EDeviceError when
  // the stream cannot be opened; otherwise 0 or the errno of reading or
  // writing: ENODATA when the stream ends before the size the device
  // reports, EIO when it goes on past it.
  int CopyToFile(const QString& FileName) const;
  // Whether the device lets Property of this object be changed.
  bool CanWriteProperty(TObjectProperty Property) const;

private:
  friend class TPortableDeviceContent;

  TDeviceObjectStat ReadStat() const;
  // FileData's name, size, times and attributes from Stat.
  void FillFileData(TFileData& FileData, const TDeviceObjectStat& Stat) const;
  // StreamData reading Stream: the local file it hands over, else Stream.
  static void TakeStream(std::unique_ptr<TDeviceStream> Stream, TFileStreamData& StreamData);
  // The capacity of the storage the object lies on; 0 when unknown.
  std::int64_t StorageCapacity() const;
  std::int64_t PlausibleSize(std::int64_t Size) const;
  TPortableDeviceObject* FindChild(const QString& Name, bool Original) const;

  TDeviceObjectInfo FInfo;
  QString FLocalName; // set by the content once the tree is read
  TPortableDeviceContent& FContent;
  std::vector<int> FChildObjects;
  int FIndex = -1;
  int FParentIndex;
  int FLevel;
};

// A device path as a task file keeps it, one line of text that reads back as
// the same names whatever they hold. Names that a line keeps as they are
// (no "\", control character or byte that is not UTF-8, no blank at either
// end of the line) are joined with "\", as they always were:
// "Internal storage\Music\Album: Live". Any other path begins with "\",
// which no such path can, and has in each name '%', "\", control
// characters, bytes that are not UTF-8 and a blank at its end as '%' and
// two hexadecimal digits: "\Internal storage\we%5Cird".
QString DevicePathOf(const QStringList& Names);
// The names of a device path; none for one that names nothing (empty, or
// with an empty name; one "\" at the end of a plain path is left out).
QStringList DevicePathNames(const QString& Path);

// A device path as it is shown and logged: its names joined with '/'.
QString ShownDevicePath(const QString& DevicePath);
