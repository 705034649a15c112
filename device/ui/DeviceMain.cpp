/*
 * Builds and runs the main window for backing up a portable device: a device list, a folder tree
 * filled level by level, a file list, the settings, the buttons and a progress log. All device
 * work goes through StartJob, which allows one job at a time and hands the work a TDeviceRunner
 * that reports through a TDeviceUiBridge. When the job finishes, JobFinished runs its OnDone,
 * which moves the results into the widgets. FDevice, the device in hand, is cleared before each
 * selection and set only by a job that opened it. The order in which folders are selected, kept in
 * FSelection, is the order of the backup.
 */
#include "device/ui/DeviceMain.h"

#include "common/BuConsts.h"
#include "common/ExtSysUtils.h"
#include "common/InitProg.h"
#include "common/KeldraUtils.h"
#include "common/NumberUtils.h"
#include "common/PathUtils.h"
#include "common/StopSignals.h"
#include "dialogs/ComboHistory.h"
#include "dialogs/FilterDlg.h"
#include "dialogs/HelpUtils.h"
#include "dialogs/ShellDirDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StyleUtils.h"
#include "dialogs/TKeldraDialog.h"
#include "dialogs/WinUtils.h"
#include "device/ui/DeviceGlyphs.h"
#include "device/ui/DeviceUiBridge.h"
#include "device/ui/DeviceWidgets.h"
#include "engine/TextFilter.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QRadioButton>
#include <QTextDocumentFragment>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QSplitter>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

using Device::TMainForm;

namespace {

using namespace Qt::StringLiterals;

// The design size of the window's client area, at 96 dpi.
constexpr int DesignWidth = 891;
constexpr int DesignHeight = 695;

// The data of tree nodes and file items: the object index.
constexpr int IndexRole = Qt::UserRole;
// The sort keys of the file list.
constexpr int SortRole = Qt::UserRole + 1;

// How long after the window is shown the devices are listed.
constexpr int StartDelay = 1000;

// The whole text of a device information label.
constexpr const char* FullTextProperty = "keldraFullText";

// 100 ns steps from 1601-01-01 to 1970-01-01.
constexpr std::int64_t UnixEpochFileTime = 116444736000000000;

// A zero time gives an empty text. Otherwise the 100 ns count is shifted to the Unix epoch and cut
// to milliseconds: 116444736000000000 + 10000000 gives 10000000 / 10000 = 1000 ms, one second
// after the epoch, which is then shown in local time.
QString FileTimeText(TFileTime Time)
{
  if (Time == ZeroFileTime())
    return QString();
  return DateTimeText(
      QDateTime::fromMSecsSinceEpoch((std::int64_t(Time) - UnixEpochFileTime) / 10000, Qt::UTC)
          .toLocalTime());
}

// A file of the list, sorted by the keys of its columns.
class TFileItem : public QTreeWidgetItem
{
public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // Names compare locale aware and without regard to case. The date and size columns compare their
  // SortRole numbers, so sizes sort by bytes and not by their text. An item outside a tree sorts
  // by name.
  bool operator<(const QTreeWidgetItem& Other) const override
  {
    const int Column = treeWidget() ? treeWidget()->sortColumn() : 0;
    if (Column == 0)
      return QString::localeAwareCompare(text(0).toCaseFolded(), Other.text(0).toCaseFolded()) < 0;
    return data(Column, SortRole).toLongLong() < Other.data(Column, SortRole).toLongLong();
  }
};

} // namespace

// Called inside SelectDevice's work, so its finishing step can show the copied texts without
// asking the device again.
TDeviceInfoView ReadDeviceInfo(const TPortableDevice& Device)
{
  TDeviceInfoView Info;
  Info.Name = Device.DeviceName();
  Info.Manufacturer = Device.Manufacturer();
  Info.Description = Device.Description();
  Info.Type = Device.DeviceTypeAsString();
  Info.Power = Device.PowerText();
  Info.Firmware = Device.Firmware();
  return Info;
}

// The panels are built before FormCreate, and FFilter is made before it too, because ApplySettings
// fills those widgets and the filter. The splitter starts at 250, 300 and 400 pixels and shares
// later growth 5 : 6 : 8.
TMainForm::TMainForm(const TProgramContext& Program, QWidget* Parent) : TKeldraForm(Parent)
{
  setObjectName(u"MainForm"_s);
  setWindowTitle(FormId("Backup files from a portable device"));

  auto* Top = new QSplitter(Qt::Horizontal, this);
  Top->setObjectName(u"spTop"_s);
  Top->setChildrenCollapsible(false);
  Top->addWidget(BuildDevicePanel());
  Top->addWidget(BuildTreePanel());
  Top->addWidget(BuildFilesPanel());
  Top->setStretchFactor(0, 5);
  Top->setStretchFactor(1, 6);
  Top->setStretchFactor(2, 8);
  Top->setSizes({250, 300, 400});

  auto* Form = new QVBoxLayout(this);
  Form->setContentsMargins(8, 8, 8, 8);
  Form->setSpacing(6);
  Form->addWidget(Top, 3);
  Form->addWidget(BuildSettingsPanel());
  Form->addWidget(BuildButtonRow());
  Form->addWidget(BuildProgressPanel(), 2);

  tmStart = new QTimer(this);
  tmStart->setObjectName(u"tmStart"_s);
  tmStart->setSingleShot(true);
  tmStart->setInterval(StartDelay);
  connect(tmStart, &QTimer::timeout, this, &TMainForm::StartTimer);

  auto* Help = new QShortcut(QKeySequence::HelpContents, this);
  connect(Help, &QShortcut::activated, this, &TMainForm::bbHelpClick);

  FFilter = std::make_unique<TTextFilter>(true, true);
  TranslateWidgetTexts(this, "KeldraDevice");
  FormCreate(Program);
}

