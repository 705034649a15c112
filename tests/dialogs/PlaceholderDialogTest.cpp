#include "common/Translate.h"
#include "dialogs/NumberEd.h"
#include "dialogs/PhDlg.h"
#include "DialogTestSupport.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QMainWindow>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The group box of the page shown.
QGroupBox* ShownPage(QWidget* Form)
{
  for (QGroupBox* Group : Form->findChildren<QGroupBox*>())
    if (Group->isVisible())
      return Group;
  return nullptr;
}

QRadioButton* Choice(QWidget* Form, int Item)
{
  const QList<QRadioButton*> Choices =
      ShownPage(Form)->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly);
  return Item < Choices.size() ? Choices[Item] : nullptr;
}

// Carries out Script, steps separated by blanks: "pick:N" clicks choice N of
// the page shown, "count:N" types N into the count, "OK", "Cancel" click the
// buttons, "Enter" and "Esc" press keys in the focused control.
void Play(QWidget* Form, const QString& Script)
{
  for (const QString& Step : Script.split(u' ', Qt::SkipEmptyParts)) {
    QWidget* Focused = Form->focusWidget() ? Form->focusWidget() : Form;
    const QString Argument = Step.section(u':', 1);
    if (Step.startsWith(u"pick:")) {
      QRadioButton* Radio = Choice(Form, Argument.toInt());
      QVERIFY2(Radio, qPrintable(Step));
      QTest::mouseClick(Radio, Qt::LeftButton, {}, QPoint(6, Radio->height() / 2));
    } else if (Step.startsWith(u"count:")) {
      auto* Count = Form->findChild<TRangeEdit*>(u"reCycle"_s);
      QVERIFY(Count->isVisible());
      Count->setFocus();
      Count->selectAll();
      QTest::keyClicks(Count, Argument);
    } else if (Step == u"OK" || Step == u"Cancel")
      QTest::mouseClick(Form->findChild<QPushButton*>(Step + u"Btn"_s), Qt::LeftButton);
    else if (Step == u"Enter")
      QTest::keyClick(Focused, Qt::Key_Return);
    else if (Step == u"Esc")
      QTest::keyClick(Focused, Qt::Key_Escape);
    else
      QFAIL(qPrintable(u"unknown step "_s + Step));
  }
}

} // namespace

class TPlaceholderDialogTest : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void choices_data();
  void choices();
  void countStandsBesideItsItem();
  void mailPageNamesTheAction();
  void placement();
  void oldCatalogsStillTranslateTheDriveCaption();
  void unattended();
};

void TPlaceholderDialogTest::initTestCase()
{
  // These tests answer the form themselves.
  qunsetenv("KELDRA_NONINTERACTIVE");
  QVERIFY(!IsNonInteractive());
}

void TPlaceholderDialogTest::choices_data()
{
  QTest::addColumn<int>("Type");
  QTest::addColumn<QString>("Script");
  QTest::addColumn<QString>("Expected");

  QTest::newRow("date") << int(ptTime) << u"pick:1 OK"_s << u"%yaw%"_s;
  QTest::newRow("alternating weeks, 4") << int(ptTime) << u"pick:12 pick:4 count:4 OK"_s << u"%w#4%"_s;
  QTest::newRow("alternating days, the count taken as typed")
      << int(ptTime) << u"pick:12 pick:3 count:500 Enter"_s << u"%d#366%"_s;
  QTest::newRow("alternating versions, the first count")
      << int(ptTime) << u"pick:12 pick:6 Enter"_s << u"%v#2%"_s;
  QTest::newRow("hour") << int(ptTime) << u"pick:12 pick:1 OK"_s << u"%hour%"_s;
  QTest::newRow("time page back to the date page")
      << int(ptTime) << u"pick:12 pick:11 pick:7 OK"_s << u"%dom%"_s;
  QTest::newRow("backup status") << int(ptPostEx) << u"pick:10 OK"_s << u"%status%"_s;
  QTest::newRow("after backup, a date") << int(ptPostEx) << u"pick:0 pick:2 OK"_s << u"%dow%"_s;
  QTest::newRow("before backup, as it opens") << int(ptPreEx) << u"OK"_s << u"%taskname%"_s;
  QTest::newRow("program files (x86)") << int(ptPath) << u"pick:9 pick:6 OK"_s << u"%programfiles(x86)%"_s;
  QTest::newRow("mail status") << int(ptMail) << u"pick:6 OK"_s << u"%status%"_s;
  QTest::newRow("drive of destination") << int(ptBuLog) << u"pick:8 OK"_s << u"%drive%"_s;
  QTest::newRow("other logs") << int(ptOtherLog) << u"pick:6 OK"_s << u"%computername%"_s;
  QTest::newRow("device name") << int(ptPortable) << u"OK"_s << u"%device%"_s;
  QTest::newRow("Cancel") << int(ptTime) << u"pick:3 Cancel"_s << u""_s;
  QTest::newRow("Escape") << int(ptPath) << u"pick:3 Esc"_s << u""_s;
  QTest::newRow("Cancel with a count out of range")
      << int(ptTime) << u"pick:12 pick:5 count:99 Cancel"_s << u""_s;
}

