// The runs on zip archives, on archives that each test makes from a small
// tree with Info-ZIP zip or 7z, and on the hostile archives that
// tests/fixtures/engine/make_hostile_zips.py writes (recipes in its header):
// loading the zip page's source, restoring its selection, opening an entry,
// and the directory page's runs on a folder inside an archive.
#include "restore/core/RestoreRunner.h"

#include "common/KeldraUtils.h"
#include "engine/FilePropUtils.h"
#include "restore/core/ZipFolderTree.h"
#include "tests/restore/ZipTestArchives.h"
#include "tests/restore/core/RacingWriter.h"
#include "tests/restore/core/ScriptedRestoreUi.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

constexpr std::int64_t T0 = 1700000000;
constexpr std::int64_t May1 = 1714564800; // 2024-05-01 12:00 UTC
constexpr std::int64_t May2 = 1714651200;
const QString Password = u"Zip pass 256"_s;
const QString Zip = u"/usr/bin/zip"_s;

// Every node's text, depth first, indented by two blanks a level.
QStringList NodeTexts(const TZipFolderTree& Tree, const QModelIndex& Parent = QModelIndex(), int Depth = 0)
{
  QStringList Result;
  for (int Row = 0; Row < Tree.rowCount(Parent); ++Row) {
    const QModelIndex Node = Tree.index(Row, 0, Parent);
    Result << QString(Depth * 2, u' ') + Tree.NodeText(Node);
    Result << NodeTexts(Tree, Node, Depth + 1);
  }
  return Result;
}

QModelIndex Child(const TZipFolderTree& Tree, const QModelIndex& Parent, const QString& Name)
{
  for (int Row = 0; Row < Tree.rowCount(Parent); ++Row)
    if (Tree.NodeText(Tree.index(Row, 0, Parent)).startsWith(Name + u' '))
      return Tree.index(Row, 0, Parent);
  return QModelIndex();
}

class RestoreZipRuns : public testing::Test
{
protected:
  void SetUp() override
  {
    EnsureApp();
    Root = FDir.path();
    Files = Root + u"/files"_s;
    Target = Root + u"/target"_s;
    ASSERT_TRUE(QDir().mkpath(Files));
  }

  // A file of the tree the archives are made from.
  void Put(const QString& Relative, const QByteArray& Data, std::int64_t MTime = T0)
  {
    const QString Path = Files + u'/' + Relative;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Path).path()));
    WriteFileBytes(Path, Data);
    SetMTime(Path, MTime);
  }

  // docs/a.txt, docs/b.txt and img/c.png, enciphered with AES-256 by 7z.
  QString MakeAesArchive()
  {
    const QString Archive = Root + u"/aes.zip"_s;
    EXPECT_TRUE(MakeAesTestArchive(Files, Archive, Password, T0));
    return Archive;
  }

  TRestoreResult Run(TRestoreRequest Request)
  {
    Request.Target = Request.Target.isEmpty() ? Target : Request.Target;
    TRestoreRunner Runner(Settings, Ui, *Control);
    Runner.SetFileWorkers(Workers);
    return Runner.Run(Request);
  }

  TRestoreResult Load(const QString& Archive, bool DirMode = false)
  {
    Source = std::make_shared<TZipSource>();
    TRestoreRequest Request;
    Request.Kind = rkZipLoad;
    Request.Source = Archive;
    Request.Zip = Source;
    Request.ZipDir = DirMode;
    const TRestoreResult R = Run(Request);
    Tree.SetSource(&Source->List);
    return R;
  }

  TRestoreResult Restore(const QString& Into = QString())
  {
    TRestoreRequest Request;
    Request.Kind = rkZipRestore;
    Request.Zip = Source;
    Request.ZipItems = ZipSelectionSnapshot(Source->List);
    Request.Target = Into;
    return Run(Request);
  }

  TRestoreResult OnDirectoryPage(TRestoreKind Kind, const QString& Folder, const QStringList& Names = {},
                                 bool Preview = false)
  {
    TRestoreRequest Request;
    Request.Kind = Kind;
    Request.Source = Folder;
    Request.Files = Names;
    Request.Preview = Preview;
    return Run(Request);
  }

  QStringList ItemsOfType(TFileType Type) const
  {
    QStringList Names;
    for (int Index = 0; Index < Source->List.Count(); ++Index)
      if (Source->List.GetFileType(Index) == Type)
        Names << Source->List.Strings(Index);
    return Names;
  }

  QString Summary() const { return Ui.Summaries.empty() ? QString() : Ui.Summaries.back().Text; }

  QTemporaryDir FDir;
  QString Root, Files, Target;
  TRestoreSettings Settings = TestSettings();
  TScriptedRestoreUi Ui;
  // A stopped control stays stopped: a test that runs again makes a new one.
  std::unique_ptr<TRunControl> Control = std::make_unique<TRunControl>();
  int Workers = 0; // the runner's default
  std::shared_ptr<TZipSource> Source;
  TZipFolderTree Tree;
};

// Part of an AES-256 archive; a wrong password asks again, then the right one
// serves the rest and stays with the source.
TEST_F(RestoreZipRuns, AesArchiveWithAPartialSelection)
{
  const QString Archive = MakeAesArchive();
  TRestoreResult R = Load(Archive);
  EXPECT_TRUE(R.Started);
  EXPECT_EQ(R.Total, 3);
  EXPECT_TRUE(Ui.PasswordPrompts.isEmpty());
  const QModelIndex Img = Child(Tree, Tree.RootIndex(), u"img"_s);
  ASSERT_TRUE(Img.isValid());
  Tree.ToggleFolderSelection(Img);
  EXPECT_EQ(SelectionCountText(CountSelection(Source->List)),
            u"2 files selected ("_s + FormatSizeBySettings(10, false) + u')');

  Ui.Passwords = {{paOk, u"wrong"_s}, {paOk, Password}};
  R = Restore();
  EXPECT_EQ(EntriesBelow(Target), (QStringList{u"docs/"_s, u"docs/a.txt"_s, u"docs/b.txt"_s}));
  EXPECT_EQ(FilesBelow(Target + u"/docs"_s), FilesBelow(Files + u"/docs"_s));
  ASSERT_EQ(Ui.PasswordPrompts.size(), 2);
  EXPECT_EQ(Ui.PasswordPrompts[0], u"To restore encrypted file:\r\ndocs/a.txt\r\nrequires a password!"_s);
  EXPECT_EQ(Ui.PasswordPrompts[1],
            u"The password entered for\r\ndocs/a.txt\r\nis invalid! Please try again!"_s);
  EXPECT_TRUE(Ui.PasswordSkips[0]);
  EXPECT_TRUE(R.Log.contains(u"Restore files from zip archive: "_s + Archive));
  EXPECT_TRUE(R.Log.contains(u"  ->  Restore: docs/b.txt to "_s + Target));
  EXPECT_EQ(R.Log.last(), u"2 of 2 files restored (No errors)"_s);
  EXPECT_EQ(Summary(), u"2 files copied"_s);

  // The next restore asks nothing; "Never" keeps what is there.
  Ui = TScriptedRestoreUi();
  Settings.Overwrite.Mode = omNever;
  WriteFileBytes(Target + u"/docs/a.txt"_s, "kept");
  QFile::remove(Target + u"/docs/b.txt"_s);
  R = Restore();
  EXPECT_TRUE(Ui.PasswordPrompts.isEmpty());
  EXPECT_EQ(ReadFileBytes(Target + u"/docs/a.txt"_s), QByteArray("kept"));
  EXPECT_EQ(ReadFileBytes(Target + u"/docs/b.txt"_s), QByteArray("bravo"));
  EXPECT_EQ(R.Log.filter(u"   => An existing file was not overwritten"_s).size(), 1);
}

