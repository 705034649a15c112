/*
 * Main window of the mail backup program. It builds a top panel for the profile and backup folder,
 * a backup group with four option tabs, restore and tools groups, and a bottom bar, then works
 * through the runner in FRunner, with FUi as the bridge for dialogs and messages. The controls
 * mirror the runner's Task and Settings: ShowTask copies them into the controls, ReadControls
 * copies them back, and SaveSettingsNow writes the settings file. While a backup, restore or move
 * runs, the OnBusy callback calls SetBusy, which disables the action buttons, and closeEvent asks
 * before a busy window goes. FormShow starts ShowStartProfile, which checks prerequisites, asks
 * for a first backup folder and a profile, then loads the task.
 */
#include "mailbackup/ui/MailMain.h"

#include "common/BuConsts.h"
#include "common/ExtSysUtils.h"
#include "common/InitProg.h"
#include "common/IniFileUtils.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/PlaceHolders.h"
#include "common/StringUtils.h"
#include "common/TaskPaths.h"
#include "common/WinDevUtils.h"
#include "dialogs/CheckBoxes.h"
#include "dialogs/HelpUtils.h"
#include "dialogs/NewPwdDlg.h"
#include "dialogs/PhDlg.h"
#include "dialogs/SelectFromListDlg.h"
#include "dialogs/ShellDirDlg.h"
#include "dialogs/ShowFilesDlg.h"
#include "dialogs/ShowMemo.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StyleUtils.h"
#include "dialogs/WinUtils.h"
#include "mail/core/Mailer.h"
#include "mail/ui/MailDialog.h"
#include "mailbackup/core/MailTexts.h"
#include "mailbackup/ui/MailDialogUi.h"
#include "mailbackup/ui/MailGlyphs.h"
#include "mailbackup/ui/SelectProfileDlg.h"
#include "scheduling/WinTaskScheduler.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using MailBackup::TMainForm;

namespace {

using namespace Qt::StringLiterals;

// Shared by the Help button and the F1 key, which both go through bbHelpClick.
const QString HelpTopic = u"keldra-keldramail.html"_s;

// Sets no buddy; MakeEdit links a label to its field.
QLabel* MakeLabel(QWidget* Parent, const char* Name, const QString& Caption)
{
  auto* Label = new QLabel(Caption, Parent);
  Label->setObjectName(QString::fromLatin1(Name));
  return Label;
}

QCheckBox* MakeCheck(QWidget* Parent, const char* Name, const QString& Caption)
{
  auto* Box = new QCheckBox(Caption, Parent);
  Box->setObjectName(QString::fromLatin1(Name));
  return Box;
}

// With autoDefault off, a focused button does not become the default button that Enter presses. A
// tooltip is set only for a non-empty hint.
QPushButton* MakeButton(QWidget* Parent, const char* Name, const QString& Caption, const QString& Hint = {})
{
  auto* Button = new QPushButton(Caption, Parent);
  Button->setObjectName(QString::fromLatin1(Name));
  Button->setAutoDefault(false);
  if (!Hint.isEmpty())
    Button->setToolTip(Hint);
  return Button;
}

// A small button with a glyph; its hint is its name for a screen reader too.
QToolButton* MakeToolButton(QWidget* Parent, const char* Name, const QString& Hint)
{
  // The glyph is set later by SetGlyphs, except on the placeholder button, which shows text.
  auto* Button = new QToolButton(Parent);
  Button->setObjectName(QString::fromLatin1(Name));
  Button->setToolTip(Hint);
  Button->setAccessibleName(Hint);
  // The button takes focus by Tab and by click, so it can also be reached from the keyboard.
  Button->setFocusPolicy(Qt::StrongFocus);
  Button->setAutoRaise(false);
  return Button;
}

// The buddy lets the label's shortcut move focus to the field. ShowFocusedHint uses it to find the
// field's caption when the field has no tooltip.
QLineEdit* MakeEdit(QWidget* Parent, const char* Name, QLabel* Label, bool ReadOnly)
{
  auto* Edit = new QLineEdit(Parent);
  Edit->setObjectName(QString::fromLatin1(Name));
  Edit->setReadOnly(ReadOnly);
  Label->setBuddy(Edit);
  return Edit;
}

// Turns a stored comma list into items. For example, "a.msf, ,*.tmp" gives ["a.msf", "*.tmp"]. An
// empty text splits into one empty item, which is removed, so the result is an empty list.
QStringList CommaItems(const QString& Text)
{
  QStringList Items = Text.split(u',');
  for (QString& Item : Items)
    Item = Item.trimmed();
  Items.removeAll(QString());
  return Items;
}

} // namespace

