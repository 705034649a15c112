// A whole-directory restore of 2,000 files over the tree an earlier restore
// made, killed (SIGKILL) after a random number of its files, however fast
// the machine: every file is its old or its
// whole new content, the files a batch holds have no name until they go in
// place (a kill leaves at most the one being renamed), the next restore
// removes what a killed one left, and a restore that runs to its end leaves
// no temporary file at all. The restore runs in a process of its own, this
// test program started again for the disabled test RestoreKillChild.DISABLED_Run,
// so that nothing of it survives the kill. The zip page's restore is killed
// the same way (RestoreKillChild.DISABLED_RunZip).
#include "restore/core/RestoreRunner.h"

#include "tests/restore/ZipTestArchives.h"
#include "tests/restore/core/ScriptedRestoreUi.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int Folders = 20;
constexpr int FilesPerFolder = 100;
constexpr int Kills = 30;
constexpr int ZipKills = 10;
constexpr std::int64_t T0Zip = 1700000000;

// The child's folders, handed over in the environment.
constexpr const char* SourceVariable = "KELDRA_KILL_SOURCE";
constexpr const char* TargetVariable = "KELDRA_KILL_TARGET";
// A zip archive for the child to restore with the zip page's run.
constexpr const char* ArchiveVariable = "KELDRA_KILL_ARCHIVE";

QString Relative(int Folder, int File)
{
  return u"f%1/file%2.txt"_s.arg(Folder).arg(File);
}

QByteArray Content(const char* Kind, int Folder, int File)
{
  return QByteArray(Kind) + ' ' + Relative(Folder, File).toUtf8() + '\n' + QByteArray(60, Kind[0]);
}

class RestoreKill : public testing::Test
{
protected:
  // Starts the child restoring Source over Target; returns once it is about
  // to restore, with the child's private home folder in Home. The child then
  // writes a byte to Progress as it comes to each file; the caller closes it.
  pid_t Start(QString& Home, int& Progress, const QStringList& Environment = {})
  {
    const TTestChild Child = StartTestChild(Environment.filter(QString::fromLatin1(ArchiveVariable)).isEmpty()
                                                ? "--gtest_filter=RestoreKillChild.DISABLED_Run"
                                                : "--gtest_filter=RestoreKillChild.DISABLED_RunZip",
                                            QStringList{QString::fromLatin1(SourceVariable) + u'=' + Source,
                                                        QString::fromLatin1(TargetVariable) + u'=' + Target} +
                                                Environment);
    Progress = Child.Pipe;
    Home = Child.Home;
    return Child.Pid;
  }

  // Waits until the child has come to Files files, or ended.
  static void WaitForFiles(int Progress, int Files)
  {
    char Bytes[256];
    while (Files > 0) {
      const ssize_t Got = read(Progress, Bytes, size_t(std::min(Files, int(sizeof Bytes))));
      if (Got <= 0 && !(Got < 0 && errno == EINTR))
        return;
      Files -= int(std::max<ssize_t>(Got, 0));
    }
  }

  // Runs the child to its end.
  int RunWhole(QString& Home, const QStringList& Environment = {})
  {
    int Progress = -1;
    const pid_t Pid = Start(Home, Progress, Environment);
    const int Status = Wait(Pid);
    close(Progress);
    return Status;
  }

  static int Wait(pid_t Pid) { return WaitForChild(Pid); }

  // What a killed child leaves of its own: its private home folder.
  static void RemoveHome(const QString& Home) { RemoveChildHome(Home); }

  // In memory where the system has a memory file system: each batch of the
  // restore flushes the file system it writes to, which on a disk shared
  // with other work can take seconds.
  static QString TemporaryPattern()
  {
    return QFileInfo(u"/dev/shm"_s).isWritable() ? u"/dev/shm/keldra-kill-XXXXXX"_s : QString();
  }

  QTemporaryDir FDir{TemporaryPattern().isEmpty() ? QDir::tempPath() + u"/keldra-kill-XXXXXX"_s
                                                  : TemporaryPattern()};
  QString Source = FDir.filePath(u"backup"_s);
  QString Target = FDir.filePath(u"restored"_s);
};

} // namespace

