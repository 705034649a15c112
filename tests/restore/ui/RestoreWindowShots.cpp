// Takes pictures of the main window of KeldraRestore in the light and the
// dark style (in German, or at twice the scale, when the program runs so):
// the directory page with each source kind and with an archive opened as a
// folder, the status window during a scan, the zip page on an archive made
// with zip, a folder typed that is not there, an archive that cannot be read,
// the line under the progress bar after a run with an error, paused and after
// a stop with its result box, a destination that is a file, the questions
// about the file associations (to make them, and to remove them), a deep
// folder of long names, a folder of names that are no UTF-8 or hold a line
// break, the line under the progress bar after a run with a long result, and
// the first start on the whole screen. Writes them
// as PNG files into the folder given as the first argument; run it through
// screenshots.sh, which provides a virtual display. The backup folders come
// from tests/fixtures/restore/make_backups.py.

#include "common/LangUtils.h"
#include "common/TextEncoding.h"
#include "dialogs/Prgrss.h"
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

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using Restore::TMainForm;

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

// The box a run or a command shows, taken with the window behind it once it
// has opened; answered with Answer.
void ShootNextBox(TMainForm* Form, const QString& Name, int Answer = mrOk)
{
  QTimer::singleShot(600, [Form, Name, Answer] {
    QPointer<QDialog> Dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!Dialog) {
      std::fprintf(stderr, "no box for %s\n", qPrintable(Name));
      ++Failures;
      return;
    }
    Save(Form, Name, true);
    Dialog->done(Answer);
  });
}

// A folder typed that is not there: the tree shows the nearest one, and a
// box says what was not found.
void ShootFolderNotFound(TMainForm* Form, const QString& Backups)
{
  Child<QRadioButton>(Form, u"rbFiles"_s)->click();
  auto* Folder = Child<QComboBox>(Form, u"edFolder"_s);
  ShootNextBox(Form, u"folder-not-found"_s);
  Folder->setEditText(Backups + u"/mixed/2024/June"_s);
  Q_EMIT Folder->lineEdit()->editingFinished();
  Settle(300);
}

// An archive that cannot be read, chosen in the tree: the list says why.
void ShootDamagedArchive(TMainForm* Form, const QString& Damaged)
{
  Child<QRadioButton>(Form, u"rbFiles"_s)->click();
  auto* Folder = Child<QComboBox>(Form, u"edFolder"_s);
  Folder->setEditText(Damaged);
  Q_EMIT Folder->lineEdit()->editingFinished();
  Settle(300);
  Save(Form, u"main-damaged-archive"_s);
}

