#include "dialogs/StyleUtils.h"
#include "dialogs/TKeldraDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProxyStyle>
#include <QStyle>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The name of the application's style, or of the style its proxy draws with.
QString AppStyleName()
{
  const QStyle* Style = QApplication::style();
  if (const auto* Proxy = qobject_cast<const QProxyStyle*>(Style))
    Style = Proxy->baseStyle();
  return Style->name();
}

} // namespace

// The style state belongs to the process, so the steps below run in order and
// each starts from what the one before left.
class TStyleTest : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void switchesBetweenLightAndDark();
  void unknownDarkStyleIsReported();
  void startStyle_data();
  void startStyle();

private:
  QString FStartName;
  QPalette FStartPalette;
};

void TStyleTest::initTestCase()
{
  // The desktop's preference must not decide these tests, and an error box
  // must not wait for an answer.
  qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  qputenv("KELDRA_NONINTERACTIVE", "1");
  FStartName = AppStyleName();
  FStartPalette = QApplication::palette();
  QCOMPARE(ActiveStyleName(), FStartName);
}

void TStyleTest::switchesBetweenLightAndDark()
{
  // Nothing to switch to before a dark style is named.
  ApplyDarkStyle(true);
  QCOMPARE(ActiveStyleName(), FStartName);
  QCOMPARE(StyleColor(scListView, 0xFFFFFF), TColor(0xFFFFFF));

  QLabel Shown(u"text"_s);
  Shown.show();
  SetDarkStyleName(DarkStyleName);
  ApplyDarkStyle(true);
  QCOMPARE(ActiveStyleName(), DarkStyleName);
  // Shown widgets take the new palette once the events of the switch run.
  QCoreApplication::processEvents();
  QCOMPARE(AppStyleName().toLower(), u"fusion"_s);
  QCOMPARE(Shown.palette().color(QPalette::Window), DarkStylePalette().color(QPalette::Window));
  // Owner-drawn colours follow the palette; RGB colours pass unchanged.
  QCOMPARE(StyleColor(scListView, 0xFFFFFF), QColorToColor(DarkStylePalette().color(QPalette::Base)));
  QCOMPARE(StyleFontColor(sfListItemTextHot, 0xA07000),
           QColorToColor(DarkStylePalette().color(QPalette::Link)));
  QCOMPARE(StyleSystemColor(clWindowText), TColor(0xFFFFFF));
  QCOMPARE(StyleSystemColor(0x123456), TColor(0x123456));
  QCOMPARE(ColorToQColor(clBtnFace), DarkStylePalette().color(QPalette::Button));
  QVERIFY(ColorDistance(StyleSystemColor(clWindow), StyleSystemColor(clWindowText)) > 200);

  // Asking again for the active style changes nothing (names compared
  // without regard to case).
  const QStyle* Active = QApplication::style();
  SetDarkStyleName(u"WINDOWS10 DARK"_s);
  ApplyDarkStyle(true);
  QCOMPARE(QApplication::style(), Active);

  ApplyDarkStyle(false);
  QCOMPARE(ActiveStyleName(), FStartName);
  QCOMPARE(AppStyleName(), FStartName);
  QCOMPARE(QApplication::palette().color(QPalette::Window), FStartPalette.color(QPalette::Window));
  QCOMPARE(StyleColor(scListView, 0xFFFFFF), TColor(0xFFFFFF));
  QCOMPARE(StyleSystemColor(clWindowText), clWindowText);
}

void TStyleTest::unknownDarkStyleIsReported()
{
  QStringList Logged;
  SetNonInteractiveLog([&Logged](const QString& Text) { Logged << Text; });
  SetDarkStyleName(u"Nowhere"_s);
  ApplyDarkStyle(true);
  SetNonInteractiveLog({});
  QCOMPARE(ActiveStyleName(), FStartName);
  QCOMPARE(Logged, QStringList{u"Error: Style 'Nowhere' not found"_s});
}

void TStyleTest::startStyle_data()
{
  QTest::addColumn<bool>("DarkOption");
  QTest::addColumn<QByteArray>("Config"); // empty: no file
  QTest::addColumn<bool>("Dark");

  QTest::newRow("/dark") << true << QByteArray() << true;
  QTest::newRow("/dark wins over DarkMode=0") << true << QByteArray("[Config]\r\nDarkMode=0\r\n") << true;
  QTest::newRow("no option, no file") << false << QByteArray() << false;
  QTest::newRow("DarkMode=0") << false << QByteArray("[Config]\r\nDarkMode=0\r\n") << false;
  // The desktop cannot be asked here, which counts as light.
  QTest::newRow("DarkMode=1, desktop unknown") << false << QByteArray("[Config]\r\nDarkMode=1\r\n") << false;
}

void TStyleTest::startStyle()
{
  QFETCH(bool, DarkOption);
  QFETCH(QByteArray, Config);
  QFETCH(bool, Dark);

  const QString FileName = QDir::home().filePath(u"Keldra.cfg"_s);
  QFile::remove(FileName);
  if (!Config.isEmpty()) {
    QFile File(FileName);
    QVERIFY(File.open(QIODevice::WriteOnly));
    File.write(Config);
  }
  SetDarkStyleName(DarkStyleName);
  ApplyDarkStyle(false);
  ApplyStartStyle(DarkOption, FileName);
  QCOMPARE(ActiveStyleName(), Dark ? DarkStyleName : FStartName);
}

QTEST_MAIN(TStyleTest)
#include "StyleTest.moc"
