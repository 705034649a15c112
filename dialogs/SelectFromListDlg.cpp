/*
 * Implements the list picker in two layers. Plain functions split and join delimited text, turn
 * the options into visible parts and build the result text. The dialog builds every widget once in
 * its constructor; each Execute call shows or hides parts, fills the list and runs modally, then
 * collects the entries, applies the case change and writes SList and AText back. The click
 * handlers change the list widget directly, with Accepts checking new or changed text and Confirm
 * asking before removals. The Select overloads, Show and EditStringList all lead into Execute.
 */
#include "dialogs/SelectFromListDlg.h"

#include "dialogs/EditHistListDlg.h"
#include "dialogs/InputString.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/WinUtils.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Any code unit up to the space counts as blank, so tab, CR and LF do too. Split (trimming) and
// join (deciding on quotes) both use this test, so a joined text splits back into the same items.
bool IsBlank(QChar Ch)
{
  return Ch.unicode() <= u' ';
}

// Where the questions and the text prompts of a button open.
QPoint SubDialogPos(const QWidget* Button)
{
  // Applies the offset (-100, 10) to the position BottomLeftPosOffset derives from Button.
  return BottomLeftPosOffset(Button, QPoint(-100, 10));
}

} // namespace

// Example with ',' and '"': the text ` "a,b" , c ,,""` gives "a,b" (the comma is inside quotes and
// the blank after the quote is trimmed), then "c", then nothing for the unquoted empty item, then
// "" kept because it was quoted.
QStringList SplitDelimitedText(const QString& Text, QChar Delimiter, QChar Quote)
{
  QStringList Items;
  const qsizetype Size = Text.size();
  qsizetype P = 0;
  while (P < Size) {
    // Skipping stops at a delimiter, so a delimiter that itself counts as blank, such as a tab,
    // still ends an empty item.
    while (P < Size && IsBlank(Text[P]) && Text[P] != Delimiter)
      ++P;
    QString Item;
    bool Quoted = false;
    if (P < Size && Text[P] == Quote) {
      Quoted = true;
      for (++P; P < Size; ++P) {
        if (Text[P] != Quote) {
          Item += Text[P];
        } else if (P + 1 < Size && Text[P + 1] == Quote) {
          Item += Quote;
          ++P;
        } else {
          ++P;
          break;
        }
      }
    }
    // Up to the next delimiter; what follows a closing quote belongs to the
    // item as well.
    const qsizetype Start = P;
    while (P < Size && Text[P] != Delimiter)
      ++P;
    QString Rest = Text.mid(Start, P - Start);
    // Only the part after the quoted text is trimmed, so blanks inside quotes stay.
    while (!Rest.isEmpty() && IsBlank(Rest.back()))
      Rest.chop(1);
    Item += Rest;
    if (Quoted || !Item.isEmpty())
      Items << Item;
    // At the end of the text P becomes Size + 1, which ends the loop.
    ++P; // the delimiter
  }
  return Items;
}

// Example with ',' and '"': ["a", "b c", "", "x\"y"] gives `a,"b c","","x""y"`, which
// SplitDelimitedText turns back into the same four items.
QString JoinDelimitedText(const QStringList& Items, QChar Delimiter, QChar Quote)
{
  QStringList Parts;
  for (const QString& Item : Items) {
    const bool Plain = !Item.isEmpty() && std::none_of(Item.begin(), Item.end(), [&](QChar Ch) {
      return IsBlank(Ch) || Ch == Delimiter || Ch == Quote;
    });
    if (Plain)
      Parts << Item;
    else
      Parts << Quote + QString(Item).replace(Quote, QString(2, Quote)) + Quote;
  }
  return Parts.join(Delimiter);
}

// DefaultButton depends only on Default. Its button sits inside the edit group, so without soEdit
// it is hidden with the group.
TSelectListParts SelectListParts(TSelectOptions Options, const QString& Default, bool ShowCancel)
{
  TSelectListParts Parts;
  Parts.EditGroup = Options.Contains(soEdit);
  Parts.DefaultButton = !Default.isEmpty();
  Parts.DelAllButton = Options.Contains(soDelAll);
  Parts.MoveGroup = Options.Contains(soOrder);
  Parts.PromptButton = Options.Contains(soPrompt);
  Parts.CancelButton = ShowCancel;
  Parts.MultiSelect = Options.Contains(soMulti);
  Parts.Confirm = !Options.Contains(soNoConfirm);
  return Parts;
}

