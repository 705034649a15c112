// The restore runs on small trees made by each test; the enciphered files
// come from tests/fixtures/restore/make_backups.py (password "Fixture pass").
#include "restore/core/RestoreRunner.h"

#include "common/KeldraUtils.h"
#include "common/SafeWrite.h"
#include "common/TextEncoding.h"
#include "tests/restore/core/RacingWriter.h"
#include "tests/restore/core/ScriptedRestoreUi.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QMap>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

constexpr std::int64_t T0 = 1700000000;
const QString RightPassword = u"Fixture pass"_s;

class RestoreRunner : public testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    FFixtures = std::make_unique<QTemporaryDir>();
    FMade = MakeBackupFixtures(FFixtures->path());
  }
  static void TearDownTestSuite() { FFixtures.reset(); }

  void SetUp() override
  {
    ASSERT_TRUE(FMade);
    Root = FDir.path();
    Source = Root + u"/backup"_s;
    Target = Root + u"/target"_s;
    ASSERT_TRUE(QDir().mkpath(Source));
  }

  void Put(const QString& Relative, const QByteArray& Data, std::int64_t MTime = T0)
  {
    const QString Path = Source + u'/' + Relative;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Path).path()));
    WriteFileBytes(Path, Data);
    SetMTime(Path, MTime);
  }

  // A copy of the fixture file c.doc.enc (key mode 1) at Relative.
  void PutEnc(const QString& Relative)
  {
    Put(Relative, ReadFileBytes(FFixtures->filePath(u"mixed/c.doc.enc"_s)));
  }

  TRestoreResult Run(TRestoreKind Kind, const QStringList& Files = {}, bool Preview = false)
  {
    return RunOn(Control, Kind, Files, Preview);
  }

  // Run on the control Own (a stopped control stays stopped).
  TRestoreResult RunOn(TRunControl& Own, TRestoreKind Kind, const QStringList& Files = {},
                       bool Preview = false)
  {
    TRestoreRunner Runner(Settings, Ui, Own);
    Runner.SetFileWorkers(Workers);
    TRestoreRequest Request;
    Request.Kind = Kind;
    Request.Source = Source;
    Request.Files = Files;
    Request.Target = Target;
    Request.Preview = Preview;
    Request.LogFile = LogFile;
    Request.KeepLog = KeepLog;
    return Runner.Run(Request);
  }

  QString Summary() const { return Ui.Summaries.empty() ? QString() : Ui.Summaries.back().Text; }

  static inline std::unique_ptr<QTemporaryDir> FFixtures;
  static inline bool FMade = false;
  QTemporaryDir FDir;
  QString Root, Source, Target, LogFile;
  bool KeepLog = true;
  TRestoreSettings Settings = TestSettings();
  TScriptedRestoreUi Ui;
  TRunControl Control;
  int Workers = 0; // the runner's default
};

TEST_F(RestoreRunner, OverwriteRuleAndReadOnlyDestinations)
{
  struct TCase
  {
    const char* Name;
    TOverwriteMode Mode;
    std::int64_t BackupNewer; // seconds
    bool ReadOnly;
    bool Option;
    bool Replaced;
    bool Error;
  } const Cases[] = {
      {"older_3s_replaced", omOlder, 3, false, false, true, false},
      {"older_2s_kept", omOlder, 2, false, false, false, false},
      {"never_kept", omNever, 1000, false, false, false, false},
      {"readonly_without_option", omAlways, 0, true, false, false, true},
      {"readonly_with_option", omAlways, 0, true, true, true, false},
      {"readonly_kept_by_rule", omNever, 1000, true, true, false, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    QDir(Target).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(Target));
    Put(u"d.txt"_s, "backup", T0 + C.BackupNewer);
    const QString Dest = Target + u"/d.txt"_s;
    WriteFileBytes(Dest, "current");
    SetMTime(Dest, T0);
    if (C.ReadOnly) {
      ASSERT_TRUE(QFile::setPermissions(Dest, QFile::ReadOwner | QFile::ReadGroup));
    }
    Settings.Overwrite.Mode = C.Mode;
    Settings.OverwriteReadOnly = C.Option;

    const TRestoreResult R = Run(rkSelectedFiles, {u"d.txt"_s});
    EXPECT_EQ(ReadFileBytes(Dest), C.Replaced ? QByteArray("backup") : QByteArray("current"));
    EXPECT_EQ(R.Errors, C.Error ? 1 : 0);
    EXPECT_EQ(R.Restored, C.Replaced ? 1 : 0);
    EXPECT_EQ(R.Log.contains(u"   => An existing file was not overwritten"_s), !C.Replaced && !C.Error);
    if (C.Error) {
      EXPECT_EQ(ModeOf(Dest) & 0777, mode_t(0440));
    }
    EXPECT_EQ(Entries(Target), QStringList{u"d.txt"_s});
  }
}

// r.txt of 5 May, its security copies of 7 and 9 May, the day 8 May.
// Another program makes files in the folders a run makes, under the names
// the run restores, while it runs, with the rule "Never" (the first start's
// default): none of its files is replaced, on one worker or eight, and each
// name ends up holding either the backup's file, counted as restored, or the
// other program's, logged and counted as not overwritten.
TEST_F(RestoreRunner, AFileThatAppearsDuringTheRunIsNeverReplaced)
{
  constexpr int Folders = 4, Files = 200;
  QStringList Names;
  for (int Folder = 0; Folder < Folders; ++Folder)
    for (int File = 0; File < Files; ++File) {
      const QString Name = u"d%1/f%2.txt"_s.arg(Folder).arg(File);
      Put(Name, "backup");
      Names << Name;
    }
  Settings.Overwrite.Mode = omNever;
  for (const int WorkerCount : {1, 8}) {
    SCOPED_TRACE(WorkerCount);
    Workers = WorkerCount;
    ASSERT_TRUE(QDir(Target).removeRecursively());
    Ui = TScriptedRestoreUi();
    Ui.Confirms = {true, true};
    QStringList Paths;
    for (const QString& Name : Names)
      Paths << Target + u'/' + Name;
    TRacingWriter Racer(Paths, "other program");
    const TRestoreResult R = Run(rkWholeDirectory);
    Racer.Stop();
    EXPECT_EQ(R.Errors, 0);
    EXPECT_EQ(R.Restored, Racer.ExpectLanded("backup"));
    EXPECT_EQ(R.Log.filter(u"An existing file was not overwritten"_s).size(), Racer.Made().size());
  }
}

TEST_F(RestoreRunner, SecurityCopiesInAWholeDirectory)
{
  Put(u"r.txt"_s, "of 5 May", 1714910400);
  Put(u"r.bak-1.txt"_s, "of 7 May", 1715083200);
  Put(u"r.bak-2.txt"_s, "of 9 May", 1715256000);
  Settings.BakDate = QDate(2024, 5, 8);
  for (const auto& [Mode, Content] : {std::pair{2, "of 7 May"}, std::pair{1, "of 5 May"}}) {
    QDir(Target).removeRecursively();
    Settings.BakMode = Mode;
    Ui.Confirms = {true};
    const TRestoreResult R = Run(rkWholeDirectory);
    EXPECT_EQ(EntriesBelow(Target), QStringList{u"r.txt"_s}) << Mode;
    EXPECT_EQ(ReadFileBytes(Target + u"/r.txt"_s), QByteArray(Content)) << Mode;
    EXPECT_EQ(Summary(), u"1 of 3 files restored"_s) << Mode;
    EXPECT_EQ(R.Log.last(), u"1 of 3 files restored (No errors)"_s) << Mode;
  }
}

