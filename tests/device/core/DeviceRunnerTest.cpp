// Backups of folder devices through the runner: names, compression, the
// overwrite and time rules, hostile names and listings, cancelling, finding a
// task's device, and the unattended run with its log.

#include "device/core/DeviceRunner.h"
#include "device/core/DeviceUnattended.h"

#include "common/SafeWrite.h"
#include "common/TextEncoding.h"
#include "engine/FileErrors.h"
#include "tests/device/core/DeviceTestSupport.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <iostream>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

TDeviceProviders FolderProviders(const QStringList& Folders)
{
  TDeviceProviders Providers;
  Providers.push_back(CreateFolderDeviceProvider(Folders));
  return Providers;
}

// The phone of most tests, "TestPhone":
//   Internal storage/DCIM/Camera/IMG_1.jpg   2024-03-10 08:00 UTC
//   Internal storage/notes.txt               2024-03-09 10:00 UTC
//   Internal storage/Music/                  empty
void MakePhone(const TTestDevice& Phone)
{
  Phone.File(u"Internal storage/DCIM/Camera/IMG_1.jpg"_s, "jpeg data", "2024-03-10T08:00:00Z");
  Phone.File(u"Internal storage/notes.txt"_s, QByteArray(5000, 'n'), "2024-03-09T10:00:00Z");
  Phone.Folder(u"Internal storage/Music"_s);
  Phone.Ini("[Device]\nFriendlyName=TestPhone\n");
}

QByteArray ToolOutput(const QString& Program, const QStringList& Arguments)
{
  QProcess Tool;
  Tool.start(Program, Arguments);
  EXPECT_TRUE(Tool.waitForFinished(30000));
  EXPECT_EQ(Tool.exitCode(), 0) << Tool.readAllStandardError().toStdString();
  return Tool.readAllStandardOutput();
}

std::int64_t Seconds(const char* IsoUtc)
{
  return QDateTime::fromString(QString::fromLatin1(IsoUtc), Qt::ISODate).toSecsSinceEpoch();
}

// A device opened and read, and a runner on the calling thread.
struct TRun
{
  explicit TRun(const QString& Folder) : Manager(FolderProviders({Folder})), Runner(Ui, Control)
  {
    Device = Manager.GetDevice(0);
    EXPECT_TRUE(Device);
    if (Device)
      Device->Content().Refresh();
  }
  int Index(const QString& Path) const { return Device->Content().GetObjectIndexByPath(Path); }
  TDeviceRunResult Backup(const TDeviceSettings& Settings, const QStringList& Paths)
  {
    Ui.Lines.clear();
    std::vector<int> Selected;
    for (const QString& Path : Paths)
      Selected.push_back(Index(Path));
    return Runner.RunSelectedBackups(*Device, Settings, Selected);
  }

  TPortableDeviceManager Manager;
  TPortableDevice* Device = nullptr;
  TRecordingUi Ui;
  TRunControl Control;
  TDeviceRunner Runner;
};

TDeviceSettings SettingsFor(const QString& Destination)
{
  TDeviceSettings S = DefaultDeviceSettings(QDate::currentDate());
  S.Destination = Destination;
  return S;
}

TEST(DeviceRunner, CopiesSubfoldersFirstWithTheDeviceTimesThenSkipsThem)
{
  const TTestDevice Phone;
  MakePhone(Phone);
  const QTemporaryDir Out;
  TRun Run(Phone.Root);
  TDeviceSettings S = SettingsFor(Out.path() + u"/%device%"_s);
  S.Compress = true;

  TDeviceRunResult Result = Run.Backup(S, {u"Internal storage"_s});
  EXPECT_EQ(Result.Copied, 2);
  EXPECT_EQ(Result.Errors, 0);
  const QString Base = Out.path() + u"/TestPhone/Internal storage"_s;
  EXPECT_EQ(Run.Ui.Lines, (QStringList{
                              u"  Destination directory: "_s + Base,
                              u"  Subdirectory: Internal storage/DCIM/Camera"_s,
                              u"    + Copied: IMG_1.jpg"_s,
                              u"  Subdirectory: Internal storage/DCIM"_s,
                              u"  Subdirectory: Internal storage/Music"_s,
                              u"  Subdirectory: Internal storage"_s,
                              u"    + Copied: notes.txt"_s,
                              u"  2 files copied"_s,
                              u"Total: 2 files copied, no errors"_s,
                          }));
  EXPECT_EQ(Run.Ui.LastDir, u"Internal storage"_s);
  EXPECT_EQ(FilesBelow(Out.path()), (QStringList{u"TestPhone/Internal storage/DCIM/Camera/IMG_1.jpg"_s,
                                                 u"TestPhone/Internal storage/notes.txt.gz"_s}));
  EXPECT_TRUE(QFileInfo(Base + u"/Music"_s).isDir()) << "empty folders are made too";
  EXPECT_EQ(ReadFileBytes(Base + u"/DCIM/Camera/IMG_1.jpg"_s), "jpeg data");
  EXPECT_EQ(MTimeOf(Base + u"/DCIM/Camera/IMG_1.jpg"_s), Seconds("2024-03-10T08:00:00Z"));
  EXPECT_EQ(MTimeOf(Base + u"/notes.txt.gz"_s), Seconds("2024-03-09T10:00:00Z"));
  EXPECT_EQ(ToolOutput(u"gzip"_s, {u"-dc"_s, Base + u"/notes.txt.gz"_s}), QByteArray(5000, 'n'));

  // The same again: every copy is as new as its file.
  Result = Run.Backup(S, {u"Internal storage"_s});
  EXPECT_EQ(Result.Copied, 0);
  EXPECT_EQ(Result.Skipped, 2);
  EXPECT_TRUE(Run.Ui.Lines.contains(u"    - Skipped: IMG_1.jpg"_s));
  EXPECT_TRUE(Run.Ui.Lines.contains(u"    - Skipped: notes.txt"_s));
  EXPECT_EQ(Run.Ui.Lines.mid(Run.Ui.Lines.size() - 2),
            (QStringList{u"  No files copied"_s, u"Total: No files copied, 2 files skipped, no errors"_s}));

  // All existing files: replaced, and said so.
  S.Overwrite = ocAll;
  Result = Run.Backup(S, {u"Internal storage\\DCIM"_s});
  EXPECT_EQ(Result.Copied, 1);
  EXPECT_EQ(Run.Ui.Lines.first(), u"  Destination directory: "_s + Base + u"/DCIM"_s);
  EXPECT_TRUE(Run.Ui.Lines.contains(u"    + Updated: IMG_1.jpg"_s));

  // A newer file on the device replaces an older copy; none replaces nothing.
  Phone.File(u"Internal storage/notes.txt"_s, "newer notes", "2024-03-11T10:00:00Z");
  S.Overwrite = ocNone;
  EXPECT_EQ(Run.Backup(S, {u"Internal storage"_s}).Copied, 0);
  S.Overwrite = ocWhenOlder;
  EXPECT_EQ(Run.Backup(S, {u"Internal storage"_s}).Copied, 1);
  EXPECT_EQ(ToolOutput(u"gzip"_s, {u"-dc"_s, Base + u"/notes.txt.gz"_s}), "newer notes");
  EXPECT_EQ(FilesBelow(Out.path()).size(), 2) << "no temporary file stays";
}

