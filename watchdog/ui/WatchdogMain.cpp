/*
 * Runs the watchdog's main window: a list of monitored directories with their backup task details,
 * the interval and background settings, start and stop controls, and a log. The window owns a
 * TWatchdog created with itself as the TWatchdogUi, so that object reports back through ShowError,
 * LogLine, ShowNotice and Refresh, while every user action here calls into it and the window
 * redraws from its state through RefreshDirList, MonitoringControls and Refresh. The constructor
 * builds the controls, then the menus, then FormCreate loads settings and monitors and starts
 * FServer; CheckForce then either shows the window or starts monitoring and goes straight to the
 * background. Once FSettingsRead is set, each setting change is saved at once, and closing either
 * hides the window in the tray (standby) or ends it for good.
 */
#include "watchdog/ui/WatchdogMain.h"

#include "common/BuConsts.h"
#include "common/ExtSysUtils.h"
#include "common/InitProg.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/WinExecute.h"
#include "dialogs/ClkProgress.h"
#include "dialogs/HelpUtils.h"
#include "dialogs/ProgramStart.h"
#include "dialogs/ListSelectDlg.h"
#include "dialogs/ShowMemo.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StyleUtils.h"
#include "dialogs/WinUtils.h"
#include "watchdog/core/WatchdogRules.h"
#include "watchdog/ui/WatchdogDialogs.h"
#include "watchdog/ui/WatchdogGlyphs.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using namespace Qt::StringLiterals;

// RefreshDirList resets this role to an invalid variant, which makes Refresh set the icon again
// even when the state has not changed.
constexpr int StateRole = Qt::UserRole + 1; // the run-state icon shown: -1 none, 0, 1 or 4
// How often a window minimised for want of a tray looks for one.
constexpr int TrayWatchMs = 1000;
// The files not backed up that the status window names, at most, and the
// characters of each path it shows.
constexpr qsizetype ShownNotBackedUp = 10;
constexpr qsizetype ShownPathLength = 56;
// The lines the window's log keeps: the oldest go first; the daily log file
// holds them all.
constexpr int LogLines = 10000;

// Makes a push button owned by Parent through Qt's parent chain, with an object name, a tooltip
// and a glyph; an empty Text gives a glyph-only button.
QPushButton* Button(QWidget* Parent, const char* Name, const QString& Text, const QString& Hint,
                    TWatchdogGlyph Glyph)
{
  auto* B = new QPushButton(Text, Parent);
  B->setObjectName(QString::fromLatin1(Name));
  B->setToolTip(Hint);
  SetWatchdogGlyph(B, Glyph);
  return B;
}

// Makes a named label owned by Parent; the text may stay empty for labels that are filled in
// later.
QLabel* Label(QWidget* Parent, const char* Name, const QString& Text = QString())
{
  auto* L = new QLabel(Text, Parent);
  L->setObjectName(QString::fromLatin1(Name));
  return L;
}

// An edit that shows a value of the selected monitor, which Caption names.
QLineEdit* ShownValue(QWidget* Parent, const char* Name, const QString& Hint, QLabel* Caption)
{
  // The edit is read-only and becomes the caption's buddy, so the caption's mnemonic moves focus
  // to it.
  auto* Edit = new QLineEdit(Parent);
  Edit->setObjectName(QString::fromLatin1(Name));
  Edit->setReadOnly(true);
  Edit->setToolTip(Hint);
  Caption->setBuddy(Edit);
  return Edit;
}

} // namespace

// FTrayAvailable and FChooseTask are kept as function objects, and the rest of the window calls
// these instead of Qt directly. The task filter is built in Keldra's "text|pattern" form and then
// turned into Qt's form: "Backup tasks|*.buj|all|*.*" becomes "Backup tasks (*.buj);;all (*)".
// BuildControls must run before BuildMenus, which connects btMenu, and both must run before
// FormCreate, which sets acStartup, cbBackground and the interval controls.
TfrmKeldraWatchdog::TfrmKeldraWatchdog(const TProgramContext& Program, QWidget* Parent)
    : QWidget(Parent), FWatchdog(std::make_unique<TWatchdog>(static_cast<TWatchdogUi&>(*this)))
{
  setObjectName(u"TfrmKeldraWatchdog"_s);
  FTrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
  FChooseTask = [this](const QString& StartFolder) {
    return QFileDialog::getOpenFileName(
        this, WatchdogText("Select a backup task with the settings to be used"), StartFolder,
        FormatSafe(WatchdogText("Backup tasks|*.%s|all|*.*"), {u"buj"_s})
            .replace(u"|*.buj|"_s, u" (*.buj);;"_s)
            .replace(u"|*.*"_s, u" (*)"_s));
  };
  BuildControls();
  BuildMenus();
  FormCreate(Program);
}

// FStartScreen is read through data(), so it is null once the start timer has deleted the start
// screen, and deleting null does nothing.
TfrmKeldraWatchdog::~TfrmKeldraWatchdog()
{
  if (FTray)
    FTray->hide();
  delete FStartScreen.data();
}

// --- Building ---

