/*
 * Drives the folder browser (TShellDirDialog, ChooseFolder, ChooseNewFolder) and the file list
 * (ShowFilesOfFolder) with Qt Test, through handlers registered with WhenDialogOpens that act on a
 * dialog once it is shown. initTestCase points HOME and the XDG folders at a temporary home, so
 * the home, Documents and trash checks all use that folder. init gives each case a folder FBase
 * named after it, holding a/b/c and a/file.txt, and an ini path FIni. A handler registered inside
 * another acts on a dialog opened from within the first, such as a message box, a name prompt or
 * the delete question. SetNextAnswer answers the delete question in advance, and widgets are found
 * by object name.
 */
#include "common/IniFileUtils.h"
#include "common/TaskPaths.h"
#include "dialogs/ShellDirDlg.h"
#include "dialogs/ShowFilesDlg.h"
#include "tests/dialogs/DialogDriver.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

void MakeFile(const QString& Path, const QByteArray& Data)
{
  // QVERIFY and QCOMPARE return from this void helper on failure and mark the case failed.
  QFile File(Path);
  QVERIFY(File.open(QIODevice::WriteOnly));
  QCOMPARE(File.write(Data), Data.size());
}

QString TreePath(QDialog* Dialog)
{
  // The path of the tree's current item, taken through QFileSystemModel's FilePathRole; it is
  // empty when nothing is selected, as at the desktop root.
  return Dialog->findChild<QTreeView*>(u"ShellTreeView"_s)
      ->currentIndex()
      .data(QFileSystemModel::FilePathRole)
      .toString();
}

QComboBox* PathBox(QDialog* Dialog)
{
  return Dialog->findChild<QComboBox*>(u"cbxSelectedDir"_s);
}

QPushButton* OkButton(QDialog* Dialog)
{
  return Dialog->findChild<QPushButton*>(u"OKBtn"_s);
}

// The folder the file list names above its list: the whole path, which the
// line may show shortened with the whole path as its tool tip.
QString ShownFolder(QDialog* Dialog)
{
  const auto* Top = Dialog->findChild<QLabel*>(u"pnTop"_s);
  // The tool tip is used when set, since the text may then be shortened; otherwise the text holds
  // the whole path.
  return Top->toolTip().isEmpty() ? Top->text() : Top->toolTip();
}

// Clicks the tool button Name of the browser.
void ClickTool(QDialog* Dialog, const QString& Name)
{
  QTest::mouseClick(Dialog->findChild<QToolButton*>(Name), Qt::LeftButton);
}

// Opens the tree's context menu on the selected folder; the menu is returned
// open.
QMenu* OpenTreeMenu(QDialog* Dialog)
{
  // Emits the tree's context-menu signal at the centre of the current item, as a right click there
  // would, then fetches the menu by its object name.
  auto* Tree = Dialog->findChild<QTreeView*>(u"ShellTreeView"_s);
  const QRect Item = Tree->visualRect(Tree->currentIndex());
  Q_EMIT Tree->customContextMenuRequested(Item.center());
  return Dialog->findChild<QMenu*>(u"PopupMenu"_s);
}

QAction* MenuItem(QDialog* Dialog, const QString& Name)
{
  // The menu is looked up on each call, so its items can still be triggered after it was closed.
  return Dialog->findChild<QMenu*>(u"PopupMenu"_s)->findChild<QAction*>(Name);
}

// Answers the next message box with Close after checking that its text holds
// Expected.
void ExpectMessage(const QString& Expected)
{
  // Expected is captured by value because the handler runs after this function has returned.
  WhenDialogOpens([Expected](QDialog* Box) {
    const QString Text = MessageBoxText(Box);
    QVERIFY2(Text.contains(Expected), qPrintable(Text));
    Box->done(mrCancel);
  });
}

// One medium labelled STICK, mounted at Mount.
class TStickVolume final : public TVolumeList
{
public:
  explicit TStickVolume(QString Mount) : FMount(std::move(Mount)) {}
  // Only STICK, in any letter case, resolves, to Mount with '/' appended; RootOf gives "/" for
  // every path, and LabelOf finds no label.
  QString DriveOfLabel(const QString& Label) const override
  {
    return Label.compare(u"STICK"_s, Qt::CaseInsensitive) == 0 ? FMount + u'/' : QString();
  }
  QString RootOf(const QString&) const override { return u"/"_s; }
  bool LabelOf(const QString&, QString& Label) const override
  {
    Label.clear();
    return false;
  }

private:
  QString FMount;
};

} // namespace

