/*
 * Drives the filter dialog through EditFileFilterCentered and TFilterDialog with Qt Test. It
 * checks how a TTextFilter's mode, expression flag and texts show when the dialog opens, and what
 * OK, Cancel and refused input leave in the filter. Each case prepares a filter and registers a
 * handler with WhenDialogOpens that acts on the dialog once it is shown. It then opens the dialog
 * and checks the filter afterwards. The filter keeps a mask text and an expression text side by
 * side, one for each value of Regular, so Prepare and Compare set and read both by switching that
 * flag. History goes through SetFilterDialogIni or LoadFromIni, and init clears the settings path
 * before each case.
 */
#include "common/IniFileUtils.h"
#include "dialogs/FilterDlg.h"
#include "tests/dialogs/DialogDriver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace {

// Looks a child up by object name and stops the whole run with qFatal when it is absent, so a
// renamed widget fails at once instead of handing a null pointer to the checks that follow.
template <typename T> T* Find(QDialog* Dialog, const QString& Name)
{
  T* Child = Dialog->findChild<T*>(Name);
  if (!Child)
    qFatal("no %s", qPrintable(Name));
  return Child;
}

QComboBox* FilterBox(QDialog* Dialog)
{
  return Find<QComboBox>(Dialog, u"cbFilter"_s);
}

// The "OR operation" (0) and "AND operation" (1) buttons.
QRadioButton* EvalButton(QDialog* Dialog, int Index)
{
  // The index follows the order in which findChildren returns the radio buttons inside the rgEval
  // group.
  return Find<QGroupBox>(Dialog, u"rgEval"_s)->findChildren<QRadioButton*>().at(Index);
}

// Replaces the whole text of the combo box's line edit by selecting it all and then typing Text
// key by key, so the dialog reacts as it would to a user typing.
void SetText(QDialog* Dialog, const QString& Text)
{
  QLineEdit* Edit = FilterBox(Dialog)->lineEdit();
  Edit->selectAll();
  QTest::keyClicks(Edit, Text);
}

// What a filter is expected to hold: its mode, its Regular flag, the text kept while Regular is
// false (Masks) and the one kept while it is true (Expression).
struct TState
{
  TFilterMode Mode;
  bool Regular;
  QString Masks;
  QString Expression;
};

// A file filter with both a mask list and a regular expression.
void Prepare(TTextFilter& Filter, const TState& State)
{
  // The expression is stored while Regular is true and the masks while it is false; the real flag
  // and the mode are set only after both texts are in.
  Filter.SetRegular(true);
  Filter.SetFilter(State.Expression);
  Filter.SetRegular(false);
  Filter.SetFilter(State.Masks);
  Filter.SetRegular(State.Regular);
  Filter.SetMode(State.Mode);
}

void Compare(TTextFilter& Filter, const TState& State)
{
  // Checks mode and flag, then reads each text by switching Regular, and puts the flag back at the
  // end so the filter leaves as it came in.
  QCOMPARE(Filter.Mode(), State.Mode);
  QCOMPARE(Filter.Regular(), State.Regular);
  const bool Regular = Filter.Regular();
  Filter.SetRegular(false);
  QCOMPARE(Filter.Filter(), State.Masks);
  Filter.SetRegular(true);
  QCOMPARE(Filter.Filter(), State.Expression);
  Filter.SetRegular(Regular);
}

bool Edit(TTextFilter& Filter, bool ShowRegular = true, bool ShowListBtn = true)
{
  // Opens the dialog with the title "Filter for filenames" and the group caption "Backup files"
  // that the handlers compare against; it returns true for OK and false for Cancel or reject.
  return EditFileFilterCentered(u"Filter for filenames"_s, u"Backup files"_s, ShowRegular, ShowListBtn,
                                Filter);
}

} // namespace

// Qt Test runs each private slot as a case; a slot ending in _data supplies the rows for the slot
// of the same name.
class TFilterDialogTest : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void init();
  void opensWithTheFiltersState_data();
  void opensWithTheFiltersState();
  void allKeepsTheTextAndDropsTheExpressionFlag();
  void regularExpressionSwapsTheMatchAllText();
  void andOperationAndTheExpressionEditor();
  void historyEntryChoosesTheOperation();
  void rejectedTextKeepsTheDialogAndTheFilter_data();
  void rejectedTextKeepsTheDialogAndTheFilter();
  void historyIsKeptInTheSettings();
};

