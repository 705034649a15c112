// Whole restores through the main window of KeldraRestore, offscreen: the
// window is started with a command line, driven by its controls, its
// questions answered from the queue; the restored trees are compared file
// by file (bytes and times) and the log line by line. The backup folders
// come from tests/fixtures/restore/make_backups.py (recipe in its header);
// the folders of the overwrite rules are made here.
#include "tests/restore/ui/WindowHarness.h"

#include "common/InitProg.h"
#include "common/KeldraUtils.h"
#include "common/TextEncoding.h"
#include "dialogs/Prgrss.h"
#include "dialogs/TKeldraDialog.h"
#include "engine/FilePropUtils.h"
#include "restore/core/RestoreSettings.h"
#include "restore/core/SourceFolderTree.h"
#include "tests/dialogs/DialogDriver.h"
#include "tests/restore/ZipTestArchives.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTreeView>
#include <QUrl>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

using Restore::TMainForm;

using namespace Qt::StringLiterals;

namespace {

const QString Password = u"Fixture pass"_s;
const QString ZipPassword = u"Zip pass 256"_s;

// The first line of every log: the program, its bitness and its version.
QString HeaderLine()
{
  return ProgramVersionInfo.InternalName + u" - 64-bit ("_s + ProgramVersionText(4, u"0.0.0.0"_s) + u')';
}

QString IniFile()
{
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/Keldra6/"_s +
         ProgramName + u".ini"_s;
}

// Path's bytes are kept (EncodeFileName), also where they are no UTF-8.
void WriteFile(const QString& Path, const QByteArray& Data, qint64 MTime)
{
  QFile Out;
  const int Fd = ::open(EncodeFileName(Path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  QVERIFY(Fd >= 0 && Out.open(Fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle));
  Out.write(Data);
  Out.close();
  const utimbuf Times{MTime, MTime};
  QCOMPARE(utime(EncodeFileName(Path).constData(), &Times), 0);
}

// Clicks Restore and waits for the run to end.
void RunRestore(TMainForm* Form)
{
  QSignalSpy Ended(Form, &TMainForm::RunEnded);
  Child<QPushButton>(Form, "btRestore")->click();
  QVERIFY(Ended.wait(60000));
}

// The node of the zip page's folder tree whose text starts with Path's last
// name and a blank, found folder by folder below the top node; the top node
// for an empty Path.
QModelIndex ZipNode(TMainForm* Form, const QString& Path)
{
  const QAbstractItemModel* Model = Child<QTreeView>(Form, "tvFiles")->model();
  QModelIndex Node = Model->index(0, 0);
  for (const QString& Name : Path.split(u'/', Qt::SkipEmptyParts)) {
    QModelIndex Found;
    for (int Row = 0; Row < Model->rowCount(Node); ++Row)
      if (Model->index(Row, 0, Node).data().toString().startsWith(Name + u' '))
        Found = Model->index(Row, 0, Node);
    Node = Found;
  }
  return Node;
}

Qt::CheckState CheckOf(const QModelIndex& Node)
{
  return Node.data(Qt::CheckStateRole).value<Qt::CheckState>();
}

// The rows of the zip page's file list: "name|size" each.
QStringList ZipRows(TMainForm* Form)
{
  const QAbstractItemModel* Model = Child<QTableView>(Form, "lvFiles")->model();
  QStringList Rows;
  for (int Row = 0; Row < Model->rowCount(); ++Row)
    Rows << Model->index(Row, 0).data().toString() + u'|' + Model->index(Row, 2).data().toString();
  return Rows;
}

// The file of the zip page's list named Name: clicked on its state image,
// which toggles it, or on its name, which only selects the row.
void ClickZipRow(TMainForm* Form, const QString& Name, bool OnStateImage)
{
  auto* List = Child<QTableView>(Form, "lvFiles");
  const QAbstractItemModel* Model = List->model();
  for (int Row = 0; Row < Model->rowCount(); ++Row)
    if (Model->index(Row, 0).data().toString() == Name) {
      const QRect Cell = List->visualRect(Model->index(Row, 0));
      const QPoint At(Cell.left() + (OnStateImage ? 8 : Cell.width() / 2), Cell.center().y());
      QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, At);
      return;
    }
  QFAIL(qPrintable(u"no row "_s + Name));
}

} // namespace

class RestoreEndToEndTest : public QObject
{
  Q_OBJECT

private:
  QString Fixture(const QString& Relative) const { return FFixtures.path() + u'/' + Relative; }

  QTemporaryDir FFixtures;
  QTemporaryDir FWork;

private Q_SLOTS:
  void initTestCase() { QVERIFY(MakeBackups(FFixtures.path())); }

  void init() { QDir(QFileInfo(IniFile()).path()).removeRecursively(); }

