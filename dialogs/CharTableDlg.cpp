/*
 * Shows the 256 codes of U+0000 to U+00FF in a 16 by 16 grid, lets the user move to a code by
 * typing its hexadecimal value, and returns the code chosen. The dialog builds its cells and
 * layout once in the constructor; Execute then applies the requested font, sizes the grid to it,
 * runs the dialog modally and reads the current cell. The current cell is the only selection
 * state. Moving it re-enables or disables Select through CurrentChanged, and both a double click
 * and the hex field act on it.
 */
#include "dialogs/CharTableDlg.h"

#include "common/NumberUtils.h"
#include "dialogs/WinUtils.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// The grid's rows and columns: a code sits at row Code / 16 and column Code % 16, so 0x41 (65) is
// row 4, column 1.
constexpr int TableSide = 16;

// Two upper-case hex digits, zero-padded: 10 gives "0A". These label both headers 00 to 0F.
QString HexByte(int Value)
{
  return QStringLiteral("%1").arg(Value, 2, 16, QLatin1Char('0')).toUpper();
}

} // namespace

bool IsTableCharSelectable(int Code)
{
  return (Code >= 0x20 && Code < 0x7F) || (Code >= 0xA0 && Code <= 0xFF);
}

// The '-' test and the range check reject signed text and values above one byte: "41" gives 65,
// "100" gives 256 and so -1.
int TableCodeOfHex(const QString& Text)
{
  std::int64_t Value = 0;
  if (!TryHexStrToInt(Text, Value) || Text.contains(u'-') || Value < 0 || Value > 0xFF)
    return -1;
  return int(Value);
}

TCharTableDialog::TCharTableDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  // With CustomizeWindowHint, only the title bar and the close button are shown.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(FormText("Character table"));

  CharGrid = new QTableWidget(TableSide, TableSide, this);
  CharGrid->setObjectName(QStringLiteral("CharGrid"));
  CharGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  CharGrid->setSelectionMode(QAbstractItemView::SingleSelection);
  CharGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  CharGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  QStringList Labels;
  for (int I = 0; I < TableSide; ++I)
    Labels << HexByte(I);
  CharGrid->setHorizontalHeaderLabels(Labels);
  CharGrid->setVerticalHeaderLabels(Labels);
  // Every cell gets an item. Control codes get no text and lose ItemIsSelectable, so they can
  // become current but never selected.
  for (int Code = 0; Code < TableSide * TableSide; ++Code) {
    auto* Item = new QTableWidgetItem;
    if (IsTableCharSelectable(Code))
      Item->setText(QString(QChar(Code)));
    else
      Item->setFlags(Qt::ItemIsEnabled); // may be current, never chosen
    Item->setTextAlignment(Qt::AlignCenter);
    CharGrid->setItem(Code / TableSide, Code % TableSide, Item);
  }

  auto* laValue = new QLabel(FormText("&Hex value:"), this);
  leValue = new QLineEdit(this);
  leValue->setObjectName(QStringLiteral("leValue"));
  // Four characters, matching the "0000" the fixed width below is measured for.
  leValue->setMaxLength(4);
  laValue->setBuddy(leValue);
  MakeOkCancel(OKBtn, CancelBtn, FormText("&Select"), FormText("&Cancel"));

  auto* Bottom = new QHBoxLayout;
  Bottom->addWidget(laValue);
  Bottom->addWidget(leValue);
  Bottom->addStretch();
  Bottom->addWidget(OKBtn);
  Bottom->addWidget(CancelBtn);
  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(CharGrid);
  Layout->addLayout(Bottom);
  // The dialog takes its size from the grid's fixed size, which FitGrid sets.
  Layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(CharGrid, &QTableWidget::currentCellChanged, this, &TCharTableDialog::CurrentChanged);
  // A double click goes through Select only while it is enabled, so double clicking a control code
  // does nothing.
  connect(CharGrid, &QTableWidget::cellDoubleClicked, this, [this] {
    if (OKBtn->isEnabled())
      OKBtn->click();
  });
  // textEdited fires only for the user's typing.
  connect(leValue, &QLineEdit::textEdited, this, &TCharTableDialog::ValueEdited);

  TranslateForm();
  // Room for "0000", the frame on both sides and two average characters of margin.
  leValue->setFixedWidth(leValue->fontMetrics().horizontalAdvance(QStringLiteral("0000")) +
                         2 * leValue->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) +
                         leValue->fontMetrics().averageCharWidth() * 2);
  // Row 2, column 0 is code 0x20, the first selectable code, so Select starts enabled.
  CharGrid->setCurrentCell(2, 0);
  PlaceFormAt(this, ScreenCenterPos, false);
}

