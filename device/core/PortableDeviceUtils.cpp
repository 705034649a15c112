/*
 * Holds the shared plumbing of the device layer: the device error message, the list of folders
 * left unread, the byte source over a device stream, the manager that lists devices through its
 * providers and keeps one open, and the open device's properties. The manager builds its device
 * list lazily: Listed calls ListAll at the first need, and RefreshFor builds a partial list with
 * bus-less providers first. Opening a device always drops the one opened before, so pointers into
 * the old device end there. Each property getter asks the connection anew.
 */
#include "device/core/PortableDeviceUtils.h"

#include "common/ExtSysUtils.h"
#include "device/core/DeviceNames.h"
#include "device/core/DeviceRules.h"

#include <algorithm>
#include <array>
#include <cerrno>

namespace {

using namespace Qt::StringLiterals;

// Indexed by the value the device reports. NameOf gives an empty string for any value past the
// end, such as a power source of 2 or a device type of 7.
const std::array<const char*, 2> PowerSourceNames = {TextId("Battery"), TextId("External")};
const std::array<const char*, 7> DeviceTypeNames = {
    TextId("Generic"),       TextId("Camera"), TextId("Media Player"),
    TextId("Phone"),         TextId("Video"),  TextId("Personal Information Manager"),
    TextId("Audio Recorder")};

template <std::size_t N> QString NameOf(const std::array<const char*, N>& Names, std::uint32_t Value)
{
  return Value < N ? DeviceText(Names[Value]) : QString();
}

// " (0x0000000D)", as the system's error texts end.
QString HexCode(int Code)
{
  // The code is printed as unsigned and padded to eight digits: 255 gives " (0x000000FF)" and -1
  // gives " (0xFFFFFFFF)".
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

// Entries are kept in the order they are added and are never merged. ReadChildren avoids adding a
// folder's cycle twice by its own flag.
void TErrorList::AddError(const QString& ObjectId, int ErrorCode, TListProblem Problem)
{
  FEntries.push_back({ObjectId, ErrorCode, Problem});
}

TDeviceFileStream::TDeviceFileStream(std::unique_ptr<TDeviceStream> Stream)
    : FStream(std::move(Stream)),
      // A copy loop reading 0 bytes at a time would never end.
      FBufferSize(FStream->BufferSize() > 0 ? FStream->BufferSize() : DefaultBufferSize)
{
}

std::int64_t TDeviceFileStream::Read(void* Data, std::int64_t Size)
{
  const std::int64_t Got = FStream->Read(Data, Size);
  // A failed read that carries no errno still records EIO, so after any failure the stored error
  // is not 0.
  if (Got < 0)
    FError = FStream->Error() != 0 ? FStream->Error() : EIO;
  return Got;
}

// TPortableDeviceManager
// ----------------------

TPortableDeviceManager::TPortableDeviceManager() : TPortableDeviceManager(CreateDeviceProviders()) {}

TPortableDeviceManager::TPortableDeviceManager(TDeviceProviders Providers) : FProviders(std::move(Providers))
{
}

TPortableDeviceManager::~TPortableDeviceManager() = default;

void TPortableDeviceManager::Refresh()
{
  ListAll();
}

void TPortableDeviceManager::RefreshFor(const QString& DeviceName)
{
  // ClearList marks the list as made. The Listed calls inside FindByName then use this partial
  // list instead of asking every provider again.
  ClearList();
  for (const auto& Provider : FProviders)
    if (!Provider->ListsOverBus())
      ListDevicesOf(*Provider);
  // At this point the list holds only bus-less providers' devices. The providers over a bus are
  // asked only when none of those devices has the name.
  if (FindByName(DeviceName))
    return;
  for (const auto& Provider : FProviders)
    if (Provider->ListsOverBus())
      ListDevicesOf(*Provider);
}

const TDeviceList& TPortableDeviceManager::Listed() const
{
  if (!FListed)
    ListAll();
  return FDeviceList;
}

void TPortableDeviceManager::ListAll() const
{
  ClearList();
  for (const auto& Provider : FProviders)
    ListDevicesOf(*Provider);
}

void TPortableDeviceManager::ClearList() const
{
  FDeviceList.clear();
  FEnumerationErrors.clear();
  // FListed is set before any provider is asked, so a listing that finds nothing is not repeated
  // by Listed.
  FListed = true;
}

void TPortableDeviceManager::ListDevicesOf(TDeviceProvider& Provider) const
{
  std::vector<TDeviceInfo> Found;
  const TDeviceError Error = Provider.Enumerate(Found);
  // A provider whose enumeration failed still adds whatever it put into Found.
  if (Error.Failed())
    FEnumerationErrors += EDeviceError(u"TPortableDeviceManager.Refresh:"_s + Error.Call, Error).Message();
  for (TDeviceInfo& Info : Found)
    FDeviceList.push_back({std::move(Info.Id), std::move(Info.FriendlyName), std::move(Info.Manufacturer),
                           std::move(Info.Description), &Provider});
}

const TDeviceData* TPortableDeviceManager::FindByName(const QString& DeviceName) const
{
  // Two passes: every bus-less device is checked first, then the devices over a bus. A folder
  // device therefore wins over a USB device of the same name, whatever their order in the list.
  for (const bool OverBus : {false, true})
    for (const TDeviceData& Data : Listed())
      if (Data.Provider->ListsOverBus() == OverBus &&
          Data.FriendlyName.compare(DeviceName, Qt::CaseInsensitive) == 0)
        return &Data;
  return nullptr;
}

TPortableDevice* TPortableDeviceManager::OpenDevice(const TDeviceData* Data)
{
  // The old device is closed first, even when the new one is not found or cannot be opened. Every
  // pointer into the old device ends here.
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
  const TDeviceList& List = Listed();
  // An index outside the list opens nothing and leaves no device open.
  return OpenDevice(Index >= 0 && Index < int(List.size()) ? &List[std::size_t(Index)] : nullptr);
}

TPortableDevice* TPortableDeviceManager::GetDeviceByName(const QString& DeviceName)
{
  return OpenDevice(FindByName(DeviceName));
}

TPortableDevice* TPortableDeviceManager::GetDeviceByID(const QString& DeviceID)
{
  const TDeviceList& List = Listed();
  const auto Found = std::find_if(List.cbegin(), List.cend(), [&](const TDeviceData& D) {
    return D.DeviceID.compare(DeviceID, Qt::CaseInsensitive) == 0;
  });
  return OpenDevice(Found != List.cend() ? &*Found : nullptr);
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
  // Properties is read once, so the source and the level come from the same request. For example,
  // source 5 with level 40 gives "40%", and source 0 with no level gives the translated "Battery".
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