TEST(DeviceRunner, ZipCopiesHoldOneEntryDeflatedOrStored)
{
  const TTestDevice Phone;
  MakePhone(Phone);
  Phone.File(u"Internal storage/a.txt"_s, "plain");
  Phone.File(u"Internal storage/a.txt.zip"_s, "a zip of its own");
  const QTemporaryDir Out;
  TRun Run(Phone.Root);
  TDeviceSettings S = SettingsFor(Out.path());
  S.Compress = true;
  S.AsZip = true;
  const TDeviceRunResult Result = Run.Backup(S, {u"Internal storage"_s});
  EXPECT_EQ(Result.Errors, 0);
  EXPECT_EQ(FilesBelow(Out.path()),
            (QStringList{u"Internal storage/DCIM/Camera/IMG_1.jpg.zip"_s, u"Internal storage/a.txt.zip"_s,
                         u"Internal storage/a.txt.zip.zip"_s, u"Internal storage/notes.txt.zip"_s}));
  const QString Base = Out.path() + u"/Internal storage/"_s;
  EXPECT_EQ(ToolOutput(u"unzip"_s, {u"-p"_s, Base + u"a.txt.zip"_s}), "plain");
  EXPECT_EQ(ToolOutput(u"unzip"_s, {u"-p"_s, Base + u"a.txt.zip.zip"_s}), "a zip of its own");
  const QByteArray Listing = ToolOutput(u"unzip"_s, {u"-v"_s, Base + u"DCIM/Camera/IMG_1.jpg.zip"_s});
  EXPECT_TRUE(Listing.contains("Stored")) << Listing.toStdString();
  EXPECT_TRUE(Listing.contains("IMG_1.jpg")) << Listing.toStdString();
  EXPECT_TRUE(ToolOutput(u"unzip"_s, {u"-v"_s, Base + u"notes.txt.zip"_s}).contains("Defl"));
}

TEST(DeviceRunner, FilterAndTimeSlotChooseTheFiles)
{
  const TTestDevice Phone;
  Phone.File(u"S/old.jpg"_s, "o", "2020-01-01T00:00:00Z");
  Phone.File(u"S/new.jpg"_s, "n", "2024-03-10T00:00:00Z");
  Phone.File(u"S/new.txt"_s, "t", "2024-03-10T00:00:00Z");
  Phone.File(u"S/undated.jpg"_s, "u");
  Phone.Ini("[S/undated.jpg]\nModified=none\n");
  const QTemporaryDir Out;
  TRun Run(Phone.Root);
  TDeviceSettings S = SettingsFor(Out.path());
  S.FilterMode = 1;
  S.Filter = u"*.jpg"_s;
  S.TimeSlot.Mode = tmNewer;
  S.TimeSlot.Dat1 = QDate(2024, 1, 1);
  const TDeviceRunResult Result = Run.Backup(S, {u"S"_s});
  EXPECT_EQ(Result.Copied, 2);
  EXPECT_EQ(FilesBelow(Out.path()), (QStringList{u"S/new.jpg"_s, u"S/undated.jpg"_s}));
  for (const QString& Line : Run.Ui.Lines)
    EXPECT_FALSE(Line.contains(u"old.jpg"_s) || Line.contains(u"new.txt"_s)) << "a filtered file has no line";
  // A file without a time is copied once, then kept.
  EXPECT_EQ(Run.Backup(S, {u"S"_s}).Copied, 0);
}

TEST(DeviceRunner, HostileNamesAndListingsStayBeneathTheDestinationAndCount)
{
  const TTestDevice Phone;
  Phone.File(u"S/evil.txt"_s, "e");
  Phone.File(u"S/ab.txt"_s, "s");
  Phone.File(u"S/dots.txt"_s, "d");
  Phone.File(u"S/empty.txt"_s, "x");
  Phone.File(u"S/dup1.txt"_s, "first");
  Phone.File(u"S/dup2.txt"_s, "second");
  Phone.File(u"S/short.txt"_s, "12345");
  Phone.File(u"S/c.txt"_s, "c");
  Phone.File(u"S/c.txt.gz"_s, "a gz of its own");
  Phone.File(u"S/Broken/inside.txt"_s, "never listed");
  Phone.Folder(u"S/up"_s);
  Phone.File(u"S/up/deep.txt"_s, "deep");
  Phone.Ini("[Device]\nFriendlyName=../../x\n"
            "[S/evil.txt]\nOriginalName=../evil.txt\n"
            "[S/ab.txt]\nOriginalName=a/b.txt\n"
            "[S/dots.txt]\nOriginalName=..\n"
            "[S/empty.txt]\nOriginalName=\nName=\n"
            "[S/dup1.txt]\nOriginalName=dup.txt\n"
            "[S/dup2.txt]\nOriginalName=dup.txt\n"
            "[S/short.txt]\nSize=100\n"
            "[S/Broken]\nListError=13\n"
            "[S/up]\nName=..\n");
  const QTemporaryDir Out;
  const QString Dest = Out.filePath(u"dest/sub"_s);
  TRun Run(Phone.Root);
  TDeviceSettings S = SettingsFor(Dest + u"/%device%"_s);
  S.Compress = true;
  const TDeviceRunResult Result = Run.Backup(S, {u"S"_s});
  // The listing that failed and the file shorter than its size.
  EXPECT_EQ(Result.Errors, 2) << Run.Ui.Lines.join(u'\n').toStdString();
  EXPECT_EQ(Result.Copied, 9);
  EXPECT_EQ(Entries(Out.path()), QStringList{u"dest"_s}) << "nothing beside the destination";
  const QString Device = u".._.._x/S/"_s;
  // The copies, and the record of the names given to some of them.
  EXPECT_EQ(
      FilesBelow(Dest),
      (QStringList{u".._.._x/.KeldraDeviceNames.txt"_s, Device + u"%2E%2E.gz"_s,
                   Device + u"%2E%2E/deep.txt.gz"_s, Device + u".._evil.txt.gz"_s, Device + u"a_b.txt.gz"_s,
                   Device + u"c.txt (2).gz"_s, Device + u"c.txt.gz"_s, Device + u"dup (2).txt.gz"_s,
                   Device + u"dup.txt.gz"_s, Device + u"f._53_2fempty.txt.data.gz"_s}));
  EXPECT_EQ(ReadFileBytes(Dest + u'/' + Device + u"c.txt (2).gz"_s), "a gz of its own");
  EXPECT_EQ(ToolOutput(u"gzip"_s, {u"-dc"_s, Dest + u'/' + Device + u"dup.txt.gz"_s}), "first");
  EXPECT_EQ(ToolOutput(u"gzip"_s, {u"-dc"_s, Dest + u'/' + Device + u"dup (2).txt.gz"_s}), "second");
  // A container names its one entry with the safe name alone.
  const QByteArray Listing = ToolOutput(u"gzip"_s, {u"-lvN"_s, Dest + u'/' + Device + u".._evil.txt.gz"_s});
  EXPECT_TRUE(Listing.contains(".._evil.txt")) << Listing.toStdString();
  EXPECT_FALSE(Listing.contains("../evil")) << Listing.toStdString();
  EXPECT_TRUE(Run.Ui.Lines.contains(u"    + Copied: ../evil.txt (stored as .._evil.txt)"_s));
  EXPECT_TRUE(Run.Ui.Lines.contains(u"    + Copied: dup.txt (stored as dup (2).txt)"_s));
  EXPECT_TRUE(Run.Ui.Lines.contains(u"  Subdirectory: S/.. (stored as S/%2E%2E)"_s));
}

