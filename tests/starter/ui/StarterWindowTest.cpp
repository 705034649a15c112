// KeldraStarter's window offscreen, driven by object name: a new start, the
// group and delay controls, a group made, saved at once, reloaded and run
// through the stand-in, a task file that is not there, the disabled actions
// while a run waits, closing during a run, help, editing a task, the window
// on its screen in English and German, the mail settings dialog, the
// application start dialog, the log viewer and the desktop shortcut; settings
// paths on the command line that name no settings file.

#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/Translate.h"
#include "common/WinShell.h"
#include "dialogs/NumberEd.h"
#include "dialogs/ShowMemo.h"
#include "dialogs/StyleUtils.h"
#include "dialogs/TKeldraDialog.h"
#include "scheduling/ui/SchedControls.h"
#include "starter/core/StarterMail.h"
#include "starter/core/StarterSettings.h"
#include "starter/ui/StarterMailDlg.h"
#include "starter/ui/StarterMain.h"
#include "starter/ui/StarterProgram.h"
#include "tests/dialogs/DialogDriver.h"
#include "tests/support/RunClosing.h"
#include "tests/support/WindowChecks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <csignal>
#include <sys/stat.h>

using Starter::TMainForm;

using namespace Qt::StringLiterals;

namespace {

void WriteBytes(const QString& File, const QByteArray& Data)
{
  QFile Out(File);
  if (!Out.open(QIODevice::WriteOnly) || Out.write(Data) != Data.size())
    qFatal("cannot write %s", qPrintable(File));
}

QByteArray ReadBytes(const QString& File)
{
  QFile In(File);
  return In.open(QIODevice::ReadOnly) ? In.readAll() : QByteArray();
}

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
    TStarterStart Start = ReadStarterStart(PrepareProgram(StarterProgramRules(), Arguments, false));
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
  // A ticked entry of the task list, as "Add..." makes it.
  void AddTaskItem(QWidget* Form, const QString& File)
  {
    auto* Item = new QListWidgetItem(File, Child<QListWidget>(Form, "lbTasks"));
    Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
    Item->setCheckState(Qt::Checked);
  }
  TStarterSettings Saved() const { return LoadStarterSettings(Settings()); }
  // The files below the test's folder and the settings folder.
  QStringList Files() const
  {
    QStringList Result;
    for (const QString& Folder : {FDir.path(), QFileInfo(Settings()).path()})
      for (QDirIterator It(Folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                           QDirIterator::Subdirectories);
           It.hasNext();)
        Result << It.next();
    Result.sort();
    return Result;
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
    QFile::remove(QFileInfo(Settings()).path() + u"/Keldra.ini"_s);
    QFile::remove(QFileInfo(Settings()).path() + u"/"_s + ProgramName + u".log"_s);
  }

  void cleanup()
  {
    qunsetenv("LANGUAGE");
    UseLanguage(u"en"_s, {});
    ApplyDarkStyle(false);
    FreeTextViewer();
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
    QString During;
    QTimer::singleShot(500, [&] {
      // What would start another run or close, and what the run reads.
      for (const char* Name :
           {"bbEdit", "bbQuit", "bbNewGroup", "bbDesktop", "bbNewWinTask", "cbTasks", "edAccount",
            "gbPassword", "rgStatus", "paSettings", "edLogDir", "cbMail", "MailBtn"})
        if (Child<QWidget>(Form.get(), Name)->isEnabled())
          Enabled << QLatin1String(Name);
      if (Child<QWidget>(Form.get(), "bbStart")->isEnabled())
        During = Child<QPushButton>(Form.get(), "bbStart")->text();
      // Closing asks, and the window stays while the run waits.
      WhenDialogOpens([](QDialog* Box) { Box->done(mrNo); });
      Form->close();
      ClosedMeanwhile = !Form->isVisible();
    });
    Form->bbStartClick();
    QVERIFY2(Enabled.isEmpty(), qPrintable(Enabled.join(u", "_s)));
    // Start has become the run's Stop.
    QCOMPARE(During, u"Stop"_s);
    QVERIFY(!ClosedMeanwhile);
    QVERIFY(Child<QWidget>(Form.get(), "bbStart")->isEnabled());
    QCOMPARE(Child<QPushButton>(Form.get(), "bbStart")->text(), u"Start backup"_s);
    QVERIFY(Form->isVisible());
  }

