#pragma once

#include "device/core/DeviceSettings.h"
#include "device/core/DeviceTally.h"
#include "device/core/DeviceTask.h"
#include "device/core/DeviceUi.h"
#include "device/core/PortableDeviceUtils.h"
#include "engine/RunControl.h"

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <vector>

// The work of the device program: listing the devices, reading a device's
// folder tree, finding the device and the folders of a task, and the backup
// of the selected folders (a TDeviceBackup each). A piece of work runs on the thread that calls it
// and uses the device from there; the one device stream a copy reads at a
// time is read by the copy's worker thread, which never outlives the call.
// A folder device's files are local files: they are copied as a file system
// copies them, inside the kernel, several at a time on a pool of workers
// (TFileWorkPool), each put in place and told in the order of the files.
// The work reaches the screen or the log through TDeviceUi only, and is
// stopped through its TRunControl from any thread: the file in hand ends as
// terminated, the files after it are not put in place and get no line.

// How often a task's device is looked for when nobody answers the question
// whether to look again.
struct TDeviceWait
{
  int Attempts = 3;
  std::chrono::milliseconds Pause = std::chrono::seconds(2);
};

class TDeviceRunner
{
public:
  TDeviceRunner(TDeviceUi& Ui, TRunControl& Control);
  ~TDeviceRunner();
  TDeviceRunner(const TDeviceRunner&) = delete;
  TDeviceRunner& operator=(const TDeviceRunner&) = delete;

  // The header (when not empty), "Loading device list", the devices listed
  // anew and their count. Returns the count. The open device stays open.
  // With DeviceName, the devices are listed as far as the look for that
  // device needs (TPortableDeviceManager::RefreshFor).
  int LoadDeviceList(TPortableDeviceManager& Manager, const QString& Header, const QString& DeviceName = {});

  // Reads Device's folder tree anew: "Reading the directory structure", the
  // count of objects read (counting up every ten), "%u directories found",
  // and each folder that could not be read with its error. True when the
  // device holds more than its own object.
  bool ReadDeviceContent(TPortableDevice& Device);

  // Opens the device of a task by its friendly name and reads it ("Selected:
  // " and ReadDeviceContent). While it is missing or cannot be read: with
  // Wait unset, the question whether to look again (Yes lists the devices
  // anew first); with Wait, another attempt after its pause, listing them
  // as far as the look for Name needs (RefreshFor), up to its count, then
  // "Portable device "%s" not found" in the log. The device, or nullptr.
  TPortableDevice* OpenTaskDevice(TPortableDeviceManager& Manager, const QString& Name,
                                  const TDeviceWait* Wait);

  // The object indexes of a task's folders, found by their device paths at
  // any depth; the paths not found go to Missing.
  static std::vector<int> TaskFolders(const TPortableDeviceContent& Content, const QStringList& Dirs,
                                      QStringList& Missing);

  // Backs up the folders Selected (object indexes of Device's content, in
  // selection order) into the destination of Settings, each with its
  // subfolders first, as the settings say. Missing are the folders of a
  // task that the device no longer has: each gets an error line and counts.
  TDeviceRunResult RunSelectedBackups(TPortableDevice& Device, const TDeviceSettings& Settings,
                                      const std::vector<int>& Selected, const QStringList& Missing = {});

  void AddProgressLine(const QString& Text, int Indent);

  TDeviceUi& Ui() const { return FUi; }
  TRunControl& Control() const { return FControl; }

private:
  TDeviceUi& FUi;
  TRunControl& FControl;
  // The content ReadDeviceContent read last, until a backup takes it.
  const TPortableDeviceContent* FListed = nullptr;
};
