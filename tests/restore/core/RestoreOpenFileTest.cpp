// Opening one backup file: the runner unpacks or deciphers it into a
// folder of the window's (its private temporary folder) and names the file
// written; a failure is shown and leaves nothing half written. The
// containers come from tests/fixtures/restore/make_backups.py.
#include "restore/core/RestoreFormRules.h"
#include "restore/core/RestoreRunner.h"

#include "tests/restore/core/ScriptedRestoreUi.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

class RestoreOpenFile : public testing::Test
{
protected:
  static void SetUpTestSuite()
  {
    FFixtures = std::make_unique<QTemporaryDir>();
    FMade = MakeBackupFixtures(FFixtures->path());
  }
  static void TearDownTestSuite() { FFixtures.reset(); }

  void SetUp() override { ASSERT_TRUE(FMade); }

  TRestoreResult Open(const QString& Folder, const QString& File)
  {
    TRestoreRequest Request;
    Request.Kind = rkOpenFile;
    Request.Source = FFixtures->filePath(Folder);
    Request.Files = {File};
    Request.Target = FTemp.path();
    // The rule of the window does not keep an earlier opening.
    Settings.Overwrite.Mode = omNever;
    TRestoreRunner Runner(Settings, Ui, Control);
    return Runner.Run(Request);
  }

  static inline std::unique_ptr<QTemporaryDir> FFixtures;
  static inline bool FMade = false;
  QTemporaryDir FTemp;
  TRestoreSettings Settings = TestSettings();
  TScriptedRestoreUi Ui;
  TRunControl Control;
};

TEST_F(RestoreOpenFile, UnpacksUnderTheStoredNameAndReplacesAnEarlierCopy)
{
  WriteFileBytes(FTemp.filePath(u"other.txt"_s), "opened before");
  const TRestoreResult R = Open(u"mixed"_s, u"a.txt.gz"_s);
  EXPECT_EQ(R.OpenFile, FTemp.filePath(u"other.txt"_s));
  EXPECT_EQ(ReadFileBytes(R.OpenFile), ReadFileBytes(FFixtures->filePath(u"expected/selected/other.txt"_s)));
  // An opening writes no log and shows no summary.
  EXPECT_TRUE(R.Log.isEmpty());
  EXPECT_TRUE(Ui.Summaries.empty());
  EXPECT_TRUE(Ui.Errors.isEmpty());
}

TEST_F(RestoreOpenFile, EncipheredAsksItsPasswordCancelOpensNothing)
{
  const TRestoreResult R = Open(u"mixed"_s, u"c.doc.enc"_s);
  EXPECT_EQ(Ui.PasswordPrompts.size(), 1);
  EXPECT_FALSE(Ui.PasswordSkips[0]);
  EXPECT_TRUE(R.OpenFile.isEmpty());
  EXPECT_TRUE(Ui.Errors.isEmpty());
  EXPECT_TRUE(Entries(FTemp.path()).isEmpty());
}

TEST_F(RestoreOpenFile, AFailureIsShownAndLeavesNoFile)
{
  const TRestoreResult R = Open(u"corrupt"_s, u"data.txt.gz"_s);
  EXPECT_TRUE(R.OpenFile.isEmpty());
  ASSERT_EQ(Ui.Errors.size(), 1);
  EXPECT_TRUE(Entries(FTemp.path()).isEmpty());

  Ui = TScriptedRestoreUi();
  Open(u"mixed"_s, u"gone.txt"_s);
  ASSERT_EQ(Ui.Errors.size(), 1);
  EXPECT_TRUE(Ui.Errors[0].contains(u"not found"_s, Qt::CaseInsensitive)) << Ui.Errors[0].toStdString();
}

// An archive opens as its one entry even with "zip files" unticked; an
// archive of several entries is told by its count and opens nothing.
TEST_F(RestoreOpenFile, ArchivesOpenTheirOneEntryOrTellTheirCount)
{
  Settings.Unpack.Zip = false;
  TRestoreResult R = Open(u"mixed"_s, u"e.txt.zip"_s);
  EXPECT_EQ(R.OpenFile, FTemp.filePath(u"e.txt"_s));
  EXPECT_EQ(ReadFileBytes(R.OpenFile), ReadFileBytes(FFixtures->filePath(u"expected/mixed/e.txt"_s)));
  EXPECT_TRUE(Ui.Summaries.empty());

  R = Open(u"mixed"_s, u"x.zip"_s);
  EXPECT_TRUE(R.OpenFile.isEmpty());
  ASSERT_EQ(Ui.Summaries.size(), 1u);
  EXPECT_EQ(Ui.Summaries[0].Text, FFixtures->filePath(u"mixed/x.zip"_s) + u": 2 files"_s);
  EXPECT_EQ(Entries(FTemp.path()), QStringList{u"e.txt"_s});
  EXPECT_TRUE(Ui.Errors.isEmpty());
}

// A file of a folder inside an archive (here its top folder) is its entry,
// extracted beneath the folder given; an entry the archive lacks is shown as
// not found and writes nothing.
TEST_F(RestoreOpenFile, AFileInsideAnArchiveOpensItsEntry)
{
  TRestoreResult R = Open(u"mixed/x.zip"_s, u"two.txt"_s);
  EXPECT_EQ(R.OpenFile, FTemp.filePath(u"two.txt"_s));
  EXPECT_TRUE(QFileInfo(R.OpenFile).isFile());
  EXPECT_TRUE(Ui.Errors.isEmpty());

  R = Open(u"mixed/x.zip"_s, u"gone.txt"_s);
  EXPECT_TRUE(R.OpenFile.isEmpty());
  ASSERT_EQ(Ui.Errors.size(), 1);
  EXPECT_TRUE(Ui.Errors[0].contains(u"not found"_s, Qt::CaseInsensitive)) << Ui.Errors[0].toStdString();
  EXPECT_EQ(Entries(FTemp.path()), QStringList{u"two.txt"_s});
}

