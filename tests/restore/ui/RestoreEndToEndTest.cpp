// Whole restores through the main window of KeldraRestore, offscreen: the
// window is started with a command line, driven by its controls, its
// questions answered from the queue; the restored trees are compared file
// by file (bytes and times) and the log line by line. The backup folders
// come from tests/fixtures/restore/make_backups.py (recipe in its header);
// the folders of the overwrite rules are made here.
#include "tests/restore/ui/WindowHarness.h"

#include "common/InitProg.h"
#include "dialogs/TKeldraDialog.h"
#include "restore/core/RestoreSettings.h"
#include "tests/dialogs/DialogDriver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTreeView>
#include <QtTest>

#include <utime.h>

using namespace Qt::StringLiterals;

namespace {

const QString Password = u"Fixture pass"_s;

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

void WriteFile(const QString& Path, const QByteArray& Data, qint64 MTime)
{
  QFile Out(Path);
  QVERIFY(Out.open(QIODevice::WriteOnly));
  Out.write(Data);
  Out.close();
  const utimbuf Times{MTime, MTime};
  QCOMPARE(utime(QFile::encodeName(Path).constData(), &Times), 0);
}

// Clicks Restore and waits for the run to end.
void RunRestore(TMainForm* Form)
{
  QSignalSpy Ended(Form, &TMainForm::RunEnded);
  Child<QPushButton>(Form, "btRestore")->click();
  QVERIFY(Ended.wait(60000));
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
