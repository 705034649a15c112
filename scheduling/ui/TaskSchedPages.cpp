// The pages of the scheduled-task wizard: building them, showing the page
// values in them and reading them back, and the small rules that keep the
// controls consistent.

#include "scheduling/ui/TaskSchedDlg.h"

#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "common/WinApiUtils.h"
#include "dialogs/CheckBoxes.h"
#include "dialogs/FormControls.h"
#include "dialogs/NumberEd.h"
#include "dialogs/ShellDirDlg.h"
#include "dialogs/WinUtils.h"
#include "scheduling/ui/AdvancedScheduleDlg.h"
#include "scheduling/ui/SchedControls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

using namespace Qt::StringLiterals;

// The step page of each kind of schedule: log-on and wake-up share one.
constexpr int TriggerPageIndex[] = {0, 1, 2, 3, 4, 4};

// Builds a radio button with an object name; the wizard finds its controls by these names.
QRadioButton* NewRadio(const QString& Text, const QString& Name, QWidget* Parent)
{
  auto* Button = new QRadioButton(Text, Parent);
  Button->setObjectName(Name);
  return Button;
}

QToolButton* NewTool(const QString& Name, QWidget* Parent)
{
  auto* Button = new QToolButton(Parent);
  Button->setObjectName(Name);
  Button->setText(u"..."_s);
  return Button;
}

QComboBox* NewList(const QString& Name, std::initializer_list<const char*> Items, QWidget* Parent)
{
  auto* Box = new QComboBox(Parent);
  Box->setObjectName(Name);
  for (const char* Item : Items)
    Box->addItem(DialogsText(Item));
  return Box;
}

QLabel* NewLabel(const QString& Text, QWidget* Buddy, QWidget* Parent)
{
  auto* Label = new QLabel(Text, Parent);
  if (Buddy)
    Label->setBuddy(Buddy);
  return Label;
}

void SetBits(const QList<QCheckBox*>& Boxes, std::uint32_t Mask)
{
  for (int I = 0; I < Boxes.size(); ++I)
    Boxes[I]->setChecked(Mask & (1u << I));
}

std::uint32_t BitsOf(const QList<QCheckBox*>& Boxes)
{
  std::uint32_t Mask = 0;
  for (int I = 0; I < Boxes.size(); ++I)
    if (Boxes[I]->isChecked())
      Mask |= 1u << I;
  return Mask;
}

} // namespace

TTaskScheduleDialog::TTaskScheduleDialog(QWidget* Parent)
    : TKeldraDialog(Parent), FProgramFile(QCoreApplication::applicationFilePath()),
      FSubscription(WakeUpQuery())
{
  setObjectName(u"TaskScheduleDialog"_s);
  setWindowTitle(FormText("Scheduled Task Wizard"));

  edName = new QLineEdit(this);
  edName->setObjectName(u"edName"_s);
  edName->setReadOnly(true);
  auto* NameRow = new QHBoxLayout;
  NameRow->addWidget(NewLabel(FormText("Name of scheduled task:"), edName, this));
  NameRow->addWidget(edName, 1);

  pcPages = new QStackedWidget(this);
  pcPages->setObjectName(u"pcPages"_s);
  // The program page is index 0 of pcPages and the schedule page index 1.
  tsSettings = BuildProgramPage();
  pcPages->addWidget(tsSettings);
  pcPages->addWidget(BuildSchedulePage());

  laNotice = MakeWrappedLabel(this, "laNotice");

  btBack = NewButton(FormText("Back"), u"btBack"_s, this);
  btNext = NewButton(FormText("Next"), u"btNext"_s, this);
  btCancel = NewButton(FormText("Cancel"), u"btCancel"_s, this);
  SetModalResult(btCancel, mrCancel);
  SetDefaultButton(btNext);
  SetCancelButton(btCancel);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  Buttons->addWidget(btBack);
  Buttons->addWidget(btNext);
  Buttons->addWidget(btCancel);

  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(NameRow);
  Layout->addWidget(pcPages, 1);
  Layout->addWidget(laNotice);
  Layout->addLayout(Buttons);
  // With a fixed size constraint the dialog always takes its layout's size hint, so hidden or
  // changed widgets would resize the window; the event page keeps hidden buttons' space for this
  // reason.
  Layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(btNext, &QPushButton::clicked, this, &TTaskScheduleDialog::NextClicked);
  connect(btBack, &QPushButton::clicked, this, &TTaskScheduleDialog::BackClicked);
  // TranslateForm runs last, once every control and label exists.
  TranslateForm();
}

TTaskScheduleDialog::~TTaskScheduleDialog() = default;

// --- Program page ---

