// Names that are no UTF-8 through a zip backup and back: the main program
// (bin/Keldra) backs each file up as a single-file zip, and KeldraRestore
// reads the archives on the zip page (as the per-folder archives of the
// backup's tree) and in a whole-folder restore of the directory page; every
// name comes back with the bytes it had.
#include "restore/core/RestoreRunner.h"

#include "common/IniFileUtils.h"
#include "common/TextEncoding.h"
#include "restore/core/ZipFileRows.h"
#include "restore/core/ZipFolderTree.h"
#include "restore/core/ZipSource.h"
#include "tests/restore/core/ScriptedRestoreUi.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

class RestoreZipNames : public testing::Test
{
protected:
  void SetUp() override
  {
    EnsureApp();
    Root = FDir.path();
    // Two names that differ only in a byte of another encoding, one of no
    // valid UTF-8 at all, one in a folder of such a name, and two of UTF-8,
    // the first of characters code page 437 holds too.
    Files = {{DecodeFileName(QByteArray("caf\xE9.txt")), "latin-1 e acute\n"},
             {DecodeFileName(QByteArray("caf\xE8.txt")), "latin-1 e grave\n"},
             {DecodeFileName(QByteArray("\xFF\xFE.bin")), "ff fe\n"},
             {DecodeFileName(QByteArray("sub-\xE9/inner.txt")), "inner\n"},
             {u"Übersicht.txt"_s, "oem\n"},
             {u"Данные.txt"_s, "utf-8\n"}};
    ASSERT_EQ(::mkdir(N(Source()).constData(), 0777), 0);
    ASSERT_EQ(::mkdir(N(Source() + u'/' + DecodeFileName(QByteArray("sub-\xE9"))).constData(), 0777), 0);
    for (auto It = Files.cbegin(); It != Files.cend(); ++It)
      WriteFileBytes(Source() + u'/' + It.key(), It.value());
  }

  // QTemporaryDir cannot remove names that are no UTF-8.
  void TearDown() override { RemoveTree(Root); }

  QString Source() const { return Root + u"/src"_s; }
  // Where the backup keeps the source's files: below the destination by
  // the source's whole path.
  QString BackedUp() const { return Root + u"/backup"_s + Source(); }

  // The source backed up by the main program, each file as a zip.
  void BackUpAsZips()
  {
    const QString Task = Root + u"/zip.buj"_s;
    {
      TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(Task, true);
      Ini.WriteString(u"Global"_s, u"Destination"_s, Root + u"/backup"_s);
      Ini.WriteString(u"Global"_s, u"Compress"_s, u"1"_s);
      Ini.WriteString(u"Global"_s, u"CompressAsZip"_s, u"1"_s);
      Ini.WriteString(u"Global"_s, u"DirCount"_s, u"1"_s);
      Ini.WriteString(u"Dir000"_s, u"Enabled"_s, u"1"_s);
      Ini.WriteString(u"Dir000"_s, u"Source"_s, Source());
      Ini.WriteString(u"Dir000"_s, u"BackupMode"_s, u"1"_s);
      Ini.UpdateFile();
    }
    QProcess Program;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(u"XDG_CONFIG_HOME"_s, Root + u"/config"_s);
    Program.setProcessEnvironment(Env);
    Program.setProcessChannelMode(QProcess::ForwardedChannels);
    Program.start(QStringLiteral(KELDRA_STANDIN), {Task});
    ASSERT_TRUE(Program.waitForFinished(120000));
    ASSERT_EQ(Program.exitCode(), 0);
    // One archive per file, none of them plain.
    const QMap<QString, QByteArray> Backup = TreeBytes(BackedUp());
    ASSERT_EQ(Backup.size(), Files.size());
    for (auto It = Backup.cbegin(); It != Backup.cend(); ++It)
      ASSERT_TRUE(It.key().endsWith(u".zip"_s) && It.value().startsWith("PK\x03\x04"))
          << qPrintable(It.key());
  }

  TRestoreResult Run(TRestoreRequest Request)
  {
    TRunControl Control;
    TRestoreRunner Runner(Settings, Ui, Control);
    return Runner.Run(Request);
  }

  QTemporaryDir FDir;
  QString Root;
  QMap<QString, QByteArray> Files;
  TRestoreSettings Settings = TestSettings();
  TScriptedRestoreUi Ui;
};

TEST_F(RestoreZipNames, TheZipPageRestoresEveryNameByteForByte)
{
  BackUpAsZips();
  auto Zip = std::make_shared<TZipSource>();
  TRestoreRequest Load;
  Load.Kind = rkZipLoad;
  Load.Source = BackedUp() + u"/*.zip"_s;
  Load.Zip = Zip;
  Load.ZipDir = true;
  EXPECT_TRUE(Run(Load).Started);
  // The page's tree and list show each name as the log writes it, so that
  // no two look alike.
  TZipFolderTree Tree;
  Tree.SetSource(&Zip->List);
  TZipFileRows Rows(Tree);
  Rows.ShowNodeFiles(Tree.RootIndex());
  QStringList Shown;
  for (int Row = 0; Row < Rows.rowCount(); ++Row)
    Shown << Rows.data(Rows.index(Row, TZipFileRows::fcName)).toString();
  Shown.sort();
  EXPECT_EQ(Shown, (QStringList{u"\\xFF\\xFE.bin"_s, u"caf\\xE8.txt"_s, u"caf\\xE9.txt"_s, u"Übersicht.txt"_s,
                                u"Данные.txt"_s}));
  ASSERT_EQ(Tree.rowCount(Tree.RootIndex()), 1);
  EXPECT_TRUE(Tree.NodeText(Tree.index(0, 0, Tree.RootIndex())).startsWith(u"sub-\\xE9 "_s));

  const QString Target = Root + u"/from-zip-page"_s;
  ASSERT_TRUE(QDir().mkpath(Target));
  TRestoreRequest Restore;
  Restore.Kind = rkZipRestore;
  Restore.Zip = Zip;
  Restore.ZipItems = ZipSelectionSnapshot(Zip->List);
  Restore.Target = Target;
  const TRestoreResult R = Run(Restore);
  EXPECT_EQ(R.Errors, 0) << qPrintable(R.Log.join(u'\n'));
  EXPECT_EQ(TreeBytes(Target), Files);
}

TEST_F(RestoreZipNames, AWholeFolderRestoreUnpacksEveryNameByteForByte)
{
  BackUpAsZips();
  const QString Target = Root + u"/from-folder"_s;
  ASSERT_TRUE(QDir().mkpath(Target));
  TRestoreRequest Request;
  Request.Kind = rkWholeDirectory;
  Request.Source = BackedUp();
  Request.Target = Target;
  const TRestoreResult R = Run(Request);
  EXPECT_EQ(R.Errors, 0) << qPrintable(R.Log.join(u'\n'));
  EXPECT_EQ(TreeBytes(Target), Files);
}

} // namespace
