/*
 * Implements the list editor, which works on a copy of the caller's entries (FEntries) shown in a
 * multi-select list. After each remove, edit or move the list is rebuilt from that copy, and the
 * header's templates do the index work. Execute places the form, fits the description through
 * ShowDescription and runs the dialog modally. Only on OK does it copy the entries back and work
 * out which index to report. The free functions wrap the dialog: an unattended answer skips it,
 * and the string version turns texts into entries with empty keys and back.
 */
#include "dialogs/EditHistListDlg.h"

#include "dialogs/InpText.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/WinUtils.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLayout>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

// The entry at Index is skipped, so it may change only its letter case: with Texts {"abc","Def"}
// and Index 0, "ABC" passes but "def" gives the already-exists message.
QString HistoryEditError(const QStringList& Texts, int Index, const QString& NewText)
{
  if (NewText.isEmpty())
    return FormatSafe(DialogsText("Invalid entry: \"%s\""), {NewText});
  for (int I = 0; I < Texts.size(); ++I)
    if (I != Index && Texts[I].compare(NewText, Qt::CaseInsensitive) == 0)
      return FormatSafe(DialogsText("Item \"%s\" already exists!"), {NewText});
  return {};
}

void ShowDescription(TKeldraDialog* Form, TDialogText* Text, const QWidget* List, const QString& Desc,
                     const QSize& Designed)
{
  // Measured as shown: the style's polish changes the size hints, and the
  // height that a wrapped text needs is not kept as the form's minimum.
  Form->ensurePolished();
  // The room of the list's column: what the form may take less the margins,
  // the spacing and the other columns, measured without the text.
  Text->SetText(QString());
  Text->setVisible(!Desc.isEmpty());
  QLayout* Layout = Form->layout();
  // A layout keeps the sizes of its nested layouts until it is activated.
  const auto Remeasure = [Layout] {
    Layout->invalidate();
    for (QLayout* Nested : Layout->findChildren<QLayout*>())
      Nested->invalidate();
  };
  Remeasure();
  const QSize Limit = DialogSizeLimit(Form);
  // The width the layout needs beside the list. With a layout hint of 400, a list hint of 250 and
  // a limit of 800, Others is 150 and the text may wrap within 650, but never narrower than the
  // list itself.
  const int Others = Layout->sizeHint().width() - List->sizeHint().width();
  Text->SetLimits(0, std::max(Limit.width() - Others, List->sizeHint().width()), Limit.height() / 3);
  Text->SetText(Desc);
  Remeasure();
  // The width is at least the designed width and grows with the content only up to the limit; the
  // height comes from totalHeightForWidth, so the wrapped text fits at exactly that width.
  const int Width = std::max(Designed.width(), std::min(Layout->sizeHint().width(), Limit.width()));
  Form->resize(Width, std::max(Designed.height(), Layout->totalHeightForWidth(Width)));
}

QGroupBox* NewMoveGroup(QWidget* Parent, const QString& Caption, QToolButton*& Up, QToolButton*& Down)
{
  auto* Group = new QGroupBox(Caption, Parent);
  Group->setObjectName(QStringLiteral("gbxMove"));
  Up = new QToolButton(Group);
  Up->setObjectName(QStringLiteral("UpBtn"));
  Up->setArrowType(Qt::UpArrow);
  Up->setToolTip(FormText("Move item up"));
  Down = new QToolButton(Group);
  Down->setObjectName(QStringLiteral("DownBtn"));
  Down->setArrowType(Qt::DownArrow);
  Down->setToolTip(FormText("Move item down"));
  auto* Layout = new QHBoxLayout(Group);
  Layout->addStretch();
  Layout->addWidget(Up);
  Layout->addWidget(Down);
  Layout->addStretch();
  return Group;
}

