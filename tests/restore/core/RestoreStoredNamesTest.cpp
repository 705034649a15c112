// Restores onto a destination that folds case and refuses names, as FAT does
// (the test file system testfs.py with --fat, skipped where FUSE cannot
// mount): names that differ only in case and names the destination refuses
// are each stored under a name of their own, the same one at every run, and
// the log says where.
#include "restore/core/RestoreRunner.h"

#include "common/TextEncoding.h"
#include "tests/restore/core/RacingWriter.h"
#include "tests/restore/core/ScriptedRestoreUi.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

constexpr std::uint32_t SourceTime = 1700000000;

// Every file below Folder by its relative path, with its bytes.
QMap<QString, QByteArray> LandedBytes(const QString& Folder)
{
  QMap<QString, QByteArray> Files;
  const QMap<QString, TFileState> Found = FilesBelow(Folder);
  for (auto It = Found.cbegin(); It != Found.cend(); ++It)
    Files.insert(It.key(), It.value().Data);
  return Files;
}

// Writes Data at Folder/Name, as a backup's .gz where Name ends so.
void WriteBackupFile(const QString& Folder, const QString& Name, const QByteArray& Data)
{
  const QString Path = Folder + u'/' + Name;
  ASSERT_TRUE(QDir().mkpath(QFileInfo(Path).path()));
  const bool Gz = Name.endsWith(u".gz"_s);
  WriteFileBytes(Path,
                 Gz ? GzipBytes(Data, EncodeFileName(QFileInfo(Name).completeBaseName()), SourceTime) : Data);
  SetMTime(Path, SourceTime);
}

class RestoreStoredNames : public testing::Test
{
protected:
  void SetUp() override
  {
    EnsureApp();
    Mount = std::make_unique<TFuseMount>(TFuseMount::TestFs({u"--fat"_s}));
    if (!Mount->Problem().isEmpty())
      GTEST_SKIP() << Mount->Problem().toStdString();
  }
  void TearDown() override { RemoveTree(Dir.path() + u"/src"_s); }

  QString Source() const { return Dir.path() + u"/src"_s; }
  QString Target() const { return Mount->Path() + u"/target"_s; }
  QString Stored() const { return Mount->Below() + u"/target"_s; }

  TRestoreResult Run(TRestoreRequest Request, int Workers, TOverwriteMode Mode = omAlways)
  {
    Ui = TScriptedRestoreUi();
    Ui.Confirms = {true, true, true};
    TRunControl Control;
    TRestoreSettings Settings = TestSettings();
    Settings.Overwrite.Mode = Mode;
    TRestoreRunner Runner(Settings, Ui, Control);
    Runner.SetFileWorkers(Workers);
    Request.Target = Target();
    return Runner.Run(Request);
  }

  // The log lines that say where a file is stored.
  QStringList StoredLines() const { return Ui.LogLines.filter(u" (stored as "_s); }

  // The zip page's restore of every entry of Archive, after its load.
  TRestoreResult RunZipPage(const QString& Archive, int Workers, TOverwriteMode Mode)
  {
    auto Zip = std::make_shared<TZipSource>();
    TRestoreRequest Request;
    Request.Kind = rkZipLoad;
    Request.Source = Archive;
    Request.Zip = Zip;
    EXPECT_TRUE(Run(Request, Workers).Started);
    Request.Kind = rkZipRestore;
    Request.ZipItems = ZipSelectionSnapshot(Zip->List);
    return Run(Request, Workers, Mode);
  }

  // An archive Name in the test's folder holding Files (name, bytes).
  QString MakeZip(const QString& Name, const QMap<QString, QByteArray>& Files)
  {
    const QString Archive = Dir.path() + u'/' + Name;
    const QString Script = uR"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name, data in zip(sys.argv[2::2], sys.argv[3::2]):
        z.writestr(name, data)
)"_s;
    QStringList Arguments{u"-c"_s, Script, Archive};
    for (auto It = Files.cbegin(); It != Files.cend(); ++It)
      Arguments << It.key() << QString::fromUtf8(It.value());
    EXPECT_TRUE(RunTool(u"/usr/bin/python3"_s, Arguments, Dir.path()));
    return Archive;
  }

  QTemporaryDir Dir;
  std::unique_ptr<TFuseMount> Mount;
  TScriptedRestoreUi Ui;
};

