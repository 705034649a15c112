// KeldraDevice's main window, offscreen, driven by the names of its controls
// on folder devices: choosing a device and folders and backing them up,
// saving and loading a task, reloading the device list, cancelling and
// closing during a backup, and the settings controls.

#include "device/ui/DeviceMain.h"
#include "device/ui/DeviceProgram.h"

#include "common/Translate.h"
#include "dialogs/StyleUtils.h"
#include "dialogs/TKeldraDialog.h"
#include "tests/device/core/DeviceTestSupport.h"
#include "tests/support/DialogWatch.h"
#include "tests/support/RunClosing.h"
#include "tests/support/WindowChecks.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using Device::TMainForm;

using namespace Qt::StringLiterals;

namespace {

template <class T> T* Child(QWidget* Form, const char* Name)
{
  T* Found = Form->findChild<T*>(QString::fromLatin1(Name));
  if (!Found)
    qWarning("no %s", Name);
  return Found;
}

void WriteFile(const QString& Name, const QByteArray& Data)
{
  QDir().mkpath(QFileInfo(Name).path());
  QFile File(Name);
  QVERIFY(File.open(QIODevice::WriteOnly));
  QCOMPARE(File.write(Data), Data.size());
}

QByteArray ReadFile(const QString& Name)
{
  QFile File(Name);
  return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

QByteArray RandomData(qsizetype Size, quint32 Seed)
{
  QByteArray Data(Size, Qt::Uninitialized);
  QRandomGenerator Random(Seed);
  for (char& C : Data)
    C = char(Random.generate());
  return Data;
}

// Runs Act on the next modal dialog once it shows, from inside its event
// loop, as a user acts on it; Shown tells whether one came.
void ActOnNextDialog(bool& Shown, std::function<void(QDialog*)> Act)
{
  Shown = false;
  auto* Timer = new QTimer;
  Timer->setInterval(20);
  QObject::connect(Timer, &QTimer::timeout, [Timer, &Shown, Act = std::move(Act), Left = 250]() mutable {
    auto* Dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!Dialog && --Left > 0)
      return;
    Timer->stop();
    Timer->deleteLater();
    if (!Dialog)
      return;
    Shown = true;
    Act(Dialog);
  });
  Timer->start();
}

// Enter in the next question box, where its focus is.
void PressEnterInNextBox(bool& Shown)
{
  ActOnNextDialog(Shown, [](QDialog* Box) {
    QTest::keyClick(Box->focusWidget() ? Box->focusWidget() : Box, Qt::Key_Return);
  });
}

// The translations of the German catalogs of Domains.
QSet<QString> GermanTexts(const QStringList& Domains)
{
  QSet<QString> German;
  for (const QString& Domain : Domains) {
    QProcess Cat;
    Cat.start(u"msgcat"_s, {u"--no-wrap"_s, u"--no-location"_s,
                            QStringLiteral(KELDRA_LOCALE_SOURCE "/de/%1.po").arg(Domain)});
    if (!Cat.waitForFinished(30000) || Cat.exitCode() != 0)
      qWarning("msgcat failed");
    for (const QString& Line : QString::fromUtf8(Cat.readAllStandardOutput()).split(u'\n'))
      if (Line.startsWith(u"msgstr \"") && Line.size() > 9)
        German << Line.mid(8).chopped(1).replace(u"\\\""_s, u"\""_s).replace(u"\\n"_s, u"\n"_s);
  }
  return German;
}

} // namespace

class DeviceWindowTest : public QObject
{
  Q_OBJECT

private:
  QTemporaryDir FDir;
  QString FPhone;

  QString Path(const QString& Name) const { return FDir.filePath(Name); }

  // The phone "TestPhone":
  //   Internal storage/DCIM/Camera/IMG_1.jpg, IMG_2.jpg
  //   Internal storage/Documents/a.txt
  //   Internal storage/Music/x.mp3
  //   SD card/Pictures/p.png
  void MakePhone()
  {
    FPhone = Path(u"devices/Phone"_s);
    WriteFile(FPhone + u"/Internal storage/DCIM/Camera/IMG_1.jpg"_s, "jpeg one");
    WriteFile(FPhone + u"/Internal storage/DCIM/Camera/IMG_2.jpg"_s, RandomData(3000, 2));
    WriteFile(FPhone + u"/Internal storage/Documents/a.txt"_s, "text");
    WriteFile(FPhone + u"/Internal storage/Music/x.mp3"_s, "mp3");
    WriteFile(FPhone + u"/SD card/Pictures/p.png"_s, "png");
    WriteFile(FPhone + u"/device.ini"_s, "[Device]\nFriendlyName=TestPhone\nManufacturer=Keldra Labs\n"
                                         "PowerSource=1\nPowerLevel=80\nDeviceType=3\nFirmware=1.2\n");
  }

  std::unique_ptr<TMainForm> Start(const QStringList& Arguments = {})
  {
    std::unique_ptr<TMainForm> Form = StartDeviceProgram(PrepareProgram(DeviceProgramRules(), Arguments, false));
    if (!QTest::qWaitForWindowExposed(Form.get()))
      qWarning("the window was not exposed");
    // The devices are listed a moment after the window shows; here at once.
    if (auto* Timer = Form->findChild<QTimer*>(u"tmStart"_s); Timer && Timer->isActive())
      Timer->start(0);
    if (!QTest::qWaitFor(
            [&] { return !Form->Busy() && Child<QListWidget>(Form.get(), "lbDevices")->count() > 0; }, 10000))
      qWarning("no device listed");
    QTest::qWait(20);
    return Form;
  }

