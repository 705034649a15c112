/*
 * Tests the provider that presents each folder named in a setting as a device. Enumeration turns
 * usable folders into devices with ids, and Open accepts only ids this provider enumerated. A
 * connection lists storages (subfolders of the root), their children, stats and streams by object
 * id, and it refuses ids that no listing produced and links put in place later. An optional
 * device.ini in the root sets names, capacities, power values, read failures and whether files may
 * be handed over as descriptors. Helpers open a single-folder provider and pick names or objects
 * out of listings.
 */
#include "platform/device/TDeviceProvider.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

void MakeFolder(const QString& Path)
{
  ASSERT_TRUE(QDir().mkpath(Path)) << Path.toStdString();
}

// Opens the only device of a provider made for Folder.
std::unique_ptr<TDeviceConnection> OpenDevice(const QString& Folder)
{
  auto Provider = CreateFolderDeviceProvider(QStringList{Folder});
  std::vector<TDeviceInfo> Devices;
  EXPECT_FALSE(Provider->Enumerate(Devices).Failed());
  std::unique_ptr<TDeviceConnection> Connection;
  // Anything but exactly one device leaves the connection null, which callers catch with
  // ASSERT_TRUE.
  if (Devices.size() == 1) {
    EXPECT_FALSE(Provider->Open(Devices[0].Id, Connection).Failed());
  }
  return Connection;
}

QStringList NamesOf(const std::vector<TDeviceObjectInfo>& Objects)
{
  QStringList Names;
  for (const TDeviceObjectInfo& O : Objects)
    Names += O.Name;
  return Names;
}

const TDeviceObjectInfo* Find(const std::vector<TDeviceObjectInfo>& Objects, const QString& Name)
{
  for (const TDeviceObjectInfo& O : Objects)
    if (O.Name == Name)
      return &O;
  return nullptr;
}

// Every listed id must use only lower-case letters, digits, dot, underscore and hyphen.
const QRegularExpression IdCharacters(u"^[a-z0-9._-]+$"_s);

TEST(FolderDeviceProvider, EachUsableFolderOfTheSettingIsOneDevice)
{
  const QTemporaryDir Dir;
  const QString Phone = Dir.filePath(u"Phone"_s);
  const QString Camera = Dir.filePath(u"Kamera Ü"_s);
  MakeFolder(Phone);
  MakeFolder(Camera);
  WriteFileBytes(Dir.filePath(u"file"_s), "x");
  WriteFileBytes(
      Camera + u"/device.ini"_s,
      "; a camera\n[Device]\r\nFriendlyName= My Camera \r\nManufacturer=Keldra Labs\nDescription=Test\n");
  TEnvironment Setting;
  // The list mixes a relative path, a missing path, an empty entry, a plain file and a
  // trailing-slash repeat of Phone; only Phone and Camera survive, each once, in setting order.
  Setting.Set("KELDRA_DEVICE_DIRS", QStringList{u"relative"_s, Phone, Dir.filePath(u"missing"_s), u""_s,
                                                Dir.filePath(u"file"_s), Camera, Phone + u"/"_s}
                                        .join(u':'));
  std::vector<TDeviceInfo> Devices;
  ASSERT_FALSE(CreateFolderDeviceProvider()->Enumerate(Devices).Failed());
  ASSERT_EQ(Devices.size(), 2u);
  EXPECT_EQ(Devices[0].FriendlyName, u"Phone"_s);
  // Without device.ini the folder name serves as the friendly name and its path as the
  // description.
  EXPECT_EQ(Devices[0].Description, Phone);
  EXPECT_EQ(Devices[1].FriendlyName, u" My Camera "_s) << "values are taken as they stand";
  EXPECT_EQ(Devices[1].Manufacturer, u"Keldra Labs"_s);
  EXPECT_EQ(Devices[1].Description, u"Test"_s);
  for (const TDeviceInfo& D : Devices)
    EXPECT_TRUE(IdCharacters.match(D.Id).hasMatch()) << D.Id.toStdString();
  EXPECT_NE(Devices[0].Id, Devices[1].Id);

  std::unique_ptr<TDeviceConnection> Connection;
  auto Provider = CreateFolderDeviceProvider(QStringList{Phone});
  // This provider has not enumerated yet, so even the id it would produce for Phone is refused
  // with ENODEV.
  EXPECT_EQ(Provider->Open(Devices[0].Id, Connection).Code, ENODEV) << "open only what was enumerated";
  ASSERT_FALSE(Provider->Enumerate(Devices).Failed());
  EXPECT_FALSE(Provider->Open(Devices[0].Id.toUpper(), Connection).Failed()) << "ids match ignoring case";
}

