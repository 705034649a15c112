#include "common/InitProg.h"
#include "dialogs/ButtonGlyphs.h"
#include "dialogs/StyleUtils.h"
#include "dialogs/SuiteIcons.h"
#include "dialogs/TKeldraDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QProxyStyle>
#include <QStyle>
#include <QTemporaryDir>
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
  void suiteIconsAreBuiltIn();
  void installedIconsComeFromTheTheme();
  void startStyleGivesTheProgramsIcon();
  void sharedGlyphsDrawApartInTheirInk();
  void glyphsTakeANewPalette();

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

namespace {

const QStringList SuiteIconNames{
    u"keldra-restore"_s,          u"keldra-mail"_s,          u"keldra-starter"_s,
    u"keldra-watchdog"_s,         u"keldra-device"_s,        u"keldra-device-task"_s,
    u"keldra-watchdog-off"_s,     u"keldra-watchdog-wait"_s, u"keldra-watchdog-run"_s,
    u"keldra-watchdog-invalid"_s, u"keldra-watchdog-error"_s};

QImage IconImage(const QIcon& Icon)
{
  return Icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

// Without an installed suite every icon comes from the program itself, drawn
// at the small size of a tray or a title bar.
void TStyleTest::suiteIconsAreBuiltIn()
{
  for (const QString& Name : SuiteIconNames) {
    QVERIFY2(HasBuiltInSuiteIcon(Name), qPrintable(Name));
    const QImage Image = IconImage(SuiteIcon(Name));
    QVERIFY2(!Image.isNull() && Image.size() == QSize(16, 16), qPrintable(Name));
    // Drawn: the middle is not transparent.
    QVERIFY2(qAlpha(Image.pixel(8, 8)) > 0, qPrintable(Name));
  }
  QVERIFY(!HasBuiltInSuiteIcon(u"keldra-nothing"_s));
  QVERIFY(!HasBuiltInSuiteIcon(QString()));
  QVERIFY(SuiteIcon(u"keldra-nothing"_s).pixmap(16, 16).isNull());
}

// An installed suite (icons below <prefix>/share/icons, the program in
// <prefix>/bin) shows the icons of the theme, which need not be the built-in
// ones, even where the desktop does not search that prefix.
void TStyleTest::installedIconsComeFromTheTheme()
{
  QTemporaryDir Prefix;
  QVERIFY(Prefix.isValid());
  const QString Theme = Prefix.filePath(u"share/icons/hicolor"_s);
  QVERIFY(QDir().mkpath(Theme + u"/scalable/apps"_s) && QDir().mkpath(Prefix.filePath(u"bin"_s)));
  QFile Index(Theme + u"/index.theme"_s);
  QVERIFY(Index.open(QIODevice::WriteOnly));
  Index.write("[Icon Theme]\nName=Hicolor\nDirectories=scalable/apps\n\n"
              "[scalable/apps]\nSize=64\nMinSize=1\nMaxSize=512\nType=Scalable\n");
  Index.close();
  // A theme's own drawing: a green square.
  QFile Svg(Theme + u"/scalable/apps/keldra-starter.svg"_s);
  QVERIFY(Svg.open(QIODevice::WriteOnly));
  Svg.write("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"16\">"
            "<rect width=\"16\" height=\"16\" fill=\"#00ff00\"/></svg>");
  Svg.close();

  const QString OldProgramPath = ProgramPath;
  const QStringList OldPaths = QIcon::themeSearchPaths();
  const QString OldTheme = QIcon::themeName();
  ProgramPath = Prefix.filePath(u"bin"_s) + u'/';
  QIcon::setThemeName(u"hicolor"_s);
  // A theme's icon is looked up again when the theme changes: what it is
  // now is taken before the theme is put back.
  const QIcon Icon = SuiteIcon(u"keldra-starter"_s);
  const QString Name = Icon.name();
  const QImage Image = IconImage(Icon);
  ProgramPath = OldProgramPath;
  QIcon::setThemeSearchPaths(OldPaths);
  QIcon::setThemeName(OldTheme);

  QCOMPARE(Name, u"keldra-starter"_s);
  QVERIFY(!Image.isNull());
  QCOMPARE(QColor(Image.pixel(8, 8)), QColor(0, 255, 0));
  // Another icon that the theme lacks still comes from the program.
  QVERIFY(qAlpha(IconImage(SuiteIcon(u"keldra-restore"_s)).pixel(8, 8)) > 0);
}

// The start-up look gives every window the program's icon, named as its
// desktop entry; a program of another name keeps what it has.
void TStyleTest::startStyleGivesTheProgramsIcon()
{
  const QString FileName = QDir::home().filePath(u"none.cfg"_s);
  QGuiApplication::setDesktopFileName(u"keldra-device"_s);
  ApplyStartStyle(false, FileName);
  QCOMPARE(IconImage(QApplication::windowIcon()), IconImage(SuiteIcon(u"keldra-device"_s)));
  QWidget Window;
  QCOMPARE(IconImage(Window.windowIcon()), IconImage(SuiteIcon(u"keldra-device"_s)));

  QGuiApplication::setDesktopFileName(u"someone-else"_s);
  ApplyStartStyle(false, FileName);
  QCOMPARE(IconImage(QApplication::windowIcon()), IconImage(SuiteIcon(u"keldra-device"_s)));
}

namespace {

// The colour of the most opaque pixel of Image, and whether any is drawn.
QColor InkOf(const QImage& Image)
{
  QColor Ink;
  for (int Y = 0; Y < Image.height(); ++Y)
    for (int X = 0; X < Image.width(); ++X)
      if (qAlpha(Image.pixel(X, Y)) > (Ink.isValid() ? Ink.alpha() : 0))
        Ink = QColor::fromRgba(Image.pixel(X, Y));
  return Ink;
}

QImage GlyphImage(const std::function<void(QPainter&, qreal)>& Draw)
{
  return GlyphPixmap(16, Draw).toImage().convertToFormat(QImage::Format_ARGB32);
}

// A program's set of one glyph of its own, 0, a filled square in its ink;
// it paints anything else it is given green.
void DrawOwn(QPainter& P, int Glyph, qreal Size, const QColor& Ink, const QFont&)
{
  P.fillRect(QRectF(0, 0, Size, Size), Glyph == 0 ? Ink : QColor(Qt::green));
}

} // namespace

// The glyphs the programs' sets share: each leaves a mark in its ink, not in
// the painter's pen or brush it was given, and no two look alike; anything
// else is left to the set's own painter.
void TStyleTest::sharedGlyphsDrawApartInTheirInk()
{
  const QColor Ink(0x20, 0x60, 0xC0);
  const QFont Font = QApplication::font();
  QList<QImage> Images;
  for (int Glyph = sgHelp; Glyph <= sgFilter; ++Glyph) {
    bool Drawn = false;
    const QImage Image = GlyphImage([&](QPainter& P, qreal S) {
      P.setPen(QPen(Qt::red, 3));
      P.setBrush(Qt::green);
      Drawn = DrawSharedGlyph(P, Glyph, S, Ink, Font);
    });
    QVERIFY2(Drawn, qPrintable(QString::number(Glyph, 16)));
    const QColor Mark = InkOf(Image);
    QVERIFY2(Mark.isValid() && Mark.alpha() == 255 && Mark.rgb() == Ink.rgb(),
             qPrintable(QString::number(Glyph, 16)));
    for (qsizetype I = 0; I < Images.size(); ++I)
      QVERIFY2(Image != Images[I], qPrintable(QString::number(Glyph, 16) + u" looks like "_s +
                                              QString::number(sgHelp + int(I), 16)));
    Images << Image;
  }
  for (const int Own : {0, 1, sgHelp - 1, sgFilter + 1}) {
    const QImage Image =
        GlyphImage([&](QPainter& P, qreal S) { QVERIFY(!DrawSharedGlyph(P, Own, S, Ink, Font)); });
    QVERIFY(!InkOf(Image).isValid());
  }
  // A button's icon takes a shared glyph from here, never from its set's
  // painter (which would paint it green), and its own from its set.
  const QRgb ButtonText = QApplication::palette().color(QPalette::Active, QPalette::ButtonText).rgb();
  for (const int Glyph : {int(sgStop), 0})
    QCOMPARE(InkOf(IconImage(ButtonGlyphIcon(DrawOwn, Glyph, QApplication::palette(), Font))).rgb(),
             ButtonText);

  // The page takes the painter's pen and brush, within its bounds only.
  const QImage Page = GlyphImage([](QPainter& P, qreal S) {
    P.setPen(QPen(Qt::blue, 1));
    P.setBrush(Qt::blue);
    DrawPageGlyph(P, S, 0.2, 0.1, 0.6, 0.8);
  });
  QCOMPARE(InkOf(Page).rgb(), QColor(Qt::blue).rgb());
  QCOMPARE(qAlpha(Page.pixel(Page.width() - 1, Page.height() - 1)), 0);
}

// A glyph follows the palette: drawn again in its new button text colour
// once the window's palette changes, and in the disabled one for a disabled
// button.
void TStyleTest::glyphsTakeANewPalette()
{
  QWidget Window;
  auto* Own = new QPushButton(&Window);
  auto* Shared = new QPushButton(&Window);
  SetButtonGlyph(Own, DrawOwn, 0);
  SetButtonGlyph(Shared, DrawOwn, sgStop);
  QPalette Palette = Window.palette();
  Palette.setColor(QPalette::Active, QPalette::ButtonText, QColor(0xC0, 0x30, 0x30));
  Palette.setColor(QPalette::Inactive, QPalette::ButtonText, QColor(0xC0, 0x30, 0x30));
  Palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
  Window.setPalette(Palette);
  RefreshButtonGlyphs(&Window);
  for (const QPushButton* Button : {Own, Shared}) {
    const QIcon Icon = Button->icon();
    QCOMPARE(InkOf(Icon.pixmap(16, 16, QIcon::Normal).toImage()).rgb(), QColor(0xC0, 0x30, 0x30).rgb());
    QCOMPARE(InkOf(Icon.pixmap(16, 16, QIcon::Disabled).toImage()).rgb(), QColor(0x80, 0x80, 0x80).rgb());
  }
}

QTEST_MAIN(TStyleTest)
#include "StyleTest.moc"
