// Takes pictures of KeldraStarter for people to look at: the main window with
// several groups (one task file of which is not there) and where it lies on
// the screen, the dialogs it opens (new group, mail settings, application
// start, desktop shortcut, help that is not there, the group list, the fixed
// password, editing a task that needs the main program, the log viewer) and a run
// in progress with the question a close asks then. Arguments: OUTPUT-FOLDER
// STAND-IN [light|dark] [de]; run it through screenshots.sh, which provides
// a virtual display. It works in a home folder of its own.

#include "common/InitProg.h"
#include "common/Translate.h"
#include "dialogs/ShowMemo.h"
#include "dialogs/StyleUtils.h"
#include "starter/ui/StarterMain.h"
#include "starter/ui/StarterProgram.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

using Starter::TMainForm;

namespace {

using namespace Qt::StringLiterals;

QString OutFolder;
QString Variant;
int Failures = 0;

void Save(QWidget* Widget, const QString& Name)
{
  const QString FileName = QDir(OutFolder).filePath(Variant + u'-' + Name + u".png"_s);
  if (Widget->grab().save(FileName)) {
    std::printf("%s\n", qPrintable(FileName));
  } else {
    std::fprintf(stderr, "no picture of %s\n", qPrintable(FileName));
    ++Failures;
  }
}

void Settle(int Milliseconds = 400)
{
  QElapsedTimer Timer;
  Timer.start();
  while (Timer.elapsed() < Milliseconds)
    QApplication::processEvents(QEventLoop::AllEvents, 50);
}

void SaveScreen(const QString& Name);

// Clicks Button; once the dialog it opens shows (also after a program it
// started has ended), takes its picture (with Screen also the screen's, to
// see its title bar where a window manager draws one) and closes it.
void ShootDialog(QAbstractButton* Button, const QString& Name, bool Screen = false)
{
  auto* Poll = new QTimer;
  auto* Waited = new QElapsedTimer;
  Waited->start();
  QObject::connect(Poll, &QTimer::timeout, [Poll, Waited, Name, Screen] {
    auto* Dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!Dialog && Waited->elapsed() < 15000)
      return;
    Poll->stop();
    Poll->deleteLater();
    delete Waited;
    if (!Dialog) {
      std::fprintf(stderr, "no dialog for %s\n", qPrintable(Name));
      ++Failures;
      return;
    }
    // Laid out and painted first.
    QTimer::singleShot(500, Dialog, [Dialog, Name, Screen] {
      Save(Dialog, Name);
      if (Screen)
        SaveScreen(Name + u"-screen"_s);
      Dialog->reject();
    });
  });
  Poll->start(100);
  Button->click();
}

// The whole screen, to see where the window lies on it.
void SaveScreen(const QString& Name)
{
  const QString FileName = QDir(OutFolder).filePath(Variant + u'-' + Name + u".png"_s);
  if (QGuiApplication::primaryScreen()->grabWindow(0).save(FileName)) {
    std::printf("%s\n", qPrintable(FileName));
  } else {
    std::fprintf(stderr, "no picture of %s\n", qPrintable(FileName));
    ++Failures;
  }
}

void WriteFile(const QString& Name, const QByteArray& Data)
{
  QFile File(Name);
  if (File.open(QIODevice::WriteOnly))
    File.write(Data);
}

} // namespace

