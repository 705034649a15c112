/*
 * Lists the current folder's tasks that IndexOfApp finds for the filter, shows the selected task's
 * details, and runs, stops, enables, deletes or picks it for editing. FillTaskList rebuilds the
 * rows from the folder and records each task's status in LastStatus. It then sorts the rows by
 * FSort and reselects a task by the folder index stored under FolderIndexRole. ShowTaskDetails
 * fills the detail fields and sets SelectedTaskIndex, which ShownTask, the buttons and Execute
 * read. A one-second timer compares statuses with LastStatus and refills when they differ. Execute
 * supplies the scheduler, so the list is empty until it runs.
 */
#include "scheduling/ui/SelSchedTaskDlg.h"

#include "dialogs/FormControls.h"
#include "dialogs/ReadableColors.h"
#include "dialogs/ShowMessageDlg.h"
#include "scheduling/ScheduleForm.h"
#include "scheduling/WinTaskDefinition.h"
#include "scheduling/ui/SchedControls.h"

#include <QApplication>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QSizeGrip>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

using namespace Qt::StringLiterals;

// Each item's index into the folder. Rows are filtered and sorted, so a row's position in the list
// is not the folder index.
constexpr int FolderIndexRole = Qt::UserRole;

// A read-only detail: its text cut with "…" at the end where the field is
// too narrow for it, again at every change of its width, and then the whole
// text as its hint.
class TDetailEdit : public QLineEdit
{
public:
  using QLineEdit::QLineEdit;

  void SetFullText(const QString& Text)
  {
    FText = Text;
    ShowText();
  }

protected:
  void resizeEvent(QResizeEvent* Event) override
  {
    QLineEdit::resizeEvent(Event);
    ShowText();
  }

private:
  void ShowText()
  {
    // The room inside the frame and the edit's own margins.
    const int Room = contentsRect().width() - 8;
    const bool Cut = fontMetrics().horizontalAdvance(FText) > Room;
    setText(Cut ? fontMetrics().elidedText(FText, Qt::ElideRight, Room) : FText);
    // setText leaves the cursor at the end. Moving it to 0 shows a long path from its start.
    setCursorPosition(0);
    // The hint appears only when the text is cut. Otherwise the field already shows everything.
    setToolTip(Cut ? FText : QString());
  }

  QString FText;
};

QLineEdit* NewDetail(const QString& Name, QWidget* Parent)
{
  // Every detail field is a TDetailEdit, and the static_cast in SetDetailText relies on that.
  auto* Edit = new TDetailEdit(Parent);
  Edit->setObjectName(Name);
  Edit->setReadOnly(true);
  return Edit;
}

// What a call into the task objects reports when it fails.
QString ErrorTextOf(const std::exception& Error)
{
  return QString::fromUtf8(Error.what());
}

} // namespace