class TFolderDialogsTest : public QObject
{
  Q_OBJECT

private Q_SLOTS:
  void initTestCase();
  void init();
  void okReturnsOneTrailingDelimiter_data();
  void okReturnsOneTrailingDelimiter();
  void enterWithMissingPathStaysOpen();
  void aSlashInTheTreeBeginsAPath();
  void cancelKeepsFolderAndSavesLayoutAndHistory();
  void historyKeepsNewestFifteen();
  void goesToLabelAndMissingPaths();
  void homeButtonLeavesCurrentFolder();
  void newFolderNameStaysInside();
  void deleteForGoodSparesLinkTargets();
  void deleteRefusesHomeAndReportsTrashFailure();
  void deleteToTrash();
  void enterInTheDeleteQuestionDoesNotDeleteForGood();
  void fileListFollowsTree();
  void keysClickTheButtons();
  void chooseFolderKeepsOneDialog();
  void aNewFolderIsTakenWhereAsked();
  void fileListNeverAboveStart();
  void fileListReadOnlyAndOpensThroughDesktop();
  void fileListReportsMissingFolder();

private:
  // The home folder for the whole run, set up in initTestCase.
  QTemporaryDir FHome;
  // Holds one folder per case, named after the case function.
  QTemporaryDir FTemp;
  // The case's own folder, rebuilt by init.
  QString FBase;
  // The ini file inside FBase; it exists only once a case writes it.
  QString FIni;
};

void TFolderDialogsTest::initTestCase()
{
  qunsetenv("KELDRA_NONINTERACTIVE");
  QVERIFY(!IsNonInteractive());
  // The tests write into the home folder and the trash: a home of their own,
  // however they are started.
  QVERIFY(FHome.isValid());
  // QDir::homePath reads HOME, and QStandardPaths reads XDG_CONFIG_HOME and XDG_DATA_HOME, so from
  // here on the home folder, the settings and the trash all lie in FHome.
  qputenv("HOME", QFile::encodeName(FHome.path()));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(FHome.path() + u"/.config"_s));
  qputenv("XDG_DATA_HOME", QFile::encodeName(FHome.path() + u"/.local/share"_s));
  // The trash checks look under .local/share/Trash, and Documents is where missing folders lead.
  QVERIFY(QDir().mkpath(FHome.path() + u"/.local/share"_s));
  QVERIFY(QDir().mkpath(QDir::homePath() + u"/Documents"_s));
}

void TFolderDialogsTest::init()
{
  // The rows of a data-driven case share one folder, since it is named after the case function
  // only; mkpath accepts folders that already exist.
  FBase = FTemp.path() + u'/' + QString::fromLatin1(QTest::currentTestFunction());
  QVERIFY(QDir().mkpath(FBase + u"/a/b/c"_s));
  MakeFile(FBase + u"/a/file.txt"_s, "text");
  FIni = FBase + u"/prog.ini"_s;
}

void TFolderDialogsTest::okReturnsOneTrailingDelimiter_data()
{
  QTest::addColumn<QString>("Typed");
  QTest::addColumn<QString>("Expected");
  // Typed is appended to FBase; an empty Typed leaves the start folder FBase/a chosen.
  QTest::newRow("start folder") << u""_s << u"/a/"_s;
  QTest::newRow("typed with delimiters") << u"/a/b///"_s << u"/a/b/"_s;
  QTest::newRow("typed without") << u"/a/b/c"_s << u"/a/b/c/"_s;
}

void TFolderDialogsTest::okReturnsOneTrailingDelimiter()
{
  QFETCH(QString, Typed);
  QFETCH(QString, Expected);
  TShellDirDialog Dialog;
  Dialog.LoadFromIni(FIni, u"Folders"_s);
  WhenDialogOpens([&](QDialog* Shown) {
    QCOMPARE(TreePath(Shown), FBase + u"/a"_s);
    if (!Typed.isEmpty()) {
      PathBox(Shown)->lineEdit()->clear();
      QTest::keyClicks(PathBox(Shown)->lineEdit(), FBase + Typed);
      // Typing moves the tree: for "/a/b///", ChosenFolderResult gives "/a/b/", chopped to "/a/b",
      // so the tree shows FBase/a/b.
      QCOMPARE(TreePath(Shown), FBase + ChosenFolderResult(Typed).chopped(1));
    }
    // Return in the focused widget accepts the dialog, like OK.
    QTest::keyClick(Shown->focusWidget(), Qt::Key_Return);
  });
  QString Dir = FBase + u"/a"_s;
  QVERIFY(Dialog.Execute(u"Choose"_s, false, false, true, QString(), Dir));
  QCOMPARE(Dir, FBase + Expected);
  // The result ends in one '/', e.g. FBase/a/b/ for "/a/b///", while the history keeps the text as
  // typed, FBase/a/b///.
  QCOMPARE(Dialog.History().value(0), FBase + (Typed.isEmpty() ? u"/a"_s : Typed));
}

void TFolderDialogsTest::enterWithMissingPathStaysOpen()
{
  TShellDirDialog Dialog;
  bool StayedOpen = false;
  WhenDialogOpens([&](QDialog* Shown) {
    QLineEdit* Edit = PathBox(Shown)->lineEdit();
    Edit->clear();
    QTest::keyClicks(Edit, FBase + u"/a/missing"_s);
    // OK is disabled for a folder that does not exist, and Return must not close the dialog
    // either; Escape then cancels it.
    QVERIFY(!OkButton(Shown)->isEnabled());
    QTest::keyClick(Edit, Qt::Key_Return);
    StayedOpen = Shown->isVisible();
    QTest::keyClick(Edit, Qt::Key_Escape);
  });
  QString Dir = FBase + u"/a"_s;
  QVERIFY(!Dialog.Execute(u"Choose"_s, false, false, true, QString(), Dir));
  QVERIFY(StayedOpen);
  // Cancel leaves Dir as it was and adds no history.
  QCOMPARE(Dir, FBase + u"/a"_s);
  QVERIFY(Dialog.History().isEmpty());
}

