#include "common/IniFileUtils.h"
#include "dialogs/HListBox.h"
#include "dialogs/TKeldraDialog.h"

#include <QLineEdit>
#include <QMenu>
#include <QStandardItemModel>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

QStringList Captions(const QMenu& Menu)
{
  QStringList Result;
  for (const QAction* Action : Menu.actions())
    Result << (Action->isSeparator() ? u"-"_s : Action->text());
  return Result;
}

QStringList Rows(const QAbstractItemModel& Model)
{
  QStringList Result;
  for (int Row = 0; Row < Model.rowCount(); ++Row)
    Result << Model.index(Row, 0).data().toString();
  return Result;
}

QStringList Items(const QComboBox& Box)
{
  QStringList Result;
  for (int I = 0; I < Box.count(); ++I)
    Result << Box.itemText(I);
  return Result;
}

int DropDownButtonWidth(const QComboBox& Box)
{
  QStyleOptionComboBox Option;
  Option.initFrom(&Box);
  Option.editable = true;
  return Box.style()->subControlRect(QStyle::CC_ComboBox, &Option, QStyle::SC_ComboBoxArrow, &Box).width();
}

// A form holding Box and a field after it, shown and active.
class TComboForm : public QWidget
{
public:
  TComboForm()
  {
    auto* Layout = new QVBoxLayout(this);
    Box = new THistoryCombo(this);
    Other = new QLineEdit(this);
    Layout->addWidget(Box);
    Layout->addWidget(Other);
  }

  bool Open()
  {
    show();
    activateWindow();
    return QTest::qWaitForWindowActive(this);
  }

  THistoryCombo* Box;
  QLineEdit* Other;
};

} // namespace

class THistoryListTest : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void menuItems();
  void menuClicks();
  void radioItemKeepsItsCheck();
  void modelRows();
  void comboLeaving_data();
  void comboLeaving();
  void comboStyle();
  void comboSavesWhatChanged();
  void comboReportsAFailedSave();
};

void THistoryListTest::menuItems()
{
  // A menu with items of its own gets a separator, also for an empty history.
  QMenu Menu;
  Menu.addAction(u"Open"_s);
  QMenu Mirror;
  THistoryList List;
  List.SetMenu2(&Mirror);
  List.SetMenu(&Menu);
  QCOMPARE(Captions(Menu), QStringList({u"Open"_s, u"-"_s}));

  List.SetMaxLen(20);
  for (int I = 16; I >= 1; --I)
    List.AddString(u"entry "_s + QString::number(I));
  const QStringList Shown = Captions(Menu);
  QCOMPARE(Shown.size(), 18);
  QCOMPARE(Shown[2], u"1 entry 1"_s);
  QCOMPARE(Shown[16], u"F entry 15"_s);
  QCOMPARE(Shown[17], u"10 entry 16"_s);
  QCOMPARE(Captions(Mirror), Shown.mid(1));

  // Entries with "&" show it when hot keys are off.
  List.AddString(u"R&D"_s);
  QCOMPARE(Captions(Menu)[2], u"1 R&D"_s);
  List.SetShowHotKeys(false);
  QCOMPARE(Captions(Menu)[2], u"1 R&&D"_s);

  // A menu without items of its own gets no separator.
  QMenu Bare;
  List.SetMenu(&Bare);
  QCOMPARE(Captions(Menu), QStringList({u"Open"_s}));
  QCOMPARE(Captions(Bare).first(), u"1 R&&D"_s);
  QCOMPARE(Captions(Bare).size(), List.Count());

  List.ClearAll();
  QVERIFY(Captions(Bare).isEmpty());
  QVERIFY(Captions(Mirror).isEmpty());
}

