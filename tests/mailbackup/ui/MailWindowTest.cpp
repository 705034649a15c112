// The main window of KeldraMail, offscreen, found by its object names, with
// the stand-in main program: what close and Quit save, the status controls,
// the desktop shortcut and the scheduled task with their arguments (checked
// by the desktop's own validator and launcher and by systemd), F11, and a
// user's whole round through the window: backup, restore into another
// folder, and moves of the mail folder across file systems, one of them
// running out of room halfway.
//
// The program runs in a mount namespace of its own where that is allowed
// (see main below): two small tmpfs mounts stand for another disk and for a
// full one.

#include "common/IniFileUtils.h"
#include "common/Translate.h"
#include "common/WinShell.h"
#include "dialogs/StyleUtils.h"
#include "dialogs/TKeldraDialog.h"
#include "mail/core/MailData.h"
#include "mailbackup/core/MailMove.h"
#include "mailbackup/core/MailRunner.h"
#include "mailbackup/core/RestoreTask.h"
#include "mailbackup/ui/MailMain.h"
#include "mailbackup/ui/MailProgram.h"
#include "common/StringUtils.h"
#include "scheduling/WinTaskScheduler.h"
#include "tests/dialogs/DialogDriver.h"
#include "tests/support/DialogWatch.h"
#include "tests/support/RunClosing.h"
#include "tests/support/WindowChecks.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QGroupBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QWindow>
#include <QtTest>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

using MailBackup::TMainForm;

using namespace Qt::StringLiterals;

namespace {

const QString StandIn = QStringLiteral(KELDRA_STANDIN);
const QString MailProgram = QStringLiteral(KELDRA_MAIL_PROGRAM);

// The two small file systems main() mounted; empty where it could not.
QString LargeFs, FullFs;

// The run that holds the shortcut and the scheduled task's units to the
// desktop's own tools (desktop-file-validate, GLib's launcher, systemd-analyze):
// set by the test keldra_mailbackup_tool_checks, which is skipped where they
// are missing. The other runs check what KeldraMail writes without them.
const bool ToolChecks = qEnvironmentVariableIsSet("KELDRA_MAIL_TOOL_CHECKS");
const char* const RequiredTools[] = {"desktop-file-validate", "systemd-analyze"};

template <class T> T* Child(QWidget* Form, const char* Name)
{
  T* Widget = Form->findChild<T*>(QString::fromLatin1(Name));
  if (!Widget)
    qFatal("no %s", Name);
  return Widget;
}

QByteArray ReadBytes(const QString& FileName)
{
  QFile File(FileName);
  return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

void WriteBytes(const QString& FileName, const QByteArray& Data)
{
  QDir().mkpath(QFileInfo(FileName).path());
  QFile File(FileName);
  if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate) || File.write(Data) != Data.size())
    qWarning("cannot write %s", qPrintable(FileName));
}

QByteArray Utf16(const QString& Text)
{
  QByteArray Bytes("\xFF\xFE", 2);
  for (const QChar Ch : Text) {
    Bytes.append(char(Ch.unicode() & 0xFF));
    Bytes.append(char(Ch.unicode() >> 8));
  }
  return Bytes;
}

// Regular files beneath Folder by relative name.
QMap<QString, QByteArray> Files(const QString& Folder)
{
  QMap<QString, QByteArray> Result;
  QDirIterator It(Folder, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
  while (It.hasNext()) {
    const QString Path = It.next();
    if (!It.fileInfo().isSymLink())
      Result.insert(Path.mid(Folder.size() + 1), ReadBytes(Path));
  }
  return Result;
}

QStringList Tree(const QString& Folder)
{
  QStringList Result;
  QDirIterator It(Folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                  QDirIterator::Subdirectories);
  while (It.hasNext())
    Result << It.next().mid(Folder.size() + 1);
  Result.sort();
  return Result;
}

// A profile folder as Thunderbird fills it.
void MakeProfile(const QString& Folder)
{
  WriteBytes(Folder + u"/prefs.js"_s, "user_pref(\"a\", 1);\n");
  WriteBytes(Folder + u"/Mail/Local Folders/Inbox"_s,
             QByteArray("From - x\r\nSubject: hi\r\n\r\nbody\r\n").repeated(300));
  WriteBytes(Folder + u"/ImapMail/imap.example.org/INBOX"_s, QByteArray(150000, 'i'));
  WriteBytes(Folder + u"/calendar-data/local.sqlite"_s, QByteArray(5000, 'c'));
  WriteBytes(Folder + u"/global-messages-db.sqlite"_s, "search");
  WriteBytes(Folder + u"/cache2/x"_s, "cache");
  QFile::link(u"127.0.0.1:+1"_s, Folder + u"/parent.lock"_s);
}

// Chooses Folder in the folder dialog once it shows (the program's one
// folder dialog, found by its path box); Before runs just before OK.
void ChooseInFolderDialog(const QString& Folder, const std::function<void()>& Before = {})
{
  auto Poll = std::make_shared<std::function<void(int)>>();
  *Poll = [Folder, Before, Weak = std::weak_ptr<std::function<void(int)>>(Poll)](int Left) {
    QDialog* Dialog = nullptr;
    for (QWidget* Window : QApplication::topLevelWidgets())
      if (auto* Candidate = qobject_cast<QDialog*>(Window);
          Candidate && Candidate->isVisible() && Candidate->findChild<QComboBox*>(u"cbxSelectedDir"_s))
        Dialog = Candidate;
    if (!Dialog) {
      if (Left <= 0)
        QFAIL("no folder dialog opened");
      else if (auto Self = Weak.lock())
        QTimer::singleShot(20, [Self, Left] { (*Self)(Left - 1); });
      return;
    }
    QVERIFY(QTest::qWaitForWindowExposed(Dialog, 20000));
    auto* Path = Dialog->findChild<QComboBox*>(u"cbxSelectedDir"_s);
    Path->setEditText(Folder);
    if (Before)
      Before();
    auto* Ok = Dialog->findChild<QPushButton*>(u"OKBtn"_s);
    QTRY_VERIFY(Ok->isEnabled());
    Ok->click();
  };
  QTimer::singleShot(0, [Poll] { (*Poll)(1000); });
}

// Notes every status window as it shows, and whether the main window was
// on the screen already then (its native window shown, not only about to
// be).
class TShowWatch : public QObject
{
public:
  TShowWatch() { qApp->installEventFilter(this); }
  ~TShowWatch() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* Watched, QEvent* Event) override
  {
    if (Event->type() == QEvent::Show && Watched->objectName() == u"StatusWindow"_s) {
      StatusTitles << static_cast<QWidget*>(Watched)->windowTitle();
      bool Shown = false;
      for (QWidget* Window : QApplication::topLevelWidgets())
        Shown = Shown || (Window->objectName() == u"MainForm"_s && Window->windowHandle() &&
                          Window->windowHandle()->isVisible());
      WindowShownFirst << Shown;
    }
    return false;
  }

  QStringList StatusTitles;
  QList<bool> WindowShownFirst;
};

} // namespace

class MailWindowTest : public QObject
{
  Q_OBJECT

private:
  QTemporaryDir* FHome = nullptr;
  QString Home, Tb, MailDir, Backup, Settings, Record;

