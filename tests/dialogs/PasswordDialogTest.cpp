#include "dialogs/NewPwdDlg.h"
#include "dialogs/PasswordQuality.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/TKeldraDialog.h"
#include "dialogs/WinUtils.h"

#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Runs Act on the next modal form once it is shown, from inside its event
// loop; a form still open 5 s later is closed with -99 so that a fault fails
// the test instead of hanging it.
void WhenFormOpens(std::function<void(TKeldraDialog*)> Act)
{
  QTimer::singleShot(0, [Act = std::move(Act)] {
    QPointer<TKeldraDialog> Form = qobject_cast<TKeldraDialog*>(QApplication::activeModalWidget());
    if (!Form) {
      QFAIL("no form opened");
      return;
    }
    QTimer::singleShot(5000, Form, [Form] {
      // Closes whatever box the form opened on top of it as well.
      while (auto* Top = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        Top->done(-99);
        if (Top == Form)
          break;
      }
    });
    QVERIFY(QTest::qWaitForWindowExposed(Form));
    Act(Form);
  });
}

template <typename T> T* Child(QWidget* Form, const char* Name)
{
  return Form->findChild<T*>(QString::fromLatin1(Name));
}

// Carries out the steps of Script, separated by blanks: "type:TEXT" types
// into the focused control, "click:NAME" clicks the button NAME, "Enter",
// "Esc", "Tab" and "End" press that key.
void Play(QWidget* Form, const QString& Script)
{
  for (const QString& Step : Script.split(u' ', Qt::SkipEmptyParts)) {
    QWidget* Target = Form->focusWidget() ? Form->focusWidget() : Form;
    if (Step.startsWith(u"type:"))
      QTest::keyClicks(Target, Step.mid(5));
    else if (Step.startsWith(u"click:"))
      QTest::mouseClick(Form->findChild<QAbstractButton*>(Step.mid(6)), Qt::LeftButton);
    else if (Step == u"Enter")
      QTest::keyClick(Target, Qt::Key_Return);
    else if (Step == u"Esc")
      QTest::keyClick(Target, Qt::Key_Escape);
    else if (Step == u"Tab")
      QTest::keyClick(Target, Qt::Key_Tab);
    else if (Step == u"End")
      QTest::keyClick(Target, Qt::Key_End);
    else
      QFAIL(qPrintable(u"unknown step "_s + Step));
  }
}

QString CheckedRadio(QWidget* Form)
{
  for (QRadioButton* Radio : Form->findChildren<QRadioButton*>())
    if (Radio->isChecked())
      return Radio->objectName();
  return {};
}

} // namespace

class TPasswordDialogTest : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void askPassword_data();
  void askPassword();
  void promptSizesTheForm();
  void ansiPassword_data();
  void ansiPassword();
  void newPasswordCloseCheck_data();
  void newPasswordCloseCheck();
  void qualityBarFollowsTyping();
  void newPasswordShowAndConfirm();
  void f11ShowsTheTextHint();
  void unattendedCountsAsCancelled();
};

void TPasswordDialogTest::initTestCase()
{
  // These tests answer the forms themselves.
  qunsetenv("KELDRA_NONINTERACTIVE");
  QVERIFY(!IsNonInteractive());
}

