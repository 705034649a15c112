/*
 * Tests a status window and its progress bars through Qt Test. ShowStatus lays the window out by
 * whether Cancel is asked for and by a bar kind, SetStatus and SetInfo fill its labels, and
 * SetProgress moves the bar. The bars' timer, pause and nudge rules are checked on bars made
 * alone. The last test draws a bar under the light and the dark style and reads pixels back, so it
 * turns the dark style off again at its end.
 */
#include "dialogs/Prgrss.h"
#include "dialogs/StatWind.h"
#include "dialogs/StyleUtils.h"

#include <QApplication>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Opens the protected status to tests: the suite's own bars derive the same
// way.
class TNudgedProgress : public TCustomProgress
{
public:
  using TCustomProgress::SetStatus;
};

// Looks up the bar's child QTimer named "Timer" and uses the pointer unchecked, so every widget
// passed here must own a timer of that name.
bool TimerRuns(const QWidget& Bar)
{
  return Bar.findChild<QTimer*>(u"Timer"_s)->isActive();
}

// Renders the widget with grab and reads one pixel of the image, so colours are checked as the
// style actually drew them.
QColor PixelAt(QWidget& Widget, const QPoint& Point)
{
  return Widget.grab().toImage().pixelColor(Point);
}

} // namespace

// QTEST_MAIN runs each private slot as one test; barColours runs once for each row that
// barColours_data adds.
class TStatusWindowTest : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void showStatus();
  void cancelOnlySetsStopped();
  void linesAndProgress();
  void pauseKeepsTheStatus();
  void nudgeStepsEveryIntervalPlusOne();
  void barColours_data();
  void barColours();
};

void TStatusWindowTest::showStatus()
{
  TStatusWindow Window;
  auto* Cancel = Window.findChild<QPushButton*>(u"btnCancel"_s);
  auto* Bar = Window.ProgressBar();

  // Without Cancel the window ends above where Cancel would be.
  Window.ShowStatus({100, 100}, u"Scanning"_s, u"Reading"_s, false, 0);
  QVERIFY(QTest::qWaitForWindowExposed(&Window));
  // The window is 70 pixels high with neither bar nor Cancel and 106 with both, so these numbers
  // follow any change of the layout's spacing.
  QCOMPARE(Window.height(), 70);
  QVERIFY(!Cancel->isVisible());
  QVERIFY(!Bar->isVisible());
  QCOMPARE(Window.windowTitle(), u"Scanning"_s);
  QCOMPARE(Window.findChild<QLabel*>(u"StatusLabel"_s)->text(), u"Reading"_s);
  Window.hide();

  // A hidden window takes the bar's kind; Cancel sits centred below it.
  Window.ShowStatus({100, 100}, u"Restoring"_s, u""_s, true, 10);
  QVERIFY(QTest::qWaitForWindowExposed(&Window));
  QCOMPARE(Window.height(), 106);
  QVERIFY(Cancel->isVisible());
  // Both sides use integer halves: Cancel's left edge plus half its width must equal half the
  // window's width.
  QCOMPARE(Cancel->x() + Cancel->width() / 2, Window.width() / 2);
  QVERIFY(Bar->isVisible());
  QCOMPARE(Bar->Style(), npsContinuous);
  QVERIFY(TimerRuns(*Bar));

  // A shown window keeps its title for an empty one, and its bar.
  Window.SetInfo(u"file.txt"_s);
  // A window that is already shown keeps its title when given an empty one, and keeps its bar
  // kind; Cancel is hidden, and the info line set just before is cleared.
  Window.ShowStatus({100, 100}, u""_s, u"Next"_s, false, 0);
  QCOMPARE(Window.windowTitle(), u"Restoring"_s);
  QVERIFY(Bar->isVisible());
  QCOMPARE(Bar->Style(), npsContinuous);
  QVERIFY(!Cancel->isVisible());
  QCOMPARE(Window.findChild<QLabel*>(u"ProgLabel"_s)->text(), u""_s);
  Window.hide();

  // A position bar starts at 0.
  Bar->SetPosition(40);
  Window.ShowStatus({100, 100}, u"Copying"_s, u""_s, false, -1);
  QCOMPARE(Bar->Style(), npsNormal);
  QCOMPARE(Bar->Position(), 0);
  QVERIFY(Bar->isVisible());
  QVERIFY(!TimerRuns(*Bar));
}