void TfrmKeldraWatchdog::BuildControls()
{
  // Lays out four bands, top to bottom: the monitor list with the selected task's details, the
  // interval and next-backup boxes, the action buttons, and the log. It also creates the dialogs
  // and timers and wires every control to its handler.
  auto* Layout = new QVBoxLayout(this);

  // The monitors and the selected one's task.
  auto* Top = new QGridLayout;
  auto* laDirs = Label(this, "laDirs", WatchdogText("Directories to be monitored"));
  lbDirs = new QListWidget(this);
  lbDirs->setObjectName(u"lbDirs"_s);
  lbDirs->setMinimumWidth(ScaleToFormDpi(300, this));
  laDirs->setBuddy(lbDirs);
  Top->addWidget(laDirs, 0, 0);
  // The list spans rows 1 to 7, so the task details in column 1 sit beside it.
  Top->addWidget(lbDirs, 1, 0, 7, 1);
  auto* laTask = Label(this, "laTask", WatchdogText("Associated backup task"));
  edTask = ShownValue(this, "edTask", WatchdogText("Backup task with the settings to be used"), laTask);
  btEdit = Button(this, "btEdit", QString(), WatchdogText("Edit backup task"), wgEdit);
  auto* TaskRow = new QHBoxLayout;
  TaskRow->addWidget(edTask, 1);
  TaskRow->addWidget(btEdit);
  auto* laDest = Label(this, "laDest", WatchdogText("Destination:"));
  edDest = ShownValue(this, "edDest", WatchdogText("Destination directory"), laDest);
  laMethod = Label(this, "laMethod");
  laCompress = Label(this, "laCompress");
  btFilter = Button(this, "btFilter", WatchdogText("Filter"), WatchdogText("Show filter settings"), wgFilter);
  auto* MethodRow = new QVBoxLayout;
  MethodRow->addWidget(laMethod);
  MethodRow->addWidget(laCompress);
  auto* laRetain = Label(this, "laRetain", WatchdogText("Retain previous file versions:"));
  seRetain = new QSpinBox(this);
  seRetain->setObjectName(u"seRetain"_s);
  // The retain count is limited to the range 0 to MaxRetainBak.
  seRetain->setRange(0, MaxRetainBak);
  seRetain->setToolTip(WatchdogText("Number of legacy copies to be kept"));
  laRetain->setBuddy(seRetain);
  auto* RetainRow = new QHBoxLayout;
  RetainRow->addWidget(laRetain);
  RetainRow->addWidget(seRetain);
  RetainRow->addStretch();
  RetainRow->addWidget(btFilter);
  btAdd = Button(this, "btAdd", WatchdogText("Add directory"), QString(), wgAdd);
  btRemove = Button(this, "btRemove", WatchdogText("Remove directory"), QString(), wgRemove);
  auto* DirButtons = new QHBoxLayout;
  DirButtons->addWidget(btAdd);
  DirButtons->addWidget(btRemove);
  DirButtons->addStretch();
  Top->addWidget(laTask, 0, 1);
  Top->addLayout(TaskRow, 1, 1);
  Top->addWidget(laDest, 2, 1);
  Top->addWidget(edDest, 3, 1);
  Top->addLayout(MethodRow, 4, 1);
  Top->addLayout(RetainRow, 5, 1);
  // Row 6 takes the spare height, which keeps the add and remove buttons at the bottom of the
  // details column.
  Top->setRowStretch(6, 1);
  Top->addLayout(DirButtons, 7, 1);
  Top->setColumnStretch(0, 3);
  Top->setColumnStretch(1, 2);
  // Stretch 3 here against 2 for the log row (below) shares extra height between the list and the
  // log.
  Layout->addLayout(Top, 3);

  // The interval and the next backup.
  auto* Middle = new QHBoxLayout;
  auto* gbSettings = new QGroupBox(WatchdogText("Backup settings"), this);
  gbSettings->setObjectName(u"gbSettings"_s);
  auto* SettingsLayout = new QGridLayout(gbSettings);
  cbAuto = new QCheckBox(WatchdogText("Automatic backup every"), gbSettings);
  cbAuto->setObjectName(u"cbAuto"_s);
  cbAuto->setToolTip(WatchdogText("Enable periodic backups"));
  seInterval = new QSpinBox(gbSettings);
  seInterval->setObjectName(u"seInterval"_s);
  cbUnit = new QComboBox(gbSettings);
  cbUnit->setObjectName(u"cbUnit"_s);
  for (const TIntervalUnit Unit : {iuSeconds, iuMinutes, iuHours})
    cbUnit->addItem(IntervalUnitText(Unit), int(Unit));
  cbBackground = new QCheckBox(WatchdogText("Keep running in background"), gbSettings);
  cbBackground->setObjectName(u"cbBackground"_s);
  SettingsLayout->addWidget(cbAuto, 0, 0);
  SettingsLayout->addWidget(seInterval, 0, 1);
  SettingsLayout->addWidget(cbUnit, 0, 2);
  SettingsLayout->addWidget(cbBackground, 1, 0, 1, 3);
  auto* gbNext = new QGroupBox(WatchdogText("Next backup"), this);
  gbNext->setObjectName(u"gbNext"_s);
  auto* NextLayout = new QGridLayout(gbNext);
  clNext = new TClkProgress(gbNext);
  clNext->setObjectName(u"clNext"_s);
  clNext->setFixedSize(ScaleToFormDpi(31, this), ScaleToFormDpi(31, this));
  clNext->SetForeColor(0x008000);
  laCountdown = Label(gbNext, "laCountdown");
  laFiles = Label(gbNext, "laFiles");
  laFiles->setToolTip(WatchdogText("Number of files detected as modified"));
  laNotScheduled = Label(gbNext, "laNotScheduled", WatchdogText("Not scheduled"));
  btShowFiles = Button(gbNext, "btShowFiles", QString(), WatchdogText("Show files"), wgFiles);
  NextLayout->addWidget(clNext, 0, 0, 2, 1);
  NextLayout->addWidget(laCountdown, 0, 1);
  // laCountdown and laNotScheduled share one cell; MonitoringControls makes exactly one of them
  // visible, depending on whether monitoring runs.
  NextLayout->addWidget(laNotScheduled, 0, 1);
  NextLayout->addWidget(laFiles, 1, 1);
  NextLayout->addWidget(btShowFiles, 1, 2);
  NextLayout->setColumnStretch(1, 1);
  Middle->addWidget(gbSettings, 3);
  Middle->addWidget(gbNext, 2);
  Layout->addLayout(Middle);

  auto* Actions = new QHBoxLayout;
  btStart = Button(this, "btStart", WatchdogText("Start"),
                   WatchdogText("Start monitoring the selected directories"), wgStart);
  btStop = Button(this, "btStop", WatchdogText("Stop"), WatchdogText("Stop monitoring"), wgStop);
  btMenu = Button(this, "btMenu", WatchdogText("Menu"), WatchdogText("Open menu"), wgMenu);
  btQuit =
      Button(this, "btQuit", WatchdogText("Quit"), WatchdogText("Quit program and save settings"), wgQuit);
  Actions->addWidget(btStart);
  Actions->addWidget(btStop);
  Actions->addStretch();
  Actions->addWidget(btMenu);
  Actions->addWidget(btQuit);
  Layout->addLayout(Actions);

  // The log.
  auto* LogHead = new QHBoxLayout;
  auto* laLog = Label(this, "laLog", WatchdogText("Backup log:"));
  cbWriteLog = new QCheckBox(WatchdogText("Write log to file"), this);
  cbWriteLog->setObjectName(u"cbWriteLog"_s);
  LogHead->addWidget(laLog);
  LogHead->addStretch();
  LogHead->addWidget(cbWriteLog);
  Layout->addLayout(LogHead);
  auto* LogRow = new QHBoxLayout;
  mmLog = new QPlainTextEdit(this);
  mmLog->setObjectName(u"mmLog"_s);
  mmLog->setReadOnly(true);
  mmLog->setLineWrapMode(QPlainTextEdit::NoWrap);
  mmLog->setMaximumBlockCount(LogLines);
  mmLog->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  laLog->setBuddy(mmLog);
  auto* LogButtons = new QVBoxLayout;
  btShowLog = Button(this, "btShowLog", QString(), WatchdogText("Show log file"), wgLog);
  btCopy = Button(this, "btCopy", QString(), WatchdogText("Copy log to clipboard"), wgCopy);
  btClear = Button(this, "btClear", QString(), WatchdogText("Clear log"), wgClear);
  LogButtons->addWidget(btShowLog);
  LogButtons->addWidget(btCopy);
  LogButtons->addWidget(btClear);
  LogButtons->addStretch();
  LogRow->addWidget(mmLog, 1);
  LogRow->addLayout(LogButtons);
  Layout->addLayout(LogRow, 2);

  // Unsorted, so the changed files keep the order in which ShowFiles adds them.
  ChangedFiles = new TListSelectDialog(this);
  ChangedFiles->setObjectName(u"ChangedFiles"_s);
  ChangedFiles->SetSorted(false);
  FSelectDialog = new TSelectListItemDialog(this);
  FFilterDialog = new TShowFilterDialog(this);
  tmStartTimer = new QTimer(this);
  // Single shot, 3 s after CheckForce starts it: it removes the start screen shown when the
  // program goes straight to the background.
  tmStartTimer->setSingleShot(true);
  tmStartTimer->setInterval(3000);
  connect(tmStartTimer, &QTimer::timeout, this, [this] { delete FStartScreen.data(); });
  // A window minimised for want of a tray moves into the tray once there is
  // one: the panel often starts after the programs of the session.
  tmTrayWatch = new QTimer(this);
  tmTrayWatch->setInterval(TrayWatchMs);
  // Polls once a second. It gives up once the window is no longer minimised, is no longer in
  // standby or is closing for good; otherwise it waits until a tray exists and then moves the
  // window into it.
  connect(tmTrayWatch, &QTimer::timeout, this, [this] {
    if (!isMinimized() || !FGoStandby || FClosingForGood) {
      tmTrayWatch->stop();
      return;
    }
    if (!FTrayAvailable())
      return;
    tmTrayWatch->stop();
    ShowTrayIcon(true);
    hide();
  });

  connect(lbDirs, &QListWidget::currentRowChanged, this, [this](int Row) { ShowTaskDetails(Row); });
  connect(lbDirs, &QListWidget::itemDoubleClicked, this, [this] {
    ShowTaskDetails(SelectedIndex());
    // A double-click opens the main program's editor only for a monitor whose run status is 0, the
    // same rule ShowTaskDetails uses to enable btEdit.
    if (SelectedIndex() >= 0 && FWatchdog->Monitor(SelectedIndex()).GetRunStatus() == 0)
      EditTask();
  });
  // RefreshDirList and Refresh block the list's signals, so this reacts only to the user ticking a
  // box. The list is rebuilt or refreshed later, from the event loop, rather than inside the
  // item's own change signal. When the tick matches MonStatus already, or SetTicked accepts it,
  // the change is refreshed and saved.
  connect(lbDirs, &QListWidget::itemChanged, this, [this](QListWidgetItem* Item) {
    const int Index = lbDirs->row(Item);
    if (Index < 0 || Index >= FWatchdog->Count())
      return;
    const bool Ticked = Item->checkState() == Qt::Checked;
    if (Ticked != (FWatchdog->Monitor(Index).MonStatus == mtEnabled) && !FWatchdog->SetTicked(Index, Ticked))
      QTimer::singleShot(0, this, [this] { RefreshDirList(); }); // undone while monitoring runs
    else {
      QTimer::singleShot(0, this, [this] { Refresh(); });
      SettingsMade();
    }
  });
  connect(btAdd, &QPushButton::clicked, this, &TfrmKeldraWatchdog::AddDirectory);
  connect(btRemove, &QPushButton::clicked, this, &TfrmKeldraWatchdog::RemoveDirectory);
  connect(btEdit, &QPushButton::clicked, this, &TfrmKeldraWatchdog::EditTask);
  connect(btFilter, &QPushButton::clicked, this, &TfrmKeldraWatchdog::ShowFilter);
  // ShowTaskDetails blocks this spin box's signals while it shows a monitor, so only a value the
  // user enters is written to the selected monitor and saved.
  connect(seRetain, &QSpinBox::valueChanged, this, [this](int Value) {
    if (SelectedIndex() >= 0) {
      FWatchdog->Monitor(SelectedIndex()).RetainBak = Value;
      SettingsMade();
    }
  });
  // clicked, not toggled: the setChecked in ApplyIntervalControls does not trigger a save.
  connect(cbAuto, &QCheckBox::clicked, this, [this] {
    EnableIntervalControls();
    SettingsMade();
  });
  connect(seInterval, &QSpinBox::valueChanged, this, [this] { SettingsMade(); });
  connect(cbUnit, &QComboBox::activated, this, [this] {
    // Switching the unit replaces the range, step and value with that unit's defaults, so a count
    // entered for one unit is not carried over to another.
    ApplyIntervalControls(UnitDefaults(TIntervalUnit(cbUnit->currentData().toInt())));
    SettingsMade();
  });
  // toggled also fires on the setChecked in FormCreate; SettingsMade does nothing then, because
  // FSettingsRead is not yet set.
  connect(cbBackground, &QCheckBox::toggled, this, [this] {
    UpdateQuitButton();
    SettingsMade();
  });
  connect(cbWriteLog, &QCheckBox::toggled, this, [this](bool On) {
    FWatchdog->SetWriteLog(On);
    SettingsMade();
  });
  connect(btStart, &QPushButton::clicked, this, &TfrmKeldraWatchdog::StartClick);
  connect(btStop, &QPushButton::clicked, this, &TfrmKeldraWatchdog::StopClick);
  connect(btQuit, &QPushButton::clicked, this, &TfrmKeldraWatchdog::QuitClick);
  connect(btShowFiles, &QPushButton::clicked, this, &TfrmKeldraWatchdog::ShowFiles);
  connect(btShowLog, &QPushButton::clicked, this, &TfrmKeldraWatchdog::ShowLogFile);
  connect(btCopy, &QPushButton::clicked, this, &TfrmKeldraWatchdog::CopyLog);
  connect(btClear, &QPushButton::clicked, mmLog, &QPlainTextEdit::clear);
}

