// Moving a profile's folder into an empty folder: in one rename on one file
// system, by copying and checking every file across file systems, refused
// before anything is touched when the target is not empty, taken back whole
// when a step fails, and mended at the next start whenever a kill
// interrupted it: the profile whole in one place, and Thunderbird's files
// naming that place.

#include "mailbackup/core/MailMove.h"

#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "common/TextEncoding.h"
#include "common/WinShell.h"
#include "mailbackup/core/MailRunner.h"
#include "tests/mailbackup/core/MailTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;


class MailFolderMove : public testing::Test
{
protected:
  void SetUp() override
  {
    Source = Dir.filePath(u"profile"_s);
    MakeProfileFolder(Source);
    Files = FileContents(Source);
    Tree = TreeOf(Source);
  }

  QString Record() const { return Dir.filePath(u"move.ini"_s); }

  QTemporaryDir Dir;
  QString Source;
  QMap<QString, QByteArray> Files;
  QStringList Tree;
};

TEST_F(MailFolderMove, OnOneFileSystemTheFolderIsRenamedAndCanGoBack)
{
  const QString Target = Dir.filePath(u"new"_s);
  QDir().mkpath(Target);
  TMailFolderMove Move(u"p"_s, Source, Target + u'/', Record());
  ASSERT_EQ(Move.Check(), 0);
  ASSERT_EQ(Move.Begin(), 0);
  EXPECT_TRUE(QFileInfo(Record()).isFile());
  ASSERT_EQ(Move.Transfer(), 0);
  EXPECT_TRUE(Move.Renamed());
  // The folder went whole, with the mark the move made in it before.
  QStringList Moved = TreeOf(Target);
  ASSERT_FALSE(Moved.isEmpty());
  EXPECT_TRUE(IsMoveMarkName(Moved.takeFirst()));
  EXPECT_EQ(Moved, Tree);
  // The old place is there again, empty.
  EXPECT_TRUE(QFileInfo(Source).isDir());
  EXPECT_EQ(TreeOf(Source), QStringList());
  ASSERT_EQ(Move.Undo(), 0);
  EXPECT_EQ(TreeOf(Source), Tree);
  EXPECT_EQ(FileContents(Source), Files);
  EXPECT_TRUE(QFileInfo(Target).isDir());
  EXPECT_EQ(TreeOf(Target), QStringList());
  EXPECT_FALSE(QFileInfo::exists(Record()));
}

TEST_F(MailFolderMove, AcrossFileSystemsEveryFileIsCopiedAndCheckedBeforeTheOriginalsGo)
{
  QTemporaryDir Other(OtherFileSystemPattern());
  if (!OnOtherFileSystem(Other))
    GTEST_SKIP() << "no second file system at /dev/shm";
  TMailFolderMove Move(u"p"_s, Source, Other.path(), Record());
  ASSERT_EQ(Move.Check(), 0);
  ASSERT_EQ(Move.Begin(), 0);
  ASSERT_EQ(Move.Transfer(), 0);
  EXPECT_FALSE(Move.Renamed());
  // The copy, and the mark the move made in its target before it.
  const QStringList Copied = TreeOf(Other.path());
  ASSERT_EQ(Copied.size(), Tree.size() + 1);
  EXPECT_TRUE(IsMoveMarkName(Copied[0])) << Copied[0].toStdString();
  EXPECT_EQ(Copied.mid(1), Tree);
  QMap<QString, QByteArray> CopiedFiles = FileContents(Other.path());
  CopiedFiles.remove(Copied[0]);
  EXPECT_EQ(CopiedFiles, Files);
  EXPECT_EQ(LinkText(Other.path() + u"/lock"_s), QByteArray("127.0.0.1:+4242"));
  // The originals stay until they are asked to go.
  EXPECT_EQ(TreeOf(Source), Tree);
  EXPECT_TRUE(QFileInfo(Record()).isFile());
  ASSERT_EQ(Move.Finish(), 0);
  // The emptied old folder goes, the mark and the record too.
  EXPECT_FALSE(QFileInfo::exists(Source));
  EXPECT_EQ(TreeOf(Other.path()), Tree);
  EXPECT_FALSE(QFileInfo::exists(Record()));
}