TMainForm::~TMainForm()
{
  // A window deleted while work runs: the work is stopped and waited for.
  TWindowRun::StopAndWait(FJob);
}

// --- Building ---

QWidget* TMainForm::BuildDevicePanel()
{
  auto* Panel = MakePanel(this, "pnDevices");
  auto* Caption = MakeLabel(Panel, "lbDevicesCaption", TextId("Connected devices"));
  lbDevices = new QListWidget(Panel);
  lbDevices->setObjectName(u"lbDevices"_s);
  lbDevices->setMinimumHeight(40);
  Caption->setBuddy(lbDevices);
  bbRefresh = MakeButton(Panel, "bbRefresh", "", TextId("Reload device list"), dgRefresh);
  imgWarning = new QLabel(Panel);
  imgWarning->setObjectName(u"imgWarning"_s);
  imgWarning->setPixmap(WarningPicture().pixmap(16, 16));
  imgWarning->setToolTip(FormId("Errors occurred when reading the directory structure"));
  imgWarning->hide();

  gbDevice = new QGroupBox(Panel);
  gbDevice->setObjectName(u"gbDevice"_s);
  auto* Info = new QGridLayout(gbDevice);
  Info->setContentsMargins(6, 4, 6, 4);
  Info->setVerticalSpacing(2);
  // Rows and Names go together by position, five of each. The loop stores every value label in the
  // member that Rows points to, so laManu to laFirmware are set once it ends.
  const std::pair<const char*, QLabel**> Rows[] = {{TextId("Manufacturer:"), &laManu},
                                                   {TextId("Description:"), &laDesc},
                                                   {TextId("Type:"), &laType},
                                                   {TextId("Power source:"), &laPower},
                                                   {TextId("Firmware:"), &laFirmware}};
  const char* const Names[] = {"laManu", "laDesc", "laType", "laPower", "laFirmware"};
  for (int Row = 0; Row < 5; ++Row) {
    auto* Caption = MakeLabel(gbDevice, (QByteArray(Names[Row]) + "Caption").constData(), Rows[Row].first);
    QLabel* Value = MakeLabel(gbDevice, Names[Row], "");
    // A device's texts are shown as they come, never as markup.
    Value->setTextFormat(Qt::PlainText);
    // A minimum width of 1 and an Ignored horizontal policy keep a long text from widening the
    // panel; FitDeviceInfo shortens the text to the width the label gets.
    Value->setMinimumWidth(1);
    Value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    Info->addWidget(Caption, Row, 0);
    Info->addWidget(Value, Row, 1);
    *Rows[Row].second = Value;
  }
  Info->setColumnStretch(1, 1);
  gbDevice->installEventFilter(this);

  auto* Header = new QHBoxLayout;
  Header->addWidget(Caption, 1);
  Header->addWidget(imgWarning);
  Header->addWidget(bbRefresh);
  auto* Layout = new QVBoxLayout(Panel);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addLayout(Header);
  Layout->addWidget(lbDevices, 1);
  Layout->addWidget(gbDevice);

  connect(lbDevices, &QListWidget::itemClicked, this, &TMainForm::lbDevicesClick);
  connect(lbDevices, &QListWidget::itemActivated, this, &TMainForm::lbDevicesClick);
  // A reload by hand passes an empty header.
  connect(bbRefresh, &QPushButton::clicked, this, [this] { LoadDeviceList({}); });
  return Panel;
}

QWidget* TMainForm::BuildTreePanel()
{
  auto* Panel = MakePanel(this, "pnTree");
  auto* Caption = MakeLabel(Panel, "lbDirectories", TextId("Directories"));
  tvObjects = new QTreeWidget(Panel);
  tvObjects->setObjectName(u"tvObjects"_s);
  tvObjects->setHeaderHidden(true);
  // Several folders may be selected at once.
  tvObjects->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tvObjects->setToolTip(FormId("Select the directories to be backed up"));
  tvObjects->setUniformRowHeights(true);
  tvObjects->setMinimumHeight(60);
  tvObjects->header()->setStretchLastSection(false);
  tvObjects->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  Caption->setBuddy(tvObjects);
  auto* Layout = new QVBoxLayout(Panel);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addWidget(Caption);
  Layout->addWidget(tvObjects, 1);

  connect(tvObjects, &QTreeWidget::itemExpanded, this, &TMainForm::ExpandNode);
  // The file list follows the current node. A null item, as when the tree is emptied, leaves the
  // list alone.
  connect(tvObjects, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* Item) {
    if (Item)
      ShowFolderFiles(Item->data(0, IndexRole).toInt());
  });
  connect(tvObjects, &QTreeWidget::itemSelectionChanged, this, &TMainForm::tvObjectsSelectionChanged);
  return Panel;
}

