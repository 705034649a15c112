/*
 * Drives the select, string, memo and pop-up list dialogs through Qt Test the way a user would.
 * WhenDialogOpens is always armed before the blocking RunSelectDialog, EditString or EditMemoText
 * call, and its callback then works the dialog. Perform turns a space-separated action script into
 * clicks and keys on that dialog. Each test then compares the returned value and, for the edits,
 * the in/out string. initTestCase clears KELDRA_NONINTERACTIVE so the dialogs really show, and
 * unattended sets it to check the answers given without any dialog.
 */
#include "dialogs/InputString.h"
#include "dialogs/ListSelectDlg.h"
#include "dialogs/MemoDlg.h"
#include "dialogs/SelectDlg.h"
#include "dialogs/TKeldraDialog.h"
#include "dialogs/WinUtils.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QTimer>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// Runs Act on the next modal dialog once it is shown, from inside its event
// loop; a dialog still open 5 s later is closed so that a fault fails the
// test instead of hanging it.
void WhenDialogOpens(std::function<void(TKeldraDialog*)> Act)
{
  // A zero-delay timer is only serviced once an event loop runs, so it must be armed before the
  // dialog function is called; the function's own modal loop then fires it.
  QTimer::singleShot(0, [Act = std::move(Act)] {
    // The QPointer turns null if the dialog is destroyed, so neither the guard timer nor Act
    // touches a deleted widget.
    QPointer<TKeldraDialog> Dialog = qobject_cast<TKeldraDialog*>(QApplication::activeModalWidget());
    if (!Dialog) {
      QFAIL("no dialog opened");
      return;
    }
    // With Dialog as context the guard is dropped when the dialog goes away; no selectResults row
    // expects -99, so a dialog that hangs fails the comparison instead of blocking the run.
    QTimer::singleShot(5000, Dialog, [Dialog] {
      if (Dialog)
        Dialog->done(-99);
    });
    // Clicks are only reliable once the window is exposed and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(Dialog));
    Act(Dialog);
  });
}

// Performs the actions of Actions one after the other while the dialog is
// open: "tick" clicks the option box, "click:NAME" the button NAME, "close"
// the close box, "type:TEXT" types TEXT; "Enter" and "Esc" are keys.
void Perform(QWidget* Dialog, const QString& Actions)
{
  // SkipEmptyParts stops a doubled space from becoming an empty action, which would otherwise hit
  // the unknown-action failure.
  for (const QString& Action : Actions.split(u' ', Qt::SkipEmptyParts)) {
    // A script may close the dialog midway, for example "tick click:btChoice1"; any action after
    // that would go to a hidden widget.
    if (!Dialog->isVisible())
      return;
    // Keys go where a real keystroke would land, the focused child, and fall back to the dialog
    // when nothing has focus.
    QWidget* Focused = Dialog->focusWidget() ? Dialog->focusWidget() : Dialog;
    if (Action == u"tick") {
      // On the box itself: the row right of the caption is no target.
      auto* Option = Dialog->findChild<QCheckBox*>(u"cbOption"_s);
      const bool Before = Option->isChecked();
      QTest::mouseClick(Option, Qt::LeftButton, {}, QPoint(8, Option->height() / 2));
      // The click must flip the box, so a tick that missed shows up here and not as a wrong result
      // later.
      QVERIFY(Option->isChecked() != Before);
    } else if (Action.startsWith(u"click:"))
      QTest::mouseClick(Dialog->findChild<QPushButton*>(Action.mid(6)), Qt::LeftButton);
    else if (Action == u"close")
      Dialog->close();
    else if (Action.startsWith(u"type:"))
      QTest::keyClicks(Focused, Action.mid(5));
    else if (Action == u"Enter")
      QTest::keyClick(Focused, Qt::Key_Return);
    else if (Action == u"Esc")
      QTest::keyClick(Focused, Qt::Key_Escape);
    else
      QFAIL(qPrintable(u"unknown action "_s + Action));
  }
}

// Gives the bold text style that selectShowsTitleAndButtons passes in and then checks on the
// caption.
TFontStyles Bold()
{
  TFontStyles Styles;
  Styles.Include(fsBold);
  return Styles;
}

} // namespace

// QTest runs the private slots in declaration order after initTestCase; unattended sets the
// non-interactive variable, so it stays last and clears it again.
class TChoiceDialogsTest : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void selectResults_data();
  void selectResults();
  void selectShowsTitleAndButtons();
  void listSelection();
  void listHidesWithoutReporting_data();
  void listHidesWithoutReporting();
  void editKeys_data();
  void editKeys();
  void editTitlesAndWidths();
  void unattended();
};