// Skip after a wrong password leaves that file out, neither copied nor an
// error, and the log and the sums say so; the next file asks again.
TEST_F(RestoreZipRuns, SkipAtTheInvalidPassword)
{
  Load(MakeAesArchive());
  Ui.Passwords = {{paOk, u"wrong"_s}, {paSkip, {}}, {paOk, Password}};
  const TRestoreResult R = Restore();
  EXPECT_EQ(EntriesBelow(Target), (QStringList{u"docs/"_s, u"docs/b.txt"_s, u"img/"_s, u"img/c.png"_s}));
  ASSERT_EQ(Ui.PasswordPrompts.size(), 3);
  EXPECT_TRUE(Ui.PasswordPrompts[1].startsWith(u"The password entered for"_s));
  EXPECT_EQ(Ui.PasswordPrompts[2], u"To restore encrypted file:\r\ndocs/b.txt\r\nrequires a password!"_s);
  EXPECT_EQ(R.Total, 3);
  EXPECT_EQ(R.Skipped, 1);
  EXPECT_EQ(R.Errors, 0);
  const qsizetype At = R.Log.indexOf(u"   => Skipped at the password question: not restored"_s);
  ASSERT_GT(At, 0) << R.Log.join(u'\n').toStdString();
  EXPECT_EQ(R.Log[At - 1], u"  ->  Restore: docs/a.txt to "_s + Target);
  EXPECT_EQ(R.Log.last(), u"2 of 3 files restored (No errors) - 1 file skipped"_s);
  EXPECT_EQ(Summary(), u"2 files copied - 1 file skipped"_s);
}

// Cancel at the password of an AES entry ends the restore there: the plain
// entry before it is restored, the one after it is not, and the log, the
// counter line and the summary say that the run was cancelled. On one
// worker and on several.
TEST_F(RestoreZipRuns, CancelAtAnAesPasswordEndsTheRestoreThere)
{
  // 7z keeps the entries of an archive in the order of their names.
  Put(u"a first.txt"_s, "first");
  Put(u"b secret.txt"_s, "secret");
  Put(u"c last.txt"_s, "last");
  const QString Archive = Root + u"/mixed.zip"_s;
  const QString SevenZip = u"/usr/bin/7z"_s;
  ASSERT_TRUE(RunTool(SevenZip, {u"a"_s, u"-tzip"_s, Archive, u"a first.txt"_s}, Files));
  ASSERT_TRUE(RunTool(SevenZip,
                      {u"a"_s, u"-tzip"_s, u"-mem=AES256"_s, u"-p"_s + Password, Archive, u"b secret.txt"_s},
                      Files));
  ASSERT_TRUE(RunTool(SevenZip, {u"a"_s, u"-tzip"_s, Archive, u"c last.txt"_s}, Files));
  for (const int Count : {1, 4}) {
    SCOPED_TRACE(Count);
    Workers = Count;
    QDir(Target).removeRecursively();
    Ui = TScriptedRestoreUi();
    Load(Archive);
    ASSERT_EQ(ItemsOfType(ftFile), (QStringList{u"a first.txt"_s, u"b secret.txt"_s, u"c last.txt"_s}));
    Ui.Passwords = {{paCancel, {}}};
    const TRestoreResult R = Restore();
    EXPECT_EQ(EntriesBelow(Target), QStringList{u"a first.txt"_s});
    EXPECT_EQ(Ui.PasswordPrompts.size(), 1);
    EXPECT_EQ(R.Restored, 1);
    EXPECT_EQ(R.Cancelled, 1);
    EXPECT_EQ(R.Log.mid(R.Log.size() - 3),
              (QStringList{u"  ->  Restore: b secret.txt to "_s + Target,
                           u"   => Canceled at the password question: the restore ends here"_s,
                           u"1 of 3 files restored (No errors) - Canceled at a password question"_s}));
    EXPECT_EQ(Summary(), u"1 file copied - Canceled at a password question"_s);
    EXPECT_EQ(R.CountText, u"1 of 3 files restored - Canceled at a password question"_s);
  }
}

TEST_F(RestoreZipRuns, OpenAnEntry)
{
  Load(MakeAesArchive());
  const QString Temp = Root + u"/temp"_s;
  TRestoreRequest Request;
  Request.Kind = rkZipOpen;
  Request.Zip = Source;
  Request.Target = Temp;
  Request.ZipItems = ZipEntrySnapshot(Source->List, Source->List.Count() - 1);
  const QString Entry = Source->List.GetFileTransferInfo(Source->List.Count() - 1).FDest;

  Ui.Passwords = {{paOk, u"wrong"_s}};
  TRestoreResult R = Run(Request);
  EXPECT_EQ(Ui.PasswordPrompts,
            QStringList{u"To view encrypted file:\r\n"_s + Entry + u"\r\nrequires a password!"_s});
  EXPECT_EQ(Ui.Errors, QStringList{u"The password entered for file:\r\n"_s + Entry + u"\r\nis invalid!"_s});
  EXPECT_TRUE(R.OpenFile.isEmpty());
  EXPECT_TRUE(EntriesBelow(Temp).isEmpty());

  // The wrong password was dropped: asked again.
  Ui = TScriptedRestoreUi();
  Ui.Passwords = {{paOk, Password}};
  R = Run(Request);
  EXPECT_EQ(Ui.PasswordPrompts.size(), 1);
  EXPECT_EQ(R.OpenFile, Temp + u'/' + Entry);
  EXPECT_EQ(ReadFileBytes(R.OpenFile), ReadFileBytes(Files + u'/' + Entry));
  EXPECT_TRUE(R.Log.isEmpty());
}

// An archive that lists a folder's files apart gives one folder.
TEST_F(RestoreZipRuns, OneFolderPerFolderWhateverTheOrder)
{
  Put(u"a/x"_s, "x");
  Put(u"b/y"_s, "y");
  Put(u"a/z"_s, "z");
  ASSERT_TRUE(RunTool(Zip, {u"-q"_s, u"-D"_s, Root + u"/t.zip"_s, u"a/x"_s, u"b/y"_s, u"a/z"_s}, Files));
  Load(Root + u"/t.zip"_s);
  EXPECT_EQ(NodeTexts(Tree), (QStringList{u"t.zip (0+3)"_s, u"  a (2)"_s, u"  b (1)"_s}));
  EXPECT_EQ(ItemsOfType(ftDir), (QStringList{u"./a"_s, u"./b"_s}));
  const TRestoreResult R = Restore();
  EXPECT_EQ(FilesBelow(Target), FilesBelow(Files));
  EXPECT_EQ(R.Restored, 3);
}

// Another program makes files under the names the zip page restores, in the
// folders the run makes, while it runs, with the rule "Never": none of its
// files is replaced, on one worker or eight; each name holds the entry,
// counted as copied, or the other program's file, logged as not
// overwritten.
TEST_F(RestoreZipRuns, AFileThatAppearsDuringTheRunIsNeverReplaced)
{
  QStringList Names;
  for (int Folder = 0; Folder < 4; ++Folder)
    for (int File = 0; File < 200; ++File) {
      Names << u"d%1/f%2.txt"_s.arg(Folder).arg(File);
      Put(Names.back(), "entry");
    }
  ASSERT_TRUE(RunTool(Zip, QStringList{u"-q"_s, u"-D"_s, Root + u"/t.zip"_s} + Names, Files));
  Settings.Overwrite.Mode = omNever;
  for (const int WorkerCount : {1, 8}) {
    SCOPED_TRACE(WorkerCount);
    Workers = WorkerCount;
    ASSERT_TRUE(QDir(Target).removeRecursively());
    Load(Root + u"/t.zip"_s);
    Ui = TScriptedRestoreUi();
    QStringList Paths;
    for (const QString& Name : Names)
      Paths << Target + u'/' + Name;
    TRacingWriter Racer(Paths, "other program");
    const TRestoreResult R = Restore();
    Racer.Stop();
    int Entries = 0;
    for (const QString& Path : Paths) {
      const QByteArray Data = ReadFileBytes(Path);
      EXPECT_EQ(Data, Racer.Made().contains(Path) ? "other program" : "entry") << qPrintable(Path);
      Entries += Data == "entry";
    }
    EXPECT_EQ(R.Errors, 0);
    EXPECT_EQ(R.Restored, Entries);
    EXPECT_EQ(R.Log.filter(u"An existing file was not overwritten"_s).size(), Racer.Made().size());
  }
}

