// Every kind of shared dialog, and the shared controls on a form, as a desktop
// user sees them: light and dark, with short, long and German texts, in the
// program's font and in an 11-point one. Each window must lie inside the work
// area, cut nothing, overlap nothing and reach the usual contrast. The test
// runs once at scale 1 and once at scale 2 (QT_SCALE_FACTOR), on a 1280 x 800
// screen.

#include "common/Translate.h"
#include "dialogs/CharTableDlg.h"
#include "dialogs/CheckBoxes.h"
#include "dialogs/ClkProgress.h"
#include "dialogs/EditHistListDlg.h"
#include "dialogs/FindDlg.h"
#include "dialogs/HListBox.h"
#include "dialogs/InpText.h"
#include "dialogs/InputString.h"
#include "dialogs/ListSelectDlg.h"
#include "dialogs/MemoDlg.h"
#include "dialogs/NewPwdDlg.h"
#include "dialogs/NumberEd.h"
#include "dialogs/PhDlg.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/SelectDlg.h"
#include "dialogs/SelectFromListDlg.h"
#include "dialogs/ShellDirDlg.h"
#include "dialogs/ShowFilesDlg.h"
#include "dialogs/ShowMemo.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StatWind.h"
#include "dialogs/ReadableColors.h"
#include "dialogs/StyleUtils.h"
#include "dialogs/TKeldraDialog.h"
#include "tests/support/WindowChecks.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

// A path of 300 characters: it can only wrap at its '/'.
QString LongPath()
{
  // Segments of 27 characters (I = 0 to 9) are added until the length reaches 300. After ten
  // segments the path has 28 + 270 = 298 characters, so an eleventh segment of 28 characters
  // follows, giving 326. The trailing file name brings the total to 338.
  QString Path = u"/home/user/Backup/2024-05-01"_s;
  for (int I = 0; Path.size() < 300; ++I)
    Path += u"/Documents-of-the-project-"_s + QString::number(I);
  return Path + u"/summary.odt"_s;
}

// A long path and 70 lines: wider and taller than any screen allows.
QString LongText()
{
  // The header line, the path and the 70 report lines are joined with CRLF into 72 lines.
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
  // A zero timer fires only once control returns to an event loop. Since the caller opens the
  // modal dialog right after this call, the timer runs inside that dialog's own loop. QFAIL here
  // leaves only the lambda, so the dialog stays open until the 5 s guard ends it.
  QTimer::singleShot(0, [Check] {
    QPointer<QDialog> Dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!Dialog) {
      QFAIL("no dialog opened");
      return;
    }
    // The guard is parented to the dialog, so it is dropped if the dialog is destroyed first. The
    // QPointer also becomes null then, so a dialog that is already gone is not touched.
    QTimer::singleShot(5000, Dialog, [Dialog] {
      if (Dialog)
        Dialog->done(-99);
    });
    QVERIFY(QTest::qWaitForWindowExposed(Dialog));
    Check(Dialog);
    // Closing with mrCancel makes the caller's blocking dialog call return, so the test row can go
    // on.
    Dialog->done(mrCancel);
  });
}

// Geometry and contrast faults are joined into one list; an empty list means the window passed
// both checks.
QStringList Faults(QWidget* Window)
{
  return WindowGeometryFaults(Window) + WindowContrastFaults(Window);
}

// Count entries: Text and a number, for lists.
QStringList Entries(const QString& Text, int Count)
{
  // For example, Entries("a", 3) gives a0, a1, a2.
  QStringList List;
  for (int I = 0; I < Count; ++I)
    List << Text + QString::number(I);
  return List;
}

