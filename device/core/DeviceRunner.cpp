// The runner's steps around a backup: its lines, the device list, a
// device's listing and a task's device and folders; the backup itself is a
// TDeviceBackup.

#include "device/core/DeviceRunner.h"

#include "common/ExtSysUtils.h"
#include "device/core/DeviceBackup.h"
#include "device/core/DeviceRules.h"

#include <algorithm>
#include <utility>

namespace {

using namespace Qt::StringLiterals;

} // namespace

// Holds references only: the Ui and Control passed in must outlive the runner.
TDeviceRunner::TDeviceRunner(TDeviceUi& Ui, TRunControl& Control) : FUi(Ui), FControl(Control) {}

TDeviceRunner::~TDeviceRunner() = default;

void TDeviceRunner::AddProgressLine(const QString& Text, int Indent)
{
  FUi.AddProgressLine(ProgressLine(Text, Indent));
}

int TDeviceRunner::LoadDeviceList(TPortableDeviceManager& Manager, const QString& Header,
                                  const QString& DeviceName)
{
  if (!Header.isEmpty())
    AddProgressLine(Header, 0);
  AddProgressLine(DeviceText("Loading device list"), 2);
  // A name limits the refresh to what finding that device needs; without one every device is
  // listed anew.
  if (DeviceName.isEmpty())
    Manager.Refresh();
  else
    Manager.RefreshFor(DeviceName);
  // A device that another program holds shows up as an error of its kind.
  for (const QString& Error : Manager.EnumerationErrors())
    AddProgressLine(ErrorLineMarker + LogName(Error), 0);
  const int Count = int(Manager.DeviceCount());
  AddProgressLine(DevicesFoundText(Count), 4);
  return Count;
}

bool TDeviceRunner::ReadDeviceContent(TPortableDevice& Device)
{
  TPortableDeviceContent& Content = Device.Content();
  // Noted before reading, so a backup started next on this device can tell its listing is fresh
  // (RunSelectedBackups).
  FListed = &Content;
  AddProgressLine(DeviceText("Reading the directory structure"), 2);
  // This count line is the one the callback and the final count below replace in place.
  FUi.AddProgressLine(ObjectCountLine(0));
  Content.Refresh([this](int Index, const QString&) {
    // Only every tenth index redraws the line, so the memo is not updated for each object.
    if (Index % 10 == 0)
      FUi.ReplaceLastLine(ObjectCountLine(Index));
  });
  FUi.ReplaceLastLine(ObjectCountLine(Content.ObjectCount()));
  AddProgressLine(DirectoriesFoundText(Content.FolderCount()), 4);
  const TErrorList& Errors = Content.ErrorObjects();
  if (Errors.Count() > 0) {
    AddProgressLine(u"* "_s + DeviceText("Errors occurred when reading the directory structure") + u':', 0);
    for (int I = 0; I < Errors.Count(); ++I) {
      // An id the content no longer resolves is logged as the id itself, with an empty display
      // name.
      const TPortableDeviceObject* Object = Content.GetObjectByID(Errors.ObjectId(I));
      AddProgressLine(FormatSafe(DeviceText("Object \"%s\" (%s): %s"),
                                 {LogName(Object ? Object->ShownPath() : Errors.ObjectId(I)),
                                  Object ? LogName(Object->DisplayName()) : QString(), Content.ErrorText(I)}),
                      4);
    }
  }
  // False when the device holds only its own object, which the caller treats like a device that
  // could not be read.
  return Content.ObjectCount() > 1;
}

TPortableDevice* TDeviceRunner::OpenTaskDevice(TPortableDeviceManager& Manager, const QString& Name,
                                               const TDeviceWait* Wait)
{
  // With Wait, Attempts 3 means three looks and two pauses; an Attempts of 1 or less gives up
  // after the first look.
  for (int Attempt = 1;; ++Attempt) {
    TPortableDevice* Device = nullptr;
    try {
      Device = Manager.GetDeviceByName(Name);
    } catch (const EDeviceError& E) {
      AddProgressLine(ErrorLineMarker + LogName(E.Message()), 0);
    }
    if (Device) {
      AddProgressLine(DeviceText("Selected: ") + LogName(Device->DeviceName()), 2);
      if (ReadDeviceContent(*Device))
        return Device;
    }
    if (Wait) {
      if (Attempt >= Wait->Attempts) {
        AddProgressLine(ErrorLineMarker +
                            FormatSafe(DeviceText("Portable device \"%s\" is not ready!"), {LogName(Name)}),
                        0);
        // Each way out without a device calls GetDevice(-1) before returning.
        Manager.GetDevice(-1);
        return nullptr;
      }
      FControl.WaitFor(Wait->Pause, [] { return false; });
      // A stop is checked right after the pause, so a stopped run ends without another look.
      if (FControl.Stopped()) {
        Manager.GetDevice(-1);
        return nullptr;
      }
    } else if (!FUi.AskDeviceNotReady(Name)) {
      Manager.GetDevice(-1);
      return nullptr;
    }
    // The window shows the whole list anew; a run nobody watches lists
    // only as far as the look for its device needs.
    LoadDeviceList(Manager, {}, Wait ? Name : QString());
  }
}

std::vector<int> TDeviceRunner::TaskFolders(const TPortableDeviceContent& Content, const QStringList& Dirs,
                                            QStringList& Missing)
{
  std::vector<int> Folders;
  for (const QString& Dir : Dirs) {
    const int Index = Content.GetObjectIndexByPath(Dir);
    // A path the content cannot resolve goes to Missing each time it is named; a found index is
    // kept once, in the order first seen.
    if (Index < 0)
      Missing += Dir;
    else if (std::find(Folders.cbegin(), Folders.cend(), Index) == Folders.cend())
      Folders.push_back(Index);
  }
  return Folders;
}

TDeviceRunResult TDeviceRunner::RunSelectedBackups(TPortableDevice& Device, const TDeviceSettings& Settings,
                                                   const std::vector<int>& Selected,
                                                   const QStringList& Missing)
{
  // A listing serves one run only: one read before serves no later run.
  const bool Listed = std::exchange(FListed, nullptr) == &Device.Content();
  TDeviceBackup Backup(FUi, FControl, Device, Settings, Listed);
  return Backup.Run(Selected, Missing);
}