QWidget* TMainForm::BuildFilesPanel()
{
  auto* Panel = MakePanel(this, "pnFiles");
  auto* Caption = MakeLabel(Panel, "lbFiles", TextId("Files"));
  lvFiles = new QTreeWidget(Panel);
  lvFiles->setObjectName(u"lvFiles"_s);
  lvFiles->setRootIsDecorated(false);
  lvFiles->setUniformRowHeights(true);
  lvFiles->setMinimumHeight(60);
  lvFiles->setColumnCount(3);
  lvFiles->setHeaderLabels({DeviceText("Filename"), DeviceText("Date"), DeviceText("Size")});
  lvFiles->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
  // The header only shows the sort indicator: the view's own sorting stays off, and
  // lvFilesHeaderClick and SortFiles sort the items themselves.
  lvFiles->header()->setSectionsClickable(true);
  lvFiles->header()->setSortIndicatorShown(true);
  lvFiles->header()->setStretchLastSection(false);
  lvFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  lvFiles->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
  lvFiles->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  lvFiles->header()->setSortIndicator(0, Qt::AscendingOrder);
  Caption->setBuddy(lvFiles);
  auto* Layout = new QVBoxLayout(Panel);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addWidget(Caption);
  Layout->addWidget(lvFiles, 1);
  connect(lvFiles->header(), &QHeaderView::sectionClicked, this, &TMainForm::lvFilesHeaderClick);
  return Panel;
}

QWidget* TMainForm::BuildButtonRow()
{
  auto* Row = MakePanel(this, "pnButtons");
  bbReset = MakeButton(Row, "bbReset", "", TextId("Reset to default configuration"), dgReset);
  bbOpen = MakeButton(Row, "bbOpen", "", TextId("Open backup task"), dgOpen);
  bbSave = MakeButton(Row, "bbSave", "", TextId("Save configuration as task"), dgSave);
  bbSaveAs = MakeButton(Row, "bbSaveAs", "", TextId("Save as new task"), dgSaveAs);
  bbShortcut = MakeButton(Row, "bbShortcut", "", TextId("Create Desktop shortcut"), dgShortcut);
  bbStart =
      MakeButton(Row, "bbStart", TextId("Start backup"), TextId("Copy the selected directories"), dgStart);
  QFont Bold = bbStart->font();
  Bold.setBold(true);
  bbStart->setFont(Bold);
  bbStart->setDefault(true);
  bbHelp = MakeButton(Row, "bbHelp", "", TextId("Program help"), dgHelp);
  bbInfo = MakeButton(Row, "bbInfo", "", TextId("Version info"), dgInfo);
  bbQuit = MakeButton(Row, "bbQuit", "", TextId("Quit program and save settings"), dgQuit);
  auto* Layout = new QHBoxLayout(Row);
  Layout->setContentsMargins(0, 0, 0, 0);
  for (QPushButton* Button : {bbReset, bbOpen, bbSave, bbSaveAs, bbShortcut})
    Layout->addWidget(Button);
  Layout->addStretch(1);
  Layout->addWidget(bbStart);
  Layout->addStretch(1);
  for (QPushButton* Button : {bbHelp, bbInfo, bbQuit})
    Layout->addWidget(Button);

  connect(bbReset, &QPushButton::clicked, this, &TMainForm::bbResetClick);
  connect(bbOpen, &QPushButton::clicked, this, &TMainForm::bbOpenClick);
  connect(bbSave, &QPushButton::clicked, this, &TMainForm::bbSaveClick);
  connect(bbSaveAs, &QPushButton::clicked, this, &TMainForm::SaveDeviceTaskAs);
  connect(bbShortcut, &QPushButton::clicked, this, &TMainForm::bbShortcutClick);
  connect(bbStart, &QPushButton::clicked, this, &TMainForm::bbStartClick);
  connect(bbHelp, &QPushButton::clicked, this, &TMainForm::bbHelpClick);
  connect(bbInfo, &QPushButton::clicked, this, &TMainForm::bbInfoClick);
  // Quit only asks the window to close; closeEvent and FormCloseQuery decide the rest.
  connect(bbQuit, &QPushButton::clicked, this, &QWidget::close);
  return Row;
}

QWidget* TMainForm::BuildProgressPanel()
{
  auto* Panel = MakePanel(this, "pnProgress");
  auto* Status = MakeLabel(Panel, "lbStatus", TextId("Backup status:"));
  edLastDir = MakeEdit(Panel, "edLastDir");
  edLastDir->setReadOnly(true);
  Status->setBuddy(edLastDir);
  meProgress = new QPlainTextEdit(Panel);
  meProgress->setObjectName(u"meProgress"_s);
  meProgress->setReadOnly(true);
  meProgress->setLineWrapMode(QPlainTextEdit::NoWrap);
  meProgress->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  meProgress->setMinimumHeight(60);
  // Keyboard users reach the lines to read or copy them.
  meProgress->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  bbCopy = MakeButton(Panel, "bbCopy", "", TextId("Copy to clipboard"), dgCopy);
  auto* Layout = new QGridLayout(Panel);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addWidget(Status, 0, 0);
  Layout->addWidget(edLastDir, 0, 1, 1, 2);
  // The log spans two rows and two columns, which leaves Copy at the top of the third column.
  Layout->addWidget(meProgress, 1, 0, 2, 2);
  Layout->addWidget(bbCopy, 1, 2, Qt::AlignTop);
  Layout->setColumnStretch(1, 1);
  connect(bbCopy, &QPushButton::clicked, this, &TMainForm::bbCopyClick);
  return Panel;
}

// --- The life of the window ---