TEST(FolderDeviceProvider, ListsFoldersAndRegularFilesButNoLinksOrSpecialFiles)
{
  const QTemporaryDir Dir;
  const QString Root = Dir.filePath(u"Phone"_s);
  MakeFolder(Root + u"/Internal/DCIM"_s);
  MakeFolder(Root + u"/Card"_s);
  MakeFolder(Dir.filePath(u"outside"_s));
  WriteFileBytes(Root + u"/loose.txt"_s, "not a storage");
  WriteFileBytes(Root + u"/Internal/b.txt"_s, "12345");
  WriteFileBytes(Root + u"/Internal/A.jpg"_s, "jpg");
  // LinkStorage links to a folder at the root and loose.txt is a plain file there, so neither may
  // appear as a storage.
  MakeLink(Dir.filePath(u"outside"_s), Root + u"/LinkStorage"_s);
  MakeLink(Dir.filePath(u"outside"_s), Root + u"/Internal/link"_s);
  // A FIFO inside a storage must be left out of its listing like the link beside it.
  ASSERT_EQ(::mkfifo(QFile::encodeName(Root + u"/Internal/fifo"_s).constData(), 0600), 0);
  SetMTime(Root + u"/Internal/b.txt"_s, 1700000000);
  // device.ini sections are named by path below the root; this one fixes Card's capacity at 1000.
  WriteFileBytes(Root + u"/device.ini"_s, "[Card]\nCapacity=1000\n");

  const auto Device = OpenDevice(Root);
  ASSERT_TRUE(Device);
  std::vector<TDeviceObjectInfo> Storages;
  ASSERT_FALSE(Device->Storages(Storages).Failed());
  // Storages come sorted by name, so index 0 is Card and index 1 is Internal.
  EXPECT_EQ(NamesOf(Storages), (QStringList{u"Card"_s, u"Internal"_s}));
  for (const TDeviceObjectInfo& S : Storages) {
    EXPECT_EQ(S.ContentType, ctFunctionalObject);
    EXPECT_EQ(S.ParentId, DeviceObjectId);
  }
  // A storage holds what its file system holds, unless the setting says.
  EXPECT_EQ(Storages[0].Capacity, 1000);
  // Internal has no setting, so its capacity comes from the file system and exceeds the 1000 set
  // for Card.
  EXPECT_GT(Storages[1].Capacity, 1000);

  std::vector<TDeviceObjectInfo> Children;
  ASSERT_FALSE(Device->Children(Storages[1].Id, Children).Failed());
  // A.jpg, DCIM, b.txt puts upper case before lower case, so the sort is by code unit, not
  // case-folded; the link and the FIFO are absent.
  EXPECT_EQ(NamesOf(Children), (QStringList{u"A.jpg"_s, u"DCIM"_s, u"b.txt"_s}));
  const TDeviceObjectInfo* Text = Find(Children, u"b.txt"_s);
  ASSERT_TRUE(Text);
  EXPECT_EQ(Text->OriginalName, u"b.txt"_s);
  EXPECT_EQ(Text->ParentId, Storages[1].Id);
  EXPECT_EQ(Text->ContentType, ctGenericFile);
  EXPECT_EQ(Text->Format, ofText);
  EXPECT_EQ(Text->Size, 5);
  EXPECT_EQ(Text->Capacity, 0) << "only a storage has a capacity";
  // Modified is in nanoseconds: the 1700000000 seconds set above times 10^9.
  EXPECT_EQ(Text->Modified, std::int64_t(1700000000) * 1000000000);
  // The .jpg file reports ofExif, where the .txt file reported ofText.
  EXPECT_EQ(Find(Children, u"A.jpg"_s)->Format, ofExif);
  EXPECT_EQ(Find(Children, u"DCIM"_s)->ContentType, ctFolder);
  for (const TDeviceObjectInfo& O : Children)
    EXPECT_TRUE(IdCharacters.match(O.Id).hasMatch()) << O.Id.toStdString();

  TDeviceObjectStat Stat;
  ASSERT_FALSE(Device->Stat(Text->Id, Stat).Failed());
  EXPECT_EQ(Stat.Size, 5);
  WriteFileBytes(Root + u"/Internal/b.txt"_s, "1234567");
  ASSERT_FALSE(Device->Stat(Text->Id, Stat).Failed());
  EXPECT_EQ(Stat.Size, 7) << "a stat reads the object afresh";
}