void TPasswordDialogTest::askPassword_data()
{
  QTest::addColumn<int>("EntryMode");
  QTest::addColumn<bool>("Enc");
  QTest::addColumn<bool>("Skip");
  QTest::addColumn<QString>("Script");
  QTest::addColumn<QString>("Preselected"); // the radio button checked on opening
  QTest::addColumn<int>("Result");
  QTest::addColumn<QString>("Pwd");
  QTest::addColumn<int>("Mode");

  QTest::newRow("2 is 256 bit, OK gives 3")
      << 2 << true << false << u"type:secret click:OKBtn"_s << u"rbEnc256"_s << int(mrOk) << u"secret"_s << 3;
  QTest::newRow("3 stays 256 bit") << 3 << true << false << u"type:secret Enter"_s << u"rbEnc256"_s
                                   << int(mrOk) << u"secret"_s << 3;
  QTest::newRow("1 is 128 bit") << 1 << true << false << u"type:secret Enter"_s << u"rbEnc128"_s << int(mrOk)
                                << u"secret"_s << 1;
  QTest::newRow("7 is Automatic, 128 chosen") << 7 << true << false << u"type:pw click:rbEnc128 click:OKBtn"_s
                                              << u"rbEncAuto"_s << int(mrOk) << u"pw"_s << 1;
  QTest::newRow("Automatic chosen") << 3 << true << false << u"type:pw click:rbEncAuto click:OKBtn"_s
                                    << u"rbEnc256"_s << int(mrOk) << u"pw"_s << 0;
  QTest::newRow("empty password") << 0 << true << false << u"Enter"_s << u"rbEncAuto"_s << int(mrOk) << u""_s
                                  << 0;
  QTest::newRow("without the choice the mode stays")
      << 2 << false << false << u"type:pw Enter"_s << u"rbEnc256"_s << int(mrOk) << u"pw"_s << 2;
  QTest::newRow("Skip keeps password and mode")
      << 1 << true << true << u"type:pw click:rbEnc256 click:btnSkip"_s << u"rbEnc128"_s << int(mrYes)
      << u"old"_s << 1;
  QTest::newRow("Escape") << 1 << true << true << u"type:pw Esc"_s << u"rbEnc128"_s << int(mrCancel)
                          << u"old"_s << 1;
  // A password copied elsewhere replaces what was typed.
  QTest::newRow("paste replaces") << 0 << false << false << u"type:typed click:bbPaste click:OKBtn"_s
                                  << u"rbEncAuto"_s << int(mrOk) << u"from clipboard"_s << 0;
}

void TPasswordDialogTest::askPassword()
{
  QFETCH(int, EntryMode);
  QFETCH(bool, Enc);
  QFETCH(bool, Skip);
  QFETCH(QString, Script);
  QFETCH(QString, Preselected);
  QFETCH(int, Result);
  QFETCH(QString, Pwd);
  QFETCH(int, Mode);

  QGuiApplication::clipboard()->setText(u"from clipboard"_s);
  bool Acted = false;
  WhenFormOpens([&](TKeldraDialog* Form) {
    Acted = true;
    QCOMPARE(Form->windowTitle(), u"Restore"_s);
    QCOMPARE(CheckedRadio(Form), Preselected);
    QCOMPARE(Child<QGroupBox>(Form, "gbEncrypt")->isVisible(), Enc);
    QCOMPARE(Child<QPushButton>(Form, "btnSkip")->isVisible(), Skip);
    auto* Edit = Child<QLineEdit>(Form, "edtPwd");
    QVERIFY(Edit->hasFocus());
    QCOMPARE(Edit->echoMode(), QLineEdit::Password);
    Play(Form, Script);
    QVERIFY(!Form->isVisible());
  });
  QString Password = u"old"_s;
  std::int32_t EncMode = EntryMode;
  QCOMPARE(AskPassword(CenterPos, u"Restore"_s, u"Password for data.gze"_s, Skip, Enc, Password, EncMode),
           Result);
  QVERIFY(Acted);
  QCOMPARE(Password, Pwd);
  QCOMPARE(EncMode, Mode);
}