void TMainForm::FormCreate(const TProgramContext& Program)
{
  FProgVersName = Program.Caption;
  FProgVersDate = Program.BuildDate;
  FKeldraPath = LocateMainProgram();
  const TDeviceStart Start = ReadDeviceStart(Program.Files, Program.Arguments);
  FPaths = Start.Paths;
  FCommandLine = Start.CommandLine;
  FTaskName = FCommandLine.TaskName;
  // The manager belongs to the window and lives as long as it does; each job reaches the devices
  // through it.
  FManager = std::make_unique<TPortableDeviceManager>();

  const TDeviceSettings Settings =
      LoadDeviceSettings(FPaths.IniName, DefaultDeviceSettings(QDate::currentDate()));
  ApplySettings(Settings);
  SetFilterDialogIni(FPaths.IniName, u"FileFilter"_s);
  SetFolderDialogIni(FPaths.IniName, u"DirDialog"_s);
  ApplyStartStyle(FCommandLine.DarkMode, SettingsFileName);
  RefreshButtonGlyphs(this);
  SizeFirstWindow(this, QSize(ScaleToFormDpi(DesignWidth, this), ScaleToFormDpi(DesignHeight, this)));
  // The saved position is used only when both coordinates were stored and exactly one screen is
  // present. Otherwise the window keeps the size and place that SizeFirstWindow gave it.
  if (Settings.Top && Settings.Left && QGuiApplication::screens().size() == 1)
    RestoreWindowGeometry(this, QPoint(*Settings.Left, *Settings.Top), std::nullopt);
  UpdateCaption();
  // The window starts with an empty device panel titled as having no device.
  ClearDevice();
}

void TMainForm::ApplySettings(const TDeviceSettings& Settings)
{
  // FFilling stays set for the whole time the controls are being filled and is cleared at the end.
  FFilling = true;
  FSettings = Settings;
  SetComboItems(edDestDir, Settings.DestinationHistory);
  edDestDir->setEditText(Settings.Destination);
  (Settings.Overwrite == ocAll ? rbAll : Settings.Overwrite == ocNone ? rbNone : rbOlder)->setChecked(true);
  cbArchive->setChecked(Settings.ArchBit);
  cbComp->setChecked(Settings.Compress);
  // Zip is checked only together with compression; ReadControls keeps the same rule.
  cbZipComp->setChecked(Settings.Compress && Settings.AsZip);
  ApplyDeviceFilter(Settings, *FFilter);
  ShowNoCompList();
  ShowTimeSlot();
  ShowFilterText();
  UpdateCompressionControls();
  FFilling = false;
}

TDeviceSettings TMainForm::ReadControls()
{
  // The time slot controls are read first. The copy of FSettings then keeps every field that no
  // control here overwrites.
  ReadTimeSlotControls();
  TDeviceSettings S = FSettings;
  // The window's position is stored so that FormCreate can restore it.
  S.Top = y();
  S.Left = x();
  S.Destination = edDestDir->currentText();
  S.DestinationHistory = ComboItems(edDestDir);
  S.Overwrite = rbAll->isChecked() ? ocAll : rbNone->isChecked() ? ocNone : ocWhenOlder;
  S.ArchBit = cbArchive->isChecked();
  S.Compress = cbComp->isChecked();
  S.AsZip = S.Compress && cbZipComp->isChecked();
  StoreDeviceFilter(*FFilter, S);
  return S;
}

void TMainForm::FormShow()
{
  FitNoCompList();
  SetEditStatus(esNew);
  FEditStatus = esNew;
  UpdateButtons();
  // StartTimer runs once, StartDelay milliseconds later.
  tmStart->start();
}

void TMainForm::StartTimer()
{
  tmStart->stop();
  // Force with Close runs the task without listing devices. Force alone lists the devices, loads
  // the task when its file exists, then starts the backup. Without Force the task is only loaded.
  const bool Unattended = FCommandLine.Force && FCommandLine.Close;
  if (Unattended) {
    RunUnattended();
    return;
  }
  LoadDeviceList({}, [this] {
    if (FTaskName.isEmpty() || !QFileInfo(FTaskName).isFile())
      return;
    LoadDeviceTask(FTaskName, [this](bool Loaded) {
      if (Loaded && FCommandLine.Force)
        RunBackup(true);
    });
  });
}

void TMainForm::closeEvent(QCloseEvent* Event)
{
  // The work ends first. A backup is cancelled only when the user agrees
  // (an unattended run's window and nobody at the screen do not ask);
  // anything else is stopped without a question.
  if (FJob) {
    // Asking needs a backup, no exit code yet and a user able to answer; in every other case an
    // empty text is passed.
    const bool Ask = FJob->Backup && FExitCode < 0 && !IsNonInteractive();
    TRunClosing::TQuestion Question =
        FJob->CloseQuestion(Ask ? DeviceText("A backup is running. Cancel it?") : QString());
    // The question is placed at the Start button.
    Question.At = TopLeftPos(bbStart);
    FRunClosing.CloseDuringRun(Event, Question);
    return;
  }
  TKeldraForm::closeEvent(Event);
}