// Folders of one path stay open between calls: a folder listed again starts
// from its first entry, and objects of siblings, deeper and shallower
// folders, asked for in any order, are each their own.
TEST(FolderDeviceProvider, ObjectsOfAnyFolderInAnyOrderAreTheirOwn)
{
  const QTemporaryDir Dir;
  const QString Root = Dir.filePath(u"Phone"_s);
  MakeFolder(Root + u"/Internal/A/C"_s);
  MakeFolder(Root + u"/Internal/B"_s);
  WriteFileBytes(Root + u"/Internal/x.txt"_s, "1");
  WriteFileBytes(Root + u"/Internal/A/x.txt"_s, "22");
  WriteFileBytes(Root + u"/Internal/A/C/x.txt"_s, "333");
  WriteFileBytes(Root + u"/Internal/B/x.txt"_s, "4444");
  const auto Device = OpenDevice(Root);
  ASSERT_TRUE(Device);
  std::vector<TDeviceObjectInfo> Storages;
  ASSERT_FALSE(Device->Storages(Storages).Failed());
  ASSERT_EQ(Storages.size(), 1u);

  // Depth first, as a device's tree is read, then each folder once more.
  QHash<QString, QString> Files; // id -> path below the storage
  QHash<QString, QStringList> Listed;
  // Lists a folder, records its names under its path below the storage, descends into each folder
  // before moving on, and maps every file id to its path.
  const std::function<void(const QString&, const QString&)> Read = [&](const QString& Id,
                                                                       const QString& Path) {
    std::vector<TDeviceObjectInfo> Children;
    ASSERT_FALSE(Device->Children(Id, Children).Failed()) << Path.toStdString();
    Listed[Path] = NamesOf(Children);
    for (const TDeviceObjectInfo& O : Children) {
      const QString Below = Path.isEmpty() ? O.Name : Path + u'/' + O.Name;
      if (O.ContentType == ctFolder)
        Read(O.Id, Below);
      else
        Files.insert(O.Id, Below);
    }
  };
  Read(Storages[0].Id, QString());
  EXPECT_EQ(Listed.value(QString()), (QStringList{u"A"_s, u"B"_s, u"x.txt"_s}));
  EXPECT_EQ(Listed.value(u"A"_s), (QStringList{u"C"_s, u"x.txt"_s}));
  EXPECT_EQ(Listed.value(u"A/C"_s), (QStringList{u"x.txt"_s}));
  EXPECT_EQ(Listed.value(u"B"_s), (QStringList{u"x.txt"_s}));
  // The tree is read a second time through the same device, so each folder already listed must
  // start again from its first entry.
  const QHash<QString, QStringList> First = Listed;
  Read(Storages[0].Id, QString());
  EXPECT_EQ(Listed, First) << "a folder read again lists all of its entries";

  const QHash<QString, std::int64_t> Sizes = {
      {u"x.txt"_s, 1}, {u"A/x.txt"_s, 2}, {u"A/C/x.txt"_s, 3}, {u"B/x.txt"_s, 4}};
  ASSERT_EQ(Files.size(), Sizes.size());
  // Ids come in a mixed order, deep to shallow, across siblings and with repeats, so an id
  // resolved against the wrong folder shows up as a wrong size.
  const QString IdOf[] = {Files.key(u"A/C/x.txt"_s), Files.key(u"B/x.txt"_s),   Files.key(u"A/x.txt"_s),
                          Files.key(u"x.txt"_s),     Files.key(u"A/C/x.txt"_s), Files.key(u"A/x.txt"_s)};
  for (const QString& Id : IdOf) {
    const QString Path = Files.value(Id);
    TDeviceObjectStat Stat;
    ASSERT_FALSE(Device->Stat(Id, Stat).Failed()) << Path.toStdString();
    EXPECT_EQ(Stat.Size, Sizes.value(Path)) << Path.toStdString();
    std::unique_ptr<TDeviceStream> Stream;
    ASSERT_FALSE(Device->OpenStream(Id, Stream).Failed()) << Path.toStdString();
    char Data[8] = {};
    // Every file has a distinct size below 8, so the byte count read identifies which file was
    // opened.
    EXPECT_EQ(Stream->Read(Data, sizeof Data), Sizes.value(Path)) << Path.toStdString();
  }
}

