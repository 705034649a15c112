#include "common/WinShell.h"

#include "tests/common/WinShellTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <ctime>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString Utf8(const char* Text)
{
  return QString::fromUtf8(Text);
}

QString UserTrash()
{
  return qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Trash");
}

QString Resolved(const QString& Folder)
{
  return QFileInfo(Folder).canonicalFilePath();
}

// The names in Folder, for comparisons that print readably.
std::string Listing(const QString& Folder)
{
  return Entries(Folder).join(QStringLiteral(" | ")).toStdString();
}

bool Exists(const QString& Path)
{
  struct stat Info;
  return lstat(N(Path).constData(), &Info) == 0;
}

// The two lines of an info file, or empty texts when it is not exactly in
// the trash's format.
struct TInfo
{
  QByteArray Path;
  QByteArray Date;
};

TInfo ReadInfo(const QString& File)
{
  const QList<QByteArray> Lines = ReadFileBytes(File).split('\n');
  if (Lines.size() != 4 || Lines[0] != "[Trash Info]" || !Lines[1].startsWith("Path=") ||
      !Lines[2].startsWith("DeletionDate=") || !Lines[3].isEmpty())
    return {};
  return {Lines[1].mid(5), Lines[2].mid(13)};
}

QByteArray LocalDate(time_t Time, const char* Format = "%Y-%m-%dT%H:%M:%S")
{
  tm Local;
  char Text[32];
  localtime_r(&Time, &Local);
  strftime(Text, sizeof Text, Format, &Local);
  return Text;
}

// Items of every kind, with their names as the info file writes them.
struct TItem
{
  const char* Name;
  const char* Kind; // "file", "folder", or the target of a link
  const char* Encoded;
};

const TItem Items[] = {
    {"plain.txt", "file", "plain.txt"},
    {"a%41b.txt", "file", "a%2541b.txt"},
    {"line\nbreak", "file", "line%0Abreak"},
    {"gr\xC3\xBC\xC3\x9F"
     "e \xE2\x82\xAC.txt",
     "file", "gr%C3%BC%C3%9Fe%20%E2%82%AC.txt"},
    {"#?&=+;'\"", "file", "%23%3F%26%3D%2B%3B%27%22"},
    {"folder", "folder", "folder"},
    {"link", "plain-target", "link"},
    {"dangling", "/keldra/none", "dangling"},
};

void MakeItem(const QString& Path, const TItem& Item)
{
  const QString Kind = Utf8(Item.Kind);
  if (Kind == u"file") {
    WriteFileBytes(Path, Item.Name);
  } else if (Kind == u"folder") {
    ASSERT_TRUE(QDir().mkdir(Path));
    WriteFileBytes(Path + QStringLiteral("/inside.txt"), "inside");
  } else {
    MakeLink(Kind, Path);
  }
}

// The item at Path is the one MakeItem made.
void ExpectItem(const QString& Path, const TItem& Item)
{
  const QString Kind = Utf8(Item.Kind);
  if (Kind == u"file")
    EXPECT_EQ(ReadFileBytes(Path), QByteArray(Item.Name)) << Item.Name;
  else if (Kind == u"folder")
    EXPECT_EQ(ReadFileBytes(Path + QStringLiteral("/inside.txt")), "inside") << Item.Name;
  else
    EXPECT_EQ(QFile::symLinkTarget(Path), QFileInfo(Path).absoluteDir().absoluteFilePath(Kind)) << Item.Name;
  EXPECT_TRUE(Exists(Path)) << Item.Name;
}

// Sets TZ for one test; tzset runs after the old value is back.
class TTimeZone
{
public:
  explicit TTimeZone(const char* Zone)
  {
    FEnvironment.Set("TZ", Zone);
    tzset();
  }
  ~TTimeZone() { tzset(); }

private:
  TEnvironment FEnvironment;
};

// Every test starts with a user trash of its own that does not exist yet.
class WinShellTrash : public testing::Test
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(FDataHome.isValid());
    FEnvironment.Set("XDG_DATA_HOME", FDataHome.path());
  }

