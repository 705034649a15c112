/*
 * Exercises the check-box combo box and the check group box through Qt Test. Items are added as a
 * long name with an optional short form after '|'. The tests check that the summary is built from
 * short forms and the tooltip from long forms behind a prefix. They also cover the default item,
 * ticks by mouse, key, bit mask and index set, and how a group's tick enables its child controls.
 * Each test builds its own widget, and the popup test shows the box and waits for it because its
 * clicks go to the list's viewport.
 */
#include "dialogs/CheckBoxes.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QTest>

#include <string_view>

using namespace Qt::StringLiterals;

namespace {

// Each entry is a long name and a short form after '|'; the short forms appear in SummaryText,
// while the tooltip and GetLongString use the long names.
const QStringList Days{u"Monday|Mo"_s, u"Tuesday|Tu"_s, u"Wednesday|We"_s};

// The check box's middle of item Row of the open list.
void ClickItem(TCheckComboBox& Box, int Row)
{
  QAbstractItemView* List = Box.view();
  // The item's rectangle comes from the view itself, so the click lands wherever the style places
  // that row; the list must already be visible for the click to reach it.
  const QRect Item = List->visualRect(List->model()->index(Row, 0));
  QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, Item.center());
}

QList<bool> Ticks(const TCheckComboBox& Box)
{
  QList<bool> Result;
  // Reads IsChecked for every row in order, so one comparison covers the whole list.
  for (int I = 0; I < Box.count(); ++I)
    Result << Box.IsChecked(I);
  return Result;
}

} // namespace

class TCheckBoxesTest : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void summaryAndHint();
  void openListTicksAndStaysOpen();
  void defaultItem_data();
  void defaultItem();
  void ticksByCode();
  void groupBoxEnablesItsControls();
};

void TCheckBoxesTest::summaryAndHint()
{
  TCheckComboBox Box;
  for (const QString& Day : Days)
    Box.AddChecked(Day, Day != Days.last());
  Box.SetHintPrefix(u"Runs on: "_s);
  QCOMPARE(Box.SummaryText(), u"Mo,Tu"_s);
  QCOMPARE(Box.toolTip(), u"Runs on: Monday,Tuesday"_s);
  QCOMPARE(Box.CheckedCount(), 2);
  // Wednesday is unticked here, so the long name does not depend on the tick.
  QCOMPARE(Box.GetLongString(2), u"Wednesday"_s);

  // A fixed caption stands for whatever is ticked; the hint still lists it.
  Box.SetCaption(u"Days"_s);
  Box.CheckAll(true);
  QCOMPARE(Box.SummaryText(), u"Days"_s);
  QCOMPARE(Box.toolTip(), u"Runs on: Monday,Tuesday,Wednesday"_s);
  QCOMPARE(Box.CheckedCount(), 3);
}

void TCheckBoxesTest::openListTicksAndStaysOpen()
{
  TCheckComboBox Box;
  for (const QString& Day : Days)
    Box.AddChecked(Day, false);
  int Clicks = 0;
  // Counts each tick the user makes; the final count of 4 is three mouse clicks plus one Space.
  connect(&Box, &TCheckComboBox::CheckClicked, this, [&] { ++Clicks; });
  Box.show();
  QVERIFY(QTest::qWaitForWindowExposed(&Box));
  Box.showPopup();
  QAbstractItemView* List = Box.view();
  QTRY_VERIFY(List->isVisible());

  // Two clicks in a row must both tick without the popup closing in between.
  ClickItem(Box, 2);
  ClickItem(Box, 0);
  QVERIFY(List->isVisible());
  QCOMPARE(Ticks(Box), QList<bool>({true, false, true}));
  ClickItem(Box, 2);
  QCOMPARE(Ticks(Box), QList<bool>({true, false, false}));

  // Space toggles the highlighted item.
  List->setCurrentIndex(List->model()->index(1, 0));
  QTest::keyClick(List, Qt::Key_Space);
  QCOMPARE(Ticks(Box), QList<bool>({true, true, false}));
  QVERIFY(List->isVisible());
  QCOMPARE(Clicks, 4);

  // Closing the list keeps Monday and Tuesday ticked, shown by their short forms.
  Box.hidePopup();
  QCOMPARE(Box.SummaryText(), u"Mo,Tu"_s);
}

void TCheckBoxesTest::defaultItem_data()
{
  // Each row is a space-separated script of steps for defaultItem, plus the summary expected after
  // a final SummaryText call.
  QTest::addColumn<QString>("Steps");
  QTest::addColumn<QString>("Summary");

  QTest::newRow("nothing ticked: the default") << u""_s << u"Mo"_s;
  QTest::newRow("the user's tick stays alone") << u"tick:1"_s << u"Tu"_s;
  // The show ticks the old default, and moving the default to Wednesday does not untick Monday.
  QTest::newRow("a new default leaves the old one ticked") << u"show default:2"_s << u"Mo"_s;
  QTest::newRow("a new default over the user's tick") << u"tick:1 default:2"_s << u"Tu"_s;
  // SetSelected(0) clears Tuesday, and the emptied box falls back to the default Monday.
  QTest::newRow("Selected 0 brings the default") << u"tick:1 show selected:0"_s << u"Mo"_s;
  QTest::newRow("unticked in the open list, back on close") << u"show open untick:0 show closed"_s << u"Mo"_s;
  // With the list still open, an unticked default leaves the summary empty.
  QTest::newRow("unticked in the open list stays while open") << u"show open untick:0 show"_s << u""_s;
  QTest::newRow("another tick in the open list") << u"show open untick:0 show tick:2 closed"_s << u"We"_s;
}

