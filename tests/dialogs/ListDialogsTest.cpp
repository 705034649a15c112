#include "common/IniFileUtils.h"
#include "dialogs/CharTableDlg.h"
#include "dialogs/EditHistListDlg.h"
#include "dialogs/InpText.h"
#include "dialogs/SelectFromListDlg.h"
#include "tests/dialogs/DialogDriver.h"

#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

using namespace Qt::StringLiterals;

namespace {

QPushButton* Button(QDialog* Dialog, const QString& Name)
{
  return Dialog->findChild<QPushButton*>(Name);
}

QListWidget* ListBox(QDialog* Dialog)
{
  return Dialog->findChild<QListWidget*>(u"lbxStringList"_s);
}

// Selects exactly the rows Rows of the dialog's list, the last one current.
void SelectRows(QDialog* Dialog, const QList<int>& Rows)
{
  QListWidget* List = ListBox(Dialog);
  List->clearSelection();
  for (const int Row : Rows) {
    List->setCurrentRow(Row, QItemSelectionModel::Select);
  }
}

QStringList Texts(const TListEntries& Entries)
{
  QStringList Result;
  for (const TListEntry& Entry : Entries)
    Result << Entry.Text;
  return Result;
}

// Types Text into the text prompt that opens next and confirms it; a message
// box that follows is checked for Expected (when given) and closed.
void AnswerPrompt(const QString& Text, const QString& Expected = QString())
{
  WhenDialogOpens([Text, Expected](QDialog* Prompt) {
    if (!Expected.isEmpty())
      WhenDialogOpens([Expected](QDialog* Box) {
        const QString Shown = MessageBoxText(Box);
        QVERIFY2(Shown.contains(Expected), qPrintable(Shown));
        Box->done(mrCancel);
      });
    QWidget* Field = Prompt->focusWidget();
    if (auto* Box = qobject_cast<QComboBox*>(Field))
      Box->lineEdit()->clear();
    else if (auto* Edit = qobject_cast<QLineEdit*>(Field))
      Edit->clear();
    QTest::keyClicks(Field, Text);
    QTest::keyClick(Field, Qt::Key_Return);
  });
}

TSelectOptions Options(std::initializer_list<TSelectOption> Values)
{
  TSelectOptions Set;
  for (const TSelectOption Value : Values)
    Set.Include(Value);
  return Set;
}

} // namespace

class TListDialogsTest : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void textInputHistory_data();
  void textInputHistory();
  void textInputCaptionAndWidth();
  void textInputKeepsItsHistoryInTheSettings();
  void charTableAppendsOnlyPrintableCharacters();
  void historyEditorMovesSelections_data();
  void historyEditorMovesSelections();
  void historyEditorRemovesOnlyOnOk();
  void historyEditorEditRefusesDuplicatesAndEmpty();
  void stringListPartsFollowOptions();
  void stringListMultiSelection();
  void stringListCancelKeepsEverything();
  void stringListDoubleClickGoesThroughTheCheck();
  void stringListDefaultAndConvert();
  void stringListDelimitedText();
  void stringListRemoveKeepsACurrentEntry();
};

void TListDialogsTest::initTestCase()
{
  qunsetenv("KELDRA_NONINTERACTIVE");
  QVERIFY(!IsNonInteractive());
}

// --- Text input ---

void TListDialogsTest::textInputHistory_data()
{
  QTest::addColumn<int>("Entries");
  QTest::addColumn<QString>("Typed");
  QTest::addColumn<int>("Key");
  QTest::addColumn<bool>("Confirmed");
  QTest::addColumn<int>("EntriesAfter");
  QTest::newRow("three and a new one") << 3 << u"new@example.org"_s << int(Qt::Key_Return) << true << 4;
  QTest::newRow("fifty: nothing dropped") << 50 << u"new@example.org"_s << int(Qt::Key_Return) << true << 51;
  QTest::newRow("an entry chosen again") << 3 << u"user1@example.org"_s << int(Qt::Key_Return) << true << 3;
  QTest::newRow("Escape") << 3 << u"new@example.org"_s << int(Qt::Key_Escape) << false << 3;
}