TEST(DeviceRunner, ADestinationThatCannotBeUsedIsOneError)
{
  const TTestDevice Phone;
  MakePhone(Phone);
  const QTemporaryDir Out;
  WriteFileBytes(Out.filePath(u"file"_s), "x");
  TRun Run(Phone.Root);
  const struct
  {
    QString Destination;
    QString Line;
  } Cases[] = {
      {QString(), u"  *** No destination directory is set"_s},
      {u"relative/dir"_s, u"  *** Invalid destination directory: \"relative/dir\""_s},
      {Out.filePath(u"file/sub"_s), u"  *** "_s},
  };
  for (const auto& Case : Cases) {
    const TDeviceRunResult Result = Run.Backup(SettingsFor(Case.Destination), {u"Internal storage"_s});
    EXPECT_EQ(Result.Errors, 1) << Case.Destination.toStdString();
    EXPECT_EQ(Result.Copied, 0);
    ASSERT_EQ(Run.Ui.Lines.size(), 2);
    EXPECT_TRUE(Run.Ui.Lines[0].startsWith(Case.Line)) << Run.Ui.Lines[0].toStdString();
    EXPECT_EQ(Run.Ui.Lines[1], u"Total: No files copied, 1 error"_s);
  }
  EXPECT_EQ(Run.Backup(SettingsFor(Out.path()), {}).Copied, 0);
  EXPECT_EQ(Run.Ui.Lines, QStringList{u"No directory selected"_s});
}

// A folder device's files go through the pool of workers; a device that
// hands out streams only (as one over USB) is read one file at a time.
class DeviceRunnerStop : public testing::TestWithParam<bool>
{
};

TEST_P(DeviceRunnerStop, AStopEndsTheRunAndLeavesNoPartOfTheFileInHand)
{
  const TTestDevice Phone;
  Phone.File(u"S/a.bin"_s, QByteArray(300000, 'a'));
  Phone.File(u"S/b.bin"_s, QByteArray(300000, 'b'));
  Phone.File(u"S/c.bin"_s, QByteArray(300000, 'c'));
  if (GetParam())
    Phone.Ini("[Device]\nStreamsOnly=1\n");
  const QTemporaryDir Out;
  ASSERT_TRUE(QDir().mkpath(Out.filePath(u"S"_s)));
  WriteFileBytes(Out.filePath(u"S/b.bin"_s), "older b");
  SetMTime(Out.filePath(u"S/b.bin"_s), 1000);
  TRun Run(Phone.Root);
  // Stopped once a.bin is in place, from the run's own line, while the
  // copies after it may be under way.
  Run.Ui.OnLine = [&](const QString& Line) {
    if (Line.contains(u"a.bin"_s))
      Run.Control.Stop();
  };
  const TDeviceRunResult Result = Run.Backup(SettingsFor(Out.path()), {u"S"_s});
  EXPECT_TRUE(Result.Cancelled);
  EXPECT_EQ(Result.Copied, 1);
  EXPECT_EQ(ReadFileBytes(Out.filePath(u"S/a.bin"_s)), QByteArray(300000, 'a'));
  EXPECT_EQ(ReadFileBytes(Out.filePath(u"S/b.bin"_s)), "older b");
  EXPECT_EQ(Entries(Out.filePath(u"S"_s)), (QStringList{u"a.bin"_s, u"b.bin"_s}));
  // Only the file in place is said to be copied, and the last line says
  // how many were.
  EXPECT_EQ(Run.Ui.Lines.filter(u"+ "_s), QStringList{u"    + Copied: a.bin"_s})
      << Run.Ui.Lines.join(u'\n').toStdString();
  EXPECT_EQ(Run.Ui.Lines.back(), u"The backup was cancelled: 1 file copied, no errors"_s);
}

// In a folder the run makes, the workers put small files in place ahead of
// their turn: a stop leaves exactly the files the log says were copied.
TEST(DeviceRunner, AStopInAFolderTheRunMadeLeavesOnlyTheFilesSaidCopied)
{
  const TTestDevice Phone;
  for (int I = 0; I < 200; ++I)
    Phone.File(u"S/f%1.txt"_s.arg(I, 3, 10, QChar(u'0')), QByteArray::number(I).repeated(50));
  const QTemporaryDir Out;
  TRun Run(Phone.Root);
  Run.Ui.OnLine = [&](const QString& Line) {
    if (Line.contains(u"f002.txt"_s))
      Run.Control.Stop();
  };
  const TDeviceRunResult Result = Run.Backup(SettingsFor(Out.path()), {u"S"_s});
  EXPECT_TRUE(Result.Cancelled);
  QStringList Said;
  for (const QString& Line : Run.Ui.Lines.filter(u"+ Copied: "_s))
    Said << Line.section(u"+ Copied: "_s, 1);
  EXPECT_EQ(Said.size(), Result.Copied);
  EXPECT_EQ(Entries(Out.filePath(u"S"_s)), Said);
}

// A device of 24 folders in three levels, one of them empty, a file in
// most of them.
void MakeFolderTree(const TTestDevice& Phone)
{
  for (int A = 0; A < 4; ++A) {
    Phone.Folder(u"S/a%1/empty"_s.arg(A));
    for (int B = 0; B < 4; ++B)
      Phone.File(u"S/a%1/b%2/f.txt"_s.arg(A).arg(B), QByteArray::number(A * 4 + B));
    Phone.File(u"S/a%1/g.txt"_s.arg(A), "g");
  }
}

// A new destination's folders are made ahead of the run on a thread of
// their own: the run writes and says what it does into a folder that is
// there already, and a folder selected twice is made once.
TEST(DeviceRunner, FoldersMadeAheadEndAsTheRunMakesThem)
{
  const TTestDevice Phone;
  MakeFolderTree(Phone);
  const QTemporaryDir Out;
  ASSERT_TRUE(QDir().mkpath(Out.filePath(u"there"_s)));
  QStringList Lines[2];
  TDeviceRunResult Results[2];
  for (const int I : {0, 1}) {
    const QString Destination = Out.filePath(I == 0 ? u"new"_s : u"there"_s);
    TRun Run(Phone.Root);
    Results[I] = Run.Backup(SettingsFor(Destination), {u"S"_s, u"S/a2"_s});
    Lines[I] = Run.Ui.Lines.replaceInStrings(Destination, u"<out>"_s);
  }
  EXPECT_EQ(Results[0].Errors, 0);
  EXPECT_GE(Results[0].Copied, 20);
  EXPECT_EQ(Results[0].Copied, Results[1].Copied);
  EXPECT_EQ(Results[0].Skipped, Results[1].Skipped);
  EXPECT_EQ(Lines[0], Lines[1]);
  EXPECT_EQ(FoldersBelow(Out.filePath(u"new"_s)), FoldersBelow(Out.filePath(u"there"_s)));
  EXPECT_EQ(FilesBelow(Out.filePath(u"new"_s)), FilesBelow(Out.filePath(u"there"_s)));
  EXPECT_TRUE(QFileInfo(Out.filePath(u"new/S/a3/empty"_s)).isDir());
}