  static bool WaitIdle(TMainForm* Form, int Timeout = 20000)
  {
    return QTest::qWaitFor([Form] { return !Form->Busy(); }, Timeout);
  }

  // Chooses the first device as a click does, and waits for its tree.
  static void ChooseDevice(TMainForm* Form)
  {
    auto* Devices = Child<QListWidget>(Form, "lbDevices");
    Devices->setCurrentRow(0);
    Q_EMIT Devices->itemClicked(Devices->item(0));
    QVERIFY(WaitIdle(Form));
  }

  static QTreeWidgetItem* Node(QTreeWidget* Tree, const QStringList& Names)
  {
    QTreeWidgetItem* Item = Tree->topLevelItem(0);
    for (const QString& Name : Names) {
      if (!Item)
        return nullptr;
      Item->setExpanded(true);
      QTreeWidgetItem* Next = nullptr;
      for (int I = 0; I < Item->childCount(); ++I)
        if (Item->child(I)->text(0) == Name)
          Next = Item->child(I);
      Item = Next;
    }
    return Item;
  }

  static QStringList SelectedNames(QTreeWidget* Tree)
  {
    QStringList Names;
    for (const QTreeWidgetItem* Item : Tree->selectedItems())
      Names += Item->text(0);
    Names.sort();
    return Names;
  }

  static QString Memo(TMainForm* Form) { return Child<QPlainTextEdit>(Form, "meProgress")->toPlainText(); }

  // A second device after the phone: a camera's card, a folder device that
  // says nothing of its power.
  void AddCamera()
  {
    const QString Camera = Path(u"devices/Camera"_s);
    WriteFile(Camera + u"/Card/DCIM/IMG_0001.JPG"_s, "jpeg");
    qputenv("KELDRA_DEVICE_DIRS", QFile::encodeName(FPhone + u':' + Camera));
  }

  // "Compress files" ticked as a user ticks it, where it is not yet.
  static void CheckCompress(QWidget* Form)
  {
    auto* Box = Child<QCheckBox>(Form, "cbComp");
    if (!Box->isChecked())
      Box->click();
  }

  // A device of six files of 6 MiB, whose compressed copies take a while:
  // read one after the other, as a phone over USB hands its files over.
  QList<QByteArray> MakeBig()
  {
    const QString Big = Path(u"devices/Big"_s);
    QList<QByteArray> Data;
    for (int I = 0; I < 6; ++I) {
      Data += RandomData(6 << 20, quint32(10 + I));
      if (!QFile::exists(Big + u"/S/f%1.bin"_s.arg(I)))
        WriteFile(Big + u"/S/f%1.bin"_s.arg(I), Data.back());
    }
    WriteFile(Big + u"/device.ini"_s, "[Device]\nStreamsOnly=1\n");
    qputenv("KELDRA_DEVICE_DIRS", QFile::encodeName(Big));
    return Data;
  }

private Q_SLOTS:
  void initTestCase()
  {
    MakePhone();
    qputenv("KELDRA_DEVICE_DIRS", QFile::encodeName(FPhone));
  }

  void init()
  {
    // Every test starts from the program's defaults.
    QFile::remove(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + u"/Keldra6/KeldraDevice.ini"_s);
    qputenv("KELDRA_DEVICE_DIRS", QFile::encodeName(FPhone));
  }