// a.txt and a newer a.txt.gz; c.txt.gz and a newer copy of c.txt stored as
// "c (2).txt.gz" (its header names c.txt): of each pair the newer is
// restored, whatever the overwrite rule, the other said and not counted, in
// a whole directory and in the files selected, whichever comes first.
TEST_F(RestoreRunner, OfTwoFilesForOneNameTheNewerIsRestored)
{
  Put(u"a.txt"_s, "plain", T0);
  Put(u"a.txt.gz"_s, GzipBytes("packed", "a.txt", T0 + 100), T0 + 100);
  Put(u"b.txt"_s, "b", T0);
  Put(u"c.txt.gz"_s, GzipBytes("c older", "c.txt", T0), T0);
  Put(u"c (2).txt.gz"_s, GzipBytes("c newer", "c.txt", T0 + 50), T0 + 50);
  const struct
  {
    const char* Name;
    TRestoreKind Kind;
    QStringList Files;
  } Cases[] = {
      {"whole directory", rkWholeDirectory, {}},
      {"selected files",
       rkSelectedFiles,
       {u"a.txt"_s, u"a.txt.gz"_s, u"b.txt"_s, u"c.txt.gz"_s, u"c (2).txt.gz"_s}},
      {"selected files, the newer first",
       rkSelectedFiles,
       {u"c (2).txt.gz"_s, u"a.txt.gz"_s, u"b.txt"_s, u"c.txt.gz"_s, u"a.txt"_s}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    QDir(Target).removeRecursively();
    Ui = TScriptedRestoreUi();
    Ui.Confirms = {true, true};
    const TRestoreResult R = Run(Case.Kind, Case.Files);
    EXPECT_EQ(TreeBytes(Target), (QMap<QString, QByteArray>{
                                     {u"a.txt"_s, "packed"}, {u"b.txt"_s, "b"}, {u"c.txt"_s, "c newer"}}));
    EXPECT_EQ(R.Total, 3);
    EXPECT_EQ(R.Restored, 3);
    EXPECT_EQ(R.Log.last(), u"3 of 3 files restored (No errors)"_s);
    QStringList Skipped = R.Log.filter(u"   => "_s);
    Skipped.sort();
    EXPECT_EQ(
        Skipped,
        (QStringList{u"   => \""_s + Source +
                         u"/a.txt\" not restored: \"a.txt.gz\" is restored under the same name"_s,
                     u"   => \""_s + Source +
                         u"/c.txt.gz\" not restored: \"c (2).txt.gz\" is restored under the same name"_s}));
  }
}

// A whole directory pairs only files that restore to one name by their
// headers: another program's gzip file keeps its name, so e.txt and another
// program's e.txt.gz are both restored, while the backup's own f.txt.gz
// pairs with f.txt, and the backup's own y.gz.gz with another program's
// y.gz, whose name it restores to. On one worker and on eight, and in the
// preview.
TEST_F(RestoreRunner, AnotherProgramsGzipFileInAWholeDirectoryPairsByItsOwnName)
{
  const QByteArray Foreign = GzipBytes("e foreign", "e.txt", T0, false);
  Put(u"e.txt"_s, "e plain", T0);
  Put(u"e.txt.gz"_s, Foreign, T0 + 100);
  Put(u"f.txt"_s, "f plain", T0);
  Put(u"f.txt.gz"_s, GzipBytes("f packed", "f.txt", T0 + 100), T0 + 100);
  Put(u"sub/y.gz"_s, GzipBytes("y foreign", "y", T0, false), T0);
  Put(u"sub/y.gz.gz"_s, GzipBytes("y packed", "y.gz", T0 + 100), T0 + 100);
  const struct
  {
    const char* Name;
    int Workers;
    bool Preview;
  } Cases[] = {{"one worker", 1, false}, {"eight workers", 8, false}, {"preview", 1, true}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    QDir(Target).removeRecursively();
    Ui = TScriptedRestoreUi();
    Ui.Confirms = {true, true};
    Workers = Case.Workers;
    const TRestoreResult R = Run(rkWholeDirectory, {}, Case.Preview);
    if (Case.Preview) {
      ASSERT_EQ(Ui.Previews.size(), 1u);
      QStringList Texts;
      for (const TPreviewLine& Line : Ui.Previews[0].Lines)
        Texts << (Line.IsFolder ? u'*' + Line.Text + u'=' + QString::number(Line.FileCount) : Line.Text);
      std::sort(Texts.begin() + 1, Texts.end() - 2);
      EXPECT_EQ(Texts,
                (QStringList{u"*./=3"_s, u"e.txt"_s, u"e.txt.gz"_s, u"f.txt"_s, u"*./sub=1"_s, u"y.gz"_s}));
      EXPECT_TRUE(Ui.Previews[0].Hint.startsWith(u"4 files totaling "_s))
          << Ui.Previews[0].Hint.toStdString();
      continue;
    }
    EXPECT_EQ(TreeBytes(Target), (QMap<QString, QByteArray>{{u"e.txt"_s, "e plain"},
                                                            {u"e.txt.gz"_s, Foreign},
                                                            {u"f.txt"_s, "f packed"},
                                                            {u"sub/y.gz"_s, "y packed"}}));
    EXPECT_EQ(R.Total, 4);
    EXPECT_EQ(R.Restored, 4);
    EXPECT_EQ(R.Log.last(), u"4 of 4 files restored (No errors)"_s);
    QStringList Skipped = R.Log.filter(u"   => "_s);
    Skipped.sort();
    EXPECT_EQ(Skipped,
              (QStringList{u"   => \""_s + Source +
                               u"/e.txt.gz\" is not a compressed copy of the backup: restored as it is"_s,
                           u"   => \""_s + Source +
                               u"/f.txt\" not restored: \"f.txt.gz\" is restored under the same name"_s,
                           u"   => \""_s + Source +
                               u"/sub/y.gz\" not restored: \"y.gz.gz\" is restored under the same name"_s}));
  }
}

// A schedule whose sets hold files that restore to one name, in two sets or
// in one: of each pair the newer is restored, the plain file on a tie, the
// other said and not counted. A copy stored as "d (2).txt.gz" restores to
// the name its header gives back; another program's gzip file keeps its
// name, so it pairs with no file.
TEST_F(RestoreRunner, OfTwoFilesForOneNameInAScheduleTheNewerIsRestored)
{
  const QByteArray Foreign = GzipBytes("e foreign", "e.txt", T0, false);
  Put(u"BD1/a.txt"_s, "a plain", T0);
  Put(u"BD2/a.txt.gz"_s, GzipBytes("a packed", "a.txt", T0 + 100), T0 + 100);
  Put(u"BD1/b.txt"_s, "b plain", T0 + 100);
  Put(u"BD1/b.txt.gz"_s, GzipBytes("b packed", "b.txt", T0), T0);
  Put(u"BD2/c.txt"_s, "c plain", T0);
  Put(u"BD2/c.txt.gz"_s, GzipBytes("c packed", "c.txt", T0), T0);
  Put(u"BD1/d (2).txt.gz"_s, GzipBytes("d newer", "d.txt", T0 + 50), T0 + 50);
  Put(u"BD2/d.txt"_s, "d older", T0);
  Put(u"BD1/e.txt"_s, "e plain", T0);
  Put(u"BD2/e.txt.gz"_s, Foreign, T0 + 100);
  Put(u"BD1/sub/f.txt"_s, "f plain", T0 + 100);
  Put(u"BD2/sub/f.txt.gz"_s, GzipBytes("f packed", "f.txt", T0), T0);
  Settings.SubDirMask = u"BD*"_s;
  Ui.Confirms = {true, true};
  const TRestoreResult R = Run(rkSchedule);
  EXPECT_EQ(TreeBytes(Target), (QMap<QString, QByteArray>{{u"a.txt"_s, "a packed"},
                                                          {u"b.txt"_s, "b plain"},
                                                          {u"c.txt"_s, "c plain"},
                                                          {u"d.txt"_s, "d newer"},
                                                          {u"e.txt"_s, "e plain"},
                                                          {u"e.txt.gz"_s, Foreign},
                                                          {u"sub/f.txt"_s, "f plain"}}));
  EXPECT_EQ(R.Total, 7);
  EXPECT_EQ(R.Restored, 7);
  EXPECT_EQ(R.Log.last(), u"7 of 7 files restored (No errors)"_s);
  const auto Line = [this](const char* Left, const char* Kept) {
    return u"   => \"%1/%2\" not restored: \"%1/%3\" is restored under the same name"_s.arg(
        Source, QString::fromUtf8(Left), QString::fromUtf8(Kept));
  };
  QStringList SameName = R.Log.filter(u" not restored: "_s);
  SameName.sort();
  EXPECT_EQ(SameName, (QStringList{Line("BD1/a.txt", "BD2/a.txt.gz"), Line("BD1/b.txt.gz", "BD1/b.txt"),
                                   Line("BD2/c.txt.gz", "BD2/c.txt"), Line("BD2/d.txt", "BD1/d (2).txt.gz"),
                                   Line("BD2/sub/f.txt.gz", "BD1/sub/f.txt")}));
}

// Cancel ends the folder and the folders below it; the next folder asks
// again, and a wrong password asks once more.
TEST_F(RestoreRunner, PasswordCancelSkipAndRetry)
{
  Put(u"d.bin"_s, "plain");
  PutEnc(u"a/x.doc.enc"_s);
  PutEnc(u"a/deep/y.doc.enc"_s);
  PutEnc(u"b/z.doc.enc"_s);
  PutEnc(u"c/p.doc.enc"_s);
  PutEnc(u"c/q.doc.enc"_s);
  Ui.Confirms = {true};
  Ui.Passwords = {{paCancel, {}}, {paOk, u"wrong"_s}, {paOk, RightPassword}};
  Settings.BakMode = 0;
  // c: the key of b serves every file after it.
  TRestoreResult R = Run(rkWholeDirectory);
  EXPECT_EQ(EntriesBelow(Target),
            (QStringList{u"b/"_s, u"b/z.doc"_s, u"c/"_s, u"c/p.doc"_s, u"c/q.doc"_s, u"d.bin"_s}));
  ASSERT_EQ(Ui.PasswordPrompts.size(), 3);
  EXPECT_TRUE(Ui.PasswordPrompts[0].startsWith(u"To restore encrypted file:\r\n"_s));
  EXPECT_TRUE(Ui.PasswordPrompts[0].contains(u"x.doc.enc"_s));
  EXPECT_TRUE(Ui.PasswordPrompts[1].contains(u"z.doc.enc"_s));
  EXPECT_TRUE(Ui.PasswordPrompts[2].startsWith(u"The password entered for\r\n"_s));
  EXPECT_TRUE(Ui.PasswordSkips[0]);
  EXPECT_EQ(R.Errors, 0);
  EXPECT_EQ(R.Restored, 4);
  EXPECT_EQ(R.Total, 6); // a/deep counted, though never reached
  // The cancel is said where it happened and in every sum of the run.
  const QString Cancelled = u"   => Canceled at the password question: neither this file nor the rest of its "
                            u"directory and the directories below it are restored"_s;
  const qsizetype At = R.Log.indexOf(Cancelled);
  ASSERT_GT(At, 0) << R.Log.join(u'\n').toStdString();
  EXPECT_TRUE(R.Log[At - 1].contains(u"a/x.doc.enc"_s)) << R.Log[At - 1].toStdString();
  EXPECT_EQ(R.Cancelled, 1);
  EXPECT_EQ(R.Skipped, 0);
  EXPECT_EQ(Summary(), u"4 of 6 files restored - Canceled at a password question"_s);
  EXPECT_EQ(R.Log.last(), u"4 of 6 files restored (No errors) - Canceled at a password question"_s);
  EXPECT_EQ(R.CountText, Summary());

  // Skip leaves one file out, neither restored nor failed, and says so; the
  // next asks again.
  QDir(Target).removeRecursively();
  QDir(Source).removeRecursively();
  PutEnc(u"p.doc.enc"_s);
  PutEnc(u"q.doc.enc"_s);
  Ui = TScriptedRestoreUi();
  Ui.Confirms = {true};
  Ui.Passwords = {{paSkip, {}}, {paOk, RightPassword}};
  R = Run(rkWholeDirectory);
  EXPECT_EQ(EntriesBelow(Target), QStringList{u"q.doc"_s});
  EXPECT_EQ(Ui.PasswordPrompts.size(), 2);
  EXPECT_EQ(R.Errors, 0);
  EXPECT_EQ(R.Skipped, 1);
  EXPECT_EQ(R.Log.filter(u"   => Skipped at the password question: not restored"_s).size(), 1);
  EXPECT_EQ(Summary(), u"1 of 2 files restored - 1 file skipped"_s);
  EXPECT_EQ(R.Log.last(), u"1 of 2 files restored (No errors) - 1 file skipped"_s);
}

TEST_F(RestoreRunner, SelectedFilesPasswords)
{
  PutEnc(u"c.doc.enc"_s);
  PutEnc(u"e.doc.enc"_s);
  ASSERT_TRUE(QDir().mkpath(Target));

  // No password: the file is copied as it is, under its own name.
  Ui.Passwords = {{paOk, QString()}};
  TRestoreResult R = Run(rkSelectedFiles, {u"c.doc.enc"_s});
  EXPECT_EQ(ReadFileBytes(Target + u"/c.doc.enc"_s), ReadFileBytes(Source + u"/c.doc.enc"_s));
  EXPECT_FALSE(Ui.PasswordSkips[0]);

  // That other name is under the overwrite rule too: "Never" keeps it.
  WriteFileBytes(Target + u"/c.doc.enc"_s, "kept");
  Settings.Overwrite.Mode = omNever;
  Ui = TScriptedRestoreUi();
  Ui.Passwords = {{paOk, QString()}};
  R = Run(rkSelectedFiles, {u"c.doc.enc"_s});
  EXPECT_EQ(ReadFileBytes(Target + u"/c.doc.enc"_s), QByteArray("kept"));
  EXPECT_TRUE(R.Log.contains(u"   => An existing file was not overwritten"_s));
  Settings.Overwrite.Mode = omAlways;

  // A wrong password asks again; Cancel ends the run, which still sums up.
  Ui = TScriptedRestoreUi();
  Ui.Passwords = {{paOk, u"wrong"_s}, {paCancel, {}}};
  R = Run(rkSelectedFiles, {u"e.doc.enc"_s, u"c.doc.enc"_s});
  EXPECT_EQ(Ui.PasswordPrompts.size(), 2);
  EXPECT_TRUE(Ui.PasswordPrompts[1].startsWith(u"The password entered for"_s));
  EXPECT_EQ(R.Total, 2); // the file not reached is counted
  EXPECT_EQ(R.Restored, 0);
  EXPECT_EQ(R.Cancelled, 1);
  EXPECT_EQ(Summary(), u"0 of 2 files restored - Canceled at a password question"_s);
  EXPECT_EQ(R.Log.mid(R.Log.size() - 3),
            (QStringList{u"Restore: "_s + Source + u"/e.doc.enc to "_s + Target,
                         u"   => Canceled at the password question: the restore ends here"_s,
                         u"0 of 2 files restored (No errors) - Canceled at a password question"_s}));
  EXPECT_FALSE(QFile::exists(Target + u"/e.doc"_s));
}

// The bar shows how far the run is, not how far its file is: with four
// small files it stands a quarter further after each, on one worker and on
// several, where the file's own bar would always be full.
TEST_F(RestoreRunner, TheBarShowsTheRunsPartDone)
{
  const QStringList Files{u"a.txt"_s, u"b.txt"_s, u"c.txt"_s, u"d.txt"_s};
  for (const QString& File : Files)
    Put(File, "small");
  const struct
  {
    const char* Name;
    TRestoreKind Kind;
    QList<int> Bar; // at each counter line
  } Cases[] = {
      {"whole directory", rkWholeDirectory, {0, 25, 50, 75, 100}},
      {"selected files", rkSelectedFiles, {25, 50, 75, 100}},
  };
  for (const auto& C : Cases)
    for (const int Count : {1, 4}) {
      SCOPED_TRACE(std::string(C.Name) + " on " + std::to_string(Count));
      Workers = Count;
      QDir(Target).removeRecursively();
      ASSERT_TRUE(QDir().mkpath(Target));
      Ui = TScriptedRestoreUi();
      Ui.Confirms = {true};
      QList<int> Bar;
      Ui.OnRestoredCount = [&](const QString&) { Bar << Control.Progress(); };
      const TRestoreResult R = Run(C.Kind, Files);
      EXPECT_EQ(R.Restored, 4);
      EXPECT_EQ(Bar, C.Bar);
    }
}

TEST_F(RestoreRunner, DestinationInsideTheSourceIsRefused)
{
  Put(u"a.txt"_s, "a");
  for (const TRestoreKind Kind : {rkWholeDirectory, rkSchedule}) {
    for (const QString& Inside : {Source, Source + u"/restored/deeper"_s}) {
      Target = Inside;
      Ui = TScriptedRestoreUi();
      Ui.Confirms = {true, true};
      const TRestoreResult R = Run(Kind);
      EXPECT_FALSE(R.Started);
      ASSERT_EQ(Ui.Errors.size(), 1);
      EXPECT_EQ(Ui.Errors[0], u"The destination directory must not lie inside the source directory!"_s);
      EXPECT_TRUE(Ui.Summaries.empty());
      EXPECT_EQ(EntriesBelow(Source), QStringList{u"a.txt"_s});
    }
  }
  // Through a link to the source as well.
  MakeLink(Source, Root + u"/alias"_s);
  Target = Root + u"/alias/sub"_s;
  Ui = TScriptedRestoreUi();
  EXPECT_FALSE(Run(rkWholeDirectory).Started);
}

// The source reached by another way than its path: a bind mount of it, or
// of a folder inside it, and ".." through a link. The restore is refused
// before anything is written, as the window's runs and the directory page
// show it.
TEST_F(RestoreRunner, DestinationInsideTheSourceByAnotherWayIsRefused)
{
  Put(u"a.txt"_s, "a");
  ASSERT_TRUE(QDir().mkpath(Source + u"/sub"_s));
  for (const QString& Folder : {u"mounted"_s, u"part"_s, u"links"_s})
    ASSERT_TRUE(QDir().mkpath(Root + u'/' + Folder));
  const TTestMount Whole(Source, Root + u"/mounted"_s);
  if (!Whole.Made())
    GTEST_SKIP() << Whole.Why().toStdString();
  const TTestMount Part(Source + u"/sub"_s, Root + u"/part"_s);
  ASSERT_TRUE(Part.Made()) << Part.Why().toStdString();
  MakeLink(Source + u"/sub"_s, Root + u"/links/to-sub"_s);
  for (const TRestoreKind Kind : {rkWholeDirectory, rkSchedule}) {
    for (const QString& Inside : {Root + u"/mounted/out"_s, Root + u"/part/out"_s, Root + u"/mounted"_s,
                                  Root + u"/links/to-sub/../out"_s}) {
      SCOPED_TRACE(Inside.toStdString());
      Target = Inside;
      Ui = TScriptedRestoreUi();
      Ui.Confirms = {true, true};
      const TRestoreResult R = Run(Kind);
      EXPECT_FALSE(R.Started);
      EXPECT_EQ(Ui.Errors,
                QStringList{u"The destination directory must not lie inside the source directory!"_s});
      EXPECT_EQ(EntriesBelow(Source), (QStringList{u"a.txt"_s, u"sub/"_s}));
    }
  }
  // A folder beside the mounted one is no part of the source.
  Target = Root + u"/links/out"_s;
  Ui = TScriptedRestoreUi();
  Ui.Confirms = {true};
  EXPECT_EQ(Run(rkWholeDirectory).Restored, 1);
}

TEST_F(RestoreRunner, RemovesOnlyTheEmptyFoldersItMade)
{
  ASSERT_TRUE(QDir().mkpath(Source + u"/empty/inner"_s));
  Put(u"full/f.txt"_s, "f");
  ASSERT_TRUE(QDir().mkpath(Target + u"/old-empty"_s));
  WriteFileBytes(Target + u"/keep.txt"_s, "keep");
  for (const bool EmptyDirs : {false, true}) {
    Settings.EmptyDirs = EmptyDirs;
    Ui.Confirms = {true};
    Run(rkWholeDirectory);
    QStringList Expected = {u"full/"_s, u"full/f.txt"_s, u"keep.txt"_s, u"old-empty/"_s};
    if (EmptyDirs)
      Expected << u"empty/"_s << u"empty/inner/"_s;
    Expected.sort();
    EXPECT_EQ(EntriesBelow(Target), Expected) << EmptyDirs;
  }

  // A destination the run made and left empty goes as well.
  QDir(Source + u"/full"_s).removeRecursively();
  Target = Root + u"/new/target"_s;
  Settings.EmptyDirs = false;
  Ui.Confirms = {true};
  Run(rkWholeDirectory);
  EXPECT_FALSE(QFileInfo::exists(Root + u"/new"_s));
}

// Every folder restored takes its time from the backup, whether the run
// gives the folders their times itself or shares them among its workers.
TEST_F(RestoreRunner, EveryFolderTakesItsTime)
{
  QMap<QString, std::int64_t> Expected;
  for (int i = 0; i < 40; ++i) {
    const QString Outer = u"f%1"_s.arg(i, 2, 10, QChar(u'0'));
    Put(Outer + u"/in/x.txt"_s, "x");
    Expected[Outer] = T0 - 1000 * i;
    Expected[Outer + u"/in"_s] = T0 - 1000 * i - 500;
  }
  // Once their files are there: a file made changes its folder's time.
  for (auto It = Expected.cbegin(); It != Expected.cend(); ++It)
    SetMTime(Source + u'/' + It.key(), It.value());
  for (const int Count : {1, 3}) {
    SCOPED_TRACE(Count);
    Workers = Count;
    QDir(Target).removeRecursively();
    Ui = TScriptedRestoreUi();
    Ui.Confirms = {true};
    const TRestoreResult R = Run(rkWholeDirectory);
    EXPECT_EQ(R.Restored, 40);
    EXPECT_EQ(R.Errors, 0);
    QMap<QString, std::int64_t> Found;
    for (auto It = Expected.cbegin(); It != Expected.cend(); ++It)
      Found[It.key()] = MTimeOf(Target + u'/' + It.key());
    EXPECT_EQ(Found, Expected);
  }
}

// A link or a file where a folder of the backup goes: nothing is written
// through it, and the log names that folder and what it is.
TEST_F(RestoreRunner, ALinkedDestinationFolderIsAnError)
{
  const QString Outside = Root + u"/outside"_s;
  ASSERT_TRUE(QDir().mkpath(Outside));
  Put(u"sub/f.txt"_s, "f");
  Put(u"top.txt"_s, "t");
  struct TCase
  {
    const char* Name;
    std::function<void()> Prepare;
    QString Why;
  } const Cases[] = {
      {"a link", [&] { MakeLink(Outside, Target + u"/sub"_s); },
       u"\"%1/sub\" is a symbolic link: nothing is written through it"_s},
      {"a file", [&] { WriteFileBytes(Target + u"/sub"_s, "file"); }, u"\"%1/sub\" is not a folder"_s},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    QDir(Target).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(Target));
    C.Prepare();
    Ui = TScriptedRestoreUi();
    Ui.Confirms = {true, true};
    const TRestoreResult R = Run(rkWholeDirectory);
    EXPECT_TRUE(Entries(Outside).isEmpty());
    EXPECT_EQ(ReadFileBytes(Target + u"/top.txt"_s), QByteArray("t"));
    EXPECT_EQ(R.Errors, 1);
    ASSERT_EQ(R.ErrorList.size(), 2);
    EXPECT_EQ(R.ErrorList[0], u"Error restoring directory: sub"_s);
    const QString Line = u"Could not create directory ("_s + C.Why.arg(Target) + u')';
    EXPECT_EQ(R.ErrorList[1], u"   "_s + Line);
    EXPECT_TRUE(R.Log.contains(u"  *** "_s + Line)) << R.Log.join(u'\n').toStdString();
  }
}