QWidget* TTaskScheduleDialog::BuildProgramPage()
{
  auto* Page = new QWidget(this);
  Page->setObjectName(u"tsSettings"_s);

  edTasks = new QLineEdit(Page);
  edTasks->setObjectName(u"edTasks"_s);
  // The label starts without text; it is still the edit's buddy for keyboard focus.
  laTasks = NewLabel(QString(), edTasks, Page);
  laTasks->setObjectName(u"laTasks"_s);
  btnTask = NewTool(u"btnTask"_s, Page);
  btnTask->setToolTip(FormText("Add backup task"));
  edOptions = new QLineEdit(Page);
  edOptions->setObjectName(u"edOptions"_s);
  edOptions->setReadOnly(true);
  edOptions->setToolTip(FormText("Fixed parameters"));
  edUserOptions = new QLineEdit(Page);
  edUserOptions->setObjectName(u"edUserOptions"_s);
  edUserOptions->setToolTip(FormText("User defined parameters"));
  edUserOptions->setPlaceholderText(FormText("User defined parameters"));
  edWorkDir = new QLineEdit(Page);
  edWorkDir->setObjectName(u"edWorkDir"_s);
  btWorkDir = NewTool(u"btWorkDir"_s, Page);
  btWorkDir->setToolTip(FormText("Select backup directory"));
  edIniFile = new QLineEdit(Page);
  edIniFile->setObjectName(u"edIniFile"_s);

  auto* Files = new QGridLayout;
  Files->addWidget(laTasks, 0, 0);
  Files->addWidget(edTasks, 0, 1);
  Files->addWidget(btnTask, 0, 2);
  Files->addWidget(NewLabel(FormText("Command line parameters:"), edOptions, Page), 1, 0);
  Files->addWidget(edOptions, 1, 1, 1, 2);
  Files->addWidget(edUserOptions, 2, 1, 1, 2);
  Files->addWidget(NewLabel(FormText("Start in (optional):"), edWorkDir, Page), 3, 0);
  Files->addWidget(edWorkDir, 3, 1);
  Files->addWidget(btWorkDir, 3, 2);
  Files->addWidget(NewLabel(FormText("Ini file:"), edIniFile, Page), 4, 0);
  Files->addWidget(edIniFile, 4, 1, 1, 2);
  Files->setColumnStretch(1, 1);

  cbxPrompt = NewList(u"cbxPrompt"_s,
                      {TextId("Wait for prompt"), TextId("Close automatically"), TextId("Not visible"),
                       TextId("Wait only on errors"), TextId("Not visible except on errors")},
                      Page);
  reWait = new TNumberBox(u"reWait"_s, u"udWait"_s, 2, Page);
  // The same 1 to 99 range is passed again in ShowProgram, where the last argument is the stored
  // wait time.
  reWait->SetValue(1, 99, 3);
  laWait = NewLabel(FormText("Close after:"), reWait, Page);
  laSeconds = new QLabel(FormText("seconds"), Page);
  auto* Wait = new QHBoxLayout;
  Wait->addWidget(reWait);
  Wait->addWidget(laSeconds);
  Wait->addStretch();
  cbHide = NewCheckBox(FormText("No splash screen"), u"cbHide"_s, Page);
  cbParallel = NewCheckBox(FormText("Parallel processing of tasks"), u"cbParallel"_s, Page);
  cbLog =
      NewList(u"cbLog"_s, {TextId("As in task"), TextId("Short"), TextId("Long"), TextId("Verbose")}, Page);
  cbxPriority = NewList(u"cbxPriority"_s, {TextId("Normal"), TextId("Low"), TextId("High")}, Page);
  auto* Choices = new QFormLayout;
  Choices->addRow(NewLabel(FormText("Status window"), cbxPrompt, Page), cbxPrompt);
  Choices->addRow(laWait, Wait);
  Choices->addRow(cbHide);
  Choices->addRow(cbParallel);
  Choices->addRow(NewLabel(FormText("Log mode"), cbLog, Page), cbLog);
  Choices->addRow(NewLabel(FormText("Process priority"), cbxPriority, Page), cbxPriority);

  rgEnd = new QGroupBox(FormText("Subsequent action"), Page);
  rgEnd->setObjectName(u"rgEnd"_s);
  FEnd = new QButtonGroup(rgEnd);
  auto* EndLayout = new QVBoxLayout(rgEnd);
  const char* const Ends[] = {TextId("None"),   TextId("Standby"),  TextId("Hibernate"),
                              TextId("Logoff"), TextId("Shutdown"), TextId("Restart")};
  // Each radio's button-group id equals its index in Ends, so FEnd->checkedId() is the value
  // stored as SubAction and button(Action) finds the radio again.
  for (int I = 0; I < 6; ++I) {
    auto* Choice = NewRadio(QString::fromLatin1(Ends[I]), u"rbEnd"_s + QString::number(I), rgEnd);
    FEnd->addButton(Choice, I);
    EndLayout->addWidget(Choice);
  }
  bbErrorAction = NewButton(FormText("Error handling"), u"bbErrorAction"_s, rgEnd);
  EndLayout->addWidget(bbErrorAction);
  EndLayout->addStretch();

  auto* Lower = new QHBoxLayout;
  Lower->addLayout(Choices, 1);
  Lower->addWidget(rgEnd);
  auto* Layout = new QVBoxLayout(Page);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addLayout(Files);
  Layout->addLayout(Lower);
  Layout->addStretch();

  // Every control read by BuildProgramOptions refreshes edOptions, so the fixed parameters shown
  // always match the current choices.
  for (QCheckBox* Box : {cbHide, cbParallel})
    connect(Box, &QCheckBox::toggled, this, &TTaskScheduleDialog::RefreshOptions);
  // idToggled fires for the radio being cleared as well as the one being checked; acting only on
  // Checked refreshes once per switch.
  connect(FEnd, &QButtonGroup::idToggled, this, [this](int, bool Checked) {
    if (Checked)
      RefreshOptions();
  });
  connect(reWait->Edit(), &QLineEdit::textChanged, this, &TTaskScheduleDialog::RefreshOptions);
  // All three lists also rerun UpdateWaitControls, although only the status window choice decides
  // whether the wait time applies.
  for (QComboBox* Box : {cbLog, cbxPriority, cbxPrompt})
    connect(Box, &QComboBox::currentIndexChanged, this, [this] {
      UpdateWaitControls();
      RefreshOptions();
    });
  connect(bbErrorAction, &QPushButton::clicked, this, &TTaskScheduleDialog::ErrorActionsClicked);
  connect(btnTask, &QToolButton::clicked, this, &TTaskScheduleDialog::AddTaskClicked);
  connect(btWorkDir, &QToolButton::clicked, this, &TTaskScheduleDialog::WorkDirClicked);
  return Page;
}