void TChoiceDialogsTest::initTestCase()
{
  // These tests answer the dialogs themselves.
  qunsetenv("KELDRA_NONINTERACTIVE");
  // If the flag were still set, each dialog function would answer without showing anything and
  // WhenDialogOpens would fail with "no dialog opened".
  QVERIFY(!IsNonInteractive());
}

// A result is the chosen button's index plus 256 when the option is ticked, or -1 for cancel.
// PreSelection uses the same coding to set the focused button and the tick: 258 focuses index 2
// with the option ticked, and a negative value focuses Cancel.
void TChoiceDialogsTest::selectResults_data()
{
  QTest::addColumn<QStringList>("Captions");
  QTest::addColumn<int>("PreSelection");
  QTest::addColumn<QString>("Actions");
  QTest::addColumn<int>("Expected");

  const QStringList Two{u"Copy"_s, u"Move"_s};
  const QStringList Four{u"One"_s, u"Two"_s, u"Three"_s, u"Four"_s};
  // Tick, then the button at index 1: 1 + 256 = 257.
  QTest::newRow("second button, option ticked") << Two << 0 << u"tick click:btChoice1"_s << 257;
  QTest::newRow("second button") << Two << 0 << u"click:btChoice1"_s << 1;
  // Cancel answers -1 whatever the option box holds.
  QTest::newRow("cancel, option ticked") << Two << 0 << u"tick click:btCancel"_s << -1;
  QTest::newRow("Escape") << Two << 1 << u"Esc"_s << -1;
  // The close box counts as cancel even with the option preselected.
  QTest::newRow("close box, option preselected") << Two << 256 << u"close"_s << -1;
  QTest::newRow("258: third button focused, option ticked") << Four << 258 << u"Enter"_s << 258;
  QTest::newRow("256: first button focused, option ticked") << Four << 256 << u"Enter"_s << 256;
  QTest::newRow("negative: Cancel focused") << Four << -1 << u"Enter"_s << -1;
  // Without captions the one button shown answers 0, and 256 is added when the option is
  // preselected.
  QTest::newRow("no captions: the only button") << QStringList() << 0 << u"Enter"_s << 0;
  QTest::newRow("no captions, option preselected") << QStringList() << 256 << u"Enter"_s << 256;
}

void TChoiceDialogsTest::selectResults()
{
  QFETCH(QStringList, Captions);
  QFETCH(int, PreSelection);
  QFETCH(QString, Actions);
  QFETCH(int, Expected);

  bool Acted = false;
  // Acted proves the callback ran; a -1 row could otherwise pass with no dialog ever shown.
  WhenDialogOpens([&](TKeldraDialog* Dialog) {
    Acted = true;
    Perform(Dialog, Actions);
    // Every script here ends the dialog, so a dialog still visible means an action went astray.
    QVERIFY(!Dialog->isVisible());
  });
  const int Result = RunSelectDialog(u"Files"_s, u"What now?"_s, mtConfirmation, {}, Captions,
                                     u"Apply to all files"_s, 0, PreSelection, u""_s);
  // Checked after the call returns, because the callback runs inside RunSelectDialog.
  QVERIFY(Acted);
  QCOMPARE(Result, Expected);
}