// Names from headers and from the disk can neither leave the destination
// nor forge a line of the log.
TEST_F(RestoreRunner, NamesFromBackupsInSelectedFiles)
{
  // A header name gives its last component; only a bad last one is refused.
  // A tab or a line end is a character of it, as of the backup's own name.
  Put(u"evil.gz"_s, GzipBytes("evil", "../../x/evil.txt", T0));
  Put(u"tab.gz"_s, GzipBytes("tab", "a\tb\nc.txt", T0));
  Put(u"nested.gz"_s, GzipBytes("nested", "dir/ok.txt", T0));
  Put(u"dots.gz"_s, GzipBytes("dots", "x/..", T0));
  Put(u"unnamed.txt.gz"_s, GzipBytes("unnamed", QByteArray(), T0));
  Put(u"we\nird.txt"_s, "weird");
  ASSERT_TRUE(QDir().mkpath(Target));
  const TRestoreResult R = Run(rkSelectedFiles, {u"evil.gz"_s, u"nested.gz"_s, u"dots.gz"_s, u"tab.gz"_s,
                                                 u"unnamed.txt.gz"_s, u"we\nird.txt"_s, u"gone.txt"_s});
  EXPECT_EQ(EntriesBelow(Target),
            (QStringList{u"a\tb\nc.txt"_s, u"evil.txt"_s, u"ok.txt"_s, u"unnamed.txt"_s, u"we\nird.txt"_s}));
  EXPECT_EQ(ReadFileBytes(Target + u"/a\tb\nc.txt"_s), "tab");
  EXPECT_EQ(ReadFileBytes(Target + u"/evil.txt"_s), "evil");
  EXPECT_FALSE(QFileInfo::exists(Root + u"/x"_s));
  EXPECT_EQ(R.Errors, 2);
  EXPECT_EQ(R.Total, 7);
  EXPECT_EQ(R.Log.filter(u"Illegal file header"_s).size(), 1);
  EXPECT_EQ(R.Log.filter(u"File not found"_s).size(), 1);
  for (const QString& Line : R.Log + R.ErrorList)
    EXPECT_FALSE(Line.contains(u'\n')) << Line.toStdString();
  EXPECT_EQ(R.Log.filter(u"we\\x0Aird.txt"_s).size(), 1);
  EXPECT_EQ(R.Log.last(), u"5 of 7 files restored (2 errors)"_s);
  EXPECT_EQ(Summary(), u"5 files copied - 2 errors"_s);
}