  void chooseDeviceSelectFoldersAndRun()
  {
    TDialogWatch Watch;
    const QString Out = Path(u"out-run"_s);
    const auto Form = Start();
    auto* Tree = Child<QTreeWidget>(Form.get(), "tvObjects");
    QVERIFY2(!Child<QPushButton>(Form.get(), "bbStart")->isEnabled(), "no device chosen yet");
    ChooseDevice(Form.get());
    QCOMPARE(Child<QGroupBox>(Form.get(), "gbDevice")->title(), u"TestPhone"_s);
    QCOMPARE(Child<QLabel>(Form.get(), "laManu")->text(), u"Keldra Labs"_s);
    QCOMPARE(Child<QLabel>(Form.get(), "laType")->text(), u"Phone"_s);
    QCOMPARE(Child<QLabel>(Form.get(), "laPower")->text(), u"External (80%)"_s);
    // The storages, all selected, sorted by name.
    QCOMPARE(SelectedNames(Tree), (QStringList{u"Internal storage"_s, u"SD card"_s}));
    QVERIFY(Memo(Form.get()).contains(u"    13 objects found"_s));

    // Two folders, one of them below another level.
    Tree->clearSelection();
    QTreeWidgetItem* Storage = Node(Tree, {u"Internal storage"_s});
    Storage->setExpanded(true);
    QStringList Children;
    for (int I = 0; I < Storage->childCount(); ++I)
      Children += Storage->child(I)->text(0);
    QCOMPARE(Children, (QStringList{u"DCIM"_s, u"Documents"_s, u"Music"_s}));
    Node(Tree, {u"Internal storage"_s, u"DCIM"_s, u"Camera"_s})->setSelected(true);
    Node(Tree, {u"Internal storage"_s, u"Documents"_s})->setSelected(true);

    // The files of the folder under the cursor, sorted by name, then by size
    // largest first and back.
    Tree->setCurrentItem(Node(Tree, {u"Internal storage"_s, u"DCIM"_s, u"Camera"_s}), 0,
                         QItemSelectionModel::NoUpdate);
    auto* Files = Child<QTreeWidget>(Form.get(), "lvFiles");
    QCOMPARE(Files->topLevelItemCount(), 2);
    QCOMPARE(Files->topLevelItem(0)->text(0), u"IMG_1.jpg"_s);
    QCOMPARE(Files->topLevelItem(0)->text(2), u"8 B"_s);
    Q_EMIT Files->header()->sectionClicked(2);
    QCOMPARE(Files->topLevelItem(0)->text(0), u"IMG_2.jpg"_s);
    Q_EMIT Files->header()->sectionClicked(2);
    QCOMPARE(Files->topLevelItem(0)->text(0), u"IMG_1.jpg"_s);

    Child<QComboBox>(Form.get(), "edDestDir")->setEditText(Out);
    Child<QPushButton>(Form.get(), "bbStart")->click();
    QVERIFY(Form->Busy());
    QCOMPARE(Child<QPushButton>(Form.get(), "bbStart")->text(), u"Cancel"_s);
    QVERIFY(!Child<QListWidget>(Form.get(), "lbDevices")->isEnabled());
    QVERIFY(WaitIdle(Form.get()));
    QCOMPARE(Child<QPushButton>(Form.get(), "bbStart")->text(), u"Start backup"_s);
    QCOMPARE(FilesBelow(Out), (QStringList{u"Internal storage/DCIM/Camera/IMG_1.jpg"_s,
                                           u"Internal storage/DCIM/Camera/IMG_2.jpg"_s,
                                           u"Internal storage/Documents/a.txt"_s}));
    QCOMPARE(ReadFile(Out + u"/Internal storage/DCIM/Camera/IMG_2.jpg"_s), RandomData(3000, 2));
    const QStringList Lines = Memo(Form.get()).split(u'\n');
    QCOMPARE(Lines.first(), u"  Destination directory: "_s + Out + u"/Internal storage/DCIM/Camera"_s);
    QVERIFY(Lines.contains(u"    + Copied: IMG_1.jpg"_s));
    QVERIFY(Lines.contains(u"    + Copied: a.txt"_s));
    QCOMPARE(Lines.count(u"  2 files copied"_s) + Lines.count(u"  1 file copied"_s), 2);
    QCOMPARE(Child<QLineEdit>(Form.get(), "edLastDir")->text(), u"Internal storage/Documents"_s);

    // The device's own node alone: the line says what to choose, and the
    // status names no folder of the backup before.
    Tree->clearSelection();
    Tree->topLevelItem(0)->setSelected(true);
    Child<QPushButton>(Form.get(), "bbStart")->click();
    QVERIFY(WaitIdle(Form.get()));
    QCOMPARE(Memo(Form.get()), u"  The device itself holds no files: select its storages or folders\n"
                               u"Total: No files copied, no errors"_s);
    QCOMPARE(Child<QLineEdit>(Form.get(), "edLastDir")->text(), QString());
    Form->close();
    VERIFY_DIALOGS(Watch);
  }

  void saveAndLoadATask()
  {
    TDialogWatch Watch;
    const QString Task = Path(u"jobs/Phone.dbj"_s);
    QDir().mkpath(Path(u"jobs"_s));
    const QString Out = Path(u"out-task"_s);
    {
      const auto Form = Start({Task});
      QVERIFY(!QFile::exists(Task));
      ChooseDevice(Form.get());
      auto* Tree = Child<QTreeWidget>(Form.get(), "tvObjects");
      Tree->clearSelection();
      Node(Tree, {u"Internal storage"_s, u"Documents"_s})->setSelected(true);
      Node(Tree, {u"Internal storage"_s, u"DCIM"_s, u"Camera"_s})->setSelected(true);
      Child<QComboBox>(Form.get(), "edDestDir")->setEditText(Out + u"/%device%"_s);
      Child<QCheckBox>(Form.get(), "cbComp")->click();
      QCOMPARE(Form->EditStatus(), esChanged);
      QVERIFY(Child<QPushButton>(Form.get(), "bbSave")->isEnabled());
      Child<QPushButton>(Form.get(), "bbSave")->click();
      QCOMPARE(Form->EditStatus(), esSaved);
      QVERIFY(!Child<QPushButton>(Form.get(), "bbSave")->isEnabled());
      // The desktop shortcut runs the task as saved: a change waits for
      // the next save.
      QVERIFY(Child<QPushButton>(Form.get(), "bbShortcut")->isEnabled());
      Child<QRadioButton>(Form.get(), "rbAll")->click();
      QVERIFY(!Child<QPushButton>(Form.get(), "bbShortcut")->isEnabled());
      Child<QRadioButton>(Form.get(), "rbOlder")->click();
      Child<QPushButton>(Form.get(), "bbSave")->click();
      QVERIFY(Child<QPushButton>(Form.get(), "bbShortcut")->isEnabled());
      SetNextAnswer(mrYes);
      Child<QPushButton>(Form.get(), "bbShortcut")->click();
      const QString Link =
          QString::fromLocal8Bit(qgetenv("HOME")) + u"/Desktop/Keldra-KeldraDevice-Phone.desktop"_s;
      const QString Entry = QString::fromUtf8(ReadFile(Link));
      QVERIFY2(Entry.contains(u" -f\n"_s) && Entry.contains(Task), qPrintable(Entry));
      QVERIFY2(Form->close(), "a saved task closes without a question");
    }
    QVERIFY(QFile::exists(Task));

    // Loaded at start: the device found by name, the settings and the
    // folders, the deeper one too, in the order they were selected.
    {
      const auto Form = Start({Task});
      QVERIFY(QTest::qWaitFor([&] { return Form->EditStatus() == esSaved && !Form->Busy(); }, 10000));
      auto* Tree = Child<QTreeWidget>(Form.get(), "tvObjects");
      QCOMPARE(SelectedNames(Tree), (QStringList{u"Camera"_s, u"Documents"_s}));
      QVERIFY(Child<QCheckBox>(Form.get(), "cbComp")->isChecked());
      QCOMPARE(Child<QComboBox>(Form.get(), "edDestDir")->currentText(), Out + u"/%device%"_s);
      QVERIFY(Form->windowTitle().contains(u"Phone"_s));
      Child<QPushButton>(Form.get(), "bbStart")->click();
      QVERIFY(WaitIdle(Form.get()));
      // Pictures are among the types never compressed.
      QCOMPARE(FilesBelow(Out), (QStringList{u"TestPhone/Internal storage/DCIM/Camera/IMG_1.jpg"_s,
                                             u"TestPhone/Internal storage/DCIM/Camera/IMG_2.jpg"_s,
                                             u"TestPhone/Internal storage/Documents/a.txt.gz"_s}));
      // A change asks before closing; No drops it.
      Child<QRadioButton>(Form.get(), "rbAll")->click();
      QCOMPARE(Form->EditStatus(), esChanged);
      SetNextAnswer(mrNo);
      QVERIFY(Form->close());
    }
    QCOMPARE(Watch.Answered.size(), 2);
    QVERIFY(Watch.Answered.last().contains(u"Phone.dbj"_s));
    VERIFY_DIALOGS(Watch);
  }

