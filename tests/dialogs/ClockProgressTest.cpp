#include "dialogs/ClkProgress.h"

#include <QImage>
#include <QtMath>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The colour at Degrees clockwise from twelve o'clock, halfway out from the
// disc's middle to its edge.
QColor ColourAt(const QImage& Image, int Height, double Degrees)
{
  const double Middle = (ClockDiscSize(Height) + 1) / 2.0;
  const double Radius = (ClockDiscSize(Height) - 2) / 4.0;
  const double A = qDegreesToRadians(Degrees);
  return Image.pixelColor(int(Middle + Radius * qSin(A)), int(Middle - Radius * qCos(A)));
}

// One way to a clock state: the steps (positions each followed by a paint),
// the angle and colour order they leave, and where the disc then shows which
// colour.
struct TClockCase
{
  std::function<void(TClkProgress&)> Steps;
  int Angle;
  bool Toggle;
  QList<int> ForeAt; // degrees where the fore colour shows
  QList<int> BackAt; // degrees where the back colour shows
};

} // namespace

Q_DECLARE_METATYPE(TClockCase)

class TClockProgressTest : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void painting_data();
  void painting();
  void discSize();
  void timerSweeps();
};

void TClockProgressTest::painting_data()
{
  QTest::addColumn<TClockCase>("Case");
  const auto Positions = [](int Interval, QList<int> Values) {
    return [Interval, Values](TClkProgress& C) {
      C.SetInterval(Interval);
      for (const int Value : Values) {
        C.SetPosition(Value);
        C.grab();
      }
    };
  };
  const QList<int> All = {5, 60, 135, 190, 260, 355};
  QTest::newRow("fresh: the whole disc in the back colour")
      << TClockCase{[](TClkProgress&) {}, 0, true, {}, All};
  QTest::newRow("half of 1800: the right half")
      << TClockCase{Positions(1800, {900}), 180, true, {10, 90, 170}, {190, 270, 350}};
  QTest::newRow("a quarter of 60") << TClockCase{
      Positions(60, {15}), 90, true, {10, 45, 80}, {100, 180, 300}};
  QTest::newRow("5 of 7 rounds to 257 degrees")
      << TClockCase{Positions(7, {5}), 257, true, {10, 130, 250}, {265, 300, 350}};
  QTest::newRow("a full turn swaps the colours") << TClockCase{Positions(1800, {1800}), 0, false, All, {}};
  QTest::newRow("the next turn sweeps the back colour")
      << TClockCase{Positions(1800, {1800, 450}), 90, false, {100, 180, 300}, {10, 45, 80}};
  QTest::newRow("reset after a full turn") << TClockCase{[&Positions](TClkProgress& C) {
                                                           Positions(1800, {1800})(C);
                                                           C.Reset();
                                                         },
                                                         0,
                                                         true,
                                                         {},
                                                         All};
  QTest::newRow("three quarters, sunken rim") << TClockCase{[&Positions](TClkProgress& C) {
                                                              C.SetFlat(false);
                                                              Positions(360, {270})(C);
                                                            },
                                                            270,
                                                            true,
                                                            {45, 200, 260},
                                                            {280, 300, 350}};
}

void TClockProgressTest::painting()
{
  QFETCH(TClockCase, Case);
  TClkProgress Clock;
  // Large enough to tell the sectors apart a few degrees off their edges.
  Clock.resize(101, 101);
  Case.Steps(Clock);
  const QImage Image = Clock.grab().toImage();
  QCOMPARE(Clock.Angle(), Case.Angle);
  QCOMPARE(Clock.Toggle(), Case.Toggle);
  for (const int Degrees : Case.ForeAt)
    QVERIFY2(ColourAt(Image, 101, Degrees) == Qt::black, qPrintable(u"not fore at %1"_s.arg(Degrees)));
  for (const int Degrees : Case.BackAt)
    QVERIFY2(ColourAt(Image, 101, Degrees) == Qt::white, qPrintable(u"not back at %1"_s.arg(Degrees)));
}

void TClockProgressTest::discSize()
{
  // The disc has a middle pixel: 26 and 27 pixels high both give 25.
  QCOMPARE(ClockDiscSize(26), 25);
  QCOMPARE(ClockDiscSize(27), 25);
  TClkProgress Clock;
  QCOMPARE(Clock.size(), QSize(26, 26));
  Clock.SetInterval(1800);
  Clock.SetPosition(900);
  QCOMPARE(Clock.Position(), 900);
  const QImage Image = Clock.grab().toImage();
  QCOMPARE(ColourAt(Image, 26, 90), QColor(Qt::black));
  QCOMPARE(ColourAt(Image, 26, 270), QColor(Qt::white));
}

void TClockProgressTest::timerSweeps()
{
  TClkProgress Clock;
  Clock.SetInterval(1);
  Clock.SetStatus(psOn);
  // Two degrees a tick.
  QTRY_VERIFY(Clock.Angle() >= 20);
  QCOMPARE(Clock.Angle() % 2, 0);
  Clock.SetStatus(psOff);
}

QTEST_MAIN(TClockProgressTest)
#include "ClockProgressTest.moc"