// Names that are no UTF-8 (a byte 0xE9 of another encoding), of a file at
// the top and of a folder deeper down, are copied, checked and removed from
// the old place like every other.
TEST_F(MailFolderMove, AcrossFileSystemsNamesThatAreNoUtf8MoveToo)
{
  QTemporaryDir Other(OtherFileSystemPattern());
  if (!OnOtherFileSystem(Other))
    GTEST_SKIP() << "no second file system at /dev/shm";
  const auto Cleanup = qScopeGuard([&] {
    RemoveTree(Other.path());
    RemoveTree(Source);
  });
  const QString Top = DecodeFileName(QByteArray("caf\xE9.msf"));
  const QString Sub = DecodeFileName(QByteArray("sub-\xE9"));
  WriteFileBytes(Source + u'/' + Top, "top");
  ASSERT_EQ(::mkdir(N(Source + u"/Mail/"_s + Sub).constData(), 0700), 0);
  WriteFileBytes(Source + u"/Mail/"_s + Sub + u"/inner"_s, "inner");
  const QStringList Before = Entries(Source);
  TMailFolderMove Move(u"p"_s, Source, Other.path(), Record());
  ASSERT_EQ(Move.Check(), 0);
  ASSERT_EQ(Move.Begin(), 0);
  ASSERT_EQ(Move.Transfer(), 0);
  EXPECT_FALSE(Move.Renamed());
  EXPECT_EQ(ReadFileBytes(Other.path() + u'/' + Top), "top");
  EXPECT_EQ(ReadFileBytes(Other.path() + u"/Mail/"_s + Sub + u"/inner"_s), "inner");
  ASSERT_EQ(Move.Finish(), 0);
  EXPECT_EQ(Entries(Other.path()), Before);
  EXPECT_FALSE(QFileInfo::exists(Source));
}

// The mail folder reached by another way than its path, a bind mount of it
// or a link to it, is still the mail folder: a move into it, or into a
// folder inside it, is refused.
TEST(MailMoveTargets, TheMailFolderByAnotherWayIsRefused)
{
  QTemporaryDir Dir;
  const QString MailDir = Dir.filePath(u"profile"_s);
  MakeProfileFolder(MailDir);
  ASSERT_TRUE(QDir().mkpath(Dir.filePath(u"mounted"_s)));
  ASSERT_TRUE(QDir().mkpath(Dir.filePath(u"home"_s)));
  MakeLink(MailDir, Dir.filePath(u"link"_s));
  const TTestMount Mounted(MailDir, Dir.filePath(u"mounted"_s));
  if (!Mounted.Made())
    GTEST_SKIP() << Mounted.Why().toStdString();
  const struct
  {
    const char* Name;
    QString Target, Said;
  } Cases[] = {
      {"the mounted folder", Dir.filePath(u"mounted"_s), u"is the same as the destination directory"_s},
      {"inside the mounted folder", Dir.filePath(u"mounted/new"_s), u"lies inside the mail directory"_s},
      {"inside through a link", Dir.filePath(u"link/Mail/new"_s), u"lies inside the mail directory"_s},
      {"beside it", Dir.filePath(u"new"_s), QString()},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QString Refusal = MoveTargetRefusal(Case.Target, MailDir, {}, {}, Dir.filePath(u"home"_s));
    EXPECT_EQ(Refusal.isEmpty(), Case.Said.isEmpty()) << Refusal.toStdString();
    EXPECT_TRUE(Refusal.contains(Case.Said)) << Refusal.toStdString();
  }
}

TEST_F(MailFolderMove, NothingIsTouchedWhenTheMoveCannotBeDone)
{
  const QString Target = Dir.filePath(u"new"_s);
  QDir().mkpath(Target);
  WriteFileBytes(Target + u"/mine.txt"_s, "the user's");
  const struct
  {
    QString Target;
    int Error;
  } Cases[] = {
      {Target, ENOTEMPTY},                   // the user's files are there
      {Source + u"/Mail"_s, EINVAL},         // inside the profile
      {Dir.filePath(u"missing"_s), ENOTDIR}, // no folder
  };
  for (const auto& Case : Cases) {
    TMailFolderMove Move(u"p"_s, Source, Case.Target, Record());
    EXPECT_EQ(Move.Check(), Case.Error) << Case.Target.toStdString();
  }
  EXPECT_EQ(TreeOf(Source), Tree);
  EXPECT_EQ(ReadFileBytes(Target + u"/mine.txt"_s), QByteArray("the user's"));
  EXPECT_FALSE(QFileInfo::exists(Record()));
}

