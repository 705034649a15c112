/*
 * Implements the starter's main window. It edits backup groups (account, password mode, status and
 * option flags, task files, log folder) and runs a group's tasks under that group's account. The
 * shown group's values live in the controls: StoreGroup copies them into
 * FSettings.Groups[FTaskIndex] and ShowGroup copies them back, so every group switch stores first,
 * then shows, then saves. Nearly every control change reaches SaveChanges, which FShowing holds
 * off while ShowGroup or a bulk add fills the controls. During a run, SetRunning disables the
 * editing controls and turns bbStart into Stop, and FRunClosing holds back a close until the run
 * ends.
 */
#include "starter/ui/StarterMain.h"

#include "common/AesLib.h"
#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "common/InitProg.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "common/WinShell.h"
#include "dialogs/EditHistListDlg.h"
#include "dialogs/HelpUtils.h"
#include "dialogs/InpText.h"
#include "dialogs/NewPwdDlg.h"
#include "dialogs/NumberEd.h"
#include "dialogs/ReadableColors.h"
#include "dialogs/ShellDirDlg.h"
#include "dialogs/ShowMemo.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/WinUtils.h"
#include "platform/session/RunAs.h"
#include "scheduling/KeldraAction.h"
#include "scheduling/ShortcutOptions.h"
#include "scheduling/WinTaskScheduler.h"
#include "scheduling/ui/SchedControls.h"
#include "scheduling/ui/ShortcutDlg.h"
#include "scheduling/ui/TaskSchedDlg.h"
#include "starter/ui/AppDlg.h"
#include "starter/ui/StarterMailDlg.h"
#include "starter/ui/StarterWidgets.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

using Starter::TMainForm;

namespace {

using namespace Qt::StringLiterals;

// Creates a named push button; the tooltip is set only when a hint is given.
QPushButton* NewButton(QWidget* Parent, const char* Name, const QString& Caption, QStyle::StandardPixmap Glyph,
                       const QString& Hint = QString())
{
  auto* Button = new QPushButton(Caption, Parent);
  Button->setObjectName(QLatin1String(Name));
  Q_UNUSED(Glyph);
  if (!Hint.isEmpty())
    Button->setToolTip(Hint);
  return Button;
}

// Creates a named check box with the given caption.
QCheckBox* NewCheckBox(QWidget* Parent, const char* Name, const QString& Caption)
{
  auto* Box = new QCheckBox(Caption, Parent);
  Box->setObjectName(QLatin1String(Name));
  return Box;
}

} // namespace

// Turns the option text edited for a shortcut into the argument list that the desktop link passes
// to the program.
QStringList StarterShortcutArguments(const QString& Options)
{
  return OptionArguments(Options);
}

// FSettings is initialised from FStart.Settings after FStart has taken over the start data. FStart
// must therefore be declared before FSettings among the members.
TMainForm::TMainForm(TStarterStart Start, QWidget* Parent)
    : TKeldraForm(Parent), FStart(std::move(Start)), FSettings(FStart.Settings)
{
  setObjectName(u"MainForm"_s);
  setWindowTitle(StarterText("Start Keldra under different user account"));
  FDesktopFolder = SpecialFolderPath(CSIDL_DESKTOPDIRECTORY);
  FRunAs = CreateRunAsBackend();
  // The runner holds the backend by reference, so FRunAs must outlive it.
  FRunner = std::make_unique<TGroupRunner>(*FRunAs, FStart.KeldraPath, FStart.Files.AIniPath, windowTitle());
  // Only a status of zero or more with a created scheduler is passed to the task dialog in
  // FormShow. The scheduler buttons report TaskSchedulerErrorText of this status.
  FTaskSchedStatus = CreateTaskScheduler(FTaskScheduler);
  BuildForm();
  // Where the user left the window and its size, within the screen it opens
  // on now; else its first size, centred.
  RestoreWindowGeometry(
      this,
      FSettings.Top && FSettings.Left ? std::optional(QPoint(*FSettings.Left, *FSettings.Top)) : std::nullopt,
      FSettings.Width && FSettings.Height ? std::optional(QSize(*FSettings.Width, *FSettings.Height))
                                          : std::nullopt);
  // A run's instances that end while a question of the window is open leave
  // that question nothing to wait for.
  FRunner->OnInstancesEnded = [this] { CloseQuestionOfRun(); };
  // The current group: the first named on the command line, else the last
  // one, else the first.
  FTaskIndex = IndexOfGroup(FSettings.Groups, FSettings.LastTask);
  // With no groups at all, FTaskIndex stays -1 until FormShow adds "New group".
  if (FTaskIndex < 0 && !FSettings.Groups.empty())
    FTaskIndex = 0;
}

TMainForm::~TMainForm()
{
  // The fields lose the focus as the window goes, after the settings: that
  // is no change of the user's.
  for (QLineEdit* Field : {edAccount, edLogDir})
    Field->disconnect(this);
  // The fixed password is wiped as the window goes.
  Wipe(FUserPwd);
}