void TStatusWindowTest::cancelOnlySetsStopped()
{
  TStatusWindow Window;
  auto* Cancel = Window.findChild<QPushButton*>(u"btnCancel"_s);
  Window.ShowStatus({100, 100}, u"Scanning"_s, u""_s, true, 0);
  QVERIFY(QTest::qWaitForWindowExposed(&Window));
  QVERIFY(!Window.Stopped());
  // A second click leaves Stopped true and the window shown, because cancelling only records the
  // request.
  QTest::mouseClick(Cancel, Qt::LeftButton);
  QTest::mouseClick(Cancel, Qt::LeftButton);
  QVERIFY(Window.Stopped());
  QVERIFY(Window.isVisible());

  // Showing the window again clears Stopped, so each run starts without a request to cancel.
  Window.ShowStatus({100, 100}, u"Scanning"_s, u""_s, true, 0);
  QVERIFY(!Window.Stopped());
  QTest::keyClick(&Window, Qt::Key_Escape);
  QVERIFY(Window.Stopped());
  QVERIFY(Window.isVisible());

  // Without Cancel, Escape does nothing.
  Window.ShowStatus({100, 100}, u"Scanning"_s, u""_s, false, 0);
  QTest::keyClick(&Window, Qt::Key_Escape);
  QVERIFY(!Window.Stopped());
  QVERIFY(Window.isVisible());
}