  void aForcedTaskRunsAtStart()
  {
    TDialogWatch Watch;
    const QString Task = Path(u"jobs/Forced.dbj"_s);
    QDir().mkpath(Path(u"jobs"_s));
    const QString Out = Path(u"out-forced"_s);
    QFile Ini(Task);
    QVERIFY(Ini.open(QIODevice::WriteOnly));
    Ini.write(("[Config]\nDeviceName=testphone\nDestination=" + Out.toUtf8() +
               "\nDirCount=1\n[Directories]\nDir00=Internal storage\\Music\n"));
    Ini.close();
    const auto Form = Start({Task, u"-f"_s});
    QVERIFY(QTest::qWaitFor([&] { return QFile::exists(Out + u"/Internal storage/Music/x.mp3"_s); }, 10000));
    QVERIFY(WaitIdle(Form.get()));
    const QString Lines = Memo(Form.get());
    QVERIFY2(Lines.contains(u"==> Start: "_s) && Lines.contains(u"==> Backup finished: "_s),
             qPrintable(Lines));
    QVERIFY2(Form->isVisible(), "without -c the window stays");
    Form->close();

    // With -c it runs as a scheduled task does: log, exit code, the end.
    const QString Log = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + u"/Keldra6/db-Forced.log"_s;
    QFile::remove(Log);
    const auto Closing = StartDeviceProgram(PrepareProgram(DeviceProgramRules(), {Task, u"-f"_s, u"-c"_s}, false));
    if (auto* Timer = Closing->findChild<QTimer*>(u"tmStart"_s); Timer && Timer->isActive())
      Timer->start(0);
    QVERIFY(QTest::qWaitFor([&] { return !Closing->isVisible(); }, 10000));
    QCOMPARE(Closing->ExitCode(), 0);
    const QString Text = QString::fromUtf8(ReadFile(Log));
    QVERIFY(ReadFile(Log).startsWith("\xEF\xBB\xBF"));
    QVERIFY2(Text.section(u'\n', 0, 0).contains(u" (Version "_s), qPrintable(Text));
    QVERIFY2(Text.contains(u"    - Skipped: x.mp3\r\n"_s), qPrintable(Text));
    VERIFY_DIALOGS(Watch);
  }

  void aTaskThatCannotBeSavedStaysChanged()
  {
    TDialogWatch Watch;
    WriteFile(Path(u"not-a-folder"_s), "x");
    const QString Task = Path(u"not-a-folder/Phone.dbj"_s);
    const auto Form = Start({Task});
    ChooseDevice(Form.get());
    Child<QRadioButton>(Form.get(), "rbAll")->click();
    QCOMPARE(Form->EditStatus(), esChanged);
    SetNextAnswer(mrCancel); // the error box
    Child<QPushButton>(Form.get(), "bbSave")->click();
    QCOMPARE(Form->EditStatus(), esChanged);
    // Closing asks; Yes cannot save, so the window stays with its changes.
    SetNextAnswer(mrYes);
    SetNextAnswer(mrCancel); // the error box
    QVERIFY(!Form->close());
    QCOMPARE(Form->EditStatus(), esChanged);
    SetNextAnswer(mrNo);
    QVERIFY(Form->close());
    QCOMPARE(Watch.Answered.size(), 4);
    VERIFY_DIALOGS(Watch);
  }

