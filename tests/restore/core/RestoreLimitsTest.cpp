// Restores at the edges of what the system gives a run: a destination with
// little room left, and a process that may open few descriptors. Each runs
// in a child of this program, which the test starts on a small file system
// of its own (a mount namespace: skipped where mounting is not allowed) or
// under a low limit of open descriptors.
#include "restore/core/RestoreRunner.h"

#include "tests/restore/core/ScriptedRestoreUi.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

constexpr std::int64_t SourceTime = 1700000000;

// A whole folder of .gz files, or the same files as entries of one archive
// on the zip page.
enum TSourceKind
{
  skFolder,
  skZipPage
};

const char* KindName(TSourceKind Kind)
{
  return Kind == skFolder ? "whole folder" : "zip page";
}

// A source of files (Files: relative name and bytes) in Folder, and its runs.
class TRestoreSource
{
public:
  TRestoreSource(TSourceKind Kind, const QString& Folder,
                 const std::vector<std::pair<QString, QByteArray>>& Files)
      : FKind(Kind), FFolder(Folder)
  {
    const QString Tree = Folder + u"/tree"_s;
    for (const auto& [Name, Data] : Files) {
      const bool Gz = Kind == skFolder;
      const QString Path = Tree + u'/' + Name + (Gz ? u".gz"_s : QString());
      EXPECT_TRUE(QDir().mkpath(QFileInfo(Path).path()));
      WriteFileBytes(Path, Gz ? GzipBytes(Data, QFileInfo(Name).fileName().toUtf8(), SourceTime) : Data);
      SetMTime(Path, SourceTime);
    }
    // Stored entries; Python's walk keeps no folder open a level, as zip's
    // would under a low descriptor limit.
    const QString Script = uR"(
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for top, folders, files in os.walk('.'):
        folders.sort()
        for name in sorted(files):
            z.write(os.path.join(top, name))
)"_s;
    if (Kind == skZipPage) {
      EXPECT_TRUE(RunTool(u"/usr/bin/python3"_s, {u"-c"_s, Script, Folder + u"/all.zip"_s}, Tree));
    }
  }

  TRestoreResult Restore(const QString& Target, int Workers)
  {
    Ui = TScriptedRestoreUi();
    Ui.Confirms = {true, true};
    TRunControl Control;
    TRestoreRunner Runner(TestSettings(), Ui, Control);
    Runner.SetFileWorkers(Workers);
    TRestoreRequest Request;
    Request.Target = Target;
    if (FKind == skFolder) {
      Request.Kind = rkWholeDirectory;
      Request.Source = FFolder + u"/tree"_s;
      return Runner.Run(Request);
    }
    auto Zip = std::make_shared<TZipSource>();
    Request.Kind = rkZipLoad;
    Request.Source = FFolder + u"/all.zip"_s;
    Request.Zip = Zip;
    if (!Runner.Run(Request).Started) {
      ADD_FAILURE() << "the archive did not load";
      return {};
    }
    Request.Kind = rkZipRestore;
    Request.ZipItems = ZipSelectionSnapshot(Zip->List);
    return Runner.Run(Request);
  }

  TScriptedRestoreUi Ui;

private:
  TSourceKind FKind;
  QString FFolder;
};

// Free bytes of the file system of Folder.
std::int64_t FreeBytes(const QString& Folder)
{
  struct statvfs Info;
  EXPECT_EQ(statvfs(N(Folder).constData(), &Info), 0);
  return std::int64_t(Info.f_bavail) * std::int64_t(Info.f_frsize);
}

} // namespace

// 300 small files and one of 1 MiB replace their old copies on a disk with
// 200 KiB free. A replacement is whole before it takes its old file's
// place, so the large one cannot fit and keeps its old copy; every small one
// fits once the replaced files before it are gone, whether the batch of
// replaced files held their old copies or the large one took the space for
// a moment on another worker. The error names the file it was to replace.
TEST(RestoreFullDisk, EveryReplacementThatFitsIsMade)
{
  ExpectChildPasses("RestoreFullDisk.DISABLED_Child", SmallFileSystemSetup(4096), true);
}