void TTaskScheduleDialog::ShowProgram(const TProgramOptions& O)
{
  edTasks->setText(O.Tasks);
  edUserOptions->setText(O.UserOptions);
  edIniFile->setText(O.IniFile);
  // List indexes are clamped into each list's range: a StatusWindow of 7 shows as 4, the last of
  // the five entries.
  cbxPrompt->setCurrentIndex(std::clamp(O.StatusWindow, 0, cbxPrompt->count() - 1));
  reWait->SetValue(1, 99, O.Wait);
  cbHide->setChecked(O.Hide);
  cbParallel->setChecked(O.Parallel);
  cbLog->setCurrentIndex(std::clamp(O.LogMode, 0, cbLog->count() - 1));
  cbxPriority->setCurrentIndex(std::clamp(O.Priority, 0, cbxPriority->count() - 1));
  // The clamp keeps the id among the six radios, since QButtonGroup::button returns null for an id
  // it does not hold.
  FEnd->button(std::clamp(O.SubAction, 0, 5))->setChecked(true);
  FActErr = O.ActErr;
  // setChecked and setCurrentIndex emit nothing when the value is unchanged, so the dependent
  // controls and edOptions are updated explicitly.
  UpdateWaitControls();
  RefreshOptions();
}

TProgramOptions TTaskScheduleDialog::ReadProgram() const
{
  TProgramOptions O;
  O.Tasks = edTasks->text();
  O.UserOptions = edUserOptions->text().trimmed();
  O.IniFile = edIniFile->text();
  O.StatusWindow = cbxPrompt->currentIndex();
  // With QButtonGroup, SubAction below is -1 when no radio is checked.
  O.Wait = int(reWait->Value());
  O.Hide = cbHide->isChecked();
  O.Parallel = cbParallel->isChecked();
  O.LogMode = cbLog->currentIndex();
  O.Priority = cbxPriority->currentIndex();
  O.SubAction = FEnd->checkedId();
  // ActErr is not kept in any control; FActErr holds it between ShowProgram and
  // ErrorActionsClicked.
  O.ActErr = FActErr;
  return O;
}

void TTaskScheduleDialog::RefreshOptions()
{
  // The fixed parameter text is rebuilt from a full ReadProgram, and the cursor is moved to the
  // start so its beginning stays in view.
  edOptions->setText(BuildProgramOptions(ReadProgram(), KeldraAction, false).trimmed());
  edOptions->setCursorPosition(0);
  const int Action = FEnd->checkedId();
  // Error handling applies only to an action above saNone; -1, when no radio is checked, disables
  // it too.
  bbErrorAction->setEnabled(Action > saNone);
  bbErrorAction->setToolTip(
      Action > saNone ? FormatSafe(DialogsText("Disable %s on errors"), {FEnd->button(Action)->text()})
                      : QString());
}

void TTaskScheduleDialog::UpdateWaitControls()
{
  const bool Wait = UsesWaitTime(cbxPrompt->currentIndex());
  for (QWidget* Control : std::initializer_list<QWidget*>{reWait, laWait, laSeconds})
    Control->setEnabled(Wait);
}

void TTaskScheduleDialog::ErrorActionsClicked()
{
  // The error actions are edited only for a checked action above saNone, and edOptions is rebuilt
  // only when EditErrorActions returns true.
  const int Action = FEnd->checkedId();
  if (Action > saNone &&
      EditErrorActions(BottomRightPos(bbErrorAction), FEnd->button(Action)->text(), FActErr))
    RefreshOptions();
}

void TTaskScheduleDialog::AddTaskClicked()
{
  // Rest is a copy because CutQuotedToken takes the first comma-separated, possibly quoted, entry
  // out of it; edTasks itself is left unchanged.
  QString Rest = edTasks->text();
  const QString First = CutQuotedToken(Rest, u',', u'"');
  // A first entry with a drive or root opens the file dialog in that entry's folder; any other
  // text, empty included, opens FPath.
  const QString Folder = HasDriveOrRoot(First) ? ParentFolder(First) : FPath;
  const QStringList Files = QFileDialog::getOpenFileNames(this, DialogsText("Select tasks to be executed"),
                                                          Folder, TaskFileFilter(KeldraAction));
  // A cancelled file dialog returns an empty list and leaves edTasks unchanged; otherwise
  // AddTaskFiles merges the picked files into the current text with FPath.
  if (!Files.isEmpty())
    edTasks->setText(AddTaskFiles(edTasks->text(), Files, FPath));
}