private:
  QTemporaryDir FDataHome;
  TEnvironment FEnvironment;
};

} // namespace

TEST_F(WinShellTrash, RecordsExactNamesPlacesAndLocalTime)
{
  // Three hours east of UTC, so a date in UTC would not pass.
  const TTimeZone Zone("KLD-3");
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString Folder = Resolved(Dir.path());
  WriteFileBytes(Folder + QStringLiteral("/plain-target"), "target");
  for (const TItem& Item : Items) {
    const QString Path = Folder + u'/' + Utf8(Item.Name);
    MakeItem(Path, Item);
    const time_t Before = time(nullptr);
    ASSERT_EQ(FileOperationDeleteFolder(Path, true), 0) << Item.Name;
    const time_t After = time(nullptr);
    EXPECT_FALSE(Exists(Path)) << Item.Name;
    ExpectItem(UserTrash() + QStringLiteral("/files/") + Utf8(Item.Name), Item);
    const TInfo Info =
        ReadInfo(UserTrash() + QStringLiteral("/info/") + Utf8(Item.Name) + QStringLiteral(".trashinfo"));
    EXPECT_EQ(Info.Path.toStdString(), (N(Folder).toPercentEncoding("/") + '/' + Item.Encoded).toStdString())
        << Item.Name;
    EXPECT_TRUE(Info.Date == LocalDate(Before) || Info.Date == LocalDate(After)) << Info.Date.constData();
  }
  EXPECT_EQ(ModeOf(UserTrash() + QStringLiteral("/info/plain.txt.trashinfo")), 0600u);
}

TEST_F(WinShellTrash, ClientsListAndRestoreOurItems)
{
  const QString List = FindClient(QStringLiteral("trash-list"));
  const QString Restore = FindClient(QStringLiteral("trash-restore"));
  if (List.isEmpty() || Restore.isEmpty())
    GTEST_SKIP() << "trash-cli is not installed";
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString Folder = Resolved(Dir.path());
  WriteFileBytes(Folder + QStringLiteral("/plain-target"), "target");
  for (const TItem& Item : Items) {
    MakeItem(Folder + u'/' + Utf8(Item.Name), Item);
    ASSERT_EQ(FileOperationDeleteFolder(Folder + u'/' + Utf8(Item.Name), true), 0) << Item.Name;
  }

  // Its exit code is left aside: it also reports trouble with unrelated
  // mounted file systems.
  const TClientRun Listed = RunClient(List, {});
  ASSERT_TRUE(Listed.Finished) << Listed.Err.constData();
  for (const TItem& Item : Items) {
    const QString InfoFile =
        UserTrash() + QStringLiteral("/info/") + Utf8(Item.Name) + QStringLiteral(".trashinfo");
    const QByteArray Line =
        ReadInfo(InfoFile).Date.replace('T', ' ') + ' ' + N(Folder) + '/' + Item.Name + '\n';
    EXPECT_EQ(Listed.Out.count(Line), 1) << Item.Name << "\n" << Listed.Out.constData();
  }

  for (const TItem& Item : Items) {
    const QString Path = Folder + u'/' + Utf8(Item.Name);
    const TClientRun Restored = RunClient(Restore, {Path}, "0\n");
    EXPECT_TRUE(Restored.Finished && Restored.ExitCode == 0) << Item.Name << Restored.Err.constData();
    ExpectItem(Path, Item);
  }
  EXPECT_EQ(Listing(UserTrash() + QStringLiteral("/info")), "");
  EXPECT_EQ(Listing(UserTrash() + QStringLiteral("/files")), "");
}

