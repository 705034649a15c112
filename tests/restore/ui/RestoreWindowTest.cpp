// The main window of KeldraRestore, offscreen, found by its object names:
// the source kinds, the unpack boxes of a clicked folder, selecting by key,
// pause, Open, the file associations, the settings at closing and closing
// during a run, and the window's geometry and contrast. The backup folders
// come from tests/fixtures/restore/make_backups.py (recipe in its header).
#include "tests/restore/ui/WindowHarness.h"

#include "common/InitProg.h"
#include "common/NumberUtils.h"
#include "common/TextEncoding.h"
#include "common/Translate.h"
#include "dialogs/ShowMemo.h"
#include "dialogs/StyleUtils.h"
#include "dialogs/TKeldraDialog.h"
#include "dialogs/WinUtils.h"
#include "engine/FilePropUtils.h"
#include "restore/core/RestoreSettings.h"
#include "restore/core/SourceFolderTree.h"
#include "restore/ui/DetailInfoDlg.h"
#include "restore/ui/RestoreProgram.h"
#include "restore/ui/RestoreGlyphs.h"
#include "restore/ui/TimeCompareDlg.h"
#include "tests/dialogs/DialogDriver.h"
#include "tests/support/RunClosing.h"
#include "tests/support/WindowChecks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTest>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>

using Restore::TMainForm;

using namespace Qt::StringLiterals;

