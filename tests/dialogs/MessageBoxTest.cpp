#include "dialogs/ShowMessageDlg.h"
#include "dialogs/TKeldraDialog.h"
#include "dialogs/WinUtils.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Runs Act on the next modal box once it is shown, from inside its event
// loop; a box still open 5 s later is closed with -99 so that a fault fails
// the test instead of hanging it.
void WhenBoxOpens(std::function<void(TKeldraDialog*)> Act)
{
  QTimer::singleShot(0, [Act = std::move(Act)] {
    QPointer<TKeldraDialog> Box = qobject_cast<TKeldraDialog*>(QApplication::activeModalWidget());
    if (!Box) {
      QFAIL("no box opened");
      return;
    }
    QTimer::singleShot(5000, Box, [Box] {
      if (Box)
        Box->done(-99);
    });
    QVERIFY(QTest::qWaitForWindowExposed(Box));
    Act(Box);
  });
}

QWidget* KeyTarget(QWidget* Box)
{
  return Box->focusWidget() ? Box->focusWidget() : Box;
}

Qt::Key KeyNamed(const QString& Name)
{
  static const QHash<QString, Qt::Key> Keys = {
      {u"Enter"_s, Qt::Key_Return}, {u"Esc"_s, Qt::Key_Escape},
      {u"Tab"_s, Qt::Key_Tab},      {u"Backtab"_s, Qt::Key_Backtab},
      {u"F11"_s, Qt::Key_F11},      {u"Shift"_s, Qt::Key_Shift},
      {u"A"_s, Qt::Key_A},          {u"N"_s, Qt::Key_N},
      {u"R"_s, Qt::Key_R},          {u"Y"_s, Qt::Key_Y},
  };
  return Keys.value(Name, Qt::Key_unknown);
}

// Presses the keys named in Keys one after the other ("Alt+N" with Alt,
// "click:NAME" clicks the button NAME, "focus:NAME" checks that the button
// NAME has the focus) while the box is open.
int PressKeys(QWidget* Box, const QString& Keys)
{
  int Count = 0;
  for (const QString& Key : Keys.split(u' ', Qt::SkipEmptyParts)) {
    if (!Box->isVisible())
      break;
    if (Key.startsWith(u"click:"))
      QTest::mouseClick(Box->findChild<QPushButton*>(Key.mid(6)), Qt::LeftButton);
    else if (Key.startsWith(u"focus:"))
      [&] { QCOMPARE(Box->focusWidget()->objectName(), Key.mid(6)); }();
    else if (Key.startsWith(u"Alt+")) {
      // A mnemonic clicks its button after a short press animation.
      QTest::keyClick(KeyTarget(Box), KeyNamed(Key.mid(4)), Qt::AltModifier);
      (void)QTest::qWaitFor([Box] { return !Box->isVisible(); }, 2000);
    } else
      QTest::keyClick(KeyTarget(Box), KeyNamed(Key));
    ++Count;
  }
  return Count;
}

// A form with one edit, for the F11 hint.
class THintForm : public TKeldraDialog
{
public:
  THintForm()
  {
    auto* Layout = new QVBoxLayout(this);
    edName = new QLineEdit(this);
    btPlain = new QPushButton(u"Plain"_s, this);
    Layout->addWidget(edName);
    Layout->addWidget(btPlain);
  }
  QLineEdit* edName;
  QPushButton* btPlain;
};

} // namespace

class TMessageBoxTest : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void keysAndResults_data();
  void keysAndResults();
  void showsTitleTextAndButtons();
  void autoClose_data();
  void autoClose();
  void f11ShowsTheFocusedControlsHint();
  void placement_data();
  void placement();
  void longTextsWrapAndScroll();
  void textCanBeCopied();
  void unattendedWithADisplay();
};

void TMessageBoxTest::initTestCase()
{
  // These tests press the keys themselves.
  qunsetenv("KELDRA_NONINTERACTIVE");
  QVERIFY(!IsNonInteractive());
}

