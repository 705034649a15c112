/*
 * Drives the restore dialogs for real through Qt Test. Each test arms WhenDialogOpens with a
 * callback for the next dialog, then opens that dialog with a blocking Execute or ShowDetailInfo
 * call. The callback finds controls by their object names, checks them, works them and closes the
 * dialog. The preview tests check the rows, labels, colours, search and that size and position
 * carry from one Execute to the next. The time-comparison tests check what reaches the caller's
 * Diff, Dst and Mode on OK and on Cancel, the clamping of the tolerance and the placement, and the
 * detail test checks the list toggle.
 */
#include "dialogs/NumberEd.h"
#include "restore/ui/DetailInfoDlg.h"
#include "restore/ui/PreviewDlg.h"
#include "restore/ui/TimeCompareDlg.h"
#include "tests/dialogs/DialogDriver.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTreeView>

using namespace Qt::StringLiterals;

namespace {

// A missing child stops the whole run with qFatal instead of failing one test, so no caller ever
// dereferences null.
template <typename T> T* Find(QWidget* Dialog, const QString& Name)
{
  T* Child = Dialog->findChild<T*>(Name);
  if (!Child)
    qFatal("no %s", qPrintable(Name));
  return Child;
}

QPushButton* Button(QWidget* Dialog, const QString& Name)
{
  return Find<QPushButton>(Dialog, Name);
}

// The same lines as the logic tests: indexes 0 to 6, with ./empty at 3, the excluded ./cache at 4
// and answer.docx at 6.
const TPreviewRows Lines = {
    {u"*./"_s, 2},
    {u" report.doc|05/05/2024 10:00:00|12 KB"_s, 0},
    {u" notes.txt|06/05/2024 11:30:00|1 KB"_s, 0},
    {u"*./empty"_s, 0},
    {u"#./cache"_s, 0},
    {u"*./letters"_s, 1},
    {u" answer.docx|07/05/2024 09:15:00|30 KB"_s, 0},
};

// An empty list gives an empty set.
TPreviewOptions Options(std::initializer_list<TPreviewOption> Values)
{
  TPreviewOptions Set;
  for (const TPreviewOption Value : Values)
    Set.Include(Value);
  return Set;
}

// The index follows the order in which rgDirs holds its radio buttons: 0 shows every line, 1 the
// selected ones and 2 those that are not empty (5 rows of Lines).
QRadioButton* DirButton(QWidget* Dialog, int Index)
{
  return Find<QGroupBox>(Dialog, u"rgDirs"_s)->findChildren<QRadioButton*>().at(Index);
}

// The texts of the first column of the rows shown.
QStringList Names(QWidget* Dialog)
{
  // The model's row count is the number of rows shown, so this list follows the directory choice
  // and the options.
  const QAbstractItemModel* Model = Find<QTreeView>(Dialog, u"lvwFiles"_s)->model();
  QStringList Texts;
  for (int Row = 0; Row < Model->rowCount(); ++Row)
    Texts << Model->index(Row, 0).data().toString();
  return Texts;
}

// The name of the current row, empty when there is none.
QString CurrentName(QWidget* Dialog)
{
  // siblingAtColumn(0) gives the name whichever column is current; with no current row the index
  // is invalid and the text is empty.
  return Find<QTreeView>(Dialog, u"lvwFiles"_s)->currentIndex().siblingAtColumn(0).data().toString();
}

// Sets the tolerance field to Text and leaves it with Key.
void TypeTolerance(QWidget* Dialog, const QString& Text, Qt::Key Key)
{
  // Selecting everything first makes the typed text replace the old value. Tab then leaves the
  // field, while Return triggers the default button from within the field.
  auto* Edit = Find<TRangeEdit>(Dialog, u"reTimeDiff"_s);
  Edit->setFocus();
  Edit->selectAll();
  QTest::keyClicks(Edit, Text);
  QTest::keyClick(Edit, Key);
}

} // namespace

class TRestoreDialogsTest : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void previewShowsTheChosenRows_data();
  void previewShowsTheChosenRows();
  void previewDirectoryChoiceRefills();
  void previewSearch();
  void previewKeepsItsPlace();
  void timeCompareShortForm();
  void timeCompareToleranceStaysInRange_data();
  void timeCompareToleranceStaysInRange();
  void timeCompareFullForm();
  void timeComparePlacement();
  void detailDialogShowsAndHidesTheList();
};

void TRestoreDialogsTest::initTestCase()
{
  // Clears the variable and checks that IsNonInteractive agrees, so the dialogs open and wait for
  // input as they would for a user.
  qunsetenv("KELDRA_NONINTERACTIVE");
  QVERIFY(!IsNonInteractive());
}