void TMainForm::BuildForm()
{
  // --- The group and its account ---
  cbTasks = new QComboBox(this);
  cbTasks->setObjectName(u"cbTasks"_s);
  cbTasks->setMaxVisibleItems(15);
  // A long group name does not widen the window beyond its screen.
  cbTasks->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // At least 20 characters stay visible, however short the names are.
  cbTasks->setMinimumContentsLength(20);
  cbTasks->setToolTip(StarterText("Group name"));
  bbNewGroup = NewButton(this, "bbNewGroup", StarterText("Add new group"), QStyle::SP_FileDialogNewFolder);
  bbEditGroups = NewButton(this, "bbEditGroups", StarterText("Edit group list"), QStyle::SP_FileDialogListView);
  edAccount = new QLineEdit(this);
  edAccount->setObjectName(u"edAccount"_s);
  edAccount->setPlaceholderText(StarterText("User account"));
  btnUserPwd = NewButton(this, "btnUserPwd", StarterText("Enter fixed password for user account"),
                         QStyle::SP_FileDialogDetailedView);
  gbPassword = new QGroupBox(StarterText("Password"), this);
  gbPassword->setObjectName(u"gbPassword"_s);
  rbPwdPrompt = new QRadioButton(StarterText("Prompt for password"), gbPassword);
  rbPwdPrompt->setObjectName(u"rbPwdPrompt"_s);
  rbPwdFixed = new QRadioButton(StarterText("Use fixed password"), gbPassword);
  rbPwdFixed->setObjectName(u"rbPwdFixed"_s);
  auto* PwdLayout = new QHBoxLayout(gbPassword);
  PwdLayout->addWidget(rbPwdPrompt);
  PwdLayout->addWidget(rbPwdFixed);
  PwdLayout->addStretch();
  cbRunAs = NewCheckBox(this, "cbRunAs", StarterText("Run as administrator"));

  auto* GroupForm = new QGridLayout;
  auto* GroupLabel = new QLabel(StarterText("Group name:"), this);
  GroupLabel->setBuddy(cbTasks);
  GroupForm->addWidget(GroupLabel, 0, 0);
  GroupForm->addWidget(cbTasks, 0, 1);
  GroupForm->addWidget(bbNewGroup, 0, 2);
  GroupForm->addWidget(bbEditGroups, 0, 3);
  auto* AccountLabel = new QLabel(StarterText("User account:"), this);
  AccountLabel->setBuddy(edAccount);
  GroupForm->addWidget(AccountLabel, 1, 0);
  GroupForm->addWidget(edAccount, 1, 1);
  GroupForm->addWidget(btnUserPwd, 1, 2, 1, 2);
  GroupForm->setColumnStretch(1, 1);

  // --- Options of the main program ---
  rgStatus = new QGroupBox(StarterText("Status window"), this);
  rgStatus->setObjectName(u"rgStatus"_s);
  FStatusButtons = new QButtonGroup(this);
  auto* StatusLayout = new QVBoxLayout(rgStatus);
  const char* const StatusCaptions[] = {TextId("None"), TextId("Close automatically"),
                                        TextId("Always wait for prompt"), TextId("Wait for prompt only on errors"),
                                        TextId("Show only on errors")};
  // Button ids 0 to 4 are the status values stored in G.Status, so the caption order must match
  // them; ShowGroup checks the button with the group's id.
  for (int i = 0; i < 5; ++i) {
    auto* Button = new QRadioButton(StarterText(StatusCaptions[i]), rgStatus);
    Button->setObjectName(u"rbStatus%1"_s.arg(i));
    FStatusButtons->addButton(Button, i);
    StatusLayout->addWidget(Button);
  }
  // Holds the display-time row, which UpdateStatusControls shows only for the status values
  // StatusTakesWait accepts.
  paStat = new QWidget(rgStatus);
  paStat->setObjectName(u"paStat"_s);
  reWait = new TNumberBox(u"reWait"_s, u"udWait"_s, 2, paStat);
  auto* StatLayout = new QHBoxLayout(paStat);
  StatLayout->setContentsMargins(0, 0, 0, 0);
  auto* WaitLabel = new QLabel(StarterText("Status display time:"), paStat);
  WaitLabel->setBuddy(reWait->Edit());
  StatLayout->addWidget(WaitLabel);
  StatLayout->addWidget(reWait);
  StatLayout->addWidget(new QLabel(StarterText("s"), paStat));
  StatLayout->addStretch();
  StatusLayout->addWidget(paStat);

  paSettings = new QGroupBox(StarterText("Options"), this);
  paSettings->setObjectName(u"paSettings"_s);
  cbSplash = NewCheckBox(paSettings, "cbSplash", StarterText("No splash screen"));
  cbSound = NewCheckBox(paSettings, "cbSound", StarterText("Play sound"));
  cbParallel = NewCheckBox(paSettings, "cbParallel", StarterText("Parallel processing of tasks"));
  cbDelay = NewCheckBox(paSettings, "cbDelay", StarterText("Delay between tasks"));
  reDelay = new TNumberBox(u"reDelay"_s, u"udDelay"_s, 4, paSettings);
  auto* SettingsLayout = new QVBoxLayout(paSettings);
  SettingsLayout->addWidget(cbSplash);
  SettingsLayout->addWidget(cbSound);
  SettingsLayout->addWidget(cbRunAs);
  SettingsLayout->addWidget(cbParallel);
  auto* DelayRow = new QHBoxLayout;
  DelayRow->addWidget(cbDelay);
  DelayRow->addWidget(reDelay);
  DelayRow->addWidget(new QLabel(StarterText("s"), paSettings));
  DelayRow->addStretch();
  SettingsLayout->addLayout(DelayRow);
  SettingsLayout->addStretch();

  // --- Task files ---
  lbTasks = new QListWidget(this);
  lbTasks->setObjectName(u"lbTasks"_s);
  lbTasks->setToolTip(StarterText("Selected backup tasks"));
  lbTasks->setMinimumWidth(fontMetrics().averageCharWidth() * 45);
  // Long paths lose their middle, never their file name.
  lbTasks->setTextElideMode(Qt::ElideMiddle);
  lbTasks->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The mark of a task file that is not there keeps its line as high as the
  // others.
  lbTasks->setIconSize(QSize(fontMetrics().height(), fontMetrics().height()));
  bbAddTask = NewToolButton(this, "bbAddTask", StarterText("Add..."), StarterText("Add backup task to list"));
  bbRemTask = NewToolButton(this, "bbRemTask", StarterText("Remove"),
                            StarterText("Remove backup task from list"));
  UpBtn = NewToolButton(this, "UpBtn", StarterText("Up"), StarterText("Move backup task one up"));
  DownBtn = NewToolButton(this, "DownBtn", StarterText("Down"), StarterText("Move backup task one down"));
  bbEdit = NewToolButton(this, "bbEdit", StarterText("Edit..."), StarterText("Edit backup task"));
  bbShowKeldraLog = NewToolButton(this, "bbShowKeldraLog", StarterText("Log..."),
                                  StarterText("Show backup log file"));
  auto* TaskButtons = new QVBoxLayout;
  for (QToolButton* Button : {bbAddTask, bbRemTask, UpBtn, DownBtn, bbEdit, bbShowKeldraLog}) {
    Button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    TaskButtons->addWidget(Button);
  }
  TaskButtons->addStretch();
  auto* TaskLabel = new QLabel(StarterText("Backup tasks:"), this);
  TaskLabel->setBuddy(lbTasks);
  auto* TaskRow = new QHBoxLayout;
  TaskRow->addWidget(lbTasks, 1);
  TaskRow->addLayout(TaskButtons);

  edLogDir = new QLineEdit(this);
  edLogDir->setObjectName(u"edLogDir"_s);
  bbLogDir = NewToolButton(this, "bbLogDir", StarterText("Browse..."), StarterText("Select log directory"));
  auto* LogLabel = new QLabel(StarterText("Directory for log files:"), this);
  LogLabel->setBuddy(edLogDir);
  auto* LogRow = new QHBoxLayout;
  LogRow->addWidget(edLogDir, 1);
  LogRow->addWidget(bbLogDir);
  cbMail = NewCheckBox(this, "cbMail", StarterText("Send mail on errors"));
  MailBtn = NewToolButton(this, "MailBtn", StarterText("Mail settings..."),
                          StarterText("Settings for automatic E-Mail delivery after backup"));
  auto* MailRow = new QHBoxLayout;
  MailRow->addWidget(cbMail);
  MailRow->addWidget(MailBtn);
  MailRow->addStretch();

  // --- Actions ---
  bbNewWinTask = NewButton(this, "bbNewWinTask", StarterText("Create Scheduled Task"),
                           QStyle::SP_FileDialogNewFolder);
  bbEditWinTask =
      NewButton(this, "bbEditWinTask", StarterText("Edit Scheduled Task"), QStyle::SP_FileDialogDetailedView);
  bbDesktop = NewButton(this, "bbDesktop", StarterText("Create Desktop shortcut to start backups"),
                        QStyle::SP_DesktopIcon);
  bbStartApp = NewButton(this, "bbStartApp", StarterText("Start an application under different user account"),
                         QStyle::SP_ComputerIcon);
  bbStart = NewButton(this, "bbStart", StarterText("Start backup"), QStyle::SP_MediaPlay,
                      StarterText("Start backup group immediately"));
  bbShowLog = NewButton(this, "bbShowLog", StarterText("Show KeldraStarter log file"), QStyle::SP_FileDialogInfoView);
  bbHelp = NewButton(this, "bbHelp", StarterText("Program help"), QStyle::SP_DialogHelpButton);
  bbInfo = NewButton(this, "bbInfo", StarterText("Info about the program"), QStyle::SP_MessageBoxInformation);
  bbQuit = NewButton(this, "bbQuit", StarterText("Quit program and save settings"), QStyle::SP_DialogCloseButton);
  // Its text is there before the window takes its first size.
  laVersion = new QLabel(ProgramVersionLine(3), this);
  laVersion->setObjectName(u"laVersion"_s);

  auto* Left = new QVBoxLayout;
  Left->addWidget(gbPassword);
  Left->addWidget(rgStatus);
  Left->addWidget(paSettings, 1);
  auto* Right = new QVBoxLayout;
  Right->addWidget(TaskLabel);
  Right->addLayout(TaskRow, 1);
  Right->addWidget(LogLabel);
  Right->addLayout(LogRow);
  Right->addLayout(MailRow);
  // The group's settings scroll where the screen is too low for them (a
  // small screen at a large scale); the actions below stay in view.
  auto* Scroll = new QScrollArea(this);
  Scroll->setObjectName(u"sbSettings"_s);
  Scroll->setFrameShape(QFrame::NoFrame);
  Scroll->setWidgetResizable(true);
  Scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* Page = new QWidget(Scroll);
  auto* Middle = new QHBoxLayout(Page);
  Middle->setContentsMargins(0, 0, 0, 0);
  Middle->addLayout(Left);
  Middle->addLayout(Right, 1);
  Scroll->setWidget(Page);
  // The horizontal bar is off, so the area must be at least as wide as the page's content.
  Scroll->setMinimumWidth(Page->sizeHint().width());
  // At least twelve text lines high, so a few settings stay visible even on a low screen.
  Scroll->setMinimumHeight(fontMetrics().height() * 12);
  // Two columns of actions, the run first; the program's own buttons beside
  // the version line, so that no row holds more than a German screen at
  // twice the scale takes.
  auto* Actions = new QGridLayout;
  Actions->addWidget(bbStart, 0, 0);
  Actions->addWidget(bbShowLog, 0, 1);
  Actions->addWidget(bbNewWinTask, 1, 0);
  Actions->addWidget(bbEditWinTask, 1, 1);
  Actions->addWidget(bbDesktop, 2, 0);
  Actions->addWidget(bbStartApp, 2, 1);
  auto* Bottom = new QHBoxLayout;
  Bottom->addWidget(laVersion, 1);
  Bottom->addWidget(bbHelp);
  Bottom->addWidget(bbInfo);
  Bottom->addWidget(bbQuit);
  auto* Main = new QVBoxLayout(this);
  Main->addLayout(GroupForm);
  Main->addWidget(Scroll, 1);
  Main->addLayout(Actions);
  Main->addLayout(Bottom);

  connect(cbTasks, &QComboBox::activated, this, &TMainForm::cbTasksActivated);
  connect(bbNewGroup, &QPushButton::clicked, this, &TMainForm::bbNewGroupClick);
  connect(bbEditGroups, &QPushButton::clicked, this, &TMainForm::bbEditGroupsClick);
  connect(btnUserPwd, &QPushButton::clicked, this, &TMainForm::btnUserPwdClick);
  connect(rbPwdFixed, &QRadioButton::clicked, this, &TMainForm::rbPwdFixedClick);
  connect(rbPwdPrompt, &QRadioButton::clicked, this, &TMainForm::rbPwdPromptClick);
  connect(FStatusButtons, &QButtonGroup::idClicked, this, &TMainForm::UpdateStatusControls);
  connect(cbParallel, &QCheckBox::clicked, this, &TMainForm::UpdateDelayControls);
  connect(cbDelay, &QCheckBox::clicked, this, &TMainForm::cbDelayClick);
  connect(reDelay->Edit(), &QLineEdit::textChanged, this, &TMainForm::UpdateDelayControls);
  connect(bbAddTask, &QToolButton::clicked, this, &TMainForm::bbAddTaskClick);
  connect(bbRemTask, &QToolButton::clicked, this, &TMainForm::bbRemTaskClick);
  // The same slot moves up with -1 and down with 1.
  connect(UpBtn, &QToolButton::clicked, this, [this] { MoveTask(-1); });
  connect(DownBtn, &QToolButton::clicked, this, [this] { MoveTask(1); });
  connect(bbEdit, &QToolButton::clicked, this, &TMainForm::bbEditClick);
  connect(lbTasks, &QListWidget::itemDoubleClicked, this, &TMainForm::bbEditClick);
  // Selecting a task or changing the log folder re-checks whether the log button can work.
  connect(lbTasks, &QListWidget::currentRowChanged, this, &TMainForm::UpdateTaskButtons);
  connect(bbShowKeldraLog, &QToolButton::clicked, this, &TMainForm::bbShowKeldraLogClick);
  connect(bbLogDir, &QToolButton::clicked, this, &TMainForm::bbLogDirClick);
  connect(edLogDir, &QLineEdit::textChanged, this, &TMainForm::UpdateTaskButtons);
  connect(cbMail, &QCheckBox::clicked, this, &TMainForm::cbMailClick);
  connect(MailBtn, &QToolButton::clicked, this, &TMainForm::MailBtnClick);
  connect(bbNewWinTask, &QPushButton::clicked, this, &TMainForm::bbNewWinTaskClick);
  connect(bbEditWinTask, &QPushButton::clicked, this, &TMainForm::bbEditWinTaskClick);
  connect(bbDesktop, &QPushButton::clicked, this, &TMainForm::bbDesktopClick);
  connect(bbStartApp, &QPushButton::clicked, this, &TMainForm::bbStartAppClick);
  connect(bbStart, &QPushButton::clicked, this, &TMainForm::bbStartClick);
  connect(bbShowLog, &QPushButton::clicked, this, &TMainForm::bbShowLogClick);
  connect(bbHelp, &QPushButton::clicked, this, &TMainForm::bbHelpClick);
  connect(bbInfo, &QPushButton::clicked, this, &TMainForm::bbInfoClick);
  // Quit goes through close, so closeEvent decides between saving and waiting for a run.
  connect(bbQuit, &QPushButton::clicked, this, &QWidget::close);

  // Every change the user makes is saved at once: a shortcut or a timer
  // started meanwhile runs the groups as the window shows them.
  for (QAbstractButton* Box :
       std::initializer_list<QAbstractButton*>{cbSplash, cbSound, cbParallel, cbDelay, cbRunAs})
    connect(Box, &QAbstractButton::clicked, this, &TMainForm::SaveChanges);
  // These save connections come after the update slots on the same signals (status buttons,
  // cbParallel, cbDelay, reDelay). Qt calls slots in connection order, so dependent controls are
  // adjusted before the group is stored.
  connect(FStatusButtons, &QButtonGroup::idClicked, this, &TMainForm::SaveChanges);
  connect(reWait->Edit(), &QLineEdit::textChanged, this, &TMainForm::SaveChanges);
  connect(reDelay->Edit(), &QLineEdit::textChanged, this, &TMainForm::SaveChanges);
  // Text fields save when editing finishes, not on each key. Losing focus as the window goes also
  // emits this, which is why the destructor disconnects them.
  connect(edAccount, &QLineEdit::editingFinished, this, &TMainForm::SaveChanges);
  connect(edLogDir, &QLineEdit::editingFinished, this, &TMainForm::SaveChanges);
  // Setting a new item's flags and tick emits itemChanged too. Items are therefore built under
  // FShowing, and only a user's tick saves.
  connect(lbTasks, &QListWidget::itemChanged, this, &TMainForm::SaveChanges);

  // The whole window at its natural size, within the screen it opens on.
  QSize Size = sizeHint();
  // The scroll area's hint is lower than its page. Adding the difference lets the first window
  // show the whole page without scrolling: a 600 px page in a 400 px hint makes the window 200 px
  // higher.
  Size.rheight() += std::max(0, Page->sizeHint().height() - Scroll->sizeHint().height());
  SizeFirstWindow(this, Size);

  // The three dialogs are children of the window and are created once. FormShow loads their files.
  FMailDialog = new Starter::TMailDialog(this);
  FAppDialog = new TAppDialog(*FRunAs, FStart.ProgPath, this);
  FTaskDialog = new TTaskScheduleDialog(this);
}