// Example: Entries [a, b, c], Current 1, Selected [2, 0], Multi gives "a|c". Selected is taken by
// value, so sorting leaves the caller's list alone; rows outside Entries are dropped.
QString SelectResultText(const QStringList& Entries, int Current, QList<int> Selected, bool Multi)
{
  if (Current < 0 || Current >= Entries.size())
    return {};
  if (!Multi)
    return Entries[Current];
  std::sort(Selected.begin(), Selected.end());
  QStringList Picked;
  for (const int Row : Selected)
    if (Row >= 0 && Row < Entries.size())
      Picked << Entries[Row];
  return Picked.join(u'|');
}

// Every part an option can hide is created here; Execute only switches visibility per call.
TSelectFromListDialog::TSelectFromListDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(FormText("Select item from list"));

  lbDesc = new TDialogText(this);
  lbDesc->setObjectName(QStringLiteral("lbDesc"));
  lbxStringList = new QListWidget(this);
  lbxStringList->setObjectName(QStringLiteral("lbxStringList"));

  const auto MakeButton = [](QWidget* Parent, const char* Name, const QString& Caption, const QString& Hint) {
    auto* Button = new QPushButton(Caption, Parent);
    Button->setObjectName(QString::fromLatin1(Name));
    Button->setToolTip(Hint);
    return Button;
  };
  gbxEdit = new QGroupBox(FormText("Edit items"), this);
  gbxEdit->setObjectName(QStringLiteral("gbxEdit"));
  btnInsert = MakeButton(gbxEdit, "btnInsert", FormText("&Add"), FormText("Add item"));
  btnDelete = MakeButton(gbxEdit, "btnDelete", FormText("&Remove"), FormText("Remove selected items"));
  btnEdit = MakeButton(gbxEdit, "btnEdit", FormText("C&hange"), FormText("Edit item"));
  btnDefault = MakeButton(gbxEdit, "btnDefault", FormText("&Default"), FormText("Reset to default values"));
  btnDelAll = MakeButton(gbxEdit, "btnDelAll", FormText("Remove a&ll"), FormText("Remove all items"));
  auto* EditLayout = new QVBoxLayout(gbxEdit);
  for (QPushButton* Button : {btnInsert, btnDelete, btnEdit, btnDefault, btnDelAll})
    EditLayout->addWidget(Button);

  gbxMove = NewMoveGroup(this, FormText("Move item"), UpBtn, DownBtn);

  lbHint = new TDialogText(this);
  lbHint->setObjectName(QStringLiteral("lbHint"));
  btnPrompt = new QPushButton(FormText("&Prompt"), this);
  btnPrompt->setObjectName(QStringLiteral("btnPrompt"));
  // Cancel and OK come from MakeOkCancel; btnPrompt is tied to mrYes, the result Execute reports
  // for "Prompt".
  MakeOkCancel(OKBtn, CancelBtn, FormText("&OK"), FormText("&Cancel"));
  SetModalResult(btnPrompt, mrYes);

  auto* paEdit = new QVBoxLayout;
  paEdit->addWidget(gbxEdit);
  paEdit->addWidget(gbxMove);
  paEdit->addWidget(lbHint);
  paEdit->addStretch();
  paEdit->addWidget(btnPrompt);
  paEdit->addWidget(OKBtn);
  paEdit->addWidget(CancelBtn);
  auto* paList = new QVBoxLayout;
  paList->addWidget(lbDesc);
  // The list takes any extra height, and its column (the factor 1 in the next layout) any extra
  // width.
  paList->addWidget(lbxStringList, 1);
  auto* Layout = new QHBoxLayout(this);
  Layout->addLayout(paList, 1);
  Layout->addLayout(paEdit);

  connect(btnInsert, &QPushButton::clicked, this, &TSelectFromListDialog::InsertClick);
  connect(btnDelete, &QPushButton::clicked, this, &TSelectFromListDialog::DeleteClick);
  connect(btnEdit, &QPushButton::clicked, this, &TSelectFromListDialog::EditClick);
  connect(btnDefault, &QPushButton::clicked, this, &TSelectFromListDialog::DefaultClick);
  connect(btnDelAll, &QPushButton::clicked, this, &TSelectFromListDialog::DelAllClick);
  connect(UpBtn, &QToolButton::clicked, this, &TSelectFromListDialog::UpClick);
  connect(DownBtn, &QToolButton::clicked, this, &TSelectFromListDialog::DownClick);
  connect(lbxStringList, &QListWidget::itemDoubleClicked, this, &TSelectFromListDialog::ListDoubleClick);

  // Translated captions change the size hints, so the form is translated before it is measured.
  TranslateForm();
  const QFontMetrics Metrics(font());
  // At least 50 average characters wide and 26 lines high; ShowDescription uses this size later.
  FDesignSize = {std::max(sizeHint().width(), 50 * Metrics.averageCharWidth()),
                 std::max(sizeHint().height(), 26 * Metrics.lineSpacing())};
  resize(FDesignSize);
}