void TMessageBoxTest::keysAndResults_data()
{
  QTest::addColumn<QString>("Wrapper");
  QTest::addColumn<int>("DlgType");
  QTest::addColumn<int>("DefaultButton");
  QTest::addColumn<QString>("Keys");
  QTest::addColumn<bool>("StaysOpen"); // then Escape closes it
  QTest::addColumn<int>("Expected");

  QTest::newRow("info: Enter") << u"box"_s << int(mdtInformation) << int(mbNo) << u"Enter"_s << false
                               << int(mrCancel);
  QTest::newRow("info: Escape") << u"box"_s << int(mdtInformation) << int(mbYes) << u"Esc"_s << false
                                << int(mrCancel);
  QTest::newRow("error: F11") << u"box"_s << int(mdtError) << int(mbYes) << u"F11"_s << false
                              << int(mrCancel);
  QTest::newRow("ConfirmDialog: Enter is Yes") << u"confirm"_s << 0 << 0 << u"Enter"_s << false << 1;
  QTest::newRow("ConfirmDialog: Escape is No") << u"confirm"_s << 0 << 0 << u"Esc"_s << false << 0;
  QTest::newRow("ConfirmDialogAt mbNo: Enter is No")
      << u"confirmAt"_s << 0 << int(mbNo) << u"Enter"_s << false << 0;
  QTest::newRow("confirm mbNo: Enter")
      << u"box"_s << int(mdtConfirm) << int(mbNo) << u"Enter"_s << false << int(mrNo);
  QTest::newRow("confirm: F11 cancels")
      << u"box"_s << int(mdtConfirm) << int(mbYes) << u"F11"_s << false << int(mrCancel);
  QTest::newRow("confirm: Enter on the focused No")
      << u"box"_s << int(mdtConfirm) << int(mbYes) << u"focus:btCenter Tab focus:btClose Enter"_s << false
      << int(mrNo);
  QTest::newRow("confirm: Tab goes round the buttons only")
      << u"box"_s << int(mdtConfirm) << int(mbYes) << u"Tab Tab focus:btCenter Backtab focus:btClose Enter"_s
      << false << int(mrNo);
  QTest::newRow("confirm: Alt+N") << u"box"_s << int(mdtConfirm) << int(mbYes) << u"Alt+N"_s << false
                                  << int(mrNo);
  QTest::newRow("yes/no/cancel: Alt+Y")
      << u"box"_s << int(mdtConfirmYesNo) << int(mbNo) << u"Alt+Y"_s << false << int(mrYes);
  QTest::newRow("confirm error: Yes is mrOk")
      << u"box"_s << int(mdtConfirmError) << int(mbYes) << u"Enter"_s << false << int(mrOk);
  // Retry is the default of RetryDialog.
  QTest::newRow("RetryDialog: Enter is Retry")
      << u"retry"_s << 0 << 0 << u"focus:btCenter Enter"_s << false << 1;
  QTest::newRow("RetryDialog: Retry") << u"retry"_s << 0 << 0 << u"click:btCenter"_s << false << 1;
  QTest::newRow("RetryDialog: Alt+R") << u"retry"_s << 0 << 0 << u"Alt+R"_s << false << 1;
  QTest::newRow("RetryDialog: Escape") << u"retry"_s << 0 << 0 << u"Esc"_s << false << 0;
  // Without a default the focus starts on the cancel button, the safe answer.
  QTest::newRow("confirm cancel mbNo: Enter on the focused Cancel")
      << u"box"_s << int(mdtConfirmCancel) << int(mbNo) << u"focus:btClose Enter"_s << false << int(mrCancel);
  QTest::newRow("confirm retry mbNo: no default, Tab to Retry")
      << u"box"_s << int(mdtConfirmRetry) << int(mbNo) << u"focus:btClose Tab focus:btCenter Enter"_s << false
      << int(mrRetry);
  QTest::newRow("yes/no/cancel: No") << u"box"_s << int(mdtConfirmYesNo) << int(mbYes) << u"click:btCenter"_s
                                     << false << int(mrNo);
  QTest::newRow("yes/no/cancel: Escape")
      << u"box"_s << int(mdtConfirmYesNo) << int(mbNo) << u"Esc"_s << false << int(mrCancel);
  QTest::newRow("yes/no/cancel mbNo: Enter")
      << u"box"_s << int(mdtConfirmYesNo) << int(mbNo) << u"Enter"_s << false << int(mrNo);
}

