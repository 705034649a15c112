// The device classes over folder devices that each test makes: a folder per
// device, its subfolders as storages, and a device.ini for what a file
// system cannot show (other object names, listing and read errors, reported
// sizes and times, extra children and parents for duplicates and cycles).

#include "device/core/PortableDeviceUtils.h"

#include "common/TextEncoding.h"

#include "common/PathUtils.h"
#include "engine/FileErrors.h"
#include "engine/GZipThread.h"
#include "tests/device/core/DeviceTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

namespace {

using namespace Qt::StringLiterals;

// A device folder below a temporary folder.
class TDeviceFolder
{
public:
  // FDir is declared before Root, so the temporary folder exists when Root is built from it.
  // Folder({}) then creates Root itself, so a device with no storages is still a folder.
  explicit TDeviceFolder(const QString& Name = u"Phone"_s) : Root(FDir.filePath(Name)) { Folder({}); }

  // ASSERT_TRUE in a void helper ends only this helper when it fails, not the calling test, which
  // goes on running.
  void Folder(const QString& Path) const { ASSERT_TRUE(QDir().mkpath(JoinPath(Root, Path))); }
  void File(const QString& Path, const QByteArray& Data = "data") const
  {
    // When ParentFolder gives back the path unchanged, Folder receives an empty path and only
    // makes Root. Otherwise the whole chain of parent folders is made before the file is written.
    Folder(ParentFolder(Path) == Path ? QString() : ParentFolder(Path));
    WriteFileBytes(JoinPath(Root, Path), Data);
  }
  // Each call writes device.ini anew. The properties test rewrites it between managers and expects
  // only the latest text to count.
  void Ini(const QByteArray& Text) const { WriteFileBytes(JoinPath(Root, u"device.ini"_s), Text); }
  // A path beside the device folder in the same temporary folder: removed with it, but not part of
  // the device.
  QString Outside(const QString& Name) const { return FDir.filePath(Name); }

private:
  // Removed with everything below it when the TDeviceFolder is destroyed.
  QTemporaryDir FDir;

public:
  const QString Root;
};

// A single folder provider over all the folders. With an empty list the manager lists no device,
// as the manager test checks.
TDeviceProviders FolderProviders(const QStringList& Folders)
{
  TDeviceProviders Providers;
  Providers.push_back(CreateFolderDeviceProvider(Folders));
  return Providers;
}

// A provider that only fails, as a USB stack without devices may.
class TFailingProvider : public TDeviceProvider
{
public:
  TDeviceError Enumerate(std::vector<TDeviceInfo>& Devices) override
  {
    // The device is listed even though the call fails, so a test can see both the device and the
    // reported error.
    Devices = {{u"mtp.usb-1-4"_s, u"Busy phone"_s, {}, {}}};
    return FEnumerateError;
  }
  TDeviceError Open(const QString&, std::unique_ptr<TDeviceConnection>&) override
  {
    // Every open fails with EBUSY. The manager test expects this to surface as an EDeviceError
    // whose message carries the call name and this text.
    return {EBUSY, u"LIBMTP_Open_Raw_Device_Uncached"_s, u"device in use by the file manager"_s};
  }
  // The error every Enumerate returns. The manager test expects it reported with the system text
  // for EIO, Input/output error.
  TDeviceError FEnumerateError = {EIO, u"LIBMTP_Detect_Raw_Devices"_s, {}};
};

// Counts the connections of a folder provider that are alive.
class TCountingProvider : public TDeviceProvider
{
public:
  // Alive is held by reference and shared with every wrapped connection, so the counter must
  // outlive the provider and every connection it hands out.
  TCountingProvider(QStringList Folders, int& Alive)
      : FInner(CreateFolderDeviceProvider(Folders)), FAlive(Alive)
  {
  }

  // Listing passes straight through; only opened connections are wrapped.
  TDeviceError Enumerate(std::vector<TDeviceInfo>& Devices) override { return FInner->Enumerate(Devices); }
  TDeviceError Open(const QString& Id, std::unique_ptr<TDeviceConnection>& Connection) override
  {
    std::unique_ptr<TDeviceConnection> Inner;
    const TDeviceError Error = FInner->Open(Id, Inner);
    // On failure Connection is left untouched and nothing is counted, so Alive counts only
    // connections that really opened.
    if (!Error.Failed())
      Connection = std::make_unique<TCounted>(std::move(Inner), FAlive);
    return Error;
  }

private:
  // Adds one to the shared counter while it lives and forwards every call to the folder connection
  // it owns.
  class TCounted : public TDeviceConnection
  {
  public:
    TCounted(std::unique_ptr<TDeviceConnection> Inner, int& Alive) : FInner(std::move(Inner)), FAlive(Alive)
    {
      ++FAlive;
    }
    // The count drops when the manager destroys the connection, which is how the tests see a
    // device closed.
    ~TCounted() override { --FAlive; }
    TDeviceProperties Properties() override { return FInner->Properties(); }
    TDeviceError Storages(std::vector<TDeviceObjectInfo>& Objects) override
    {
      return FInner->Storages(Objects);
    }
    TDeviceError Children(const QString& Id, std::vector<TDeviceObjectInfo>& Objects) override
    {
      return FInner->Children(Id, Objects);
    }
    TDeviceError Stat(const QString& Id, TDeviceObjectStat& Stat) override { return FInner->Stat(Id, Stat); }
    TDeviceError OpenStream(const QString& Id, std::unique_ptr<TDeviceStream>& Stream) override
    {
      return FInner->OpenStream(Id, Stream);
    }

  private:
    std::unique_ptr<TDeviceConnection> FInner;
    int& FAlive;
  };

  std::unique_ptr<TDeviceProvider> FInner;
  int& FAlive;
};

// The phone most tests read:
//   Card/Broken (cannot be listed), Card/Empty,
//   Internal/DCIM/Camera/{IMG_0001.JPG, clip.mp4}, Internal/Music/song.mp3,
//   Internal/notes.txt
void MakePhone(const TDeviceFolder& Phone)
{
  // hidden.txt is there on disk but never read. The ListError in device.ini makes Card/Broken fail
  // to list, so the folder has no children and lands in the error list.
  Phone.File(u"Card/Broken/hidden.txt"_s);
  Phone.Folder(u"Card/Empty"_s);
  Phone.File(u"Internal/DCIM/Camera/IMG_0001.JPG"_s, "jpeg data");
  Phone.File(u"Internal/DCIM/Camera/clip.mp4"_s);
  Phone.File(u"Internal/Music/song.mp3"_s);
  Phone.File(u"Internal/notes.txt"_s, "notes");
  // The Device section gives the device properties; PowerSource 1 and DeviceType 3 read back as
  // External and Phone. A section named by a relative path sets values for that object, here errno
  // 5 for the listing of Card/Broken.
  Phone.Ini("[Device]\n"
            "FriendlyName=Test Phone\nManufacturer=Keldra Labs\nDescription=A phone made of folders\n"
            "Firmware=1.2.3\nModel=TP-1\nProtocol=MTP: 1.00\nSerialNumber=SN123\n"
            "PowerSource=1\nPowerLevel=80\nDeviceType=3\n"
            "[Card/Broken]\nListError=5\n");
}

// The device of Folder, opened and read.
struct TOpenedDevice
{
  // Refresh runs only when device 0 exists. Read keeps its result, which is true only for a read
  // with no error objects, so tests over MakePhone check Device instead of Read.
  explicit TOpenedDevice(const QString& Folder) : Manager(FolderProviders({Folder}))
  {
    Device = Manager.GetDevice(0);
    if (Device)
      Read = Device->Content().Refresh();
  }
  // Dereferences Device unchecked, so callers must first make sure the device was found.
  TPortableDeviceContent& Content() const { return Device->Content(); }
  TPortableDeviceObject* At(const QString& Path) const { return Content().GetObjectByPath(Path); }

