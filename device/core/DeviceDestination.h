#pragma once

#include "device/core/StoredNames.h"
#include "engine/DestNames.h"
#include "engine/DestinationTree.h"

#include <QString>
#include <QStringList>

#include <unordered_map>
#include <vector>

class TDeviceTally;
class TPortableDevice;
class TPortableDeviceObject;
struct TDeviceSettings;

// The destination of a backup: the folder its settings name for the device,
// open as the run's tree with the rules of its file system, and the local
// names the device's objects take there, noted in its record of stored names
// for the runs after this one.
class TDeviceDestination
{
public:
  TDeviceDestination(TPortableDevice& Device, const TDeviceSettings& Settings, TDeviceTally& Tally)
      : FDevice(Device), FSettings(Settings), FTally(Tally)
  {
  }

  // Expands the destination of the settings (Base); false, the error
  // counted, where it is not set or not absolute.
  bool Expand();
  // Opens the expanded destination as the run's tree, with the rules of its
  // file system and the record of its stored names; false, the error
  // counted, where it cannot be used.
  bool Open();
  // Writes the record of the names stored into the destination; an error
  // counted where it notes names and cannot be written.
  void SaveStoredNames();

  // The local names of Parent's children, in child order: files with the
  // suffix their compression gives, all made distinct, each the name noted
  // for it in the destination's record (StoredNamesOf). The names are kept
  // for the run: the reference holds until it ends.
  const std::vector<QString>& LocalNamesOf(const TPortableDeviceObject& Parent);
  // The local path of Object below the destination, one name a level.
  QStringList LocalPathOf(const TPortableDeviceObject& Object);

  const QString& Base() const { return FBase; }
  TDestinationTree& Tree() { return FTree; }
  const TDestNameRules& Rules() const { return FRules; }

private:
  // The names of Entries, Parent's children, in the destination, as its
  // record and the files there say (StoredLocalNames), noted for the runs
  // after this one.
  std::vector<QString> StoredNamesOf(const TPortableDeviceObject& Parent,
                                     const std::vector<TNameRequest>& Entries);
  // The names the destination folder Relative holds now; none where the run
  // made the destination.
  TPresentNames PresentNames(const QString& Relative) const;

  TPortableDevice& FDevice;
  const TDeviceSettings& FSettings;
  TDeviceTally& FTally;
  QString FBase;
  TDestinationTree FTree;
  TDestNameRules FRules;                                // of the destination's file system
  std::unordered_map<int, std::vector<QString>> FNames; // LocalNamesOf, by parent index
  Device::TStoredNames FRecord;                         // the names stored in Base
};