// An archive x.zip that holds an entry x.zip at its top, restored into its
// own folder with "Always": on the zip page, as a whole folder inside it and
// as selected files of it, on one worker and on four; and a single-file
// archive y.zip of a backup folder that holds y.zip, restored as a selected
// file into its own folder. The archive read is never what an entry
// replaces: the entry is left out with a line that says why, the others are
// restored.
TEST_F(RestoreZipRuns, AnArchiveIsNeverReplacedByAnEntryOfItsOwn)
{
  const QString Home = Root + u"/home"_s;
  ASSERT_TRUE(QDir().mkpath(Home));
  const QString Script = uR"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('x.zip', 'an entry named as its archive')
    z.writestr('a.txt', 'a')
    z.writestr('b.txt', 'b')
with zipfile.ZipFile(sys.argv[2], 'w') as z:
    z.writestr('y.zip', 'the one entry of y.zip')
)"_s;
  ASSERT_TRUE(
      RunTool(u"/usr/bin/python3"_s, {u"-c"_s, Script, Home + u"/x.zip"_s, Home + u"/y.zip"_s}, Root));
  const QByteArray ArchiveX = ReadFileBytes(Home + u"/x.zip"_s);
  const QByteArray ArchiveY = ReadFileBytes(Home + u"/y.zip"_s);
  const struct
  {
    const char* Name;
    TRestoreKind Kind;
    QString Source;
    QStringList Files;
    int Restored;
  } Cases[] = {
      {"the zip page", rkZipRestore, Home + u"/x.zip"_s, {}, 2},
      {"a whole folder inside the archive", rkWholeDirectory, Home + u"/x.zip"_s, {}, 2},
      {"selected files inside the archive",
       rkSelectedFiles,
       Home + u"/x.zip"_s,
       {u"x.zip"_s, u"a.txt"_s, u"b.txt"_s},
       2},
      {"a selected single-file archive", rkSelectedFiles, Home, {u"y.zip"_s}, 0},
  };
  Settings.Overwrite.Mode = omAlways;
  Target = Home;
  for (const auto& Case : Cases) {
    for (const int WorkerCount : {1, 4}) {
      SCOPED_TRACE(std::string(Case.Name) + ", " + std::to_string(WorkerCount) + " workers");
      Workers = WorkerCount;
      // Each row starts from the archives as they were.
      WriteFileBytes(Home + u"/x.zip"_s, ArchiveX);
      WriteFileBytes(Home + u"/y.zip"_s, ArchiveY);
      Ui = TScriptedRestoreUi();
      Ui.Confirms = {true, true, true};
      TRestoreResult R;
      if (Case.Kind == rkZipRestore) {
        Load(Case.Source);
        Ui = TScriptedRestoreUi();
        Ui.Confirms = {true, true, true};
        R = Restore(Home);
      } else {
        R = OnDirectoryPage(Case.Kind, Case.Source, Case.Files);
      }
      EXPECT_EQ(ReadFileBytes(Home + u"/x.zip"_s), ArchiveX);
      EXPECT_EQ(ReadFileBytes(Home + u"/y.zip"_s), ArchiveY);
      EXPECT_EQ(R.Errors, 0) << R.ErrorList.join(u'\n').toStdString();
      EXPECT_EQ(R.Restored, Case.Restored) << R.Log.join(u'\n').toStdString();
      EXPECT_EQ(R.Log.filter(u"a file this restore reads"_s).size(), 1) << R.Log.join(u'\n').toStdString();
    }
  }
}

// The restore reads the archive as it is now: one written anew since it was
// loaded, its entries elsewhere and of other sizes, gives its own bytes.
TEST_F(RestoreZipRuns, ArchiveWrittenAgainSinceTheLoad)
{
  Put(u"a/x"_s, "x");
  Put(u"a/y"_s, "y");
  const QString Archive = Root + u"/t.zip"_s;
  ASSERT_TRUE(RunTool(Zip, {u"-q"_s, Archive, u"a/x"_s, u"a/y"_s}, Files));
  Load(Archive);
  Put(u"a/x"_s, QByteArray("the new x, longer than the old one").repeated(9));
  Put(u"a/y"_s, "new y");
  ASSERT_TRUE(QFile::remove(Archive));
  ASSERT_TRUE(RunTool(Zip, {u"-q"_s, Archive, u"a/y"_s, u"a/x"_s}, Files));
  const TRestoreResult R = Restore();
  EXPECT_EQ(R.Errors, 0);
  EXPECT_EQ(R.Restored, 2);
  EXPECT_EQ(FilesBelow(Target), FilesBelow(Files));
}

// A stop once the first file is restored ends the restore there; the run
// still sums up.
TEST_F(RestoreZipRuns, StopEndsAfterTheCurrentFile)
{
  Put(u"a/x"_s, "x");
  Put(u"a/y"_s, "y");
  ASSERT_TRUE(RunTool(Zip, {u"-q"_s, Root + u"/t.zip"_s, u"a/x"_s, u"a/y"_s}, Files));
  Load(Root + u"/t.zip"_s);
  Ui.OnRestoredCount = [this](const QString& Text) {
    if (Text.startsWith(u"1 of "_s))
      Control->Stop();
  };
  const TRestoreResult R = Restore();
  EXPECT_EQ(EntriesBelow(Target), (QStringList{u"a/"_s, u"a/x"_s}));
  // The file not reached is counted, and the stop is said.
  EXPECT_EQ(R.Log.last(), u"1 of 2 files restored (No errors) - Terminated by user"_s);
  EXPECT_EQ(Summary(), u"1 file copied - Terminated by user"_s);
}

// A folder of per-folder archives: the newest version wins, an empty file is
// a file, a folder without archive is an empty folder, and so is one whose
// archive holds files of subfolders only; an archive without such files
// leaves the files of its folder alone; a linked folder is not entered.
TEST_F(RestoreZipRuns, PerFolderArchives)
{
  const QString Base = Root + u"/base"_s;
  const auto Pack = [&](const QString& Archive, const QStringList& Names) {
    QStringList Args = {u"-q"_s, u"-j"_s, Archive};
    for (const QString& Name : Names)
      Args << Files + u'/' + Name;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Archive).path()));
    ASSERT_TRUE(RunTool(Zip, Args, Files));
  };
  Put(u"one/r.txt"_s, "r of 1 May", May1);
  Put(u"one/empty.txt"_s, "", May1);
  Put(u"two/r.txt"_s, "r of 2 May", May2);
  Put(u"sub/s.txt"_s, "s", May1);
  Put(u"away/x.txt"_s, "x", May1);
  Pack(Base + u"/b1.zip"_s, {u"one/r.txt"_s, u"one/empty.txt"_s});
  Pack(Base + u"/b2.zip"_s, {u"two/r.txt"_s});
  Pack(Base + u"/sub/b1.zip"_s, {u"sub/s.txt"_s});
  Pack(Root + u"/outside/b1.zip"_s, {u"away/x.txt"_s});
  Put(u"deep/d.txt"_s, "d", May1);
  for (const QString& Archive : {Base + u"/b3.zip"_s, Base + u"/hollow/b1.zip"_s}) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Archive).path()));
    ASSERT_TRUE(RunTool(Zip, {u"-q"_s, u"-r"_s, Archive, u"deep"_s}, Files));
  }
  ASSERT_TRUE(QDir().mkpath(Base + u"/none"_s));
  MakeLink(Root + u"/outside"_s, Base + u"/link"_s);

  const TRestoreResult Loaded = Load(Base + u"/b*.zip"_s, true);
  EXPECT_TRUE(Loaded.Started);
  EXPECT_EQ(Loaded.Total, 4);
  QStringList Selected;
  for (int Index = 0; Index < Source->List.Count(); ++Index)
    if (Source->List.GetSelected(Index) && IsFileEntry(Source->List.GetFileType(Index)))
      Selected << Source->List.GetFileTransferInfo(Index).FSource + u'@' +
                      QString::number(
                          DateTimeToUnixSeconds(Source->List.GetFileTransferInfo(Index).FTimeStamp));
  EXPECT_EQ(Selected,
            (QStringList{u"empty.txt@"_s + QString::number(May1), u"r.txt@"_s + QString::number(May2),
                         u"s.txt@"_s + QString::number(May1)}));
  EXPECT_EQ(ItemsOfType(ftEmpty), (QStringList{u"./hollow"_s, u"./none"_s}));
  const QStringList Texts = NodeTexts(Tree);
  EXPECT_EQ(Texts.mid(1), (QStringList{u"  hollow (0)"_s, u"  none (0)"_s, u"  sub (1)"_s}));
  EXPECT_TRUE(Texts[0].endsWith(u"/base/ (3+1)"_s)) << Texts[0].toStdString();

  const TRestoreResult R = Restore();
  EXPECT_EQ(EntriesBelow(Target),
            (QStringList{u"empty.txt"_s, u"hollow/"_s, u"none/"_s, u"r.txt"_s, u"sub/"_s, u"sub/s.txt"_s}));
  EXPECT_EQ(ReadFileBytes(Target + u"/r.txt"_s), QByteArray("r of 2 May"));
  EXPECT_EQ(MTimeOf(Target + u"/r.txt"_s), May2);
  EXPECT_EQ(QFileInfo(Target + u"/empty.txt"_s).size(), 0);
  EXPECT_EQ(R.Log.last(), u"3 of 3 files restored (No errors)"_s);
  EXPECT_EQ(Summary(), u"3 files copied"_s);
}