  TPortableDeviceManager Manager;
  TPortableDevice* Device = nullptr;
  bool Read = false;
};

// Reads until Read gives 0 or less: 0 is the end of the data and a negative value an error, which
// the EXPECT_EQ reports. fromLatin1 turns each byte into one character, so the bytes compare as
// they were.
QString ReadAll(TByteSource& Source)
{
  QByteArray Data;
  char Buffer[333];
  std::int64_t Got;
  while ((Got = Source.Read(Buffer, sizeof Buffer)) > 0)
    Data.append(Buffer, Got);
  EXPECT_EQ(Got, 0);
  return QString::fromLatin1(Data);
}

TEST(PortableDeviceContent, ReadsTheTreeDepthFirstAndGoesOnPastAFolderThatFails)
{
  const TDeviceFolder Phone;
  MakePhone(Phone);
  TPortableDeviceManager Manager(FolderProviders({Phone.Root}));
  TPortableDevice* Device = Manager.GetDevice(0);
  ASSERT_TRUE(Device);
  TPortableDeviceContent& Content = Device->Content();
  // The manager opens the device, but its tree stays empty until Refresh.
  EXPECT_EQ(Content.ObjectCount(), 0) << "nothing is read before Refresh";

  QStringList Seen;
  QList<int> EarlyChildCounts;
  // Refresh returns false here because Card/Broken fails to list. The callback gets each object's
  // index and id at the moment it joins the list.
  EXPECT_FALSE(Content.Refresh([&](int Index, const QString& Id) {
    Seen += QString::number(Index) + u' ' + Id;
    // The device object's ParentIndex is -1 and Objects(-1) is nullptr, so the first call adds
    // nothing. Later calls read the parent's ChildCount in the middle of the read.
    if (const TPortableDeviceObject* Parent = Content.Objects(Content.Objects(Index)->ParentIndex()))
      EarlyChildCounts += Parent->ChildCount();
  }));

  // Depth first, each folder's children in name order. Card (1) and its two folders come before
  // Internal (4), and Camera's two files at 7 and 8 come before Music at 9. Paths leave out the
  // device name and join names with backslashes; ParentIndex points into this same table.
  const struct
  {
    const char* Path;
    TObjectType Type;
    int Level;
    int ParentIndex;
    int ChildCount;
  } Expected[] = {
      {"Test Phone", otDevice, 0, -1, 2},
      {"Card", otRoot, 1, 0, 2},
      {"Card\\Broken", otFolder, 2, 1, 0},
      {"Card\\Empty", otFolder, 2, 1, 0},
      {"Internal", otRoot, 1, 0, 3},
      {"Internal\\DCIM", otFolder, 2, 4, 1},
      {"Internal\\DCIM\\Camera", otFolder, 3, 5, 2},
      {"Internal\\DCIM\\Camera\\IMG_0001.JPG", otFile, 4, 6, 0},
      {"Internal\\DCIM\\Camera\\clip.mp4", otFile, 4, 6, 0},
      {"Internal\\Music", otFolder, 2, 4, 1},
      {"Internal\\Music\\song.mp3", otFile, 3, 9, 0},
      {"Internal\\notes.txt", otFile, 2, 4, 0},
  };
  ASSERT_EQ(Content.ObjectCount(), int(std::size(Expected)));
  QStringList Reported;
  for (int I = 0; I < Content.ObjectCount(); ++I) {
    const TPortableDeviceObject* Object = Content.Objects(I);
    const auto& E = Expected[I];
    EXPECT_EQ(Object->Path(), QString::fromUtf8(E.Path)) << I;
    EXPECT_EQ(Object->Index(), I);
    EXPECT_EQ(Object->ObjectType(), E.Type) << E.Path;
    EXPECT_EQ(Object->Level(), E.Level) << E.Path;
    EXPECT_EQ(Object->ParentIndex(), E.ParentIndex) << E.Path;
    EXPECT_EQ(Object->ChildCount(), E.ChildCount) << E.Path << ": also when read during Refresh";
    EXPECT_EQ(Content.GetObjectByID(Object->ObjectID()), Object);
    // An id given in upper case finds the same object.
    EXPECT_EQ(Content.GetObjectByID(Object->ObjectID().toUpper()), Object) << "ids match ignoring case";
    Reported += QString::number(I) + u' ' + Object->ObjectID();
  }
  // Seen and Reported match only if the callback ran once per object, in list order, with the
  // final index.
  EXPECT_EQ(Seen, Reported) << "the callback sees every object as it joins the list";
  EXPECT_FALSE(EarlyChildCounts.isEmpty());

  // The one folder that cannot be listed is an object without children, with
  // its id and errno in the error list.
  ASSERT_EQ(Content.ErrorObjects().Count(), 1);
  // Index 2 is Card\Broken, and its code 5 is the ListError from device.ini.
  EXPECT_EQ(Content.ErrorObjects().ObjectId(0), Content.Objects(2)->ObjectID());
  EXPECT_EQ(Content.ErrorObjects().GetErrorCode(0), 5);

  EXPECT_EQ(Content.DeviceObject(), Content.Objects(0));
  EXPECT_EQ(Content.RootCount(), 2);
  // Folders exclude the device and the storages: Broken, Empty, DCIM, Camera and Music make 5.
  EXPECT_EQ(Content.FolderCount(), 5);
  EXPECT_EQ(Content.RootObjects(1), Content.Objects(4));
  EXPECT_EQ(Content.RootObjects(2), nullptr);
  EXPECT_EQ(Content.Objects(-1), nullptr);
  EXPECT_EQ(Content.Objects(12), nullptr);
  // FindNextObject searches from Index inclusive and writes the found index back, so starting at 8
  // finds clip.mp4 itself.
  int Index = 8;
  EXPECT_EQ(Content.FindNextObject(otFile, Index), Content.Objects(8));
  EXPECT_EQ(Index, 8);
  // 9 is the Music folder, so the next file is song.mp3 at 10.
  Index = 9;
  EXPECT_EQ(Content.FindNextObject(otFile, Index), Content.Objects(10));
  EXPECT_EQ(Index, 10);
  // The two roots are at 1 and 4, both before 5. With no match, Index is left at ObjectCount, 12.
  Index = 5;
  EXPECT_EQ(Content.FindNextObject(otRoot, Index), nullptr);
  EXPECT_EQ(Index, 12);
  // Camera is object 6. Its child 1 is clip.mp4 at 8, and child 2 lies past its two children.
  EXPECT_EQ(Content.Objects(6)->Children(1), Content.Objects(8));
  EXPECT_EQ(Content.Objects(6)->Children(2), nullptr);

  // A second Refresh builds the same list again.
  EXPECT_FALSE(Content.Refresh());
  EXPECT_EQ(Content.ObjectCount(), 12);
  EXPECT_EQ(Content.ErrorObjects().Count(), 1);
}

TEST(PortableDeviceContent, FindsObjectsByPathIgnoringCase)
{
  const TDeviceFolder Phone;
  MakePhone(Phone);
  const TOpenedDevice Opened(Phone.Root);
  ASSERT_TRUE(Opened.Device);
  // Lookup ignores case and a leading or trailing backslash. The device name, a drive letter, a
  // trailing colon and the empty path find nothing, nor does a child of the folder that could not
  // be listed.
  const struct
  {
    const char* Path;
    const char* Found; // its own path; none when null
  } Cases[] = {
      {"Internal", "Internal"},
      {"internal\\dcim\\CAMERA", "Internal\\DCIM\\Camera"},
      {"INTERNAL\\DCIM\\Camera\\img_0001.jpg", "Internal\\DCIM\\Camera\\IMG_0001.JPG"},
      {"Internal\\", "Internal"},
      {"Card\\Broken", "Card\\Broken"},
      {"Card\\Broken\\hidden.txt", nullptr},
      {"Internal\\Nope", nullptr},
      {"Nope", nullptr},
      {"Test Phone", nullptr},
      {"\\Internal", "Internal"},
      {"Internal\\DCIM:", nullptr},
      {"C:\\Internal", nullptr},
      {"", nullptr},
  };
  for (const auto& Case : Cases) {
    const TPortableDeviceObject* Object = Opened.At(QString::fromUtf8(Case.Path));
    EXPECT_EQ(Object ? Object->Path() : u"none"_s, Case.Found ? QString::fromUtf8(Case.Found) : u"none"_s)
        << Case.Path;
    // GetObjectIndexByPath agrees with GetObjectByPath, giving -1 where no object is found.
    EXPECT_EQ(Opened.Content().GetObjectIndexByPath(QString::fromUtf8(Case.Path)),
              Object ? Object->Index() : -1);
  }
}

// A task file keeps a folder's names in one line that reads back as the same
// names: as they always were where that holds, escaped otherwise.
TEST(DevicePaths, EveryNameReadsBackFromItsLine)
{
  // Plain names joined by backslashes are kept where every name reads back. Otherwise the line
  // starts with a backslash and every name is escaped as %XX: backslash %5C, '%' %25, a trailing
  // space %20, and tab, newline and carriage return. A leading or inner space stays as it is, yet
  // a leading space still selects the escaped form.
  const struct
  {
    QStringList Names;
    QString Line;
  } Cases[] = {
      {{u"Internal storage"_s, u"DCIM"_s}, u"Internal storage\\DCIM"_s},
      {{u"SD card"_s, u"Älbum: Straße"_s, u"100% 😀"_s}, u"SD card\\Älbum: Straße\\100% 😀"_s},
      {{u"SD"_s, u"we\\ird"_s}, u"\\SD\\we%5Cird"_s},
      {{u"SD"_s, u"100%"_s, u"x\\y"_s}, u"\\SD\\100%25\\x%5Cy"_s},
      {{u"SD"_s, u"edge "_s}, u"\\SD\\edge%20"_s},
      {{u" lead"_s, u"mid dle"_s}, u"\\ lead\\mid dle"_s},
      {{u"SD"_s, u"t\tab"_s, u"a\nb\r"_s}, u"\\SD\\t%09ab\\a%0Ab%0D"_s},
      {{u"SD"_s, DecodeFileName("caf\xE9")}, u"\\SD\\caf%E9"_s},
  };
  // Both directions are checked for every case. The last name, from DecodeFileName over the bytes
  // caf\xE9, comes out with %E9 for its last byte.
  for (const auto& Case : Cases) {
    EXPECT_EQ(DevicePathOf(Case.Names), Case.Line) << Case.Line.toStdString();
    EXPECT_EQ(DevicePathNames(Case.Line), Case.Names) << Case.Line.toStdString();
  }
  // A line that names nothing.
  for (const QString& Line : {QString(), u"\\"_s, u"SD\\\\x"_s, u"\\SD\\\\x"_s})
    EXPECT_EQ(DevicePathNames(Line), QStringList()) << Line.toStdString();
  // An empty name inside a line, in plain or escaped form, makes the whole line name nothing, as
  // do the empty line and a lone backslash. Only a trailing backslash on a plain line is dropped.
  EXPECT_EQ(DevicePathNames(u"SD\\x\\"_s), (QStringList{u"SD"_s, u"x"_s})) << "as it always was";
}

TEST(PortableDeviceObject, DisplayNamesFallBackInTheirOrder)
{
  const TDeviceFolder Phone;
  Phone.File(u"S/plain.txt"_s);
  Phone.File(u"S/renamed.txt"_s);
  Phone.File(u"S/object-only.txt"_s);
  Phone.File(u"S/nameless.txt"_s);
  Phone.Folder(u"S/folder"_s);
  Phone.Folder(u"S/unnamed"_s);
  // Display prefers OriginalName and falls back to the object Name. An empty value in a section
  // clears that name, and plain.txt, without a section, shows its file name.
  Phone.Ini("[S/renamed.txt]\nName=Object name\nOriginalName=original.txt\n"
            "[S/object-only.txt]\nOriginalName=\nName=Only the object name\n"
            "[S/nameless.txt]\nName=\nOriginalName=\n"
            "[S/folder]\nName=\nOriginalName=Folder original\n"
            "[S/unnamed]\nName=\nOriginalName=\n");
  const TOpenedDevice Opened(Phone.Root);
  ASSERT_TRUE(Opened.Device);
  const TPortableDeviceObject* Storage = Opened.At(u"S"_s);
  ASSERT_TRUE(Storage);
  const struct
  {
    const char* Child; // by original name, else by object name
    const char* Display;
  } Cases[] = {
      {"plain.txt", "plain.txt"},
      {"original.txt", "original.txt"},
      {"Only the object name", "Only the object name"},
      {"Folder original", "Folder original"},
  };
  for (const auto& Case : Cases) {
    const QString Name = QString::fromUtf8(Case.Child);
    // Each child is found by its original name where it has one, else by its object name, since
    // the object-only file has an empty OriginalName.
    const TPortableDeviceObject* Object = Storage->GetChildByOriginalName(Name);
    if (!Object)
      Object = Storage->GetChildByName(Name);
    ASSERT_TRUE(Object) << Case.Child;
    EXPECT_EQ(Object->DisplayName(), QString::fromUtf8(Case.Display));
  }
  // GetChildByName matches the object name ignoring case, and the object still displays its
  // original name.
  EXPECT_EQ(Storage->GetChildByName(u"OBJECT NAME"_s)->DisplayName(), u"original.txt"_s);
  // Without any name a file is "<id>.data" and a folder its id.
  int Index = 0;
  QStringList Unnamed;
  // Each FindNextObject call sets Index to the object found, so ++Index resumes after it. The ids
  // are not fixed, so the expected display names are reduced to the words file and folder.
  for (TPortableDeviceObject* O = Opened.Content().FindNextObject(otFile, Index); O;
       O = Opened.Content().FindNextObject(otFile, ++Index))
    if (O->ObjectName().isEmpty() && O->OriginalName().isEmpty())
      Unnamed += O->DisplayName() == O->ObjectID() + u".data"_s ? u"file"_s : O->DisplayName();
  Index = 0;
  for (TPortableDeviceObject* O = Opened.Content().FindNextObject(otFolder, Index); O;
       O = Opened.Content().FindNextObject(otFolder, ++Index))
    if (O->ObjectName().isEmpty() && O->OriginalName().isEmpty())
      Unnamed += O->DisplayName() == O->ObjectID() ? u"folder"_s : O->DisplayName();
  EXPECT_EQ(Unnamed, (QStringList{u"file"_s, u"folder"_s}));
}

TEST(PortableDeviceObject, DuplicateNamesFindTheFirstAndGetLocalNamesOfTheirOwnKind)
{
  const TDeviceFolder Phone;
  Phone.File(u"S/a.jpg"_s, "first");
  Phone.File(u"S/b.jpg"_s, "second");
  // b.jpg's object name repeats a.jpg, and its OriginalName differs from a.jpg only in case.
  Phone.Ini("[S/b.jpg]\nName=a.jpg\nOriginalName=A.JPG\n");
  const TOpenedDevice Opened(Phone.Root);
  ASSERT_TRUE(Opened.Device);
  const TPortableDeviceObject* Found = Opened.At(u"S\\a.jpg"_s);
  ASSERT_TRUE(Found);
  // The lookup ignores case, so both children match. It returns the first, a.jpg, at index 2 after
  // the device and S.
  EXPECT_EQ(Found->Index(), 2);
  // The path is built from b.jpg's OriginalName, so it reads S\A.JPG.
  EXPECT_EQ(Opened.Content().Objects(3)->Path(), u"S\\A.JPG"_s);
}

// A device object's name is one part of a path whatever it holds: its
// local name one component beneath the destination, its shown name one part
// of a path shown and logged with '/' between the names, as it is except
// where it would read as another path.
TEST(PortableDeviceObject, LocalAndShownPathsKeepEveryNameWhole)
{
  const TDeviceFolder Phone;
  Phone.File(u"Internal/up/file.txt"_s);
  Phone.File(u"Internal/slash.txt"_s);
  Phone.File(u"Internal/back\\slash.txt"_s);
  Phone.File(u"Internal/ctl\x01.txt"_s);
  Phone.File(u"Internal/dot.txt"_s);
  Phone.File(u"Internal/updir.txt"_s);
  Phone.File(u"Internal/drive.txt"_s);
  Phone.File(u"Internal/DCIM/100CAMERA/IMG_0001.JPG"_s);
  Phone.File(u"Internal/Music/Älbum: Straße/01.mp3"_s);
  // Names that look like paths. The device name holds a slash and the folder up is named ... The
  // original names hold slashes, a single dot, backslashes and a drive letter.
  Phone.Ini("[Device]\nFriendlyName=../Phone\n"
            "[Internal/up]\nName=..\n"
            "[Internal/up/file.txt]\nOriginalName=../../etc/passwd\n"
            "[Internal/slash.txt]\nOriginalName=/abs/name\n"
            "[Internal/dot.txt]\nOriginalName=.\n"
            "[Internal/updir.txt]\nOriginalName=..\\..\\win\n"
            "[Internal/drive.txt]\nOriginalName=C:\\x.txt\n");
  const TOpenedDevice Opened(Phone.Root);
  ASSERT_TRUE(Opened.Device);
  // A '/' in the device name becomes '_' in its local name.
  EXPECT_EQ(Opened.Device->LocalName(), u".._Phone"_s);
  // Local names escape a whole . or .. as %2E and %2E%2E and turn '/' and control characters into
  // '_'; backslashes and colons are kept. Shown paths keep every name as it is and join them with
  // '/', so /abs/name shows as Internal//abs/name.
  const struct
  {
    const char* Names; // the object names from the storage down, '/' between them
    const char* Local;
    const char* Shown;
  } Cases[] = {
      {"Internal", "Internal", "Internal"},
      {"Internal/..", "Internal/%2E%2E", "Internal/.."},
      {"Internal/../file.txt", "Internal/%2E%2E/.._.._etc_passwd", "Internal/../../../etc/passwd"},
      {"Internal/slash.txt", "Internal/_abs_name", "Internal//abs/name"},
      {"Internal/back\\slash.txt", "Internal/back\\slash.txt", "Internal/back\\slash.txt"},
      {"Internal/ctl\x01.txt", "Internal/ctl_.txt", "Internal/ctl\x01.txt"},
      {"Internal/dot.txt", "Internal/%2E", "Internal/."},
      {"Internal/updir.txt", "Internal/..\\..\\win", "Internal/..\\..\\win"},
      {"Internal/drive.txt", "Internal/C:\\x.txt", "Internal/C:\\x.txt"},
      {"Internal/DCIM/100CAMERA", "Internal/DCIM/100CAMERA", "Internal/DCIM/100CAMERA"},
      {"Internal/Music/Älbum: Straße", "Internal/Music/Älbum: Straße", "Internal/Music/Älbum: Straße"},
  };
  for (const auto& Case : Cases) {
    const TPortableDeviceObject* Object = nullptr;
    for (const QString& Name : QString::fromUtf8(Case.Names).split(u'/'))
      Object = !Object ? Opened.At(Name) : Object->GetChildByName(Name);
    ASSERT_TRUE(Object) << Case.Names;
    EXPECT_EQ(Object->LocalPath(), QString::fromUtf8(Case.Local)) << Case.Names;
    EXPECT_EQ(Object->ShownPath(), QString::fromUtf8(Case.Shown)) << Case.Names;
    // One component a level: nothing a file system would take for a move up
    // or a part of its own.
    const QStringList Parts = Object->LocalPath().split(u'/');
    // Level counts from the device at 0, so a storage at level 1 has a one-part local path and the
    // device name never appears in it.
    EXPECT_EQ(Parts.size(), Object->Level()) << Case.Names;
    for (const QString& Part : Parts)
      EXPECT_TRUE(!Part.isEmpty() && Part != u"."_s && Part != u".."_s) << Case.Names;
    // The path a task keeps finds the object again and shows the same.
    EXPECT_EQ(Opened.At(Object->Path()), Object) << Case.Names;
    EXPECT_EQ(ShownDevicePath(Object->Path()), Object->ShownPath()) << Case.Names;
  }
  // A plain device path names no name that holds a backslash: that one is
  // kept escaped.
  EXPECT_FALSE(Opened.At(u"Internal\\back\\slash.txt"_s));
  // The device object has an empty local path, so every other object's local path starts at its
  // storage.
  EXPECT_EQ(Opened.Content().DeviceObject()->LocalPath(), QString());
  // A task file's path, shown: "\\" parts one name each.
  EXPECT_EQ(ShownDevicePath(u"Internal storage\\DCIM\\Camera"_s), u"Internal storage/DCIM/Camera"_s);
  // Escaped parts are decoded: %5C to a backslash, %25 to '%' and %20 to a trailing space.
  EXPECT_EQ(ShownDevicePath(u"\\S\\we%5Cird\\100%25%20"_s), u"S/we\\ird/100% "_s);
}

TEST(PortableDeviceObject, NamesThatComeOutTheSameGetLocalNamesOfTheirOwn)
{
  const TDeviceFolder Phone;
  Phone.File(u"S/a.jpg"_s, "first");
  Phone.File(u"S/b.jpg"_s, "second");
  Phone.File(u"S/dots.txt"_s);
  Phone.Folder(u"S/up"_s);
  Phone.File(u"S/dotfile"_s);
  Phone.Folder(u"S/dotfolder"_s);
  // b.jpg's original name repeats a.jpg. dots.txt is literally named %2E%2E, the same text that
  // the escaped .. of up turns into. dotfile and dotfolder are both named '.'.
  Phone.Ini("[S/b.jpg]\nOriginalName=a.jpg\n"
            "[S/dots.txt]\nOriginalName=%2E%2E\n"
            "[S/up]\nName=..\n"
            "[S/dotfile]\nOriginalName=.\n"
            "[S/dotfolder]\nName=.\n");
  const TOpenedDevice Opened(Phone.Root);
  ASSERT_TRUE(Opened.Read);
  const TPortableDeviceObject* Storage = Opened.At(u"S"_s);
  QStringList Names;
  // Local names are given in the device's order, and a name already taken gets ' (2)' before its
  // extension. Collisions are tested after escaping, so up, listed after dots.txt, becomes %2E%2E
  // (2).
  for (int I = 0; I < Storage->ChildCount(); ++I)
    Names += Storage->Children(I)->LocalName();
  // In the device's order: a.jpg, b.jpg (named a.jpg), dotfile ("."),
  // dotfolder ("."), dots.txt ("%2E%2E"), up ("..").
  EXPECT_EQ(Names,
            (QStringList{u"a.jpg"_s, u"a (2).jpg"_s, u"%2E"_s, u"%2E (2)"_s, u"%2E%2E"_s, u"%2E%2E (2)"_s}));
  // The suffix is part of the local path as well.
  EXPECT_EQ(Storage->Children(5)->LocalPath(), u"S/%2E%2E (2)"_s);
}

TEST(PortableDeviceObject, ASizeThatCannotBeTrueIsUnknown)
{
  const TDeviceFolder Phone;
  const struct
  {
    const char* Name;
    const char* Size; // as the device reports it; empty: the real size
    std::int64_t Expected;
  } Cases[] = {
      {"real", "", 10},
      {"negative", "-1", TPortableDeviceObject::UnknownSize},
      {"beyond the storage", "1000000000000", TPortableDeviceObject::UnknownSize},
      {"largest", "9223372036854775807", TPortableDeviceObject::UnknownSize},
      {"larger than the data", "12", 12},
  };
  // The storage's Capacity of 100,000,000,000 bytes bounds a size. 1,000,000,000,000 and the
  // largest int64 are beyond it and, like -1, become UnknownSize, while 12, above the real 10
  // bytes, is kept.
  QByteArray Ini = "[S]\nCapacity=100000000000\n";
  for (const auto& Case : Cases) {
    Phone.File(u"S/"_s + QString::fromLatin1(Case.Name), "0123456789");
    // An empty Size string writes no section, so that file reports its real size.
    if (*Case.Size)
      Ini += "[S/" + QByteArray(Case.Name) + "]\nSize=" + Case.Size + "\n";
  }
  Phone.Ini(Ini);
  const TOpenedDevice Opened(Phone.Root);
  ASSERT_TRUE(Opened.Read);
  const QTemporaryDir Out;
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TPortableDeviceObject* Object = Opened.At(u"S\\"_s + QString::fromLatin1(Case.Name));
    ASSERT_TRUE(Object);
    EXPECT_EQ(Object->Size(), Case.Expected);
    // A file of unknown size is copied whole; one that ends before its size
    // fails and leaves nothing behind.
    TFileData Data;
    // true asks for the stream as well; GetFileData returns 0 on success.
    ASSERT_EQ(Object->GetFileData(Data, true), 0);
    EXPECT_EQ(Data.FileSize, Case.Expected);
    const QString Dest = Out.filePath(QString::fromLatin1(Case.Name));
    TWinCopyThread Thread(Data, TDestEntry(Dest), nullptr,
                          TCopyOptions(1u << coOverwrite | 1u << coTimeStamp));
    Thread.Start();
    Thread.WaitFor();
    // Only the file that reports 12 bytes runs out before its size. That copy fails with a read
    // error and leaves no destination file.
    const bool Short = Case.Expected > 10;
    EXPECT_EQ(Thread.ErrorCode(), Short ? coCopy | ckError | ceReadFile : 0);
    EXPECT_EQ(QFile::exists(Dest), !Short);
  }
}