void THistoryListTest::menuClicks()
{
  QMenu Menu;
  QMenu Mirror;
  THistoryList List;
  List.SetMenu(&Menu);
  List.SetMenu2(&Mirror);
  for (const QString& Entry : {u"c"_s, u"b"_s, u"a"_s})
    List.AddString(Entry);

  QStringList Clicked;
  List.SetOnAutoItemClickIndex([&](QMenu* Sender, int Index) {
    QCOMPARE(Sender, &Menu);
    Clicked << u"index "_s + QString::number(Index);
  });
  Menu.actions().at(1)->trigger();
  // The text handler, once set, takes the clicks; the mirror's items are the
  // menu's own.
  List.SetOnAutoItemClick([&](QMenu* Sender, const QString& Text) {
    QCOMPARE(Sender, &Menu);
    Clicked << Text;
  });
  Mirror.actions().at(2)->trigger();
  QCOMPARE(Clicked, QStringList({u"index 1"_s, u"c"_s}));
}

void THistoryListTest::radioItemKeepsItsCheck()
{
  QMenu Menu;
  THistoryList List;
  List.SetRadioMenu(true);
  List.SetMenu(&Menu);
  for (const QString& Entry : {u"c"_s, u"b"_s, u"a"_s})
    List.AddString(Entry);
  QVERIFY(List.SelectMenuItem(u"B"_s));
  QVERIFY(!List.SelectMenuItem(u"x"_s));

  const auto CheckedCaption = [&Menu] {
    for (const QAction* Action : Menu.actions())
      if (Action->isChecked())
        return Action->text();
    return QString();
  };
  QCOMPARE(CheckedCaption(), u"2 b"_s);
  List.AddString(u"new"_s);
  QCOMPARE(CheckedCaption(), u"3 b"_s);
  Menu.actions().at(0)->trigger();
  QCOMPARE(CheckedCaption(), u"1 new"_s);
  List.RemString(u"b"_s);
  QCOMPARE(CheckedCaption(), u"1 new"_s);
  List.RemString(u"new"_s);
  QCOMPARE(CheckedCaption(), QString());
}

void THistoryListTest::modelRows()
{
  QStandardItemModel Model;
  Model.appendRow(new QStandardItem(u"own row"_s));
  THistoryList List;
  List.AddString(u"b"_s);
  List.SetStrList(&Model);
  QCOMPARE(Rows(Model), QStringList({u"own row"_s, u"b"_s}));
  List.AddString(u"a"_s);
  List.AddString(u"B"_s);
  QCOMPARE(Rows(Model), QStringList({u"own row"_s, u"B"_s, u"a"_s}));
  List.RemString(u"a"_s);
  QCOMPARE(Rows(Model), QStringList({u"own row"_s, u"B"_s}));
  List.ClearAll();
  QCOMPARE(Rows(Model), QStringList({u"own row"_s}));
}

void THistoryListTest::comboLeaving_data()
{
  QTest::addColumn<QString>("Before");
  QTest::addColumn<QString>("Typed");
  QTest::addColumn<bool>("AutoUpdate");
  QTest::addColumn<bool>("Modified");
  QTest::addColumn<QStringList>("History");

  const QStringList Old{u"a@example.org"_s, u"b@example.org"_s};
  QTest::newRow("unchanged") << u"a@example.org"_s << u""_s << true << false << Old;
  QTest::newRow("another address") << u"a@example.org"_s << u"c@example.org"_s << true << true
                                   << QStringList(
                                          {u"c@example.org"_s, u"a@example.org"_s, u"b@example.org"_s});
  QTest::newRow("only the letter case changed") << u"b@example.org"_s << u"B@Example.org"_s << true << false
                                                << QStringList({u"B@Example.org"_s, u"a@example.org"_s});
  QTest::newRow("emptied") << u"a@example.org"_s << u"-"_s << true << true << Old;
  QTest::newRow("without AutoUpdate") << u"a@example.org"_s << u"c@example.org"_s << false << true << Old;
}

void THistoryListTest::comboLeaving()
{
  QFETCH(QString, Before);
  QFETCH(QString, Typed);
  QFETCH(bool, AutoUpdate);
  QFETCH(bool, Modified);
  QFETCH(QStringList, History);

  TComboForm Form;
  THistoryCombo* Box = Form.Box;
  Box->SetAutoUpdate(AutoUpdate);
  Box->AssignList({u"a@example.org"_s, u"b@example.org"_s});
  Box->setEditText(Before);
  QVERIFY(Form.Open());
  Box->setFocus(Qt::TabFocusReason);
  QVERIFY(Box->hasFocus());
  if (Typed == u"-")
    Box->lineEdit()->clear();
  else if (!Typed.isEmpty())
    Box->setEditText(Typed);
  QTest::keyClick(Box, Qt::Key_Tab);
  QVERIFY(Form.Other->hasFocus());
  QCOMPARE(Box->Modified(), Modified);
  QCOMPARE(Box->HistoryList()->Strings(), History);
  QCOMPARE(Items(*Box), History);
  QCOMPARE(Box->currentText(), Typed.isEmpty() ? Before : Typed == u"-" ? QString() : Typed);
}

