#pragma once

#include "platform/device/DeviceTypes.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// Portable devices (phones, cameras, players) as the device classes see them:
// a provider finds devices and opens one; an open device lists its storages
// and the children of one object per call, reads one object's size and times
// afresh, and hands out a read stream of a file. Backends: libmtp (when
// built) and folder devices.

// A failed backend call. Code is the errno; Call names the backend call for
// the message; Text, when set, says more than the system's text of Code.
struct TDeviceError
{
  int Code = 0;
  QString Call;
  QString Text;

  bool Failed() const { return Code != 0; }
};

// A device as enumeration finds it. Id is unique among the devices of all
// providers and made of the id characters of DeviceTypes.h.
struct TDeviceInfo
{
  QString Id;
  QString FriendlyName;
  QString Manufacturer;
  QString Description;
};

// What the device says of itself; empty texts, 0 or none where it says
// nothing. PowerSource: 0 battery, 1 external. DeviceType: 0 generic,
// 1 camera, 2 media player, 3 phone, 4 video, 5 personal information
// manager, 6 audio recorder.
struct TDeviceProperties
{
  QString Firmware;
  QString Model;
  QString Protocol;
  QString SerialNumber;
  std::optional<std::uint32_t> PowerSource;
  std::optional<std::uint32_t> PowerLevel; // percent
  std::uint32_t DeviceType = 0;
};

// Times are nanoseconds since 1970-01-01 00:00 UTC; none when the device
// does not know them.
using TDeviceTime = std::optional<std::int64_t>;

// One object of a listing. Storages have ParentId DeviceObjectId and the
// content type ctFunctionalObject, folders ctFolder. Name is the object's
// name on the device, OriginalName its file name there; either may be empty.
// Names come from the device as they are: they may hold '/', "..", control
// characters or nothing at all. Size is what the device reports, which may
// be negative or larger than its storage; Capacity, of a storage only, the
// bytes the storage holds (0 when the device does not say).
struct TDeviceObjectInfo
{
  QString Id;
  QString ParentId;
  QString Name;
  QString OriginalName;
  TContentType ContentType = ctUnknown;
  TObjectFormat Format = ofUnknown;
  std::int64_t Size = 0;
  TDeviceTime Modified;
  TDeviceTime Created;
  std::int64_t Capacity = 0;
};

// Size and times of one object, read from the device at the call.
struct TDeviceObjectStat
{
  std::int64_t Size = 0;
  TDeviceTime Modified;
  TDeviceTime Created;
};

// The data of one file, front to back. It may be read on another thread than
// the one that opened it; Cancel may be called from any thread at any time.
class TDeviceStream
{
public:
  virtual ~TDeviceStream() = default;

  // Up to Size bytes into Data: the number delivered (fewer than asked is
  // not the end), 0 at the end, -1 on a failure, whose errno Error() gives.
  virtual std::int64_t Read(void* Data, std::int64_t Size) = 0;
  // The size of the reads the device serves best; never 0.
  virtual std::uint32_t BufferSize() const = 0;
  // Ends the stream: a read that waits returns, and every read from then on
  // fails with ECANCELED.
  virtual void Cancel() = 0;
  // Hands the caller the descriptor of the local regular file the stream
  // reads, at its start, for a copy that the kernel makes as it copies any
  // file; the stream reads nothing from then on. -1, and the stream as it
  // was, when it reads no local file (a device over USB).
  virtual int ReleaseLocalFile() { return -1; }
  // The size and times of what the stream reads, as they were when it was
  // opened, where the stream was given them then (a local file's, looked up
  // through its descriptor): one look at the file for its data and its
  // times. False where it was not.
  virtual bool OpenedStat(TDeviceObjectStat& Stat) const
  {
    (void)Stat;
    return false;
  }

  int Error() const { return FError; }

protected:
  int FError = 0;
};

// An open device. Its calls may come from several threads: a backend whose
// library is not thread-safe serialises them.
class TDeviceConnection
{
public:
  virtual ~TDeviceConnection() = default;

