#include "common/WinDevUtils.h"

#include "common/PathUtils.h"
#include "common/Translate.h"

#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <optional>

namespace {

using namespace Qt::StringLiterals;

// File systems whose data lies on another computer.
bool IsNetworkFsType(const QString& FsType)
{
  static const QStringList Types = {
      u"nfs"_s,      u"nfs4"_s,      u"cifs"_s,       u"smb3"_s,        u"smbfs"_s,
      u"ncpfs"_s,    u"afs"_s,       u"ceph"_s,       u"9p"_s,          u"davfs"_s,
      u"lustre"_s,   u"glusterfs"_s, u"fuse.sshfs"_s, u"fuse.rclone"_s, u"fuse.glusterfs"_s,
      u"fuse.s3fs"_s};
  return Types.contains(FsType);
}

bool IsRamFsType(const QString& FsType)
{
  return FsType == u"tmpfs"_s || FsType == u"ramfs"_s;
}

// Prefix followed by a decimal number: "usb2", "sr0".
bool IsNumbered(const QString& Name, const QString& Prefix)
{
  bool IsNumber = false;
  if (Name.startsWith(Prefix))
    Name.mid(Prefix.size()).toUInt(&IsNumber);
  return IsNumber;
}

// Mount tables write blank, tab, line feed and backslash as "\ooo".
QString DecodeMountField(const QByteArray& Field)
{
  QByteArray Bytes;
  Bytes.reserve(Field.size());
  for (qsizetype I = 0; I < Field.size(); ++I) {
    if (Field[I] == '\\' && I + 3 < Field.size() && Field[I + 1] >= '0' && Field[I + 1] <= '3' &&
        Field[I + 2] >= '0' && Field[I + 2] <= '7' && Field[I + 3] >= '0' && Field[I + 3] <= '7') {
      Bytes += char(((Field[I + 1] - '0') << 6) | ((Field[I + 2] - '0') << 3) | (Field[I + 3] - '0'));
      I += 3;
    } else {
      Bytes += Field[I];
    }
  }
  return QFile::decodeName(Bytes);
}

// Path with links resolved, taken from its nearest existing folder; empty for
// a relative or empty path.
QString ResolvedPath(const QString& Path)
{
  if (!Path.startsWith(u'/'))
    return {};
  QString Current = Path;
  for (;;) {
    const QString Canonical = QFileInfo(Current).canonicalFilePath();
    if (!Canonical.isEmpty())
      return Canonical;
    const QString Parent = ParentFolder(Current);
    if (Parent == Current)
      return u"/"_s;
    Current = Parent;
  }
}

// The entry of this system's mount table that holds Path.
std::optional<TMountEntry> SystemMountOf(const QString& Path)
{
  const QString Resolved = ResolvedPath(Path);
  if (Resolved.isEmpty())
    return std::nullopt;
  QFile Table(u"/proc/self/mountinfo"_s);
  if (!Table.open(QIODevice::ReadOnly))
    return std::nullopt;
  const std::vector<TMountEntry> Mounts = ParseMountInfo(Table.readAll());
  const TMountEntry* Mount = MountOfPath(Mounts, Resolved);
  if (!Mount)
    return std::nullopt;
  return *Mount;
}

// The sysfs folder of the disk that holds Mount's device (the whole disk for a
// partition); empty when the device is not found.
QString DiskFolderOf(const TMountEntry& Mount, const QString& SysRoot)
{
  QString Link;
  if (Mount.Major != 0)
    Link =
        SysRoot + u"/sys/dev/block/"_s + QString::number(Mount.Major) + u':' + QString::number(Mount.Minor);
  else if (Mount.Source.startsWith(u"/dev/"_s))
    Link = SysRoot + u"/sys/class/block/"_s + Mount.Source.mid(Mount.Source.lastIndexOf(u'/') + 1);
  else
    return {};
  const QString Folder = QFileInfo(Link).canonicalFilePath();
  if (Folder.isEmpty())
    return {};
  return QFileInfo::exists(Folder + u"/partition"_s) ? ParentFolder(Folder) : Folder;
}

bool IsUsbDiskFolder(const QString& DiskFolder, const QString& SysRoot)
{
  // Only the part below the sysfs root counts, whatever the root is called.
  const QString Sys = QFileInfo(SysRoot + u"/sys"_s).canonicalFilePath();
  if (Sys.isEmpty() || !DiskFolder.startsWith(Sys + u'/'))
    return false;
  const QStringList Parts = DiskFolder.mid(Sys.size() + 1).split(u'/');
  for (const QString& Part : Parts) {
    // "usb1", "usb2", ...: the root hubs, one per USB bus.
    if (IsNumbered(Part, u"usb"_s))
      return true;
  }
  return false;
}

bool IsCdRomDisk(const TMountEntry& Mount, const QString& DiskFolder)
{
  constexpr std::uint32_t ScsiCdRomMajor = 11;
  const QString Name = DiskFolder.mid(DiskFolder.lastIndexOf(u'/') + 1);
  return Mount.Major == ScsiCdRomMajor || IsNumbered(Name, u"sr"_s);
}

int LocationKindOfDriveKind(int Kind)
{
  switch (Kind) {
  case dkRemovable:
  case dkCdRom:
    return lkRemovable;
  case dkRemote:
    return lkNetwork;
  case dkFixed:
  case dkRamDisk:
    return lkLocal;
  default:
    return lkNotAvailable;
  }
}

} // namespace