void TCheckBoxesTest::defaultItem()
{
  QFETCH(QString, Steps);
  QFETCH(QString, Summary);

  TCheckComboBox Box;
  for (const QString& Day : Days)
    Box.AddChecked(Day, false);
  // Row 0 becomes the default before any step, so an empty script already summarises as Mo.
  Box.SetDefaultIndex(0);
  for (const QString& Step : Steps.split(u' ', Qt::SkipEmptyParts)) {
    // The text after the first colon is the step's number; for show, open and closed it is empty
    // and unused.
    const QString Argument = Step.section(u':', 1);
    if (Step == u"show")
      Box.SummaryText(); // what painting the closed box does
    else if (Step == u"open")
      Box.showPopup();
    else if (Step == u"closed")
      Box.hidePopup();
    else if (Step.startsWith(u"tick:"))
      Box.SetChecked(Argument.toInt(), true);
    else if (Step.startsWith(u"untick:"))
      Box.SetChecked(Argument.toInt(), false);
    else if (Step.startsWith(u"default:"))
      Box.SetDefaultIndex(Argument.toInt());
    else if (Step.startsWith(u"selected:"))
      Box.SetSelected(Argument.toUInt());
    else
      QFAIL(qPrintable(u"unknown step "_s + Step));
  }
  QCOMPARE(Box.SummaryText(), Summary);
}

void TCheckBoxesTest::ticksByCode()
{
  TCheckComboBox Box;
  // Items 1 to 31 take bits 0 to 30 of the mask, Last takes bit 31, and a 33rd item sits at index
  // 32, outside the 32 bits.
  for (int I = 1; I <= 31; ++I)
    Box.AddChecked(QString::number(I), false);
  Box.AddChecked(u"Last day of month|Last"_s, false);
  Box.AddChecked(u"Beyond the mask"_s, true);
  int Clicks = 0;
  connect(&Box, &TCheckComboBox::CheckClicked, this, [&] { ++Clicks; });

  // 0x80000003 sets bits 0, 1 and 31, that is items 1, 2 and Last; index 32 is outside the mask
  // and stays ticked.
  Box.SetSelected(0x80000003u);
  QCOMPARE(Box.SummaryText(), u"1,2,Last,Beyond the mask"_s);
  QCOMPARE(Box.Selected(), 0x80000003u);
  Box.SetSelected(0);
  QVERIFY(Box.IsChecked(32));

  TSelected Indexes;
  // Positions 4 and 31 are items 5 and Last; the summary that follows shows this call also unticks
  // index 32, which SetSelected(0) left alone.
  Indexes[4] = Indexes[31] = true;
  Box.SetSelectedIndexes(Indexes);
  // Setting the indexes refreshes the summary.
  QCOMPARE(Box.SummaryText(), u"5,Last"_s);
  QCOMPARE(Box.SelectedIndexes(), Indexes);

  // Indexes that denote no item change nothing and report nothing.
  for (const int Index : {-1, Box.count()}) {
    QVERIFY(!Box.IsChecked(Index));
    Box.SetChecked(Index, true);
  }
  QCOMPARE(Clicks, 0);
  QCOMPARE(Box.SelectedIndexes(), Indexes);
}

void TCheckBoxesTest::groupBoxEnablesItsControls()
{
  TCheckGroupBox Group(u"Repeat"_s);
  auto* Layout = new QVBoxLayout(&Group);
  auto* Interval = new QLineEdit(&Group);
  auto* Until = new QCheckBox(u"Until"_s, &Group);
  auto* Locked = new QLineEdit(&Group);
  for (QWidget* Control :
       {static_cast<QWidget*>(Interval), static_cast<QWidget*>(Until), static_cast<QWidget*>(Locked)})
    Layout->addWidget(Control);
  // Disabled before the group is touched, this control must stay disabled even while the group is
  // ticked.
  Locked->setEnabled(false);
  int Clicks = 0;
  // QGroupBox::clicked is emitted for user actions but not for setChecked, so only the Space steps
  // add to Clicks.
  connect(&Group, &QGroupBox::clicked, this, [&] { ++Clicks; });
  Group.show();
  QVERIFY(QTest::qWaitForWindowExposed(&Group));
  // Focus lets the Space key in the steps reach the group's own check box.
  Group.setFocus();

  // Each step states the tick and the running click count expected after it; the steps run in
  // order, each starting from where the previous one left the group.
  struct TStep
  {
    const char* Name;
    bool ByClick;
    bool Checked;
    int Clicks;
  } const Steps[] = {
      {"starts unticked", false, false, 0},    {"ticked by code", false, true, 0},
      {"unticked by code", false, false, 0},   {"ticked by a click", true, true, 1},
      {"unticked by a click", true, false, 2},
  };
  for (const TStep& Step : Steps) {
    if (Step.ByClick) {
      // Space on the focused caption is a click on it.
      QTest::keyClick(&Group, Qt::Key_Space);
    } else if (std::string_view(Step.Name) != "starts unticked") {
      Group.setChecked(Step.Checked);
    }
    QVERIFY2(Group.isChecked() == Step.Checked, Step.Name);
    QVERIFY2(Interval->isEnabled() == Step.Checked, Step.Name);
    QVERIFY2(Until->isEnabled() == Step.Checked, Step.Name);
    QVERIFY2(!Locked->isEnabled(), Step.Name);
    QVERIFY2(Clicks == Step.Clicks, Step.Name);
  }

  // A control added to an unticked group starts disabled.
  auto* Later = new QLineEdit(&Group);
  // The group was left unticked by the last step, so a child created afterwards is expected to be
  // disabled too.
  QVERIFY(!Later->isEnabled());
}

QTEST_MAIN(TCheckBoxesTest)
#include "CheckBoxesTest.moc"