// Two archives of one folder of a folder tree that hold a file of one name,
// both chosen: one is restored, the first listed, and the other is said,
// as of two entries of one archive, at the top as in a subfolder.
TEST_F(RestoreZipRuns, TwoArchivesOfAFolderNeverLandTwoFilesOnOneName)
{
  const QString Base = Root + u"/base"_s;
  Put(u"one/r.txt"_s, "r of 1 May", May1);
  Put(u"two/r.txt"_s, "r of 2 May", May2);
  for (const QString& Folder : {Base, Base + u"/sub"_s}) {
    ASSERT_TRUE(QDir().mkpath(Folder));
    ASSERT_TRUE(RunTool(Zip, {u"-q"_s, u"-j"_s, Folder + u"/b1.zip"_s, Files + u"/one/r.txt"_s}, Files));
    ASSERT_TRUE(RunTool(Zip, {u"-q"_s, u"-j"_s, Folder + u"/b2.zip"_s, Files + u"/two/r.txt"_s}, Files));
  }
  ASSERT_TRUE(Load(Base + u"/b*.zip"_s, true).Started);
  for (int Index = 0; Index < Source->List.Count(); ++Index)
    if (IsFileEntry(Source->List.GetFileType(Index)))
      Source->List.SetSelected(Index, true);
  const TRestoreResult R = Restore();
  EXPECT_EQ(R.Restored, 2) << R.Log.join(u'\n').toStdString();
  EXPECT_EQ(R.Errors, 2);
  for (const QString& Name : {u"r.txt"_s, u"sub/r.txt"_s})
    EXPECT_EQ(ReadFileBytes(Target + u'/' + Name), QByteArray("r of 1 May")) << Name.toStdString();
  EXPECT_EQ(R.ErrorList.filter(u"was extracted to the same file"_s).size(), 2)
      << R.ErrorList.join(u'\n').toStdString();
  EXPECT_EQ(R.Log.last(), u"2 of 4 files restored (2 errors)"_s);
}

// A zip64 archive split into segments of 1 MB restores byte-exact; without
// its middle segment the entry on it fails and leaves no file.
TEST_F(RestoreZipRuns, SplitZip64Archive)
{
  QByteArray Big(3'500'000, Qt::Uninitialized);
  QRandomGenerator Random(20);
  Random.fillRange(reinterpret_cast<quint32*>(Big.data()), Big.size() / 4);
  Put(u"big.bin"_s, Big);
  Put(u"small.txt"_s, "small", T0 + 2);
  const QString Archive = Root + u"/split.zip"_s;
  ASSERT_TRUE(
      RunTool(Zip, {u"-q"_s, u"-s"_s, u"1m"_s, u"-fz"_s, Archive, u"big.bin"_s, u"small.txt"_s}, Files));
  ASSERT_TRUE(QFile::exists(Root + u"/split.z03"_s));

  ASSERT_TRUE(Load(Archive).Started);
  TRestoreResult R = Restore();
  EXPECT_EQ(FilesBelow(Target), FilesBelow(Files));
  EXPECT_EQ(R.Log.last(), u"2 of 2 files restored (No errors)"_s);

  ASSERT_TRUE(QFile::remove(Root + u"/split.z02"_s));
  const QString Second = Root + u"/second"_s;
  R = Restore(Second);
  EXPECT_EQ(EntriesBelow(Second), QStringList{u"small.txt"_s});
  EXPECT_EQ(R.Errors, 1);
  ASSERT_EQ(R.ErrorList.size(), 2);
  EXPECT_EQ(R.ErrorList[0], u"Error restoring file: big.bin"_s);
  EXPECT_TRUE(R.ErrorList[1].contains(u"Error reading next zip segment"_s)) << R.ErrorList[1].toStdString();
  EXPECT_EQ(Summary(), u"1 file copied - 1 error"_s);
}

// Enciphered names: the password is asked before the directory is read.
TEST_F(RestoreZipRuns, EncipheredNames)
{
  const QString Hostile = Root + u"/h"_s;
  ASSERT_TRUE(RunTool(u"/usr/bin/python3"_s,
                      {QStringLiteral(KELDRA_FIXTURES_DIR "/engine/make_hostile_zips.py"), Hostile}, Root));
  const QString Archive = Hostile + u"/encnames.zip"_s;
  const QString Asked =
      u"The zip archive \"encnames.zip\" \r\nhas encrypted filenames and\r\nrequires a password to read the directory!"_s;
  const QString Invalid = u"The password entered for\r\nencnames.zip\r\nis invalid! Please try again!"_s;
  const struct
  {
    const char* Name;
    std::deque<std::pair<TPasswordAnswer, QString>> Answers;
    QStringList Prompts;
    QStringList Names; // the files listed
    int Errors;        // error boxes
  } Cases[] = {
      {"cancel", {{paCancel, {}}}, {Asked}, {}, 0},
      {"right", {{paOk, u"Fixture pass"_s}}, {Asked}, {u"plan.txt"_s, u"notes.txt"_s}, 0},
      {"wrong_then_right",
       {{paOk, u"wrong"_s}, {paOk, u"Fixture pass"_s}},
       {Asked, Invalid},
       {u"plan.txt"_s, u"notes.txt"_s},
       0},
      {"wrong_then_cancel", {{paOk, u"wrong"_s}, {paCancel, {}}}, {Asked, Invalid}, {}, 1},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Ui = TScriptedRestoreUi();
    Ui.Passwords = C.Answers;
    Load(Archive);
    EXPECT_EQ(Ui.PasswordPrompts, C.Prompts);
    EXPECT_EQ(Ui.PasswordSkips, std::vector<bool>(std::size_t(C.Prompts.size()), false));
    EXPECT_EQ(ItemsOfType(ftFile), C.Names);
    EXPECT_EQ(Ui.Errors.size(), C.Errors);
  }
  // The password that read the names restores the files.
  Ui = TScriptedRestoreUi();
  Ui.Passwords = {{paOk, u"Fixture pass"_s}};
  Load(Archive);
  const TRestoreResult R = Restore();
  EXPECT_EQ(ReadFileBytes(Target + u"/private/plan.txt"_s), QByteArray("payload of private/plan.txt"));
  EXPECT_EQ(R.Restored, 2);
  EXPECT_EQ(Ui.PasswordPrompts.size(), 1);
}