bool TMainForm::FormCloseQuery()
{
  // An unattended run's window never asks. At the end of the session nobody
  // answers: a changed task goes into its file, and a new one, which has
  // none yet, is dropped.
  if (FExitCode >= 0)
    return true;
  if (SessionEndSignal() != 0) {
    if (FEditStatus == esChanged && !FTaskName.isEmpty())
      (void)SaveDeviceTask(FTaskName);
    return true;
  }
  // A result of 2 from QuerySaveDeviceTask keeps the window open; any other result lets it close.
  return QuerySaveDeviceTask() != 2;
}

void TMainForm::FormClose()
{
  // The typed destination enters the history before ReadControls copies the history into the
  // settings.
  AddComboTextToHistory(edDestDir);
  const QString Error = SaveDeviceSettings(FPaths.IniName, ReadControls());
  // An unattended run's window shows no dialog, so a failure to save the settings is not shown
  // then.
  if (!Error.isEmpty() && FExitCode < 0)
    ErrorDialog(Error);
}

void TMainForm::changeEvent(QEvent* Event)
{
  QWidget::changeEvent(Event);
  // Glyphs are drawn in the button text colour, so they are redrawn when the palette or style
  // changes. A change of style or font also changes the size the list needs.
  if (Event->type() == QEvent::PaletteChange || Event->type() == QEvent::StyleChange)
    RefreshButtonGlyphs(this);
  if (Event->type() == QEvent::StyleChange || Event->type() == QEvent::FontChange)
    FitNoCompList();
}

// --- Work ---

void TMainForm::StartJob(bool Backup, std::function<void(TDeviceRunner&)> Work, std::function<void()> OnDone)
{
  // While a job runs, a new call is ignored and its OnDone never runs.
  if (FJob)
    return;
  // The bridge is made before it moves into FJob. Ui refers to the object itself, which the unique
  // pointer keeps in place. Ui and Control are captured by reference and stay valid until
  // JobFinished has joined the work and reset FJob.
  auto Bridge = std::make_unique<TDeviceUiBridge>(this, static_cast<TDeviceUi&>(*this));
  TDeviceUi& Ui = *Bridge;
  FJob = std::make_unique<TJob>(std::move(Bridge));
  FJob->Backup = Backup;
  FJob->OnDone = std::move(OnDone);
  SetBusy(true);
  // A backup gets the busy cursor and other work the wait cursor; JobFinished restores it.
  QApplication::setOverrideCursor(Backup ? Qt::BusyCursor : Qt::WaitCursor);
  FJob->Start(
      this,
      [&Ui, &Control = FJob->Control, Work = std::move(Work)] {
        try {
          TDeviceRunner Runner(Ui, Control);
          Work(Runner);
        } catch (const std::exception& E) {
          // A failure outside any one file: the work ends here.
          Ui.AddProgressLine(u"  *** "_s + LogName(QString::fromUtf8(E.what())));
        }
      },
      [this] { JobFinished(); });
}

void TMainForm::JobFinished()
{
  if (!FJob)
    return;
  // The work is joined before anything of the job is freed. OnDone is moved out first, since
  // FJob.reset destroys it.
  FJob->Join();
  const std::function<void()> OnDone = std::move(FJob->OnDone);
  FJob.reset();
  QApplication::restoreOverrideCursor();
  SetBusy(false);
  // A close asked for during the run is carried out now, and OnDone is skipped.
  if (FRunClosing.RunEnded()) {
    Q_EMIT JobEnded();
    close();
    return;
  }
  // OnDone may start another job; JobEnded is then left to that job's end.
  if (OnDone)
    OnDone();
  // The work that came next, when any, ends the wait of the tests.
  if (!FJob)
    Q_EMIT JobEnded();
}

void TMainForm::SetBusy(bool Value)
{
  // Start turns into Cancel only while a backup runs. Loading the list or opening a device just
  // disables the controls.
  const bool Backup = Value && FJob && FJob->Backup;
  bbStart->setText(Backup ? DeviceText("Cancel") : DeviceText("Start backup"));
  SetDeviceGlyph(bbStart, Backup ? dgStop : dgStart);
  bbStart->setToolTip(Backup ? DeviceText("Cancel the backup") : DeviceText("Copy the selected directories"));
  // Start is not in this list: UpdateButtons keeps it usable as Cancel during a backup.
  for (QWidget* Control : std::initializer_list<QWidget*>{
           lbDevices, bbRefresh, bbReset, bbOpen, bbSave, bbSaveAs, bbShortcut, edDestDir, bbPhDir, bbDestDir,
           paFileProc, gbTimeSlot, gbFilter, rgOverwrite, cbArchive, tvObjects})
    Control->setEnabled(!Value);
  UpdateButtons();
}

void TMainForm::UpdateButtons()
{
  // A backup and a saved task need a chosen device; Start cancels a backup.
  const bool Idle = !FJob;
  bbStart->setEnabled((Idle && FDevice) || (FJob && FJob->Backup));
  bbSave->setEnabled(Idle && FDevice && FEditStatus == esChanged && !FTaskName.isEmpty());
  bbSaveAs->setEnabled(Idle && FDevice);
  // A shortcut runs the task as its file holds it: only a saved one.
  bbShortcut->setEnabled(Idle && !FTaskName.isEmpty() && FEditStatus == esSaved);
}

// --- Devices ---

