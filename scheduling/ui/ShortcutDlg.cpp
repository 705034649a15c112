/*
 * Builds and runs a modal form that edits the option string of a starter shortcut or task: a name
 * field, a multi-select list of backup groups, seven action radio buttons and three check boxes.
 * Execute fills the controls from the group list and the parsed CmdLine, runs the form and, only
 * on OK, rebuilds the string from Options(). CheckAndClose stands between the OK button and
 * closing, and ActionChosen keeps cbTerm in step with the chosen action. FActErr and FIniPath have
 * no control, so they pass from the parsed string to the rebuilt one unchanged.
 * EditStarterShortcut wraps Execute on a fresh form and answers without one when unattended.
 */
#include "scheduling/ui/ShortcutDlg.h"

#include "common/BuConsts.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "dialogs/MemoDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "scheduling/KeldraAction.h"
#include "scheduling/ui/SchedControls.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

using namespace Qt::StringLiterals;

} // namespace

TShortcutDialog::TShortcutDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  setObjectName(u"ShortcutDialog"_s);
  setWindowTitle(FormText("Create Desktop shortcut"));

  Label2 = NewHeading(FormText("Settings to start backups as different user"), u"Label2"_s, this);
  laName = new QLabel(FormText("Name of shortcut:"), this);
  edName = new QLineEdit(this);
  edName->setObjectName(u"edName"_s);
  laName->setBuddy(edName);
  Label1 = new QLabel(FormText("Select backup groups"), this);
  Label1->setObjectName(u"Label1"_s);
  lbConfigs = new QListWidget(this);
  lbConfigs->setObjectName(u"lbConfigs"_s);
  lbConfigs->setSelectionMode(QAbstractItemView::MultiSelection);
  Label1->setBuddy(lbConfigs);

  rgAction = new QGroupBox(FormText("Action after backups"), this);
  rgAction->setObjectName(u"rgAction"_s);
  FActions = new QButtonGroup(rgAction);
  auto* ActionGrid = new QGridLayout(rgAction);
  // The button id is the index in this array, so this order fixes the number stored in Action by
  // Options and the button Execute checks for a parsed Action.
  const char* const Actions[] = {TextId("None"),   TextId("Prompt"),   TextId("Standby"), TextId("Hibernate"),
                                 TextId("Logoff"), TextId("Shutdown"), TextId("Restart")};
  for (int I = 0; I < 7; ++I) {
    auto* Choice = new QRadioButton(QString::fromLatin1(Actions[I]), rgAction);
    Choice->setObjectName(u"rbAction"_s + QString::number(I));
    FActions->addButton(Choice, I);
    // Row I % 4, column I / 4: ids 0 to 3 fill the first column and 4 to 6 the second, e.g. id 5
    // ("Shutdown") lands in row 1, column 1.
    ActionGrid->addWidget(Choice, I % 4, I / 4);
  }
  cbTerm = new QCheckBox(FormText("Terminate all running programs before starting backups"), this);
  cbTerm->setObjectName(u"cbTerm"_s);
  cbWritelog = new QCheckBox(FormText("Write log file"), this);
  cbWritelog->setObjectName(u"cbWritelog"_s);
  cbLockScreen = new QCheckBox(FormText("Lock screen during backup"), this);
  cbLockScreen->setObjectName(u"cbLockScreen"_s);
  Label3 = new QLabel(FormText("Path for settings and log:"), this);
  Label3->setObjectName(u"Label3"_s);
  lbIniPath = new QLabel(this);
  lbIniPath->setObjectName(u"lbIniPath"_s);
  lbIniPath->setTextFormat(Qt::PlainText);

  OKBtn = new QPushButton(FormText("OK"), this);
  OKBtn->setObjectName(u"OKBtn"_s);
  CancelBtn = new QPushButton(FormText("Cancel"), this);
  CancelBtn->setObjectName(u"CancelBtn"_s);
  // Only Cancel closes by itself; OK has no modal result and closes through CheckAndClose.
  SetModalResult(CancelBtn, mrCancel);
  SetDefaultButton(OKBtn);
  SetCancelButton(CancelBtn);
  auto* Buttons = new QHBoxLayout;
  Buttons->addStretch();
  Buttons->addWidget(OKBtn);
  Buttons->addWidget(CancelBtn);

  auto* Right = new QVBoxLayout;
  Right->addWidget(rgAction);
  Right->addWidget(cbTerm);
  Right->addWidget(cbWritelog);
  Right->addWidget(cbLockScreen);
  Right->addStretch();
  auto* Left = new QVBoxLayout;
  Left->addWidget(Label1);
  Left->addWidget(lbConfigs);
  auto* Middle = new QHBoxLayout;
  Middle->addLayout(Left, 1);
  Middle->addLayout(Right);
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(Label2);
  Layout->addWidget(laName);
  Layout->addWidget(edName);
  Layout->addLayout(Middle);
  Layout->addWidget(Label3);
  Layout->addWidget(lbIniPath);
  Layout->addLayout(Buttons);

  // idToggled fires for the button turned off and for the one turned on; reacting only to Checked
  // runs ActionChosen once per change.
  connect(FActions, &QButtonGroup::idToggled, this, [this](int, bool Checked) {
    if (Checked)
      ActionChosen();
  });
  connect(OKBtn, &QPushButton::clicked, this, &TShortcutDialog::CheckAndClose);
  TranslateForm();
}

void TShortcutDialog::ActionChosen()
{
  // Only an action that ends the session may need programs terminated.
  const bool Ends = IsEndAction(FActions->checkedId());
  // A disabled box is also cleared, so Options never reports Term for an action that does not end
  // the session.
  cbTerm->setEnabled(Ends);
  if (!Ends)
    cbTerm->setChecked(false);
}