  // A run that does not end by itself (a hung task) ends with Stop: its
  // main program is ended, and the window says that the user stopped it,
  // with no error of the ended program. A signal's stop (SIGTERM) ends it
  // the same way, says nothing and closes the window.
  void stopEndsARunThatHangs()
  {
    for (const int Signal : {0, SIGTERM}) {
      auto Form = NewForm();
      AddTaskItem(Form.get(), Task(u"a.buj"_s));
      qputenv("KELDRA_STANDIN_SLEEP_MS", "600000");
      const qsizetype Before = Recorded(Path(u"record.jsonl"_s)).size();
      QStringList Said;
      // Once the main program has begun, the run is stopped.
      auto* Begun = new QTimer(Form.get());
      QObject::connect(Begun, &QTimer::timeout, Form.get(), [&, Begun] {
        if (Recorded(Path(u"record.jsonl"_s)).size() == Before)
          return;
        Begun->stop();
        if (Signal != 0) {
          Form->Runner().RequestStop(Signal);
          return;
        }
        WhenDialogOpens([&Said](QDialog* Box) {
          Said << MessageBoxText(Box);
          Box->accept();
        });
        Child<QPushButton>(Form.get(), "bbStart")->click();
      });
      Begun->start(50);
      // A message the signal's stop should not show is taken down, and
      // counts.
      if (Signal != 0)
        QTimer::singleShot(20000, Form.get(), [&Said] {
          if (auto* Box = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            Said << MessageBoxText(Box);
            Box->reject();
          }
        });
      Form->bbStartClick();
      qunsetenv("KELDRA_STANDIN_SLEEP_MS");
      QCOMPARE(Said, Signal == 0 ? QStringList{u"Terminated by user"_s} : QStringList{});
      QVERIFY(!Form->Running());
      QCOMPARE(Form->isVisible(), Signal == 0);
      QCOMPARE(Child<QPushButton>(Form.get(), "bbStart")->text(), u"Start backup"_s);
      QCOMPARE(Recorded(Path(u"record.jsonl"_s)).size(), Before + 1);
    }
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
    Data.Sender = u"backup@example.org"_s;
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

  // The stored default sender is a name: the mail needs an address, the
  // sender's own or the Reply-To, before the settings are taken.
  void theMailDialogNeedsASenderAddress()
  {
    Starter::TMailDialog Dialog;
    Starter::TMailData Data = LoadStarterSettings(Path(u"none.ini"_s)).MailData;
    QCOMPARE(Data.Sender, u"KeldraStarter"_s);
    Data.SMTP = u"mail.example.org"_s;
    Data.Recipients = u"a@example.org"_s;
    QString Error;
    WhenDialogOpens([&](QDialog* D) {
      WhenDialogOpens([&, D](QDialog* Box) {
        Error = MessageBoxText(Box);
        Box->reject();
        QTimer::singleShot(50, D, [D] {
          D->findChild<QComboBox*>(u"cbReply"_s)->setEditText(u"backup@example.org"_s);
          D->findChild<QPushButton*>(u"OKBtn"_s)->click();
        });
      });
      D->findChild<QPushButton*>(u"OKBtn"_s)->click();
    });
    QVERIFY(Dialog.Execute(u"Send mail on errors"_s, false, Data));
    QCOMPARE(Error, u"Please specify a sender address, or a Reply-To address for the sender name!"_s);
    QCOMPARE(Data.ReplyTo, u"backup@example.org"_s);
    QCOMPARE(MailFromOf(Data.Sender, Data.ReplyTo).Address, u"backup@example.org"_s);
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

    // The same name for one group only: asked before it is replaced, and
    // Enter keeps the shortcut there.
    const QByteArray Made = ReadBytes(Link);
    qputenv("KELDRA_NONINTERACTIVE", "0");
    QString Asked;
    WhenDialogOpens([&Asked](QDialog* Dialog) {
      Dialog->findChild<QLineEdit*>(u"edName"_s)->setText(u"Nightly backup"_s);
      Dialog->findChild<QListWidget*>(u"lbConfigs"_s)->item(1)->setSelected(true);
      WhenDialogOpens([&Asked](QDialog* Question) {
        Asked = MessageBoxText(Question);
        QTest::keyClick(Question->focusWidget(), Qt::Key_Return);
      });
      Dialog->findChild<QPushButton*>(u"OKBtn"_s)->click();
    });
    Form->bbDesktopClick();
    qputenv("KELDRA_NONINTERACTIVE", "1");
    QCOMPARE(Asked, u"Replace existing desktop shortcut \"Nightly backup\"?"_s);
    QCOMPARE(ReadBytes(Link), Made);
  }

  // Enter on the question whether to remove a recipient keeps it.
  void enterKeepsARecipient()
  {
    Starter::TMailDialog Dialog;
    Starter::TMailData Data;
    Data.SMTP = u"mail.example.org"_s;
    Data.Sender = u"backup@example.org"_s;
    Data.Recipients = u"a@example.org,b@example.org"_s;
    qputenv("KELDRA_NONINTERACTIVE", "0");
    QString Asked;
    WhenDialogOpens([&Asked](QDialog* D) {
      D->findChild<QListWidget*>(u"lbRecipients"_s)->setCurrentRow(0);
      WhenDialogOpens([&Asked, D](QDialog* Question) {
        Asked = MessageBoxText(Question);
        QTest::keyClick(Question->focusWidget(), Qt::Key_Return);
        QTimer::singleShot(0, D, [D] { D->findChild<QPushButton*>(u"OKBtn"_s)->click(); });
      });
      D->findChild<QAbstractButton*>(u"btnRemove"_s)->click();
    });
    const bool Taken = Dialog.Execute(u"Send mail on errors"_s, false, Data);
    qputenv("KELDRA_NONINTERACTIVE", "1");
    QVERIFY(Taken);
    QCOMPARE(Asked, u"Remove recipient:\na@example.org\nfrom list?"_s);
    QCOMPARE(Data.Recipients, u"a@example.org,b@example.org"_s);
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

  // A group made in the window and every change after it are in the settings
  // at once: KeldraStarter started from a shortcut meanwhile runs them.
  void groupsAndSettingsAreSavedWhenTheyChange()
  {
    const QString A = Task(u"a.buj"_s);
    auto Form = NewForm();
    WhenDialogOpens([](QDialog* Dialog) {
      Dialog->findChild<QComboBox*>(u"TextFeld"_s)->setEditText(u"My Group"_s);
      Dialog->accept();
    });
    Child<QPushButton>(Form.get(), "bbNewGroup")->click();
    QCOMPARE(GroupNames(Saved().Groups), (QStringList{u"New group"_s, u"My Group"_s}));
    AddTaskItem(Form.get(), A);
    QCOMPARE(Saved().Groups[1].Tasks, (std::vector<TTaskEntry>{{A, true}}));

    QProcess Starter;
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.insert(u"KELDRA_NONINTERACTIVE"_s, u"1"_s);
    Starter.setProcessEnvironment(Environment);
    Starter.start(QStringLiteral(KELDRA_STARTER_PROGRAM),
                  {u"My Group"_s, u"/force"_s, u"/logmode:1"_s, u"/ini:"_s + Settings()});
    QVERIFY(Starter.waitForFinished(60000));
    QVERIFY2(Starter.exitCode() == 0, (Starter.readAllStandardError() +
                                       ReadBytes(QFileInfo(Settings()).path() + u"/KeldraStarter.log"_s))
                                          .constData());
    const QList<QStringList> Argv = Recorded(Path(u"record.jsonl"_s));
    QCOMPARE(Argv.size(), 1);
    QCOMPARE(Argv[0].last(), A);

    Child<QCheckBox>(Form.get(), "cbParallel")->click();
    Child<QRadioButton>(Form.get(), "rbStatus4")->click();
    auto* Account = Child<QLineEdit>(Form.get(), "edAccount");
    Account->setFocus();
    QTest::keyClicks(Account, u"backup"_s);
    QTest::keyClick(Account, Qt::Key_Return);
    Child<QListWidget>(Form.get(), "lbTasks")->item(0)->setCheckState(Qt::Unchecked);
    const TTaskProperties G = Saved().Groups[1];
    QVERIFY(G.ParProc);
    QCOMPARE(G.Status, 4);
    QCOMPARE(G.User, u"backup"_s);
    QCOMPARE(G.Tasks, (std::vector<TTaskEntry>{{A, false}}));
  }

  // On a fresh account the dialog that adds task files opens in the job
  // folder, made for it, never in the folder the program was started in.
  void addingTasksOpensInTheJobFolder()
  {
    TStarterStart Start = ReadStarterStart(PrepareProgram(StarterProgramRules(), {}, false));
    const QString Jobs = QDir::cleanPath(Start.JobDir);
    QDir(Jobs).removeRecursively();
    auto Form = NewForm();
    qputenv("KELDRA_NONINTERACTIVE", "0");
    QString Opened;
    WhenDialogOpens([&Opened](QDialog* Dialog) {
      if (auto* Files = qobject_cast<QFileDialog*>(Dialog))
        Opened = Files->directory().path();
      Dialog->reject();
    });
    Child<QToolButton>(Form.get(), "bbAddTask")->click();
    qputenv("KELDRA_NONINTERACTIVE", "1");
    QCOMPARE(Opened, Jobs);
    QVERIFY(QFileInfo(Jobs).isDir());
  }

  // A task file that is not there (its drive not mounted) stays in the group,
  // marked; the one that is there is not.
  void aMissingTaskFileStaysMarked()
  {
    const QString Here = Task(u"here.buj"_s), Gone = Path(u"unmounted/gone.buj"_s);
    QDir().mkpath(QFileInfo(Settings()).path());
    WriteBytes(Settings(), (u"[Config]\nTaskCount=1\n[Task00]\nDescription=Daily\nCount=2\nTaskFile00="_s +
                            Gone + u"\nTaskFile01="_s + Here + u"\n"_s)
                               .toUtf8());
    {
      auto Form = NewForm();
      auto* List = Child<QListWidget>(Form.get(), "lbTasks");
      QCOMPARE(List->count(), 2);
      QCOMPARE(List->item(0)->toolTip(), u"Backup task file not found: "_s + Gone);
      QVERIFY(!List->item(0)->icon().isNull());
      QCOMPARE(List->item(1)->toolTip(), Here);
      QVERIFY(List->item(1)->icon().isNull());
      Form->close();
    }
    QCOMPARE(Saved().Groups[0].Tasks, (std::vector<TTaskEntry>{{Gone, true}, {Here, true}}));
  }

  // The main program's log of a task is looked for in the group's log folder:
  // without one that is there, the button is off.
  void showingATasksLogNeedsTheGroupsLogFolder()
  {
    auto Form = NewForm();
    AddTaskItem(Form.get(), Task(u"a.buj"_s));
    Child<QListWidget>(Form.get(), "lbTasks")->setCurrentRow(0);
    auto* Folder = Child<QLineEdit>(Form.get(), "edLogDir");
    auto* Show = Child<QToolButton>(Form.get(), "bbShowKeldraLog");
    const struct
    {
      QString Folder;
      bool Enabled;
    } Cases[] = {{QString(), false}, {Path(u"no such folder"_s), false}, {FDir.path(), true}};
    for (const auto& Case : Cases) {
      Folder->setText(Case.Folder);
      QVERIFY2(Show->isEnabled() == Case.Enabled, qPrintable(Case.Folder));
    }
  }

  // "Program help" and F1 answer as in every program: help that is not
  // there is said.
  void helpSaysWhenItIsNotThere()
  {
    TDialogWatch Watch;
    auto Form = NewForm();
    SetNextAnswer(mrOk);
    Child<QPushButton>(Form.get(), "bbHelp")->click();
    SetNextAnswer(mrOk);
    QTest::keyClick(Child<QComboBox>(Form.get(), "cbTasks"), Qt::Key_F1);
    QCOMPARE(Watch.Answered.size(), 2);
    for (const QString& Said : Watch.Answered)
      QVERIFY2(Said.endsWith(u"Help is not available on this system!"_s), qPrintable(Said));
    VERIFY_DIALOGS(Watch);
  }

  // The main program here is the stand-in, which does not edit tasks: Edit
  // says that editing needs the main backup program.
  void editingATaskSaysThatItNeedsTheMainProgram()
  {
    qunsetenv("KELDRA_STANDIN_RECORD");
    auto Form = NewForm();
    AddTaskItem(Form.get(), Task(u"a.buj"_s));
    QString Said;
    WhenDialogOpens([&Said](QDialog* Box) {
      Said = MessageBoxText(Box);
      Box->accept();
    });
    Child<QToolButton>(Form.get(), "bbEdit")->click();
    QCOMPARE(
        Said,
        u"Error reported by Keldra: Editing, cleaning up and verifying tasks need the main backup program!"_s);
    QVERIFY(Child<QToolButton>(Form.get(), "bbEdit")->isEnabled());
  }

  // Closing during a run asks; a run that ends meanwhile takes the question
  // away (as answered No) and gives the window back, instead of leaving both
  // waiting for an answer.
  void theQuestionOfACloseGoesWhenTheRunEnds()
  {
    auto Form = NewForm();
    AddTaskItem(Form.get(), Task(u"a.buj"_s));
    qputenv("KELDRA_STANDIN_SLEEP_MS", "800");
    QString Question;
    int Answer = 0;
    QTimer::singleShot(0, Form.get(), [&] {
      WhenDialogOpens([&](QDialog* Box) {
        Question = MessageBoxText(Box);
        connect(Box, &QDialog::finished, Form.get(), [&Answer](int Result) { Answer = Result; });
      });
      Form->close();
    });
    Form->bbStartClick();
    QCOMPARE(Question, u"A backup is running. Close the window when it has ended?"_s);
    // -99: the question was still open when the test gave up on it.
    QCOMPARE(Answer, int(mrCancel));
    QVERIFY(Form->isVisible());
    QVERIFY(Child<QWidget>(Form.get(), "bbStart")->isEnabled());
  }

  // The window lies inside the work area of its screen with nothing cut,
  // in English and German, in the light and the dark style, also when it was
  // left off the screen and larger than it. (Run on a 1366 x 768 screen, and
  // at twice the scale on a 1920 x 1080 one.)
  void theWindowFitsItsScreen_data()
  {
    QTest::addColumn<QString>("Language");
    QTest::addColumn<bool>("Dark");
    QTest::addColumn<bool>("LeftOffScreen");
    QTest::newRow("English") << u"en"_s << false << false;
    QTest::newRow("German") << u"de"_s << false << false;
    QTest::newRow("English, dark") << u"en"_s << true << false;
    QTest::newRow("German, left off the screen") << u"de"_s << false << true;
  }

  void theWindowFitsItsScreen()
  {
    QFETCH(QString, Language);
    QFETCH(bool, Dark);
    QFETCH(bool, LeftOffScreen);
    if (LeftOffScreen) {
      QDir().mkpath(QFileInfo(Settings()).path());
      WriteBytes(Settings(), "[Config]\nTop=4000\nLeft=-3000\nWidth=5000\nHeight=4000\n");
    }
    qputenv("LANGUAGE", Language.toLatin1());
    ApplyStartStyle(Dark, SettingsFileName);
    auto Form = NewForm();
    AddTaskItem(Form.get(), Task(u"a.buj"_s));
    const QRect Area = Form->screen()->availableGeometry();
    const QRect Frame = Form->frameGeometry();
    QVERIFY2(Area.contains(Frame), qPrintable(u"%1x%2+%3+%4 in %5x%6"_s.arg(Frame.width())
                                                  .arg(Frame.height())
                                                  .arg(Frame.x())
                                                  .arg(Frame.y())
                                                  .arg(Area.width())
                                                  .arg(Area.height())));
    QStringList Faults = WindowGeometryFaults(Form.get()) + WindowContrastFaults(Form.get());
    if (Language == u"de"_s) {
      QCOMPARE(Child<QPushButton>(Form.get(), "bbStart")->text(), u"Sicherung starten"_s);
      Faults += EnglishTexts(Form.get(), {u"KeldraStarter"_s, u"dialogs"_s, u"Units"_s});
    }
    QVERIFY2(Faults.isEmpty(), qPrintable(Faults.join(u'\n')));
  }

  // The window opens where it was left, as large as it was left.
  void theWindowOpensWhereAndAsLargeAsItWasLeft()
  {
    QRect Left;
    {
      auto Form = NewForm();
      Form->resize(Form->minimumSizeHint() + QSize(30, 20));
      Form->move(60, 40);
      Left = Form->geometry();
      Form->close();
    }
    auto Form = NewForm();
    QCOMPARE(Form->geometry(), Left);
  }

  // /ini: values that name no settings file end the window and the
  // unattended run alike with a message and the failure code, and nothing
  // is written.
  void settingsPathsThatNameNoFileEndWithAMessage_data()
  {
    QTest::addColumn<QString>("Ini");
    QTest::addColumn<QString>("Said");
    QTest::addColumn<bool>("Force");
    const QString Fifo = Path(u"fifo.ini"_s), File = Task(u"file.buj"_s);
    if (!QFileInfo::exists(Fifo))
      mkfifo(QFile::encodeName(Fifo).constData(), 0600);
    const struct
    {
      const char* Name;
      QString Ini, Said;
    } Cases[] = {
        {"FIFO", Fifo, u"It is not a regular file."_s},
        {"below a file", File + u"/sub/k.ini"_s, u"Not a directory"_s},
        {"64 KiB", u"/"_s + QString(65536, u'a'), u"too long"_s},
        {"line break", Path(u"a\nb.ini"_s), u"holds a line break"_s},
        {"in a missing folder", Path(u"missing/k.ini"_s), u"does not exist"_s},
    };
    for (const auto& Case : Cases)
      for (const bool Force : {false, true})
        QTest::newRow(qPrintable(QLatin1String(Case.Name) + (Force ? u", /force"_s : u", window"_s)))
            << Case.Ini << Case.Said << Force;
  }

  void settingsPathsThatNameNoFileEndWithAMessage()
  {
    QFETCH(QString, Ini);
    QFETCH(QString, Said);
    QFETCH(bool, Force);
    qputenv("KELDRA_NONINTERACTIVE", "1");
    TDialogWatch Watch;
    const QStringList Before = Files();
    QStringList Arguments{u"/ini:"_s + Ini, u"Daily"_s};
    if (Force)
      Arguments << u"/force"_s;
    QCOMPARE(RunPreparedProgram(StarterProgramRules(), Arguments, Force, RunStarterProgram), 1);
    QCOMPARE(Watch.Unexpected.size(), 1);
    QVERIFY2(Watch.Unexpected[0].contains(Said), qPrintable(Watch.Unexpected[0]));
    QCOMPARE(Files(), Before);
  }

  // The log viewer opens on the window, also where the main program's
  // settings file tells no place for it.
  void theLogViewerOpensOnTheWindow()
  {
    const QString Folder = QFileInfo(Settings()).path();
    QDir().mkpath(Folder);
    WriteBytes(Folder + u"/Keldra.ini"_s, "[Printer]\nName=\n");
    WriteBytes(Folder + u"/"_s + ProgramName + u".log"_s, "KeldraStarter - a run\r\n");
    auto Form = NewForm();
    QVERIFY(QTest::qWaitForWindowActive(Form.get()));
    Child<QPushButton>(Form.get(), "bbShowLog")->click();
    QWidget* Viewer = TextViewer();
    QVERIFY(Viewer && QTest::qWaitForWindowExposed(Viewer));
    const QPoint Offset = Viewer->frameGeometry().center() - Form->frameGeometry().center();
    QVERIFY2(Offset.manhattanLength() <= 2,
             qPrintable(u"%1,%2 off the window's centre"_s.arg(Offset.x()).arg(Offset.y())));
  }

  // The application start dialog: it opens centred on the window, and where
  // it was left the next time; a dialog never opened writes no place, and a
  // place written by one (too small to be the dialog's) is not taken.
  void theApplicationDialogOpensOnTheWindowAndWhereItWasLeft()
  {
    QDir().mkpath(QFileInfo(Settings()).path());
    WriteBytes(Settings(), "[Applications]\nTop=0\nLeft=0\nHeight=30\nWidth=100\n");
    QRect Shown;
    const auto Open = [&](QWidget* Form, const std::function<void(QDialog*)>& Act = {}) {
      WhenDialogOpens([&, Act](QDialog* Dialog) {
        if (Act)
          Act(Dialog);
        Shown = Dialog->frameGeometry();
        Dialog->findChild<QPushButton*>(u"CloseBtn"_s)->click();
      });
      Child<QPushButton>(Form, "bbStartApp")->click();
    };
    {
      auto Form = NewForm();
      QVERIFY(QTest::qWaitForWindowActive(Form.get()));
      Open(Form.get());
      const QPoint Offset = Shown.center() - Form->frameGeometry().center();
      QVERIFY2(Offset.manhattanLength() <= 2,
               qPrintable(u"%1,%2 off the window's centre"_s.arg(Offset.x()).arg(Offset.y())));
      Open(Form.get(), [](QDialog* Dialog) { Dialog->move(Dialog->x() + 40, Dialog->y() + 30); });
      Form->close();
    }
    const QRect Left = Shown;
    {
      auto Form = NewForm();
      Open(Form.get());
      QCOMPARE(Shown.topLeft(), Left.topLeft());
      Form->close();
    }
    // Never opened: the place stays as it was.
    QFile::remove(Settings());
    {
      auto Form = NewForm();
      Form->close();
    }
    const TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(Settings());
    for (const QString& Key : {u"Top"_s, u"Left"_s, u"Height"_s, u"Width"_s})
      QVERIFY2(!Ini.ValueExists(u"Applications"_s, Key), qPrintable(Key));
  }

  // A file manager is a program path or a command on PATH, started under the
  // group's account (the user's own here); an application may be a quoted
  // path with arguments; a name of nothing is refused.
  void theApplicationDialogStartsProgramsByPathOrName()
  {
    const QString Bin = Path(u"bin"_s);
    QDir().mkpath(Bin);
    const QString Marker = Path(u"started.txt"_s);
    for (const QString& Name : {u"keldra-test-files"_s, u"my tool"_s}) {
      WriteBytes(Bin + u'/' + Name, (u"#!/bin/sh\necho \"$0 $*\" >> '"_s + Marker + u"'\n"_s).toUtf8());
      QFile::setPermissions(Bin + u'/' + Name, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QByteArray SavedPath = qgetenv("PATH");
    qputenv("PATH", Bin.toLocal8Bit() + ':' + SavedPath);
    auto Form = NewForm();
    const auto Start = [&](const char* Field, const QString& Text, const char* Button,
                           QString* Refusal = nullptr) {
      WhenDialogOpens([&, Field, Button, Refusal](QDialog* Dialog) {
        if (auto* Edit = Dialog->findChild<QLineEdit*>(QLatin1String(Field)))
          Edit->setText(Text);
        else
          Dialog->findChild<QComboBox*>(QLatin1String(Field))->setEditText(Text);
        if (Refusal)
          WhenDialogOpens([Refusal, Dialog](QDialog* Box) {
            *Refusal = MessageBoxText(Box);
            Box->accept();
            QTimer::singleShot(0, Dialog,
                               [Dialog] { Dialog->findChild<QPushButton*>(u"CloseBtn"_s)->click(); });
          });
        Dialog->findChild<QPushButton*>(QLatin1String(Button))->click();
      });
      Child<QPushButton>(Form.get(), "bbStartApp")->click();
    };
    Start("edFileMgr", u"keldra-test-files"_s, "bbStartFileMgr");
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(Marker), 10000);
    Start("cbApp", u"\""_s + Bin + u"/my tool\" --open "_s + FDir.path(), "bbStartApp");
    QTRY_COMPARE_WITH_TIMEOUT(
        QString::fromUtf8(ReadBytes(Marker)),
        Bin + u"/keldra-test-files \n"_s + Bin + u"/my tool --open "_s + FDir.path() + u'\n', 10000);
    QString Refusal;
    Start("edFileMgr", u"keldra-no-such-program"_s, "bbStartFileMgr", &Refusal);
    QCOMPARE(Refusal, u"Please specify a file manager!"_s);
    qputenv("PATH", SavedPath);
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
