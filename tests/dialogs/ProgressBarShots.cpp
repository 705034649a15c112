// Takes pictures of the progress bars in the light and the dark style (the
// status window is among the dialogs' pictures) and writes them as PNG files
// into the folder given as the only argument. Run it through screenshots.sh,
// which provides a virtual display.

#include "dialogs/Prgrss.h"
#include "dialogs/StyleUtils.h"
#include "tests/dialogs/ShotSupport.h"

#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The kinds of bar, each with a label, the running ones caught a few steps
// in.
void ShootBars(TShots& Shots)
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
  QApplication::processEvents();
  Shots.Save(Panel, Shots.FileName(QStringLiteral("progress")));
}

} // namespace

int main(int argc, char** argv)
{
  QApplication Application(argc, argv);
  TShots Shots;
  if (const int Code = Shots.Open(argc, argv))
    return Code;
  // The style every program starts with.
  ApplyStartStyle(false, QString());
  Shots.InBothStyles([&] { ShootBars(Shots); });
  return Shots.ExitCode();
}
