/*
 * Checks the combo-box history helpers. AddToComboHistory puts a text on top and keeps the box
 * editable; it moves an entry that differs only in case up in its new spelling, drops empty text
 * and caps the list at the box's maxVisibleItems. The drop-down arrow has zero width while the box
 * holds just one item. SaveComboHistory and LoadComboHistory round-trip the items through an ini
 * file section, with quotes written as '#' and restored on request. TTestCombo exposes the items
 * and the measured arrow width.
 */
#include "dialogs/ComboHistory.h"

#include <QComboBox>
#include <QFile>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A combo box that lets the test measure its drop-down button.
class TTestCombo : public QComboBox
{
public:
  explicit TTestCombo(int DropDownCount) { setMaxVisibleItems(DropDownCount); }

  QStringList Items() const
  {
    QStringList Result;
    for (int I = 0; I < count(); ++I)
      Result << itemText(I);
    return Result;
  }

  int DropDownButtonWidth() const
  {
    QStyleOptionComboBox Option;
    initStyleOption(&Option);
    // The arrow's width comes from the style's sub-control rectangle; 0 means the style draws no
    // arrow for this box.
    return style()->subControlRect(QStyle::CC_ComboBox, &Option, QStyle::SC_ComboBoxArrow, this).width();
  }
};

} // namespace

class TComboHistoryTest : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void addMovesAndDrops();
  void styleFollowsTheItemCount();
  void saveAndLoad();
};

void TComboHistoryTest::addMovesAndDrops()
{
  TTestCombo Box(3);
  struct TStep
  {
    QString Text;
    QStringList Items;
  } const Steps[] = {
      {u"c:\\data"_s, {u"c:\\data"_s}},
      {u"d:\\x"_s, {u"d:\\x"_s, u"c:\\data"_s}},
      {u"C:\\DATA"_s, {u"C:\\DATA"_s, u"d:\\x"_s}}, // moved up, spelled anew
      {u""_s, {u"C:\\DATA"_s, u"d:\\x"_s}},
      {u"e"_s, {u"e"_s, u"C:\\DATA"_s, u"d:\\x"_s}},
      {u"f"_s, {u"f"_s, u"e"_s, u"C:\\DATA"_s}}, // the drop-down count is the limit
  };
  // Each step also checks that the current text becomes the new top entry.
  for (const TStep& Step : Steps) {
    AddToComboHistory(&Box, Step.Text);
    QCOMPARE(Box.Items(), Step.Items);
    QCOMPARE(Box.currentText(), Step.Items.first());
    QVERIFY(Box.isEditable());
  }
  // The text typed into the box goes on top.
  Box.setEditText(u"typed"_s);
  AddComboTextToHistory(&Box);
  QCOMPARE(Box.Items(), QStringList({u"typed"_s, u"f"_s, u"e"_s}));
}

void TComboHistoryTest::styleFollowsTheItemCount()
{
  TTestCombo Box(8);
  Box.resize(200, Box.sizeHint().height());
  AddToComboHistory(&Box, u"one"_s);
  // One item gives no arrow, and the second item brings it back.
  QCOMPARE(Box.DropDownButtonWidth(), 0);
  AddToComboHistory(&Box, u"two"_s);
  QVERIFY(Box.DropDownButtonWidth() > 0);
}

void TComboHistoryTest::saveAndLoad()
{
  QTemporaryDir Dir;
  QVERIFY(Dir.isValid());
  const QString FileName = Dir.filePath(u"Restore.ini"_s);

  TTestCombo Saved(4);
  for (const QString& Text : {u"d"_s, u"\"hi\""_s, u"b"_s, u"a"_s})
    AddToComboHistory(&Saved, Text);
  // The last argument writes the quotes of "hi" as '#'; the "Two" section keeps only the first two
  // items.
  SaveComboHistory(FileName, u"Dirs"_s, true, &Saved, -1, true);
  SaveComboHistory(FileName, u"Two"_s, true, &Saved, 2, false);
  QFile File(FileName);
  QVERIFY(File.open(QIODevice::ReadOnly));
  const QByteArray Written = File.readAll();
  QVERIFY2(Written.contains("History2=#hi#"), Written.constData());

  struct TCase
  {
    const char* Name;
    QString Section;
    int Count; // negative: the drop-down count
    bool Unescape;
    QStringList Items;
  } const Cases[] = {
      {"all, unescaped", u"Dirs"_s, -1, true, {u"a"_s, u"b"_s, u"\"hi\""_s, u"d"_s}},
      {"escaped form kept", u"Dirs"_s, -1, false, {u"a"_s, u"b"_s, u"#hi#"_s, u"d"_s}},
      {"first two", u"Dirs"_s, 2, true, {u"a"_s, u"b"_s}},
      {"section of two", u"Two"_s, -1, true, {u"a"_s, u"b"_s}},
      {"no such section: items kept", u"None"_s, -1, true, {u"kept"_s}},
  };
  for (const TCase& Case : Cases) {
    TTestCombo Loaded(8);
    Loaded.addItem(u"kept"_s);
    Loaded.setEditText(u"typed"_s);
    // A missing section leaves the items as they were, while a found one replaces both "kept" and
    // the typed text.
    LoadComboHistory(FileName, Case.Section, &Loaded, Case.Count, Case.Unescape);
    QVERIFY2(Loaded.Items() == Case.Items, Case.Name);
    QVERIFY2(Loaded.currentText() == Case.Items.first(), Case.Name);
    // The arrow follows the item count after loading too: it shows only with more than one item.
    QVERIFY2((Loaded.DropDownButtonWidth() == 0) == (Case.Items.size() == 1), Case.Name);
  }
}

QTEST_MAIN(TComboHistoryTest)
#include "ComboHistoryTest.moc"