TEST(RestoreFullDisk, DISABLED_Child)
{
  const QString Small = ChildFolder();
  ASSERT_FALSE(Small.isEmpty());
  EnsureApp();
  std::vector<std::pair<QString, QByteArray>> Files;
  for (int I = 0; I < 300; ++I)
    Files.emplace_back(u"f%1/n%2.txt"_s.arg(I % 4).arg(I), QByteArray::number(I).repeated(200));
  Files.emplace_back(u"f2/large.bin"_s, NoiseBytes(1 << 20, 7));
  const QTemporaryDir Sources;
  for (const TSourceKind Kind : {skFolder, skZipPage}) {
    TRestoreSource Source(Kind, Sources.filePath(QString::fromLatin1(KindName(Kind))), Files);
    for (const int Workers : {1, 8}) {
      SCOPED_TRACE(std::string(KindName(Kind)) + " on " + std::to_string(Workers) + " workers");
      const QString Target = Small + u"/target"_s;
      for (const auto& [Name, Data] : Files) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(Target + u'/' + Name).path()));
        WriteFileBytes(Target + u'/' + Name, "old " + QByteArray(Data.size() - 4, 'o'));
      }
      const QString Filler = Small + u"/filler"_s;
      WriteFileBytes(Filler, QByteArray(qsizetype(FreeBytes(Small) - 200 * 1024), 'f'));
      ASSERT_LE(FreeBytes(Small), 200 * 1024);

      const TRestoreResult R = Source.Restore(Target, Workers);
      EXPECT_EQ(R.Restored, 300) << R.Log.join(u'\n').toStdString();
      EXPECT_EQ(R.Errors, 1);
      ASSERT_EQ(R.ErrorList.size(), 2);
      EXPECT_TRUE(R.ErrorList[0].contains(u"large.bin"_s)) << R.ErrorList[0].toStdString();
      EXPECT_TRUE(R.ErrorList[1].contains(u"No space left on device"_s)) << R.ErrorList[1].toStdString();
      // The full disk is the destination's: the text names the file there.
      EXPECT_TRUE(R.ErrorList[1].contains(Target + u"/f2/large.bin"_s)) << R.ErrorList[1].toStdString();
      for (const auto& [Name, Data] : Files)
        EXPECT_EQ(ReadFileBytes(Target + u'/' + Name).left(4),
                  Name.endsWith(u"large.bin"_s) ? "old " : Data.left(4))
            << Name.toStdString();
      EXPECT_EQ(NamedTemporaries(Target), QStringList());
      QDir(Target).removeRecursively();
      QFile::remove(Filler);
    }
  }
}

// A whole folder of 180 files in 60 folders restored onto a disk that runs
// out of room for files and folders (a file system of 40 inodes), on one
// worker and on eight: every file is counted, restored, failed, or not
// tried for its folder could not be made, and the summary says how many
// were not tried.
TEST(RestoreFullDisk, EveryFileIsCountedWhenTheDiskFills)
{
  ExpectChildPasses("RestoreFullDisk.DISABLED_CountChild",
                    u"mount -t tmpfs -o size=4096k,nr_inodes=40 tmpfs \"$1\" 2>/dev/null || exit 77"_s, true);
}

