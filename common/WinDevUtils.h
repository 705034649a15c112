#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// Where a path lies: on which mounted file system, on what kind of device, and
// under which volume label. The "drive" of a path is the mounted file system
// that holds it, its root the mount point. Paths are resolved (links followed)
// from their nearest existing folder, so a path that does not exist yet is
// classified by the folder it would be created in. Nothing here throws.

// Drive kinds.
enum TDriveKind
{
  dkUnknown = 0,   // the mount table cannot be read
  dkNoRootDir = 1, // a relative or empty path names no file system
  dkRemovable = 2, // removable medium, or any disk attached through USB
  dkFixed = 3,     // a local disk, and every other local file system
  dkRemote = 4,    // a network file system
  dkCdRom = 5,
  dkRamDisk = 6, // tmpfs, ramfs
};

// Location kinds.
enum TLocationKind
{
  lkNotAvailable = 0, // dkUnknown or dkNoRootDir
  lkLocal = 1,        // dkFixed or dkRamDisk
  lkNoDrive = 2,      // a relative or empty path
  lkRemovable = 3,    // dkRemovable or dkCdRom
  lkNetwork = 4,      // dkRemote
};

// The drive kind of the file system that holds Path.
int DriveKindOf(const QString& Path);

// The location kind of Path, one of TLocationKind.
int PathLocationKind(const QString& Path);

// PathLocationKind is lkLocal or lkRemovable.
bool IsLocalOrRemovablePath(const QString& Path);

// The mount point of the file system that holds Path, with a trailing '/';
// empty for a relative or empty path, or when the mount table cannot be read.
QString VolumeRootOf(const QString& Path);

// Label := the label of the file system that holds Path (trimmed) and true.
// A file system without a label, or one that cannot be found, gives the
// translated "not available" and false.
[[nodiscard]] bool VolumeLabelOf(const QString& Path, QString& Label);

// The mount point (with a trailing '/') of the first mounted file system, in
// the order of the mount table from position StartIndex (0-based) on, whose
// label equals Label without regard to case; empty when there is none. An
// empty label never matches.
QString DriveOfVolumeLabel(const QString& Label, int StartIndex = 0);

// The file system that holds Path lies on a disk attached through USB.
bool IsUsbDrive(const QString& Path);

// Building blocks of the above, with the system's tables passed in so that
// they can be checked against made-up ones.

// One line of a mount table (/proc/<pid>/mountinfo).
struct TMountEntry
{
  std::uint32_t Id = 0;
  std::uint32_t ParentId = 0; // the mount this one is mounted on
  QString MountPoint;
  QString Source; // the mounted device ('/dev/sdb1') or a network source
  QString FsType;
  std::uint32_t Major = 0; // device number as the kernel reports it; 0 for
  std::uint32_t Minor = 0; // file systems without a device (and for btrfs)
};

// The entries of a mountinfo text in their order; octal escapes ("\040") in
// the mount point and source are decoded. Malformed lines are skipped.
std::vector<TMountEntry> ParseMountInfo(const QByteArray& Text);

// The entry whose mount point is the longest one that Path lies in (by path
// components); of entries on the same mount point the one mounted on top of
// the others (the later one when none is mounted on another). Path must be
// absolute and resolved. Null when none fits.
const TMountEntry* MountOfPath(const std::vector<TMountEntry>& Mounts, const QString& Path);

// The drive kind of a mounted file system. Devices are looked up in the sysfs
// tree below SysRoot ("" for the system's own, so "/sys/..."): by the device
// number, or by the source's device name when the number is 0. A CD-ROM is
// the block major 11 or a device "sr<n>"; a device counts as removable when
// its disk says so or when its sysfs path passes through a USB bus. A device
// that cannot be found is fixed.
int DriveKindOfMount(const TMountEntry& Mount, const QString& SysRoot);

// The device of Mount is attached through USB (its sysfs path passes through a
// USB bus, "usb<n>").
bool IsUsbMount(const TMountEntry& Mount, const QString& SysRoot);
