/*
 * Lets the user set a text filter's mode (off, include or exclude), its text and whether the text
 * is a regular expression, with a history of texts kept in an INI section. The text helpers follow
 * three conventions: a leading '+' asks that all masks match, '|' separates masks, and "*" and "."
 * are the match-all texts for masks and for regular expressions. Execute loads the caller's filter
 * into the controls and keeps a pointer to it while the dialog is modal. On OK, done() checks the
 * choice through AcceptFilterChoice and keeps the form open when the text is refused. The
 * destructor saves the history, and EditFileFilter builds a new form for each call.
 */
#include "dialogs/FilterDlg.h"

#include "dialogs/ComboHistory.h"
#include "dialogs/SelectFromListDlg.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/WinUtils.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {

// Match-all text of a mask list; "." is the match-all text of a regular expression.
const QString AllMasks = QStringLiteral("*");
const QString AllExpressions = QStringLiteral(".");

// The history holds as many texts as the list shows.
constexpr int FilterHistoryCount = 15;

// Set by SetFilterDialogIni and used by every later EditFileFilter; while either is empty, no
// history is loaded or saved.
QString FilterIniName;
QString FilterIniSection;

} // namespace

// Only a match-all text is swapped when the kind changes: "*" becomes "." for regular expressions
// and "." becomes "*" for masks; any other text is kept as it is.
QString FilterTextForRegExp(const QString& Text, bool Regular)
{
  if (Regular && Text == AllMasks)
    return AllExpressions;
  if (!Regular && Text == AllExpressions)
    return AllMasks;
  return Text;
}

bool FilterTextNeedsAll(const QString& Text)
{
  return Text.startsWith(u'+');
}

// Adds or removes the leading '+': "a|b" becomes "+a|b" in AND mode, "+a|b" becomes "a|b"
// otherwise, and a text already in the wanted form is returned unchanged.
QString FilterTextWithEval(const QString& Text, bool AndMode)
{
  if (AndMode)
    return FilterTextNeedsAll(Text) ? Text : u'+' + Text;
  return FilterTextNeedsAll(Text) ? Text.mid(1) : Text;
}

// The '+' is stripped before splitting: "+*.txt|*.log" gives {"*.txt","*.log"}, and an empty text
// gives one empty mask.
QStringList SplitFilterMasks(const QString& Text)
{
  return FilterTextWithEval(Text, false).split(u'|');
}

// Joins the masks with '|' and then sets the AND mark, so the mark is never doubled or placed
// inside the list.
QString JoinFilterMasks(const QStringList& Masks, bool AndMode)
{
  QString Text;
  for (const QString& Mask : Masks) {
    if (!Text.isEmpty())
      Text += u'|';
    Text += Mask;
  }
  return FilterTextWithEval(Text, AndMode);
}

// Each kind of filter gets sample texts of its own kind in the message.
QString InvalidFilterText(bool Regular)
{
  const QString Pattern = DialogsText("Invalid filter mask!\r\nShould resemble %s or %s");
  if (Regular)
    return FormatSafe(Pattern, {QStringLiteral("\\D"), QStringLiteral("A+[bc].")});
  return FormatSafe(Pattern, {QStringLiteral("*"), QStringLiteral("[ab]*")});
}

bool AcceptFilterChoice(TTextFilter& Filter, const TFilterChoice& Choice, QString& HistoryText,
                        QString& Error)
{
  HistoryText.clear();
  Error.clear();
  // An empty text makes a mask list of the filter's text that lets
  // everything pass; as "*" it would become "*.*" in a file filter, which
  // passes only names with an extension.
  const bool Regular = !Choice.Text.isEmpty() && Choice.Regular;
  const QString& Text = Choice.Text;
  // With fmOff no text is checked; the filter only gets its kind and mode, and its text stays as
  // it was.
  if (Choice.Mode != fmOff) {
    // Tried on a filter of the same kind first, so that a text the filter
    // refuses leaves the caller's filter untouched.
    TTextFilter Trial(Filter.IsFileFilter(), Filter.IgnoreCase());
    Trial.SetSeparator(Filter.Separator());
    Trial.SetRegular(Regular);
    try {
      Trial.SetFilter(Text);
    } catch (const EFilterError&) {
      Error = InvalidFilterText(Regular);
      return false;
    }
    // The history receives the text as the trial filter holds it after parsing, not the raw input.
    HistoryText = Trial.Filter();
  }
  // Kind and mode are set before the text, in the same order as on the trial, which has already
  // accepted this text with the same separator, case and kind.
  Filter.SetRegular(Regular);
  Filter.SetMode(Choice.Mode);
  if (Choice.Mode != fmOff)
    Filter.SetFilter(Text);
  return true;
}