// Title bar with a close button only, no minimise or maximise buttons.
TEditHistListDialog::TEditHistListDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(FormText("Edit list entries"));

  lbDesc = new TDialogText(this);
  lbDesc->setObjectName(QStringLiteral("lbDesc"));
  lbxStringList = new QListWidget(this);
  lbxStringList->setObjectName(QStringLiteral("lbxStringList"));
  lbxStringList->setSelectionMode(QAbstractItemView::ExtendedSelection);

  btnEdit = new QPushButton(FormText("&Edit"), this);
  btnEdit->setObjectName(QStringLiteral("btnEdit"));
  btnEdit->setToolTip(FormText("Edit item"));
  btnDelete = new QPushButton(FormText("&Remove"), this);
  btnDelete->setObjectName(QStringLiteral("btnDelete"));
  btnDelete->setToolTip(FormText("Remove item"));
  gbxMove = NewMoveGroup(this, FormText("Move entry"), UpBtn, DownBtn);
  MakeOkCancel(OKBtn, CancelBtn, FormText("&OK"), FormText("&Cancel"));

  auto* Side = new QVBoxLayout;
  Side->addWidget(btnEdit);
  Side->addWidget(btnDelete);
  Side->addWidget(gbxMove);
  Side->addStretch();
  Side->addWidget(OKBtn);
  Side->addWidget(CancelBtn);
  auto* ListSide = new QVBoxLayout;
  ListSide->addWidget(lbDesc);
  ListSide->addWidget(lbxStringList, 1);
  auto* Layout = new QHBoxLayout(this);
  Layout->addLayout(ListSide, 1);
  Layout->addLayout(Side);

  connect(btnDelete, &QPushButton::clicked, this, &TEditHistListDialog::DeleteClick);
  connect(btnEdit, &QPushButton::clicked, this, &TEditHistListDialog::EditClick);
  connect(UpBtn, &QToolButton::clicked, this, [this] { MoveSelected(true); });
  connect(DownBtn, &QToolButton::clicked, this, [this] { MoveSelected(false); });

  // Translated before measuring, so the size hints reflect the translated captions.
  TranslateForm();
  const QFontMetrics Metrics(font());
  // At least 50 average characters by 16 lines, so a short list still gets a usable form;
  // ShowDescription treats this as the minimum size.
  FDesignSize = {std::max(sizeHint().width(), 50 * Metrics.averageCharWidth()),
                 std::max(sizeHint().height(), 16 * Metrics.lineSpacing())};
  resize(FDesignSize);
}

bool TEditHistListDialog::Execute(const QPoint& APos, const QString& Titel, const QString& Desc,
                                  TListEntries& HList, bool ADelete, bool AEdit, int& AIndex)
{
  // A negative coordinate means no position was given, so the form is centred on the screen.
  PlaceFormAt(this, APos.x() < 0 || APos.y() < 0 ? ScreenCenterPos : APos, false);
  if (!Titel.isEmpty())
    setWindowTitle(Titel);
  btnDelete->setVisible(ADelete);
  btnEdit->setVisible(AEdit);
  ShowDescription(this, lbDesc, lbxStringList, Desc, FDesignSize);

  FEntries = HList;
  // The text is remembered because moves change rows; without AEdit it is found again by text
  // after OK.
  const bool Remembered = AIndex >= 0 && AIndex < HList.size();
  const QString RememberedText = Remembered ? HList[AIndex].Text : QString();
  if (Remembered)
    Refill({AIndex}, AIndex);
  else
    Refill({}, -1);
  lbxStringList->setFocus();

  // The form could be destroyed while exec runs; the guard is checked before any member is
  // touched.
  const QPointer<TEditHistListDialog> Guard(this);
  if (exec() != mrOk || !Guard)
    return false;
  HList = FEntries;
  if (AEdit) {
    AIndex = lbxStringList->currentRow();
  } else if (Remembered) {
    AIndex = -1;
    // Texts cannot change in this branch, so a case-insensitive match finds the entry wherever it
    // moved; the first match wins, and -1 means it was removed.
    for (int I = 0; I < HList.size() && AIndex < 0; ++I)
      if (HList[I].Text.compare(RememberedText, Qt::CaseInsensitive) == 0)
        AIndex = I;
  }
  return true;
}