void TPasswordDialogTest::promptSizesTheForm()
{
  struct TCase
  {
    const char* Name;
    QString Prompt;
    bool Enc;
  } const Cases[] = {
      {"one line", u"Password:"_s, false},
      {"one line with the choice", u"Password:"_s, true},
      {"three lines", u"First\r\nSecond\nThird"_s, false},
      {"wider than the form", QString(60, u'W'), false},
      {"wider than a dialog may be: wraps", QString(300, u'W'), false},
  };
  QHash<QString, QSize> Sizes;
  int GroupHeight = 0;
  int WidthLimit = 0;
  for (const TCase& Case : Cases) {
    WhenFormOpens([&](TKeldraDialog* Form) {
      auto* Prompt = Child<TDialogText>(Form, "lblPrompt");
      const QFontMetrics Metrics(Prompt->font());
      const int Lines = int(Case.Prompt.count(u'\n')) + 1;
      // The whole prompt shows, each line on a line of its own or wrapped.
      QVERIFY(Prompt->height() >= Lines * Metrics.lineSpacing());
      QCOMPARE(Prompt->height(), Prompt->heightForWidth(Prompt->width()));
      QVERIFY(Prompt->geometry().bottom() < Child<QWidget>(Form, "pnInput")->y());
      QVERIFY(Prompt->mapTo(Form, QPoint(Prompt->width(), 0)).x() < Form->width());
      Sizes[QString::fromLatin1(Case.Name)] = Form->size();
      GroupHeight = Child<QGroupBox>(Form, "gbEncrypt")->height();
      WidthLimit = DialogSizeLimit(Form).width();
      Form->done(mrCancel);
    });
    QString Pwd;
    std::int32_t EncMode = 0;
    AskPassword(CenterPos, u"T"_s, Case.Prompt, false, Case.Enc, Pwd, EncMode);
  }
  const QSize One = Sizes[u"one line"_s];
  QCOMPARE(One.width(), 526);
  QCOMPARE(Sizes[u"one line with the choice"_s].width(), One.width());
  QVERIFY(Sizes[u"one line with the choice"_s].height() > One.height() + GroupHeight);
  QVERIFY(Sizes[u"three lines"_s].height() > One.height());
  // Wider than designed while 60 % of the screen leave room, else wrapped.
  QCOMPARE(Sizes[u"wider than the form"_s].width(),
           std::max(526, std::min(WidthLimit, Sizes[u"wider than the form"_s].width())));
  QVERIFY(Sizes[u"wider than the form"_s].width() > 526 || WidthLimit <= 526);
  const QSize Wrapped = Sizes[u"wider than a dialog may be: wraps"_s];
  QCOMPARE(Wrapped.width(), std::max(526, WidthLimit));
  QVERIFY(Wrapped.height() > One.height());
}

void TPasswordDialogTest::ansiPassword_data()
{
  QTest::addColumn<QString>("Typed");
  QTest::addColumn<QByteArray>("Bytes");

  QTest::newRow("Windows-1252") << u"p\u00e4ss"_s << QByteArray("p\xe4ss");
  QTest::newRow("outside Windows-1252: UTF-8") << u"\u03a9mega"_s << QByteArray("\xce\xa9mega");
}

void TPasswordDialogTest::ansiPassword()
{
  QFETCH(QString, Typed);
  QFETCH(QByteArray, Bytes);

  // The password dialog takes the text typed...
  WhenFormOpens([&](TKeldraDialog* Form) {
    QVERIFY(!Child<QGroupBox>(Form, "gbEncrypt")->isVisible());
    Child<QLineEdit>(Form, "edtPwd")->insert(Typed);
    Play(Form, u"Enter"_s);
  });
  QByteArray Pwd;
  std::int32_t EncMode = 2;
  QCOMPARE(AskAnsiPassword(CenterPos, u"T"_s, u"P"_s, false, true, Pwd, EncMode), int(mrOk));
  QCOMPARE(Pwd, Bytes);
  QCOMPARE(EncMode, 2);

  // ...and the new-password dialog shows the bytes as that text again.
  WhenFormOpens([&](TKeldraDialog* Form) {
    QCOMPARE(Child<QLineEdit>(Form, "edtPwd")->text(), Typed);
    QCOMPARE(Child<QLineEdit>(Form, "edtRepPwd")->text(), Typed);
    // A focused edit has its text selected: End keeps it.
    Play(Form, u"End type:1 Tab End type:1 Enter"_s);
  });
  QVERIFY(NewPassword(CenterPos, u"New"_s, Pwd, true, true, 4));
  QCOMPARE(Pwd, Bytes + '1');
}

