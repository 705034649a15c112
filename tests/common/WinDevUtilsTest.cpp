#include "common/WinDevUtils.h"

#include "common/Translate.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

TEST(WinDevUtils, ParseMountInfoReadsFieldsAndSkipsMalformedLines)
{
  const QByteArray Text =
      "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
      "\n"
      "28 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "90 28 8:33 / /media/u/My\\040Disk\\134x rw shared:7 master:2 - ext4 /dev/sd\\040c1 rw\n"
      "91 28 0:50 / /mnt/nas rw - nfs4 server:/export rw,vers=4.2\n"
      "92 28 8:1 / /no/separator rw shared:1 ext4 /dev/sda1 rw\n"
      "93 28 8-1 / /bad/device rw - ext4 /dev/sda1 rw\n"
      "94 28 8:1 / relative rw - ext4 /dev/sda1 rw\n"
      "95 28 8:1 / /no/source rw -\n"
      "96 28 0:45 / /mnt/pool rw - btrfs /dev/sdc1 rw"; // no final line end
  const struct
  {
    std::uint32_t Id, ParentId;
    const char16_t *MountPoint, *Source, *FsType;
    std::uint32_t Major, Minor;
  } Expected[] = {
      {22, 28, u"/proc", u"proc", u"proc", 0, 21},
      {28, 1, u"/", u"/dev/sda1", u"ext4", 8, 1},
      {90, 28, u"/media/u/My Disk\\x", u"/dev/sd c1", u"ext4", 8, 33},
      {91, 28, u"/mnt/nas", u"server:/export", u"nfs4", 0, 50},
      {96, 28, u"/mnt/pool", u"/dev/sdc1", u"btrfs", 0, 45},
  };
  const std::vector<TMountEntry> Mounts = ParseMountInfo(Text);
  ASSERT_EQ(Mounts.size(), std::size(Expected));
  for (std::size_t I = 0; I < Mounts.size(); ++I) {
    const TMountEntry& Mount = Mounts[I];
    EXPECT_EQ(Mount.Id, Expected[I].Id);
    EXPECT_EQ(Mount.ParentId, Expected[I].ParentId);
    EXPECT_EQ(Mount.MountPoint, QString::fromUtf16(Expected[I].MountPoint));
    EXPECT_EQ(Mount.Source, QString::fromUtf16(Expected[I].Source));
    EXPECT_EQ(Mount.FsType, QString::fromUtf16(Expected[I].FsType));
    EXPECT_EQ(Mount.Major, Expected[I].Major);
    EXPECT_EQ(Mount.Minor, Expected[I].Minor);
  }
}

