// The shared dialogs from the keyboard: Tab order, Enter on the focused
// button, Escape, Alt with a mnemonic, the close box, and the look of the
// button Enter presses.

#include "dialogs/InputString.h"
#include "dialogs/MemoDlg.h"
#include "dialogs/NewPwdDlg.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/SelectDlg.h"
#include "dialogs/StatWind.h"
#include "dialogs/TKeldraDialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTest>
#include <QtTest/qtestspontaneevent.h>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

Qt::Key KeyOf(const QString& Name)
{
  static const QHash<QString, Qt::Key> Keys = {
      {u"Tab"_s, Qt::Key_Tab},    {u"Backtab"_s, Qt::Key_Backtab}, {u"Enter"_s, Qt::Key_Return},
      {u"Esc"_s, Qt::Key_Escape}, {u"Left"_s, Qt::Key_Left},       {u"Right"_s, Qt::Key_Right},
  };
  if (Name.size() == 1)
    return Qt::Key(Name.at(0).toUpper().unicode());
  return Keys.value(Name, Qt::Key_unknown);
}

// Closes Window as its close box does: a close event from the window system.
void ClickCloseBox(QWidget* Window)
{
  // notify, not sendEvent, which would take the mark off again.
  QCloseEvent Event;
  QSpontaneKeyEvent::setSpontaneous(&Event);
  QApplication::instance()->notify(Window, &Event);
}

// Plays Script on Dialog, steps separated by blanks:
//   Tab, Backtab, Enter, Esc, Left, Right   that key on the focused control
//   Alt+X                                   Alt with the letter or digit X
//   type:TEXT                               typed into the focused control
//   close                                   the window's close box
//   focus:NAME                              NAME has the focus
//   refocus:NAME                            the window loses the activation and the program
//                                           moves the focus to NAME (no focus event arrives)
//   default:NAME                            NAME is the only button that looks like the default
//   checked:NAME                            the radio button NAME is checked
//   tabstops                                Tab goes round without stopping on a text
void Play(QDialog* Dialog, const QString& Script)
{
  for (const QString& Step : Script.split(u' ', Qt::SkipEmptyParts)) {
    if (!Dialog->isVisible())
      QFAIL(qPrintable(u"closed before "_s + Step));
    QWidget* Target = Dialog->focusWidget() ? Dialog->focusWidget() : Dialog;
    const QString Arg = Step.section(u':', 1);
    if (Step.startsWith(u"type:")) {
      QTest::keyClicks(Target, Arg);
    } else if (Step.startsWith(u"Alt+")) {
      QTest::keyClick(Target, KeyOf(Step.mid(4)), Qt::AltModifier);
      // A mnemonic clicks its button after a short press animation: the
      // click has come once no button is held down, however slow the machine.
      const auto Buttons = Dialog->findChildren<QAbstractButton*>();
      QTRY_VERIFY(std::ranges::none_of(Buttons, &QAbstractButton::isDown));
    } else if (Step == u"close") {
      ClickCloseBox(Dialog);
    } else if (Step.startsWith(u"refocus:")) {
      QApplication::setActiveWindow(nullptr);
      Dialog->findChild<QWidget*>(Arg)->setFocus();
    } else if (Step.startsWith(u"focus:")) {
      QCOMPARE(Dialog->focusWidget() ? Dialog->focusWidget()->objectName() : QString(), Arg);
    } else if (Step.startsWith(u"default:")) {
      QStringList Defaults;
      for (const QPushButton* Button : Dialog->findChildren<QPushButton*>())
        if (Button->isDefault() && Button->isVisible())
          Defaults << Button->objectName();
      QCOMPARE(Defaults, QStringList{Arg});
    } else if (Step.startsWith(u"checked:")) {
      QVERIFY(Dialog->findChild<QRadioButton*>(Arg)->isChecked());
    } else if (Step == u"tabstops") {
      for (int I = 0; I < 12; ++I) {
        QTest::keyClick(Dialog->focusWidget(), Qt::Key_Tab);
        const QWidget* Focused = Dialog->focusWidget();
        QVERIFY(Focused);
        QVERIFY2(!qobject_cast<const QLabel*>(Focused) && !qobject_cast<const TDialogText*>(Focused),
                 qPrintable(Focused->objectName()));
      }
    } else {
      QTest::keyClick(Target, KeyOf(Step));
    }
  }
}