void TPlaceholderDialogTest::choices()
{
  QFETCH(int, Type);
  QFETCH(QString, Script);
  QFETCH(QString, Expected);

  WhenFormOpens([&](TKeldraDialog* Form) {
    Play(Form, Script);
    QTRY_VERIFY(!Form->isVisible());
  });
  QCOMPARE(SelectPlaceholder(QPoint(100, 100), TPhType(Type), u"Subject"_s), Expected);
}

void TPlaceholderDialogTest::countStandsBesideItsItem()
{
  bool Acted = false;
  WhenFormOpens([&](TKeldraDialog* Form) {
    Acted = true;
    Play(Form, u"pick:12"_s);
    auto* Count = Form->findChild<TRangeEdit*>(u"reCycle"_s);
    auto* UpDown = Form->findChild<TNumUpDown*>(u"udCycle"_s);
    QVERIFY(!Count->isVisible());
    const int Width = Form->width();

    const struct
    {
      int Item;
      const char* Typed;
      const char* Shown;
    } Steps[] = {{3, "300", "300"}, {5, nullptr, "12"}, {4, nullptr, "12"}, {6, "99", "99"}};
    for (const auto& Step : Steps) {
      Play(Form, u"pick:"_s + QString::number(Step.Item));
      QVERIFY(Count->isVisible());
      QVERIFY(UpDown->isVisible());
      QCOMPARE(Count->MaxValue(), std::int64_t(CycleMaximum(Step.Item)));
      if (Step.Typed)
        Play(Form, u"count:"_s + QLatin1String(Step.Typed));
      QCOMPARE(Count->text(), QLatin1String(Step.Shown));
      // On the item's row, right of it, within the form.
      const QRadioButton* Row = Choice(Form, Step.Item);
      const QRect Edit(Count->mapTo(Form, QPoint()), Count->size());
      const QRect Buttons(UpDown->mapTo(Form, QPoint()), UpDown->size());
      QVERIFY(Edit.contains(Edit.left() + 1, Row->mapTo(Form, Row->rect().center()).y()));
      QVERIFY(Edit.left() >= Row->mapTo(Form, QPoint()).x() + Row->sizeHint().width());
      QCOMPARE(Buttons.left(), Edit.right() + 1);
      QVERIFY(Form->rect().contains(Buttons));
      QCOMPARE(Form->width(), Width);
    }
    // The buttons step the count within the item's range.
    QTest::mouseClick(UpDown, Qt::LeftButton, {}, QPoint(UpDown->width() / 2, 2));
    QCOMPARE(Count->text(), u"99"_s);
    Play(Form, u"pick:7"_s);
    QVERIFY(!Count->isVisible());
    QVERIFY(!UpDown->isVisible());
    Form->done(mrCancel);
  });
  SelectPlaceholder(CenterPos, ptTime, {});
  QVERIFY(Acted);
}