// A sysfs tree as the kernel lays it out: devices below their buses, and the
// device-number and class links pointing into them.
class TFakeSysfs
{
public:
  TFakeSysfs()
  {
    const QString Pci = u"sys/devices/pci0000:00/"_s;
    const QString Sata = Pci + u"0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/"_s;
    const QString UsbStick = Pci + u"0000:00:14.0/usb2/2-1/2-1:1.0/host4/target4:0:0/4:0:0:0/block/"_s;
    const QString UsbDisk = Pci + u"0000:00:14.0/usb3/3-2/3-2:1.0/host5/target5:0:0/5:0:0:0/block/"_s;
    const QString Optical = Pci + u"0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/"_s;
    const QString Card = Pci + u"0000:00:1d.0/mmc_host/mmc0/mmc0:0001/block/"_s;
    Disk(Sata + u"sda"_s, "0", u"sda1"_s, u"8:1"_s);
    Disk(UsbStick + u"sdb"_s, "1", u"sdb1"_s, u"8:17"_s);
    Disk(UsbDisk + u"sdc"_s, "0", u"sdc1"_s, u"8:33"_s);
    Disk(Optical + u"sr0"_s, "1", QString(), u"11:0"_s);
    Disk(Card + u"mmcblk0"_s, "1", u"mmcblk0p1"_s, u"179:1"_s);
    Disk(u"sys/devices/virtual/block/dm-0"_s, "0", QString(), u"254:0"_s);
    Link(u"sys/class/block/sdc1"_s, UsbDisk + u"sdc/sdc1"_s);
  }
  QString Root() const { return FDir.path(); }

private:
  void Disk(const QString& Folder, const char* Removable, const QString& Partition, const QString& Number)
  {
    ASSERT_TRUE(QDir(FDir.path()).mkpath(Folder));
    WriteFileBytes(FDir.filePath(Folder + u"/removable"_s), QByteArray(Removable) + '\n');
    QString Device = Folder;
    if (!Partition.isEmpty()) {
      Device = Folder + u'/' + Partition;
      ASSERT_TRUE(QDir(FDir.path()).mkpath(Device));
      WriteFileBytes(FDir.filePath(Device + u"/partition"_s), "1\n");
    }
    Link(u"sys/dev/block/"_s + Number, Device);
  }
  // Relative links, so that only the tree below Root is involved.
  void Link(const QString& Name, const QString& Target)
  {
    const QString Full = FDir.filePath(Name);
    ASSERT_TRUE(QDir().mkpath(Full.left(Full.lastIndexOf(u'/'))));
    const QString Relative = QDir(Full.left(Full.lastIndexOf(u'/'))).relativeFilePath(FDir.filePath(Target));
    ASSERT_TRUE(QFile::link(Relative, Full));
  }

  QTemporaryDir FDir;
};

TEST(WinDevUtils, MountsAreClassifiedByFileSystemAndDevice)
{
  const TFakeSysfs Sysfs;
  // The covering tmpfs on /mnt/stack (61, mounted on 60) is listed first.
  const std::vector<TMountEntry> Mounts =
      ParseMountInfo("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                     "2 1 254:0 / /home rw - ext4 /dev/mapper/home rw\n"
                     "3 1 8:17 / /media/u/STICK rw - vfat /dev/sdb1 rw\n"
                     "4 1 8:33 / /media/u/My\\040Disk rw - ext4 /dev/sdc1 rw\n"
                     "5 1 0:45 / /mnt/pool rw - btrfs /dev/sdc1 rw\n"
                     "6 1 11:0 / /media/cdrom ro - iso9660 /dev/sr0 ro\n"
                     "7 1 179:1 / /media/card rw - vfat /dev/mmcblk0p1 rw\n"
                     "8 1 0:50 / /mnt/nas rw - nfs4 server:/export rw\n"
                     "9 1 0:51 / /mnt/share rw - cifs //server/share rw\n"
                     "10 1 0:52 / /mnt/ssh rw - fuse.sshfs u@host: rw\n"
                     "11 1 0:53 / /tmp rw - tmpfs tmpfs rw\n"
                     "12 1 0:21 / /proc rw - proc proc rw\n"
                     "13 1 8:99 / /mnt/gone rw - ext4 /dev/sdz9 rw\n"
                     "61 60 0:54 / /mnt/stack rw - tmpfs tmpfs rw\n"
                     "60 1 8:1 / /mnt/stack rw - ext4 /dev/sda1 rw\n");
  const struct
  {
    const char16_t* Path;
    const char16_t* MountPoint;
    int Kind;
    bool Usb;
  } Cases[] = {
      {u"/", u"/", dkFixed, false},
      {u"/etc/fstab", u"/", dkFixed, false},
      {u"/homeless", u"/", dkFixed, false}, // a mount point holds whole names only
      {u"/home/u/file", u"/home", dkFixed, false},
      {u"/media/u/STICK", u"/media/u/STICK", dkRemovable, true},
      {u"/media/u/STICK/Backup", u"/media/u/STICK", dkRemovable, true},
      {u"/media/u/My Disk/x", u"/media/u/My Disk", dkRemovable, true}, // a fixed disk on USB
      {u"/mnt/pool/a", u"/mnt/pool", dkRemovable, true},               // found by its device name
      {u"/media/cdrom/x", u"/media/cdrom", dkCdRom, false},
      {u"/media/card/DCIM", u"/media/card", dkRemovable, false}, // its disk is removable
      {u"/mnt/nas/x", u"/mnt/nas", dkRemote, false},
      {u"/mnt/share/x", u"/mnt/share", dkRemote, false},
      {u"/mnt/ssh/x", u"/mnt/ssh", dkRemote, false},
      {u"/tmp/x", u"/tmp", dkRamDisk, false},
      {u"/proc/1", u"/proc", dkFixed, false},
      {u"/mnt/gone/x", u"/mnt/gone", dkFixed, false},
      {u"/mnt/stack/x", u"/mnt/stack", dkRamDisk, false},
  };
  for (const auto& Case : Cases) {
    const QString Path = QString::fromUtf16(Case.Path);
    const TMountEntry* Mount = MountOfPath(Mounts, Path);
    ASSERT_NE(Mount, nullptr) << Path.toStdString();
    EXPECT_EQ(Mount->MountPoint, QString::fromUtf16(Case.MountPoint)) << Path.toStdString();
    EXPECT_EQ(DriveKindOfMount(*Mount, Sysfs.Root()), Case.Kind) << Path.toStdString();
    EXPECT_EQ(IsUsbMount(*Mount, Sysfs.Root()), Case.Usb) << Path.toStdString();
  }
  EXPECT_EQ(MountOfPath({}, u"/x"_s), nullptr);
}