// A backup folder whose names land on one file on FAT (by case, a plain
// file beside a packed one, two folders) or hold what FAT refuses.
const QMap<QString, QByteArray> Backup = {
    {u"u0.txt"_s, "plain u0"},
    {u"U0.TXT.gz"_s, "packed U0"},
    {u"a:b.txt.gz"_s, "colon"},
    {u"q?.txt"_s, "question"},
    {u"x<y>.txt"_s, "angles"},
    {u"dot."_s, "trailing dot"},
    {u"blank "_s, "trailing blank"},
    {DecodeFileName("n\xFF.txt"), "no utf-8"},
    {u"Dir/f.txt"_s, "upper folder"},
    {u"dir/f.txt"_s, "lower folder"},
    {u"ok.txt"_s, "ok"},
};

// Where each lands: the first by the order of their bytes keeps its name.
const QMap<QString, QByteArray> Landed = {
    {u"u0 (2).txt"_s, "plain u0"},
    {u"U0.TXT"_s, "packed U0"},
    {u"a_b.txt"_s, "colon"},
    {u"q_.txt"_s, "question"},
    {u"x_y_.txt"_s, "angles"},
    {u"dot_"_s, "trailing dot"},
    {u"blank_"_s, "trailing blank"},
    {u"n_.txt"_s, "no utf-8"},
    {u"Dir/f.txt"_s, "upper folder"},
    {u"dir (2)/f.txt"_s, "lower folder"},
    {u"ok.txt"_s, "ok"},
};

} // namespace

// A whole-folder restore, on one worker and on eight, into a new folder and
// again over what it wrote: every file is restored and lies on the disk
// under a name of its own, the same both times.
TEST_F(RestoreStoredNames, AWholeFolderKeepsEveryFile)
{
  for (auto It = Backup.cbegin(); It != Backup.cend(); ++It)
    WriteBackupFile(Source(), It.key(), It.value());
  for (const int Workers : {1, 8}) {
    for (const char* Pass : {"into a new folder", "over the files it wrote"}) {
      SCOPED_TRACE(std::to_string(Workers) + " workers, " + Pass);
      TRestoreRequest Request;
      Request.Kind = rkWholeDirectory;
      Request.Source = Source();
      const TRestoreResult R = Run(Request, Workers);
      EXPECT_EQ(R.Errors, 0) << R.ErrorList.join(u'\n').toStdString();
      EXPECT_EQ(R.Total, int(Backup.size()));
      EXPECT_EQ(R.Restored, int(Backup.size()));
      EXPECT_EQ(LandedBytes(Stored()), Landed);
      // Each file stored elsewhere than its name says is told where.
      const QStringList Lines = StoredLines();
      EXPECT_EQ(Lines.size(), 8) << Lines.join(u'\n').toStdString();
      EXPECT_TRUE(Lines.filter(u"a:b.txt.gz"_s).filter(u"(stored as "_s + Target() + u"/a_b.txt)"_s).size() ==
                  1)
          << Lines.join(u'\n').toStdString();
      EXPECT_TRUE(Lines.filter(u"dir/f.txt"_s).filter(Target() + u"/dir (2)/f.txt)"_s).size() == 1)
          << Lines.join(u'\n').toStdString();
    }
    QDir(Target()).removeRecursively(); // through the mount, which knows it gone
  }
}

// Selected files take the names a whole-folder restore gives them: judged
// among every file of their folder, not only those selected.
TEST_F(RestoreStoredNames, SelectedFilesTakeTheirFoldersNames)
{
  for (auto It = Backup.cbegin(); It != Backup.cend(); ++It)
    WriteBackupFile(Source(), It.key(), It.value());
  for (const QStringList& Files :
       {QStringList{u"u0.txt"_s, u"U0.TXT.gz"_s, u"a:b.txt.gz"_s}, QStringList{u"u0.txt"_s}}) {
    SCOPED_TRACE(Files.join(u", "_s).toStdString());
    TRestoreRequest Request;
    Request.Kind = rkSelectedFiles;
    Request.Source = Source();
    Request.Files = Files;
    const TRestoreResult R = Run(Request, 1);
    EXPECT_EQ(R.Errors, 0) << R.ErrorList.join(u'\n').toStdString();
    EXPECT_EQ(R.Restored, int(Files.size()));
    const QMap<QString, QByteArray> Expected = {
        {u"u0 (2).txt"_s, "plain u0"}, {u"U0.TXT"_s, "packed U0"}, {u"a_b.txt"_s, "colon"}};
    EXPECT_EQ(LandedBytes(Stored()), Expected);
    EXPECT_EQ(StoredLines().filter(u"u0.txt"_s).size(), 1) << Ui.LogLines.join(u'\n').toStdString();
  }
}