// A '/' typed in the tree is no type-ahead jump to the root folder, which
// Enter would then choose: it begins a path in the path box, and Enter
// takes the folder typed there.
void TFolderDialogsTest::aSlashInTheTreeBeginsAPath()
{
  TShellDirDialog Dialog;
  WhenDialogOpens([this](QDialog* Shown) {
    auto* Tree = Shown->findChild<QTreeView*>(u"ShellTreeView"_s);
    Tree->setFocus();
    // Typing '/' in the tree puts "/" in the path box and moves the focus there.
    QTest::keyClick(Tree, '/');
    QCOMPARE(PathBox(Shown)->currentText(), u"/"_s);
    QVERIFY(PathBox(Shown)->lineEdit()->hasFocus());
    // FBase.mid(1) drops FBase's leading '/', which the box already holds.
    QTest::keyClicks(Shown->focusWidget(), FBase.mid(1) + u"/a/b"_s);
    QCOMPARE(TreePath(Shown), FBase + u"/a/b"_s);
    QTest::keyClick(Shown->focusWidget(), Qt::Key_Return);
  });
  QString Dir = FBase + u"/a"_s;
  QVERIFY(Dialog.Execute(u"Choose"_s, false, false, true, QString(), Dir));
  QCOMPARE(Dir, FBase + u"/a/b/"_s);
}

void TFolderDialogsTest::cancelKeepsFolderAndSavesLayoutAndHistory()
{
  // The file holds one history entry and Top=0; Cancel must keep the entry and write the new
  // geometry.
  MakeFile(FIni, "[Folders]\r\nHistory0=/old/one\r\nTop=0\r\n");
  TShellDirDialog Dialog;
  Dialog.LoadFromIni(FIni, u"Folders"_s);
  WhenDialogOpens([](QDialog* Shown) {
    // The dialog is made 40 pixels taller and moved, so the saved values differ from the ones it
    // started with.
    Shown->resize(Shown->width(), Shown->height() + 40);
    Shown->move(70, 60);
    Shown->findChild<QPushButton*>(u"CancelBtn"_s)->click();
  });
  QString Dir = FBase + u"/a/b"_s;
  QVERIFY(!Dialog.Execute(u"Choose"_s, false, true, true, QString(), Dir));
  QCOMPARE(Dir, FBase + u"/a/b"_s);
  const TMemIniFile Ini(FIni);
  QCOMPARE(Ini.ReadString(u"Folders"_s, u"History0"_s, {}), u"/old/one"_s);
  // Top, Left and Height are saved as the dialog's geometry after it closed, the tree width as a
  // positive number, and Fileview as "0" because the file list was not shown.
  QCOMPARE(Ini.ReadInteger(u"Folders"_s, u"Top"_s, -1), Dialog.y());
  QCOMPARE(Ini.ReadInteger(u"Folders"_s, u"Left"_s, -1), Dialog.x());
  QCOMPARE(Ini.ReadInteger(u"Folders"_s, u"Height"_s, -1), Dialog.height());
  QVERIFY(Ini.ReadInteger(u"Folders"_s, u"DirWidth"_s, 0) > 0);
  QCOMPARE(Ini.ReadString(u"Folders"_s, u"Fileview"_s, {}), u"0"_s);
}

void TFolderDialogsTest::historyKeepsNewestFifteen()
{
  QByteArray Section = "[Folders]\r\n";
  for (int I = 0; I < 15; ++I) {
    QVERIFY(QDir().mkpath(FBase + u"/h%1"_s.arg(I)));
    // Fifteen existing folders, h0 to h14, fill the history, with h0 as History0.
    Section += QStringLiteral("History%1=%2/h%1\r\n").arg(I).arg(FBase).toUtf8();
  }
  MakeFile(FIni, Section);
  TShellDirDialog Dialog;
  Dialog.LoadFromIni(FIni, u"Folders"_s);
  QCOMPARE(Dialog.History().size(), 15);

  // A sixteenth folder pushes out the oldest.
  WhenDialogOpens([](QDialog* Shown) { OkButton(Shown)->click(); });
  QString Dir = FBase + u"/a"_s;
  QVERIFY(Dialog.Execute(u"Choose"_s, false, false, true, QString(), Dir));
  QCOMPARE(Dialog.History().size(), 15);
  // OK on FBase/a puts it first and pushes out h14, the last entry, so h13 is last.
  QCOMPARE(Dialog.History().first(), FBase + u"/a"_s);
  QCOMPARE(Dialog.History().last(), FBase + u"/h13"_s);

  // Choosing an old entry from the list moves it to the top.
  WhenDialogOpens([this](QDialog* Shown) {
    QComboBox* Box = PathBox(Shown);
    const int Old = Box->findText(FBase + u"/h5"_s);
    QVERIFY(Old > 0);
    Box->setCurrentIndex(Old);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so the
    // signal is emitted here to make the dialog follow the entry.
    Q_EMIT Box->activated(Old);
    QCOMPARE(TreePath(Shown), FBase + u"/h5"_s);
    OkButton(Shown)->click();
  });
  QVERIFY(Dialog.Execute(u"Choose"_s, false, false, true, QString(), Dir));
  QCOMPARE(Dir, FBase + u"/h5/"_s);
  QCOMPARE(Dialog.History().first(), FBase + u"/h5"_s);
  // The chosen entry moves to the top instead of being added twice: h5 appears once, the size
  // stays 15, and the file holds History0 to History14 with no History15.
  QCOMPARE(Dialog.History().count(FBase + u"/h5"_s), 1);
  QCOMPARE(Dialog.History().size(), 15);
  const TMemIniFile Ini(FIni);
  QCOMPARE(Ini.ReadString(u"Folders"_s, u"History0"_s, {}), FBase + u"/h5"_s);
  QCOMPARE(Ini.ReadString(u"Folders"_s, u"History14"_s, {}), FBase + u"/h13"_s);
  QVERIFY(!Ini.ValueExists(u"Folders"_s, u"History15"_s));
}