void TMainForm::LoadDeviceList(const QString& Header, std::function<void()> Then)
{
  meProgress->clear();
  imgWarning->hide();
  // The ID of the device in hand is taken before the reload, so the finishing step can look for it
  // in the new list.
  const QString Shown = FDevice ? FDevice->DeviceID() : QString();
  StartJob(
      false, [this, Header](TDeviceRunner& Runner) { Runner.LoadDeviceList(*FManager, Header); },
      [this, Shown, Then = std::move(Then)] {
        lbDevices->clear();
        int ShownRow = -1;
        const TDeviceList& Devices = FManager->DeviceList();
        for (int I = 0; I < int(Devices.size()); ++I) {
          lbDevices->addItem(Devices[std::size_t(I)].FriendlyName);
          // IDs compare without regard to case; with an empty Shown, no row matches.
          if (!Shown.isEmpty() && Devices[std::size_t(I)].DeviceID.compare(Shown, Qt::CaseInsensitive) == 0)
            ShownRow = I;
        }
        // The device shown stays, open, when the reload still finds it;
        // otherwise nothing of it may be used any more.
        if (ShownRow >= 0 && FManager->SelectedDevice() == FDevice)
          lbDevices->setCurrentRow(ShownRow);
        else if (FDevice) {
          FManager->GetDevice(-1);
          FDevice = nullptr;
          ClearDevice();
        }
        UpdateButtons();
        // Then runs after the list is shown, whether or not the list still holds the device.
        if (Then)
          Then();
      });
}

void TMainForm::lbDevicesClick()
{
  const int Row = lbDevices->currentRow();
  if (Row < 0 || FJob)
    return;
  // A task backs up one device: another device starts a new task, once the
  // changes of the one in hand are saved or dropped as the user says.
  const TDeviceList& Devices = FManager->DeviceList();
  // The task's device is matched by friendly name, with case ignored. With no task device, or the
  // same device, the click just opens the device.
  if (!FTaskDevice.isEmpty() && Row < int(Devices.size()) &&
      Devices[std::size_t(Row)].FriendlyName.compare(FTaskDevice, Qt::CaseInsensitive) != 0) {
    // A result of 2 or more keeps the task, and the list's current row goes back to the device in
    // hand.
    if (QuerySaveDeviceTask() >= 2) {
      for (int I = 0; FDevice && I < int(Devices.size()); ++I)
        if (Devices[std::size_t(I)].DeviceID == FDevice->DeviceID())
          lbDevices->setCurrentRow(I);
      return;
    }
    // Otherwise the task is dropped: no name, no device, and a new status.
    FTaskName.clear();
    FTaskDevice.clear();
    FEditStatus = esNew;
    UpdateCaption();
  }
  SelectDevice(Row, true);
}

void TMainForm::SelectDevice(int Index, bool SelectAll)
{
  // FDevice is cleared at once, so nothing uses the old device while the new one opens.
  FDevice = nullptr;
  ClearDevice();
  auto Info = std::make_shared<TDeviceInfoView>();
  // Info and Opened are shared by the work and the finishing step. Opened is set only after the
  // content has been read, so a failed open or read leaves it null and the finish returns early.
  auto Opened = std::make_shared<TPortableDevice*>(nullptr);
  StartJob(
      false,
      [this, Index, Info, Opened](TDeviceRunner& Runner) {
        TPortableDevice* Device = nullptr;
        try {
          Device = FManager->GetDevice(Index);
        } catch (const EDeviceError& E) {
          // A device that can't be opened writes its message at level 0, and the work ends without
          // a device.
          Runner.AddProgressLine(u"  *** "_s + LogName(E.Message()), 0);
        }
        if (!Device)
          return;
        Runner.AddProgressLine(DeviceText("Selected: ") + LogName(Device->DeviceName()), 2);
        *Info = ReadDeviceInfo(*Device);
        Runner.ReadDeviceContent(*Device);
        *Opened = Device;
      },
      [this, Info, Opened, SelectAll] {
        FDevice = *Opened;
        if (!FDevice)
          return;
        // With no current row, row 0 is made current.
        lbDevices->setCurrentRow(std::max(0, lbDevices->currentRow()));
        ShowDeviceInfo(*Info);
        ReadDeviceContent();
        // SelectAll selects every child of the device node, the first level below it.
        if (SelectAll && tvObjects->topLevelItemCount() > 0) {
          QTreeWidgetItem* DeviceNode = tvObjects->topLevelItem(0);
          for (int I = 0; I < DeviceNode->childCount(); ++I)
            DeviceNode->child(I)->setSelected(true);
        }
        UpdateButtons();
      });
}

void TMainForm::ShowDeviceInfo(const TDeviceInfoView& Info)
{
  gbDevice->setTitle(Info.Name);
  const std::pair<QLabel*, QString> Values[] = {{laManu, Info.Manufacturer},
                                                {laDesc, Info.Description},
                                                {laType, Info.Type},
                                                {laPower, Info.Power},
                                                {laFirmware, Info.Firmware}};
  for (const auto& [Label, Text] : Values)
    Label->setProperty(FullTextProperty, Text);
  FitDeviceInfo();
}

void TMainForm::FitDeviceInfo()
{
  // A text too long for its place ends in "...", the whole of it in the tool
  // tip.
  for (QLabel* Label : {laManu, laDesc, laType, laPower, laFirmware}) {
    const QString Text = Label->property(FullTextProperty).toString();
    ShowShortenedText(Label, Text, Label->fontMetrics().elidedText(Text, Qt::ElideRight, Label->width()));
  }
}