void TMainForm::FormShow()
{
  // The mail histories come from the main program's settings file, not from the starter's own
  // file.
  FMailDialog->LoadFromIni(FStart.Files.MainSettingsFile);
  if (FTaskSchedStatus >= 0 && FTaskScheduler)
    FTaskDialog->InitTaskScheduler(FTaskScheduler.get());
  FAppDialog->LoadFromIni(FStart.Files.IniName, u"Applications"_s);
  // The window always has at least one group. An empty list gets one named "New group", which
  // reaches the file only with the next save.
  if (FSettings.Groups.empty()) {
    FSettings.Groups.emplace_back(StarterText("New group"));
    FTaskIndex = 0;
  }
  for (const TTaskProperties& Group : FSettings.Groups)
    cbTasks->addItem(Group.Desc);
  cbMail->setChecked(FSettings.MailData.Enabled);
  ShowGroup(FTaskIndex);
  // The window still opens without the main program, but a run cannot start it.
  if (FStart.KeldraPath.isEmpty())
    ErrorDialog(FormatSafe(StarterText("\"%s\" not found on this system!"), {u"Keldra"_s}));
}

void TMainForm::ShowGroup(int Index)
{
  // An out-of-range index is ignored and keeps the shown group.
  if (Index < 0 || Index >= int(FSettings.Groups.size()))
    return;
  // The controls are filled, not changed by the user: nothing to save.
  const QScopedValueRollback Showing(FShowing, true);
  FTaskIndex = Index;
  TTaskProperties& G = FSettings.Groups[std::size_t(Index)];
  // Showing a group makes it the last one, which the constructor uses to pick the group at the
  // next start.
  FSettings.LastTask = G.Desc;
  cbTasks->setCurrentIndex(Index);
  edLogDir->setText(G.AltLogDir);
  edAccount->setText(G.User);
  FUserPwd = G.Pwd;
  // A group without a stored password can only prompt, and the stored group is corrected to match.
  if (G.Pwd.isEmpty())
    G.PwdPrompt = true;
  (G.PwdPrompt ? rbPwdPrompt : rbPwdFixed)->setChecked(true);
  // A status without a button leaves the previous check unchanged.
  if (QAbstractButton* Button = FStatusButtons->button(G.Status))
    Button->setChecked(true);
  cbSplash->setChecked(G.NoSplash);
  cbSound->setChecked(G.PlaySound);
  cbParallel->setChecked(G.ParProc);
  cbRunAs->setChecked(G.RunAs);
  reDelay->SetValue(0, 3600, G.StartDelay);
  // The wait is clamped to 1 to 99: a stored 0 shows as 1, and the next StoreGroup writes 1.
  reWait->SetValue(1, 99, std::clamp(G.Delay, 1, 99));
  lbTasks->clear();
  for (const TTaskEntry& Entry : G.Tasks)
    AddTaskItem(Entry.Path, Entry.Checked);
  // The first task is selected so that Edit and Log have a target.
  if (lbTasks->count() > 0)
    lbTasks->setCurrentRow(0);
  UpdateStatusControls();
  UpdateDelayControls();
  UpdateTaskButtons();
}