// Names the extraction refuses are error lines that are never selected and
// count as errors of every restore.
TEST_F(RestoreZipRuns, RefusedNamesAreErrors)
{
  const QString Hostile = Root + u"/h"_s;
  ASSERT_TRUE(RunTool(u"/usr/bin/python3"_s,
                      {QStringLiteral(KELDRA_FIXTURES_DIR "/engine/make_hostile_zips.py"), Hostile}, Root));
  Load(Hostile + u"/names.zip"_s);
  const QStringList Refused = ItemsOfType(ftError);
  EXPECT_EQ(Refused,
            (QStringList{u"Could not extract file: \"../evil\" (the name holds a \"..\" part)"_s,
                         u"Could not extract file: \"a/../../b\" (the name holds a \"..\" part)"_s}));
  for (int Index = 0; Index < Source->List.Count(); ++Index) {
    if (Source->List.GetFileType(Index) == ftError) {
      EXPECT_FALSE(Source->List.GetSelected(Index));
    }
  }

  const TRestoreResult R = Restore();
  EXPECT_EQ(ReadFileBytes(Target + u"/ok.txt"_s), QByteArray("payload of ok.txt"));
  EXPECT_TRUE(R.ErrorList.contains(u"Error restoring file: ../evil"_s));
  EXPECT_TRUE(
      R.ErrorList.contains(u"   Could not extract file: \"../evil\" (the name holds a \"..\" part)"_s));
  EXPECT_GE(R.Errors, 2);
  EXPECT_EQ(Entries(Root), (QStringList{u"files"_s, u"h"_s, u"target"_s}));
  EXPECT_FALSE(QFileInfo::exists(Hostile + u"/evil"_s));
}

// A control character is a character of an entry's name, as of a file's in
// a folder: the load lists such entries and the restore writes them under
// their names. A NUL still refuses a name, and the error says why, its
// escape written once.
TEST_F(RestoreZipRuns, NamesWithControlCharactersAreFiles)
{
  const QString Archive = Root + u"/ends.zip"_s;
  const QString Script = uR"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name in ('tab\there.txt', 'line\nend.txt', 'cr\rlf.txt', 'sub\tfolder/in.txt', 'bell\x07.txt',
                 'ctl\x01.txt', 'nul_X.txt'):
        z.writestr(name, 'data of ' + name)
# zipfile ends a name at a NUL: the byte goes in after.
data = open(sys.argv[1], 'rb').read().replace(b'nul_X.txt', b'nul\x00X.txt')
open(sys.argv[1], 'wb').write(data)
)"_s;
  ASSERT_TRUE(RunTool(u"/usr/bin/python3"_s, {u"-c"_s, Script, Archive}, Root));
  const TRestoreResult Loaded = Load(Archive);
  ASSERT_TRUE(Loaded.Started);
  EXPECT_EQ(Loaded.Total, 6);
  const QString Refused = u"Could not extract file: \"nul\\x00X.txt\" (the name holds a NUL character)"_s;
  EXPECT_EQ(ItemsOfType(ftError), QStringList{Refused});
  const TRestoreResult R = Restore();
  EXPECT_EQ(R.Restored, 6);
  EXPECT_EQ(R.Errors, 1) << R.ErrorList.join(u'\n').toStdString();
  EXPECT_TRUE(R.ErrorList.contains(u"   "_s + Refused)) << R.ErrorList.join(u'\n').toStdString();
  for (const QString& Name : {u"tab\there.txt"_s, u"line\nend.txt"_s, u"cr\rlf.txt"_s,
                              u"sub\tfolder/in.txt"_s, u"bell\x07.txt"_s, u"ctl\x01.txt"_s})
    EXPECT_EQ(ReadFileBytes(Target + u'/' + Name), u"data of "_s.toUtf8() + Name.toUtf8())
        << Name.toStdString();
}

// An entry that lands on a file an earlier entry of the run wrote is an
// error that says so once, naming both entries as the user reads them.
TEST_F(RestoreZipRuns, AnEntryOnAFileWrittenBeforeSaysSoOnce)
{
  const QString Archive = Root + u"/dup.zip"_s;
  const QString Script = uR"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('dup.txt', 'first')
    z.writestr('.\\dup.txt', 'second')
)"_s;
  ASSERT_TRUE(RunTool(u"/usr/bin/python3"_s, {u"-c"_s, Script, Archive}, Root));
  ASSERT_TRUE(Load(Archive).Started);
  const TRestoreResult R = Restore();
  EXPECT_EQ(R.Restored, 1);
  EXPECT_EQ(ReadFileBytes(Target + u"/dup.txt"_s), "first");
  ASSERT_EQ(R.ErrorList.size(), 2);
  const QString Text = R.ErrorList[1];
  EXPECT_EQ(Text.count(u"was extracted to the same file"_s), 1) << Text.toStdString();
  EXPECT_TRUE(
      Text.contains(u"\"./dup.txt\" from \""_s + Archive + u"\" was not extracted: \"dup.txt\" from"_s))
      << Text.toStdString();
  EXPECT_FALSE(Text.contains(u'\\')) << Text.toStdString();
}

