/*
 * Provides a dialog that edits a desktop shortcut: its name, description, tasks, status-window
 * mode, action after backup with its error mask, splash and parallel options, and optionally one
 * automatic task. Execute fills the fields from the caller's strings and turns Options into
 * control states through ParseDesktopOptions. After OK it writes the strings back and rebuilds
 * Options from CurrentOptions through BuildDesktopOptions. Signal handlers keep the controls in
 * step: choosing an action sets FAct and the error button, which EditErrors passes on to the error
 * dialog; choosing an automatic task replaces the task and description texts and sets AutoTaskNr.
 * EditDesktopShortcutEx runs the dialog on DialogParent, and EditDesktopShortcut calls it without
 * automatic tasks or run-as.
 */
#include "scheduling/ui/DesktopIconDlg.h"

#include "common/StringUtils.h"
#include "dialogs/MemoDlg.h"
#include "dialogs/WinUtils.h"
#include "scheduling/ui/AdvancedScheduleDlg.h"
#include "scheduling/ui/SchedControls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TDesktopIconDialog::TDesktopIconDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  setObjectName(u"DesktopIconDialog"_s);
  setWindowTitle(FormText("Desktop shortcut"));

  edShortcut = new QLineEdit(this);
  edShortcut->setObjectName(u"edShortcut"_s);
  edDescription = new QLineEdit(this);
  edDescription->setObjectName(u"edDescription"_s);
  edTasks = new QLineEdit(this);
  edTasks->setObjectName(u"edTasks"_s);
  // Read-only: its text comes from ATasks, a count of selected tasks, or the chosen automatic
  // task.
  edTasks->setReadOnly(true);
  btAutoTask = new QToolButton(this);
  btAutoTask->setObjectName(u"btAutoTask"_s);
  btAutoTask->setArrowType(Qt::DownArrow);
  btAutoTask->setToolTip(FormText("Select automatic task"));
  cbAutoTask = new QComboBox(this);
  cbAutoTask->setObjectName(u"cbAutoTask"_s);
  cbAutoTask->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  auto* TasksRow = new QHBoxLayout;
  TasksRow->addWidget(edTasks, 1);
  TasksRow->addWidget(cbAutoTask);
  TasksRow->addWidget(btAutoTask);
  auto* Fields = new QFormLayout;
  Fields->addRow(FormText("Name of desktop shortcut:"), edShortcut);
  Fields->addRow(FormText("Description:"), edDescription);
  Fields->addRow(FormText("Tasks to be executed:"), TasksRow);

  rgStatus = new QGroupBox(FormText("Status window"), this);
  rgStatus->setObjectName(u"rgStatus"_s);
  FStatus = new QButtonGroup(rgStatus);
  auto* StatusLayout = new QVBoxLayout(rgStatus);
  const char* const Statuses[] = {TextId("Not visible"), TextId("Close automatically"),
                                  TextId("Always wait for prompt"), TextId("Wait for prompt only on errors"),
                                  TextId("Show only on errors")};
  // Each radio button's id (0 to 4) is the status value that CurrentOptions reports and that
  // Execute uses to check a button.
  for (int I = 0; I < 5; ++I) {
    auto* Choice = new QRadioButton(QString::fromLatin1(Statuses[I]), rgStatus);
    Choice->setObjectName(u"rbStatus"_s + QString::number(I));
    FStatus->addButton(Choice, I);
    StatusLayout->addWidget(Choice);
  }
  StatusLayout->addStretch();

  gbAction = new QGroupBox(FormText("Action after backup"), this);
  gbAction->setObjectName(u"gbAction"_s);
  FActions = new QButtonGroup(gbAction);
  auto* ActionGrid = new QGridLayout(gbAction);
  const std::pair<const char*, const char*> Actions[] = {{"rbNone", TextId("None")},
                                                         {"rbStandby", TextId("Standby")},
                                                         {"rbHibernate", TextId("Hibernate")},
                                                         {"rbLogoff", TextId("Logoff")},
                                                         {"rbRestart", TextId("Restart")},
                                                         {"rbShutdown", TextId("Shutdown")},
                                                         {"rbLockDown", TextId("Lock and shutdown")},
                                                         {"rbHybridDown", TextId("Hybrid shutdown")}};
  // Each id (0 to 7) is the action value. Buttons fill column 0 first, then column 1: I = 5 goes
  // to row 1, column 1.
  for (int I = 0; I < 8; ++I) {
    auto* Choice = new QRadioButton(QString::fromLatin1(Actions[I].second), gbAction);
    Choice->setObjectName(QString::fromLatin1(Actions[I].first));
    FActions->addButton(Choice, I);
    ActionGrid->addWidget(Choice, I % 4, I / 4);
  }
  cbAction = NewCheckBox(FormText("Action changeable by user"), u"cbAction"_s, gbAction);
  bbErrorAction = new QPushButton(FormText("Action handling on errors"), gbAction);
  bbErrorAction->setObjectName(u"bbErrorAction"_s);
  ActionGrid->addWidget(cbAction, 4, 0, 1, 2);
  ActionGrid->addWidget(bbErrorAction, 5, 0, 1, 2, Qt::AlignLeft);

  cbSplash = NewCheckBox(FormText("No splash screen"), u"cbSplash"_s, this);
  cbRunAs = NewCheckBox(FormText("Run as administrator"), u"cbRunAs"_s, this);
  cbRunAs->setEnabled(false);
  cbRunAs->setToolTip(FormText("Not available on this system"));
  laRunAsNote = NotAvailableLabel(this);
  laRunAsNote->setObjectName(u"laRunAsNote"_s);
  cbParallel = NewCheckBox(FormText("Parallel processing of tasks"), u"cbParallel"_s, this);
  auto* RunAs = new QHBoxLayout;
  RunAs->addWidget(cbRunAs);
  RunAs->addWidget(laRunAsNote);
  RunAs->addStretch();

  MakeOkCancel(OKBtn, CancelBtn, FormText("OK"), FormText("Cancel"));
  auto* Buttons = ButtonRow({OKBtn, CancelBtn});

  auto* Groups = new QHBoxLayout;
  Groups->addWidget(rgStatus);
  Groups->addWidget(gbAction);
  auto* Layout = new QVBoxLayout(this);
  Layout->addLayout(Fields);
  Layout->addLayout(Groups);
  Layout->addWidget(cbSplash);
  Layout->addWidget(cbParallel);
  Layout->addLayout(RunAs);
  Layout->addLayout(Buttons);
  Layout->setSizeConstraint(QLayout::SetFixedSize);

  // idToggled fires for the button being unchecked and for the one being checked; only the newly
  // checked id is passed on.
  connect(FActions, &QButtonGroup::idToggled, this, [this](int Id, bool Checked) {
    if (Checked)
      ActionChosen(Id);
  });
  connect(bbErrorAction, &QPushButton::clicked, this, &TDesktopIconDialog::EditErrors);
  connect(btAutoTask, &QToolButton::clicked, this, [this] {
    cbAutoTask->setCurrentIndex(-1);
    cbAutoTask->showPopup();
  });
  connect(cbAutoTask, &QComboBox::activated, this, &TDesktopIconDialog::AutoTaskChosen);
  connect(cbParallel, &QCheckBox::toggled, this, &TDesktopIconDialog::ParallelChanged);
  TranslateForm();
}