int TCharTableDialog::Execute(const QPoint& APos, const QString& AFontName)
{
  // Only the items take the font; the headers keep the dialog's.
  if (!AFontName.isEmpty()) {
    QFont GridFont = font();
    GridFont.setFamily(AFontName);
    for (int Code = 0; Code < TableSide * TableSide; ++Code)
      CharGrid->item(Code / TableSide, Code % TableSide)->setFont(GridFont);
  }
  // Cells are measured after the font is set, so they fit the chosen font.
  FitGrid();
  PlaceFormAt(this, APos, false);
  CharGrid->setFocus();
  // If the dialog is destroyed during exec, the pointer is null and no member is touched; the
  // answer is then 0.
  const QPointer<TCharTableDialog> Guard(this);
  if (exec() != mrOk || !Guard)
    return 0;
  const int Code = CurrentCode();
  return IsTableCharSelectable(Code) ? Code : 0;
}

int TCharTableDialog::CurrentCode() const
{
  const int Row = CharGrid->currentRow();
  const int Column = CharGrid->currentColumn();
  // Row 4, column 1 gives 4 * 16 + 1 = 65.
  return Row < 0 || Column < 0 ? -1 : Row * TableSide + Column;
}

void TCharTableDialog::CurrentChanged()
{
  OKBtn->setEnabled(IsTableCharSelectable(CurrentCode()));
}

void TCharTableDialog::ValueEdited(const QString& Text)
{
  if (const int Code = TableCodeOfHex(Text); Code >= 0)
    CharGrid->setCurrentCell(Code / TableSide, Code % TableSide);
}

void TCharTableDialog::FitGrid()
{
  // Square cells large enough for the widest character and the header texts.
  QFontMetrics Metrics(CharGrid->item(4, 0)->font());
  // For example, "WW" at 24 px against a line spacing of 16 (times 1.5 is 24) gives 24. A header
  // "0000" of 28 px then raises the cell to 28.
  int Cell = std::max(Metrics.horizontalAdvance(QStringLiteral("WW")), Metrics.lineSpacing() * 3 / 2);
  Cell =
      std::max(Cell, CharGrid->horizontalHeader()->fontMetrics().horizontalAdvance(QStringLiteral("0000")));
  CharGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  CharGrid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  CharGrid->horizontalHeader()->setDefaultSectionSize(Cell);
  CharGrid->verticalHeader()->setDefaultSectionSize(Cell);
  CharGrid->horizontalHeader()->setMinimumSectionSize(Cell);
  CharGrid->verticalHeader()->setMinimumSectionSize(Cell);
  const int Frame = 2 * CharGrid->frameWidth();
  // With scroll bars off, the size is the row-label width, 16 cells and both frame edges, so the
  // whole grid shows.
  CharGrid->setFixedSize(CharGrid->verticalHeader()->sizeHint().width() + TableSide * Cell + Frame,
                         CharGrid->horizontalHeader()->sizeHint().height() + TableSide * Cell + Frame);
}

QChar SelectCharFromTable(const QPoint& APos, const QString& AFontName)
{
  // When AnswerWithoutDialog answers, no form is built and the result is QChar() (code 0).
  int Result = mrCancel;
  if (AnswerWithoutDialog(DialogsText("Character table"), mrCancel, Result))
    return QChar();
  // The guard makes the delete a no-op if the dialog is already gone.
  const QPointer<TCharTableDialog> Dialog = new TCharTableDialog(DialogParent());
  const int Code = Dialog->Execute(APos, AFontName);
  delete Dialog.data();
  // Code 0 (Cancel) becomes the null character.
  return QChar(Code);
}

#include "moc_CharTableDlg.cpp"
