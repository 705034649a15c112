// KeldraStarter's window offscreen, driven by object name: a new start, the
// group and delay controls, a group made, saved, reloaded and run through the
// stand-in, the disabled actions while a run waits, closing during a run, the
// mail settings dialog, the application start dialog and the desktop shortcut.

#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/WinShell.h"
#include "dialogs/NumberEd.h"
#include "dialogs/TKeldraDialog.h"
#include "scheduling/ui/SchedControls.h"
#include "starter/ui/StarterMailDlg.h"
#include "starter/ui/StarterMain.h"
#include "starter/ui/StarterProgram.h"
#include "tests/dialogs/DialogDriver.h"
#include "tests/support/RunClosing.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

QList<QStringList> Recorded(const QString& File)
{
  QList<QStringList> Result;
  QFile Record(File);
  if (Record.open(QIODevice::ReadOnly))
    for (const QByteArray& Line : Record.readAll().split('\n'))
      if (!Line.isEmpty())
        Result << QJsonDocument::fromJson(Line).object().value(u"argv"_s).toVariant().toStringList().mid(1);
  return Result;
}

} // namespace

class StarterWindowTest : public QObject
{
  Q_OBJECT

private:
  QString Settings() const { return QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(u"Keldra6/"_s + ProgramName + u".ini"_s); }
  QString Path(const QString& Name) const { return FDir.filePath(Name); }

  std::unique_ptr<TMainForm> NewForm(const QStringList& Arguments = {})
  {
    TStarterStart Start = ReadStarterStart(Arguments);
    Start.KeldraPath = QStringLiteral(KELDRA_STANDIN_PROGRAM);
    auto Form = std::make_unique<TMainForm>(Start);
    Form->show();
    if (!QTest::qWaitForWindowExposed(Form.get()))
      qWarning("window not shown");
    return Form;
  }
  template <typename T> T* Child(QWidget* Form, const char* Name)
  {
    T* Found = Form->findChild<T*>(QLatin1String(Name));
    if (!Found)
      qFatal("no control %s", Name);
    return Found;
  }
  QString Task(const QString& Name)
  {
    QFile File(Path(Name));
    if (File.open(QIODevice::WriteOnly))
      File.write("[Global]\r\n");
    return Path(Name);
  }

  QTemporaryDir FDir;

private Q_SLOTS:
  void init()
  {
    // The dialogs of these tests are answered by the test itself.
    qputenv("KELDRA_NONINTERACTIVE", "0");
    QFile::remove(Settings());
    qputenv("KELDRA_STANDIN_RECORD", Path(u"record.jsonl"_s).toLocal8Bit());
    qunsetenv("KELDRA_STANDIN_SLEEP_MS");
    QFile::remove(Path(u"record.jsonl"_s));
  }

  void aFirstStartHasOneNewGroup()
  {
    auto Form = NewForm();
    QCOMPARE(Form->Settings().Groups.size(), 1u);
    QCOMPARE(Child<QComboBox>(Form.get(), "cbTasks")->currentText(), u"New group"_s);
    QVERIFY(Child<QRadioButton>(Form.get(), "rbStatus1")->isChecked());
    QCOMPARE(Child<TRangeEdit>(Form.get(), "reWait")->Value(), 5);
    QCOMPARE(Child<QListWidget>(Form.get(), "lbTasks")->count(), 0);
    QVERIFY(Child<QWidget>(Form.get(), "paStat")->isVisible());
    Child<QRadioButton>(Form.get(), "rbStatus2")->click();
    QVERIFY(!Child<QWidget>(Form.get(), "paStat")->isVisible());
    // The scheduled task is named as in the other programs, without a word
    // of another system.
    for (const QAbstractButton* Button : Form->findChildren<QAbstractButton*>())
      QVERIFY2(!Button->text().contains(u"Windows"_s), qPrintable(Button->text()));
  }

  void theDelayNeedsParallelRunsAndStartsAtTwentySeconds()
  {
    auto Form = NewForm();
    auto* Delay = Child<QCheckBox>(Form.get(), "cbDelay");
    auto* Parallel = Child<QCheckBox>(Form.get(), "cbParallel");
    QVERIFY(!Delay->isEnabled());
    Parallel->click();
    QVERIFY(Delay->isEnabled());
    QVERIFY(!Child<TRangeEdit>(Form.get(), "reDelay")->isEnabled());
    Delay->click();
    QCOMPARE(Child<TRangeEdit>(Form.get(), "reDelay")->Value(), 20);
    QVERIFY(Child<TRangeEdit>(Form.get(), "reDelay")->isEnabled());
    Parallel->click();
    QVERIFY(!Delay->isEnabled());
  }