void TStatusWindowTest::linesAndProgress()
{
  TStatusWindow Window;
  Window.ShowStatus({100, 100}, u"Restoring"_s, u""_s, false, -1);
  QVERIFY(QTest::qWaitForWindowExposed(&Window));
  auto* Bar = Window.ProgressBar();
  auto* Status = Window.findChild<QLabel*>(u"StatusLabel"_s);

  QString Path = u"/home/user"_s;
  // Forty folder components make the path far wider than the bar, so SetStatus must shorten it. It
  // has to keep the start and the file name with "..." between them, fit the bar's width in the
  // label's font, and keep the full path in the tool tip.
  for (int I = 0; I < 40; ++I)
    Path += u"/folder"_s + QString::number(I);
  Path += u"/report.txt"_s;
  Window.SetStatus(Path);
  QVERIFY(Status->text().contains(u"..."_s));
  QVERIFY(Status->text().startsWith(u"/home/"_s));
  QVERIFY(Status->text().endsWith(u"/report.txt"_s));
  QVERIFY(QFontMetrics(Status->font()).horizontalAdvance(Status->text()) <= Bar->width());
  QCOMPARE(Status->toolTip(), Path);
  // A last component too long for the line loses its end too, never in
  // the middle of a letter: "..." shows it, the tool tip holds all.
  const QString LongName = u"/tmp/"_s + QString(300, u'x') + u".txt"_s;
  Window.SetStatus(LongName);
  QVERIFY(Status->text().endsWith(u"..."_s));
  QVERIFY(QFontMetrics(Status->font()).horizontalAdvance(Status->text()) <= Bar->width());
  QCOMPARE(Status->toolTip(), LongName);
  // A line that fits has no tool tip.
  Window.SetStatus(u"/tmp/a.txt"_s);
  QCOMPARE(Status->text(), u"/tmp/a.txt"_s);
  QVERIFY(Status->toolTip().isEmpty());
  // Markup in a file name is shown as it is.
  Window.SetInfo(u"/tmp/<b>x</b>"_s);
  QCOMPARE(Window.findChild<QLabel*>(u"ProgLabel"_s)->textFormat(), Qt::PlainText);

  struct TCase
  {
    // Each row gives an input and the position it must leave: 150 is clamped to the bar's maximum
    // of 100, -5 is clamped to 0, and 42 stays.
    std::int64_t Value, Expected;
  } const Cases[] = {{150, 100}, {-5, 0}, {42, 42}};
  for (const TCase& Case : Cases) {
    Window.SetProgress(Case.Value);
    QCOMPARE(Bar->Position(), Case.Expected);
  }
  // A maximum of 10 billion and a position of 9 billion lie beyond int, so both must be held as
  // 64-bit values.
  Bar->SetMax(10'000'000'000);
  Window.SetProgress(9'000'000'000);
  QCOMPARE(Bar->Position(), 9'000'000'000);
}

void TStatusWindowTest::pauseKeepsTheStatus()
{
  TNewProgressBar Bar;
  QCOMPARE(Bar.Status(), psOff);
  QVERIFY(!TimerRuns(Bar));
  Bar.SetStyle(npsReverse);
  QCOMPARE(Bar.Status(), psOn);
  QVERIFY(TimerRuns(Bar));

  // Pause stops the timer but leaves the status psOn, so Start sees the status as on and does
  // nothing; only Pause(false) restarts the timer.
  Bar.Pause(true);
  QCOMPARE(Bar.Status(), psOn);
  QVERIFY(!TimerRuns(Bar));
  Bar.Start(); // the status is on already: nothing changes
  QVERIFY(!TimerRuns(Bar));
  Bar.Pause(false);
  QVERIFY(TimerRuns(Bar));

  // The running bar steps on its own.
  int Steps = 0;
  Bar.SetOnIncrement([&Steps](TCustomProgress*) { ++Steps; });
  // QTRY_VERIFY spins the event loop while it polls, which lets the timer fire; it fails once its
  // default timeout passes.
  QTRY_VERIFY(Steps >= 3);

  Bar.SetStyle(npsNormal);
  QCOMPARE(Bar.Status(), psOff);
  QVERIFY(!TimerRuns(Bar));
}

void TStatusWindowTest::nudgeStepsEveryIntervalPlusOne()
{
  TNudgedProgress Bar;
  int Steps = 0;
  Bar.SetOnIncrement([&Steps](TCustomProgress*) { ++Steps; });
  for (int I = 0; I < 22; ++I)
    Bar.Nudge();
  QCOMPARE(Steps, 0); // not nudged while off

  // With psNudge set and no timer, the 11th nudge gives the first step and 11 more give the
  // second: there is one step every 11 nudges.
  Bar.SetStatus(psNudge);
  QVERIFY(!TimerRuns(Bar));
  for (int I = 0; I < 10; ++I)
    Bar.Nudge();
  QCOMPARE(Steps, 0);
  Bar.Nudge();
  QCOMPARE(Steps, 1);
  for (int I = 0; I < 11; ++I)
    Bar.Nudge();
  QCOMPARE(Steps, 2);
}

void TStatusWindowTest::barColours_data()
{
  QTest::addColumn<bool>("Dark");
  // The bar takes its colour as a uint; the first row expects 0xA07000 to be drawn as red 0x00,
  // green 0x70, blue 0xA0, so its bytes run in the reverse order of QColor's.
  QTest::addColumn<uint>("BarColor");
  QTest::addColumn<QColor>("ExpectedBar");
  QTest::addColumn<QColor>("ExpectedBackground");

  const QPalette Dark = DarkStylePalette();
  const QPalette Light = QApplication::palette();
  QTest::newRow("light: the bar's own colours")
      << false << uint(0xA07000) << QColor(0x00, 0x70, 0xA0) << Light.color(QPalette::Button);
  QTest::newRow("dark: style colours too close, the bar colour stays")
      << true << uint(0xA07000) << QColor(0x00, 0x70, 0xA0) << Dark.color(QPalette::Window);
  QTest::newRow("dark: a system bar colour is mapped by the style")
      << true << uint(clHighlight) << Dark.color(QPalette::Highlight) << Dark.color(QPalette::Window);
}

void TStatusWindowTest::barColours()
{
  QFETCH(bool, Dark);
  QFETCH(uint, BarColor);
  QFETCH(QColor, ExpectedBar);
  QFETCH(QColor, ExpectedBackground);

  SetDarkStyleName(DarkStyleName);
  ApplyDarkStyle(Dark);
  TNewProgressBar Bar;
  Bar.SetTransparent(false);
  Bar.SetBarColor(BarColor);
  Bar.SetPosition(50);
  // At a position of 50, x=20 lies in the filled part and x=140 in the empty part.
  QCOMPARE(PixelAt(Bar, {20, 5}), ExpectedBar);
  QCOMPARE(PixelAt(Bar, {140, 5}), ExpectedBackground);
  // Nothing is drawn beyond the frame's inside at a full position.
  Bar.SetPosition(100);
  // At a full position the fill still leaves x=1 and x=149 as background, the frame's edge, while
  // x=148 is filled.
  QCOMPARE(PixelAt(Bar, {1, 5}), ExpectedBackground);
  QCOMPARE(PixelAt(Bar, {149, 5}), ExpectedBackground);
  QCOMPARE(PixelAt(Bar, {148, 5}), ExpectedBar);
  // Returns to the light style for the rows and tests that follow; a failing QCOMPARE above
  // returns before this line.
  ApplyDarkStyle(false);
}

QTEST_MAIN(TStatusWindowTest)
#include "StatusWindowTest.moc"