TEST(PortableDeviceContent, LoopGuardsEndEveryRead)
{
  // A folder that lists its own storage: the storage is not read again.
  {
    const TDeviceFolder Phone;
    Phone.File(u"S/a/b.txt"_s);
    // Children lists S, the storage itself, under S/a together with b.txt. The storage is not
    // added again, so the list is device, S, a and b.txt, and S\a gets ELOOP.
    Phone.Ini("[S/a]\nChildren=S, S/a/b.txt\n");
    const TOpenedDevice Opened(Phone.Root);
    ASSERT_TRUE(Opened.Device);
    EXPECT_FALSE(Opened.Read);
    EXPECT_EQ(Opened.Content().ObjectCount(), 4);
    ASSERT_EQ(Opened.Content().ErrorObjects().Count(), 1);
    EXPECT_EQ(Opened.Content().ErrorObjects().ObjectId(0), Opened.At(u"S\\a"_s)->ObjectID());
    EXPECT_EQ(Opened.Content().ErrorObjects().GetErrorCode(0), ELOOP);
  }
  // Parents that name each other: the path walk stops where it meets one again.
  {
    const TDeviceFolder Phone;
    Phone.File(u"S/a/b/c.txt"_s);
    // a's parent is c.txt and c.txt's parent is a. Walking the Parent links from c.txt gives a,
    // then c.txt again, where the walk stops, so the path is a\c.txt without S or b.
    Phone.Ini("[S/a]\nParent=S/a/b/c.txt\n[S/a/b/c.txt]\nParent=S/a\n");
    const TOpenedDevice Opened(Phone.Root);
    ASSERT_TRUE(Opened.Read);
    const TPortableDeviceObject* File = Opened.Content().Objects(4);
    ASSERT_TRUE(File);
    EXPECT_EQ(File->Path(), u"a\\c.txt"_s);
    EXPECT_EQ(File->LocalPath(), u"S/a/b/c.txt"_s) << "local paths follow the tree";
  }
  // A parent that is not in the list ends the path there.
  {
    const TDeviceFolder Phone;
    Phone.File(u"S/a/b.txt"_s);
    // A Parent naming an object that is not listed ends the path at b.txt itself.
    Phone.Ini("[S/a/b.txt]\nParent=S/gone\n");
    const TOpenedDevice Opened(Phone.Root);
    ASSERT_TRUE(Opened.Read);
    EXPECT_EQ(Opened.Content().Objects(3)->Path(), u"b.txt"_s);
  }
  // A chain of 1,000 folders is read to the depth limit.
  {
    const TDeviceFolder Phone;
    // A chain Deep/d/d/... of 1,001 folders on disk.
    Phone.Folder(u"Deep/"_s + QStringList(QList<QString>(1000, u"d"_s)).join(u'/'));
    const TOpenedDevice Opened(Phone.Root);
    ASSERT_TRUE(Opened.Device);
    EXPECT_FALSE(Opened.Read);
    const TPortableDeviceContent& Content = Opened.Content();
    // The device at level 0 plus one object for each level, from Deep at 1 up to DefaultMaxLevel.
    // The object at the limit is kept, but its children are not read, and it carries ELOOP.
    EXPECT_EQ(Content.ObjectCount(), TPortableDeviceContent::DefaultMaxLevel + 1);
    const TPortableDeviceObject* Last = Content.Objects(Content.ObjectCount() - 1);
    EXPECT_EQ(Last->Level(), TPortableDeviceContent::DefaultMaxLevel);
    ASSERT_EQ(Content.ErrorObjects().Count(), 1);
    EXPECT_EQ(Content.ErrorObjects().ObjectId(0), Last->ObjectID());
    EXPECT_EQ(Content.ErrorObjects().GetErrorCode(0), ELOOP);
    // DefaultMaxLevel parts in the local path make DefaultMaxLevel-1 slashes.
    EXPECT_EQ(Last->LocalPath().count(u'/'), TPortableDeviceContent::DefaultMaxLevel - 1);
  }
  // The object limit stops the whole read.
  {
    const TDeviceFolder Phone;
    for (const QString& Name : {u"A/1"_s, u"A/2"_s, u"A/3"_s, u"B/4"_s, u"B/5"_s})
      Phone.File(Name);
    TPortableDeviceManager Manager(FolderProviders({Phone.Root}));
    TPortableDeviceContent& Content = Manager.GetDevice(0)->Content();
    // At most 4 objects: device, A, A/1 and A/2. The limit is hit while listing A, so A, at index
    // 1, carries EOVERFLOW, and no more objects are added.
    Content.SetLimits(TPortableDeviceContent::DefaultMaxLevel, 4);
    EXPECT_FALSE(Content.Refresh());
    EXPECT_EQ(Content.ObjectCount(), 4);
    ASSERT_EQ(Content.ErrorObjects().Count(), 1);
    EXPECT_EQ(Content.ErrorObjects().ObjectId(0), Content.Objects(1)->ObjectID());
    EXPECT_EQ(Content.ErrorObjects().GetErrorCode(0), EOVERFLOW);
  }
}