// Three dialog types are checked for title, caption, icon, option box, cancel caption, layout and
// focus; each case closes its dialog with mrCancel and ignores the result.
void TChoiceDialogsTest::selectShowsTitleAndButtons()
{
  struct TCase
  {
    const char* Name;
    TMsgDlgType DlgType;
    QString Title, Option, DefaultButton;
    QString ShownTitle, CancelCaption;
    bool Icon;
  } const Cases[] = {
      {"default title and cancel caption", mtConfirmation, u""_s, u"Remember"_s, u""_s, u"Confirm"_s,
       u"Cancel"_s, true},
      {"own title and cancel caption, no option", mtWarning, u"Delete"_s, u""_s, u"Keep"_s, u"Delete"_s,
       u"Keep"_s, true},
      {"custom: no icon, no title", mtCustom, u""_s, u""_s, u""_s, u""_s, u"Cancel"_s, false},
  };
  // The CR LF pair must reach the caption as a single LF, while the markup-like text stays
  // literal.
  const QString Text = u"Delete \"<b>Report</b>\"?\r\nIt has 3 files."_s;
  for (const TCase& Case : Cases) {
    // Capturing Case by reference holds because the callback runs during RunSelectDialog in this
    // same iteration.
    WhenDialogOpens([&](TKeldraDialog* Dialog) {
      QCOMPARE(Dialog->windowTitle(), Case.ShownTitle);
      auto* Caption = Dialog->findChild<TDialogText*>(u"stCaption"_s);
      QCOMPARE(Caption->Text(), u"Delete \"<b>Report</b>\"?\nIt has 3 files."_s);
      QVERIFY(Caption->font().bold());
      QCOMPARE(Dialog->findChild<QLabel*>(u"imgIcon"_s)->isVisible(), Case.Icon);
      QCOMPARE(Dialog->findChild<QCheckBox*>(u"cbOption"_s)->isVisible(), !Case.Option.isEmpty());
      auto* Cancel = Dialog->findChild<QPushButton*>(u"btCancel"_s);
      QCOMPARE(Cancel->text(), Case.CancelCaption);
      // Every control lies inside the dialog, below the text.
      for (QWidget* Child : Dialog->findChildren<QWidget*>())
        if (Child->isVisible() && Child->parentWidget() == Dialog)
          QVERIFY2(Dialog->rect().contains(Child->geometry()), qPrintable(Child->objectName()));
      // Buttons start at or below the caption's bottom edge, so long text never overlaps them.
      QVERIFY(Cancel->y() >= Caption->geometry().bottom());
      // PreSelection -1 is passed below, which puts the focus on Cancel.
      QVERIFY(Cancel->hasFocus());
      Dialog->done(mrCancel);
    });
    RunSelectDialog(Case.Title, Text, Case.DlgType, Bold(), {u"Definitely"_s, u"To recycle bin"_s},
                    Case.Option, 0, -1, Case.DefaultButton);
  }
}

// Pop-up list: Choose shows it at the owner's top left corner, clicks the centre of a row and
// checks that choosing hides it; Reported collects the numbers the list hands to OnSelect, which
// need not be row indexes.
void TChoiceDialogsTest::listSelection()
{
  QWidget Owner;
  Owner.resize(400, 300);
  // The owner is shown and exposed first because ShowList places the list at a global point taken
  // from it.
  Owner.show();
  QVERIFY(QTest::qWaitForWindowExposed(&Owner));

  TListSelectDialog List(&Owner);
  QList<int> Reported;
  List.SetOnSelect([&Reported](int AIndex) { Reported << AIndex; });
  auto* Box = List.findChild<QListWidget*>(u"lbSelect"_s);
  const auto Choose = [&](int Row) {
    List.ShowList(Owner.mapToGlobal(QPoint(10, 10)), 0);
    QVERIFY(QTest::qWaitForWindowExposed(&List));
    QTest::mouseClick(Box->viewport(), Qt::LeftButton, {}, Box->visualItemRect(Box->item(Row)).center());
    QVERIFY(!List.isVisible());
  };

  // Unsorted: Add numbers an entry with its position, AddList with 0.
  List.SetSorted(false);
  for (const QString& Text : {u"e"_s, u"d"_s, u"c"_s, u"b"_s, u"a"_s})
    List.Add(Text);
  List.AddList({u"x"_s}, u"> "_s);
  Choose(4);
  Choose(5);
  QCOMPARE(Reported, QList<int>({4, 0}));
  // AddList puts its prefix before each text it adds.
  QCOMPARE(List.GetItem(5), u"> x"_s);
  // Asking past the last entry gives an empty string.
  QCOMPARE(List.GetItem(6), u""_s);
  // Six entries and no height limit: all of them show, without a scroll bar.
  List.ShowList(Owner.mapToGlobal(QPoint(10, 10)), 0);
  QVERIFY(QTest::qWaitForWindowExposed(&List));
  // The last row's bottom lies inside the viewport, so every row is in view.
  QVERIFY(Box->visualItemRect(Box->item(5)).bottom() < Box->viewport()->height());
  QVERIFY(!Box->verticalScrollBar()->isVisible());
  List.hide();

  // Sorted (without regard to case): Add numbers with the sorted position.
  Reported.clear();
  // Clear empties the list before the sort mode changes, so the sorted entries are numbered from
  // scratch.
  List.Clear();
  List.SetSorted(true);
  for (const QString& Text : {u"b"_s, u"C"_s, u"a"_s})
    List.Add(Text);
  QCOMPARE(QStringList({List.GetItem(0), List.GetItem(1), List.GetItem(2)}),
           QStringList({u"a"_s, u"b"_s, u"C"_s}));
  Choose(2);
  Choose(0);
  // "C" was numbered 1 when it went in after "b", and it keeps that number after "a" moves it to
  // row 2.
  QCOMPARE(Reported, QList<int>({1, 0}));

  // Assign keeps the numbers and selects; Enter chooses the selected entry.
  Reported.clear();
  List.SetSorted(false);
  // The second argument selects row 2, so Enter reports that entry's number, 1252, and not its
  // row.
  List.Assign({{u"Automatic"_s, 0}, {u"Unicode (UTF-8)"_s, 65001}, {u"Western (1252)"_s, 1252}}, 2);
  List.ShowList(Owner.mapToGlobal(QPoint(10, 10)), 30);
  QVERIFY(QTest::qWaitForWindowExposed(&List));
  // A height of 30 is used as given, while 0 earlier put no limit on it.
  QCOMPARE(List.height(), 30);
  QTest::keyClick(Box, Qt::Key_Return);
  QVERIFY(!List.isVisible());
  QCOMPARE(Reported, QList<int>({1252}));

  // An empty list shows nothing.
  List.Clear();
  List.ShowList(Owner.mapToGlobal(QPoint(10, 10)), 0);
  // With no entries ShowList leaves the list hidden.
  QVERIFY(!List.isVisible());
}