// Entries of a zip archive on the zip page: "Case.txt" and "case.txt", two
// names that FAT refuses and that land on one name once replaced, and
// entries in folders that differ only in case are each restored to a file
// of their own.
TEST_F(RestoreStoredNames, ZipEntriesKeepEveryFile)
{
  const QString Archive = Dir.path() + u"/names.zip"_s;
  const QString Script = uR"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    for name, data in (('Case.txt', 'upper'), ('case.txt', 'lower'), ('a|b.txt', 'bar'), ('a:b.txt', 'colon'),
                       ('Sub/y.txt', 'upper folder'), ('sub/x?.txt', 'lower folder')):
        z.writestr(name, data)
)"_s;
  ASSERT_TRUE(RunTool(u"/usr/bin/python3"_s, {u"-c"_s, Script, Archive}, Dir.path()));
  const QMap<QString, QByteArray> Expected = {
      {u"Case.txt"_s, "upper"},  {u"case (2).txt"_s, "lower"},     {u"a_b.txt"_s, "colon"},
      {u"a_b (2).txt"_s, "bar"}, {u"Sub/y.txt"_s, "upper folder"}, {u"sub (2)/x_.txt"_s, "lower folder"}};
  for (const int Workers : {1, 8}) {
    for (const char* Pass : {"into a new folder", "over the files it wrote"}) {
      SCOPED_TRACE(std::to_string(Workers) + " workers, " + Pass);
      const TRestoreResult R = RunZipPage(Archive, Workers, omAlways);
      EXPECT_EQ(R.Errors, 0) << R.ErrorList.join(u'\n').toStdString();
      EXPECT_EQ(R.Restored, 6);
      EXPECT_EQ(LandedBytes(Stored()), Expected);
      EXPECT_EQ(StoredLines().size(), 4) << Ui.LogLines.join(u'\n').toStdString();
    }
    QDir(Target()).removeRecursively(); // through the mount, which knows it gone
  }
}

// Four files whose names differ only in case and fill a name's 255 bytes,
// restored into a new folder with "Never" and then over what that wrote with
// "Always", on one worker and on eight, from a backup folder and on the zip
// page: each keeps its own bytes under a name of its own, and no temporary
// file stays.
TEST_F(RestoreStoredNames, LongNamesThatDifferOnlyInCaseKeepTheirOwnBytes)
{
  QMap<QString, QByteArray> Files;
  for (const char16_t Letter : {u'A', u'a', u'B', u'b'})
    Files.insert(QString(251, QChar(Letter)) + u".txt"_s, "the bytes of " + QByteArray(1, char(Letter)));
  for (auto It = Files.cbegin(); It != Files.cend(); ++It)
    WriteBackupFile(Source(), It.key(), It.value());
  const QString Archive = MakeZip(u"long.zip"_s, Files);
  QList<QByteArray> Expected = Files.values();
  std::sort(Expected.begin(), Expected.end());
  for (const bool ZipPage : {false, true}) {
    for (const int Workers : {1, 8}) {
      for (const TOverwriteMode Mode : {omNever, omAlways}) {
        SCOPED_TRACE(std::string(ZipPage ? "zip page, " : "whole folder, ") + std::to_string(Workers) +
                     " workers, " + (Mode == omNever ? "Never" : "Always"));
        TRestoreRequest Request;
        Request.Kind = rkWholeDirectory;
        Request.Source = Source();
        const TRestoreResult R = ZipPage ? RunZipPage(Archive, Workers, Mode) : Run(Request, Workers, Mode);
        EXPECT_EQ(R.Errors, 0) << R.ErrorList.join(u'\n').toStdString();
        EXPECT_EQ(R.Restored, 4) << Ui.LogLines.join(u'\n').toStdString();
        QList<QByteArray> Landed = LandedBytes(Stored()).values();
        std::sort(Landed.begin(), Landed.end());
        EXPECT_EQ(Landed, Expected);
        EXPECT_EQ(NamedTemporaries(Stored()), QStringList());
      }
      QDir(Target()).removeRecursively(); // through the mount, which knows it gone
    }
  }
}