// Only the backup's own compressed copies (their header holds the size
// subfield) are unpacked: another program's .gz file inside a backup is the
// user's file and comes back as it is, said so once in the log.
TEST_F(RestoreRunner, AnotherProgramsGzipIsRestoredAsItIs)
{
  const QByteArray Foreign = GzipBytes("inner", "inner.txt", T0 - 1000, false);
  for (const TRestoreKind Kind : {rkSelectedFiles, rkWholeDirectory, rkSchedule}) {
    SCOPED_TRACE(int(Kind));
    QDir(Source).removeRecursively();
    QDir(Target).removeRecursively();
    const QString Folder = Kind == rkSchedule ? u"set1/"_s : QString();
    Put(Folder + u"own.txt.gz"_s, GzipBytes("own", "own.txt", T0));
    Put(Folder + u"user.txt.gz"_s, Foreign);
    Settings.SubDirMask = u"*"_s;
    Ui = TScriptedRestoreUi();
    Ui.Confirms = {true, true};
    const TRestoreResult R = Run(Kind, {u"own.txt.gz"_s, u"user.txt.gz"_s});
    EXPECT_EQ(EntriesBelow(Target), (QStringList{u"own.txt"_s, u"user.txt.gz"_s}));
    EXPECT_EQ(ReadFileBytes(Target + u"/own.txt"_s), "own");
    EXPECT_EQ(ReadFileBytes(Target + u"/user.txt.gz"_s), Foreign);
    EXPECT_EQ(QFileInfo(Target + u"/user.txt.gz"_s).lastModified().toSecsSinceEpoch(), T0);
    EXPECT_EQ(R.Restored, 2);
    EXPECT_EQ(R.Errors, 0);
    const QStringList Said = R.Log.filter(u"is not a compressed copy of the backup"_s);
    ASSERT_EQ(Said.size(), 1);
    EXPECT_TRUE(Said[0].startsWith(u"   => \""_s + Source + u'/' + Folder + u"user.txt.gz\""_s))
        << Said[0].toStdString();
  }
}