// Folders made ahead that a stopped run never came to go again.
TEST(DeviceRunner, AStopLeavesNoFolderMadeAheadOfTheRun)
{
  const TTestDevice Phone;
  MakeFolderTree(Phone);
  const QTemporaryDir Out;
  const QString Last = Out.filePath(u"new/S/a3/empty"_s);
  TRun Run(Phone.Root);
  Run.Ui.OnLine = [&](const QString& Line) {
    if (!Line.contains(u"Destination directory"_s))
      return;
    // Stopped once the last folder is made: before the run enters any.
    for (int I = 0; I < 500 && !QFileInfo(Last).isDir(); ++I)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(QFileInfo(Last).isDir());
    Run.Control.Stop();
  };
  const TDeviceRunResult Result = Run.Backup(SettingsFor(Out.filePath(u"new"_s)), {u"S"_s});
  EXPECT_TRUE(Result.Cancelled);
  EXPECT_EQ(Result.Copied, 0);
  EXPECT_EQ(FoldersBelow(Out.filePath(u"new"_s)), QStringList())
      << FoldersBelow(Out.filePath(u"new"_s)).join(u' ').toStdString();
}

INSTANTIATE_TEST_SUITE_P(DeviceRunner, DeviceRunnerStop, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& Info) {
                           return Info.param ? "Streams" : "LocalFiles";
                         });

TEST(DeviceRunner, AFileIsSaidToBeCopiedOnlyOnceItIsInPlace)
{
  const TTestDevice Phone;
  Phone.File(u"S/a.bin"_s, QByteArray(300000, 'a'));
  Phone.File(u"S/b.bin"_s, QByteArray(300000, 'b'));
  Phone.File(u"S/c.bin"_s, QByteArray(300000, 'c'));
  Phone.Ini("[S/b.bin]\nReadError=100000\n");
  const QTemporaryDir Out;
  TRun Run(Phone.Root);
  const TDeviceRunResult Result = Run.Backup(SettingsFor(Out.path()), {u"S"_s});
  EXPECT_EQ(Result.Copied, 2);
  EXPECT_EQ(Result.Errors, 1);
  ASSERT_EQ(Run.Ui.Lines.size(), 7) << Run.Ui.Lines.join(u'\n').toStdString();
  EXPECT_EQ(Run.Ui.Lines.mid(1, 2), (QStringList{u"  Subdirectory: S"_s, u"    + Copied: a.bin"_s}));
  EXPECT_TRUE(Run.Ui.Lines[3].startsWith(u"  *** "_s) && Run.Ui.Lines[3].contains(u"b.bin"_s))
      << Run.Ui.Lines[3].toStdString();
  EXPECT_EQ(Run.Ui.Lines.mid(4), (QStringList{u"    + Copied: c.bin"_s, u"  2 files copied"_s,
                                              u"Total: 2 files copied, 1 error"_s}));
  EXPECT_EQ(Entries(Out.filePath(u"S"_s)), (QStringList{u"a.bin"_s, u"c.bin"_s}));
}

// A run that has just read the device's listing itself takes the sizes and
// times from it to choose the files; a file that changed since is copied as
// it is when it is read, with its own times, and one gone since is an error
// in its place. Existing copies are still weighed by their times.
TEST(DeviceRunner, AFileChangedSinceTheRunListedItIsCopiedAsItIsNow)
{
  const TTestDevice Phone;
  Phone.File(u"S/a.txt"_s, "old", "2024-03-10T00:00:00Z");
  Phone.File(u"S/b.bin"_s, QByteArray(300000, 'b'), "2024-03-10T00:00:00Z");
  Phone.File(u"S/c.txt"_s, "c", "2024-03-10T00:00:00Z");
  Phone.File(u"S/gone.txt"_s, "g");
  Phone.File(u"S/same.txt"_s, "same", "2024-03-10T00:00:00Z");
  const QTemporaryDir Out;
  ASSERT_TRUE(QDir().mkpath(Out.filePath(u"S"_s)));
  WriteFileBytes(Out.filePath(u"S/a.txt"_s), "older copy");
  SetMTime(Out.filePath(u"S/a.txt"_s), Seconds("2024-03-01T00:00:00Z"));
  WriteFileBytes(Out.filePath(u"S/c.txt"_s), "newer copy");
  SetMTime(Out.filePath(u"S/c.txt"_s), Seconds("2024-04-01T00:00:00Z"));
  TRun Run(Phone.Root);
  ASSERT_TRUE(Run.Runner.ReadDeviceContent(*Run.Device));

  Phone.File(u"S/a.txt"_s, "newer and longer", "2024-03-12T00:00:00Z");
  Phone.File(u"S/b.bin"_s, QByteArray(200000, 'n'), "2024-03-12T00:00:00Z");
  ASSERT_TRUE(QFile::remove(Phone.Root + u"/S/gone.txt"_s));
  const TDeviceRunResult Result = Run.Backup(SettingsFor(Out.path()), {u"S"_s});
  EXPECT_EQ(Result.Copied, 3);
  EXPECT_EQ(Result.Skipped, 1);
  EXPECT_EQ(Result.Errors, 1);
  ASSERT_EQ(Run.Ui.Lines.size(), 9) << Run.Ui.Lines.join(u'\n').toStdString();
  EXPECT_EQ(Run.Ui.Lines.mid(1, 4), (QStringList{u"  Subdirectory: S"_s, u"    + Updated: a.txt"_s,
                                                 u"    + Copied: b.bin"_s, u"    - Skipped: c.txt"_s}));
  EXPECT_TRUE(Run.Ui.Lines[5].startsWith(u"  *** "_s) && Run.Ui.Lines[5].contains(u"gone.txt"_s))
      << Run.Ui.Lines[5].toStdString();
  EXPECT_EQ(Run.Ui.Lines.mid(6), (QStringList{u"    + Copied: same.txt"_s, u"  3 files copied"_s,
                                              u"Total: 3 files copied, 1 file skipped, 1 error"_s}));
  EXPECT_EQ(ReadFileBytes(Out.filePath(u"S/a.txt"_s)), "newer and longer");
  EXPECT_EQ(MTimeOf(Out.filePath(u"S/a.txt"_s)), Seconds("2024-03-12T00:00:00Z"));
  EXPECT_EQ(ReadFileBytes(Out.filePath(u"S/b.bin"_s)), QByteArray(200000, 'n'));
  EXPECT_EQ(MTimeOf(Out.filePath(u"S/b.bin"_s)), Seconds("2024-03-12T00:00:00Z"));
  EXPECT_EQ(ReadFileBytes(Out.filePath(u"S/c.txt"_s)), "newer copy");
  EXPECT_EQ(MTimeOf(Out.filePath(u"S/same.txt"_s)), Seconds("2024-03-10T00:00:00Z"));
  EXPECT_EQ(Entries(Out.filePath(u"S"_s)),
            (QStringList{u"a.txt"_s, u"b.bin"_s, u"c.txt"_s, u"same.txt"_s}));

  // Without a listing of its own, the next run looks at each file: the
  // listing says a.txt is older than its copy, the file is newer now.
  Phone.File(u"S/a.txt"_s, "changed again", "2024-03-14T00:00:00Z");
  EXPECT_EQ(Run.Backup(SettingsFor(Out.path()), {u"S"_s}).Copied, 1);
  EXPECT_EQ(ReadFileBytes(Out.filePath(u"S/a.txt"_s)), "changed again");
}