void TMessageBoxTest::keysAndResults()
{
  QFETCH(QString, Wrapper);
  QFETCH(int, DlgType);
  QFETCH(int, DefaultButton);
  QFETCH(QString, Keys);
  QFETCH(bool, StaysOpen);
  QFETCH(int, Expected);

  bool Acted = false;
  WhenBoxOpens([&](TKeldraDialog* Box) {
    PressKeys(Box, Keys);
    Acted = true;
    QCOMPARE(Box->isVisible(), StaysOpen);
    if (StaysOpen)
      QTest::keyClick(KeyTarget(Box), Qt::Key_Escape);
  });
  int Result = -1;
  if (Wrapper == u"confirm")
    Result = ConfirmDialog(u"Delete?"_s);
  else if (Wrapper == u"confirmAt")
    Result = ConfirmDialogAt({50, 50}, u"Delete?"_s, TMsgDlgBtn(DefaultButton), dmActiveForm);
  else if (Wrapper == u"retry")
    Result = RetryDialog(u"Insert medium"_s);
  else
    Result = ShowMessageDialog(CenterPos, u"Title|Message"_s, 0, TMsgDialogType(DlgType),
                               TMsgDlgBtn(DefaultButton), dmActiveForm);
  QVERIFY(Acted);
  QCOMPARE(Result, Expected);
}

void TMessageBoxTest::showsTitleTextAndButtons()
{
  // A lone LF breaks the line like CR LF.
  const QString Message = u"Line one\nA much longer second line of the message"_s;
  WhenBoxOpens([&](TKeldraDialog* Box) {
    auto* Info = Box->findChild<TDialogText*>(u"stInfo"_s);
    QCOMPARE(Box->windowTitle(), u"Save"_s);
    QCOMPARE(Info->Text(), Message);
    // The focus starts on the default button; the text is no Tab stop.
    QVERIFY(Box->findChild<QPushButton*>(u"btLeft"_s)->hasFocus());
    QVERIFY(!(Info->focusPolicy() & Qt::TabFocus));
    QVERIFY(Box->findChild<QLabel*>(u"imgIcon"_s)->isVisible());
    QStringList Captions;
    for (const char* Name : {"btLeft", "btCenter", "btClose"}) {
      auto* Button = Box->findChild<QPushButton*>(QString::fromLatin1(Name));
      QVERIFY(Button->isVisible());
      Captions << Button->text();
    }
    QCOMPARE(Captions, QStringList({u"&Yes"_s, u"&No"_s, u"Cancel"_s}));

    const QFontMetrics Metrics(Info->font());
    // The text sits beside the icon, as wide as its longest line.
    const int Widest = Metrics.horizontalAdvance(Message.section(u'\n', 1));
    QCOMPARE(Box->width(), 75 + std::max(286, Widest));
    QVERIFY(Info->height() >= 2 * Metrics.lineSpacing());
    QVERIFY(Info->geometry().bottom() < Box->findChild<QPushButton*>(u"btClose"_s)->y());
    Box->done(mrNo);
  });
  QCOMPARE(ShowMessageDialog(CenterPos, u"Save|"_s + Message, 0, mdtConfirmYesNo, mbYes, dmActiveForm),
           int(mrNo));
}

void TMessageBoxTest::autoClose_data()
{
  QTest::addColumn<int>("DlgType");
  QTest::addColumn<int>("Delay");
  QTest::addColumn<QString>("Keys");
  QTest::addColumn<int>("MinMs");
  QTest::addColumn<int>("MaxMs");

  QTest::newRow("error after 1 s") << int(mdtError) << 1 << u""_s << 900 << 4000;
  QTest::newRow("error, any key first") << int(mdtError) << 5 << u"A"_s << 0 << 3000;
  QTest::newRow("confirm with delay: Enter cancels") << int(mdtConfirm) << 5 << u"Enter"_s << 0 << 3000;
  QTest::newRow("custom, any key") << int(mdtCustom) << 0 << u"Shift"_s << 0 << 1500;
}