void TListDialogsTest::textInputHistory()
{
  QFETCH(int, Entries);
  QFETCH(QString, Typed);
  QFETCH(int, Key);
  QFETCH(bool, Confirmed);
  QFETCH(int, EntriesAfter);

  QStringList History;
  for (int I = 0; I < Entries; ++I)
    History << u"user%1@example.org"_s.arg(I);
  const QStringList Before = History;
  WhenDialogOpens([&](QDialog* Dialog) {
    auto* Box = Dialog->findChild<QComboBox*>(u"TextFeld"_s);
    QCOMPARE(Box->count(), Entries);
    QCOMPARE(Box->currentText(), u"old@example.org"_s);
    Box->lineEdit()->selectAll();
    QTest::keyClicks(Box->lineEdit(), Typed);
    QTest::keyClick(Box->lineEdit(), Qt::Key(Key));
  });
  QString Text = u"old@example.org"_s;
  QCOMPARE(InputTextEx(CenterPos, u"Add recipient"_s, u"Address:"_s, false, QString(), &History, false, Text),
           Confirmed);
  QCOMPARE(History.size(), EntriesAfter);
  if (Confirmed) {
    QCOMPARE(Text, Typed);
    QCOMPARE(History.first(), Typed);
  } else {
    QCOMPARE(Text, u"old@example.org"_s);
    QCOMPARE(History, Before);
  }
}

void TListDialogsTest::textInputCaptionAndWidth()
{
  int DesignWidth = 0;
  WhenDialogOpens([&](QDialog* Dialog) {
    QCOMPARE(Dialog->windowTitle(), u"Edit text"_s);
    QVERIFY(!Button(Dialog, u"CharTabBtn"_s)->isVisible());
    DesignWidth = Dialog->width();
    Dialog->reject();
  });
  QString Short = u"x"_s;
  QVERIFY(!InputText(CenterPos, QString(), u"Name:"_s, false, Short));
  QVERIFY(DesignWidth > 0);

  const QRect Screen = QGuiApplication::primaryScreen()->availableGeometry();
  const struct
  {
    QString Text;
    bool Wider;
  } Cases[] = {{u"a somewhat longer text that needs room, more than the field has at first"_s, true},
               {QString(2000, u'W'), true}};
  for (const auto& Case : Cases) {
    WhenDialogOpens([&](QDialog* Dialog) {
      QCOMPARE(Dialog->width() > DesignWidth, Case.Wider);
      QVERIFY(Dialog->frameGeometry().width() <= Screen.width());
      QVERIFY(Screen.contains(Dialog->frameGeometry()));
      QVERIFY(Button(Dialog, u"CharTabBtn"_s)->isVisible());
      Dialog->reject();
    });
    QString Text = Case.Text;
    InputText(CenterPos, u"Long"_s, u"Text:"_s, true, Text);
  }
}

void TListDialogsTest::textInputKeepsItsHistoryInTheSettings()
{
  QTemporaryDir Temp;
  const QString Ini = Temp.filePath(u"prog.ini"_s);
  QFile File(Ini);
  QVERIFY(File.open(QIODevice::WriteOnly));
  File.write("[Recipients]\r\nHistory0=a@example.org\r\nHistory1=b@example.org\r\n");
  File.close();
  {
    TInputTextDialog Dialog;
    Dialog.LoadFromIni(Ini, u"Recipients"_s);
    QCOMPARE(Dialog.History(), (QStringList{u"a@example.org"_s, u"b@example.org"_s}));
    WhenDialogOpens([](QDialog* Shown) {
      auto* Box = Shown->findChild<QComboBox*>(u"TextFeld"_s);
      Box->lineEdit()->clear();
      QTest::keyClicks(Box->lineEdit(), u"c@example.org"_s);
      QTest::keyClick(Box->lineEdit(), Qt::Key_Return);
    });
    QString Text;
    QVERIFY(Dialog.Execute(CenterPos, u"Add"_s, u"Address:"_s, false, QString(), Text));
  }
  const TMemIniFile Saved(Ini);
  QCOMPARE(Saved.ReadString(u"Recipients"_s, u"History0"_s, {}), u"c@example.org"_s);
  QCOMPARE(Saved.ReadString(u"Recipients"_s, u"History2"_s, {}), u"b@example.org"_s);
}