TEST(RestoreFullDisk, DISABLED_CountChild)
{
  const QString Small = ChildFolder();
  ASSERT_FALSE(Small.isEmpty());
  EnsureApp();
  std::vector<std::pair<QString, QByteArray>> Files;
  for (int I = 0; I < 180; ++I)
    Files.emplace_back(u"f%1/n%2.txt"_s.arg(I % 60, 2, 10, QChar(u'0')).arg(I), QByteArray::number(I));
  const QTemporaryDir Sources;
  TRestoreSource Source(skFolder, Sources.path(), Files);
  for (const int Workers : {1, 8}) {
    SCOPED_TRACE(std::to_string(Workers) + " workers");
    const QString Target = Small + u"/target"_s;
    const TRestoreResult R = Source.Restore(Target, Workers);
    const int FileErrors = int(R.ErrorList.filter(u"Error restoring file: "_s).size());
    EXPECT_EQ(R.Total, 180);
    EXPECT_GT(R.NotTried, 0);
    EXPECT_EQ(R.Restored + FileErrors + R.NotTried, R.Total) << R.Log.join(u'\n').toStdString();
    const QString NotTried = u" - %1 files not tried"_s.arg(R.NotTried);
    EXPECT_EQ(R.Log.last(),
              u"%1 of 180 files restored (%2 errors)"_s.arg(R.Restored).arg(R.Errors) + NotTried);
    ASSERT_FALSE(Source.Ui.Summaries.empty());
    EXPECT_TRUE(Source.Ui.Summaries.back().Text.endsWith(NotTried))
        << Source.Ui.Summaries.back().Text.toStdString();
    EXPECT_TRUE(R.CountText.endsWith(NotTried)) << R.CountText.toStdString();
    RemoveTree(Target);
  }
}

// A tree 60 folders deep with 300 folders, restored into a new folder and
// then over the files it made (replacing them), on eight workers by a
// process that may open 64 descriptors: the descriptors a run holds do not
// grow with the depth of the tree nor with the workers.
TEST(RestoreDescriptors, ADeepTreeUnderALowLimit)
{
  ExpectChildPasses("RestoreDescriptors.DISABLED_Child", DescriptorLimitSetup(64));
}

TEST(RestoreDescriptors, DISABLED_Child)
{
  const QString Folder = ChildFolder();
  ASSERT_FALSE(Folder.isEmpty());
  EnsureApp();
  const std::vector<std::pair<QString, QByteArray>> Files = DeepTreeFiles();
  for (const TSourceKind Kind : {skFolder, skZipPage}) {
    TRestoreSource Source(Kind, Folder + u'/' + QString::fromLatin1(KindName(Kind)), Files);
    const QString Target = Folder + u"/target"_s;
    for (const char* Pass : {"into a new folder", "over the files it made"}) {
      SCOPED_TRACE(std::string(KindName(Kind)) + ", " + Pass);
      const TRestoreResult R = Source.Restore(Target, 8);
      EXPECT_EQ(R.Errors, 0) << R.ErrorList.join(u'\n').toStdString();
      EXPECT_EQ(R.Restored, int(Files.size()));
    }
    for (const auto& [Name, Data] : Files)
      EXPECT_EQ(ReadFileBytes(Target + u'/' + Name), Data) << Name.toStdString();
    QDir(Target).removeRecursively();
  }
}

// A whole folder of .gz and single-file .zip backups restored on eight
// workers by a process that may open 16 or 24 descriptors: the run takes as
// many workers and holds as many files as the limit leaves room for, and
// every file is unpacked and counted as restored; none is copied as it is
// for want of a descriptor to read its header.
TEST(RestoreDescriptors, EightWorkersUnderTinyLimits)
{
#ifdef KELDRA_CLASS_CHECKS_NEED_DESCRIPTORS
  // Sixteen descriptors are all taken while the run meets classes for the
  // first time, and the sanitizer's look at them fails for want of one.
  GTEST_SKIP() << "The sanitizer's class checks need descriptors this test takes";
#endif
  // The backups' fixtures, made here: their script needs more descriptors.
  const QTemporaryDir Fixtures;
  ASSERT_TRUE(MakeBackupFixtures(Fixtures.path()));
  for (const int Limit : {16, 24}) {
    SCOPED_TRACE(Limit);
    ExpectChildPasses("RestoreDescriptors.DISABLED_TinyLimitChild",
                      u"cp '"_s + Fixtures.path() + u"/mixed/e.txt.zip' '"_s + Fixtures.path() +
                          u"/expected/mixed/e.txt' \"$1\" || exit 1\n"_s + DescriptorLimitSetup(Limit));
  }
}