TFilterDialog::TFilterDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(FormText("Text filter dialog"));

  gbFilter = new QGroupBox(this);
  gbFilter->setObjectName(QStringLiteral("gbFilter"));
  NoMaskBtn = new QRadioButton(FormText("All"), gbFilter);
  NoMaskBtn->setObjectName(QStringLiteral("NoMaskBtn"));
  NoMaskBtn->setChecked(true);
  IncMaskBtn = new QRadioButton(FormText("All matching"), gbFilter);
  IncMaskBtn->setObjectName(QStringLiteral("IncMaskBtn"));
  ExcMaskBtn = new QRadioButton(FormText("All not matching"), gbFilter);
  ExcMaskBtn->setObjectName(QStringLiteral("ExcMaskBtn"));

  lbMask = new QLabel(FormText("Filter expressions:"), gbFilter);
  lbMask->setObjectName(QStringLiteral("lbMask"));
  cbFilter = new QComboBox(gbFilter);
  cbFilter->setObjectName(QStringLiteral("cbFilter"));
  cbFilter->setToolTip(FormText("Filter expressions:"));
  cbFilter->setEditable(true);
  cbFilter->setInsertPolicy(QComboBox::NoInsert);
  // The history is as long as the drop-down shows, and the same count is used when it is loaded
  // and saved.
  cbFilter->setMaxVisibleItems(FilterHistoryCount);
  cbFilter->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbFilter->setMinimumContentsLength(40);
  lbMask->setBuddy(cbFilter);

  rgEval = new QGroupBox(FormText("Evaluate multiple expressions by"), gbFilter);
  rgEval->setObjectName(QStringLiteral("rgEval"));
  FEvalItems = new QButtonGroup(rgEval);
  auto* EvalLayout = new QHBoxLayout(rgEval);
  // Button ids are 0 for OR and 1 for AND; everywhere else, AND is recognised by checkedId or an
  // index of 1.
  for (const char* Caption : {TextId("OR operation"), TextId("AND operation")}) {
    auto* Item = new QRadioButton(QString::fromLatin1(Caption), rgEval);
    FEvalItems->addButton(Item, FEvalItems->buttons().size());
    EvalLayout->addWidget(Item);
  }
  EvalLayout->addStretch();
  FEvalItems->button(0)->setChecked(true);
  // Hiding the group for a regular expression leaves the form as it is.
  QSizePolicy EvalPolicy = rgEval->sizePolicy();
  EvalPolicy.setRetainSizeWhenHidden(true);
  rgEval->setSizePolicy(EvalPolicy);
  btnEditMask = new QPushButton(FormText("Edit expressions"), gbFilter);
  btnEditMask->setObjectName(QStringLiteral("btnEditMask"));
  RegExpCB = new QCheckBox(FormText("Use regular expressions"), gbFilter);
  RegExpCB->setObjectName(QStringLiteral("RegExpCB"));

  MakeOkCancel(OKBtn, CancelBtn, FormText("OK"), FormText("Cancel"));

  auto* Modes = new QHBoxLayout;
  Modes->addWidget(NoMaskBtn);
  Modes->addWidget(IncMaskBtn);
  Modes->addWidget(ExcMaskBtn);
  Modes->addStretch();
  auto* Eval = new QHBoxLayout;
  Eval->addWidget(rgEval, 1);
  Eval->addWidget(btnEditMask, 0, Qt::AlignBottom);
  auto* Group = new QVBoxLayout(gbFilter);
  Group->addLayout(Modes);
  Group->addSpacing(Group->spacing());
  Group->addWidget(lbMask);
  Group->addWidget(cbFilter);
  Group->addLayout(Eval);
  Group->addWidget(RegExpCB);
  auto* Buttons = ButtonRow({OKBtn, CancelBtn});
  auto* Form = new QVBoxLayout(this);
  // The form takes exactly its layout's size, which adjustSize in Execute applies after controls
  // are shown or hidden.
  Form->setSizeConstraint(QLayout::SetFixedSize);
  Form->addWidget(gbFilter);
  Form->addLayout(Buttons);

  // toggled fires for the button losing its check as well; reacting only to the checked one runs
  // ModeClick once per change.
  for (QRadioButton* Mode : {NoMaskBtn, IncMaskBtn, ExcMaskBtn})
    connect(Mode, &QRadioButton::toggled, this, [this](bool Checked) {
      if (Checked)
        ModeClick();
    });
  connect(RegExpCB, &QCheckBox::clicked, this, &TFilterDialog::RegExpClick);
  connect(FEvalItems, &QButtonGroup::idClicked, this, &TFilterDialog::EvalClick);
  // Picking a history entry sets the evaluation buttons from that entry's '+' mark.
  connect(cbFilter, &QComboBox::activated, this, &TFilterDialog::FilterCloseUp);
  connect(btnEditMask, &QPushButton::clicked, this, &TFilterDialog::EditMaskClick);

  TranslateForm();
  // A plain field until there is a history.
  SetSimpleComboStyle(cbFilter, true);
}