int main(int argc, char** argv)
{
  if (argc < 3)
    return 2;
  OutFolder = QString::fromLocal8Bit(argv[1]);
  const QString StandIn = QString::fromLocal8Bit(argv[2]);
  const bool Dark = argc > 3 && std::strcmp(argv[3], "dark") == 0;
  const bool German = argc > 4 && std::strcmp(argv[4], "de") == 0;
  Variant = QString::fromLatin1(Dark ? "dark" : "light") + (German ? u"-de"_s : QString());

  QTemporaryDir Home;
  const QString Config = Home.filePath(u"config"_s);
  QDir().mkpath(Config + u"/Keldra6"_s);
  QDir().mkpath(Home.filePath(u"Documents/Keldra"_s));
  QDir().mkpath(Home.filePath(u"run"_s));
  QFile::setPermissions(Home.filePath(u"run"_s), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("HOME", Home.path().toLocal8Bit());
  qputenv("XDG_CONFIG_HOME", Config.toLocal8Bit());
  qputenv("XDG_RUNTIME_DIR", Home.filePath(u"run"_s).toLocal8Bit());
  qputenv("KELDRA_POWER_BACKEND", (u"record:"_s + Home.filePath(u"power.log"_s)).toLocal8Bit());
  qputenv("KELDRA_UNIT_MANAGER", (u"record:"_s + Home.filePath(u"units.log"_s)).toLocal8Bit());
  qputenv("KELDRA_STANDIN_RECORD", Home.filePath(u"record.jsonl"_s).toLocal8Bit());
  qputenv("KELDRA_STANDIN_SLEEP_MS", "4000");
  QStringList Tasks;
  for (const char* Name : {"Documents.buj", "Photos.buj", "Mail archive.buj", "Projects.buj"}) {
    const QString Task = Home.filePath(u"Documents/Keldra/"_s + QString::fromUtf8(Name));
    WriteFile(Task, "[Global]\r\nLogName=%taskname%.log\r\n");
    Tasks << Task;
  }
  WriteFile(
      Config + u"/Keldra6/"_s + QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() + u".ini"_s,
      (u"[Config]\nTaskCount=3\nLastTask=Daily\n[Task00]\nDescription=Daily\n"
       "PasswordPrompt=1\nStatusWindow=1\nWaitTime=10\nCount=4\nTaskFile00="_s +
       Tasks[0] + u"\nTaskFile01=#"_s + Tasks[1] + u"\nTaskFile02="_s + Tasks[2] +
       u"\nTaskFile03=#/media/backup-disk/Keldra/Archive.buj"_s +
       u"\nParallel=1\nStartDelay=30\n[Task01]\nDescription=Weekly\nUsername=backup\nCount=1\nTaskFile00="_s +
       Tasks[3] +
       u"\n[Task02]\nDescription=Before holidays\nCount=0\n[Mail]\nEnabled=1\nSMTP=mail.example.org\n"
       "Recipients=admin@example.org,backup-team@example.org\nSender=backup@example.org\n"_s)
          .toUtf8());

  WriteFile(Config + u"/Keldra6/"_s + QFileInfo(QString::fromLocal8Bit(argv[0])).fileName() + u".log"_s,
            "\xEF\xBB\xBFKeldraStarter - 64-bit (Version 6.0.0)\r\n  ==> Start: 13/12/2026 22:00:01\r\n"
            "  ->  Backup group: Daily - User name: ann\r\n      Backup task: Documents.buj\r\n"
            "  *** Backup task file not found: /media/backup-disk/Keldra/Archive.buj\r\n"
            "  ==> End: 13/12/2026 22:04:17\r\n\r\n");

  QApplication App(argc, argv);
  TStarterStart Start = ReadStarterStart(PrepareProgram(StarterProgramRules(), {}, false));
  // The catalogs lie beside the programs of the build, where the stand-in is.
  if (German)
    UseLanguage(u"de"_s, {QFileInfo(StandIn).absolutePath() + u"/../locale"_s});
  // The stand-in plays the main program.
  Start.KeldraPath = StandIn;
  ApplyStartStyle(Dark, SettingsFileName);
  TMainForm Form(Start);
  Form.show();
  Settle(800);
  Save(&Form, u"main"_s);
  SaveScreen(u"screen"_s);
  const struct
  {
    const char* Button;
    const char* Name;
  } Dialogs[] = {{"bbNewGroup", "new-group"}, {"MailBtn", "mail"}, {"bbStartApp", "application"},
                 {"bbDesktop", "shortcut"},   {"bbHelp", "help"},  {"bbEditGroups", "group-list"},
                 {"btnUserPwd", "password"}};
  for (const auto& Dialog : Dialogs) {
    ShootDialog(Form.findChild<QAbstractButton*>(QLatin1String(Dialog.Button)), QLatin1String(Dialog.Name),
                QLatin1String(Dialog.Name) == u"application"_s);
    Settle();
  }
  // The stand-in edits no task: what the window says of that.
  qunsetenv("KELDRA_STANDIN_RECORD");
  qputenv("KELDRA_STANDIN_SLEEP_MS", "0");
  ShootDialog(Form.findChild<QAbstractButton*>(u"bbEdit"_s), u"edit-task"_s);
  Settle();
  qputenv("KELDRA_STANDIN_RECORD", Home.filePath(u"record.jsonl"_s).toLocal8Bit());
  qputenv("KELDRA_STANDIN_SLEEP_MS", "4000");
  Form.findChild<QAbstractButton*>(u"bbShowLog"_s)->click();
  Settle(800);
  if (QWidget* Viewer = TextViewer()) {
    Save(Viewer, u"log-viewer"_s);
    SaveScreen(u"log-viewer-screen"_s);
    Viewer->close();
  } else {
    std::fprintf(stderr, "no log viewer\n");
    ++Failures;
  }
  Settle();
  // A run in progress: the window waits for the main program, its actions
  // disabled; closing it then asks whether to close when the run has ended.
  QTimer::singleShot(1500, [&Form] {
    Save(&Form, u"running"_s);
    QTimer::singleShot(700, [] {
      if (auto* Dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        Save(Dialog, u"close-question"_s);
        Dialog->reject();
      } else {
        std::fprintf(stderr, "no question on closing\n");
        ++Failures;
      }
    });
    Form.close();
  });
  Form.bbStartClick();
  Settle();
  return Failures == 0 ? 0 : 1;
}