void TfrmKeldraWatchdog::BuildMenus()
{
  // pmSettings opens just below btMenu. The trailing "Cancel" entry has no handler, so choosing it
  // only closes the menu.
  pmSettings = new QMenu(this);
  pmSettings->setObjectName(u"pmSettings"_s);
  acStartup = pmSettings->addAction(WatchdogText("Start on logon"));
  acStartup->setObjectName(u"acStartup"_s);
  acStartup->setCheckable(true);
  connect(acStartup, &QAction::triggered, this, &TfrmKeldraWatchdog::StartupClick);
  pmSettings->addSeparator();
  connect(pmSettings->addAction(WatchdogText("Reset window to default size")), &QAction::triggered, this,
          [this] { resize(FDesignSize); });
  pmSettings->addSeparator();
  QAction* Help = pmSettings->addAction(WatchdogText("Help"));
  Help->setShortcut(QKeySequence(Qt::Key_F1));
  // The action is also added to the window, so F1 works while the menu is closed.
  addAction(Help);
  connect(Help, &QAction::triggered, this, [] { ShowProgramHelp(u"keldra-watchdog.html"_s); });
  connect(pmSettings->addAction(WatchdogText("Version info")), &QAction::triggered, this,
          &TfrmKeldraWatchdog::ShowVersionInfo);
  pmSettings->addSeparator();
  pmSettings->addAction(WatchdogText("Cancel"));
  connect(btMenu, &QPushButton::clicked, this,
          [this] { pmSettings->popup(btMenu->mapToGlobal(QPoint(0, btMenu->height()))); });

  FTrayMenu = new QMenu(this);
  FTrayMenu->setObjectName(u"pmTray"_s);
  // The bold first entry of the tray menu starts the main program (OpenMainProgram).
  acTrayKeldra = FTrayMenu->addAction(WatchdogIcon(), u"Keldra"_s);
  QFont Bold = acTrayKeldra->font();
  Bold.setBold(true);
  acTrayKeldra->setFont(Bold);
  connect(acTrayKeldra, &QAction::triggered, this, &TfrmKeldraWatchdog::OpenMainProgram);
  FTrayMenu->addSeparator();
  acTrayInstant = FTrayMenu->addAction(WatchdogText("Start immediate backup"));
  // Starts disabled; Refresh enables it only while monitoring runs with files pending.
  acTrayInstant->setEnabled(false);
  connect(acTrayInstant, &QAction::triggered, this, [this] { FWatchdog->RequestInstantBackup(true); });
  FTrayMenu->addSeparator();
  acTrayStartStop = FTrayMenu->addAction(WatchdogText("Start monitoring"));
  connect(acTrayStartStop, &QAction::triggered, this, &TfrmKeldraWatchdog::ToggleMonitoring);
  acTrayEdit = FTrayMenu->addAction(WatchdogText("Edit monitoring"));
  connect(acTrayEdit, &QAction::triggered, this, &TfrmKeldraWatchdog::ShowFromRequest);
  acTrayQuit = FTrayMenu->addAction(WatchdogText("Quit monitoring"));
  connect(acTrayQuit, &QAction::triggered, this, &TfrmKeldraWatchdog::QuitMonitoring);
  FTrayMenu->addSeparator();
  FTrayMenu->addAction(WatchdogText("Cancel"));
}