void TMainForm::StoreGroup()
{
  if (FTaskIndex < 0 || FTaskIndex >= int(FSettings.Groups.size()))
    return;
  TTaskProperties& G = FSettings.Groups[std::size_t(FTaskIndex)];
  FSettings.LastTask = G.Desc;
  G.AltLogDir = edLogDir->text().trimmed();
  G.User = edAccount->text().trimmed();
  G.Pwd = FUserPwd;
  // Prompting is forced when no password is kept, even if "Use fixed password" is ticked.
  G.PwdPrompt = rbPwdPrompt->isChecked() || G.Pwd.isEmpty();
  // checkedId is -1 when no status button is checked; that is stored as 0.
  G.Status = std::max(0, FStatusButtons->checkedId());
  G.NoSplash = cbSplash->isChecked();
  G.PlaySound = cbSound->isChecked();
  G.ParProc = cbParallel->isChecked();
  G.RunAs = cbRunAs->isChecked();
  G.StartDelay = std::int32_t(reDelay->Value());
  G.Delay = std::int32_t(reWait->Value());
  // The task list is rebuilt in the order shown, with each item's tick.
  G.ClearTasks();
  for (int i = 0; i < lbTasks->count(); ++i)
    G.AddTask(lbTasks->item(i)->text(), lbTasks->item(i)->checkState() == Qt::Checked);
}

