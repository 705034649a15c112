// The stand-in main program run as the suite runs it: the built program with
// task files written by the suite's INI class, in a private configuration
// folder.

#include "mainprogram/core/StandInRunner.h"

#include "common/PlaceHolders.h"
#include "common/TextEncoding.h"
#include "tests/mainprogram/core/StandInFixture.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <sys/stat.h>
#include <functional>
#include <vector>

namespace {

using namespace Qt::StringLiterals;

TEST_F(StandIn, BackupAndRestoreReproduceTheTree)
{
  const struct
  {
    const char* Name;
    bool Compress, AsZip;
    int UnCompress;
    QString Suffix;
  } Cases[] = {
      {"plain", false, false, 0, QString()},
      {"gzip", true, false, 1, u".gz"_s},
      {"zip", true, true, 3, u".zip"_s},
  };
  const std::int64_t OriginalTime = MTimeOf(Source() + u"/a.txt"_s);
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QString Kind = QString::fromLatin1(Case.Name);
    const QString TaskFile = Path(Kind + u".buj"_s);
    WriteBackupTask(TaskFile, Path(u"dest-"_s + Kind + u"/%date%"_s), Source(), [&](TTaskFile& Task) {
      Task.Set(u"Global"_s, u"Compress"_s, Case.Compress ? u"1"_s : u"0"_s)
          .Set(u"Global"_s, u"CompressAsZip"_s, Case.AsZip ? u"1"_s : u"0"_s);
    });
    ASSERT_EQ(Run({TaskFile, u"/force"_s, u"/startapp:scheduler"_s}), 0);

    // The source keeps its full path below the expanded destination; files
    // of the no-compress types stay plain.
    const QString Backup =
        BackedUp(Path(u"dest-"_s + Kind + u'/') + ExpandDatePlaceholders(u"%date%"_s, 1), Source());
    QStringList Names;
    for (auto It = Expected.cbegin(); It != Expected.cend(); ++It)
      Names << (It.key().endsWith(u".jpg"_s) ? It.key() : It.key() + Case.Suffix);
    Names.sort();
    QStringList Stored = TreeBytes(Backup).keys();
    Stored.sort();
    EXPECT_EQ(Stored, Names);
    if (!Case.Compress) {
      EXPECT_EQ(TreeBytes(Backup), Expected);
      for (auto It = Expected.cbegin(); It != Expected.cend(); ++It)
        EXPECT_EQ(MTimeOf(Backup + u'/' + It.key()), MTimeOf(Source() + u'/' + It.key()))
            << It.key().toStdString();
    }
    EXPECT_TRUE(
        QString::fromUtf8(ReadFileBytes(LogOf(Kind))).contains(u"\r\n5 file(s) copied, 0 unchanged\r\n"_s));

    // Nothing changed: nothing is copied again; a changed file is.
    ASSERT_EQ(Run({TaskFile}), 0);
    WriteFileBytes(Source() + u"/a.txt"_s, "alpha, changed\n");
    SetMTime(Source() + u"/a.txt"_s, 1750000000);
    ASSERT_EQ(Run({TaskFile}), 0);
    const QString Log = QString::fromUtf8(ReadFileBytes(LogOf(Kind)));
    EXPECT_TRUE(Log.contains(u"\r\n0 file(s) copied, 5 unchanged\r\n"_s)) << Log.toStdString();
    EXPECT_TRUE(Log.contains(u"\r\n1 file(s) copied, 4 unchanged\r\n"_s)) << Log.toStdString();

    // The restore task brings the same bytes back, with their times.
    QMap<QString, QByteArray> Now = Expected;
    Now[u"a.txt"_s] = "alpha, changed\n";
    const QString Restored = Path(u"restored-"_s + Kind);
    WriteRestoreTask(Path(Kind + u".rsj"_s), Backup, Restored, Case.UnCompress);
    ASSERT_EQ(Run({Path(Kind + u".rsj"_s), u"/hide"_s, u"/prompt:wait"_s, u"/restore"_s}), 0);
    EXPECT_EQ(TreeBytes(Restored), Now);
    for (auto It = Expected.cbegin(); It != Expected.cend(); ++It)
      EXPECT_EQ(MTimeOf(Restored + u'/' + It.key()), MTimeOf(Source() + u'/' + It.key()))
          << It.key().toStdString();
    EXPECT_TRUE(
        QString::fromUtf8(ReadFileBytes(LogOf(Kind))).contains(u"5 file(s) restored\r\nExit code 0\r\n"_s));
    WriteFileBytes(Source() + u"/a.txt"_s, Expected[u"a.txt"_s]);
    SetMTime(Source() + u"/a.txt"_s, OriginalTime);
  }
}

