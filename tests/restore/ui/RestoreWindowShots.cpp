// Takes pictures of the main window of KeldraRestore in the light and the
// dark style: the directory page with each source kind and with an archive
// opened as a folder, the status window during a scan, the zip page on an archive made with zip, and the
// question about the file associations. Writes them as PNG files into the folder given as the only argument;
// run it through screenshots.sh, which provides a virtual display. The backup folders come from
// tests/fixtures/restore/make_backups.py.

#include "dialogs/StyleUtils.h"
#include "dialogs/TKeldraDialog.h"
#include "restore/ui/RestoreMain.h"
#include "restore/ui/RestoreProgram.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QKeyEvent>
#include <QRadioButton>
#include <QTableView>
#include <QTreeView>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

using namespace Qt::StringLiterals;

QString OutFolder;
QString Variant;
int Failures = 0;

void Save(QWidget* Widget, const QString& Name, bool WholeScreen = false)
{
  const QString FileName = QDir(OutFolder).filePath(Variant + u'-' + Name + u".png"_s);
  const QPixmap Picture = WholeScreen ? Widget->screen()->grabWindow(0) : Widget->grab();
  if (Picture.save(FileName)) {
    std::printf("%s\n", qPrintable(FileName));
  } else {
    std::fprintf(stderr, "no picture of %s\n", qPrintable(FileName));
    ++Failures;
  }
}

// Lets the window settle: events, and the folder models' loading.
void Settle(int Milliseconds = 400)
{
  QElapsedTimer Timer;
  Timer.start();
  while (Timer.elapsed() < Milliseconds)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
}

template <class T> T* Child(QWidget* Form, const QString& Name)
{
  T* Widget = Form->findChild<T*>(Name);
  if (!Widget) {
    std::fprintf(stderr, "no widget %s\n", qPrintable(Name));
    std::exit(1);
  }
  return Widget;
}

void ShootSourceKinds(TMainForm* Form)
{
  const std::pair<const char*, const char*> Kinds[] = {
      {"rbFiles", "main-files"}, {"rbDirs", "main-dirs"}, {"rbSched", "main-sched"}};
  for (const auto& [Radio, Name] : Kinds) {
    Child<QRadioButton>(Form, QString::fromLatin1(Radio))->click();
    Settle();
    Save(Form, QString::fromLatin1(Name));
  }
}

// A schedule search over many set folders keeps the status window up long
// enough to be seen.
void ShootScan(TMainForm* Form, const QString& Sched)
{
  Child<QRadioButton>(Form, u"rbSched"_s)->click();
  // Typed and committed, as the user does: the tree follows.
  auto* Folder = Child<QComboBox>(Form, u"edFolder"_s);
  Folder->setEditText(Sched);
  Q_EMIT Folder->lineEdit()->editingFinished();
  Child<QLineEdit>(Form, u"edDirFilter"_s)->setText(u"*"_s);
  Settle(200);
  // The preview that follows the search is answered without a dialog.
  SetNextAnswer(mrOk);
  Child<QPushButton>(Form, u"bbPreviewSched"_s)->click();
  QWidget* Status = nullptr;
  QElapsedTimer Timer;
  Timer.start();
  while (!Status && Timer.elapsed() < 5000) {
    QApplication::processEvents(QEventLoop::AllEvents, 10);
    for (QWidget* Window : QApplication::topLevelWidgets())
      if (Window->inherits("TStatusWindow") && Window->isVisible())
        Status = Window;
  }
  if (!Status) {
    std::fprintf(stderr, "the status window did not show\n");
    ++Failures;
  } else {
    Settle(300);
    Save(Form, u"status-window"_s, true);
  }
  while (Form->Running())
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  ClearAnswers();
}

// Space on a view, as the user presses it.
void PressSpace(QWidget* View)
{
  QKeyEvent Press(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, u" "_s);
  QApplication::sendEvent(View, &Press);
}