// Small files are copied on the run's thread, large ones on workers: both
// go in place and are told in the order of the files.
TEST(DeviceRunner, SmallAndLargeFilesAreToldInTheirOrder)
{
  const TTestDevice Phone;
  const QByteArray Large(300000, 'a');
  Phone.File(u"S/a.bin"_s, Large);
  Phone.File(u"S/b.txt"_s, "b");
  Phone.File(u"S/c.bin"_s, Large);
  Phone.File(u"S/d.txt"_s, "d");
  const QTemporaryDir Out;
  TRun Run(Phone.Root);
  const TDeviceRunResult Result = Run.Backup(SettingsFor(Out.path()), {u"S"_s});
  EXPECT_EQ(Result.Copied, 4);
  EXPECT_EQ(Result.Errors, 0);
  EXPECT_EQ(Run.Ui.Lines.mid(1),
            (QStringList{u"  Subdirectory: S"_s, u"    + Copied: a.bin"_s, u"    + Copied: b.txt"_s,
                         u"    + Copied: c.bin"_s, u"    + Copied: d.txt"_s, u"  4 files copied"_s,
                         u"Total: 4 files copied, no errors"_s}));
  EXPECT_EQ(ReadFileBytes(Out.filePath(u"S/a.bin"_s)), Large);
  EXPECT_EQ(ReadFileBytes(Out.filePath(u"S/b.txt"_s)), "b");
  EXPECT_EQ(ReadFileBytes(Out.filePath(u"S/c.bin"_s)), Large);
  EXPECT_EQ(ReadFileBytes(Out.filePath(u"S/d.txt"_s)), "d");
}

// Eight files of 4 MiB to a disk with 10 MiB free, on the workers side by
// side: they take the space from each other for a moment, but two of them
// fit and are copied, whichever they are; the others fail for want of space,
// and nothing of theirs is left behind. The folder's count and the run's
// count of what was copied and what failed come after the lines of every
// file, those tried again too. Runs in a child of this program on a small
// file system of its own.
TEST(DeviceRunnerFullDisk, WhatFitsIsCopied)
{
  ExpectChildPasses("DeviceRunnerFullDisk.DISABLED_Child", SmallFileSystemSetup(10 * 1024), true);
}

TEST(DeviceRunnerFullDisk, DISABLED_Child)
{
  const QString Small = ChildFolder();
  ASSERT_FALSE(Small.isEmpty());
  const TTestDevice Phone;
  for (int I = 0; I < 8; ++I)
    Phone.File(u"S/f%1.bin"_s.arg(I), NoiseBytes(4 << 20, std::uint32_t(I)));
  TRun Run(Phone.Root);
  const TDeviceRunResult Result = Run.Backup(SettingsFor(Small), {u"S"_s});
  EXPECT_EQ(Result.Copied, 2) << Run.Ui.Lines.join(u'\n').toStdString();
  EXPECT_EQ(Result.Errors, 6);
  EXPECT_EQ(Run.Ui.Lines.filter(u"No space left on device"_s).size(), 6)
      << Run.Ui.Lines.join(u'\n').toStdString();
  EXPECT_EQ(Run.Ui.Lines.mid(Run.Ui.Lines.size() - 2),
            (QStringList{u"  2 files copied"_s, u"Total: 2 files copied, 6 errors"_s}))
      << Run.Ui.Lines.join(u'\n').toStdString();
  const QStringList Copies = FilesBelow(Small);
  ASSERT_EQ(Copies.size(), 2) << Copies.join(u' ').toStdString();
  for (const QString& Copy : Copies)
    EXPECT_EQ(ReadFileBytes(Small + u'/' + Copy), ReadFileBytes(Phone.Root + u'/' + Copy))
        << Copy.toStdString();
}

// A tree 60 folders deep with 300 folders, copied into a new folder (its
// folders made ahead of the run) and then copied again over its copies, on
// the workers of this machine by a process that may open 64 descriptors:
// the descriptors a run holds do not grow with the depth of the tree nor
// with the workers.
TEST(DeviceRunnerDescriptors, ADeepTreeUnderALowLimit)
{
  ExpectChildPasses("DeviceRunnerDescriptors.DISABLED_Child", DescriptorLimitSetup(64));
}

TEST(DeviceRunnerDescriptors, DISABLED_Child)
{
  const TTestDevice Phone;
  const auto Files = DeepTreeFiles();
  for (const auto& [Name, Data] : Files)
    Phone.File(u"S/"_s + Name, Data);
  const QTemporaryDir Out;
  TRun Run(Phone.Root);
  TDeviceSettings S = SettingsFor(Out.filePath(u"new"_s));
  S.Overwrite = ocAll;
  for (const char* Pass : {"into a new folder", "over its copies"}) {
    SCOPED_TRACE(Pass);
    const TDeviceRunResult Result = Run.Backup(S, {u"S"_s});
    EXPECT_EQ(Result.Errors, 0) << Run.Ui.Lines.filter(u"***"_s).join(u'\n').toStdString();
    EXPECT_EQ(Result.Copied, int(Files.size()));
  }
  for (const auto& [Name, Data] : Files)
    EXPECT_EQ(ReadFileBytes(Out.filePath(u"new/S/"_s + Name)), Data) << Name.toStdString();
}

TEST(DeviceRunner, TheDeviceItselfIsNoFolderToBackUp)
{
  const TTestDevice Phone;
  MakePhone(Phone);
  const QTemporaryDir Out;
  TRun Run(Phone.Root);
  const TDeviceRunResult Result = Run.Runner.RunSelectedBackups(
      *Run.Device, SettingsFor(Out.path()), {Run.Device->Content().DeviceObject()->Index()});
  EXPECT_EQ(Result.Copied, 0);
  EXPECT_EQ(Result.Errors, 0);
  EXPECT_EQ(Run.Ui.Lines,
            (QStringList{u"  The device itself holds no files: select its storages or folders"_s,
                         u"Total: No files copied, no errors"_s}));
}

TEST(DeviceRunner, ATasksDeviceIsLookedForAgainOrGivenUp)
{
  const QTemporaryDir Devices;
  const QString Folder = Devices.filePath(u"Later"_s);
  int OverUsb = 0;
  TDeviceProviders Providers = FolderProviders({Folder});
  Providers.push_back(std::make_unique<TBusProvider>(QStringList{u"Camera"_s}, OverUsb));
  TPortableDeviceManager Manager(std::move(Providers));
  TRecordingUi Ui;
  TRunControl Control;
  TDeviceRunner Runner(Ui, Control);

  // Nobody to ask: a few attempts, then the log says why.
  const TDeviceWait Wait{2, std::chrono::milliseconds(0)};
  EXPECT_FALSE(Runner.OpenTaskDevice(Manager, u"later"_s, &Wait));
  EXPECT_TRUE(Ui.Asked.isEmpty());
  EXPECT_EQ(Ui.Lines.count(u"  Loading device list"_s), 1);
  EXPECT_EQ(Ui.Lines.back(), u"  *** Portable device \"later\" is not ready!"_s);

  // Asked: the device is connected meanwhile and found by its name,
  // ignoring case. The window's list is read anew whole, the devices over
  // USB with it.
  Ui.Lines.clear();
  Ui.Answer = [&] {
    EXPECT_TRUE(QDir().mkpath(Folder + u"/Storage"_s));
    WriteFileBytes(Folder + u"/Storage/a.txt"_s, "a");
    return true;
  };
  TPortableDevice* Device = Runner.OpenTaskDevice(Manager, u"LATER"_s, nullptr);
  ASSERT_TRUE(Device);
  EXPECT_EQ(Ui.Asked, (QStringList{u"LATER"_s}));
  EXPECT_EQ(Ui.Lines, (QStringList{u"  Loading device list"_s, u"    2 portable devices found"_s,
                                   u"  Selected: Later"_s, u"  Reading the directory structure"_s,
                                   u"    3 objects found"_s, u"    No directories found"_s}));

  QStringList Missing;
  EXPECT_EQ(TDeviceRunner::TaskFolders(Device->Content(), {u"storage"_s, u"Storage\\gone"_s, u"Storage"_s},
                                       Missing),
            (std::vector<int>{1}));
  EXPECT_EQ(Missing, QStringList{u"Storage\\gone"_s});

  // Answered No: given up, no device left open.
  Ui.Answer = [] { return false; };
  EXPECT_FALSE(Runner.OpenTaskDevice(Manager, u"other"_s, nullptr));
  EXPECT_FALSE(Manager.SelectedDevice());
}