// Both ways of dismissing the list without choosing must hide it silently.
void TChoiceDialogsTest::listHidesWithoutReporting_data()
{
  QTest::addColumn<QString>("Action");
  QTest::newRow("click outside") << u"outside"_s;
  QTest::newRow("Escape") << u"Esc"_s;
}

void TChoiceDialogsTest::listHidesWithoutReporting()
{
  QFETCH(QString, Action);

  QWidget Owner;
  Owner.resize(400, 300);
  Owner.show();
  QVERIFY(QTest::qWaitForWindowExposed(&Owner));
  TListSelectDialog List(&Owner);
  bool Reported = false;
  List.SetOnSelect([&Reported](int) { Reported = true; });
  List.AddList({u"one"_s, u"two"_s}, u""_s);
  List.ShowList(Owner.mapToGlobal(QPoint(10, 10)), 0);
  QVERIFY(QTest::qWaitForWindowExposed(&List));
  if (Action == u"outside")
    // Through the window system, as a real click arrives: a click sent to the
    // widget directly would pass the pop-up by.
    QTest::mouseClick(Owner.windowHandle(), Qt::LeftButton, {}, QPoint(390, 290));
  else
    QTest::keyClick(List.findChild<QListWidget*>(u"lbSelect"_s), Qt::Key_Escape);
  // Hiding after an outside click may need further event processing, so the check retries.
  QTRY_VERIFY(!List.isVisible());
  QVERIFY(!Reported);
}

// Expected is what the edit function returns and Text is the string afterwards; every cancelled
// row leaves the starting text untouched.
void TChoiceDialogsTest::editKeys_data()
{
  QTest::addColumn<QString>("Editor");
  QTest::addColumn<QString>("Actions");
  QTest::addColumn<bool>("Expected");
  QTest::addColumn<QString>("Text");

  // The text starts selected, so typing replaces it.
  QTest::newRow("string: Enter confirms") << u"string"_s << u"type:d Enter"_s << true << u"d"_s;
  QTest::newRow("string: Escape cancels") << u"string"_s << u"type:d Esc"_s << false << u"abc"_s;
  QTest::newRow("string: Cancel") << u"string"_s << u"type:d click:CancelBtn"_s << false << u"abc"_s;
  // In the memo Enter breaks the line; the caret starts at the end.
  QTest::newRow("memo: Enter breaks the line, OK confirms")
      << u"memo"_s << u"type:x Enter type:y click:OKBtn"_s << true << u"abc\r\ndefx\r\ny"_s;
  // Escape is taken by the dialog even in the memo, so the typed "x" is thrown away.
  QTest::newRow("memo: Escape cancels") << u"memo"_s << u"type:x Esc"_s << false << u"abc\r\ndef"_s;
  // Enter only breaks the line in the memo, so the callback has to close the dialog, which returns
  // false.
  QTest::newRow("memo: Enter alone keeps it open")
      << u"memo"_s << u"Enter"_s << false << u"abc\r\ndef"_s; // then closed by the test
}