TFilterDialog::~TFilterDialog()
{
  // Saved only when LoadFromIni was given a file and a section; Erase rewrites the section with
  // the current items.
  if (FIniName.isEmpty() || FSection.isEmpty())
    return;
  try {
    SaveComboHistory(FIniName, FSection, true, cbFilter, FilterHistoryCount, false);
  } catch (const EKeldraError&) {
    // A destructor cannot report; the history is only a convenience.
  }
}

void TFilterDialog::LoadFromIni(const QString& IniName, const QString& IniSection)
{
  FIniName = IniName;
  FSection = IniSection;
  if (FIniName.isEmpty() || FSection.isEmpty())
    return;
  try {
    LoadComboHistory(FIniName, FSection, cbFilter, FilterHistoryCount, false);
  } catch (const EKeldraError&) {
    // An unreadable file gives no entries.
  }
}

bool TFilterDialog::Execute(const QPoint& APos, const QString& Titel, const QString& Desc, bool ShowRegular,
                            bool ShowListBtn, TTextFilter& AFilter)
{
  int Answer = mrCancel;
  if (AnswerWithoutDialog(UnattendedText(Titel, Desc), mrCancel, Answer))
    return Answer == mrOk;

  setWindowTitle(Titel);
  gbFilter->setTitle(Desc);
  RegExpCB->setVisible(ShowRegular);
  btnEditMask->setVisible(ShowListBtn);
  const QString Text = AFilter.Filter();
  // The evaluation buttons start from the filter text's '+' mark.
  FEvalItems->button(FilterTextNeedsAll(Text) ? 1 : 0)->setChecked(true);
  // The filter's current text goes on top of the history and becomes the edit text.
  AddToComboHistory(cbFilter, Text);
  RegExpCB->setChecked(AFilter.Regular());
  switch (AFilter.Mode()) {
  case fmInclude:
    IncMaskBtn->setChecked(true);
    break;
  case fmExclude:
    ExcMaskBtn->setChecked(true);
    break;
  default:
    NoMaskBtn->setChecked(true);
  }
  // Called explicitly, because checking a radio button that is already checked emits no toggled,
  // so the controls would otherwise keep their old state.
  ModeClick();
  adjustSize();
  PlaceFormAt(this, APos, false);

  // Set only while the dialog is modal, so done() applies a choice only during this Execute.
  FFilter = &AFilter;
  const QPointer<TFilterDialog> Guard(this);
  const int Result = exec();
  // The form may have been destroyed during exec; if so, no member is touched.
  if (!Guard)
    return false;
  FFilter = nullptr;
  return Result == mrOk;
}

void TFilterDialog::done(int Result)
{
  // A refused text returns before the base done(), so the dialog stays open with the user's input.
  if (Result == mrOk && FFilter) {
    // A checkbox hidden by ShowRegular counts as unchecked, whatever state it was left in.
    const TFilterChoice Choice{ChosenMode(), !RegExpCB->isHidden() && RegExpCB->isChecked(),
                               cbFilter->currentText()};
    QString HistoryText;
    QString Error;
    if (!AcceptFilterChoice(*FFilter, Choice, HistoryText, Error)) {
      ErrorDialog(Error);
      return;
    }
    // With fmOff the history text is empty, and adding an empty text leaves the items alone.
    AddToComboHistory(cbFilter, HistoryText);
  }
  TKeldraDialog::done(Result);
}