// What the list shows of an archive's files, what a snapshot of it holds and
// what a restore of a selection writes, for names the reader decodes
// differently: UTF-8 names, a code page 437 name, names that differ only in
// case, a file at the top, and a name that is refused.
TEST_F(RestoreZipRuns, FilesReadAsListed)
{
  // Python's zipfile flags a non-ASCII name as UTF-8; the code page 437 name
  // (0x81 0x94: "üö") is patched in over a placeholder of the same length.
  const QString Script = uR"(import sys, zipfile
out = sys.argv[1]
t = (2024, 5, 6, 7, 8, 10)
with zipfile.ZipFile(out, 'w') as z:
    for name, data, method in [('Grüße/Ärger.txt', b'umlauts' * 20, zipfile.ZIP_DEFLATED),
                               ('dos/cp437-XX.txt', b'dos', zipfile.ZIP_STORED),
                               ('case/A.txt', b'upper', zipfile.ZIP_STORED),
                               ('case/a.txt', b'lower', zipfile.ZIP_STORED),
                               ('Case/a.txt', b'other folder', zipfile.ZIP_STORED),
                               ('../evil', b'evil', zipfile.ZIP_STORED),
                               ('top.txt', b'top', zipfile.ZIP_STORED)]:
        info = zipfile.ZipInfo(name, t)
        info.compress_type = method
        z.writestr(info, data)
raw = open(out, 'rb').read().replace(b'cp437-XX', b'cp437-\x81\x94')
open(out, 'wb').write(raw)
)"_s;
  const QString Archive = Root + u"/names.zip"_s;
  ASSERT_TRUE(RunTool(u"/usr/bin/python3"_s, {u"-c"_s, Script, Archive}, Root));
  const TRestoreResult Loaded = Load(Archive);
  ASSERT_TRUE(Loaded.Started);
  EXPECT_EQ(Loaded.Total, 6);
  EXPECT_EQ(NodeTexts(Tree), (QStringList{u"names.zip (1+5)"_s, u"  Grüße (1)"_s, u"  dos (1)"_s,
                                          u"  case (2)"_s, u"  Case (1)"_s}));

  struct TExpected
  {
    QString Shown, Source, Dest;
    int DirIndex;
    std::int64_t Size;
  };
  const std::vector<TExpected> Expected = {
      {u"Ärger.txt"_s, u"Grüße\\Ärger.txt"_s, u"Grüße/Ärger.txt"_s, 0, 140},
      {u"cp437-üö.txt"_s, u"dos\\cp437-üö.txt"_s, u"dos/cp437-üö.txt"_s, 1, 3},
      {u"A.txt"_s, u"case\\A.txt"_s, u"case/A.txt"_s, 2, 5},
      {u"a.txt"_s, u"case\\a.txt"_s, u"case/a.txt"_s, 3, 5},
      {u"a.txt"_s, u"Case\\a.txt"_s, u"Case/a.txt"_s, 4, 12},
      {u"top.txt"_s, u"top.txt"_s, u"top.txt"_s, 6, 3},
  };
  const TFileTransferList& List = Source->List;
  std::vector<int> FileItems;
  for (int Index = 0; Index < List.Count(); ++Index)
    if (IsFileEntry(List.GetFileType(Index)))
      FileItems.push_back(Index);
  ASSERT_EQ(FileItems.size(), Expected.size());
  const auto Snapshot = ZipSelectionSnapshot(List);
  for (std::size_t i = 0; i < Expected.size(); ++i) {
    const int Index = FileItems[i];
    const TFileTransferInfo Info = List.GetFileTransferInfo(Index);
    SCOPED_TRACE(Expected[i].Source.toStdString());
    EXPECT_EQ(List.Strings(Index), Expected[i].Shown);
    EXPECT_EQ(Info.FName, Expected[i].Shown);
    EXPECT_EQ(Info.FSource, Expected[i].Source);
    EXPECT_EQ(Info.FDest, Expected[i].Dest);
    EXPECT_EQ(Info.DirIndex, Expected[i].DirIndex);
    EXPECT_EQ(Info.USize, Expected[i].Size);
    EXPECT_EQ(List.GetUSize(Index), Expected[i].Size);
    EXPECT_EQ(Info.Compressed, i == 0);
    EXPECT_EQ(Info.FSize < Info.USize, i == 0);
    EXPECT_EQ(Info.FType, ftFile);
    EXPECT_TRUE(Info.FromZip && Info.IsSelected && !Info.Encrypted);
    EXPECT_EQ(List.GetTimeStamp(Index), Info.FTimeStamp);
    EXPECT_EQ(Info.FTimeStamp, DosTimeToDateTime((std::uint32_t((2024 - 1980) << 9 | 5 << 5 | 6) << 16) |
                                                 (7 << 11 | 8 << 5 | 10 / 2)));
    // The snapshot holds the same record: the root and archive items, the
    // folder item before each file, then the file.
    bool Found = false;
    for (int Taken = 0; Taken < Snapshot->Count(); ++Taken) {
      const TFileTransferInfo Copy = Snapshot->GetFileTransferInfo(Taken);
      if (Copy.FSource != Info.FSource || !IsFileEntry(Copy.FType))
        continue;
      Found = true;
      EXPECT_EQ(Snapshot->Strings(Taken), Expected[i].Shown);
      EXPECT_EQ(Copy.FDest, Info.FDest);
      EXPECT_EQ(Copy.DirIndex, Info.DirIndex);
      EXPECT_EQ(Copy.FTimeStamp, Info.FTimeStamp);
    }
    EXPECT_TRUE(Found);
  }
  EXPECT_EQ(ItemsOfType(ftError),
            (QStringList{u"Could not extract file: \"../evil\" (the name holds a \"..\" part)"_s}));

  // A file left out of the selection stays out of the restore; every other
  // one lands under its own name, the names that differ in case apart.
  Tree.SetFileSelected(FileItems[3], false);
  const TRestoreResult R = Restore();
  EXPECT_EQ(EntriesBelow(Target),
            (QStringList{u"Case/"_s, u"Case/a.txt"_s, u"Grüße/"_s, u"Grüße/Ärger.txt"_s, u"case/"_s,
                         u"case/A.txt"_s, u"dos/"_s, u"dos/cp437-üö.txt"_s, u"top.txt"_s}));
  EXPECT_EQ(ReadFileBytes(Target + u"/Grüße/Ärger.txt"_s), QByteArray("umlauts").repeated(20));
  EXPECT_EQ(ReadFileBytes(Target + u"/case/A.txt"_s), QByteArray("upper"));
  EXPECT_EQ(ReadFileBytes(Target + u"/Case/a.txt"_s), QByteArray("other folder"));
  EXPECT_EQ(R.Restored, 5);
  EXPECT_EQ(R.Errors, 1); // the refused name

  // A file changed by a later version or made an error line keeps its place
  // and name.
  TFileTransferList& Changed = Source->List;
  Changed.UpdateItem(FileItems[2], u"/later.zip"_s, List.GetTimeStamp(FileItems[2]) + 1, 0, 9, 7, 7, false,
                     false, false);
  const TFileTransferInfo Later = Changed.GetFileTransferInfo(FileItems[2]);
  EXPECT_EQ(
      (QStringList{Changed.Strings(FileItems[2]), Later.FSource, Later.FDest, QString::number(Later.USize)}),
      (QStringList{u"A.txt"_s, u"/later.zip"_s, u"case/A.txt"_s, u"7"_s}));
  EXPECT_TRUE(Later.FromZip && Later.FType == ftFile);
  Changed.SetError(FileItems[1], u"damaged"_s);
  EXPECT_EQ(Changed.GetFileType(FileItems[1]), ftError);
  EXPECT_EQ(Changed.Strings(FileItems[1]), u"damaged"_s);
  EXPECT_EQ(Changed.GetFileTransferInfo(FileItems[1]).FDest, u"dos/cp437-üö.txt"_s);
}

TEST_F(RestoreZipRuns, SourcesThatDoNotLoad)
{
  WriteFileBytes(Root + u"/damaged.zip"_s, "PK\x05\x06 not an archive");
  ASSERT_TRUE(QDir().mkpath(Root + u"/folder.zip"_s));
  const struct
  {
    const char* Name;
    QString Archive;
    QString Error;
  } Cases[] = {
      {"missing", Root + u"/missing.zip"_s, u"No matching zip archive found in\r\n"_s + Root},
      {"folder", Root + u"/folder.zip"_s, u"No matching zip archive found in\r\n"_s + Root},
      {"damaged", Root + u"/damaged.zip"_s,
       u"Error - Illegal zip signature: \r\n"_s + Root + u"/damaged.zip"_s},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    Ui = TScriptedRestoreUi();
    Load(C.Archive);
    EXPECT_EQ(Ui.Errors, QStringList{C.Error});
    EXPECT_TRUE(ItemsOfType(ftFile).isEmpty());
  }

  // In a folder of archives a damaged one is listed with its error, which
  // every restore counts.
  Put(u"ok.txt"_s, "ok");
  ASSERT_TRUE(QDir().mkpath(Root + u"/tree/bad"_s));
  ASSERT_TRUE(RunTool(Zip, {u"-q"_s, Root + u"/tree/b.zip"_s, u"ok.txt"_s}, Files));
  WriteFileBytes(Root + u"/tree/bad/b.zip"_s, "PK\x05\x06 not an archive");
  Ui = TScriptedRestoreUi();
  EXPECT_TRUE(Load(Root + u"/tree/b.zip"_s, true).Started);
  EXPECT_TRUE(Ui.Errors.isEmpty());
  const QStringList Errors = ItemsOfType(ftError);
  ASSERT_EQ(Errors.size(), 1);
  EXPECT_TRUE(Errors[0].contains(Root + u"/tree/bad/b.zip"_s)) << Errors[0].toStdString();
  const TRestoreResult R = Restore();
  EXPECT_EQ(R.Restored, 1);
  EXPECT_EQ(R.Errors, 1);
  EXPECT_EQ(R.Log.last(), u"1 of 2 files restored (1 error)"_s);
}

// The directory page on a folder inside an archive.
class RestoreZipFolder : public RestoreZipRuns
{
protected:
  void SetUp() override
  {
    RestoreZipRuns::SetUp();
    Put(u"docs/a.txt"_s, "a", T0);
    Put(u"docs/sub/b.txt"_s, "bb", T0 + 2);
    Put(u"docs2/c.txt"_s, "c");
    Put(u"docsX.txt"_s, "x");
    SetMTime(Files + u"/docs/sub"_s, T0 + 200);
    SetMTime(Files + u"/docs"_s, T0 + 100);
    Archive = Root + u"/arch.zip"_s;
    ASSERT_TRUE(RunTool(Zip,
                        {u"-q"_s, Archive, u"docs/"_s, u"docs/a.txt"_s, u"docs/sub/"_s, u"docs/sub/b.txt"_s,
                         u"docs2/"_s, u"docs2/c.txt"_s, u"docsX.txt"_s},
                        Files));
    Ui.Confirms = {true, true};
  }

  QString Archive;
};

TEST_F(RestoreZipFolder, SelectedFiles)
{
  const TRestoreResult R =
      OnDirectoryPage(rkSelectedFiles, Archive + u"/docs"_s, {u"a.txt"_s, u"gone.txt"_s});
  EXPECT_EQ(EntriesBelow(Target), (QStringList{u"docs/"_s, u"docs/a.txt"_s}));
  EXPECT_EQ(MTimeOf(Target + u"/docs/a.txt"_s), T0);
  EXPECT_EQ(R.Log[2], u"Restore files from zip archive: "_s + Archive);
  EXPECT_EQ(R.Log[3], u"  ->  Restore: docs/a.txt to "_s + Target);
  EXPECT_EQ(R.Restored, 1);
  EXPECT_EQ(R.Errors, 1);
  EXPECT_TRUE(R.ErrorList[1].contains(u"File not found"_s));
  EXPECT_EQ(R.Log.last(), u"1 of 2 files restored (1 error)"_s);
}

