// Zip archives as folders of the directory page, offscreen: the tree shows
// them as folders while "zip files" is unticked and the list shows them as
// files while it is ticked; a folder inside an archive lists its files,
// which are restored, whole or selected, and opened through the window; an
// archive that cannot be read browses without a word. The archive is made
// by 7z from files of known bytes and times.
#include "tests/restore/ui/WindowHarness.h"

#include "dialogs/TKeldraDialog.h"
#include "restore/core/SourceFolderTree.h"
#include "tests/dialogs/DialogDriver.h"
#include "tests/restore/ZipTestArchives.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeView>
#include <QUrl>
#include <QTest>

using Restore::TMainForm;

using namespace Qt::StringLiterals;

namespace {

constexpr qint64 Time = 1700000000; // even: zip times have two seconds

TSourceFolderTree* TreeModel(TMainForm* Form)
{
  return dynamic_cast<TSourceFolderTree*>(Child<QTreeView>(Form, "fShellTreeView")->model());
}

// The names of the tree's subfolders of Folder, read as an expanding does.
QStringList TreeFolders(TMainForm* Form, const QString& Folder)
{
  TSourceFolderTree* Model = TreeModel(Form);
  const QModelIndex Node = Model->Find(Folder);
  if (Model->canFetchMore(Node))
    Model->fetchMore(Node);
  QStringList Names;
  for (int Row = 0; Row < Model->rowCount(Node); ++Row)
    Names << Model->index(Row, 0, Node).data().toString();
  return Names;
}

// The list's rows, column by column joined with '|' (Name only by default).
QStringList ListRows(TMainForm* Form, int Columns = 1)
{
  auto* List = Child<QTreeView>(Form, "fShellListView");
  const QAbstractItemModel* Model = List->model();
  QStringList Rows;
  for (int Row = 0; Row < Model->rowCount(List->rootIndex()); ++Row) {
    QStringList Cells;
    for (int Column = 0; Column < Columns; ++Column)
      Cells << Model->index(Row, Column, List->rootIndex()).data().toString();
    Rows << Cells.join(u'|');
  }
  return Rows;
}

void ClickFolder(TMainForm* Form, const QString& Folder)
{
  Child<QTreeView>(Form, "fShellTreeView")->setCurrentIndex(TreeModel(Form)->Find(Folder));
}

void SelectFiles(TMainForm* Form, const QStringList& Names)
{
  auto* List = Child<QTreeView>(Form, "fShellListView");
  const QAbstractItemModel* Model = List->model();
  for (int Row = 0; Row < Model->rowCount(List->rootIndex()); ++Row) {
    const QModelIndex Item = Model->index(Row, 0, List->rootIndex());
    if (Names.contains(Item.data().toString())) {
      List->selectionModel()->select(Item, QItemSelectionModel::Select | QItemSelectionModel::Rows);
      List->selectionModel()->setCurrentIndex(Item, QItemSelectionModel::NoUpdate);
    }
  }
}

void RunRestore(TMainForm* Form)
{
  QSignalSpy Ended(Form, &TMainForm::RunEnded);
  Child<QPushButton>(Form, "btRestore")->click();
  QVERIFY(Ended.wait(60000));
}

} // namespace

class RestoreArchiveFolderTest : public QObject
{
  Q_OBJECT

private:
  QString Source() const { return FDir.filePath(u"source"_s); }
  QString Pack() const { return Source() + u"/pack.ZIP"_s; }

