// Takes pictures of the clock progress control in the light and the dark
// style and writes them as PNG files into the folder given as the only
// argument. Run it through screenshots.sh, which provides a virtual
// display.

#include "dialogs/ClkProgress.h"
#include "dialogs/StyleUtils.h"
#include "tests/dialogs/ShotSupport.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>

namespace {

// The clock at the sizes and states a window shows it in, each with a label.
void ShootClocks(TShots& Shots)
{
  QWidget Panel;
  auto* Layout = new QGridLayout(&Panel);
  const struct
  {
    const char* Caption;
    int Size;
    bool Flat;
    QList<int> Positions; // of 60, each followed by a paint
  } Kinds[] = {
      {"Not started", 26, true, {}},
      {"10 of 60 s", 26, true, {10}},
      {"30 of 60 s", 26, true, {30}},
      {"45 of 60 s", 26, true, {45}},
      {"Second turn, 15 of 60 s", 26, true, {60, 15}},
      {"45 of 60 s, sunken", 26, false, {45}},
      {"20 of 60 s, 52 pixels", 52, true, {20}},
      {"Second turn, 40 of 60 s, 52 pixels", 52, true, {60, 40}},
  };
  int Row = 0;
  for (const auto& Kind : Kinds) {
    auto* Clock = new TClkProgress(&Panel);
    Clock->setFixedSize(Kind.Size, Kind.Size);
    Clock->SetFlat(Kind.Flat);
    Clock->SetInterval(60);
    for (const int Position : Kind.Positions) {
      Clock->SetPosition(Position);
      Clock->grab();
    }
    Layout->addWidget(Clock, Row, 0, Qt::AlignCenter);
    Layout->addWidget(new QLabel(QString::fromUtf8(Kind.Caption), &Panel), Row, 1);
    ++Row;
  }
  Panel.show();
  QApplication::processEvents();
  Shots.Save(Panel, Shots.FileName(QStringLiteral("clock")));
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
  Shots.InBothStyles([&] { ShootClocks(Shots); });
  return Shots.ExitCode();
}
