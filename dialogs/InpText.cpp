/*
 * A combo-box text input form and the free functions that run it. Its history lives in the combo
 * box's items, which come from a list (SetHistory) or an ini section (LoadFromIni). After OK,
 * HistoryWithText merges the confirmed text into them and the items are rebuilt. InputTextEx owns
 * one form per call, copies the items out on success and deletes the form. The destructor writes
 * the items back only when LoadFromIni named a file and a section.
 */
#include "dialogs/InpText.h"

#include "common/Exceptions.h"
#include "common/ListUtils.h"
#include "dialogs/CharTableDlg.h"
#include "dialogs/ComboHistory.h"
#include "dialogs/WinUtils.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyleOptionComboBox>
#include <QVBoxLayout>

#include <algorithm>

QStringList HistoryWithText(const QStringList& History, const QString& Text, bool Sorted)
{
  QStringList Result = History;
  // One more than there are: the text never pushes an entry out.
  InsertIntoHistory(Result, Text, int(Result.size()) + 1);
  if (Sorted)
    Result.sort(Qt::CaseInsensitive);
  return Result;
}

TInputTextDialog::TInputTextDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  // Only a title bar and a close button; no minimise or maximise buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(FormText("Edit text"));

  Descriptor = new TDialogText(this);
  Descriptor->setObjectName(QStringLiteral("Descriptor"));
  TextFeld = new QComboBox(this);
  TextFeld->setObjectName(QStringLiteral("TextFeld"));
  TextFeld->setEditable(true);
  // NoInsert keeps Enter from adding the text to the items; the history changes only after OK, in
  // Execute.
  TextFeld->setInsertPolicy(QComboBox::NoInsert);
  TextFeld->setMaxVisibleItems(15);
  TextFeld->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  TextFeld->setMinimumContentsLength(30);
  CharTabBtn = new QPushButton(FormText("Character &table"), this);
  CharTabBtn->setObjectName(QStringLiteral("CharTabBtn"));
  MakeOkCancel(OKBtn, CancelBtn, FormText("&OK"), FormText("&Cancel"));

  auto* Buttons = new QHBoxLayout;
  Buttons->addWidget(CharTabBtn);
  Buttons->addStretch();
  Buttons->addWidget(OKBtn);
  Buttons->addWidget(CancelBtn);
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(Descriptor);
  Layout->addWidget(TextFeld);
  Layout->addLayout(Buttons);

  connect(CharTabBtn, &QPushButton::clicked, this, &TInputTextDialog::CharTabClick);

  TranslateForm();
  // A plain field at first: no list to drop down.
  AddToComboHistory(TextFeld, QString());
  // Measured after translation and layout but before any text; Execute never makes the form
  // narrower than this.
  FDefWidth = sizeHint().width();
}

TInputTextDialog::~TInputTextDialog()
{
  // Without a file and section from LoadFromIni there is nowhere to save.
  if (FIniName.isEmpty() || FIniSection.isEmpty())
    return;
  try {
    SaveComboHistory(FIniName, FIniSection, true, TextFeld, -1, false);
  } catch (const EKeldraError&) {
    // A destructor cannot report; the history is only a convenience.
  }
}

void TInputTextDialog::SetHistory(const QStringList& Items, bool Sorted)
{
  // Kept so that Execute sorts again after adding the confirmed text.
  FSorted = Sorted;
  QStringList Entries = Items;
  if (Sorted)
    Entries.sort(Qt::CaseInsensitive);
  TextFeld->clear();
  TextFeld->addItems(Entries);
  AddToComboHistory(TextFeld, QString());
}

QStringList TInputTextDialog::History() const
{
  QStringList Items;
  for (int I = 0; I < TextFeld->count(); ++I)
    Items << TextFeld->itemText(I);
  return Items;
}