void TTaskScheduleDialog::WorkDirClicked()
{
  const QString ProgramFolder = ParentFolder(FProgramFile);
  // An empty start-in field opens the folder chooser in the program's own folder.
  QString Dir = edWorkDir->text().isEmpty() ? ProgramFolder : edWorkDir->text();
  if (ChooseFolder(DialogsText("Select backup directory"), true, true, ProgramFolder, Dir)) {
    edWorkDir->setText(Dir);
    edWorkDir->setToolTip(Dir);
  }
}

// --- Schedule page ---

QWidget* TTaskScheduleDialog::StartRow(QWidget* Parent, const QString& Suffix)
{
  // The date and time pickers are added to FDates and FTimes in build order: daily, weekly,
  // monthly and one-time rows come first, and the event page adds its pair last, which is why
  // UpdateDayControls treats constLast as the activation pickers.
  auto* Row = new QWidget(Parent);
  auto* Layout = new QHBoxLayout(Row);
  Layout->setContentsMargins(0, 0, 0, 0);
  QDateEdit* Date = NewDatePicker(u"dpStart"_s + Suffix, Row);
  QTimeEdit* Time = NewTimePicker(u"dtStart"_s + Suffix, Row);
  Layout->addWidget(NewLabel(FormText("Start:"), Date, Row));
  Layout->addWidget(Date);
  Layout->addWidget(Time);
  Layout->addStretch();
  FDates << Date;
  FTimes << Time;
  return Row;
}

QPushButton* TTaskScheduleDialog::AdvancedButton(QWidget* Parent, const QString& Name)
{
  // Every step page's Advanced button goes to the same slot.
  QPushButton* Button = NewButton(FormText("Advanced settings ..."), Name, Parent);
  connect(Button, &QPushButton::clicked, this, &TTaskScheduleDialog::AdvancedClicked);
  return Button;
}

void TTaskScheduleDialog::AdvancedClicked()
{
  // All Advanced buttons edit the one FAdvSet, so the advanced settings are shared by every kind
  // of schedule.
  EditAdvancedSchedule(FAdvSet);
}

QWidget* TTaskScheduleDialog::BuildDailyPage()
{
  // Step pages get no parent here; QStackedWidget::addWidget in BuildSchedulePage takes ownership
  // of each one.
  auto* Page = new QWidget;
  Page->setObjectName(u"tsDaily"_s);
  rbEveryDay = NewRadio(FormText("Every day"), u"rbEveryDay"_s, Page);
  rbSkipDays = NewRadio(FormText("Every"), u"rbSkipDays"_s, Page);
  reDays = new TNumberBox(u"reDays"_s, u"udDays"_s, 2, Page);
  // Skipping days starts at 2, with every single day covered by rbEveryDay.
  reDays->SetValue(2, 99, 2);
  laDays = new QLabel(FormText("days"), Page);
  auto* Skip = new QHBoxLayout;
  Skip->addWidget(rbSkipDays);
  Skip->addWidget(reDays);
  Skip->addWidget(laDays);
  Skip->addStretch();
  auto* Layout = new QVBoxLayout(Page);
  Layout->addWidget(NewHeading(FormText("Settings for daily schedule:"), u"laDaily"_s, Page));
  Layout->addWidget(StartRow(Page, u"Daily"_s));
  Layout->addWidget(new QLabel(FormText("Perform this task:"), Page));
  Layout->addWidget(rbEveryDay);
  Layout->addLayout(Skip);
  Layout->addStretch();
  Layout->addWidget(AdvancedButton(Page, u"btAdvDaily"_s), 0, Qt::AlignRight);
  // Switching the radios fires toggled on both of them; UpdateDayControls only reads state, so
  // running it twice does no harm.
  for (QRadioButton* Button : {rbEveryDay, rbSkipDays})
    connect(Button, &QRadioButton::toggled, this, &TTaskScheduleDialog::UpdateDayControls);
  return Page;
}

QWidget* TTaskScheduleDialog::BuildWeeklyPage()
{
  auto* Page = new QWidget;
  Page->setObjectName(u"tsWeekly"_s);
  reWeeks = new TNumberBox(u"reWeeks"_s, u"udWeeks"_s, 2, Page);
  reWeeks->SetValue(1, 99, 1);
  auto* Every = new QHBoxLayout;
  Every->addWidget(new QLabel(FormText("Every"), Page));
  Every->addWidget(reWeeks);
  Every->addWidget(new QLabel(FormText("weeks"), Page));
  Every->addStretch();
  auto* Days = new QGridLayout;
  const QLocale Locale;
  // QLocale numbers days from 1 for Monday to 7 for Sunday, so bit 0 of WeekDays is Monday and
  // Sunday is bit 6.
  for (int Day = 1; Day <= 7; ++Day) {
    QCheckBox* Box = NewCheckBox(Locale.dayName(Day), u"cbDay"_s + QString::number(Day), Page);
    FWeekDays << Box;
    // Four columns: Day 5, Friday, goes to row (5-1)/4 = 1, column (5-1)%4 = 0.
    Days->addWidget(Box, (Day - 1) / 4, (Day - 1) % 4);
    connect(Box, &QCheckBox::toggled, this, [this, Box] {
      // While the dialog is hidden, SetBits may clear Monday before it checks a later day; for a
      // mask of Tuesday only, KeepOneBox would then check Monday as well, so the rule runs only on
      // a visible dialog.
      if (isVisible())
        KeepOneBox(FWeekDays, Box, FWeekDays.constFirst());
    });
  }
  auto* Layout = new QVBoxLayout(Page);
  Layout->addWidget(NewHeading(FormText("Settings for weekly schedule:"), u"laWeekly"_s, Page));
  Layout->addWidget(StartRow(Page, u"Weekly"_s));
  Layout->addLayout(Every);
  Layout->addWidget(new QLabel(FormText("On the following days of the week"), Page));
  Layout->addLayout(Days);
  Layout->addStretch();
  Layout->addWidget(AdvancedButton(Page, u"btAdvWeekly"_s), 0, Qt::AlignRight);
  return Page;
}

