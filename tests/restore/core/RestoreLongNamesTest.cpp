// Backups of files whose names left no room for the copy's suffix, or that
// a destination folding case or refusing characters took for another: the
// writer stored each under its name cut to fit 255 bytes with ".gz" or
// ".zip", numbered " (2)" where another had that name, or with what the
// destination refuses replaced, and kept the file's own name in the copy's
// header. Every restore gives the file its own name back, and takes a
// header's name only for such a copy of the suite's own.
#include "restore/core/RestoreRunner.h"

#include "engine/GZipThread.h"
#include "restore/core/ZipSource.h"
#include "tests/restore/core/ScriptedRestoreUi.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

constexpr std::uint32_t CopyTime = 1700000000;

// Names of 255 bytes, the most a name may have.
const QString LongName = QString(251, u'A') + u".txt"_s;
const QString LongerName = QString(250, u'A') + u"B.txt"_s;
const QString AccentsName = u"x"_s + QString(125, u'é') + u".txt"_s;

constexpr TCopyOptions OptionBit(TCopyOption Option)
{
  return TCopyOptions(1u << Option);
}

class RestoreLongNames : public testing::Test
{
protected:
  void SetUp() override
  {
    EnsureApp();
    ASSERT_TRUE(QDir().mkpath(Backup()));
    ASSERT_TRUE(QDir().mkpath(Plain()));
    // As the main program stores them.
    Copy(LongName, QString(248, u'A') + u".txt.gz"_s, "long\n");
    Copy(LongerName, QString(244, u'A') + u" (2).txt.gz"_s, "longer\n");
    Copy(AccentsName, u"x"_s + QString(123, u'é') + u".txt.zip"_s, "accents\n", true);
    Copy(u"short.txt"_s, u"short.txt.gz"_s, "short\n");
    // As the main program stores a.txt and A.txt on FAT, exFAT or NTFS: the
    // names such a destination takes as they are first, by their bytes.
    Copy(u"a.txt"_s, u"a (2).txt.gz"_s, "lower a\n");
    Copy(u"A.txt"_s, u"A.txt.gz"_s, "upper A\n");
    Copy(u"b.doc"_s, u"b (2).doc.zip"_s, "lower b\n", true);
    Copy(u"B.doc"_s, u"B.doc.zip"_s, "upper B\n", true);
    Copy(u"q?.txt"_s, u"q_.txt.gz"_s, "question\n");
    // A copy whose header names a file its name is not cut from keeps the
    // name of the copy.
    Copy(u"Other.txt"_s, QString(248, u'C') + u".txt.gz"_s, "other\n");
    // Of a header's name that climbs out, the last part alone counts.
    WriteFileBytes(Backup() + u'/' + QString(248, u'D') + u".txt.gz"_s,
                   GzipBytes("climbs\n", "../../" + QByteArray(251, 'D') + ".txt", CopyTime));
    // Another program's gzip file is restored as it is, whatever its
    // header names.
    const QByteArray Foreign = GzipBytes("foreign\n", QByteArray(251, 'E') + ".txt", CopyTime, false);
    WriteFileBytes(Backup() + u'/' + QString(248, u'E') + u".txt.gz"_s, Foreign);
    Own = {{LongName, "long\n"},
           {LongerName, "longer\n"},
           {AccentsName, "accents\n"},
           {u"short.txt"_s, "short\n"},
           {u"a.txt"_s, "lower a\n"},
           {u"A.txt"_s, "upper A\n"},
           {u"b.doc"_s, "lower b\n"},
           {u"B.doc"_s, "upper B\n"},
           {u"q?.txt"_s, "question\n"},
           {QString(248, u'C') + u".txt"_s, "other\n"},
           {QString(251, u'D') + u".txt"_s, "climbs\n"},
           {QString(248, u'E') + u".txt.gz"_s, Foreign}};
  }

  // A backup folder, and the only set folder of a schedule's backups.
  QString Sets() const { return Dir.path() + u"/sets"_s; }
  QString Backup() const { return Sets() + u"/set1"_s; }
  QString Plain() const { return Dir.path() + u"/plain"_s; }
  QString Target() const { return Dir.path() + u"/target"_s; }

  // Writes Data as a copy of the suite's writer named Stored in the backup
  // folder, its own name Name in its header.
  void Copy(const QString& Name, const QString& Stored, const QByteArray& Data, bool AsZip = false)
  {
    const QString Source = Plain() + u"/source"_s;
    WriteFileBytes(Source, Data);
    SetMTime(Source, CopyTime);
    TWinCopyThread Writer(
        Source, TDestEntry(Backup() + u'/' + Stored), nullptr,
        OptionBit(coCompress) | (AsZip ? OptionBit(coZipCompress) : 0) | OptionBit(coTimeStamp), 0x10000);
    Writer.SetFilename(Name);
    Writer.Start();
    Writer.WaitFor();
    ASSERT_EQ(Writer.ErrorCode(), 0);
  }

  TRestoreResult Run(TRestoreRequest Request, int Workers = 1)
  {
    Ui = TScriptedRestoreUi();
    Ui.Confirms = {true, true};
    TRunControl Control;
    TRestoreSettings Settings = TestSettings();
    Settings.SubDirMask = u"*"_s;
    TRestoreRunner Runner(Settings, Ui, Control);
    Runner.SetFileWorkers(Workers);
    if (Request.Target.isEmpty())
      Request.Target = Target();
    return Runner.Run(Request);
  }