TEST_F(RestoreKill, KilledRestoresLeaveNoNamedTemporary)
{
  {
    const int Probe = open(N(FDir.path()).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (Probe < 0)
      GTEST_SKIP() << "no unnamed temporary files here";
    close(Probe);
  }
  for (int Folder = 0; Folder < Folders; ++Folder) {
    ASSERT_TRUE(QDir().mkpath(Source + u"/f"_s + QString::number(Folder)));
    ASSERT_TRUE(QDir().mkpath(Target + u"/f"_s + QString::number(Folder)));
    for (int File = 0; File < FilesPerFolder; ++File) {
      WriteFileBytes(Source + u'/' + Relative(Folder, File), Content("new", Folder, File));
      WriteFileBytes(Target + u'/' + Relative(Folder, File), Content("old", Folder, File));
    }
  }
  const auto CheckFiles = [&](bool AllNew) {
    int Bad = 0;
    for (int Folder = 0; Folder < Folders; ++Folder)
      for (int File = 0; File < FilesPerFolder; ++File) {
        const QByteArray Now = ReadFileBytes(Target + u'/' + Relative(Folder, File));
        Bad += !(Now == Content("new", Folder, File) || (!AllNew && Now == Content("old", Folder, File)));
      }
    EXPECT_EQ(Bad, 0) << "files neither old nor whole and new";
  };

  QString Home;
  int Status = RunWhole(Home);
  ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
  CheckFiles(true);
  ASSERT_EQ(NamedTemporaries(Target), QStringList());

  QRandomGenerator Random(36);
  int Killed = 0;
  for (int Kill = 0; Kill < Kills; ++Kill) {
    SCOPED_TRACE(Kill);
    const QStringList Before = NamedTemporaries(Target);
    int Progress = -1;
    const pid_t Pid = Start(Home, Progress);
    ASSERT_GT(Pid, 0);
    // After some file, anywhere in the work on the next one.
    WaitForFiles(Progress, int(Random.bounded(Folders * FilesPerFolder)));
    std::this_thread::sleep_for(std::chrono::microseconds(Random.bounded(300)));
    kill(Pid, SIGKILL);
    Status = Wait(Pid);
    close(Progress);
    RemoveHome(Home);
    Killed += WIFSIGNALED(Status);
    CheckFiles(false);
    // A file has a name only for the moment between taking one and its
    // rename into place: a kill leaves at most that one.
    QStringList Left = NamedTemporaries(Target);
    for (const QString& Name : Before)
      Left.removeAll(Name);
    EXPECT_LE(Left.size(), 1) << Left.size() << " new ones, the first " << Left.value(0).toStdString();
  }
  EXPECT_GT(Killed, Kills / 2);

  // A restore that ends leaves nothing behind, also of the killed ones.
  Status = RunWhole(Home);
  ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
  CheckFiles(true);
  EXPECT_EQ(NamedTemporaries(Target), QStringList());
}

// The zip page replacing the files of a tree, killed at varied moments, with
// unnamed temporary files and with named ones (KELDRA_NO_TMPFILE=1): every
// file is its old or its whole new content, and every named temporary file
// that killed writers left, of files the next run does not write, is gone
// after the next write into its folder. Each folder then also holds one
// planted as a killed writer leaves it, so that this is shown whatever the
// kills hit.
TEST_F(RestoreKill, KilledZipRestoresLeaveNothingNamedAfterTheNextWrite)
{
  const QString Files = FDir.filePath(u"files"_s);
  const QString Archive = FDir.filePath(u"new.zip"_s);
  for (int Folder = 0; Folder < Folders; ++Folder)
    for (int File = 0; File < FilesPerFolder; ++File) {
      ASSERT_TRUE(QDir().mkpath(Target + u"/f"_s + QString::number(Folder)));
      ASSERT_TRUE(PutArchiveSourceFile(Files, Relative(Folder, File), Content("new", Folder, File), T0Zip));
      WriteFileBytes(Target + u'/' + Relative(Folder, File), Content("old", Folder, File));
    }
  ASSERT_TRUE(RunArchiver(u"/usr/bin/zip"_s, {u"-qr"_s, Archive, u"."_s}, Files));

  QRandomGenerator Random(62);
  int Killed = 0;
  for (int Kill = 0; Kill < ZipKills; ++Kill) {
    SCOPED_TRACE(Kill);
    QString Home;
    int Progress = -1;
    const pid_t Pid =
        Start(Home, Progress,
              {QString::fromLatin1(ArchiveVariable) + u'=' + Archive,
               Kill % 2 ? u"KELDRA_NO_TMPFILE=1"_s : u"KELDRA_NO_TMPFILE=0"_s});
    ASSERT_GT(Pid, 0);
    WaitForFiles(Progress, int(Random.bounded(Folders * FilesPerFolder)));
    std::this_thread::sleep_for(std::chrono::microseconds(Random.bounded(300)));
    kill(Pid, SIGKILL);
    const int Status = Wait(Pid);
    close(Progress);
    RemoveHome(Home);
    Killed += WIFSIGNALED(Status);
    int Bad = 0;
    for (int Folder = 0; Folder < Folders; ++Folder)
      for (int File = 0; File < FilesPerFolder; ++File) {
        const QByteArray Now = ReadFileBytes(Target + u'/' + Relative(Folder, File));
        Bad += Now != Content("new", Folder, File) && Now != Content("old", Folder, File);
      }
    EXPECT_EQ(Bad, 0) << "files neither old nor whole and new";
  }
  EXPECT_GT(Killed, ZipKills / 2);
  // What a writer killed between naming its file and the rename left, in
  // every folder, whatever the kills hit.
  for (int Folder = 0; Folder < Folders; ++Folder)
    WriteFileBytes(Target + u"/f%1/.file%2.txt.keldra-0"_s.arg(Folder).arg(FilesPerFolder), "left");

  // The next write into each folder: a restore of other files than those.
  const QString Other = FDir.filePath(u"other"_s);
  for (int Folder = 0; Folder < Folders; ++Folder) {
    ASSERT_TRUE(QDir().mkpath(Other + u"/f"_s + QString::number(Folder)));
    WriteFileBytes(Other + u"/f%1/other.txt"_s.arg(Folder), "other");
  }
  TRestoreSettings Settings = TestSettings();
  TScriptedRestoreUi Ui;
  Ui.Confirms = {true};
  TRunControl Control;
  TRestoreRunner Runner(Settings, Ui, Control);
  TRestoreRequest Request;
  Request.Kind = rkWholeDirectory;
  Request.Source = Other;
  Request.Target = Target;
  EXPECT_EQ(Runner.Run(Request).Restored, Folders);
  EXPECT_EQ(NamedTemporaries(Target), QStringList());
}

// A whole-folder restore with "Never" onto a file system that can neither
// rename without replacing nor link (testfs.py --fat, as exfat-fuse),
// killed right after it made the empty file that holds a free name: the
// next run, "Never" or "only if newer", finds the killed run's whole file
// there and no empty one, ends without errors and leaves no temporary; a
// user's own empty file stays as it is.
TEST_F(RestoreKill, AnEmptyFileAKilledRunLeftIsNeverTakenForTheUsers)
{
  constexpr int Files = 12;
  ASSERT_TRUE(QDir().mkpath(Source));
  for (int File = 0; File < Files; ++File)
    WriteFileBytes(Source + u"/f%1.txt"_s.arg(File), Content("new", 0, File));
  WriteFileBytes(Source + u"/empty.txt"_s, "not restored over the user's empty file");
  for (const TOverwriteMode Mode : {omNever, omOlder}) {
    SCOPED_TRACE(Mode == omNever ? "Never" : "only if newer");
    const TFuseMount Mount = TFuseMount::TestFs({u"--fat"_s, u"--kill-over-empty"_s});
    if (!Mount.Problem().isEmpty())
      GTEST_SKIP() << Mount.Problem().toStdString();
    Target = Mount.Path() + u"/restored"_s;
    ASSERT_TRUE(QDir().mkpath(Target));
    WriteFileBytes(Target + u"/empty.txt"_s, QByteArray());
    QString Home;
    const int Status = RunWhole(Home, {u"KELDRA_KILL_NEVER=1"_s});
    RemoveHome(Home);
    ASSERT_TRUE(WIFSIGNALED(Status)) << "not killed where its empty file stands";

    TRestoreSettings Settings = TestSettings();
    Settings.Overwrite.Mode = Mode;
    TScriptedRestoreUi Ui;
    Ui.Confirms = {true};
    TRunControl Control;
    TRestoreRunner Runner(Settings, Ui, Control);
    Runner.SetFileWorkers(1);
    TRestoreRequest Request;
    Request.Kind = rkWholeDirectory;
    Request.Source = Source;
    Request.Target = Target;
    const TRestoreResult R = Runner.Run(Request);
    EXPECT_EQ(R.Errors, 0) << R.ErrorList.join(u'\n').toStdString();
    for (int File = 0; File < Files; ++File)
      EXPECT_EQ(ReadFileBytes(Target + u"/f%1.txt"_s.arg(File)), Content("new", 0, File)) << File;
    EXPECT_EQ(ReadFileBytes(Target + u"/empty.txt"_s), QByteArray());
    EXPECT_EQ(NamedTemporaries(Mount.Below()), QStringList());
  }
}

// The restores of the tests above, run in a process of their own; a suite of
// its own, so that the killed child makes no temporary folder of the
// fixture's, which nothing would remove.
TEST(RestoreKillChild, DISABLED_Run)
{
  const char* Source = std::getenv(SourceVariable);
  const char* Target = std::getenv(TargetVariable);
  ASSERT_TRUE(Source && Target);
  EnsureApp();
  TRestoreSettings Settings = TestSettings();
  TScriptedRestoreUi Ui;
  Ui.Confirms = {true};
  TRunControl Control;
  TRestoreRunner Runner(Settings, Ui, Control);
  TRestoreRequest Request;
  Request.Kind = rkWholeDirectory;
  Request.Source = QFile::decodeName(Source);
  Request.Target = QFile::decodeName(Target);
  WriteChildHome();
  if (std::getenv("KELDRA_KILL_NEVER")) {
    // One worker that takes free names only: killed by the file system.
    Settings.Overwrite.Mode = omNever;
    TRestoreRunner Never(Settings, Ui, Control);
    Never.SetFileWorkers(1);
    (void)Never.Run(Request);
    ADD_FAILURE() << "not killed";
    return;
  }
  Ui.OnCurrentFile = [](const QString&) { [[maybe_unused]] const ssize_t Written = write(3, "f", 1); };
  const TRestoreResult Result = Runner.Run(Request);
  EXPECT_EQ(Result.Restored, Folders * FilesPerFolder);
  EXPECT_EQ(Result.Errors, 0);
}

TEST(RestoreKillChild, DISABLED_RunZip)
{
  const char* Archive = std::getenv(ArchiveVariable);
  const char* Target = std::getenv(TargetVariable);
  ASSERT_TRUE(Archive && Target);
  EnsureApp();
  TRestoreSettings Settings = TestSettings();
  TScriptedRestoreUi Ui;
  TRunControl Control;
  TRestoreRunner Runner(Settings, Ui, Control);
  TRestoreRequest Load;
  Load.Kind = rkZipLoad;
  Load.Source = QFile::decodeName(Archive);
  Load.Zip = std::make_shared<TZipSource>();
  ASSERT_EQ(Runner.Run(Load).Errors, 0);
  TRestoreRequest Request;
  Request.Kind = rkZipRestore;
  Request.Zip = Load.Zip;
  Request.ZipItems = ZipSelectionSnapshot(Load.Zip->List);
  Request.Target = QFile::decodeName(Target);
  WriteChildHome();
  Ui.OnCurrentFile = [](const QString&) { [[maybe_unused]] const ssize_t Written = write(3, "f", 1); };
  const TRestoreResult Result = Runner.Run(Request);
  EXPECT_EQ(Result.Restored, Folders * FilesPerFolder);
  EXPECT_EQ(Result.Errors, 0);
}