  void newGroupsAreCheckedForTheirNames()
  {
    auto Form = NewForm();
    auto* NewGroup = Child<QPushButton>(Form.get(), "bbNewGroup");
    WhenDialogOpens([](QDialog* Dialog) {
      Dialog->findChild<QComboBox*>(u"TextFeld"_s)->setEditText(u"Daily"_s);
      Dialog->accept();
    });
    NewGroup->click();
    QCOMPARE(Child<QComboBox>(Form.get(), "cbTasks")->currentText(), u"Daily"_s);
    // The same name in another case asks whether to edit that group.
    Child<QComboBox>(Form.get(), "cbTasks")->setCurrentIndex(0);
    QString Question;
    WhenDialogOpens([&Question](QDialog* Dialog) {
      Dialog->findChild<QComboBox*>(u"TextFeld"_s)->setEditText(u"daily"_s);
      WhenDialogOpens([&Question](QDialog* Box) {
        Question = MessageBoxText(Box);
        Box->done(mrYes);
      });
      Dialog->accept();
    });
    NewGroup->click();
    QCOMPARE(Question, u"Group \"daily\" already exists - Edit?"_s);
    QCOMPARE(Form->Settings().Groups.size(), 2u);
    QCOMPARE(Form->TaskIndex(), 1);
    // A name that would read as an option is refused.
    QString Refusal;
    WhenDialogOpens([&Refusal](QDialog* Dialog) {
      Dialog->findChild<QComboBox*>(u"TextFeld"_s)->setEditText(u"/force"_s);
      WhenDialogOpens([&Refusal](QDialog* Box) {
        Refusal = MessageBoxText(Box);
        Box->reject();
      });
      Dialog->accept();
    });
    NewGroup->click();
    QVERIFY2(Refusal.contains(u"would be read as an option"_s), qPrintable(Refusal));
    QCOMPARE(Form->Settings().Groups.size(), 2u);
  }

  void aGroupIsSavedReloadedAndRun()
  {
    const QString A = Task(u"a.buj"_s), B = Task(u"b b.buj"_s);
    {
      auto Form = NewForm();
      Child<QLineEdit>(Form.get(), "edLogDir")->setText(Path(u"logs"_s));
      auto* List = Child<QListWidget>(Form.get(), "lbTasks");
      for (const QString& File : {A, B}) {
        auto* Item = new QListWidgetItem(File, List);
        Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
        Item->setCheckState(Qt::Checked);
      }
      Child<QRadioButton>(Form.get(), "rbStatus3")->click();
      Child<QCheckBox>(Form.get(), "cbSound")->click();
      Form->close();
    }
    auto Form = NewForm();
    const TTaskProperties& G = Form->Settings().Groups[0];
    QCOMPARE(G.Tasks.size(), 2u);
    QCOMPARE(G.Status, 3);
    QVERIFY(G.PlaySound);
    QCOMPARE(Child<QListWidget>(Form.get(), "lbTasks")->count(), 2);
    Form->bbStartClick();
    const QList<QStringList> Argv = Recorded(Path(u"record.jsonl"_s));
    QCOMPARE(Argv.size(), 1);
    QCOMPARE(Argv[0], (QStringList{u"/startapp:keldrastarter"_s, u"/prompt:error"_s, u"/logdir:"_s + Path(u"logs"_s),
                                   u"/wait:5"_s, u"/force"_s, u"/noaction"_s, A, B}));
  }