TStarterOptions TShortcutDialog::Options() const
{
  TStarterOptions O;
  // Selected groups are collected in list order, whatever order they were clicked in.
  for (int I = 0; I < lbConfigs->count(); ++I)
    if (lbConfigs->item(I)->isSelected())
      O.Groups << lbConfigs->item(I)->text();
  // checkedId is -1 when no button is checked.
  O.Action = FActions->checkedId();
  O.Term = cbTerm->isChecked();
  O.WriteLog = cbWritelog->isChecked();
  // A hidden lock box reports false even if it is checked, so a form run with AShowLock false
  // never adds the lock option.
  O.LockScreen = cbLockScreen->isVisibleTo(this) && cbLockScreen->isChecked();
  O.ActErr = FActErr;
  O.IniPath = FIniPath;
  return O;
}

void TShortcutDialog::CheckAndClose()
{
  const TStarterOptions O = Options();
  // Checks run in order: a group chosen, no option-like group, a valid name; the first failure
  // focuses its control and keeps the form open.
  if (O.Groups.isEmpty()) {
    SchedError(DialogsText("Please select at least one backup group!"));
    lbConfigs->setFocus();
    return;
  }
  for (const QString& Group : O.Groups)
    if (StartsLikeOption(Group)) {
      SchedError(OptionLikeNameText(Group));
      lbConfigs->setFocus();
      return;
    }
  // The name is checked only when the field is shown, i.e. when Execute got a non-empty ACaption.
  if (edName->isVisibleTo(this)) {
    const QString Name = edName->text();
    QString Error;
    // Whitespace alone counts as empty, but the untrimmed text is what is validated and later
    // returned in AName.
    if (Name.trimmed().isEmpty())
      Error = DialogsText("Please specify a name for this task!");
    else if (!IsValidFileName(Name))
      Error = InvalidNameText(Name);
    if (!Error.isEmpty()) {
      // A title of its own: the list of invalid characters holds the "|"
      // that would otherwise end a title.
      ErrorDialog(windowTitle() + u'|' + Error);
      edName->setFocus();
      return;
    }
  }
  done(mrOk);
}

void TShortcutDialog::FormShow()
{
  // The folder is shortened to the width of the group list.
  QString Folder = FIniPath.isEmpty() ? SettingsFolder : FIniPath;
  if (Folder.isEmpty()) {
    QString Documents;
    GetSettingsAndDocFolders(Folder, Documents);
  }
  // Middle elision keeps the drive or root and the last folder readable; the tooltip holds the
  // full path.
  lbIniPath->setText(lbIniPath->fontMetrics().elidedText(Folder, Qt::ElideMiddle, lbConfigs->width()));
  lbIniPath->setToolTip(Folder);
}

bool TShortcutDialog::Execute(const QString& ATitle, const QString& ACaption, bool AShowLock,
                              const QString& ConfigList, QString& AName, QString& CmdLine,
                              const QString& APrompt)
{
  setWindowTitle(ATitle);
  OKBtn->setText(APrompt.isEmpty() ? DialogsText("OK") : APrompt);
  laName->setText(ACaption);
  // Hiding the name field also switches off its check in CheckAndClose.
  laName->setVisible(!ACaption.isEmpty());
  edName->setVisible(!ACaption.isEmpty());
  edName->setText(AName);

  const QStringList Groups = LinesFromCommaText(ConfigList);
  lbConfigs->clear();
  lbConfigs->addItems(Groups);
  cbLockScreen->setVisible(AShowLock);
  // The groups are parsed against the list just filled, so only names in it can be preselected
  // below.
  const TStarterOptions O = ParseStarterOptions(CmdLine, Groups, AShowLock);
  for (int I = 0; I < lbConfigs->count(); ++I)
    lbConfigs->item(I)->setSelected(O.Groups.contains(lbConfigs->item(I)->text()));
  // O.Action must be one of the ids 0 to 6, as the button is dereferenced directly.
  FActions->button(O.Action)->setChecked(true);
  // Called by hand because setChecked on a button that is already checked emits no toggle, which
  // would leave cbTerm as a previous run left it.
  ActionChosen();
  // Set after ActionChosen so Term is restored only when the parsed action lets it apply.
  cbTerm->setChecked(cbTerm->isEnabled() && O.Term);
  cbWritelog->setChecked(O.WriteLog);
  cbLockScreen->setChecked(O.LockScreen);
  FActErr = O.ActErr;
  FIniPath = O.IniPath;
  PlaceFormAt(this, ScreenCenterPos, false);

  // The guard notices the form being deleted while exec runs; then no control is read and the
  // outputs stay untouched.
  const QPointer<TShortcutDialog> Guard(this);
  if (exec() != mrOk || !Guard)
    return false;
  // AName and CmdLine are replaced only here, after OK.
  AName = edName->text();
  CmdLine = BuildStarterOptions(Options());
  return true;
}

bool EditStarterShortcut(const QString& ATitle, const QString& ACaption, bool AShowLock,
                         const QString& ConfigList, QString& AName, QString& CmdLine, const QString& APrompt)
{
  int Result = mrCancel;
  // Unattended, the preset answer decides without building a form, defaulting to Cancel.
  if (AnswerWithoutDialog(ATitle, mrCancel, Result))
    return Result == mrOk;
  // Held by a QPointer so the delete below does nothing if the form was already destroyed during
  // Execute.
  const QPointer<TShortcutDialog> Dialog = new TShortcutDialog(DialogParent());
  const bool Confirmed = Dialog->Execute(ATitle, ACaption, AShowLock, ConfigList, AName, CmdLine, APrompt);
  delete Dialog.data();
  return Confirmed;
}

#include "moc_ShortcutDlg.cpp"