QWidget* TTaskScheduleDialog::BuildMonthlyPage()
{
  auto* Page = new QWidget;
  Page->setObjectName(u"tsMonthly"_s);
  rbDayOfMonth = NewRadio(FormText("Days:"), u"rbDayOfMonth"_s, Page);
  rbSpecialday = NewRadio(FormText("On:"), u"rbSpecialday"_s, Page);
  ccMonthDays = new TCheckComboBox(Page);
  ccMonthDays->setObjectName(u"ccMonthDays"_s);
  // Days 1 to 31 take indexes 0 to 30, and "Last" takes index 31.
  for (int Day = 1; Day <= 31; ++Day)
    ccMonthDays->AddChecked(QString::number(Day), false);
  ccMonthDays->AddChecked(DialogsText("Last"), false);
  ccMonthDays->setMaxVisibleItems(15);
  // What an empty choice is written as: day 1, the first week, Monday.
  ccMonthDays->SetDefaultIndex(0);
  ccMonthStart = new TCheckComboBox(Page);
  ccMonthStart->setObjectName(u"ccMonthStart"_s);
  for (const char* Week :
       {TextId("First|1st"), TextId("Second|2nd"), TextId("Third|3rd"), TextId("Fourth|4th"), TextId("Last")})
    ccMonthStart->AddChecked(DialogsText(Week), false);
  ccMonthStart->SetDefaultIndex(0);
  ccWeekdays = new TCheckComboBox(Page);
  ccWeekdays->setObjectName(u"ccWeekdays"_s);
  const QLocale Locale;
  for (int Day = 1; Day <= 7; ++Day)
    ccWeekdays->AddChecked(Locale.dayName(Day) + u'|' + Locale.dayName(Day, QLocale::ShortFormat), false);
  ccWeekdays->SetDefaultIndex(0);
  auto* Choice = new QGridLayout;
  Choice->addWidget(rbDayOfMonth, 0, 0);
  Choice->addWidget(ccMonthDays, 0, 1, 1, 2);
  Choice->addWidget(rbSpecialday, 1, 0);
  Choice->addWidget(ccMonthStart, 1, 1);
  Choice->addWidget(ccWeekdays, 1, 2);
  Choice->setColumnStretch(3, 1);
  auto* Months = new QGridLayout;
  for (int Month = 1; Month <= 12; ++Month) {
    QCheckBox* Box = NewCheckBox(Locale.monthName(Month, QLocale::ShortFormat),
                                 u"cbMonth"_s + QString::number(Month), Page);
    FMonths << Box;
    // Six columns put January to June on row 0 and July to December on row 1.
    Months->addWidget(Box, (Month - 1) / 6, (Month - 1) % 6);
    // Unchecking the only checked month checks January again, and unchecking January when it is
    // alone checks it back at once.
    connect(Box, &QCheckBox::toggled, this, [this, Box] { KeepOneBox(FMonths, Box, FMonths.constFirst()); });
  }
  auto* Layout = new QVBoxLayout(Page);
  Layout->addWidget(NewHeading(FormText("Settings for monthly schedule:"), u"laMonthly"_s, Page));
  Layout->addWidget(StartRow(Page, u"Monthly"_s));
  Layout->addLayout(Choice);
  Layout->addWidget(new QLabel(FormText("of the following months:"), Page));
  Layout->addLayout(Months);
  Layout->addStretch();
  Layout->addWidget(AdvancedButton(Page, u"btAdvMonthly"_s), 0, Qt::AlignRight);
  for (QRadioButton* Button : {rbDayOfMonth, rbSpecialday})
    connect(Button, &QRadioButton::toggled, this, &TTaskScheduleDialog::UpdateDayControls);
  return Page;
}

QWidget* TTaskScheduleDialog::BuildOneTimePage()
{
  auto* Page = new QWidget;
  Page->setObjectName(u"tsOneTime"_s);
  cbRandom = NewCheckBox(FormText("Delay task for up to (random delay):"), u"cbRandom"_s, Page);
  // The random delay can be given in hours, minutes or seconds.
  Random = new TSpanBox(u"reRandom"_s, u"udRandom"_s, u"cbRndUnit"_s, {suHours, suMinutes, suSeconds},
                        DelayUnitPreset, Page);
  auto* Layout = new QVBoxLayout(Page);
  Layout->addWidget(NewHeading(FormText("Settings for one time trigger:"), u"laOneTime"_s, Page));
  Layout->addWidget(StartRow(Page, u"OneTime"_s));
  Layout->addWidget(cbRandom);
  Layout->addWidget(Random);
  Layout->addStretch();
  Layout->addWidget(AdvancedButton(Page, u"btAdvOneTime"_s), 0, Qt::AlignRight);
  // The checkbox enables the delay box through UpdateDayControls.
  connect(cbRandom, &QCheckBox::toggled, this, &TTaskScheduleDialog::UpdateDayControls);
  return Page;
}

