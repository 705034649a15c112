// The language switch end to end: this program starts with LANGUAGE=de and
// sets up its translation as every program does; it finds the German
// catalog of the shared dialogs in the build tree (<program folder>/../locale)
// and the dialogs speak German, fit their texts and answer to German
// mnemonics.

#include "common/InitProg.h"
#include "common/LangUtils.h"
#include "dialogs/InputString.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/TKeldraDialog.h"
#include "tests/support/WindowChecks.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

void WhenOpen(const std::function<void(QDialog*)>& Act)
{
  QTimer::singleShot(0, [Act] {
    QPointer<QDialog> Dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!Dialog) {
      QFAIL("no dialog opened");
      return;
    }
    QVERIFY(QTest::qWaitForWindowActive(Dialog));
    Act(Dialog);
    if (Dialog && Dialog->isVisible())
      Dialog->done(-99);
  });
}

// The visible buttons' texts, left to right.
QStringList ButtonTexts(const QWidget* Dialog)
{
  QList<QPushButton*> Buttons;
  for (QPushButton* Button : Dialog->findChildren<QPushButton*>())
    if (Button->isVisible())
      Buttons << Button;
  std::sort(Buttons.begin(), Buttons.end(), [Dialog](const QPushButton* A, const QPushButton* B) {
    return A->mapTo(Dialog, QPoint()).x() < B->mapTo(Dialog, QPoint()).x();
  });
  QStringList Texts;
  for (const QPushButton* Button : Buttons)
    Texts << Button->text();
  return Texts;
}

} // namespace

class TLanguageTest : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void messageBoxes();
  void forms();
};

void TLanguageTest::initTestCase()
{
  QCOMPARE(qgetenv("LANGUAGE"), QByteArray("de"));
  SetUpTranslation(u"Keldra6"_s, QString(), {u"dialogs"_s});
  QCOMPARE(LanguageCode, u"de"_s);
  qputenv("KELDRA_NONINTERACTIVE", "0");
}

void TLanguageTest::messageBoxes()
{
  QStringList Texts, Faults;
  QString Title;
  WhenOpen([&](QDialog* Box) {
    Title = Box->windowTitle();
    Texts = ButtonTexts(Box);
    Faults = WindowGeometryFaults(Box);
    // The German mnemonic of "No".
    QTest::keyClick(Box->focusWidget(), Qt::Key_N, Qt::AltModifier);
    (void)QTest::qWaitFor([Box] { return !Box->isVisible(); }, 2000);
  });
  QCOMPARE(ConfirmYesNoDialog(CenterPos, u"Speichern?"_s, mbYes, dmActiveForm), int(mrNo));
  QCOMPARE(Title, u"Bestätigen"_s);
  QCOMPARE(Texts, QStringList({u"&Ja"_s, u"&Nein"_s, u"Abbrechen"_s}));
  QVERIFY2(Faults.isEmpty(), qPrintable(Faults.join(u'\n')));

  // "&Wiederholen" is wider than the designed button: the button grows.
  WhenOpen([&](QDialog* Box) {
    Texts = ButtonTexts(Box);
    Faults = WindowGeometryFaults(Box);
    QTest::keyClick(Box->focusWidget(), Qt::Key_Return);
  });
  QVERIFY(RetryDialog(u"Datenträger einlegen"_s));
  QCOMPARE(Texts, QStringList({u"&Wiederholen"_s, u"Abbrechen"_s}));
  QVERIFY2(Faults.isEmpty(), qPrintable(Faults.join(u'\n')));

  // An unattended run logs the German title as well.
  QStringList Logged;
  SetNonInteractiveLog([&Logged](const QString& Text) { Logged << Text; });
  qputenv("KELDRA_NONINTERACTIVE", "1");
  ErrorDialog(u"Datei fehlt"_s);
  qputenv("KELDRA_NONINTERACTIVE", "0");
  SetNonInteractiveLog({});
  QCOMPARE(Logged, QStringList{u"Fehler: Datei fehlt"_s});
}

void TLanguageTest::forms()
{
  QStringList Texts, Faults;
  QString Label, Group;
  WhenOpen([&](QDialog* Form) {
    Texts = ButtonTexts(Form);
    Label = Form->findChild<QLabel*>(u"lblPwd"_s)->text();
    Group = Form->findChild<QGroupBox*>(u"gbEncrypt"_s)->title();
    Faults = WindowGeometryFaults(Form);
    // Alt+B skips ("Ü&berspringen").
    QTest::keyClick(Form->focusWidget(), Qt::Key_B, Qt::AltModifier);
    (void)QTest::qWaitFor([Form] { return !Form->isVisible(); }, 2000);
  });
  QString Pwd;
  std::int32_t EncMode = 0;
  QCOMPARE(
      AskPassword(CenterPos, u"Wiederherstellen"_s, u"Kennwort für daten.gze"_s, true, true, Pwd, EncMode),
      int(mrYes));
  QCOMPARE(Texts, QStringList({u"&OK"_s, u"Ü&berspringen"_s, u"&Abbrechen"_s}));
  QCOMPARE(Label, u"&Kennwort:"_s);
  QCOMPARE(Group, u"AES-Verschlüsselungstiefe:"_s);
  QVERIFY2(Faults.isEmpty(), qPrintable(Faults.join(u'\n')));

  // The input box without a title of the caller's.
  QString Title;
  WhenOpen([&](QDialog* Form) {
    Title = Form->windowTitle();
    Form->done(mrCancel);
  });
  QString Text;
  EditString(CenterPos, QString(), u"Name:"_s, Text);
  QCOMPARE(Title, u"Text bearbeiten"_s);
}

QTEST_MAIN(TLanguageTest)
#include "LanguageTest.moc"