  void reloadingTheDeviceListNeverLeavesAClosedDeviceInUse()
  {
    TDialogWatch Watch;
    const auto Form = Start();
    ChooseDevice(Form.get());
    auto* Tree = Child<QTreeWidget>(Form.get(), "tvObjects");
    Tree->clearSelection();
    Node(Tree, {u"Internal storage"_s, u"Documents"_s})->setSelected(true);

    // The device is still there: it stays open, with its tree and selection.
    Child<QPushButton>(Form.get(), "bbRefresh")->click();
    QVERIFY(WaitIdle(Form.get()));
    QCOMPARE(SelectedNames(Tree), QStringList{u"Documents"_s});
    QVERIFY(Child<QPushButton>(Form.get(), "bbStart")->isEnabled());
    QCOMPARE(Child<QListWidget>(Form.get(), "lbDevices")->currentRow(), 0);

    // Gone: nothing of it can be used any more.
    qputenv("KELDRA_DEVICE_DIRS", QFile::encodeName(Path(u"no-devices"_s)));
    Child<QPushButton>(Form.get(), "bbRefresh")->click();
    QVERIFY(WaitIdle(Form.get()));
    QCOMPARE(Tree->topLevelItemCount(), 0);
    QCOMPARE(Child<QTreeWidget>(Form.get(), "lvFiles")->topLevelItemCount(), 0);
    QVERIFY(!Child<QPushButton>(Form.get(), "bbStart")->isEnabled());
    QVERIFY(!Child<QPushButton>(Form.get(), "bbSaveAs")->isEnabled());
    QCOMPARE(Child<QGroupBox>(Form.get(), "gbDevice")->title(), u"No device chosen"_s);
    QVERIFY(Memo(Form.get()).contains(u"No portable device found"_s));
    Form->close();
    VERIFY_DIALOGS(Watch);
  }