// The child of Parent in the zip page's tree whose text starts with Name.
QModelIndex ZipNode(const QAbstractItemModel* Model, const QModelIndex& Parent, const QString& Name)
{
  for (int Row = 0; Row < Model->rowCount(Parent); ++Row)
    if (Model->index(Row, 0, Parent).data().toString().startsWith(Name + u' '))
      return Model->index(Row, 0, Parent);
  std::fprintf(stderr, "no folder %s\n", qPrintable(Name));
  std::exit(1);
}

// The directory page with Archive opened as a folder of the tree: its
// folder docs chosen, expanded, and two of its files selected in the list.
void ShootArchiveFolder(TMainForm* Form, const QString& Archive)
{
  Child<QRadioButton>(Form, u"rbFiles"_s)->click();
  auto* Folder = Child<QComboBox>(Form, u"edFolder"_s);
  Folder->setEditText(Archive + u"/docs"_s);
  Q_EMIT Folder->lineEdit()->editingFinished();
  Settle(300);
  auto* Tree = Child<QTreeView>(Form, u"fShellTreeView"_s);
  Tree->expand(Tree->currentIndex());
  auto* List = Child<QTreeView>(Form, u"fShellListView"_s);
  const QAbstractItemModel* Model = List->model();
  for (const int Row : {0, 2})
    List->selectionModel()->select(Model->index(Row, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
  List->setFocus();
  Settle(300);
  Save(Form, u"main-archive-folder"_s);
}

// The zip page on Archive: the folder img deselected, one file of docs
// deselected, so that the top folder and docs show a partial selection; the
// list shows the files of docs, compressed, stored and enciphered.
void ShootZipPage(TMainForm* Form, const QString& Archive)
{
  auto* Box = Child<QComboBox>(Form, u"edZipArchive"_s);
  Box->setEditText(Archive);
  Child<QPushButton>(Form, u"bbZipMode"_s)->click();
  while (Form->Running())
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  Settle(200);
  auto* Tree = Child<QTreeView>(Form, u"tvFiles"_s);
  const QAbstractItemModel* Model = Tree->model();
  const QModelIndex Top = Model->index(0, 0);
  Tree->expandAll();
  Tree->setCurrentIndex(ZipNode(Model, Top, u"img"_s));
  PressSpace(Tree);
  Tree->setCurrentIndex(ZipNode(Model, Top, u"docs"_s));
  auto* List = Child<QTableView>(Form, u"lvFiles"_s);
  List->setCurrentIndex(List->model()->index(1, 0));
  PressSpace(List);
  List->setCurrentIndex(List->model()->index(2, 0));
  List->setFocus();
  Settle(300);
  Save(Form, u"zip-page"_s);
  Child<QPushButton>(Form, u"bbDirMode"_s)->click();
  Settle(200);
}

void ShootAssociationQuestion(TMainForm* Form)
{
  Child<QRadioButton>(Form, u"rbFiles"_s)->click();
  Settle(200);
  QTimer::singleShot(600, [Form] {
    QPointer<QDialog> Dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!Dialog) {
      std::fprintf(stderr, "no association question\n");
      ++Failures;
      return;
    }
    Save(Form, u"association-question"_s, true);
    Dialog->done(mrCancel);
  });
  Child<QPushButton>(Form, u"btOptions"_s)->click();
}

} // namespace