// A form of a program holding the shared controls, shown and checked.
void CheckControls(const QString& Kind, bool Long, const std::function<void(QWidget*)>& Check)
{
  // The controls are created with new and become children of the stack Form through the layouts,
  // so they are destroyed with it when the function returns.
  QWidget Form;
  Form.setObjectName(u"Form"_s);
  auto* Layout = new QFormLayout(&Form);
  // The long case uses the 338-character path, which can wrap only at its slashes, as the text of
  // each entry.
  const QString Item = Long ? LongPath() : u"/home/user/Documents"_s;
  if (Kind == u"number edits") {
    auto* Decimal = new TNumberEdit;
    // The decimal edit shows 1234567 with digits in groups of three. The hex edit shows 511 with
    // SetBytes on.
    Decimal->SetGroupDigits(3);
    Decimal->SetValue(1234567);
    Layout->addRow(u"Size:"_s, Decimal);
    auto* Hex = new TNumberEdit;
    Hex->SetNumMode(nmHex);
    Hex->SetBytes(true);
    Hex->SetValue(511);
    Layout->addRow(u"Block:"_s, Hex);
    auto* Seconds = new TRangeEdit;
    // The value 3598 lies one below the top of the range 1 to 3599.
    Seconds->SetRange(1, 3599);
    Seconds->SetValue(3598);
    auto* UpDown = new TNumUpDown(&Form);
    UpDown->SetAssociate(Seconds);
    auto* Row = new QHBoxLayout;
    Row->addWidget(Seconds);
    Row->addWidget(UpDown);
    Layout->addRow(u"Delay:"_s, Row);
  } else if (Kind == u"check boxes") {
    auto* Days = new TCheckComboBox;
    // Seven entries are made, for example "Day|D0" to "Day|D6" in the short case, each added
    // unchecked.
    for (const QString& Day : Entries(Long ? Item : u"Day|D"_s, 7))
      Days->AddChecked(Day, false);
    // The mask 0b10101 has bits 0, 2 and 4 set.
    Days->SetSelected(0b10101);
    Layout->addRow(u"On these days:"_s, Days);
    // One group box is made checked and one unchecked, so both states are on screen.
    for (const bool On : {true, false}) {
      auto* Group = new TCheckGroupBox(On ? u"Repeat the task"_s : u"Stop the task"_s);
      auto* Inner = new QFormLayout(Group);
      Inner->addRow(new QCheckBox(u"Until the end of the day"_s));
      Group->setChecked(On);
      Layout->addRow(Group);
    }
  } else if (Kind == u"history combo") {
    auto* Box = new THistoryCombo;
    Box->SetMaxItems(15);
    Box->AssignList(Entries(Item, 15));
    Box->setEditText(Item);
    Layout->addRow(u"Send reports to:"_s, Box);
  } else if (Kind == u"clock") {
    // Three clocks share a 60 s interval and are set to 0, 20 and 45, one row each.
    for (const int Position : {0, 20, 45}) {
      auto* Clock = new TClkProgress;
      Clock->SetInterval(60);
      Clock->SetPosition(Position);
      Layout->addRow(u"%1 of 60 s"_s.arg(Position), Clock);
    }
  }
  Form.show();
  QVERIFY(QTest::qWaitForWindowExposed(&Form));
  Check(&Form);
  // The open lists of the combo boxes, the check-box combo's with its check
  // boxes.
  for (QComboBox* Box : Form.findChildren<QComboBox*>()) {
    Box->showPopup();
    QWidget* Popup = Box->view()->window();
    QVERIFY(QTest::qWaitForWindowExposed(Popup));
    Check(Popup);
    Box->hidePopup();
  }
}

} // namespace

// QTest runs each slot once per row of its _data function. It calls cleanup after every row, so
// style, language and font changes do not carry over from one row to the next.
class TDialogLookTest : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void eachDialog_data();
  void eachDialog();
  void qualityBarText_data();
  void qualityBarText();
  void partlyCheckedBoxShowsItsMark_data();
  void partlyCheckedBoxShowsItsMark();
  void cleanup();

private:
  // FFont holds the application font as it was before any row changed it; cleanup restores it.
  QFont FFont;
  // FHome is a scratch folder for the logs and folders the rows create. It lives as long as the
  // test object.
  QTemporaryDir FHome;
};