int TSelectFromListDialog::Execute(const QPoint& APos, const QString& Titel, const QString& Desc,
                                   const QString& Hint, TSelectOptions Options, int ACols,
                                   TTextChange Convert, const QString& Default, QStringList& SList,
                                   QString& AText, bool ShowCancel, const TCheckEntry& CheckEntry)
{
  int Answer = mrCancel;
  // Unattended, nothing is shown and SList and AText keep their values.
  if (AnswerWithoutDialog(UnattendedText(Titel, Desc), mrCancel, Answer))
    return Answer;

  PlaceFormAt(this, APos, false);
  setWindowTitle(Titel);
  FCheckEntry = CheckEntry;

  const TSelectListParts Parts = SelectListParts(Options, Default, ShowCancel);
  FEdit = Parts.EditGroup;
  FConfirm = Parts.Confirm;
  FDefault = Default;
  gbxEdit->setVisible(Parts.EditGroup);
  btnDefault->setVisible(Parts.DefaultButton);
  btnDelAll->setVisible(Parts.DelAllButton);
  gbxMove->setVisible(Parts.MoveGroup);
  btnPrompt->setVisible(Parts.PromptButton);
  CancelBtn->setVisible(Parts.CancelButton);
  // Without Cancel, Escape closes the form as OK does.
  SetCancelButton(Parts.CancelButton ? CancelBtn : OKBtn);

  lbxStringList->setToolTip(Desc);
  lbxStringList->clear();
  lbxStringList->addItems(SList);
  lbxStringList->setSelectionMode(Parts.MultiSelect ? QAbstractItemView::ExtendedSelection
                                                    : QAbstractItemView::SingleSelection);
  FCols = ACols;
  const bool Columns = ACols > 1;
  // Several columns fill like a newspaper's: down, then on to the next.
  lbxStringList->setWrapping(Columns);
  lbxStringList->setResizeMode(Columns ? QListView::Adjust : QListView::Fixed);
  // The index of the first entry equal to AText ignoring case, or SList.size() when there is none.
  const qsizetype Found =
      std::find_if(SList.begin(), SList.end(),
                   [&](const QString& Entry) { return Entry.compare(AText, Qt::CaseInsensitive) == 0; }) -
      SList.begin();
  // No current row when AText is empty or not found.
  lbxStringList->setCurrentRow(AText.isEmpty() || Found >= SList.size() ? -1 : int(Found));
  lbxStringList->setFocus();
  // The hint wraps within the width of the button column and scrolls beyond
  // a third of the screen's height.
  const int Column = gbxEdit->sizeHint().width();
  lbHint->SetLimits(Column, Column, DialogSizeLimit(this).height() / 3);
  lbHint->SetText(Hint);
  lbHint->setVisible(!Hint.isEmpty());
  ShowDescription(this, lbDesc, lbxStringList, Desc, FDesignSize);

  // If the dialog is destroyed while exec runs, none of its widgets are read and mrCancel is
  // returned.
  const QPointer<TSelectFromListDialog> Guard(this);
  const int Result = exec();
  if (!Guard || Result == mrCancel)
    return mrCancel;
  QStringList Entries;
  QList<int> Selected;
  for (int Row = 0; Row < lbxStringList->count(); ++Row) {
    QListWidgetItem* Item = lbxStringList->item(Row);
    // Convert changes the widget items as well as the copies that are handed back.
    Item->setText(ChangeCase(Item->text(), Convert));
    Entries << Item->text();
    if (Item->isSelected())
      Selected << Row;
  }
  // Without soEdit the caller's list stays as it came in, even though the dialog's items were
  // case-changed.
  if (Options.Contains(soEdit))
    SList = Entries;
  // Uses currentRow even in multi-select mode, so with no current row the text is empty.
  AText = SelectResultText(Entries, lbxStringList->currentRow(), Selected, Parts.MultiSelect);
  return Result;
}