  // The line under the progress bar tells of the last run only: a success,
  // then a run that never starts (nothing), then one that fails.
  void counterLineOfTheLastRun()
  {
    TDialogWatch Watch;
    const QString Target = FWork.filePath(u"counter"_s);
    const auto Form = StartWindow({Fixture(u"mixed/d.bin"_s)});
    auto* Count = Child<QLabel>(Form.get(), "laCount");
    auto* List = Child<QTreeView>(Form.get(), "fShellListView");
    QTRY_COMPARE(List->selectionModel()->selectedRows().size(), 1);
    Child<QComboBox>(Form.get(), "cbTarget")->setEditText(Target);
    SetNextAnswer(mrYes);
    SetNextAnswer(mrOk);
    RunRestore(Form.get());
    QCOMPARE(Count->text(), u"1 of 1 files restored"_s);

    // A destination that is a file: the run never starts.
    const QString File = FWork.filePath(u"a-file"_s);
    WriteFile(File, "x", 1700000000);
    Child<QComboBox>(Form.get(), "cbTarget")->setEditText(File);
    SetNextAnswer(mrOk);
    RunRestore(Form.get());
    QCOMPARE(Watch.Answered.last(),
             u"Error: The destination \""_s + File + u"\" is a file, not a directory!"_s);
    QCOMPARE(Count->text(), QString());

    // A corrupt file: nothing restored, and one error.
    const auto Corrupt = StartWindow({Fixture(u"corrupt/data.txt.gz"_s)});
    auto* CorruptList = Child<QTreeView>(Corrupt.get(), "fShellListView");
    QTRY_COMPARE(CorruptList->selectionModel()->selectedRows().size(), 1);
    Child<QComboBox>(Corrupt.get(), "cbTarget")->setEditText(Target);
    Child<QLabel>(Corrupt.get(), "laCount")->setText(u"4 of 4 files restored"_s);
    SetNextAnswer(mrOk);
    RunRestore(Corrupt.get());
    QCOMPARE(Child<QLabel>(Corrupt.get(), "laCount")->text(), u"0 of 1 files restored - 1 error"_s);
    VERIFY_DIALOGS(Watch);
  }