bool TDesktopIconDialog::PreviewKey(QKeyEvent* Event)
{
  // F1 opens the help page for this dialog; other keys go to the base class.
  return ShowSchedHelpOnF1(Event, u"keldra-dlink.html"_s) || TKeldraDialog::PreviewKey(Event);
}

void TDesktopIconDialog::ActionChosen(int Action)
{
  bbErrorAction->setEnabled(Action != daNone);
  // FAct holds the chosen button's caption; EditErrors passes it as SubAction to fill the error
  // dialog's "No %s on these errors" title.
  FAct = Action == daNone ? QString() : FActions->button(Action)->text();
  bbErrorAction->setToolTip(FAct.isEmpty() ? QString()
                                           : FormatSafe(DialogsText("Disable %s on errors"), {FAct}));
}

void TDesktopIconDialog::EditErrors()
{
  // ActErr is changed in place, and only when the error dialog closes with OK.
  if (FActions->checkedId() != daNone)
    EditErrorActions(BottomRightPos(bbErrorAction), FAct, ActErr);
}

void TDesktopIconDialog::AutoTaskChosen(int Index)
{
  // The first item is the heading, the last "None".
  if (Index > 0 && Index < cbAutoTask->count() - 1) {
    const QString Entry = cbAutoTask->itemText(Index);
    const qsizetype Colon = Entry.indexOf(u':');
    bool Ok = false;
    // An entry "3: Weekly" gives Number 3 and the text "Weekly". An entry without a colon, or with
    // a non-numeric prefix, counts as number 1.
    const int Number = Colon < 0 ? 1 : Entry.left(Colon).trimmed().toInt(&Ok);
    AutoTaskNr = Colon < 0 || Ok ? Number : 1;
    const QString Text = Entry.mid(Colon + 1).trimmed();
    // Number 0 (the "All By request" item) shows the plural heading with the text appended right
    // after the colon.
    edTasks->setText(AutoTaskNr != 0 ? FormatSafe(DialogsText("Automatic backup %u: "), {AutoTaskNr}) + Text
                                     : DialogsText("Automatic backups") + u':' + Text);
    edDescription->setText(edTasks->text());
    // The changeable-action box is hidden while an automatic task is chosen.
    cbAction->hide();
  } else {
    // The heading, "None" or no selection clear the choice (-1) and restore the task and
    // description saved by Execute.
    AutoTaskNr = -1;
    edTasks->setText(FTask);
    edDescription->setText(FDesc);
    cbAction->setVisible(!cbParallel->isChecked());
  }
}

void TDesktopIconDialog::ParallelChanged()
{
  cbAction->setVisible(!cbParallel->isChecked());
}