TSelectSchedTaskDialog::TSelectSchedTaskDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  setObjectName(u"SelectSchedTaskDialog"_s);
  setWindowTitle(FormText("Select Scheduled Task"));
  setSizeGripEnabled(true);

  lvTasks = new QTreeWidget(this);
  lvTasks->setObjectName(u"lvTasks"_s);
  lvTasks->setRootIsDecorated(false);
  lvTasks->setUniformRowHeights(true);
  lvTasks->setSelectionMode(QAbstractItemView::SingleSelection);
  lvTasks->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvTasks->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvTasks->setAlternatingRowColors(true);
  lvTasks->setHeaderLabels({DialogsText("Name"), DialogsText("Status"), DialogsText("Last run time"),
                            DialogsText("Next run time")});
  // Clicking a header is handled by HeaderClicked. FillTaskList sorts the rows itself, so the
  // widget's own sorting is not enabled.
  lvTasks->header()->setSectionsClickable(true);
  lvTasks->header()->setSortIndicatorShown(true);
  lvTasks->header()->setSortIndicator(tcName, Qt::AscendingOrder);
  lvTasks->header()->setStretchLastSection(false);
  lvTasks->header()->setSectionResizeMode(tcName, QHeaderView::Stretch);
  // Relies on the column constants running from tcStatus to tcNextRun in order. The name column
  // takes the remaining width.
  for (int Column = tcStatus; Column <= tcNextRun; ++Column)
    lvTasks->header()->setSectionResizeMode(Column, QHeaderView::ResizeToContents);

  gbDetails = new QGroupBox(this);
  gbDetails->setObjectName(u"gbDetails"_s);
  edApplication = NewDetail(u"edApplication"_s, gbDetails);
  edParameters = NewDetail(u"edParameters"_s, gbDetails);
  edWorkDir = NewDetail(u"edWorkDir"_s, gbDetails);
  edDescription = NewDetail(u"edDescription"_s, gbDetails);
  edCreator = NewDetail(u"edCreator"_s, gbDetails);
  edCreated = NewDetail(u"edCreated"_s, gbDetails);
  edUser = NewDetail(u"edUser"_s, gbDetails);
  tsEnabled = new QPushButton(gbDetails);
  tsEnabled->setObjectName(u"tsEnabled"_s);
  tsEnabled->setCheckable(true);
  lbTriggers = new QListWidget(gbDetails);
  lbTriggers->setObjectName(u"lbTriggers"_s);
  lbTriggers->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // A few lines high: most tasks have one or two schedules.
  lbTriggers->setMaximumHeight(lbTriggers->fontMetrics().lineSpacing() * 4 + 2 * lbTriggers->frameWidth());
  auto* Details = new QFormLayout(gbDetails);
  Details->addRow(FormText("Application:"), edApplication);
  Details->addRow(FormText("Command line parameters:"), edParameters);
  Details->addRow(FormText("Start in (optional):"), edWorkDir);
  Details->addRow(FormText("Description:"), edDescription);
  auto* Created = new QHBoxLayout;
  Created->addWidget(edCreator, 1);
  Created->addWidget(new QLabel(FormText("Created:"), gbDetails));
  Created->addWidget(edCreated, 1);
  Details->addRow(FormText("Creator:"), Created);
  auto* Account = new QHBoxLayout;
  Account->addWidget(edUser, 1);
  Account->addWidget(new QLabel(FormText("Enabled:"), gbDetails));
  Account->addWidget(tsEnabled);
  Details->addRow(FormText("User account:"), Account);
  Details->addRow(FormText("Time schedule:"), lbTriggers);

  laNotice = MakeWrappedLabel(this, "laNotice");

  btRun = new QToolButton(this);
  btRun->setObjectName(u"btRun"_s);
  btRun->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  btEdit = new QPushButton(FormText("Edit task"), this);
  btEdit->setObjectName(u"btEdit"_s);
  btDelete = new QPushButton(FormText("Delete task"), this);
  btDelete->setObjectName(u"btDelete"_s);
  btClose = new QPushButton(FormText("Close"), this);
  btClose->setObjectName(u"btClose"_s);
  // Close ends the dialog with mrCancel. Edit is the default button, so Enter chooses the task to
  // edit.
  SetModalResult(btClose, mrCancel);
  SetDefaultButton(btEdit);
  SetCancelButton(btClose);
  auto* Buttons = new QHBoxLayout;
  Buttons->addWidget(btRun);
  Buttons->addStretch();
  Buttons->addWidget(btEdit);
  Buttons->addWidget(btDelete);
  Buttons->addWidget(btClose);

  auto* Layout = new QVBoxLayout(this);
  // The size grip sits in the corner below the buttons, not over them.
  QMargins Margins = Layout->contentsMargins();
  // A temporary size grip is built only to read its hint height. The bottom margin is at least
  // that height.
  Margins.setBottom(std::max(Margins.bottom(), QSizeGrip(this).sizeHint().height()));
  Layout->setContentsMargins(Margins);
  Layout->addWidget(lvTasks, 1);
  Layout->addWidget(gbDetails);
  Layout->addWidget(laNotice);
  Layout->addLayout(Buttons);

  Timer = new QTimer(this);
  Timer->setInterval(1000);
  connect(Timer, &QTimer::timeout, this, &TSelectSchedTaskDialog::CheckStatuses);
  // clear() and adding items emit currentItemChanged during a refill. The FFilling guard ignores
  // those signals, and FillTaskList shows the details itself once the list is complete.
  connect(lvTasks, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* Item) {
    if (!FFilling)
      ShowTaskDetails(Item);
  });
  // A double click does the same as Edit task.
  connect(lvTasks, &QTreeWidget::itemDoubleClicked, this, &TSelectSchedTaskDialog::EditClicked);
  connect(lvTasks->header(), &QHeaderView::sectionClicked, this, &TSelectSchedTaskDialog::HeaderClicked);
  connect(tsEnabled, &QPushButton::clicked, this, &TSelectSchedTaskDialog::EnableClicked);
  connect(btRun, &QToolButton::clicked, this, &TSelectSchedTaskDialog::RunClicked);
  connect(btDelete, &QPushButton::clicked, this, &TSelectSchedTaskDialog::DeleteClicked);
  connect(btEdit, &QPushButton::clicked, this, &TSelectSchedTaskDialog::EditClicked);
  TranslateForm();
  // The width that shows the columns and a path in the details.
  resize(lvTasks->fontMetrics().averageCharWidth() * 100, sizeHint().height());
}