TEST(RestoreDescriptors, DISABLED_TinyLimitChild)
{
  const QString Folder = ChildFolder();
  ASSERT_FALSE(Folder.isEmpty());
  EnsureApp();
  const QByteArray Zipped = ReadFileBytes(Folder + u"/e.txt.zip"_s);
  const QByteArray Unzipped = ReadFileBytes(Folder + u"/e.txt"_s);
  ASSERT_FALSE(Zipped.isEmpty());
  const QString Source = Folder + u"/backup"_s;
  QStringList Names;
  for (int Sub = 0; Sub < 3; ++Sub)
    for (int I = 0; I < 30; ++I) {
      const QString Name = u"d%1/f%2.txt"_s.arg(Sub).arg(I);
      const bool Zip = I % 3 == 0;
      const QString Path = Source + u'/' + Name + (Zip ? u".zip"_s : u".gz"_s);
      ASSERT_TRUE(QDir().mkpath(QFileInfo(Path).path()));
      WriteFileBytes(Path, Zip ? Zipped
                               : GzipBytes(Name.toUtf8(), QFileInfo(Name).fileName().toUtf8(), SourceTime));
      Names << Name;
    }
  const QString Target = Folder + u"/target"_s;
  TScriptedRestoreUi Ui;
  Ui.Confirms = {true, true};
  TRunControl Control;
  TRestoreRunner Runner(TestSettings(), Ui, Control);
  Runner.SetFileWorkers(8);
  TRestoreRequest Request;
  Request.Kind = rkWholeDirectory;
  Request.Source = Source;
  Request.Target = Target;
  const TRestoreResult R = Runner.Run(Request);
  EXPECT_EQ(R.Errors, 0) << R.ErrorList.join(u'\n').toStdString();
  EXPECT_EQ(R.Restored, int(Names.size()));
  for (int I = 0; I < Names.size(); ++I)
    EXPECT_EQ(ReadFileBytes(Target + u'/' + Names[I]), I % 3 == 0 ? Unzipped : Names[I].toUtf8())
        << Names[I].toStdString();
  EXPECT_EQ(FilesBelow(Target).size(), Names.size());
}

namespace {

// Holds every descriptor the process may still open, from Take until
// Release: whatever is opened meanwhile fails with EMFILE.
class TDescriptorHog
{
public:
  ~TDescriptorHog() { Release(); }
  void Take()
  {
    for (int Fd; (Fd = dup(0)) >= 0;)
      FHeld.push_back(Fd);
  }
  void Release()
  {
    for (const int Fd : FHeld)
      close(Fd);
    FHeld.clear();
  }
  bool Holding() const { return !FHeld.empty(); }

private:
  std::vector<int> FHeld;
};

} // namespace

// A backup's .zip (or .gz) whose header cannot be read for want of a
// descriptor, which its copy then has again: it cannot be told from a file
// to restore as it is, so it is an error of the file, counted and named,
// never a copy of the container counted as restored. A whole-folder restore
// on one worker, and selected files; the descriptors run out between the
// file before and the look at its header.
TEST(RestoreDescriptors, AHeaderThatCannotBeReadFailsItsFile)
{
#ifdef KELDRA_CLASS_CHECKS_NEED_DESCRIPTORS
  // Here every descriptor is taken while the run meets classes for the first
  // time, and the sanitizer's look at them fails for want of one.
  GTEST_SKIP() << "The sanitizer's class checks need descriptors this test takes";
#endif
  const QTemporaryDir Fixtures;
  ASSERT_TRUE(MakeBackupFixtures(Fixtures.path()));
  ExpectChildPasses("RestoreDescriptors.DISABLED_HeaderChild",
                    u"cp '"_s + Fixtures.path() + u"/mixed/e.txt.zip' '"_s + Fixtures.path() +
                        u"/expected/mixed/e.txt' \"$1\" || exit 1\n"_s + DescriptorLimitSetup(64));
}

