// Whole restores of the backup folders that tests/fixtures/restore/
// make_backups.py writes byte by byte (the recipe is in its header), compared
// file by file, bytes and times, with the trees it writes under expected/.
// The large file of the Stop scenario and the pipe and link of the last one
// are made here.
#include "restore/core/RestoreCommandLine.h"
#include "restore/core/RestoreRunner.h"

#include "common/TempFile.h"
#include "tests/restore/core/ScriptedRestoreUi.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <zlib.h>

using namespace Qt::StringLiterals;

namespace {

const QString Password = u"Fixture pass"_s;

class RestoreScenario : public testing::Test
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
    Target = FDir.filePath(u"restored"_s);
  }

  static QString Fixture(const QString& Relative) { return FFixtures->path() + u'/' + Relative; }

  TRestoreResult Run(const TRestoreRequest& Request)
  {
    TRestoreRunner Runner(Settings, Ui, Control);
    return Runner.Run(Request);
  }

  TRestoreRequest Request(TRestoreKind Kind, const QString& Source)
  {
    TRestoreRequest R;
    R.Kind = Kind;
    R.Source = Source;
    R.Target = Target;
    return R;
  }

  static inline std::unique_ptr<QTemporaryDir> FFixtures;
  static inline bool FMade = false;
  QTemporaryDir FDir;
  QString Target;
  TRestoreSettings Settings = TestSettings();
  TScriptedRestoreUi Ui;
  TRunControl Control;
};

// (1) Every kind of container in one folder, one password for all.
TEST_F(RestoreScenario, WholeFolderOfMixedContainers)
{
  Ui.Confirms = {true};
  Ui.Passwords = {{paOk, Password}};
  const TRestoreResult R = Run(Request(rkWholeDirectory, Fixture(u"mixed"_s)));
  EXPECT_EQ(FilesBelow(Target), FilesBelow(Fixture(u"expected/mixed"_s)));
  EXPECT_EQ(EntriesBelow(Target), EntriesBelow(Fixture(u"expected/mixed"_s)));
  EXPECT_EQ(Ui.PasswordPrompts.size(), 1);
  ASSERT_EQ(Ui.Summaries.size(), 1u);
  EXPECT_EQ(Ui.Summaries[0].Text, u"6 of 6 files restored"_s);
  EXPECT_EQ(R.Log.last(), u"6 of 6 files restored (No errors)"_s);
}

// (2) Files named on the command line: a gzip member under the name stored
// in it, an enciphered file without its extension.
TEST_F(RestoreScenario, SelectedFilesFromTheCommandLine)
{
  const TRestoreCommandLine Line =
      ParseRestoreCommandLine({Fixture(u"mixed/a.txt.gz"_s), u"c.doc.enc"_s}, u"/"_s);
  ApplyRestoreCommandLine(Line, Settings);
  ASSERT_EQ(Settings.Mode, rmSelectedFiles);
  TRestoreRequest R = Request(rkSelectedFiles, Settings.Source);
  R.Files = Line.FileList;
  Ui.Confirms = {true};
  Ui.Passwords = {{paOk, Password}};
  const TRestoreResult Result = Run(R);
  EXPECT_EQ(FilesBelow(Target), FilesBelow(Fixture(u"expected/selected"_s)));
  EXPECT_EQ(Result.Log.last(), u"2 of 2 files restored (No errors)"_s);
}

// (3) The version of the chosen day, from the chosen drive only.
TEST_F(RestoreScenario, ScheduleTreeOfDatedFolders)
{
  Settings.SubDirMask = u"2024-*"_s;
  Settings.DriveId = u"DrvE"_s;
  for (const auto& [Day, Expected] : {std::pair{QDate(2024, 6, 2), u"expected/sched-0602"_s},
                                      std::pair{QDate(2024, 6, 3), u"expected/sched-0603"_s}}) {
    SCOPED_TRACE(Expected.toStdString());
    QDir(Target).removeRecursively();
    Settings.RestoreDate = Day;
    Ui = TScriptedRestoreUi();
    Ui.Confirms = {true, true};
    const TRestoreResult R = Run(Request(rkSchedule, Fixture(u"sched"_s)));
    EXPECT_EQ(FilesBelow(Target), FilesBelow(Fixture(Expected)));
    const int Count = int(FilesBelow(Fixture(Expected)).size());
    ASSERT_EQ(Ui.ConfirmTexts.size(), 2);
    EXPECT_EQ(Ui.ConfirmTexts[1], u"Restore files\r\n%1 files found - start restore?"_s.arg(Count));
    EXPECT_EQ(R.Log.last(), u"%1 of %1 files restored (No errors)"_s.arg(Count));
    ASSERT_EQ(Ui.Summaries.size(), 1u);
    EXPECT_TRUE(Ui.Summaries[0].Text.startsWith(u"%1 of %1 files restored ("_s.arg(Count)));
  }

  // The preview lists the same files by folder.
  Ui = TScriptedRestoreUi();
  TRestoreRequest Preview = Request(rkSchedule, Fixture(u"sched"_s));
  Preview.Preview = true;
  Run(Preview);
  ASSERT_EQ(Ui.Previews.size(), 1u);
  QStringList Texts;
  for (const TPreviewLine& Line : Ui.Previews[0].Lines)
    Texts << (Line.IsFolder ? u'*' + Line.Text : Line.Text);
  EXPECT_EQ(Texts, (QStringList{u"*"_s, u"top.txt"_s, u"*docs"_s, u"r.txt"_s, u"*"_s, u"late.txt"_s,
                                u"notes.txt.gz"_s}));
  EXPECT_TRUE(Ui.Previews[0].Hint.startsWith(u"4 files totaling "_s));
}