void TFilterDialogTest::initTestCase()
{
  // Removes the variable so that IsNonInteractive reports false, which the next line confirms; the
  // handlers below expect each dialog to be shown.
  qunsetenv("KELDRA_NONINTERACTIVE");
  QVERIFY(!IsNonInteractive());
}

void TFilterDialogTest::init()
{
  // Resets the filter dialog's settings file and section before each case, so the temporary ini
  // set by historyIsKeptInTheSettings carries no history into later cases.
  SetFilterDialogIni(QString(), QString());
}

void TFilterDialogTest::opensWithTheFiltersState_data()
{
  // Mode and Regular set the filter, Text is the text for that flag, Checked names the mode button
  // expected on, Eval the operation button, and Shown the text the box shows.
  QTest::addColumn<int>("Mode");
  QTest::addColumn<bool>("Regular");
  QTest::addColumn<QString>("Text");
  QTest::addColumn<QString>("Checked");
  QTest::addColumn<int>("Eval");
  QTest::addColumn<QString>("Shown");
  // A leading "+" in the masks means AND, hence Eval 1; in the "all" row the mode is off, so the
  // box shows "*" although the filter still holds "*.log".
  QTest::newRow("masks, AND") << int(fmInclude) << false << u"+*.txt|*.doc"_s << u"IncMaskBtn"_s << 1
                              << u"+*.txt|*.doc"_s;
  QTest::newRow("expression") << int(fmExclude) << true << u"^tmp"_s << u"ExcMaskBtn"_s << 0 << u"^tmp"_s;
  QTest::newRow("all") << int(fmOff) << false << u"*.log"_s << u"NoMaskBtn"_s << 0 << u"*"_s;
}

void TFilterDialogTest::opensWithTheFiltersState()
{
  QFETCH(int, Mode);
  QFETCH(bool, Regular);
  QFETCH(QString, Text);
  QFETCH(QString, Checked);
  QFETCH(int, Eval);
  QFETCH(QString, Shown);

  TTextFilter Filter(true, true);
  // The text for the other flag gets a fixed value: with Regular the masks are "*.bak" and the
  // expression is Text, otherwise the masks are Text and the expression is ".", so Compare can
  // show that neither text changes.
  const TState State{TFilterMode(Mode), Regular, Regular ? u"*.bak"_s : Text, Regular ? Text : u"."_s};
  Prepare(Filter, State);
  WhenDialogOpens([&](QDialog* Dialog) {
    QCOMPARE(Dialog->windowTitle(), u"Filter for filenames"_s);
    QCOMPARE(Find<QGroupBox>(Dialog, u"gbFilter"_s)->title(), u"Backup files"_s);
    QVERIFY(Find<QRadioButton>(Dialog, Checked)->isChecked());
    QVERIFY(EvalButton(Dialog, Eval)->isChecked());
    // Only fmOff turns filtering off; then the box and RegExpCB are disabled and the focus is not
    // checked.
    const bool Filtering = Mode != fmOff;
    QCOMPARE(FilterBox(Dialog)->isEnabled(), Filtering);
    QCOMPARE(FilterBox(Dialog)->currentText(), Shown);
    auto* RegExpCB = Find<QCheckBox>(Dialog, u"RegExpCB"_s);
    QCOMPARE(RegExpCB->isChecked(), Regular);
    QCOMPARE(RegExpCB->isEnabled(), Filtering);
    // While the text is an expression, the operation group is hidden and the mask list button
    // disabled.
    QCOMPARE(Find<QGroupBox>(Dialog, u"rgEval"_s)->isVisible(), !Regular);
    QCOMPARE(Find<QPushButton>(Dialog, u"btnEditMask"_s)->isEnabled(), !Regular);
    if (Filtering)
      QCOMPARE(QApplication::focusWidget(), FilterBox(Dialog));
    // Changes that Cancel throws away.
    Find<QRadioButton>(Dialog, Filtering ? u"NoMaskBtn"_s : u"IncMaskBtn"_s)->click();
    SetText(Dialog, u"*.pdf"_s);
    Find<QPushButton>(Dialog, u"CancelBtn"_s)->click();
  });
  // Cancel makes Edit return false, and Compare then finds mode, flag and both texts exactly as
  // Prepare set them.
  QVERIFY(!Edit(Filter));
  Compare(Filter, State);
}