// All widgets are built and connected before FUi, the mailer and the task dialog are made.
// Controls are filled from the runner only after that, and the window is sized last, once its
// contents are known.
TMainForm::TMainForm(std::unique_ptr<TMailRunner> Runner, QWidget* Parent)
    : TKeldraForm(Parent), FRunner(std::move(Runner))
{
  setObjectName(u"MainForm"_s);
  setWindowTitle(KeldraMailText("Backup and restore Thunderbird mail data"));

  auto* Form = new QVBoxLayout(this);
  pnTop = new QWidget(this);
  pnTop->setObjectName(u"pnTop"_s);
  BuildTopPanel(pnTop);
  Form->addWidget(pnTop);

  gbBackup = new QGroupBox(KeldraMailText("Backup mail data"), this);
  gbBackup->setObjectName(u"gbBackup"_s);
  BuildBackupGroup(gbBackup);
  Form->addWidget(gbBackup, 1);

  gbRestore = new QGroupBox(KeldraMailText("Restore mail data"), this);
  gbRestore->setObjectName(u"gbRestore"_s);
  bbRestore = MakeButton(gbRestore, "bbRestore", KeldraMailText("Start restore"));
  (new QHBoxLayout(gbRestore))->addWidget(bbRestore);
  gbTools = new QGroupBox(KeldraMailText("Tools"), this);
  gbTools->setObjectName(u"gbTools"_s);
  bbMove = MakeButton(gbTools, "bbMove", KeldraMailText("Move mail data"),
                      KeldraMailText("Move mail data to a different location"));
  (new QHBoxLayout(gbTools))->addWidget(bbMove);
  auto* Lower = new QHBoxLayout;
  Lower->addWidget(gbRestore, 1);
  Lower->addWidget(gbTools, 1);
  Form->addLayout(Lower);

  auto* pnBottom = new QWidget(this);
  pnBottom->setObjectName(u"pnBottom"_s);
  BuildBottomPanel(pnBottom);
  Form->addWidget(pnBottom);

  connect(bbRestore, &QPushButton::clicked, this, &TMainForm::bbRestoreClick);
  connect(bbMove, &QPushButton::clicked, this, &TMainForm::bbMoveClick);

  // The busy callback is how a run started through FUi disables and re-enables the action buttons.
  FUi = std::make_unique<TMailDialogUi>(this, pnTop);
  FUi->OnBusy = [this](bool Busy) { SetBusy(Busy); };
  // If reading the certificates fails, the error is only logged, and the mailer gets
  // default-constructed certificates.
  TMailerCertificates Certificates;
  try {
    // The password of the client certificate's key is a setting with the
    // suite's default.
    Certificates = ReadMailerCertificates(SettingsFileName, ProgramPath);
  } catch (const EKeldraError& Error) {
    qWarning("%s", Error.what());
  }
  // The mailer lives as long as the window; EditMailSettings passes it to the mail dialog.
  FMailer = std::make_unique<TmMailer>(std::move(Certificates));
  CreateTaskDialog();

  SetGlyphs();
  SetReadOnlyTabStops(this, ScreenReaderFlag);
  // The window sees F11 and F1 before its controls.
  qApp->installEventFilter(this);

  TMailRunner& R = *FRunner;
  // Raised while controls are filled from the stored state, and lowered again once they hold it.
  FSettingControls = true;
  leBackupDir->setText(R.Settings.BackupDirectory);
  cbCalendar->setChecked(R.Task.IncludeCalendar);
  cbxStatus->setCurrentIndex(R.Settings.StatusWindow);
  reWait->setValue(R.Settings.WaitTime);
  FSettingControls = false;
  // setCurrentIndex signals only when the index changes. If the stored choice equals the default
  // scCloseAuto set in BuildStatusPage, no signal fires, so the wait controls are updated here
  // directly.
  UpdateStatusControls();
  ApplyStartStyle(R.CommandLine.Dark, SettingsFileName);

  // The version line and the user, before the window takes its size from
  // what it shows.
  laVersion->setText(ProgramVersionLine(3) + u'\n' + UserNameText());
  // The whole window at its natural size, within the screen it opens on; a
  // stored place keeps it inside the work area.
  SizeFirstWindow(this);
  // The place and size it had when it closed, within the work area of the
  // screen: its title bar and edges stay within reach.
  const std::optional<QPoint> Place = R.Settings.Top && R.Settings.Left
                                          ? std::optional<QPoint>(QPoint(*R.Settings.Left, *R.Settings.Top))
                                          : std::nullopt;
  // A stored place needs both Top and Left, and a stored size needs both Width and Height.
  // Otherwise nullopt leaves that part to SizeFirstWindow's result.
  const std::optional<QSize> Size = R.Settings.Width && R.Settings.Height
                                        ? std::optional<QSize>(QSize(*R.Settings.Width, *R.Settings.Height))
                                        : std::nullopt;
  RestoreWindowGeometry(this, Place, Size);
}

TMainForm::~TMainForm()
{
  // Undoes the constructor's installEventFilter, so the application no longer routes events to a
  // window being destroyed.
  qApp->removeEventFilter(this);
  // The field loses the focus while the window goes: nothing is saved then.
  leBackupDir->disconnect(this);
}

// --- Building ---

void TMainForm::BuildTopPanel(QWidget* Panel)
{
  // Profile and mail directory are read-only and follow the runner through ShowProfile. Only the
  // backup directory can be typed into.
  laProfile = MakeLabel(Panel, "laProfile", KeldraMailText("Mail profile"));
  leProfile = MakeEdit(Panel, "leProfile", laProfile, true);
  bbShowFiles = MakeToolButton(Panel, "bbShowFiles", KeldraMailText("Show files"));
  bbProfile = MakeToolButton(Panel, "bbProfile", KeldraMailText("Select Thunderbird profile"));
  laMailDir = MakeLabel(Panel, "laMailDir", KeldraMailText("Mail directory"));
  leMailDir = MakeEdit(Panel, "leMailDir", laMailDir, true);
  laBackupDir = MakeLabel(Panel, "laBackupDir", KeldraMailText("Backup directory"));
  leBackupDir = MakeEdit(Panel, "leBackupDir", laBackupDir, false);
  btnVolume = MakeToolButton(Panel, "btnVolume", KeldraMailText("Use volume name instead of drive letter"));
  btnPlaceholder = MakeToolButton(Panel, "btnPlaceholder", KeldraMailText("Insert placeholder"));
  // This button is not in SetGlyphs' table, so its "%" text is its only face.
  btnPlaceholder->setText(u"%"_s);
  btDest = MakeToolButton(Panel, "btDest", KeldraMailText("Select backup directory"));

  auto* Grid = new QGridLayout(Panel);
  Grid->setContentsMargins(0, 0, 0, 0);
  Grid->addWidget(laProfile, 0, 0);
  Grid->addWidget(leProfile, 0, 1);
  auto* ProfileButtons = new QHBoxLayout;
  ProfileButtons->addWidget(bbShowFiles);
  ProfileButtons->addWidget(bbProfile);
  ProfileButtons->addStretch();
  Grid->addLayout(ProfileButtons, 0, 2);
  Grid->addWidget(laMailDir, 1, 0);
  Grid->addWidget(leMailDir, 1, 1, 1, 2);
  Grid->addWidget(laBackupDir, 2, 0);
  Grid->addWidget(leBackupDir, 2, 1);
  auto* DirButtons = new QHBoxLayout;
  DirButtons->addWidget(btnVolume);
  DirButtons->addWidget(btnPlaceholder);
  DirButtons->addWidget(btDest);
  Grid->addLayout(DirButtons, 2, 2);
  Grid->setColumnStretch(1, 1);

  connect(bbShowFiles, &QToolButton::clicked, this, &TMainForm::bbShowFilesClick);
  connect(bbProfile, &QToolButton::clicked, this, &TMainForm::bbProfileClick);
  // textEdited fires only for typing, not for setText. Code that sets the text must call
  // leBackupDirChange itself, as btnPlaceholderClick does.
  connect(leBackupDir, &QLineEdit::textEdited, this, &TMainForm::leBackupDirChange);
  // A typed folder is kept once the field is left, for the unattended runs.
  connect(leBackupDir, &QLineEdit::editingFinished, this, [this] {
    // setText clears the modified flag, so folders set by the buttons are not saved a second time
    // here.
    if (leBackupDir->isModified()) {
      // Cleared first, so a second editingFinished for the same edit, such as Return followed by
      // leaving the field, saves nothing.
      leBackupDir->setModified(false);
      SaveSettingsNow();
    }
  });
  connect(btDest, &QToolButton::clicked, this, &TMainForm::btDestClick);
  connect(btnVolume, &QToolButton::clicked, this, &TMainForm::btnVolumeClick);
  connect(btnPlaceholder, &QToolButton::clicked, this, &TMainForm::btnPlaceholderClick);
}