void TFolderDialogsTest::goesToLabelAndMissingPaths()
{
  QVERIFY(QDir().mkpath(FBase + u"/stick/Backup"_s));
  const TStickVolume Stick(FBase + u"/stick"_s);
  // The volume list gets the stack object Stick and is cleared again before Stick goes away.
  SetVolumeList(&Stick);
  const struct
  {
    QString Dir;
    QString Selected;
    bool OkEnabled;
  } Cases[] = {
      {u":STICK:/Backup"_s, FBase + u"/stick/Backup"_s, true},
      {u":OTHER:/Backup"_s, QDir::homePath() + u"/Documents"_s, true},
      {FBase + u"/gone"_s, QDir::homePath() + u"/Documents"_s, true},
  };
  TShellDirDialog Dialog;
  for (const auto& Case : Cases) {
    WhenDialogOpens([&](QDialog* Shown) {
      // A label that resolves selects the folder on the medium; an unknown label or a missing
      // folder leads to Documents in the temporary home. In every case OK is enabled, the computer
      // root is on and the volume hint is filled.
      QCOMPARE(TreePath(Shown), Case.Selected);
      QCOMPARE(PathBox(Shown)->currentText(), Case.Selected);
      QCOMPARE(OkButton(Shown)->isEnabled(), Case.OkEnabled);
      QVERIFY(Shown->findChild<QToolButton*>(u"sbComputer"_s)->isChecked());
      QVERIFY(!Shown->findChild<QLabel*>(u"laVolHint"_s)->text().isEmpty());
      Shown->reject();
    });
    QString Dir = Case.Dir;
    QVERIFY(!Dialog.Execute(u"Choose"_s, false, false, true, QString(), Dir));
    // Rejecting leaves Dir as it was passed, label path included.
    QCOMPARE(Dir, Case.Dir);
  }
  SetVolumeList(nullptr);

  // Nothing at all: the desktop root, nothing selected, OK disabled.
  WhenDialogOpens([](QDialog* Shown) {
    QVERIFY(TreePath(Shown).isEmpty());
    QVERIFY(Shown->findChild<QToolButton*>(u"sbDesktop"_s)->isChecked());
    QVERIFY(!OkButton(Shown)->isEnabled());
    Shown->reject();
  });
  QString Empty;
  QVERIFY(!Dialog.Execute(u"Choose"_s, false, false, true, QString(), Empty));
}

void TFolderDialogsTest::homeButtonLeavesCurrentFolder()
{
  // Records the process's current folder, to check that Home does not change it.
  const QString Before = QDir::currentPath();
  TShellDirDialog Dialog;
  WhenDialogOpens([this](QDialog* Shown) {
    QVERIFY(Shown->findChild<QToolButton*>(u"sbHome"_s)->isVisible());
    ClickTool(Shown, u"sbHome"_s);
    // Home goes to the default folder passed to Execute, FBase/a, not to the home folder.
    QCOMPARE(TreePath(Shown), FBase + u"/a"_s);
    Shown->reject();
  });
  QString Dir = FBase + u"/a/b/c"_s;
  Dialog.Execute(u"Choose"_s, false, false, true, FBase + u"/a"_s, Dir);
  QCOMPARE(QDir::currentPath(), Before);

  // A default folder that is gone is reported and leaves the history.
  MakeFile(FIni, (u"[Folders]\r\nHistory0=%1/gone\r\nHistory1=%1/a\r\n"_s.arg(FBase)).toUtf8());
  TShellDirDialog Second;
  Second.LoadFromIni(FIni, u"Folders"_s);
  WhenDialogOpens([this](QDialog* Shown) {
    ExpectMessage(u"Directory not found:"_s);
    ClickTool(Shown, u"sbHome"_s);
    // With the default folder gone, Home reports it and the tree stays on FBase/a/b; the box then
    // lists one entry.
    QCOMPARE(TreePath(Shown), FBase + u"/a/b"_s);
    QCOMPARE(PathBox(Shown)->count(), 1);
    Shown->reject();
  });
  Dir = FBase + u"/a/b"_s;
  Second.Execute(u"Choose"_s, false, false, true, FBase + u"/gone"_s, Dir);
  // The missing folder has left the history, which keeps only FBase/a.
  QCOMPARE(Second.History(), QStringList{FBase + u"/a"_s});
  QCOMPARE(QDir::currentPath(), Before);
}