bool TSelectFromListDialog::Select(const QPoint& APos, const QString& Titel, const QString& Desc,
                                   const QString& Hint, TSelectOptions Options, int ACols,
                                   TTextChange Convert, const QString& Default, QStringList& SList,
                                   QString& AText, bool ShowCancel, const TCheckEntry& CheckEntry)
{
  return Execute(APos, Titel, Desc, Hint, Options, ACols, Convert, Default, SList, AText, ShowCancel,
                 CheckEntry) != mrCancel;
}

bool TSelectFromListDialog::Select(const QPoint& APos, const QString& Titel, const QString& Desc,
                                   const QString& Hint, int ACols, TTextChange Convert,
                                   const QString& Default, QString& ListText, QChar ADel, QChar AQuote)
{
  // With empty options nothing can be edited and Execute leaves Entries as it is, so on OK
  // ListText is the sorted input joined again.
  QStringList Entries = SplitDelimitedText(ListText, ADel, AQuote);
  Entries.sort(Qt::CaseInsensitive);
  QString Picked;
  if (!Select(APos, Titel, Desc, Hint, {}, ACols, Convert, Default, Entries, Picked, true, {}))
    return false;
  ListText = JoinDelimitedText(Entries, ADel, AQuote);
  return true;
}

int TSelectFromListDialog::Select(const QPoint& APos, const QString& Titel, const QString& Desc,
                                  const QString& Hint, bool Prompt, QStringList& SList, QString& AText)
{
  TSelectOptions Options;
  if (Prompt)
    Options.Include(soPrompt);
  // One column, no case change, no default list, Cancel shown; the result can be mrOk, mrCancel or
  // mrYes.
  return Execute(APos, Titel, Desc, Hint, Options, 0, tcNone, QString(), SList, AText, true, {});
}

void TSelectFromListDialog::Show(const QPoint& APos, const QString& Titel, const QString& Desc,
                                 const QString& Hint, int ACols, const QStringList& SList)
{
  // A copy, because Execute takes the list by non-const reference; the result is ignored.
  QStringList Entries = SList;
  QString Ignored;
  Execute(APos, Titel, Desc, Hint, {}, ACols, tcNone, QString(), Entries, Ignored, false, {});
}

void TSelectFromListDialog::FormShow()
{
  // Columns are fitted once the list has its real width.
  FitColumns();
}

void TSelectFromListDialog::resizeEvent(QResizeEvent* Event)
{
  TKeldraDialog::resizeEvent(Event);
  // The viewport width changes with the form, so the cell width is recomputed.
  FitColumns();
}

// Example: a 600-pixel viewport with FCols 3 gives cells 200 wide, as high as the first row's
// hint, or the line spacing when that is not above 0. With one column an empty grid size restores
// the normal layout.
void TSelectFromListDialog::FitColumns()
{
  if (FCols <= 1) {
    lbxStringList->setGridSize(QSize());
    return;
  }
  const int Width = lbxStringList->viewport()->width() / FCols;
  lbxStringList->setGridSize(QSize(Width, lbxStringList->sizeHintForRow(0) > 0
                                              ? lbxStringList->sizeHintForRow(0)
                                              : lbxStringList->fontMetrics().lineSpacing()));
}

// With no check set, or a check that passes, the text is accepted; otherwise an error appears at
// the mouse cursor and the caller drops the text.
bool TSelectFromListDialog::Accepts(const QString& Text) const
{
  if (!FCheckEntry || FCheckEntry(Text))
    return true;
  ErrorDialogAt(CursorPos(), FormatSafe(DialogsText("Invalid entry: \"%s\""), {Text}), dmActiveForm);
  return false;
}

bool TSelectFromListDialog::Confirm(const QWidget* Button, const QString& Question) const
{
  // With soNoConfirm (FConfirm false) no question is asked.
  return !FConfirm || ConfirmDialogAt(SubDialogPos(Button), Question, mbYes, dmActiveForm);
}