TEST(PortableDeviceObject, FileDataCarriesTheLocalNameSizeTimesAndStream)
{
  const TDeviceFolder Phone;
  Phone.File(u"S/dated.jpg"_s, "0123456789");
  Phone.File(u"S/undated.txt"_s, "x");
  Phone.File(u"S/named"_s, "y");
  Phone.Folder(u"S/folder"_s);
  Phone.Ini("[S/dated.jpg]\nModified=2024-03-10T23:59:00Z\nOriginalName=a/b.jpg\n"
            "[S/undated.txt]\nModified=none\n");
  const TOpenedDevice Opened(Phone.Root);
  ASSERT_TRUE(Opened.Read);

  // S's children come in name order, so index 2, after the device and S, is dated.jpg.
  const TPortableDeviceObject* Dated = Opened.Content().Objects(2);
  TFileData Data;
  ASSERT_EQ(Dated->GetFileData(Data, true), 0);
  // The local name comes from OriginalName a/b.jpg, with '/' turned into '_'.
  EXPECT_EQ(Data.FileName, u"a_b.jpg"_s);
  EXPECT_TRUE(Data.FullPath.isEmpty());
  EXPECT_EQ(Data.FileSize, 10);
  EXPECT_EQ(Data.FileAttr, faArchive);
  // The Unix seconds 1710115140 plus 11644473600, times 10^7, in the 100-nanosecond units these
  // file times use.
  const TFileTime March10 = 133545887400000000; // 2024-03-10 23:59:00 UTC
  EXPECT_TRUE(Data.TimeStamps.Valid);
  EXPECT_EQ(Data.TimeStamps.LastWriteTime, March10);
  // With only a modification time given, the access time gets the same value.
  EXPECT_EQ(Data.TimeStamps.LastAccessTime, March10);
  EXPECT_EQ(Dated->LastWriteTime(), March10);
  ASSERT_TRUE(Data.StreamData.FileStream);
  EXPECT_GT(Data.StreamData.BufferSize, 0u);
  EXPECT_EQ(ReadAll(*Data.StreamData.FileStream), u"0123456789"_s);

  // A file without a date has none: "now" would make it newer than every
  // copy and copy it again on every run.
  const TPortableDeviceObject* Undated = Opened.At(u"S\\undated.txt"_s);
  // Modified=none leaves the object without a date, so it reports the zero file time.
  EXPECT_EQ(Undated->LastWriteTime(), ZeroFileTime());
  // false asks for no stream, so FileStream stays empty.
  ASSERT_EQ(Undated->GetFileData(Data, false), 0);
  EXPECT_EQ(Data.TimeStamps.LastWriteTime, ZeroFileTime());
  EXPECT_FALSE(Data.StreamData.FileStream);

  ASSERT_EQ(Opened.At(u"S\\folder"_s)->GetFileData(Data, true), 0);
  // A folder gets faDirectory and no stream, even when a stream is asked for.
  EXPECT_EQ(Data.FileAttr, faDirectory);
  EXPECT_FALSE(Data.StreamData.FileStream);

  // Size and times are read anew at each request.
  WriteFileBytes(Phone.Root + u"/S/named"_s, "grown");
  // The file was rewritten after the read, and Size gives the new 5 bytes, not the 1 seen by
  // Refresh.
  EXPECT_EQ(Opened.At(u"S\\named"_s)->Size(), 5);
  ASSERT_TRUE(QFile::remove(Phone.Root + u"/S/named"_s));
  // Once the file is gone, its size reads as 0 and GetFileData fails with ENOENT and gives no
  // stream.
  EXPECT_EQ(Opened.At(u"S\\named"_s)->Size(), 0);
  EXPECT_EQ(Opened.At(u"S\\named"_s)->GetFileData(Data, true), ENOENT);
  EXPECT_FALSE(Data.StreamData.FileStream);
}