  void aWaitingRunDisablesWhatWouldStartAnotherOrClose()
  {
    auto Form = NewForm();
    auto* List = Child<QListWidget>(Form.get(), "lbTasks");
    auto* Item = new QListWidgetItem(Task(u"a.buj"_s), List);
    Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
    Item->setCheckState(Qt::Checked);
    qputenv("KELDRA_STANDIN_SLEEP_MS", "1500");
    QStringList Enabled;
    bool ClosedMeanwhile = true;
    QTimer::singleShot(500, [&] {
      for (const char* Name : {"bbStart", "bbEdit", "bbQuit", "bbNewGroup", "bbDesktop", "bbNewWinTask", "cbTasks"})
        if (Child<QWidget>(Form.get(), Name)->isEnabled())
          Enabled << QLatin1String(Name);
      // Closing asks, and the window stays while the run waits.
      WhenDialogOpens([](QDialog* Box) { Box->done(mrNo); });
      Form->close();
      ClosedMeanwhile = !Form->isVisible();
    });
    Form->bbStartClick();
    QVERIFY2(Enabled.isEmpty(), qPrintable(Enabled.join(u", "_s)));
    QVERIFY(!ClosedMeanwhile);
    QVERIFY(Child<QWidget>(Form.get(), "bbStart")->isEnabled());
    QVERIFY(Form->isVisible());
  }

  // Closing during a run asks (CloseDuringRun); after Yes the window closes
  // once the run has ended, which it is left to do: KeldraStarter does not
  // stop the main program for a close.
  void closingDuringARunClosesWhenItHasEnded()
  {
    TDialogWatch Watch;
    auto Form = NewForm();
    auto* Item = new QListWidgetItem(Task(u"a.buj"_s), Child<QListWidget>(Form.get(), "lbTasks"));
    Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
    Item->setCheckState(Qt::Checked);
    qputenv("KELDRA_STANDIN_SLEEP_MS", "1000");
    bool Checked = false;
    // The first turn of the loop that waits for the main program.
    QTimer::singleShot(0, Form.get(), [&] {
      Checked = true;
      CloseDuringRun(
          Form.get(), [&] { return Form->Running(); },
          u"A backup is running. Close the window when it has ended?"_s, Watch);
    });
    Form->bbStartClick();
    QVERIFY(Checked);
    QVERIFY(!Form->isVisible());
    QCOMPARE(Recorded(Path(u"record.jsonl"_s)).size(), 1);
    QVERIFY(QFile::exists(Settings()));
    VERIFY_DIALOGS(Watch);
  }

  void theMailDialogSwitchesPortsAndNeedsAServer()
  {
    Starter::TMailDialog Dialog;
    Starter::TMailData Data;
    Data.Recipients = u"a@example.org"_s;
    QString Error;
    WhenDialogOpens([&](QDialog* D) {
      auto* Secure = D->findChild<QComboBox*>(u"cbSecure"_s);
      auto* Port = D->findChild<TRangeEdit*>(u"edPort"_s);
      QTest::keyClick(Secure, Qt::Key_End);
      Secure->activated(3);
      QCOMPARE(Port->Value(), 465);
      Secure->setCurrentIndex(0);
      Secure->activated(0);
      QCOMPARE(Port->Value(), 25);
      WhenDialogOpens([&, D](QDialog* Box) {
        Error = MessageBoxText(Box);
        Box->reject();
        // The settings stay open for the server.
        QTimer::singleShot(50, D, [D] {
          D->findChild<QComboBox*>(u"cbServer"_s)->setEditText(u"mail.example.org"_s);
          D->findChild<QPushButton*>(u"OKBtn"_s)->click();
        });
      });
      D->findChild<QPushButton*>(u"OKBtn"_s)->click();
    });
    QVERIFY(Dialog.Execute(u"Send mail on errors"_s, false, Data));
    QCOMPARE(Error, u"Please specify an SMTP server!"_s);
    QCOMPARE(Data.SMTP, u"mail.example.org"_s);
    QCOMPARE(Data.Port, 25);
  }

  void theDesktopShortcutRunsTheChosenGroups()
  {
    WriteIni();
    auto Form = NewForm();
    Form->SetDesktopFolder(Path(u"Desktop"_s));
    QDir().mkpath(Path(u"Desktop"_s));
    WhenDialogOpens([](QDialog* Dialog) {
      Dialog->findChild<QLineEdit*>(u"edName"_s)->setText(u"Nightly backup"_s);
      auto* Groups = Dialog->findChild<QListWidget*>(u"lbConfigs"_s);
      for (int i = 0; i < Groups->count(); ++i)
        Groups->item(i)->setSelected(true);
      Dialog->findChild<QPushButton*>(u"OKBtn"_s)->click();
    });
    Form->bbDesktopClick();
    const QString Link = Path(u"Desktop/Nightly backup.desktop"_s);
    QVERIFY(QFile::exists(Link));
    QString Target, WorkFolder, Description;
    QStringList Arguments;
    QVERIFY(TryReadShellLink(Link, Target, Arguments, WorkFolder, Description));
    QCOMPARE(Arguments, (QStringList{u"My group"_s, u"Daily"_s, u"/force"_s, u"/logmode:1"_s}));
    QProcess Validate;
    Validate.start(u"desktop-file-validate"_s, {Link});
    if (Validate.waitForStarted()) {
      QVERIFY(Validate.waitForFinished());
      QVERIFY2(Validate.exitCode() == 0, Validate.readAll().constData());
    }
  }

