// The main window of KeldraWatchdog, offscreen by object name: adding a
// monitor from a task and watching it, the run states, removing, the
// interval controls, editing a task in the main program while the list is
// locked, and closing with and without a tray; the small windows.

#include "watchdog/ui/WatchdogMain.h"
#include "watchdog/ui/WatchdogStart.h"

#include "common/IniFileUtils.h"
#include "dialogs/ClkProgress.h"
#include "dialogs/TKeldraDialog.h"
#include "engine/TextFilter.h"
#include "tests/support/DialogWatch.h"
#include "tests/support/WindowChecks.h"
#include "watchdog/ui/WatchdogDialogs.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The list items carry their run state under this role; the tests below read 1 while watching, -1
// after stopping and 4 for a monitor whose task is no longer valid.
constexpr int StateRole = Qt::UserRole + 1;

// Looks a widget up by its object name anywhere below Form. On a miss it warns and returns null;
// callers use the result directly, so the warning is what names the missing widget when a test
// then stops.
template <class T> T* Child(QWidget* Form, const char* Name)
{
  T* Found = Form->findChild<T*>(QString::fromLatin1(Name));
  if (!Found)
    qWarning("no %s", Name);
  return Found;
}

// Writes a minimal backup task: one destination with DestMode 1, and one DirNNN section per
// source, each with BackupMode 1. DirCount always equals the number of sources, so an empty list
// gives a task with no directories.
void WriteTask(const QString& FileName, const QStringList& Sources, const QString& Dest,
               std::initializer_list<std::pair<QString, QString>> Global = {})
{
  TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(FileName, true);
  Ini.WriteString(u"Global"_s, u"Destination"_s, Dest);
  Ini.WriteInteger(u"Global"_s, u"DestMode"_s, 1);
  Ini.WriteInteger(u"Global"_s, u"DirCount"_s, int(Sources.size()));
  // The extra Global pairs are written after the fixed keys, all as strings; the tests use them to
  // add "Encrypt" or "Compress" as "1". A pair that names a fixed key such as Destination replaces
  // that key's value.
  for (const auto& [Key, Value] : Global)
    Ini.WriteString(u"Global"_s, Key, Value);
  for (int I = 0; I < Sources.size(); ++I) {
    // Three digits, zero padded: index 0 gives "Dir000" and index 2 gives "Dir002".
    const QString Section = u"Dir%1"_s.arg(I, 3, 10, QChar(u'0'));
    Ini.WriteString(Section, u"Source"_s, Sources[I]);
    Ini.WriteInteger(Section, u"BackupMode"_s, 1);
  }
  Ini.UpdateFile();
}

} // namespace

// Qt Test case for the watchdog window. init runs before every test slot, and each slot builds its
// own window through MakeWindow.
class WatchdogWindowTest : public QObject
{
  Q_OBJECT

private:
  // Lives as long as the test object, so every test shares one temporary folder, and what one test
  // leaves there (copies in Bak, the Other folder) is still there for the next.
  QTemporaryDir FTemp;
  QString Source, Dest, Task;

  // Each window gets a task chooser that ignores its argument and returns the current Task path.
  // No file dialog ever opens, and a task file rewritten in the middle of a test is the one the
  // next add picks up.
  std::unique_ptr<TfrmKeldraWatchdog> MakeWindow(const QStringList& Arguments = {})
  {
    auto Form =
        std::make_unique<TfrmKeldraWatchdog>(PrepareProgram(WatchdogProgramRules(), Arguments, false));
    Form->SetTaskChooser([this](const QString&) { return Task; });
    return Form;
  }
  // Adds the monitor of Task through the window.
  void AddThroughWindow(TfrmKeldraWatchdog& Form)
  {
    // A single click on btAdd; the chooser set in MakeWindow supplies the task, so this adds one
    // monitor or shows the dialog that refuses it.
    QTest::mouseClick(Child<QPushButton>(&Form, "btAdd"), Qt::LeftButton);
  }
  // A window that watches the monitor of Task on request from the tray
  // (a tray taken as there without a tray host).
  std::unique_ptr<TfrmKeldraWatchdog> WatchingFromTheTray()
  {
    // Started with "/hide"; the tray is only faked when no real tray host is announced, so a run
    // with a tray host uses the real one.
    auto Form = MakeWindow({u"/hide"_s});
    if (!qEnvironmentVariableIsSet("KELDRA_WATCHDOG_TRAY_HOST"))
      Form->SetTrayAvailable([] { return true; });
    Form->show();
    AddThroughWindow(*Form);
    // Turning off automatic backups keeps timed passes out of the test, leaving only the backups
    // the test requests itself.
    Child<QCheckBox>(Form.get(), "cbAuto")->setChecked(false);
    QTest::mouseClick(Child<QPushButton>(Form.get(), "btStart"), Qt::LeftButton);
    return Form;
  }

private Q_SLOTS:
  // Runs before every test. mkpath also succeeds for folders that already exist, and rewriting the
  // task undoes tests that changed it, such as the encrypted task or the destination placed inside
  // the source.
  void init()
  {
    QVERIFY(FTemp.isValid());
    Source = FTemp.filePath(u"Data"_s);
    Dest = FTemp.filePath(u"Bak"_s);
    Task = FTemp.filePath(u"task.buj"_s);
    QVERIFY(QDir().mkpath(Source));
    QVERIFY(QDir().mkpath(Dest));
    WriteTask(Task, {Source}, Dest);
    // Every test starts without settings, nor what a window of the test
    // before left to find at the next start.
    const QString Settings = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + u"/Keldra6/"_s;
    // QFile::remove only returns false when the file is missing, which is the usual case here, so
    // its result is not checked.
    QFile::remove(Settings + u"KeldraWatchdog.ini"_s);
    QFile::remove(Settings + u"KeldraWatchdogPending.dat"_s);
  }