// Order matters here: paths, then settings, then geometry, then the monitors and command line,
// then the main program's defaults, then the controls, and FServer last. FSettingsRead is set only
// at the end, so the setChecked calls made while loading do not write the settings back half-read.
void TfrmKeldraWatchdog::FormCreate(const TProgramContext& Program)
{
  FProgVersDate = Program.BuildDate;
  FProgVersName = ProgramVersionInfo.InternalName + u" ("_s + ProgramVersionText(3, u"0.0.0.0"_s) + u')';
  setWindowTitle(WatchdogText("File change monitoring with direct backup") + u" ("_s +
                 ProgramVersionInfo.InternalName + BitnessText() + u' ' +
                 ProgramVersionText(3, u"0.0.0.0"_s) + u')');
  FKeldraPath = LocateMainProgram();
  FPaths = WatchdogPathsOf(Program.Files);
  FSettings = LoadWatchdogSettings(FPaths.IniName, FPaths.DocumentsFolder);
  FJobDir = FSettings.JobDir;

  // The design size is at least 760 x 560 (DPI scaled) and at most the available area less 20 x
  // 60. Without a screen, 1366 x 768 is assumed, which caps it at 1346 x 708.
  FDesignSize = sizeHint().expandedTo(QSize(ScaleToFormDpi(760, this), ScaleToFormDpi(560, this)));
  const QRect Area = screen() ? screen()->availableGeometry() : QRect(0, 0, 1366, 768);
  FDesignSize = FDesignSize.boundedTo(Area.size() - QSize(20, 60));
  // A saved size is used only when both width and height are present; its width is kept at least
  // at the minimum size hint and its height at least at the design height.
  if (FSettings.Width && FSettings.Height)
    resize(std::max(*FSettings.Width, minimumSizeHint().width()),
           std::max(*FSettings.Height, FDesignSize.height()));
  else
    SizeFirstWindow(this, FDesignSize);
  // A saved size and place may come from another screen or scale.
  if (FSettings.Width || FSettings.Top)
    RestoreWindowGeometry(this,
                          FSettings.Top && FSettings.Left
                              ? std::optional<QPoint>(QPoint(*FSettings.Left, *FSettings.Top))
                              : std::nullopt,
                          std::nullopt);

  FWatchdog->LoadMonitors(FSettings.Monitors);
  FCommandLine = ParseWatchdogCommandLine(Program.Arguments);
  // The background option is on when it was saved so or when the command line asks to hide.
  cbBackground->setChecked(FSettings.SysTray || FCommandLine.Hide);
  cbWriteLog->setChecked(FSettings.WriteLog);

  const TMainProgramValues Values = ReadMainProgramValues(FPaths.KeldraIni, SettingsFolder);
  // The drive id and compression default read from the main program's settings become the defaults
  // that AddDirectory passes to ReadTaskSettings.
  FWatchdog->SetProgramDefaults({Values.DriveId, Values.NoCompress});
  FWatchdog->SetLogDir(Values.LogDir);
  FWatchdog->SetCopyRecordFile(FPaths.CopyRecords);
  FWatchdog->SetWriteLog(FSettings.WriteLog);
  FWatchdog->SetPendingFile(FPaths.PendingChanges);

  // An entry that starts the program at logon is written again, so it names
  // this program file.
  acStartup->setChecked(QFileInfo::exists(StartupLinkName()));
  if (acStartup->isChecked())
    (void)WriteStartupLink(QCoreApplication::applicationFilePath(), FProgVersName);

  laFiles->clear();
  laCountdown->clear();
  btShowFiles->hide();
  // The saved interval, in seconds, is turned back into a checkbox state, a unit and a count.
  ApplyIntervalControls(IntervalControlsFor(FSettings.Interval));
  clNext->hide();
  ApplyStartStyle(FCommandLine.Dark, SettingsFileName);
  // Glyphs are drawn for the palette that ApplyStartStyle has just set; changeEvent redraws them
  // on later palette changes.
  RefreshButtonGlyphs(this);
  UpdateQuitButton();
  MonitoringControls();

  // FServer delivers two requests from outside the window: an immediate backup, with its force
  // flag passed on, and showing the window.
  FServer.OnForce = [this](bool Force) { FWatchdog->RequestInstantBackup(Force); };
  FServer.OnShow = [this] { ShowFromRequest(); };
  FServer.Listen(WatchdogSocketPath());
  FSettingsRead = true;
}

// Returns false only when the program should end without a window. Without the force option, the
// window simply shows. With it, all monitors are validated and monitoring starts; if that fails,
// the window shows so the user sees why, unless there is neither a screen nor an interactive
// session.
bool TfrmKeldraWatchdog::CheckForce()
{
  if (!FCommandLine.Force) {
    show();
    return true;
  }
  FWatchdog->ValidateAll();
  if (!FWatchdog->StartMonitoring(GetIntervalSeconds())) {
    // A window nobody can see would run on unseen with nothing to do: the
    // start ends as a window program without a screen does, its message
    // given already (standard error and the log).
    if (!ProgramHasScreen() && IsNonInteractive())
      return false;
    show();
    return true;
  }
  MonitoringControls();
  FGoStandby = cbBackground->isChecked();
  // In standby the start screen shows the version. processEvents lets it paint before close(),
  // which closeEvent turns into hiding in the tray because FGoStandby is set.
  if (FGoStandby) {
    FStartScreen = new TStartScreen;
    FStartScreen->ShowMsg(ProgramVersionText(3, u"0.0.0.0"_s));
    tmStartTimer->start();
    QCoreApplication::processEvents();
    close();
  } else
    show();
  return true;
}

// --- The life of the window ---

void TfrmKeldraWatchdog::showEvent(QShowEvent* Event)
{
  // Monitors are revalidated only while monitoring is stopped, so running monitors are left alone.
  // The first row is selected when none is, so the details are never blank while monitors exist.
  QWidget::showEvent(Event);
  if (!FWatchdog->Running())
    FWatchdog->ValidateAll();
  RefreshDirList();
  if (FWatchdog->Count() == 0)
    ClearTaskDisplay();
  else {
    if (SelectedIndex() < 0)
      lbDirs->setCurrentRow(0);
    ShowTaskDetails(SelectedIndex());
  }
  ShowLogEnd();
  // Once laid out: a scroll bar that comes with the layout takes a line.
  QTimer::singleShot(0, this, &TfrmKeldraWatchdog::ShowLogEnd);
}

void TfrmKeldraWatchdog::ShowLogEnd()
{
  // Lines appended while the window was hidden carry the text cursor to the
  // end of the last one, and showing the cursor would scroll a long line to
  // its end: the view starts where each line's time and marks are.
  QTextCursor Cursor = mmLog->textCursor();
  Cursor.movePosition(QTextCursor::End);
  Cursor.movePosition(QTextCursor::StartOfBlock);
  mmLog->setTextCursor(Cursor);
  // Scrolled fully left and to the bottom: the last line is in view with its start showing.
  mmLog->horizontalScrollBar()->setValue(mmLog->horizontalScrollBar()->minimum());
  mmLog->verticalScrollBar()->setValue(mmLog->verticalScrollBar()->maximum());
}

// Settings are saved on every close, including the standby case. In standby the close is ignored,
// so the window and the monitoring live on, either in the tray or minimised. Only a final close
// hides the tray icon, closes any hint window, accepts the event and calls OnClosedForGood when it
// is set.
void TfrmKeldraWatchdog::closeEvent(QCloseEvent* Event)
{
  SaveToIni();
  if (FGoStandby && !FClosingForGood) {
    if (FTrayAvailable()) {
      ShowTrayIcon(true);
      hide();
    } else {
      // Without a tray a hidden window could not be reached again; it moves
      // into a tray that comes later.
      showMinimized();
      tmTrayWatch->start();
    }
    Event->ignore();
    return;
  }
  if (FTray)
    FTray->hide();
  if (TfrmShowHint* Hint = HintWindow())
    Hint->close();
  Event->accept();
  if (OnClosedForGood)
    OnClosedForGood();
}