  void aScheduledTaskRunsTheGroupsUnattended()
  {
    // The home of the test stays between runs: no task of an earlier one.
    for (const QString& Folder :
         {qEnvironmentVariable("XDG_CONFIG_HOME") + u"/keldra-scheduler"_s,
          qEnvironmentVariable("XDG_CONFIG_HOME") + u"/systemd"_s, QDir::homePath() + u"/.local/state"_s})
      QDir(Folder).removeRecursively();
    WriteIni();
    auto Form = NewForm();
    WhenDialogOpens([](QDialog* Dialog) {
      Dialog->findChild<QLineEdit*>(u"edName"_s)->setText(u"Nightly"_s);
      Dialog->findChild<QListWidget*>(u"lbConfigs"_s)->item(1)->setSelected(true);
      // The wizard follows: its schedule page, its account page, done.
      WhenDialogOpens([](QDialog* Wizard) {
        auto* Next = Wizard->findChild<QPushButton*>(u"btNext"_s);
        if (!Next) {
          const QString Text = Wizard->findChild<TDialogText*>(u"stInfo"_s) ? MessageBoxText(Wizard) : QString();
          Wizard->reject();
          QFAIL(qPrintable(u"not the wizard: "_s + Wizard->objectName() + u" "_s + Text));
        }
        Next->click();
        Next->click();
      });
      Dialog->findChild<QPushButton*>(u"OKBtn"_s)->click();
    });
    Form->bbNewWinTaskClick();
    const QString Config = qEnvironmentVariable("XDG_CONFIG_HOME");
    const QStringList Tasks = QDir(Config + u"/keldra-scheduler/tasks"_s).entryList(QDir::Files);
    QCOMPARE(Tasks.size(), 1);
    QFile Xml(Config + u"/keldra-scheduler/tasks/"_s + Tasks[0]);
    QVERIFY(Xml.open(QIODevice::ReadOnly));
    const QString Definition = QString::fromUtf8(Xml.readAll());
    QVERIFY2(Definition.contains(u"<Arguments>Daily /force /logmode:1</Arguments>"_s), qPrintable(Definition));
    QVERIFY2(Definition.contains(u"<Command>"_s + ProgramPath + ProgramName + u"</Command>"_s),
             qPrintable(Definition));
    // systemd reads the timer as written.
    const QStringList Timers = QDir(Config + u"/systemd/user"_s).entryList({u"keldra-task-*.timer"_s});
    QCOMPARE(Timers.size(), 1);
    const QString Tool = QStandardPaths::findExecutable(u"systemd-analyze"_s);
    if (!Tool.isEmpty()) {
      QProcess Verify;
      Verify.setProcessChannelMode(QProcess::MergedChannels);
      Verify.start(Tool, {u"verify"_s, u"--user"_s, Config + u"/systemd/user/"_s + Timers[0]});
      QVERIFY(Verify.waitForFinished(30000));
      const QByteArray Said = Verify.readAll();
      // The timer's service starts the runner, which this test has not built.
      QVERIFY2(Verify.exitCode() == 0 || Said.contains("keldra-taskrun"), Said.constData());
    }
  }

private:
  void WriteIni()
  {
    QFile File(Settings());
    QDir().mkpath(QFileInfo(Settings()).path());
    QVERIFY(File.open(QIODevice::WriteOnly));
    File.write("[Config]\nTaskCount=2\n[Task00]\nDescription=My group\n[Task01]\nDescription=Daily\n");
  }
};

QTEST_MAIN(StarterWindowTest)
#include "StarterWindowTest.moc"