// Plays Script on the next modal dialog; a dialog still open afterwards is
// closed with -99.
void PlayWhenOpen(const QString& Script)
{
  QTimer::singleShot(0, [Script] {
    QPointer<QDialog> Dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!Dialog) {
      QFAIL("no dialog opened");
      return;
    }
    QVERIFY(QTest::qWaitForWindowActive(Dialog));
    Play(Dialog, Script);
    if (Dialog && Dialog->isVisible())
      Dialog->done(-99);
  });
}

// Opens the dialog Kind and tells what it answered.
QString Run(const QString& Kind)
{
  if (Kind == u"password") {
    QString Pwd = u"old"_s;
    std::int32_t EncMode = 2;
    const int Result =
        AskPassword(CenterPos, u"Restore"_s, u"Password for /home/user/data.gze"_s, true, true, Pwd, EncMode);
    return u"%1 %2 %3"_s.arg(Result).arg(Pwd).arg(EncMode);
  }
  if (Kind == u"input" || Kind == u"memo") {
    QString Text = u"abc"_s;
    const bool Ok = Kind == u"input" ? EditString(CenterPos, u"Name"_s, u"The name:"_s, Text)
                                     : EditMemoText(CenterPos, u"Notes"_s, u"Your notes:"_s, Text);
    return u"%1 %2"_s.arg(Ok).arg(Text);
  }
  if (Kind == u"new password") {
    QByteArray Pwd("old");
    const bool Ok = NewPassword(CenterPos, u"New"_s, Pwd, true, false, 8);
    return u"%1 %2"_s.arg(Ok).arg(QString::fromUtf8(Pwd));
  }
  if (Kind == u"choice")
    return QString::number(RunSelectDialog(u"Restore"_s, u"Where to?"_s, mtConfirmation, {},
                                           {u"To the original folders"_s, u"To a new folder"_s}, u"Always"_s,
                                           0, 1, QString()));
  return {};
}

} // namespace

class TDialogKeysTest : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void keyboard_data();
  void keyboard();
  void statusWindowCloseBoxIsCancel();
  void ownedFormKeepsItsDefaultButton();
};

void TDialogKeysTest::initTestCase()
{
  qputenv("KELDRA_NONINTERACTIVE", "0");
  QVERIFY(!IsNonInteractive());
}