void TMainForm::BuildBackupGroup(QGroupBox* Group)
{
  cbCalendar = MakeCheck(Group, "cbCalendar", KeldraMailText("Include calendar data"));
  // cbMailClick checks that the current page is the Options page by its object name "tsOptions".
  pcOptions = new QTabWidget(Group);
  pcOptions->setObjectName(u"pcOptions"_s);
  // The pages stand on the window's own background, against which the
  // style makes its outlines readable.
  pcOptions->setDocumentMode(true);
  // ShowStartProfile selects page 0, this Settings page, after loading a profile.
  pcOptions->addTab(BuildSettingsPage(), KeldraMailText("Settings"));
  pcOptions->addTab(BuildOptionsPage(), KeldraMailText("Options"));
  pcOptions->addTab(BuildStatusPage(), KeldraMailText("Status window"));
  pcOptions->addTab(BuildSelectionsPage(), KeldraMailText("Selections"));

  bbShowLog = MakeButton(Group, "bbShowLog", KeldraMailText("Show backup log file"));
  bbWinTask = MakeButton(Group, "bbWinTask", KeldraMailText("Create Scheduled Task"));
  bbBackupShortcut =
      MakeButton(Group, "bbBackupShortcut", KeldraMailText("Create Desktop shortcut to start backup"));
  bbBackup = MakeButton(Group, "bbBackup", KeldraMailText("Start backup"));
  QFont Bold = bbBackup->font();
  Bold.setBold(true);
  bbBackup->setFont(Bold);
  // One and a half times the natural height, in integer steps. For example, a hint height of 25
  // gives 25 * 3 / 2 = 37.
  bbBackup->setMinimumHeight(bbBackup->sizeHint().height() * 3 / 2);

  auto* Buttons = new QVBoxLayout;
  Buttons->addWidget(bbShowLog);
  Buttons->addWidget(bbWinTask);
  Buttons->addWidget(bbBackupShortcut);
  Buttons->addStretch();
  Buttons->addWidget(bbBackup);
  auto* Grid = new QGridLayout(Group);
  Grid->addWidget(cbCalendar, 0, 0);
  Grid->addWidget(pcOptions, 1, 0);
  Grid->addLayout(Buttons, 1, 1);
  Grid->setColumnStretch(0, 1);

  // Saved at once; ReadControls copies the box into both Task.IncludeCalendar and
  // Settings.BackupCalendar.
  connect(cbCalendar, &QCheckBox::clicked, this, &TMainForm::SaveSettingsNow);
  connect(bbShowLog, &QPushButton::clicked, this, &TMainForm::bbShowLogClick);
  connect(bbWinTask, &QPushButton::clicked, this, &TMainForm::bbWinTaskClick);
  connect(bbBackupShortcut, &QPushButton::clicked, this, &TMainForm::bbBackupShortcutClick);
  connect(bbBackup, &QPushButton::clicked, this, &TMainForm::bbBackupClick);
}

QWidget* TMainForm::BuildSettingsPage()
{
  auto* Page = new QWidget;
  Page->setObjectName(u"tsSettings"_s);
  // A checkable group, whose clicked(bool) carries the new checked state to gbEncryptClick.
  gbEncrypt = new TCheckGroupBox(KeldraMailText("Encrypt files"), Page);
  gbEncrypt->setObjectName(u"gbEncrypt"_s);
  cbFixPwd = MakeCheck(gbEncrypt, "cbFixPwd", KeldraMailText("Use fixed password"));
  btnCryptPassword =
      MakeButton(gbEncrypt, "btnCryptPassword", KeldraMailText("Enter fixed password for this task"));
  auto* EncryptLayout = new QVBoxLayout(gbEncrypt);
  EncryptLayout->addWidget(cbFixPwd);
  EncryptLayout->addWidget(btnCryptPassword);
  // Both start disabled; ShowTask enables them from the loaded task.
  cbFixPwd->setEnabled(false);
  btnCryptPassword->setEnabled(false);

  rgLogFile = new QGroupBox(KeldraMailText("Log file"), Page);
  rgLogFile->setObjectName(u"rgLogFile"_s);
  rbShortLog = new QRadioButton(KeldraMailText("Short"), rgLogFile);
  rbShortLog->setObjectName(u"rbShortLog"_s);
  rbLongLog = new QRadioButton(KeldraMailText("Long"), rgLogFile);
  rbLongLog->setObjectName(u"rbLongLog"_s);
  // Short is only the start value; ShowTask sets the task's choice.
  rbShortLog->setChecked(true);
  auto* LogLayout = new QVBoxLayout(rgLogFile);
  LogLayout->addWidget(rbShortLog);
  LogLayout->addWidget(rbLongLog);

  // The groups as high as their content, side by side; the room below
  // stays free.
  auto* Groups = new QHBoxLayout;
  Groups->addWidget(gbEncrypt, 1);
  Groups->addWidget(rgLogFile);
  auto* Layout = new QVBoxLayout(Page);
  Layout->addLayout(Groups);
  Layout->addStretch();

  connect(gbEncrypt, &QGroupBox::clicked, this, &TMainForm::gbEncryptClick);
  connect(cbFixPwd, &QCheckBox::clicked, this, &TMainForm::cbFixPwdClick);
  connect(btnCryptPassword, &QPushButton::clicked, this, &TMainForm::btnCryptPasswordClick);
  return Page;
}