// Another program makes files under the names a run writes, in the folders
// the run makes, while it runs, on a file system that cannot rename without
// replacing (a FUSE file system on the older library, as exfat-fuse): none
// of its files is replaced, with "Never" or "only if newer", and each name
// holds either the backup's file, counted as restored, or the other
// program's, logged as not overwritten. A whole folder on one worker and on
// eight, selected files, the zip page.
TEST_F(RestoreStoredNames, AFileThatAppearsDuringTheRunIsNeverReplaced)
{
  constexpr int Folders = 4, Files = 60;
  QStringList Names, TopNames;
  QMap<QString, QByteArray> Entries;
  for (int Folder = 0; Folder < Folders; ++Folder)
    for (int File = 0; File < Files; ++File) {
      const QString Name = u"d%1/f%2.txt"_s.arg(Folder).arg(File);
      WriteBackupFile(Source() + u"/tree"_s, Name, "backup");
      Names << Name;
      Entries.insert(Name, "backup");
      const QString Top = u"t%1-%2.txt"_s.arg(Folder).arg(File);
      WriteBackupFile(Source() + u"/flat"_s, Top, "backup");
      TopNames << Top;
    }
  const QString Archive = MakeZip(u"race.zip"_s, Entries);
  const struct
  {
    const char* Name;
    TRestoreKind Kind;
    int Workers;
    TOverwriteMode Mode;
  } Cases[] = {
      {"whole folder, 1 worker, Never", rkWholeDirectory, 1, omNever},
      {"whole folder, 8 workers, Never", rkWholeDirectory, 8, omNever},
      {"whole folder, 8 workers, only if newer", rkWholeDirectory, 8, omOlder},
      {"selected files, Never", rkSelectedFiles, 1, omNever},
      {"zip page, 1 worker, Never", rkZipRestore, 1, omNever},
      {"zip page, 8 workers, only if newer", rkZipRestore, 8, omOlder},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    QDir(Target()).removeRecursively(); // through the mount, which knows it gone
    QStringList Paths;
    for (const QString& Name : Case.Kind == rkSelectedFiles ? TopNames : Names)
      Paths << Target() + u'/' + Name;
    TRacingWriter Racer(Paths, "other program");
    TRestoreRequest Request;
    Request.Kind = Case.Kind;
    Request.Source = Source() + (Case.Kind == rkSelectedFiles ? u"/flat"_s : u"/tree"_s);
    if (Case.Kind == rkSelectedFiles)
      Request.Files = TopNames;
    const TRestoreResult R = Case.Kind == rkZipRestore ? RunZipPage(Archive, Case.Workers, Case.Mode)
                                                       : Run(Request, Case.Workers, Case.Mode);
    Racer.Stop();
    EXPECT_EQ(R.Errors, 0) << R.ErrorList.join(u'\n').toStdString();
    EXPECT_EQ(R.Restored, Racer.ExpectLanded("backup"));
    EXPECT_EQ(Ui.LogLines.filter(u"An existing file was not overwritten"_s).size(), Racer.Made().size());
    EXPECT_EQ(NamedTemporaries(Stored()), QStringList());
  }
}

// A control character in a name is one more character FAT refuses: a file of
// a backup folder and an entry of a zip archive named so are both stored
// under the name with it replaced, and the log says where.
TEST_F(RestoreStoredNames, AControlCharacterIsReplacedByEveryRestore)
{
  WriteBackupFile(Source(), u"ctl\x01.txt"_s, "in a folder");
  const QString Archive = Dir.path() + u"/ctl.zip"_s;
  const QString Script = uR"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('ctl\x01.txt', 'in an archive')
)"_s;
  ASSERT_TRUE(RunTool(u"/usr/bin/python3"_s, {u"-c"_s, Script, Archive}, Dir.path()));
  const struct
  {
    const char* Name;
    std::function<TRestoreResult()> Restore;
    QByteArray Data;
  } Cases[] = {
      {"whole folder",
       [&] {
         TRestoreRequest Request;
         Request.Kind = rkWholeDirectory;
         Request.Source = Source();
         return Run(Request, 1);
       },
       "in a folder"},
      {"zip page",
       [&] {
         auto Zip = std::make_shared<TZipSource>();
         TRestoreRequest Request;
         Request.Kind = rkZipLoad;
         Request.Source = Archive;
         Request.Zip = Zip;
         EXPECT_TRUE(Run(Request, 1).Started);
         Request.Kind = rkZipRestore;
         Request.ZipItems = ZipSelectionSnapshot(Zip->List);
         return Run(Request, 1);
       },
       "in an archive"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TRestoreResult R = Case.Restore();
    EXPECT_EQ(R.Errors, 0) << R.ErrorList.join(u'\n').toStdString();
    EXPECT_EQ(R.Restored, 1);
    EXPECT_EQ(LandedBytes(Stored()), (QMap<QString, QByteArray>{{u"ctl_.txt"_s, Case.Data}}));
    const QStringList Lines = StoredLines();
    EXPECT_EQ(Lines.size(), 1) << Ui.LogLines.join(u'\n').toStdString();
    EXPECT_TRUE(Lines.value(0).contains(u"ctl\\x01.txt"_s) &&
                Lines.value(0).endsWith(u"(stored as "_s + Target() + u"/ctl_.txt)"_s))
        << Lines.join(u'\n').toStdString();
    QDir(Target()).removeRecursively(); // through the mount, which knows it gone
  }
}