// --- Selection preview ---

void TRestoreDialogsTest::previewShowsTheChosenRows_data()
{
  // OptionBits carries the option set as an int, Choice whether rgDirs is visible, Checked the
  // index of the radio button checked on opening, and Rows the expected first column.
  QTest::addColumn<int>("OptionBits");
  QTest::addColumn<bool>("Choice");
  QTest::addColumn<int>("Checked");
  QTest::addColumn<QStringList>("Rows");
  QTest::addColumn<QString>("DateTitle");
  const QStringList Selected{u"./"_s,      u"report.doc"_s, u"notes.txt"_s,
                             u"./empty"_s, u"./letters"_s,  u"answer.docx"_s};
  const QStringList NotEmpty{u"./"_s, u"report.doc"_s, u"notes.txt"_s, u"./letters"_s, u"answer.docx"_s};
  // With no options the middle choice starts checked. poNotEmpty and poNoDirSel both start at
  // index 2 and drop ./empty, and poNoDirSel also hides the choice. poShowCrTm titles the date
  // column Created. ./cache is missing from every row set because poExclude is not given.
  QTest::newRow("no options") << int(Options({}).Bits) << true << 1 << Selected << u"Modified"_s;
  QTest::newRow("not empty") << int(Options({poNotEmpty}).Bits) << true << 2 << NotEmpty << u"Modified"_s;
  QTest::newRow("no choice") << int(Options({poNoDirSel}).Bits) << false << 2 << NotEmpty << u"Modified"_s;
  QTest::newRow("creation times") << int(Options({poShowCrTm}).Bits) << true << 1 << Selected << u"Created"_s;
}

void TRestoreDialogsTest::previewShowsTheChosenRows()
{
  QFETCH(int, OptionBits);
  QFETCH(bool, Choice);
  QFETCH(int, Checked);
  QFETCH(QStringList, Rows);
  QFETCH(QString, DateTitle);

  TPreviewOptions Set;
  // TPreviewOptions keeps its bits in a std::uint8_t, so the int from the data table is narrowed
  // back here.
  Set.Bits = std::uint8_t(OptionBits);
  const QString Base = u"/home/user/Backups/Documents/Projects/2024/Keldra/restore test"_s;
  TShowFilePreview Preview;
  WhenDialogOpens([&](QDialog* Dialog) {
    QCOMPARE(Dialog->windowTitle(), u"Files selected for restore"_s);
    const QString Shown = Find<QLabel>(Dialog, u"lblBase"_s)->text();
    // The long Base is shortened to at most 45 characters that keep its end.
    QVERIFY(Shown.size() <= 45);
    QVERIFY(Shown.endsWith(u"/restore test"_s));
    QCOMPARE(Find<QLabel>(Dialog, u"lblHinweis1"_s)->text(), u"3 files totaling 43 KB"_s);
    QCOMPARE(Find<QGroupBox>(Dialog, u"rgDirs"_s)->isVisible(), Choice);
    QVERIFY(DirButton(Dialog, Checked)->isChecked());
    QCOMPARE(Names(Dialog), Rows);
    // The view is cast to QAbstractItemView below because sizeHintForColumn is public there and
    // protected in QTreeView; the virtual call still reaches the tree view's own version.
    auto* View = Find<QTreeView>(Dialog, u"lvwFiles"_s);
    QCOMPARE(View->model()->headerData(1, Qt::Horizontal).toString(), DateTitle);
    // Nothing clipped: the date column holds its texts.
    QVERIFY(View->header()->sectionSize(1) >= static_cast<QAbstractItemView*>(View)->sizeHintForColumn(1));
    Button(Dialog, u"OKBtn"_s)->click();
  });
  Preview.Execute(u"Files selected for restore"_s, Base, u"3 files totaling 43 KB"_s, Set, Lines);
}