void TFolderDialogsTest::newFolderNameStaysInside()
{
  const struct
  {
    QString Name;
    bool Created;
  } Cases[] = {{u"../x"_s, false}, {u"b2/deeper"_s, false}, {u"new one"_s, true}};
  TShellDirDialog Dialog;
  for (const auto& Case : Cases) {
    WhenDialogOpens([&](QDialog* Shown) {
      WhenDialogOpens([&](QDialog* Prompt) {
        // For a refused name, the handler for the error box is registered before Return closes the
        // prompt.
        if (!Case.Created)
          ExpectMessage(u"Could not create directory:"_s);
        QTest::keyClicks(Prompt->focusWidget(), Case.Name);
        QTest::keyClick(Prompt->focusWidget(), Qt::Key_Return);
      });
      ClickTool(Shown, u"sbNewFolder"_s);
      // After a new folder is made the tree selects it; after a refused name it stays on FBase/a.
      QCOMPARE(TreePath(Shown), FBase + (Case.Created ? u"/a/"_s + Case.Name : u"/a"_s));
      Shown->reject();
    });
    QString Dir = FBase + u"/a"_s;
    Dialog.Execute(u"Choose"_s, false, false, true, QString(), Dir);
    QCOMPARE(QFileInfo::exists(FBase + u"/a/"_s + Case.Name), Case.Created);
  }
  // "../x" made nothing beside a either.
  QVERIFY(!QFileInfo::exists(FBase + u"/x"_s));
}

void TFolderDialogsTest::deleteForGoodSparesLinkTargets()
{
  // The folder to delete, FBase/a/b, holds c, a read-only file and the link c/to-outside, which
  // points at Outside.
  const QString Victim = FBase + u"/a/b"_s;
  const QString Outside = FBase + u"/outside"_s;
  QVERIFY(QDir().mkpath(Outside));
  MakeFile(Outside + u"/keep.txt"_s, "keep");
  MakeFile(Victim + u"/readonly.txt"_s, "ro");
  QVERIFY(QFile::setPermissions(Victim + u"/readonly.txt"_s, QFile::ReadOwner));
  QVERIFY(QFile::link(Outside, Victim + u"/c/to-outside"_s));

  TShellDirDialog Dialog;
  WhenDialogOpens([&](QDialog* Shown) {
    QMenu* Menu = OpenTreeMenu(Shown);
    // The item is checked for being enabled while the menu is open; the menu is then closed and
    // the item triggered directly.
    QVERIFY(MenuItem(Shown, u"itmDelete"_s)->isEnabled());
    Menu->close();
    SetNextAnswer(0); // "Definitely"
    // Two folders (b and c) and two files (readonly.txt and the link); afterwards the tree moves
    // to the parent, FBase/a.
    ExpectMessage(u"2 directories with 2 files deleted!"_s);
    MenuItem(Shown, u"itmDelete"_s)->trigger();
    QCOMPARE(TreePath(Shown), FBase + u"/a"_s);
    Shown->reject();
  });
  QString Dir = Victim;
  Dialog.Execute(u"Choose"_s, false, false, true, QString(), Dir);
  QVERIFY(!QFileInfo::exists(Victim));
  QVERIFY(QFileInfo::exists(Outside + u"/keep.txt"_s));
}

void TFolderDialogsTest::deleteRefusesHomeAndReportsTrashFailure()
{
  const QString Home = QDir::homePath();
  MakeFile(Home + u"/precious.txt"_s, "mine");
  TShellDirDialog Dialog;
  WhenDialogOpens([&](QDialog* Shown) {
    QCOMPARE(TreePath(Shown), Home);
    QMenu* Menu = OpenTreeMenu(Shown);
    // Delete is disabled for the home folder; even enabled by hand and answered with "Definitely",
    // the delete ends in an error message and precious.txt stays.
    QVERIFY(!MenuItem(Shown, u"itmDelete"_s)->isEnabled());
    Menu->close();
    // Even when asked, the home folder stays.
    MenuItem(Shown, u"itmDelete"_s)->setEnabled(true);
    SetNextAnswer(0);
    ExpectMessage(u"Error deleting directory:"_s);
    MenuItem(Shown, u"itmDelete"_s)->trigger();
    Shown->reject();
  });
  QString Dir = Home;
  Dialog.Execute(u"Choose"_s, false, false, true, QString(), Dir);
  QVERIFY(QFileInfo::exists(Home + u"/precious.txt"_s));

  // A folder that went away meanwhile cannot go to the trash: reported.
  WhenDialogOpens([this](QDialog* Shown) {
    // The selected folder c is removed while the dialog shows it, before the trash is asked for.
    QVERIFY(QDir(FBase + u"/a/b/c"_s).removeRecursively());
    SetNextAnswer(1); // "To recycle bin"
    ExpectMessage(u"Error deleting directory:"_s);
    MenuItem(Shown, u"itmDelete"_s)->trigger();
    Shown->reject();
  });
  Dir = FBase + u"/a/b/c"_s;
  Dialog.Execute(u"Choose"_s, false, false, true, QString(), Dir);
}