// The widget shows the entries in FEntries order. The current row is set with NoUpdate so it does
// not change the selection, then only the requested rows are selected; rows without an item are
// skipped.
void TEditHistListDialog::Refill(const QList<int>& Selected, int Current)
{
  lbxStringList->clear();
  for (const TListEntry& Entry : FEntries)
    lbxStringList->addItem(Entry.Text);
  if (Current >= 0 && Current < lbxStringList->count())
    lbxStringList->selectionModel()->setCurrentIndex(lbxStringList->model()->index(Current, 0),
                                                     QItemSelectionModel::NoUpdate);
  for (const int Row : Selected)
    if (QListWidgetItem* Item = lbxStringList->item(Row))
      Item->setSelected(true);
}

QList<int> TEditHistListDialog::SelectedRows() const
{
  QList<int> Rows;
  // selectedRows gives no particular order, so the rows are sorted for the templates, which need
  // ascending indexes.
  for (const QModelIndex& Index : lbxStringList->selectionModel()->selectedRows())
    Rows << Index.row();
  std::sort(Rows.begin(), Rows.end());
  return Rows;
}

void TEditHistListDialog::DeleteClick()
{
  const QList<int> Rows = SelectedRows();
  if (Rows.isEmpty())
    return;
  // With five entries, rows {1,3} selected and current row 3, three entries remain and the current
  // row becomes min(3,2) = 2.
  const int Current = RemoveEntries(FEntries, Rows, lbxStringList->currentRow());
  Refill({Current}, Current);
}

void TEditHistListDialog::EditClick()
{
  const int Row = lbxStringList->currentRow();
  if (Row < 0)
    return;
  QString Text = FEntries[Row].Text;
  // The description serves as the prompt; cancelling the input leaves the entry as it was.
  if (!InputTextEx(BottomRightPos(btnEdit), DialogsText("Edit item"), lbDesc->Text(), false, QString(),
                   nullptr, false, Text))
    return;
  QStringList Texts;
  for (const TListEntry& Entry : FEntries)
    Texts << Entry.Text;
  // A refused text is reported beside the button and nothing changes.
  if (const QString Error = HistoryEditError(Texts, Row, Text); !Error.isEmpty()) {
    ErrorDialogAt(TopLeftPos(btnEdit), Error, dmActiveForm);
    return;
  }
  FEntries[Row].Text = Text;
  Refill({Row}, Row);
}

void TEditHistListDialog::MoveSelected(bool Up)
{
  const QList<int> Rows = SelectedRows();
  if (Rows.isEmpty())
    return;
  const QList<int> Moved = Up ? MoveEntriesUp(FEntries, Rows) : MoveEntriesDown(FEntries, Rows);
  // The current row follows the leading edge of the move: {2,3} moved up becomes {1,2} with row 1
  // current, while moved down the last row is current.
  Refill(Moved, Up ? Moved.first() : Moved.last());
}

bool EditHistoryListEx(const QPoint& APos, const QString& Titel, const QString& Desc, TListEntries& HList,
                       bool ADelete, bool AEdit, int& AIndex)
{
  // Starts at Cancel, so an unattended run that gives no other answer reports false.
  int Result = mrCancel;
  if (AnswerWithoutDialog(UnattendedText(Titel, Desc), mrCancel, Result))
    return Result == mrOk;
  // A guarded pointer: if the form is destroyed during Execute, data() is null and the delete does
  // nothing.
  const QPointer<TEditHistListDialog> Dialog = new TEditHistListDialog(DialogParent());
  const bool Confirmed = Dialog->Execute(APos, Titel, Desc, HList, ADelete, AEdit, AIndex);
  delete Dialog.data();
  return Confirmed;
}

bool EditHistoryList(const QPoint& APos, const QString& Titel, const QString& Desc, QStringList& HList)
{
  TListEntries Entries;
  for (const QString& Text : HList)
    Entries.append({Text, QVariant()});
  // No entry is selected at the start; editing is off, so only a removed or kept entry matters.
  int Index = -1;
  if (!EditHistoryListEx(APos, Titel, Desc, Entries, true, false, Index))
    return false;
  HList.clear();
  for (const TListEntry& Entry : Entries)
    HList << Entry.Text;
  return true;
}

#include "moc_EditHistListDlg.cpp"