// A tree 60 folders deep with 300 folders, backed up and restored by the
// program when it may open 64 descriptors: what it holds open does not grow
// with the depth of the tree.
TEST_F(StandIn, ADeepTreeUnderALowDescriptorLimit)
{
  const QString Deep = Path(u"deep"_s);
  QMap<QString, QByteArray> Files;
  for (const auto& [Name, Data] : DeepTreeFiles()) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Deep + u'/' + Name).path()));
    WriteFileBytes(Deep + u'/' + Name, Data);
    Files.insert(Name, Data);
  }
  const auto RunLimited = [this](const QStringList& Arguments) {
    QProcess Process;
    Process.setProcessEnvironment(Environment());
    Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Process.start(u"sh"_s,
                  QStringList{u"-c"_s, u"ulimit -n 64 && exec \"$0\" \"$@\""_s, StandInProgram} + Arguments);
    EXPECT_TRUE(Process.waitForFinished(120000));
    return Process.exitCode();
  };
  WriteBackupTask(Path(u"deep.buj"_s), Path(u"dest"_s), Deep);
  ASSERT_EQ(RunLimited({Path(u"deep.buj"_s), u"/force"_s, u"/startapp:scheduler"_s}), 0);
  EXPECT_EQ(TreeBytes(BackedUp(Path(u"dest"_s), Deep)), Files);
  TTaskFile(Path(u"deep.rsj"_s))
      .Set(u"Restore"_s, u"Source"_s, BackedUp(Path(u"dest"_s), Deep))
      .Set(u"Restore"_s, u"DestDir"_s, Path(u"restored"_s))
      .Set(u"Restore"_s, u"LogName"_s, u"%taskname%.log"_s);
  ASSERT_EQ(RunLimited({Path(u"deep.rsj"_s), u"/hide"_s, u"/prompt:wait"_s, u"/restore"_s}), 0);
  EXPECT_EQ(TreeBytes(Path(u"restored"_s)), Files);
}

// Names that are no UTF-8 (a byte 0xE9 or 0xFF of another encoding), of
// files and of a folder, are backed up plain, as gzip and as zip, and
// restored, under the same bytes; the log shows such a byte escaped.
TEST_F(StandIn, NamesThatAreNoUtf8KeepTheirBytes)
{
  const auto Cleanup = qScopeGuard([&] { RemoveTree(Dir.path()); });
  const QString Sub = DecodeFileName(QByteArray("sub-\xE9"));
  ASSERT_EQ(::mkdir(N(Source() + u'/' + Sub).constData(), 0777), 0);
  const QMap<QString, QByteArray> Odd = {{DecodeFileName(QByteArray("caf\xE9.txt")), "cafe\n"},
                                         {DecodeFileName(QByteArray("\xFF.log")), "ff\n"},
                                         {Sub + u"/inner.txt"_s, "inner\n"}};
  QMap<QString, QByteArray> All = Expected;
  for (auto It = Odd.cbegin(); It != Odd.cend(); ++It) {
    WriteFileBytes(Source() + u'/' + It.key(), It.value());
    All.insert(It.key(), It.value());
  }
  const struct
  {
    const char* Name;
    bool Compress, AsZip;
    int UnCompress;
  } Cases[] = {{"plain", false, false, 0}, {"gzip", true, false, 1}, {"zip", true, true, 3}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QString Kind = QString::fromLatin1(Case.Name);
    WriteBackupTask(Path(Kind + u".buj"_s), Path(u"dest-"_s + Kind), Source(), [&](TTaskFile& Task) {
      Task.Set(u"Global"_s, u"Compress"_s, Case.Compress ? u"1"_s : u"0"_s)
          .Set(u"Global"_s, u"CompressAsZip"_s, Case.AsZip ? u"1"_s : u"0"_s);
    });
    ASSERT_EQ(Run({Path(Kind + u".buj"_s)}), 0);
    EXPECT_TRUE(QString::fromUtf8(ReadFileBytes(LogOf(Kind))).contains(u"\r\n8 file(s) copied, 0 unchanged\r\n"_s));

    const QString Restored = Path(u"restored-"_s + Kind);
    WriteRestoreTask(Path(Kind + u".rsj"_s), BackedUp(Path(u"dest-"_s + Kind), Source()), Restored,
                     Case.UnCompress);
    ASSERT_EQ(Run({Path(Kind + u".rsj"_s), u"/restore"_s}), 0);
    EXPECT_EQ(TreeBytes(Restored), All);
  }
  // A file that cannot be restored (a folder stands in its place) is named
  // in the log, its byte escaped.
  const QString Blocked = Path(u"blocked"_s);
  ASSERT_TRUE(QDir().mkpath(Blocked));
  ASSERT_EQ(::mkdir((N(Blocked) + "/caf\xE9.txt").constData(), 0777), 0);
  TTaskFile(Path(u"blocked.rsj"_s))
      .Set(u"Restore"_s, u"Source"_s, BackedUp(Path(u"dest-plain"_s), Source()))
      .Set(u"Restore"_s, u"DestDir"_s, Blocked)
      .Set(u"Restore"_s, u"LogName"_s, u"%taskname%.log"_s);
  EXPECT_EQ(Run({Path(u"blocked.rsj"_s), u"/restore"_s}), exCopyErrors);
  const QString Log = QString::fromUtf8(ReadFileBytes(LogOf(u"blocked"_s)));
  EXPECT_TRUE(Log.contains(u"  *** "_s) && Log.contains(Blocked + u"/caf\\xE9.txt"_s)) << Log.toStdString();
}