void TPlaceholderDialogTest::mailPageNamesTheAction()
{
  bool Acted = false;
  WhenFormOpens([&](TKeldraDialog* Form) {
    Acted = true;
    QCOMPARE(ShownPage(Form)->objectName(), u"MaPlaceHolderRG"_s);
    QCOMPARE(ShownPage(Form)->title(), u"Placeholder for Subject"_s);
    Form->done(mrCancel);
  });
  SelectPlaceholder(CenterPos, ptMail, u"Subject"_s);
  QVERIFY(Acted);
}

void TPlaceholderDialogTest::placement()
{
  // A main window in a corner: a centred picker is centred on the screen,
  // not on it.
  QMainWindow Main;
  Main.setGeometry(20, 40, 300, 200);
  Main.show();
  Main.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&Main));
  const QRect Area = Main.screen()->availableGeometry();

  const struct
  {
    const char* Name;
    QPoint Pos;
    bool Centred;
  } Cases[] = {{"(-1, -1)", QPoint(-1, -1), true},
               {"(-5, 100)", QPoint(-5, 100), true},
               {"(150, 120)", QPoint(150, 120), false}};
  for (const auto& Case : Cases) {
    WhenFormOpens([&](TKeldraDialog* Form) {
      const QRect Frame = Form->frameGeometry();
      if (Case.Centred)
        QVERIFY2((Frame.center() - Area.center()).manhattanLength() <= 2, Case.Name);
      else
        QVERIFY2(Frame.topLeft() == Case.Pos, Case.Name);
      QVERIFY2(Area.contains(Frame), Case.Name);
      Form->done(mrCancel);
    });
    SelectPlaceholder(Case.Pos, ptPostEx, {});
  }
}

void TPlaceholderDialogTest::oldCatalogsStillTranslateTheDriveCaption()
{
  QTemporaryDir Dir;
  QVERIFY(Dir.isValid());
  QVERIFY(QDir(Dir.path()).mkpath(u"de/LC_MESSAGES"_s));
  const QString Po = Dir.filePath(u"KeldraMail.po"_s);
  QFile Source(Po);
  QVERIFY(Source.open(QIODevice::WriteOnly));
  Source.write("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
               "msgid \"Drive of destinatiom\"\nmsgstr \"Laufwerk des Ziels\"\n");
  Source.close();
  QProcess Msgfmt;
  Msgfmt.start(u"msgfmt"_s, {u"-o"_s, Dir.filePath(u"de/LC_MESSAGES/KeldraMail.mo"_s), Po});
  QVERIFY2(Msgfmt.waitForFinished() && Msgfmt.exitCode() == 0, "msgfmt (package gettext) is needed");

  const auto DriveCaption = [] {
    QString Caption;
    WhenFormOpens([&](TKeldraDialog* Form) {
      Caption = Choice(Form, 8)->text();
      Form->done(mrCancel);
    });
    SelectPlaceholder(CenterPos, ptBuLog, {});
    return Caption;
  };
  QCOMPARE(DriveCaption(), u"Drive of destination"_s);
  AddTextDomain(u"KeldraMail"_s);
  UseLanguage(u"de"_s, {Dir.path()});
  const QString Translated = DriveCaption();
  UseLanguage({}, {});
  QCOMPARE(Translated, u"Laufwerk des Ziels"_s);
}

void TPlaceholderDialogTest::unattended()
{
  qputenv("KELDRA_NONINTERACTIVE", "1");
  QCOMPARE(SelectPlaceholder(CenterPos, ptTime, {}), QString());
  SetNextAnswer(mrOk);
  QCOMPARE(SelectPlaceholder(CenterPos, ptPreEx, {}), u"%taskname%"_s);
  qunsetenv("KELDRA_NONINTERACTIVE");
}

QTEST_MAIN(TPlaceholderDialogTest)
#include "PlaceholderDialogTest.moc"