void TMessageBoxTest::autoClose()
{
  QFETCH(int, DlgType);
  QFETCH(int, Delay);
  QFETCH(QString, Keys);
  QFETCH(int, MinMs);
  QFETCH(int, MaxMs);

  QElapsedTimer Clock;
  WhenBoxOpens([&](TKeldraDialog* Box) {
    if (DlgType == mdtCustom) {
      QVERIFY(Box->windowTitle().isEmpty());
      QVERIFY(!Box->findChild<QLabel*>(u"imgIcon"_s)->isVisible());
      for (QPushButton* Button : Box->findChildren<QPushButton*>())
        QVERIFY(!Button->isVisible());
    }
    PressKeys(Box, Keys);
  });
  Clock.start();
  const int Result =
      ShowMessageDialog(CenterPos, u"Disk full"_s, Delay, TMsgDialogType(DlgType), mbYes, dmActiveForm);
  const qint64 Elapsed = Clock.elapsed();
  QCOMPARE(Result, int(mrCancel));
  QVERIFY2(Elapsed >= MinMs && Elapsed <= MaxMs, QByteArray::number(Elapsed).constData());
}

void TMessageBoxTest::f11ShowsTheFocusedControlsHint()
{
  struct TCase
  {
    const char* Name;
    QString ToolTip, WhatsThis;
    QString Title, Message; // of the hint box; empty Message: no box
  } const Cases[] = {
      {"tool tip", u"Task name|The name of the task"_s, u"ignored"_s, u"Task name"_s,
       u"The name of the task"_s},
      {"what's this", u""_s, u"Details"_s, u""_s, u"Details"_s},
      {"no hint", u""_s, u""_s, u""_s, u""_s},
  };
  THintForm Form;
  Form.show();
  QVERIFY(QTest::qWaitForWindowActive(&Form));
  for (const TCase& Case : Cases) {
    Form.edName->setToolTip(Case.ToolTip);
    Form.edName->setWhatsThis(Case.WhatsThis);
    Form.edName->setFocus();
    QString Title, Message;
    bool Opened = false;
    if (!Case.Message.isEmpty())
      WhenBoxOpens([&](TKeldraDialog* Box) {
        Opened = true;
        Title = Box->windowTitle();
        Message = Box->findChild<TDialogText*>(u"stInfo"_s)->Text();
        QTest::keyClick(KeyTarget(Box), Qt::Key_Space);
      });
    QTest::keyClick(Form.edName, Qt::Key_F11);
    QVERIFY2(Opened == !Case.Message.isEmpty(), Case.Name);
    QCOMPARE(Title, Case.Title);
    QCOMPARE(Message, Case.Message);
    QVERIFY(Form.isVisible());
  }
  // A key the form does not preview still reaches the focused control.
  QTest::keyClicks(Form.edName, u"ab"_s);
  QCOMPARE(Form.edName->text(), u"ab"_s);
}

void TMessageBoxTest::placement_data()
{
  QTest::addColumn<QPoint>("APos");
  QTest::addColumn<int>("Lines");
  QTest::addColumn<QString>("Expected"); // "at", "inside", "on the bottom margin" or "centred"

  QTest::newRow("at a point") << QPoint(30, 40) << 1 << u"at"_s;
  QTest::newRow("beyond the bottom right") << QPoint(5000, 5000) << 1 << u"inside"_s;
  // Grown past the bottom when shown: moved up again to the margin.
  QTest::newRow("tall, low on the screen") << QPoint(10, 700) << 12 << u"on the bottom margin"_s;
  QTest::newRow("centred on the screen") << ScreenCenterPos << 1 << u"centred"_s;
  QTest::newRow("centred without a main form") << CenterPos << 1 << u"centred"_s;
}