void TMainForm::UpdateStatusControls()
{
  const int Status = FStatusButtons->checkedId();
  paStat->setVisible(StatusTakesWait(Status));
}

void TMainForm::UpdateDelayControls()
{
  // The delay between tasks applies only to parallel processing, so its box is enabled only then.
  cbDelay->setEnabled(cbParallel->isChecked());
  reDelay->setEnabled(cbDelay->isEnabled() && cbDelay->isChecked());
  // The tick follows the value, so any delay above 0 ticks the box. The blocker keeps this
  // programmatic change from emitting cbDelay's signals.
  const QSignalBlocker Block(cbDelay);
  cbDelay->setChecked(reDelay->Value() > 0);
  // Enabled again because the first pass used the tick from before it was derived.
  reDelay->setEnabled(cbDelay->isEnabled() && cbDelay->isChecked());
}

void TMainForm::cbDelayClick()
{
  // Ticking with 0 seconds sets a 20 s default and unticking sets 0. UpdateDelayControls then
  // derives the tick from the value again.
  if (cbDelay->isChecked() && reDelay->Value() == 0)
    reDelay->SetValue(0, 3600, 20);
  else if (!cbDelay->isChecked())
    reDelay->SetValue(0, 3600, 0);
  UpdateDelayControls();
}

void TMainForm::AddTaskItem(const QString& Path, bool Checked)
{
  auto* Item = new QListWidgetItem(Path, lbTasks);
  // Every task carries a tick box; StoreGroup reads it into the group.
  Item->setFlags(Item->flags() | Qt::ItemIsUserCheckable);
  Item->setCheckState(Checked ? Qt::Checked : Qt::Unchecked);
  // A file that is not there now (its drive not mounted) stays, marked; a
  // run names it as an error of the group.
  if (QFileInfo(Path).isFile()) {
    Item->setToolTip(Path);
  } else {
    const QString Missing = FormatSafe(StarterText("Backup task file not found: %s"), {Path});
    // The warning icon, together with the tooltip and the accessible text, tells which file was
    // not found.
    Item->setIcon(lbTasks->style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, lbTasks));
    Item->setToolTip(Missing);
    Item->setData(Qt::AccessibleDescriptionRole, Missing);
  }
}

void TMainForm::UpdateTaskButtons()
{
  // The main program's log of a task is looked for only in the group's log
  // folder.
  const QString Folder = edLogDir->text().trimmed();
  // The log button is disabled during a run, with no task selected, or when the log folder is
  // empty or not an existing folder.
  bbShowKeldraLog->setEnabled(!FRunning && lbTasks->currentRow() >= 0 && !Folder.isEmpty() &&
                              QFileInfo(Folder).isDir());
}

void TMainForm::SaveChanges()
{
  // Changes made while ShowGroup or a bulk add fills the controls are not the user's and are not
  // saved.
  if (FShowing)
    return;
  StoreGroup();
  SaveToIni();
}

void TMainForm::CloseQuestionOfRun()
{
  // The run waits beneath the question whether to close when it has ended:
  // now that it has, the question goes, as answered No.
  FRunClosing.WithdrawQuestion();
}

bool TMainForm::SaveToIni()
{
  // The window geometry is taken into the settings on every save, not only on close.
  FSettings.Top = y();
  FSettings.Left = x();
  FSettings.Height = height();
  FSettings.Width = width();
  try {
    SaveStarterSettings(FStart.Files.IniName, FSettings, ProgramVersionInfo.InternalName,
                        ProgramVersionInfo.Version);
  } catch (const EKeldraError& Error) {
    // Saved at every change: the same failure is said once.
    if (Error.Message() != FSaveError)
      ErrorDialog(Error.Message());
    // Remembered so that the same failure shows one dialog until a save succeeds; a success clears
    // it.
    FSaveError = Error.Message();
    return false;
  }
  FSaveError.clear();
  // Names given meanwhile to unnamed groups show at once.
  for (std::size_t i = 0; i < FSettings.Groups.size() && int(i) < cbTasks->count(); ++i)
    cbTasks->setItemText(int(i), FSettings.Groups[i].Desc);
  return true;
}

void TMainForm::SetRunning(bool Value)
{
  FRunning = Value;
  // What the run reads stays as it was read, and no change saves the
  // settings meanwhile; "Start backup" becomes its Stop.
  for (QWidget* Control : std::initializer_list<QWidget*>{
           bbEdit,     bbNewWinTask, bbEditWinTask, bbDesktop, bbStartApp, bbQuit,  bbNewGroup, bbEditGroups,
           cbTasks,    lbTasks,      bbAddTask,     bbRemTask, UpBtn,      DownBtn, edAccount,  btnUserPwd,
           gbPassword, rgStatus,     paSettings,    edLogDir,  bbLogDir,   cbMail,  MailBtn})
    Control->setEnabled(!Value);
  // During a run the start button is the Stop button; bbStartClick checks FRunning to tell which.
  bbStart->setText(Value ? StarterText("Stop") : StarterText("Start backup"));
  bbStart->setToolTip(Value ? StarterText("Stop the running backups") : StarterText("Start backup group immediately"));
  // The log button's state depends on FRunning, so it is re-evaluated here.
  UpdateTaskButtons();
}

void TMainForm::closeEvent(QCloseEvent* Event)
{
  // The run's instances are the window's; it closes once they ended.
  if (FRunning) {
    // The event goes to FRunClosing with the question instead of being handled here. Storing and
    // saving happen only when no run is going.
    TRunClosing::TQuestion Question;
    Question.Text = StarterText("A backup is running. Close the window when it has ended?");
    FRunClosing.CloseDuringRun(Event, Question);
    return;
  }
  // Storing before saving puts the last edits of the shown group into the file.
  StoreGroup();
  SaveToIni();
  Event->accept();
}

void TMainForm::keyPressEvent(QKeyEvent* Event)
{
  // F11 shows the hint of the focused control; F1 opens the help. Every other key goes to the base
  // class.
  if (Event->key() == Qt::Key_F11) {
    ShowFocusedHint();
    return;
  }
  if (Event->key() == Qt::Key_F1) {
    bbHelpClick();
    return;
  }
  QWidget::keyPressEvent(Event);
}