  QTemporaryDir FDir;

private Q_SLOTS:
  // source/plain.txt, and source/pack.ZIP (the extension in capitals: any
  // case is an archive) holding docs/a.txt, docs/b.txt, docs/deep/d.txt,
  // img/c.png and top.txt. odd/ holds an archive that is no zip and one
  // whose names are enciphered.
  void initTestCase()
  {
    const QString Files = FDir.filePath(u"files"_s);
    QVERIFY(PutArchiveSourceFile(Source(), u"plain.txt"_s, "plain", Time));
    QVERIFY(PutArchiveSourceFile(Files, u"docs/a.txt"_s, "alpha", Time));
    QVERIFY(PutArchiveSourceFile(Files, u"docs/b.txt"_s, "bravo", Time + 2));
    QVERIFY(PutArchiveSourceFile(Files, u"docs/deep/d.txt"_s, "delta", Time + 4));
    QVERIFY(PutArchiveSourceFile(Files, u"img/c.png"_s, QByteArray(3000, 'c'), Time + 6));
    QVERIFY(PutArchiveSourceFile(Files, u"top.txt"_s, "top", Time + 8));
    QVERIFY(RunArchiver(u"/usr/bin/7z"_s, {u"a"_s, u"-tzip"_s, Pack(), u"docs"_s, u"img"_s, u"top.txt"_s},
                        Files));
    const QString Odd = FDir.filePath(u"odd"_s);
    QVERIFY(PutArchiveSourceFile(Odd, u"broken.zip"_s, QByteArray(300, 'x'), Time));
    QVERIFY(RunArchiver(
        u"/usr/bin/python3"_s,
        {QStringLiteral(KELDRA_FIXTURES_DIR "/engine/make_hostile_zips.py"), FDir.filePath(u"hostile"_s)},
        FDir.path()));
    QVERIFY(QFile::copy(FDir.filePath(u"hostile/encnames.zip"_s), Odd + u"/encnames.zip"_s));
  }

  void init()
  {
    QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/Keldra6"_s)
        .removeRecursively();
    // A model that changes under its views says so.
    QTest::failOnWarning(QRegularExpression(u"QAbstractItemModel|QAbstractItemView"_s));
  }

  // Unticked, the archive is a folder of the tree with its folders, and no
  // file of the list; ticked, the reverse; and back.
  void archivesAreFoldersOrFilesNeverBoth()
  {
    TDialogWatch Watch;
    const auto Form = StartWindow({u"-path:"_s + Source()});
    auto* ZipBox = Child<QCheckBox>(Form.get(), "ZipUnpackCB");
    QVERIFY(!ZipBox->isChecked());
    QCOMPARE(TreeFolders(Form.get(), Source()), QStringList{u"pack.ZIP"_s});
    QCOMPARE(TreeFolders(Form.get(), Pack()), (QStringList{u"docs"_s, u"img"_s}));
    QCOMPARE(TreeFolders(Form.get(), Pack() + u"/docs"_s), QStringList{u"deep"_s});
    QTRY_COMPARE(ListRows(Form.get()), QStringList{u"plain.txt"_s});

    ZipBox->click();
    QCOMPARE(TreeFolders(Form.get(), Source()), QStringList());
    QTRY_COMPARE(ListRows(Form.get()), (QStringList{u"pack.ZIP"_s, u"plain.txt"_s}));
    QCOMPARE(Child<QComboBox>(Form.get(), "edFolder")->currentText(), Source());

    ZipBox->click();
    QCOMPARE(TreeFolders(Form.get(), Source()), QStringList{u"pack.ZIP"_s});
    QTRY_COMPARE(ListRows(Form.get()), QStringList{u"plain.txt"_s});
    VERIFY_DIALOGS(Watch);
  }