QWidget* TMainForm::BuildOptionsPage()
{
  auto* Page = new QWidget;
  Page->setObjectName(u"tsOptions"_s);
  cbSync = MakeCheck(Page, "cbSync", KeldraMailText("Synchronize backup directory"));
  cbRecycler = MakeCheck(Page, "cbRecycler", KeldraMailText("Use Recycle Bin"));
  // Enabled only while synchronizing is on, by cbSyncClick and ShowTask.
  cbRecycler->setEnabled(false);
  cbNoCompression = MakeCheck(Page, "cbNoCompression", KeldraMailText("No compression"));
  cbMail = MakeCheck(Page, "cbMail", KeldraMailText("Send mail after backup"));
  MailBtn = MakeButton(Page, "MailBtn", KeldraMailText("Edit"),
                       KeldraMailText("Settings for automatic E-Mail delivery after backup"));
  auto* Grid = new QGridLayout(Page);
  Grid->addWidget(cbSync, 0, 0);
  Grid->addWidget(cbRecycler, 1, 0);
  Grid->addWidget(cbNoCompression, 2, 0);
  auto* MailRow = new QHBoxLayout;
  MailRow->addWidget(cbMail);
  MailRow->addWidget(MailBtn);
  MailRow->addStretch();
  Grid->addLayout(MailRow, 3, 0);
  Grid->setRowStretch(4, 1);
  Grid->setColumnStretch(0, 1);

  connect(cbSync, &QCheckBox::clicked, this, &TMainForm::cbSyncClick);
  // Only marks the task changed; the box's value is taken by ReadControls.
  connect(cbRecycler, &QCheckBox::clicked, this, [this] { FRunner->Task.Changed = true; });
  connect(cbMail, &QCheckBox::clicked, this, &TMainForm::cbMailClick);
  connect(MailBtn, &QPushButton::clicked, this, &TMainForm::MailBtnClick);
  return Page;
}

QWidget* TMainForm::BuildStatusPage()
{
  auto* Page = new QWidget;
  Page->setObjectName(u"tsStatus"_s);
  cbxStatus = new QComboBox(Page);
  cbxStatus->setObjectName(u"cbxStatus"_s);
  // Start values only; the constructor then sets the stored choice and wait time.
  cbxStatus->addItems(StatusChoiceTexts());
  cbxStatus->setCurrentIndex(scCloseAuto);
  laWait = MakeLabel(Page, "laWait", KeldraMailText("Status display time:"));
  reWait = new QSpinBox(Page);
  reWait->setObjectName(u"reWait"_s);
  // QSpinBox clamps a stored wait time outside 1 to 99 into this range.
  reWait->setRange(1, 99);
  reWait->setValue(5);
  laWait->setBuddy(reWait);
  laSeconds = MakeLabel(Page, "laSeconds", KeldraMailText("s"));
  cbStatusOnTop = MakeCheck(Page, "cbStatusOnTop", KeldraMailText("Show always on top"));
  auto* Layout = new QVBoxLayout(Page);
  auto* ChoiceRow = new QHBoxLayout;
  ChoiceRow->addWidget(cbxStatus);
  ChoiceRow->addStretch();
  Layout->addLayout(ChoiceRow);
  auto* WaitRow = new QHBoxLayout;
  WaitRow->addWidget(laWait);
  WaitRow->addWidget(reWait);
  WaitRow->addWidget(laSeconds);
  WaitRow->addStretch();
  Layout->addLayout(WaitRow);
  Layout->addWidget(cbStatusOnTop);
  Layout->addStretch();
  // Shows the wait row only for choices that use a display time.
  connect(cbxStatus, &QComboBox::currentIndexChanged, this, [this] { UpdateStatusControls(); });
  return Page;
}

QWidget* TMainForm::BuildSelectionsPage()
{
  auto* Page = new QWidget;
  Page->setObjectName(u"tsSelections"_s);
  laFiles = MakeLabel(Page, "laFiles", KeldraMailText("Excluded files"));
  lbFiles = new QListWidget(Page);
  lbFiles->setObjectName(u"lbFiles"_s);
  laFiles->setBuddy(lbFiles);
  bbEditFiles = MakeToolButton(Page, "bbEditFiles", KeldraMailText("Edit list of files to be excluded"));
  laTypes = MakeLabel(Page, "laTypes", KeldraMailText("Excluded file types"));
  lbTypes = new QListWidget(Page);
  lbTypes->setObjectName(u"lbTypes"_s);
  laTypes->setBuddy(lbTypes);
  bbEditTypes = MakeToolButton(Page, "bbEditTypes", KeldraMailText("Edit list of file types to be excluded"));
  // At least three text lines high, so each list stays usable when the window is small.
  for (QListWidget* List : {lbFiles, lbTypes})
    List->setMinimumHeight(List->fontMetrics().height() * 3);
  auto* Grid = new QGridLayout(Page);
  // Files take columns 0 and 1 and types take columns 2 and 3, with only the list columns
  // stretching.
  Grid->addWidget(laFiles, 0, 0, 1, 2);
  Grid->addWidget(lbFiles, 1, 0);
  Grid->addWidget(bbEditFiles, 1, 1, Qt::AlignTop);
  Grid->addWidget(laTypes, 0, 2, 1, 2);
  Grid->addWidget(lbTypes, 1, 2);
  Grid->addWidget(bbEditTypes, 1, 3, Qt::AlignTop);
  Grid->setColumnStretch(0, 1);
  Grid->setColumnStretch(2, 1);
  connect(bbEditFiles, &QToolButton::clicked, this, &TMainForm::bbEditFilesClick);
  connect(bbEditTypes, &QToolButton::clicked, this, &TMainForm::bbEditTypesClick);
  return Page;
}