// (4) A corrupt container leaves the file it would replace as it was.
TEST_F(RestoreScenario, CorruptGzipOverAnExistingFile)
{
  ASSERT_TRUE(QDir().mkpath(Target));
  const QString Dest = Target + u"/data.txt"_s;
  WriteFileBytes(Dest, "the only good copy");
  SetMTime(Dest, 1600000000);
  TRestoreRequest R = Request(rkSelectedFiles, Fixture(u"corrupt"_s));
  R.Files = {u"data.txt.gz"_s};
  const TRestoreResult Result = Run(R);
  EXPECT_EQ(Result.Errors, 1);
  EXPECT_EQ(ReadFileBytes(Dest), QByteArray("the only good copy"));
  EXPECT_EQ(MTimeOf(Dest), 1600000000);
  EXPECT_EQ(Entries(Target), QStringList{u"data.txt"_s});
}

// A gzip file of Size zero bytes, made quickly: run-length deflate. Its
// header holds the size subfield of a backup's own copy.
void WriteZeroGzip(const QString& Path, std::int64_t Size)
{
  QFile Out(Path);
  ASSERT_TRUE(Out.open(QIODevice::WriteOnly));
  z_stream Z = {};
  ASSERT_EQ(deflateInit2(&Z, 1, Z_DEFLATED, 31, 9, Z_RLE), Z_OK);
  QByteArray Extra = QByteArray::fromHex("01001000") + QByteArray(16, '\0');
  gz_header Header = {};
  Header.extra = reinterpret_cast<Bytef*>(Extra.data());
  Header.extra_len = uInt(Extra.size());
  ASSERT_EQ(deflateSetHeader(&Z, &Header), Z_OK);
  const QByteArray Zeros(8 << 20, '\0');
  QByteArray Buffer(1 << 20, '\0');
  for (std::int64_t Left = Size; Left >= 0;) {
    const std::int64_t Piece = std::min<std::int64_t>(Left, Zeros.size());
    Z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Zeros.constData()));
    Z.avail_in = uInt(Piece);
    Left -= Piece;
    const int Flush = Left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int Result;
    do {
      Z.next_out = reinterpret_cast<Bytef*>(Buffer.data());
      Z.avail_out = uInt(Buffer.size());
      Result = deflate(&Z, Flush);
      Out.write(Buffer.constData(), Buffer.size() - Z.avail_out);
    } while (Z.avail_out == 0 || (Flush == Z_FINISH && Result != Z_STREAM_END));
    if (Flush == Z_FINISH)
      break;
  }
  deflateEnd(&Z);
}