// A tree far deeper than the folders a device keeps open: its objects,
// asked for from the deepest up and back down, are each their own, and the
// descriptors the device holds do not grow with the depth.
TEST(FolderDeviceProvider, ADeepTreeHoldsAFewDescriptorsOnly)
{
  // Forty levels are twice the 20 extra descriptors allowed at the end.
  constexpr int Depth = 40;
  const QTemporaryDir Dir;
  const QString Root = Dir.filePath(u"Phone"_s);
  QString Path = Root + u"/Internal"_s;
  for (int Level = 0; Level < Depth; ++Level) {
    Path += u"/d"_s + QString::number(Level);
    MakeFolder(Path);
    // The file in level n holds n+1 bytes, so each level's file is known by its size.
    WriteFileBytes(Path + u"/x.txt"_s, QByteArray(Level + 1, 'x'));
  }
  // Counts this process's open descriptors through /proc.
  const auto OpenDescriptors = [] {
    return QDir(u"/proc/self/fd"_s).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
  };
  const auto Device = OpenDevice(Root);
  ASSERT_TRUE(Device);
  std::vector<TDeviceObjectInfo> Objects;
  ASSERT_FALSE(Device->Storages(Objects).Failed());
  ASSERT_EQ(Objects.size(), 1u);
  // Counted after the storage listing, so only what walking and reading add is measured.
  const qsizetype Before = OpenDescriptors();
  QString Folder = Objects[0].Id;
  std::vector<QString> Files; // the file of each level
  for (int Level = 0; Level < Depth; ++Level) {
    ASSERT_FALSE(Device->Children(Folder, Objects).Failed()) << Level;
    const TDeviceObjectInfo* Below = Find(Objects, u"d"_s + QString::number(Level));
    ASSERT_TRUE(Below) << Level;
    Folder = Below->Id;
    // Listing Internal at level 0 holds no file; from level 1 on, the listing of d(L-1) yields its
    // x.txt, so Files[L] ends up as the file of dL with L+1 bytes.
    if (Level > 0)
      Files.push_back(Find(Objects, u"x.txt"_s)->Id);
  }
  ASSERT_FALSE(Device->Children(Folder, Objects).Failed());
  // The deepest folder, d39, is listed once more for its own file, completing Files with 40
  // entries.
  Files.push_back(Find(Objects, u"x.txt"_s)->Id);
  // Levels jump between the deepest and shallow ones and repeat 39, so folders no longer held open
  // must be reached again correctly.
  for (const int Level : {Depth - 1, 0, Depth / 2, Depth - 2, 5, Depth - 1, Depth - 3}) {
    TDeviceObjectStat Stat;
    ASSERT_FALSE(Device->Stat(Files[std::size_t(Level)], Stat).Failed()) << Level;
    EXPECT_EQ(Stat.Size, Level + 1);
    std::unique_ptr<TDeviceStream> Stream;
    ASSERT_FALSE(Device->OpenStream(Files[std::size_t(Level)], Stream).Failed()) << Level;
    char Data[64] = {};
    EXPECT_EQ(Stream->Read(Data, sizeof Data), Level + 1);
  }
  // Each stream is gone after its iteration, so the growth measured is what the device keeps for
  // its folders.
  EXPECT_LE(OpenDescriptors() - Before, 20);
}