TEST(DeviceRunner, ListsTheFoldersThatCannotBeRead)
{
  const TTestDevice Phone;
  MakePhone(Phone);
  Phone.Folder(u"Card/Locked"_s);
  Phone.Ini("[Device]\nFriendlyName=TestPhone\n[Card/Locked]\nListError=13\n");
  TPortableDeviceManager Manager(FolderProviders({Phone.Root}));
  TRecordingUi Ui;
  TRunControl Control;
  TDeviceRunner Runner(Ui, Control);
  TPortableDevice* Device = Manager.GetDevice(0);
  ASSERT_TRUE(Device);
  EXPECT_TRUE(Runner.ReadDeviceContent(*Device));
  ASSERT_GE(Ui.Lines.size(), 5);
  EXPECT_EQ(Ui.Lines[Ui.Lines.size() - 2], u"* Errors occurred when reading the directory structure:"_s);
  // The device's names, not its internal ids.
  EXPECT_EQ(Ui.Lines.back(), u"    Object \"Card/Locked\" (Locked): Permission denied"_s);
}

TEST(DeviceRunner, AnUnattendedRunWritesItsLogAndEndsWithItsCode)
{
  const TTestDevice Phone;
  MakePhone(Phone);
  const QTemporaryDir Work;
  const QString Task = Work.filePath(u"Phone.dbj"_s);
  TDeviceTask Content;
  Content.DeviceName = u"testphone"_s;
  Content.Settings = SettingsFor(Work.filePath(u"out/%device%"_s));
  Content.Settings.Compress = true;
  Content.Dirs = {u"Internal storage\\DCIM\\Camera"_s, u"Internal storage\\Gone"_s};
  ASSERT_EQ(SaveDeviceTaskFile(Task, Content), QString());

  TUnattendedRequest Request;
  Request.TaskFile = Task;
  Request.LogFile = Work.filePath(u"db-Phone.log"_s);
  Request.Header = u"KeldraDevice - 64-bit (Version 6.0.0)"_s;
  Request.Current = DefaultDeviceSettings(QDate::currentDate());
  Request.Wait = {1, std::chrono::milliseconds(0)};
  // A folder device is found without listing the devices over USB.
  int OverUsb = 0;
  TDeviceProviders Providers;
  Providers.push_back(std::make_unique<TBusProvider>(QStringList{u"Other phone"_s}, OverUsb));
  Providers.push_back(CreateFolderDeviceProvider(QStringList{Phone.Root}));
  TPortableDeviceManager Manager(std::move(Providers));
  TRecordingUi Ui;
  TRunControl Control;
  QString LogError;
  EXPECT_EQ(RunDeviceTaskUnattended(Manager, Request, Ui, Control, LogError), ueErrors)
      << "a folder of the task is gone";
  EXPECT_TRUE(LogError.isEmpty());
  EXPECT_EQ(OverUsb, 0);
  const QByteArray Log = ReadFileBytes(Request.LogFile);
  ASSERT_TRUE(Log.startsWith("\xEF\xBB\xBF"));
  const QStringList Lines = QString::fromUtf8(Log.mid(3)).split(u"\r\n"_s);
  EXPECT_EQ(Lines, Ui.Lines + QStringList{QString()});
  ASSERT_GE(Lines.size(), 14);
  EXPECT_EQ(Lines.mid(0, 8),
            (QStringList{Request.Header, u"  Loading device list"_s, u"    1 portable device found"_s,
                         u"  Selected: TestPhone"_s, u"  Reading the directory structure"_s,
                         u"    7 objects found"_s, u"    3 directories found"_s, QString(25, u'=')}));
  EXPECT_TRUE(Lines[8].startsWith(u"==> Start: "_s) && Lines[8].endsWith(u" - Backup task: Phone.dbj"_s));
  EXPECT_EQ(Lines[9], u"  *** Directory not found on the device: Internal storage/Gone"_s);
  EXPECT_TRUE(Lines[10].startsWith(u"  Destination directory: "_s));
  EXPECT_EQ(Lines[11], u"  Subdirectory: Internal storage/DCIM/Camera"_s);
  EXPECT_EQ(Lines[12], u"    + Copied: IMG_1.jpg"_s);
  EXPECT_EQ(Lines[13], u"  1 file copied"_s);
  EXPECT_EQ(Lines[14], u"Total: 1 file copied, 1 error"_s) << "after every line of an error";
  EXPECT_TRUE(Lines[15].startsWith(u"==> Backup finished: "_s));
  EXPECT_TRUE(QFile::exists(Work.filePath(u"out/TestPhone/Internal storage/DCIM/Camera/IMG_1.jpg"_s)));

  // The task's device is missing (here over USB, where it cannot be
  // opened), or the task itself.
  Content.DeviceName = u"Other phone"_s;
  ASSERT_EQ(SaveDeviceTaskFile(Task, Content), QString());
  EXPECT_EQ(RunDeviceTaskUnattended(Manager, Request, Ui, Control, LogError), ueDeviceOrTask);
  EXPECT_TRUE(QString::fromUtf8(ReadFileBytes(Request.LogFile))
                  .contains(u"Portable device \"Other phone\" is not ready!"_s));
  EXPECT_EQ(OverUsb, 1) << "a device not among the folder devices is looked for over USB";
  Request.TaskFile = Work.filePath(u"none.dbj"_s);
  EXPECT_EQ(RunDeviceTaskUnattended(Manager, Request, Ui, Control, LogError), ueDeviceOrTask);

  // A log that cannot be written says so.
  Request.TaskFile = Task;
  Request.LogFile = Work.filePath(u"no/such/folder/db-Phone.log"_s);
  RunDeviceTaskUnattended(Manager, Request, Ui, Control, LogError);
  EXPECT_TRUE(LogError.contains(u"db-Phone.log"_s)) << LogError.toStdString();

  // A run that goes well into a log that is a link: the link is not written
  // through, and the run does not end as a success.
  Content.DeviceName = u"testphone"_s;
  Content.Dirs = {u"Internal storage\\DCIM\\Camera"_s};
  ASSERT_EQ(SaveDeviceTaskFile(Task, Content), QString());
  Request.LogFile = Work.filePath(u"db-Phone.log"_s);
  EXPECT_EQ(RunDeviceTaskUnattended(Manager, Request, Ui, Control, LogError), ueSuccess);
  ASSERT_TRUE(QFile::remove(Request.LogFile));
  MakeLink(Work.filePath(u"elsewhere.log"_s), Request.LogFile);
  EXPECT_EQ(RunDeviceTaskUnattended(Manager, Request, Ui, Control, LogError), ueErrors);
  EXPECT_EQ(LogError, LogFileErrorText(Request.LogFile, ELOOP));
  EXPECT_FALSE(QFile::exists(Work.filePath(u"elsewhere.log"_s)));
}