void TPasswordDialogTest::newPasswordCloseCheck_data()
{
  QTest::addColumn<bool>("Confirm");
  QTest::addColumn<QString>("Script");
  QTest::addColumn<QString>("Error"); // empty: OK closes the form
  QTest::addColumn<QString>("Focus"); // after the error box

  const QString TooShort = u"Minimum length of password is 8 characters"_s;
  const QString Mismatch = u"Passwords do not match!"_s;
  QTest::newRow("both empty") << true << u""_s << u""_s << u""_s;
  QTest::newRow("equal and long enough") << true << u"type:abcdefgh Tab type:abcdefgh"_s << u""_s << u""_s;
  QTest::newRow("equal, too short") << true << u"type:abcde Tab type:abcde"_s << TooShort << u"edtPwd"_s;
  QTest::newRow("different") << true << u"type:abcdefghi Tab type:abcdefghX"_s << Mismatch << u"edtRepPwd"_s;
  QTest::newRow("too short and different")
      << true << u"type:abc Tab type:abcdefghij"_s << TooShort << u"edtPwd"_s;
  QTest::newRow("without confirmation nothing is checked") << false << u"type:abc"_s << u""_s << u""_s;
}

void TPasswordDialogTest::newPasswordCloseCheck()
{
  QFETCH(bool, Confirm);
  QFETCH(QString, Script);
  QFETCH(QString, Error);
  QFETCH(QString, Focus);

  QString Typed;
  WhenFormOpens([&](TKeldraDialog* Form) {
    Play(Form, Script);
    Typed = Child<QLineEdit>(Form, "edtPwd")->text();
    QString Shown;
    if (!Error.isEmpty())
      WhenFormOpens([&](TKeldraDialog* Box) {
        Shown = Child<TDialogText>(Box, "stInfo")->Text();
        Box->done(mrCancel);
      });
    QTest::mouseClick(Child<QPushButton>(Form, "OKBtn"), Qt::LeftButton);
    QCOMPARE(Shown, Error);
    QCOMPARE(Form->isVisible(), !Error.isEmpty());
    if (Error.isEmpty())
      return;
    QCOMPARE(Form->focusWidget()->objectName(), Focus);
    Form->done(mrCancel);
  });
  QString Pwd = u"old"_s;
  const bool Ok = TNewPwdDialog().Execute(u"New"_s, Pwd, Confirm, false, 8);
  QCOMPARE(Ok, Error.isEmpty());
  QCOMPARE(Pwd, Ok ? Typed : u"old"_s);
}

void TPasswordDialogTest::qualityBarFollowsTyping()
{
  const QString Password = u"aB3$ xY7%q"_s;
  WhenFormOpens([&](TKeldraDialog* Form) {
    auto* Bar = Child<TQualityBar>(Form, "imgBar");
    auto* Edit = Child<QLineEdit>(Form, "edtPwd");
    QCOMPARE(Bar->Percent(), 0);
    QList<int> Seen;
    for (QChar Ch : Password) {
      QTest::keyClicks(Edit, QString(Ch));
      Seen << Bar->Percent();
      QCOMPARE(Bar->Percent(), Edit->text().size() < 9 ? 0 : PasswordQuality(Edit->text()));
    }
    QVERIFY(Seen.last() > 0);
    QTest::keyClick(Edit, Qt::Key_Backspace);
    QCOMPARE(Bar->Percent(), PasswordQuality(Password.chopped(1)));
    Form->done(mrCancel);
  });
  QString Pwd;
  TNewPwdDialog().Execute(u"New"_s, Pwd, false, false, 9);
}