TEST(FolderDeviceProvider, IdsThatNoListingGivesReachNothing)
{
  const QTemporaryDir Dir;
  const QString Root = Dir.filePath(u"Phone"_s);
  MakeFolder(Root + u"/Internal"_s);
  WriteFileBytes(Dir.filePath(u"secret.txt"_s), "secret");
  WriteFileBytes(Root + u"/Internal/a.txt"_s, "a");
  const auto Device = OpenDevice(Root);
  ASSERT_TRUE(Device);
  // Each id follows the listed form but names a path no listing returned: parent steps, an
  // absolute path, a doubled or trailing slash, a dot, an embedded NUL, an empty path, two
  // hand-written encodings, the device object and another hand-written id.
  const QString Ids[] = {
      u"f."_s + EncodeIdText("../secret.txt"),
      u"f."_s + EncodeIdText("Internal/../../secret.txt"),
      u"f."_s + EncodeIdText(QFile::encodeName(Dir.filePath(u"secret.txt"_s))),
      u"f."_s + EncodeIdText("Internal//a.txt"),
      u"f."_s + EncodeIdText("Internal/a.txt/"),
      u"f."_s + EncodeIdText("Internal/."),
      u"f."_s + EncodeIdText(QByteArray("Internal/a.txt\0x", 16)),
      u"f."_s,
      u"f.internal_2"_s,
      u"f.a_zz"_s,
      DeviceObjectId,
      u"o00010001.00000001"_s,
  };
  // Every entry point must refuse each id with ENOENT and hand back no stream, even where the path
  // would lead to a real file.
  for (const QString& Id : Ids) {
    std::unique_ptr<TDeviceStream> Stream;
    TDeviceObjectStat Stat;
    std::vector<TDeviceObjectInfo> Children;
    EXPECT_EQ(Device->OpenStream(Id, Stream).Code, ENOENT) << Id.toStdString();
    EXPECT_FALSE(Stream);
    EXPECT_EQ(Device->Stat(Id, Stat).Code, ENOENT) << Id.toStdString();
    EXPECT_EQ(Device->Children(Id, Children).Code, ENOENT) << Id.toStdString();
  }
}