// Names that are no UTF-8 (a byte 0xE9 or 0xFF of another encoding) name
// their files through every run: listed, previewed, found by the schedule's
// scan and restored under the same bytes, also the name a backup's gzip
// header holds and the name of a folder.
TEST_F(RestoreRunner, NamesThatAreNoUtf8KeepTheirBytes)
{
  const QString Cafe = DecodeFileName(QByteArray("caf\xE9.txt"));
  const QString Sub = DecodeFileName(QByteArray("sub-\xE9"));
  const QString Odd = DecodeFileName(QByteArray("\xFF.log"));
  // A header of another system: its name's bytes as they are.
  QByteArray Packed = GzipBytes("packed", "\xFF.log", T0);
  Packed[9] = char(3);
  const auto Cleanup = qScopeGuard([&] { RemoveTree(Root); });
  struct TCase
  {
    const char* Name;
    TRestoreKind Kind;
    bool Preview;
  } const Cases[] = {
      {"whole_folder", rkWholeDirectory, false},
      {"whole_folder_preview", rkWholeDirectory, true},
      {"schedule", rkSchedule, false},
      {"schedule_preview", rkSchedule, true},
      {"selected_files", rkSelectedFiles, false},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    RemoveTree(Source);
    RemoveTree(Target);
    const QString Set = C.Kind == rkSchedule ? u"set1/"_s : QString();
    ASSERT_TRUE(QDir().mkpath(Source + u'/' + Set));
    ASSERT_EQ(mkdir(N(Source + u'/' + Set + Sub).constData(), 0777), 0);
    for (const auto& [Relative, Data] :
         {std::pair{Cafe, QByteArray("cafe")}, std::pair{Sub + u"/inner.txt"_s, QByteArray("inner")},
          std::pair{Odd + u".gz"_s, Packed}}) {
      WriteFileBytes(Source + u'/' + Set + Relative, Data);
      SetMTime(Source + u'/' + Set + Relative, T0);
    }
    Settings.SubDirMask = u"*"_s;
    Ui = TScriptedRestoreUi();
    Ui.Confirms = {true, true};
    const TRestoreResult R = Run(C.Kind, {Cafe, Odd + u".gz"_s}, C.Preview);
    if (C.Preview) {
      ASSERT_EQ(Ui.Previews.size(), 1u);
      QStringList Shown;
      for (const TPreviewLine& Line : Ui.Previews[0].Lines)
        if (!Line.IsFolder)
          Shown << Line.Text;
      Shown.sort();
      // The folder's preview names the file restored, the schedule's the
      // backup's file.
      EXPECT_EQ(Shown, (QStringList{Cafe, u"inner.txt"_s, C.Kind == rkSchedule ? Odd + u".gz"_s : Odd}));
      EXPECT_FALSE(QFileInfo::exists(Target));
      continue;
    }
    const bool Folders = C.Kind != rkSelectedFiles;
    EXPECT_EQ(Entries(Target), (Folders ? QStringList{Cafe, Sub, Odd} : QStringList{Cafe, Odd}));
    EXPECT_EQ(ReadFileBytes(Target + u'/' + Cafe), "cafe");
    EXPECT_EQ(ReadFileBytes(Target + u'/' + Odd), "packed");
    if (Folders) {
      EXPECT_EQ(ReadFileBytes(Target + u'/' + Sub + u"/inner.txt"_s), "inner");
    }
    EXPECT_EQ(R.Restored, Folders ? 3 : 2);
    EXPECT_EQ(R.Errors, 0);
    // The log shows such a byte escaped.
    EXPECT_FALSE(R.Log.filter(u"caf\\xE9.txt"_s).isEmpty()) << R.Log.join(u'\n').toStdString();
  }
}

TEST_F(RestoreRunner, TheLogIsWrittenAfterEveryRun)
{
  LogFile = Root + u"/KeldraRestore.log"_s;
  Put(u"d.txt"_s, "d");
  Ui.Confirms = {true};
  const TRestoreResult R = Run(rkSelectedFiles, {u"d.txt"_s});
  const QByteArray Bytes = ReadFileBytes(LogFile);
  EXPECT_TRUE(Bytes.endsWith("\r\n"));
  const QStringList Lines = QString::fromUtf8(Bytes).chopped(2).split(u"\r\n"_s);
  EXPECT_EQ(Lines, R.Log);
  EXPECT_EQ(Lines.first(), ProgramVersionLine(4));
  EXPECT_TRUE(Lines[1].startsWith(u"  ==> Start: "_s));
  EXPECT_EQ(Lines[2], u"Restore: "_s + Source + u"/d.txt to "_s + Target);
  EXPECT_EQ(Lines.last(), u"1 of 1 files restored (No errors)"_s);
  EXPECT_EQ(Ui.LogLines, R.Log);
  EXPECT_EQ(R.LogError, QString());

  // A caller that keeps no lines of its own gets all of them in the file.
  KeepLog = false;
  Ui = TScriptedRestoreUi();
  Ui.Confirms = {true};
  const TRestoreResult Lean = Run(rkSelectedFiles, {u"d.txt"_s});
  EXPECT_TRUE(Lean.Log.isEmpty());
  EXPECT_EQ(QString::fromUtf8(ReadFileBytes(LogFile)).chopped(2).split(u"\r\n"_s), Ui.LogLines);
  EXPECT_EQ(Ui.LogLines.size(), Lines.size());
  EXPECT_EQ(Lean.LogError, QString());

  // A preview writes none.
  QFile::remove(LogFile);
  Run(rkWholeDirectory, {}, true);
  EXPECT_FALSE(QFile::exists(LogFile));
}

// A log that is a link, dangling or not, is not written through: the run
// tells why, and what the link points at stays as it was.
TEST_F(RestoreRunner, ALogThatIsALinkIsRefused)
{
  Put(u"d.txt"_s, "d");
  const QString Theirs = Root + u"/theirs.txt"_s, Nothing = Root + u"/nothing.txt"_s;
  WriteFileBytes(Theirs, "theirs");
  LogFile = Root + u"/KeldraRestore.log"_s;
  for (const QString& To : {Theirs, Nothing}) {
    QFile::remove(LogFile);
    MakeLink(To, LogFile);
    Ui.Confirms = {true};
    const TRestoreResult R = Run(rkSelectedFiles, {u"d.txt"_s});
    EXPECT_FALSE(R.Log.isEmpty());
    EXPECT_EQ(R.LogError, LogFileErrorText(LogFile, ELOOP));
  }
  EXPECT_EQ(ReadFileBytes(Theirs), "theirs");
  EXPECT_FALSE(QFile::exists(Nothing));
  EXPECT_TRUE(QFileInfo(LogFile).isSymLink());
}