TWinTaskFolder* TSelectSchedTaskDialog::Folder() const
{
  // Null until Execute has set the scheduler.
  return FWinTask ? FWinTask->TaskFolder() : nullptr;
}

TWinRegisteredTask* TSelectSchedTaskDialog::ShownTask() const
{
  TWinTaskFolder* Tasks = Folder();
  // SelectedTaskIndex may refer to a task that has gone after a refresh, so it is checked against
  // the current count.
  if (!Tasks || SelectedTaskIndex < 0 || SelectedTaskIndex >= Tasks->TaskCount())
    return nullptr;
  return &Tasks->GetTask(SelectedTaskIndex);
}

int TSelectSchedTaskDialog::FillTaskList(bool Refresh)
{
  TWinTaskFolder* Tasks = Folder();
  QTreeWidgetItem* Current = lvTasks->currentItem();
  // The selection is remembered only without Refresh. A reload from the store can renumber the
  // tasks, so after a refresh the first row is selected instead.
  int Remembered = Current && !Refresh ? Current->data(tcName, FolderIndexRole).toInt() : -1;
  FFilling = true;
  lvTasks->clear();
  // LastStatus holds every task of the folder in folder order, listed or not, which is what
  // CheckStatuses compares against.
  LastStatus.clear();
  std::vector<TTaskRow> Rows;
  if (Tasks) {
    if (Refresh)
      Tasks->Refresh();
    for (int I = 0; I < Tasks->TaskCount(); ++I) {
      TWinRegisteredTask& Task = Tasks->GetTask(I);
      LastStatus.push_back(Task.Status());
      if (Task.IndexOfApp(FFilter) >= 0)
        Rows.push_back(TaskRowOf(Task));
    }
  }
  // A stable sort keeps folder order among rows that compare equal. Descending simply flips the
  // sign test.
  std::stable_sort(Rows.begin(), Rows.end(), [this](const TTaskRow& A, const TTaskRow& B) {
    const int Order = CompareTaskRows(A, B, FSort.Column);
    return FSort.Descending ? Order > 0 : Order < 0;
  });
  QTreeWidgetItem* Select = nullptr;
  QTreeWidgetItem* First = nullptr;
  for (const TTaskRow& Row : Rows) {
    auto* Item = new QTreeWidgetItem(lvTasks, {Row.Name, Row.StatusText, Row.LastRunText, Row.NextRunText});
    Item->setData(tcName, FolderIndexRole, Row.FolderIndex);
    const bool Error = IsErrorResult(Row.LastResult);
    Item->setIcon(
        tcName, style()->standardIcon(Error ? QStyle::SP_MessageBoxCritical : QStyle::SP_DialogApplyButton));
    // Only a nonzero last result gets a hint explaining it.
    if (Row.LastResult != 0)
      Item->setToolTip(tcName, TaskResultText(Row.LastResult, Row.RunsMainProgram));
    if (Row.FolderIndex == Remembered)
      Select = Item;
    if (!First)
      First = Item;
  }
  // Falls back to the first row. With no rows Select is null, and ShowTaskDetails then sets
  // SelectedTaskIndex to -1.
  if (!Select)
    Select = First;
  FFilling = false;
  // After clear the current item is null. The explicit call below also covers the null case, where
  // no change signal is emitted.
  lvTasks->setCurrentItem(Select);
  ShowTaskDetails(Select);
  // Counts listed rows, not all tasks in the folder.
  return int(Rows.size());
}