void TMainForm::ShowFocusedHint()
{
  QWidget* Focused = focusWidget();
  if (!Focused)
    return;
  QString Hint;
  // A radio button inside a group box shows the box's title. A line edit shows its tooltip, else
  // its placeholder. Any other widget shows its tooltip.
  if (auto* Group = qobject_cast<QGroupBox*>(Focused->parentWidget()); Group && qobject_cast<QRadioButton*>(Focused))
    Hint = Group->title();
  else if (auto* Edit = qobject_cast<QLineEdit*>(Focused))
    Hint = !Edit->toolTip().isEmpty() ? Edit->toolTip() : Edit->placeholderText();
  else
    Hint = Focused->toolTip();
  // BuildForm gives edAccount no tooltip, so the account field shows its label text.
  if (Focused == edAccount && edAccount->toolTip().isEmpty())
    Hint = StarterText("User account:");
  if (!Hint.isEmpty())
    MessageDialog(Hint, mdtCustom);
}

// --- Groups ---

void TMainForm::cbTasksActivated(int Index)
{
  // Stores the group being left before showing the chosen one, then saves both.
  StoreGroup();
  ShowGroup(Index);
  SaveToIni();
}

void TMainForm::bbNewGroupClick()
{
  QString Name;
  if (!InputText(TopLeftPos(bbNewGroup), StarterText("Add new group"), StarterText("Name:"), false, Name))
    return;
  Name = Name.trimmed();
  if (Name.isEmpty())
    return;
  // A name GroupNameProblem objects to is reported and not added.
  if (const QString Problem = GroupNameProblem(Name); !Problem.isEmpty()) {
    ErrorDialog(Problem);
    return;
  }
  // An existing name, as IndexOfGroup matches it, offers to switch to that group instead of adding
  // a second one.
  const int Existing = IndexOfGroup(FSettings.Groups, Name);
  if (Existing >= 0) {
    if (ConfirmDialogAt(TopLeftPos(bbNewGroup), FormatSafe(StarterText("Group \"%s\" already exists - Edit?"), {Name}),
                        mbYes, dmActiveForm)) {
      StoreGroup();
      ShowGroup(Existing);
      SaveToIni();
    }
    return;
  }
  StoreGroup();
  TTaskProperties Group(Name);
  Group.Index = int(FSettings.Groups.size());
  FSettings.Groups.push_back(Group);
  // The combo entry is added before ShowGroup so that setCurrentIndex finds the new row.
  cbTasks->addItem(Name);
  ShowGroup(int(FSettings.Groups.size()) - 1);
  SaveToIni();
}

void TMainForm::bbEditGroupsClick()
{
  // Stored first so the list being edited holds the shown group's latest values.
  StoreGroup();
  TListEntries Entries;
  for (std::size_t i = 0; i < FSettings.Groups.size(); ++i)
    Entries.append({FSettings.Groups[i].Desc, QVariant(int(i))});
  int Index = FTaskIndex;
  if (!EditHistoryListEx(TopRightPos(bbEditGroups), StarterText("Edit group list"), StarterText("Backup groups"),
                         Entries, true, true, Index))
    return;
  // A single invalid name rejects the whole edit and leaves the groups unchanged.
  for (const TListEntry& Entry : Entries)
    if (const QString Problem = GroupNameProblem(Entry.Text); !Problem.isEmpty()) {
      ErrorDialog(Problem);
      return;
    }
  std::vector<TTaskProperties> Kept;
  for (const TListEntry& Entry : Entries) {
    // Groups are copied in the edited order; deleted entries are simply not copied.
    TTaskProperties Group = FSettings.Groups[std::size_t(Entry.Key.toInt())];
    Group.Desc = Entry.Text;
    Kept.push_back(std::move(Group));
  }
  if (Kept.empty()) {
    Kept.emplace_back(StarterText("New group"));
    Index = 0;
  }
  FSettings.Groups = std::move(Kept);
  cbTasks->clear();
  for (const TTaskProperties& Group : FSettings.Groups)
    cbTasks->addItem(Group.Desc);
  // The index from the list dialog is clamped: 5 after deleting down to three groups shows group
  // 2.
  ShowGroup(std::clamp(Index, 0, int(FSettings.Groups.size()) - 1));
  SaveToIni();
}

// --- Password ---

void TMainForm::btnUserPwdClick()
{
  // The current fixed password is passed in as the starting value.
  QByteArray Pwd = PasswordBytes(FUserPwd);
  if (NewPassword(TopRightPos(btnUserPwd), StarterText("User name: ") + edAccount->text(), Pwd, true, false, 2)) {
    FUserPwd = PasswordText(Pwd);
    (FUserPwd.isEmpty() ? rbPwdPrompt : rbPwdFixed)->setChecked(true);
    SaveChanges();
  }
  Wipe(Pwd);
}

void TMainForm::rbPwdFixedClick()
{
  // Choosing the fixed password without one opens the entry. If it stays empty, the choice falls
  // back to prompting.
  if (FUserPwd.isEmpty()) {
    btnUserPwdClick();
    if (FUserPwd.isEmpty())
      rbPwdPrompt->setChecked(true);
  }
  SaveChanges();
}

void TMainForm::rbPwdPromptClick()
{
  // Prompting discards the fixed password, so the next StoreGroup keeps an empty Pwd.
  Wipe(FUserPwd);
  SaveChanges();
}

// --- Task list ---

void TMainForm::bbAddTaskClick()
{
  // The job folder is made on a fresh account rather than opening the
  // dialog in the folder the program was started in.
  const QString Folder = FileDialogFolder(FSettings.LastDir.isEmpty() ? FStart.JobDir : FSettings.LastDir);
  const QStringList Files = QFileDialog::getOpenFileNames(
      this, StarterText("Select backup task"), Folder,
      FormatSafe(StarterText("Backup tasks (*.%s);;all (*)"), {u"buj"_s}));
  {
    // Files are added under FShowing so itemChanged does not save once per file; one save follows
    // instead.
    const QScopedValueRollback Adding(FShowing, true);
    for (const QString& File : Files)
      AddTaskItem(File, true);
  }
  if (!Files.isEmpty()) {
    // The next add opens in the folder of the first file chosen here.
    FSettings.LastDir = WithTrailingDelimiter(QFileInfo(Files.first()).path());
    lbTasks->setCurrentRow(lbTasks->count() - 1);
    SaveChanges();
  }
}

void TMainForm::bbRemTaskClick()
{
  const int Row = lbTasks->currentRow();
  if (Row < 0)
    return;
  delete lbTasks->takeItem(Row);
  // The selection stays on the same row or moves to the new last row; an emptied list gets row -1.
  lbTasks->setCurrentRow(std::min(Row, lbTasks->count() - 1));
  SaveChanges();
}