// Runs a restore to its end, each box it shows answered by the next of
// Answers (a box of Name taken in a picture).
void RunRestore(TMainForm* Form, const QList<int>& Answers, const QString& BoxName = QString())
{
  for (const int Answer : Answers)
    SetNextAnswer(Answer);
  if (!BoxName.isEmpty())
    ShootNextBox(Form, BoxName);
  Child<QPushButton>(Form, u"btRestore"_s)->click();
  QElapsedTimer Timer;
  Timer.start();
  while ((Form->Running() || Timer.elapsed() < 300) && Timer.elapsed() < 30000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  ClearAnswers();
}

// The counter line tells of the last run only: after a run with an error,
// and after a destination that is a file (whose box is taken too).
void ShootCounterLines(TMainForm* Form, const QString& Backups, const QString& Work)
{
  Child<QRadioButton>(Form, u"rbDirs"_s)->click();
  auto* Folder = Child<QComboBox>(Form, u"edFolder"_s);
  Folder->setEditText(Backups + u"/corrupt"_s);
  Q_EMIT Folder->lineEdit()->editingFinished();
  auto* Target = Child<QComboBox>(Form, u"cbTarget"_s);
  Target->setEditText(Work + u"/restored"_s);
  Settle(200);
  RunRestore(Form, {mrYes, mrOk});
  Settle(200);
  Save(Form, u"main-after-an-error"_s);
  // The run removed the folders it made, as nothing went into them.
  QDir().mkpath(Work);
  QFile File(Work + u"/a-file"_s);
  if (File.open(QIODevice::WriteOnly))
    File.write("x");
  File.close();
  Target->setEditText(Work + u"/a-file"_s);
  RunRestore(Form, {}, u"destination-is-a-file"_s);
  Target->setEditText(Work + u"/restored"_s);
}

// A long entry paused, then stopped: the counter line says so each time.
void ShootPauseAndStop(TMainForm* Form, const QString& Big, const QString& Work)
{
  Child<QRadioButton>(Form, u"rbDirs"_s)->click();
  auto* Folder = Child<QComboBox>(Form, u"edFolder"_s);
  Folder->setEditText(Big);
  Q_EMIT Folder->lineEdit()->editingFinished();
  Child<QComboBox>(Form, u"cbTarget"_s)->setEditText(Work + u"/big"_s);
  Settle(200);
  SetNextAnswer(mrYes);
  Child<QPushButton>(Form, u"btRestore"_s)->click();
  // Paused once the entry is under way.
  auto* Bar = Child<TNewProgressBar>(Form, u"ProgressBar"_s);
  QElapsedTimer Timer;
  Timer.start();
  while (Bar->Position() < 10 && Timer.elapsed() < 30000)
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  Child<QPushButton>(Form, u"btPause"_s)->click();
  Settle(300);
  Save(Form, u"main-paused"_s);
  ShootNextBox(Form, u"stopped-summary"_s);
  Child<QPushButton>(Form, u"btRestore"_s)->click(); // "Stop"
  Timer.restart();
  while (Form->Running() && Timer.elapsed() < 30000)
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  Settle(300);
  Save(Form, u"main-stopped"_s);
  ClearAnswers();
}

// The question about the file associations: to make them, and once made,
// whether to remove them.
void ShootAssociationQuestion(TMainForm* Form)
{
  Child<QRadioButton>(Form, u"rbFiles"_s)->click();
  Settle(200);
  ShootNextBox(Form, u"association-question"_s, mrNo);
  Child<QPushButton>(Form, u"btOptions"_s)->click();
  SetNextAnswer(mrYes);
  SetNextAnswer(mrOk);
  Child<QPushButton>(Form, u"btOptions"_s)->click();
  ShootNextBox(Form, u"association-remove-question"_s, mrNo);
  Child<QPushButton>(Form, u"btOptions"_s)->click();
  // Undone, so that the next style asks the first question again.
  SetNextAnswer(mrYes);
  SetNextAnswer(mrOk);
  Child<QPushButton>(Form, u"btOptions"_s)->click();
  ClearAnswers();
}

// The source kind Radio chosen and Path typed as the source, as the user
// does.
void TypeSource(TMainForm* Form, const QString& Radio, const QString& Path)
{
  Child<QRadioButton>(Form, Radio)->click();
  auto* Folder = Child<QComboBox>(Form, u"edFolder"_s);
  Folder->setEditText(Path);
  Q_EMIT Folder->lineEdit()->editingFinished();
}

// The directory page on a folder of names that would look alike or be cut
// short as they are: bytes that are no UTF-8, a line break; the tree and the
// list show them escaped as the log writes them.
void ShootOddNames(TMainForm* Form, const QString& Odd)
{
  TypeSource(Form, u"rbFiles"_s, Odd);
  Settle(300);
  auto* Tree = Child<QTreeView>(Form, u"fShellTreeView"_s);
  Tree->expand(Tree->currentIndex());
  Settle(300);
  Save(Form, u"main-odd-names"_s);
}

// A run whose result is long: three files restored, two skipped at their
// passwords, the run cancelled at the third; the counter line keeps to the
// window's width.
void ShootLongResult(TMainForm* Form, const QString& Folder, const QString& Work)
{
  TypeSource(Form, u"rbDirs"_s, Folder);
  Child<QComboBox>(Form, u"cbTarget"_s)->setEditText(Work + u"/long result"_s);
  Settle(200);
  RunRestore(Form, {mrYes, mrYes, mrYes, mrCancel, mrOk});
  Settle(300);
  Save(Form, u"main-long-result"_s);
}

// The directory page on a deep folder of long names: the tree shows the
// name of the folder chosen.
void ShootLongNames(TMainForm* Form, const QString& Deep)
{
  Child<QRadioButton>(Form, u"rbFiles"_s)->click();
  auto* Folder = Child<QComboBox>(Form, u"edFolder"_s);
  Folder->setEditText(Deep);
  Q_EMIT Folder->lineEdit()->editingFinished();
  Settle(400);
  Save(Form, u"main-long-names"_s);
}

// The first start, before any settings: the whole screen, so that the
// window's place on it shows.
void ShootFirstStart()
{
  std::unique_ptr<TMainForm> Form = StartRestoreProgram(PrepareProgram(RestoreProgramRules(), {}, false));
  Settle(1200);
  Save(Form.get(), u"first-start"_s, true);
  Form->close();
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

  // An archive that cannot be read, and one of a large entry (zeros) whose
  // restore lasts long enough to be paused and stopped.
  const QString Damaged = Temporary.path() + u"/damaged.zip"_s;
  {
    QFile File(Damaged);
    if (File.open(QIODevice::WriteOnly))
      File.write(QByteArray("PK\x05\x06 not an archive"));
  }
  const QString Big = Temporary.path() + u"/large.zip"_s;
  if (QProcess::execute(
          u"python3"_s,
          {u"-c"_s,
           u"import sys, zipfile\n"
           u"with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED, compresslevel=1) as z:\n"
           u"    with z.open('disk image.bin', 'w', force_zip64=True) as f:\n"
           u"        block = bytes(8 << 20)\n"
           u"        for _ in range(256): f.write(block)\n"_s,
           Big}) != 0) {
    std::fprintf(stderr, "the large archive could not be made\n");
    return 1;
  }
  const QString Work = Temporary.path() + u"/work"_s;
  QDir().mkpath(Work);
  // A deep tree of long names.
  const QString Deep = Backups + u"/bk-plain nightly backup of the documents/one/two/three/four"
                                 u"/letters and invoices of the last years"_s;
  QDir().mkpath(Deep);
  for (const char* Name : {"invoice 2024-01.pdf", "letter to the bank.odt"}) {
    QFile File(Deep + u'/' + QLatin1String(Name));
    if (File.open(QIODevice::WriteOnly))
      File.write("x");
  }

  // A folder of odd names, and one whose restore ends with a long result.
  const QString Odd = Temporary.path() + u"/odd names"_s;
  QDir().mkpath(Odd);
  const QByteArray OddNative = EncodeFileName(Odd);
  ::mkdir((OddNative + "/sub-\xFF").constData(), 0777);
  for (const char* Name : {"/caf\xE9.txt", "/caf\xE8.txt", "/new\nname.txt", "/\xFF\xFE.bin"}) {
    const int Fd = ::open((OddNative + Name).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (Fd >= 0)
      ::close(Fd);
  }
  const QString Long = Temporary.path() + u"/long"_s;
  QDir().mkpath(Long);
  for (const QString& Name : {u"a.txt"_s, u"b.txt"_s, u"c.txt"_s}) {
    QFile File(Long + u'/' + Name);
    if (File.open(QIODevice::WriteOnly))
      File.write("plain\n");
  }
  for (const QString& Name : {u"p.doc.enc"_s, u"q.doc.enc"_s, u"r.doc.enc"_s})
    QFile::copy(Backups + u"/mixed/c.doc.enc"_s, Long + u'/' + Name);

  // The pictures in German when the program speaks German (de-*), and in
  // the light style only at twice the scale, when the screen is scaled so.
  const bool German = UserLanguageCode() == u"de";
  const bool Doubled = qEnvironmentVariable("QT_SCALE_FACTOR") == u"2";
  const QList<bool> Styles = Doubled ? QList<bool>{false} : QList<bool>{false, true};
  const auto VariantOf = [German, Doubled](bool Dark) {
    const QString Kind = Doubled ? u"2x"_s : Dark ? u"dark"_s : QString();
    return German ? (Kind.isEmpty() ? u"de"_s : u"de-"_s + Kind) : Kind.isEmpty() ? u"light"_s : Kind;
  };
  Variant = VariantOf(false);
  ShootFirstStart();
  for (const bool Dark : Styles) {
    Variant = VariantOf(Dark);
    QStringList Arguments{u"-path:"_s + Backups + u"/mixed"_s, Backups + u"/mixed/a.txt.gz"_s,
                          u"c.doc.enc"_s};
    if (Dark)
      Arguments << u"/dark"_s;
    std::unique_ptr<TMainForm> Form = StartRestoreProgram(PrepareProgram(RestoreProgramRules(), Arguments, false));
    // Near the top left corner, wholly on the screen.
    const QRect Area = Form->screen()->availableGeometry();
    const QSize Frame = Form->frameGeometry().size();
    Form->move(std::max(0, std::min(40, Area.width() - Frame.width())),
               std::max(0, std::min(30, Area.height() - Frame.height())));
    Settle(800);
    ShootSourceKinds(Form.get());
    ShootScan(Form.get(), Many);
    ShootLongNames(Form.get(), Deep);
    ShootOddNames(Form.get(), Odd);
    ShootArchiveFolder(Form.get(), Archive);
    ShootZipPage(Form.get(), Archive);
    ShootFolderNotFound(Form.get(), Backups);
    ShootDamagedArchive(Form.get(), Damaged);
    ShootCounterLines(Form.get(), Backups, Work + u'/' + Variant);
    ShootPauseAndStop(Form.get(), Big, Work + u'/' + Variant);
    ShootLongResult(Form.get(), Long, Work + u'/' + Variant);
    ShootAssociationQuestion(Form.get());
    Form->close();
  }
  return Failures == 0 ? 0 : 1;
}