TEST(MailFolderMoveCompare, ContentsAreComparedWhole)
{
  QTemporaryDir Dir;
  const QString A = Dir.filePath(u"a"_s), B = Dir.filePath(u"b"_s), C = Dir.filePath(u"c"_s);
  QByteArray Data(700000, 'm');
  WriteFileBytes(A, Data);
  WriteFileBytes(B, Data);
  Data[650000] = 'n';
  WriteFileBytes(C, Data);
  EXPECT_EQ(CompareFileContents(A, B), 0);
  EXPECT_EQ(CompareFileContents(A, C), EIO);
  EXPECT_EQ(CompareFileContents(A, Dir.filePath(u"none"_s)), ENOENT);
}

// The copy runs out of room halfway: what was copied goes again, the
// target keeps only what it held, the profile is whole. Needs a small file
// system of its own, which the test makes in a mount namespace of a child
// run of this program (skipped where that is not allowed).
TEST(MailFolderMoveFull, AFullFileSystemLeavesBothSidesAsTheyWere)
{
  const QString Unshare = QStandardPaths::findExecutable(u"unshare"_s);
  if (Unshare.isEmpty())
    GTEST_SKIP() << "unshare is missing";
  QTemporaryDir Mount;
  QProcess Child;
  Child.setProcessChannelMode(QProcess::MergedChannels);
  QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
  Environment.insert(u"KELDRA_SMALL_FS"_s, Mount.path());
  Child.setProcessEnvironment(Environment);
  Child.start(Unshare, {u"-m"_s, u"--propagation"_s, u"private"_s, u"sh"_s, u"-c"_s,
                        u"mount -t tmpfs -o size=96k tmpfs \"$1\" 2>/dev/null || exit 77; "
                        "exec \"$2\" --gtest_filter=MailFolderMoveFull.Child"_s,
                        u"sh"_s, Mount.path(), QFileInfo(u"/proc/self/exe"_s).symLinkTarget()});
  ASSERT_TRUE(Child.waitForFinished(60000));
  if (Child.exitCode() == 77)
    GTEST_SKIP() << "no mount namespace here";
  const QByteArray Output = Child.readAll();
  EXPECT_EQ(Child.exitCode(), 0) << Output.toStdString();
  EXPECT_TRUE(Output.contains("[  PASSED  ] 1 test")) << Output.toStdString();
}

TEST(MailFolderMoveFull, Child)
{
  const QString Small = qEnvironmentVariable("KELDRA_SMALL_FS");
  if (Small.isEmpty())
    GTEST_SKIP() << "run by AFullFileSystemLeavesBothSidesAsTheyWere";
  QTemporaryDir Dir;
  const QString Source = Dir.filePath(u"profile"_s);
  MakeProfileFolder(Source);
  WriteFileBytes(Source + u"/Mail/Local Folders/Archive"_s, QByteArray(200000, 'a'));
  const QStringList Tree = TreeOf(Source);
  const QMap<QString, QByteArray> Files = FileContents(Source);
  WriteFileBytes(Small + u"/mine.txt"_s, "the user's");
  QDir().mkpath(Small + u"/Mail"_s);

  TMailFolderMove Move(u"p"_s, Source, Small + u"/Mail"_s, Dir.filePath(u"move.ini"_s));
  ASSERT_EQ(Move.Check(), 0);
  ASSERT_EQ(Move.Begin(), 0);
  EXPECT_EQ(Move.Transfer(), ENOSPC);
  EXPECT_FALSE(Move.FailedPath().isEmpty());
  EXPECT_EQ(TreeOf(Small), QStringList({u"Mail/"_s, u"mine.txt"_s}));
  EXPECT_EQ(TreeOf(Source), Tree);
  EXPECT_EQ(FileContents(Source), Files);
  EXPECT_FALSE(QFileInfo::exists(Dir.filePath(u"move.ini"_s)));
}

// --- One move at a time, and a target whose disk goes ---