void TSelectSchedTaskDialog::SetDetailText(QLineEdit* Edit, const QString& Text)
{
  // Every detail is made by NewDetail.
  static_cast<TDetailEdit*>(Edit)->SetFullText(Text);
}

void TSelectSchedTaskDialog::ShowTaskDetails(QTreeWidgetItem* Item)
{
  TWinTaskFolder* Tasks = Folder();
  const int Index = Item ? Item->data(tcName, FolderIndexRole).toInt() : -1;
  // For no item or an invalid index, only SelectedTaskIndex is reset, and the detail fields keep
  // their earlier text.
  if (!Tasks || Index < 0 || Index >= Tasks->TaskCount()) {
    SelectedTaskIndex = -1;
    return;
  }
  TWinRegisteredTask& Task = Tasks->GetTask(Index);
  TWinTask& Definition = Task.Definition();
  gbDetails->setTitle(DialogsText("Properties of task: ") + Task.TaskName());
  SetDetailText(edUser, Definition.UserId());
  SetDetailText(edDescription, Definition.Description());
  SetDetailText(edCreated, Definition.DateAsString());
  SetDetailText(edCreator, Definition.Author());
  // The three action fields are blanked first. A task whose selected action is not taExec, or that
  // has no selected action, shows them empty.
  for (QLineEdit* Edit : {edApplication, edParameters, edWorkDir})
    SetDetailText(Edit, QString());
  if (Definition.SelectedAction() >= 0) {
    TWinTaskAction& Action = Definition.GetAction(Definition.SelectedAction());
    if (Action.ActionType() == taExec) {
      SetDetailText(edApplication, Action.ExecPath());
      SetDetailText(edParameters, Action.ExecArguments());
      SetDetailText(edWorkDir, Action.ExecWorkingDirectory());
    }
  }
  const TWinTaskStatus Status = Task.Status();
  ShowEnabledState(Status);
  UpdateRunButton(Status);
  lbTriggers->clear();
  for (int I = 0; I < Definition.TriggerCount(); ++I)
    lbTriggers->addItem(TriggerLine(I, Definition.GetTrigger(I)));
  SelectedTaskIndex = Task.TaskIndex();
}

void TSelectSchedTaskDialog::ShowEnabledState(TWinTaskStatus Status)
{
  // The toggle can be clicked only while the task is ready or disabled. A running task shows it
  // checked but inactive.
  tsEnabled->setEnabled(Status == tsReady || Status == tsDisabled);
  const bool On = Status != tsDisabled;
  tsEnabled->setChecked(On);
  tsEnabled->setText(On ? DialogsText("Yes") : DialogsText("No"));
  // Green for on, red for off, lighter on a dark button so that both read.
  QFont Font = tsEnabled->font();
  Font.setBold(true);
  tsEnabled->setFont(Font);
  QPalette Palette = palette();
  const QColor Face = Palette.color(QPalette::Button);
  // Lightness runs from 0 to 255, so a face below 128 counts as dark.
  const bool DarkButton = Face.lightness() < 128;
  const QColor Green = DarkButton ? QColor(0x70, 0xE0, 0x70) : QColor(0x00, 0x80, 0x00);
  const QColor Red = DarkButton ? QColor(0xFF, 0x80, 0x80) : QColor(0xC0, 0x00, 0x00);
  // Checked, hovered or pressed, the button is drawn a shade off its face.
  QColor Text = On ? Green : Red;
  // The colour goes through ReadableColor against the lighter, the plain and the darker face in
  // turn, and each pass starts from the previous result.
  for (const QColor& Back : {Face.lighter(150), Face, Face.darker(150)})
    Text = ReadableColor(Text, Back, TextContrast + 0.3);
  Palette.setColor(QPalette::ButtonText, Text);
  tsEnabled->setPalette(Palette);
}