void TMainForm::BuildBottomPanel(QWidget* Panel)
{
  // Left empty here; the constructor sets the version line and user name before sizing the window.
  laVersion = MakeLabel(Panel, "laVersion", QString());
  laVersion->setTextInteractionFlags(Qt::TextSelectableByMouse);
  bbHelp = MakeToolButton(Panel, "bbHelp", KeldraMailText("Program help"));
  bbInfo = MakeToolButton(Panel, "bbInfo", KeldraMailText("Info about the program"));
  bbQuit = MakeToolButton(Panel, "bbQuit", KeldraMailText("Quit program and save settings"));
  auto* Row = new QHBoxLayout(Panel);
  Row->setContentsMargins(0, 0, 0, 0);
  Row->addWidget(laVersion, 1);
  Row->addWidget(bbHelp);
  Row->addWidget(bbInfo);
  Row->addWidget(bbQuit);
  connect(bbHelp, &QToolButton::clicked, this, &TMainForm::bbHelpClick);
  connect(bbInfo, &QToolButton::clicked, this, &TMainForm::bbInfoClick);
  connect(bbQuit, &QToolButton::clicked, this, &TMainForm::bbQuitClick);
}

// Repaints the 13 glyph buttons; both edit-list buttons share one glyph. changeEvent calls this
// again after a palette or style change, so glyphs follow the button text colour.
void TMainForm::SetGlyphs()
{
  const std::pair<QAbstractButton*, TMailGlyph> Glyphs[] = {
      {bbShowFiles, mgFiles},    {bbProfile, mgProfile},    {btnVolume, mgVolume}, {btDest, mgFolder},
      {bbEditFiles, mgEditList}, {bbEditTypes, mgEditList}, {bbShowLog, mgLog},    {bbBackup, mgBackup},
      {bbRestore, mgRestore},    {bbMove, mgMove},          {bbHelp, mgHelp},      {bbInfo, mgInfo},
      {bbQuit, mgQuit}};
  for (const auto& [Button, Glyph] : Glyphs)
    Button->setIcon(MailGlyph(Glyph, Button));
}

// --- The life of the window ---

void TMainForm::FormShow()
{
  // Shows the start profile, then closes the window if ShowStartProfile decided to stop. The close
  // is queued, so the window first finishes being shown.
  const auto Begin = [this] {
    ShowStartProfile();
    if (FCloseAfterShow)
      QTimer::singleShot(0, this, [this] { close(); });
  };
  // A move a kill interrupted is mended first, which may take a while: the
  // window is on the screen before, and the status of that over it.
  if (FRunner->MoveRecordLeft())
    QTimer::singleShot(0, this, Begin);
  else
    Begin();
}

// An error or cancel sets FCloseAfterShow instead of returning at once. Later steps still fill the
// window, and FormShow closes it afterwards.
void TMainForm::ShowStartProfile()
{
  TMailRunner& R = *FRunner;
  InitTaskDialog();
  SetFolderDialogIni(R.IniName, u"Directories"_s);

  // Any non-zero result from the prerequisite check stops the start.
  if (R.CheckPrerequisites(*FUi) != 0) {
    FCloseAfterShow = true;
    return;
  }
  // An empty stored backup folder marks the first start.
  if (R.Settings.BackupDirectory.isEmpty()) {
    // The first start: the dialog opens on a folder made for the backups,
    // which OK takes as it is, and says what it asks for.
    const QString Proposed = R.UserPath + KeldraMailText("Mail backups");
    // Made is true only when the folder did not exist and this call created it. The rmdir calls
    // below therefore only touch a folder made here, and rmdir removes only an empty one.
    const bool Made = !QFileInfo::exists(Proposed) && QDir().mkpath(Proposed);
    QString Folder = Proposed;
    if (!FUi->ChooseFolder(KeldraMailText("Select the folder for mail backups"), R.UserPath, Folder)) {
      if (Made)
        QDir().rmdir(Proposed);
      FCloseAfterShow = true;
    } else {
      // Drops one trailing slash but keeps a lone "/". For example, "/home/u/Mail backups/"
      // becomes "/home/u/Mail backups".
      Folder = Folder.size() > 1 && Folder.endsWith(u'/') ? Folder.chopped(1) : Folder;
      // If the user picked some other folder, the freshly made proposal is removed again.
      if (Made && !SameFolder(Folder, Proposed))
        QDir().rmdir(Proposed);
      leBackupDir->setText(Folder);
      R.SetBackupDirectory(Folder, *FUi);
      SaveSettingsNow();
    }
  }
  // A stored name of two profiles leads to neither: the user chooses.
  if (!FCloseAfterShow && R.Profiles().FoldersNamed(R.MailProfile).size() != 1) {
    // The chooser opens on the stored name; a cancel stops the start.
    QString Profile = R.MailProfile;
    if (SelectProfile(MessagePoint(), R.Profiles(), Profile))
      R.MailProfile = Profile;
    else
      FCloseAfterShow = true;
  }
  // The remaining steps run in any case: the window then shows what it has.
  if (!R.SetProfile(R.MailProfile) && !FCloseAfterShow) {
    // The error is shown only when the start was not already stopping, so one failure brings one
    // message.
    ShowError(R.ProfileError(R.MailProfile));
    FCloseAfterShow = true;
  }
  // The remaining steps run even when the window is about to close.
  ShowProfile();
  lbFiles->clear();
  lbFiles->addItems(CommaItems(R.Task.ExcludedFiles));
  lbTypes->clear();
  lbTypes->addItems(CommaItems(R.Task.ExcludedTypes));
  pcOptions->setCurrentIndex(0);
  // The task file is read after the exclusion lists are shown and before ShowTask fills the
  // options from the task.
  R.ReadTaskFile();
  ShowTask();
}

void TMainForm::ShowProfile()
{
  leProfile->setText(FRunner->ProfileFieldText());
  leMailDir->setText(FRunner->MailFolderFieldText());
  leProfile->setCursorPosition(0);
  leMailDir->setCursorPosition(0);
}

// Dependent controls follow their parent option. The fixed-password box is checked only while
// encryption is on, and the password button follows that box. The recycler is enabled and checked
// only in sync mode 1. A log index of 1 picks Long; any other value picks Short.
void TMainForm::ShowTask()
{
  const TBackupTaskState& T = FRunner->Task;
  FSettingControls = true;
  cbNoCompression->setChecked(T.NoCompression);
  cbMail->setChecked(T.MailMode != mmNone);
  gbEncrypt->setChecked(T.EncryptFiles);
  cbFixPwd->setChecked(T.EncryptFiles && T.FixPassword);
  cbFixPwd->setEnabled(T.EncryptFiles);
  btnCryptPassword->setEnabled(cbFixPwd->isChecked());
  (T.LogFileIndex == 1 ? rbLongLog : rbShortLog)->setChecked(true);
  cbSync->setChecked(T.SyncMode == 1);
  cbRecycler->setEnabled(T.SyncMode == 1);
  cbRecycler->setChecked(T.SyncMode == 1 && T.UseRecycler);
  cbCalendar->setChecked(T.IncludeCalendar);
  FSettingControls = false;
}