// A file below Folder named by its bytes, with the folders above it, modified
// at 2024-03-10 08:00:01 UTC (an odd second, which FAT cannot keep).
void RawFile(const QString& Folder, const QByteArray& Path, const QByteArray& Data)
{
  const QByteArray Full = EncodeFileName(Folder) + '/' + Path;
  for (qsizetype Slash = Full.indexOf('/', 1); Slash > 0; Slash = Full.indexOf('/', Slash + 1))
    (void)mkdir(Full.left(Slash).constData(), 0755);
  const int Fd = open(Full.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(Fd, 0) << Full.toStdString();
  ASSERT_EQ(write(Fd, Data.constData(), size_t(Data.size())), Data.size());
  const timespec Times[2] = {{Seconds("2024-03-10T08:00:01Z"), 0}, {Seconds("2024-03-10T08:00:01Z"), 0}};
  ASSERT_EQ(futimens(Fd, Times), 0);
  close(Fd);
}

// What the file Path below Folder (bytes) holds; "missing" when there is none.
QByteArray RawRead(const QString& Folder, const QByteArray& Path)
{
  QFile File;
  const int Fd = open((EncodeFileName(Folder) + '/' + Path).constData(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0 || !File.open(Fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    return "missing";
  return File.readAll();
}

// A saved task finds each of its folders again, whatever the device calls
// it: names with ":", "\", "%", a tab, a blank at either end, bytes that are
// not UTF-8, and two that differ only in case.
TEST(DeviceRunner, ASavedTaskRunsWhateverItsFoldersAreCalled)
{
  const TTestDevice Phone;
  Phone.Ini("[Device]\nFriendlyName=TestPhone\n");
  const QByteArray Folders[] = {
      "SD card/Music/\xC3\x84lbum: Stra\xC3\x9F" "e", "SD card/we\\ird", "SD card/Case/Music", "SD card/Case/music",
      "SD card/edge ",  " lead", "SD card/t\tab", "SD card/100%25", "SD card/caf\xE9",
  };
  for (const QByteArray& Folder : Folders)
    RawFile(Phone.Root, Folder + "/file.txt", Folder);
  RawFile(Phone.Root, "SD card/we/ird/decoy.txt", "not this one");
  const QTemporaryDir Work;
  TRun Run(Phone.Root);
  const TPortableDeviceContent& Content = Run.Device->Content();
  TDeviceTask Task;
  Task.DeviceName = u"TestPhone"_s;
  Task.Settings = SettingsFor(Work.filePath(u"out"_s));
  std::vector<int> Selected;
  for (const QByteArray& Folder : Folders) {
    const TPortableDeviceObject* Object = Content.Objects(0);
    for (const QByteArray& Name : Folder.split('/')) {
      const TPortableDeviceObject* Child = nullptr;
      for (int I = 0; !Child && I < Object->ChildCount(); ++I)
        if (EncodeFileName(Object->Children(I)->DisplayName()) == Name)
          Child = Object->Children(I);
      ASSERT_TRUE(Child) << Folder.toStdString();
      Object = Child;
    }
    Selected.push_back(Object->Index());
    Task.Dirs += Object->Path();
  }
  const QString TaskFile = Work.filePath(u"Odd.dbj"_s);
  ASSERT_EQ(SaveDeviceTaskFile(TaskFile, Task), QString());
  TDeviceTask Loaded;
  QString Error;
  ASSERT_TRUE(LoadDeviceTaskFile(TaskFile, Task.Settings, Loaded, Error)) << Error.toStdString();
  QStringList Missing;
  EXPECT_EQ(TDeviceRunner::TaskFolders(Content, Loaded.Dirs, Missing), Selected);
  EXPECT_EQ(Missing, QStringList());

  TUnattendedRequest Request;
  Request.TaskFile = TaskFile;
  Request.Current = DefaultDeviceSettings(QDate::currentDate());
  Request.Wait = {1, std::chrono::milliseconds(0)};
  TRecordingUi Ui;
  QString LogError;
  EXPECT_EQ(RunDeviceTaskUnattended(Run.Manager, Request, Ui, Run.Control, LogError), ueSuccess)
      << Ui.Lines.join(u'\n').toStdString();
  EXPECT_EQ(Ui.Lines.filter(u"+ Copied: file.txt"_s).size(), qsizetype(std::size(Folders)));
  for (const QByteArray& Folder : Folders) {
    QByteArray Local = Folder;
    Local.replace('\t', '_');
    EXPECT_EQ(RawRead(Work.filePath(u"out"_s), Local + "/file.txt"), Folder) << Folder.toStdString();
  }

  // A task saved before, its names joined with "\" as they are. (The run
  // opened the device anew: its objects are read again, in the same order.)
  TPortableDevice* Again = Run.Manager.GetDevice(0);
  ASSERT_TRUE(Again);
  Again->Content().Refresh();
  Task.Dirs = {u"SD card\\Music\\Älbum: Straße"_s, u"SD card\\CASE\\music"_s, u"SD card\\case\\Music"_s};
  ASSERT_EQ(SaveDeviceTaskFile(TaskFile, Task), QString());
  ASSERT_TRUE(LoadDeviceTaskFile(TaskFile, Task.Settings, Loaded, Error)) << Error.toStdString();
  EXPECT_EQ(TDeviceRunner::TaskFolders(Again->Content(), Loaded.Dirs, Missing),
            (std::vector<int>{Selected[0], Selected[3], Selected[2]}));
  EXPECT_EQ(Missing, QStringList());
}

// A task without folders or without a destination has nothing to run: it
// ends as a task that is missing does.
TEST(DeviceRunner, ATaskThatCannotRunEndsWithCodeTwo)
{
  const TTestDevice Phone;
  MakePhone(Phone);
  const QTemporaryDir Work;
  TPortableDeviceManager Manager(FolderProviders({Phone.Root}));
  TUnattendedRequest Request;
  Request.TaskFile = Work.filePath(u"Empty.dbj"_s);
  Request.Current = DefaultDeviceSettings(QDate::currentDate());
  Request.Wait = {1, std::chrono::milliseconds(0)};
  const struct
  {
    const char* Name;
    QString Destination;
    const char* Count;
    QString Line;
  } Cases[] = {
      {"no folders", Work.filePath(u"out"_s), "0", u"  *** No directory selected"_s},
      {"a negative count", Work.filePath(u"out"_s), "-1", u"  *** No directory selected"_s},
      {"no destination", QString(), "1", u"  *** No destination directory is set"_s},
  };
  for (const auto& Case : Cases) {
    WriteFileBytes(Request.TaskFile,
                   Utf16LeBytes(u"[Config]\r\nDeviceName=TestPhone\r\nDestination="_s + Case.Destination +
                                u"\r\nDirCount="_s + QString::fromLatin1(Case.Count) +
                                u"\r\n[Directories]\r\nDir00=Internal storage\r\n"_s));
    TRecordingUi Ui;
    TRunControl Control;
    QString LogError;
    EXPECT_EQ(RunDeviceTaskUnattended(Manager, Request, Ui, Control, LogError), ueDeviceOrTask) << Case.Name;
    EXPECT_EQ(Ui.Lines.back(), Case.Line) << Case.Name;
    EXPECT_FALSE(QFileInfo::exists(Work.filePath(u"out"_s)));
  }
}

// The log names the device's file and, where it differs, the name stored:
// on a destination that keeps every name, on FUSE over such a one, and on
// one that keeps FAT's names and times.
TEST(DeviceRunner, TheLogSaysWhatWasStoredWhere)
{
  const TTestDevice Phone;
  RawFile(Phone.Root, "S/x:y/in.txt", "in");
  RawFile(Phone.Root, "S/PHOTO.jpg", "upper");
  RawFile(Phone.Root, "S/Photo.JPG", "mixed");
  RawFile(Phone.Root, "S/a:b.txt", "colon");
  RawFile(Phone.Root, "S/a\xE9.txt", "e9");
  RawFile(Phone.Root, "S/a\xFE.txt", "fe");
  RawFile(Phone.Root, "S/a\xFF.txt", "ff");
  RawFile(Phone.Root, "S/t\tab.txt", "tab");
  // Each file: its line, and where it went and with what, as a destination
  // that keeps every name does it, and as FAT does.
  const struct
  {
    const char* Line;
    const char* Stored;
    const char* FatLine;
    const char* FatStored;
    const char* Data;
  } Files[] = {
      {"  Subdirectory: S/x:y", nullptr, "  Subdirectory: S/x:y (stored as S/x_y)", nullptr, nullptr},
      {"    + Copied: in.txt", "S/x:y/in.txt", "    + Copied: in.txt", "S/x_y/in.txt", "in"},
      {"  Subdirectory: S", nullptr, "  Subdirectory: S", nullptr, nullptr},
      {"    + Copied: PHOTO.jpg", "S/PHOTO.jpg", "    + Copied: PHOTO.jpg", "S/PHOTO.jpg", "upper"},
      {"    + Copied: Photo.JPG", "S/Photo.JPG", "    + Copied: Photo.JPG (stored as Photo (2).JPG)",
       "S/Photo (2).JPG", "mixed"},
      {"    + Copied: a:b.txt", "S/a:b.txt", "    + Copied: a:b.txt (stored as a_b.txt)", "S/a_b.txt", "colon"},
      {"    + Copied: a\\xE9.txt", "S/a\xE9.txt", "    + Copied: a\\xE9.txt (stored as a_.txt)", "S/a_.txt", "e9"},
      {"    + Copied: a\\xFE.txt", "S/a\xFE.txt", "    + Copied: a\\xFE.txt (stored as a_ (2).txt)",
       "S/a_ (2).txt", "fe"},
      {"    + Copied: a\\xFF.txt", "S/a\xFF.txt", "    + Copied: a\\xFF.txt (stored as a_ (3).txt)",
       "S/a_ (3).txt", "ff"},
      {"    + Copied: t\\x09ab.txt (stored as t_ab.txt)", "S/t_ab.txt",
       "    + Copied: t\\x09ab.txt (stored as t_ab.txt)", "S/t_ab.txt", "tab"},
  };
  const QTemporaryDir Local;
  const struct
  {
    const char* Name;
    std::function<TFuseMount()> Mount;
    bool Fat;
  } Destinations[] = {
      {"local", nullptr, false},
      {"bindfs", [] { return TFuseMount::Bindfs(); }, false},
      {"fat", [] { return TFuseMount::TestFs({u"--fat"_s}); }, true},
  };
  for (const auto& Destination : Destinations) {
    std::optional<TFuseMount> Mount;
    if (Destination.Mount) {
      Mount.emplace(Destination.Mount());
      if (!Mount->Problem().isEmpty()) {
        std::cout << "[  SKIPPED ] " << Destination.Name << ": " << Mount->Problem().toStdString() << '\n';
        continue;
      }
    }
    const QString Dest = Mount ? Mount->Path() : Local.path();
    const QString Below = Mount ? Mount->Below() : Local.path();
    TRun Run(Phone.Root);
    TDeviceRunResult Result = Run.Backup(SettingsFor(Dest), {u"S"_s});
    EXPECT_EQ(Result.Errors, 0) << Destination.Name;
    EXPECT_EQ(Result.Copied, 8) << Destination.Name;
    QStringList Expected;
    for (const auto& File : Files) {
      Expected += QString::fromUtf8(Destination.Fat ? File.FatLine : File.Line);
      if (File.Data) {
        EXPECT_EQ(RawRead(Below, Destination.Fat ? File.FatStored : File.Stored), File.Data)
            << Destination.Name << ": " << File.Line;
      }
    }
    Expected += u"  8 files copied"_s;
    Expected += u"Total: 8 files copied, no errors"_s;
    EXPECT_EQ(Run.Ui.Lines.mid(1), Expected) << Destination.Name;

    // Found again under the names they were stored by, also where times
    // are kept in steps of 2 seconds.
    Result = Run.Backup(SettingsFor(Dest), {u"S"_s});
    EXPECT_EQ(Result.Copied, 0) << Destination.Name;
    EXPECT_EQ(Result.Skipped, 8) << Destination.Name;
    EXPECT_TRUE(Run.Ui.Lines.contains(Destination.Fat ? u"    - Skipped: a:b.txt (stored as a_b.txt)"_s
                                                       : u"    - Skipped: a:b.txt"_s))
        << Destination.Name;
  }
}

// A FUSE file system without a call to change permission bits: a changed
// file replaces its copy.
TEST(DeviceRunner, ACopyIsReplacedWherePermissionsCannotBeSet)
{
  const TFuseMount Mount = TFuseMount::TestFs({u"--no-chmod"_s});
  if (!Mount.Problem().isEmpty())
    GTEST_SKIP() << Mount.Problem().toStdString();
  const TTestDevice Phone;
  Phone.File(u"S/a.txt"_s, "first", "2024-03-10T08:00:00Z");
  TRun Run(Phone.Root);
  EXPECT_EQ(Run.Backup(SettingsFor(Mount.Path()), {u"S"_s}).Copied, 1);
  Phone.File(u"S/a.txt"_s, "second", "2024-03-11T08:00:00Z");
  // Replaced whatever its time (libfuse 2, under the test's file system,
  // sets no modification time without the access time).
  TDeviceSettings S = SettingsFor(Mount.Path());
  S.Overwrite = ocAll;
  const TDeviceRunResult Result = Run.Backup(S, {u"S"_s});
  EXPECT_EQ(Result.Errors, 0) << Run.Ui.Lines.join(u'\n').toStdString();
  EXPECT_EQ(Result.Copied, 1);
  EXPECT_TRUE(Run.Ui.Lines.contains(u"    + Updated: a.txt"_s));
  EXPECT_EQ(ReadFileBytes(Mount.Below() + u"/S/a.txt"_s), "second");
}

} // namespace