void TFilterDialogTest::allKeepsTheTextAndDropsTheExpressionFlag()
{
  TTextFilter Filter(true, true);
  // Includes by the expression "a+", with the masks "*.log" kept aside.
  Prepare(Filter, {fmInclude, true, u"*.log"_s, u"a+"_s});
  WhenDialogOpens([](QDialog* Dialog) {
    // Choosing "all" shows "*" in a disabled box, and unchecks and disables the expression box and
    // the mask label.
    Find<QRadioButton>(Dialog, u"NoMaskBtn"_s)->click();
    QVERIFY(!FilterBox(Dialog)->isEnabled());
    QCOMPARE(FilterBox(Dialog)->currentText(), u"*"_s);
    auto* RegExpCB = Find<QCheckBox>(Dialog, u"RegExpCB"_s);
    QVERIFY(!RegExpCB->isEnabled());
    QVERIFY(!RegExpCB->isChecked());
    QVERIFY(!Find<QLabel>(Dialog, u"lbMask"_s)->isEnabled());
    Find<QPushButton>(Dialog, u"OKBtn"_s)->click();
  });
  QVERIFY(Edit(Filter));
  // OK stores mode off and drops the Regular flag, yet both texts survive: the masks "*.log" and
  // the expression "a+".
  Compare(Filter, {fmOff, false, u"*.log"_s, u"a+"_s});
}

void TFilterDialogTest::regularExpressionSwapsTheMatchAllText()
{
  TTextFilter Filter(true, true);
  // No text is set, so the box opens on the match-all mask "*".
  Filter.SetMode(fmInclude);
  WhenDialogOpens([](QDialog* Dialog) {
    auto* RegExpCB = Find<QCheckBox>(Dialog, u"RegExpCB"_s);
    auto* Eval = Find<QGroupBox>(Dialog, u"rgEval"_s);
    auto* EditMask = Find<QPushButton>(Dialog, u"btnEditMask"_s);
    const QSize Before = Dialog->size();
    QCOMPARE(FilterBox(Dialog)->currentText(), u"*"_s);
    // Switching to an expression replaces "*" by the expression match-all "." and hides the
    // operation group without resizing the dialog; switching back brings "*" and the group back.
    RegExpCB->click();
    QCOMPARE(FilterBox(Dialog)->currentText(), u"."_s);
    QVERIFY(!Eval->isVisible());
    QVERIFY(!EditMask->isEnabled());
    QCOMPARE(Dialog->size(), Before);
    RegExpCB->click();
    QCOMPARE(FilterBox(Dialog)->currentText(), u"*"_s);
    QVERIFY(Eval->isVisible());
    QVERIFY(EditMask->isEnabled());
    // The third click leaves the box in expression mode for the typed "^a.*z$".
    RegExpCB->click();
    SetText(Dialog, u"^a.*z$"_s);
    Find<QPushButton>(Dialog, u"OKBtn"_s)->click();
  });
  QVERIFY(Edit(Filter));
  QVERIFY(Filter.Regular());
  // The filter now matches by that expression: "abcz" starts with a and ends with z, while "abc"
  // does not end with z.
  QVERIFY(Filter.MatchesFilter(u"abcz"_s));
  QVERIFY(!Filter.MatchesFilter(u"abc"_s));

  // Offered no regular expressions, the dialog makes masks of the text.
  WhenDialogOpens([](QDialog* Dialog) {
    QVERIFY(!Find<QCheckBox>(Dialog, u"RegExpCB"_s)->isVisible());
    QVERIFY(!Find<QPushButton>(Dialog, u"btnEditMask"_s)->isVisible());
    SetText(Dialog, u"*.txt"_s);
    Find<QPushButton>(Dialog, u"OKBtn"_s)->click();
  });
  // With ShowRegular and ShowListBtn false the expression box and list button are hidden, and OK
  // stores the typed text as masks with Regular false, although the filter was in expression mode
  // before.
  QVERIFY(Edit(Filter, false, false));
  QVERIFY(!Filter.Regular());
  QCOMPARE(Filter.Filter(), u"*.txt"_s);
}