void TDialogLookTest::initTestCase()
{
  // The dialogs must open; they are closed by the checks.
  qputenv("KELDRA_NONINTERACTIVE", "0");
  QVERIFY(!IsNonInteractive());
  // The font is saved before ApplyStartStyle, so it is the font from before the suite's start
  // style was applied.
  FFont = QApplication::font();
  ApplyStartStyle(false, QString());
}

void TDialogLookTest::cleanup()
{
  // Resetting to light, the default language and the saved font lets each row start from the same
  // state, whatever the previous row applied.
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

  // There are 12 boxes, 3 viewer kinds, 8 list kinds and 4 control kinds, 27 kinds in all. Each
  // has 3 texts × 2 styles × 2 fonts = 12 rows, so there are 324 rows. A row name looks like
  // "memo, long, dark, 11 pt".
  const QStringList Boxes{u"info"_s,  u"error"_s, u"confirm"_s,  u"retry"_s,        u"hint"_s,   u"choice"_s,
                          u"input"_s, u"memo"_s,  u"password"_s, u"new password"_s, u"status"_s, u"list"_s};
  const QStringList Viewer{u"viewer"_s, u"find"_s, u"code pages"_s};
  const QStringList Lists{u"folder browser"_s, u"folder files"_s, u"text input"_s,    u"character table"_s,
                          u"history editor"_s, u"string list"_s,  u"string viewer"_s, u"placeholder"_s};
  const QStringList Controls{u"number edits"_s, u"check boxes"_s, u"history combo"_s, u"clock"_s};
  for (const QString& Kind : Boxes + Viewer + Lists + Controls)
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
  // The 11-point font is copied from the saved font, so only the size differs from the program's
  // font.
  if (BigFont) {
    QFont Font = FFont;
    Font.setPointSize(11);
    QApplication::setFont(Font);
  }
  // Long is true only for "long"; the German rows use a short text but load the German
  // translation.
  const bool Long = Texts == u"long";
  if (Texts == u"German")
    UseLanguage(u"de"_s, {QStringLiteral(KELDRA_LOCALE_DIR)});
  const QString Text = Long ? LongText()
                       : Texts == u"German"
                           ? u"Die Sicherung wurde mit Fehlern beendet.\r\nSoll sie wiederholt werden?"_s
                           : u"The backup ended with errors.\r\nRun it again?"_s;
  // Line is the single-line text given to edits, titles and list entries. It is the 338-character
  // path in the long rows.
  const QString Line = Long ? LongPath() : u"/home/user/Backup"_s;

  QStringList Found;
  bool Checked = false;
  // The lambda collects every fault rather than stopping at the first. Checked records that some
  // window was really checked; the final QVERIFY(Checked) catches a row whose dialog never reached
  // a check.
  const auto Check = [&](QWidget* Window) {
    Found += Faults(Window);
    Checked = true;
  };

  if (Kind == u"status") {
    TStatusWindow Window;
    // Only the first line of Text is used here. In the long rows this is "Could not copy".
    Window.ShowStatus(CenterPos, u"Restoring files"_s, Text.section(u"\r\n"_s, 0, 0), true, -1);
    Window.SetStatus(Line);
    Window.SetInfo(Line);
    Window.SetProgress(0);
    QVERIFY(QTest::qWaitForWindowExposed(&Window));
    Check(&Window);
  } else if (Kind == u"list") {
    // The owner is shown first so that mapToGlobal gives a real screen point at which the list
    // opens.
    QWidget Owner;
    Owner.resize(300, 200);
    Owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&Owner));
    TListSelectDialog List(&Owner);
    List.SetSorted(false);
    // The long rows add 80 entries made from the long path; the short rows add 5.
    for (int I = 0; I < (Long ? 80 : 5); ++I)
      List.AddItem((Long ? Line : u"Western (Windows-1252)"_s) + QString::number(I), I);
    List.ShowList(Owner.mapToGlobal(QPoint(10, 10)), 0);
    QVERIFY(QTest::qWaitForWindowExposed(&List));
    Check(&List);
  } else if (Kind == u"viewer" || Kind == u"find" || Kind == u"code pages") {
    // A log with a path of 300 characters in its name and 70 lines.
    const QString Folder = FHome.path() + (Long ? LongPath().section(u'/', 0, -2) : u"/logs"_s);
    QVERIFY(QDir().mkpath(Folder));
    const QString Log = Folder + u"/Keldra.log"_s;
    QFile File(Log);
    QVERIFY(File.open(QIODevice::WriteOnly | QIODevice::Truncate));
    File.write(Text.toUtf8());
    File.close();
    TPrinterSettings Printer;
    Printer.Init();
    ShowTextFile(u"Backup log"_s, Log, u"Previous run"_s, u"Next run"_s, u"Keldra -"_s, u"Previous error"_s,
                 u"Next error"_s, u"  *** "_s, u"Logs|*.log"_s, CenterPos, 1, stShow, AllShowDlgButtons,
                 Printer, 0);
    TShowTextDialog* Viewer = TextViewer();
    QVERIFY(Viewer);
    QVERIFY(QTest::qWaitForWindowExposed(Viewer));
    if (Kind == u"viewer") {
      Check(Viewer);
    } else if (Kind == u"find") {
      // The find dialog is found as a child of the viewer after the search button is clicked, and
      // the long path is put into its edit.
      Viewer->findChild<QPushButton*>(u"SearchBtn"_s)->click();
      auto* Find = Viewer->findChild<TFindDialog*>();
      Find->findChild<QLineEdit*>(u"FindEdit"_s)->setText(Line);
      QVERIFY(QTest::qWaitForWindowExposed(Find));
      Check(Find);
    } else {
      // In the code pages rows the encoding button opens a TListSelectDialog, which is found as
      // the viewer's child.
      Viewer->findChild<QToolButton*>(u"EncBtn"_s)->click();
      auto* List = Viewer->findChild<TListSelectDialog*>();
      QVERIFY(QTest::qWaitForWindowExposed(List));
      Check(List);
    }
    FreeTextViewer();
  } else if (Kind == u"number edits" || Kind == u"check boxes" || Kind == u"history combo" ||
             Kind == u"clock") {
    CheckControls(Kind, Long, Check);
  } else {
    // The check must be armed before the blocking call below, because that call returns only after
    // the dialog has closed.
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
    } else if (Kind == u"folder browser") {
      // The folder is created first, so that the browser starts in a folder that exists, under
      // FHome.
      QString Dir = FHome.path() + (Long ? LongPath() : u"/Documents"_s);
      QVERIFY(QDir().mkpath(Dir));
      TShellDirDialog Browser;
      Browser.Execute(Long ? Line : u"Select backup folder"_s, false, true, true, FHome.path(), Dir);
    } else if (Kind == u"folder files") {
      const QString Dir = FHome.path() + (Long ? LongPath() : u"/Documents"_s);
      QVERIFY(QDir().mkpath(Dir));
      ShowFilesOfFolder(Long ? Line : u"Files of the profile"_s, Dir);
    } else if (Kind == u"text input") {
      // The history has 50 entries in the long rows and 5 in the short ones.
      QStringList History = Entries(Long ? Line : u"user@example.org"_s, Long ? 50 : 5);
      QString Value = Line;
      InputTextEx(CenterPos, u"Add recipient"_s, Text, true, QString(), &History, false, Value);
    } else if (Kind == u"character table") {
      SelectCharFromTable(CenterPos, QString());
    } else if (Kind == u"history editor") {
      TListEntries List;
      for (const QString& Entry : Entries(Long ? Line : u"Daily documents "_s, Long ? 80 : 7))
        List.append({Entry, QVariant()});
      // Index starts at -1 before the call.
      int Index = -1;
      EditHistoryListEx(CenterPos, u"Backup groups"_s, Text, List, true, true, Index);
    } else if (Kind == u"string list" || Kind == u"string viewer") {
      QStringList List = Entries(Long ? Line : u"*.tmp"_s, Long ? 80 : 6);
      TSelectFromListDialog Dialog;
      if (Kind == u"string viewer") {
        Dialog.Show(CenterPos, u"Mail profiles"_s, Text, Line, 0, List);
      } else {
        TSelectOptions All;
        // All five options are put into one set for the editing form of the dialog.
        for (const TSelectOption Option : {soPrompt, soEdit, soOrder, soMulti, soDelAll})
          All.Include(Option);
        QString Current = List.first();
        Dialog.Execute(CenterPos, u"Excluded files"_s, Text, Line, All, 0, tcNone, u"*.tmp,*.bak"_s, List,
                       Current, true, {});
      }
    } else if (Kind == u"placeholder") {
      SelectPlaceholder(CenterPos, ptMail, Long ? Line : u"Mail after the backup"_s);
    }
  }
  // A row fails here if no window was checked, and otherwise if any fault was found, listing the
  // faults one per line.
  QVERIFY(Checked);
  QVERIFY2(Found.isEmpty(), qPrintable(Found.join(u'\n')));
}