TEST_F(WinShellTrash, NameCollisionsGetUniqueNames)
{
  QTemporaryDir Dir;
  ASSERT_TRUE(Dir.isValid());
  const QString Path = Resolved(Dir.path()) + QStringLiteral("/same.txt");
  // A leftover without an info file holds the second name; it is neither
  // replaced nor given an info file.
  ASSERT_TRUE(QDir().mkpath(UserTrash() + QStringLiteral("/files")));
  WriteFileBytes(UserTrash() + QStringLiteral("/files/same.txt.2"), "leftover");
  for (const char* Content : {"first", "second", "third"}) {
    WriteFileBytes(Path, Content);
    ASSERT_EQ(FileOperationDeleteFolder(Path, true), 0) << Content;
  }
  EXPECT_EQ(Listing(UserTrash() + QStringLiteral("/files")),
            "same.txt | same.txt.2 | same.txt.3 | same.txt.4");
  EXPECT_EQ(Listing(UserTrash() + QStringLiteral("/info")),
            "same.txt.3.trashinfo | same.txt.4.trashinfo | same.txt.trashinfo");
  const char* const Expected[][2] = {
      {"same.txt", "first"}, {"same.txt.2", "leftover"}, {"same.txt.3", "second"}, {"same.txt.4", "third"}};
  for (const auto& [Name, Content] : Expected)
    EXPECT_EQ(ReadFileBytes(UserTrash() + QStringLiteral("/files/") + Utf8(Name)), Content) << Name;
  for (const char* Name : {"same.txt", "same.txt.3", "same.txt.4"})
    EXPECT_EQ(ReadInfo(UserTrash() + QStringLiteral("/info/") + Utf8(Name) + QStringLiteral(".trashinfo"))
                  .Path.toStdString(),
              N(Path).toPercentEncoding("/").toStdString())
        << Name;
}

TEST_F(WinShellTrash, MakesTheUserTrashWhereItIsMissing)
{
  const struct
  {
    const char* Name;
    bool SetDataHome; // else XDG_DATA_HOME is unset and $HOME/.local/share holds the trash
  } Cases[] = {{"missing XDG_DATA_HOME", true}, {"no XDG_DATA_HOME", false}};
  for (const auto& Case : Cases) {
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QString Tmp = Resolved(Dir.path());
    ASSERT_TRUE(QDir().mkpath(Tmp + QStringLiteral("/home")) && QDir().mkpath(Tmp + QStringLiteral("/cwd")));
    TEnvironment Environment;
    Environment.Set("HOME", Tmp + QStringLiteral("/home"));
    QString DataHome = Tmp + QStringLiteral("/home/.local/share");
    if (Case.SetDataHome) {
      DataHome = Tmp + QStringLiteral("/new/data");
      Environment.Set("XDG_DATA_HOME", DataHome);
    } else {
      Environment.Set("XDG_DATA_HOME", nullptr);
    }
    const QString OldCurrent = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(Tmp + QStringLiteral("/cwd")));
    WriteFileBytes(Tmp + QStringLiteral("/item.txt"), "item");
    EXPECT_EQ(FileOperationDeleteFolder(Tmp + QStringLiteral("/item.txt"), true), 0) << Case.Name;
    QDir::setCurrent(OldCurrent);

    EXPECT_EQ(Listing(Tmp + QStringLiteral("/cwd")), "") << Case.Name;
    EXPECT_EQ(ReadFileBytes(DataHome + QStringLiteral("/Trash/files/item.txt")), "item") << Case.Name;
    for (const char* Sub : {"", "/Trash", "/Trash/files", "/Trash/info"})
      EXPECT_EQ(ModeOf(DataHome + Utf8(Sub)), 0700u) << Case.Name << Sub;
  }
}