TEST(PortableDeviceObject, AReadErrorEndsACopyAndLeavesNoFileBehind)
{
  const TDeviceFolder Phone;
  const QByteArray Payload(300000, 'p');
  Phone.File(u"S/bad.bin"_s, Payload);
  Phone.File(u"S/good.bin"_s, Payload);
  // ReadError=100000 makes reading bad.bin fail; good.bin has the same bytes without it.
  Phone.Ini("[S/bad.bin]\nReadError=100000\n");
  const TOpenedDevice Opened(Phone.Root);
  ASSERT_TRUE(Opened.Read);
  const TPortableDeviceObject* Bad = Opened.At(u"S\\bad.bin"_s);
  const TPortableDeviceObject* Good = Opened.At(u"S\\good.bin"_s);
  const QTemporaryDir Out;

  // Through a copy thread, as the backup hands device files over.
  TFileData Data;
  ASSERT_EQ(Bad->GetFileData(Data, true), 0);
  TWinCopyThread Thread(Data, TDestEntry(Out.filePath(u"bad.bin"_s)), nullptr,
                        TCopyOptions(1u << coOverwrite | 1u << coTimeStamp));
  Thread.Start();
  Thread.WaitFor();
  // The copy thread reports a read error, and its system message is the text for EIO.
  EXPECT_EQ(Thread.ErrorCode(), coCopy | ckError | ceReadFile);
  EXPECT_TRUE(Thread.SysErrorMsg().contains(u"Input/output error"_s)) << Thread.SysErrorMsg().toStdString();
  // Neither a partial file nor a temporary file is left in Out.
  EXPECT_TRUE(Entries(Out.path()).isEmpty());

  ASSERT_EQ(Good->GetFileData(Data, true), 0);
  TWinCopyThread GoodThread(Data, TDestEntry(Out.filePath(u"good.bin"_s)), nullptr,
                            TCopyOptions(1u << coOverwrite));
  GoodThread.Start();
  GoodThread.WaitFor();
  EXPECT_EQ(GoodThread.ErrorCode(), 0);
  EXPECT_EQ(ReadFileBytes(Out.filePath(u"good.bin"_s)), Payload);

  // A file the failed copy would have replaced stays as it was.
  WriteFileBytes(Out.filePath(u"kept.bin"_s), "old");
  // The same failing read against an existing file: overwrite is allowed, yet kept.bin keeps its
  // old bytes.
  ASSERT_EQ(Bad->GetFileData(Data, true), 0);
  TWinCopyThread KeptThread(Data, TDestEntry(Out.filePath(u"kept.bin"_s)), nullptr,
                            TCopyOptions(1u << coOverwrite));
  KeptThread.Start();
  KeptThread.WaitFor();
  EXPECT_EQ(KeptThread.ErrorCode(), coCopy | ckError | ceReadFile);
  EXPECT_EQ(ReadFileBytes(Out.filePath(u"kept.bin"_s)), "old");
  EXPECT_EQ(Entries(Out.path()), (QStringList{u"good.bin"_s, u"kept.bin"_s}));

  // A storage has no data to stream.
  TFileStreamData Storage;
  // A storage gives EISDIR and no stream.
  EXPECT_EQ(Opened.At(u"S"_s)->GetFileStream(Storage), EISDIR);
  EXPECT_FALSE(Storage.FileStream);
}