void THistoryListTest::comboStyle()
{
  THistoryCombo Box;
  Box.resize(200, Box.sizeHint().height());
  QCOMPARE(DropDownButtonWidth(Box), 0);
  Box.AddItem(u"one"_s);
  QVERIFY(DropDownButtonWidth(Box) > 0);
  Box.SetReadOnly(true);
  QCOMPARE(DropDownButtonWidth(Box), 0);
  Box.SetReadOnly(false);
  Box.DeleteItem(u"ONE"_s);
  QCOMPARE(DropDownButtonWidth(Box), 0);

  Box.AssignList({u"Mail.example.org"_s, u"smtp.example.org"_s, u"mail2.example.org"_s});
  QCOMPARE(Box.FindItem(u"mail"_s), 0);
  QCOMPARE(Box.FindItem(u"SMTP"_s), 1);
  QCOMPARE(Box.FindItem(u"pop"_s), -1);
}

void THistoryListTest::comboSavesWhatChanged()
{
  QTemporaryDir Dir;
  QVERIFY(Dir.isValid());
  const QString FileName = Dir.filePath(u"Keldra.ini"_s);
  {
    TMemIniFile Ini(FileName);
    Ini.WriteString(u"Mail"_s, u"History0"_s, u"old"_s);
    Ini.UpdateFile();
  }
  const auto Stored = [&] {
    const TMemIniFile Ini(FileName);
    return QStringList(
        {Ini.ReadString(u"Mail"_s, u"History0"_s, {}), Ini.ReadString(u"Mail"_s, u"History1"_s, {})});
  };

  {
    THistoryCombo Box;
    Box.LoadFromIni(FileName, u"Mail"_s);
    QCOMPARE(Items(Box), QStringList({u"old"_s}));
    Box.AddItem(u"new"_s);
    Box.SaveHistory();
    QCOMPARE(Stored(), QStringList({u"new"_s, u"old"_s}));
    // Changed on disk meanwhile: an unchanged history does not write over it.
    TMemIniFile Ini(FileName);
    Ini.WriteString(u"Mail"_s, u"History0"_s, u"elsewhere"_s);
    Ini.UpdateFile();
  }
  QCOMPARE(Stored(), QStringList({u"elsewhere"_s, u"old"_s}));

  {
    THistoryCombo Box;
    Box.LoadFromIni(FileName, u"Mail"_s);
    Box.DeleteItem(u"old"_s);
  }
  QCOMPARE(Stored(), QStringList({u"elsewhere"_s, u""_s}));
}

void THistoryListTest::comboReportsAFailedSave()
{
  QTemporaryDir Dir;
  QVERIFY(Dir.isValid());
  const QString FileName = Dir.filePath(u"missing-folder/Keldra.ini"_s);
  QStringList Reported;
  SetNonInteractiveLog([&](const QString& Text) { Reported << Text; });

  auto Box = std::make_unique<THistoryCombo>();
  Box->LoadFromIni(FileName, u"Mail"_s);
  Box->AddItem(u"a@example.org"_s);
  QVERIFY_THROWS_EXCEPTION(std::exception, Box->SaveHistory());
  QVERIFY(Reported.isEmpty());

  // The destructor cannot throw: it logs, and the error box follows.
  QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"Keldra\\.ini"_s));
  Box.reset();
  QTRY_COMPARE(Reported.size(), 1);
  QVERIFY2(Reported[0].contains(u"Keldra.ini"_s), qPrintable(Reported[0]));
  SetNonInteractiveLog({});
}

QTEST_MAIN(THistoryListTest)
#include "HistoryListTest.moc"