void TSelectFromListDialog::InsertClick()
{
  QString Text;
  // The list stays as it was when EditString reports false or the check refuses the text.
  if (!EditString(SubDialogPos(btnInsert), DialogsText("Add item"), lbDesc->Text(), Text) || !Accepts(Text))
    return;
  lbxStringList->addItem(Text);
  // The new entry goes to the end and becomes the current row.
  lbxStringList->setCurrentRow(lbxStringList->count() - 1);
}

void TSelectFromListDialog::ChangeEntry(const QPoint& Pos)
{
  QListWidgetItem* Item = lbxStringList->currentItem();
  // Without a current entry there is nothing to change.
  if (!Item)
    return;
  QString Text = Item->text();
  if (EditString(Pos, DialogsText("Edit item"), lbDesc->Text(), Text) && Accepts(Text))
    Item->setText(Text);
}

void TSelectFromListDialog::EditClick()
{
  ChangeEntry(SubDialogPos(btnEdit));
}

void TSelectFromListDialog::DeleteClick()
{
  // In multi-select mode all selected rows go after a single question. The loop runs from the last
  // row back so that taking a row does not shift rows still to be checked.
  if (lbxStringList->selectionMode() == QAbstractItemView::ExtendedSelection) {
    if (lbxStringList->selectedItems().isEmpty() ||
        !Confirm(btnDelete, DialogsText("Remove all selected items?")))
      return;
    for (int Row = lbxStringList->count() - 1; Row >= 0; --Row)
      if (lbxStringList->item(Row)->isSelected())
        delete lbxStringList->takeItem(Row);
    return;
  }
  // In single-select mode the current row is removed, with its text shown in the question.
  const int Row = lbxStringList->currentRow();
  if (Row < 0 || !Confirm(btnDelete, FormatSafe(DialogsText("Remove item: \"%s\"?"),
                                                {lbxStringList->item(Row)->text()})))
    return;
  delete lbxStringList->takeItem(Row);
  // The successor takes the removed entry's place, or the new last one.
  lbxStringList->setCurrentRow(std::min(Row, lbxStringList->count() - 1));
}

void TSelectFromListDialog::DelAllClick()
{
  // Clears the list without refilling it; "Default" refills it.
  if (Confirm(btnDelAll, DialogsText("Clear whole list") + u'?'))
    lbxStringList->clear();
}

void TSelectFromListDialog::DefaultClick()
{
  if (!Confirm(btnDefault, DialogsText("Reset to default values") + u'?'))
    return;
  lbxStringList->clear();
  // The default list is always parsed with a comma and a double quote, whatever delimiters the
  // ListText overload uses.
  lbxStringList->addItems(SplitDelimitedText(FDefault, u',', u'"'));
}

void TSelectFromListDialog::UpClick()
{
  const int Row = lbxStringList->currentRow();
  // Row 0, or no current row, cannot move up. For example, row 3 is taken out, put back at 2 and
  // stays current.
  if (Row <= 0)
    return;
  lbxStringList->insertItem(Row - 1, lbxStringList->takeItem(Row));
  lbxStringList->setCurrentRow(Row - 1);
}

void TSelectFromListDialog::DownClick()
{
  const int Row = lbxStringList->currentRow();
  // The last row, or no current row, cannot move down.
  if (Row < 0 || Row + 1 >= lbxStringList->count())
    return;
  lbxStringList->insertItem(Row + 1, lbxStringList->takeItem(Row));
  lbxStringList->setCurrentRow(Row + 1);
}

// Without editing, a double click accepts as OK does and ends exec with mrOk.
void TSelectFromListDialog::ListDoubleClick()
{
  // Editing by double click goes through the same check as "Change".
  if (FEdit)
    ChangeEntry(CursorPosOffset(QPoint(-20, 20)));
  else
    done(mrOk);
}

bool EditStringList(const QPoint& APos, const QString& Titel, const QString& Desc, const QString& Hint,
                    TSelectOptions Options, int ACols, TTextChange Convert, const QString& Default,
                    QStringList& SList, QString& AText)
{
  // A dialog of its own; through the QPointer the delete is a no-op if the dialog was already
  // destroyed during exec.
  const QPointer<TSelectFromListDialog> Dialog = new TSelectFromListDialog(DialogParent());
  const bool Confirmed =
      Dialog->Select(APos, Titel, Desc, Hint, Options, ACols, Convert, Default, SList, AText, true, {});
  delete Dialog.data();
  return Confirmed;
}

#include "moc_SelectFromListDlg.cpp"
