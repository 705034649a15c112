// Takes pictures of the suite's icons for people to look at:
//   keldra_icon_shots OUTPUT-FOLDER icons
//     every icon as the programs show it (SuiteIcon) at 16, 32 and 64 pixels,
//     with the 16-pixel picture enlarged four times, on a light and on a dark
//     background: icons-light.png, icons-dark.png;
//   keldra_icon_shots OUTPUT-FOLDER tray
//     KeldraWatchdog's three tray states side by side in the tray of the
//     display, then the screen: tray.png (the tray, enlarged), screen-tray.png;
//   keldra_icon_shots OUTPUT-FOLDER screen NAME
//     the whole screen, window frames included: screen-NAME.png.
// Run it through screenshots.sh, which provides the display, a window manager
// and a tray.

#include "dialogs/SuiteIcons.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

using namespace Qt::StringLiterals;

QString OutFolder;
int Failures = 0;

void Save(const QPixmap& Picture, const QString& Name)
{
  const QString FileName = QDir(OutFolder).filePath(Name + u".png"_s);
  if (!Picture.isNull() && Picture.save(FileName))
    std::printf("%s\n", qPrintable(FileName));
  else {
    std::fprintf(stderr, "no picture of %s\n", qPrintable(FileName));
    ++Failures;
  }
}

void Settle(int Milliseconds)
{
  QElapsedTimer Timer;
  Timer.start();
  while (Timer.elapsed() < Milliseconds)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
}

const QStringList Names{u"keldra-restore"_s,          u"keldra-mail"_s,          u"keldra-starter"_s,
                        u"keldra-watchdog"_s,         u"keldra-device"_s,        u"keldra-device-task"_s,
                        u"keldra-watchdog-off"_s,     u"keldra-watchdog-wait"_s, u"keldra-watchdog-run"_s,
                        u"keldra-watchdog-invalid"_s, u"keldra-watchdog-error"_s};

// One row for each icon: its name, the icon at 16, 32 and 64 pixels and the
// 16-pixel picture enlarged, each pixel a square of four.
QPixmap IconSheet(const QColor& Back, const QColor& Ink)
{
  const int RowHeight = 76, NameWidth = 190;
  QPixmap Sheet(NameWidth + 16 + 32 + 64 + 64 + 5 * 12, RowHeight * int(Names.size()) + 12);
  Sheet.fill(Back);
  QPainter P(&Sheet);
  P.setPen(Ink);
  int Y = 6;
  for (const QString& Name : Names) {
    const QIcon Icon = SuiteIcon(Name);
    P.drawText(QRect(10, Y, NameWidth, 64), Qt::AlignVCenter, Name);
    int X = NameWidth;
    for (const int Size : {16, 32, 64}) {
      P.drawPixmap(X, Y + 64 - Size, Icon.pixmap(Size, Size));
      X += Size + 12;
    }
    const QImage Small = Icon.pixmap(16, 16).toImage();
    P.drawImage(X, Y, Small.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    Y += RowHeight;
  }
  return Sheet;
}

} // namespace

int main(int argc, char** argv)
{
  QApplication App(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER icons|tray|screen [NAME]\n", argv[0]);
    return 2;
  }
  OutFolder = QString::fromLocal8Bit(argv[1]);
  const QString Mode = QString::fromLocal8Bit(argv[2]);
  QScreen* Screen = QGuiApplication::primaryScreen();

  if (Mode == u"icons"_s) {
    Save(IconSheet(QColor(0xf4, 0xf4, 0xf4), QColor(0x20, 0x20, 0x20)), u"icons-light"_s);
    Save(IconSheet(QColor(0x2b, 0x2b, 0x2b), QColor(0xe0, 0xe0, 0xe0)), u"icons-dark"_s);
  } else if (Mode == u"tray"_s) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
      std::fprintf(stderr, "no tray on this display\n");
      return 1;
    }
    std::vector<std::unique_ptr<QSystemTrayIcon>> Icons;
    for (const QString& Name : {u"keldra-watchdog-off"_s, u"keldra-watchdog-wait"_s, u"keldra-watchdog-run"_s,
                                u"keldra-watchdog-error"_s}) {
      Icons.push_back(std::make_unique<QSystemTrayIcon>(SuiteIcon(Name)));
      Icons.back()->show();
      Settle(300);
    }
    Settle(1500);
    QRect Tray;
    for (const auto& Icon : Icons)
      Tray |= Icon->geometry();
    if (Tray.isEmpty()) {
      std::fprintf(stderr, "the tray icons have no place\n");
      return 1;
    }
    // The tray from a little left of these icons to the screen's edge, where
    // the program's own icon may sit, enlarged.
    QRect Around = Tray.adjusted(-Tray.height() * 2, -2, 0, 2);
    Around.setRight(Screen->geometry().right());
    Around = Around.intersected(Screen->geometry());
    const QPixmap Part = Screen->grabWindow(0, Around.x(), Around.y(), Around.width(), Around.height());
    Save(Part.scaled(Part.size() * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation), u"tray"_s);
    Save(Screen->grabWindow(0), u"screen-tray"_s);
  } else if (Mode == u"screen"_s && argc > 3) {
    Save(Screen->grabWindow(0), u"screen-"_s + QString::fromLocal8Bit(argv[3]));
  } else {
    std::fprintf(stderr, "unknown mode %s\n", argv[2]);
    return 2;
  }
  return Failures == 0 ? 0 : 1;
}