int main(int argc, char** argv)
{
  QTemporaryDir Temporary;
  const QString Home = Temporary.path() + u"/home"_s;
  for (const char* Sub : {"/.config", "/.local/share", "/runtime"})
    QDir().mkpath(Home + QLatin1String(Sub));
  QFile::setPermissions(Home + u"/runtime"_s, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  setenv("HOME", qPrintable(Home), 1);
  setenv("XDG_CONFIG_HOME", qPrintable(Home + u"/.config"_s), 1);
  setenv("XDG_DATA_HOME", qPrintable(Home + u"/.local/share"_s), 1);
  setenv("XDG_RUNTIME_DIR", qPrintable(Home + u"/runtime"_s), 1);
  QApplication Application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER FIXTURE-SCRIPT\n", argv[0]);
    return 2;
  }
  OutFolder = QString::fromLocal8Bit(argv[1]);
  if (!QDir(OutFolder).mkpath(u"."_s)) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  const QString Backups = Temporary.path() + u"/backups"_s;
  if (QProcess::execute(u"python3"_s, {QString::fromLocal8Bit(argv[2]), Backups}) != 0) {
    std::fprintf(stderr, "the fixture script failed\n");
    return 1;
  }
  // Many set folders, so that the scan lasts.
  const QString Many = Temporary.path() + u"/many"_s;
  for (int Set = 0; Set < 400; ++Set)
    for (int Sub = 0; Sub < 40; ++Sub)
      QDir().mkpath(u"%1/2024-%2/DrvE/folder %3"_s.arg(Many).arg(Set, 4, 10, QChar(u'0')).arg(Sub));
  // One file in each set, so that the count grows while the scan runs.
  for (int Set = 0; Set < 400; ++Set) {
    QFile File(u"%1/2024-%2/DrvE/folder 0/notes %2.txt"_s.arg(Many).arg(Set, 4, 10, QChar(u'0')));
    if (File.open(QIODevice::WriteOnly))
      File.write("notes\n");
  }

  // An archive of two folders with a subfolder; in docs compressed, stored
  // and enciphered entries (ZipCrypto through zip -P).
  const QString Tree = Temporary.path() + u"/tree"_s;
  const QString Archive = Temporary.path() + u"/backup.zip"_s;
  const std::pair<const char*, QByteArray> Entries[] = {{"docs/report 2024.txt", QByteArray(40000, 'r')},
                                                        {"docs/notes.txt", QByteArray(12000, 'n')},
                                                        {"docs/scan.jpg", QByteArray(250000, 's')},
                                                        {"docs/letters/to bank.txt", QByteArray(3000, 'b')},
                                                        {"docs/letters/to school.txt", QByteArray(2000, 's')},
                                                        {"img/holiday 001.png", QByteArray(90000, 'h')},
                                                        {"img/holiday 002.png", QByteArray(91000, 'h')},
                                                        {"secret/accounts.ods", QByteArray(30000, 'a')},
                                                        {"secret/pins.txt", QByteArray(100, 'p')}};
  for (const auto& [Name, Data] : Entries) {
    const QString Path = Tree + u'/' + QString::fromUtf8(Name);
    QDir().mkpath(QFileInfo(Path).path());
    QFile File(Path);
    if (File.open(QIODevice::WriteOnly))
      File.write(Data);
  }
  const auto Zip = [&](const QStringList& Arguments) {
    QProcess Process;
    Process.setWorkingDirectory(Tree);
    Process.start(u"zip"_s, Arguments);
    return Process.waitForFinished(60000) && Process.exitCode() == 0;
  };
  if (!Zip({u"-q"_s, u"-r"_s, Archive, u"docs/report 2024.txt"_s, u"docs/letters"_s, u"img"_s}) ||
      !Zip({u"-q"_s, u"-0"_s, Archive, u"docs/scan.jpg"_s}) ||
      !Zip({u"-q"_s, u"-P"_s, u"shot"_s, Archive, u"docs/notes.txt"_s}) ||
      !Zip({u"-q"_s, u"-0"_s, u"-P"_s, u"shot"_s, Archive, u"secret/pins.txt"_s}) ||
      !Zip({u"-q"_s, u"-P"_s, u"shot"_s, Archive, u"secret/accounts.ods"_s})) {
    std::fprintf(stderr, "zip failed\n");
    return 1;
  }

  for (const bool Dark : {false, true}) {
    Variant = QLatin1String(Dark ? "dark" : "light");
    QStringList Arguments{u"-path:"_s + Backups + u"/mixed"_s, Backups + u"/mixed/a.txt.gz"_s,
                          u"c.doc.enc"_s};
    if (Dark)
      Arguments << u"/dark"_s;
    std::unique_ptr<TMainForm> Form = StartRestoreProgram(Arguments);
    Form->move(40, 30);
    Settle(800);
    ShootSourceKinds(Form.get());
    ShootScan(Form.get(), Many);
    ShootArchiveFolder(Form.get(), Archive);
    ShootZipPage(Form.get(), Archive);
    ShootAssociationQuestion(Form.get());
    Form->close();
  }
  return Failures == 0 ? 0 : 1;
}