void TMainForm::ClearDevice()
{
  gbDevice->setTitle(DeviceText("No device chosen"));
  for (QLabel* Label : {laManu, laDesc, laType, laPower, laFirmware}) {
    // The stored full texts are cleared too, so a later fit shows nothing.
    Label->setProperty(FullTextProperty, QString());
    Label->clear();
    Label->setToolTip(QString());
  }
  tvObjects->clear();
  lvFiles->clear();
  // FSelection is emptied with the tree, since its indices belong to the device that was shown.
  FSelection.clear();
  imgWarning->hide();
  UpdateButtons();
}

// --- The folder tree ---

void TMainForm::ReadDeviceContent()
{
  // Signals are blocked while the tree is rebuilt, so neither the file list nor FSelection reacts.
  // For the same reason setExpanded emits no itemExpanded, which is why ExpandNode is called by
  // hand.
  const QSignalBlocker Blocker(tvObjects);
  tvObjects->clear();
  lvFiles->clear();
  FSelection.clear();
  if (!FDevice)
    return;
  const TPortableDeviceContent& Content = FDevice->Content();
  // The warning shows when reading the structure left any error objects.
  imgWarning->setVisible(Content.ErrorObjects().Count() > 0);
  const TPortableDeviceObject* Device = Content.DeviceObject();
  if (!Device)
    return;
  auto* Node = new QTreeWidgetItem(tvObjects, {Device->DisplayName()});
  Node->setData(0, IndexRole, Device->Index());
  Node->setIcon(0, DeviceGlyph(dgFolder, tvObjects));
  AddFolderNodes(Node, Device->Index());
  Node->setExpanded(true);
  ExpandNode(Node);
}

void TMainForm::AddFolderNodes(QTreeWidgetItem* Node, int Index)
{
  const TPortableDeviceObject* Object = FDevice ? FDevice->Content().Objects(Index) : nullptr;
  if (!Object)
    return;
  for (int I = 0; I < Object->ChildCount(); ++I) {
    const TPortableDeviceObject* Child = Object->Children(I);
    // Only roots and folders become nodes; files are listed by ShowFolderFiles.
    if (Child->ObjectType() != otRoot && Child->ObjectType() != otFolder)
      continue;
    QString Name = Child->DisplayName();
    // A nameless object shows the part of its ID after the last '/': an ID "a/b" shows "b". An ID
    // without '/' shows whole, since lastIndexOf gives -1 and mid then starts at 0.
    if (Name.isEmpty())
      Name = Child->ObjectID().mid(Child->ObjectID().lastIndexOf(u'/') + 1);
    auto* Item = new QTreeWidgetItem(Node, {LogName(Name)});
    Item->setData(0, IndexRole, Child->Index());
    // A placeholder child, so that the node can be expanded.
    new QTreeWidgetItem(Item);
  }
}

void TMainForm::ExpandNode(QTreeWidgetItem* Node)
{
  // Every expansion builds the level anew from the object list, sorted by
  // name; nodes selected before stay selected.
  QList<int> Selected;
  for (int I = 0; I < Node->childCount(); ++I)
    if (Node->child(I)->isSelected())
      Selected += Node->child(I)->data(0, IndexRole).toInt();
  // Signals are blocked while the children are replaced, so itemSelectionChanged does not fire and
  // FSelection keeps its order through the rebuild.
  const QSignalBlocker Blocker(tvObjects);
  // takeChildren detaches the old children, placeholders included, and qDeleteAll frees them.
  qDeleteAll(Node->takeChildren());
  AddFolderNodes(Node, Node->data(0, IndexRole).toInt());
  Node->sortChildren(0, Qt::AscendingOrder);
  for (int I = 0; I < Node->childCount(); ++I)
    if (Selected.contains(Node->child(I)->data(0, IndexRole).toInt()))
      Node->child(I)->setSelected(true);
}

void TMainForm::tvObjectsSelectionChanged()
{
  // The order in which folders were selected is the order of the backup
  // and of the task file.
  std::vector<int> Now;
  // Example: selecting A, then B, then C gives A, B, C; deselecting B gives A, C; selecting B
  // again gives A, C, B. Indices no longer selected are removed, and new ones are appended in the
  // order selectedItems lists them.
  for (const QTreeWidgetItem* Item : tvObjects->selectedItems())
    Now.push_back(Item->data(0, IndexRole).toInt());
  std::erase_if(FSelection,
                [&](int Index) { return std::find(Now.cbegin(), Now.cend(), Index) == Now.cend(); });
  for (const int Index : Now)
    if (std::find(FSelection.cbegin(), FSelection.cend(), Index) == FSelection.cend())
      FSelection.push_back(Index);
}

std::vector<int> TMainForm::SelectedFolders() const
{
  return FSelection;
}

bool TMainForm::SelectTreeNodeByIndex(int Index)
{
  if (!FDevice || tvObjects->topLevelItemCount() == 0)
    return false;
  // The objects from the storage down to the folder: their nodes are made
  // by expanding each parent.
  std::vector<int> Chain;
  // Walking up from the folder while its level is above 0, each index is put in front, so Chain
  // runs from the top down.
  for (const TPortableDeviceObject* O = FDevice->Content().Objects(Index); O && O->Level() > 0;
       O = FDevice->Content().Objects(O->ParentIndex()))
    Chain.insert(Chain.begin(), O->Index());
  QTreeWidgetItem* Node = tvObjects->topLevelItem(0);
  for (const int Step : Chain) {
    QTreeWidgetItem* Next = nullptr;
    for (int I = 0; I < Node->childCount() && !Next; ++I)
      if (Node->child(I)->data(0, IndexRole).toInt() == Step)
        Next = Node->child(I);
    if (!Next)
      return false;
    // Expanding a parent builds its child nodes through itemExpanded and ExpandNode. Signals are
    // not blocked here, so the selection at the end also reaches FSelection.
    if (Step != Chain.back() && !Next->isExpanded())
      Next->setExpanded(true);
    Node = Next;
  }
  // An object at level 0, or an unknown index, leaves Chain empty, and nothing is selected.
  if (Chain.empty())
    return false;
  Node->setSelected(true);
  tvObjects->scrollToItem(Node);
  return true;
}