void TFilterDialogTest::andOperationAndTheExpressionEditor()
{
  TTextFilter Filter(true, true);
  // In mask mode the filter gives "A|b" back as "A.*|b.*", as the next check records.
  Filter.SetFilter(u"A|b"_s);
  Filter.SetMode(fmInclude);
  QCOMPARE(Filter.Filter(), u"A.*|b.*"_s);
  WhenDialogOpens([](QDialog* Dialog) {
    // Choosing AND puts "+" in front of the text and choosing OR takes it off again; the third
    // click leaves AND on before the editor opens.
    EvalButton(Dialog, 1)->click();
    QCOMPARE(FilterBox(Dialog)->currentText(), u"+A.*|b.*"_s);
    EvalButton(Dialog, 0)->click();
    QCOMPARE(FilterBox(Dialog)->currentText(), u"A.*|b.*"_s);
    EvalButton(Dialog, 1)->click();

    // The editor lists the masks without the "+" and gives them back in
    // lower case, joined, with the "+".
    WhenDialogOpens([](QDialog* Editor) {
      QCOMPARE(Editor->windowTitle(), u"Filter expressions:"_s);
      QCOMPARE(Editor->findChild<TDialogText*>(u"lbDesc"_s)->Text(), u"Filter for filenames:"_s);
      auto* List = Editor->findChild<QListWidget*>(u"lbxStringList"_s);
      QCOMPARE(List->count(), 2);
      QCOMPARE(List->item(0)->text(), u"A.*"_s);
      QCOMPARE(List->item(1)->text(), u"b.*"_s);
      Editor->findChild<QPushButton*>(u"OKBtn"_s)->click();
    });
    // The editor's handler is registered before this click, because the click opens the editor
    // while this handler is still running.
    Find<QPushButton>(Dialog, u"btnEditMask"_s)->click();
    QCOMPARE(FilterBox(Dialog)->currentText(), u"+a.*|b.*"_s);
    Find<QPushButton>(Dialog, u"OKBtn"_s)->click();
  });
  QVERIFY(Edit(Filter));
  // With AND every mask must match: "a.txt" matches "a.*" but not "b.*", so the filter rejects it.
  QCOMPARE(Filter.Filter(), u"+a.*|b.*"_s);
  QVERIFY(!Filter.MatchesFilter(u"a.txt"_s));
}

void TFilterDialogTest::historyEntryChoosesTheOperation()
{
  QTemporaryDir Temp;
  const QString Ini = Temp.filePath(u"prog.ini"_s);
  QFile File(Ini);
  QVERIFY(File.open(QIODevice::WriteOnly));
  // Two history entries, the first starting with "+" and so standing for AND.
  File.write("[FileFilter]\r\nHistory0=+*.txt|*.doc\r\nHistory1=*.log\r\n");
  File.close();

  TFilterDialog Dialog;
  Dialog.LoadFromIni(Ini, u"FileFilter"_s);
  TTextFilter Filter(true, true);
  Filter.SetFilter(u"*.log"_s);
  Filter.SetMode(fmInclude);
  WhenDialogOpens([](QDialog* Shown) {
    QComboBox* Box = FilterBox(Shown);
    // The filter's own "*.log" is also History1; the box lists it once, at the top, and so has two
    // entries.
    QCOMPARE(Box->count(), 2);
    QCOMPARE(Box->itemText(0), u"*.log"_s);
    QVERIFY(EvalButton(Shown, 0)->isChecked());
    Box->setFocus();
    // Moving to the "+" entry checks AND and moving back checks OR: the operation follows the
    // history entry chosen.
    QTest::keyClick(Box, Qt::Key_Down);
    QCOMPARE(Box->currentText(), u"+*.txt|*.doc"_s);
    QVERIFY(EvalButton(Shown, 1)->isChecked());
    QTest::keyClick(Box, Qt::Key_Up);
    QVERIFY(EvalButton(Shown, 0)->isChecked());
    Shown->reject();
  });
  QVERIFY(!Dialog.Execute(CenterPos, u"Filter"_s, u"Files"_s, true, true, Filter));
}

void TFilterDialogTest::rejectedTextKeepsTheDialogAndTheFilter_data()
{
  QTest::addColumn<bool>("Regular");
  QTest::addColumn<QString>("Text");
  QTest::addColumn<QString>("Examples");
  // Each row holds text the dialog must refuse for its flag, and the examples that the error
  // message must end with for that kind of text.
  QTest::newRow("regular expression") << true << u"("_s << u"Should resemble \\D or A+[bc]."_s;
  QTest::newRow("masks") << false << u"*.txt|["_s << u"Should resemble * or [ab]*"_s;
}