TEST_F(WinShellTrash, FailuresReturnAtOnceAndLeaveNothingBehind)
{
  struct TCase
  {
    const char* Name;
    const char* DataHome; // below the temporary folder
    // Makes the item below the temporary folder and returns its path.
    std::function<QString(const QString& Tmp)> Setup;
    int Result;
  } const Cases[] = {
      {"info name too long (246 bytes)", "data",
       [](const QString& Tmp) {
         WriteFileBytes(Tmp + u'/' + QString(246, u'n'), "x");
         return Tmp + u'/' + QString(246, u'n');
       },
       ENAMETOOLONG},
      {"info name too long (255 bytes)", "data",
       [](const QString& Tmp) {
         WriteFileBytes(Tmp + u'/' + QString(255, u'n'), "x");
         return Tmp + u'/' + QString(255, u'n');
       },
       ENAMETOOLONG},
      {"folder that holds the trash", "outer/data",
       [](const QString& Tmp) { return Tmp + QStringLiteral("/outer"); }, EINVAL},
  };
  for (const TCase& Case : Cases) {
    QTemporaryDir Dir;
    ASSERT_TRUE(Dir.isValid());
    const QString Tmp = Resolved(Dir.path());
    TEnvironment Environment;
    Environment.Set("XDG_DATA_HOME", Tmp + u'/' + Utf8(Case.DataHome));
    ASSERT_TRUE(QDir().mkpath(qEnvironmentVariable("XDG_DATA_HOME")));
    const QString Path = Case.Setup(Tmp);
    EXPECT_EQ(FileOperationDeleteFolder(Path, true), Case.Result) << Case.Name;
    EXPECT_TRUE(Exists(Path)) << Case.Name;
    EXPECT_EQ(Listing(UserTrash() + QStringLiteral("/info")), "") << Case.Name;
    EXPECT_EQ(Listing(UserTrash() + QStringLiteral("/files")), "") << Case.Name;
  }
}

TEST_F(WinShellTrash, FullFileSystemFailsAtOnce)
{
  const struct
  {
    const char* Name;
    bool (TScratchFileSystem::*UseUp)();
  } Cases[] = {{"no free inode", &TScratchFileSystem::UseUpInodes},
               {"no free block", &TScratchFileSystem::UseUpBlocks}};
  for (const auto& Case : Cases) {
    TScratchFileSystem Disk(1024, 64);
    if (!Disk.IsMounted())
      GTEST_SKIP() << Disk.Problem().toStdString();
    TEnvironment Environment;
    Environment.Set("XDG_DATA_HOME", Disk.Root() + QStringLiteral("/data"));
    ASSERT_TRUE(QDir().mkpath(UserTrash() + QStringLiteral("/files")) &&
                QDir().mkpath(UserTrash() + QStringLiteral("/info")));
    const QString Item = Disk.Root() + QStringLiteral("/item.txt");
    WriteFileBytes(Item, "item");
    ASSERT_TRUE((Disk.*Case.UseUp)()) << Case.Name;
    EXPECT_EQ(FileOperationDeleteFolder(Item, true), ENOSPC) << Case.Name;
    EXPECT_EQ(ReadFileBytes(Item), "item") << Case.Name;
    EXPECT_EQ(Listing(UserTrash() + QStringLiteral("/info")), "") << Case.Name;
    EXPECT_EQ(Listing(UserTrash() + QStringLiteral("/files")), "") << Case.Name;
  }
}