// (5) Stop in the middle of a large file: no part of it is left behind,
// whether a worker of the run's pool writes it or the run's own thread.
TEST_F(RestoreScenario, StopDuringALargeFile)
{
  const QString Source = FDir.filePath(u"large"_s);
  ASSERT_TRUE(QDir().mkpath(Source));
  WriteZeroGzip(Source + u"/big.bin.gz"_s, std::int64_t(1) << 30);
  for (const TRestoreKind Kind : {rkWholeDirectory, rkSelectedFiles}) {
    SCOPED_TRACE(Kind == rkWholeDirectory ? "whole directory" : "selected file");
    QDir(Target).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(Target));
    TRunControl Stopping;
    std::atomic<bool> Done = false;
    std::thread Stopper([&] {
      while (!Done && Stopping.Progress() < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      Stopping.Stop();
    });
    Ui = TScriptedRestoreUi();
    Ui.Confirms = {true};
    TRestoreRequest Asked = Request(Kind, Source);
    Asked.Files = {u"big.bin.gz"_s};
    const auto Start = std::chrono::steady_clock::now();
    TRestoreRunner Runner(Settings, Ui, Stopping);
    const TRestoreResult R = Runner.Run(Asked);
    Done = true;
    Stopper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(60));

    EXPECT_TRUE(Entries(Target).isEmpty()) << Entries(Target).join(u' ').toStdString();
    EXPECT_EQ(R.Errors, 1);
    EXPECT_EQ(R.Restored, 0);
    EXPECT_EQ(R.Log.filter(u"  *** "_s).filter(u"Terminated by user"_s).size(), 1);
    EXPECT_EQ(R.Log.last(), u"0 of 1 files restored (1 error) - Terminated by user"_s);
    ASSERT_EQ(Ui.Summaries.size(), 1u);
    EXPECT_EQ(Ui.Summaries[0].Text, u"No files copied - 1 error - Terminated by user"_s);
  }
}

// (6) A named pipe and a link are neither opened nor followed.
TEST_F(RestoreScenario, PipeAndLinkInABackupFolder)
{
  const QString Source = FDir.filePath(u"special"_s);
  const QString Outside = FDir.filePath(u"outside.txt"_s);
  ASSERT_TRUE(QDir().mkpath(Source));
  WriteFileBytes(Outside, "outside");
  ASSERT_EQ(mkfifo(N(Source + u"/pipe.txt.gz"_s).constData(), 0600), 0);
  MakeLink(Outside, Source + u"/link.txt"_s);
  WriteFileBytes(Source + u"/plain.txt"_s, "plain");

  Ui.Confirms = {true};
  const auto Start = std::chrono::steady_clock::now();
  const TRestoreResult R = Run(Request(rkWholeDirectory, Source));
  EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(30));
  EXPECT_EQ(R.Errors, 2);
  EXPECT_EQ(R.Restored, 1);
  EXPECT_EQ(R.Log.filter(u"The source is not a regular file"_s).size(), 2);
  EXPECT_EQ(EntriesBelow(Target), QStringList{u"plain.txt"_s});
  EXPECT_EQ(R.Log.last(), u"1 of 3 files restored (2 errors)"_s);
}