  virtual TDeviceProperties Properties() = 0;
  // The storages, in the device's order.
  virtual TDeviceError Storages(std::vector<TDeviceObjectInfo>& Objects) = 0;
  // The objects directly below the storage or folder ParentId, in the
  // device's order. On a failure Objects is empty.
  virtual TDeviceError Children(const QString& ParentId, std::vector<TDeviceObjectInfo>& Objects) = 0;
  virtual TDeviceError Stat(const QString& Id, TDeviceObjectStat& Stat) = 0;
  virtual TDeviceError OpenStream(const QString& Id, std::unique_ptr<TDeviceStream>& Stream) = 0;
  // Whether its files are local files that a stream hands over
  // (TDeviceStream::ReleaseLocalFile) and that may be opened on several
  // threads side by side (a folder device's); a file may still come as a
  // stream only. False for a device over USB.
  virtual bool LocalFiles() const { return false; }
  // Whether the device would let Property of the object Id be changed;
  // false where it does not say (a device over USB: libmtp does not tell).
  virtual bool CanWriteProperty(const QString& Id, TObjectProperty Property)
  {
    (void)Id;
    (void)Property;
    return false;
  }
};

// One kind of device.
class TDeviceProvider
{
public:
  virtual ~TDeviceProvider() = default;

  // The devices found now; on a failure Devices holds those found before it.
  virtual TDeviceError Enumerate(std::vector<TDeviceInfo>& Devices) = 0;
  // Opens a device of the last enumeration.
  virtual TDeviceError Open(const QString& Id, std::unique_ptr<TDeviceConnection>& Connection) = 0;
  // Whether listing its devices wakes a bus (USB): a device looked for by
  // its name is looked for among the other providers' devices first.
  virtual bool ListsOverBus() const { return false; }
};

using TDeviceProviders = std::vector<std::unique_ptr<TDeviceProvider>>;

// The providers in the order they are asked: libmtp (when built), then the
// folder devices of KELDRA_DEVICE_DIRS.
TDeviceProviders CreateDeviceProviders();

// Folder devices: each folder is a device (named after the folder), its
// subfolders are storages, and below them folders and regular files are the
// objects, listed by name; of their properties only the modification time
// may be changed, by the owner of a file on a file system that is not
// read-only; symbolic links and special files are left out,
// and no link is followed below the device folder. Relative, missing and
// repeated folders are skipped. With Folders unset, the folders are read
// from KELDRA_DEVICE_DIRS (separated by ':') at each enumeration; a
// desktop's MTP mount point can be one of them.
//
// An optional device.ini in the device folder gives what a file system
// cannot, so that tests can make any device. UTF-8 lines "[section]" and
// "key=value"; lines starting with ';' or '#' are comments; keys are matched
// without regard to case, values taken as they stand. The section [Device]
// holds FriendlyName, Manufacturer, Description, Firmware, Model, Protocol,
// SerialNumber, PowerSource, PowerLevel and DeviceType (the power only when
// given: a folder has none), and StreamsOnly=1 for a device whose files are
// read as streams only, never handed over as local files (ReleaseLocalFile),
// as a device over USB reads them. Any other section is
// the '/'-separated path of an object below the device folder
// ("[Internal/DCIM/a.jpg]") with any of:
//   Name=, OriginalName=  the object's names (default: the file name)
//   Size=                 the size the device reports
//   Capacity=             a storage's capacity (default: its file system's)
//   Modified=             an ISO 8601 date-time, or "none" for no date
//   Parent=               the path of the object named as parent (empty: none)
//   ListError=            listing this folder fails with this errno
//   ReadError=            reading fails with EIO at this byte offset (the
//                         file is read as a stream only)
//   Children=             paths of objects listed here besides the folder's
//                         own entries, separated by ',' (duplicates, cycles)
std::unique_ptr<TDeviceProvider>
CreateFolderDeviceProvider(std::optional<QStringList> Folders = std::nullopt);

// The folders a folder device keeps open for the threads that read it, of
// Limit (the process's DescriptorLimit): a sixteenth, 1 to 16, so that a low
// limit leaves a run the most of them.
std::size_t FolderDeviceKeptFolders(std::size_t Limit);

// MTP devices through libmtp; none when the suite was built without it. Its
// library (MtpModule.h) is loaded at the first enumeration: a program that
// lists no device over USB never loads it. Where the library is missing or
// cannot be loaded, each enumeration fails with ELIBACC and the loader's
// text, which names the file.
std::unique_ptr<TDeviceProvider> CreateMtpDeviceProvider();