void TListDialogsTest::charTableAppendsOnlyPrintableCharacters()
{
  WhenDialogOpens([](QDialog* Dialog) {
    auto* Box = Dialog->findChild<QComboBox*>(u"TextFeld"_s);
    // Hex 41 chosen with Select: "A" is appended.
    WhenDialogOpens([](QDialog* Table) {
      auto* Value = Table->findChild<QLineEdit*>(u"leValue"_s);
      auto* Grid = Table->findChild<QTableWidget*>(u"CharGrid"_s);
      QTest::keyClicks(Value, u"41"_s);
      QCOMPARE(Grid->currentRow() * 16 + Grid->currentColumn(), 0x41);
      QTest::keyClick(Value, Qt::Key_Return);
    });
    QTest::mouseClick(Button(Dialog, u"CharTabBtn"_s), Qt::LeftButton);
    QCOMPARE(Box->currentText(), u"abcA"_s);

    // A control character cannot be chosen; a value above FF moves nothing.
    WhenDialogOpens([](QDialog* Table) {
      auto* Value = Table->findChild<QLineEdit*>(u"leValue"_s);
      auto* Grid = Table->findChild<QTableWidget*>(u"CharGrid"_s);
      QTest::keyClicks(Value, u"7F"_s);
      QCOMPARE(Grid->currentRow() * 16 + Grid->currentColumn(), 0x7F);
      QVERIFY(!Button(Table, u"OKBtn"_s)->isEnabled());
      QTest::keyClick(Value, Qt::Key_Return);
      QVERIFY(Table->isVisible());
      Value->clear();
      QTest::keyClicks(Value, u"E9"_s);
      QTest::keyClicks(Value, u"0"_s); // "E90"
      QCOMPARE(Grid->currentRow() * 16 + Grid->currentColumn(), 0xE9);
      QVERIFY(Button(Table, u"OKBtn"_s)->isEnabled());
      Value->clear();
      QTest::keyClicks(Value, u"1"_s);
      QCOMPARE(Grid->currentRow() * 16 + Grid->currentColumn(), 0x01);
      const QPoint Control = Grid->visualRect(Grid->model()->index(0, 1)).center();
      QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, Control);
      QTest::mouseDClick(Grid->viewport(), Qt::LeftButton, {}, Control);
      QVERIFY(Table->isVisible());
      QTest::keyClick(Value, Qt::Key_Escape);
    });
    QTest::mouseClick(Button(Dialog, u"CharTabBtn"_s), Qt::LeftButton);
    QCOMPARE(Box->currentText(), u"abcA"_s);

    // A double click on a printable character chooses it.
    WhenDialogOpens([](QDialog* Table) {
      auto* Grid = Table->findChild<QTableWidget*>(u"CharGrid"_s);
      const QPoint B = Grid->visualRect(Grid->model()->index(4, 2)).center();
      QTest::mouseClick(Grid->viewport(), Qt::LeftButton, {}, B);
      QTest::mouseDClick(Grid->viewport(), Qt::LeftButton, {}, B);
      QVERIFY(!Table->isVisible());
    });
    QTest::mouseClick(Button(Dialog, u"CharTabBtn"_s), Qt::LeftButton);
    QCOMPARE(Box->currentText(), u"abcAB"_s);
    QTest::keyClick(Box->lineEdit(), Qt::Key_Return);
  });
  QString Text = u"abc"_s;
  QVERIFY(InputText(CenterPos, QString(), u"Text:"_s, true, Text));
  QCOMPARE(Text, u"abcAB"_s);
}

// --- History list editor ---