// The modification times of the folders beneath Folder, by relative name.
QMap<QString, std::int64_t> FolderTimesBelow(const QString& Folder)
{
  QMap<QString, std::int64_t> Times;
  QDirIterator It(Folder, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
  while (It.hasNext()) {
    const QString Path = It.next();
    Times[QDir(Folder).relativeFilePath(Path)] = MTimeOf(Path);
  }
  return Times;
}

// (7) Restoring over the tree an earlier restore made, every file with other
// data and an older time (the files replaced in batches): the files, the
// folder times, the counts, the summary and the log are those of the fresh
// restore, and no temporary file is left. A file that cannot take its place
// when the batch goes in place is counted as failed under its own name, and
// the others go in; a stop leaves every file either old or whole and new.
TEST_F(RestoreScenario, OverAnExistingTree)
{
  // A temporary file left behind would show.
  struct TNamedOnly
  {
    TNamedOnly() { TTempFile::SetNamedOnly(true); }
    ~TNamedOnly() { TTempFile::SetNamedOnly(false); }
  } NamedOnly;
  const struct
  {
    const char* Name;
    TRestoreKind Kind;
    const char* Source;
    QStringList Files;
    QString First;   // a file restored before the file shown as Trigger
    QString Trigger; // how the current file shows while the last file is restored
    QString StopAt;  // ... while the second file is restored
  } Cases[] = {
      {"whole directory", rkWholeDirectory, "mixed", {}, u"a.txt"_s, u"/sub/b.txt"_s, u"/c.doc"_s},
      {"selected files",
       rkSelectedFiles,
       "mixed",
       {u"a.txt.gz"_s, u"sub/b.txt.gze"_s, u"d.bin"_s},
       u"other.txt"_s,
       u"/d.bin"_s,
       u"/sub/b.txt.gze"_s},
      {"schedule", rkSchedule, "sched", {}, u"docs/r.txt"_s, u"notes.txt.gz"_s, u"docs/r.txt"_s},
  };
  const QByteArray OldData = "old data, longer than any new one";
  constexpr std::int64_t OldTime = 1500000000;
  const auto MakeOld = [&] {
    for (const QString& File : FilesBelow(Target).keys()) {
      WriteFileBytes(Target + u'/' + File, OldData);
      SetMTime(Target + u'/' + File, OldTime);
    }
  };
  // A whole directory's folders take the backup's times.
  SetMTime(Fixture(u"mixed/sub"_s), 1600000000);
  const QMap<QString, std::int64_t> FolderTimes{{u"sub"_s, 1600000000}};
  Settings.SubDirMask = u"2024-*"_s;
  Settings.DriveId = u"DrvE"_s;
  Settings.RestoreDate = QDate(2024, 6, 3);
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const auto RunCase = [&](TRunControl& With, std::function<void(const QString&)> OnCurrentFile = {}) {
      Ui = TScriptedRestoreUi();
      Ui.OnCurrentFile = std::move(OnCurrentFile);
      Ui.Confirms = {true, true};
      Ui.Passwords = {{paOk, Password}};
      TRestoreRequest R = Request(Case.Kind, Fixture(QString::fromUtf8(Case.Source)));
      R.Files = Case.Files;
      TRestoreRunner Runner(Settings, Ui, With);
      return Runner.Run(R);
    };
    QDir(Target).removeRecursively();
    const TRestoreResult Fresh = RunCase(Control);
    ASSERT_EQ(Fresh.Errors, 0);
    ASSERT_EQ(Ui.Summaries.size(), 1u);
    const QString FreshSummary = Ui.Summaries[0].Text;
    const auto FreshFiles = FilesBelow(Target);
    const auto FreshFolders = FolderTimesBelow(Target);
    const QStringList FreshEntries = EntriesBelow(Target);
    ASSERT_GE(FreshFiles.size(), 3);
    ASSERT_TRUE(FreshFiles.contains(Case.First));

    // Over the tree.
    MakeOld();
    const TRestoreResult Over = RunCase(Control);
    EXPECT_EQ(FilesBelow(Target), FreshFiles);
    if (Case.Kind == rkWholeDirectory) {
      EXPECT_EQ(FreshFolders, FolderTimes);
      EXPECT_EQ(FolderTimesBelow(Target), FolderTimes);
    }
    EXPECT_EQ(EntriesBelow(Target), FreshEntries);
    EXPECT_EQ(Over.Restored, Fresh.Restored);
    EXPECT_EQ(Over.Total, Fresh.Total);
    EXPECT_EQ(Over.Errors, 0);
    ASSERT_EQ(Ui.Summaries.size(), 1u);
    EXPECT_EQ(Ui.Summaries[0].Text, FreshSummary);
    EXPECT_EQ(Over.Log.mid(2), Fresh.Log.mid(2)); // after the header with the time

    // First is replaced in turn by a folder before its batch goes in place:
    // its rename fails, the folder stays, and the run counts it as failed.
    MakeOld();
    const QString First = Target + u'/' + Case.First;
    const TRestoreResult Failed = RunCase(Control, [&](const QString& Text) {
      if (Text.endsWith(Case.Trigger) && !QFileInfo(First).isDir()) {
        EXPECT_TRUE(QFile::remove(First));
        EXPECT_TRUE(QDir().mkpath(First + u"/kept"_s));
      }
    });
    EXPECT_TRUE(QFileInfo(First + u"/kept"_s).isDir());
    EXPECT_EQ(Failed.Errors, 1);
    EXPECT_EQ(Failed.Restored, Fresh.Restored - 1);
    EXPECT_EQ(Failed.ErrorList.filter(u"Error restoring file: "_s + First).size(), 1);
    EXPECT_EQ(Failed.Log.last(),
              u"%1 of %2 files restored (1 error)"_s.arg(Fresh.Restored - 1).arg(Fresh.Total));
    auto Others = FreshFiles;
    Others.remove(Case.First);
    EXPECT_EQ(FilesBelow(Target), Others);
    EXPECT_EQ(EntriesBelow(Target).filter(u".keldra-"_s), QStringList());
    QDir(First).removeRecursively();

    // Stopped while the second file is restored: that one and the one
    // before are new, the rest old; none is partial.
    WriteFileBytes(First, "");
    MakeOld();
    TRunControl Stopping;
    const TRestoreResult Stopped = RunCase(Stopping, [&](const QString& Text) {
      if (Text.endsWith(Case.StopAt))
        Stopping.Stop();
    });
    int New = 0;
    for (const auto& [File, State] : FilesBelow(Target).asKeyValueRange()) {
      SCOPED_TRACE(File.toStdString());
      if (State == FreshFiles.value(File))
        ++New;
      else
        EXPECT_EQ(State, (TFileState{OldData, OldTime}));
    }
    EXPECT_EQ(New, 2);
    EXPECT_EQ(Stopped.Restored, 2);
    EXPECT_EQ(EntriesBelow(Target), FreshEntries);
  }
}

} // namespace