namespace {

const QString Password = u"Fixture pass"_s;

QString ConfigHome()
{
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

QString IniFile()
{
  return ConfigHome() + u"/Keldra6/"_s + ProgramName + u".ini"_s;
}

QString DataHome()
{
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

int SelectedCount(TMainForm* Form)
{
  return int(Child<QTreeView>(Form, "fShellListView")->selectionModel()->selectedRows().size());
}

// Clicks Folder in the tree, as the user does.
void ClickFolder(TMainForm* Form, const QString& Folder)
{
  auto* Tree = Child<QTreeView>(Form, "fShellTreeView");
  auto* Model = dynamic_cast<TSourceFolderTree*>(Tree->model());
  Tree->setCurrentIndex(Model->Find(Folder));
}

QImage GlyphImage(const QIcon& Icon)
{
  return Icon.pixmap(16).toImage();
}

} // namespace

class RestoreWindowTest : public QObject
{
  Q_OBJECT

private:
  QString Fixture(const QString& Relative) const { return FFixtures.path() + u'/' + Relative; }

  QTemporaryDir FFixtures;
  QTemporaryDir FWork;

private Q_SLOTS:
  void initTestCase() { QVERIFY(MakeBackups(FFixtures.path())); }

  // Every test starts from the defaults.
  void init() { QDir(ConfigHome() + u"/Keldra6"_s).removeRecursively(); }

  // The command line chooses where the window starts; without arguments
  // the settings do ("selected files" by default). Any argument, even an
  // unknown option, starts with "selected files" unless it names another
  // kind.
  void startFromTheCommandLine_data()
  {
    QTest::addColumn<QStringList>("Arguments");
    QTest::addColumn<QString>("Checked");
    QTest::addColumn<bool>("ZipPage");
    QTest::newRow("no arguments") << QStringList() << u"rbFiles"_s << false;
    QTest::newRow("unknown option") << QStringList{u"/nothing"_s} << u"rbFiles"_s << false;
    QTest::newRow("/d") << QStringList{u"/d"_s} << u"rbDirs"_s << false;
    QTest::newRow("/s") << QStringList{u"/s"_s} << u"rbSched"_s << false;
    QTest::newRow("-Z") << QStringList{u"-Z"_s} << u"rbFiles"_s << true;
  }

  void startFromTheCommandLine()
  {
    QFETCH(QStringList, Arguments);
    QFETCH(QString, Checked);
    QFETCH(bool, ZipPage);
    TDialogWatch Watch;
    // The zip page without an archive asks for one (cancelled here).
    if (ZipPage)
      SetNextAnswer(mrCancel);
    const auto Form = StartWindow(Arguments);
    QVERIFY(Form->findChild<QRadioButton*>(Checked)->isChecked());
    QCOMPARE(Child<QStackedWidget>(Form.get(), "pcMain")->currentIndex(), ZipPage ? 1 : 0);
    QVERIFY2(Form->windowTitle().startsWith(ZipPage ? u"Restore files from zip archive - 64-bit ("_s
                                                    : u"Restore files from backup - 64-bit ("_s),
             qPrintable(Form->windowTitle()));
    // The creation time cannot be restored from the zip page.
    QCOMPARE(Child<QWidget>(Form.get(), "cbCreationTime")->isVisibleTo(Form.get()), !ZipPage);
    if (ZipPage)
      QCOMPARE(Watch.Answered, QStringList{u"Select zip archive for restore"_s});
    VERIFY_DIALOGS(Watch);
  }

  // A size saved on a screen of another resolution is not taken: the window
  // opens as it does without settings.
  void sizeSavedAtAnotherResolution()
  {
    TDialogWatch Watch;
    QSize Unset;
    {
      const auto Form = StartWindow({});
      Unset = Form->size();
      QVERIFY(Form->close());
    }
    for (const int Dpi : {96, 144}) {
      TRestoreSettings Settings = LoadRestoreSettings(IniFile());
      // Narrower than the window opens, wider than its least width; the
      // offscreen screen is too low to tell heights apart.
      Settings.Width = Unset.width() - 30;
      Settings.Height = Unset.height();
      Settings.PixelsPerInch = Dpi;
      QCOMPARE(SaveRestoreSettings(IniFile(), Settings), QString());
      const auto Form = StartWindow({});
      QCOMPARE(MonitorPixelsPerInch(Form->screen()), 96);
      QCOMPARE(Form->width(), Dpi == 96 ? Unset.width() - 30 : Unset.width());
      // Closing writes back what the window shows.
      QVERIFY(Form->close());
      QCOMPARE(LoadRestoreSettings(IniFile()).PixelsPerInch, 96);
    }
    VERIFY_DIALOGS(Watch);
  }

  // The first window, before any size is saved, takes two thirds of the
  // work area, or more where its content needs more, and lies inside the
  // work area; the folder tree's column shows the names whole. (Run on a
  // 1366 x 768 screen, and at twice the scale on a 1920 x 1080 one, too.)
  void firstWindowFitsItsScreen()
  {
    TDialogWatch Watch;
    const auto Form = StartWindow({u"-path:"_s + Fixture(u"mixed"_s)});
    const QRect Area = Form->screen()->availableGeometry();
    const QSize Hint = Form->sizeHint();
    QVERIFY2(
        Area.contains(Form->frameGeometry()),
        qPrintable(
            u"%1x%2 in %3x%4"_s.arg(Form->width()).arg(Form->height()).arg(Area.width()).arg(Area.height())));
    for (const auto& [Size, Needed, Room] : {std::tuple{Form->width(), Hint.width(), Area.width()},
                                             std::tuple{Form->height(), Hint.height(), Area.height()}})
      // Less the frame it allows for while it is not known: 34 pixels of
      // title bar and borders.
      QVERIFY2(Size >= Room * 2 / 3 && Size >= std::min(Needed, Room - 40),
               qPrintable(u"%1 of %2, content %3"_s.arg(Size).arg(Room).arg(Needed)));
    const QStringList Faults = WindowGeometryFaults(Form.get());
    QVERIFY2(Faults.isEmpty(), qPrintable(Faults.join(u'\n')));
    // The folder trees of both pages: an archive whose name is wider than
    // the tree.
    const auto Fits = [](QTreeView* Tree) {
      const int Needed = static_cast<const QAbstractItemView*>(Tree)->sizeHintForColumn(0);
      QVERIFY2(Tree->columnWidth(0) >= Needed,
               qPrintable(Tree->objectName() + u": %1 < %2"_s.arg(Tree->columnWidth(0)).arg(Needed)));
    };
    auto* Tree = Child<QTreeView>(Form.get(), "fShellTreeView");
    QTRY_VERIFY(Tree->currentIndex().isValid());
    Fits(Tree);
    const QString Archive = FWork.filePath(u"the archive of the nightly backup of every document.zip"_s);
    QFile::remove(Archive);
    QVERIFY(QFile::copy(Fixture(u"mixed/x.zip"_s), Archive));
    Child<QComboBox>(Form.get(), "edZipArchive")->setEditText(Archive);
    Child<QPushButton>(Form.get(), "bbZipMode")->click();
    auto* ZipTree = Child<QTreeView>(Form.get(), "tvFiles");
    QTRY_VERIFY(!Form->Running() && ZipTree->model()->rowCount() > 0);
    Fits(ZipTree);
    VERIFY_DIALOGS(Watch);
  }

  // At every start the window lies wholly inside the work area, also with a
  // place and a size saved beyond it (a screen gone, another scale); and the
  // least size it can take, with a frame as large as its first size allows
  // for (a title bar of 30 and borders of 4 pixels, scaled), fits the work
  // area, in English and in German. (Run on a 1366 x 768 screen, and at twice
  // the scale on a 1920 x 1080 one, too.)
  void windowFitsItsScreenAtEveryStart()
  {
    TDialogWatch Watch;
    QStringList EnglishTexts;
    for (const QString& Language : {QString(), u"de"_s}) {
      // The start sets its own language up: German comes after it, as a
      // German start has it.
      const TProgramContext Program =
          PrepareProgram(RestoreProgramRules(), {u"-dir"_s, u"-path:"_s + Fixture(u"mixed"_s)}, false);
      if (!Language.isEmpty()) {
        for (const char* Domain : {"KeldraRestore", "dialogs", "Units"})
          AddTextDomain(QLatin1String(Domain));
        UseLanguage(Language, {QStringLiteral(KELDRA_LOCALE_DIR)});
      }
      const auto Form = std::make_unique<TMainForm>(Program);
      // The buttons say the pass's language.
      QStringList Texts;
      for (const QAbstractButton* Button : Form->findChildren<QAbstractButton*>())
        Texts << Button->text();
      if (Language.isEmpty())
        EnglishTexts = Texts;
      else
        QVERIFY2(Texts != EnglishTexts, qPrintable(Texts.join(u", "_s)));
      Form->show();
      QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
      const QRect Area = Form->screen()->availableGeometry();
      const int Dpi = MonitorPixelsPerInch(Form->screen());
      const QSize Least = Form->minimumSizeHint() + QSize(MulDiv(8, Dpi, 96), MulDiv(34, Dpi, 96));
      QVERIFY2(Least.width() <= Area.width() && Least.height() <= Area.height(),
               qPrintable(u"%1: %2x%3 with its frame in %4x%5"_s.arg(Language)
                              .arg(Least.width())
                              .arg(Least.height())
                              .arg(Area.width())
                              .arg(Area.height())));
      QVERIFY(Area.contains(Form->frameGeometry()));
      Form->close();
    }
    UseLanguage(QString(), {});

    TRestoreSettings Settings = LoadRestoreSettings(IniFile());
    Settings.Top = -300;
    Settings.Left = -500;
    Settings.Width = 4000;
    Settings.Height = 3000;
    Settings.PixelsPerInch = MonitorPixelsPerInch(QGuiApplication::primaryScreen());
    QCOMPARE(SaveRestoreSettings(IniFile(), Settings), QString());
    const auto Form = StartWindow({});
    const QRect Area = Form->screen()->availableGeometry();
    QVERIFY2(Area.contains(Form->frameGeometry()),
             qPrintable(u"%1,%2 %3x%4 in %5x%6"_s.arg(Form->frameGeometry().x())
                            .arg(Form->frameGeometry().y())
                            .arg(Form->frameGeometry().width())
                            .arg(Form->frameGeometry().height())
                            .arg(Area.width())
                            .arg(Area.height())));
    VERIFY_DIALOGS(Watch);
  }

  // A window keeps its width whatever its counter line says: a long German
  // result (three files restored, two skipped at their passwords, the run
  // cancelled at the third) leaves the window as wide as it was and inside
  // the work area; the line shows what fits, the whole result as its text.
  // (Run on a 1366 x 768 screen, and at twice the scale on a 1920 x 1080
  // one, too.)
  void aLongResultKeepsTheWindowsWidth()
  {
    TDialogWatch Watch;
    const QString Folder = FWork.filePath(u"long result"_s);
    QVERIFY(QDir().mkpath(Folder));
    for (const QString& Name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}) {
      QFile File(Folder + u'/' + Name);
      QVERIFY(File.open(QIODevice::WriteOnly) && File.write("plain\n") == 6);
    }
    for (const QString& Name : {u"p.doc.enc"_s, u"q.doc.enc"_s, u"r.doc.enc"_s})
      QVERIFY(QFile::copy(Fixture(u"mixed/c.doc.enc"_s), Folder + u'/' + Name));
    // In German: the language the start sets up, then German.
    const TProgramContext Program =
        PrepareProgram(RestoreProgramRules(), {u"-dir"_s, u"-path:"_s + Folder}, false);
    for (const char* Domain : {"KeldraRestore", "dialogs", "Units"})
      AddTextDomain(QLatin1String(Domain));
    UseLanguage(u"de"_s, {QStringLiteral(KELDRA_LOCALE_DIR)});
    const auto English = qScopeGuard([] { UseLanguage(QString(), {}); });
    const auto Form = std::make_unique<TMainForm>(Program);
    Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    QTest::qWait(100);
    const int Width = Form->width();
    Child<QComboBox>(Form.get(), "cbTarget")->setEditText(FWork.filePath(u"long result restored"_s));
    SetNextAnswer(mrYes);    // the destination is made
    SetNextAnswer(mrYes);    // p.doc.enc skipped
    SetNextAnswer(mrYes);    // q.doc.enc skipped
    SetNextAnswer(mrCancel); // cancelled at r.doc.enc
    SetNextAnswer(mrOk);     // the result
    QSignalSpy Ended(Form.get(), &TMainForm::RunEnded);
    Child<QPushButton>(Form.get(), "btRestore")->click();
    QVERIFY(Ended.wait(60000));
    auto* Count = Child<QLabel>(Form.get(), "laCount");
    QCOMPARE(Count->text(), u"3 von 6 Dateien wiederhergestellt - 2 Dateien übersprungen - "
                            u"Bei einer Kennwortabfrage abgebrochen"_s);
    QTest::qWait(100); // the layout's answer to the new text
    QCOMPARE(Form->width(), Width);
    const QRect Area = Form->screen()->availableGeometry();
    QVERIFY2(Area.contains(Form->frameGeometry()),
             qPrintable(u"%1x%2 in %3x%4"_s.arg(Form->frameGeometry().width())
                            .arg(Form->frameGeometry().height())
                            .arg(Area.width())
                            .arg(Area.height())));
    QVERIFY(Count->geometry().right() < Count->parentWidget()->width());
    Form->close();
    VERIFY_DIALOGS(Watch);
  }

  void sourceKinds_data()
  {
    QTest::addColumn<QString>("Radio");
    QTest::addColumn<int>("Page");
    QTest::addColumn<bool>("FileButtons");
    QTest::addColumn<bool>("Unpack");
    QTest::addColumn<bool>("CreationTime");
    QTest::newRow("selected files") << u"rbFiles"_s << 0 << true << true << true;
    QTest::newRow("whole directory") << u"rbDirs"_s << 1 << false << true << true;
    QTest::newRow("files from schedule") << u"rbSched"_s << 2 << false << true << true;
  }

  void sourceKinds()
  {
    QFETCH(QString, Radio);
    QFETCH(int, Page);
    QFETCH(bool, FileButtons);
    QFETCH(bool, Unpack);
    QFETCH(bool, CreationTime);
    TDialogWatch Watch;
    const auto Form = StartWindow({u"-path:"_s + Fixture(u"mixed"_s)});
    Form->findChild<QRadioButton*>(Radio)->click();
    QCOMPARE(Child<QStackedWidget>(Form.get(), "pcSource")->currentIndex(), Page);
    for (const char* Name : {"btOpen", "btAllFiles", "btNoFiles"})
      QCOMPARE(Child<QWidget>(Form.get(), Name)->isVisibleTo(Form.get()), FileButtons);
    QCOMPARE(Child<QWidget>(Form.get(), "paUnpack")->isVisibleTo(Form.get()), Unpack);
    QCOMPARE(Child<QWidget>(Form.get(), "cbCreationTime")->isVisibleTo(Form.get()), CreationTime);
    QCOMPARE(Child<QComboBox>(Form.get(), "edFolder")->currentText(), Fixture(u"mixed"_s));
    VERIFY_DIALOGS(Watch);
  }

  // Schedules cannot be read from inside an archive: the choice falls back
  // to "whole directory" with an error.
  void scheduleRefusesAFolderInAnArchive()
  {
    TDialogWatch Watch;
    const auto Form = StartWindow({u"-path:"_s + Fixture(u"mixed"_s)});
    Child<QComboBox>(Form.get(), "edFolder")->setEditText(Fixture(u"mixed/x.zip/one"_s));
    QVERIFY(!Child<QWidget>(Form.get(), "cbSubdirs")->isVisibleTo(Form.get()));
    SetNextAnswer(mrCancel);
    Child<QRadioButton>(Form.get(), "rbSched")->click();
    QVERIFY(Child<QRadioButton>(Form.get(), "rbDirs")->isChecked());
    QCOMPARE(Child<QStackedWidget>(Form.get(), "pcSource")->currentIndex(), 1);
    VERIFY_DIALOGS(Watch);
  }

  // "selected files" follows the folder's own files; a whole folder and a
  // schedule restore the folders below it too, and follow what they hold.
  void treeClickUnpackBoxes_data()
  {
    QTest::addColumn<QString>("Folder");
    QTest::addColumn<QString>("Kind");
    QTest::addColumn<bool>("Gz");
    QTest::addColumn<bool>("Enc");
    QTest::newRow("gz and enc") << u"mixed"_s << u"rbFiles"_s << true << true;
    QTest::newRow("gze only") << u"mixed/sub"_s << u"rbFiles"_s << true << false;
    QTest::newRow("gz in a set") << u"sched/2024-06-03/DrvE"_s << u"rbFiles"_s << true << false;
    QTest::newRow("neither") << u"sched"_s << u"rbFiles"_s << false << false;
    QTest::newRow("whole directory of the sets") << u"sched"_s << u"rbDirs"_s << true << false;
    QTest::newRow("schedule of the sets") << u"sched"_s << u"rbSched"_s << true << false;
  }

  void treeClickUnpackBoxes()
  {
    QFETCH(QString, Folder);
    QFETCH(QString, Kind);
    QFETCH(bool, Gz);
    QFETCH(bool, Enc);
    TDialogWatch Watch;
    const auto Form = StartWindow({u"-path:"_s + Fixture(u"corrupt"_s)});
    Child<QRadioButton>(Form.get(), Kind.toLatin1().constData())->click();
    auto* GzBox = Child<QCheckBox>(Form.get(), "GzUnPackCB");
    auto* ZipBox = Child<QCheckBox>(Form.get(), "ZipUnpackCB");
    auto* EncBox = Child<QCheckBox>(Form.get(), "cbDecrypt");
    GzBox->setChecked(!Gz);
    EncBox->setChecked(!Enc);
    ZipBox->setChecked(true);
    ClickFolder(Form.get(), Fixture(Folder));
    QCOMPARE(Child<QComboBox>(Form.get(), "edFolder")->currentText(), Fixture(Folder));
    QCOMPARE(GzBox->isChecked(), Gz);
    QCOMPARE(EncBox->isChecked(), Enc);
    // "zip files" is the user's choice, whatever the folder holds.
    QVERIFY(ZipBox->isChecked());
    VERIFY_DIALOGS(Watch);
  }

  // Enter in the source box takes what was typed, not what the history
  // would complete it to; a path that leads nowhere shows the nearest folder
  // and says which part was not found.
  void sourceBoxTakesWhatWasTyped()
  {
    TDialogWatch Watch;
    const auto Form = StartWindow({u"-path:"_s + Fixture(u"corrupt"_s)});
    auto* Box = Child<QComboBox>(Form.get(), "edFolder");
    Box->addItem(Fixture(u"mixed/sub"_s));
    Box->lineEdit()->clear();
    QTest::keyClicks(Box->lineEdit(), Fixture(u"mixed"_s));
    QTest::keyClick(Box->lineEdit(), Qt::Key_Return);
    QCOMPARE(Box->currentText(), Fixture(u"mixed"_s));
    auto* Tree = Child<QTreeView>(Form.get(), "fShellTreeView");
    QCOMPARE(dynamic_cast<TSourceFolderTree*>(Tree->model())->FilePath(Tree->currentIndex()),
             Fixture(u"mixed"_s));
    // A folder whose name differs from one of the history in case only is
    // another folder.
    const QString Lower = FWork.filePath(u"case/docs"_s);
    const QString Upper = FWork.filePath(u"case/DOCS"_s);
    QVERIFY(QDir().mkpath(Lower) && QDir().mkpath(Upper));
    Box->addItem(Lower);
    Box->lineEdit()->clear();
    QTest::keyClicks(Box->lineEdit(), Upper);
    QTest::keyClick(Box->lineEdit(), Qt::Key_Return);
    QCOMPARE(Box->currentText(), Upper);
    QCOMPARE(dynamic_cast<TSourceFolderTree*>(Tree->model())->FilePath(Tree->currentIndex()), Upper);

    SetNextAnswer(mrOk);
    Box->lineEdit()->clear();
    QTest::keyClicks(Box->lineEdit(), Fixture(u"mixed/nothing/here"_s));
    QTest::keyClick(Box->lineEdit(), Qt::Key_Return);
    QCOMPARE(Box->currentText(), Fixture(u"mixed"_s));
    QCOMPARE(Watch.Answered, QStringList{u"Information: \"nothing/here\" was not found in \""_s +
                                         Fixture(u"mixed"_s) + u'"'});
    VERIFY_DIALOGS(Watch);
  }

  // A deep folder typed as the source shows its name in the tree, not an
  // empty highlighted row: the tree scrolls sideways so that the name starts
  // in view and ends in view where the tree is wide enough for it.
  void theTreeShowsTheNameOfADeepFolder()
  {
    TDialogWatch Watch;
    const QString Deep = FWork.filePath(u"bk-plain nightly backup of the documents/one/two/three/four"
                                        u"/letters and invoices of the last years"_s);
    QVERIFY(QDir().mkpath(Deep));
    const auto Form = StartWindow({u"-path:"_s + Fixture(u"mixed"_s)});
    auto* Box = Child<QComboBox>(Form.get(), "edFolder");
    Box->lineEdit()->clear();
    QTest::keyClicks(Box->lineEdit(), Deep);
    QTest::keyClick(Box->lineEdit(), Qt::Key_Return);
    auto* Tree = Child<QTreeView>(Form.get(), "fShellTreeView");
    QCOMPARE(dynamic_cast<TSourceFolderTree*>(Tree->model())->FilePath(Tree->currentIndex()), Deep);
    QTest::qWait(50); // the second scroll, once the tree has its width
    const QRect Row = Tree->visualRect(Tree->currentIndex());
    const int Room = Tree->viewport()->width();
    const int Name =
        static_cast<const QAbstractItemView*>(Tree)->sizeHintForIndex(Tree->currentIndex()).width();
    QVERIFY2(Row.left() >= 0 && Row.left() < Room - Tree->indentation(),
             qPrintable(u"name at %1 in %2"_s.arg(Row.left()).arg(Room)));
    if (Name + Tree->indentation() <= Room)
      QVERIFY2(Row.left() + Name <= Room, qPrintable(u"%1 + %2 > %3"_s.arg(Row.left()).arg(Name).arg(Room)));
    VERIFY_DIALOGS(Watch);
  }

  // The folder tree and the file list show a name as the log writes it: a
  // line break and a byte that is no UTF-8 escaped, so that two names never
  // look alike; the names chosen keep their bytes.
  void oddNamesShowAsTheLogWritesThem()
  {
    TDialogWatch Watch;
    const QString Folder = FWork.filePath(u"odd names"_s);
    QVERIFY(QDir().mkpath(Folder));
    // (QTemporaryDir removes no name that is no UTF-8.)
    const auto Cleanup = qScopeGuard([&] { (void)DeleteFolderTree(Folder, true); });
    const QByteArray Native = EncodeFileName(Folder);
    QCOMPARE(::mkdir((Native + "/sub-\xFF").constData(), 0777), 0);
    for (const char* Name : {"/new\nname.txt", "/caf\xE9.txt", "/caf\xE8.txt"}) {
      const int Fd = ::open((Native + Name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      QVERIFY(Fd >= 0);
      ::close(Fd);
    }
    const auto Form = StartWindow({u"-path:"_s + Folder});
    auto* Tree = Child<QTreeView>(Form.get(), "fShellTreeView");
    auto* Model = dynamic_cast<TSourceFolderTree*>(Tree->model());
    QTRY_COMPARE(Model->FilePath(Tree->currentIndex()), Folder);
    auto* List = Child<QTreeView>(Form.get(), "fShellListView");
    QTRY_COMPARE(List->model()->rowCount(), 3);
    QStringList Shown;
    QByteArrayList Chosen;
    for (int Row = 0; Row < 3; ++Row) {
      Shown << List->model()->index(Row, 0).data().toString();
      Chosen << EncodeFileName(List->model()->index(Row, 0).data(TFileRows::FileNameRole).toString());
    }
    Shown.sort();
    std::sort(Chosen.begin(), Chosen.end());
    QCOMPARE(Shown, (QStringList{u"caf\\xE8.txt"_s, u"caf\\xE9.txt"_s, u"new\\x0Aname.txt"_s}));
    QCOMPARE(Chosen, (QByteArrayList{"caf\xE8.txt", "caf\xE9.txt", "new\nname.txt"}));
    Tree->expand(Tree->currentIndex());
    QTRY_COMPARE(Model->rowCount(Tree->currentIndex()), 1);
    QCOMPARE(Model->index(0, 0, Tree->currentIndex()).data().toString(), u"sub-\\xFF"_s);
    VERIFY_DIALOGS(Watch);
  }

  // Made in German, every text of the window and of its dialogs is a German
  // text of the catalogs: their titles, captions, hints, names for screen
  // readers, group titles and column titles.
  void everyTextFromTheCatalogs()
  {
    QSet<QString> German;
    for (const char* Domain : {"KeldraRestore", "dialogs", "Units"}) {
      QProcess Cat;
      Cat.start(u"msgcat"_s, {u"--no-wrap"_s, u"--no-location"_s,
                              QStringLiteral(KELDRA_LOCALE_SOURCE "/de/%1.po").arg(QLatin1String(Domain))});
      QVERIFY(Cat.waitForFinished(30000) && Cat.exitCode() == 0);
      for (const QString& Line : QString::fromUtf8(Cat.readAllStandardOutput()).split(u'\n'))
        if (Line.startsWith(u"msgstr \"") && Line.size() > 9)
          German << Line.mid(8).chopped(1).replace(u"\\\""_s, u"\""_s).replace(u"\\n"_s, u"\n"_s);
    }
    TDialogWatch Watch;
    // The window as the program makes it, with the catalogs of the build.
    (void)StartWindow({});
    const TProgramContext Program =
        PrepareProgram(RestoreProgramRules(), {u"-path:"_s + Fixture(u"mixed"_s)}, false);
    for (const char* Domain : {"KeldraRestore", "dialogs", "Units"})
      AddTextDomain(QLatin1String(Domain));
    UseLanguage(u"de"_s, {QStringLiteral(KELDRA_LOCALE_DIR)});
    const auto Form = std::make_unique<TMainForm>(Program);
    Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    TTimeCompareDialog TimeCompare;
    TDetailInfoDialog DetailInfo;
    QStringList Foreign;
    const auto Check = [&](const QWidget* Widget, const QString& Text) {
      // Texts with no words of their own: names of files, counts, empty.
      if (Text.isEmpty() || !Text.contains(QRegularExpression(u"[A-Za-z]{2}"_s)) || German.contains(Text))
        return;
      Foreign << Widget->window()->objectName() + u'/' + Widget->objectName() + u": "_s + Text;
    };
    // Texts a run or a folder fills in.
    const QStringList Changing{u"laFile"_s,  u"laCount"_s, u"lbCount"_s,
                               u"lblBase"_s, u"laInfo"_s,  u"laVolHint"_s};
    for (const QWidget* Root : std::initializer_list<const QWidget*>{Form.get(), &TimeCompare, &DetailInfo}) {
      QList<const QWidget*> Widgets{Root};
      for (const QWidget* Widget : Root->findChildren<QWidget*>())
        Widgets << Widget;
      for (const QWidget* Widget : Widgets) {
        if (Changing.contains(Widget->objectName()))
          continue;
        if (Widget->isWindow() && Widget != Form.get())
          Check(Widget, Widget->windowTitle());
        Check(Widget, Widget->toolTip());
        Check(Widget, Widget->accessibleName());
        if (const auto* Label = qobject_cast<const QLabel*>(Widget))
          Check(Widget, Label->text());
        else if (const auto* Button = qobject_cast<const QAbstractButton*>(Widget))
          Check(Widget, Button->text());
        else if (const auto* Group = qobject_cast<const QGroupBox*>(Widget))
          Check(Widget, Group->title());
        // The column titles a header shows.
        const QHeaderView* Header = nullptr;
        if (const auto* Tree = qobject_cast<const QTreeView*>(Widget))
          Header = Tree->header();
        else if (const auto* Table = qobject_cast<const QTableView*>(Widget))
          Header = Table->horizontalHeader();
        for (int Column = 0; Header && !Header->isHidden() && Column < Header->count(); ++Column)
          if (!Header->isSectionHidden(Column))
            Check(Widget, Header->model()->headerData(Column, Qt::Horizontal).toString());
      }
    }
    UseLanguage(QString(), {});
    QVERIFY2(Foreign.isEmpty(), qPrintable(Foreign.join(u'\n')));
    VERIFY_DIALOGS(Watch);
  }

  void selectAllAndNoneByKey()
  {
    TDialogWatch Watch;
    const auto Form = StartWindow({u"-path:"_s + Fixture(u"mixed"_s)});
    auto* List = Child<QTreeView>(Form.get(), "fShellListView");
    // The folder's two archives are folders of the tree, not files here.
    QTRY_COMPARE(List->model()->rowCount(List->rootIndex()), 3);
    List->setFocus();
    QTest::keyClick(Form.get(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(SelectedCount(Form.get()), 3);
    QTest::keyClick(Form.get(), Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(SelectedCount(Form.get()), 0);
    VERIFY_DIALOGS(Watch);
  }

  // Pause shows the continue glyph and "Continue", and back; closing while
  // the run is paused asks (CloseDuringRun): No keeps the run, Yes stops it,
  // waits for it, and still writes its log and the settings.
  void pauseGlyphAndClosingDuringARun()
  {
    TDialogWatch Watch;
    const QString Target = FWork.filePath(u"paused"_s);
    QVERIFY(QDir().mkpath(Target));
    QFile(Target + u"/there.txt"_s).open(QIODevice::WriteOnly);
    const auto Form = StartWindow({u"-dir"_s, u"-path:"_s + Fixture(u"mixed"_s)});
    Child<QComboBox>(Form.get(), "cbTarget")->setEditText(Target);
    auto* Pause = Child<QPushButton>(Form.get(), "btPause");
    QVERIFY(!Pause->isEnabled());

    SetNextAnswer(mrYes); // "Destination directory not empty - start restore anyway?"
    Child<QPushButton>(Form.get(), "btRestore")->click();
    QCOMPARE(Child<QPushButton>(Form.get(), "btRestore")->text(), u"Stop"_s);
    QVERIFY(Pause->isEnabled());
    QCOMPARE(Pause->toolTip(), u"Pause"_s);
    Pause->click();
    QCOMPARE(Pause->toolTip(), u"Continue"_s);
    QCOMPARE(GlyphImage(Pause->icon()), GlyphImage(RestoreGlyph(rgContinue, Pause)));
    Pause->click();
    QCOMPARE(Pause->toolTip(), u"Pause"_s);
    QCOMPARE(GlyphImage(Pause->icon()), GlyphImage(RestoreGlyph(rgPause, Pause)));
    Pause->click();
    // The run takes its answer, then waits paused before its first file.
    QTRY_COMPARE(PendingAnswers(), 0);

    QSignalSpy Ended(Form.get(), &TMainForm::RunEnded);
    CloseDuringRun(
        Form.get(), [&] { return Form->Running(); }, u"A restore is running. Stop it and close?"_s, Watch);
    if (QTest::currentTestFailed())
      return;
    QVERIFY(Ended.wait(30000));
    QTRY_VERIFY(!Form->isVisible());
    QVERIFY(!Form->Running());
    const QStringList Log = FileLines(Form->LogName());
    QVERIFY2(Log.size() >= 3, qPrintable(Log.join(u'\n')));
    QVERIFY(Log.first().startsWith(ProgramVersionInfo.InternalName + u" - 64-bit (Version "_s));
    // Closing stopped the run, which says so.
    QVERIFY2(Log.last().endsWith(u" files restored (No errors) - Terminated by user"_s),
             qPrintable(Log.last()));
    QVERIFY(QFileInfo::exists(Form->IniName()));
    QCOMPARE(EntriesIn(Target), QStringList{u"there.txt"_s});
    VERIFY_DIALOGS(Watch);
  }

  // Closing while the run waits for an answer, and agreeing to stop it: the
  // question is closed as Cancel, the run ends without creating anything,
  // and then the window closes and writes its settings.
  void closingWhileTheRunAsks()
  {
    TDialogWatch Watch;
    const QString Target = FWork.filePath(u"never made"_s);
    const auto Form = StartWindow({u"-dir"_s, u"-path:"_s + Fixture(u"mixed"_s)});
    Child<QComboBox>(Form.get(), "cbTarget")->setEditText(Target);
    QFile::remove(Form->IniName());

    // The question opens for real ("Destination directory not found -
    // create?"), and the window is closed under it.
    qputenv("KELDRA_NONINTERACTIVE", "0");
    bool Asked = false;
    WhenDialogOpens([&](QDialog* Question) {
      Asked = true;
      const QPointer<QDialog> Open = Question;
      SetNextAnswer(mrYes); // "A restore is running. Stop it and close?"
      QVERIFY(!Form->close());
      QVERIFY(!Open || !Open->isVisible());
    });
    QSignalSpy Ended(Form.get(), &TMainForm::RunEnded);
    Child<QPushButton>(Form.get(), "btRestore")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!Form->isVisible(), 30000);
    qputenv("KELDRA_NONINTERACTIVE", "1");
    QVERIFY(Asked);
    QCOMPARE(Ended.count(), 1);
    QVERIFY(!Form->Running());
    QVERIFY(!QFileInfo::exists(Target));
    QVERIFY(QFileInfo::exists(Form->IniName()));
    VERIFY_DIALOGS(Watch);
  }

  void openHandsTheUnpackedFileToTheDesktop_data()
  {
    QTest::addColumn<QString>("File");
    QTest::addColumn<QString>("Pass");
    QTest::addColumn<QString>("Opened");
    QTest::newRow("gzip under its stored name") << u"a.txt.gz"_s << QString() << u"other.txt"_s;
    QTest::newRow("enciphered file") << u"c.doc.enc"_s << Password << u"c.doc"_s;
  }

  void openHandsTheUnpackedFileToTheDesktop()
  {
    QFETCH(QString, File);
    QFETCH(QString, Pass);
    QFETCH(QString, Opened);
    TDialogWatch Watch;
    TUrlCatcher Catcher;
    QDesktopServices::setUrlHandler(u"file"_s, &Catcher, "Open");
    const auto Form = StartWindow({Fixture(u"mixed/"_s + File)});
    QTRY_COMPARE(SelectedCount(Form.get()), 1);
    if (!Pass.isEmpty())
      SetNextPasswordAnswer(Pass);
    QSignalSpy Ended(Form.get(), &TMainForm::RunEnded);
    Child<QPushButton>(Form.get(), "btOpen")->click();
    QVERIFY(Ended.wait(30000));
    QDesktopServices::unsetUrlHandler(u"file"_s);
    const QString Expected = Form->TempDir() + u'/' + Opened;
    QCOMPARE(Catcher.Urls, QList<QUrl>{QUrl::fromLocalFile(Expected)});
    QCOMPARE(FilesIn(Form->TempDir()).value(Opened).Data,
             FilesIn(Fixture(u"expected/selected"_s)).value(Opened).Data);
    VERIFY_DIALOGS(Watch);
    // Closing empties the temporary folder.
    Form->close();
    QCOMPARE(EntriesIn(Form->TempDir()), QStringList());
  }

  void openWithoutADesktopProgram()
  {
    TDialogWatch Watch;
    const auto Form = StartWindow({Fixture(u"mixed/d.bin"_s)});
    QTRY_COMPARE(SelectedCount(Form.get()), 1);
    QSignalSpy Ended(Form.get(), &TMainForm::RunEnded);
    Child<QPushButton>(Form.get(), "btOpen")->click();
    QVERIFY(Ended.wait(30000));
    QCOMPARE(Watch.Unexpected, QStringList{u"Error: File name association not found or invalid!"_s});
    QVERIFY(QFileInfo::exists(Form->TempDir() + u"/d.bin"_s));
  }

  // The log: the button waits for a log; a log gone meanwhile is said in a
  // box; then the viewer, modeless, at the end of the log, without the
  // buttons that delete or change its font.
  void logViewer()
  {
    TDialogWatch Watch;
    const auto Form = StartWindow({u"-path:"_s + Fixture(u"mixed"_s)});
    auto* LogButton = Child<QPushButton>(Form.get(), "btLog");
    QVERIFY(!QFileInfo::exists(Form->LogName()));
    QVERIFY(!LogButton->isEnabled());
    // A run writes its log, also one that ends before it starts.
    QSignalSpy Ended(Form.get(), &TMainForm::RunEnded);
    SetNextAnswer(mrOk); // "No files selected!"
    Child<QPushButton>(Form.get(), "btRestore")->click();
    QVERIFY(Ended.wait(30000));
    QVERIFY(QFileInfo::exists(Form->LogName()));
    QVERIFY(LogButton->isEnabled());

    QFile::remove(Form->LogName());
    LogButton->click();
    QCOMPARE(Watch.Unexpected, QStringList{u"Error: Log file not found: "_s + Form->LogName()});
    QVERIFY(!TextViewer() || !TextViewer()->isVisible());
    Watch.Unexpected.clear();

    QFile Log(Form->LogName());
    QVERIFY(Log.open(QIODevice::WriteOnly));
    Log.write("KeldraRestore - 64-bit (Version 6.0.0)\r\n1 of 1 files restored (No errors)\r\n");
    Log.close();
    LogButton->click();
    TShowTextDialog* Viewer = TextViewer();
    QVERIFY(Viewer && Viewer->isVisible());
    QVERIFY(!Viewer->isModal());
    QCOMPARE(Viewer->windowTitle(), Form->windowTitle() + u" ["_s + Form->LogName() + u']');
    for (const char* Name : {"DeleteBtn", "FontBtn"})
      QVERIFY2(!Viewer->findChild<QWidget*>(QLatin1String(Name))->isVisibleTo(Viewer), Name);
    for (const char* Name : {"OpenBtn", "PrintBtn", "SearchBtn", "PrevSectBtn", "PrevErrBtn", "EncBtn"})
      QVERIFY2(Viewer->findChild<QWidget*>(QLatin1String(Name))->isVisibleTo(Viewer), Name);
    auto* Memo = Viewer->findChild<QPlainTextEdit*>();
    QTRY_COMPARE(Memo->textCursor().blockNumber(), Memo->document()->blockCount() - 1);
    // The viewer goes with the window.
    Form->close();
    QVERIFY(!TextViewer() || !TextViewer()->isVisible());
    VERIFY_DIALOGS(Watch);
  }

  // Yes makes this program the default of the three types and keeps every
  // other line of mimeapps.list; the question then asks whether to remove
  // the associations, and Yes takes back exactly what Yes did.
  void fileAssociations()
  {
    TDialogWatch Watch;
    const QString List = ConfigHome() + u"/mimeapps.list"_s;
    QVERIFY(QDir().mkpath(ConfigHome()));
    const QByteArray Before =
        "[Default Applications]\ntext/plain=gedit.desktop\napplication/gzip=fr.desktop;\n";
    {
      QFile Out(List);
      QVERIFY(Out.open(QIODevice::WriteOnly));
      Out.write(Before);
    }
    const auto Form = StartWindow({u"-path:"_s + Fixture(u"mixed"_s)});
    const QString Desktop = DataHome() + u"/applications/keldra-restore.desktop"_s;

    SetNextAnswer(mrYes);
    SetNextAnswer(mrCancel); // the box that tells it is done
    Child<QPushButton>(Form.get(), "btOptions")->click();
    QVERIFY(Watch.Answered.first().contains(u"Associate this program with the gz, gze and enc"_s));
    QVERIFY(QFileInfo::exists(Desktop));
    QFile In(List);
    QVERIFY(In.open(QIODevice::ReadOnly));
    const QString After = QString::fromUtf8(In.readAll());
    In.close();
    QVERIFY(After.contains(u"application/gzip=keldra-restore.desktop;fr.desktop;"_s));
    QVERIFY(After.contains(u"text/plain=gedit.desktop\n"_s));
    if (const QString Gio = QStandardPaths::findExecutable(u"gio"_s); !Gio.isEmpty()) {
      QProcess Ask;
      Ask.start(Gio, {u"mime"_s, u"application/x-keldra-gze"_s});
      QVERIFY(Ask.waitForFinished(30000));
      const QString Answer = QString::fromUtf8(Ask.readAllStandardOutput());
      QVERIFY2(Answer.contains(
                   u"Default application for \u201capplication/x-keldra-gze\u201d: keldra-restore.desktop"_s),
               qPrintable(Answer));
    }

    SetNextAnswer(mrYes);
    SetNextAnswer(mrCancel);
    Child<QPushButton>(Form.get(), "btOptions")->click();
    QCOMPARE(Watch.Answered[2], u"Confirm: KeldraRestore opens .gz, .gze and .enc files by double-click.\r\n"
                                u"Remove these file associations?"_s);
    QVERIFY(!QFileInfo::exists(Desktop));
    QVERIFY(In.open(QIODevice::ReadOnly));
    QCOMPARE(In.readAll(), Before);
    VERIFY_DIALOGS(Watch);
  }

  // Enter, Escape or closing either question changes nothing: neither the
  // question to associate nor the one to remove the associations removes a
  // file by its default button. The removal takes this program's own files
  // only: the menu entry and the types an install put into ~/.local stay.
  // A mimeapps.list that is a link stays one.
  void fileAssociationsDefaultChangesNothing_data()
  {
    QTest::addColumn<int>("Key");
    QTest::newRow("Enter") << int(Qt::Key_Return);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
  }

  void fileAssociationsDefaultChangesNothing()
  {
    QFETCH(int, Key);
    TDialogWatch Watch;
    const QString Desktop = DataHome() + u"/applications/keldra-restore.desktop"_s;
    const QString Package = DataHome() + u"/mime/packages/keldra-restore.xml"_s;
    const QString List = ConfigHome() + u"/mimeapps.list"_s;
    const QString Dotfiles = FWork.filePath(u"dotfiles"_s);
    QVERIFY(QDir().mkpath(Dotfiles) && QDir().mkpath(QFileInfo(Desktop).path()) &&
            QDir().mkpath(QFileInfo(Package).path()));
    // As `cmake --install --prefix ~/.local` leaves them.
    QFile::remove(Desktop);
    QFile::remove(Package);
    QVERIFY(QFile::copy(QStringLiteral(KELDRA_SOURCE_DIR "/resources/applications/keldra-restore.desktop"),
                        Desktop));
    QVERIFY(QFile::copy(QStringLiteral(KELDRA_SOURCE_DIR "/resources/mime/keldra-restore.xml"), Package));
    const QMap<QString, TFileState> Installed = FilesIn(DataHome());
    {
      QFile Out(Dotfiles + u"/mimeapps.list"_s);
      QVERIFY(Out.open(QIODevice::WriteOnly));
      Out.write("[Default Applications]\ntext/plain=gedit.desktop\n");
    }
    QFile::remove(List);
    QVERIFY(QFile::link(Dotfiles + u"/mimeapps.list"_s, List));
    const QByteArray Before = FilesIn(Dotfiles).value(u"mimeapps.list"_s).Data;
    const auto Form = StartWindow({u"-path:"_s + Fixture(u"mixed"_s)});
    const auto Press = [&] {
      qputenv("KELDRA_NONINTERACTIVE", "0");
      QString Asked;
      WhenDialogOpens([&](QDialog* Question) {
        Asked = MessageBoxText(Question);
        QTest::keyClick(Question->focusWidget(), Qt::Key(Key));
      });
      Child<QPushButton>(Form.get(), "btOptions")->click();
      qputenv("KELDRA_NONINTERACTIVE", "1");
      return Asked;
    };

    QVERIFY(Press().startsWith(u"Associate this program"_s));
    QCOMPARE(FilesIn(Dotfiles).value(u"mimeapps.list"_s).Data, Before);
    QCOMPARE(FilesIn(DataHome()).value(u"applications/keldra-restore.desktop"_s),
             Installed.value(u"applications/keldra-restore.desktop"_s));
    SetNextAnswer(mrYes);
    SetNextAnswer(mrCancel);
    Child<QPushButton>(Form.get(), "btOptions")->click();
    QVERIFY(QFileInfo(List).isSymLink());
    QVERIFY(FilesIn(Dotfiles)
                .value(u"mimeapps.list"_s)
                .Data.contains("application/gzip=keldra-restore.desktop;"));

    const QByteArray Associated = FilesIn(Dotfiles).value(u"mimeapps.list"_s).Data;
    QVERIFY(Press().startsWith(u"KeldraRestore opens .gz, .gze and .enc files"_s));
    QCOMPARE(FilesIn(Dotfiles).value(u"mimeapps.list"_s).Data, Associated);
    QCOMPARE(FilesIn(DataHome()).value(u"applications/keldra-restore.desktop"_s),
             Installed.value(u"applications/keldra-restore.desktop"_s));
    SetNextAnswer(mrYes);
    SetNextAnswer(mrCancel);
    Child<QPushButton>(Form.get(), "btOptions")->click();
    QVERIFY(QFileInfo(List).isSymLink());
    QCOMPARE(FilesIn(Dotfiles).value(u"mimeapps.list"_s).Data, Before);
    for (const QString& Name :
         {u"applications/keldra-restore.desktop"_s, u"mime/packages/keldra-restore.xml"_s})
      QVERIFY2(FilesIn(DataHome()).value(Name) == Installed.value(Name), qPrintable(Name));
    VERIFY_DIALOGS(Watch);
    QFile::remove(List);
    QFile::remove(Desktop);
    QFile::remove(Package);
  }

  // The first start restores with its defaults: files of the home folder
  // that the window shows, chosen in the list, into the Documents folder.
  void firstStartRestoresWithItsDefaults()
  {
    TDialogWatch Watch;
    const QString Home = QDir::homePath();
    const QString Name = u"first start.txt"_s;
    {
      QFile Out(Home + u'/' + Name);
      QVERIFY(Out.open(QIODevice::WriteOnly));
      Out.write("restored at the first start");
    }
    const QString Documents = DocumentsPath();
    QFile::remove(Documents + u'/' + Name);
    const bool Missing = !QFileInfo(Documents).isDir();
    const auto Form = StartWindow({});
    QCOMPARE(Child<QComboBox>(Form.get(), "edFolder")->currentText(), Home);
    QCOMPARE(Child<QComboBox>(Form.get(), "cbTarget")->currentText(), Documents);
    auto* List = Child<QTreeView>(Form.get(), "fShellListView");
    QModelIndex Item;
    QTRY_VERIFY((Item =
                     [&] {
                       const QModelIndex Root = List->rootIndex();
                       for (int Row = 0; Row < List->model()->rowCount(Root); ++Row)
                         if (List->model()->index(Row, 0, Root).data().toString() == Name)
                           return List->model()->index(Row, 0, Root);
                       return QModelIndex();
                     }())
                    .isValid());
    List->selectionModel()->select(Item, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (Missing)
      SetNextAnswer(mrYes); // "Destination directory not found - create?"
    SetNextAnswer(mrOk);
    QSignalSpy Ended(Form.get(), &TMainForm::RunEnded);
    Child<QPushButton>(Form.get(), "btRestore")->click();
    QVERIFY(Ended.wait(30000));
    QCOMPARE(Watch.Answered.last(), u"Information: 1 of 1 files restored"_s);
    QCOMPARE(FilesIn(Documents).value(Name).Data, QByteArray("restored at the first start"));
    VERIFY_DIALOGS(Watch);
    QFile::remove(Home + u'/' + Name);
  }

  // A question whether to stop the run and close goes when the run ends
  // beneath it, as answered No: its summary shows alone, and the window
  // stays.
  void theCloseQuestionGoesWhenTheRunEnds()
  {
    TDialogWatch Watch;
    const QString Target = FWork.filePath(u"ends beneath"_s);
    QDir(Target).removeRecursively();
    QVERIFY(QDir().mkpath(Target));
    QFile(Target + u"/there.txt"_s).open(QIODevice::WriteOnly);
    const auto Form = StartWindow({u"-dir"_s, u"-path:"_s + Fixture(u"mixed"_s)});
    Child<QComboBox>(Form.get(), "cbTarget")->setEditText(Target);
    auto* Pause = Child<QPushButton>(Form.get(), "btPause");
    SetNextAnswer(mrYes); // "Destination directory not empty - start restore anyway?"
    Child<QPushButton>(Form.get(), "btRestore")->click();
    Pause->click();
    QTRY_COMPARE(PendingAnswers(), 0);

    QPointer<QDialog> Question;
    bool OpenAtTheEnd = true;
    connect(Form.get(), &TMainForm::RunEnded, this,
            [&] { OpenAtTheEnd = Question && Question->isVisible(); });
    qputenv("KELDRA_NONINTERACTIVE", "0");
    WhenDialogOpens([&](QDialog* Open) {
      Question = Open;
      // The run goes on beneath the question and ends with its summary.
      SetNextPasswordAnswer(Password);
      SetNextAnswer(mrOk);
      Pause->click();
    });
    QVERIFY(!Form->close());
    qputenv("KELDRA_NONINTERACTIVE", "1");
    QTRY_VERIFY_WITH_TIMEOUT(!Form->Running(), 30000);
    QVERIFY(!OpenAtTheEnd);
    QVERIFY(Form->isVisible());
    QVERIFY2(Watch.Answered.last().contains(u" files restored"_s), qPrintable(Watch.Answered.join(u" | "_s)));
    VERIFY_DIALOGS(Watch);
  }

  // The settings are written when the window closes; a write that fails
  // shows its error and the window closes all the same.
  void settingsAtClosing()
  {
    TDialogWatch Watch;
    const QString Target = FWork.filePath(u"kept target"_s);
    {
      const auto Form = StartWindow({u"-dir"_s, u"-path:"_s + Fixture(u"mixed"_s)});
      Child<QComboBox>(Form.get(), "cbTarget")->setEditText(Target);
      QVERIFY(Form->close());
    }
    {
      const auto Form = StartWindow({});
      QCOMPARE(Child<QComboBox>(Form.get(), "cbTarget")->currentText(), Target);
      QVERIFY(Child<QRadioButton>(Form.get(), "rbDirs")->isChecked());
      QCOMPARE(Child<QComboBox>(Form.get(), "edFolder")->currentText(), Fixture(u"mixed"_s));
      // A folder where the settings file must go.
      QVERIFY(QFile::remove(Form->IniName()));
      QVERIFY(QDir().mkpath(Form->IniName()));
      QVERIFY(Form->close());
      QCOMPARE(Watch.Unexpected.size(), 1);
      QVERIFY2(Watch.Unexpected[0].startsWith(u"Error: "_s) && Watch.Unexpected[0].contains(Form->IniName()),
               qPrintable(Watch.Unexpected[0]));
      QVERIFY(!Form->isVisible());
      QDir(Form->IniName()).removeRecursively();
    }
  }

  // Started where nobody can see a window, the program does not wait for
  // ever: it ends at once and says how to start it.
  void withoutADisplayTheProgramEndsAndSaysWhy()
  {
    QProcess Program;
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "KELDRA_NONINTERACTIVE"})
      Environment.remove(QLatin1String(Name));
    Program.setProcessEnvironment(Environment);
    Program.start(QStringLiteral(KELDRA_RESTORE_PROGRAM), {u"-dir"_s});
    QVERIFY(Program.waitForFinished(60000));
    QCOMPARE(Program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(Program.exitCode(), 2);
    const QString Said = QString::fromLocal8Bit(Program.readAllStandardError());
    QVERIFY2(Said.contains(u"there is no display"_s) && Said.contains(u"xvfb-run -a "_s), qPrintable(Said));
  }

  void windowChecks_data()
  {
    QTest::addColumn<bool>("Dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
  }

  void windowChecks()
  {
    QFETCH(bool, Dark);
    TDialogWatch Watch;
    QStringList Arguments{Fixture(u"mixed/a.txt.gz"_s)};
    if (Dark)
      Arguments << u"/dark"_s;
    const auto Form = StartWindow(Arguments);
    QTRY_COMPARE(SelectedCount(Form.get()), 1);
    for (const char* Radio : {"rbFiles", "rbDirs", "rbSched"}) {
      Child<QRadioButton>(Form.get(), Radio)->click();
      QTest::qWait(50);
      const QStringList Faults = WindowGeometryFaults(Form.get()) + WindowContrastFaults(Form.get());
      QVERIFY2(Faults.isEmpty(), qPrintable(QLatin1String(Radio) + u": "_s + Faults.join(u'\n')));
    }
    ApplyDarkStyle(false);
    VERIFY_DIALOGS(Watch);
  }
};

QTEST_MAIN(RestoreWindowTest)
#include "RestoreWindowTest.moc"