TEST_F(RestoreRunner, RunsThatNeverStart)
{
  Put(u"d.txt"_s, "d");
  struct TCase
  {
    const char* Name;
    TRestoreKind Kind;
    bool MissingSource;
    bool TargetExists;
    QStringList Files;
    const char* Error;                // nullptr: declined without a message
    const char* TargetFile = nullptr; // a file at this path beneath Root; "%2" in Error stands for it
  } const Cases[] = {
      {"missing_source", rkWholeDirectory, true, false, {}, "Directory \"%1\" not found!"},
      {"declined_create", rkWholeDirectory, false, false, {}, nullptr},
      {"declined_not_empty", rkWholeDirectory, false, true, {}, nullptr},
      {"declined_create_selected", rkSelectedFiles, false, false, {u"d.txt"_s}, nullptr},
      {"nothing_selected", rkSelectedFiles, false, true, {}, "No files selected!"},
      {"schedule_nothing_found", rkSchedule, false, false, {}, "No matching files for Restore found!"},
      // A file where the destination should be is said to be one, not
      // offered to be made.
      {"target_is_a_file",
       rkWholeDirectory,
       false,
       false,
       {},
       "The destination \"%2\" is a file, not a directory!",
       "target"},
      {"target_below_a_file",
       rkSelectedFiles,
       false,
       false,
       {u"d.txt"_s},
       "The destination \"%2\" is a file, not a directory!",
       "target"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    QDir(Target).removeRecursively();
    QFile::remove(Target);
    if (C.TargetExists) {
      ASSERT_TRUE(QDir().mkpath(Target));
      WriteFileBytes(Target + u"/other"_s, "x");
    }
    const QString KeptTarget = Target;
    if (C.TargetFile) {
      WriteFileBytes(Root + u'/' + QString::fromUtf8(C.TargetFile), "a file");
      if (QByteArrayView(C.Name).endsWith("below_a_file"))
        Target += u"/sub"_s;
    }
    const QString Kept = Source;
    if (C.MissingSource)
      Source = Root + u"/missing"_s;
    Ui = TScriptedRestoreUi(); // every question answered No
    const TRestoreResult R = Run(C.Kind, C.Files);
    Source = Kept;
    Target = KeptTarget;
    EXPECT_FALSE(R.Started);
    EXPECT_TRUE(Ui.Summaries.empty());
    EXPECT_TRUE(Ui.ConfirmTexts.isEmpty() || !C.TargetFile) << Ui.ConfirmTexts.join(u'|').toStdString();
    EXPECT_EQ(QFileInfo(Target).isDir(), C.TargetExists);
    if (C.Error) {
      QString Expected = QString::fromUtf8(C.Error);
      if (Expected.contains(u"%1"))
        Expected = Expected.arg(Root + u"/missing"_s);
      if (C.TargetFile)
        Expected.replace(u"%2"_s, Root + u'/' + QString::fromUtf8(C.TargetFile));
      ASSERT_EQ(Ui.Errors.size(), 1);
      EXPECT_EQ(Ui.Errors[0], Expected);
      EXPECT_EQ(R.Log.last(), u"  *** "_s + Ui.Errors[0]);
    } else {
      EXPECT_TRUE(Ui.Errors.isEmpty());
    }
  }
}

TEST_F(RestoreRunner, PreviewOfAWholeDirectory)
{
  Put(u"a.txt.gz"_s, GzipBytes("a", "other.txt", T0));
  Put(u"sub/b.txt"_s, "bb");
  ASSERT_TRUE(QDir().mkpath(Source + u"/empty"_s));
  Run(rkWholeDirectory, {}, true);
  ASSERT_EQ(Ui.Previews.size(), 1u);
  const TRestorePreview& P = Ui.Previews[0];
  QStringList Texts;
  for (const TPreviewLine& Line : P.Lines)
    Texts << (Line.IsFolder ? u'*' + Line.Text + u'=' + QString::number(Line.FileCount) : Line.Text);
  EXPECT_EQ(Texts, (QStringList{u"*./=1"_s, u"a.txt"_s, u"*./empty=0"_s, u"*./sub=1"_s, u"b.txt"_s}));
  EXPECT_TRUE(P.Hint.startsWith(u"2 files totaling "_s)) << P.Hint.toStdString();
  EXPECT_TRUE(P.NotEmpty);
  EXPECT_EQ(P.Base, Source);
  EXPECT_EQ(P.Title, u"Files selected for restore"_s);
  EXPECT_FALSE(QFileInfo::exists(Target));
  EXPECT_TRUE(Ui.ConfirmTexts.isEmpty());
}

TEST_F(RestoreRunner, PauseHoldsTheRunAndStopReleasesIt)
{
  for (const char* Name : {"a.txt", "b.txt", "c.txt"})
    Put(QString::fromUtf8(Name), Name);
  ASSERT_TRUE(QDir().mkpath(Target));
  const QStringList Files = {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s};

  Control.SetPaused(true);
  bool EmptyWhilePaused = false;
  std::thread Resume([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EmptyWhilePaused = Entries(Target).isEmpty();
    Control.SetPaused(false);
  });
  TRestoreResult R = Run(rkSelectedFiles, Files);
  Resume.join();
  EXPECT_TRUE(EmptyWhilePaused);
  EXPECT_EQ(R.Restored, 3);

  TRunControl Stopped;
  Stopped.SetPaused(true);
  std::thread Stop([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Stopped.Stop();
  });
  TRestoreRunner Runner(Settings, Ui, Stopped);
  TRestoreRequest Request;
  Request.Source = Source;
  Request.Target = Root + u"/second"_s;
  Request.Files = Files;
  Ui.Confirms = {true};
  R = Runner.Run(Request);
  Stop.join();
  EXPECT_TRUE(R.Started);
  EXPECT_EQ(R.Restored, 0);
  EXPECT_FALSE(Stopped.Paused());
  EXPECT_EQ(Summary(), u"0 of 3 files restored - Terminated by user"_s);
}

// A run stopped once its second file is restored says so in its summary, its
// counter line and its log, and counts the files it did not reach; while it
// runs, its counter shows what it restored of its total. A run with nothing
// to restore counts nothing.
TEST_F(RestoreRunner, AStoppedRunSaysSoAndCountsWhatItDidNotReach)
{
  const struct
  {
    const char* Name;
    TRestoreKind Kind;
    QStringList Files; // in the backup; for selected files also the selection
    bool Stop;         // stopped when the second file is restored
    const char* Counted;
    const char* CountLine; // the counter line at the end
  } Cases[] = {
      {"selected files",
       rkSelectedFiles,
       {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s},
       true,
       "2 of 3 files restored",
       "2 of 3 files restored - Terminated by user"},
      {"whole directory",
       rkWholeDirectory,
       {u"a.txt"_s, u"b.txt"_s, u"sub/c.txt"_s, u"sub/d.txt"_s},
       true,
       "2 of 4 files restored",
       "2 of 4 files restored - Terminated by user"},
      {"schedule",
       rkSchedule,
       {u"set/a.txt"_s, u"set/b.txt"_s, u"set/c.txt"_s},
       true,
       "2 of 3 files restored",
       "2 of 3 files restored - Terminated by user"},
      {"empty whole directory", rkWholeDirectory, {}, false, "0 of 0 files restored", "No files restored"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    QDir(Source).removeRecursively();
    QDir().mkpath(Source);
    QDir(Target).removeRecursively();
    for (const QString& File : C.Files)
      Put(File, File.toUtf8());
    Settings.SubDirMask = u"*"_s;
    Ui = TScriptedRestoreUi();
    Ui.Confirms = {true, true};
    TRunControl Stopping;
    Ui.OnRestoredCount = [&](const QString& Text) {
      if (C.Stop && Text.startsWith(u"2 of "_s))
        Stopping.Stop();
    };
    TRestoreRunner Runner(Settings, Ui, Stopping);
    TRestoreRequest Request;
    Request.Kind = C.Kind;
    Request.Source = Source;
    Request.Files = C.Files;
    Request.Target = Target;
    const TRestoreResult R = Runner.Run(Request);
    const QString Counted = QString::fromUtf8(C.Counted);
    const QString Stopped = C.Stop ? u" - Terminated by user"_s : QString();
    EXPECT_EQ(R.Stopped, C.Stop);
    EXPECT_EQ(R.Total, int(C.Files.size()));
    ASSERT_FALSE(Ui.Counts.isEmpty());
    EXPECT_EQ(Ui.Counts.last(), C.Files.isEmpty() ? u"No files restored"_s : Counted);
    EXPECT_EQ(R.CountText, QString::fromUtf8(C.CountLine));
    EXPECT_EQ(R.Log.last(), Counted + u" (No errors)"_s + Stopped);
    EXPECT_TRUE(Summary().startsWith(Counted)) << Summary().toStdString();
    if (C.Stop)
      EXPECT_TRUE(Summary().endsWith(Stopped)) << Summary().toStdString();
    else
      EXPECT_EQ(Summary(), Counted);
  }
}

// On several workers the status line names a file as soon as the run waits
// for it, and keeps it until the next: whenever the bar shows the large file
// part-written (the bar shows the run's part done, so the range of the large
// file's half of it), the line names that file, not the one done before it,
// nor nothing. A small file before a large one in a backup folder; a large entry
// before a small one in an archive. The bar and the line are watched from
// another thread, as the window reads them; the line is taken under a lock
// that the run's naming waits for, so that a part of the large file read
// with the line can only follow its naming.
TEST_F(RestoreRunner, TheStatusLineNamesTheFileTheBarShows)
{
  // Large enough that the run waits for it while the bar shows it
  // part-written, over many polls of the pool.
  QByteArray Big(64 << 20, Qt::Uninitialized);
  for (qsizetype I = 0; I < Big.size(); ++I)
    Big[I] = char(I % 251);
  const QString Packed = Root + u"/packed"_s;
  ASSERT_TRUE(QDir().mkpath(Packed));
  WriteFileBytes(Packed + u"/big.bin"_s, Big);
  WriteFileBytes(Packed + u"/small.txt"_s, "small");
  Put(u"folder/a.txt"_s, "a");
  Put(u"folder/big.bin.gz"_s, GzipBytes(Big, "big.bin", T0));
  ASSERT_TRUE(QDir().mkpath(Source + u"/zipped"_s));
  ASSERT_TRUE(RunTool(u"/usr/bin/zip"_s, {u"-q"_s, Source + u"/zipped/t.zip"_s, u"big.bin"_s, u"small.txt"_s},
                      Packed));
  Big.clear();

  const struct
  {
    const char* Name;
    const char* Source; // below the backup folder
    int Low, High;      // the bar within the large file, beyond its ends
  } Cases[] = {
      {"backup folder", "folder", 50, 100},
      {"archive", "zipped/t.zip", 0, 50},
  };
  Workers = 4;
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    // A machine busy with other work may hold the run's thread off until
    // the large file is written whole, so that the bar never shows it part
    // written: the run is made again then, a few times at most.
    int PartWritten = 0;
    for (int Attempt = 0; Attempt < 4 && PartWritten == 0; ++Attempt) {
      QDir(Target).removeRecursively();
      Ui = TScriptedRestoreUi();
      Ui.Confirms = {true};
      std::mutex Mutex;
      QString Line;
      Ui.OnCurrentFile = [&](const QString& Text) {
        const std::lock_guard Lock(Mutex);
        Line = Text;
      };
      TRunControl Running;
      std::atomic<bool> Ended = false;
      QStringList Wrong;
      std::thread Window([&] {
        while (!Ended.load()) {
          {
            const std::lock_guard Lock(Mutex);
            const int Percent = Running.Progress();
            if (Percent > C.Low && Percent < C.High) {
              ++PartWritten;
              if (!Line.endsWith(u"big.bin"_s) && Wrong.size() < 5)
                Wrong << u"%1 % with \"%2\""_s.arg(Percent).arg(Line);
            }
          }
          std::this_thread::yield();
        }
      });
      TRestoreRunner Runner(Settings, Ui, Running);
      Runner.SetFileWorkers(Workers);
      TRestoreRequest Request;
      Request.Kind = rkWholeDirectory;
      Request.Source = Source + u'/' + QString::fromUtf8(C.Source);
      Request.Target = Target;
      const TRestoreResult R = Runner.Run(Request);
      Ended = true;
      Window.join();
      EXPECT_EQ(R.Restored, 2);
      EXPECT_EQ(R.Errors, 0);
      EXPECT_TRUE(Wrong.isEmpty()) << Wrong.join(u"; "_s).toStdString();
      // Each file is named once, in the order of the run.
      EXPECT_EQ(Ui.CurrentFiles.filter(u"big.bin"_s).size(), 1)
          << Ui.CurrentFiles.join(u", "_s).toStdString();
      EXPECT_TRUE(Ui.CurrentFiles.last().isEmpty());
    }
    EXPECT_GT(PartWritten, 0);
  }
}

// Whole folders on several workers: a backup folder of .gz, .gze, .enc,
// zip and plain files in several folders (a few larger than one piece), a
// damaged .gz, another program's .gz, a name with a control character and a
// folder whose place in the destination a link takes.
class RestoreRunnerParallel : public RestoreRunner
{
protected:
  void SetUp() override
  {
    RestoreRunner::SetUp();
    for (const char* Name : {"a.txt.gz", "sub/b.txt.gze", "c.doc.enc", "d.bin", "e.txt.zip", "x.zip"})
      Put(QString::fromUtf8(Name), ReadFileBytes(FFixtures->filePath(u"mixed/"_s + QString::fromUtf8(Name))));
    for (int Folder = 0; Folder < 4; ++Folder)
      for (int I = 0; I < 15; ++I) {
        const QByteArray Data = QByteArray::number(Folder * 100 + I).repeated(I == 7 ? 60000 : I * 97 + 1);
        Put(u"f%1/g%2.txt.gz"_s.arg(Folder).arg(I),
            GzipBytes(Data, "g" + QByteArray::number(I) + ".txt", T0 + I), T0 + I);
        Put(u"f%1/p%2.bin"_s.arg(Folder).arg(I), Data, T0 + I);
      }
    QByteArray Broken = GzipBytes(QByteArray("broken ").repeated(500), "broken.txt", T0);
    Broken[Broken.size() / 2] = char(Broken[Broken.size() / 2] ^ 0x55);
    Put(u"f1/broken.txt.gz"_s, Broken);
    Put(u"f2/foreign.txt.gz"_s, GzipBytes("foreign", "foreign.txt", T0, false));
    Put(u"f3/we\nird.txt"_s, "weird");
    Put(u"linked/l.txt"_s, "l");
    Settings.SubDirMask = u"*"_s;
  }

  // A new destination whose "linked" is a link to a folder elsewhere.
  void NewTarget()
  {
    QDir(Target).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(Target));
    ASSERT_TRUE(QDir().mkpath(Root + u"/elsewhere"_s));
    ASSERT_TRUE(QFile::link(Root + u"/elsewhere"_s, Target + u"/linked"_s));
  }

  // The log without the lines that tell the time.
  static QStringList Timeless(const QStringList& Log)
  {
    QStringList Lines;
    for (const QString& Line : Log)
      if (!Line.contains(u"==>"_s))
        Lines << Line;
    return Lines;
  }
};