void TFolderDialogsTest::enterInTheDeleteQuestionDoesNotDeleteForGood()
{
  QVERIFY(QDir().mkpath(FBase + u"/a/kept/c"_s));
  MakeFile(FBase + u"/a/kept/c/file.txt"_s, "keep");
  TShellDirDialog Dialog;
  WhenDialogOpens([](QDialog* Shown) {
    WhenDialogOpens([](QDialog* Question) {
      // "To recycle bin" has the focus; Enter takes it.
      QCOMPARE(QApplication::focusWidget()->objectName(), u"btChoice1"_s);
      ExpectMessage(u"moved to Recycle Bin!"_s);
      QTest::keyClick(Question, Qt::Key_Return);
    });
    MenuItem(Shown, u"itmDelete"_s)->trigger();
    Shown->reject();
  });
  QString Dir = FBase + u"/a/kept"_s;
  Dialog.Execute(u"Choose"_s, false, false, true, QString(), Dir);
  QVERIFY(!QFileInfo::exists(FBase + u"/a/kept"_s));
  // XDG_DATA_HOME puts the trash in FHome's .local/share, and the trash keeps the folder's inner
  // tree.
  QFile Trashed(FHome.path() + u"/.local/share/Trash/files/kept/c/file.txt"_s);
  QVERIFY(Trashed.open(QIODevice::ReadOnly));
  QCOMPARE(Trashed.readAll(), QByteArray("keep"));
}

void TFolderDialogsTest::deleteToTrash()
{
  QVERIFY(QDir().mkpath(FBase + u"/a/to-trash/c"_s));
  TShellDirDialog Dialog;
  WhenDialogOpens([](QDialog* Shown) {
    // Answer 1 picks the trash; the folder lands under Trash/files together with its subfolder c.
    SetNextAnswer(1);
    ExpectMessage(u"moved to Recycle Bin!"_s);
    MenuItem(Shown, u"itmDelete"_s)->trigger();
    Shown->reject();
  });
  QString Dir = FBase + u"/a/to-trash"_s;
  Dialog.Execute(u"Choose"_s, false, false, true, QString(), Dir);
  QVERIFY(!QFileInfo::exists(FBase + u"/a/to-trash"_s));
  QVERIFY(QFileInfo::exists(FHome.path() + u"/.local/share/Trash/files/to-trash/c"_s));
}

void TFolderDialogsTest::fileListFollowsTree()
{
  TShellDirDialog Dialog;
  WhenDialogOpens([](QDialog* Shown) {
    auto* Files = Shown->findChild<QCheckBox*>(u"cbxFiles"_s);
    auto* List = Shown->findChild<QTreeView*>(u"ShellListView"_s);
    QVERIFY(Files->isVisible());
    QVERIFY(!List->isVisible());
    const int Narrow = Shown->width();
    QTest::mouseClick(Files, Qt::LeftButton, {}, QPoint(8, Files->height() / 2));
    // Ticking the box shows the file list and widens the dialog.
    QVERIFY(List->isVisible());
    QVERIFY(Shown->width() > Narrow);
    auto* Model = Shown->findChild<QFileSystemModel*>(u"FileModel"_s);
    // QFileSystemModel fills its rows in the background, so the count is polled. The list's root
    // is a, and its one row is file.txt: the folder b is not listed.
    QTRY_COMPARE(Model->rowCount(List->rootIndex()), 1);
    QCOMPARE(List->rootIndex().data().toString(), u"a"_s);
    QCOMPARE(Model->index(0, 0, List->rootIndex()).data().toString(), u"file.txt"_s);
    Shown->reject();
  });
  QString Dir = FBase + u"/a"_s;
  // Execute is called with the second flag true, which offers the files box; below, with it false,
  // the box is hidden.
  Dialog.Execute(u"Choose"_s, false, true, true, QString(), Dir);
  // Without the file view, the box is not offered.
  WhenDialogOpens([](QDialog* Shown) {
    QVERIFY(!Shown->findChild<QCheckBox*>(u"cbxFiles"_s)->isVisible());
    QVERIFY(!Shown->findChild<QTreeView*>(u"ShellListView"_s)->isVisible());
    Shown->reject();
  });
  Dialog.Execute(u"Choose"_s, false, false, true, QString(), Dir);
}