void TRestoreDialogsTest::previewDirectoryChoiceRefills()
{
  TShowFilePreview Preview;
  WhenDialogOpens([](QDialog* Dialog) {
    // Index 0 shows all 7 lines. With poExclude the excluded folder at row 4 reads "not excluded",
    // and row 0 counts its 2 files.
    DirButton(Dialog, 0)->click();
    QCOMPARE(Names(Dialog).size(), Lines.size());
    const QAbstractItemModel* Model = Find<QTreeView>(Dialog, u"lvwFiles"_s)->model();
    QCOMPARE(Model->index(0, 1).data().toString(), u"2 files"_s);
    QCOMPARE(Model->index(4, 1).data().toString(), u"not excluded"_s);
    QCOMPARE(Model->index(6, 2).data().toString(), u"30 KB"_s);
    // Folders, excluded folders and files differ in colour.
    const QVariant Folder = Model->index(0, 0).data(Qt::ForegroundRole);
    const QVariant Excluded = Model->index(4, 0).data(Qt::ForegroundRole);
    QVERIFY(Folder.isValid() && Excluded.isValid());
    QVERIFY(Folder != Excluded);
    // File rows carry no foreground colour; only the two kinds of folder are coloured.
    QVERIFY(!Model->index(1, 0).data(Qt::ForegroundRole).isValid());
    DirButton(Dialog, 2)->click();
    // Index 2 drops the empty folder, which leaves 5 of the 7 rows.
    QCOMPARE(Names(Dialog).size(), 5);
    QTest::keyClick(Dialog, Qt::Key_Escape);
  });
  Preview.Execute(u"Preview"_s, u"/b"_s, QString(), Options({poExclude}), Lines);
}

void TRestoreDialogsTest::previewSearch()
{
  TShowFilePreview Preview;
  WhenDialogOpens([](QDialog* Dialog) {
    auto* Search = Find<QLineEdit>(Dialog, u"edSearch"_s);
    // "doc" becomes *doc*. Search finds report.doc first and Next finds answer.docx; a further
    // Next opens a message box and leaves the current row where it was, and Search starts again
    // from the top.
    QTest::keyClicks(Search, u"doc"_s);
    Button(Dialog, u"btSearch"_s)->click();
    QCOMPARE(CurrentName(Dialog), u"report.doc"_s);
    Button(Dialog, u"btSearchNext"_s)->click();
    QCOMPARE(CurrentName(Dialog), u"answer.docx"_s);
    QString Message;
    // This is armed from inside the outer callback before the click that opens the box, so it
    // catches that box and closes it.
    WhenDialogOpens([&Message](QDialog* Box) {
      Message = MessageBoxText(Box);
      Box->done(mrCancel);
    });
    Button(Dialog, u"btSearchNext"_s)->click();
    QCOMPARE(Message, u"No more matches found!"_s);
    QCOMPARE(CurrentName(Dialog), u"answer.docx"_s);
    Button(Dialog, u"btSearch"_s)->click();
    QCOMPARE(CurrentName(Dialog), u"report.doc"_s);

    // A wildcard pattern is taken as it is: the size ends every file line.
    Search->setText(u"*.doc"_s);
    // "*.doc" is taken unchanged and cannot match any line that ends in a size, so the first
    // Search already reports no match.
    Message.clear();
    WhenDialogOpens([&Message](QDialog* Box) {
      Message = MessageBoxText(Box);
      Box->done(mrCancel);
    });
    Button(Dialog, u"btSearch"_s)->click();
    QCOMPARE(Message, u"No more matches found!"_s);
    Button(Dialog, u"OKBtn"_s)->click();
  });
  Preview.Execute(u"Preview"_s, u"/b"_s, QString(), Options({}), Lines);
}

void TRestoreDialogsTest::previewKeepsItsPlace()
{
  TShowFilePreview Preview;
  QRect Left;
  WhenDialogOpens([&Left](QDialog* Dialog) {
    // The dialog is resized by 40 x 30 and moved by (-15, 10). The second Execute on the same
    // Preview object, with a single new line, must come back at exactly this geometry.
    Dialog->resize(Dialog->width() + 40, Dialog->height() + 30);
    Dialog->move(Dialog->pos() + QPoint(-15, 10));
    Left = Dialog->geometry();
    Button(Dialog, u"OKBtn"_s)->click();
  });
  Preview.Execute(u"Preview"_s, u"/b"_s, QString(), Options({}), Lines);
  WhenDialogOpens([&Left](QDialog* Dialog) {
    QCOMPARE(Dialog->geometry(), Left);
    QCOMPARE(Names(Dialog).size(), 1);
    Button(Dialog, u"OKBtn"_s)->click();
  });
  Preview.Execute(u"Preview"_s, u"/b"_s, QString(), Options({}), {{u" one|d|s"_s, 0}});
}

// --- Time comparison ---