std::vector<TMountEntry> ParseMountInfo(const QByteArray& Text)
{
  std::vector<TMountEntry> Mounts;
  for (const QByteArray& Line : Text.split('\n')) {
    const QList<QByteArray> Fields = Line.split(' ');
    // id parent major:minor root mount-point options [optional...] - type source super-options
    const qsizetype Separator = Fields.indexOf("-", 6);
    if (Separator < 0 || Separator + 2 >= Fields.size())
      continue;
    TMountEntry Mount;
    bool Ok[4] = {};
    Mount.Id = Fields[0].toUInt(&Ok[0]);
    Mount.ParentId = Fields[1].toUInt(&Ok[1]);
    const QList<QByteArray> Device = Fields[2].split(':');
    if (Device.size() != 2)
      continue;
    Mount.Major = Device[0].toUInt(&Ok[2]);
    Mount.Minor = Device[1].toUInt(&Ok[3]);
    Mount.MountPoint = DecodeMountField(Fields[4]);
    Mount.FsType = DecodeMountField(Fields[Separator + 1]);
    Mount.Source = DecodeMountField(Fields[Separator + 2]);
    if (Ok[0] && Ok[1] && Ok[2] && Ok[3] && Mount.MountPoint.startsWith(u'/'))
      Mounts.push_back(std::move(Mount));
  }
  return Mounts;
}

const TMountEntry* MountOfPath(const std::vector<TMountEntry>& Mounts, const QString& Path)
{
  const TMountEntry* Best = nullptr;
  for (const TMountEntry& Mount : Mounts) {
    const QString& Point = Mount.MountPoint;
    const bool Holds = Point == u"/"_s || Path == Point || Path.startsWith(Point + u'/');
    if (Holds && (!Best || Point.size() >= Best->MountPoint.size()))
      Best = &Mount;
  }
  // Several mounts on one point: the one mounted on another covers it. The
  // walk is bounded, so a table whose entries name each other cannot loop.
  std::size_t Steps = 0;
  for (bool Moved = Best != nullptr; Moved && Steps < Mounts.size(); ++Steps) {
    Moved = false;
    for (const TMountEntry& Mount : Mounts)
      if (&Mount != Best && Mount.ParentId == Best->Id && Mount.MountPoint == Best->MountPoint) {
        Best = &Mount;
        Moved = true;
        break;
      }
  }
  return Best;
}

int DriveKindOfMount(const TMountEntry& Mount, const QString& SysRoot)
{
  if (IsNetworkFsType(Mount.FsType))
    return dkRemote;
  if (IsRamFsType(Mount.FsType))
    return dkRamDisk;
  const QString Disk = DiskFolderOf(Mount, SysRoot);
  if (Disk.isEmpty())
    return dkFixed;
  if (IsCdRomDisk(Mount, Disk))
    return dkCdRom;
  QFile Removable(Disk + u"/removable"_s);
  if ((Removable.open(QIODevice::ReadOnly) && Removable.readAll().trimmed() == "1") ||
      IsUsbDiskFolder(Disk, SysRoot))
    return dkRemovable;
  return dkFixed;
}

bool IsUsbMount(const TMountEntry& Mount, const QString& SysRoot)
{
  const QString Disk = DiskFolderOf(Mount, SysRoot);
  return !Disk.isEmpty() && IsUsbDiskFolder(Disk, SysRoot);
}

int DriveKindOf(const QString& Path)
{
  if (!Path.startsWith(u'/'))
    return dkNoRootDir;
  const std::optional<TMountEntry> Mount = SystemMountOf(Path);
  return Mount ? DriveKindOfMount(*Mount, QString()) : dkUnknown;
}

int PathLocationKind(const QString& Path)
{
  if (!Path.startsWith(u'/'))
    return lkNoDrive;
  return LocationKindOfDriveKind(DriveKindOf(Path));
}

bool IsLocalOrRemovablePath(const QString& Path)
{
  const int Kind = PathLocationKind(Path);
  return Kind == lkLocal || Kind == lkRemovable;
}

QString VolumeRootOf(const QString& Path)
{
  const std::optional<TMountEntry> Mount = SystemMountOf(Path);
  return Mount ? WithTrailingDelimiter(Mount->MountPoint) : QString();
}

bool VolumeLabelOf(const QString& Path, QString& Label)
{
  const QString Resolved = ResolvedPath(Path);
  const QStorageInfo Storage(Resolved);
  Label = Resolved.isEmpty() || !Storage.isValid() ? QString() : Storage.name().trimmed();
  if (!Label.isEmpty())
    return true;
  Label = UnitsText("not available");
  return false;
}

QString DriveOfVolumeLabel(const QString& Label, int StartIndex)
{
  if (Label.isEmpty())
    return {};
  const QList<QStorageInfo> Volumes = QStorageInfo::mountedVolumes();
  for (qsizetype I = qMax(StartIndex, 0); I < Volumes.size(); ++I) {
    const QStorageInfo& Volume = Volumes[I];
    if (Volume.isValid() && Volume.isReady() &&
        Volume.name().trimmed().compare(Label, Qt::CaseInsensitive) == 0)
      return WithTrailingDelimiter(Volume.rootPath());
  }
  return {};
}

bool IsUsbDrive(const QString& Path)
{
  const std::optional<TMountEntry> Mount = SystemMountOf(Path);
  return Mount && IsUsbMount(*Mount, QString());
}