// Two windows that both loaded the profile move it. The second move, begun
// while the first is under way, is refused and touches nothing; so is one
// begun afterwards from what the second window loaded before, once
// Thunderbird's files name the profile's new place, also where its old
// folder holds something again. The profile is whole where profiles.ini
// names it, and no other copy of it is left.
TEST(MailFolderMoves, OneMoveOfAProfileAtATime)
{
  EnsureApp();
  TMoveScene Scene;
  const QString Second = Scene.Home.Path() + u"/Second"_s;
  QDir().mkpath(Second);
  TMailRunner First, Other;
  for (TMailRunner* Runner : {&First, &Other}) {
    Runner->Start({}, Scene.Home.Path(), Scene.Home.Path());
    ASSERT_TRUE(Runner->SetProfile(u"default-release"_s));
  }
  TScriptedMailUi Ui, OtherUi;
  Ui.Confirms = {true};
  Ui.Folders = {Scene.Target};
  OtherUi.Confirms = {true, true, true};
  OtherUi.Folders = {Second, Second, Second};
  Ui.AtBusyStart = [&] { EXPECT_FALSE(Other.MoveMailData(OtherUi)); };
  EXPECT_TRUE(First.MoveMailData(Ui));
  EXPECT_EQ(Ui.Errors, QStringList());
  ASSERT_EQ(OtherUi.Errors.size(), 1);
  EXPECT_TRUE(OtherUi.Errors[0].contains(u"being moved by another KeldraMail"_s))
      << OtherUi.Errors[0].toStdString();

  // What the first move could not remove of the old folder, or the user's.
  QDir().mkpath(Scene.Source);
  WriteFileBytes(Scene.Source + u"/left.txt"_s, "left");
  EXPECT_FALSE(Other.MoveMailData(OtherUi));
  ASSERT_EQ(OtherUi.Errors.size(), 2);
  EXPECT_TRUE(OtherUi.Errors[1].contains(u"was moved meanwhile to \""_s + Scene.Target + u'"'))
      << OtherUi.Errors[1].toStdString();

  TThunderbirdProfiles Read(Scene.Tb);
  ASSERT_TRUE(Read.ScanProfiles());
  EXPECT_EQ(Read.List().GetFullPath(u"default-release"_s), Scene.Target);
  EXPECT_EQ(FileContents(Scene.Target), Scene.Files);
  EXPECT_EQ(TreeOf(Second), QStringList());
  EXPECT_EQ(TreeOf(Scene.Source), QStringList{u"left.txt"_s});
  EXPECT_FALSE(QFileInfo::exists(Scene.Tb + MoveRecordName()));
}

// The disk of a copy's target goes in the middle of the copy (unmounted
// lazily, as the desktop does with a disk pulled while the system still
// holds it): the copy stops, takes back through the folder it holds what
// it made on that disk, and writes nothing into the folder below the mount
// point. The profile stays whole where it was, Thunderbird's files as they
// were, and no record or mark is left.
TEST(MailFolderMoves, ACopyWhoseTargetDiskGoesTakesBackWhatItMadeThere)
{
  EnsureApp();
  const TFuseMount Disk = TFuseMount::TestFs({});
  if (!Disk.Problem().isEmpty())
    GTEST_SKIP() << Disk.Problem().toStdString();
  TMoveScene Scene(Disk.Path());
  const QByteArray ProfilesBefore = ReadFileBytes(Scene.Tb + u"profiles.ini"_s);
  TMailRunner Runner;
  Runner.Start({}, Scene.Home.Path(), Scene.Home.Path());
  ASSERT_TRUE(Runner.SetProfile(u"default-release"_s));
  TScriptedMailUi Ui;
  Ui.Confirms = {true};
  Ui.Folders = {Scene.Target};
  Ui.AtProgress = [&] {
    const QStringList Lazy = geteuid() == 0 ? QStringList{u"umount"_s, u"-l"_s, Disk.Path()}
                                            : QStringList{u"fusermount"_s, u"-u"_s, u"-z"_s, Disk.Path()};
    EXPECT_EQ(QProcess::execute(Lazy[0], Lazy.mid(1)), 0);
  };
  EXPECT_FALSE(Runner.MoveMailData(Ui));
  ASSERT_EQ(Ui.Errors.size(), 1);
  EXPECT_FALSE(Ui.Errors[0].contains(u"could not be taken back"_s)) << Ui.Errors[0].toStdString();
  // It says that the target's disk went, not what the copy of an entry met.
  EXPECT_TRUE(Ui.Errors[0].endsWith(PlainErrorText(ENODEV) + u"\r\n"_s + Scene.Target))
      << Ui.Errors[0].toStdString();
  // The disk holds the target as it was, empty; below its mount point lies
  // nothing.
  EXPECT_EQ(TreeOf(Disk.Below()), QStringList{u"Mail/"_s});
  EXPECT_EQ(TreeOf(Disk.Path()), QStringList());
  EXPECT_EQ(FileContents(Scene.Source), Scene.Files);
  EXPECT_EQ(ReadFileBytes(Scene.Tb + u"profiles.ini"_s), ProfilesBefore);
  EXPECT_FALSE(QFileInfo::exists(Scene.Tb + MoveRecordName()));
}