void TRestoreDialogsTest::timeCompareShortForm()
{
  TTimeCompareDialog Dialog;
  int Diff = 2;
  bool Dst = false;
  WhenDialogOpens([](QDialog* Shown) {
    QCOMPARE(Shown->windowTitle(), u"Settings for file comparison"_s);
    // The short form hides pnTop, where the mode buttons are, and shows only the time group.
    QVERIFY(!Find<QWidget>(Shown, u"pnTop"_s)->isVisible());
    QVERIFY(Find<QGroupBox>(Shown, u"gbTime"_s)->isVisible());
    QCOMPARE(Find<TRangeEdit>(Shown, u"reTimeDiff"_s)->Value(), 2);
    // Tolerance and Dst are changed and then cancelled, so Diff stays 2 and Dst false.
    TypeTolerance(Shown, u"30"_s, Qt::Key_Tab);
    Find<QCheckBox>(Shown, u"cbDstIgnore"_s)->click();
    Button(Shown, u"CancelBtn"_s)->click();
  });
  QVERIFY(!Dialog.Execute(QPoint(100, 100), Diff, Dst));
  QCOMPARE(Diff, 2);
  QCOMPARE(Dst, false);

  WhenDialogOpens([](QDialog* Shown) {
    auto* Up = Find<TNumUpDown>(Shown, u"udTimeDiff"_s);
    QVERIFY(Up->isVisible());
    TypeTolerance(Shown, u"30"_s, Qt::Key_Tab);
    Find<QCheckBox>(Shown, u"cbDstIgnore"_s)->click();
    // Values are taken on OK: Diff becomes the typed 30 and Dst is flipped to true.
    Q_EMIT Up->UpClicked();
    Button(Shown, u"OKBtn"_s)->click();
  });
  QVERIFY(Dialog.Execute(QPoint(100, 100), Diff, Dst));
  QCOMPARE(Diff, 30);
  QCOMPARE(Dst, true);
}

void TRestoreDialogsTest::timeCompareToleranceStaysInRange_data()
{
  QTest::addColumn<QString>("Typed");
  QTest::addColumn<int>("Diff");
  // The tolerance is clamped to 1..7200: 0 becomes 1, 9999 becomes 7200, and 7200 and 45 stay as
  // they are.
  QTest::newRow("below") << u"0"_s << 1;
  QTest::newRow("above") << u"9999"_s << 7200;
  QTest::newRow("top") << u"7200"_s << 7200;
  QTest::newRow("inside") << u"45"_s << 45;
}

void TRestoreDialogsTest::timeCompareToleranceStaysInRange()
{
  QFETCH(QString, Typed);
  QFETCH(int, Diff);

  TTimeCompareDialog Dialog;
  int Value = 2;
  bool Dst = true;
  // Enter closes the form from the field, so no range check is left to
  // catch the number.
  WhenDialogOpens([&Typed](QDialog* Shown) { TypeTolerance(Shown, Typed, Qt::Key_Return); });
  // Dst is not touched in the dialog, so it must come back true.
  QVERIFY(Dialog.Execute(CenterPos, Value, Dst));
  QCOMPARE(Value, Diff);
  QCOMPARE(Dst, true);
}

void TRestoreDialogsTest::timeCompareFullForm()
{
  TTimeCompareDialog Dialog;
  int Mode = 1;
  int Diff = 5;
  bool Dst = false;
  int ShortHeight = 0;
  // The short form's height is kept to show that the full form is taller.
  WhenDialogOpens([&ShortHeight](QDialog* Shown) {
    ShortHeight = Shown->height();
    Shown->reject();
  });
  Dialog.Execute(CenterPos, Diff, Dst);

  WhenDialogOpens([&ShortHeight](QDialog* Shown) {
    QVERIFY(Find<QWidget>(Shown, u"pnTop"_s)->isVisible());
    QVERIFY(Shown->height() > ShortHeight);
    QVERIFY(Find<QRadioButton>(Shown, u"rbExact"_s)->isChecked());
    QVERIFY(!Find<QRadioButton>(Shown, u"rbTimeSize"_s)->isVisible());
    QVERIFY(!Find<QRadioButton>(Shown, u"rbSizeOnly"_s)->isVisible());
    Find<QRadioButton>(Shown, u"rbNewer"_s)->click();
    Button(Shown, u"OKBtn"_s)->click();
  });
  // Mode 1 opens with rbExact checked, and clicking rbNewer returns 0. With the fourth argument
  // true, rbTimeSize and rbSizeOnly are hidden, and Diff comes back unchanged as 5.
  QVERIFY(Dialog.Execute(CenterPos, false, true, true, Mode, Diff, Dst));
  QCOMPARE(Mode, 0);
  QCOMPARE(Diff, 5);

  // Mode 3 opens with rbSizeOnly checked, and choosing rbTimeSize returns 2.
  Mode = 3;
  WhenDialogOpens([](QDialog* Shown) {
    QVERIFY(Find<QRadioButton>(Shown, u"rbSizeOnly"_s)->isChecked());
    QCOMPARE(Find<QRadioButton>(Shown, u"rbSizeOnly"_s)->text(),
             u"Backup all files with differing sizes, ignore timestamps"_s);
    QVERIFY(Find<QRadioButton>(Shown, u"rbTimeSize"_s)->isVisible());
    Find<QRadioButton>(Shown, u"rbTimeSize"_s)->click();
    Button(Shown, u"OKBtn"_s)->click();
  });
  QVERIFY(Dialog.Execute(CenterPos, false, true, false, Mode, Diff, Dst));
  QCOMPARE(Mode, 2);

  // Cancel leaves the mode; the short form's own mode never reaches it.
  WhenDialogOpens([](QDialog* Shown) { Shown->reject(); });
  // Cancel leaves Mode at 2 from the last OK.
  QVERIFY(!Dialog.Execute(CenterPos, false, true, false, Mode, Diff, Dst));
  QCOMPARE(Mode, 2);
}