QWidget* TTaskScheduleDialog::BuildEventPage()
{
  auto* Page = new QWidget;
  Page->setObjectName(u"tsEvent"_s);
  laEvent = NewHeading(QString(), u"laEvent"_s, Page);
  laUser = new QLabel(Page);
  laUser->setObjectName(u"laUser"_s);
  cbActivate = NewCheckBox(FormText("Activate:"), u"cbActivate"_s, Page);
  QDateEdit* Date = NewDatePicker(u"dpStartEvent"_s, Page);
  QTimeEdit* Time = NewTimePicker(u"dtStartEvent"_s, Page);
  // This pair is the last one added to FDates and FTimes, and the pickers signals connected in
  // BuildSchedulePage keep it at the same start as every other page.
  FDates << Date;
  FTimes << Time;
  auto* Activate = new QHBoxLayout;
  Activate->addWidget(cbActivate);
  Activate->addWidget(Date);
  Activate->addWidget(Time);
  Activate->addStretch();
  cbDelay = NewCheckBox(FormText("Delay task for:"), u"cbDelay"_s, Page);
  Delay = new TSpanBox(u"reDelay"_s, u"udDelay"_s, u"cbDelUnit"_s, {suHours, suMinutes, suSeconds},
                       DelayUnitPreset, Page);
  auto* DelayRow = new QHBoxLayout;
  DelayRow->addWidget(cbDelay);
  DelayRow->addWidget(Delay);
  DelayRow->addStretch();
  // The system runs wake-up schedules for the default event only.
  btUserEvent = NewButton(FormText("User defined event"), u"btUserEvent"_s, Page);
  btUserEvent->setEnabled(false);
  btUserEvent->setToolTip(FormText("Not available on this system"));
  btResetEvent = NewButton(FormText("Reset to default event"), u"btResetEvent"_s, Page);
  // The log-on page hides them; the wizard keeps its width.
  for (QWidget* Button : {static_cast<QWidget*>(btUserEvent), static_cast<QWidget*>(btResetEvent)}) {
    QSizePolicy Policy = Button->sizePolicy();
    Policy.setRetainSizeWhenHidden(true);
    Button->setSizePolicy(Policy);
  }
  auto* Buttons = new QHBoxLayout;
  Buttons->addWidget(btUserEvent);
  Buttons->addWidget(btResetEvent);
  Buttons->addStretch();
  Buttons->addWidget(AdvancedButton(Page, u"btAdvEvent"_s));
  auto* Layout = new QVBoxLayout(Page);
  Layout->addWidget(laEvent);
  Layout->addWidget(laUser);
  Layout->addLayout(Activate);
  Layout->addLayout(DelayRow);
  Layout->addStretch();
  Layout->addLayout(Buttons);
  for (QCheckBox* Box : {cbActivate, cbDelay})
    connect(Box, &QCheckBox::toggled, this, &TTaskScheduleDialog::UpdateDayControls);
  // Resetting restores the same default query that the constructor starts with.
  connect(btResetEvent, &QPushButton::clicked, this, [this] { FSubscription = WakeUpQuery(); });
  return Page;
}

QWidget* TTaskScheduleDialog::BuildAccountPage()
{
  auto* Page = new QWidget;
  Page->setObjectName(u"tsUser"_s);
  // Account page, step index 5: a description, how the task starts, and the user it runs as.
  leDesc = new QLineEdit(Page);
  leDesc->setObjectName(u"leDesc"_s);
  auto* Start = new QGroupBox(FormText("Start this task:"), Page);
  Start->setObjectName(u"gbStart"_s);
  rbLoggedUser = NewRadio(FormText("As logged-on user"), u"rbLoggedUser"_s, Start);
  rbAnyUser = NewRadio(FormText("As any user with password"), u"rbAnyUser"_s, Start);
  rbAnyUser->setToolTip(
      FormText("The task also runs while you are not logged on. No password is needed or kept."));
  edUser = new QLineEdit(Start);
  edUser->setObjectName(u"edUser"_s);
  // The user name is never typed; UpdateUserFields fills it in.
  edUser->setEnabled(false);
  cbRunLevel = NewCheckBox(FormText("Run with highest privileges"), u"cbRunLevel"_s, Start);
  cbRunLevel->setEnabled(false);
  cbRunLevel->setToolTip(FormText("Not available on this system"));
  auto* User = new QHBoxLayout;
  User->addWidget(NewLabel(FormText("User name:"), edUser, Start));
  User->addWidget(edUser, 1);
  auto* RunLevel = new QHBoxLayout;
  RunLevel->addWidget(cbRunLevel);
  RunLevel->addWidget(NotAvailableLabel(Start));
  RunLevel->addStretch();
  auto* StartLayout = new QVBoxLayout(Start);
  StartLayout->addWidget(rbLoggedUser);
  StartLayout->addWidget(rbAnyUser);
  StartLayout->addLayout(User);
  StartLayout->addLayout(RunLevel);
  auto* Layout = new QVBoxLayout(Page);
  Layout->addWidget(NewHeading(FormText("User account"), u"laAccount"_s, Page));
  Layout->addWidget(NewLabel(FormText("Description:"), leDesc, Page));
  Layout->addWidget(leDesc);
  Layout->addWidget(Start);
  Layout->addStretch();
  // Switching either radio toggles rbLoggedUser, so one connection covers both.
  connect(rbLoggedUser, &QRadioButton::toggled, this, &TTaskScheduleDialog::UpdateUserFields);
  return Page;
}