  // A folder inside the archive: its path in the folder box, no unpack
  // panel and no gz or enc box, its files listed with size and time,
  // sorted, all or none selected by key, and one opened through the desktop.
  void aFolderInsideAnArchiveListsItsFiles()
  {
    TDialogWatch Watch;
    const auto Form = StartWindow({u"-path:"_s + Source()});
    auto* GzBox = Child<QCheckBox>(Form.get(), "GzUnPackCB");
    GzBox->setChecked(true);
    ClickFolder(Form.get(), Pack() + u"/docs"_s);
    QCOMPARE(Child<QComboBox>(Form.get(), "edFolder")->currentText(), Pack() + u"/docs"_s);
    QVERIFY(!Child<QWidget>(Form.get(), "paUnpack")->isVisibleTo(Form.get()));
    QVERIFY(!GzBox->isChecked());
    QVERIFY(!Child<QCheckBox>(Form.get(), "cbDecrypt")->isChecked());
    const QString Date =
        QLocale::system().toString(QDateTime::fromSecsSinceEpoch(Time), QLocale::ShortFormat);
    const QString Size = QLocale::system().formattedDataSize(5);
    const QStringList Rows = ListRows(Form.get(), 4);
    QCOMPARE(Rows.size(), 2);
    QVERIFY(Rows[0].startsWith(u"a.txt|"_s + Size + u'|'));
    QVERIFY(Rows[0].endsWith(u'|' + Date));
    QVERIFY(Rows[1].startsWith(u"b.txt|"_s));
    // Another source kind shows the folder again, the same folder.
    Child<QRadioButton>(Form.get(), "rbDirs")->click();
    Child<QRadioButton>(Form.get(), "rbFiles")->click();
    QCOMPARE(Child<QComboBox>(Form.get(), "edFolder")->currentText(), Pack() + u"/docs"_s);
    QCOMPARE(ListRows(Form.get()), (QStringList{u"a.txt"_s, u"b.txt"_s}));
    // Sorted by a click on a header, as the file-system list is.
    auto* List = Child<QTreeView>(Form.get(), "fShellListView");
    List->sortByColumn(3, Qt::DescendingOrder);
    QCOMPARE(ListRows(Form.get()), (QStringList{u"b.txt"_s, u"a.txt"_s}));
    List->sortByColumn(0, Qt::AscendingOrder);

    List->setFocus();
    QTest::keyClick(Form.get(), Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(List->selectionModel()->selectedRows().size(), 2);
    QTest::keyClick(Form.get(), Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(List->selectionModel()->selectedRows().size(), 0);

    ClickFolder(Form.get(), Pack());
    QCOMPARE(ListRows(Form.get()), QStringList{u"top.txt"_s});
    ClickFolder(Form.get(), Pack() + u"/docs/deep"_s);
    SelectFiles(Form.get(), {u"d.txt"_s});
    TUrlCatcher Catcher;
    QDesktopServices::setUrlHandler(u"file"_s, &Catcher, "Open");
    QSignalSpy Ended(Form.get(), &TMainForm::RunEnded);
    Child<QPushButton>(Form.get(), "btOpen")->click();
    QVERIFY(Ended.wait(30000));
    QDesktopServices::unsetUrlHandler(u"file"_s);
    const QString Opened = Form->TempDir() + u"/docs/deep/d.txt"_s;
    QCOMPARE(Catcher.Urls, QList<QUrl>{QUrl::fromLocalFile(Opened)});
    QCOMPARE(FilesIn(Form->TempDir()).value(u"docs/deep/d.txt"_s).Data, QByteArray("delta"));
    VERIFY_DIALOGS(Watch);
  }

  // Two files selected in a folder of the archive are restored below their
  // inner folder with their bytes and times, nothing else.
  void selectedFilesFromAFolderInsideAnArchive()
  {
    TDialogWatch Watch;
    const QString Target = FDir.filePath(u"selected"_s);
    const auto Form = StartWindow({u"-path:"_s + Pack() + u"/docs"_s});
    QVERIFY(Child<QRadioButton>(Form.get(), "rbFiles")->isChecked());
    QCOMPARE(Child<QComboBox>(Form.get(), "edFolder")->currentText(), Pack() + u"/docs"_s);
    QCOMPARE(TreeModel(Form.get())->FilePath(Child<QTreeView>(Form.get(), "fShellTreeView")->currentIndex()),
             Pack() + u"/docs"_s);
    SelectFiles(Form.get(), {u"a.txt"_s, u"b.txt"_s});
    Child<QComboBox>(Form.get(), "cbTarget")->setEditText(Target);
    SetNextAnswer(mrYes); // "Destination directory not found - create?"
    SetNextAnswer(mrOk);  // the summary
    RunRestore(Form.get());
    const QMap<QString, TFileState> Expected{{u"docs/a.txt"_s, {"alpha", Time}},
                                             {u"docs/b.txt"_s, {"bravo", Time + 2}}};
    QCOMPARE(FilesIn(Target), Expected);
    QCOMPARE(Watch.Answered.last(), u"Information: 2 of 2 files restored"_s);
    VERIFY_DIALOGS(Watch);
  }

  // Started at the archive itself: its top folder's files, read at once.
  void startAtAnArchive()
  {
    TDialogWatch Watch;
    const auto Form = StartWindow({u"-path:"_s + Pack()});
    QCOMPARE(Child<QComboBox>(Form.get(), "edFolder")->currentText(), Pack());
    QCOMPARE(ListRows(Form.get()), QStringList{u"top.txt"_s});
    VERIFY_DIALOGS(Watch);
  }

  // "whole directory" from a folder inside the archive, chosen on the
  // command line: that folder with its subfolder, nothing of the rest.
  void wholeDirectoryFromAFolderInsideAnArchive()
  {
    TDialogWatch Watch;
    const QString Target = FDir.filePath(u"whole"_s);
    const auto Form = StartWindow({u"-dir"_s, u"-path:"_s + Pack() + u"/docs"_s});
    QVERIFY(Child<QRadioButton>(Form.get(), "rbDirs")->isChecked());
    QCOMPARE(Child<QComboBox>(Form.get(), "edFolder")->currentText(), Pack() + u"/docs"_s);
    Child<QComboBox>(Form.get(), "cbTarget")->setEditText(Target);
    SetNextAnswer(mrYes);
    SetNextAnswer(mrOk);
    RunRestore(Form.get());
    const QMap<QString, TFileState> Files = FilesIn(Target);
    QCOMPARE(Files.keys(), (QStringList{u"docs/a.txt"_s, u"docs/b.txt"_s, u"docs/deep/d.txt"_s}));
    QCOMPARE(Files.value(u"docs/deep/d.txt"_s), (TFileState{"delta", Time + 4}));
    VERIFY_DIALOGS(Watch);
  }

  // An archive that is no zip, and one whose names would need a password:
  // folders without subfolders or files, and not a single dialog.
  void unreadableArchivesBrowseQuietly()
  {
    TDialogWatch Watch;
    const QString Odd = FDir.filePath(u"odd"_s);
    const auto Form = StartWindow({u"-path:"_s + Odd});
    QCOMPARE(TreeFolders(Form.get(), Odd), (QStringList{u"broken.zip"_s, u"encnames.zip"_s}));
    // The list says why an archive shows nothing, in a line that cannot be
    // selected.
    const QString Why[] = {u"\"broken.zip\" cannot be read: Illegal zip signature"_s,
                           u"\"encnames.zip\" cannot be shown: the names of its files are encrypted"_s};
    int Case = 0;
    for (const QString& Name : {u"broken.zip"_s, u"encnames.zip"_s}) {
      QCOMPARE(TreeFolders(Form.get(), Odd + u'/' + Name), QStringList());
      ClickFolder(Form.get(), Odd + u'/' + Name);
      QCOMPARE(Child<QComboBox>(Form.get(), "edFolder")->currentText(), Odd + u'/' + Name);
      QCOMPARE(ListRows(Form.get()), QStringList{Why[Case++]});
      QVERIFY(Child<QTreeView>(Form.get(), "fShellListView")->isFirstColumnSpanned(0, QModelIndex()));
      QTest::keySequence(Child<QTreeView>(Form.get(), "fShellListView"), QKeySequence::SelectAll);
      QCOMPARE(Child<QTreeView>(Form.get(), "fShellListView")->selectionModel()->selectedRows().size(), 0);
      QVERIFY(!Child<QWidget>(Form.get(), "paUnpack")->isVisibleTo(Form.get()));
    }
    // F5 reads the tree again from the top and stays where it was.
    QTest::keyClick(Form.get(), Qt::Key_F5);
    QCOMPARE(Child<QComboBox>(Form.get(), "edFolder")->currentText(), Odd + u"/encnames.zip"_s);
    VERIFY_DIALOGS(Watch);
  }
};

QTEST_MAIN(RestoreArchiveFolderTest)
#include "RestoreArchiveFolderTest.moc"
