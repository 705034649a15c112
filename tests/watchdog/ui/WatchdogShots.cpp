// Takes pictures of KeldraWatchdog: the main window with three monitors and
// log lines, the tray menu, the status window, the hint window and the start
// screen; then, where the display has a tray, the tray icon with its tip and
// the status window while a watched folder is gone and while a file written
// without end waits longer than it may. Writes them as PNG files named
// VARIANT-*.png into the folder given as the first argument; the other
// arguments go to the program (/dark, /lang:de). Run it through
// screenshots.sh, which provides a virtual display with a tray and a private
// home.

#include "common/IniFileUtils.h"
#include "common/InitProg.h"
#include "common/KeldraUtils.h"
#include "common/LangUtils.h"
#include "watchdog/core/WatchdogRules.h"
#include "watchdog/ui/WatchdogDialogs.h"
#include "watchdog/ui/WatchdogMain.h"
#include "watchdog/ui/WatchdogStart.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>

#include <cstdio>

namespace {

using namespace Qt::StringLiterals;

QString OutFolder, Variant;
int Failures = 0;

void Save(QWidget* Widget, const QString& Name)
{
  const QString FileName = QDir(OutFolder).filePath(Variant + u'-' + Name + u".png"_s);
  if (Widget->grab().save(FileName))
    std::printf("%s\n", qPrintable(FileName));
  else {
    std::fprintf(stderr, "no picture of %s\n", qPrintable(FileName));
    ++Failures;
  }
}

void SavePixmap(const QPixmap& Picture, const QString& Name)
{
  const QString FileName = QDir(OutFolder).filePath(Variant + u'-' + Name + u".png"_s);
  if (!Picture.isNull() && Picture.save(FileName))
    std::printf("%s\n", qPrintable(FileName));
  else {
    std::fprintf(stderr, "no picture of %s\n", qPrintable(FileName));
    ++Failures;
  }
}

void Settle(int Milliseconds = 400)
{
  QElapsedTimer Timer;
  Timer.start();
  while (Timer.elapsed() < Milliseconds)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
}

void WriteTask(const QString& Name, const QString& Source, const QString& Dest, bool Zip)
{
  TUnicodeIniFile Ini = TUnicodeIniFile::CreateForWrite(Name, true);
  Ini.WriteString(u"Global"_s, u"Destination"_s, Dest);
  Ini.WriteInteger(u"Global"_s, u"DestMode"_s, 1);
  Ini.WriteInteger(u"Global"_s, u"Compress"_s, 1);
  Ini.WriteInteger(u"Global"_s, u"CompressAsZip"_s, Zip ? 1 : 0);
  Ini.WriteInteger(u"Global"_s, u"DirCount"_s, 1);
  Ini.WriteString(u"Dir000"_s, u"Source"_s, Source);
  Ini.WriteInteger(u"Dir000"_s, u"BackupMode"_s, 1);
  Ini.WriteString(u"Dir000"_s, u"Exclude"_s, u"tmp,bak"_s);
  Ini.UpdateFile();
}

} // namespace