// A backup writes each source below the destination by its full path: one
// into the source itself, or into a folder inside it, would take what it
// wrote at every run and nest it deeper, or leave that folder's own files
// out. It is refused before anything is written, by whatever way the
// destination leads into the source (a link, "..", a bind mount); a
// destination beside the source is backed up into.
TEST_F(StandIn, ABackupIntoItsOwnSourceIsRefused)
{
  ASSERT_TRUE(QDir().mkpath(Path(u"mounted"_s)));
  MakeLink(Source(), Path(u"to-src"_s));
  const TTestMount Mounted(Source(), Path(u"mounted"_s));
  const QMap<QString, QByteArray> Before = TreeBytes(Source());
  const struct
  {
    const char* Name;
    QString Destination;
    int Expected;
    bool NeedsMount;
  } Cases[] = {
      {"the source itself", Source(), exInvalidTask, false},
      {"a folder inside the source", Source() + u"/Backups"_s, exInvalidTask, false},
      {"through a link", Path(u"to-src/Backups"_s), exInvalidTask, false},
      {"through ..", Path(u"src/sub/../Backups"_s), exInvalidTask, false},
      {"through a bind mount", Path(u"mounted/Backups"_s), exInvalidTask, true},
      {"the root, where the source's own path is the copy's", u"/"_s, exInvalidTask, false},
      {"beside the source, its name begun alike", Path(u"src-backups"_s), 0, false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    if (Case.NeedsMount && !Mounted.Made()) {
      std::cout << "skipped: " << Mounted.Why().toStdString() << '\n';
      continue;
    }
    WriteBackupTask(Path(u"inside.buj"_s), Case.Destination, Source());
    EXPECT_EQ(Run({Path(u"inside.buj"_s)}), Case.Expected);
    EXPECT_EQ(TreeBytes(Source()), Before);
    const QString Log = QString::fromUtf8(ReadFileBytes(LogOf(u"inside"_s)));
    EXPECT_EQ(Log.contains(u"  *** The destination folder lies inside the source folder: "_s + Case.Destination),
              Case.Expected != 0)
        << Log.toStdString();
    QFile::remove(LogOf(u"inside"_s));
  }
  EXPECT_FALSE(QFileInfo::exists(Source() + u"/Backups"_s));
  EXPECT_EQ(TreeBytes(BackedUp(Path(u"src-backups"_s), Source())), Expected);
}

// DirCount=2147483647 once held the program for ever, deaf to SIGTERM: the
// task runs with the folders it holds, and its log says so.
TEST_F(StandIn, ACountBeyondTheTaskRunsWithWhatItHolds)
{
  WriteBackupTask(Path(u"count.buj"_s), Path(u"dest"_s), Source(), [](TTaskFile& Task) {
    Task.Set(u"Global"_s, u"DirCount"_s, u"2147483647"_s)
        .Set(u"Dir000"_s, u"SubCount"_s, u"2147483647"_s)
        .Set(u"DirFilter"_s, u"Count"_s, u"2147483647"_s);
  });
  ASSERT_EQ(Run({Path(u"count.buj"_s)}), 0);
  EXPECT_EQ(TreeBytes(BackedUp(Path(u"dest"_s), Source())), Expected);
  const QString Log = QString::fromUtf8(ReadFileBytes(LogOf(u"count"_s)));
  EXPECT_TRUE(Log.contains(u"[Global] DirCount=2147483647 goes beyond the 1 entries"_s)) << Log.toStdString();
  EXPECT_TRUE(Log.contains(u"[Dir000] SubCount=2147483647"_s)) << Log.toStdString();
}

// A restore into its own source would find its own output there and restore
// it once more, deeper each time (src/out/out/...): it is refused before
// anything is touched, with ".." and links resolved.
TEST_F(StandIn, ARestoreIntoItsOwnSourceIsRefused)
{
  MakeLink(Source(), Path(u"to-src"_s));
  ASSERT_TRUE(QDir().mkpath(Path(u"mounted"_s)));
  const TTestMount Mounted(Source() + u"/sub"_s, Path(u"mounted"_s));
  const QMap<QString, QByteArray> Before = TreeBytes(Source());
  const struct
  {
    const char* Name;
    QString Target;
    int Expected;
    bool NeedsMount = false;
  } Cases[] = {
      {"a folder inside the source", Source() + u"/out"_s, 6},
      {"through ..", Path(u"src/sub/../out"_s), 6},
      {"through a link", Path(u"to-src/out"_s), 6},
      {"the source itself", Source(), 6},
      {"through a bind mount of a folder inside it", Path(u"mounted/out"_s), 6, true},
      {"a folder whose name begins like the source", Path(u"src-restored"_s), 0},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    if (Case.NeedsMount && !Mounted.Made()) {
      std::cout << "skipped: " << Mounted.Why().toStdString() << '\n';
      continue;
    }
    const QString Task = Path(u"restore.rsj"_s);
    TTaskFile(Task)
        .Set(u"Restore"_s, u"Source"_s, Source())
        .Set(u"Restore"_s, u"DestDir"_s, Case.Target)
        .Set(u"Restore"_s, u"LogName"_s, u"%taskname%.log"_s);
    EXPECT_EQ(Run({Task, u"/restore"_s}), Case.Expected);
    EXPECT_EQ(TreeBytes(Source()), Before);
    const QString Log = QString::fromUtf8(ReadFileBytes(LogOf(u"restore"_s)));
    EXPECT_EQ(Log.contains(u"  *** The destination folder lies inside the source folder: "_s + Case.Target),
              Case.Expected != 0)
        << Log.toStdString();
    QFile::remove(LogOf(u"restore"_s));
  }
  EXPECT_FALSE(QFileInfo::exists(Source() + u"/out"_s));
  EXPECT_EQ(TreeBytes(Path(u"src-restored"_s)), Before);
}

// A folder of the backup turned into a link between two runs leads no copy
// outside: the files beneath it fail and are counted, the others are copied.
TEST_F(StandIn, ALinkPlantedInTheDestinationLeadsNoCopyOutside)
{
  const QString Destination = Path(u"dest"_s);
  WriteBackupTask(Path(u"link.buj"_s), Destination, Source());
  ASSERT_EQ(Run({Path(u"link.buj"_s)}), 0);
  const QString Outside = Path(u"outside"_s);
  ASSERT_TRUE(QDir().mkpath(Outside));
  const QString Sub = BackedUp(Destination, Source()) + u"/sub"_s;
  ASSERT_EQ(::rename(QFile::encodeName(Sub).constData(), QFile::encodeName(Path(u"moved"_s)).constData()), 0);
  MakeLink(Outside, Sub);
  for (const QString& Name : {u"a.txt"_s, u"sub/Name with blank ü.txt"_s}) {
    WriteFileBytes(Source() + u'/' + Name, "changed\n");
    SetMTime(Source() + u'/' + Name, 1750000000);
  }

  EXPECT_EQ(Run({Path(u"link.buj"_s)}), exCopyErrors);
  EXPECT_EQ(Entries(Outside), QStringList());
  EXPECT_EQ(ReadFileBytes(BackedUp(Destination, Source()) + u"/a.txt"_s), "changed\n");
  EXPECT_EQ(ReadFileBytes(Path(u"moved/Name with blank ü.txt"_s)), "blank\n");
  const QString Log = QString::fromUtf8(ReadFileBytes(LogOf(u"link"_s)));
  EXPECT_TRUE(Log.contains(u"1 file(s) copied, 2 unchanged"_s)) << Log.toStdString();
}

TEST_F(StandIn, ExitCodesOfTaskFiles)
{
  const QString Missing = Path(u"missing"_s);
  WriteBackupTask(Path(u"good.buj"_s), Path(u"dest-good"_s), Source());
  WriteBackupTask(Path(u"nosource.buj"_s), Path(u"dest-nosource"_s), Missing);
  const auto Invalid = [&](const char* Name, const QString& Key, const QString& Value) {
    const QString File = Path(QString::fromLatin1(Name) + u".buj"_s);
    WriteBackupTask(File, Path(u"dest-"_s + QString::fromLatin1(Name)), Source(),
                    [&](TTaskFile& Task) { Task.Set(u"Global"_s, Key, Value); });
    return File;
  };
  const QString Encrypted = Invalid("encrypted", u"Encrypt"_s, u"1"_s);
  const QString Ftp = Invalid("ftp", u"FtpBackup"_s, u"1"_s);
  const QString Mode = Invalid("mode", u"DestMode"_s, u"2"_s);
  const QString NoFolders = Invalid("nofolders", u"DirCount"_s, u"0"_s);
  const QString NoDestination = Invalid("nodestination", u"Destination"_s, QString());
  const struct
  {
    const char* Name;
    QStringList Tasks;
    int Expected;
  } Cases[] = {
      {"good", {Path(u"good.buj"_s)}, 0},
      {"missing source", {Path(u"nosource.buj"_s)}, 3},
      {"good and missing source", {Path(u"good.buj"_s), Path(u"nosource.buj"_s)}, 3},
      {"missing task file", {Path(u"none.buj"_s)}, 1},
      {"encryption", {Encrypted}, 6},
      {"ftp", {Ftp}, 6},
      {"destination mode", {Mode}, 6},
      {"no folders", {NoFolders}, 6},
      {"no destination", {NoDestination}, 6},
      {"good and encryption", {Path(u"good.buj"_s), Encrypted}, 6},
      {"editing", {Path(u"good.buj"_s), u"/edit"_s}, NeedsMainProgramExit},
      {"no task", {u"/force"_s}, 1},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(Run(Case.Tasks), Case.Expected) << Case.Name;
  // The good task did its work beside the failing one; an invalid task
  // touched nothing.
  EXPECT_EQ(TreeBytes(BackedUp(Path(u"dest-good"_s), Source())), Expected);
  for (const char* Name : {"encrypted", "ftp", "mode", "nofolders"})
    EXPECT_FALSE(QFileInfo::exists(Path(u"dest-"_s + QString::fromLatin1(Name)))) << Name;
}

// A task file the program cannot read or make sense of ends the run with 6,
// and stderr and the task's log say which file and what is wrong.
TEST_F(StandIn, ATaskFileItCannotReadIsNamed)
{
  const QString Garbage = Path(u"garbage.buj"_s);
  WriteFileBytes(Garbage, RandomBytes(2000, 7));
  const QString NoRestore = Path(u"norestore.kbt"_s);
  WriteBackupTask(NoRestore, Path(u"dest"_s), Source());
  const struct
  {
    const char* Name;
    QStringList Arguments;
    QString File;
    QString Wrong;
  } Cases[] = {
      {"garbage", {Garbage}, Garbage, u"No destination"_s},
      {"no restore task", {NoRestore, u"/restore"_s}, NoRestore, u"No restore task"_s},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    QProcess Process;
    Process.setProcessEnvironment(Environment());
    Process.start(StandInProgram, C.Arguments);
    ASSERT_TRUE(Process.waitForFinished(120000));
    EXPECT_EQ(Process.exitCode(), 6);
    const QString Said = QString::fromUtf8(Process.readAllStandardError());
    EXPECT_TRUE(Said.contains(C.File) && Said.contains(C.Wrong)) << Said.toStdString();
    const QString Log = QString::fromUtf8(ReadFileBytes(LogOf(QFileInfo(C.File).completeBaseName())));
    EXPECT_TRUE(Log.contains(u"  *** Invalid task configuration: "_s) && Log.contains(C.Wrong)) << Log.toStdString();
  }
}

TEST_F(StandIn, TheLogTellsTheRun)
{
  const QString TaskFile = Path(u"Daily Mail.buj"_s);
  WriteBackupTask(TaskFile, Path(u"dest"_s), Path(u"missing"_s));
  ASSERT_EQ(Run({TaskFile, u"/bogus"_s, u"/suspend:hibernate"_s}), 3);
  ASSERT_EQ(Run({TaskFile}), 3);
  const QByteArray Bytes = ReadFileBytes(LogOf(u"Daily Mail"_s));
  ASSERT_TRUE(Bytes.startsWith("\xEF\xBB\xBF"));
  EXPECT_EQ(Bytes.count("\n"), Bytes.count("\r\n"));
  const QStringList Lines = QString::fromUtf8(Bytes.mid(3)).split(u"\r\n"_s);
  ASSERT_EQ(Lines.size(), 11) << Bytes.toStdString();
  EXPECT_TRUE(Lines[0].startsWith(u"Keldra - "_s + TaskFile + u" - "_s)) << Lines[0].toStdString();
  EXPECT_EQ(Lines[1], u"  Unknown option ignored: /bogus"_s);
  EXPECT_EQ(Lines[2], u"  Power option not carried out: /suspend:hibernate"_s);
  EXPECT_EQ(Lines[3], u"  *** Source directory not found: "_s + Path(u"missing"_s));
  EXPECT_EQ(Lines[4], u"0 file(s) copied, 0 unchanged"_s);
  EXPECT_EQ(Lines[5], u"Exit code 3: Source directory not found!"_s);
  EXPECT_TRUE(Lines[6].startsWith(u"Keldra - "_s));
  EXPECT_EQ(Lines[9], u"Exit code 3: Source directory not found!"_s);
  EXPECT_EQ(Lines[10], QString());
}

TEST_F(StandIn, RecordModeWritesTheCallAndTouchesNothing)
{
  const QString TaskFile = Path(u"starter.buj"_s);
  const QString Work = Path(u"work dir"_s);
  ASSERT_TRUE(QDir().mkpath(Work));
  WriteBackupTask(TaskFile, Path(u"dest"_s), Source(),
                  [](TTaskFile& Task) { Task.Set(u"StandIn"_s, u"ExitCode"_s, u"3"_s); });
  const QString Record = Path(u"record.jsonl"_s);
  QProcessEnvironment Env = Environment();
  Env.insert(u"KELDRA_STANDIN_RECORD"_s, Record);

  const struct
  {
    QString Exit;
    QStringList Arguments;
    int Expected;
  } Cases[] = {
      {u"4"_s, {TaskFile, u"/group:Weekly Full"_s, u"/force"_s}, 4},
      {QString(), {TaskFile, u"/hide"_s}, 3},
      {QString(), {u"/hide"_s}, 0},
  };
  for (const auto& Case : Cases) {
    if (Case.Exit.isEmpty())
      Env.remove(u"KELDRA_STANDIN_EXIT"_s);
    else
      Env.insert(u"KELDRA_STANDIN_EXIT"_s, Case.Exit);
    QProcess Process;
    Process.setWorkingDirectory(Work);
    Start(Process, Case.Arguments, Env);
    ASSERT_TRUE(Process.waitForFinished(60000));
    EXPECT_EQ(Process.exitCode(), Case.Expected) << Case.Arguments.join(u' ').toStdString();
  }
  const QList<QByteArray> Lines = ReadFileBytes(Record).trimmed().split('\n');
  ASSERT_EQ(Lines.size(), 3);
  const QJsonObject First = QJsonDocument::fromJson(Lines[0]).object();
  const QStringList Argv = First[u"argv"_s].toVariant().toStringList();
  ASSERT_EQ(Argv.size(), 4);
  EXPECT_TRUE(Argv[0].endsWith(u"/Keldra"_s));
  EXPECT_EQ(Argv.mid(1), Cases[0].Arguments);
  EXPECT_EQ(First[u"cwd"_s].toString(), Work);
  EXPECT_FALSE(QFileInfo::exists(Path(u"dest"_s)));
  EXPECT_TRUE(QString::fromUtf8(ReadFileBytes(LogOf(u"starter"_s))).contains(u"Exit code 4\r\n"_s));
}

TEST_F(StandIn, AStopEndsTheRunWith5AndLeavesNoPartialFile)
{
  // Held in record mode.
  QProcessEnvironment Env = Environment();
  Env.insert(u"KELDRA_STANDIN_RECORD"_s, Path(u"record.jsonl"_s));
  Env.insert(u"KELDRA_STANDIN_SLEEP_MS"_s, u"60000"_s);
  QProcess Held;
  Start(Held, {u"/force"_s}, Env);
  for (int Try = 0; Try < 6000 && !QFileInfo::exists(Path(u"record.jsonl"_s)); ++Try)
    QThread::msleep(10);
  ::kill(pid_t(Held.processId()), SIGTERM);
  ASSERT_TRUE(Held.waitForFinished(30000));
  EXPECT_EQ(Held.exitCode(), 5);

  // In the middle of compressing a large file.
  const QString Big = Path(u"big"_s);
  ASSERT_TRUE(QDir().mkpath(Big));
  WriteFileBytes(Big + u"/big.bin"_s, RandomBytes(96 << 20, 3));
  WriteBackupTask(Path(u"big.buj"_s), Path(u"dest"_s), Big,
                  [](TTaskFile& Task) { Task.Set(u"Global"_s, u"Compress"_s, u"1"_s); });
  QProcess Copying;
  Start(Copying, {Path(u"big.buj"_s)}, Environment());
  // Its destination folder is made right before the file is written.
  const QString Folder = BackedUp(Path(u"dest"_s), Big);
  for (int Try = 0; Try < 30000 && !QFileInfo::exists(Folder) && Copying.state() == QProcess::Running; ++Try)
    QThread::msleep(1);
  ASSERT_EQ(Copying.state(), QProcess::Running);
  ::kill(pid_t(Copying.processId()), SIGTERM);
  ASSERT_TRUE(Copying.waitForFinished(60000));
  EXPECT_EQ(Copying.exitCode(), 5);
  EXPECT_EQ(Entries(Folder), QStringList());
}

TEST_F(StandIn, RestoreClearsOnlyWhatItMay)
{
  const QString Backup = Path(u"backup/profile"_s);
  ASSERT_TRUE(QDir().mkpath(Backup));
  WriteFileBytes(Backup + u"/prefs.js"_s, "prefs");
  const QString Target = Path(u"profile"_s);
  ASSERT_TRUE(QDir().mkpath(Target + u"/old/deeper"_s));
  WriteFileBytes(Target + u"/old/deeper/stale.txt"_s, "stale");
  MakeLink(Source(), Target + u"/outside"_s);
  const QMap<QString, QByteArray> Outside = TreeBytes(Source());

  const auto Restore = [&](const QString& Name, const QString& DestDir) {
    TTaskFile(Path(Name))
        .Set(u"Restore"_s, u"Source"_s, Backup)
        .Set(u"Restore"_s, u"DestDir"_s, DestDir)
        .Set(u"Restore"_s, u"ClearDest"_s, u"1"_s);
    return Run({Path(Name), u"/restore"_s});
  };
  // A folder that holds the source is never cleared; nothing is touched.
  EXPECT_EQ(Restore(u"parent.rsj"_s, Path(u"backup"_s)), 6);
  EXPECT_EQ(ReadFileBytes(Backup + u"/prefs.js"_s), "prefs");
  // The target is cleared first; a link in it goes as a link.
  EXPECT_EQ(Restore(u"profile.rsj"_s, Target), 0);
  EXPECT_EQ(Entries(Target), QStringList{u"prefs.js"_s});
  EXPECT_EQ(TreeBytes(Source()), Outside);
  // A missing source is checked before anything is cleared.
  WriteFileBytes(Target + u"/keep.txt"_s, "keep");
  TTaskFile(Path(u"nosource.rsj"_s))
      .Set(u"Restore"_s, u"Source"_s, Path(u"nowhere"_s))
      .Set(u"Restore"_s, u"DestDir"_s, Target)
      .Set(u"Restore"_s, u"ClearDest"_s, u"1"_s);
  EXPECT_EQ(Run({Path(u"nosource.rsj"_s), u"/restore"_s}), 3);
  EXPECT_EQ(ReadFileBytes(Target + u"/keep.txt"_s), "keep");
}

} // namespace

// A destination that folds case and refuses names, as FAT does (testfs.py
// --fat; skipped where FUSE cannot mount): a backup, plain and compressed,
// and a restore store names that differ only in case and names the
// destination refuses each under a name of its own, log where, end with 0,
// and write each file where they wrote it before at the next run.
TEST_F(StandIn, NamesAFatDestinationTakesForOneAreKeptApart)
{
  const TFuseMount Mount = TFuseMount::TestFs({u"--fat"_s});
  if (!Mount.Problem().isEmpty())
    GTEST_SKIP() << Mount.Problem().toStdString();
  const QString Odd = Path(u"odd"_s);
  const QMap<QString, QByteArray> Files = {{u"u0.txt"_s, "lower"},        {u"U0.TXT"_s, "upper"},
                                           {u"a:b.txt"_s, "colon"},       {u"q?.txt"_s, "question"},
                                           {u"Dir/f.txt"_s, "upper dir"}, {u"dir/f.txt"_s, "lower dir"}};
  for (auto It = Files.cbegin(); It != Files.cend(); ++It) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Odd + u'/' + It.key()).path()));
    WriteFileBytes(Odd + u'/' + It.key(), It.value());
    SetMTime(Odd + u'/' + It.key(), 1700000000);
  }
  // The names each takes: those FAT takes as they are first, by their
  // bytes; the first keeps its own.
  const QMap<QString, QByteArray> Landed = {{u"u0 (2).txt"_s, "lower"},    {u"U0.TXT"_s, "upper"},
                                            {u"a_b.txt"_s, "colon"},       {u"q_.txt"_s, "question"},
                                            {u"Dir/f.txt"_s, "upper dir"}, {u"dir (2)/f.txt"_s, "lower dir"}};
  const struct
  {
    const char* Name;
    bool Compress;
    QString Suffix;
  } Cases[] = {{"plain", false, QString()}, {"gzip", true, u".gz"_s}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QString Kind = u"fat-"_s + QString::fromLatin1(Case.Name);
    WriteBackupTask(Path(Kind + u".buj"_s), Mount.Path() + u'/' + Kind, Odd, [&](TTaskFile& Task) {
      Task.Set(u"Global"_s, u"Compress"_s, Case.Compress ? u"1"_s : u"0"_s);
    });
    ASSERT_EQ(Run({Path(Kind + u".buj"_s)}), 0) << ReadFileBytes(LogOf(Kind)).toStdString();
    const QString Backup = Mount.Below() + u'/' + Kind + Odd;
    QStringList Expected;
    for (auto It = Landed.cbegin(); It != Landed.cend(); ++It)
      Expected << It.key() + Case.Suffix;
    Expected.sort();
    EXPECT_EQ(TreeBytes(Backup).keys(), Expected);
    if (!Case.Compress)
      EXPECT_EQ(TreeBytes(Backup), Landed);
    // The copies keep their sources' times, so the next run finds each
    // where the first put it, unchanged.
    ASSERT_EQ(Run({Path(Kind + u".buj"_s)}), 0);
    EXPECT_EQ(TreeBytes(Backup).keys(), Expected);
    const QString Log = QString::fromUtf8(ReadFileBytes(LogOf(Kind)));
    EXPECT_TRUE(Log.endsWith(u"0 file(s) copied, 6 unchanged\r\nExit code 0\r\n"_s)) << Log.toStdString();
    EXPECT_TRUE(Log.contains(u"  "_s + Odd + u"/a:b.txt (stored as "_s + Mount.Path() + u'/' + Kind + Odd +
                             u"/a_b.txt"_s + Case.Suffix + u")\r\n"_s))
        << Log.toStdString();
  }
  // A restore from a backup of such names onto the destination, twice.
  TTaskFile(Path(u"fat.rsj"_s))
      .Set(u"Restore"_s, u"Source"_s, Odd)
      .Set(u"Restore"_s, u"DestDir"_s, Mount.Path() + u"/restored"_s)
      .Set(u"Restore"_s, u"LogName"_s, u"%taskname%.log"_s);
  for (int Pass = 0; Pass < 2; ++Pass) {
    ASSERT_EQ(Run({Path(u"fat.rsj"_s), u"/restore"_s}), 0) << ReadFileBytes(LogOf(u"fat"_s)).toStdString();
    EXPECT_EQ(TreeBytes(Mount.Below() + u"/restored"_s), Landed);
  }
  EXPECT_TRUE(QString::fromUtf8(ReadFileBytes(LogOf(u"fat"_s))).contains(u"/dir/f.txt (stored as "_s))
      << ReadFileBytes(LogOf(u"fat"_s)).toStdString();
}