// --- A move that a kill interrupted, finished or undone at the next start ---

// The child's home and target, handed over in the environment.
constexpr const char* HomeVariable = "KELDRA_KILL_HOME";
constexpr const char* TargetVariable = "KELDRA_KILL_TARGET";

struct TKillCase
{
  const char* Name;
  bool AcrossFileSystems;
};

class MailFolderMoveKill : public testing::TestWithParam<TKillCase>
{
protected:
  // Starts the child moving the scene's profile; returns once it is about to
  // move.
  static TTestChild Start(const TMoveScene& Scene)
  {
    TTestChild Child = StartTestChild("--gtest_filter=MailFolderMoveKillChild.DISABLED_Run",
                                      {QString::fromLatin1(HomeVariable) + u'=' + Scene.Home.Path(),
                                       QString::fromLatin1(TargetVariable) + u'=' + Scene.Target});
    char Moving;
    EXPECT_EQ(read(Child.Pipe, &Moving, 1), 1);
    return Child;
  }
  // Waits for the child and takes away what it left of its own.
  static int End(const TTestChild& Child)
  {
    const int Status = WaitForChild(Child.Pid);
    close(Child.Pipe);
    RemoveChildHome(Child.Home);
    return Status;
  }
};

constexpr int Kills = 20;

// A whole move first (its duration sets the range of the kills), then
// Kills moves killed at random moments of it: after each, the next start
// finds the profile whole in one place, Thunderbird's files naming it and
// nothing of it elsewhere; a copy leaves no named temporary file where the
// file system has unnamed ones.
TEST_P(MailFolderMoveKill, EveryKillLeavesOneWholeProfileThatThunderbirdNames)
{
  EnsureApp();
  std::optional<QTemporaryDir> Other;
  if (GetParam().AcrossFileSystems) {
    Other.emplace(OtherFileSystemPattern());
    if (!OnOtherFileSystem(*Other))
      GTEST_SKIP() << "no second file system at /dev/shm";
  }
  const QString Elsewhere = Other ? Other->path() : QString();

  QElapsedTimer Clock;
  qint64 Whole = 0;
  {
    TMoveScene Scene(Elsewhere);
    const TTestChild Child = Start(Scene);
    Clock.start();
    const int Status = End(Child);
    Whole = Clock.nsecsElapsed() / 1000;
    ASSERT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0);
    Scene.StartAgain();
    EXPECT_EQ(Scene.CheckWholeInOnePlace(), Scene.Target);
  }

  QRandomGenerator Random(54);
  int Moved = 0;
  for (int Kill = 0; Kill < Kills; ++Kill) {
    SCOPED_TRACE(Kill);
    TMoveScene Scene(Elsewhere);
    const TTestChild Child = Start(Scene);
    std::this_thread::sleep_for(std::chrono::microseconds(Random.bounded(std::max<qint64>(Whole, 1))));
    kill(Child.Pid, SIGKILL);
    (void)End(Child);
    EXPECT_EQ(NamedTemporaries(Scene.Target), QStringList());
    Scene.StartAgain();
    Moved += Scene.CheckWholeInOnePlace() == Scene.Target;
  }
  // Informative only: how many kills came after the move was done.
  RecordProperty("MovedBeforeKill", Moved);
}

const TKillCase KillCases[] = {{"OneFileSystem", false}, {"AcrossFileSystems", true}};
INSTANTIATE_TEST_SUITE_P(Kills, MailFolderMoveKill, testing::ValuesIn(KillCases),
                         [](const testing::TestParamInfo<TKillCase>& Info) { return Info.param.Name; });

// The move of the test above, in a process of its own; a suite of its own,
// so that the killed child makes no temporary folder of the fixture's.
TEST(MailFolderMoveKillChild, DISABLED_Run)
{
  const QString Home = qEnvironmentVariable(HomeVariable);
  const QString Target = qEnvironmentVariable(TargetVariable);
  ASSERT_FALSE(Home.isEmpty() || Target.isEmpty());
  EnsureApp();
  TMailRunner Runner;
  Runner.Start({}, Home, Home);
  ASSERT_TRUE(Runner.SetProfile(u"default-release"_s));
  TScriptedMailUi Ui;
  Ui.Confirms = {true};
  Ui.Folders = {Target};
  WriteChildHome();
  ASSERT_EQ(write(3, "m", 1), 1);
  EXPECT_TRUE(Runner.MoveMailData(Ui));
  EXPECT_EQ(Ui.Errors, QStringList());
}
} // namespace