void TChoiceDialogsTest::editKeys()
{
  QFETCH(QString, Editor);
  QFETCH(QString, Actions);
  QFETCH(bool, Expected);
  QFETCH(QString, Text);

  bool Acted = false;
  WhenDialogOpens([&](TKeldraDialog* Dialog) {
    Acted = true;
    Perform(Dialog, Actions);
    // Only the "Enter"-only row may leave the dialog open; any other script that fails to close it
    // fails here.
    if (Dialog->isVisible()) {
      QVERIFY(Actions == u"Enter");
      Dialog->done(mrCancel);
    }
  });
  const bool Memo = Editor == u"memo";
  // Edited is both the starting text and where the dialog writes the result.
  QString Edited = Memo ? u"abc\r\ndef"_s : u"abc"_s;
  const bool Result = Memo ? EditMemoText(CenterPos, u"Notes"_s, u"Your notes:"_s, Edited)
                           : EditString(CenterPos, u"Name"_s, u"The name:"_s, Edited);
  QVERIFY(Acted);
  QCOMPARE(Result, Expected);
  QCOMPARE(Edited, Text);
}

// Expected widths need the dialog's own fonts, so they are worked out inside the callback; the
// later check that Expected is above 0 proves the callback ran.
void TChoiceDialogsTest::editTitlesAndWidths()
{
  const QRect Area = QGuiApplication::primaryScreen()->availableGeometry();
  // Two hundred W characters make the text wider than either minimum width.
  const QString Long = QString(200, u'W');
  struct TCase
  {
    const char* Name;
    bool Memo;
    QString Title, Text;
    QString ShownTitle;
  } const Cases[] = {
      {"string, no title: the designed caption", false, u""_s, u"short"_s, u"Edit text"_s},
      {"string, long text: as wide as the text", false, u"Rename"_s, Long, u"Rename"_s},
      {"memo, no title: no caption", true, u""_s, u"short"_s, u""_s},
      {"memo, long line: wider, within half the work area", true, u"Notes"_s, u"x\r\n"_s + Long, u"Notes"_s},
  };
  for (const TCase& Case : Cases) {
    int Expected = 0;
    WhenDialogOpens([&](TKeldraDialog* Dialog) {
      QCOMPARE(Dialog->windowTitle(), Case.ShownTitle);
      if (Case.Memo) {
        const QFont Font = Dialog->findChild<QPlainTextEdit*>(u"Memo"_s)->font();
        // The CR LF split measures each line, so the long second line sets the width and the short
        // "x" does not.
        Expected = MemoDialogWidth(301, StringsWidthOfFont(Case.Text.split(u"\r\n"_s), Font), Area.width());
      } else {
        // As wide as the text, within the width a dialog may take.
        const QFont Font = Dialog->findChild<QLineEdit*>(u"TextFeld"_s)->font();
        // Example: a text 500 pixels wide gives 520, unless the dialog's size limit is smaller;
        // nothing drops below 311.
        Expected =
            std::max(311, std::min(TextWidthOfFont(Case.Text, Font) + 20, DialogSizeLimit(Dialog).width()));
      }
      QCOMPARE(Dialog->width(), Expected);
      // The frame must lie in the work area, unless the dialog is wider than the work area itself.
      QVERIFY(Area.contains(Dialog->frameGeometry()) || Dialog->width() > Area.width());
      Dialog->done(mrCancel);
    });
    QString Text = Case.Text;
    if (Case.Memo)
      EditMemoText(CenterPos, Case.Title, u"Text:"_s, Text);
    else
      EditString(CenterPos, Case.Title, u"Text:"_s, Text);
    QVERIFY2(Expected > 0, Case.Name);
  }
}

// With the variable set nothing shows: the edits return false and leave the text alone, and a
// dialog with captions answers -1.
void TChoiceDialogsTest::unattended()
{
  qputenv("KELDRA_NONINTERACTIVE", "1");
  QString Text = u"unchanged"_s;
  QCOMPARE(EditString(CenterPos, u"Name"_s, u"The name:"_s, Text), false);
  QCOMPARE(EditMemoText(CenterPos, u"Notes"_s, u"Notes:"_s, Text), false);
  QCOMPARE(Text, u"unchanged"_s);
  QCOMPARE(RunSelectDialog(u""_s, u"Go?"_s, mtConfirmation, {}, {u"Yes"_s}, u"Always"_s, 0, 256, u""_s), -1);
  // Without captions the cancel button answers 0, with the preselected option.
  QCOMPARE(RunSelectDialog(u""_s, u"Done."_s, mtInformation, {}, {}, u"Always"_s, 0, 256, u""_s), 256);
  qunsetenv("KELDRA_NONINTERACTIVE");
  // No dialog was left open by the non-interactive calls.
  QVERIFY(!QApplication::activeModalWidget());
}

QTEST_MAIN(TChoiceDialogsTest)
#include "ChoiceDialogsTest.moc"