void TRestoreDialogsTest::timeComparePlacement()
{
  TTimeCompareDialog Dialog;
  int Diff = 2;
  bool Dst = false;
  const QRect Screen = QGuiApplication::primaryScreen()->availableGeometry();
  WhenDialogOpens([&Screen](QDialog* Shown) {
    // QPoint(-1, -1) centres the frame on the available screen area, within 2 pixels summed over x
    // and y.
    const QPoint Offset = Shown->frameGeometry().center() - Screen.center();
    QVERIFY2(Offset.manhattanLength() <= 2, qPrintable(u"%1,%2"_s.arg(Offset.x()).arg(Offset.y())));
    Shown->reject();
  });
  Dialog.Execute(QPoint(-1, -1), Diff, Dst);

  WhenDialogOpens([](QDialog* Shown) {
    // In the short form an explicit point is the frame's top left corner.
    QCOMPARE(Shown->frameGeometry().topLeft(), QPoint(150, 120));
    Shown->reject();
  });
  Dialog.Execute(QPoint(150, 120), Diff, Dst);

  int Mode = 0;
  WhenDialogOpens([](QDialog* Shown) {
    // In the full form called with the second argument true, the point is the bottom left corner
    // instead. QRect::bottom() is inclusive, so bottom() + 1 is 400.
    QCOMPARE(Shown->frameGeometry().bottom() + 1, 400);
    QCOMPARE(Shown->frameGeometry().left(), 150);
    Shown->reject();
  });
  Dialog.Execute(QPoint(150, 400), true, false, false, Mode, Diff, Dst);
}

// --- Detail information ---

void TRestoreDialogsTest::detailDialogShowsAndHidesTheList()
{
  const QStringList Errors{u"/home/u/a.txt: Access denied"_s, u"/home/u/b.txt: Disk full"_s};
  // An empty title falls back to "Information".
  for (const QString& Title : {QString(), u"Restore files from backup"_s}) {
    WhenDialogOpens([&](QDialog* Dialog) {
      QCOMPARE(Dialog->windowTitle(), Title.isEmpty() ? u"Information"_s : Title);
      QCOMPARE(Find<QLabel>(Dialog, u"laInfo"_s)->text(), u"1 files copied - 2 errors"_s);
      QVERIFY(!Find<QLabel>(Dialog, u"imIcon"_s)->pixmap().isNull());
      auto* List = Find<QListWidget>(Dialog, u"lbDetails"_s);
      QCOMPARE(List->count(), 2);
      QCOMPARE(List->item(1)->text(), Errors[1]);
      QVERIFY(!List->isVisible());
      const int Collapsed = Dialog->height();
      // Collapsed, the dialog is exactly as tall as pnTop.
      QCOMPARE(Collapsed, Find<QWidget>(Dialog, u"pnTop"_s)->height());
      Button(Dialog, u"btDetails"_s)->click();
      QVERIFY(List->isVisible());
      // Opening the list adds DetailListHeight, and closing it takes the same amount off again.
      QCOMPARE(Dialog->height(), Collapsed + DetailListHeight);
      Button(Dialog, u"btDetails"_s)->click();
      QVERIFY(!List->isVisible());
      QCOMPARE(Dialog->height(), Collapsed);
      QTest::keyClick(Dialog, Qt::Key_Escape);
    });
    ShowDetailInfo(CenterPos, Title, u"1 files copied - 2 errors"_s, iiError, Errors);
  }
}

QTEST_MAIN(TRestoreDialogsTest)
#include "RestoreDialogsTest.moc"