bool TInputTextDialog::Execute(const QPoint& APos, const QString& Titel, const QString& Desc, bool ShowTable,
                               const QString& AFontName, QString& AText)
{
  if (!Titel.isEmpty())
    setWindowTitle(Titel);
  Descriptor->SetText(Desc);
  CharTabBtn->setVisible(ShowTable);
  if (!AFontName.isEmpty()) {
    QFont Font = TextFeld->font();
    Font.setFamily(AFontName);
    TextFeld->setFont(Font);
  }
  TextFeld->setEditText(AText);
  // The hint serves F11 only; it is not shown as a tool tip.
  TextFeld->setWhatsThis(Desc);
  TextFeld->setFocus();

  // As wide as the text needs, never wider than the monitor; a longer
  // description wraps within the width a dialog may take, and scrolls when
  // it is taller than half the screen.
  PlaceFormAt(this, APos, false);
  QStyleOptionComboBox Option;
  Option.initFrom(TextFeld);
  Option.editable = true;
  const int TextWidth = TextWidthOfFont(AText, TextFeld->font()) + ScaleToFormDpi(20, this);
  const QMargins Margins = layout()->contentsMargins();
  const QSize Limit = DialogSizeLimit(this);
  Descriptor->SetLimits(0, Limit.width() - Margins.left() - Margins.right(), Limit.height() / 2);
  // The style turns the text width into a whole combo-box width, frame and arrow included. The
  // wider of that and the wrapped description, plus the layout margins, is what the form needs.
  const int Needed =
      std::max(TextFeld->style()
                   ->sizeFromContents(QStyle::CT_ComboBox, &Option, QSize(TextWidth, 1), TextFeld)
                   .width(),
               Descriptor->sizeHint().width()) +
      Margins.left() + Margins.right();
  // For example, FDefWidth 400, Needed 650 and a limit of 600 give 600; Needed 300 gives 400.
  const int Width = std::min(std::max(FDefWidth, Needed), DialogSizeLimit(this, 100).width());
  // The height comes from the layout at that width, so a wrapped description gets its rows.
  setFixedSize(Width, layout()->totalHeightForWidth(Width));

  // exec runs a nested event loop in which the form may be destroyed; the guard keeps the code
  // from touching it afterwards.
  const QPointer<TInputTextDialog> Guard(this);
  if (exec() != mrOk || !Guard)
    return false;
  AText = TextFeld->currentText();
  // The items are rebuilt from the whole merged list, so the sorting and the move to the top apply
  // to every entry.
  const QStringList Entries = HistoryWithText(History(), AText, FSorted);
  TextFeld->clear();
  TextFeld->addItems(Entries);
  AddToComboHistory(TextFeld, QString());
  return true;
}

void TInputTextDialog::LoadFromIni(const QString& AIniName, const QString& AIniSection)
{
  FIniName = AIniName;
  FIniSection = AIniSection;
  if (FIniName.isEmpty() || FIniSection.isEmpty())
    return;
  try {
    LoadComboHistory(FIniName, FIniSection, TextFeld, -1, false);
  } catch (const EKeldraError&) {
    // An unreadable file gives no entries.
  }
}

void TInputTextDialog::CharTabClick()
{
  // The table opens at the button's top-right corner in the field's font family; a null character
  // means nothing was picked.
  const QChar Ch = SelectCharFromTable(TopRightPos(CharTabBtn), TextFeld->font().family());
  if (!Ch.isNull())
    TextFeld->setEditText(TextFeld->currentText() + Ch);
  TextFeld->setFocus();
  // Moves the caret to the end, after the appended character.
  TextFeld->lineEdit()->end(false);
}

bool InputTextEx(const QPoint& APos, const QString& Titel, const QString& Desc, bool ShowTable,
                 const QString& AFontName, QStringList* HList, bool Sorted, QString& AText)
{
  int Result = mrCancel;
  // When no dialog may be shown, AnswerWithoutDialog supplies the answer, Cancel by default, and
  // no form is created.
  if (AnswerWithoutDialog(UnattendedText(Titel, Desc), mrCancel, Result))
    return Result == mrOk;
  // Guarded, because the form may be gone after Execute. HList is then left unchanged, and
  // deleting the null pointer does nothing.
  const QPointer<TInputTextDialog> Dialog = new TInputTextDialog(DialogParent());
  if (HList)
    Dialog->SetHistory(*HList, Sorted);
  const bool Confirmed = Dialog->Execute(APos, Titel, Desc, ShowTable, AFontName, AText);
  if (Confirmed && HList && Dialog)
    *HList = Dialog->History();
  // The form is deleted here, not left to its parent, so that each call's form ends with the call.
  delete Dialog.data();
  return Confirmed;
}

bool InputText(const QPoint& APos, const QString& Titel, const QString& Desc, bool ShowTable, QString& AText)
{
  return InputTextEx(APos, Titel, Desc, ShowTable, QString(), nullptr, false, AText);
}

#include "moc_InpText.cpp"