void TMainForm::MoveTask(int Step)
{
  const int Row = lbTasks->currentRow();
  const int Target = Row + Step;
  // Up on row 0 gives target -1 and does nothing; Down on the last row does nothing as well.
  if (Row < 0 || Target < 0 || Target >= lbTasks->count())
    return;
  QListWidgetItem* Item = lbTasks->takeItem(Row);
  // takeItem and insertItem move the same item, so its tick and icon go with it.
  lbTasks->insertItem(Target, Item);
  lbTasks->setCurrentRow(Target);
  SaveChanges();
}

void TMainForm::bbEditClick()
{
  if (FRunning)
    return;
  StoreGroup();
  // After FormShow there is always a group, so FTaskIndex indexes one here.
  const TTaskProperties& G = FSettings.Groups[std::size_t(FTaskIndex)];
  if (G.Tasks.empty()) {
    ErrorDialog(StarterText("No backup tasks specified!"));
    return;
  }
  // With no selection, the first task is edited and becomes selected.
  const int Row = std::max(0, lbTasks->currentRow());
  lbTasks->setCurrentRow(Row);
  const QString TaskFile = G.Tasks[std::size_t(Row)].Path;
  QString Pwd = G.Pwd;
  // A password is asked only when the group keeps none and the account needs one. Cancelling the
  // question aborts the edit.
  if (Pwd.isEmpty() && FRunAs->NeedsPassword(G.User) &&
      !FUi.QueryPassword(windowTitle(),
                         FormatSafe(StarterText("Enter the password for user \"%s\"\r\nto start the backup task \"%s\""),
                                    {G.User, QFileInfo(TaskFile).fileName()}),
                         Pwd))
    return;
  // The edit runs like a run: the controls are disabled and the stop flags cleared.
  // RunMainProgramAs returns when the main program ends.
  SetRunning(true);
  FRunner->ClearStop();
  const TRunResult Result = FRunner->RunMainProgramAs(G.User, Pwd, EditTaskArguments(G.AltLogDir, TaskFile));
  Wipe(Pwd);
  SetRunning(false);
  // Stopped, the edit says nothing more; a signal's stop ends the program.
  const bool Stopped = FRunner->StopRequested();
  const bool StoppedBySignal = Stopped && !FRunner->StoppedByUser();
  // The stop flags are read first and then cleared, ready for the next run.
  FRunner->ClearStop();
  // An error is shown only when the edit was not stopped.
  if (Result.Code != 0 && !Stopped)
    ErrorDialog(Result.Message);
  // A close asked during the edit, or a stop by signal, closes the window now.
  if (FRunClosing.RunEnded() || StoppedBySignal)
    close();
}

void TMainForm::bbShowKeldraLogClick()
{
  const int Row = lbTasks->currentRow();
  if (Row < 0)
    return;
  // An empty name means no log is known for the task.
  QString Name = LogNameOfTask(lbTasks->item(Row)->text(), FStart.KeldraPath, edLogDir->text().trimmed());
  if (Name.isEmpty()) {
    ErrorDialogAt(TopLeftPos(bbShowKeldraLog), StarterText("Log not available"), dmActiveForm);
    return;
  }
  if (!QFileInfo(Name).isFile()) {
    // For a missing log file, a file chooser opens in its folder when that folder exists, else in
    // the application folder.
    const QString Folder = QFileInfo(QFileInfo(Name).path()).isDir() ? QFileInfo(Name).path() : FStart.AppPath;
    Name = QFileDialog::getOpenFileName(this, StarterText("Select log file"), Folder,
                                        FormatSafe(StarterText("Log files (*.%s);;all (*)"), {u"log"_s}));
    if (Name.isEmpty())
      return;
  }
  ShowTextFile(FStart.ProgVersName, Name, StarterText("Previous section"), StarterText("Next section"),
               u"Keldra -"_s, StarterText("Previous error"), StarterText("Next error"), u"  *** "_s,
               FormatSafe(StarterText("Log files (*.%s);;all (*)"), {u"log"_s}), CenterPos, 0, stModal,
               ShowDlgButtons({sbOpen, sbPrint, sbSearch, sbSection, sbError, sbFont, sbCodepage}),
               KeldraSettings.PrinterSettings, 0);
}

void TMainForm::bbLogDirClick()
{
  QString Folder = NearestExistingFolder(edLogDir->text().trimmed(), SettingsFolder);
  if (ChooseFolder(StarterText("Select log directory"), true, true, SettingsFolder, Folder)) {
    edLogDir->setText(Folder);
    SaveChanges();
  }
}

// --- Mail ---

void TMainForm::cbMailClick()
{
  // Ticking the box while mail is off opens the settings on a copy with Enabled set. Only OK
  // stores the copy; cancel unticks the box again.
  if (cbMail->isChecked() && !FSettings.MailData.Enabled) {
    Starter::TMailData Data = FSettings.MailData;
    Data.Enabled = true;
    if (FMailDialog->Execute(StarterText("Send mail on errors"), false, Data)) {
      FSettings.MailData = Data;
      cbMail->setChecked(Data.Enabled);
      SaveChanges();
    } else {
      cbMail->setChecked(false);
    }
    return;
  }
  // Unticking, or ticking while mail is already on, only stores the flag.
  FSettings.MailData.Enabled = cbMail->isChecked();
  SaveChanges();
}

void TMainForm::MailBtnClick()
{
  // Edits the settings directly; Execute changes them only on OK, and the box follows the dialog's
  // own enable box.
  if (FMailDialog->Execute(StarterText("Send mail on errors"), false, FSettings.MailData)) {
    cbMail->setChecked(FSettings.MailData.Enabled);
    SaveChanges();
  }
}

// --- Runs ---

void TMainForm::bbStartClick()
{
  // During a run the button is its Stop: the main program's instances are
  // asked to end, and killed when they do not.
  if (FRunning) {
    // A further press while a stop is pending does nothing.
    if (!FRunner->StopRequested())
      FRunner->RequestStop(0);
    return;
  }
  // Storing and saving first lets the run, and anything started from the file meanwhile, see the
  // settings as shown.
  StoreGroup();
  SaveToIni();
  SetRunning(true);
  FRunner->ClearStop();
  // The log list and the error count start empty for each run.
  FRunner->LogList.clear();
  FRunner->ErrCount = 0;
  // The run works on a copy: nothing the window does meanwhile changes it.
  const TTaskProperties Group = FSettings.Groups[std::size_t(FTaskIndex)];
  // RunGroup returns when the group is done, so the lines below deal with how it ended.
  FRunner->RunGroup(Group, true, FUi);
  SetRunning(false);
  // The user's Stop is said; a signal's stop ends the program, as a signal
  // without a run does.
  const bool StoppedByUser = FRunner->StoppedByUser();
  const bool StoppedBySignal = FRunner->StopRequested() && !StoppedByUser;
  // The stop text is read before ClearStop resets the runner's stop state.
  const QString Stopped = FRunner->StopText();
  FRunner->ClearStop();
  if (FRunClosing.RunEnded() || StoppedBySignal) {
    close();
    return;
  }
  if (StoppedByUser)
    InfoDialog(Stopped);
}