// The inverse of ShowTask, plus the window-wide settings. FixPassword and UseRecycler are false
// whenever their parent option is off, whatever their boxes show. The exclusion lists are copied
// from the Task strings, which the edit handlers keep current, not from the list widgets.
void TMainForm::ReadControls()
{
  TMailRunner& R = *FRunner;
  TBackupTaskState& T = R.Task;
  T.NoCompression = cbNoCompression->isChecked();
  T.EncryptFiles = gbEncrypt->isChecked();
  T.FixPassword = T.EncryptFiles && cbFixPwd->isChecked();
  T.LogFileIndex = rbLongLog->isChecked() ? 1 : 0;
  T.SyncMode = cbSync->isChecked() ? 1 : 0;
  T.UseRecycler = T.SyncMode == 1 && cbRecycler->isChecked();
  T.IncludeCalendar = cbCalendar->isChecked();
  R.Settings.BackupCalendar = T.IncludeCalendar;
  R.Settings.StatusWindow = cbxStatus->currentIndex();
  R.Settings.WaitTime = reWait->value();
  R.Settings.ExcludedFiles = T.ExcludedFiles;
  R.Settings.ExcludedTypes = T.ExcludedTypes;
  R.Settings.MailProfile = R.MailProfile;
  R.StatusOnTop = cbStatusOnTop->isChecked();
}

// While busy, the event is handed to FRunClosing with a question that matches what runs. The
// question for a main-program run or a move carries a Stop action; otherwise there is only the
// offer to close later. The base handler is not reached in that case.
void TMainForm::closeEvent(QCloseEvent* Event)
{
  // The main program's run and a move's copy are stopped when the user says
  // so (No keeps them); what cannot be stopped is waited for: asked, the
  // window closes once it has ended.
  if (FBusy) {
    TRunClosing::TQuestion Question;
    Question.At = MessagePoint();
    if (FRunner->MainProgramRuns()) {
      Question.Text =
          KeldraMailText("Mail data is being backed up or restored. Stop it and close the window?");
      Question.Stop = [this] { FRunner->StopMainProgram(); };
      // Stopped so, the run says nothing more: the window goes.
      Question.Bridge = FUi.get();
    } else if (FRunner->MoveRuns()) {
      Question.Text =
          KeldraMailText("Mail data is being moved. Stop the move, which keeps the mail data where "
                         "it was, and close the window?");
      Question.Stop = [this] { FRunner->StopMove(); };
      Question.Bridge = FUi.get();
    } else {
      Question.Text = KeldraMailText(
          "Mail data is being backed up, restored or moved. Close the window when this has ended?");
    }
    FRunClosing.CloseDuringRun(Event, Question);
    return;
  }
  TKeldraForm::closeEvent(Event);
}

// Stores the frame position and the size, which the constructor restores on the next start.
void TMainForm::FormClose()
{
  FreeTextViewer();
  TMailSettings& S = FRunner->Settings;
  S.Top = y();
  S.Left = x();
  S.Width = width();
  S.Height = height();
  SaveSettingsNow();
}

// Reads the controls first, so the file gets what the window currently shows.
void TMainForm::SaveSettingsNow()
{
  ReadControls();
  if (const QString Error = SaveMailSettings(FRunner->IniName, FRunner->Settings); !Error.isEmpty())
    ErrorDialog(u'|' + Error);
}

// The base handler runs first. Glyphs are redrawn through a queued call, so they are built once
// the new palette or style is in place.
void TMainForm::changeEvent(QEvent* Event)
{
  QWidget::changeEvent(Event);
  if (Event->type() == QEvent::PaletteChange || Event->type() == QEvent::StyleChange)
    QMetaObject::invokeMethod(
        this, [this] { SetGlyphs(); }, Qt::QueuedConnection);
}

