// Pictures of KeldraDevice's main window, for looking at: a phone chosen
// with two folders selected, the settings controls at work (compression with
// its list, a time period, a filter), the list of types never compressed,
// the question of Reset, a backup in progress and cancelled, the device's
// own node chosen, a folder device (a card reader) chosen, and the file
// dialog of a new task on a fresh account. Run by screenshots.sh under a
// virtual display; the arguments after the output folder go to the program
// (/dark, /lang:de). Never run by ctest.

#include "device/ui/DeviceMain.h"
#include "device/ui/DeviceProgram.h"

#include "device/core/DeviceRules.h"
#include "device/core/DeviceTask.h"
#include "device/core/PortableDeviceUtils.h"
#include "dialogs/StyleUtils.h"
#include "dialogs/TKeldraDialog.h"
#include "engine/TextFilter.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cstdio>

using Device::TMainForm;

namespace {

using namespace Qt::StringLiterals;

void Write(const QString& Name, qsizetype Size)
{
  QDir().mkpath(QFileInfo(Name).path());
  QFile File(Name);
  if (!File.open(QIODevice::WriteOnly))
    return;
  QByteArray Data(Size, Qt::Uninitialized);
  QRandomGenerator Random(42);
  for (char& C : Data)
    C = char(Random.generate());
  File.write(Data);
}

// A phone and a camera of folders, with the names and sizes of real ones.
void MakeDevices(const QString& Root)
{
  const QString Phone = Root + u"/Phone"_s;
  for (int I = 1; I <= 14; ++I)
    Write(Phone +
              u"/Internal storage/DCIM/Camera/IMG_202403%1_1%2.jpg"_s.arg(10 + I).arg(I, 2, 10, QChar(u'0')),
          150000 + I * 9000);
  Write(Phone + u"/Internal storage/DCIM/Screenshots/Screenshot_20240301.png"_s, 90000);
  Write(Phone + u"/Internal storage/Music/Album/Track 01.mp3"_s, 4200000);
  Write(Phone + u"/Internal storage/Music/Album/Track 02.mp3"_s, 3900000);
  Write(Phone + u"/Internal storage/Documents/Invoice 2024-03.pdf"_s, 120000);
  Write(Phone + u"/Internal storage/Documents/Notes.txt"_s, 1200);
  Write(Phone + u"/Internal storage/Download/manual.pdf"_s, 2500000);
  // Large enough that a compressed backup takes a while.
  for (int I = 1; I <= 6; ++I)
    Write(Phone + u"/Internal storage/Movies/Backup_2024-03-1%1.tar"_s.arg(I), 24 << 20);
  Write(Phone + u"/SD card/Pictures/holiday_1.png"_s, 300000);
  QDir().mkpath(Phone + u"/SD card/Android"_s);
  // The phone hands its files over one at a time, as over USB.
  QFile Ini(Phone + u"/device.ini"_s);
  if (Ini.open(QIODevice::WriteOnly))
    Ini.write("[Device]\nFriendlyName=Pixel 7\nManufacturer=Google\nDescription=Pixel 7 (MTP)\n"
              "Firmware=TQ3A.230901.001\nPowerSource=0\nPowerLevel=76\nDeviceType=3\nStreamsOnly=1\n");
  // A camera's card in a card reader: a folder device, which reports no
  // power of its own.
  const QString Camera = Root + u"/Camera"_s;
  Write(Camera + u"/Card/DCIM/100CANON/IMG_0001.JPG"_s, 2000000);
  Write(Camera + u"/Card/DCIM/100CANON/back\\slash: name.JPG"_s, 1500000);
  Write(Camera + u"/Card/DCIM/Älbum: Straße/IMG_0002.JPG"_s, 1800000);
  Write(Camera + u"/Card/DCIM/we\\ird/IMG_0003.JPG"_s, 1700000);
  QFile CameraIni(Camera + u"/device.ini"_s);
  if (CameraIni.open(QIODevice::WriteOnly))
    CameraIni.write("[Device]\nFriendlyName=EOS Camera\nManufacturer=Canon\nDescription=EOS 250D card\n"
                    "DeviceType=1\n");
}

// The next modal dialog, once it shows, taken with the window behind it and
// closed with Answer.
void ShootNextDialog(const QString& Folder, const QString& Name, int Answer)
{
  auto* Timer = new QTimer;
  Timer->setInterval(50);
  QObject::connect(Timer, &QTimer::timeout, [Timer, Folder, Name, Answer, Left = 100]() mutable {
    auto* Dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!Dialog && --Left > 0)
      return;
    Timer->stop();
    Timer->deleteLater();
    if (!Dialog) {
      std::fprintf(stderr, "no dialog for %s\n", qPrintable(Name));
      return;
    }
    QTest::qWait(300);
    const QString File = Folder + u'/' + Name + u".png"_s;
    if (!Dialog->screen()->grabWindow(0).save(File))
      std::fprintf(stderr, "could not write %s\n", qPrintable(File));
    Dialog->done(Answer);
  });
  Timer->start();
}