void TfrmKeldraWatchdog::changeEvent(QEvent* Event)
{
  QWidget::changeEvent(Event);
  // The button glyphs are drawn for the palette, so they are drawn again when it changes (for
  // example, on a switch to dark mode).
  if (Event->type() == QEvent::PaletteChange)
    RefreshButtonGlyphs(this);
}

void TfrmKeldraWatchdog::SettingsMade()
{
  // The start at logon (/hide /force) works with what is saved: a change
  // counts from when it is made, not from when the window closes.
  if (FSettingsRead)
    SaveToIni();
}

// Position and size are taken only from a visible, non-minimised window, so a window in the tray
// or minimised keeps its last normal place. PendingSaved is called only when the write succeeds; a
// failure is shown as an error.
void TfrmKeldraWatchdog::SaveToIni()
{
  if (isVisible() && !isMinimized()) {
    FSettings.Top = y();
    FSettings.Left = x();
    FSettings.Height = height();
    FSettings.Width = width();
  }
  FSettings.JobDir = FJobDir;
  FSettings.Interval = GetIntervalSeconds();
  FSettings.SysTray = cbBackground->isChecked();
  FSettings.WriteLog = cbWriteLog->isChecked();
  FSettings.Monitors = FWatchdog->StoredMonitors();
  const QString Error = SaveWatchdogSettings(FPaths.IniName, FSettings);
  if (!Error.isEmpty())
    ShowError(Error);
  else
    FWatchdog->PendingSaved();
}

// Watchers are stopped before the final save.
void TfrmKeldraWatchdog::SaveAtEnd()
{
  FWatchdog->StopWatchers();
  SaveToIni();
}

// --- TWatchdogUi ---

void TfrmKeldraWatchdog::ShowError(const QString& Text)
{
  ErrorDialog(Text);
}

void TfrmKeldraWatchdog::LogLine(const QString& Line)
{
  // CRLF becomes LF: appendPlainText starts new blocks at LF, and a leftover CR would stay in the
  // text. Once the log holds LogLines blocks, the oldest are dropped as new ones arrive.
  mmLog->appendPlainText(QString(Line).replace(u"\r\n"_s, u"\n"_s));
}

void TfrmKeldraWatchdog::ShowNotice(const QString& Text)
{
  // The balloon appears only while the tray icon is visible; the hint window appears in every
  // case.
  if (FTray && FTray->isVisible())
    FTray->showMessage(windowTitle(), QString(Text).replace(u"\r\n"_s, u"\n"_s), QSystemTrayIcon::Warning,
                       10000);
  ShowHintWindow(CenterPos, 1, windowTitle(), Text, 0);
}

// Redraws the pending-file count, the countdown, the clock, the tray and the list icons from the
// watchdog's current state. It is also the TWatchdogUi refresh that the watchdog calls back into.
void TfrmKeldraWatchdog::Refresh()
{
  const int FileCount = FWatchdog->FileCount();
  const bool Running = FWatchdog->Running();
  clNext->SetBackColor(0xFFFFFF);
  // The clock's fore color marks whether any changed files are waiting.
  clNext->SetForeColor(FileCount != 0 ? 3937500 : 0x008000);
  acTrayInstant->setEnabled(Running && FileCount > 0);
  // While monitoring runs, btStart asks for an immediate backup, so it is enabled only with files
  // pending and no request already made. It is left untouched while monitoring is stopping.
  if (Running && !FWatchdog->Stopping())
    btStart->setEnabled(FileCount > 0 && !FWatchdog->InstantBackupRequested());
  const QString Count = PendingCountText(FileCount);
  if (Running) {
    laFiles->setText(Count);
    btShowFiles->setVisible(FileCount > 0);
    laCountdown->setText(FWatchdog->CountdownText());
    if (clNext->isVisible())
      clNext->SetPosition(FWatchdog->BuInterval() - FWatchdog->TimeCount());
  }
  UpdateInfoDialogStatus(WatchdogText("Next backup: ") + FWatchdog->CountdownText(), Count);
  UpdateTray();
  // The run states of the list.
  for (int Index = 0; Index < lbDirs->count() && Index < FWatchdog->Count(); ++Index) {
    const TMonTask& Task = FWatchdog->Monitor(Index);
    // Run status 1 shows icon 1 and run status 2 shows icon 0. Otherwise, an invalid monitor or a
    // missing folder shows 4, and anything else shows -1, no icon.
    const int State = Task.GetRunStatus() == 1                         ? 1
                      : Task.GetRunStatus() == 2                       ? 0
                      : Task.MonStatus == mtInvalid || Task.FolderGone ? 4
                                                                       : -1;
    QListWidgetItem* Item = lbDirs->item(Index);
    // The icon is set only when the state changed or was reset, with the list's signals blocked so
    // the itemChanged handler does not run.
    if (Item->data(StateRole).toInt() != State || !Item->data(StateRole).isValid()) {
      const QSignalBlocker Block(lbDirs);
      Item->setData(StateRole, State);
      Item->setIcon(MonitorStateIcon(State));
    }
  }
}

// --- The monitor list ---

void TfrmKeldraWatchdog::RefreshDirList()
{
  const QSignalBlocker Block(lbDirs);
  const int Selected = SelectedIndex();
  while (lbDirs->count() > FWatchdog->Count())
    delete lbDirs->takeItem(lbDirs->count() - 1);
  while (lbDirs->count() < FWatchdog->Count())
    lbDirs->addItem(QString());
  for (int Index = 0; Index < FWatchdog->Count(); ++Index) {
    QListWidgetItem* Item = lbDirs->item(Index);
    const TMonTask& Task = FWatchdog->Monitor(Index);
    Item->setText(MonitorListText(Index, Task.Dir));
    Item->setToolTip(Task.BuTask);
    Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
    Item->setCheckState(Task.MonStatus == mtEnabled ? Qt::Checked : Qt::Unchecked);
    Item->setData(StateRole, QVariant());
  }
  if (Selected >= 0 && Selected < lbDirs->count())
    lbDirs->setCurrentRow(Selected);
  Refresh();
}

// Returns -1 when no row is selected, and also when the list has more rows than the watchdog has
// monitors.
int TfrmKeldraWatchdog::SelectedIndex() const
{
  const int Row = lbDirs->currentRow();
  return Row >= 0 && Row < FWatchdog->Count() ? Row : -1;
}

// An out-of-range index clears the details. Editing is offered only for a monitor whose run status
// is 0 and while no edit is open. Compress 0 means none, 1 means gz, and any other value means
// zip.
void TfrmKeldraWatchdog::ShowTaskDetails(int Index)
{
  if (Index < 0 || Index >= FWatchdog->Count()) {
    ClearTaskDisplay();
    return;
  }
  const TMonTask& Task = FWatchdog->Monitor(Index);
  edTask->setText(Task.BuTask);
  btEdit->setEnabled(Task.GetRunStatus() == 0 && !FEditing);
  edDest->setText(Task.DestDir);
  laMethod->setText(WatchdogText("Method: ") + u' ' + DestModeText(Task.DestMode));
  laCompress->setText(Task.Compress == 0
                          ? WatchdogText("No compression")
                          : WatchdogText("Compress files") + u' ' +
                                (Task.Compress == 1 ? WatchdogText("as gz") : WatchdogText("as zip")));
  const QSignalBlocker Block(seRetain);
  seRetain->setValue(Task.RetainBak);
  btFilter->setEnabled(true);
}

void TfrmKeldraWatchdog::ClearTaskDisplay()
{
  edTask->clear();
  edDest->clear();
  laMethod->clear();
  laCompress->clear();
  btEdit->setEnabled(false);
  btFilter->setEnabled(false);
  const QSignalBlocker Block(seRetain);
  seRetain->setValue(0);
}