TDesktopOptions TDesktopIconDialog::CurrentOptions() const
{
  TDesktopOptions O;
  O.Status = FStatus->checkedId();
  O.Action = FActions->checkedId();
  O.Changeable = cbAction->isChecked();
  O.NoSplash = cbSplash->isChecked();
  // isVisibleTo works before the dialog is shown. Parallel counts only when the box is shown,
  // which Execute does for more than one task.
  O.Parallel = cbParallel->isVisibleTo(this) && cbParallel->isChecked();
  O.ActErr = ActErr;
  // Kept carries the option parts the dialog does not edit, so BuildDesktopOptions writes them
  // back.
  O.Kept = FOpt;
  return O;
}

bool TDesktopIconDialog::Execute(const QString& ACaption, const QString& ATasks, const QString& AAutoTasks,
                                 QString& Shortcut, QString& Description, QString& Options, int& RunAsStat,
                                 int& AutoTask)
{
  setWindowTitle(ACaption);
  edShortcut->setText(Shortcut);
  edDescription->setText(Description);
  FTask = ATasks;
  FDesc = Description;

  int Count = 0;
  // ATasks is split on spaces with double quotes grouping, and Count receives the number of
  // entries. With two or more, the field shows a count and the tooltip lists them line by line.
  const QString Lines = QuotedListToLines(ATasks, u' ', u'"', Count);
  if (Count > 1) {
    edTasks->setText(FormatSafe(DialogsText("%u selected tasks"), {Count}));
    edTasks->setToolTip(Lines);
  } else {
    edTasks->setText(FTask);
    edTasks->setToolTip(QString());
  }
  cbParallel->setVisible(Count > 1);
  // Automatic tasks are offered only for at most one task and a non-empty list.
  const bool AutoTasks = Count <= 1 && !AAutoTasks.isEmpty();
  btAutoTask->setVisible(AutoTasks);
  cbAutoTask->setVisible(AutoTasks);
  cbAutoTask->clear();
  if (AutoTasks) {
    // The heading comes first and "None" last; AutoTaskChosen relies on this order to tell them
    // from the numbered entries.
    cbAutoTask->addItem(DialogsText("Automatic backups") + u':');
    cbAutoTask->addItem(u"0: "_s + DialogsText("All \"By request\""));
    cbAutoTask->addItems(LinesFromCommaText(AAutoTasks));
    cbAutoTask->addItem(DialogsText("None"));
    cbAutoTask->setMaxVisibleItems(cbAutoTask->count());
    cbAutoTask->setCurrentIndex(-1);
  }

  // The per-run state is reset so that values from an earlier Execute on the same dialog do not
  // carry over.
  AutoTaskNr = -1;
  ActErr = 0;
  FAct.clear();
  const TDesktopOptions O = ParseDesktopOptions(Options);
  FStatus->button(O.Status)->setChecked(true);
  FActions->button(O.Action)->setChecked(true);
  // Called directly because setChecked emits idToggled only when the state changes, which it does
  // not if that button was already checked.
  ActionChosen(O.Action);
  cbSplash->setChecked(O.NoSplash);
  cbAction->setChecked(true);
  cbAction->show();
  cbParallel->setChecked(false);
  cbRunAs->setVisible(RunAsStat >= 0);
  laRunAsNote->setVisible(RunAsStat >= 0);
  cbRunAs->setChecked(false);
  FOpt = O.Kept;
  PlaceFormAt(this, ScreenCenterPos, false);

  const QPointer<TDesktopIconDialog> Guard(this);
  if (exec() != mrOk || !Guard)
    return false;
  Shortcut = edShortcut->text();
  Description = edDescription->text();
  AutoTask = AutoTaskNr;
  if (cbRunAs->isVisibleTo(this))
    RunAsStat = cbRunAs->isChecked() ? 1 : 0;
  Options = BuildDesktopOptions(CurrentOptions());
  return true;
}

bool EditDesktopShortcutEx(const QString& ACaption, const QString& ATasks, const QString& AAutoTasks,
                           QString& Shortcut, QString& Description, QString& Options, int& RunAsStat,
                           int& AutoTask)
{
  int Result = mrCancel;
  // Unlike the other wrappers, an unattended answer passes through: the result is true when it is
  // mrOk, and the out-parameters keep their values.
  if (AnswerWithoutDialog(ACaption, mrCancel, Result))
    return Result == mrOk;
  const QPointer<TDesktopIconDialog> Dialog = new TDesktopIconDialog(DialogParent());
  const bool Confirmed =
      Dialog->Execute(ACaption, ATasks, AAutoTasks, Shortcut, Description, Options, RunAsStat, AutoTask);
  delete Dialog.data();
  return Confirmed;
}

bool EditDesktopShortcut(const QString& ACaption, const QString& ATasks, QString& Shortcut,
                         QString& Description, QString& Options)
{
  // -1 hides the run-as row and selects no automatic task; both results are discarded.
  int RunAsStat = -1;
  int AutoTask = -1;
  return EditDesktopShortcutEx(ACaption, ATasks, QString(), Shortcut, Description, Options, RunAsStat,
                               AutoTask);
}

#include "moc_DesktopIconDlg.cpp"