void TListDialogsTest::historyEditorMovesSelections_data()
{
  QTest::addColumn<QList<int>>("Selected");
  QTest::addColumn<QString>("MoveButton");
  QTest::addColumn<QStringList>("After");
  QTest::addColumn<int>("Current");
  QTest::newRow("up 0, 1, 3") << QList<int>{0, 1, 3} << u"UpBtn"_s
                              << QStringList{u"e0"_s, u"e1"_s, u"e3"_s, u"e2"_s, u"e4"_s} << 0;
  QTest::newRow("down 1, 3, 4") << QList<int>{1, 3, 4} << u"DownBtn"_s
                                << QStringList{u"e0"_s, u"e2"_s, u"e1"_s, u"e3"_s, u"e4"_s} << 4;
}

void TListDialogsTest::historyEditorMovesSelections()
{
  QFETCH(QList<int>, Selected);
  QFETCH(QString, MoveButton);
  QFETCH(QStringList, After);
  QFETCH(int, Current);

  TListEntries Entries;
  for (int I = 0; I < 5; ++I)
    Entries.append({u"e%1"_s.arg(I), I});
  WhenDialogOpens([&](QDialog* Dialog) {
    SelectRows(Dialog, Selected);
    QTest::mouseClick(Dialog->findChild<QToolButton*>(MoveButton), Qt::LeftButton);
    QList<int> Rows;
    for (const QModelIndex& Index : ListBox(Dialog)->selectionModel()->selectedRows())
      Rows << Index.row();
    QCOMPARE(Rows.size(), Selected.size());
    Button(Dialog, u"OKBtn"_s)->click();
  });
  int Index = 2;
  QVERIFY(EditHistoryListEx(QPoint(-1, -1), u"Groups"_s, u"Groups:"_s, Entries, true, true, Index));
  QCOMPARE(Texts(Entries), After);
  QCOMPARE(Index, Current);
  for (const TListEntry& Entry : Entries)
    QCOMPARE(u"e%1"_s.arg(Entry.Key.toInt()), Entry.Text);
}

void TListDialogsTest::historyEditorRemovesOnlyOnOk()
{
  const TListEntries Original{{u"a"_s, 10}, {u"b"_s, 11}, {u"c"_s, 12}, {u"d"_s, 13}};
  for (const bool Ok : {false, true}) {
    TListEntries Entries = Original;
    WhenDialogOpens([Ok](QDialog* Dialog) {
      QVERIFY(!Button(Dialog, u"btnEdit"_s)->isVisible());
      QCOMPARE(ListBox(Dialog)->currentRow(), 2);
      SelectRows(Dialog, {1, 3});
      QTest::mouseClick(Button(Dialog, u"btnDelete"_s), Qt::LeftButton);
      QCOMPARE(ListBox(Dialog)->count(), 2);
      QCOMPARE(ListBox(Dialog)->currentRow(), 1);
      QVERIFY(ListBox(Dialog)->item(1)->isSelected());
      Button(Dialog, Ok ? u"OKBtn"_s : u"CancelBtn"_s)->click();
    });
    int Index = 2; // "c", which stays
    QCOMPARE(EditHistoryListEx(CenterPos, u"Groups"_s, u"Groups:"_s, Entries, true, false, Index), Ok);
    if (Ok) {
      QCOMPARE(Entries, (TListEntries{{u"a"_s, 10}, {u"c"_s, 12}}));
      QCOMPARE(Index, 1);
    } else {
      QCOMPARE(Entries, Original);
      QCOMPARE(Index, 2);
    }
  }

  QStringList Plain{u"x"_s, u"y"_s};
  WhenDialogOpens([](QDialog* Dialog) {
    QVERIFY(!Button(Dialog, u"btnEdit"_s)->isVisible());
    QVERIFY(ListBox(Dialog)->selectedItems().isEmpty());
    SelectRows(Dialog, {0});
    QTest::mouseClick(Button(Dialog, u"btnDelete"_s), Qt::LeftButton);
    Button(Dialog, u"OKBtn"_s)->click();
  });
  QVERIFY(EditHistoryList(CenterPos, u"History"_s, u"Entries:"_s, Plain));
  QCOMPARE(Plain, QStringList{u"y"_s});
}

