// The names of a backup's compressed copies: a name with no room left for
// the copy's suffix, on ext4 and on a destination that folds case and
// refuses names as FAT does, the names a restore gives back from them, two
// files of a backup folder that restore to one name, and zip entry names as
// other programs read them.

#include "common/StringUtils.h"
#include "common/TextEncoding.h"
#include "tests/mainprogram/core/StandInFixture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// Names of 255 bytes, the most a name may have: none leaves room for ".gz"
// or ".zip". The first two are cut to one name, the third between two
// characters of two bytes.
const QString Long = QString(251, u'A') + u".txt"_s;
const QString Longer = QString(250, u'A') + u"B.txt"_s;
const QString Accents = u"x"_s + QString(125, u'é') + u".txt"_s;

// Writes Files beneath Folder, each with a time of its own.
void WriteFiles(const QString& Folder, const QMap<QString, QByteArray>& Files)
{
  std::int64_t Time = 1700000000;
  for (auto It = Files.cbegin(); It != Files.cend(); ++It) {
    WriteFileBytes(Folder + u'/' + It.key(), It.value());
    SetMTime(Folder + u'/' + It.key(), Time += 86400);
  }
}

// Runs the shell line Line in Folder, in a UTF-8 locale, "$0" Argument;
// true when it ends with 0.
testing::AssertionResult RunShell(const QString& Line, const QString& Argument, const QString& Folder)
{
  QProcess Process;
  QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
  Env.insert(u"LC_ALL"_s, u"C.UTF-8"_s);
  Process.setProcessEnvironment(Env);
  Process.setWorkingDirectory(Folder);
  Process.start(u"sh"_s, {u"-c"_s, Line, Argument});
  if (!Process.waitForFinished(120000) || Process.exitStatus() != QProcess::NormalExit ||
      Process.exitCode() != 0)
    return testing::AssertionFailure()
           << Line.toStdString() << " failed: " << Process.readAllStandardError().toStdString();
  return testing::AssertionSuccess();
}

} // namespace