void TMainForm::bbShowLogClick()
{
  // A missing starter log is reported next to the options box instead of opening an empty viewer.
  if (!QFileInfo(FStart.Files.LogName).isFile()) {
    ErrorDialogAt(TopLeftPos(paSettings), StarterText("Log file not found: ") + FStart.Files.LogName, dmActiveForm);
    return;
  }
  ShowTextFile(windowTitle(), FStart.Files.LogName, StarterText("Previous section"), StarterText("Next section"),
               u"KeldraStarter"_s, StarterText("Previous error"), StarterText("Next error"), u"  *** "_s,
               FormatSafe(StarterText("Log files (*.%s);;all (*)"), {u"log"_s}), CenterPos, 0, stShow,
               ShowDlgButtons({sbOpen, sbPrint, sbSearch, sbSection, sbError, sbCodepage}),
               KeldraSettings.PrinterSettings, 0);
}

QString TMainForm::StarterOptionText() const
{
  QString Text;
  // With no AIniPath the text is just "/logmode:1". Otherwise an /ini: option for that path comes
  // first, passed through QuoteIfNeeded with a space as its second argument.
  if (!FStart.Files.AIniPath.isEmpty())
    Text = QuoteIfNeeded(u"/ini:"_s + FStart.Files.AIniPath, u" ") + u' ';
  return Text + u"/logmode:1"_s;
}

void TMainForm::bbNewWinTaskClick()
{
  if (!FTaskDialog->IsAvailable()) {
    ErrorDialog(TaskSchedulerErrorText(FTaskSchedStatus));
    return;
  }
  // Saved first so that the scheduled task starts with the settings as shown.
  SaveChanges();
  QString Name, Options = StarterOptionText();
  if (!EditStarterShortcut(StarterText("Create Scheduled Task"), StarterText("Name of task:"), false,
                           JoinCommaList(GroupNames(FSettings.Groups)), Name, Options, StarterText("Next")))
    return;
  FTaskDialog->SetProgramFile(ProgramPath + ProgramName);
  bool Retry = false;
  // The task dialog is reopened with Retry set for as long as it ends with mrRetry.
  while (FTaskDialog->Execute(-1, paStarter, FStart.JobDir, Name, Options, Retry) == mrRetry)
    Retry = true;
}

void TMainForm::bbEditWinTaskClick()
{
  if (!FTaskDialog->IsAvailable()) {
    ErrorDialog(TaskSchedulerErrorText(FTaskSchedStatus));
    return;
  }
  FTaskDialog->SetProgramFile(ProgramPath + ProgramName);
  int Result;
  bool Retry = false;
  while ((Result = FTaskDialog->Execute(0, paStarter, FStart.JobDir, QString(),
                                        JoinCommaList(GroupNames(FSettings.Groups)), Retry)) == mrRetry)
    Retry = true;
  // mrNo from the edit dialog offers to create a new task instead.
  if (Result == mrNo &&
      ConfirmDialog(FormatSafe(StarterText("No scheduled tasks using %s found!\r\nCreate new task?"),
                               {u"KeldraStarter"_s})))
    bbNewWinTaskClick();
}

void TMainForm::bbDesktopClick()
{
  SaveChanges();
  QString Name, Options = StarterOptionText();
  if (!EditStarterShortcut(StarterText("Create Desktop shortcut"), StarterText("Name of shortcut:"), true,
                           JoinCommaList(GroupNames(FSettings.Groups)), Name, Options, QString()))
    return;
  // The shortcut is a .desktop file named after it in the desktop folder.
  const QString LinkFile = WithTrailingDelimiter(FDesktopFolder) + Name + u".desktop"_s;
  // Enter keeps the shortcut that is there.
  if (QFileInfo::exists(LinkFile) &&
      !ConfirmDialogAt(CenterPos,
                       FormatSafe(StarterText("Replace existing desktop shortcut \"%s\"?"), {Name}), mbNo,
                       dmActiveForm))
    return;
  // A non-zero result is a system error code, turned into text for the message.
  const int Error = CreateShellLinkWithTargetIcon(LinkFile, ProgramPath + ProgramName,
                                                  StarterShortcutArguments(Options), ProgramPath, Name, false);
  if (Error != 0)
    ErrorDialog(StarterText("Error creating desktop shortcut!") + u"\r\n"_s + SystemErrorText(Error));
  else
    RefreshDesktop();
}

void TMainForm::bbStartAppClick()
{
  // Ignored during a run or when no group exists.
  if (FRunning || FTaskIndex < 0)
    return;
  const TTaskProperties& G = FSettings.Groups[std::size_t(FTaskIndex)];
  // The fixed password in the window wins and the group's stored one is the fallback. If both are
  // empty, the dialog asks when the account needs a password.
  QString User = edAccount->text().trimmed(), Pwd = FUserPwd.isEmpty() ? G.Pwd : FUserPwd, App;
  if (!FAppDialog->Execute(User, Pwd, App))
    return;
  // Only application text is split into program and arguments. A file manager path is taken whole,
  // so a space in it stays part of the path.
  TAppCommand Command = FAppDialog->Mode() == TAppDialog::amApp ? SplitAppCommand(App) : TAppCommand{App, {}};
  // A command name ("nautilus") is the program of that name on PATH.
  Command.Program = ProgramFileOf(Command.Program);
  try {
    TProcessHandle Handle = FRunAs->Start(User, Pwd, Command.Program, Command.Arguments, QString(), spNewSession);
    // The handle is closed at once; the window does not wait for the program.
    Handle.Close();
  } catch (const EProcessError& Error) {
    ErrorDialogAt(TopLeftPos(bbEdit),
                  FormatSafe(StarterText("Error starting application: %s"), {Error.Message()}), dmActiveForm);
  }
  // The password is wiped both after a start and after a start error.
  Wipe(Pwd);
}

void TMainForm::bbHelpClick()
{
  ShowProgramHelp(u"keldra-starter.html"_s);
}

void TMainForm::bbInfoClick()
{
  InfoDialogAt(TopLeftPos(paSettings), AboutText(FStart.ProgVersDate, FStart.KeldraPath, 3), dmActiveForm);
}

#include "moc_StarterMain.cpp"