void TDialogLookTest::qualityBarText_data()
{
  QTest::addColumn<QString>("Password");
  QTest::addColumn<bool>("Dark");
  // This gives six rows: an empty, a weak and a strong password, each in light and dark.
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
  // keyClicks sends real key events to edtPwd. Only contrast is checked here, not geometry. Found
  // is assigned, not added to, so it holds this one dialog's faults.
  CheckWhenOpen([&](QWidget* Dialog) {
    QTest::keyClicks(Dialog->findChild<QWidget*>(u"edtPwd"_s), Password);
    Found = WindowContrastFaults(Dialog);
  });
  QString Pwd;
  // A temporary dialog runs modally; the check armed above closes it, and Execute then returns.
  TNewPwdDialog().Execute(u"New"_s, Pwd, false, false, 8);
  QVERIFY2(Found.isEmpty(), qPrintable(Found.join(u'\n')));
}

void TDialogLookTest::partlyCheckedBoxShowsItsMark_data()
{
  QTest::addColumn<bool>("Dark");
  QTest::addRow("light") << false;
  QTest::addRow("dark") << true;
}

// A folder whose files are partly selected shows a mark that can be seen,
// in a tree as in a check box.
void TDialogLookTest::partlyCheckedBoxShowsItsMark()
{
  QFETCH(bool, Dark);
  ApplyDarkStyle(Dark);
  QStyle* Style = QApplication::style();
  // The picture is one indicator wide and high. With a 16-pixel indicator, for example, the pixel
  // sampled below is (8, 8).
  const int Size = Style->pixelMetric(QStyle::PM_IndicatorWidth);
  QImage Image(Size, Size, QImage::Format_RGB32);
  Image.fill(QApplication::palette().color(QPalette::Window));
  QStyleOptionViewItem Item;
  Item.rect = Image.rect();
  Item.palette = QApplication::palette();
  // State_NoChange is the style's partly checked state.
  Item.state = QStyle::State_Enabled | QStyle::State_NoChange;
  QPainter Painter(&Image);
  Style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &Item, &Painter);
  Painter.end();
  // The centre pixel of the drawn mark is compared with the Base colour, and a contrast of at
  // least 3.0 is required.
  const QColor Mark = Image.pixelColor(Size / 2, Size / 2);
  const QColor Base = QApplication::palette().color(QPalette::Base);
  QVERIFY2(ContrastRatio(Mark, Base) >= 3.0,
           qPrintable(u"mark %1 on %2"_s.arg(Mark.name(), Base.name())));
}

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TDialogLookTest)
#include "DialogLookTest.moc"