// A file copied straight into a file of the computer goes through the
// suite's temporary file: a copy that fails (a read error, a file that ends
// before its size) leaves the file it would have replaced as it was, and no
// temporary behind.
TEST(PortableDeviceObject, CopyToFileReplacesOnlyWithTheWholeFile)
{
  const TDeviceFolder Phone;
  const QByteArray Payload(300000, 'p');
  Phone.File(u"S/good.bin"_s, Payload);
  Phone.File(u"S/bad.bin"_s, Payload);
  Phone.File(u"S/short.bin"_s, "12345");
  // short.bin reports 10 bytes but holds 5, so its copy fails with ENODATA instead of being taken
  // as whole.
  Phone.Ini("[S/bad.bin]\nReadError=100000\n[S/short.bin]\nSize=10\n");
  const TOpenedDevice Opened(Phone.Root);
  ASSERT_TRUE(Opened.Read);
  const QTemporaryDir Out;
  const QString Target = Out.filePath(u"kept.bin"_s);
  const struct
  {
    QString Object;
    int Result;
    QByteArray After;
  } Cases[] = {
      {u"S\\good.bin"_s, 0, Payload},
      {u"S\\bad.bin"_s, EIO, "old"},
      {u"S\\short.bin"_s, ENODATA, "old"},
  };
  for (const auto& Case : Cases) {
    // The target is reset to old before each case, so each case checks only its own copy.
    WriteFileBytes(Target, "old");
    EXPECT_EQ(Opened.At(Case.Object)->CopyToFile(Target), Case.Result) << Case.Object.toStdString();
    EXPECT_EQ(ReadFileBytes(Target), Case.After) << Case.Object.toStdString();
    // Only kept.bin is ever in Out: no temporary file outlives a copy, whether it failed or not.
    EXPECT_EQ(Entries(Out.path()), QStringList{u"kept.bin"_s}) << Case.Object.toStdString();
  }
  // A storage has no data to copy.
  try {
    // For a storage, CopyToFile throws an EDeviceError instead of returning a code, and writes
    // nothing.
    Opened.At(u"S"_s)->CopyToFile(Out.filePath(u"storage"_s));
    ADD_FAILURE() << "a storage has no data";
  } catch (const EDeviceError& E) {
    EXPECT_EQ(E.ErrorCode(), EISDIR);
  }
  EXPECT_EQ(Entries(Out.path()), QStringList{u"kept.bin"_s});
}