void TListDialogsTest::historyEditorEditRefusesDuplicatesAndEmpty()
{
  const struct
  {
    QString Typed;
    QString Message;
    QString Result;
  } Cases[] = {
      {u"weekly"_s, u"Item \"weekly\" already exists!"_s, u"Daily"_s},
      {u""_s, u"Invalid entry"_s, u"Daily"_s},
      {u"DAILY"_s, u""_s, u"DAILY"_s},
  };
  for (const auto& Case : Cases) {
    TListEntries Entries{{u"Daily"_s, 1}, {u"Weekly"_s, 2}};
    WhenDialogOpens([&](QDialog* Dialog) {
      AnswerPrompt(Case.Typed, Case.Message);
      QTest::mouseClick(Button(Dialog, u"btnEdit"_s), Qt::LeftButton);
      Button(Dialog, u"OKBtn"_s)->click();
    });
    int Index = 0;
    QVERIFY(EditHistoryListEx(CenterPos, u"Groups"_s, u"Groups:"_s, Entries, true, true, Index));
    QCOMPARE(Entries.first().Text, Case.Result);
    QCOMPARE(Entries.first().Key.toInt(), 1);
    QCOMPARE(Index, 0);
  }
}

// --- String list editor ---

void TListDialogsTest::stringListPartsFollowOptions()
{
  const struct
  {
    const char* Name;
    TSelectOptions Options;
    QString Default;
    bool ShowCancel;
  } Cases[] = {
      {"filter editors", Options({soEdit, soOrder, soDelAll, soNoConfirm}), u"*.tmp"_s, true},
      {"prompt only", Options({soPrompt}), u""_s, true},
      {"edit without default", Options({soEdit}), u""_s, true},
  };
  TSelectFromListDialog Dialog;
  for (const auto& Case : Cases) {
    const TSelectListParts Parts = SelectListParts(Case.Options, Case.Default, Case.ShowCancel);
    WhenDialogOpens([&](QDialog* Shown) {
      QCOMPARE(Shown->findChild<QGroupBox*>(u"gbxEdit"_s)->isVisible(), Parts.EditGroup);
      QCOMPARE(Button(Shown, u"btnDefault"_s)->isVisible(), Parts.EditGroup && Parts.DefaultButton);
      QCOMPARE(Button(Shown, u"btnDelAll"_s)->isVisible(), Parts.EditGroup && Parts.DelAllButton);
      QCOMPARE(Shown->findChild<QGroupBox*>(u"gbxMove"_s)->isVisible(), Parts.MoveGroup);
      QCOMPARE(Button(Shown, u"btnPrompt"_s)->isVisible(), Parts.PromptButton);
      QCOMPARE(Button(Shown, u"CancelBtn"_s)->isVisible(), Parts.CancelButton);
      // Every visible control lies inside the form.
      for (QWidget* Child : Shown->findChildren<QWidget*>())
        if (Child->isVisible() && Child->parentWidget() == Shown)
          QVERIFY2(Shown->rect().contains(Child->geometry()), qPrintable(Child->objectName()));
      if (Parts.PromptButton)
        Button(Shown, u"btnPrompt"_s)->click();
      else
        Shown->reject();
    });
    QStringList List{u"a"_s, u"b"_s};
    QString Text;
    const int Result = Dialog.Execute(CenterPos, u"Masks"_s, u"Masks:"_s, u"A hint"_s, Case.Options, 0,
                                      tcNone, Case.Default, List, Text, Case.ShowCancel, {});
    QCOMPARE(Result, Parts.PromptButton ? int(mrYes) : int(mrCancel));
  }

  // The plain viewer: no Cancel, no groups; OK hands nothing back.
  WhenDialogOpens([](QDialog* Shown) {
    QVERIFY(!Button(Shown, u"CancelBtn"_s)->isVisible());
    QVERIFY(!Shown->findChild<QGroupBox*>(u"gbxEdit"_s)->isVisible());
    QVERIFY(!Shown->findChild<QGroupBox*>(u"gbxMove"_s)->isVisible());
    QTest::keyClick(ListBox(Shown), Qt::Key_Escape);
    QVERIFY(!Shown->isVisible());
  });
  Dialog.Show(CenterPos, u"Profiles"_s, u"Profiles:"_s, QString(), 0, {u"default"_s, u"work"_s});
}