int main(int argc, char** argv)
{
  QApplication App(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER VARIANT [program options]\n", argv[0]);
    return 2;
  }
  OutFolder = QString::fromLocal8Bit(argv[1]);
  Variant = QString::fromLocal8Bit(argv[2]);
  const QStringList Options = App.arguments().mid(3);

  // Three monitors: two of real folders, one whose task is gone.
  const QString Home = QDir::homePath();
  const QString Dest = Home + u"/Backup"_s;
  const QStringList Folders{Home + u"/Documents/Letters"_s, Home + u"/Projects/website"_s,
                            Home + u"/Pictures/Holiday 2024"_s};
  WriteTask(Home + u"/letters.buj"_s, Folders[0], Dest, false);
  WriteTask(Home + u"/website.buj"_s, Folders[1], Dest, true);
  for (const QString& Folder : Folders.mid(0, 2))
    QDir().mkpath(Folder);
  // The backup disk is there: a destination whose folder is missing is not
  // available.
  QDir().mkpath(Dest);
  QDir().mkpath(Home + u"/.config/Keldra6"_s);
  {
    TUnicodeIniFile Ini =
        TUnicodeIniFile::CreateForWrite(Home + u"/.config/Keldra6/KeldraWatchdog.ini"_s, true);
    Ini.WriteInteger(u"Config"_s, u"Interval"_s, 1800);
    Ini.WriteInteger(u"Config"_s, u"WriteLog"_s, 1);
    Ini.WriteInteger(u"Config"_s, u"Count"_s, 3);
    const QStringList Tasks{Home + u"/letters.buj"_s, Home + u"/website.buj"_s, Home + u"/pictures.buj"_s};
    for (int I = 0; I < 3; ++I) {
      const QString Section = u"Monitor%1"_s.arg(I, 2, 10, QChar(u'0'));
      Ini.WriteString(Section, u"BackupTask"_s, Tasks[I]);
      Ini.WriteString(Section, u"Directory"_s, Folders[I]);
      Ini.WriteInteger(Section, u"RetainBak"_s, I == 0 ? 3 : 1);
      Ini.WriteInteger(Section, u"Enabled"_s, 1);
    }
    Ini.UpdateFile();
  }

  const TProgramContext Program = PrepareProgram(WatchdogProgramRules(), Options, false);
  TfrmKeldraWatchdog Form(Program);
  Form.SetTrayAvailable([] { return false; });
  Form.show();
  Settle();
  Form.findChild<QListWidget*>(u"lbDirs"_s)->setCurrentRow(0);
  Form.findChild<QPushButton*>(u"btStart"_s)->click();
  Form.findChild<QListWidget*>(u"lbDirs"_s)->setCurrentRow(1);
  QFile Letter(Folders[0] + u"/invitation.odt"_s);
  Letter.open(QIODevice::WriteOnly);
  Letter.write("letter");
  Letter.close();
  QFile Page(Folders[1] + u"/index.html"_s);
  Page.open(QIODevice::WriteOnly);
  Page.write("<html></html>");
  Page.close();
  // A file whose copy's name is too long for the destination (with ".gz"):
  // it cannot be backed up, which the log, the tray and the status window say.
  QFile Long(Folders[0] + u"/minutes of the annual meeting "_s + QString(221, u'x') + u".txt"_s);
  Long.open(QIODevice::WriteOnly);
  Long.write("minutes");
  Long.close();
  Settle(1500);
  Form.Watchdog().RequestInstantBackup(true);
  Settle(2500);
  Page.open(QIODevice::WriteOnly | QIODevice::Append);
  Page.write("<!-- changed -->");
  Page.close();
  Settle(1500);
  Save(&Form, u"main"_s);

  QMenu* Tray = Form.TrayMenu();
  Tray->popup(Form.geometry().center());
  Settle();
  Save(Tray, u"tray-menu"_s);
  Tray->hide();

  QTimer::singleShot(800, [] {
    if (TShowInfoDialog* Status = InfoDialog()) {
      Save(Status, u"status"_s);
      Status->reject();
    }
  });
  Form.ShowStatusWindow();

  ShowHintWindow(CenterPos, 1, Form.windowTitle(),
                 DestinationNoticeText(Dest + u'/', MonitorListText(0, Folders[0]), 3, 4), 0);
  Settle();
  Save(HintWindow(), u"hint"_s);
  HintWindow()->close();

  TStartScreen Start;
  Start.ShowMsg(ProgramVersionText(3, u"0.0.0.0"_s));
  Settle();
  Save(&Start, u"start"_s);
  Start.close();

  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    std::printf("no tray on this display: no pictures of the tray\n");
    Form.EndProgram();
    return Failures == 0 ? 0 : 1;
  }
  // Into the tray, as "Keep running in background" leaves it.
  Form.SetTrayAvailable([] { return true; });
  Form.findChild<QCheckBox*>(u"cbBackground"_s)->setChecked(true);
  Form.showNormal();
  Form.findChild<QPushButton*>(u"btQuit"_s)->click();
  Settle(5500); // the balloon of going into the tray is gone
  Form.Watchdog().AcknowledgeNotBackedUp();
  const auto TrayPicture = [&Form](const QString& Name) {
    QSystemTrayIcon* Icon = Form.TrayIcon();
    const QRect Place = Icon->geometry();
    QToolTip::showText(Place.bottomLeft() + QPoint(0, 6), Icon->toolTip());
    Settle(600);
    QRect Area = Place.adjusted(-200, -4, 4, 4);
    for (QWidget* Top : QApplication::topLevelWidgets())
      if (Top->isVisible() && Top->inherits("QTipLabel"))
        Area = Area.united(Top->frameGeometry());
    const QRect Screen = QGuiApplication::primaryScreen()->geometry();
    Area = Area.adjusted(-8, -2, 8, 8).intersected(Screen);
    SavePixmap(
        QGuiApplication::primaryScreen()->grabWindow(0, Area.x(), Area.y(), Area.width(), Area.height()),
        Name);
    QToolTip::hideText();
  };
  const auto StatusPicture = [&Form](const QString& Name) {
    QTimer::singleShot(800, [Name] {
      if (TShowInfoDialog* Status = InfoDialog()) {
        Save(Status, Name);
        Status->reject();
      }
    });
    Form.ShowStatusWindow();
  };

  // A watched folder deleted: the tray and the status window say so until
  // it is there again.
  QDir(Folders[0]).removeRecursively();
  Settle(1500);
  TrayPicture(u"tray-gone"_s);
  StatusPicture(u"status-gone"_s);
  QDir().mkpath(Folders[0]);
  Settle(2000);

  // A log written without end, the file never closed: once it has waited
  // three intervals it shows, until the pass that copies it as it is.
  QFile Log(Folders[1] + u"/server.log"_s);
  Log.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
  Log.write("started\n");
  Settle(1500);
  for (int Second = 0; Second < Form.Watchdog().PendingLimit() + 30; ++Second) {
    Log.write("request\n");
    Form.Watchdog().Tick();
    if (Second % 600 == 0)
      Settle(300);
  }
  Settle(1000);
  TrayPicture(u"tray-waiting"_s);
  StatusPicture(u"status-waiting"_s);
  // Opened from the tray menu ("Edit monitoring"): the log's last lines,
  // from the left.
  Form.ShowFromRequest();
  Settle();
  Save(&Form, u"main-from-tray"_s);
  Log.close();

  Form.EndProgram();
  return Failures == 0 ? 0 : 1;
}
