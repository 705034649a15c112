// Takes pictures of the progress bars in the light and the dark style (the
// status window is among the dialogs' pictures) and writes them as PNG files
// into the folder given as the only argument. Run it through screenshots.sh, which provides a virtual
// display.

#include "dialogs/Prgrss.h"
#include "dialogs/StyleUtils.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace {

bool Save(QWidget& Widget, const QString& FileName)
{
  QApplication::processEvents();
  if (!Widget.grab().save(FileName)) {
    std::fprintf(stderr, "no picture of %s\n", qPrintable(FileName));
    return false;
  }
  std::printf("%s\n", qPrintable(FileName));
  return true;
}

// The kinds of bar, each with a label, the running ones caught a few steps
// in.
bool ShootBars(const QString& FileName)
{
  QWidget Panel;
  auto* Layout = new QVBoxLayout(&Panel);
  const struct
  {
    const char* Caption;
    TNewProgressBarStyle Style;
    bool Flat;
  } Kinds[] = {{"Position 60 of 100 (flat)", npsNormal, true},
               {"Position 60 of 100 (not flat, no border)", npsNormal, false},
               {"Running back and forth", npsReverse, true},
               {"Running across", npsContinuous, true}};
  for (const auto& Kind : Kinds) {
    Layout->addWidget(new QLabel(QString::fromUtf8(Kind.Caption), &Panel));
    auto* Bar = new TNewProgressBar(&Panel);
    Bar->setFixedSize(301, 11);
    Bar->SetFlat(Kind.Flat);
    if (!Kind.Flat)
      Bar->SetBorder(0);
    Bar->SetStyle(Kind.Style);
    Bar->SetPosition(60);
    Layout->addWidget(Bar);
  }
  Panel.show();
  // Let the running bars take some steps.
  QEventLoop Wait;
  QTimer::singleShot(300, &Wait, &QEventLoop::quit);
  Wait.exec();
  return Save(Panel, FileName);
}

} // namespace

int main(int argc, char** argv)
{
  QApplication Application(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
    return 2;
  }
  const QDir Folder(QString::fromLocal8Bit(argv[1]));
  if (!Folder.mkpath(QStringLiteral("."))) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  // The style every program starts with.
  ApplyStartStyle(false, QString());
  int Failures = 0;
  for (const bool Dark : {false, true}) {
    ApplyDarkStyle(Dark);
    const QString Prefix = QLatin1String(Dark ? "dark-" : "light-");
    Failures += !ShootBars(Folder.filePath(Prefix + QStringLiteral("progress.png")));
  }
  return Failures == 0 ? 0 : 1;
}
