// Backups at the edges of what a run can do: a device tree deeper than it
// reads, a link in the destination where a folder should be, a file that
// another writer puts in the destination while the run works.

#include "common/UniqueFd.h"
#include "engine/DestNames.h"
#include "tests/device/core/DeviceBackupRun.h"
#include "tests/restore/core/RacingWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

// A tree deeper than the limit and a link in the destination are each said
// for what they are, not as the system's "Too many levels of symbolic
// links".
TEST(DeviceRunEdges, ATooDeepTreeAndALinkInTheDestinationAreNamedForWhatTheyAre)
{
  const TTestDevice Phone;
  const QString Deep = u"S/deep/"_s + QStringList(QList<QString>(70, u"d"_s)).join(u'/');
  Phone.File(Deep + u"/lost.txt"_s, "too deep");
  Phone.File(u"S/deep/near.txt"_s, "near");
  Phone.File(u"S/linked/a.txt"_s, "a");
  const QTemporaryDir Out;
  ASSERT_TRUE(QDir().mkpath(Out.filePath(u"S"_s)));
  ASSERT_TRUE(QDir().mkpath(Out.filePath(u"elsewhere"_s)));
  MakeLink(Out.filePath(u"elsewhere"_s), Out.filePath(u"S/linked"_s));

  TBackupRun Run(Phone.Root);
  const TDeviceRunResult Result = Run.Backup(BackupSettingsInto(Out.path()), {u"S"_s});
  const QString Log = Run.Ui.Lines.join(u'\n');
  EXPECT_FALSE(Log.contains(u"symbolic links"_s)) << Log.toStdString();
  const QStringList Errors = Run.Ui.Lines.filter(u"  *** "_s);
  ASSERT_EQ(Errors.size(), 2) << Log.toStdString();
  EXPECT_TRUE(Errors.filter(u"the folders below it lie deeper than 64 levels and are not read"_s).size() == 1)
      << Log.toStdString();
  EXPECT_TRUE(Errors.filter(u"\""_s + Out.filePath(u"S/linked"_s) + u"\" is a symbolic link"_s).size() == 1)
      << Log.toStdString();
  EXPECT_EQ(Result.Errors, 2);
  EXPECT_EQ(Result.Copied, 1) << "what lies within the limit is copied";
  EXPECT_EQ(ReadFileBytes(Out.filePath(u"S/deep/near.txt"_s)), "near");
  EXPECT_EQ(Entries(Out.filePath(u"elsewhere"_s)), QStringList()) << "nothing written through the link";
}