// --- The file list ---

void TMainForm::ShowFolderFiles(int Index)
{
  // Sorting is off while the list is filled; all items are added at once, then sorted by one
  // SortFiles.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  lvFiles->setSortingEnabled(false);
  lvFiles->clear();
  const TPortableDeviceObject* Object = FDevice ? FDevice->Content().Objects(Index) : nullptr;
  QList<QTreeWidgetItem*> Items;
  // No device, or an unknown index, leaves the list empty.
  for (int I = 0; Object && I < Object->ChildCount(); ++I) {
    const TPortableDeviceObject* Child = Object->Children(I);
    if (Child->ObjectType() != otFile)
      continue;
    auto* Item = new TFileItem;
    // The names of the listing, which hold no time or size request each.
    const TFileTime Time = Child->ListedWriteTime();
    const std::int64_t Size = Child->ListedSize();
    // A name shows as the log writes it: a tab, a line end or a byte that
    // is no UTF-8 as its escape.
    Item->setText(0, LogName(Child->DisplayName()));
    Item->setIcon(0, FileKindPicture(Child->ContentType()));
    Item->setText(1, FileTimeText(Time));
    Item->setData(1, SortRole, qlonglong(Time));
    // An unknown size is negative: it shows no text, and as a sort key it lies below every real
    // size, so it comes first in ascending order.
    Item->setText(2, Size < 0 ? QString() : FormatByteSize(Size, false, false, QChar()));
    Item->setData(2, SortRole, qlonglong(Size));
    Item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
    // The object index is kept in column 0, as in the tree.
    Item->setData(0, IndexRole, Child->Index());
    Items += Item;
  }
  lvFiles->addTopLevelItems(Items);
  SortFiles();
  QApplication::restoreOverrideCursor();
}

void TMainForm::lvFilesHeaderClick(int Column)
{
  // The same column turns round; another starts with its largest values,
  // except the names, which start from A.
  if (Column == FSortColumn)
    FSortDescending = !FSortDescending;
  else {
    FSortColumn = Column;
    // Example: with the list sorted by name ascending, a click on Size sorts largest first; a
    // second click on Size sorts smallest first.
    FSortDescending = Column != 0;
  }
  SortFiles();
}

void TMainForm::SortFiles()
{
  const Qt::SortOrder Order = FSortDescending ? Qt::DescendingOrder : Qt::AscendingOrder;
  // The indicator is set by hand, since the view's own sorting stays off.
  lvFiles->header()->setSortIndicator(FSortColumn, Order);
  lvFiles->sortItems(FSortColumn, Order);
}

// --- What the work asks and tells ---

bool TMainForm::AskDeviceNotReady(const QString& Name)
{
  const QString Text = FormatSafe(DeviceText("Portable device \"%s\" is not ready!"), {Name}) + u"\n"_s +
                       DeviceText("Please connect it to the computer and activate the device!") + u"\n"_s +
                       DeviceText("Continue?");
  // The question is placed at the top right of Open, with mbYes passed; true means the work goes
  // on.
  return ConfirmDialogAt(TopRightPos(bbOpen), Text, mbYes, dmActiveForm);
}

void TMainForm::AddProgressLine(const QString& Line)
{
  meProgress->appendPlainText(Line);
}

void TMainForm::ReplaceLastLine(const QString& Line)
{
  // The cursor selects from the end back to the start of the last block and types over it, so the
  // last line changes in place instead of a new one being added. The view then scrolls to the
  // bottom.
  QTextCursor Cursor(meProgress->document());
  Cursor.movePosition(QTextCursor::End);
  Cursor.movePosition(QTextCursor::StartOfBlock, QTextCursor::KeepAnchor);
  Cursor.insertText(Line);
  meProgress->verticalScrollBar()->setValue(meProgress->verticalScrollBar()->maximum());
}

void TMainForm::ShowLastDir(const QString& Text)
{
  edLastDir->setText(Text);
}

// --- Other buttons ---

void TMainForm::bbCopyClick()
{
  // Nothing selected: all of it.
  QTextCursor Cursor = meProgress->textCursor();
  const QString Text = Cursor.hasSelection() ? Cursor.selection().toPlainText() : meProgress->toPlainText();
  QGuiApplication::clipboard()->setText(Text);
  // The selection in the log is removed after copying.
  Cursor.clearSelection();
  meProgress->setTextCursor(Cursor);
}

void TMainForm::bbInfoClick()
{
  InfoDialogAt(CenterPos, AboutText(FProgVersDate, FKeldraPath, 3), dmActiveForm);
}

void TMainForm::bbHelpClick()
{
  ShowProgramHelp(u"keldra-device.html"_s);
}

#include "moc_DeviceMain.cpp"