void TMessageBoxTest::placement()
{
  QFETCH(QPoint, APos);
  QFETCH(int, Lines);
  QFETCH(QString, Expected);

  const QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
  QRect Frame;
  WhenBoxOpens([&](TKeldraDialog* Box) {
    Frame = Box->frameGeometry();
    Box->done(mrCancel);
  });
  QStringList Text(Lines, u"Somewhere"_s);
  ShowMessageDialog(APos, Text.join(u"\r\n"_s), 0, mdtInformation, mbYes, dmPrimary);
  if (Expected == u"at") {
    QCOMPARE(Frame.topLeft(), APos);
  } else if (Expected == u"inside") {
    // Placed at its size before showing, then shrunk to its text.
    QVERIFY(Area.contains(Frame));
  } else if (Expected == u"on the bottom margin") {
    QCOMPARE(Frame.x(), APos.x());
    QVERIFY(Frame.height() > 127);
    QCOMPARE(Frame.y() + Frame.height(), Area.y() + Area.height() - 30);
  } else {
    QCOMPARE(Frame.center(), Area.center());
  }
}

void TMessageBoxTest::longTextsWrapAndScroll()
{
  // A path of 300 characters breaks after its '/'; 70 lines scroll inside a
  // box that fits the work area.
  QString Path = u"/home/user"_s;
  while (Path.size() < 300)
    Path += u"/folder-"_s + QString::number(Path.size());
  QStringList Lines{Path};
  for (int I = 0; I < 70; ++I)
    Lines << u"Line "_s + QString::number(I);
  for (const int Count : {1, 71}) {
    const QString Message = QStringList(Lines.mid(0, Count)).join(u"\n"_s);
    WhenBoxOpens([&](TKeldraDialog* Box) {
      const QRect Area = Box->screen()->availableGeometry();
      QVERIFY(Area.contains(Box->frameGeometry()));
      QVERIFY(Box->width() <= Area.width() * 60 / 100);
      auto* Info = Box->findChild<TDialogText*>(u"stInfo"_s);
      QVERIFY(Box->rect().contains(Info->geometry()));
      const QTextLayout* First = Info->document()->firstBlock().layout();
      QVERIFY(First->lineCount() > 1);
      for (int I = 0; I + 1 < First->lineCount(); ++I) {
        const QTextLine Line = First->lineAt(I);
        QCOMPARE(Path.at(Line.textStart() + Line.textLength() - 1), u'/');
      }
      QCOMPARE(Info->verticalScrollBar()->isVisible(), Count > 1);
      Box->done(mrCancel);
    });
    ErrorDialog(Message);
  }
}

void TMessageBoxTest::textCanBeCopied()
{
  WhenBoxOpens([&](TKeldraDialog* Box) {
    auto* Info = Box->findChild<TDialogText*>(u"stInfo"_s);
    QVERIFY(Info->textInteractionFlags() & Qt::TextSelectableByMouse);
    // A click gives the text the focus, as for selecting with the mouse.
    QTest::mouseClick(Info->viewport(), Qt::LeftButton, {}, QPoint(2, 2));
    QVERIFY(Info->hasFocus());
    QTest::keyClick(Info, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(Info, Qt::Key_C, Qt::ControlModifier);
    // Enter still answers the box.
    QTest::keyClick(Info, Qt::Key_Return);
  });
  QCOMPARE(ErrorDialog(u"Copy failed:\n/home/user/report.odt"_s), int(mrCancel));
  QCOMPARE(QGuiApplication::clipboard()->text(), u"Copy failed:\n/home/user/report.odt"_s);
}

void TMessageBoxTest::unattendedWithADisplay()
{
  QStringList Logged;
  SetNonInteractiveLog([&Logged](const QString& Text) { Logged << Text; });
  qputenv("KELDRA_NONINTERACTIVE", "1");
  QCOMPARE(ConfirmDialog(u"Overwrite?"_s), false);
  qunsetenv("KELDRA_NONINTERACTIVE");
  SetNonInteractiveLog({});
  QCOMPARE(Logged, QStringList{u"Confirm: Overwrite?"_s});
  QVERIFY(!QApplication::activeModalWidget());
}

QTEST_MAIN(TMessageBoxTest)
#include "MessageBoxTest.moc"
