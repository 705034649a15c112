// Every kind of shared dialog as a desktop user sees it: light and dark, with
// short, long and German texts, in the program's font and in an 11-point one.
// Each window must lie inside the work area, cut nothing, overlap nothing and
// reach the usual contrast. The test runs once at scale 1 and once at scale 2
// (QT_SCALE_FACTOR), on a 1280 x 800 screen.

#include "common/Translate.h"
#include "dialogs/ListSelectDlg.h"
#include "dialogs/MemoDlg.h"
#include "dialogs/InputString.h"
#include "dialogs/NewPwdDlg.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/SelectDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StatWind.h"
#include "dialogs/StyleUtils.h"
#include "dialogs/TKeldraDialog.h"
#include "tests/support/WindowChecks.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// A path of 300 characters: it can only wrap at its '/'.
QString LongPath()
{
  QString Path = u"/home/user/Backup/2024-05-01"_s;
  for (int I = 0; Path.size() < 300; ++I)
    Path += u"/Documents-of-the-project-"_s + QString::number(I);
  return Path + u"/summary.odt"_s;
}

// A long path and 70 lines: wider and taller than any screen allows.
QString LongText()
{
  QStringList Lines{u"Could not copy"_s, LongPath()};
  for (int I = 1; I <= 70; ++I)
    Lines << u"Line %1 of the report"_s.arg(I);
  return Lines.join(u"\r\n"_s);
}

// Checks the next modal dialog once it is shown and closes it; a dialog still
// open 5 s later is closed so that a fault fails the test instead of hanging
// it.
void CheckWhenOpen(const std::function<void(QWidget*)>& Check)
{
  QTimer::singleShot(0, [Check] {
    QPointer<QDialog> Dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!Dialog) {
      QFAIL("no dialog opened");
      return;
    }
    QTimer::singleShot(5000, Dialog, [Dialog] {
      if (Dialog)
        Dialog->done(-99);
    });
    QVERIFY(QTest::qWaitForWindowExposed(Dialog));
    Check(Dialog);
    Dialog->done(mrCancel);
  });
}

QStringList Faults(QWidget* Window)
{
  return WindowGeometryFaults(Window) + WindowContrastFaults(Window);
}

} // namespace

class TDialogLookTest : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void eachDialog_data();
  void eachDialog();
  void qualityBarText_data();
  void qualityBarText();
  void cleanup();

private:
  QFont FFont;
};

void TDialogLookTest::initTestCase()
{
  // The dialogs must open; they are closed by the checks.
  qputenv("KELDRA_NONINTERACTIVE", "0");
  QVERIFY(!IsNonInteractive());
  FFont = QApplication::font();
  ApplyStartStyle(false, QString());
}

void TDialogLookTest::cleanup()
{
  ApplyDarkStyle(false);
  UseLanguage(QString(), {});
  QApplication::setFont(FFont);
}

void TDialogLookTest::eachDialog_data()
{
  QTest::addColumn<QString>("Kind");
  QTest::addColumn<QString>("Texts"); // "short", "long" or "German"
  QTest::addColumn<bool>("Dark");
  QTest::addColumn<bool>("BigFont");

  const QStringList Kinds{u"info"_s,  u"error"_s, u"confirm"_s,  u"retry"_s,        u"hint"_s,   u"choice"_s,
                          u"input"_s, u"memo"_s,  u"password"_s, u"new password"_s, u"status"_s, u"list"_s};
  for (const QString& Kind : Kinds)
    for (const QString& Texts : {u"short"_s, u"long"_s, u"German"_s})
      for (const bool Dark : {false, true})
        for (const bool BigFont : {false, true})
          QTest::addRow("%s, %s, %s%s", qPrintable(Kind), qPrintable(Texts), Dark ? "dark" : "light",
                        BigFont ? ", 11 pt" : "")
              << Kind << Texts << Dark << BigFont;
}