// The log, counts and summary of a run on several workers are those of a
// run on one, line for line, into a new folder and over the tree it made;
// so are the files; the password is asked as often, at the same files.
TEST_F(RestoreRunnerParallel, LogEqualsOneWorkerRun)
{
  struct TOutcome
  {
    QStringList Log, ErrorList, Counts, Prompts;
    int Restored, Total, Errors;
    QString Summary;
    QMap<QString, TFileState> Files;
  };
  std::vector<TOutcome> Outcomes;
  for (const int WorkerCount : {1, 4}) {
    Workers = WorkerCount;
    NewTarget();
    for (int Pass = 0; Pass < 2; ++Pass) {
      Ui = TScriptedRestoreUi();
      Ui.Confirms = {true, true};
      Ui.Passwords = {{paOk, u"wrong"_s}, {paOk, RightPassword}};
      const TRestoreResult R = Run(rkWholeDirectory);
      Outcomes.push_back({Timeless(R.Log), R.ErrorList, Ui.Counts, Ui.PasswordPrompts, R.Restored, R.Total,
                          R.Errors, Summary(), FilesBelow(Target)});
    }
  }
  ASSERT_EQ(Outcomes.size(), 4u);
  // The damaged file and the linked folder are the errors; every other file
  // is restored, the deciphered ones too.
  EXPECT_EQ(Outcomes[0].Errors, 2);
  EXPECT_EQ(Outcomes[0].Restored, 6 + 120 + 2);
  EXPECT_EQ(Outcomes[0].Prompts.size(), 2);
  EXPECT_TRUE(Outcomes[0].Files.contains(u"sub/b.txt"_s));
  EXPECT_FALSE(Outcomes[0].Files.contains(u"f1/broken.txt"_s));
  EXPECT_TRUE(QDir(Root + u"/elsewhere"_s).isEmpty());
  for (int Pass = 0; Pass < 2; ++Pass) {
    SCOPED_TRACE(Pass == 0 ? "into a new folder" : "over the tree made");
    const TOutcome& One = Outcomes[std::size_t(Pass)];
    const TOutcome& Many = Outcomes[std::size_t(2 + Pass)];
    EXPECT_EQ(Many.Log, One.Log);
    EXPECT_EQ(Many.ErrorList, One.ErrorList);
    EXPECT_EQ(Many.Counts, One.Counts);
    EXPECT_EQ(Many.Prompts, One.Prompts);
    EXPECT_EQ(Many.Restored, One.Restored);
    EXPECT_EQ(Many.Total, One.Total);
    EXPECT_EQ(Many.Errors, One.Errors);
    EXPECT_EQ(Many.Summary, One.Summary);
    EXPECT_TRUE(Many.Files == One.Files);
  }
}