  QString Task() const { return Home + u"/Documents/Keldra/tb-Work.buj"_s; }
  QString Ini() const { return Settings + u"KeldraMail.ini"_s; }

  std::unique_ptr<TMainForm> Start(const QStringList& Arguments = {})
  {
    std::unique_ptr<TMainForm> Form = StartMailWindow(PrepareProgram(MailProgramRules(), Arguments, false));
    if (!QTest::qWaitForWindowExposed(Form.get()))
      qWarning("the window was not exposed");
    return Form;
  }
  void RecordRuns(bool On)
  {
    if (On)
      qputenv("KELDRA_STANDIN_RECORD", Record.toUtf8());
    else
      qunsetenv("KELDRA_STANDIN_RECORD");
  }
  QList<QJsonObject> Records() const
  {
    QList<QJsonObject> Result;
    for (const QByteArray& Line : ReadBytes(Record).split('\n'))
      if (!Line.isEmpty())
        Result << QJsonDocument::fromJson(Line).object();
    return Result;
  }

  // Runs Act once on the window's thread as soon as the main program that
  // the window started runs (it wrote its record, after it began to hear
  // signals) and Ready holds: a busy machine takes its time to start it.
  void OnceTheMainProgramRuns(QWidget* Form, const std::function<bool()>& Ready, std::function<void()> Act)
  {
    auto* Poll = new QTimer(Form);
    QObject::connect(Poll, &QTimer::timeout, Form, [this, Poll, Ready, Act = std::move(Act)] {
      if (Records().isEmpty() || !Ready())
        return;
      Poll->stop();
      Poll->deleteLater();
      Act();
    });
    Poll->start(50);
  }

private Q_SLOTS:
  // Each test in a home of its own: a profile "Work", the main program
  // found through the suite's configuration, a stored backup folder.
  void init()
  {
    FHome = new QTemporaryDir;
    Home = FHome->path();
    for (const char* Name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_DIRS"})
      qunsetenv(Name);
    qputenv("HOME", Home.toUtf8());
    qputenv("XDG_CONFIG_HOME", (Home + u"/config"_s).toUtf8());
    qputenv("XDG_DATA_HOME", (Home + u"/data"_s).toUtf8());
    qputenv("XDG_STATE_HOME", (Home + u"/state"_s).toUtf8());
    qputenv("XDG_CONFIG_DIRS", (Home + u"/etc"_s).toUtf8());
    qputenv("KELDRA_UNIT_MANAGER", (u"record:"_s + Home + u"/units.log"_s).toUtf8());
    qputenv("KELDRA_POWER_BACKEND", (u"record:"_s + Home + u"/power.log"_s).toUtf8());
    WriteBytes(Home + u"/etc/Keldra6.conf"_s, "[Keldra6]\nProgram=" + StandIn.toUtf8() + "\n");
    QDir().mkpath(Home + u"/Documents"_s);
    QDir().mkpath(Home + u"/Desktop"_s);
    Tb = Home + u"/.thunderbird/"_s;
    MailDir = Tb + u"Profiles/w0rk.default-release"_s;
    MakeProfile(MailDir);
    WriteBytes(Tb + u"profiles.ini"_s,
               "[Profile0]\nName=Work\nIsRelative=1\nPath=Profiles/w0rk.default-release\n");
    Backup = Home + u"/Backup"_s;
    Settings = Home + u"/config/Keldra6/"_s;
    WriteBytes(Settings + u"KeldraMail.ini"_s,
               Utf16(u"[Config]\r\nBackupDirectory="_s + Backup + u"\r\nMailProfile=Work\r\n"_s));
    Record = Home + u"/record.jsonl"_s;
    RecordRuns(false);
  }

  void cleanup()
  {
    qputenv("KELDRA_NONINTERACTIVE", "1");
    qunsetenv("LANGUAGE");
    UseLanguage(u"en"_s, {});
    ApplyDarkStyle(false);
    delete FHome;
    FHome = nullptr;
  }

  // The close box saves the window's settings but not a changed task file;
  // Quit saves both.
  void closeSavesSettingsQuitAlsoTheTask()
  {
    TDialogWatch Watch;
    {
      const auto Form = Start();
      QCOMPARE(Child<QLineEdit>(Form.get(), "leProfile")->text(), u"Work"_s);
      QCOMPARE(Child<QLineEdit>(Form.get(), "leMailDir")->text(),
               u"<Thunderbird>/Profiles/w0rk.default-release"_s);
      Child<QTabWidget>(Form.get(), "pcOptions")->setCurrentIndex(1);
      Child<QCheckBox>(Form.get(), "cbSync")->click();
      Child<QSpinBox>(Form.get(), "reWait")->setValue(9);
      QVERIFY(Form->close());
    }
    QCOMPARE(TMemIniFile(Ini()).ReadInteger(u"Config"_s, u"WaitTime"_s, 0), 9);
    QCOMPARE(TMemIniFile(Ini()).ReadString(u"Config"_s, u"MailProfile"_s, QString()), u"Work"_s);
    QVERIFY(!QFile::exists(Task()));
    {
      const auto Form = Start();
      Child<QTabWidget>(Form.get(), "pcOptions")->setCurrentIndex(1);
      Child<QCheckBox>(Form.get(), "cbSync")->click();
      Child<QToolButton>(Form.get(), "bbQuit")->click();
      QVERIFY(!Form->isVisible());
    }
    QCOMPARE(TMemIniFile(Task()).ReadInteger(u"Global"_s, u"SyncMode"_s, 0), 1);
    VERIFY_DIALOGS(Watch);
  }

  // "No compression" alone changes nothing Quit writes; the next backup
  // writes it.
  void noCompressionReachesTheTaskWithTheNextBackup()
  {
    TDialogWatch Watch;
    RecordRuns(true);
    const auto Form = Start();
    Child<QTabWidget>(Form.get(), "pcOptions")->setCurrentIndex(1);
    Child<QCheckBox>(Form.get(), "cbNoCompression")->click();
    Child<QToolButton>(Form.get(), "bbQuit")->click();
    QVERIFY(!QFile::exists(Task()));
    Child<QCheckBox>(Form.get(), "cbNoCompression")->setChecked(true);
    Child<QPushButton>(Form.get(), "bbBackup")->click();
    QTRY_COMPARE(Records().size(), 1);
    QCOMPARE(TMemIniFile(Task()).ReadInteger(u"Global"_s, u"Compress"_s, -1), 0);
    VERIFY_DIALOGS(Watch);
  }

  void statusTimeControlsFollowTheChoice()
  {
    TDialogWatch Watch;
    const auto Form = Start();
    Child<QTabWidget>(Form.get(), "pcOptions")->setCurrentIndex(2);
    auto* Choice = Child<QComboBox>(Form.get(), "cbxStatus");
    QCOMPARE(Choice->currentText(), u"Close automatically"_s);
    QVERIFY(Child<QSpinBox>(Form.get(), "reWait")->isVisible());
    Choice->setCurrentIndex(2); // "Not visible"
    QVERIFY(!Child<QSpinBox>(Form.get(), "reWait")->isVisible());
    QVERIFY(!Child<QLabel>(Form.get(), "laWait")->isVisible());
    Choice->setCurrentIndex(1);
    QVERIFY(Child<QSpinBox>(Form.get(), "reWait")->isVisible());
    Choice->setCurrentIndex(3); // "Wait only on error"
    QVERIFY(Child<QLabel>(Form.get(), "laSeconds")->isVisible());
    VERIFY_DIALOGS(Watch);
  }

  void f11ShowsTheBackupFoldersLabel()
  {
    TDialogWatch Watch;
    const auto Form = Start();
    auto* Field = Child<QLineEdit>(Form.get(), "leBackupDir");
    Field->setFocus();
    QTRY_VERIFY(Field->hasFocus());
    SetNextAnswer(mrCancel);
    QTest::keyClick(Field, Qt::Key_F11);
    QTRY_COMPARE(Watch.Answered.size(), 1);
    QVERIFY2(Watch.Answered[0].endsWith(u"Backup directory"_s), qPrintable(Watch.Answered[0]));
    VERIFY_DIALOGS(Watch);
  }

  // The shortcut of the profile Work: its name, the options the dialog is
  // offered and returns, the profile as one argument; the desktop's
  // validator takes it, and its launcher starts an unattended backup.
  void desktopShortcutStartsAnUnattendedBackup()
  {
    TDialogWatch Watch;
    RecordRuns(true);
    const auto Form = Start();
    qputenv("KELDRA_NONINTERACTIVE", "0");
    QString Offered;
    WhenDialogOpens([&](QDialog* Dialog) {
      QCOMPARE(Dialog->findChild<QLineEdit*>(u"edShortcut"_s)->text(), u"Backup tb-Work"_s);
      QCOMPARE(Dialog->findChild<QLineEdit*>(u"edDescription"_s)->text(), u"Thunderbird mail backup: Work"_s);
      Offered = Dialog->findChild<QLineEdit*>(u"edTasks"_s)->text();
      Dialog->findChild<QPushButton*>(u"OKBtn"_s)->click();
    });
    Child<QPushButton>(Form.get(), "bbBackupShortcut")->click();
    qputenv("KELDRA_NONINTERACTIVE", "1");
    QCOMPARE(Offered, u"Work"_s);
    const QString Link = Home + u"/Desktop/Backup tb-Work.desktop"_s;
    QVERIFY(QFileInfo(Link).isFile());
    QString Target, WorkFolder, Description;
    QStringList Arguments;
    QVERIFY(TryReadShellLink(Link, Target, Arguments, WorkFolder, Description));
    QCOMPARE(Target, QCoreApplication::applicationFilePath());
    QCOMPARE(Arguments, QStringList({u"Work"_s, u"/prompt:delay"_s, u"/hide"_s, u"/wait:5"_s,
                                     u"/status:normal"_s, u"/force"_s}));
    QCOMPARE(WorkFolder, Home + u"/Documents/Keldra/"_s);
    QVERIFY(QFile::exists(Task()));

    // A second time, with another description: asked before it is
    // replaced, and Enter keeps the one there.
    const QByteArray Made = ReadBytes(Link);
    qputenv("KELDRA_NONINTERACTIVE", "0");
    QString Asked;
    WhenDialogOpens([&](QDialog* Dialog) {
      Dialog->findChild<QLineEdit*>(u"edDescription"_s)->setText(u"another"_s);
      WhenDialogOpens([&](QDialog* Question) {
        Asked = MessageBoxText(Question);
        QTest::keyClick(Question->focusWidget(), Qt::Key_Return);
      });
      Dialog->findChild<QPushButton*>(u"OKBtn"_s)->click();
    });
    Child<QPushButton>(Form.get(), "bbBackupShortcut")->click();
    qputenv("KELDRA_NONINTERACTIVE", "1");
    QVERIFY2(Asked.contains(u"Replace existing desktop shortcut \"Backup tb-Work\"?"_s), qPrintable(Asked));
    QCOMPARE(ReadBytes(Link), Made);

    VERIFY_DIALOGS(Watch);
    if (!ToolChecks)
      return;
    const QString Validate = QStandardPaths::findExecutable(u"desktop-file-validate"_s);
    QVERIFY(!Validate.isEmpty());
    QProcess Check;
    Check.setProcessChannelMode(QProcess::MergedChannels);
    Check.start(Validate, {Link});
    QVERIFY(Check.waitForFinished(30000));
    const QByteArray Said = Check.readAll();
    QVERIFY2(Check.exitCode() == 0 && Said.trimmed().isEmpty(), Said.constData());
    // The desktop's launcher runs the Exec line: here KeldraMail itself in
    // place of the test program that made the link.
    const QString Gio = QStandardPaths::findExecutable(u"gio"_s);
    if (Gio.isEmpty())
      QSKIP("GLib's launcher (gio) is not installed");
    QString Exec = QString::fromUtf8(ReadBytes(Link));
    Exec.replace(QCoreApplication::applicationFilePath(), MailProgram);
    WriteBytes(Link, Exec.toUtf8());
    QProcess Launch;
    Launch.setProcessChannelMode(QProcess::MergedChannels);
    Launch.start(Gio, {u"launch"_s, Link});
    QVERIFY(Launch.waitForFinished(30000));
    QVERIFY2(Launch.exitCode() == 0, Launch.readAll().constData());
    QTRY_COMPARE_WITH_TIMEOUT(Records().size(), 1, 30000);
    const QStringList Argv = Records()[0][u"argv"_s].toVariant().toStringList();
    QCOMPARE(Argv.value(1), Task());
    QCOMPARE(Argv.mid(2), QStringList({u"/startapp:keldramail"_s, u"/prompt:delay"_s, u"/wait:5"_s,
                                       u"/status:normal"_s, u"/hide"_s, u"/force"_s}));
    VERIFY_DIALOGS(Watch);
  }

  // The shortcut's name becomes a file name in the desktop folder: a name
  // that is none is refused.
  void shortcutNamesStayInTheDesktopFolder()
  {
    TDialogWatch Watch;
    const auto Form = Start();
    qputenv("KELDRA_NONINTERACTIVE", "0");
    WhenDialogOpens([&](QDialog* Dialog) {
      SetNextAnswer(mrCancel);
      Dialog->findChild<QLineEdit*>(u"edShortcut"_s)->setText(u"../../.config/autostart/x"_s);
      Dialog->findChild<QPushButton*>(u"OKBtn"_s)->click();
    });
    Child<QPushButton>(Form.get(), "bbBackupShortcut")->click();
    qputenv("KELDRA_NONINTERACTIVE", "1");
    QCOMPARE(Watch.Answered.size(), 1);
    QVERIFY2(Watch.Answered[0].contains(u"contains invalid characters"_s), qPrintable(Watch.Answered[0]));
    QVERIFY(QDir(Home + u"/Desktop"_s).isEmpty());
    QVERIFY(!QFileInfo::exists(Home + u"/.config/autostart/x.desktop"_s));
    VERIFY_DIALOGS(Watch);
  }

  // The stand-in's log of the profile's task: its last line says how the
  // main program ended ("Exit code 5" after a stop).
  QString TaskLogEnd() const
  {
    const QList<QByteArray> Lines = ReadBytes(Settings + u"tb-Work.log"_s).trimmed().split('\n');
    return QString::fromUtf8(Lines.last()).trimmed();
  }

  // While the main program runs, nothing starts another run, and closing
  // asks (CloseDuringRun) whether to stop it: No goes on, Yes ends the main
  // program as KeldraStarter ends its runs, and the window closes once it
  // has ended.
  void aRunningBackupHoldsTheWindow()
  {
    TDialogWatch Watch;
    RecordRuns(true);
    qputenv("KELDRA_STANDIN_SLEEP_MS", "20000");
    const auto Form = Start();
    bool Checked = false;
    OnceTheMainProgramRuns(
        Form.get(), [] { return true; },
        [&] {
          Checked = true;
          QVERIFY(Form->Busy());
          for (const char* Name :
               {"bbBackup", "bbRestore", "bbMove", "bbWinTask", "bbBackupShortcut", "MailBtn"})
            QVERIFY2(!Child<QPushButton>(Form.get(), Name)->isEnabled(), Name);
          QVERIFY(!Child<QToolButton>(Form.get(), "bbQuit")->isEnabled());
          // The mail after the run is the run's: it is not changed meanwhile.
          QVERIFY(!Child<QCheckBox>(Form.get(), "cbMail")->isEnabled());
          CloseDuringRun(
              Form.get(), [&] { return Form->Busy(); },
              u"Mail data is being backed up or restored. Stop it and close the window?"_s, Watch);
        });
    Child<QPushButton>(Form.get(), "bbBackup")->click();
    qunsetenv("KELDRA_STANDIN_SLEEP_MS");
    QVERIFY(Checked);
    QVERIFY(!Form->Busy());
    QCOMPARE(Records().size(), 1);
    QCOMPARE(TaskLogEnd(), u"Exit code 5"_s);
    QVERIFY(!Form->isVisible());
    VERIFY_DIALOGS(Watch);
  }

  // The status window of a run offers Stop: the main program ends, the
  // window says the run was stopped and stays open for the next.
  void aRunningBackupStopsFromItsStatusWindow()
  {
    TDialogWatch Watch;
    RecordRuns(true);
    qputenv("KELDRA_STANDIN_SLEEP_MS", "20000");
    const auto Form = Start();
    QString Caption;
    const auto StatusShown = [] {
      return std::ranges::any_of(QApplication::topLevelWidgets(), [](const QWidget* Window) {
        return Window->objectName() == u"StatusWindow"_s && Window->isVisible();
      });
    };
    OnceTheMainProgramRuns(Form.get(), StatusShown, [&] {
      for (QWidget* Window : QApplication::topLevelWidgets())
        if (Window->objectName() == u"StatusWindow"_s && Window->isVisible()) {
          auto* Stop = Window->findChild<QPushButton*>(u"btnCancel"_s);
          Caption = Stop->text();
          QVERIFY(Stop->isVisible());
          SetNextAnswer(mrOk);
          Stop->click();
        }
    });
    Child<QPushButton>(Form.get(), "bbBackup")->click();
    qunsetenv("KELDRA_STANDIN_SLEEP_MS");
    QCOMPARE(Caption, u"Stop"_s);
    QCOMPARE(Watch.Answered, QStringList{u"Information: Backup mail data: Terminated by user"_s});
    QCOMPARE(TaskLogEnd(), u"Exit code 5"_s);
    QVERIFY(Form->isVisible());
    QVERIFY(!Form->Busy());
    QVERIFY(Child<QPushButton>(Form.get(), "bbBackup")->isEnabled());
    QVERIFY(Child<QPushButton>(Form.get(), "MailBtn")->isEnabled());
    QVERIFY(Child<QCheckBox>(Form.get(), "cbMail")->isEnabled());
    VERIFY_DIALOGS(Watch);
  }

  // After a move killed past its rename the next start shows the window,
  // and over it a status that it mends the move, before it says what it
  // did; the window then shows the profile where it is now.
  void aKilledMoveIsMendedBehindAStatusAtTheStart()
  {
    TDialogWatch Watch;
    const QString Target = Home + u"/NewMail"_s;
    QDir().mkpath(Target);
    {
      TMailFolderMove Move(u"Work"_s, MailDir, Target, Tb + MoveRecordName());
      QCOMPARE(Move.Check(), 0);
      QCOMPARE(Move.Begin(), 0);
      QCOMPARE(Move.Transfer(), 0);
    }
    TShowWatch Shown;
    SetNextAnswer(mrOk); // "was finished"
    const auto Form = Start();
    QTRY_VERIFY_WITH_TIMEOUT(Watch.Answered.size() == 1 && !Form->Busy(), 30000);
    QCOMPARE(Shown.StatusTitles, QStringList{u"Move mail data"_s});
    QCOMPARE(Shown.WindowShownFirst, QList<bool>{true});
    QVERIFY2(Watch.Answered[0].contains(u"was finished"_s), qPrintable(Watch.Answered[0]));
    QCOMPARE(Child<QLineEdit>(Form.get(), "leMailDir")->text(), Target);
    QVERIFY(!QFileInfo::exists(Tb + MoveRecordName()));
    QVERIFY(!Form->Busy());
    QVERIFY(Child<QPushButton>(Form.get(), "bbMove")->isEnabled());
    VERIFY_DIALOGS(Watch);
  }

  // A scheduled task for the profile: made through the wizard, its units
  // accepted by systemd; a second click offers Run, Edit and Remove, and
  // Remove deletes it at once.
  void scheduledTaskRunEditRemove()
  {
    TDialogWatch Watch;
    const auto Form = Start();
    SetNextAnswer(mrOk); // the task's name as proposed
    SetNextAnswer(mrOk); // the wizard with its first schedule
    Child<QPushButton>(Form.get(), "bbWinTask")->click();
    QCOMPARE(PendingAnswers(), 0);
    TWinTaskScheduler Scheduler;
    QCOMPARE(Scheduler.Init(), 0);
    QVERIFY(Scheduler.TaskFolder());
    QCOMPARE(Scheduler.TaskFolder()->TaskCount(), 1);
    TWinRegisteredTask& Registered = Scheduler.TaskFolder()->GetTask(0);
    QCOMPARE(Registered.TaskName(), u"KeldraMail-Work"_s);
    const TWinTaskAction& Action = Registered.Definition().GetAction(0);
    QCOMPARE(Action.ExecArguments(), u"Work /prompt:delay /wait:5 /status:normal /hide /force"_s);

    const QStringList Units =
        QDir(Home + u"/config/systemd/user"_s).entryList({u"keldra-task-*"_s}, QDir::Files);
    QVERIFY2(!Units.isEmpty(), "no units written");
    if (ToolChecks) {
      const QString Analyze = QStandardPaths::findExecutable(u"systemd-analyze"_s);
      QVERIFY(!Analyze.isEmpty());
      QStringList Arguments{u"verify"_s, u"--user"_s};
      for (const QString& Unit : Units)
        Arguments << Home + u"/config/systemd/user/"_s + Unit;
      // The user's runtime folder of the test lies too deep for the
      // socket units systemd loads besides.
      QTemporaryDir Runtime;
      QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
      Environment.insert(u"XDG_RUNTIME_DIR"_s, Runtime.path());
      QProcess Verify;
      Verify.setProcessEnvironment(Environment);
      Verify.setProcessChannelMode(QProcess::MergedChannels);
      Verify.start(Analyze, Arguments);
      QVERIFY(Verify.waitForFinished(120000));
      const QByteArray Output = Verify.readAll().trimmed();
      QVERIFY2(Verify.exitCode() == 0 && Output.isEmpty(), Output.constData());
    }

    SetNextAnswer(2); // "Remove"
    Child<QPushButton>(Form.get(), "bbWinTask")->click();
    QVERIFY2(Watch.Answered.last().contains(u"[Run | Edit | Remove]"_s), qPrintable(Watch.Answered.last()));
    QVERIFY(Watch.Answered.last().contains(u"Scheduled task for mail profile: Work"_s));
    TWinTaskScheduler After;
    QCOMPARE(After.Init(), 0);
    QCOMPARE(After.TaskFolder()->TaskCount(), 0);
    VERIFY_DIALOGS(Watch);
  }

  // A profile name with a blank reaches the task as one argument; one that
  // would be read as an option gets neither a task nor a shortcut.
  void profileNamesInCommandLines()
  {
    TDialogWatch Watch;
    WriteBytes(Tb + u"profiles.ini"_s, "[Profile0]\nName=Work Mail\nPath=Profiles/w0rk.default-release\n");
    WriteBytes(Ini(), Utf16(u"[Config]\r\nBackupDirectory="_s + Backup + u"\r\nMailProfile=Work Mail\r\n"_s));
    {
      const auto Form = Start();
      SetNextAnswer(mrOk);
      SetNextAnswer(mrOk);
      Child<QPushButton>(Form.get(), "bbWinTask")->click();
      TWinTaskScheduler Scheduler;
      QCOMPARE(Scheduler.Init(), 0);
      QCOMPARE(Scheduler.TaskFolder()->TaskCount(), 1);
      TWinTaskAction& Action = Scheduler.TaskFolder()->GetTask(0).Definition().GetAction(0);
      QCOMPARE(Action.ExecArguments(), u"\"Work Mail\" /prompt:delay /wait:5 /status:normal /hide /force"_s);
      // The runner cuts the arguments as CutQuotedToken does.
      QString Rest = Action.ExecArguments();
      QCOMPARE(CutQuotedToken(Rest, u' ', u'"'), u"Work Mail"_s);
    }
    WriteBytes(Tb + u"profiles.ini"_s, "[Profile0]\nName=-x\nPath=Profiles/w0rk.default-release\n");
    WriteBytes(Ini(), Utf16(u"[Config]\r\nBackupDirectory="_s + Backup + u"\r\nMailProfile=-x\r\n"_s));
    const auto Form = Start();
    Watch.Answered.clear();
    SetNextAnswer(mrCancel);
    Child<QPushButton>(Form.get(), "bbBackupShortcut")->click();
    SetNextAnswer(mrCancel);
    Child<QPushButton>(Form.get(), "bbWinTask")->click();
    QCOMPARE(Watch.Answered.size(), 2);
    for (const QString& Text : Watch.Answered)
      QVERIFY2(Text.contains(u"\"-x\" begins with \"/\" or \"-\" and would be read as an option!"_s),
               qPrintable(Text));
    QVERIFY(QDir(Home + u"/Desktop"_s).isEmpty());
    VERIFY_DIALOGS(Watch);
  }

  // A mail that was not set up is not sent: cancelling the mail settings
  // leaves the box and the task without a mail mode.
  void cancelledMailSettingsSendNoMail()
  {
    TDialogWatch Watch;
    const auto Form = Start();
    Child<QTabWidget>(Form.get(), "pcOptions")->setCurrentIndex(1);
    SetNextAnswer(mrCancel);
    Child<QCheckBox>(Form.get(), "cbMail")->click();
    QVERIFY(!Child<QCheckBox>(Form.get(), "cbMail")->isChecked());
    Child<QToolButton>(Form.get(), "bbQuit")->click();
    QCOMPARE(TMemIniFile(Task()).ReadInteger(u"Global"_s, u"SendMail"_s, -1), 0);
    VERIFY_DIALOGS(Watch);
  }

  // A '/' typed in the folder dialog's tree begins a path in the path box
  // (no type-ahead jump to the root); Enter there takes "/" as typed, and
  // the move refuses it and says why, touching nothing.
  void aMoveToTheRootIsRefused()
  {
    TDialogWatch Watch;
    const auto Form = Start();
    const QMap<QString, QByteArray> Before = Files(MailDir);
    const QByteArray ProfilesBefore = ReadBytes(Tb + u"profiles.ini"_s);
    qputenv("KELDRA_NONINTERACTIVE", "0");
    SetNextAnswer(mrYes); // move?
    bool TypedInPathBox = false;
    WhenDialogOpens([&](QDialog* Dialog) {
      auto* Tree = Dialog->findChild<QTreeView*>(u"ShellTreeView"_s);
      auto* PathBox = Dialog->findChild<QComboBox*>(u"cbxSelectedDir"_s);
      Tree->setFocus();
      QTest::keyClick(Tree, '/');
      TypedInPathBox = PathBox->lineEdit()->hasFocus() && PathBox->currentText() == u"/"_s;
      SetNextAnswer(mrOk); // the refusal
      QTest::keyClick(Dialog->focusWidget(), Qt::Key_Return);
    });
    Child<QPushButton>(Form.get(), "bbMove")->click();
    qputenv("KELDRA_NONINTERACTIVE", "1");
    QVERIFY(TypedInPathBox);
    QCOMPARE(Watch.Answered.size(), 2);
    QVERIFY2(Watch.Answered[1].contains(u"\"/\" is the root or the home folder."_s),
             qPrintable(Watch.Answered[1]));
    QCOMPARE(Files(MailDir), Before);
    QCOMPARE(ReadBytes(Tb + u"profiles.ini"_s), ProfilesBefore);
    QVERIFY(!QFileInfo::exists(u"/prefs.js"_s));
    VERIFY_DIALOGS(Watch);
  }

  // Enter on the question before a restore cancels it, and the box that
  // would clear the profile starts unticked: the mail that came after the
  // backup stays.
  void enterOnTheRestoreQuestionRestoresNothing()
  {
    TDialogWatch Watch;
    const auto Form = Start();
    Child<QPushButton>(Form.get(), "bbBackup")->click();
    QCOMPARE(Watch.Answered, QStringList());
    WriteBytes(MailDir + u"/Mail/Local Folders/Inbox"_s,
               "From - y\r\nSubject: after the backup\r\n\r\nnew\r\n");
    const QMap<QString, QByteArray> Before = Files(MailDir);
    qputenv("KELDRA_NONINTERACTIVE", "0");
    bool Ticked = true;
    WhenDialogOpens([&](QDialog* Question) {
      Ticked = Question->findChild<QCheckBox*>()->isChecked();
      QTest::keyClick(Question->focusWidget(), Qt::Key_Return);
    });
    Child<QPushButton>(Form.get(), "bbRestore")->click();
    qputenv("KELDRA_NONINTERACTIVE", "1");
    QVERIFY(!Ticked);
    QCOMPARE(Files(MailDir), Before);
    VERIFY_DIALOGS(Watch);
  }

  // The question before a restore shows its whole text, also when the
  // profile's folder has a short path and the title is long.
  void theRestoreQuestionShowsItsWholeText()
  {
    const QString Short = Home + u"/M"_s;
    MakeProfile(Short);
    WriteBytes(Tb + u"profiles.ini"_s, "[Profile0]\nName=Work\nIsRelative=0\nPath=" + Short.toUtf8() + "\n");
    TDialogWatch Watch;
    const auto Form = Start();
    Child<QPushButton>(Form.get(), "bbBackup")->click();
    QCOMPARE(Watch.Answered, QStringList());
    qputenv("KELDRA_NONINTERACTIVE", "0");
    QString Shown;
    WhenDialogOpens([&](QDialog* Question) {
      auto* Text = Question->findChild<TDialogText*>(u"stCaption"_s);
      Shown = Text->Text();
      QVERIFY2(!Text->verticalScrollBar()->isVisible(), qPrintable(Shown));
      QVERIFY(Text->height() >= Text->sizeHint().height());
      QVERIFY(Question->rect().contains(Text->geometry()));
      Question->reject();
    });
    Child<QPushButton>(Form.get(), "bbRestore")->click();
    qputenv("KELDRA_NONINTERACTIVE", "1");
    QVERIFY(Shown.contains(Short));
    VERIFY_DIALOGS(Watch);
  }

  // The first start asks for the backup folder on one made for it, which OK
  // takes as it is, and keeps it at once: a shortcut made before the window
  // closes backs the profile up unattended.
  void aShortcutMadeAtTheFirstStartBacksUpAtOnce()
  {
    TDialogWatch Watch;
    WriteBytes(Ini(), Utf16(u"[Config]\r\nMailProfile=Work\r\n"_s));
    const QString Proposed = Home + u"/Documents/Mail backups"_s;
    qputenv("KELDRA_NONINTERACTIVE", "0");
    QString Title, Shown;
    bool OkEnabled = false;
    WhenDialogOpens([&](QDialog* Dialog) {
      Title = Dialog->windowTitle();
      Shown = Dialog->findChild<QComboBox*>(u"cbxSelectedDir"_s)->currentText();
      auto* Ok = Dialog->findChild<QPushButton*>(u"OKBtn"_s);
      OkEnabled = Ok->isEnabled();
      Ok->click();
    });
    const auto Form = Start();
    qputenv("KELDRA_NONINTERACTIVE", "1");
    QCOMPARE(Title, u"Select the folder for mail backups"_s);
    QCOMPARE(Shown, Proposed);
    QVERIFY(OkEnabled);
    QCOMPARE(TMemIniFile(Ini()).ReadString(u"Config"_s, u"BackupDirectory"_s, QString()), Proposed);

    qputenv("KELDRA_NONINTERACTIVE", "0");
    WhenDialogOpens([](QDialog* Dialog) { Dialog->findChild<QPushButton*>(u"OKBtn"_s)->click(); });
    Child<QPushButton>(Form.get(), "bbBackupShortcut")->click();
    qputenv("KELDRA_NONINTERACTIVE", "1");
    QString Target, WorkFolder, Description;
    QStringList Arguments;
    QVERIFY(TryReadShellLink(Home + u"/Desktop/Backup tb-Work.desktop"_s, Target, Arguments, WorkFolder,
                             Description));
    QProcess Run;
    Run.setProcessChannelMode(QProcess::MergedChannels);
    Run.start(MailProgram, Arguments);
    QVERIFY(Run.waitForFinished(60000));
    QVERIFY2(Run.exitCode() == 0, Run.readAll().constData());
    QVERIFY(QFileInfo(Proposed + u"/bu-profiles.ini"_s).isFile());
    QVERIFY(QFileInfo(RestoreSourceFolder(Proposed, u"Drv?"_s, MailDir) + u"/prefs.js.zip"_s).isFile());
    QVERIFY(Form->isVisible());
    VERIFY_DIALOGS(Watch);
  }

  // The window comes back at the size and place it had, fitted into the
  // work area where that has no room for them: never above its top.
  void theWindowComesBackAsItWasWithinTheScreen()
  {
    TDialogWatch Watch;
    QRect Area;
    QSize Size;
    QPoint Place;
    {
      const auto Form = Start();
      Area = Form->screen()->availableGeometry();
      Size = QSize(Area.width() * 3 / 4, Area.height() * 3 / 4).expandedTo(Form->minimumSizeHint());
      Place = Area.topLeft() + QPoint(10, 8);
      Form->resize(Size);
      Form->move(Place);
      QVERIFY(Form->close());
    }
    {
      const auto Form = Start();
      QCOMPARE(Form->size(), Size);
      QCOMPARE(Form->pos(), Place);
      QVERIFY(Form->close());
    }
    WriteBytes(Ini(),
               Utf16(u"[Config]\r\nTop=-60\r\nLeft=-20\r\nWidth=5000\r\nHeight=3000\r\nBackupDirectory="_s +
                     Backup + u"\r\nMailProfile=Work\r\n"_s));
    const auto Form = Start();
    QVERIFY2(
        Area.contains(Form->frameGeometry()),
        qPrintable(u"%1x%2+%3+%4"_s.arg(Form->width()).arg(Form->height()).arg(Form->x()).arg(Form->y())));
    VERIFY_DIALOGS(Watch);
  }

  void movingToTheSameFolderIsAnError()
  {
    TDialogWatch Watch;
    const auto Form = Start();
    qputenv("KELDRA_NONINTERACTIVE", "0");
    SetNextAnswer(mrYes); // move?
    ChooseInFolderDialog(MailDir, [] { SetNextAnswer(mrCancel); });
    Child<QPushButton>(Form.get(), "bbMove")->click();
    qputenv("KELDRA_NONINTERACTIVE", "1");
    QCOMPARE(Watch.Answered.size(), 2);
    QVERIFY2(Watch.Answered[1].contains(u"The source directory is the same as the destination directory:"_s),
             qPrintable(Watch.Answered[1]));
    VERIFY_DIALOGS(Watch);
  }

  // The move's folder dialog proposes a new folder, which it does not
  // make, and takes a new folder typed in its path box; Enter moves the
  // profile there.
  void aMoveGoesIntoANewFolderTypedInTheDialog()
  {
    TDialogWatch Watch;
    const auto Form = Start();
    const QMap<QString, QByteArray> Before = Files(MailDir);
    const QString Proposed = Home + u"/Documents/Mail"_s, Typed = Home + u"/Mail/2024"_s;
    qputenv("KELDRA_NONINTERACTIVE", "0");
    SetNextAnswer(mrYes); // move?
    QString Shown;
    bool ProposedTaken = false, TypedTaken = false;
    WhenDialogOpens([&](QDialog* Dialog) {
      auto* PathBox = Dialog->findChild<QComboBox*>(u"cbxSelectedDir"_s);
      auto* Ok = Dialog->findChild<QPushButton*>(u"OKBtn"_s);
      Shown = PathBox->currentText();
      ProposedTaken = Ok->isEnabled() && !QFileInfo::exists(Proposed);
      PathBox->lineEdit()->selectAll();
      QTest::keyClicks(PathBox->lineEdit(), Typed);
      TypedTaken = Ok->isEnabled();
      SetNextAnswer(mrOk); // "successfully moved"
      QTest::keyClick(PathBox->lineEdit(), Qt::Key_Return);
    });
    Child<QPushButton>(Form.get(), "bbMove")->click();
    qputenv("KELDRA_NONINTERACTIVE", "1");
    QCOMPARE(Shown, Proposed);
    QVERIFY(ProposedTaken);
    QVERIFY(TypedTaken);
    QVERIFY2(Watch.Answered.last().contains(u"Mail data successfully moved to:"_s),
             qPrintable(Watch.Answered.last()));
    QCOMPARE(Files(Typed), Before);
    QCOMPARE(Child<QLineEdit>(Form.get(), "leMailDir")->text(), Typed);
    QVERIFY(!QFileInfo::exists(Proposed));
    VERIFY_DIALOGS(Watch);
  }

  // Through the window as a user does it, with the real stand-in.
  void backupRestoreAndMoveEndToEnd()
  {
    TDialogWatch Watch;
    const auto Form = Start();
    const QMap<QString, QByteArray> Original = Files(MailDir);

    Child<QPushButton>(Form.get(), "bbBackup")->click();
    QCOMPARE(Watch.Answered, QStringList());
    const QString Copy = RestoreSourceFolder(Backup, u"Drv?"_s, MailDir);
    QVERIFY(QFileInfo(Copy + u"/prefs.js.zip"_s).isFile());
    QVERIFY(!QFileInfo::exists(Copy + u"/global-messages-db.sqlite.zip"_s));

    // Restore into another, empty folder.
    const QString Restored = Home + u"/Restored"_s;
    QDir().mkpath(Restored);
    qputenv("KELDRA_NONINTERACTIVE", "0");
    SetNextAnswer(0); // "Other directory"
    // Then "Mail data restored to ...", once the folder is chosen.
    ChooseInFolderDialog(Restored, [] { SetNextAnswer(mrOk); });
    Child<QPushButton>(Form.get(), "bbRestore")->click();
    qputenv("KELDRA_NONINTERACTIVE", "1");
    QMap<QString, QByteArray> Expected = Original;
    Expected.remove(u"global-messages-db.sqlite"_s);
    Expected.remove(u"cache2/x"_s);
    QCOMPARE(Files(Restored), Expected);
    QCOMPARE(Child<QLineEdit>(Form.get(), "leMailDir")->text(), Restored);
    QVERIFY(ReadBytes(Tb + u"profiles.ini"_s).contains("Path=" + Restored.toUtf8()));

    if (LargeFs.isEmpty())
      QSKIP("no mount namespace for the moves across file systems");
    // Across file systems: copied, checked, Thunderbird follows, the old
    // folder stays empty.
    const QMap<QString, QByteArray> Before = Files(Restored);
    const QString Moved = LargeFs + u"/Mail"_s;
    QDir().mkpath(Moved);
    qputenv("KELDRA_NONINTERACTIVE", "0");
    SetNextAnswer(mrYes);
    ChooseInFolderDialog(Moved, [] { SetNextAnswer(mrCancel); });
    Child<QPushButton>(Form.get(), "bbMove")->click();
    qputenv("KELDRA_NONINTERACTIVE", "1");
    QVERIFY2(Watch.Answered.last().contains(u"Mail data successfully moved to:"_s),
             qPrintable(Watch.Answered.last()));
    QCOMPARE(Files(Moved), Before);
    QCOMPARE(Tree(Restored), QStringList());
    QVERIFY(ReadBytes(Tb + u"profiles.ini"_s).contains("Path=" + Moved.toUtf8()));
    QCOMPARE(Child<QLineEdit>(Form.get(), "leMailDir")->text(), Moved);

    // Onto a file system that runs full halfway: both sides as they were.
    const QStringList TreeBefore = Tree(Moved);
    const QByteArray ProfilesBefore = ReadBytes(Tb + u"profiles.ini"_s);
    QDir().mkpath(FullFs + u"/Mail"_s);
    qputenv("KELDRA_NONINTERACTIVE", "0");
    SetNextAnswer(mrYes);
    ChooseInFolderDialog(FullFs + u"/Mail"_s, [] { SetNextAnswer(mrCancel); });
    Child<QPushButton>(Form.get(), "bbMove")->click();
    qputenv("KELDRA_NONINTERACTIVE", "1");
    QVERIFY2(Watch.Answered.last().contains(u"Error moving mail data from"_s),
             qPrintable(Watch.Answered.last()));
    QVERIFY(Watch.Answered.last().contains(u"No space left on device"_s));
    QCOMPARE(Tree(Moved), TreeBefore);
    QCOMPARE(Files(Moved), Before);
    QCOMPARE(Tree(FullFs), QStringList({u"Mail"_s, u"lost+found-free"_s}));
    QCOMPARE(ReadBytes(Tb + u"profiles.ini"_s), ProfilesBefore);
    VERIFY_DIALOGS(Watch);
  }

  // The only profile is named by its own name when the first start takes
  // it, as Thunderbird names it.
  void theOnlyProfileIsNamedByItsName()
  {
    TDialogWatch Watch;
    WriteBytes(Ini(), Utf16(u"[Config]\r\nBackupDirectory="_s + Backup + u"\r\n"_s));
    SetNextAnswer(mrOk);
    const auto Form = Start();
    QCOMPARE(Watch.Answered, QStringList{u"Information: Single Thunderbird profile \"Work\" found!"_s});
    QCOMPARE(Child<QLineEdit>(Form.get(), "leProfile")->text(), u"Work"_s);
    VERIFY_DIALOGS(Watch);
  }

  // Two profiles and none stored: the choice opens and takes the default.
  void severalProfilesAreChosenFrom()
  {
    TDialogWatch Watch;
    WriteBytes(Ini(), Utf16(u"[Config]\r\nBackupDirectory="_s + Backup + u"\r\n"_s));
    MakeProfile(Tb + u"Profiles/h.home"_s);
    WriteBytes(Tb + u"profiles.ini"_s, "[Profile0]\nName=Work\nPath=Profiles/w0rk.default-release\n"
                                       "[Profile1]\nName=Home\nPath=Profiles/h.home\nDefault=1\n");
    SetNextAnswer(mrOk);
    const auto Form = Start();
    QCOMPARE(Child<QLineEdit>(Form.get(), "leProfile")->text(), u"Home"_s);
    QCOMPARE(Form->Runner().MailProfile, u"Home"_s);
    QVERIFY(Watch.Answered.value(0).contains(u"Multiple profiles found"_s));
    VERIFY_DIALOGS(Watch);
  }

  // Mail set up in the mail settings reaches the task: the main program
  // sends the report after the run as the task says.
  void mailSettingsReachTheTask()
  {
    TDialogWatch Watch;
    {
      TMailData Mail;
      Mail.SMTP = u"smtp.example.org"_s;
      Mail.Username = u"ann"_s;
      Mail.Sender = u"ann@example.org"_s;
      Mail.Recipients = u"it@example.org"_s;
      QDir().mkpath(QFileInfo(Task()).path());
      TUnicodeIniFile Stored = TUnicodeIniFile::CreateForWrite(Task(), true);
      WriteMailData(Stored, u"Mail"_s, Mail);
      Stored.WriteInteger(u"Global"_s, u"SendMail"_s, 0);
      Stored.UpdateFile();
    }
    const auto Form = Start();
    auto* Mail = Child<QCheckBox>(Form.get(), "cbMail");
    QVERIFY(!Mail->isChecked());
    Child<QTabWidget>(Form.get(), "pcOptions")->setCurrentIndex(1);
    qputenv("KELDRA_NONINTERACTIVE", "0");
    QString Server;
    WhenDialogOpens([&](QDialog* Dialog) {
      Server = Dialog->findChild<QComboBox*>(u"edServer"_s)->currentText();
      // A box about settings at fault is answered and told.
      qputenv("KELDRA_NONINTERACTIVE", "1");
      Dialog->findChild<QPushButton*>(u"OKBtn"_s)->click();
    });
    Mail->click();
    qputenv("KELDRA_NONINTERACTIVE", "1");
    QCOMPARE(Server, u"smtp.example.org"_s);
    QVERIFY(Mail->isChecked());
    Child<QToolButton>(Form.get(), "bbQuit")->click();
    const TMemIniFile Written(Task());
    QCOMPARE(Written.ReadInteger(u"Global"_s, u"SendMail"_s, -1), int(mmAlways));
    QCOMPARE(Written.ReadString(u"Mail"_s, u"SMTP"_s, QString()), u"smtp.example.org"_s);
    QCOMPARE(Written.ReadString(u"Mail"_s, u"Recipients"_s, QString()), u"it@example.org"_s);
    VERIFY_DIALOGS(Watch);
  }

  // The first window takes two thirds of the work area, or what its content
  // asks, and lies inside the work area with nothing cut on any page; a
  // stored place off the screen still shows it whole. (Run on a 1366 x 768
  // screen, and at twice the scale on a 1920 x 1080 one.)
  void firstWindowFitsItsScreen()
  {
    TDialogWatch Watch;
    for (const bool Stored : {false, true}) {
      if (Stored)
        WriteBytes(Ini(), Utf16(u"[Config]\r\nTop=4000\r\nLeft=-3000\r\nBackupDirectory="_s + Backup +
                                u"\r\nMailProfile=Work\r\n"_s));
      const auto Form = Start();
      const QRect Area = Form->screen()->availableGeometry();
      const QSize Hint = Form->sizeHint();
      QVERIFY2(Area.contains(Form->frameGeometry()), qPrintable(u"%1x%2+%3+%4 in %5x%6"_s.arg(Form->width())
                                                                    .arg(Form->height())
                                                                    .arg(Form->x())
                                                                    .arg(Form->y())
                                                                    .arg(Area.width())
                                                                    .arg(Area.height())));
      for (const auto& [Size, Needed, Room] : {std::tuple{Form->width(), Hint.width(), Area.width()},
                                               std::tuple{Form->height(), Hint.height(), Area.height()}})
        QVERIFY2(Size >= Room * 2 / 3 && Size >= std::min(Needed, Room - 40),
                 qPrintable(u"%1 of %2, content %3"_s.arg(Size).arg(Room).arg(Needed)));
      auto* Pages = Child<QTabWidget>(Form.get(), "pcOptions");
      for (int Page = 0; Page < Pages->count(); ++Page) {
        Pages->setCurrentIndex(Page);
        const QStringList Faults = WindowGeometryFaults(Form.get());
        QVERIFY2(Faults.isEmpty(), qPrintable(Pages->tabText(Page) + u": "_s + Faults.join(u'\n')));
      }
      QVERIFY(Form->close());
    }
    VERIFY_DIALOGS(Watch);
  }

  // In German every text of the window that a catalog translates shows in
  // German, and the longer texts still fit, on every page.
  void germanWindow()
  {
    TDialogWatch Watch;
    qputenv("LANGUAGE", "de");
    const auto Form = Start();
    QCOMPARE(Child<QLineEdit>(Form.get(), "leProfile")->text(), u"Work"_s);
    // The texts of the core library too.
    QVERIFY(Child<QLabel>(Form.get(), "laVersion")->text().contains(u"Benutzername: "_s));
    auto* Pages = Child<QTabWidget>(Form.get(), "pcOptions");
    for (int Page = 0; Page < Pages->count(); ++Page) {
      Pages->setCurrentIndex(Page);
      const QStringList Faults =
          EnglishTexts(Form.get(), {u"KeldraMail"_s, u"dialogs"_s, u"Units"_s, u"mail"_s}) +
          WindowGeometryFaults(Form.get());
      QVERIFY2(Faults.isEmpty(), qPrintable(Pages->tabText(Page) + u": "_s + Faults.join(u'\n')));
    }
    // The mail settings, a window of the mail domain, speak German too.
    Pages->setCurrentIndex(1);
    qputenv("KELDRA_NONINTERACTIVE", "0");
    QStringList MailFaults{u"the mail settings did not open"_s};
    WhenDialogOpens([&](QDialog* Dialog) {
      MailFaults = EnglishTexts(Dialog, {u"mail"_s, u"dialogs"_s});
      qputenv("KELDRA_NONINTERACTIVE", "1");
      Dialog->findChild<QPushButton*>(u"CancelBtn"_s)->click();
    });
    Child<QCheckBox>(Form.get(), "cbMail")->click();
    qputenv("KELDRA_NONINTERACTIVE", "1");
    QVERIFY2(MailFaults.isEmpty(), qPrintable(MailFaults.join(u'\n')));
    VERIFY_DIALOGS(Watch);
  }

  void windowChecks_data()
  {
    QTest::addColumn<bool>("Dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
  }

  void windowChecks()
  {
    QFETCH(bool, Dark);
    TDialogWatch Watch;
    const auto Form = Start(Dark ? QStringList{u"/dark"_s} : QStringList());
    auto* Pages = Child<QTabWidget>(Form.get(), "pcOptions");
    for (int Page = 0; Page < Pages->count(); ++Page) {
      Pages->setCurrentIndex(Page);
      QTest::qWait(50);
      const QStringList Faults = WindowGeometryFaults(Form.get()) + WindowContrastFaults(Form.get());
      QVERIFY2(Faults.isEmpty(), qPrintable(Pages->tabText(Page) + u": "_s + Faults.join(u'\n')));
    }
    VERIFY_DIALOGS(Watch);
  }
};

// Before the application and its threads: a mount namespace of this
// process with two small file systems, one for moves to another disk and
// one that runs full. Where the system does not allow it, the tests that
// need them are skipped.
static void MountSmallFileSystems(const QString& Base)
{
  if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return;
  const QString Large = Base + u"/large"_s, Full = Base + u"/full"_s;
  QDir().mkpath(Large);
  QDir().mkpath(Full);
  if (::mount("tmpfs", QFile::encodeName(Large).constData(), "tmpfs", 0, "size=16m") != 0 ||
      ::mount("tmpfs", QFile::encodeName(Full).constData(), "tmpfs", 0, "size=96k") != 0)
    return;
  // Something of the user's own on the full one.
  WriteBytes(Full + u"/lost+found-free"_s, "kept");
  LargeFs = Large;
  FullFs = Full;
}

int main(int argc, char** argv)
{
  if (ToolChecks)
    for (const char* Tool : RequiredTools)
      if (QStandardPaths::findExecutable(QString::fromLatin1(Tool)).isEmpty()) {
        std::printf("%s is not installed: skipped\n", Tool);
        return 77;
      }
  QTemporaryDir Mounts;
  MountSmallFileSystems(Mounts.path());
  QApplication App(argc, argv);
  MailWindowTest Test;
  const int Result = QTest::qExec(&Test, argc, argv);
  if (!LargeFs.isEmpty()) {
    ::umount2(QFile::encodeName(LargeFs).constData(), MNT_DETACH);
    ::umount2(QFile::encodeName(FullFs).constData(), MNT_DETACH);
  }
  return Result;
}

#include "MailWindowTest.moc"