  QTemporaryDir Dir;
  QMap<QString, QByteArray> Own; // the files restored, by the names they take
  TScriptedRestoreUi Ui;
};

} // namespace

// A whole-folder restore, on one worker and on four, a restore of the files
// selected and one of a schedule's files: every file under its own name.
TEST_F(RestoreLongNames, EveryRestoreGivesTheOwnNameBack)
{
  const struct
  {
    const char* Name;
    TRestoreKind Kind;
    int Workers;
  } Cases[] = {{"whole folder", rkWholeDirectory, 1},
               {"whole folder on four workers", rkWholeDirectory, 4},
               {"selected files", rkSelectedFiles, 1},
               {"schedule", rkSchedule, 1}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    RemoveTree(Target());
    ASSERT_TRUE(QDir().mkpath(Target()));
    TRestoreRequest Request;
    Request.Kind = Case.Kind;
    Request.Source = Case.Kind == rkSchedule ? Sets() : Backup();
    Request.Files = Entries(Backup());
    const TRestoreResult R = Run(Request, Case.Workers);
    EXPECT_EQ(R.Errors, 0) << R.ErrorList.join(u'\n').toStdString();
    QMap<QString, QByteArray> Expected = Own;
    if (Case.Kind == rkSelectedFiles) {
      // A file restored alone takes the name its header gives.
      Expected.remove(QString(248, u'C') + u".txt"_s);
      Expected.insert(u"Other.txt"_s, "other\n");
    }
    EXPECT_EQ(TreeBytes(Target()), Expected);
    EXPECT_EQ(Entries(Dir.path()), (QStringList{u"plain"_s, u"sets"_s, u"target"_s}));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(Dir.path()).path() + u'/' + QString(251, u'D') + u".txt"_s));
  }
}

// A plain copy of a file whose name of 254 bytes leaves no room for ".gz"
// and the suite's copy of it, stored under that name cut to fit (its
// header names the file), restore to one name. On one worker and on eight,
// the newer of the two is restored, whichever it is, also where the rule
// lets the other replace it ("Always"), and the other is said and not
// counted.
TEST_F(RestoreLongNames, OfAPlainAndACutCopyOfOneFileTheNewerIsRestored)
{
  const QString Name = QString(250, u'P') + u".txt"_s;
  const QString Cut = QString(248, u'P') + u".txt.gz"_s;
  const QString Pair = Dir.path() + u"/pair"_s;
  for (const bool PlainNewer : {true, false}) {
    for (const int Workers : {1, 8}) {
      SCOPED_TRACE(std::string(PlainNewer ? "the plain copy" : "the cut copy") + " newer, on " +
                   std::to_string(Workers) + " workers");
      RemoveTree(Pair);
      RemoveTree(Target());
      ASSERT_TRUE(QDir().mkpath(Pair));
      WriteFileBytes(Pair + u'/' + Name, "plain\n");
      SetMTime(Pair + u'/' + Name, CopyTime + (PlainNewer ? 100 : 0));
      WriteFileBytes(Pair + u'/' + Cut, GzipBytes("packed\n", Name.toUtf8(), CopyTime));
      SetMTime(Pair + u'/' + Cut, CopyTime + (PlainNewer ? 0 : 100));
      WriteFileBytes(Pair + u"/other.txt"_s, "other\n");
      TRestoreRequest Request;
      Request.Kind = rkWholeDirectory;
      Request.Source = Pair;
      const TRestoreResult R = Run(Request, Workers);
      EXPECT_EQ(R.Errors, 0) << R.ErrorList.join(u'\n').toStdString();
      EXPECT_EQ(R.Restored, 2);
      EXPECT_EQ(R.Log.last(), u"2 of 2 files restored (No errors)"_s);
      EXPECT_EQ(TreeBytes(Target()), (QMap<QString, QByteArray>{{Name, PlainNewer ? "plain\n" : "packed\n"},
                                                                {u"other.txt"_s, "other\n"}}));
      const QStringList Said = R.Log.filter(u"is restored under the same name"_s);
      ASSERT_EQ(Said.size(), 1) << R.Log.join(u'\n').toStdString();
      EXPECT_TRUE(Said[0].startsWith(u"   => \""_s + Pair + u'/' + (PlainNewer ? Cut : Name) +
                                     u"\" not restored: \""_s + (PlainNewer ? Name : Cut) + u'"'))
          << Said[0].toStdString();
    }
  }
}

// The zip page, on the per-folder archives of the backup: the entry's own
// name.
TEST_F(RestoreLongNames, TheZipPageGivesTheOwnNameBack)
{
  auto Zip = std::make_shared<TZipSource>();
  TRestoreRequest Load;
  Load.Kind = rkZipLoad;
  Load.Source = Backup() + u"/*.zip"_s;
  Load.Zip = Zip;
  Load.ZipDir = true;
  ASSERT_TRUE(Run(Load).Started);
  ASSERT_TRUE(QDir().mkpath(Target()));
  TRestoreRequest Restore;
  Restore.Kind = rkZipRestore;
  Restore.Zip = Zip;
  Restore.ZipItems = ZipSelectionSnapshot(Zip->List);
  const TRestoreResult R = Run(Restore);
  EXPECT_EQ(R.Errors, 0) << R.ErrorList.join(u'\n').toStdString();
  EXPECT_EQ(TreeBytes(Target()),
            (QMap<QString, QByteArray>{
                {AccentsName, "accents\n"}, {u"b.doc"_s, "lower b\n"}, {u"B.doc"_s, "upper B\n"}}));
}