// Small .gz files that the worker unpacking them finds to be no copies of the
// backup's own, among the ones that are: another program's (one whose name
// but for case a backup copy beside it is restored to), a damaged one, a
// link to one of the backup's own, a dangling link, a named pipe, a folder
// and one that cannot be read (by a user other than root). Another
// program's x.gz, to whose very name the backup's newer x.gz.gz is restored,
// is left out. On several workers they are restored, logged and counted as
// on one, into a new folder and over the tree made (some of it newer), with
// either overwrite rule.
TEST_F(RestoreRunnerParallel, SmallGzFilesThatAreNoCopiesOfTheBackupsOwn)
{
  QDir(Source).removeRecursively();
  for (int I = 0; I < 24; ++I)
    Put(u"odd/g%1.txt.gz"_s.arg(10 + I), GzipBytes("own " + QByteArray::number(I), "g.txt", T0 + I), T0 + I);
  Put(u"odd/user.txt.gz"_s, GzipBytes("user", "user.txt", T0, false));
  Put(u"odd/other.txt.gz"_s, GzipBytes("other", "other.txt", T0, false));
  Put(u"odd/x.gz"_s, GzipBytes("user x", "x", T0, false));
  Put(u"odd/X.gz"_s, GzipBytes("user X", "X", T0, false));
  Put(u"odd/x.gz.gz"_s, GzipBytes("own x.gz", "x.gz", T0 + 5), T0 + 5);
  Put(u"odd/plain.txt.gz"_s, "no gzip at all");
  Put(u"odd/locked.txt.gz"_s, GzipBytes("locked", "locked.txt", T0));
  ASSERT_TRUE(QFile::setPermissions(Source + u"/odd/locked.txt.gz"_s, QFileDevice::Permissions()));
  ASSERT_TRUE(QFile::link(Source + u"/odd/g11.txt.gz"_s, Source + u"/odd/link.txt.gz"_s));
  ASSERT_TRUE(QFile::link(Source + u"/odd/gone"_s, Source + u"/odd/dangling.txt.gz"_s));
  ASSERT_EQ(mkfifo(QFile::encodeName(Source + u"/odd/pipe.txt.gz"_s).constData(), 0600), 0);
  Put(u"odd/folder.txt.gz/inner.txt"_s, "inner");

  struct TOutcome
  {
    QStringList Log, ErrorList;
    int Restored, Errors;
    QMap<QString, TFileState> Files;
  };
  for (const TOverwriteMode Mode : {omAlways, omOlder}) {
    Settings.Overwrite.Mode = Mode;
    std::vector<TOutcome> Outcomes;
    for (const int WorkerCount : {1, 4}) {
      Workers = WorkerCount;
      // The run makes the destination, and its folders as it reads the
      // backup's: there it knows which names its own files took.
      QDir(Target).removeRecursively();
      for (int Pass = 0; Pass < 2; ++Pass) {
        if (Pass == 1) {
          // Every other file newer than its backup; a newer file under the
          // name another program's .gz would have as the backup's own.
          int I = 0;
          for (const QString& Name : FilesBelow(Target).keys())
            SetMTime(Target + u'/' + Name, I++ % 2 ? T0 + 100000 : T0 - 100000);
          WriteFileBytes(Target + u"/odd/other.txt"_s, "newer");
          SetMTime(Target + u"/odd/other.txt"_s, T0 + 100000);
        }
        Ui = TScriptedRestoreUi();
        Ui.Confirms = {true, true};
        const TRestoreResult R = Run(rkWholeDirectory);
        Outcomes.push_back({Timeless(R.Log), R.ErrorList, R.Restored, R.Errors, FilesBelow(Target)});
      }
    }
    ASSERT_EQ(Outcomes.size(), 4u);
    SCOPED_TRACE(Mode == omAlways ? "always" : "older");
    const TOutcome& First = Outcomes[0];
    EXPECT_EQ(First.Files.value(u"odd/user.txt.gz"_s).Data, GzipBytes("user", "user.txt", T0, false));
    EXPECT_EQ(First.Files.value(u"odd/g17.txt"_s).Data, "own 7");
    EXPECT_FALSE(First.Files.contains(u"odd/link.txt"_s));
    EXPECT_EQ(First.Log.filter(u"is not a compressed copy of the backup"_s).size(), 3);
    EXPECT_EQ(First.Files.value(u"odd/x.gz"_s).Data, "own x.gz");
    EXPECT_EQ(First.Files.value(u"odd/X.gz"_s).Data, GzipBytes("user X", "X", T0, false));
    EXPECT_EQ(
        First.Log.filter(u"/odd/x.gz\" not restored: \"x.gz.gz\" is restored under the same name"_s).size(),
        1);
    // The damaged file, the links, the pipe; the locked file too unless
    // root reads it.
    EXPECT_GE(First.Errors, 4);
    for (int Pass = 0; Pass < 2; ++Pass) {
      SCOPED_TRACE(Pass == 0 ? "into a new folder" : "over the tree made");
      const TOutcome& One = Outcomes[std::size_t(Pass)];
      const TOutcome& Many = Outcomes[std::size_t(2 + Pass)];
      EXPECT_EQ(Many.Log, One.Log);
      EXPECT_EQ(Many.ErrorList, One.ErrorList);
      EXPECT_EQ(Many.Restored, One.Restored);
      EXPECT_EQ(Many.Errors, One.Errors);
      EXPECT_TRUE(Many.Files == One.Files);
    }
    if (Mode == omOlder) {
      EXPECT_NE(Outcomes[1].Log.filter(u"An existing file was not overwritten"_s).size(), 0);
      EXPECT_EQ(Outcomes[1].Files.value(u"odd/other.txt"_s).Data, "newer");
    }
  }
}

// A stop after ten files on several workers: every file counted is whole,
// every other one keeps its old data or is not there, and no temporary file
// is left behind. A pause after ten files holds the run until it resumes;
// then every file ends whole and the log is the one-worker run's.
TEST_F(RestoreRunnerParallel, StopAndPauseInTheMiddle)
{
  // Plain and .gz files only: nothing asks.
  for (const char* Name : {"sub/b.txt.gze", "c.doc.enc"})
    ASSERT_TRUE(QFile::remove(Source + u'/' + QString::fromUtf8(Name)));
  Workers = 1;
  NewTarget();
  Ui.Confirms = {true, true};
  const TRestoreResult One = Run(rkWholeDirectory);
  const QMap<QString, TFileState> Whole = FilesBelow(Target);
  ASSERT_GT(Whole.size(), 100);

  Workers = 4;
  for (const bool Existing : {false, true}) {
    SCOPED_TRACE(Existing ? "stop over an existing tree" : "stop into a new folder");
    NewTarget();
    if (Existing)
      for (auto It = Whole.begin(); It != Whole.end(); ++It) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(Target + u'/' + It.key()).path()));
        WriteFileBytes(Target + u'/' + It.key(), "old " + It.key().toUtf8());
      }
    Ui = TScriptedRestoreUi();
    Ui.Confirms = {true, true};
    TRunControl Stopping;
    int Reported = 0;
    Ui.OnCurrentFile = [&](const QString& Text) {
      if (!Text.isEmpty() && ++Reported == 10)
        Stopping.Stop();
    };
    const TRestoreResult R = RunOn(Stopping, rkWholeDirectory);
    EXPECT_TRUE(R.Stopped);
    int New = 0;
    for (auto It = Whole.begin(); It != Whole.end(); ++It) {
      const QString Path = Target + u'/' + It.key();
      if (!QFile::exists(Path)) {
        EXPECT_FALSE(Existing) << It.key().toStdString();
        continue;
      }
      const QByteArray Data = ReadFileBytes(Path);
      if (Data == It->Data)
        ++New;
      else
        EXPECT_EQ(Data, "old " + It.key().toUtf8()) << It.key().toStdString();
    }
    EXPECT_LE(R.Restored, 10);
    EXPECT_GE(New, R.Restored);
    EXPECT_LT(New, Whole.size());
    if (!Existing) {
      EXPECT_EQ(FilesBelow(Target).size(), R.Restored);
    }
    EXPECT_EQ(EntriesBelow(Target).filter(u".keldra"_s), QStringList());
  }

  SCOPED_TRACE("pause");
  NewTarget();
  Ui = TScriptedRestoreUi();
  Ui.Confirms = {true, true};
  TRunControl Pausing;
  std::mutex Mutex;
  std::condition_variable Changed;
  int Reported = 0;
  bool HeldStill = false;
  Ui.OnCurrentFile = [&](const QString& Text) {
    if (Text.isEmpty())
      return;
    const std::lock_guard Lock(Mutex);
    if (++Reported == 10)
      Pausing.SetPaused(true);
    Changed.notify_all();
  };
  std::thread Resumer([&] {
    std::unique_lock Lock(Mutex);
    Changed.wait(Lock, [&] { return Reported >= 10; });
    const int AtPause = Reported;
    // A paused run reports nothing; the wait only gives it the chance to.
    Changed.wait_for(Lock, std::chrono::milliseconds(200), [&] { return Reported > AtPause; });
    HeldStill = Reported == AtPause;
    Lock.unlock();
    Pausing.SetPaused(false);
  });
  const TRestoreResult R = RunOn(Pausing, rkWholeDirectory);
  Resumer.join();
  EXPECT_TRUE(HeldStill);
  EXPECT_EQ(Timeless(R.Log), Timeless(One.Log));
  EXPECT_EQ(R.Restored, One.Restored);
  EXPECT_TRUE(FilesBelow(Target) == Whole);
}

} // namespace