  // A name that is no UTF-8 or holds a tab or a line end shows in the file
  // list and the folder tree with the escapes of the log, never raw.
  void namesShowAsTheLogWritesThem()
  {
    TDialogWatch Watch;
    const QByteArray Odd = QFile::encodeName(Path(u"devices/Odd"_s));
    for (const QByteArray& Folder : {Odd, Odd + "/S", Odd + "/S/dir\tx"})
      QVERIFY(mkdir(Folder.constData(), 0755) == 0 || errno == EEXIST);
    for (const QByteArray& Name :
         {QByteArray("caf\xE9.txt"), QByteArray("t\tab.txt"), QByteArray("line\nend.txt")}) {
      const int Fd = open((Odd + "/S/" + Name).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      QVERIFY(Fd >= 0);
      close(Fd);
    }
    qputenv("KELDRA_DEVICE_DIRS", Odd);
    const auto Form = Start();
    ChooseDevice(Form.get());
    auto* Tree = Child<QTreeWidget>(Form.get(), "tvObjects");
    QTreeWidgetItem* Folder = Node(Tree, {u"S"_s});
    QVERIFY(Folder);
    Folder->setExpanded(true);
    QCOMPARE(Folder->childCount(), 1);
    QCOMPARE(Folder->child(0)->text(0), u"dir\\x09x"_s);
    Tree->setCurrentItem(Folder, 0, QItemSelectionModel::NoUpdate);
    auto* Files = Child<QTreeWidget>(Form.get(), "lvFiles");
    QStringList Shown;
    for (int I = 0; I < Files->topLevelItemCount(); ++I)
      Shown += Files->topLevelItem(I)->text(0);
    Shown.sort();
    QCOMPARE(Shown, (QStringList{u"caf\\xE9.txt"_s, u"line\\x0Aend.txt"_s, u"t\\x09ab.txt"_s}));
    Form->close();
    VERIFY_DIALOGS(Watch);
  }

  void cancellingLeavesWholeFilesAndNoPartOne()
  {
    TDialogWatch Watch;
    const QList<QByteArray> Data = MakeBig();
    const QString Out = Path(u"out-cancel"_s);
    const auto Form = Start();
    ChooseDevice(Form.get());
    Child<QComboBox>(Form.get(), "edDestDir")->setEditText(Out);
    // Compressed, so that the copies take a while, whatever an earlier test
    // left in the settings.
    CheckCompress(Form.get());
    Child<QPushButton>(Form.get(), "bbStart")->click();
    QVERIFY(QTest::qWaitFor([&] { return Memo(Form.get()).contains(u"+ Copied: f1.bin"_s); }, 20000));
    Child<QPushButton>(Form.get(), "bbStart")->click();
    QVERIFY(WaitIdle(Form.get()));
    QVERIFY2(Memo(Form.get()).contains(u"The backup was cancelled"_s), qPrintable(Memo(Form.get())));
    const QStringList Written = FilesBelow(Out);
    QVERIFY2(Written.size() < 6, qPrintable(Written.join(u' ')));
    // The lines tell the truth: a file said to be copied is there, the one
    // that was cut (none where the stop came between two files) is not.
    const QStringList Lines = Memo(Form.get()).split(u'\n');
    QCOMPARE(Lines.filter(u"+ Copied: "_s).size(), Written.size());
    for (const QString& Line : Lines.filter(u"+ Copied: "_s))
      QVERIFY2(Written.contains(u"S/"_s + Line.section(u": "_s, 1) + u".gz"_s), qPrintable(Line));
    // The last line says how many were copied before the stop.
    QCOMPARE(Lines.last(),
             u"The backup was cancelled: %1, no errors"_s.arg(
                 Written.size() == 1 ? u"1 file copied"_s : u"%1 files copied"_s.arg(Written.size())));
    const QStringList Cut = Lines.filter(u"*** "_s);
    QVERIFY2(Cut.size() <= 1, qPrintable(Cut.join(u'\n')));
    for (int I = 0; I < 6; ++I)
      if (!Cut.isEmpty() && Cut[0].contains(u"f%1.bin"_s.arg(I)))
        QVERIFY2(!Written.contains(u"S/f%1.bin.gz"_s.arg(I)), qPrintable(Cut[0]));
    for (const QString& Name : Written) {
      // Each copy there is whole; nothing else lies there.
      QVERIFY2(Name.startsWith(u"S/f"_s) && Name.endsWith(u".bin.gz"_s), qPrintable(Name));
      const int I = Name.mid(3, 1).toInt();
      QProcess Gzip;
      Gzip.start(u"gzip"_s, {u"-dc"_s, Out + u'/' + Name});
      QVERIFY(Gzip.waitForFinished(30000));
      QCOMPARE(Gzip.exitCode(), 0);
      QVERIFY(Gzip.readAllStandardOutput() == Data[I]);
    }
    Form->close();
    VERIFY_DIALOGS(Watch);
  }

  void closingDuringARunAsksAndWaitsForIt()
  {
    TDialogWatch Watch;
    MakeBig();
    const QString Out = Path(u"out-close"_s);
    const auto Form = Start();
    ChooseDevice(Form.get());
    Child<QComboBox>(Form.get(), "edDestDir")->setEditText(Out);
    CheckCompress(Form.get());
    Child<QPushButton>(Form.get(), "bbStart")->click();
    // Answered as a user does: the backup goes on with No, ends with Yes.
    qputenv("KELDRA_NONINTERACTIVE", "0");
    CloseDuringRun(
        Form.get(), [&] { return Form->Busy(); }, u"A backup is running. Cancel it?"_s, Watch);
    qputenv("KELDRA_NONINTERACTIVE", "1");
    if (QTest::currentTestFailed())
      return;
    QVERIFY(QTest::qWaitFor([&] { return !Form->isVisible(); }, 20000));
    QVERIFY(!Form->Busy());
    // Stopped: the backup did not get through its files.
    QVERIFY2(FilesBelow(Out).size() < 6, qPrintable(FilesBelow(Out).join(u' ')));
    QVERIFY2(QFile::exists(Form->IniName()), "the settings were saved");
    VERIFY_DIALOGS(Watch);
  }

  void settingsControls()
  {
    TDialogWatch Watch;
    const auto Form = Start();
    auto* Comp = Child<QCheckBox>(Form.get(), "cbComp");
    auto* Zip = Child<QCheckBox>(Form.get(), "cbZipComp");
    // Compression controls follow "Compress files"; unchecking it unchecks
    // "as zip".
    QVERIFY(!Zip->isVisible());
    Comp->click();
    QVERIFY(Zip->isVisible() && Child<QListWidget>(Form.get(), "NoCompList")->isVisible());
    Zip->click();
    Comp->click();
    QVERIFY(!Zip->isVisible());
    QVERIFY(!Zip->isChecked());

    // A placeholder goes where the caret was, to the end when it was at 0.
    auto* Dest = Child<QComboBox>(Form.get(), "edDestDir");
    Dest->setEditText(u"/b/c"_s);
    SetNextAnswer(mrOk);
    Child<QPushButton>(Form.get(), "bbPhDir")->click();
    QCOMPARE(Dest->currentText(), u"/b/c%device%"_s);
    Dest->setEditText(u"/b/c"_s);
    Dest->lineEdit()->setFocus();
    Dest->lineEdit()->setCursorPosition(3);
    QTest::keyRelease(Dest->lineEdit(), Qt::Key_Shift);
    SetNextAnswer(mrOk);
    Child<QPushButton>(Form.get(), "bbPhDir")->click();
    QCOMPARE(Dest->currentText(), u"/b/%device%c"_s);

    // The time slot shows what its mode needs.
    auto* Slot = Child<QComboBox>(Form.get(), "cbTimeSlot");
    auto* From = Child<QDateTimeEdit>(Form.get(), "FromDate");
    auto* To = Child<QDateTimeEdit>(Form.get(), "ToDate");
    const struct
    {
      int Mode;
      bool From, To, Days;
    } Modes[] = {{0, false, false, false}, {1, true, false, false}, {2, false, true, false},
                 {3, true, true, false},   {4, true, false, false}, {5, false, false, true},
                 {6, false, false, true}};
    for (const auto& M : Modes) {
      Slot->setCurrentIndex(M.Mode);
      Q_EMIT Slot->activated(M.Mode);
      QCOMPARE(From->isVisible(), M.From);
      QCOMPARE(To->isVisible(), M.To);
      QCOMPARE(Child<QLineEdit>(Form.get(), "reDays")->isVisible(), M.Days);
    }
    Slot->setCurrentIndex(4);
    Q_EMIT Slot->activated(4);
    QVERIFY2(!From->displayFormat().contains(u"yy"_s), "Today from takes a time");
    // A from-date after the to-date moves the to-date past it, and back.
    Slot->setCurrentIndex(3);
    Q_EMIT Slot->activated(3);
    To->setDate(QDate(2024, 3, 10));
    From->setDate(QDate(2024, 3, 20));
    QCOMPARE(To->date(), QDate(2024, 3, 21));
    To->setDate(QDate(2024, 3, 1));
    QCOMPARE(From->date(), QDate(2024, 3, 1));

    // Reset keeps the archive bit and the destination.
    Child<QCheckBox>(Form.get(), "cbArchive")->setChecked(true);
    Child<QRadioButton>(Form.get(), "rbNone")->click();
    Comp->click();
    SetNextAnswer(mrYes);
    Child<QPushButton>(Form.get(), "bbReset")->click();
    QVERIFY(Child<QRadioButton>(Form.get(), "rbOlder")->isChecked());
    QVERIFY(!Comp->isChecked());
    QCOMPARE(Slot->currentIndex(), 0);
    QVERIFY(Child<QCheckBox>(Form.get(), "cbArchive")->isChecked());
    QCOMPARE(Dest->currentText(), u"/b/%device%c"_s);

    // What the window holds is kept for the next start.
    Comp->click();
    Form->close();
    const auto Again = Start();
    QVERIFY(Child<QCheckBox>(Again.get(), "cbComp")->isChecked());
    QCOMPARE(Child<QComboBox>(Again.get(), "edDestDir")->currentText(), u"/b/%device%c"_s);
    Again->close();
    VERIFY_DIALOGS(Watch);
  }

  // Enter in a question that would throw work away keeps the work.
  void destructiveQuestionsKeepTheWorkOnEnter()
  {
    TDialogWatch Watch;
    const QString Task = Path(u"jobs/Enter.dbj"_s);
    QDir().mkpath(Path(u"jobs"_s));
    const auto Form = Start({Task});
    ChooseDevice(Form.get());
    auto* Comp = Child<QCheckBox>(Form.get(), "cbComp");
    Comp->click();
    Child<QRadioButton>(Form.get(), "rbNone")->click();
    Child<QPushButton>(Form.get(), "bbSave")->click();
    QCOMPARE(Form->EditStatus(), esSaved);
    const QString Link =
        QString::fromLocal8Bit(qgetenv("HOME")) + u"/Desktop/Keldra-KeldraDevice-Enter.desktop"_s;
    WriteFile(Link, "a shortcut of the user's");

    qputenv("KELDRA_NONINTERACTIVE", "0");
    bool Reset = false;
    PressEnterInNextBox(Reset);
    Child<QPushButton>(Form.get(), "bbReset")->click();
    bool Replace = false;
    PressEnterInNextBox(Replace);
    Child<QPushButton>(Form.get(), "bbShortcut")->click();
    qputenv("KELDRA_NONINTERACTIVE", "1");
    QVERIFY(Reset && Replace);
    QVERIFY2(Comp->isChecked() && Child<QRadioButton>(Form.get(), "rbNone")->isChecked(),
             "nothing was reset");
    QCOMPARE(ReadFile(Link), QByteArray("a shortcut of the user's"));
    Form->close();
    VERIFY_DIALOGS(Watch);
  }

  // A task backs up one device: choosing another one starts a new task, and
  // the title no longer names the one before.
  void anotherDeviceStartsANewTask()
  {
    TDialogWatch Watch;
    AddCamera();
    const QString Task = Path(u"jobs/Switch.dbj"_s);
    QDir().mkpath(Path(u"jobs"_s));
    const auto Form = Start({Task});
    ChooseDevice(Form.get());
    Child<QRadioButton>(Form.get(), "rbAll")->click();
    Child<QPushButton>(Form.get(), "bbSave")->click();
    QCOMPARE(Form->EditStatus(), esSaved);
    QVERIFY(Form->windowTitle().contains(u"[Switch]"_s));
    auto* Devices = Child<QListWidget>(Form.get(), "lbDevices");

    // Changed: the question comes first, and Cancel stays with the task.
    Child<QRadioButton>(Form.get(), "rbNone")->click();
    SetNextAnswer(mrCancel);
    Devices->setCurrentRow(1);
    Q_EMIT Devices->itemClicked(Devices->item(1));
    QVERIFY(WaitIdle(Form.get()));
    QCOMPARE(Devices->currentRow(), 0);
    QCOMPARE(Child<QGroupBox>(Form.get(), "gbDevice")->title(), u"TestPhone"_s);
    QVERIFY(Form->windowTitle().contains(u"[Switch]"_s));

    SetNextAnswer(mrNo);
    Devices->setCurrentRow(1);
    Q_EMIT Devices->itemClicked(Devices->item(1));
    QVERIFY(WaitIdle(Form.get()));
    QCOMPARE(Child<QGroupBox>(Form.get(), "gbDevice")->title(), u"Camera"_s);
    QVERIFY2(!Form->windowTitle().contains(u"Switch"_s), qPrintable(Form->windowTitle()));
    QVERIFY(Form->TaskName().isEmpty());
    QVERIFY2(Form->close(), "a new task closes without a question");
    QCOMPARE(Watch.Answered.size(), 2);
    VERIFY_DIALOGS(Watch);
  }

  // Every text the window shows in German is in the catalogs; what a device
  // does not report is said so, in German too.
  void everyTextInGerman()
  {
    TDialogWatch Watch;
    AddCamera();
    const QSet<QString> German = GermanTexts({u"KeldraDevice"_s, u"dialogs"_s, u"Units"_s});
    (void)Start();
    const TProgramContext Program = PrepareProgram(DeviceProgramRules(), {}, false);
    UseLanguage(u"de"_s, {QStringLiteral(KELDRA_LOCALE_DIR)});
    auto Form = std::make_unique<TMainForm>(Program);
    Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Form.get()));
    Form->findChild<QTimer*>(u"tmStart"_s)->start(0);
    QVERIFY(
        QTest::qWaitFor([&] { return Child<QListWidget>(Form.get(), "lbDevices")->count() == 2; }, 10000));
    QVERIFY(WaitIdle(Form.get()));
    ChooseDevice(Form.get());
    Child<QCheckBox>(Form.get(), "cbComp")->click();
    QCOMPARE(Child<QLabel>(Form.get(), "laType")->text(), u"Telefon"_s);
    QCOMPARE(Child<QLabel>(Form.get(), "laPower")->text(), u"Extern (80%)"_s);