// A runner that opened a file runs the next restore by its own rules: the
// opening's "always" belonged to that run, so "Never" keeps the user's file.
TEST_F(RestoreOpenFile, AnOpeningLeavesTheRunnersRulesAsTheyWere)
{
  Settings.Overwrite.Mode = omNever;
  Settings.Unpack.Zip = false;
  TRestoreRunner Runner(Settings, Ui, Control);
  TRestoreRequest Opening;
  Opening.Kind = rkOpenFile;
  Opening.Source = FFixtures->filePath(u"mixed"_s);
  Opening.Files = {u"e.txt.zip"_s};
  Opening.Target = FTemp.path();
  ASSERT_EQ(Runner.Run(Opening).OpenFile, FTemp.filePath(u"e.txt"_s));

  QTemporaryDir Target;
  WriteFileBytes(Target.filePath(u"d.bin"_s), "the user's newer file");
  TRestoreRequest Restore = Opening;
  Restore.Kind = rkSelectedFiles;
  Restore.Files = {u"d.bin"_s, u"e.txt.zip"_s};
  Restore.Target = Target.path();
  Ui.Confirms = {true, true};
  const TRestoreResult R = Runner.Run(Restore);
  EXPECT_EQ(ReadFileBytes(Target.filePath(u"d.bin"_s)), "the user's newer file");
  EXPECT_EQ(R.Log.filter(u"An existing file was not overwritten"_s).size(), 1);
  // "zip files" is still unticked: the archive is restored as it is.
  EXPECT_TRUE(QFileInfo(Target.filePath(u"e.txt.zip"_s)).isFile());
  EXPECT_FALSE(QFileInfo::exists(Target.filePath(u"e.txt"_s)));
}

// What each source kind shows: a folder inside an archive has nothing to
// unpack; "zip files" ticked lists archives as files to be picked.
TEST(SourceKindView, Table)
{
  const struct
  {
    TRestoreMode Mode;
    bool InZip, ZipUnpack;
    int Page;
    bool FileButtons, Unpack;
    std::optional<bool> CreationTime;
    bool ZipInTree;
  } Cases[] = {
      {rmSelectedFiles, false, false, 0, true, true, true, true},
      {rmSelectedFiles, false, true, 0, true, true, true, false},
      {rmSelectedFiles, true, false, 0, true, false, false, true},
      {rmWholeDirectory, false, true, 1, false, true, true, true},
      {rmWholeDirectory, true, false, 1, false, false, false, true},
      {rmSchedule, false, true, 2, false, true, std::nullopt, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Mode << C.InZip << C.ZipUnpack);
    const TSourceKindView View = SourceKindView(C.Mode, C.InZip, C.ZipUnpack);
    EXPECT_EQ(View.Page, C.Page);
    EXPECT_EQ(View.FileButtons, C.FileButtons);
    EXPECT_EQ(View.UnpackPanel, C.Unpack);
    EXPECT_EQ(View.CreationTime, C.CreationTime);
    EXPECT_EQ(View.ZipInTree, C.ZipInTree);
  }
}

// The boxes of a whole folder or a schedule follow what the tree below
// holds, up to the first folder (breadth first) that holds a container: a
// backup's top folder holds none of its own. A link is not followed, and
// the look gives up after its bound.
TEST(ContainersInTree, Table)
{
  const struct
  {
    const char* Name;
    QStringList Files; // beneath the top folder; "link" points outside
    int MaxEntries;
    bool Gz, Enc;
  } Cases[] = {
      {"two levels down", {u"a/b/x.txt.gz"_s, u"a/plain.txt"_s}, 20000, true, false},
      {"the nearest folder decides", {u"a/x.enc"_s, u"b/c/y.gz"_s}, 20000, false, true},
      {"its own files first", {u"x.gze"_s, u"a/y.enc"_s}, 20000, true, false},
      {"both in one folder", {u"a/x.GZ"_s, u"a/y.enc"_s, u"b/z.txt"_s}, 20000, true, true},
      {"plain backup", {u"a/x.txt"_s, u"b/c/y.doc"_s}, 20000, false, false},
      {"not through a link", {u"link"_s}, 20000, false, false},
      {"beyond the bound", {u"a/1"_s, u"a/2"_s, u"a/3"_s, u"a/4"_s, u"a/b/x.gz"_s}, 5, false, false},
  };
  for (const auto& C : Cases) {
    SCOPED_TRACE(C.Name);
    QTemporaryDir Dir;
    const QString Top = Dir.filePath(u"top"_s);
    ASSERT_TRUE(QDir().mkpath(Top));
    for (const QString& File : C.Files) {
      if (File == u"link") {
        ASSERT_TRUE(QDir().mkpath(Dir.filePath(u"outside"_s)));
        WriteFileBytes(Dir.filePath(u"outside/x.gz"_s), "x");
        MakeLink(Dir.filePath(u"outside"_s), Top + u"/link"_s);
        continue;
      }
      ASSERT_TRUE(QDir().mkpath(QFileInfo(Top + u'/' + File).path()));
      WriteFileBytes(Top + u'/' + File, "x");
    }
    const TFolderContainers Holds = ContainersInTree(Top, C.MaxEntries);
    EXPECT_EQ(Holds.Gz, C.Gz);
    EXPECT_EQ(Holds.Enc, C.Enc);
  }
}

} // namespace