void TListDialogsTest::stringListMultiSelection()
{
  const struct
  {
    QList<int> Rows;
    QString Text;
  } Cases[] = {{{1, 3}, u"b|d"_s}, {{}, u""_s}};
  for (const auto& Case : Cases) {
    WhenDialogOpens([&](QDialog* Dialog) {
      SelectRows(Dialog, Case.Rows);
      if (Case.Rows.isEmpty())
        ListBox(Dialog)->clearSelection();
      Button(Dialog, u"OKBtn"_s)->click();
    });
    QStringList List{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
    QString Text = u"a"_s;
    QVERIFY(EditStringList(CenterPos, u"Pick"_s, u"Entries:"_s, QString(), Options({soMulti}), 0, tcNone,
                           QString(), List, Text));
    QCOMPARE(Text, Case.Text);
  }
}

void TListDialogsTest::stringListCancelKeepsEverything()
{
  WhenDialogOpens([](QDialog* Dialog) {
    AnswerPrompt(u"added"_s);
    QTest::mouseClick(Button(Dialog, u"btnInsert"_s), Qt::LeftButton);
    QCOMPARE(ListBox(Dialog)->count(), 3);
    QCOMPARE(ListBox(Dialog)->currentItem()->text(), u"added"_s);
    QTest::mouseClick(Button(Dialog, u"btnDelAll"_s), Qt::LeftButton);
    QCOMPARE(ListBox(Dialog)->count(), 0);
    QTest::keyClick(ListBox(Dialog), Qt::Key_Escape);
  });
  QStringList List{u"a"_s, u"b"_s};
  QString Text = u"b"_s;
  QVERIFY(!EditStringList(CenterPos, u"Edit"_s, u"Entries:"_s, QString(),
                          Options({soEdit, soDelAll, soNoConfirm}), 0, tcUpper, QString(), List, Text));
  QCOMPARE(List, (QStringList{u"a"_s, u"b"_s}));
  QCOMPARE(Text, u"b"_s);
}

void TListDialogsTest::stringListDoubleClickGoesThroughTheCheck()
{
  TSelectFromListDialog Dialog;
  const TCheckEntry NoBlanks = [](const QString& Text) { return !Text.contains(u' '); };
  WhenDialogOpens([](QDialog* Shown) {
    QListWidget* List = ListBox(Shown);
    const QPoint Second = List->visualItemRect(List->item(1)).center();
    // Refused: the entry stays.
    AnswerPrompt(u"with blank"_s, u"Invalid entry: \"with blank\""_s);
    QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, Second);
    QTest::mouseDClick(List->viewport(), Qt::LeftButton, {}, Second);
    QCOMPARE(List->item(1)->text(), u"b"_s);
    // Accepted.
    AnswerPrompt(u"b2"_s);
    QTest::mouseDClick(List->viewport(), Qt::LeftButton, {}, Second);
    QCOMPARE(List->item(1)->text(), u"b2"_s);
    // Change goes the same way.
    AnswerPrompt(u"also blank"_s, u"Invalid entry"_s);
    QTest::mouseClick(Button(Shown, u"btnEdit"_s), Qt::LeftButton);
    QCOMPARE(List->item(1)->text(), u"b2"_s);
    Button(Shown, u"OKBtn"_s)->click();
  });
  QStringList List{u"a"_s, u"b"_s, u"c"_s};
  QString Text;
  QVERIFY(Dialog.Select(CenterPos, u"Edit"_s, u"Entries:"_s, QString(), Options({soEdit}), 0, tcNone,
                        QString(), List, Text, true, NoBlanks));
  QCOMPARE(List, (QStringList{u"a"_s, u"b2"_s, u"c"_s}));
  QCOMPARE(Text, u"b2"_s);

  // Without soEdit a double click picks the entry.
  WhenDialogOpens([](QDialog* Shown) {
    QListWidget* List = ListBox(Shown);
    const QPoint Third = List->visualItemRect(List->item(2)).center();
    QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, Third);
    QTest::mouseDClick(List->viewport(), Qt::LeftButton, {}, Third);
    QVERIFY(!Shown->isVisible());
  });
  QVERIFY(Dialog.Select(CenterPos, u"Pick"_s, u"Entries:"_s, QString(), {}, 0, tcNone, QString(), List, Text,
                        true, {}));
  QCOMPARE(Text, u"c"_s);
}