void TFilterDialogTest::rejectedTextKeepsTheDialogAndTheFilter()
{
  QFETCH(bool, Regular);
  QFETCH(QString, Text);
  QFETCH(QString, Examples);

  TTextFilter Filter(true, true);
  // The filter starts with the opposite flag to the row, so the handler has to switch RegExpCB
  // before typing.
  const TState State{fmExclude, !Regular, u"*.tmp"_s, u"^old$"_s};
  Prepare(Filter, State);
  bool Shown = false;
  WhenDialogOpens([&](QDialog* Dialog) {
    Find<QRadioButton>(Dialog, u"IncMaskBtn"_s)->click();
    auto* RegExpCB = Find<QCheckBox>(Dialog, u"RegExpCB"_s);
    // A click toggles the box, so it is clicked only when its state differs from the row.
    if (RegExpCB->isChecked() != Regular)
      RegExpCB->click();
    SetText(Dialog, Text);
    // Registered before OK is clicked, because the message box opens while the filter dialog is
    // still shown.
    WhenDialogOpens([&](QDialog* Box) {
      const QString Message = MessageBoxText(Box);
      QVERIFY2(Message.startsWith(u"Invalid filter mask!"_s), qPrintable(Message));
      QVERIFY2(Message.endsWith(Examples), qPrintable(Message));
      Shown = true;
      // Closes the message with mrCancel; the filter dialog must then still be open and still hold
      // the refused text.
      Box->done(mrCancel);
    });
    Find<QPushButton>(Dialog, u"OKBtn"_s)->click();
    QVERIFY(Shown);
    QVERIFY(Dialog->isVisible());
    QCOMPARE(FilterBox(Dialog)->currentText(), Text);
    Find<QPushButton>(Dialog, u"CancelBtn"_s)->click();
  });
  // Cancelling afterwards leaves the filter as Prepare set it, and Shown proves that the message
  // appeared.
  QVERIFY(!Edit(Filter));
  QVERIFY(Shown);
  Compare(Filter, State);
}

void TFilterDialogTest::historyIsKeptInTheSettings()
{
  QTemporaryDir Temp;
  const QString Ini = Temp.filePath(u"prog.ini"_s);
  // Points the filter history at a fresh ini file, section FileFilter, for this case only.
  SetFilterDialogIni(Ini, u"FileFilter"_s);
  TTextFilter Filter(true, true);
  Filter.SetFilter(u"*.log"_s);
  Filter.SetMode(fmInclude);
  WhenDialogOpens([](QDialog* Dialog) {
    SetText(Dialog, u"report"_s);
    Find<QPushButton>(Dialog, u"OKBtn"_s)->click();
  });
  QVERIFY(Edit(Filter));
  // The typed "report" comes back as the mask "report.*".
  QCOMPARE(Filter.Filter(), u"report.*"_s);
  {
    const TMemIniFile Saved(Ini);
    // OK writes the new text as History0 and the filter's previous text, "*.log", as History1.
    QCOMPARE(Saved.ReadString(u"FileFilter"_s, u"History0"_s, {}), u"report.*"_s);
    QCOMPARE(Saved.ReadString(u"FileFilter"_s, u"History1"_s, {}), u"*.log"_s);
  }

  // The next dialog reads it back; a cancelled one leaves it as it was.
  WhenDialogOpens([](QDialog* Dialog) {
    QComboBox* Box = FilterBox(Dialog);
    QCOMPARE(Box->count(), 2);
    QCOMPARE(Box->itemText(1), u"*.log"_s);
    SetText(Dialog, u"*.pdf"_s);
    // Rejecting after typing a new text leaves the file as it was: History0 is still "report.*"
    // and no third entry appears.
    Dialog->reject();
  });
  QVERIFY(!Edit(Filter));
  const TMemIniFile Saved(Ini);
  QCOMPARE(Saved.ReadString(u"FileFilter"_s, u"History0"_s, {}), u"report.*"_s);
  QCOMPARE(Saved.ReadString(u"FileFilter"_s, u"History2"_s, {}), QString());
}

QTEST_MAIN(TFilterDialogTest)
#include "FilterDialogTest.moc"