  // Walks one monitor through its whole life: it is added, shows its fields, is watched, sees a
  // changed file, backs it up, refuses a tick change and stops.
  void aMonitorAddedFromATaskWatchesAndBacksUp()
  {
    TDialogWatch Watch;
    const auto Form = MakeWindow();
    Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    AddThroughWindow(*Form);
    auto* List = Child<QListWidget>(Form.get(), "lbDirs");
    QCOMPARE(List->count(), 1);
    // Each entry is its monitor's two-digit number, a colon and the watched folder.
    QCOMPARE(List->item(0)->text(), u"01: "_s + Source);
    QCOMPARE(List->item(0)->checkState(), Qt::Checked);
    QCOMPARE(Child<QLineEdit>(Form.get(), "edTask")->text(), Task);
    // The destination field shows the task's destination with a slash appended.
    QCOMPARE(Child<QLineEdit>(Form.get(), "edDest")->text(), Dest + u'/');
    QCOMPARE(Child<QLabel>(Form.get(), "laCompress")->text(), u"No compression"_s);
    const QStringList Faults = WindowGeometryFaults(Form.get()) + WindowContrastFaults(Form.get());
    QVERIFY2(Faults.isEmpty(), qPrintable(Faults.join(u'\n')));

    Child<QCheckBox>(Form.get(), "cbAuto")->setChecked(false);
    QTest::mouseClick(Child<QPushButton>(Form.get(), "btStart"), Qt::LeftButton);
    QVERIFY(Form->Watchdog().Running());
    QVERIFY(Form->isVisible());
    // After the start each item shows state 1; while watching, neither remove nor edit is allowed.
    QCOMPARE(List->item(0)->data(StateRole).toInt(), 1); // watching
    QVERIFY(!Child<QPushButton>(Form.get(), "btRemove")->isEnabled());
    QVERIFY(!Child<QPushButton>(Form.get(), "btEdit")->isEnabled());

    QFile File(Source + u"/report.txt"_s);
    QVERIFY(File.open(QIODevice::WriteOnly));
    File.write("changed\n");
    File.close();
    // Up to ten seconds for the watcher to see the new file, then up to three more for the label
    // to show the count.
    QTRY_COMPARE_WITH_TIMEOUT(Form->Watchdog().FileCount(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(Child<QLabel>(Form.get(), "laFiles")->text(), u"1 file"_s, 3000);
    QVERIFY(Child<QPushButton>(Form.get(), "btStart")->isEnabled());
    // While watching, btStart stays enabled, and a second click starts a backup of the changed
    // file.
    QTest::mouseClick(Child<QPushButton>(Form.get(), "btStart"), Qt::LeftButton);
    // The copy keeps the full source path below the destination: Source is absolute, so Dest
    // "/t/Bak" and Source "/t/Data" give "/t/Bak/t/Data/report.txt".
    const QString Copy = Dest + Source + u"/report.txt"_s;
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Copy), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(Child<QPlainTextEdit>(Form.get(), "mmLog")
                                 ->toPlainText()
                                 .contains(u" - 01: "_s + Source + u"/report.txt => "_s),
                             5000);

    // A tick change while monitoring runs is undone.
    List->item(0)->setCheckState(Qt::Unchecked);
    // The retry loop is needed because the tick is put back after the change, not while
    // setCheckState runs.
    QTRY_COMPARE(List->item(0)->checkState(), Qt::Checked);
    QTest::mouseClick(Child<QPushButton>(Form.get(), "btStop"), Qt::LeftButton);
    QVERIFY(!Form->Watchdog().Running());
    // Stopping sets each item's state to -1.
    QCOMPARE(List->item(0)->data(StateRole).toInt(), -1);
    VERIFY_DIALOGS(Watch);
  }

  // A task with three sources, one of which does not exist, makes the window ask which folder to
  // watch.
  void aTaskWithSeveralSourcesAsksWhichOne()
  {
    TDialogWatch Watch;
    const QString Other = FTemp.filePath(u"Other"_s);
    QVERIFY(QDir().mkpath(Other));
    WriteTask(Task, {Source, Other, FTemp.filePath(u"gone"_s)}, Dest);
    const auto Form = MakeWindow();
    Form->show();
    // The answer 101 picks the source at index 1, which is Other, as the check of Monitor(0).Dir
    // shows.
    SetNextAnswer(100 + 1); // the second folder
    AddThroughWindow(*Form);
    // Exactly one dialog was answered, the question listing the sources of the task by its file
    // name.
    QCOMPARE(Watch.Answered.size(), 1);
    QVERIFY(Watch.Answered[0].contains(u"Source directories found in the backup task \"task.buj\""_s));
    QCOMPARE(Form->Watchdog().Count(), 1);
    QCOMPARE(Form->Watchdog().Monitor(0).Dir, Other);
    // A task that does not suit is refused with its reasons.
    WriteTask(Task, {Source}, Dest, {{u"Encrypt"_s, u"1"_s}});
    // The refusal is a message box; answering OK closes it, and the monitor count stays at one.
    SetNextAnswer(mrOk);
    AddThroughWindow(*Form);
    QCOMPARE(Form->Watchdog().Count(), 1);
    QVERIFY(Watch.Answered.last().contains(u"has invalid settings!"_s));
    VERIFY_DIALOGS(Watch);
  }

  // The same task added twice gives two monitors. Deleting the task file and validating again
  // marks them invalid; hiding and showing the window again is how the list is brought up to date
  // before it is read.
  void runStatesRemovingAndInvalidMonitors()
  {
    TDialogWatch Watch;
    const auto Form = MakeWindow();
    Form->show();
    AddThroughWindow(*Form);
    AddThroughWindow(*Form);
    QFile::remove(Task);
    Form->Watchdog().ValidateAll();
    Form->hide();
    Form->show();
    auto* List = Child<QListWidget>(Form.get(), "lbDirs");
    QCOMPARE(List->item(0)->data(StateRole).toInt(), 4); // invalid
    List->setCurrentRow(1);
    // Answering No to the question keeps the entry; answering Yes removes row 1, and the selection
    // moves to the row left, row 0.
    SetNextAnswer(mrNo);
    QTest::mouseClick(Child<QPushButton>(Form.get(), "btRemove"), Qt::LeftButton);
    QCOMPARE(List->count(), 2);
    SetNextAnswer(mrYes);
    QTest::mouseClick(Child<QPushButton>(Form.get(), "btRemove"), Qt::LeftButton);
    QCOMPARE(List->count(), 1);
    QCOMPARE(List->currentRow(), 0);
    QVERIFY(Watch.Answered.last().contains(u"Remove selected directory from list?"_s));
    VERIFY_DIALOGS(Watch);
  }

  // For each unit index: the spin box's range and step, the value it shows after the switch, and
  // the Interval in seconds saved for that value, which is the value times the unit: 30 × 1 = 30,
  // 10 × 60 = 600, 1 × 3600 = 3600.
  void intervalControls_data()
  {
    QTest::addColumn<int>("Unit");
    QTest::addColumn<int>("Min");
    QTest::addColumn<int>("Max");
    QTest::addColumn<int>("Step");
    QTest::addColumn<int>("Value");
    QTest::addColumn<int>("Seconds");
    QTest::newRow("seconds") << 0 << 5 << 295 << 5 << 30 << 30;
    QTest::newRow("minutes") << 1 << 1 << 360 << 1 << 10 << 600;
    QTest::newRow("hours") << 2 << 1 << 12 << 1 << 1 << 3600;
  }
  // A new window shows 30 with automatic backups on, which the comment on the check ties to 1800
  // seconds by default.
  void intervalControls()
  {
    QFETCH(int, Unit);
    const auto Form = MakeWindow();
    Form->show();
    auto* Box = Child<QComboBox>(Form.get(), "cbUnit");
    auto* Edit = Child<QSpinBox>(Form.get(), "seInterval");
    QVERIFY(Child<QCheckBox>(Form.get(), "cbAuto")->isChecked()); // 1800 s by default
    QCOMPARE(Edit->value(), 30);
    Box->setCurrentIndex(Unit);
    // setCurrentIndex does not emit activated, which Qt only sends for a user's choice, so the
    // signal is emitted by hand to run the window's handling of a unit change.
    Q_EMIT Box->activated(Unit);
    QTEST(Edit->minimum(), "Min");
    QTEST(Edit->maximum(), "Max");
    QTEST(Edit->singleStep(), "Step");
    QTEST(Edit->value(), "Value");
    Form->SaveToIni();
    const TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(Form->IniName());
    QTEST(Ini.ReadInteger(u"Config"_s, u"Interval"_s, 0), "Seconds");
    // The box starts checked, so the click turns automatic backups off: the interval field is
    // disabled and Interval is saved as -1.
    Child<QCheckBox>(Form.get(), "cbAuto")->click();
    QVERIFY(!Edit->isEnabled());
    Form->SaveToIni();
    QCOMPARE(TUnicodeIniFile::CreateForRead(Form->IniName()).ReadInteger(u"Config"_s, u"Interval"_s, 0), -1);
  }

  void editingATaskLocksTheListUntilTheMainProgramEnds()
  {
    TDialogWatch Watch;
    const QString ConfigDirs = FTemp.filePath(u"xdg"_s);
    QVERIFY(QDir().mkpath(ConfigDirs));
    QFile Conf(ConfigDirs + u"/Keldra6.conf"_s);
    QVERIFY(Conf.open(QIODevice::WriteOnly));
    Conf.write("[Keldra6]\nProgram=" KELDRA_STANDIN_PROGRAM "\n");
    Conf.close();
    const QString Record = FTemp.filePath(u"record.jsonl"_s);
    qputenv("XDG_CONFIG_DIRS", ConfigDirs.toLocal8Bit());
    qputenv("KELDRA_STANDIN_RECORD", Record.toLocal8Bit());
    qputenv("KELDRA_STANDIN_SLEEP_MS", "700");
    const auto Form = MakeWindow();
    Form->show();
    AddThroughWindow(*Form);
    Child<QListWidget>(Form.get(), "lbDirs")->setCurrentRow(0);
    bool LockedMeanwhile = false;
    QTimer::singleShot(300, [&] {
      LockedMeanwhile = !Child<QListWidget>(Form.get(), "lbDirs")->isEnabled() &&
                        !Child<QPushButton>(Form.get(), "btAdd")->isEnabled() &&
                        !Child<QPushButton>(Form.get(), "btStart")->isEnabled();
    });
    QTest::mouseClick(Child<QPushButton>(Form.get(), "btEdit"), Qt::LeftButton);
    qunsetenv("KELDRA_STANDIN_RECORD");
    qunsetenv("KELDRA_STANDIN_SLEEP_MS");
    qunsetenv("XDG_CONFIG_DIRS");
    QVERIFY(LockedMeanwhile);
    QVERIFY(Child<QListWidget>(Form.get(), "lbDirs")->isEnabled());
    QFile Lines(Record);
    QVERIFY(Lines.open(QIODevice::ReadOnly));
    const QByteArray Recorded = Lines.readAll();
    QVERIFY2(Recorded.contains("\"/edit\"") && Recorded.contains(Task.toUtf8()), Recorded.constData());
    // After the edit the monitor is enabled again.
    QCOMPARE(Form->Watchdog().Monitor(0).MonStatus, mtEnabled);
    VERIFY_DIALOGS(Watch);
  }

  // Without a tray, "Keep running in background" makes the quit button minimise the window, and
  // OnClosedForGood is not called. With the box cleared, quitting ends the program, hides the
  // window and leaves the settings file written.
  void closingWithoutATrayMinimisesInsteadOfHiding()
  {
    const auto Form = MakeWindow();
    Form->SetTrayAvailable([] { return false; });
    bool Ended = false;
    Form->OnClosedForGood = [&] { Ended = true; };
    Form->show();
    Child<QCheckBox>(Form.get(), "cbBackground")->setChecked(true);
    QTest::mouseClick(Child<QPushButton>(Form.get(), "btQuit"), Qt::LeftButton);
    QVERIFY(Form->isVisible());
    QTRY_VERIFY(Form->isMinimized());
    QVERIFY(!Ended);
    // Without "Keep running in background" closing ends the program.
    Form->showNormal();
    Child<QCheckBox>(Form.get(), "cbBackground")->setChecked(false);
    QTest::mouseClick(Child<QPushButton>(Form.get(), "btQuit"), Qt::LeftButton);
    QVERIFY(Ended);
    QVERIFY(!Form->isVisible());
    QVERIFY(QFile::exists(Form->IniName()));
  }

  // At log-on the panel with its tray often starts after the program: the
  // window waits minimised and moves into the tray once there is one.
  void aTrayThatComesLaterGetsTheIcon()
  {
    // The availability check reads Tray by reference, so setting it to true later is seen by the
    // window without any call.
    const auto Form = MakeWindow({u"/hide"_s});
    bool Tray = false;
    Form->SetTrayAvailable([&Tray] { return Tray; });
    Form->show();
    QTest::mouseClick(Child<QPushButton>(Form.get(), "btQuit"), Qt::LeftButton);
    QTRY_VERIFY(Form->isMinimized());
    // While no tray exists the window only minimises and has no icon; within five seconds of the
    // tray appearing it gets one and hides.
    QVERIFY(!Form->TrayIcon());
    Tray = true;
    QTRY_VERIFY_WITH_TIMEOUT(Form->TrayIcon() && !Form->isVisible(), 5000);
    QVERIFY(Form->TrayIcon()->isVisible());
  }

  // A size and place saved at one scale fit the screen at another: the
  // whole window, title bar and buttons, stays on the screen.
  void aSavedPlaceOffTheScreenIsFittedIntoIt()
  {
    // Saves a size and place that are large for a typical screen and checks that the whole frame,
    // and the top-left of btQuit, lie inside the screen's available area. The message gives the
    // place and size actually used.
    const QString Ini = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + u"/Keldra6/KeldraWatchdog.ini"_s;
    QVERIFY(QDir().mkpath(QFileInfo(Ini).path()));
    {
      TUnicodeIniFile File = TUnicodeIniFile::CreateForWrite(Ini, true);
      for (const auto& [Key, Value] :
           {std::pair{u"Left"_s, 448}, {u"Top"_s, 150}, {u"Width"_s, 1820}, {u"Height"_s, 1080}})
        File.WriteInteger(u"Config"_s, Key, Value);
      File.UpdateFile();
    }
    const auto Form = MakeWindow();
    Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    const QRect Area = Form->screen()->availableGeometry();
    QVERIFY2(Area.contains(Form->frameGeometry()), qPrintable(u"%1,%2 %3x%4 in %5x%6"_s.arg(Form->x())
                                                                  .arg(Form->y())
                                                                  .arg(Form->frameGeometry().width())
                                                                  .arg(Form->frameGeometry().height())
                                                                  .arg(Area.width())
                                                                  .arg(Area.height())));
    QVERIFY(Area.contains(Child<QPushButton>(Form.get(), "btQuit")->mapToGlobal(QPoint(0, 0))));
    // The saved place is removed so that it does not reach another test.
    QFile::remove(Ini);
  }

  // "Start on logon" on an account that has no autostart folder yet.
  void startOnLogonMakesTheAutostartFolder()
  {
    TDialogWatch Watch;
    const QString Autostart = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + u"/autostart"_s;
    // removeRecursively also returns true when the folder does not exist, so the check holds on an
    // account that never had one.
    QVERIFY(QDir(Autostart).removeRecursively());
    const auto Form = MakeWindow();
    Form->show();
    auto* Startup = Form->findChild<QAction*>(u"acStartup"_s);
    QVERIFY(Startup);
    // Each trigger toggles the action. The first makes the folder, unreadable for group and
    // others, holding exactly one file; the second removes that file again.
    Startup->trigger();
    QVERIFY(Startup->isChecked());
    QVERIFY(QFileInfo(Autostart).isDir());
    QCOMPARE(QFileInfo(Autostart).permissions() & (QFile::ReadOther | QFile::ReadGroup),
             QFile::Permissions());
    QCOMPARE(QDir(Autostart).entryList(QDir::Files).size(), 1);
    Startup->trigger();
    QVERIFY(QDir(Autostart).entryList(QDir::Files).isEmpty());
    VERIFY_DIALOGS(Watch);
  }

  // A file that cannot be backed up is not only in the log: the tray shows
  // it and the status window names it until the user has looked.
  void filesNotBackedUpShowInTheTrayAndTheStatusWindow()
  {
    TDialogWatch Watch;
    // Compression is on, so each copy gets a longer name than its source.
    WriteTask(Task, {Source}, Dest, {{u"Compress"_s, u"1"_s}});
    const auto Form = WatchingFromTheTray();
    QVERIFY(Form->TrayIcon());
    const QString Name = QString(250, u'n') + u".txt"_s;
    // The folder of its copy cannot be made: a file has its name. Each
    // pass fails, until the file is given up.
    QVERIFY(QDir(Dest + Source).removeRecursively());
    QVERIFY(QDir().mkpath(QFileInfo(Dest + Source).path()));
    QFile Blocking(Dest + Source);
    QVERIFY(Blocking.open(QIODevice::WriteOnly));
    Blocking.close();
    QFile File(Source + u'/' + Name);
    QVERIFY(File.open(QIODevice::WriteOnly));
    File.close();
    QTRY_COMPARE_WITH_TIMEOUT(Form->Watchdog().FileCount(), 1, 10000);
    // Every try of the retry loop requests a backup and then checks for the error state, so the
    // loop keeps running passes until the file is given up, for at most sixty seconds.
    const auto GivenUp = [&] {
      Form->Watchdog().RequestInstantBackup(true);
      return Form->Watchdog().TaskBarStatus() == tbsError;
    };
    QTRY_VERIFY_WITH_TIMEOUT(GivenUp(), 60000);
    QVERIFY(Form->TrayIcon()->toolTip().contains(u"Not backed up: 1 file"_s));
    // The long name shortened to what the window can show, on one line
    // with its monitor's number.
    const QString Status = Form->MonitoringStatusText();
    // The status line begins with the monitor number, a non-breaking space and "..." and ends with
    // the last 40 characters of the 254-character name.
    QVERIFY2(Status.contains(u"\r\n01:\u00A0..."_s) && Status.endsWith(Name.right(40)), qPrintable(Status));
    // Closing the status window counts as having looked: the tray returns to waiting, and the name
    // leaves the status text.
    SetNextAnswer(mrCancel); // closes the status window
    Form->ShowStatusWindow();
    QCOMPARE(Form->Watchdog().TaskBarStatus(), tbsWait);
    QVERIFY(!Form->MonitoringStatusText().contains(Name));
    // Monitoring is toggled off so that the window ends in a stopped state.
    Form->ToggleMonitoring();
    VERIFY_DIALOGS(Watch);
  }

  // A watched folder deleted shows in the tray and the status window until
  // it is there again and watched again.
  void aFolderGoneShowsInTheTrayAndTheStatusWindow()
  {
    TDialogWatch Watch;
    // The error shows within ten seconds of the folder being deleted; within five seconds of it
    // being made again, the tray is back to waiting, the folder warning is gone from the tip and
    // the status text is exactly the plain list again.
    const auto Form = WatchingFromTheTray();
    QVERIFY(Form->TrayIcon());
    QVERIFY(QDir(Source).removeRecursively());
    QTRY_COMPARE_WITH_TIMEOUT(Form->Watchdog().TaskBarStatus(), tbsError, 10000);
    QVERIFY2(Form->TrayIcon()->toolTip().contains(u"Folder not there: 01: "_s + Source),
             qPrintable(Form->TrayIcon()->toolTip()));
    QVERIFY2(Form->MonitoringStatusText().contains(u"1st Directory: "_s + Source + u" - not there"_s),
             qPrintable(Form->MonitoringStatusText()));
    QVERIFY(QDir().mkpath(Source));
    QTRY_COMPARE_WITH_TIMEOUT(Form->Watchdog().TaskBarStatus(), tbsWait, 5000);
    QCOMPARE(Form->MonitoringStatusText(), u"Directories to be monitored\r\n1st Directory: "_s + Source);
    QVERIFY(!Form->TrayIcon()->toolTip().contains(u"Folder not there"_s));
    Form->ToggleMonitoring();
    VERIFY_DIALOGS(Watch);
  }

  // An unattended start whose only monitor copies into its own folder says
  // why, once, in the error box and the log; the details are the task's own.
  void aForcedStartSaysWhyItCannotWatch()
  {
    // The settings are written by hand, with one monitor whose task backs up into a folder inside
    // the watched one, so that the "/force" start has nothing valid to watch.
    TDialogWatch Watch;
    const QString Inside = Source + u"/Bak"_s;
    WriteTask(Task, {Source}, Inside);
    {
      const QString Settings = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + u"/Keldra6"_s;
      QVERIFY(QDir().mkpath(Settings));
      TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(Settings + u"/KeldraWatchdog.ini"_s, true);
      Ini.WriteInteger(u"Config"_s, u"Count"_s, 1);
      Ini.WriteString(u"Monitor00"_s, u"BackupTask"_s, Task);
      Ini.WriteString(u"Monitor00"_s, u"Directory"_s, Source);
      Ini.UpdateFile();
    }
    // Someone at the screen answers: the window stays for them.
    qputenv("KELDRA_NONINTERACTIVE", "0");
    const auto Form = MakeWindow({u"/force"_s});
    SetNextAnswer(mrOk);
    const bool Stays = Form->CheckForce();
    qputenv("KELDRA_NONINTERACTIVE", "1");
    QVERIFY(Stays);
    QVERIFY(Form->isVisible());
    QVERIFY(!Form->Watchdog().Running());
    const QString Why = u"The backup destination \""_s + Inside +
                        u"\" lies inside the monitored directory \""_s + Source + u"\"!"_s;
    QCOMPARE(Watch.Answered.size(), 1);
    QVERIFY2(Watch.Answered[0].contains(Why), qPrintable(Watch.Answered[0]));
    // The reason appears in the single answered dialog and exactly once in the log, word for word
    // with the task's paths.
    QCOMPARE(Child<QPlainTextEdit>(Form.get(), "mmLog")->toPlainText().count(Why), 1);
    QCOMPARE(Child<QLineEdit>(Form.get(), "edDest")->text(), Inside + u'/');
    QVERIFY(Child<QLabel>(Form.get(), "laMethod")->text().contains(u"Full original directory structure"_s));
    VERIFY_DIALOGS(Watch);
  }

  // The window's log keeps its last lines; the daily log has them all.
  void theLogKeepsItsLastLines()
  {
    const auto Form = MakeWindow();
    auto* Log = Child<QPlainTextEdit>(Form.get(), "mmLog");
    const int Kept = Log->maximumBlockCount();
    QVERIFY(Kept > 0);
    for (int Line = 0; Line < Kept + 10; ++Line)
      Form->Watchdog().AddLogLine(u"line %1"_s.arg(Line), false);
    QCOMPARE(Log->document()->blockCount(), Kept);
    QVERIFY(Log->toPlainText().startsWith(u"line 10\n"_s));
    QVERIFY(Log->toPlainText().endsWith(u"line %1"_s.arg(Kept + 9)));
  }

  // What the start at logon works with is saved when it is made, not when
  // the window closes.
  void settingsAreSavedWhenMade()
  {
    TDialogWatch Watch;
    const auto Form = MakeWindow();
    Form->show();
    const auto Saved = [&Form](const QString& Section, const QString& Key) {
      return TUnicodeIniFile::CreateForRead(Form->IniName()).ReadString(Section, Key, u"<none>"_s);
    };
    AddThroughWindow(*Form);
    QCOMPARE(Saved(u"Monitor00"_s, u"Directory"_s), Source);
    Child<QListWidget>(Form.get(), "lbDirs")->item(0)->setCheckState(Qt::Unchecked);
    QCOMPARE(Saved(u"Monitor00"_s, u"Enabled"_s), u"0"_s);
    Child<QSpinBox>(Form.get(), "seRetain")->setValue(3);
    QCOMPARE(Saved(u"Monitor00"_s, u"RetainBak"_s), u"3"_s);
    // With the unit the window starts with, 45 is saved as 2700 seconds, that is 45 × 60.
    Child<QSpinBox>(Form.get(), "seInterval")->setValue(45);
    QCOMPARE(Saved(u"Config"_s, u"Interval"_s), u"2700"_s);
    Child<QCheckBox>(Form.get(), "cbBackground")->setChecked(true);
    QCOMPARE(Saved(u"Config"_s, u"SysTray"_s), u"1"_s);
    SetNextAnswer(mrYes);
    // Yes removes the selected monitor, and Count is written as 0 straight away.
    QTest::mouseClick(Child<QPushButton>(Form.get(), "btRemove"), Qt::LeftButton);
    QCOMPARE(Saved(u"Config"_s, u"Count"_s), u"0"_s);
    VERIFY_DIALOGS(Watch);
  }

  void closingWithATrayHidesTheWindow()
  {
    // With a real tray host announced but no tray, the test is skipped rather than failed; without
    // a host the tray is faked, so the icon is only required to be visible on a real tray.
    const bool RealTray = qEnvironmentVariableIsSet("KELDRA_WATCHDOG_TRAY_HOST");
    if (RealTray && !QSystemTrayIcon::isSystemTrayAvailable())
      QSKIP("the tray host did not come up");
    const auto Form = MakeWindow({u"/hide"_s});
    if (!RealTray)
      Form->SetTrayAvailable([] { return true; });
    Form->show();
    QVERIFY(Child<QCheckBox>(Form.get(), "cbBackground")->isChecked());
    QTest::mouseClick(Child<QPushButton>(Form.get(), "btQuit"), Qt::LeftButton);
    QVERIFY(!Form->isVisible());
    QVERIFY(Form->TrayIcon());
    QVERIFY(Form->TrayIcon()->isVisible() || !RealTray);
    const QList<QAction*> Actions = Form->TrayMenu()->actions();
    QStringList Texts;
    for (QAction* Action : Actions)
      if (!Action->isSeparator())
        Texts << Action->text();
    // The menu's entries, separators left out, must appear in exactly this order.
    QCOMPARE(Texts, QStringList({u"Keldra"_s, u"Start immediate backup"_s, u"Start monitoring"_s,
                                 u"Edit monitoring"_s, u"Quit monitoring"_s, u"Cancel"_s}));
    if (RealTray) {
      // Only a real tray gives the icon a place on screen.
      QTRY_VERIFY(!Form->TrayIcon()->geometry().isEmpty());
    }
    Form->ShowFromRequest();
    QVERIFY(Form->isVisible());
  }

  // The window opened from the tray shows the end of its log from the left,
  // with each line's time and marks, however long its lines are.
  void aWindowOpenedFromTheTrayShowsItsLogFromTheLeft()
  {
    // Sixty log lines of 400 characters each, the letter cycling through a to z by line number, so
    // every line is wider than the view.
    const auto Form = WatchingFromTheTray();
    QVERIFY(!Form->isVisible());
    for (int Line = 0; Line < 60; ++Line)
      Form->Watchdog().AddLogLine(
          u" *** 2024-05-06 07:08:09 - 01: "_s + QString(400, QChar(u'a' + Line % 26)), false);
    QAction* Edit = nullptr;
    // The action is found by its text; if more than one matched, the last one would be used.
    for (QAction* Action : Form->TrayMenu()->actions())
      if (Action->text() == u"Edit monitoring"_s)
        Edit = Action;
    QVERIFY(Edit);
    Edit->trigger();
    QTRY_VERIFY(Form->isVisible());
    // The extra round of events lets the scroll positions settle after the window is shown.
    QCoreApplication::processEvents();
    const auto* Log = Child<QPlainTextEdit>(Form.get(), "mmLog");
    // Lines wider than the view give a horizontal range; the view must be scrolled fully left and
    // fully down.
    QVERIFY(Log->horizontalScrollBar()->maximum() > 0);
    QCOMPARE(Log->horizontalScrollBar()->value(), Log->horizontalScrollBar()->minimum());
    QCOMPARE(Log->verticalScrollBar()->value(), Log->verticalScrollBar()->maximum());
  }

  void theTrayIconFollowsTheMonitoringState()
  {
    // Needs a real tray host. The state goes from waiting after the start to running once a change
    // is seen, with the count in the tip, and to off after monitoring is toggled.
    if (!qEnvironmentVariableIsSet("KELDRA_WATCHDOG_TRAY_HOST") || !QSystemTrayIcon::isSystemTrayAvailable())
      QSKIP("needs a tray host (tray-host.sh)");
    const auto Form = MakeWindow({u"/hide"_s});
    Form->show();
    AddThroughWindow(*Form);
    Child<QCheckBox>(Form.get(), "cbAuto")->setChecked(false);
    QTest::mouseClick(Child<QPushButton>(Form.get(), "btStart"), Qt::LeftButton);
    QVERIFY(!Form->isVisible());
    QVERIFY(Form->TrayIcon()->isVisible());
    QCOMPARE(Form->Watchdog().TaskBarStatus(), tbsWait);
    QFile File(Source + u"/a.txt"_s);
    QVERIFY(File.open(QIODevice::WriteOnly));
    File.close();
    QTRY_COMPARE_WITH_TIMEOUT(Form->Watchdog().TaskBarStatus(), tbsRun, 5000);
    QVERIFY(Form->TrayIcon()->toolTip().contains(u"1 file recognized as changed"_s));
    Form->ToggleMonitoring();
    QCOMPARE(Form->Watchdog().TaskBarStatus(), tbsOff);
  }

  // StatusWindowCorner gets the available area (0,30) 1366×738, the tray, a 250×200 window and a
  // margin of 50. Without a tray, or with the tray at the bottom right, 1315 = 1365 (the area's
  // right edge) − 50 and 717 = 767 (its bottom) − 50. With the tray on top, 280 = 30 + 200 + 50;
  // with it on the left, 300 = 0 + 250 + 50.
  void theStatusWindowGoesBesideTheTray_data()
  {
    QTest::addColumn<QRect>("Tray");
    QTest::addColumn<QPoint>("Corner");
    QTest::newRow("no tray") << QRect() << QPoint(1315, 717);
    QTest::newRow("bottom right") << QRect(1300, 745, 24, 24) << QPoint(1315, 717);
    QTest::newRow("top right") << QRect(1300, 2, 24, 24) << QPoint(1315, 280);
    QTest::newRow("left") << QRect(2, 700, 24, 24) << QPoint(300, 717);
  }
  void theStatusWindowGoesBesideTheTray()
  {
    QFETCH(QRect, Tray);
    QTEST(StatusWindowCorner(QRect(0, 30, 1366, 738), Tray, QSize(250, 200), 50), "Corner");
  }

  // Before any start, the status text says monitoring is off; after the start it lists each
  // watched folder by its ordinal.
  void theStatusWindowShowsTheWatchedFolders()
  {
    TDialogWatch Watch;
    const auto Form = MakeWindow();
    Form->show();
    QCOMPARE(Form->MonitoringStatusText(), u"The monitoring is not active!"_s);
    AddThroughWindow(*Form);
    Child<QCheckBox>(Form.get(), "cbAuto")->setChecked(false);
    QTest::mouseClick(Child<QPushButton>(Form.get(), "btStart"), Qt::LeftButton);
    QCOMPARE(Form->MonitoringStatusText(), u"Directories to be monitored\r\n1st Directory: "_s + Source);
    // The status window's start button answers Retry: it requests an instant backup and shows the
    // hidden window again.
    SetNextAnswer(mrRetry); // its start button
    Form->hide();
    Form->ShowStatusWindow();
    QVERIFY(Form->Watchdog().InstantBackupRequested());
    QVERIFY(Form->isVisible());
    VERIFY_DIALOGS(Watch);
  }

  void theSmallWindows()
  {
    // An exclude filter is listed as a heading line followed by one line per pattern, split at
    // "|"; with the filter off there is one line only.
    TMonFilter Filter;
    Filter.FileFilter->SetMode(fmExclude);
    Filter.FileFilter->SetFilter(u"*.tmp|*.bak"_s);
    QCOMPARE(FileFilterLines(Filter), QStringList({u"all except :"_s, u"*.tmp"_s, u"*.bak"_s}));
    Filter.FileFilter->SetMode(fmOff);
    QCOMPARE(FileFilterLines(Filter), QStringList{u"All files"_s});

    // Kind 1 shows the icon label and kind 4 hides it; the geometry and contrast checks run on the
    // first, two-line hint.
    TfrmShowHint Hint;
    Hint.Execute(CenterPos, 1, u"Title"_s, u"Backup destination \"/b/\" not available!\r\nSecond line"_s, 0);
    QVERIFY(QTest::qWaitForWindowExposed(&Hint));
    QStringList Faults = WindowGeometryFaults(&Hint) + WindowContrastFaults(&Hint);
    QVERIFY2(Faults.isEmpty(), qPrintable(Faults.join(u'\n')));
    QVERIFY(Child<QLabel>(&Hint, "imgIcon")->isVisible());
    Hint.Execute(CenterPos, 4, u"Title"_s, u"No icon"_s, 1);
    QVERIFY(!Child<QLabel>(&Hint, "imgIcon")->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!Hint.isVisible(), 3000); // closed after its delay

    TStartScreen Start;
    Start.ShowMsg(u"Version 6.0.0"_s);
    QVERIFY(QTest::qWaitForWindowExposed(&Start));
    // The start screen has this exact size and shows the message in laVersion.
    QCOMPARE(Start.size(), QSize(414, 176));
    QCOMPARE(Child<QLabel>(&Start, "laVersion")->text(), u"Version 6.0.0"_s);
  }
};

// QTEST_MAIN runs every private slot as a test; the moc include is needed because the Q_OBJECT
// class is declared in this .cpp file.
QTEST_MAIN(WatchdogWindowTest)
#include "WatchdogWindowTest.moc"