QWidget* TTaskScheduleDialog::BuildSchedulePage()
{
  auto* Page = new QWidget(this);
  Page->setObjectName(u"tsSchedule"_s);
  laTrigger = NewHeading(QString(), u"laTrigger"_s, Page);
  rgCycle = new QGroupBox(FormText("Perform this task:"), Page);
  rgCycle->setObjectName(u"rgCycle"_s);
  FCycle = new QButtonGroup(rgCycle);
  auto* CycleLayout = new QVBoxLayout(rgCycle);
  const char* const Cycles[] = {TextId("Daily"),    TextId("Weekly"),
                                TextId("Monthly"),  TextId("One time only"),
                                TextId("On logon"), TextId("On waking up the computer")};
  for (int I = 0; I < 6; ++I) {
    auto* Choice = NewRadio(QString::fromLatin1(Cycles[I]), u"rbCycle"_s + QString::number(I), rgCycle);
    FCycle->addButton(Choice, I);
    CycleLayout->addWidget(Choice);
  }
  cbEnabled = NewCheckBox(FormText("Schedule enabled"), u"cbEnabled"_s, Page);
  laWarning = MakeWrappedLabel(Page, "laWarning");

  pcSteps = new QStackedWidget(Page);
  pcSteps->setObjectName(u"pcSteps"_s);
  // The order of addWidget gives the step indexes: 0 daily, 1 weekly, 2 monthly, 3 one time, 4
  // event, 5 account, which TriggerPageIndex never yields.
  pcSteps->addWidget(BuildDailyPage());
  pcSteps->addWidget(BuildWeeklyPage());
  pcSteps->addWidget(BuildMonthlyPage());
  pcSteps->addWidget(BuildOneTimePage());
  pcSteps->addWidget(BuildEventPage());
  pcSteps->addWidget(BuildAccountPage());
  // The step headings stand level with the schedule's title.
  for (int I = 0; I < pcSteps->count(); ++I) {
    // Every step page builds its own layout, so layout() is never null here.
    QMargins Margins = pcSteps->widget(I)->layout()->contentsMargins();
    Margins.setTop(0);
    Margins.setRight(0);
    pcSteps->widget(I)->layout()->setContentsMargins(Margins);
  }

  auto* Left = new QVBoxLayout;
  Left->addWidget(laTrigger);
  Left->addWidget(rgCycle);
  Left->addWidget(cbEnabled);
  Left->addWidget(laWarning);
  Left->addStretch();
  auto* Layout = new QHBoxLayout(Page);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addLayout(Left);
  Layout->addWidget(pcSteps, 1);

  // idClicked is emitted only on a user click, not on setChecked, so ShowSchedule leaves the step
  // page as it is until ShowTriggerPage is called.
  connect(FCycle, &QButtonGroup::idClicked, this, &TTaskScheduleDialog::ShowTriggerPage);
  // The pickers of all pages show one start.
  for (QDateEdit* Date : FDates)
    connect(Date, &QDateEdit::dateChanged, this, [this](const QDate& Value) {
      if (!FSyncing)
        SetStart(QDateTime(Value, FTimes.constFirst()->time()));
    });
  for (QTimeEdit* Time : FTimes)
    connect(Time, &QTimeEdit::timeChanged, this, [this](const QTime& Value) {
      if (!FSyncing)
        SetStart(QDateTime(FDates.constFirst()->date(), Value));
    });
  return Page;
}

void TTaskScheduleDialog::SetStart(const QDateTime& Start)
{
  // The pickers show hours and minutes: seconds they do not show would be
  // kept and stored, so a start taken from the clock begins at second 0.
  const QTime Minute(Start.time().hour(), Start.time().minute());
  // Each setDate and setTime emits a change signal; FSyncing stops the picker handlers from
  // calling SetStart again while the pickers are set. For a start of 09:41:37, every picker shows
  // 09:41:00.
  FSyncing = true;
  for (QDateEdit* Date : FDates)
    Date->setDate(Start.date());
  for (QTimeEdit* Time : FTimes)
    Time->setTime(Minute);
  FSyncing = false;
}

void TTaskScheduleDialog::KeepOneBox(const QList<QCheckBox*>& Boxes, QCheckBox* Changed, QCheckBox* Fallback)
{
  // Checking a box never does anything; only clearing the last checked one checks Fallback, the
  // list's first box.
  if (!Changed->isChecked() && BitsOf(Boxes) == 0)
    Fallback->setChecked(true);
}