// Installed on the application, so it sees key presses meant for any child. It acts only while
// this window is active and no modal dialog is open; the handled key returns true and goes no
// further.
bool TMainForm::eventFilter(QObject* Watched, QEvent* Event)
{
  if (Event->type() == QEvent::KeyPress && isActiveWindow() && QApplication::activeModalWidget() == nullptr) {
    const auto* Key = static_cast<QKeyEvent*>(Event);
    if (Key->key() == Qt::Key_F11) {
      ShowFocusedHint();
      return true;
    }
    if (Key->key() == Qt::Key_F1) {
      bbHelpClick();
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

// Nine controls are disabled while a run goes on. FBusy is also what bbQuitClick and closeEvent
// check.
void TMainForm::SetBusy(bool Busy)
{
  FBusy = Busy;
  // The mail after a run belongs to the run's task: it waits too.
  for (QWidget* Action :
       {static_cast<QWidget*>(bbBackup), static_cast<QWidget*>(bbRestore), static_cast<QWidget*>(bbMove),
        static_cast<QWidget*>(bbWinTask), static_cast<QWidget*>(bbBackupShortcut),
        static_cast<QWidget*>(bbProfile), static_cast<QWidget*>(bbQuit), static_cast<QWidget*>(cbMail),
        static_cast<QWidget*>(MailBtn)})
    Action->setEnabled(!Busy);
}

void TMainForm::UpdateStatusControls()
{
  const bool Wait = StatusChoiceUsesWait(cbxStatus->currentIndex());
  laWait->setVisible(Wait);
  reWait->setVisible(Wait);
  laSeconds->setVisible(Wait);
}

// Thin forwarders to the dialog bridge, so callers need not reach FUi directly.
TMailUi& TMainForm::Ui()
{
  return *FUi;
}

QPoint TMainForm::MessagePoint() const
{
  return FUi->MessagePoint();
}

void TMainForm::ShowError(const QString& Text)
{
  FUi->ShowError(Text);
}

// --- Top panel ---

void TMainForm::bbProfileClick()
{
  // A scan error is shown, then Found stays false. The no-profiles message follows, and the window
  // closes.
  TMailRunner& R = *FRunner;
  bool Found = false;
  try {
    Found = R.Thunderbird->ScanProfiles();
  } catch (const EKeldraError& Error) {
    ShowError(Error.Message());
  }
  if (!Found) {
    ShowError(R.NoProfilesText());
    close();
    return;
  }
  QString Profile = R.MailProfile;
  // A cancel in the chooser or a failed ChooseProfile leaves the shown profile and task as they
  // were.
  if (!SelectProfile(MessagePoint(), R.Profiles(), Profile) || !R.ChooseProfile(*FUi, Profile))
    return;
  ShowProfile();
  // The new profile's task file is read before ShowTask, so the options belong to the chosen
  // profile.
  R.ReadTaskFile();
  ShowTask();
}

void TMainForm::bbShowFilesClick()
{
  // The dialog's caption joins the label and profile name, for example "Mail profile: default".
  ShowFilesOfFolder(laProfile->text() + u": "_s + leProfile->text(), FRunner->MailDir);
}

void TMainForm::leBackupDirChange(const QString& Text)
{
  // While the user types, a volume name is only looked up, not asked for:
  // a run asks for its medium.
  FRunner->Settings.BackupDirectory = Text;
  // The empty second argument means no medium is asked for while typing.
  FRunner->RealDir = ExpandVolumeLabelPath(Text, {});
}

void TMainForm::btDestClick()
{
  // Starts the folder dialog from the resolved directory, cut back to its resolvable part.
  QString Folder = DropUnresolvedPathParts(FRunner->RealDir);
  if (!FUi->ChooseFolder(KeldraMailText("Select destination directory"), FRunner->UserPath, Folder))
    return;
  // Same trailing-slash rule as on the first start.
  Folder = Folder.size() > 1 && Folder.endsWith(u'/') ? Folder.chopped(1) : Folder;
  leBackupDir->setText(Folder);
  FRunner->SetBackupDirectory(Folder, *FUi);
  SaveSettingsNow();
}

void TMainForm::btnVolumeClick()
{
  QString ErrorText;
  const QString Toggled = ToggleVolumeLabelPath(
      leBackupDir->text(), [this](const QString& Question) { return FUi->AskForMedium(Question); },
      ErrorText);
  // An empty result means a failure or a cancel. A message appears only if the call gave an error
  // text.
  if (Toggled.isEmpty()) {
    if (!ErrorText.isEmpty())
      ShowError(ErrorText);
    return;
  }
  leBackupDir->setText(Toggled);
  FRunner->SetBackupDirectory(Toggled, *FUi);
  SaveSettingsNow();
}

void TMainForm::btnPlaceholderClick()
{
  // Offers placeholders of type ptTime, shown at the button's lower right corner.
  const QString Placeholder = SelectPlaceholder(BottomRightPos(btnPlaceholder), ptTime, QString());
  if (!Placeholder.isEmpty()) {
    QString Label;
    // "%volume%" is refused, case-insensitively, when no volume label is found for the mail
    // folder.
    if (Placeholder.compare(u"%volume%"_s, Qt::CaseInsensitive) == 0 &&
        !VolumeLabelOf(FRunner->MailDir, Label)) {
      ShowError(KeldraMailText("Placeholder for volume name is only available for source directories on same "
                               "drive!"));
      return;
    }
    // The placeholder is appended to the end of the text, not at the cursor.
    leBackupDir->setText(leBackupDir->text() + Placeholder);
    // setText does not emit textEdited, so the settings and RealDir are updated by hand before
    // saving.
    leBackupDirChange(leBackupDir->text());
    FRunner->Task.Changed = true;
    SaveSettingsNow();
  }
  // Focus returns to the field whether or not a placeholder was chosen.
  leBackupDir->setFocus();
}

// --- Backup group ---

void TMainForm::bbBackupClick()
{
  // The run uses what the controls show now. CloseAfterRun then honours a close asked for during
  // the run.
  ReadControls();
  FRunner->RunBackup(*FUi, false);
  CloseAfterRun();
}

void TMainForm::bbShowLogClick()
{
  // An empty log name makes the message show the task name instead.
  const QString Log = TaskLogFileName(FRunner->BuTaskName);
  if (Log.isEmpty() || !QFileInfo(Log).isFile()) {
    ShowError(KeldraMailText("Log file not found: ") + (Log.isEmpty() ? FRunner->BuTaskName : Log));
    return;
  }
  ShowTextFile(FormCaptionText(KeldraMailText("Show log file"), QString()), Log,
               KeldraMailText("Previous section"), KeldraMailText("Next section"), u"Keldra -"_s,
               KeldraMailText("Previous error"), KeldraMailText("Next error"), u"  *** "_s,
               FormatSafe(KeldraMailText("Log files|*.%s|all|*.*"), {u"log"_s}), MessagePoint(), 0, stModal,
               ShowDlgButtons({sbOpen, sbPrint, sbSearch, sbSection, sbError, sbFont, sbCodepage}),
               KeldraSettings.PrinterSettings, 0);
}

// --- Encryption ---

void TMainForm::gbEncryptClick(bool Checked)
{
  // Turning encryption on moves CryptMode from 0 to 1. The password button is disabled either way,
  // so checking the fixed-password box afterwards asks for a new password.
  TBackupTaskState& T = FRunner->Task;
  cbFixPwd->setEnabled(Checked);
  if (Checked && T.CryptMode == 0)
    T.CryptMode = 1;
  btnCryptPassword->setEnabled(false);
  T.Changed = true;
}

void TMainForm::cbFixPwdClick(bool Checked)
{
  TBackupTaskState& T = FRunner->Task;
  QByteArray Password;
  // A password is asked for only when the button is disabled, that is when a fixed password was
  // not in use. A cancel unchecks the box again.
  if (Checked && !btnCryptPassword->isEnabled()) {
    if (!NewPassword(MessagePoint(), KeldraMailText("File encryption"), Password, true, false, 8)) {
      cbFixPwd->setChecked(false);
      Password.clear();
    }
  }
  // Unchecking stores an empty password.
  T.CryptPwd = Password;
  btnCryptPassword->setEnabled(cbFixPwd->isChecked());
  T.Changed = true;
}

void TMainForm::btnCryptPasswordClick()
{
  QByteArray Password;
  // The stored password changes only when the dialog is confirmed.
  if (NewPassword(MessagePoint(), KeldraMailText("File encryption"), Password, true, false, 8)) {
    FRunner->Task.CryptPwd = Password;
    FRunner->Task.Changed = true;
  }
}

// --- Options ---

void TMainForm::cbSyncClick(bool Checked)
{
  // Turning synchronizing off also unchecks the recycler, so ReadControls finds it off.
  FRunner->Task.SyncMode = Checked ? 1 : 0;
  cbRecycler->setEnabled(Checked);
  if (!Checked)
    cbRecycler->setChecked(false);
  FRunner->Task.Changed = true;
}

// The dialog edits a copy of the mode, which is taken over only on OK. The return value tells the
// callers whether to keep the mail set up.
bool TMainForm::EditMailSettings()
{
  TBackupTaskState& T = FRunner->Task;
  TMailMode Mode = T.MailMode;
  const bool Ok = ShowMailDialog(FMailer.get(), gbBackup->title(), T.MailData, Mode);
  if (Ok)
    T.MailMode = Mode;
  return Ok;
}

void TMainForm::cbMailClick(bool Checked)
{
  // Acts only while the Options page is current, where the box and its Edit button sit.
  if (pcOptions->currentWidget()->objectName() != u"tsOptions"_s)
    return;
  TBackupTaskState& T = FRunner->Task;
  // Checking with no mail mode starts at mmAlways and opens the dialog at once.
  if (Checked && T.MailMode == mmNone) {
    T.MailMode = mmAlways;
    // A mail that was not set up is not sent: Cancel leaves no mail mode.
    if (!EditMailSettings())
      T.MailMode = mmNone;
    cbMail->setChecked(T.MailMode != mmNone);
  } else {
    // Unchecking drops the mail mode.
    T.MailMode = mmNone;
  }
  T.Changed = true;
}

void TMainForm::MailBtnClick()
{
  // With the box unchecked, Edit acts as checking it, which also opens the dialog.
  if (!cbMail->isChecked()) {
    cbMail->setChecked(true);
    cbMailClick(true);
    return;
  }
  if (EditMailSettings()) {
    cbMail->setChecked(FRunner->Task.MailMode != mmNone);
    FRunner->Task.Changed = true;
  }
}

// --- Selections ---

bool TMainForm::EditExclusionList(const QString& Caption, QString& List)
{
  // The stored comma text is edited as separate items.
  QStringList Items = CommaItems(List);
  QString Current;
  TSelectOptions Options;
  Options.Include(soEdit);
  Options.Include(soOrder);
  Options.Include(soDelAll);
  Options.Include(soNoConfirm);
  if (!EditStringList(TopRightPos(this), Caption, KeldraMailText("Filter expressions:"), QString(), Options,
                      1, tcNone, QString(), Items, Current))
    return false;
  // Joined without spaces; for example, ["*.tmp", "a.msf"] becomes "*.tmp,a.msf". On cancel the
  // list is left as it was.
  List = Items.join(u',');
  return true;
}

void TMainForm::bbEditFilesClick()
{
  // The list widget is refilled from the new string, then the settings are saved.
  if (EditExclusionList(laFiles->text(), FRunner->Task.ExcludedFiles)) {
    lbFiles->clear();
    lbFiles->addItems(CommaItems(FRunner->Task.ExcludedFiles));
    SaveSettingsNow();
  }
}

void TMainForm::bbEditTypesClick()
{
  // Same as for files, for the excluded types.
  if (EditExclusionList(laTypes->text(), FRunner->Task.ExcludedTypes)) {
    lbTypes->clear();
    lbTypes->addItems(CommaItems(FRunner->Task.ExcludedTypes));
    SaveSettingsNow();
  }
}

// --- Restore, tools and the bottom panel ---

void TMainForm::bbRestoreClick()
{
  // Profile fields are shown again afterwards, since a restore can change them.
  ReadControls();
  FRunner->RestoreProfile(*FUi);
  ShowProfile();
  CloseAfterRun();
}

void TMainForm::bbMoveClick()
{
  // Profile fields are shown again afterwards, since a move changes where the mail data lies.
  ReadControls();
  FRunner->MoveMailData(*FUi);
  ShowProfile();
  CloseAfterRun();
}

void TMainForm::CloseAfterRun()
{
  // Closes only when FRunClosing reports that a close was held back for this run.
  if (FRunClosing.RunEnded())
    close();
}

void TMainForm::bbInfoClick()
{
  // The info box opens 30 pixels to the right of the button's top-left corner.
  InfoDialogAt(TopLeftPosOffset(bbInfo, QPoint(30, 0)),
               u'|' + AboutText(FRunner->ProgVersDate, FRunner->KeldraPath, 3), dmActiveForm);
}

void TMainForm::bbHelpClick()
{
  ShowProgramHelp(HelpTopic);
}

void TMainForm::bbQuitClick()
{
  // Ignored while a run goes on; the button is disabled then as well.
  if (FBusy)
    return;
  ReadControls();
  // The task file is written only for a named task with changes.
  if (FRunner->Task.Changed && !FRunner->BuTaskName.isEmpty())
    FRunner->WriteTaskFile(*FUi, false);
  close();
}

// Shows a hint for the focused control on F11. A radio button in a group gets the group's title,
// for example "Log file" for Long. A line edit without a tooltip gets its buddy label's text, for
// example "Mail directory". Anything else gets its tooltip, and nothing is shown when the hint is
// empty.
void TMainForm::ShowFocusedHint()
{
  QWidget* Focused = QApplication::focusWidget();
  if (!Focused || Focused->window() != this)
    return;
  QString Hint;
  if (qobject_cast<QRadioButton*>(Focused) && qobject_cast<QGroupBox*>(Focused->parentWidget()))
    Hint = static_cast<QGroupBox*>(Focused->parentWidget())->title();
  else if (auto* Edit = qobject_cast<QLineEdit*>(Focused); Edit && Edit->toolTip().isEmpty()) {
    // Every label of the window is searched; if more than one names the field, the last found
    // wins.
    for (QLabel* Label : findChildren<QLabel*>())
      if (Label->buddy() == Edit)
        Hint = Label->text();
  } else {
    Hint = Focused->toolTip();
  }
  if (!Hint.isEmpty())
    ShowHintMessage(Hint);
}

#include "moc_MailMain.cpp"