// A name that fits the folder but not with ".gz" or ".zip" after it is
// stored under a name cut to fit, its extension kept, told apart from a
// sibling cut to the same name, and the log says where. The next run finds
// each copy where the first put it; the restore gives every file its own
// name back, from the copy's header.
TEST_F(StandIn, ANameTooLongForItsSuffixIsStoredCutToFit)
{
  const QString Folder = Path(u"long"_s);
  ASSERT_TRUE(QDir().mkpath(Folder));
  const QMap<QString, QByteArray> Files = {
      {Long, "long\n"}, {Longer, "longer\n"}, {Accents, "accents\n"}, {u"short.txt"_s, "short\n"}};
  WriteFiles(Folder, Files);
  const struct
  {
    const char* Name;
    bool AsZip;
    int UnCompress;
    QMap<QString, QString> Stored; // the name each file is stored under
  } Cases[] = {
      {"gzip",
       false,
       1,
       {{Long, QString(248, u'A') + u".txt.gz"_s},
        {Longer, QString(244, u'A') + u" (2).txt.gz"_s},
        {Accents, u"x"_s + QString(123, u'é') + u".txt.gz"_s},
        {u"short.txt"_s, u"short.txt.gz"_s}}},
      {"zip",
       true,
       3,
       {{Long, QString(247, u'A') + u".txt.zip"_s},
        {Longer, QString(243, u'A') + u" (2).txt.zip"_s},
        {Accents, u"x"_s + QString(123, u'é') + u".txt.zip"_s},
        {u"short.txt"_s, u"short.txt.zip"_s}}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QString Kind = QString::fromLatin1(Case.Name);
    const QString Destination = Path(u"dest-"_s + Kind);
    WriteBackupTask(Path(Kind + u".buj"_s), Destination, Folder, [&](TTaskFile& Task) {
      Task.Set(u"Global"_s, u"Compress"_s, u"1"_s)
          .Set(u"Global"_s, u"CompressAsZip"_s, Case.AsZip ? u"1"_s : u"0"_s);
    });
    EXPECT_EQ(Run({Path(Kind + u".buj"_s)}), 0);
    QStringList Names = Case.Stored.values();
    Names.sort();
    EXPECT_EQ(Entries(BackedUp(Destination, Folder)), Names);
    QString Log = QString::fromUtf8(ReadFileBytes(LogOf(Kind)));
    for (auto It = Case.Stored.cbegin(); It != Case.Stored.cend(); ++It)
      EXPECT_EQ(Log.contains(u"  "_s + Folder + u'/' + It.key() + u" (stored as "_s +
                             BackedUp(Destination, Folder) + u'/' + It.value() + u")\r\n"_s),
                It.key() != u"short.txt"_s)
          << It.key().toStdString() << '\n'
          << Log.toStdString();

    ASSERT_EQ(Run({Path(Kind + u".buj"_s)}), 0);
    Log = QString::fromUtf8(ReadFileBytes(LogOf(Kind)));
    EXPECT_TRUE(Log.endsWith(u"0 file(s) copied, 4 unchanged\r\nExit code 0\r\n"_s)) << Log.toStdString();

    const QString Restored = Path(u"restored-"_s + Kind);
    WriteRestoreTask(Path(Kind + u".rsj"_s), BackedUp(Destination, Folder), Restored, Case.UnCompress);
    EXPECT_EQ(Run({Path(Kind + u".rsj"_s), u"/restore"_s}), 0) << ReadFileBytes(LogOf(Kind)).toStdString();
    EXPECT_EQ(TreeBytes(Restored), Files);
  }
}

// Another program's gzip file in a backup folder is the user's file, which
// the restore gives back as it is, whatever name its header holds: also
// the name it is the cut form of.
TEST_F(StandIn, ARestoreUnpacksOnlyItsOwnGzipCopies)
{
  const QString Backup = Path(u"foreign"_s);
  ASSERT_TRUE(QDir().mkpath(Backup));
  WriteFiles(Backup, {{u"user.txt"_s, "user\n"}, {Long, "long\n"}});
  // gzip keeps the name it packed in its header, and cuts none.
  ASSERT_TRUE(RunShell(
      u"gzip user.txt && gzip -c \"$0\" >"_s + QString(248, u'A') + u".txt.gz && rm \"$0\""_s, Long, Backup));
  const QMap<QString, QByteArray> Packed = TreeBytes(Backup);
  ASSERT_EQ(Packed.size(), 2);
  WriteRestoreTask(Path(u"foreign.rsj"_s), Backup, Path(u"restored"_s), 1);
  EXPECT_EQ(Run({Path(u"foreign.rsj"_s), u"/restore"_s}), 0);
  EXPECT_EQ(TreeBytes(Path(u"restored"_s)), Packed);
}

// On a destination that folds case and refuses names as FAT does (testfs.py
// --fat, skipped where FUSE cannot mount), a backup stores each file under a
// name of its own, as the log says: a name of 255 bytes with a character FAT
// refuses made safe and cut to fit, names that differ only in case numbered
// " (2)" (cut so too where they are long), a refused character replaced. A
// restore of that backup onto a folder that takes every name gives each
// file its own name and bytes back from its copy's header.
TEST_F(StandIn, NamesAFatDestinationStoresApartComeBackUnderTheirOwn)
{
  const TFuseMount Mount = TFuseMount::TestFs({u"--fat"_s});
  if (!Mount.Problem().isEmpty())
    GTEST_SKIP() << Mount.Problem().toStdString();
  const QString Folder = Path(u"colon"_s);
  ASSERT_TRUE(QDir().mkpath(Folder));
  const QString Name = QString(250, u'B') + u":.txt"_s;
  const QString LongLower = QString(251, u'x') + u".txt"_s;
  const QString LongUpper = QString(251, u'X') + u".txt"_s;
  const QMap<QString, QByteArray> Files = {{Name, "colon\n"},           {u"a.txt"_s, "lower\n"},
                                           {u"A.txt"_s, "upper\n"},     {u"a:b.txt"_s, "short colon\n"},
                                           {LongLower, "long lower\n"}, {LongUpper, "long upper\n"}};
  WriteFiles(Folder, Files);
  const struct
  {
    const char* Name;
    bool AsZip;
    int UnCompress;
    QMap<QString, QString> Stored; // the name each file is stored under
  } Cases[] = {{"gzip",
                false,
                1,
                {{Name, QString(248, u'B') + u".txt.gz"_s},
                 {u"a.txt"_s, u"a (2).txt.gz"_s},
                 {u"A.txt"_s, u"A.txt.gz"_s},
                 {u"a:b.txt"_s, u"a_b.txt.gz"_s},
                 {LongLower, QString(244, u'x') + u" (2).txt.gz"_s},
                 {LongUpper, QString(248, u'X') + u".txt.gz"_s}}},
               {"zip",
                true,
                3,
                {{Name, QString(247, u'B') + u".txt.zip"_s},
                 {u"a.txt"_s, u"a (2).txt.zip"_s},
                 {u"A.txt"_s, u"A.txt.zip"_s},
                 {u"a:b.txt"_s, u"a_b.txt.zip"_s},
                 {LongLower, QString(243, u'x') + u" (2).txt.zip"_s},
                 {LongUpper, QString(247, u'X') + u".txt.zip"_s}}}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QString Kind = u"fat-"_s + QString::fromLatin1(Case.Name);
    WriteBackupTask(Path(Kind + u".buj"_s), Mount.Path() + u'/' + Kind, Folder, [&](TTaskFile& Task) {
      Task.Set(u"Global"_s, u"Compress"_s, u"1"_s)
          .Set(u"Global"_s, u"CompressAsZip"_s, Case.AsZip ? u"1"_s : u"0"_s);
    });
    ASSERT_EQ(Run({Path(Kind + u".buj"_s)}), 0) << ReadFileBytes(LogOf(Kind)).toStdString();
    const QString Backup = Mount.Path() + u'/' + Kind + Folder;
    QStringList Names = Case.Stored.values();
    Names.sort();
    EXPECT_EQ(Entries(Backup), Names);
    const QString Log = QString::fromUtf8(ReadFileBytes(LogOf(Kind)));
    for (auto It = Case.Stored.cbegin(); It != Case.Stored.cend(); ++It)
      EXPECT_EQ(Log.contains(u"  "_s + Folder + u'/' + It.key() + u" (stored as "_s + Backup + u'/' +
                             It.value() + u")\r\n"_s),
                It.key() != u"A.txt"_s)
          << It.key().toStdString() << '\n'
          << Log.toStdString();

    const QString Restored = Path(u"restored-"_s + Kind);
    WriteRestoreTask(Path(Kind + u".rsj"_s), Backup, Restored, Case.UnCompress);
    EXPECT_EQ(Run({Path(Kind + u".rsj"_s), u"/restore"_s}), 0) << ReadFileBytes(LogOf(Kind)).toStdString();
    EXPECT_EQ(TreeBytes(Restored), Files);
  }
}

// Two files of a backup folder that restore to one name, a plain copy and
// the suite's .gz of it: the newer is restored, whichever it is, the other
// is said in the log and not counted, and the run ends with 0.
TEST_F(StandIn, OfTwoFilesForOneNameTheNewerIsRestored)
{
  const QString Folder = Path(u"pair"_s);
  ASSERT_TRUE(QDir().mkpath(Folder));
  WriteFiles(Folder, {{u"y.txt"_s, "packed\n"}});
  WriteBackupTask(Path(u"pair.buj"_s), Path(u"dest"_s), Folder,
                  [](TTaskFile& Task) { Task.Set(u"Global"_s, u"Compress"_s, u"1"_s); });
  ASSERT_EQ(Run({Path(u"pair.buj"_s)}), 0);
  const QString Backup = BackedUp(Path(u"dest"_s), Folder);
  ASSERT_EQ(Entries(Backup), QStringList{u"y.txt.gz"_s});
  const std::int64_t Packed = MTimeOf(Backup + u"/y.txt.gz"_s);
  for (const bool PlainNewer : {false, true}) {
    SCOPED_TRACE(PlainNewer ? "the plain copy newer" : "the packed copy newer");
    WriteFileBytes(Backup + u"/y.txt"_s, "plain\n");
    SetMTime(Backup + u"/y.txt"_s, Packed + (PlainNewer ? 100 : -100));
    const QString Restored = Path(PlainNewer ? u"restored-plain"_s : u"restored-packed"_s);
    WriteRestoreTask(Path(u"pair.rsj"_s), Backup, Restored, 1);
    EXPECT_EQ(Run({Path(u"pair.rsj"_s), u"/restore"_s}), 0);
    EXPECT_EQ(TreeBytes(Restored),
              (QMap<QString, QByteArray>{{u"y.txt"_s, PlainNewer ? "plain\n" : "packed\n"}}));
    const QString Log = QString::fromUtf8(ReadFileBytes(LogOf(u"pair"_s)));
    const QString Left = PlainNewer ? u"y.txt.gz"_s : u"y.txt"_s;
    const QString Kept = PlainNewer ? u"y.txt"_s : u"y.txt.gz"_s;
    EXPECT_TRUE(
        Log.contains(u"  \""_s + Backup + u'/' + Left + u"\" not restored: \""_s + Kept +
                     u"\" is restored under the same name\r\n1 file(s) restored\r\nExit code 0\r\n"_s))
        << Log.toStdString();
  }
}

// The zip copies' names as bsdtar and 7z read them: a name of UTF-8 that
// code page 437 could hold too, one it could not, a plain one and one that
// is no UTF-8 all come out as the names they were.
TEST_F(StandIn, OtherProgramsReadTheZipNames)
{
  const QString Folder = Path(u"names"_s);
  ASSERT_TRUE(QDir().mkpath(Folder));
  const auto Cleanup = qScopeGuard([&] { RemoveTree(Dir.path()); });
  const QMap<QString, QByteArray> Files = {{u"été.txt"_s, "code page 437 holds it\n"},
                                           {u"Данные.txt"_s, "code page 437 does not\n"},
                                           {u"plain.txt"_s, "plain\n"},
                                           {DecodeFileName("caf\xE9.txt"), "no UTF-8\n"}};
  WriteFiles(Folder, Files);
  WriteBackupTask(Path(u"zip.buj"_s), Path(u"dest"_s), Folder, [](TTaskFile& Task) {
    Task.Set(u"Global"_s, u"Compress"_s, u"1"_s).Set(u"Global"_s, u"CompressAsZip"_s, u"1"_s);
  });
  ASSERT_EQ(Run({Path(u"zip.buj"_s)}), 0);
  const QString Backup = BackedUp(Path(u"dest"_s), Folder);
  // Each archive by its own name, which no argument of ours could carry.
  const struct
  {
    const char* Name;
    QString Line;
  } Cases[] = {
      {"bsdtar", u"for f in *.zip; do bsdtar -xf \"$f\" -C \"$0\" || exit 1; done"_s},
      {"7z", u"for f in *.zip; do 7z x -y -o\"$0\" \"$f\" >/dev/null || exit 1; done"_s},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QString Out = Path(u"out-"_s + QString::fromLatin1(Case.Name));
    ASSERT_TRUE(QDir().mkpath(Out));
    ASSERT_TRUE(RunShell(Case.Line, Out, Backup));
    QStringList Got;
    for (const QString& Name : Entries(Out))
      Got << LogName(Name);
    EXPECT_EQ(TreeBytes(Out), Files) << Got.join(u", "_s).toStdString();
  }
}
