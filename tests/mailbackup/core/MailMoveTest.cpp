// Moving a profile's folder: by renaming on one file system, by copying and
// checking every file across file systems, refused before anything is
// touched when a name is taken, and taken back whole when a step fails.

#include "mailbackup/core/MailMove.h"

#include "tests/mailbackup/core/MailTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

QByteArray LinkText(const QString& Path)
{
  char Target[256];
  const ssize_t Size = ::readlink(QFile::encodeName(Path).constData(), Target, sizeof Target);
  return Size < 0 ? QByteArray() : QByteArray(Target, Size);
}

dev_t DeviceOf(const QString& Path)
{
  struct stat Info = {};
  return ::stat(QFile::encodeName(Path).constData(), &Info) == 0 ? Info.st_dev : dev_t(-1);
}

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

  QTemporaryDir Dir;
  QString Source;
  QMap<QString, QByteArray> Files;
  QStringList Tree;
};

TEST_F(MailFolderMove, OnOneFileSystemTheEntriesAreRenamedAndCanGoBack)
{
  const QString Target = Dir.filePath(u"new"_s);
  QDir().mkpath(Target);
  TMailFolderMove Move(Source, Target + u'/');
  ASSERT_EQ(Move.Check(), 0);
  ASSERT_EQ(Move.Transfer(), 0);
  EXPECT_TRUE(Move.Renamed());
  EXPECT_EQ(TreeOf(Target), Tree);
  EXPECT_EQ(TreeOf(Source), QStringList());
  ASSERT_EQ(Move.Undo(), 0);
  EXPECT_EQ(TreeOf(Source), Tree);
  EXPECT_EQ(FileContents(Source), Files);
  EXPECT_EQ(TreeOf(Target), QStringList());
}

TEST_F(MailFolderMove, AcrossFileSystemsEveryFileIsCopiedAndCheckedBeforeTheOriginalsGo)
{
  QTemporaryDir Other(u"/dev/shm/keldra-move-XXXXXX"_s);
  if (!Other.isValid() || DeviceOf(Other.path()) == DeviceOf(Dir.path()))
    GTEST_SKIP() << "no second file system at /dev/shm";
  TMailFolderMove Move(Source, Other.path());
  ASSERT_EQ(Move.Check(), 0);
  ASSERT_EQ(Move.Transfer(), 0);
  EXPECT_FALSE(Move.Renamed());
  EXPECT_EQ(TreeOf(Other.path()), Tree);
  EXPECT_EQ(FileContents(Other.path()), Files);
  EXPECT_EQ(LinkText(Other.path() + u"/parent.lock"_s), QByteArray("127.0.0.1:+4242"));
  // The originals stay until they are asked to go.
  EXPECT_EQ(TreeOf(Source), Tree);
  ASSERT_EQ(Move.RemoveSource(), 0);
  EXPECT_EQ(TreeOf(Source), QStringList());
  EXPECT_TRUE(QFileInfo(Source).isDir());
}

TEST_F(MailFolderMove, NothingIsTouchedWhenTheMoveCannotBeDone)
{
  const QString Target = Dir.filePath(u"new"_s);
  QDir().mkpath(Target);
  WriteFileBytes(Target + u"/prefs.js"_s, "another profile's");
  const struct
  {
    QString Target;
    int Error;
  } Cases[] = {
      {Target, EEXIST},                      // a name is taken: it would be replaced
      {Source + u"/Mail"_s, EINVAL},         // inside the profile
      {Dir.filePath(u"missing"_s), ENOTDIR}, // no folder
  };
  for (const auto& Case : Cases) {
    TMailFolderMove Move(Source, Case.Target);
    EXPECT_EQ(Move.Check(), Case.Error) << Case.Target.toStdString();
  }
  EXPECT_EQ(TreeOf(Source), Tree);
  EXPECT_EQ(ReadFileBytes(Target + u"/prefs.js"_s), QByteArray("another profile's"));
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

  TMailFolderMove Move(Source, Small);
  ASSERT_EQ(Move.Check(), 0);
  EXPECT_EQ(Move.Transfer(), ENOSPC);
  EXPECT_FALSE(Move.FailedPath().isEmpty());
  EXPECT_EQ(TreeOf(Small), QStringList{u"mine.txt"_s});
  EXPECT_EQ(TreeOf(Source), Tree);
  EXPECT_EQ(FileContents(Source), Files);
}

} // namespace