// The error of a file from a damaged archive names the archive and what is
// wrong with it, not only that the file could not be read.
TEST_F(RestoreZipFolder, ErrorsOfADamagedArchiveNameItAndWhatIsWrong)
{
  QByteArray Damaged = ReadFileBytes(Archive);
  // The local header of docs/a.txt gone: the directory still lists it.
  const qsizetype Header = Damaged.indexOf("docs/a.txt") - 30;
  ASSERT_GE(Header, 0);
  Damaged.replace(Header, 4, QByteArray(4, '\0'));
  const struct
  {
    const char* Name;
    QByteArray Bytes;
    const char* Wrong;
  } Cases[] = {
      {"no local header", Damaged, "no local header where the directory places the entry"},
      {"no archive", QByteArray("PK\x05\x06 not an archive"), "Illegal zip signature"},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    const QString Broken = Root + u"/broken.zip"_s;
    WriteFileBytes(Broken, C.Bytes);
    QDir(Target).removeRecursively();
    Ui = TScriptedRestoreUi();
    Ui.Confirms = {true, true};
    const TRestoreResult R = OnDirectoryPage(rkSelectedFiles, Broken + u"/docs"_s, {u"a.txt"_s});
    EXPECT_EQ(R.Errors, 1);
    ASSERT_EQ(R.ErrorList.size(), 2);
    EXPECT_TRUE(R.ErrorList[1].contains(Broken)) << R.ErrorList[1].toStdString();
    EXPECT_TRUE(R.ErrorList[1].contains(QString::fromUtf8(C.Wrong))) << R.ErrorList[1].toStdString();
  }
}

// Whole names only: docs admits docs/... and not docs2/ or docsX.txt.
TEST_F(RestoreZipFolder, WholeDirectoryWithItsFolders)
{
  const TRestoreResult R = OnDirectoryPage(rkWholeDirectory, Archive + u"/docs/"_s);
  EXPECT_EQ(EntriesBelow(Target),
            (QStringList{u"docs/"_s, u"docs/a.txt"_s, u"docs/sub/"_s, u"docs/sub/b.txt"_s}));
  EXPECT_EQ(MTimeOf(Target + u"/docs"_s), T0 + 100);
  EXPECT_EQ(MTimeOf(Target + u"/docs/sub"_s), T0 + 200);
  EXPECT_EQ(MTimeOf(Target + u"/docs/sub/b.txt"_s), T0 + 2);
  EXPECT_EQ(R.Errors, 0);
  EXPECT_EQ(Summary(), u"2 of 2 files restored"_s);

  // The filter takes file names.
  QDir(Target).removeRecursively();
  Settings.FilterMode = 1;
  Settings.Filter = u"b.*"_s;
  Ui.Confirms = {true};
  OnDirectoryPage(rkWholeDirectory, Archive);
  EXPECT_TRUE(QFile::exists(Target + u"/docs/sub/b.txt"_s));
  EXPECT_FALSE(QFile::exists(Target + u"/docs/a.txt"_s));
  EXPECT_FALSE(QFile::exists(Target + u"/docsX.txt"_s));
}

// Over an existing tree (the files replaced in batches): every file holds
// the archive's data and time once the run ends, the folders keep the times
// given after their files went in place, and the counts are the real ones.
TEST_F(RestoreZipFolder, OverAnExistingTree)
{
  const struct
  {
    const char* Name;
    TRestoreKind Kind;
    QString Folder;
    QStringList Names;
    QStringList Files; // beneath Target
    const char* Summary;
  } Cases[] = {
      {"whole directory",
       rkWholeDirectory,
       u"/docs/"_s,
       {},
       {u"docs/a.txt"_s, u"docs/sub/b.txt"_s},
       "2 of 2 files restored"},
      {"selected files",
       rkSelectedFiles,
       u"/docs"_s,
       {u"a.txt"_s},
       {u"docs/a.txt"_s},
       "1 of 1 files restored"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    QDir(Target).removeRecursively();
    Ui.Confirms = {true, true};
    OnDirectoryPage(Case.Kind, Archive + Case.Folder, Case.Names);
    std::map<QString, QByteArray> Restored;
    for (const QString& File : Case.Files) {
      Restored[File] = ReadFileBytes(Target + u'/' + File);
      WriteFileBytes(Target + u'/' + File, "old data, longer than the new");
      SetMTime(Target + u'/' + File, T0 + 5000);
    }
    Ui.Confirms = {true, true};
    const TRestoreResult R = OnDirectoryPage(Case.Kind, Archive + Case.Folder, Case.Names);
    EXPECT_EQ(R.Errors, 0);
    EXPECT_EQ(Summary(), QString::fromUtf8(Case.Summary));
    for (const QString& File : Case.Files) {
      EXPECT_EQ(ReadFileBytes(Target + u'/' + File), Restored[File]) << File.toStdString();
      EXPECT_EQ(MTimeOf(Target + u'/' + File), MTimeOf(Files + u'/' + File)) << File.toStdString();
    }
    if (Case.Kind == rkWholeDirectory) {
      EXPECT_EQ(MTimeOf(Target + u"/docs"_s), T0 + 100);
      EXPECT_EQ(MTimeOf(Target + u"/docs/sub"_s), T0 + 200);
    }
    EXPECT_EQ(EntriesBelow(Target + u"/docs"_s).filter(u".keldra-"_s), QStringList());
  }
}

TEST_F(RestoreZipFolder, Preview)
{
  OnDirectoryPage(rkWholeDirectory, Archive + u"/docs"_s, {}, true);
  ASSERT_EQ(Ui.Previews.size(), 1u);
  const TRestorePreview& P = Ui.Previews[0];
  QStringList Texts;
  for (const TPreviewLine& Line : P.Lines)
    Texts << (Line.IsFolder ? u'*' + Line.Text + u'=' + QString::number(Line.FileCount) : Line.Text);
  EXPECT_EQ(Texts, (QStringList{u"*./docs=1"_s, u"a.txt"_s, u"*./docs/sub=1"_s, u"b.txt"_s}));
  EXPECT_EQ(P.Lines[1].DateText, FileTimeText(UnixSecondsToFileTime(T0)));
  EXPECT_TRUE(P.Hint.startsWith(u"2 files totaling "_s));
  EXPECT_EQ(P.Base, Archive + u"/docs"_s);
  EXPECT_FALSE(QFileInfo::exists(Target));
}

} // namespace