void TFolderDialogsTest::keysClickTheButtons()
{
  TShellDirDialog Dialog;
  WhenDialogOpens([this](QDialog* Shown) {
    auto* Tree = Shown->findChild<QTreeView*>(u"ShellTreeView"_s);
    // Ctrl+U goes up from FBase/a/b/c to FBase/a/b, and the path box follows.
    QTest::keyClick(Tree, Qt::Key_U, Qt::ControlModifier);
    QCOMPARE(TreePath(Shown), FBase + u"/a/b"_s);
    QCOMPARE(PathBox(Shown)->currentText(), FBase + u"/a/b"_s);
    // The network root shows the way to network mounts only; there are none.
    QTest::keyClick(Tree, Qt::Key_W, Qt::ControlModifier);
    QVERIFY(Shown->findChild<QToolButton*>(u"sbNetwork"_s)->isChecked());
    QCOMPARE(TreePath(Shown), u"/"_s);
    // With no network mounts, "/" has no children under the network root; the count is polled
    // because the rows may arrive later.
    QTRY_COMPARE(Tree->model()->rowCount(Tree->currentIndex()), 0);
    // Ctrl+C returns to the computer root, where "/" has children; Ctrl+H goes to the default
    // folder FBase/a, and F5 reloads without moving.
    QTest::keyClick(Tree, Qt::Key_C, Qt::ControlModifier);
    QVERIFY(Shown->findChild<QToolButton*>(u"sbComputer"_s)->isChecked());
    QTRY_VERIFY(Tree->model()->rowCount(Tree->currentIndex()) > 0);
    QTest::keyClick(Tree, Qt::Key_H, Qt::ControlModifier);
    QCOMPARE(TreePath(Shown), FBase + u"/a"_s);
    QTest::keyClick(Tree, Qt::Key_F5);
    QCOMPARE(TreePath(Shown), FBase + u"/a"_s);
    QTest::keyClick(Tree, Qt::Key_Return);
  });
  QString Dir = FBase + u"/a/b/c"_s;
  QVERIFY(Dialog.Execute(u"Choose"_s, false, false, true, FBase + u"/a"_s, Dir));
  // Return chose FBase/a, returned with one trailing '/'.
  QCOMPARE(Dir, FBase + u"/a/"_s);
}

void TFolderDialogsTest::chooseFolderKeepsOneDialog()
{
  // ChooseFolder uses this ini, so the first choice is saved and offered again by the second call.
  SetFolderDialogIni(FIni, u"Folders"_s);
  WhenDialogOpens([](QDialog* Shown) { OkButton(Shown)->click(); });
  QString Dir = FBase + u"/a/b"_s;
  QVERIFY(ChooseFolder(u"Choose"_s, false, false, QString(), Dir));
  // A QPointer becomes null when its object is destroyed; it is still set after the second
  // ChooseFolder returns, so that dialog outlives the call.
  QPointer<QDialog> First;
  WhenDialogOpens([&](QDialog* Shown) {
    First = Shown;
    QCOMPARE(PathBox(Shown)->itemText(0), FBase + u"/a/b"_s);
    Shown->reject();
  });
  QVERIFY(!ChooseFolder(u"Choose"_s, false, false, QString(), Dir));
  QVERIFY(First);
  // The first choice, FBase/a/b, is History0 in the file.
  QCOMPARE(TMemIniFile(FIni).ReadString(u"Folders"_s, u"History0"_s, {}), FBase + u"/a/b"_s);
}

// A dialog for a folder that may be new starts on the new folder proposed
// and takes a folder typed in the path box that is not there yet, where it
// can be made (it makes none itself); the next dialog for an existing folder
// refuses such a folder again.
void TFolderDialogsTest::aNewFolderIsTakenWhereAsked()
{
  SetFolderDialogIni(FIni, u"Folders"_s);
  bool ProposalTaken = false, FileRefused = false;
  WhenDialogOpens([&](QDialog* Shown) {
    // ChooseNewFolder opens on the proposed FBase/a/new, which does not exist, with OK enabled. A
    // path through the file a/file.txt is refused, while FBase/a/missing/deeper is taken by
    // Return.
    ProposalTaken = PathBox(Shown)->currentText() == FBase + u"/a/new"_s && OkButton(Shown)->isEnabled();
    QLineEdit* Edit = PathBox(Shown)->lineEdit();
    Edit->clear();
    QTest::keyClicks(Edit, FBase + u"/a/file.txt/x"_s);
    FileRefused = !OkButton(Shown)->isEnabled();
    Edit->clear();
    QTest::keyClicks(Edit, FBase + u"/a/missing/deeper"_s);
    QTest::keyClick(Edit, Qt::Key_Return);
  });
  QString Dir = FBase + u"/a/new"_s;
  QVERIFY(ChooseNewFolder(u"Choose"_s, false, false, QString(), Dir));
  QVERIFY(ProposalTaken);
  QVERIFY(FileRefused);
  // Taken with one trailing '/'; a/missing was not made.
  QCOMPARE(Dir, FBase + u"/a/missing/deeper/"_s);
  QVERIFY(!QFileInfo::exists(FBase + u"/a/missing"_s));

  bool Refused = false;
  WhenDialogOpens([&](QDialog* Shown) {
    QLineEdit* Edit = PathBox(Shown)->lineEdit();
    Edit->clear();
    // ChooseFolder takes existing folders only, so the same missing path disables OK.
    QTest::keyClicks(Edit, FBase + u"/a/missing"_s);
    Refused = !OkButton(Shown)->isEnabled();
    Shown->reject();
  });
  QVERIFY(!ChooseFolder(u"Choose"_s, false, false, QString(), Dir));
  QVERIFY(Refused);
}