void TPasswordDialogTest::newPasswordShowAndConfirm()
{
  struct TCase
  {
    const char* Name;
    bool Confirm, Show;
  } const Cases[] = {{"plain", false, false}, {"confirm", true, false}, {"confirm and show", true, true}};
  QHash<QString, int> Heights;
  int ConfirmHeight = 0;
  for (const TCase& Case : Cases) {
    WhenFormOpens([&](TKeldraDialog* Form) {
      auto* Edit = Child<QLineEdit>(Form, "edtPwd");
      auto* Repeat = Child<QLineEdit>(Form, "edtRepPwd");
      auto* Show = Child<QToolButton>(Form, "btnShow");
      QCOMPARE(Edit->text(), Case.Show ? u"kept secret"_s : QString());
      QCOMPARE(Repeat->text(), Edit->text());
      QCOMPARE(Repeat->isVisible(), Case.Confirm);
      QCOMPARE(Show->isVisible(), Case.Show);
      QVERIFY(Edit->hasFocus());
      // Tab leaves the first edit for the second only with confirmation.
      QTest::keyClick(Edit, Qt::Key_Tab);
      QCOMPARE(Repeat->hasFocus(), Case.Confirm);
      if (Case.Show) {
        QTest::mouseClick(Show, Qt::LeftButton);
        QCOMPARE(Edit->echoMode(), QLineEdit::Normal);
        QCOMPARE(Repeat->echoMode(), QLineEdit::Normal);
        QTest::mouseClick(Show, Qt::LeftButton);
      }
      QCOMPARE(Edit->echoMode(), QLineEdit::Password);
      QCOMPARE(Repeat->echoMode(), QLineEdit::Password);
      Heights[QString::fromLatin1(Case.Name)] = Form->height();
      ConfirmHeight = Child<QWidget>(Form, "paConfirm")->height();
      Form->done(mrCancel);
    });
    QString Pwd = u"kept secret"_s;
    QVERIFY(!TNewPwdDialog().Execute(CenterPos, u"New"_s, Pwd, Case.Confirm, Case.Show, 8));
    QCOMPARE(Pwd, u"kept secret"_s);
  }
  // The confirmation takes its room only when it is asked for.
  QVERIFY(Heights[u"confirm"_s] > Heights[u"plain"_s] + ConfirmHeight);
}

void TPasswordDialogTest::f11ShowsTheTextHint()
{
  // The placeholder of the password edit, of either form.
  for (int Form = 0; Form < 2; ++Form) {
    QString Hint;
    WhenFormOpens([&](TKeldraDialog* Dialog) {
      WhenFormOpens([&](TKeldraDialog* Box) {
        Hint = Child<TDialogText>(Box, "stInfo")->Text();
        Box->done(mrCancel);
      });
      QTest::keyClick(Dialog->focusWidget(), Qt::Key_F11);
      QVERIFY(Dialog->isVisible());
      Dialog->done(mrCancel);
    });
    QString Pwd;
    std::int32_t EncMode = 0;
    if (Form == 0)
      AskPassword(CenterPos, u"T"_s, u"P"_s, false, false, Pwd, EncMode);
    else
      TNewPwdDialog().Execute(u"T"_s, Pwd, false, false, 8);
    QCOMPARE(Hint, u"Password"_s);
  }
}

void TPasswordDialogTest::unattendedCountsAsCancelled()
{
  QStringList Logged;
  SetNonInteractiveLog([&Logged](const QString& Text) { Logged << Text; });
  qputenv("KELDRA_NONINTERACTIVE", "1");
  QString Pwd = u"old"_s;
  std::int32_t EncMode = 1;
  QByteArray Bytes("old");
  QCOMPARE(AskPassword(CenterPos, u"Restore"_s, u"Password for a.gze"_s, true, true, Pwd, EncMode),
           int(mrCancel));
  QVERIFY(!EnterPassword(CenterPos, u"Mail account"_s, Bytes));
  qunsetenv("KELDRA_NONINTERACTIVE");
  SetNonInteractiveLog({});
  QCOMPARE(Pwd, u"old"_s);
  QCOMPARE(EncMode, 1);
  QCOMPARE(Bytes, QByteArray("old"));
  QCOMPARE(Logged, QStringList({u"Restore: Password for a.gze"_s, u"Mail account: Enter password:"_s}));
  QVERIFY(!QApplication::activeModalWidget());
}

QTEST_MAIN(TPasswordDialogTest)
#include "PasswordDialogTest.moc"