void TSelectSchedTaskDialog::UpdateRunButton(TWinTaskStatus Status)
{
  // A disabled task cannot be run. Any other status leaves the button enabled, and it stops a
  // running task.
  btRun->setEnabled(Status != tsDisabled);
  const bool Running = Status == tsRunning;
  btRun->setIcon(style()->standardIcon(Running ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
  btRun->setText(Running ? DialogsText("Stop task") : DialogsText("Run task"));
  btRun->setToolTip(btRun->text());
}

void TSelectSchedTaskDialog::CheckStatuses()
{
  // Task files may go or change at any moment; nothing may escape the timer.
  try {
    TWinTaskFolder* Tasks = Folder();
    if (!Tasks)
      return;
    // The list differs if the task count changed or any status changed. The loop stops at the
    // first difference.
    bool Differs = int(LastStatus.size()) != Tasks->TaskCount();
    for (int I = 0; I < Tasks->TaskCount() && !Differs; ++I)
      Differs = Tasks->GetTask(I).Status() != LastStatus[std::size_t(I)];
    if (Differs)
      FillTaskList(false);
  } catch (const std::exception& Error) {
    // The timer keeps firing while the modal error box runs its own event loop. Stopping it first
    // prevents a new error box every second.
    Timer->stop();
    SchedError(ErrorTextOf(Error));
  }
}

void TSelectSchedTaskDialog::EnableClicked(bool Checked)
{
  TWinRegisteredTask* Task = ShownTask();
  if (!Task)
    return;
  try {
    Task->SetEnabled(Checked);
  } catch (const std::exception& Error) {
    SchedError(ErrorTextOf(Error));
  }
  // The list is refilled even after a failure, so the toggle shows the task's real state.
  FillTaskList(false);
}

void TSelectSchedTaskDialog::RunClicked()
{
  TWinRegisteredTask* Task = ShownTask();
  if (!Task)
    return;
  try {
    const TWinTaskStatus Status = Task->Status();
    // Only a ready task can be run and only a running one stopped, each after a confirmation. Any
    // other status does nothing.
    if (Status == tsReady && SchedConfirm(DialogsText("Run selected task?")))
      Task->Run();
    else if (Status == tsRunning && SchedConfirm(DialogsText("Stop selected task?")))
      Task->Stop();
  } catch (const std::exception& Error) {
    SchedError(ErrorTextOf(Error));
  }
  FillTaskList(false);
  // Lets pending events, such as repaints of the refilled list, run before returning.
  QApplication::processEvents();
}

void TSelectSchedTaskDialog::DeleteClicked()
{
  TWinRegisteredTask* Task = ShownTask();
  if (!Task || !SchedConfirmDelete(DialogsText("Delete selected task?")))
    return;
  const QString Name = Task->TaskName();
  // Folder() cannot be null here, because ShownTask found a task in it. The task is deleted by
  // name.
  if (!Folder()->DeleteTask(Name)) {
    SchedError(Folder()->ErrorMessage());
    return;
  }
  // Makes Execute return mrYes.
  Changed = true;
  // Reloads from the store. When no listed task is left, the dialog closes with mrYes.
  if (FillTaskList(true) == 0)
    done(mrYes);
}

void TSelectSchedTaskDialog::EditClicked()
{
  // With no task selected, answering Yes keeps the dialog open so the user can pick one. Answering
  // No closes it with mrOk, which Execute turns into mrYes because SelectedTaskIndex is -1.
  if (SelectedTaskIndex < 0 && SchedConfirm(DialogsText("No task selected - rectify?")))
    return;
  done(mrOk);
}

void TSelectSchedTaskDialog::HeaderClicked(int Column)
{
  // NextTaskSort derives the new column and direction from the current sort and the clicked
  // column.
  FSort = NextTaskSort(FSort, Column);
  lvTasks->header()->setSortIndicator(FSort.Column,
                                      FSort.Descending ? Qt::DescendingOrder : Qt::AscendingOrder);
  FillTaskList(false);
}

bool TSelectSchedTaskDialog::PreviewKey(QKeyEvent* Event)
{
  // F1 is handled first. Other keys go to the base dialog.
  return ShowSchedHelpOnF1(Event, u"keldra-sched.html#tasks"_s) || TKeldraDialog::PreviewKey(Event);
}

void TSelectSchedTaskDialog::hideEvent(QHideEvent* Event)
{
  // Closing by any path stops the polling.
  Timer->stop();
  TKeldraDialog::hideEvent(Event);
}

int TSelectSchedTaskDialog::Execute(const QString& ATitle, TWinTaskScheduler* ATaskSchedule,
                                    const QString& AFilter, int& ATaskIndex, int& ATrgIndex)
{
  setWindowTitle(DialogsText("Select Scheduled Task") + u" ("_s + ATitle + u')');
  FWinTask = ATaskSchedule;
  FFilter = AFilter;
  SelectedTaskIndex = -1;
  Changed = false;
  // ATaskIndex is reset at once. ATrgIndex is written only for mrOk.
  ATaskIndex = -1;
  // When no task matches, mrNo is returned without showing the dialog or starting the timer.
  if (FillTaskList(true) == 0)
    return mrNo;
  const QString Notice = FWinTask->Notice();
  laNotice->setText(Notice);
  laNotice->setVisible(!Notice.isEmpty());

  int Result = mrCancel;
  // When AnswerWithoutDialog supplies a result, the dialog is not shown and Result holds that
  // answer.
  if (!AnswerWithoutDialog(windowTitle(), mrCancel, Result)) {
    lvTasks->setFocus();
    PlaceFormAt(this, ScreenCenterPos, false);
    Timer->start();
    const QPointer<TSelectSchedTaskDialog> Guard(this);
    Result = exec();
    // If the dialog was destroyed during exec, mrCancel is returned without touching any member.
    if (!Guard)
      return mrCancel;
    Timer->stop();
  }
  ATaskIndex = SelectedTaskIndex;
  if (Result == mrOk) {
    TWinRegisteredTask* Task = ShownTask();
    const int Line = lbTriggers->currentRow();
    // Example: a selected second schedule line gives 1, no selected line gives 0, and a task
    // without schedules gives -1.
    ATrgIndex = !Task || Task->Definition().TriggerCount() == 0 ? -1 : std::max(Line, 0);
  }
  // A deletion, or ending with no task shown, overrides every result, mrOk included.
  if (SelectedTaskIndex < 0 || Changed)
    Result = mrYes;
  return Result;
}

int SelectScheduledTask(const QString& ATitle, TWinTaskScheduler* ATaskSchedule, const QString& AFilter,
                        int& ATaskIndex, int& ATrgIndex)
{
  const QPointer<TSelectSchedTaskDialog> Dialog = new TSelectSchedTaskDialog(DialogParent());
  const int Result = Dialog->Execute(ATitle, ATaskSchedule, AFilter, ATaskIndex, ATrgIndex);
  // If the dialog was already destroyed during Execute, the pointer is null and deleting it does
  // nothing.
  delete Dialog.data();
  return Result;
}

#include "moc_SelSchedTaskDlg.cpp"