  // A folder and a file whose names are no UTF-8 (a byte 0xE9 of another
  // encoding): the tree goes to the folder, the list shows the file's byte
  // as the log writes it and selects the file named on the command line by
  // its bytes, and the restore writes it under the same bytes.
  void namesThatAreNoUtf8()
  {
    TDialogWatch Watch;
    QTemporaryDir Dir;
    const auto Cleanup = qScopeGuard([&] { (void)DeleteFolderTree(Dir.path(), true); });
    const QString Folder = Dir.path() + u'/' + DecodeFileName(QByteArray("backup-\xE9"));
    const QString Name = DecodeFileName(QByteArray("caf\xE9.txt"));
    const QString Other = DecodeFileName(QByteArray("\xFF.txt"));
    QCOMPARE(::mkdir(EncodeFileName(Folder).constData(), 0777), 0);
    WriteFile(Folder + u'/' + Name, "cafe", 1700000000);
    WriteFile(Folder + u'/' + Other, "other", 1700000000);
    const QString Target = Dir.filePath(u"restored"_s);
    const auto Form = StartWindow({Folder + u'/' + Name});
    auto* List = Child<QTreeView>(Form.get(), "fShellListView");
    QTRY_COMPARE(List->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(List->model()->rowCount(), 2);
    QCOMPARE(List->selectionModel()->selectedRows()[0].data().toString(), u"caf\\xE9.txt"_s);
    QCOMPARE(List->selectionModel()->selectedRows()[0].data(TFileRows::FileNameRole).toString(), Name);
    Child<QComboBox>(Form.get(), "cbTarget")->setEditText(Target);
    SetNextAnswer(mrYes);
    SetNextAnswer(mrOk);
    RunRestore(Form.get());
    QCOMPARE(Child<QLabel>(Form.get(), "laCount")->text(), u"1 of 1 files restored"_s);
    QFile Restored;
    const int Fd = ::open(EncodeFileName(Target + u'/' + Name).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(Fd >= 0 && Restored.open(Fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
    QCOMPARE(Restored.readAll(), QByteArray("cafe"));
    VERIFY_DIALOGS(Watch);
  }

  // Stop during an entry of 1 GiB (zeros) that a worker extracts: the run
  // ends soon, writes nothing, and says it was stopped in its summary, its
  // counter line and its log.
  void stopDuringALargeArchiveEntry()
  {
    TDialogWatch Watch;
    QTemporaryDir Dir;
    const QString Archive = Dir.filePath(u"big.zip"_s);
    const QString Target = Dir.filePath(u"restored"_s);
    QProcess Python;
    Python.start(u"/usr/bin/python3"_s,
                 {u"-c"_s,
                  u"import sys, zipfile\n"
                  u"with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:\n"
                  u"    with z.open('big.bin', 'w', force_zip64=True) as f:\n"
                  u"        block = bytes(8 << 20)\n"
                  u"        for _ in range(128): f.write(block)\n"_s,
                  Archive});
    QVERIFY(Python.waitForFinished(120000) && Python.exitCode() == 0);

    const auto Form = StartWindow({u"-dir"_s, u"-path:"_s + Archive});
    QVERIFY(Child<QRadioButton>(Form.get(), "rbDirs")->isChecked());
    Child<QComboBox>(Form.get(), "cbTarget")->setEditText(Target);
    QSignalSpy Ended(Form.get(), &TMainForm::RunEnded);
    SetNextAnswer(mrYes); // "Destination directory not found - create?"
    SetNextAnswer(mrOk);
    auto* Bar = Child<TNewProgressBar>(Form.get(), "ProgressBar");
    Child<QPushButton>(Form.get(), "btRestore")->click();
    // The entry's progress reaches the window while it is extracted, and
    // the counter line what the run restored of its total.
    QTRY_VERIFY_WITH_TIMEOUT(Bar->Position() > 0, 30000);
    auto* Count = Child<QLabel>(Form.get(), "laCount");
    QCOMPARE(Count->text(), u"0 of 1 files restored"_s);
    // A pause says so; a stop ends the run all the same.
    Child<QPushButton>(Form.get(), "btPause")->click();
    QCOMPARE(Count->text(), u"0 of 1 files restored - Paused"_s);
    Child<QPushButton>(Form.get(), "btRestore")->click(); // "Stop"
    // The stop ends the pause, which the line no longer says.
    QCOMPARE(Count->text(), u"0 of 1 files restored"_s);
    QVERIFY(!Child<QPushButton>(Form.get(), "btPause")->isEnabled());
    QElapsedTimer Stopping;
    Stopping.start();
    QVERIFY(Ended.wait(30000));
    QVERIFY2(Stopping.elapsed() < 3000, qPrintable(QString::number(Stopping.elapsed())));

    QCOMPARE(EntriesIn(Target), QStringList());
    QCOMPARE(Watch.Answered.last(), u"Information: 0 of 1 files restored - Terminated by user"_s);
    QCOMPARE(Count->text(), u"0 of 1 files restored - Terminated by user"_s);
    QCOMPARE(FileLines(Form->LogName()).last(), u"0 of 1 files restored (No errors) - Terminated by user"_s);
    VERIFY_DIALOGS(Watch);
  }

  // (1) The whole folder of mixed containers, named by the command line.
  void wholeFolderOfMixedContainers()
  {
    TDialogWatch Watch;
    const QString Source = Fixture(u"mixed"_s);
    const QString Target = FWork.filePath(u"mixed"_s);
    const auto Form = StartWindow({u"-dir"_s, u"-path:"_s + Source});
    QVERIFY(Child<QRadioButton>(Form.get(), "rbDirs")->isChecked());
    QCOMPARE(Child<QComboBox>(Form.get(), "edFolder")->currentText(), Source);
    // The folder holds gzip and enciphered files: those boxes are ticked.
    QVERIFY(Child<QCheckBox>(Form.get(), "GzUnPackCB")->isChecked());
    QVERIFY(Child<QCheckBox>(Form.get(), "cbDecrypt")->isChecked());
    Child<QCheckBox>(Form.get(), "ZipUnpackCB")->click();
    Child<QComboBox>(Form.get(), "cbTarget")->setEditText(Target);

    SetNextAnswer(mrYes);
    SetNextPasswordAnswer(Password);
    SetNextAnswer(mrCancel);
    RunRestore(Form.get());

    QCOMPARE(FilesIn(Target), FilesIn(Fixture(u"expected/mixed"_s)));
    QCOMPARE(EntriesIn(Target), EntriesIn(Fixture(u"expected/mixed"_s)));
    // One password serves all three enciphered files; the first one met
    // (in the order the folder lists its files) is named.
    QCOMPARE(Watch.Answered.size(), 3);
    QCOMPARE(Watch.Answered[0], u"Confirm: Destination directory not found - create?"_s);
    QVERIFY(Watch.Answered[1].startsWith(Form->windowTitle() + u": To restore encrypted file:\r\n"_s));
    QVERIFY(Watch.Answered[1].endsWith(u"\r\nrequires a password!"_s));
    QCOMPARE(Watch.Answered[2], u"Information: 6 of 6 files restored"_s);
    QStringList Log = FileLines(Form->LogName());
    QVERIFY2(Log.size() == 9, qPrintable(Log.join(u'\n')));
    QCOMPARE(Log.takeFirst(), HeaderLine());
    QVERIFY(Log.takeFirst().startsWith(u"  ==> Start: "_s));
    QCOMPARE(Log.takeLast(), u"6 of 6 files restored (No errors)"_s);
    // Folder by folder, each in the order the folder lists its files.
    QCOMPARE(Log.takeLast(), u"Restore: "_s + Source + u"/sub/b.txt.gze to "_s + Target);
    Log.sort();
    QStringList Files;
    for (const char* Name : {"a.txt.gz", "c.doc.enc", "d.bin", "e.txt.zip", "x.zip"})
      Files << u"Restore: "_s + Source + u'/' + QLatin1String(Name) + u" to "_s + Target;
    QCOMPARE(Log, Files);
    VERIFY_DIALOGS(Watch);
  }

  // (2) Two files named on the command line, preselected and restored: the
  // gzip member under the name stored in it, the enciphered file without
  // its extension.
  void twoSelectedFilesFromTheCommandLine()
  {
    TDialogWatch Watch;
    const QString Source = Fixture(u"mixed"_s);
    const QString Target = FWork.filePath(u"selected"_s);
    const auto Form = StartWindow({Source + u"/a.txt.gz"_s, u"c.doc.enc"_s});
    QVERIFY(Child<QRadioButton>(Form.get(), "rbFiles")->isChecked());
    auto* List = Child<QTreeView>(Form.get(), "fShellListView");
    QTRY_COMPARE(List->selectionModel()->selectedRows().size(), 2);
    Child<QComboBox>(Form.get(), "cbTarget")->setEditText(Target);

    SetNextAnswer(mrYes);
    SetNextPasswordAnswer(Password);
    SetNextAnswer(mrCancel);
    RunRestore(Form.get());

    QCOMPARE(FilesIn(Target), FilesIn(Fixture(u"expected/selected"_s)));
    QCOMPARE(Watch.Answered.last(), u"Information: 2 of 2 files restored"_s);
    QStringList Log = FileLines(Form->LogName());
    QCOMPARE(Log.takeFirst(), HeaderLine());
    QVERIFY(Log.takeFirst().startsWith(u"  ==> Start: "_s));
    QCOMPARE(Log, (QStringList{u"Restore: "_s + Source + u"/a.txt.gz to "_s + Target,
                               u"Restore: "_s + Source + u"/c.doc.enc to "_s + Target,
                               u"2 of 2 files restored (No errors)"_s}));
    VERIFY_DIALOGS(Watch);
  }

  // (3) The overwrite rules over a destination that holds older copies:
  // a.txt is 3 s newer in the backup, b.txt 2 s (within the tolerance of 2
  // s), c.txt is not there yet.
  void overwriteRules_data()
  {
    QTest::addColumn<QString>("Radio");
    QTest::addColumn<QStringList>("Replaced");
    QTest::addColumn<QString>("Summary");
    QTest::newRow("never") << u"rbOverwriteNone"_s << QStringList{u"c.txt"_s}
                           << u"1 of 3 files restored (No errors)"_s;
    QTest::newRow("only older") << u"rbOverwriteOlder"_s << QStringList{u"a.txt"_s, u"c.txt"_s}
                                << u"2 of 3 files restored (No errors)"_s;
    QTest::newRow("always") << u"rbOverwriteAll"_s << QStringList{u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}
                            << u"3 of 3 files restored (No errors)"_s;
  }

  void overwriteRules()
  {
    QFETCH(QString, Radio);
    QFETCH(QStringList, Replaced);
    QFETCH(QString, Summary);
    TDialogWatch Watch;
    QTemporaryDir Dir;
    const QString Source = Dir.filePath(u"backup"_s);
    const QString Target = Dir.filePath(u"target"_s);
    QVERIFY(QDir().mkpath(Source) && QDir().mkpath(Target));
    const qint64 Old = 1700000000;
    const QMap<QString, qint64> Backup{{u"a.txt"_s, Old + 3}, {u"b.txt"_s, Old + 2}, {u"c.txt"_s, Old}};
    for (auto It = Backup.begin(); It != Backup.end(); ++It)
      WriteFile(Source + u'/' + It.key(), "new " + It.key().toUtf8(), It.value());
    for (const QString& Name : {u"a.txt"_s, u"b.txt"_s})
      WriteFile(Target + u'/' + Name, "old " + Name.toUtf8(), Old);

    const auto Form = StartWindow({u"-dir"_s, u"-path:"_s + Source});
    Child<QComboBox>(Form.get(), "cbTarget")->setEditText(Target);
    // "Never" is the choice every start begins with.
    QVERIFY(Child<QRadioButton>(Form.get(), "rbOverwriteNone")->isChecked());
    Form->findChild<QRadioButton*>(Radio)->click();
    SetNextAnswer(mrYes); // "Destination directory not empty - start restore anyway?"
    SetNextAnswer(mrCancel);
    RunRestore(Form.get());

    QMap<QString, TFileState> Expected;
    for (auto It = Backup.begin(); It != Backup.end(); ++It)
      Expected.insert(It.key(), Replaced.contains(It.key())
                                    ? TFileState{"new " + It.key().toUtf8(), It.value()}
                                    : TFileState{"old " + It.key().toUtf8(), Old});
    QCOMPARE(FilesIn(Target), Expected);
    const QStringList Log = FileLines(Form->LogName());
    QCOMPARE(Log.first(), HeaderLine());
    QCOMPARE(Log.last(), Summary);
    QCOMPARE(Log.count(u"   => An existing file was not overwritten"_s), 3 - Replaced.size());
    QCOMPARE(Watch.Answered.first(), u"Confirm: Destination directory not empty - start restore anyway?"_s);
    VERIFY_DIALOGS(Watch);
  }

  // (4) Security copies r.bak-1.txt (7 May) and r.bak-2.txt (9 May) beside
  // r.txt (5 May), as of 8 May.
  void securityCopies_data()
  {
    QTest::addColumn<QString>("Radio");
    QTest::addColumn<QString>("Expected");
    QTest::addColumn<QStringList>("Restored");
    QTest::addColumn<QString>("Summary");
    QTest::newRow("include") << u"rbBakUse"_s << u"expected/bak-include"_s << QStringList{u"r.bak-1.txt"_s}
                             << u"1 of 3 files restored (No errors)"_s;
    QTest::newRow("exclude") << u"rbBakExclude"_s << u"expected/bak-exclude"_s << QStringList{u"r.txt"_s}
                             << u"1 of 3 files restored (No errors)"_s;
    QTest::newRow("ignore") << u"rbBakIgnore"_s << u"expected/bak-ignore"_s
                            << QStringList{u"r.bak-1.txt"_s, u"r.bak-2.txt"_s, u"r.txt"_s}
                            << u"3 of 3 files restored (No errors)"_s;
  }

  void securityCopies()
  {
    QFETCH(QString, Radio);
    QFETCH(QString, Expected);
    QFETCH(QStringList, Restored);
    QFETCH(QString, Summary);
    TDialogWatch Watch;
    const QString Source = Fixture(u"bak"_s);
    const QString Target = FWork.filePath(u"bak-"_s + QLatin1String(QTest::currentDataTag()));
    const auto Form = StartWindow({u"-dir"_s, u"-path:"_s + Source});
    Child<QComboBox>(Form.get(), "cbTarget")->setEditText(Target);
    Form->findChild<QRadioButton*>(Radio)->click();
    QCOMPARE(Child<QLineEdit>(Form.get(), "edtBakSuffix")->text(), u"bak-#"_s);
    Child<QDateEdit>(Form.get(), "dtpBakDate")->setDate(QDate(2024, 5, 8));
    SetNextAnswer(mrYes);
    SetNextAnswer(mrCancel);
    RunRestore(Form.get());

    QCOMPARE(FilesIn(Target), FilesIn(Fixture(Expected)));
    QStringList Log = FileLines(Form->LogName());
    QCOMPARE(Log.takeFirst(), HeaderLine());
    Log.removeFirst();
    QCOMPARE(Log.takeLast(), Summary);
    Log.sort();
    QStringList Lines;
    for (const QString& Name : Restored)
      Lines << u"Restore: "_s + Source + u'/' + Name + u" to "_s + Target;
    QCOMPARE(Log, Lines);
    VERIFY_DIALOGS(Watch);
  }

  // (5) An AES-256 archive: the folder img deselected in the tree, a wrong
  // password and then the right one at the restore; the password stays
  // with the archive, so opening an entry asks nothing.
  void aesArchiveWithAPartialSelection()
  {
    TDialogWatch Watch;
    const QString Files = FWork.filePath(u"aes-files"_s);
    const QString Archive = FWork.filePath(u"aes.zip"_s);
    const QString Target = FWork.filePath(u"aes"_s);
    const qint64 Time = 1700000000;
    QVERIFY(MakeAesTestArchive(Files, Archive, ZipPassword, Time));

    const auto Form = StartWindow({Archive});
    QTRY_VERIFY_WITH_TIMEOUT(!Form->Running(), 60000);
    QCOMPARE(Child<QStackedWidget>(Form.get(), "pcMain")->currentIndex(), 1);
    QCOMPARE(ZipNode(Form.get(), {}).data().toString(), u"aes.zip (0+3)"_s);
    auto* Tree = Child<QTreeView>(Form.get(), "tvFiles");
    const QModelIndex Img = ZipNode(Form.get(), u"img"_s);
    Tree->setCurrentIndex(Img);
    Tree->setFocus();
    QCOMPARE(ZipRows(Form.get()), QStringList{u"c.png|"_s + FormatSizeBySettings(3000, false)});
    QTest::keyClick(Tree, Qt::Key_Space);
    QCOMPARE(CheckOf(Img), Qt::Unchecked);
    QCOMPARE(CheckOf(ZipNode(Form.get(), u"docs"_s)), Qt::Checked);
    QCOMPARE(CheckOf(ZipNode(Form.get(), {})), Qt::PartiallyChecked);
    QCOMPARE(Child<QLabel>(Form.get(), "lbCount")->text(),
             u"2 files selected ("_s + FormatSizeBySettings(10, false) + u')');

    // The destination is made without a question.
    Child<QComboBox>(Form.get(), "cbTarget")->setEditText(Target);
    SetNextPasswordAnswer(u"wrong"_s);
    SetNextPasswordAnswer(ZipPassword);
    SetNextAnswer(mrOk);
    RunRestore(Form.get());

    QCOMPARE(EntriesIn(Target), (QStringList{u"docs/"_s, u"docs/a.txt"_s, u"docs/b.txt"_s}));
    QCOMPARE(FilesIn(Target + u"/docs"_s), FilesIn(Files + u"/docs"_s));
    const QString Title = Form->windowTitle();
    QCOMPARE(Watch.Answered,
             (QStringList{Title + u": To restore encrypted file:\r\ndocs/a.txt\r\nrequires a password!"_s,
                          Title + u": The password entered for\r\ndocs/a.txt\r\nis invalid! Please try again!"_s,
                          u"Information: 2 files copied"_s}));
    const QStringList Log = FileLines(Form->LogName());
    QCOMPARE(Log.first(), HeaderLine());
    QVERIFY(Log.contains(u"Restore files from zip archive: "_s + Archive));
    QCOMPARE(Log.filter(u"Restore: "_s).size(), 2);
    QCOMPARE(Log.last(), u"2 of 2 files restored (No errors)"_s);

    // Open: the entry is unpacked into the temporary folder and handed to
    // the desktop, with the password given at the restore.
    Tree->setCurrentIndex(ZipNode(Form.get(), u"docs"_s));
    ClickZipRow(Form.get(), u"b.txt"_s, false);
    TUrlCatcher Catcher;
    QDesktopServices::setUrlHandler(u"file"_s, &Catcher, "Open");
    QSignalSpy Ended(Form.get(), &TMainForm::RunEnded);
    Child<QPushButton>(Form.get(), "btZipOpen")->click();
    QVERIFY(Ended.wait(30000));
    QDesktopServices::unsetUrlHandler(u"file"_s);
    const QString Opened = Form->TempDir() + u"/docs/b.txt"_s;
    QCOMPARE(Catcher.Urls, QList<QUrl>{QUrl::fromLocalFile(Opened)});
    QCOMPARE(FilesIn(Form->TempDir()).value(u"docs/b.txt"_s).Data, QByteArray("bravo"));
    VERIFY_DIALOGS(Watch);
  }

  // (6) The archives b*.zip of a folder tree, as the settings name them: of
  // the two r.txt of the top folder the newer is selected, an empty file is
  // a file; empty.txt deselected by a click on its state image is left out.
  void perFolderArchives()
  {
    TDialogWatch Watch;
    const QString Files = FWork.filePath(u"pf-files"_s);
    const QString Base = FWork.filePath(u"pf-base"_s);
    const QString Target = FWork.filePath(u"pf"_s);
    const qint64 May1 = 1714564800, May2 = 1714651200;
    QVERIFY(PutArchiveSourceFile(Files, u"one/r.txt"_s, "r of 1 May", May1));
    QVERIFY(PutArchiveSourceFile(Files, u"one/empty.txt"_s, "", May1));
    QVERIFY(PutArchiveSourceFile(Files, u"two/r.txt"_s, "r of 2 May, longer", May2));
    QVERIFY(PutArchiveSourceFile(Files, u"sub/s.txt"_s, "s", May1));
    const auto Pack = [&](const QString& Archive, const QStringList& Names) {
      QStringList Arguments{u"-q"_s, u"-j"_s, Archive};
      for (const QString& Name : Names)
        Arguments << Files + u'/' + Name;
      return QDir().mkpath(QFileInfo(Archive).path()) && RunArchiver(u"/usr/bin/zip"_s, Arguments, Files);
    };
    QVERIFY(Pack(Base + u"/b1.zip"_s, {u"one/r.txt"_s, u"one/empty.txt"_s}));
    QVERIFY(Pack(Base + u"/b2.zip"_s, {u"two/r.txt"_s}));
    QVERIFY(Pack(Base + u"/sub/b1.zip"_s, {u"sub/s.txt"_s}));

    TRestoreSettings Settings = DefaultRestoreSettings();
    Settings.ZipDir = true;
    Settings.LastZipArchive = Base + u"/b*.zip"_s;
    Settings.Target = Target;
    QVERIFY(QDir().mkpath(QFileInfo(IniFile()).path()));
    QCOMPARE(SaveRestoreSettings(IniFile(), Settings), QString());

    const auto Form = StartWindow({u"-zip"_s});
    QTRY_VERIFY_WITH_TIMEOUT(!Form->Running(), 60000);
    QVERIFY(Child<QRadioButton>(Form.get(), "rbZipDir")->isChecked());
    QVERIFY(ZipNode(Form.get(), {}).data().toString().endsWith(u"/pf-base/ (3+1)"_s));
    QCOMPARE(Child<QLabel>(Form.get(), "lbCount")->text(),
             u"3 files selected ("_s + FormatSizeBySettings(19, false) + u')');
    // Both versions of r.txt are listed; a second click on "Size" sorts
    // from the largest.
    auto* Header = Child<QTableView>(Form.get(), "lvFiles")->horizontalHeader();
    for (int Click = 0; Click < 2; ++Click)
      QTest::mouseClick(Header->viewport(), Qt::LeftButton, {},
                        QPoint(Header->sectionViewportPosition(2) + 5, Header->height() / 2));
    QCOMPARE(ZipRows(Form.get()), (QStringList{u"r.txt|"_s + FormatSizeBySettings(18, false),
                                               u"r.txt|"_s + FormatSizeBySettings(10, false),
                                               u"empty.txt|"_s + FormatSizeBySettings(0, false)}));
    ClickZipRow(Form.get(), u"empty.txt"_s, true);
    QCOMPARE(Child<QLabel>(Form.get(), "lbCount")->text(),
             u"2 files selected ("_s + FormatSizeBySettings(19, false) + u')');

    SetNextAnswer(mrOk);
    RunRestore(Form.get());

    QCOMPARE(EntriesIn(Target), (QStringList{u"r.txt"_s, u"sub/"_s, u"sub/s.txt"_s}));
    QCOMPARE(FilesIn(Target).value(u"r.txt"_s), (TFileState{"r of 2 May, longer", May2}));
    QCOMPARE(Watch.Answered.last(), u"Information: 2 files copied"_s);
    const QStringList Log = FileLines(Form->LogName());
    QCOMPARE(Log.first(), HeaderLine());
    // b1.zip of the top folder holds nothing selected now.
    QCOMPARE(Log.mid(2), (QStringList{u"Restore files from zip archive: "_s + Base + u"/b2.zip"_s,
                                      u"  ->  Restore: r.txt to "_s + Target,
                                      u"Restore files from zip archive: "_s + Base + u"/sub/b1.zip"_s,
                                      u"  ->  Restore: s.txt to "_s + Target,
                                      u"2 of 2 files restored (No errors)"_s}));
    VERIFY_DIALOGS(Watch);
  }

  // (7) A zip64 archive split into segments of 1 MB, whole and with its
  // middle segment gone: the entry on it fails and leaves no file.
  void splitZip64Archive_data()
  {
    QTest::addColumn<bool>("SegmentMissing");
    QTest::newRow("whole") << false;
    QTest::newRow("segment missing") << true;
  }

  void splitZip64Archive()
  {
    QFETCH(bool, SegmentMissing);
    TDialogWatch Watch;
    QTemporaryDir Dir;
    const QString Files = Dir.filePath(u"files"_s);
    const QString Archive = Dir.filePath(u"split.zip"_s);
    const QString Target = Dir.filePath(u"target"_s);
    QByteArray Big(3'500'000, Qt::Uninitialized);
    QRandomGenerator Random(20);
    Random.fillRange(reinterpret_cast<quint32*>(Big.data()), Big.size() / 4);
    QVERIFY(PutArchiveSourceFile(Files, u"big.bin"_s, Big, 1700000000));
    QVERIFY(PutArchiveSourceFile(Files, u"small.txt"_s, "small", 1700000002));
    QVERIFY(RunArchiver(u"/usr/bin/zip"_s,
                        {u"-q"_s, u"-s"_s, u"1m"_s, u"-fz"_s, Archive, u"big.bin"_s, u"small.txt"_s}, Files));
    QVERIFY(QFile::exists(Dir.filePath(u"split.z03"_s)));
    if (SegmentMissing)
      QVERIFY(QFile::remove(Dir.filePath(u"split.z02"_s)));

    const auto Form = StartWindow({Archive});
    QTRY_VERIFY_WITH_TIMEOUT(!Form->Running(), 60000);
    QCOMPARE(ZipRows(Form.get()).size(), 2);
    QCOMPARE(Child<QLabel>(Form.get(), "lbCount")->text(),
             u"2 files selected ("_s + FormatSizeBySettings(3'500'005, false) + u')');
    Child<QComboBox>(Form.get(), "cbTarget")->setEditText(Target);
    SetNextAnswer(mrOk);
    RunRestore(Form.get());

    const QStringList Log = FileLines(Form->LogName());
    QCOMPARE(Log.first(), HeaderLine());
    if (!SegmentMissing) {
      QCOMPARE(FilesIn(Target), FilesIn(Files));
      QCOMPARE(Watch.Answered.last(), u"Information: 2 files copied"_s);
      QCOMPARE(Log.last(), u"2 of 2 files restored (No errors)"_s);
    } else {
      QCOMPARE(EntriesIn(Target), QStringList{u"small.txt"_s});
      QVERIFY2(Watch.Answered.last().contains(u"1 file copied - 1 error"_s),
               qPrintable(Watch.Answered.last()));
      QVERIFY2(Watch.Answered.last().contains(u"Error reading next zip segment"_s),
               qPrintable(Watch.Answered.last()));
      QCOMPARE(Log.last(), u"1 of 2 files restored (1 error)"_s);
    }
    VERIFY_DIALOGS(Watch);
  }

  // (8) An archive whose names are enciphered: the password is asked before
  // its directory is read. Cancel loads nothing; a wrong password asks
  // again; the right one lists and restores the real names.
  void encipheredNames_data()
  {
    QTest::addColumn<QStringList>("Answers"); // passwords; an empty one cancels
    QTest::addColumn<QStringList>("Asked");
    QTest::addColumn<QStringList>("Restored");
    const QString Asked = u"The zip archive \"encnames.zip\" \r\nhas encrypted filenames and\r\n"
                          u"requires a password to read the directory!"_s;
    const QString Invalid = u"The password entered for\r\nencnames.zip\r\nis invalid! Please try again!"_s;
    const QStringList Names{u"notes.txt"_s, u"private/"_s, u"private/plan.txt"_s};
    QTest::newRow("cancel") << QStringList{QString()} << QStringList{Asked} << QStringList();
    QTest::newRow("right") << QStringList{Password} << QStringList{Asked} << Names;
    QTest::newRow("wrong then right") << QStringList{u"wrong"_s, Password} << QStringList{Asked, Invalid}
                                      << Names;
  }

  void encipheredNames()
  {
    QFETCH(QStringList, Answers);
    QFETCH(QStringList, Asked);
    QFETCH(QStringList, Restored);
    TDialogWatch Watch;
    QTemporaryDir Dir;
    QVERIFY(RunArchiver(u"/usr/bin/python3"_s,
                        {QStringLiteral(KELDRA_FIXTURES_DIR "/engine/make_hostile_zips.py"), Dir.path()},
                        Dir.path()));
    const QString Archive = Dir.filePath(u"encnames.zip"_s);
    const QString Target = Dir.filePath(u"target"_s);
    for (const QString& Answer : Answers)
      Answer.isEmpty() ? SetNextAnswer(mrCancel) : SetNextPasswordAnswer(Answer);
    if (Restored.isEmpty())
      SetNextAnswer(mrCancel);
    const auto Form = StartWindow({Archive});
    QTRY_VERIFY_WITH_TIMEOUT(!Form->Running(), 60000);
    QStringList Prompts;
    for (const QString& Text : Watch.Answered.mid(0, Asked.size()))
      Prompts << Text.mid(Form->windowTitle().size() + 2);
    QCOMPARE(Prompts, Asked);
    if (Restored.isEmpty()) {
      // Nothing loaded: the page asks for another archive (cancelled).
      QTRY_COMPARE(PendingAnswers(), 0);
      QCOMPARE(Watch.Answered.last(), u"Select zip archive for restore"_s);
      QCOMPARE(Child<QTreeView>(Form.get(), "tvFiles")->model()->rowCount(), 0);
      QVERIFY(!Child<QPushButton>(Form.get(), "btRestore")->isEnabled());
      VERIFY_DIALOGS(Watch);
      return;
    }
    QCOMPARE(ZipNode(Form.get(), {}).data().toString(), u"encnames.zip (1+1)"_s);
    Child<QComboBox>(Form.get(), "cbTarget")->setEditText(Target);
    SetNextAnswer(mrOk);
    RunRestore(Form.get());
    QCOMPARE(EntriesIn(Target), Restored);
    QCOMPARE(FilesIn(Target).value(u"private/plan.txt"_s).Data, QByteArray("payload of private/plan.txt"));
    QCOMPARE(FileLines(Form->LogName()).last(), u"2 of 2 files restored (No errors)"_s);
    VERIFY_DIALOGS(Watch);
  }

  // (9) The preview of a schedule folder with a file filter, all read from
  // the settings file: the drive DrvE of the sets "2024-*" as of 3 June,
  // only "*.txt" (notes.txt.gz is left out).
  void schedulePreviewWithAFilter()
  {
    TDialogWatch Watch;
    TRestoreSettings Settings = DefaultRestoreSettings();
    Settings.Mode = rmSchedule;
    Settings.Source = Fixture(u"sched"_s);
    Settings.SubDirMask = u"2024-*"_s;
    Settings.DriveId = u"DrvE"_s;
    Settings.RestoreDate = QDate(2024, 6, 3);
    Settings.FilterMode = 1;
    Settings.Filter = u"*.txt"_s;
    QVERIFY(QDir().mkpath(QFileInfo(IniFile()).path()));
    QCOMPARE(SaveRestoreSettings(IniFile(), Settings), QString());

    const auto Form = StartWindow({});
    QVERIFY(Child<QRadioButton>(Form.get(), "rbSched")->isChecked());
    QCOMPARE(Child<QLineEdit>(Form.get(), "edSFileFilter")->text(), u"only *.txt"_s);

    // The preview opens for real and is read off its list.
    qputenv("KELDRA_NONINTERACTIVE", "0");
    QStringList Rows;
    QString Hint;
    WhenDialogOpens([&](QDialog* Preview) {
      auto* List = Preview->findChild<QTreeView*>(u"lvwFiles"_s);
      QAbstractItemModel* Model = List->model();
      for (int Row = 0; Row < Model->rowCount(); ++Row)
        Rows << QStringList{Model->index(Row, 0).data().toString(), Model->index(Row, 1).data().toString()}
                    .join(u'|');
      Hint = Preview->findChild<QLabel*>(u"lblHinweis1"_s)->text();
      Preview->done(mrOk);
    });
    QSignalSpy Ended(Form.get(), &TMainForm::RunEnded);
    Child<QPushButton>(Form.get(), "bbPreviewSched")->click();
    QVERIFY(Ended.wait(60000));
    qputenv("KELDRA_NONINTERACTIVE", "1");

    const auto Time = [](int Day, int Hour) {
      return DateTimeText(QDateTime(QDate(2024, 6, Day), QTime(Hour, 0), QTimeZone::utc()).toLocalTime());
    };
    QCOMPARE(Rows, (QStringList{u"|1 file"_s, u"top.txt|"_s + Time(1, 10), u"docs|1 file"_s,
                                u"r.txt|"_s + Time(3, 9), u"|1 file"_s, u"late.txt|"_s + Time(3, 9)}));
    QVERIFY2(Hint.startsWith(u"3 files totaling "_s), qPrintable(Hint));
    // The status window of the scan has gone again.
    for (QWidget* Window : QApplication::topLevelWidgets())
      QVERIFY2(!Window->inherits("TStatusWindow") || !Window->isVisible(), "the status window stayed");
    VERIFY_DIALOGS(Watch);
  }
};

QTEST_MAIN(RestoreEndToEndTest)
#include "RestoreEndToEndTest.moc"