// --- Interval controls ---

void TfrmKeldraWatchdog::ApplyIntervalControls(const TIntervalControls& C)
{
  // Periodic can only tick the checkbox here, never clear it. The range is set before the value so
  // the new value is not clamped to the old range.
  if (C.Periodic)
    cbAuto->setChecked(true);
  cbUnit->setCurrentIndex(cbUnit->findData(int(C.Unit)));
  seInterval->setRange(C.Min, C.Max);
  seInterval->setSingleStep(C.Step);
  seInterval->setValue(C.Value);
  seInterval->setToolTip(WatchdogText("Number of ") + IntervalUnitText(C.Unit));
  EnableIntervalControls();
}

int TfrmKeldraWatchdog::GetIntervalSeconds() const
{
  // The checkbox, count and unit are combined by IntervalSeconds; this is the value that
  // StartMonitoring receives and that SaveToIni stores.
  return IntervalSeconds(cbAuto->isChecked(), seInterval->value(),
                         TIntervalUnit(cbUnit->currentData().toInt()));
}

void TfrmKeldraWatchdog::EnableIntervalControls()
{
  // Only enables or disables the controls; MonitoringControls also keeps them disabled while
  // monitoring runs.
  const bool On = cbAuto->isChecked();
  seInterval->setEnabled(On);
  cbUnit->setEnabled(On);
}

void TfrmKeldraWatchdog::UpdateQuitButton()
{
  if (cbBackground->isChecked()) {
    SetWatchdogGlyph(btQuit, wgBackground);
    btQuit->setToolTip(WatchdogText("Move program to background"));
  } else {
    SetWatchdogGlyph(btQuit, wgQuit);
    btQuit->setToolTip(WatchdogText("Quit program and save settings"));
  }
}

// --- Monitoring ---

void TfrmKeldraWatchdog::MonitoringControls()
{
  // Switches the controls between running and stopped, then redraws the details and status. The
  // clock is shown only for periodic monitoring, and its interval is at least 1, never 0. While
  // monitoring runs, btStart becomes the immediate-backup button; while it is stopped, btStart
  // stays disabled during an edit.
  const bool Running = FWatchdog->Running();
  btStop->setEnabled(Running);
  btRemove->setEnabled(!Running && !FEditing);
  cbAuto->setEnabled(!Running);
  seInterval->setEnabled(!Running && cbAuto->isChecked());
  cbUnit->setEnabled(!Running && cbAuto->isChecked());
  laNotScheduled->setVisible(!Running);
  laCountdown->setVisible(Running);
  clNext->setVisible(Running && FWatchdog->Periodic());
  if (Running) {
    clNext->SetInterval(std::max(FWatchdog->BuInterval(), 1));
    clNext->SetStatus(psNudge);
    btStart->setToolTip(WatchdogText("Start immediate backup"));
    acTrayStartStop->setText(WatchdogText("Stop monitoring"));
    btStart->setEnabled(FWatchdog->FileCount() > 0);
  } else {
    clNext->SetStatus(psOff);
    clNext->Reset();
    laFiles->clear();
    laCountdown->clear();
    btShowFiles->hide();
    btStart->setEnabled(!FEditing);
    btStart->setToolTip(WatchdogText("Start monitoring the selected directories"));
    acTrayStartStop->setText(WatchdogText("Start monitoring"));
  }
  ShowTaskDetails(SelectedIndex());
  Refresh();
}

void TfrmKeldraWatchdog::StartClick()
{
  // While monitoring runs, the button requests an immediate backup and then disables itself until
  // Refresh enables it again. When a start fails, the list is redrawn so the monitors' states show
  // why.
  if (FWatchdog->Running()) {
    FWatchdog->RequestInstantBackup(true);
    btStart->setEnabled(false);
    return;
  }
  if (!FWatchdog->StartMonitoring(GetIntervalSeconds())) {
    RefreshDirList();
    return;
  }
  RefreshDirList();
  MonitoringControls();
  FGoStandby = cbBackground->isChecked();
  // With the background option on, a successful start closes the window, and closeEvent then hides
  // it in the tray.
  if (FGoStandby)
    close();
}

void TfrmKeldraWatchdog::StopClick()
{
  setEnabled(false); // nothing starts the work again while the last pass runs
  FWatchdog->StopMonitoring();
  setEnabled(true);
  // After stopping, the first row is selected again if the selection was lost.
  if (FWatchdog->Count() > 0 && SelectedIndex() < 0)
    lbDirs->setCurrentRow(0);
  MonitoringControls();
  RefreshDirList();
}

void TfrmKeldraWatchdog::ToggleMonitoring()
{
  // Used by the tray menu: it stops or starts monitoring without showing the window, then redraws
  // the tray.
  if (FWatchdog->Running())
    StopClick();
  else if (FWatchdog->StartMonitoring(GetIntervalSeconds())) {
    RefreshDirList();
    MonitoringControls();
  }
  UpdateTray();
}

void TfrmKeldraWatchdog::QuitClick()
{
  // With the background option on, monitoring goes on and the close only hides the window; without
  // it, monitoring stops and the close is final.
  FGoStandby = cbBackground->isChecked();
  if (!FGoStandby)
    StopClick();
  close();
}

void TfrmKeldraWatchdog::QuitMonitoring()
{
  // Always stops monitoring and closes for good, whatever the background option says.
  StopClick();
  FGoStandby = false;
  FClosingForGood = true;
  close();
}

void TfrmKeldraWatchdog::EndProgram()
{
  // Closes for good without calling StopClick first.
  FGoStandby = false;
  FClosingForGood = true;
  close();
}

// --- Adding, removing, editing ---

void TfrmKeldraWatchdog::AddDirectory()
{
  // The file dialog opens in the folder of the shown task, or in the last job folder when no task
  // is shown.
  const QString Start = edTask->text().isEmpty() ? FJobDir : ParentFolder(edTask->text());
  const QString Task = FChooseTask(Start);
  if (Task.isEmpty())
    return;
  QStringList Sources;
  switch (CheckTaskFile(Task, &Sources)) {
  case ctUsable:
    break;
  case ctUnsuitable:
    ShowError(InvalidTaskMessage(Task));
    return;
  case ctMissing:
    ShowError(WatchdogText("Task not found") + u": "_s + Task);
    return;
  default:
    ShowError(WatchdogText("Error reading from backup task") + u": "_s + Task);
    return;
  }
  int Chosen = 0;
  // With exactly one source directory it is taken as is; otherwise the user picks one, and a
  // cancelled or out-of-range choice adds nothing.
  if (Sources.size() != 1) {
    Chosen =
        FSelectDialog->Execute(TopLeftPos(btAdd), WatchdogText("Select directory to be monitored"),
                               FormatSafe(WatchdogText("Source directories found in the backup task \"%s\""),
                                          {QFileInfo(Task).fileName()}),
                               Sources);
    if (Chosen < 0 || Chosen >= Sources.size())
      return;
  }
  auto Monitor = std::make_unique<TMonTask>(Task, Sources[Chosen]);
  QString Problem;
  // A nonzero result from ReadTaskSettings means it failed, and Problem gives the reason; lines it
  // writes on the way go to the log.
  if (ReadTaskSettings(
          *Monitor, FWatchdog->ProgramDefaults(), [this](const QString& L) { LogLine(L); }, &Problem) != 0) {
    ShowError(Problem);
    return;
  }
  // The new monitor starts with the retain count now in the spin box: the selected monitor's
  // value, or 0 with nothing selected.
  Monitor->RetainBak = seRetain->value();
  const QString Refused = FWatchdog->AddMonitor(std::move(Monitor));
  if (!Refused.isEmpty()) {
    ShowError(Refused);
    return;
  }
  // The job folder is remembered only after the watchdog accepts the monitor; AddMonitor returns a
  // non-empty text when it refuses one.
  FJobDir = WithTrailingDelimiter(ParentFolder(Task));
  RefreshDirList();
  lbDirs->setCurrentRow(FWatchdog->Count() - 1);
  ShowTaskDetails(FWatchdog->Count() - 1);
  SettingsMade();
}