void TDialogLookTest::eachDialog()
{
  QFETCH(QString, Kind);
  QFETCH(QString, Texts);
  QFETCH(bool, Dark);
  QFETCH(bool, BigFont);

  ApplyDarkStyle(Dark);
  if (BigFont) {
    QFont Font = FFont;
    Font.setPointSize(11);
    QApplication::setFont(Font);
  }
  const bool Long = Texts == u"long";
  if (Texts == u"German")
    UseLanguage(u"de"_s, {QStringLiteral(KELDRA_LOCALE_DIR)});
  const QString Text = Long ? LongText()
                       : Texts == u"German"
                           ? u"Die Sicherung wurde mit Fehlern beendet.\r\nSoll sie wiederholt werden?"_s
                           : u"The backup ended with errors.\r\nRun it again?"_s;
  const QString Line = Long ? LongPath() : u"/home/user/Backup"_s;

  QStringList Found;
  bool Checked = false;
  const auto Check = [&](QWidget* Window) {
    Found = Faults(Window);
    Checked = true;
  };

  if (Kind == u"status") {
    TStatusWindow Window;
    Window.ShowStatus(CenterPos, u"Restoring files"_s, Text.section(u"\r\n"_s, 0, 0), true, -1);
    Window.SetStatus(Line);
    Window.SetInfo(Line);
    Window.SetProgress(0);
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
    Check(&Window);
  } else if (Kind == u"list") {
    QWidget Owner;
    Owner.resize(300, 200);
    Owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Owner));
    TListSelectDialog List(&Owner);
    List.SetSorted(false);
    for (int I = 0; I < (Long ? 80 : 5); ++I)
      List.AddItem((Long ? Line : u"Western (Windows-1252)"_s) + QString::number(I), I);
    List.ShowList(Owner.mapToGlobal(QPoint(10, 10)), 0);
    QVERIFY(QTest::qWaitForWindowExposed(&List));
    Check(&List);
  } else {
    CheckWhenOpen(Check);
    if (Kind == u"info")
      InfoDialog(Text);
    else if (Kind == u"error")
      ErrorDialog(u"Copy|"_s + Text);
    else if (Kind == u"confirm")
      ConfirmYesNoDialog(CenterPos, Text, mbYes, dmActiveForm);
    else if (Kind == u"retry")
      RetryDialog(Text);
    else if (Kind == u"hint")
      MessageDialog(Text, mdtCustom);
    else if (Kind == u"choice")
      RunSelectDialog(u"Restore"_s, Text, mtConfirmation, {},
                      {u"To the original folders"_s, u"To a new folder"_s, u"Compare first"_s, u"Skip"_s},
                      u"Apply to all files"_s, 0, 0, QString());
    else if (Kind == u"input") {
      QString Value = Line;
      EditString(CenterPos, QString(), Text, Value);
    } else if (Kind == u"memo") {
      QString Value = Text;
      EditMemoText(CenterPos, u"Notes"_s, Line, Value);
    } else if (Kind == u"password") {
      QString Pwd;
      std::int32_t EncMode = 2;
      AskPassword(CenterPos, u"Restore"_s, Text, true, true, Pwd, EncMode);
    } else if (Kind == u"new password") {
      QByteArray Pwd("secret");
      NewPassword(CenterPos, u"Password for the backup"_s, Pwd, true, true, 8);
    }
  }
  QVERIFY(Checked);
  QVERIFY2(Found.isEmpty(), qPrintable(Found.join(u'\n')));
}

void TDialogLookTest::qualityBarText_data()
{
  QTest::addColumn<QString>("Password");
  QTest::addColumn<bool>("Dark");
  for (const bool Dark : {false, true}) {
    const char* Style = Dark ? "dark" : "light";
    QTest::addRow("empty, %s", Style) << QString() << Dark;
    QTest::addRow("weak, %s", Style) << u"abcdefgh"_s << Dark;
    QTest::addRow("strong, %s", Style) << u"aB3$xY7%qZ9!"_s << Dark;
  }
}

void TDialogLookTest::qualityBarText()
{
  QFETCH(QString, Password);
  QFETCH(bool, Dark);

  ApplyDarkStyle(Dark);
  QStringList Found;
  CheckWhenOpen([&](QWidget* Dialog) {
    QTest::keyClicks(Dialog->findChild<QWidget*>(u"edtPwd"_s), Password);
    Found = WindowContrastFaults(Dialog);
  });
  QString Pwd;
  TNewPwdDialog().Execute(u"New"_s, Pwd, false, false, 8);
  QVERIFY2(Found.isEmpty(), qPrintable(Found.join(u'\n')));
}

QTEST_MAIN(TDialogLookTest)
#include "DialogLookTest.moc"