TEST(RestoreDescriptors, DISABLED_HeaderChild)
{
  const QString Folder = ChildFolder();
  ASSERT_FALSE(Folder.isEmpty());
  EnsureApp();
  const QByteArray Zipped = ReadFileBytes(Folder + u"/e.txt.zip"_s);
  const QString Zips = Folder + u"/zips"_s;
  const QString Mixed = Folder + u"/mixed"_s;
  for (const QString& Backup : {Zips, Mixed}) {
    ASSERT_TRUE(QDir().mkpath(Backup));
    // Each names a file of its own in its headers (the local one and the
    // directory's, a name as long): two copies of one file would restore to
    // one name.
    for (const auto& [Name, Entry] : {std::pair{"f0.txt.zip", "f.txt"}, std::pair{"f1.txt.zip", "g.txt"}})
      WriteFileBytes(Backup + u'/' + QString::fromLatin1(Name), QByteArray(Zipped).replace("e.txt", Entry));
  }
  WriteFileBytes(Mixed + u"/g1.txt.gz"_s, GzipBytes("packed", "g1.txt", SourceTime));
  const struct
  {
    const char* Name;
    TRestoreKind Kind;
    QString Source;
    QStringList Files;
  } Cases[] = {
      {"whole folder", rkWholeDirectory, Zips, {}},
      {"selected zip", rkSelectedFiles, Mixed, {u"f0.txt.zip"_s, u"f1.txt.zip"_s}},
      {"selected gz", rkSelectedFiles, Mixed, {u"f0.txt.zip"_s, u"g1.txt.gz"_s}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QString Target = Folder + u"/target-"_s + QString::fromLatin1(Case.Name).replace(u' ', u'-');
    // The first file is restored; the descriptors run out before the next
    // is looked at (at its status line, or once the first is counted), and
    // are there again by its log line, which follows the look, for its copy.
    TDescriptorHog Hog;
    TScriptedRestoreUi Ui;
    Ui.Confirms = {true, true};
    Ui.OnRestoredCount = [&](const QString&) {
      if (Case.Kind == rkWholeDirectory && Ui.LogLines.filter(u"Restore: "_s).size() == 1)
        Hog.Take();
    };
    Ui.OnCurrentFile = [&](const QString&) {
      if (Case.Kind == rkSelectedFiles && Ui.CurrentFiles.size() == 2)
        Hog.Take();
    };
    Ui.OnLogLine = [&](const QString& Line) {
      if (Hog.Holding() && Line.contains(u"Restore: "_s))
        Hog.Release();
    };
    TRunControl Control;
    TRestoreRunner Runner(TestSettings(), Ui, Control);
    Runner.SetFileWorkers(1);
    TRestoreRequest Request;
    Request.Kind = Case.Kind;
    Request.Source = Case.Source;
    Request.Files = Case.Files;
    Request.Target = Target;
    const TRestoreResult R = Runner.Run(Request);
    Hog.Release();
    EXPECT_EQ(R.Total, 2);
    EXPECT_EQ(R.Restored, 1) << R.Log.join(u'\n').toStdString();
    EXPECT_EQ(R.Errors, 1);
    ASSERT_EQ(R.ErrorList.size(), 2);
    EXPECT_TRUE(R.ErrorList[1].contains(u"Too many open files"_s)) << R.ErrorList[1].toStdString();
    // Only the file restored: the failing one is neither its container
    // copied nor a file of its name.
    const QStringList Written = Entries(Target);
    EXPECT_EQ(Written.size(), 1) << Written.join(u' ').toStdString();
    EXPECT_TRUE(Written.value(0).endsWith(u".txt"_s)) << Written.join(u' ').toStdString();
  }
}