TEST(FolderDeviceProvider, ALinkPutInPlaceAfterListingIsNotFollowed)
{
  const QTemporaryDir Dir;
  const QString Root = Dir.filePath(u"Phone"_s);
  MakeFolder(Root + u"/Internal/Sub"_s);
  MakeFolder(Dir.filePath(u"outside"_s));
  WriteFileBytes(Dir.filePath(u"outside/secret.txt"_s), "secret");
  WriteFileBytes(Root + u"/Internal/a.txt"_s, "a");
  const auto Device = OpenDevice(Root);
  ASSERT_TRUE(Device);
  std::vector<TDeviceObjectInfo> Storages;
  std::vector<TDeviceObjectInfo> Children;
  ASSERT_FALSE(Device->Storages(Storages).Failed());
  ASSERT_FALSE(Device->Children(Storages[0].Id, Children).Failed());
  ASSERT_EQ(NamesOf(Children), (QStringList{u"Sub"_s, u"a.txt"_s}));

  // After listing, a.txt is replaced by a link to a file outside and Sub by a link to a folder
  // outside; ids from before must not follow them.
  ASSERT_TRUE(QFile::remove(Root + u"/Internal/a.txt"_s));
  MakeLink(Dir.filePath(u"outside/secret.txt"_s), Root + u"/Internal/a.txt"_s);
  ASSERT_TRUE(QDir(Root + u"/Internal/Sub"_s).removeRecursively());
  MakeLink(Dir.filePath(u"outside"_s), Root + u"/Internal/Sub"_s);

  std::unique_ptr<TDeviceStream> Stream;
  // The replaced file refuses with ELOOP rather than opening the outside file.
  EXPECT_EQ(Device->OpenStream(Children[1].Id, Stream).Code, ELOOP);
  std::vector<TDeviceObjectInfo> Below;
  EXPECT_TRUE(Device->Children(Children[0].Id, Below).Failed());
  // The failed listing leaves the output empty, so no entry of the outside folder comes back.
  EXPECT_TRUE(Below.empty());
  TDeviceObjectStat Stat;
  EXPECT_TRUE(Device->Stat(Children[1].Id, Stat).Failed());
}

TEST(FolderDeviceProvider, StreamsFailWhereTheSettingSaysAndWhenCancelled)
{
  const QTemporaryDir Dir;
  const QString Root = Dir.filePath(u"Phone"_s);
  MakeFolder(Root + u"/Internal"_s);
  QByteArray Data(5000, 'x');
  WriteFileBytes(Root + u"/Internal/bad.bin"_s, Data);
  WriteFileBytes(Root + u"/Internal/good.bin"_s, Data);
  // ReadError=1000 in bad.bin's section makes reads of that file fail at byte offset 1000.
  WriteFileBytes(Root + u"/device.ini"_s, "[Internal/bad.bin]\nReadError=1000\n");
  const auto Device = OpenDevice(Root);
  ASSERT_TRUE(Device);
  std::vector<TDeviceObjectInfo> Storages;
  std::vector<TDeviceObjectInfo> Files;
  ASSERT_FALSE(Device->Storages(Storages).Failed());
  ASSERT_FALSE(Device->Children(Storages[0].Id, Files).Failed());
  ASSERT_EQ(NamesOf(Files), (QStringList{u"bad.bin"_s, u"good.bin"_s}));

  std::unique_ptr<TDeviceStream> Bad;
  ASSERT_FALSE(Device->OpenStream(Files[0].Id, Bad).Failed());
  EXPECT_GT(Bad->BufferSize(), 0u);
  char Buffer[700];
  std::int64_t Total = 0;
  std::int64_t Got;
  // Reads return bytes until the failing offset is reached, then -1 with EIO in Error.
  while ((Got = Bad->Read(Buffer, sizeof Buffer)) > 0)
    Total += Got;
  EXPECT_EQ(Got, -1);
  EXPECT_EQ(Bad->Error(), EIO);
  EXPECT_EQ(Total, 1000) << "every byte before the failing offset arrives";

  std::unique_ptr<TDeviceStream> Good;
  ASSERT_FALSE(Device->OpenStream(Files[1].Id, Good).Failed());
  ASSERT_EQ(Good->Read(Buffer, sizeof Buffer), 700);
  // Cancel runs on another thread and is joined before the read, so the read after it sees the
  // cancel instead of racing it.
  std::jthread([&] { Good->Cancel(); }).join();
  EXPECT_EQ(Good->Read(Buffer, sizeof Buffer), -1);
  EXPECT_EQ(Good->Error(), ECANCELED);

  std::unique_ptr<TDeviceStream> Folder;
  // A storage is a folder, so streaming it fails with EISDIR.
  EXPECT_EQ(Device->OpenStream(Storages[0].Id, Folder).Code, EISDIR);
}