template <class T> T* Child(QWidget* Form, const char* Name)
{
  return Form->findChild<T*>(QString::fromLatin1(Name));
}

void WaitIdle(TMainForm* Form)
{
  if (!QTest::qWaitFor([Form] { return !Form->Busy(); }, 60000))
    std::fprintf(stderr, "the window stays busy\n");
  QTest::qWait(100);
}

void Save(QWidget* Form, const QString& Folder, const QString& Name)
{
  QApplication::processEvents();
  const QString File = Folder + u'/' + Name + u".png"_s;
  if (!Form->grab().save(File))
    std::fprintf(stderr, "could not write %s\n", qPrintable(File));
}

QTreeWidgetItem* Node(QTreeWidget* Tree, const QStringList& Path)
{
  QTreeWidgetItem* Item = Tree->topLevelItem(0);
  for (const QString& Name : Path) {
    QTreeWidgetItem* Next = nullptr;
    Item->setExpanded(true);
    for (int I = 0; Item && I < Item->childCount(); ++I)
      if (Item->child(I)->text(0) == Name)
        Next = Item->child(I);
    Item = Next;
    if (!Item)
      return nullptr;
  }
  return Item;
}

} // namespace

int main(int argc, char** argv)
{
  QApplication App(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTPUT-FOLDER [program arguments]\n", argv[0]);
    return 2;
  }
  const QString Out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(Out);
  QStringList Arguments;
  for (int I = 2; I < argc; ++I)
    Arguments += QString::fromLocal8Bit(argv[I]);
  const QString Prefix = (Arguments.contains(u"/dark"_s) ? u"dark"_s : u"light"_s) +
                         (Arguments.contains(u"/lang:de"_s) ? u"-de"_s : QString()) +
                         (qEnvironmentVariable("QT_SCALE_FACTOR") == u"2"_s ? u"-2x"_s : QString());

  QTemporaryDir Work;
  qputenv("HOME", QFile::encodeName(Work.path()));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(Work.filePath(u"config"_s)));
  // The types never compressed hold the type of files without an extension.
  QDir().mkpath(Work.filePath(u"config/Keldra6"_s));
  {
    QFile Settings(Work.filePath(u"config/Keldra6/KeldraDevice.ini"_s));
    if (Settings.open(QIODevice::WriteOnly))
      Settings.write("[Config]\nNoCompTypes=," + DefaultNoCompressTypes().join(u',').toUtf8() + "\n");
  }
  MakeDevices(Work.filePath(u"devices"_s));
  qputenv("KELDRA_DEVICE_DIRS",
          QFile::encodeName(Work.filePath(u"devices/Phone"_s) + u':' + Work.filePath(u"devices/Camera"_s)));
  const QString Dest = Work.filePath(u"Backup"_s);

  const std::unique_ptr<TMainForm> Form = StartDeviceProgram(PrepareProgram(DeviceProgramRules(), Arguments, false));
  if (!QTest::qWaitForWindowExposed(Form.get()))
    std::fprintf(stderr, "the window is not shown\n");
  QTest::qWait(1300);
  WaitIdle(Form.get());

  // The phone chosen, two folders selected, a folder's files shown.
  auto* Devices = Child<QListWidget>(Form.get(), "lbDevices");
  Devices->setCurrentRow(0);
  Q_EMIT Devices->itemClicked(Devices->item(0));
  WaitIdle(Form.get());
  auto* Tree = Child<QTreeWidget>(Form.get(), "tvObjects");
  Tree->clearSelection();
  QTreeWidgetItem* Camera = Node(Tree, {u"Internal storage"_s, u"DCIM"_s, u"Camera"_s});
  QTreeWidgetItem* Documents = Node(Tree, {u"Internal storage"_s, u"Documents"_s});
  if (Camera && Documents) {
    Camera->setSelected(true);
    Documents->setSelected(true);
    Tree->setCurrentItem(Camera, 0, QItemSelectionModel::NoUpdate);
  }
  Child<QComboBox>(Form.get(), "edDestDir")->setEditText(Dest + u"/%device%"_s);
  Save(Form.get(), Out, Prefix + u"-main"_s);

  // The settings at work: compression with its list, a time period, a filter.
  Child<QCheckBox>(Form.get(), "cbComp")->click();
  auto* Slot = Child<QComboBox>(Form.get(), "cbTimeSlot");
  Slot->setCurrentIndex(3);
  Q_EMIT Slot->activated(3);
  Save(Form.get(), Out, Prefix + u"-settings"_s);

  // The types never compressed, in their editor; Reset asks first.
  ShootNextDialog(Out, Prefix + u"-types"_s, mrCancel);
  Child<QPushButton>(Form.get(), "bbNoComp")->click();
  ShootNextDialog(Out, Prefix + u"-reset"_s, mrNo);
  Child<QPushButton>(Form.get(), "bbReset")->click();

  // A backup in progress.
  Child<QCheckBox>(Form.get(), "cbComp")->setChecked(true);
  Slot->setCurrentIndex(0);
  Q_EMIT Slot->activated(0);
  Tree->clearSelection();
  if (QTreeWidgetItem* Movies = Node(Tree, {u"Internal storage"_s, u"Movies"_s}))
    Movies->setSelected(true);
  auto* Memo = Child<QPlainTextEdit>(Form.get(), "meProgress");
  Child<QPushButton>(Form.get(), "bbStart")->click();
  if (!QTest::qWaitFor([Memo] { return Memo->blockCount() >= 4; }, 20000))
    std::fprintf(stderr, "the backup shows no lines\n");
  QTest::qWait(300);
  Save(Form.get(), Out, Prefix + u"-running"_s);
  Child<QPushButton>(Form.get(), "bbStart")->click(); // cancels
  WaitIdle(Form.get());
  Save(Form.get(), Out, Prefix + u"-cancelled"_s);

  // The device's own node alone: nothing to copy, and the line says why.
  Tree->clearSelection();
  Tree->topLevelItem(0)->setSelected(true);
  Memo->clear();
  Child<QPushButton>(Form.get(), "bbStart")->click();
  WaitIdle(Form.get());
  Save(Form.get(), Out, Prefix + u"-device-node"_s);

  // The camera's card, a folder device: no power of its own; its backup.
  Devices->setCurrentRow(1);
  Q_EMIT Devices->itemClicked(Devices->item(1));
  WaitIdle(Form.get());
  Child<QCheckBox>(Form.get(), "cbComp")->click();
  Child<QPushButton>(Form.get(), "bbStart")->click();
  WaitIdle(Form.get());
  if (QTreeWidgetItem* Folder = Node(Tree, {u"Card"_s, u"DCIM"_s, u"100CANON"_s}))
    Tree->setCurrentItem(Folder, 0, QItemSelectionModel::NoUpdate);
  Save(Form.get(), Out, Prefix + u"-card"_s);

  // A task of the card whose folders are named with ":" and "\\", saved and
  // opened again from its file: both folders selected.
  {
    const QString TaskFile = Work.filePath(u"Odd names.dbj"_s);
    TDeviceTask Task;
    Task.DeviceName = u"EOS Camera"_s;
    Task.Settings = DefaultDeviceSettings(QDate::currentDate());
    Task.Settings.Destination = Dest;
    Task.Dirs = {DevicePathOf({u"Card"_s, u"DCIM"_s, u"Älbum: Straße"_s}),
                 DevicePathOf({u"Card"_s, u"DCIM"_s, u"we\\ird"_s})};
    if (!SaveDeviceTaskFile(TaskFile, Task).isEmpty())
      std::fprintf(stderr, "the task could not be saved\n");
    const std::unique_ptr<TMainForm> Reopened = StartDeviceProgram(
        PrepareProgram(DeviceProgramRules(), Arguments + QStringList{TaskFile}, false));
    if (!QTest::qWaitForWindowExposed(Reopened.get()))
      std::fprintf(stderr, "the window of the task is not shown\n");
    QTest::qWait(1300);
    WaitIdle(Reopened.get());
    Save(Reopened.get(), Out, Prefix + u"-task-reopened"_s);
    Reopened->close();
  }

  // A new task on a fresh account: the dialog opens in the job folder.
  ShootNextDialog(Out, Prefix + u"-save-task"_s, QDialog::Rejected);
  Child<QPushButton>(Form.get(), "bbSaveAs")->click();
  Form->close();
  return 0;
}