void TListDialogsTest::stringListDefaultAndConvert()
{
  WhenDialogOpens([](QDialog* Dialog) {
    QTest::mouseClick(Button(Dialog, u"btnDefault"_s), Qt::LeftButton);
    QCOMPARE(ListBox(Dialog)->count(), 3);
    ListBox(Dialog)->setCurrentRow(0);
    Button(Dialog, u"OKBtn"_s)->click();
  });
  QStringList List{u"OLD"_s};
  QString Text;
  QVERIFY(EditStringList(CenterPos, u"Masks"_s, u"Masks:"_s, QString(), Options({soEdit, soNoConfirm}), 0,
                         tcLower, u"My File*, *.TXT,\"a,b\""_s, List, Text));
  QCOMPARE(List, (QStringList{u"my file*"_s, u"*.txt"_s, u"a,b"_s}));
  QCOMPARE(Text, u"my file*"_s);
}

void TListDialogsTest::stringListDelimitedText()
{
  TSelectFromListDialog Dialog;
  const QString Original = u"b, \"my file*\",a"_s;
  for (const bool Ok : {false, true}) {
    WhenDialogOpens([Ok](QDialog* Shown) {
      QListWidget* List = ListBox(Shown);
      QCOMPARE(List->count(), 3);
      QCOMPARE(List->item(2)->text(), u"my file*"_s);
      // Nothing can be edited here.
      QVERIFY(!Shown->findChild<QGroupBox*>(u"gbxEdit"_s)->isVisible());
      Button(Shown, Ok ? u"OKBtn"_s : u"CancelBtn"_s)->click();
    });
    QString ListText = Original;
    QCOMPARE(Dialog.Select(CenterPos, u"Pick"_s, u"Entries:"_s, QString(), 0, tcNone, QString(), ListText,
                           u',', u'"'),
             Ok);
    QCOMPARE(ListText, Ok ? u"a,b,\"my file*\""_s : Original);
  }
}

void TListDialogsTest::stringListRemoveKeepsACurrentEntry()
{
  const struct
  {
    int Row;
    bool Yes;
    QStringList After;
    int Current;
  } Cases[] = {{1, true, {u"a"_s, u"c"_s}, 1},
               {2, true, {u"a"_s, u"b"_s}, 1},
               {1, false, {u"a"_s, u"b"_s, u"c"_s}, 1}};
  for (const auto& Case : Cases) {
    WhenDialogOpens([&](QDialog* Dialog) {
      ListBox(Dialog)->setCurrentRow(Case.Row);
      SetNextAnswer(Case.Yes ? mrYes : mrNo);
      QTest::mouseClick(Button(Dialog, u"btnDelete"_s), Qt::LeftButton);
      QCOMPARE(ListBox(Dialog)->currentRow(), Case.Current);
      Button(Dialog, u"OKBtn"_s)->click();
    });
    QStringList List{u"a"_s, u"b"_s, u"c"_s};
    QString Text;
    QVERIFY(EditStringList(CenterPos, u"Edit"_s, u"Entries:"_s, QString(), Options({soEdit}), 0, tcNone,
                           QString(), List, Text));
    QCOMPARE(List, Case.After);
  }
}

QTEST_MAIN(TListDialogsTest)
#include "ListDialogsTest.moc"