// A folder's file is a local file: a copy may take its descriptor and let
// the kernel copy it. A device that reads as one over USB, and a file that
// device.ini makes fail, are read through the stream only.
TEST(FolderDeviceProvider, FilesAreHandedOverAsLocalFilesUnlessReadAsStreams)
{
  struct TCase
  {
    const char* Name;
    QByteArray Ini;
    bool Local;
  };
  // A plain folder file may be handed over; StreamsOnly and a configured read error keep reads
  // inside the stream.
  const TCase Cases[] = {
      {"a folder's file", "", true},
      {"a device of streams", "[Device]\nStreamsOnly=1\n", false},
      {"a file that fails", "[Internal/a.bin]\nReadError=10\n", false},
  };
  for (const TCase& Case : Cases) {
    const QTemporaryDir Dir;
    const QString Root = Dir.filePath(u"Phone"_s);
    MakeFolder(Root + u"/Internal"_s);
    WriteFileBytes(Root + u"/Internal/a.bin"_s, "local data");
    WriteFileBytes(Root + u"/device.ini"_s, Case.Ini);
    const auto Device = OpenDevice(Root);
    ASSERT_TRUE(Device);
    std::vector<TDeviceObjectInfo> Storages, Files;
    ASSERT_FALSE(Device->Storages(Storages).Failed());
    ASSERT_FALSE(Device->Children(Storages[0].Id, Files).Failed());
    std::unique_ptr<TDeviceStream> Stream;
    ASSERT_FALSE(Device->OpenStream(Files[0].Id, Stream).Failed());
    // Releasing yields a descriptor, or -1 where the file must stay behind the stream.
    const int Fd = Stream->ReleaseLocalFile();
    EXPECT_EQ(Fd >= 0, Case.Local) << Case.Name;
    char Buffer[20];
    if (Fd < 0) {
      EXPECT_GT(Stream->Read(Buffer, 5), 0) << Case.Name << ": the stream reads on";
      continue;
    }
    EXPECT_EQ(::read(Fd, Buffer, sizeof Buffer), 10) << Case.Name << ": from the file's start";
    EXPECT_EQ(QByteArray(Buffer, 10), "local data");
    ::close(Fd);
    EXPECT_EQ(Stream->Read(Buffer, sizeof Buffer), -1) << Case.Name << ": the stream has given it away";
    // A second release gives -1 because the descriptor was already handed over and closed by the
    // caller.
    EXPECT_EQ(Stream->ReleaseLocalFile(), -1) << Case.Name;
  }
}

// What a folder cannot have, it does not report: a power source and level
// come from device.ini only.
TEST(FolderDeviceProvider, AFolderReportsNoPower)
{
  const QTemporaryDir Dir;
  const QString Root = Dir.filePath(u"Phone"_s);
  MakeFolder(Root + u"/Internal"_s);
  auto Device = OpenDevice(Root);
  ASSERT_TRUE(Device);
  EXPECT_FALSE(Device->Properties().PowerSource.has_value());
  EXPECT_FALSE(Device->Properties().PowerLevel.has_value());
  // Zero values in device.ini are reported as present zeros, distinct from absent values.
  WriteFileBytes(Root + u"/device.ini"_s, "[Device]\nPowerSource=0\nPowerLevel=0\n");
  // Reopened so the provider reads the device.ini written just above.
  Device = OpenDevice(Root);
  ASSERT_TRUE(Device);
  EXPECT_EQ(Device->Properties().PowerSource, std::optional<std::uint32_t>(0));
  EXPECT_EQ(Device->Properties().PowerLevel, std::optional<std::uint32_t>(0));
}

} // namespace