// Of a folder device's properties only the modification time may be
// changed, and only of an object that is still there.
TEST(PortableDeviceObject, OnlyTheModificationTimeCanBeWritten)
{
  const TDeviceFolder Phone;
  Phone.File(u"S/a.txt"_s, "a");
  Phone.File(u"S/gone.txt"_s, "b");
  const TOpenedDevice Opened(Phone.Root);
  ASSERT_TRUE(Opened.Read);
  // gone.txt is removed after the read, so its listed object no longer has a file behind it.
  ASSERT_TRUE(QFile::remove(Phone.Root + u"/S/gone.txt"_s));
  const struct
  {
    const char* Object;
    TObjectProperty Property;
    bool Writable;
  } Cases[] = {
      {"S\\a.txt", opLastWriteTime, true},   {"S\\a.txt", opCreationTime, false},
      {"S\\a.txt", opSize, false},           {"S", opLastWriteTime, true},
      {"S\\gone.txt", opLastWriteTime, false},
  };
  // Only opLastWriteTime is writable, for a storage too. It is refused for gone.txt, and creation
  // time and size are refused throughout.
  for (const auto& Case : Cases)
    EXPECT_EQ(Opened.At(QString::fromUtf8(Case.Object))->CanWriteProperty(Case.Property), Case.Writable)
        << Case.Object << " " << int(Case.Property);
}

TEST(PortableDeviceObject, ACancelEndsAStreamFromAnotherThread)
{
  const TDeviceFolder Phone;
  Phone.File(u"S/big.bin"_s, QByteArray(100000, 'b'));
  // Read as a device over USB reads it.
  Phone.Ini("[Device]\nStreamsOnly=1\n");
  const TOpenedDevice Opened(Phone.Root);
  ASSERT_TRUE(Opened.Read);
  TFileStreamData StreamData;
  // With StreamsOnly the data comes as a TDeviceFileStream, which the cast checks.
  ASSERT_EQ(Opened.At(u"S\\big.bin"_s)->GetFileStream(StreamData), 0);
  auto Stream = std::dynamic_pointer_cast<TDeviceFileStream>(StreamData.FileStream);
  ASSERT_TRUE(Stream);
  char Buffer[1000];
  ASSERT_EQ(Stream->Read(Buffer, sizeof Buffer), 1000);
  // The thread is joined at once, so Cancel has returned before the next Read. The call comes from
  // another thread, and no race is involved.
  std::jthread([&] { Stream->Cancel(); }).join();
  // After Cancel, Read returns -1 and Error gives ECANCELED.
  EXPECT_EQ(Stream->Read(Buffer, sizeof Buffer), -1);
  EXPECT_EQ(Stream->Error(), ECANCELED);
}

// A stream whose device names no buffer size.
class TZeroBufferStream : public TDeviceStream
{
public:
  // Reports no data and a buffer size of 0, the case TDeviceFileStream must not pass on.
  std::int64_t Read(void*, std::int64_t) override { return 0; }
  std::uint32_t BufferSize() const override { return 0; }
  void Cancel() override {}
};

TEST(PortableDeviceObject, AStreamIsNeverReadInPiecesOfNothing)
{
  const TDeviceFileStream Stream(std::make_unique<TZeroBufferStream>());
  // TDeviceFileStream replaces a buffer size of 0 with one above 0.
  EXPECT_GT(Stream.BufferSize(), 0u);
}

TEST(PortableDeviceObject, FormatsGiveExtensions)
{
  const TDeviceFolder Phone;
  for (const QString& Name :
       {u"S/notes.txt"_s, u"S/IMG.JPG"_s, u"S/clip.mp4"_s, u"S/data.xyz"_s, u"S/plain"_s})
    Phone.File(Name);
  const TOpenedDevice Opened(Phone.Root);
  ASSERT_TRUE(Opened.Read);
  const struct
  {
    const char* Path;
    TObjectFormat Format;
    const char* WithExtension; // AddNameExtension("photo")
  } Cases[] = {
      {"S\\notes.txt", ofText, "photo.txt"}, {"S\\IMG.JPG", ofExif, "photo.jpg"},
      {"S\\clip.mp4", ofMp4, "photo.mp4"},   {"S\\data.xyz", ofUnknown, "photo"},
      {"S\\plain", ofUnknown, "photo"},      {"S", ofPropsOnly, "photo"},
  };
  // AddNameExtension adds the format's extension, in lower case, only to a name without one.
  // photo.png stays as it is for every format, and unknown formats and the storage add nothing.
  for (const auto& Case : Cases) {
    const TPortableDeviceObject* Object = Opened.At(QString::fromUtf8(Case.Path));
    ASSERT_TRUE(Object) << Case.Path;
    EXPECT_EQ(Object->ObjectFormat(), Case.Format) << Case.Path;
    EXPECT_EQ(Object->AddNameExtension(u"photo"_s), QString::fromUtf8(Case.WithExtension)) << Case.Path;
    EXPECT_EQ(Object->AddNameExtension(u"photo.png"_s), u"photo.png"_s) << Case.Path;
  }
}

TEST(PortableDevice, PropertiesComeFromTheDeviceAndTheirNamesFromTheTables)
{
  const TDeviceFolder Phone;
  MakePhone(Phone);
  {
    const TOpenedDevice Opened(Phone.Root);
    ASSERT_TRUE(Opened.Device);
    const TPortableDevice& D = *Opened.Device;
    EXPECT_EQ(D.DeviceName(), u"Test Phone"_s);
    EXPECT_EQ(D.Manufacturer(), u"Keldra Labs"_s);
    EXPECT_EQ(D.Description(), u"A phone made of folders"_s);
    EXPECT_EQ(D.Firmware(), u"1.2.3"_s);
    EXPECT_EQ(D.Model(), u"TP-1"_s);
    EXPECT_EQ(D.Protocol(), u"MTP: 1.00"_s);
    EXPECT_EQ(D.SerialNumber(), u"SN123"_s);
    EXPECT_EQ(D.PowerLevel(), 80u);
    EXPECT_EQ(D.PowerSourceAsString(), u"External"_s);
    EXPECT_EQ(D.PowerText(), u"External (80%)"_s);
    EXPECT_EQ(D.DeviceTypeAsString(), u"Phone"_s);
    EXPECT_EQ(Opened.Content().DeviceObject()->DisplayName(), u"Test Phone"_s);
  }
  // Names for DeviceType 0 to 6; 7 and 8 have none and give an empty string. The same Value also
  // tries PowerSource, where only 0 and 1 have names.
  const char* Types[] = {"Generic",        "Camera", "Media Player",
                         "Phone",          "Video",  "Personal Information Manager",
                         "Audio Recorder", "",       ""};
  for (std::uint32_t Value = 0; Value < std::size(Types); ++Value) {
    Phone.Ini("[Device]\nPowerSource=" + QByteArray::number(Value) +
              "\nDeviceType=" + QByteArray::number(Value) + "\n");
    // A new manager for each value, so the device.ini just written is the one read.
    TPortableDeviceManager Manager(FolderProviders({Phone.Root}));
    const TPortableDevice* D = Manager.GetDevice(0);
    EXPECT_EQ(D->DeviceTypeAsString(), QString::fromUtf8(Types[Value])) << Value;
    EXPECT_EQ(D->PowerSourceAsString(), Value == 0   ? u"Battery"_s
                                        : Value == 1 ? u"External"_s
                                                     : QString())
        << Value;
    // With no known source and no level, the power text is 'not reported'.
    EXPECT_EQ(D->PowerText(), Value == 0   ? u"Battery"_s
                              : Value == 1 ? u"External"_s
                                           : u"not reported"_s)
        << Value;
  }
  // A folder device says nothing of its power, and nothing is made up.
  Phone.Ini("[Device]\nPowerLevel=55\n");
  {
    TPortableDeviceManager Manager(FolderProviders({Phone.Root}));
    // A level alone is shown as its percentage, without a source.
    EXPECT_EQ(Manager.GetDevice(0)->PowerText(), u"55%"_s);
  }
  Phone.Ini("");
  TPortableDeviceManager Manager(FolderProviders({Phone.Root}));
  const TPortableDevice* D = Manager.GetDevice(0);
  EXPECT_EQ(D->PowerText(), u"not reported"_s);
  EXPECT_EQ(D->PowerSourceAsString(), QString());
  // With no DeviceType the device reads as Generic, the name of 0.
  EXPECT_EQ(D->DeviceTypeAsString(), u"Generic"_s);
}