TEST_F(WinShellTrash, OtherFileSystemUsesTheTrashOfItsTopFolder)
{
  const QString List = FindClient(QStringLiteral("trash-list"));
  const QString Restore = FindClient(QStringLiteral("trash-restore"));
  const QString Uid = QString::number(getuid());
  struct TCase
  {
    const char* Name;
    std::function<void(const QString& Top)> Setup;
    int Result;
    QString Trash; // below the top folder
  } const Cases[] = {
      {"no shared trash", [](const QString&) {}, 0, QStringLiteral(".Trash-") + Uid},
      {"sticky shared trash",
       [](const QString& Top) {
         ASSERT_EQ(mkdir(N(Top + QStringLiteral("/.Trash")).constData(), 0), 0);
         ASSERT_EQ(chmod(N(Top + QStringLiteral("/.Trash")).constData(), 01777), 0);
       },
       0, QStringLiteral(".Trash/") + Uid},
      {"shared trash without the sticky bit",
       [](const QString& Top) { ASSERT_EQ(mkdir(N(Top + QStringLiteral("/.Trash")).constData(), 0777), 0); },
       0, QStringLiteral(".Trash-") + Uid},
      {"shared trash is a link",
       [](const QString& Top) {
         ASSERT_EQ(mkdir(N(Top + QStringLiteral("/shared")).constData(), 0), 0);
         ASSERT_EQ(chmod(N(Top + QStringLiteral("/shared")).constData(), 01777), 0);
         MakeLink(QStringLiteral("shared"), Top + QStringLiteral("/.Trash"));
       },
       0, QStringLiteral(".Trash-") + Uid},
      {"own trash is a file",
       [Uid](const QString& Top) { WriteFileBytes(Top + QStringLiteral("/.Trash-") + Uid, "file"); }, ENOTDIR,
       QString()},
      {"own trash belongs to another user",
       [Uid](const QString& Top) {
         const QByteArray Own = N(Top + QStringLiteral("/.Trash-") + Uid);
         ASSERT_EQ(mkdir(Own.constData(), 0700), 0);
         ASSERT_EQ(chown(Own.constData(), getuid() + 4242, getgid()), 0);
       },
       EACCES, QString()},
  };
  for (const TCase& Case : Cases) {
    TScratchFileSystem Disk(2048, 256);
    if (!Disk.IsMounted())
      GTEST_SKIP() << Disk.Problem().toStdString();
    Case.Setup(Disk.Root());
    const QString Item = Disk.Root() + QStringLiteral("/sub dir/it%em.txt");
    ASSERT_TRUE(QDir().mkpath(Disk.Root() + QStringLiteral("/sub dir")));
    WriteFileBytes(Item, "item");

    EXPECT_EQ(FileOperationDeleteFolder(Item, true), Case.Result) << Case.Name;
    // Never into the user's trash on the other file system.
    EXPECT_EQ(Listing(UserTrash() + QStringLiteral("/files")), "") << Case.Name;
    if (Case.Result != 0) {
      EXPECT_EQ(ReadFileBytes(Item), "item") << Case.Name;
      continue;
    }
    const QString Trash = Disk.Root() + u'/' + Case.Trash;
    EXPECT_FALSE(Exists(Item)) << Case.Name;
    EXPECT_EQ(ReadFileBytes(Trash + QStringLiteral("/files/it%em.txt")), "item") << Case.Name;
    TInfo Info = ReadInfo(Trash + QStringLiteral("/info/it%em.txt.trashinfo"));
    EXPECT_EQ(Info.Path.toStdString(), "sub%20dir/it%25em.txt") << Case.Name;
    for (const QString& Folder : {Trash, Trash + QStringLiteral("/files"), Trash + QStringLiteral("/info")})
      EXPECT_EQ(ModeOf(Folder), 0700u) << Case.Name << ' ' << Folder.toStdString();
    if (List.isEmpty() || Restore.isEmpty())
      continue;

    // The entry follows the disk to another mount point.
    const QString Elsewhere = Disk.Root() + QStringLiteral("-elsewhere");
    ASSERT_TRUE(Disk.MoveTo(Elsewhere)) << Case.Name;
    const QString Moved = Elsewhere + QStringLiteral("/sub dir/it%em.txt");
    const TClientRun Listed = RunClient(List, {});
    EXPECT_EQ(Listed.Out.count(Info.Date.replace('T', ' ') + ' ' + N(Moved) + '\n'), 1)
        << Case.Name << "\n"
        << Listed.Out.constData();
    const TClientRun Restored = RunClient(Restore, {Moved}, "0\n");
    EXPECT_TRUE(Restored.Finished && Restored.ExitCode == 0) << Case.Name << Restored.Err.constData();
    EXPECT_EQ(ReadFileBytes(Moved), "item") << Case.Name;
    EXPECT_EQ(Listing(Elsewhere + u'/' + Case.Trash + QStringLiteral("/info")), "") << Case.Name;
  }
}