void TfrmKeldraWatchdog::RemoveDirectory()
{
  // Removal is refused while monitoring runs. After it, the same row stays selected, or the new
  // last row: removing row 2 of 3 selects row 1.
  const int Index = SelectedIndex();
  if (Index < 0 || FWatchdog->Running())
    return;
  if (ConfirmYesNoDialog(TopLeftPos(btRemove), WatchdogText("Remove selected directory from list?"), mbNo,
                         dmActiveForm) != mrYes)
    return;
  FWatchdog->RemoveMonitor(Index);
  SettingsMade();
  RefreshDirList();
  if (FWatchdog->Count() == 0)
    ClearTaskDisplay();
  else {
    lbDirs->setCurrentRow(std::min(Index, FWatchdog->Count() - 1));
    ShowTaskDetails(SelectedIndex());
  }
}

// Disables every control that could change the list or start or stop monitoring while the main
// program edits a task; FEditing also keeps ShowTaskDetails and MonitoringControls from enabling
// them again.
void TfrmKeldraWatchdog::LockList(bool Locked)
{
  FEditing = Locked;
  lbDirs->setEnabled(!Locked);
  btAdd->setEnabled(!Locked);
  btRemove->setEnabled(!Locked && !FWatchdog->Running());
  btEdit->setEnabled(!Locked);
  btStart->setEnabled(!Locked);
  acTrayStartStop->setEnabled(!Locked);
  acTrayQuit->setEnabled(!Locked);
  btQuit->setEnabled(!Locked);
}

void TfrmKeldraWatchdog::EditTask()
{
  const int Index = SelectedIndex();
  if (Index < 0 || FEditing)
    return;
  // The monitor's address is kept so it can be found again after the wait.
  const TMonTask* Task = &FWatchdog->Monitor(Index);
  const QString TaskFile = Task->BuTask;
  if (!QFileInfo(TaskFile).isFile()) {
    ShowError(WatchdogText("Task not found") + u": "_s + TaskFile);
    return;
  }
  // The list cannot change while the main program runs.
  LockList(true);
  std::uint32_t Result = 0;
  try {
    // Starts the main program on the task file with /edit and waits for it to exit; a start error
    // unlocks the list again and reports the error.
    TProcessHandle Process = StartProcess(FKeldraPath, {TaskFile, u"/edit"_s}, QString());
    Result = WaitForProcessExit(Process, 0, false);
  } catch (const EKeldraError& E) {
    LockList(false);
    ShowError(FormatSafe(WatchdogText("Error on executing Keldra: %s"), {E.Message()}));
    MonitoringControls();
    return;
  }
  LockList(false);
  // The monitor is looked up again: the list may have been reloaded.
  int Now = -1;
  for (int I = 0; I < FWatchdog->Count(); ++I)
    if (&FWatchdog->Monitor(I) == Task)
      Now = I;
  // A nonzero result without the ProcessExitCodeFlag bit is reported as a failed wait. Otherwise,
  // when the monitor still exists, the task file is checked again; any problem is reported, and
  // RevalidateEdited receives the check result and the sources in every case.
  if (Result != 0 && (Result & ProcessExitCodeFlag) == 0) {
    ShowError(FormatSafe(WatchdogText("Error on executing Keldra: %s"), {WaitFailureText(Result)}));
  } else if (Now >= 0) {
    QStringList Sources;
    const int Check = CheckTaskFile(TaskFile, &Sources);
    if (Check == ctUnsuitable)
      ShowError(InvalidTaskMessage(TaskFile));
    else if (Check == ctMissing)
      ShowError(WatchdogText("Task not found") + u": "_s + TaskFile);
    else if (Check != ctUsable)
      ShowError(WatchdogText("Error reading from backup task") + u": "_s + TaskFile);
    else if (!Sources.contains(FWatchdog->Monitor(Now).Dir))
      ShowError(FormatSafe(WatchdogText("Directory \"%s\" not specified in %s!"),
                           {FWatchdog->Monitor(Now).Dir, TaskFile}));
    FWatchdog->RevalidateEdited(Now, Check, Sources);
  }
  RefreshDirList();
  MonitoringControls();
}

void TfrmKeldraWatchdog::ShowFilter()
{
  // The filter dialog shows the selected monitor's filter; with nothing selected, it does nothing.
  if (SelectedIndex() >= 0)
    FFilterDialog->Execute(FWatchdog->Monitor(SelectedIndex()).MonFilter);
}

// --- Files, log, menu ---

void TfrmKeldraWatchdog::ShowFiles()
{
  ChangedFiles->Clear();
  // The list is filled again on each call, so it shows the changes pending now, and opens 2 scaled
  // pixels below the button.
  for (const QString& Line : FWatchdog->ChangedFiles(true))
    ChangedFiles->Add(Line);
  ChangedFiles->ShowList(btShowFiles->mapToGlobal(QPoint(0, btShowFiles->height() + ScaleToFormDpi(2, this))),
                         0);
}

void TfrmKeldraWatchdog::ShowLogFile()
{
  // Opening the log counts as having seen what was not backed up. The file dialog starts on the
  // log folder with the KeldraWatchdog*.log pattern, and its filter is converted as in the
  // constructor.
  FWatchdog->AcknowledgeNotBackedUp();
  const QString Name = QFileDialog::getOpenFileName(
      this, WatchdogText("Select log file"), JoinPath(FWatchdog->LogDir(), u"KeldraWatchdog*.log"_s),
      FormatSafe(WatchdogText("Watchdog logs|*.%s|all|*.*"), {u"log"_s})
          .replace(u"|*.log|"_s, u" (*.log);;"_s)
          .replace(u"|*.*"_s, u" (*)"_s));
  if (Name.isEmpty())
    return;
  ShowTextFile(FProgVersName, Name, WatchdogText("Previous section"), WatchdogText("Next section"),
               u"Keldra -"_s, WatchdogText("Previous error"), WatchdogText("Next error"), u"  *** "_s,
               FormatSafe(WatchdogText("Log files|*.%s|all|*.*"), {u"log"_s}), CenterPos, -1, stModal,
               ShowDlgButtons({sbOpen, sbPrint, sbSearch, sbSection, sbError, sbFont, sbCodepage}),
               KeldraSettings.PrinterSettings, 65001);
}

void TfrmKeldraWatchdog::CopyLog()
{
  QTextCursor Cursor = mmLog->textCursor();
  QApplication::clipboard()->setText(
      Cursor.hasSelection() ? Cursor.selectedText().replace(QChar(0x2029), u'\n') : mmLog->toPlainText());
  Cursor.clearSelection();
  mmLog->setTextCursor(Cursor);
}

void TfrmKeldraWatchdog::StartupClick(bool Checked)
{
  // Ignored while the window is hidden. Unticking removes the logon entry; ticking writes it only
  // when it is not there already, and a write error is shown and the tick taken back.
  if (!isVisible())
    return;
  if (!Checked) {
    QFile::remove(StartupLinkName());
    return;
  }
  if (QFileInfo::exists(StartupLinkName()))
    return;
  if (const int Error = WriteStartupLink(QCoreApplication::applicationFilePath(), FProgVersName)) {
    ShowError(WatchdogText("Error creating desktop shortcut!") + u"\r\n"_s + SystemErrorText(Error));
    acStartup->setChecked(false);
  }
}