// Entries extracted side by side: an archive of many files in several
// folders (a few larger than a worker does in one piece), with a name the
// extraction refuses, a name listed twice and a damaged entry.
class RestoreZipParallel : public RestoreZipRuns
{
protected:
  void SetUp() override
  {
    RestoreZipRuns::SetUp();
    Archive = Root + u"/many.zip"_s;
    const QString Script = uR"(
import random, sys, warnings, zipfile
warnings.simplefilter('ignore')
r = random.Random(47)
def entry(z, name, data):
    info = zipfile.ZipInfo(name, date_time=(2024, 5, 1, 12, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    z.writestr(info, data)
    return info
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for d in range(6):
        for f in range(12):
            size = r.choice([0, 10, 3000, 70000, 1200000])
            entry(z, 'd%d/f%02d.txt' % (d, f), (r.randbytes(64) * (size // 64 + 1))[:size])
        if d == 2:
            entry(z, '../evil.txt', b'outside')
            entry(z, 'd1/f03.txt', b'listed twice')
            bad = entry(z, 'bad/broken.txt', r.randbytes(5000))
data = bytearray(open(sys.argv[1], 'rb').read())
data[bad.header_offset + 30 + len(bad.filename) + 100] ^= 0xFF
open(sys.argv[1], 'wb').write(data)
)"_s;
    ASSERT_TRUE(RunTool(u"/usr/bin/python3"_s, {u"-c"_s, Script, Archive}, Root));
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

  // One run of Kind with Workers workers.
  TRestoreResult RunKind(const char* Kind, int WorkerCount)
  {
    Workers = WorkerCount;
    Ui = TScriptedRestoreUi();
    Ui.Confirms = {true, true};
    Control = std::make_unique<TRunControl>();
    if (std::strcmp(Kind, "zip page") == 0) {
      Load(Archive);
      Ui = TScriptedRestoreUi();
      return Restore();
    }
    return OnDirectoryPage(rkWholeDirectory, Archive + u"/"_s);
  }

  QString Archive;
};

// The log, counts and summary of a run on several workers are those of a
// run on one, line for line, into a new folder and over the tree it made;
// so are the files.
TEST_F(RestoreZipParallel, LogEqualsOneWorkerRun)
{
  for (const char* Kind : {"zip page", "folder inside an archive"}) {
    SCOPED_TRACE(Kind);
    struct TOutcome
    {
      QStringList Log, ErrorList, Counts;
      int Restored, Total, Errors;
      QString Summary;
      QMap<QString, TFileState> Files;
    };
    std::vector<TOutcome> Outcomes;
    for (const int WorkerCount : {1, 4}) {
      QDir(Target).removeRecursively();
      for (int Pass = 0; Pass < 2; ++Pass) { // new, then over the tree made
        const TRestoreResult R = RunKind(Kind, WorkerCount);
        Outcomes.push_back({Timeless(R.Log), R.ErrorList, Ui.Counts, R.Restored, R.Total, R.Errors, Summary(),
                            FilesBelow(Target)});
      }
    }
    ASSERT_EQ(Outcomes.size(), 4u);
    // The errors are there: the refused name, the name twice, the damage.
    EXPECT_EQ(Outcomes[0].Errors, 3);
    EXPECT_EQ(Outcomes[0].Restored, 72);
    EXPECT_FALSE(QFile::exists(Root + u"/evil.txt"_s));
    EXPECT_FALSE(QFile::exists(Target + u"/bad/broken.txt"_s));
    for (int Pass = 0; Pass < 2; ++Pass) {
      const TOutcome& One = Outcomes[std::size_t(Pass)];
      const TOutcome& Many = Outcomes[std::size_t(2 + Pass)];
      EXPECT_EQ(Many.Log, One.Log);
      EXPECT_EQ(Many.ErrorList, One.ErrorList);
      EXPECT_EQ(Many.Counts, One.Counts);
      EXPECT_EQ(Many.Restored, One.Restored);
      EXPECT_EQ(Many.Total, One.Total);
      EXPECT_EQ(Many.Errors, One.Errors);
      EXPECT_EQ(Many.Summary, One.Summary);
      EXPECT_TRUE(Many.Files == One.Files);
    }
  }
}

// A stop in the middle of a run on several workers, driven after ten files
// were reported: every file counted is whole, every other one keeps its old
// data or is not there, and no temporary file is left behind.
TEST_F(RestoreZipParallel, StopInTheMiddle)
{
  const QString Reference = Root + u"/reference"_s;
  Workers = 1;
  Ui.Confirms = {true, true};
  OnDirectoryPage(rkWholeDirectory, Archive + u"/"_s);
  ASSERT_TRUE(QDir().rename(Target, Reference));
  const QMap<QString, TFileState> Whole = FilesBelow(Reference);
  ASSERT_EQ(Whole.size(), 72);

  for (const bool Existing : {false, true}) {
    SCOPED_TRACE(Existing ? "over an existing tree" : "into a new folder");
    QDir(Target).removeRecursively();
    if (Existing)
      for (auto It = Whole.begin(); It != Whole.end(); ++It) {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(Target + u'/' + It.key()).path()));
        WriteFileBytes(Target + u'/' + It.key(), "old " + It.key().toUtf8());
      }
    Workers = 4;
    Ui = TScriptedRestoreUi();
    Ui.Confirms = {true, true};
    Control = std::make_unique<TRunControl>();
    int Reported = 0;
    Ui.OnCurrentFile = [&](const QString& Text) {
      if (!Text.isEmpty() && ++Reported == 10)
        Control->Stop();
    };
    const TRestoreResult R = OnDirectoryPage(rkWholeDirectory, Archive + u"/"_s);
    EXPECT_TRUE(R.Log.last().endsWith(u" - Terminated by user"_s)) << R.Log.last().toStdString();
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
        EXPECT_EQ(Data, "old " + It.key().toUtf8());
    }
    // Files of size 0 or of equal old data aside, the new files are the ones counted.
    EXPECT_LE(R.Restored, 10);
    EXPECT_GE(New, R.Restored);
    EXPECT_LT(New, 72);
    if (!Existing) {
      EXPECT_EQ(FilesBelow(Target).size(), R.Restored);
    }
    EXPECT_EQ(EntriesBelow(Target).filter(u".keldra"_s), QStringList());
  }
}

// A pause after ten files holds the run on several workers: nothing more is
// reported until it resumes; then every file ends whole and the log is the
// one-worker run's.
TEST_F(RestoreZipParallel, PauseThenResume)
{
  const TRestoreResult One = RunKind("folder inside an archive", 1);
  const QMap<QString, TFileState> Whole = FilesBelow(Target);
  QDir(Target).removeRecursively();

  Workers = 4;
  Ui = TScriptedRestoreUi();
  Ui.Confirms = {true, true};
  Control = std::make_unique<TRunControl>();
  std::mutex Mutex;
  std::condition_variable Changed;
  int Reported = 0;
  bool HeldStill = false;
  Ui.OnCurrentFile = [&](const QString& Text) {
    if (Text.isEmpty())
      return;
    const std::lock_guard Lock(Mutex);
    if (++Reported == 10)
      Control->SetPaused(true);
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
    Control->SetPaused(false);
  });
  const TRestoreResult R = OnDirectoryPage(rkWholeDirectory, Archive + u"/"_s);
  Resumer.join();
  EXPECT_TRUE(HeldStill);
  EXPECT_EQ(Timeless(R.Log), Timeless(One.Log));
  EXPECT_EQ(R.Restored, One.Restored);
  EXPECT_TRUE(FilesBelow(Target) == Whole);
}

// Enciphered entries among plain ones on several workers: the password is
// asked at the first enciphered entry, in order, once, and serves the rest;
// the log is the one-worker run's.
TEST_F(RestoreZipParallel, PasswordAskedInOrder)
{
  Archive = Root + u"/mixed.zip"_s;
  for (int I = 0; I < 20; ++I)
    Put(u"first/p%1.txt"_s.arg(I), QByteArray(100 + I * 50, char('a' + I)));
  ASSERT_TRUE(RunTool(u"/usr/bin/7z"_s, {u"a"_s, u"-tzip"_s, Archive, u"first"_s}, Files));
  ASSERT_TRUE(MakeAesTestArchive(Files, Archive, Password, T0));
  for (int I = 0; I < 20; ++I)
    Put(u"then/q%1.txt"_s.arg(I), QByteArray(200 + I * 30, char('A' + I)));
  ASSERT_TRUE(RunTool(u"/usr/bin/7z"_s, {u"a"_s, u"-tzip"_s, Archive, u"then"_s}, Files));

  std::vector<TRestoreResult> Results;
  std::vector<QStringList> Prompts;
  for (const int WorkerCount : {1, 4}) {
    QDir(Target).removeRecursively();
    Workers = WorkerCount;
    Ui = TScriptedRestoreUi();
    Ui.Confirms = {true, true};
    Ui.Passwords = {{paOk, u"wrong"_s}, {paOk, Password}};
    Control = std::make_unique<TRunControl>();
    Results.push_back(OnDirectoryPage(rkWholeDirectory, Archive + u"/"_s));
    Prompts.push_back(Ui.PasswordPrompts);
    EXPECT_EQ(FilesBelow(Target), FilesBelow(Files));
  }
  ASSERT_EQ(Prompts[0].size(), 2);
  EXPECT_EQ(Prompts[1], Prompts[0]);
  EXPECT_EQ(Timeless(Results[1].Log), Timeless(Results[0].Log));
  EXPECT_EQ(Results[1].Restored, 43);
  EXPECT_EQ(Results[1].Errors, 0);
}