void TFilterDialog::FormShow()
{
  ModeClick();
  if (cbFilter->isEnabled())
    cbFilter->setFocus();
  else
    NoMaskBtn->setFocus();
}

TFilterMode TFilterDialog::ChosenMode() const
{
  if (IncMaskBtn->isChecked())
    return fmInclude;
  if (ExcMaskBtn->isChecked())
    return fmExclude;
  return fmOff;
}

// Turning filtering off disables the text, clears the regular-expression option and shows "*". The
// mask editor and the AND/OR group are offered only for masks, and the group keeps its room while
// hidden.
void TFilterDialog::ModeClick()
{
  const bool Filtering = !NoMaskBtn->isChecked();
  RegExpCB->setEnabled(Filtering);
  if (!Filtering)
    RegExpCB->setChecked(false);
  btnEditMask->setEnabled(!RegExpCB->isChecked());
  rgEval->setVisible(btnEditMask->isEnabled());
  cbFilter->setEnabled(Filtering);
  if (!Filtering)
    cbFilter->setEditText(AllMasks);
  lbMask->setEnabled(Filtering);
  if (isVisible() && Filtering)
    cbFilter->setFocus();
}

void TFilterDialog::RegExpClick()
{
  const bool Regular = RegExpCB->isChecked();
  btnEditMask->setEnabled(!Regular);
  rgEval->setVisible(btnEditMask->isEnabled());
  // The match-all text follows the change of kind; other texts stay as typed.
  cbFilter->setEditText(FilterTextForRegExp(cbFilter->currentText(), Regular));
}

void TFilterDialog::EvalClick(int Index)
{
  // Adds or removes the '+' mark in the text as the user switches between AND and OR.
  cbFilter->setEditText(FilterTextWithEval(cbFilter->currentText(), Index == 1));
}

void TFilterDialog::FilterCloseUp(int Index)
{
  // Index is the picked history item, whose own mark sets the evaluation buttons.
  FEvalItems->button(FilterTextNeedsAll(cbFilter->itemText(Index)) ? 1 : 0)->setChecked(true);
}

void TFilterDialog::EditMaskClick()
{
  // The joined masks become the editor's default, so resetting there restores what the dialog
  // showed.
  QStringList Masks = SplitFilterMasks(cbFilter->currentText());
  // "Default" in the editor brings back the masks the dialog showed.
  const QString Default = JoinDelimitedText(Masks, u',', u'"');
  TSelectOptions Options;
  for (const TSelectOption Option : {soEdit, soOrder, soDelAll, soNoConfirm})
    Options.Include(Option);
  QString Picked;
  if (!EditStringList(TopRightPos(this), lbMask->text(), windowTitle() + u':', QString(), Options, 0, tcLower,
                      Default, Masks, Picked))
    return;
  // The edited masks are joined with the evaluation mode that is checked now.
  cbFilter->setEditText(JoinFilterMasks(Masks, FEvalItems->checkedId() == 1));
}

void SetFilterDialogIni(const QString& IniName, const QString& Section)
{
  FilterIniName = IniName;
  FilterIniSection = Section;
}

bool EditFileFilter(const QPoint& APos, const QString& Titel, const QString& Desc, bool ShowRegular,
                    bool ShowListBtn, TTextFilter& AFilter)
{
  int Answer = mrCancel;
  if (AnswerWithoutDialog(UnattendedText(Titel, Desc), mrCancel, Answer))
    return Answer == mrOk;
  // A new form for each call loads the history named by SetFilterDialogIni and saves it when
  // deleted; deleting a null guarded pointer does nothing.
  QPointer<TFilterDialog> Dialog = new TFilterDialog(DialogParent());
  Dialog->LoadFromIni(FilterIniName, FilterIniSection);
  const bool Result = Dialog->Execute(APos, Titel, Desc, ShowRegular, ShowListBtn, AFilter);
  delete Dialog;
  return Result;
}

bool EditFileFilterCentered(const QString& Titel, const QString& Desc, bool ShowRegular, bool ShowListBtn,
                            TTextFilter& AFilter)
{
  // CenterPos places the form in the middle of the screen.
  return EditFileFilter(CenterPos, Titel, Desc, ShowRegular, ShowListBtn, AFilter);
}

#include "moc_FilterDlg.cpp"