TEST(WinDevUtils, PathsOfThisSystem)
{
  const QString Home = QDir::homePath(); // the private test folder
  EXPECT_EQ(PathLocationKind(u"data/x"_s), lkNoDrive);
  EXPECT_EQ(PathLocationKind(QString()), lkNoDrive);
  EXPECT_EQ(DriveKindOf(u"data/x"_s), dkNoRootDir);
  EXPECT_TRUE(IsLocalOrRemovablePath(Home));
  EXPECT_TRUE(IsLocalOrRemovablePath(Home + u"/not/yet/made"_s));
  EXPECT_FALSE(IsLocalOrRemovablePath(u"data/x"_s));
  EXPECT_EQ(VolumeRootOf(u"/proc/self/status"_s), u"/proc/"_s);
  EXPECT_EQ(VolumeRootOf(u"/proc/no/such/file"_s), u"/proc/"_s);
  EXPECT_EQ(VolumeRootOf(u"data/x"_s), QString());
}

TEST(WinDevUtils, VolumeLabels)
{
  for (const QString& Path : {u"/proc"_s, u"data/x"_s}) {
    QString Label = u"stale"_s;
    EXPECT_FALSE(VolumeLabelOf(Path, Label)) << Path.toStdString();
    EXPECT_EQ(Label, UnitsText("not available"));
  }
  EXPECT_EQ(DriveOfVolumeLabel(QString()), QString());
  EXPECT_EQ(DriveOfVolumeLabel(u"no-such-label-9f3c2"_s), QString());
  // Labelled volumes of this computer, where there are any, are found under
  // their label in any case, and from their own position in the table on.
  const QList<QStorageInfo> Volumes = QStorageInfo::mountedVolumes();
  for (qsizetype I = 0; I < Volumes.size(); ++I) {
    const QString Name = Volumes[I].name().trimmed();
    if (Name.isEmpty() || !Volumes[I].isReady())
      continue;
    QString Label;
    const QString Root = DriveOfVolumeLabel(Name.toLower(), int(I));
    ASSERT_FALSE(Root.isEmpty()) << Name.toStdString();
    EXPECT_TRUE(VolumeLabelOf(Root, Label));
    EXPECT_EQ(Label.compare(Name, Qt::CaseInsensitive), 0);
    EXPECT_EQ(DriveOfVolumeLabel(Name, int(Volumes.size())), QString());
  }
}

} // namespace