    // The title holds the program's name; the device gives its name, maker,
    // folder and power.
    QStringList Texts = WindowTexts(Form.get());
    Texts.removeFirst();
    const QStringList FromDevice{u"TestPhone"_s, u"Keldra Labs"_s, u"Extern (80%)"_s};
    QStringList Foreign;
    for (const QString& Text : Texts)
      if (Text.contains(QRegularExpression(u"[A-Za-z]{2}"_s)) && !German.contains(Text) &&
          !FromDevice.contains(Text) && !Text.startsWith(u'/'))
        Foreign << Text;

    // A folder device has no power of its own, and says of no type.
    auto* Devices = Child<QListWidget>(Form.get(), "lbDevices");
    Devices->setCurrentRow(1);
    Q_EMIT Devices->itemClicked(Devices->item(1));
    QVERIFY(WaitIdle(Form.get()));
    QCOMPARE(Child<QLabel>(Form.get(), "laType")->text(), u"Allgemein"_s);
    QCOMPARE(Child<QLabel>(Form.get(), "laPower")->text(), u"nicht angegeben"_s);
    UseLanguage(QString(), {});
    Form->close();
    Form.reset();
    QVERIFY2(Foreign.isEmpty(), qPrintable(Foreign.join(u'\n')));
    VERIFY_DIALOGS(Watch);
  }

  // The types never compressed show in whole rows, the type of files
  // without an extension among them by its name, also in their editor.
  void noCompressionTypesShowWholeRows()
  {
    TDialogWatch Watch;
    const QString Ini = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")) + u"/Keldra6/KeldraDevice.ini"_s;
    WriteFile(Ini, "[Config]\nNoCompTypes=jpg,,png,mp4,zip,7z,gz,pdf,docx,webp,mp3,avi\n");
    const auto Form = Start();
    Child<QCheckBox>(Form.get(), "cbComp")->click();
    auto* List = Child<QListWidget>(Form.get(), "NoCompList");
    QTest::qWait(50);
    QCOMPARE(List->count(), 12);
    QCOMPARE(List->item(0)->text(), u"<no ext.>"_s);
    const QRect Shown = List->viewport()->rect();
    int Whole = 0;
    for (int I = 0; I < List->count(); ++I) {
      const QRect Item = List->visualItemRect(List->item(I));
      QVERIFY2(
          Shown.contains(Item) || !Shown.intersects(Item),
          qPrintable(
              u"%1 is cut: %2 in %3"_s.arg(List->item(I)->text()).arg(Item.bottom()).arg(Shown.bottom())));
      Whole += Shown.contains(Item) ? 1 : 0;
      QVERIFY2(List->fontMetrics().horizontalAdvance(List->item(I)->text()) < Item.width(),
               qPrintable(List->item(I)->text() + u" runs into the next type"_s));
    }
    QVERIFY2(Whole >= 6 && Whole < List->count(), "three rows in sight, the rest below");

    // Through the editor and back, the type keeps its meaning.
    qputenv("KELDRA_NONINTERACTIVE", "0");
    bool Shown2 = false;
    QStringList Listed;
    ActOnNextDialog(Shown2, [&Listed](QDialog* Dialog) {
      const auto* Entries = Dialog->findChild<QListWidget*>(u"lbxStringList"_s);
      for (int I = 0; Entries && I < Entries->count(); ++I)
        Listed += Entries->item(I)->text();
      QTest::mouseClick(Dialog->findChild<QPushButton*>(u"OKBtn"_s), Qt::LeftButton);
    });
    Child<QPushButton>(Form.get(), "bbNoComp")->click();
    qputenv("KELDRA_NONINTERACTIVE", "1");
    QVERIFY(Shown2);
    QVERIFY2(Listed.contains(u"<no ext.>"_s), qPrintable(Listed.join(u' ')));
    QCOMPARE(List->item(0)->text(), u"<no ext.>"_s);
    Form->close();
    QVERIFY(QString::fromUtf8(ReadFile(Ini).replace('\0', "")).contains(u"NoCompTypes=,7z,"_s));
    VERIFY_DIALOGS(Watch);
  }

  // On a fresh account the job folder is made for the file dialog, which
  // never opens in the folder the program was started in.
  void fileDialogsOpenInTheJobFolder()
  {
    TDialogWatch Watch;
    const QString Jobs = QString::fromLocal8Bit(qgetenv("HOME")) + u"/Documents/Keldra"_s;
    QDir(Jobs).removeRecursively();
    const auto Form = Start();
    ChooseDevice(Form.get());
    qputenv("KELDRA_NONINTERACTIVE", "0");
    bool Shown = false;
    QString Opened;
    ActOnNextDialog(Shown, [&Opened](QDialog* Dialog) {
      if (auto* Files = qobject_cast<QFileDialog*>(Dialog))
        Opened = Files->directory().path();
      Dialog->reject();
    });
    Child<QPushButton>(Form.get(), "bbSaveAs")->click();
    qputenv("KELDRA_NONINTERACTIVE", "1");
    QVERIFY(Shown);
    QCOMPARE(Opened, Jobs);
    QVERIFY(QFileInfo(Jobs).isDir());
    Form->close();
    VERIFY_DIALOGS(Watch);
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
    const auto Form = Start(Dark ? QStringList{u"/dark"_s} : QStringList());
    ChooseDevice(Form.get());
    Child<QCheckBox>(Form.get(), "cbComp")->click();
    for (const int Mode : {3, 5}) {
      auto* Slot = Child<QComboBox>(Form.get(), "cbTimeSlot");
      Slot->setCurrentIndex(Mode);
      Q_EMIT Slot->activated(Mode);
      QTest::qWait(50);
      const QStringList Faults = WindowGeometryFaults(Form.get()) + WindowContrastFaults(Form.get());
      QVERIFY2(Faults.isEmpty(), qPrintable(Faults.join(u'\n')));
    }
    ApplyDarkStyle(false);
    Form->close();
    VERIFY_DIALOGS(Watch);
  }
};

QTEST_MAIN(DeviceWindowTest)
#include "DeviceWindowTest.moc"