TEST(PortableDeviceManager, OpensOneDeviceAtATimeByIndexNameOrId)
{
  const TDeviceFolder Phone(u"Phone"_s);
  MakePhone(Phone);
  const TDeviceFolder Camera(u"Camera"_s);
  Camera.File(u"Card/DCIM/a.jpg"_s);
  int Alive = 0;
  TDeviceProviders Providers;
  // Both devices come through the counting provider, so Alive shows how many connections the
  // manager holds open.
  Providers.push_back(std::make_unique<TCountingProvider>(QStringList{Phone.Root, Camera.Root}, Alive));
  TPortableDeviceManager Manager(std::move(Providers));
  // DeviceCount lists the two folders; no device is selected until one is asked for.
  ASSERT_EQ(Manager.DeviceCount(), 2u);
  EXPECT_EQ(Manager.DeviceList()[1].FriendlyName, u"Camera"_s);
  EXPECT_EQ(Manager.SelectedDevice(), nullptr);

  // Names match ignoring case, and this first open makes one live connection.
  TPortableDevice* First = Manager.GetDeviceByName(u"TEST PHONE"_s);
  ASSERT_TRUE(First);
  EXPECT_EQ(First->DeviceName(), u"Test Phone"_s);
  EXPECT_EQ(Alive, 1);
  TPortableDevice* Second = Manager.GetDeviceByID(Manager.DeviceList()[1].DeviceID.toUpper());
  ASSERT_TRUE(Second);
  EXPECT_EQ(Second->DeviceName(), u"Camera"_s);
  EXPECT_EQ(Manager.SelectedDevice(), Second);
  EXPECT_EQ(Alive, 1) << "opening the second device closed the first";

  Manager.Refresh();
  EXPECT_EQ(Manager.SelectedDevice(), Second) << "a new list keeps the open device";
  // The camera has no folder that fails, so its read returns true.
  EXPECT_TRUE(Second->Content().Refresh());

  // A name that is not found still closes the open device: nothing is selected and no connection
  // is left.
  EXPECT_EQ(Manager.GetDeviceByName(u"Nope"_s), nullptr);
  EXPECT_EQ(Manager.SelectedDevice(), nullptr);
  EXPECT_EQ(Alive, 0);
  EXPECT_EQ(Manager.GetDevice(2), nullptr);
  EXPECT_EQ(Manager.GetDevice(-1), nullptr);
  EXPECT_TRUE(Manager.Devices(1));

  // With no folders there is no device, and a name lookup returns nullptr rather than throwing.
  TPortableDeviceManager Empty(FolderProviders({}));
  EXPECT_EQ(Empty.DeviceCount(), 0u);
  EXPECT_EQ(Empty.GetDeviceByName(u"Test Phone"_s), nullptr);
}

TEST(PortableDeviceManager, AFailingProviderHidesNoOtherDevicesAndAFailedOpenRaises)
{
  const TDeviceFolder Phone;
  MakePhone(Phone);
  TDeviceProviders Providers;
  Providers.push_back(std::make_unique<TFailingProvider>());
  Providers.push_back(CreateFolderDeviceProvider(QStringList{Phone.Root}));
  TPortableDeviceManager Manager(std::move(Providers));
  // The failing provider's device is listed first, in the providers' order. Its error does not
  // stop the folder provider's device from being listed.
  ASSERT_EQ(Manager.DeviceCount(), 2u);
  EXPECT_EQ(Manager.DeviceList()[0].FriendlyName, u"Busy phone"_s);
  EXPECT_EQ(Manager.DeviceList()[1].FriendlyName, u"Test Phone"_s);
  // Each enumeration error becomes one line: the manager method, the failing call and the errno
  // text.
  EXPECT_EQ(Manager.EnumerationErrors(),
            QStringList{u"Error calling: TPortableDeviceManager.Refresh:LIBMTP_Detect_Raw_Devices : "
                        u"Input/output error"_s});

  // The folder device is opened first, so a device is selected before the failed open.
  ASSERT_TRUE(Manager.GetDevice(1));
  try {
    Manager.GetDeviceByName(u"Busy phone"_s);
    ADD_FAILURE() << "the device is held by another program";
  } catch (const EDeviceError& E) {
    EXPECT_EQ(E.ErrorCode(), EBUSY);
    // The message holds the call that failed, the provider's text and the errno in hexadecimal.
    EXPECT_EQ(E.Message(), u"Error calling: TPortableDevice.Create:LIBMTP_Open_Raw_Device_Uncached : "
                           u"device in use by the file manager (0x00000010)"_s);
  }
  // The failed open leaves no device selected, not even the folder device opened before it.
  EXPECT_EQ(Manager.SelectedDevice(), nullptr);
}

// The devices are listed once, when first asked for; a device looked for by
// its name is looked for among the folder devices first, and the devices
// over USB are listed only where no folder device bears the name.
TEST(PortableDeviceManager, ListsOnceAndLooksForANameAmongTheFolderDevicesFirst)
{
  const TDeviceFolder Phone;
  MakePhone(Phone);
  int Enumerated = 0;
  TDeviceProviders Providers;
  Providers.push_back(std::make_unique<TBusProvider>(QStringList{u"Test Phone"_s, u"Camera"_s}, Enumerated));
  Providers.push_back(CreateFolderDeviceProvider(QStringList{Phone.Root}));
  TPortableDeviceManager Manager(std::move(Providers));
  // Building the manager enumerates nothing. The first DeviceCount lists every provider once, and
  // the second reuses that list.
  EXPECT_EQ(Enumerated, 0) << "nothing is listed before it is asked for";
  ASSERT_EQ(Manager.DeviceCount(), 3u);
  EXPECT_EQ(Manager.DeviceList()[0].FriendlyName, u"Test Phone"_s) << "the providers' order";
  EXPECT_EQ(Manager.DeviceCount(), 3u);
  EXPECT_EQ(Enumerated, 1);

  // Of two devices of one name, the folder device.
  TPortableDevice* Device = Manager.GetDeviceByName(u"test phone"_s);
  ASSERT_TRUE(Device);
  // Bus devices get ids starting with mtp., so this id shows the folder device was chosen over the
  // bus device of the same name.
  EXPECT_FALSE(Device->DeviceID().startsWith(u"mtp."_s)) << Device->DeviceID().toStdString();

  const struct
  {
    const char* Name;
    QString Wanted;
    int Enumerations; // of the provider over USB
    std::uint32_t Listed;
  } Cases[] = {
      {"a folder device's name", u"TEST PHONE"_s, 0, 1},
      {"a name over USB only", u"Camera"_s, 1, 3},
      {"a name nobody has", u"Nope"_s, 1, 3},
  };
  for (const auto& Case : Cases) {
    Enumerated = 0;
    // When a folder device bears the wanted name, RefreshFor lists only the folder devices,
    // leaving 1 device and no USB enumeration. Otherwise it also lists the USB provider, giving 3.
    // The open device stays selected through each refresh.
    Manager.RefreshFor(Case.Wanted);
    EXPECT_EQ(Enumerated, Case.Enumerations) << Case.Name;
    EXPECT_EQ(Manager.DeviceCount(), Case.Listed) << Case.Name;
    EXPECT_EQ(Manager.SelectedDevice(), Device) << Case.Name << ": the open device stays open";
  }
  // A device over USB is found where no folder device bears its name.
  Manager.RefreshFor(u"Camera"_s);
  // Camera exists only over USB, so the lookup opens it through TBusProvider. Its Open fails with
  // ENODEV, and the failure is thrown.
  EXPECT_THROW(Manager.GetDeviceByName(u"camera"_s), EDeviceError) << "its open fails as the provider's does";
}

TEST(PortableDeviceManager, TheDefaultProvidersIncludeTheFoldersOfTheSetting)
{
  const TDeviceFolder Phone;
  MakePhone(Phone);
  TEnvironment Setting;
  // The folder named in the setting becomes a folder device among the manager's default providers.
  Setting.Set("KELDRA_DEVICE_DIRS", Phone.Root);
  TPortableDeviceManager Manager;
  TPortableDevice* Device = Manager.GetDeviceByName(u"Test Phone"_s);
  ASSERT_TRUE(Device);
  // False because Card/Broken fails to list, yet all 12 objects are read.
  EXPECT_FALSE(Device->Content().Refresh());
  EXPECT_EQ(Device->Content().ObjectCount(), 12);
}

} // namespace