void TDialogKeysTest::keyboard_data()
{
  QTest::addColumn<QString>("Kind");
  QTest::addColumn<QString>("Script");
  QTest::addColumn<QString>("Expected");

  // Password dialog: the edit, Paste, one stop for the key lengths, OK, Skip,
  // Cancel. The mode 2 on entry checks "256 bit".
  QTest::newRow("password: focus in the edit, OK looks like the default")
      << u"password"_s << u"focus:edtPwd default:OKBtn type:pw Enter"_s << u"1 pw 3"_s;
  QTest::newRow("password: Tab order; the key lengths are entered at the checked one")
      << u"password"_s
      << u"Tab focus:bbPaste Tab focus:rbEnc256 Tab focus:OKBtn Tab focus:btnSkip Tab focus:CancelBtn "
         u"Backtab focus:btnSkip Esc"_s
      << u"2 old 2"_s;
  QTest::newRow("password: the arrow keys choose another length")
      << u"password"_s << u"type:pw Tab Tab Left checked:rbEnc128 focus:rbEnc128 Enter"_s << u"1 pw 1"_s;
  QTest::newRow("password: a focused button looks like the default, Enter presses it")
      << u"password"_s << u"Tab Tab Tab Tab focus:btnSkip default:btnSkip Backtab default:OKBtn Tab Enter"_s
      << u"6 old 2"_s;
  QTest::newRow("password: Alt+1 and Alt+O")
      << u"password"_s << u"type:pw Alt+1 checked:rbEnc128 Alt+O"_s << u"1 pw 1"_s;
  QTest::newRow("password: Alt+P back to the edit")
      << u"password"_s << u"Tab Alt+P focus:edtPwd type:x Enter"_s << u"1 x 3"_s;
  QTest::newRow("password: Alt+S skips") << u"password"_s << u"type:pw Alt+S"_s << u"6 old 2"_s;
  QTest::newRow("password: labels and the prompt are no Tab stops")
      << u"password"_s << u"tabstops Esc"_s << u"2 old 2"_s;
  QTest::newRow("password: the close box cancels") << u"password"_s << u"type:pw close"_s << u"2 old 2"_s;

  QTest::newRow("input: Enter on the focused Cancel")
      << u"input"_s << u"type:x Tab focus:OKBtn Tab focus:CancelBtn default:CancelBtn Enter"_s << u"0 abc"_s;
  // A form of its own that just closed leaves the window inactive; the focus
  // goes back to the field without a focus event, so Cancel still looks like
  // the default.
  QTest::newRow("input: Enter in a field refocused while inactive presses OK")
      << u"input"_s << u"type:x Tab Tab focus:CancelBtn refocus:TextFeld focus:TextFeld Enter"_s << u"1 x"_s;
  QTest::newRow("input: Alt+C cancels") << u"input"_s << u"type:x Alt+C"_s << u"0 abc"_s;
  QTest::newRow("input: Alt+O confirms") << u"input"_s << u"type:x Alt+O"_s << u"1 x"_s;
  QTest::newRow("input: Escape") << u"input"_s << u"type:x Esc"_s << u"0 abc"_s;

  // Enter breaks a line in the memo: Alt+O confirms.
  QTest::newRow("memo: Alt+O confirms") << u"memo"_s << u"type:x Enter type:y Alt+O"_s << u"1 abcx\r\ny"_s;
  QTest::newRow("memo: the close box cancels") << u"memo"_s << u"type:x close"_s << u"0 abc"_s;
  QTest::newRow("memo: the description is no Tab stop") << u"memo"_s << u"tabstops Esc"_s << u"0 abc"_s;

  QTest::newRow("new password: Alt+R to the repetition, Enter")
      << u"new password"_s << u"focus:edtPwd type:abcdefgh Alt+R focus:edtRepPwd type:abcdefgh Enter"_s
      << u"1 abcdefgh"_s;
  QTest::newRow("new password: the close box cancels")
      << u"new password"_s << u"type:abc close"_s << u"0 old"_s;

  // The second button is preselected.
  QTest::newRow("choice: Enter on the preselected button")
      << u"choice"_s << u"focus:btChoice1 default:btChoice1 Enter"_s << u"1"_s;
  QTest::newRow("choice: Backtab, then Enter")
      << u"choice"_s << u"Backtab focus:btChoice0 default:btChoice0 Enter"_s << u"0"_s;
  QTest::newRow("choice: Escape") << u"choice"_s << u"Esc"_s << u"-1"_s;
}

void TDialogKeysTest::keyboard()
{
  QFETCH(QString, Kind);
  QFETCH(QString, Script);
  QFETCH(QString, Expected);

  PlayWhenOpen(Script);
  QCOMPARE(Run(Kind), Expected);
}

void TDialogKeysTest::statusWindowCloseBoxIsCancel()
{
  TStatusWindow Window;
  Window.ShowStatus(CenterPos, u"Restoring"_s, u"Reading"_s, true, -1);
  QVERIFY(QTest::qWaitForWindowExposed(&Window));
  ClickCloseBox(&Window);
  QVERIFY(Window.Stopped());
  QVERIFY(Window.isVisible());

  // Without Cancel the work cannot be broken off: the close box does nothing.
  Window.ShowStatus(CenterPos, u"Restoring"_s, u"Reading"_s, false, -1);
  ClickCloseBox(&Window);
  QVERIFY(!Window.Stopped());
  QVERIFY(Window.isVisible());
  // The program closes it.
  Window.close();
  QVERIFY(!Window.isVisible());
}

// A form that owns another one (the viewer its find dialog): the focus moving
// in the owner leaves the look of the other form's buttons alone.
void TDialogKeysTest::ownedFormKeepsItsDefaultButton()
{
  TKeldraDialog Owner;
  auto* Field = new QLineEdit(&Owner);
  auto* OwnerButton = new QPushButton(u"Close"_s, &Owner);
  Owner.SetCancelButton(OwnerButton);
  auto* Owned = new TKeldraDialog(&Owner);
  auto* FindButton = new QPushButton(u"Find"_s, Owned);
  Owned->SetDefaultButton(FindButton);
  Owner.show();
  Owned->show();
  QVERIFY(QTest::qWaitForWindowExposed(Owned));
  QVERIFY(FindButton->isDefault());
  // The focus events of the owner, whichever window the platform activates.
  for (QWidget* Target : {static_cast<QWidget*>(OwnerButton), static_cast<QWidget*>(Field)}) {
    QFocusEvent In(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(Target, &In);
  }
  QVERIFY(FindButton->isDefault());
}

QTEST_MAIN(TDialogKeysTest)
#include "DialogKeysTest.moc"