void TFolderDialogsTest::fileListNeverAboveStart()
{
  WhenDialogOpens([this](QDialog* Shown) {
    // An empty title gives the file list the title "Show files".
    QCOMPARE(Shown->windowTitle(), u"Show files"_s);
    auto* Up = Shown->findChild<QToolButton*>(u"btnDirUp"_s);
    auto* View = Shown->findChild<QTreeView*>(u"lvFiles"_s);
    auto* Model = Shown->findChild<QFileSystemModel*>(u"FilesModel"_s);
    // Up is disabled in the start folder FBase/a.
    QVERIFY(!Up->isEnabled());
    // Activating a folder in the list enters it, which enables Up.
    Q_EMIT View->activated(Model->index(FBase + u"/a/b"_s));
    QCOMPARE(ShownFolder(Shown), FBase + u"/a/b"_s);
    QVERIFY(Up->isEnabled());
    Q_EMIT View->activated(Model->index(FBase + u"/a/b/c"_s));
    QTest::mouseClick(Up, Qt::LeftButton);
    // Two clicks from c lead back to a, where Up is disabled again.
    QTest::mouseClick(Up, Qt::LeftButton);
    QCOMPARE(ShownFolder(Shown), FBase + u"/a"_s);
    QVERIFY(!Up->isEnabled());
    // Even with Up enabled by hand, a click does not leave a: the shown folder and the view's root
    // both stay.
    Up->setEnabled(true);
    QTest::mouseClick(Up, Qt::LeftButton);
    QCOMPARE(ShownFolder(Shown), FBase + u"/a"_s);
    QCOMPARE(View->rootIndex().data(QFileSystemModel::FilePathRole).toString(), FBase + u"/a"_s);
    // Escape closes the list.
    QTest::keyClick(Shown, Qt::Key_Escape);
    QVERIFY(!Shown->isVisible());
  });
  ShowFilesOfFolder(QString(), FBase + u"/a/"_s);
}

// Receives the URLs the desktop is asked to open.
class TUrlCatcher : public QObject
{
  Q_OBJECT

public:
  // Every URL passed to Open, in the order received.
  QList<QUrl> Urls;

public Q_SLOTS:
  // QDesktopServices calls this by the name "Open" for each file URL once the object is registered
  // as handler, so it must stay a slot taking a QUrl.
  void Open(const QUrl& Url) { Urls << Url; }
};

void TFolderDialogsTest::fileListReadOnlyAndOpensThroughDesktop()
{
  TUrlCatcher Catcher;
  // From here until unsetUrlHandler, file URLs opened through QDesktopServices reach Catcher
  // instead of the desktop.
  QDesktopServices::setUrlHandler(u"file"_s, &Catcher, "Open");
  WhenDialogOpens([this](QDialog* Shown) {
    QCOMPARE(Shown->windowTitle(), u"Profile"_s);
    auto* View = Shown->findChild<QTreeView*>(u"lvFiles"_s);
    auto* Model = Shown->findChild<QFileSystemModel*>(u"FilesModel"_s);
    // The list is read-only throughout: a read-only model, no edit triggers, no drag and drop and
    // no editable flag on the file.
    QVERIFY(Model->isReadOnly());
    QCOMPARE(View->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(View->dragDropMode(), QAbstractItemView::NoDragDrop);
    const QModelIndex File = Model->index(FBase + u"/a/file.txt"_s);
    QVERIFY(!(Model->flags(File) & Qt::ItemIsEditable));
    // Activating a file opens it through the desktop, which Catcher records, and leaves the shown
    // folder as it was.
    Q_EMIT View->activated(File);
    QCOMPARE(ShownFolder(Shown), FBase + u"/a"_s);
    Shown->reject();
  });
  ShowFilesOfFolder(u"Profile"_s, FBase + u"/a"_s);
  // The handler is removed while Catcher still exists, so no handler is left pointing at it.
  QDesktopServices::unsetUrlHandler(u"file"_s);
  // Exactly one URL was opened, the file's own, and the file is still there.
  QCOMPARE(Catcher.Urls, QList<QUrl>{QUrl::fromLocalFile(FBase + u"/a/file.txt"_s)});
  QVERIFY(QFileInfo::exists(FBase + u"/a/file.txt"_s));
}

void TFolderDialogsTest::fileListReportsMissingFolder()
{
  int Boxes = 0;
  WhenDialogOpens([&](QDialog* Box) {
    ++Boxes;
    // The only dialog is the message box: it has no file view, and its text names the missing
    // folder and ends with "!".
    QVERIFY(!Box->findChild<QTreeView*>(u"lvFiles"_s));
    const QString Text = MessageBoxText(Box);
    QVERIFY2(Text.startsWith(u"Directory not found:"_s) && Text.endsWith(FBase + u"/gone!"_s),
             qPrintable(Text));
    Box->done(mrCancel);
  });
  ShowFilesOfFolder(u"Profile"_s, FBase + u"/gone"_s);
  // A missing folder opens that one message and no file list.
  QCOMPARE(Boxes, 1);
}

QTEST_MAIN(TFolderDialogsTest)
#include "FolderDialogsTest.moc"