void TfrmKeldraWatchdog::ShowVersionInfo()
{
  // The version box opens at btMenu, 30 scaled pixels to the right.
  InfoDialogAt(TopLeftPosOffset(btMenu, QPoint(ScaleToFormDpi(30, this), 0)),
               AboutText(FProgVersDate, FKeldraPath, 3), dmActiveForm);
}

void TfrmKeldraWatchdog::OpenMainProgram()
{
  // Starts the main program with no arguments in a new session; an empty path or a start error is
  // shown as an error.
  if (FKeldraPath.isEmpty()) {
    ShowError(WatchdogText("The main program Keldra was not found!"));
    return;
  }
  try {
    StartProcess(FKeldraPath, {}, QString(), spNewSession);
  } catch (const EKeldraError& E) {
    ShowError(FormatSafe(WatchdogText("Error on executing Keldra: %s"), {E.Message()}));
  }
}

// --- Tray and status window ---

void TfrmKeldraWatchdog::ShowTrayIcon(bool Balloon)
{
  // The tray icon is created on first use and reused after that. The balloon, when asked for,
  // stays for 5 seconds.
  if (!FTray) {
    FTray = new QSystemTrayIcon(this);
    FTray->setObjectName(u"TrayIcon"_s);
    FTray->setContextMenu(FTrayMenu);
    connect(FTray, &QSystemTrayIcon::activated, this, &TfrmKeldraWatchdog::TrayActivated);
  }
  UpdateTray();
  FTray->show();
  if (Balloon)
    FTray->showMessage(
        FProgVersName,
        WatchdogText("monitors selected directories and backs up changed files automatically!"),
        QSystemTrayIcon::Information, 5000);
}

void TfrmKeldraWatchdog::UpdateTray()
{
  if (!FTray)
    return;
  // The tooltip lists the next backup and the pending count while monitoring runs, then any files
  // not backed up, files waiting longer than the limit, and missing folders, one per line.
  FTray->setIcon(TrayStateIcon(FWatchdog->TaskBarStatus()));
  QString Tip = FWatchdog->Running()
                    ? FProgVersName + u'\n' + WatchdogText("Next backup: ") + FWatchdog->CountdownText() +
                          u'\n' + PendingCountText(FWatchdog->FileCount()) + u' ' +
                          WatchdogText("recognized as changed")
                    : FProgVersName;
  if (const qsizetype Failed = FWatchdog->NotBackedUp().size())
    Tip += u'\n' + FormatSafe(WatchdogText("Not backed up: %s (see the status window)"),
                              {PendingCountText(int(Failed))});
  if (const int Waiting = FWatchdog->LongPendingCount())
    Tip += u'\n' + FormatSafe(WatchdogText("Waiting longer than %s: %s"),
                              {CountdownText(true, FWatchdog->PendingLimit()), PendingCountText(Waiting)});
  for (const QString& Folder : FWatchdog->MissingFolders())
    Tip += u'\n' + FormatSafe(WatchdogText("Folder not there: %s"), {Folder});
  FTray->setToolTip(Tip);
}

void TfrmKeldraWatchdog::TrayActivated(QSystemTrayIcon::ActivationReason Reason)
{
  // Only a plain click counts: it opens the status window while the main window is hidden, or
  // brings the main window to the front otherwise.
  if (Reason != QSystemTrayIcon::Trigger)
    return;
  if (isHidden())
    ShowStatusWindow();
  else
    ShowFromRequest();
}

void TfrmKeldraWatchdog::ShowFromRequest()
{
  // Restores a hidden or minimised window before raising it, so a request from the tray or FServer
  // always ends with the window in front.
  if (isMinimized() || isHidden())
    showNormal();
  raise();
  activateWindow();
  // The window's log names what could not be backed up.
  FWatchdog->AcknowledgeNotBackedUp();
}

QString TfrmKeldraWatchdog::MonitoringStatusText() const
{
  // Lists only enabled monitors, and of those only the ones whose folder is gone or that have
  // DirWatch set. When none qualifies, the heading is replaced by a line saying monitoring is not
  // active.
  QStringList Lines{WatchdogText("Directories to be monitored")};
  for (int Index = 0; Index < FWatchdog->Count(); ++Index) {
    const TMonTask& Task = FWatchdog->Monitor(Index);
    if (Task.MonStatus != mtEnabled)
      continue;
    const QString Line = OrdinalText(Index + 1) + WatchdogText("Directory") + u": "_s + Task.Dir;
    if (Task.FolderGone)
      Lines.append(Line + u" - "_s + WatchdogText("not there; watched again as soon as it is there again"));
    else if (Task.DirWatch)
      Lines.append(Line);
  }
  if (Lines.size() == 1)
    Lines = QStringList{WatchdogText("The monitoring is not active!")};
  // "NN: path", a long path shortened to what the window can show; the
  // monitor's number stays on the line of its path.
  const auto AddFiles = [&Lines](const QStringList& Entries, qsizetype All) {
    // At most ShownNotBackedUp entries are listed. "03: /a/b" becomes "03:", a no-break space and
    // the shortened path; with 12 entries in all, 10 are listed and then "... and 2 more".
    for (const QString& Entry : Entries.mid(0, ShownNotBackedUp))
      Lines << Entry.left(3) + QChar::Nbsp + ShortenPathText(Entry.mid(4), ShownPathLength);
    if (All > ShownNotBackedUp)
      Lines << FormatSafe(WatchdogText("... and %d more"), {int(All - ShownNotBackedUp)});
  };
  const QStringList& Failed = FWatchdog->NotBackedUp();
  if (!Failed.isEmpty()) {
    Lines << QString() << WatchdogText("Not backed up (the log says why):");
    AddFiles(Failed, Failed.size());
  }
  if (const int Waiting = FWatchdog->LongPendingCount()) {
    Lines << QString()
          << FormatSafe(WatchdogText("Waiting for their backup longer than %s:"),
                        {CountdownText(true, FWatchdog->PendingLimit())});
    // Only the first ShownNotBackedUp long-pending entries are fetched, while Waiting is the full
    // count used for the "more" line.
    AddFiles(FWatchdog->LongPending(int(ShownNotBackedUp)), Waiting);
  }
  return Lines.join(u"\r\n"_s);
}

void TfrmKeldraWatchdog::ShowStatusWindow()
{
  // An open status window is brought to the front rather than opened twice. A new one is placed
  // from the screen under the cursor (or the primary screen) and the tray icon's area.
  if (TShowInfoDialog* Open = InfoDialog()) {
    Open->raise();
    Open->activateWindow();
    return;
  }
  const QScreen* Screen = QGuiApplication::screenAt(QCursor::pos());
  if (!Screen)
    Screen = QGuiApplication::primaryScreen();
  const QRect Tray = FTray ? FTray->geometry() : QRect();
  const QPoint Corner =
      StatusWindowCorner(Screen->availableGeometry(), Tray, QSize(0, 0), ScaleToFormDpi(50, this));
  const QString Text = MonitoringStatusText();
  // Seen: the tray shows the monitoring again.
  FWatchdog->AcknowledgeNotBackedUp();
  // The status lines at once, not only at the next second.
  QTimer::singleShot(0, this, [this] { Refresh(); });
  const TInfoResult Result = ShowInfoDialogBox(FProgVersName, Text, WatchdogText("Edit monitoring"), Corner,
                                               true, [this] { return FWatchdog->ChangedFiles(false); });
  // Closing does nothing more; the backup button asks for an immediate backup and then, like any
  // other answer, shows the main window.
  if (Result == irClose)
    return;
  if (Result == irBackup)
    FWatchdog->RequestInstantBackup(true);
  ShowFromRequest();
}

#include "moc_WatchdogMain.cpp"