// Another writer puts a file where the run is about to put one (a newer
// file, "theirs"), once the run has looked at the name: it is replaced only
// where the overwrite rule, weighing that very file, says so, and the line
// says what happened. In a folder that was there, in one the run made, and
// where the run had weighed the file that the other writer replaced.
TEST(DeviceRunEdges, AFileThatComesMeanwhileIsReplacedOnlyWhereTheRuleSaysSo)
{
  const TTestDevice Phone;
  Phone.File(u"S/a.bin"_s, QByteArray(300000, 'a'));
  Phone.File(u"S/b.txt"_s, "from the device");
  const struct
  {
    const char* Name;
    bool FolderThere;
    bool OlderCopyThere; // b.txt stands there, older than the device's, when the run starts
    const char* Trigger; // the line at which the other writer puts its file
    int Overwrite;
    const char* Line;
    QByteArray Kept;
  } Cases[] = {
      {"a folder that was there", true, false, "+ Copied: a.bin", ocWhenOlder, "    - Skipped: b.txt",
       "theirs"},
      {"the rule replaces all", true, false, "+ Copied: a.bin", ocAll, "    + Updated: b.txt",
       "from the device"},
      {"a folder the run made", false, false, "Subdirectory: S", ocWhenOlder, "    - Skipped: b.txt",
       "theirs"},
      {"an older copy replaced meanwhile", true, true, "+ Copied: a.bin", ocWhenOlder, "    - Skipped: b.txt",
       "theirs"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QTemporaryDir Out;
    const QString Target = Out.filePath(u"S/b.txt"_s);
    if (Case.FolderThere)
      ASSERT_TRUE(QDir().mkpath(Out.filePath(u"S"_s)));
    if (Case.OlderCopyThere) {
      WriteFileBytes(Target, "an older copy");
      SetMTime(Target, 1000000000);
    }
    TBackupRun Run(Phone.Root);
    Run.Ui.OnLine = [&](const QString& Line) {
      if (!Line.contains(QLatin1String(Case.Trigger)))
        return;
      // Another file in its place, by a rename, as a writer puts one there.
      WriteFileBytes(Target + u".new"_s, "theirs");
      ASSERT_TRUE(QFile::rename(Target + u".new"_s, Target) ||
                  (QFile::remove(Target) && QFile::rename(Target + u".new"_s, Target)));
    };
    TDeviceSettings S = BackupSettingsInto(Out.path());
    S.Overwrite = Case.Overwrite;
    const TDeviceRunResult Result = Run.Backup(S, {u"S"_s});
    EXPECT_EQ(Result.Errors, 0) << Run.Ui.Lines.join(u'\n').toStdString();
    EXPECT_TRUE(Run.Ui.Lines.contains(QString::fromUtf8(Case.Line)))
        << Run.Ui.Lines.join(u'\n').toStdString();
    EXPECT_EQ(ReadFileBytes(Target), Case.Kept);
    EXPECT_EQ(Entries(Out.filePath(u"S"_s)), (QStringList{u"a.bin"_s, u"b.txt"_s}))
        << "no temporary file stays";
  }
}

// A destination that folds case as FAT does (testfs.py --fat; skipped where
// none can be mounted).
std::optional<TFuseMount> FatDestination()
{
  std::optional<TFuseMount> Mount(TFuseMount::TestFs({u"--fat"_s}));
  if (!Mount->Problem().isEmpty())
    return std::nullopt;
  return Mount;
}

// Four files whose names differ only in case and fill a name's 255 bytes,
// copied onto a destination that folds case, and copied again over their
// copies ("all existing files"): each copy holds its own file's bytes and
// no temporary file stays.
TEST(DeviceRunEdges, LongNamesThatDifferOnlyInCaseKeepTheirOwnBytes)
{
  std::optional<TFuseMount> Mount = FatDestination();
  if (!Mount)
    GTEST_SKIP() << "no FUSE file system can be mounted here";
  const TTestDevice Phone;
  QList<QByteArray> Expected;
  for (const char Letter : {'A', 'a', 'B', 'b'}) {
    const QByteArray Data = "the bytes of " + QByteArray(1, Letter);
    Phone.File(u"S/"_s + QString(251, QLatin1Char(Letter)) + u".txt"_s, Data);
    Expected << Data;
  }
  std::sort(Expected.begin(), Expected.end());
  TBackupRun Run(Phone.Root);
  TDeviceSettings S = BackupSettingsInto(Mount->Path());
  S.Overwrite = ocAll;
  for (const char* Pass : {"into a new folder", "over its copies"}) {
    SCOPED_TRACE(Pass);
    // Newer files on the device, so that the second pass copies them again.
    for (const QString& Name : Entries(Phone.Root + u"/S"_s))
      SetMTime(Phone.Root + u"/S/"_s + Name, MTimeOf(Phone.Root + u"/S/"_s + Name) + 10);
    const TDeviceRunResult Result = Run.Backup(S, {u"S"_s});
    EXPECT_EQ(Result.Errors, 0) << Run.Ui.Lines.join(u'\n').toStdString();
    EXPECT_EQ(Result.Copied, 4) << Run.Ui.Lines.join(u'\n').toStdString();
    QList<QByteArray> Landed = TreeBytes(Mount->Below() + u"/S"_s).values();
    std::sort(Landed.begin(), Landed.end());
    EXPECT_EQ(Landed, Expected);
    EXPECT_EQ(NamedTemporaries(Mount->Below()), QStringList());
  }
}

// Which names a destination takes is judged by probe files only where its
// file system's type does not tell: on the test's own folder (ext4, tmpfs)
// a backup makes none, on a FUSE file system over it (bindfs) it makes them,
// and takes them away again.
TEST(DeviceRunEdges, ADestinationIsProbedOnlyWhereItsTypeDoesNotTell)
{
  const TTestDevice Phone;
  Phone.File(u"S/a.txt"_s, "a");
  const QTemporaryDir Local;
  const TFuseMount Mount = TFuseMount::Bindfs();
  const struct
  {
    const char* Name;
    QString Destination;
    bool Probed;
  } Cases[] = {
      {"local", Local.path(), false},
      {"bindfs", Mount.Problem().isEmpty() ? Mount.Path() : QString(), true},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    if (Case.Destination.isEmpty()) {
      std::cout << "[  SKIPPED ] " << Case.Name << ": " << Mount.Problem().toStdString() << '\n';
      continue;
    }
    if (!Case.Probed) {
      const TUniqueFd Folder(open(N(Case.Destination).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (!TakesNamesAsTheyAre(Folder.Get())) {
        std::cout << "[  SKIPPED ] " << Case.Name << ": its file system's type does not tell\n";
        continue;
      }
    }
    TMadeEntries Made(Case.Destination);
    TBackupRun Run(Phone.Root);
    const TDeviceRunResult Result = Run.Backup(BackupSettingsInto(Case.Destination), {u"S"_s});
    EXPECT_EQ(Result.Copied, 1) << Run.Ui.Lines.join(u'\n').toStdString();
    const QList<QByteArray> Names = Made.Take();
    EXPECT_EQ(std::any_of(Names.begin(), Names.end(), IsNameProbe), Case.Probed);
    EXPECT_EQ(Entries(Case.Destination).filter(u"Keldra-Names"_s), QStringList());
  }
}

// Another program makes files under the names a backup copies to, in the
// folders the run makes, while it runs, on a file system that cannot rename
// without replacing (a FUSE file system on the older library, as
// exfat-fuse): none of its files is replaced, with "no existing files" or
// "existing files when older", and each name holds either the device's
// file, counted as copied, or the other program's, counted as skipped.
TEST(DeviceRunEdges, AFileThatAppearsDuringTheRunIsNeverReplaced)
{
  constexpr int Folders = 4, Files = 60;
  const TTestDevice Phone;
  QStringList Names;
  for (int Folder = 0; Folder < Folders; ++Folder)
    for (int File = 0; File < Files; ++File) {
      const QString Name = u"S/d%1/f%2.txt"_s.arg(Folder).arg(File);
      Phone.File(Name, "from the device");
      Names << Name;
    }
  for (const int Overwrite : {ocNone, ocWhenOlder}) {
    SCOPED_TRACE(Overwrite == ocNone ? "no existing files" : "existing files when older");
    std::optional<TFuseMount> Mount = FatDestination();
    if (!Mount)
      GTEST_SKIP() << "no FUSE file system can be mounted here";
    QStringList Paths;
    for (const QString& Name : Names)
      Paths << Mount->Path() + u'/' + Name;
    TBackupRun Run(Phone.Root);
    TDeviceSettings S = BackupSettingsInto(Mount->Path());
    S.Overwrite = Overwrite;
    TRacingWriter Racer(Paths, "other program");
    const TDeviceRunResult Result = Run.Backup(S, {u"S"_s});
    Racer.Stop();
    EXPECT_EQ(Result.Errors, 0) << Run.Ui.Lines.join(u'\n').toStdString();
    EXPECT_EQ(Result.Copied, Racer.ExpectLanded("from the device"));
    EXPECT_EQ(Result.Skipped, Racer.Made().size());
    EXPECT_EQ(NamedTemporaries(Mount->Below()), QStringList());
  }
}

// A backup with "no existing files" onto a file system that can neither
// rename without replacing nor link (testfs.py --fat, as exfat-fuse),
// killed right after it made the empty file that holds a free name: the
// next backup, "no existing files" or "existing files when older", finds
// the killed run's whole copy there and no empty one, ends without errors
// and leaves no temporary; a user's own empty file stays as it is.
TEST(DeviceRunEdges, AnEmptyFileAKilledBackupLeftIsNeverTakenForTheUsers)
{
  constexpr int Files = 8;
  const TTestDevice Phone;
  for (int File = 0; File < Files; ++File)
    Phone.File(u"S/f%1.txt"_s.arg(File), "from the device " + QByteArray::number(File));
  Phone.File(u"S/empty.txt"_s, "not copied over the user's empty file");
  for (const int Overwrite : {ocNone, ocWhenOlder}) {
    SCOPED_TRACE(Overwrite == ocNone ? "no existing files" : "existing files when older");
    const TFuseMount Mount = TFuseMount::TestFs({u"--fat"_s, u"--kill-over-empty"_s});
    if (!Mount.Problem().isEmpty())
      GTEST_SKIP() << Mount.Problem().toStdString();
    ASSERT_TRUE(QDir().mkpath(Mount.Path() + u"/S"_s));
    WriteFileBytes(Mount.Path() + u"/S/empty.txt"_s, QByteArray());
    const TTestChild Child =
        StartTestChild("--gtest_filter=DeviceRunEdgesKillChild.DISABLED_Run",
                       {u"KELDRA_KILL_DEVICE="_s + Phone.Root, u"KELDRA_KILL_TARGET="_s + Mount.Path()});
    close(Child.Pipe);
    const int Status = WaitForChild(Child.Pid);
    RemoveChildHome(Child.Home);
    ASSERT_TRUE(WIFSIGNALED(Status)) << "not killed where its empty file stands";

    TBackupRun Run(Phone.Root);
    TDeviceSettings S = BackupSettingsInto(Mount.Path());
    S.Overwrite = Overwrite;
    const TDeviceRunResult Result = Run.Backup(S, {u"S"_s});
    EXPECT_EQ(Result.Errors, 0) << Run.Ui.Lines.join(u'\n').toStdString();
    for (int File = 0; File < Files; ++File)
      EXPECT_EQ(ReadFileBytes(Mount.Path() + u"/S/f%1.txt"_s.arg(File)),
                "from the device " + QByteArray::number(File))
          << File;
    EXPECT_EQ(ReadFileBytes(Mount.Path() + u"/S/empty.txt"_s), QByteArray());
    EXPECT_EQ(NamedTemporaries(Mount.Below()), QStringList());
  }
}

} // namespace

// The backup that the test above kills, in a process of its own, so that
// nothing of it survives the kill.
TEST(DeviceRunEdgesKillChild, DISABLED_Run)
{
  const char* Device = std::getenv("KELDRA_KILL_DEVICE");
  const char* Target = std::getenv("KELDRA_KILL_TARGET");
  ASSERT_TRUE(Device && Target);
  WriteChildHome();
  TBackupRun Run(QFile::decodeName(Device));
  TDeviceSettings S = BackupSettingsInto(QFile::decodeName(Target));
  S.Overwrite = ocNone;
  (void)Run.Backup(S, {u"S"_s});
  ADD_FAILURE() << "not killed";
}