void TTaskScheduleDialog::UpdateDayControls()
{
  reDays->setEnabled(rbSkipDays->isChecked());
  laDays->setEnabled(rbSkipDays->isChecked());
  ccMonthDays->setEnabled(rbDayOfMonth->isChecked());
  ccMonthStart->setEnabled(rbSpecialday->isChecked());
  ccWeekdays->setEnabled(rbSpecialday->isChecked());
  Random->setEnabled(cbRandom->isChecked());
  FDates.constLast()->setEnabled(cbActivate->isChecked());
  FTimes.constLast()->setEnabled(cbActivate->isChecked());
  Delay->setEnabled(cbDelay->isChecked());
}

void TTaskScheduleDialog::ShowTriggerPage()
{
  // With no cycle checked, checkedId is -1 and the daily page is shown.
  const int Cycle = std::max(FCycle->checkedId(), 0);
  pcSteps->setCurrentIndex(TriggerPageIndex[Cycle]);
  // Log-on and wake-up share step page 4; the heading, the event buttons and the user label set it
  // up for the one chosen.
  const bool WakeUp = Cycle == scWakeUp;
  laEvent->setText(WakeUp ? DialogsText("On waking up the computer:") : DialogsText("On logon of:"));
  btUserEvent->setVisible(WakeUp);
  btResetEvent->setVisible(WakeUp);
  laUser->setVisible(Cycle == scLogon);
  btNext->setText(DialogsText("Next"));
}

void TTaskScheduleDialog::ShowSchedule(const TScheduleForm& F)
{
  laTrigger->setText(F.Title);
  // The clamp keeps the cycle among the six radios, since button returns null for an unknown id.
  FCycle->button(std::clamp(F.Cycle, 0, 5))->setChecked(true);
  cbEnabled->setChecked(F.Enabled);
  SetStart(F.Start);
  // Both radios of each pair are set, so the pair is right even when neither was checked before.
  rbEveryDay->setChecked(F.EveryDay);
  rbSkipDays->setChecked(!F.EveryDay);
  reDays->SetValue(2, 99, F.DaysInterval);
  reWeeks->SetValue(1, 99, F.WeeksInterval);
  SetBits(FWeekDays, F.WeekDays);
  rbDayOfMonth->setChecked(F.DayOfMonth);
  rbSpecialday->setChecked(!F.DayOfMonth);
  ccMonthDays->SetSelected(F.MonthDays);
  ccMonthStart->SetSelected(F.MonthWeeks);
  ccWeekdays->SetSelected(F.MonthWeekdays);
  SetBits(FMonths, F.Months);
  cbRandom->setChecked(F.RandomDelay);
  Random->SetChoice(F.Random);
  cbActivate->setChecked(F.Activate);
  cbDelay->setChecked(F.Delay);
  Delay->SetChoice(F.DelaySpan);
  FSubscription = F.Subscription;
  // A new log-on schedule is for the account's user.
  laUser->setText(F.LogonUser.isEmpty() ? edUser->text() : F.LogonUser);
  // setChecked emits no toggled when the state is unchanged, so the enabled states are set
  // explicitly.
  UpdateDayControls();
}

TScheduleForm TTaskScheduleDialog::ReadSchedule() const
{
  TScheduleForm F;
  F.Title = laTrigger->text();
  F.Cycle = FCycle->checkedId();
  F.Enabled = cbEnabled->isChecked();
  // SetStart keeps all pickers equal, so the first pair stands for the start on every page.
  F.Start = QDateTime(FDates.constFirst()->date(), FTimes.constFirst()->time());
  F.EveryDay = rbEveryDay->isChecked();
  F.DaysInterval = int(reDays->Value());
  F.WeeksInterval = int(reWeeks->Value());
  F.WeekDays = BitsOf(FWeekDays);
  F.DayOfMonth = rbDayOfMonth->isChecked();
  F.MonthDays = ccMonthDays->Selected();
  F.MonthWeeks = ccMonthStart->Selected();
  F.MonthWeekdays = ccWeekdays->Selected();
  F.Months = BitsOf(FMonths);
  F.RandomDelay = cbRandom->isChecked();
  F.Random = Random->Choice();
  F.Activate = cbActivate->isChecked();
  F.Delay = cbDelay->isChecked();
  F.DelaySpan = Delay->Choice();
  F.Subscription = FSubscription;
  // The log-on user is read from edUser, the account's user, not from laUser.
  F.LogonUser = edUser->text();
  return F;
}

// --- Account page ---

void TTaskScheduleDialog::UpdateUserFields()
{
  // Tasks run as the user who registers them, whichever way they start.
  edUser->setText(DomainUserName());
  // laUser mirrors the same account name on the log-on step.
  laUser->setText(edUser->text());
}

void TTaskScheduleDialog::ShowAccount(const TAccountPage& Account)
{
  leDesc->setText(Account.Description);
  rbLoggedUser->setChecked(Account.LoggedUser);
  rbAnyUser->setChecked(!Account.LoggedUser);
  cbRunLevel->setChecked(Account.HighestRunLevel);
  // Called explicitly because setChecked emits no toggled when the radio is already in that state.
  UpdateUserFields();
}

TAccountPage TTaskScheduleDialog::ReadAccount() const
{
  TAccountPage Account;
  Account.Description = leDesc->text();
  Account.LoggedUser = rbLoggedUser->isChecked();
  Account.User = edUser->text();
  Account.HighestRunLevel = cbRunLevel->isChecked();
  return Account;
}
