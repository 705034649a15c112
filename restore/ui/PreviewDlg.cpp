/*
 * Shows a restore's selection preview: folder and file lines, a choice of which folders to show,
 * and a search over the lines shown. The plain functions work on TPreviewRow lines alone.
 * PreviewRowKind reads the first character, ShownPreviewRows picks the indexes shown for a folder
 * choice, PreviewRowCells splits a line into three columns and FindPreviewRow steps through the
 * rows shown. TPreviewModel keeps references to the dialog's FRows and FFileIndex, so the dialog
 * changes those and then calls Refresh. Execute copies the rows in, FormShow and every folder
 * choice rebuild FFileIndex, and the rows are dropped once exec returns.
 */
#include "restore/ui/PreviewDlg.h"

#include "common/PathUtils.h"
#include "common/StringUtils.h"
#include "common/Translate.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StyleUtils.h"
#include "dialogs/WinUtils.h"
#include "engine/FileData.h"
#include "restore/core/RestoreRules.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The base folder is shortened to this many characters.
constexpr int BaseTextLength = 45;

// The least widths of the date and size columns at 96 dpi.
constexpr int DateColumnWidth = 120;
constexpr int SizeColumnWidth = 70;

} // namespace

// Only the first character decides; an empty line is a file line.
TPreviewRowKind PreviewRowKind(const QString& Line)
{
  if (Line.startsWith(u'*'))
    return prFolder;
  if (Line.startsWith(u'#'))
    return prExcludedFolder;
  return prFile;
}

QList<int> ShownPreviewRows(const TPreviewRows& Rows, TPreviewDirs Dirs)
{
  QList<int> Shown;
  Shown.reserve(Rows.size());
  for (int I = 0; I < Rows.size(); ++I) {
    bool Take = true;
    switch (PreviewRowKind(Rows[I].Line)) {
    case prFolder:
      // pdAll and pdSelected keep every folder line; pdNotEmpty drops those whose FileCount is 0.
      Take = Dirs != pdNotEmpty || Rows[I].FileCount != 0;
      break;
    case prExcludedFolder:
      // Excluded folder lines show only with pdAll.
      Take = Dirs == pdAll;
      break;
    case prFile:
      break;
    }
    if (Take)
      Shown << I;
  }
  return Shown;
}

TPreviewCells PreviewRowCells(const TPreviewRow& Row, bool Exclude)
{
  // The marker is dropped. When the line has no "|", NameEnd is -1 and left(-1) takes the whole
  // body as the name.
  const QString Body = Row.Line.mid(1);
  const qsizetype NameEnd = Body.indexOf(u'|');
  TPreviewCells Cells;
  // As the log writes it: a byte that is no UTF-8 or a control character
  // escaped.
  Cells.Name = LogName(Body.left(NameEnd));
  switch (PreviewRowKind(Row.Line)) {
  case prFolder:
    Cells.Date = CountPhrase(RestoreText("No files"), RestoreText("1 file"), RestoreText("%u files"),
                             Row.FileCount, true);
    break;
  case prExcludedFolder:
    Cells.Date = Exclude ? RestoreText("not excluded") : RestoreText("excluded");
    break;
  case prFile:
    // A file line without "|" has only a name. With a single "|", the rest is the date and the
    // size stays empty. For example, " a.txt|D|S" gives the name "a.txt", date "D" and size "S".
    if (NameEnd >= 0) {
      const qsizetype DateEnd = Body.indexOf(u'|', NameEnd + 1);
      // A length of -1 takes the rest of the body.
      Cells.Date = Body.mid(NameEnd + 1, DateEnd < 0 ? -1 : DateEnd - NameEnd - 1);
      if (DateEnd >= 0)
        Cells.Size = Body.mid(DateEnd + 1);
    }
    break;
  }
  return Cells;
}

QString PreviewSearchPattern(const QString& Text)
{
  // A text with a wildcard is used as it is; "abc" becomes "*abc*", and an empty text becomes
  // "**".
  if (Text.contains(u'*') || Text.contains(u'?'))
    return Text;
  return u'*' + Text + u'*';
}

int FindPreviewRow(const TPreviewRows& Rows, const QList<int>& Shown, const QString& Pattern, int& FindIndex)
{
  // A negative FindIndex starts at the first shown row.
  FindIndex = std::max(FindIndex, 0);
  while (FindIndex < Shown.size()) {
    // FindIndex moves on before the test, so the next call begins after a match. The result is a
    // position in Shown, that is a model row, not an index into Rows.
    const int Row = FindIndex++;
    if (MatchesMask(Rows[Shown[Row]].Line, Pattern))
      return Row;
  }
  return -1;
}

// The rows shown, read from the dialog's lines and index on demand.
class TPreviewModel : public QAbstractTableModel
{
public:
  TPreviewModel(const TPreviewRows& Rows, const QList<int>& Shown, QObject* Parent)
      : QAbstractTableModel(Parent), FRows(Rows), FShown(Shown)
  {
    // Icons are indexed by TPreviewRowKind, so FIcons holds one per kind.
    const QIcon Folder = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    FIcons[prFile] = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    FIcons[prFolder] = Folder;
    // An excluded folder is the folder greyed out.
    QIcon Excluded;
    // The excluded icon is the folder's disabled pixmap at every size the folder icon lists; a
    // folder icon that lists no sizes leaves it empty.
    for (const QSize& Size : Folder.availableSizes())
      Excluded.addPixmap(Folder.pixmap(Size, QIcon::Disabled));
    FIcons[prExcludedFolder] = Excluded;
  }

  void SetOptions(bool Exclude, bool ShowCrTm)
  {
    FExclude = Exclude;
    FShowCrTm = ShowCrTm;
  }

  // The lines or the rows shown changed.
  void Refresh()
  {
    beginResetModel();
    endResetModel();
  }

  // A flat table: only the invisible root has rows.
  int rowCount(const QModelIndex& Parent) const override { return Parent.isValid() ? 0 : int(FShown.size()); }
  int columnCount(const QModelIndex& Parent) const override { return Parent.isValid() ? 0 : 3; }

  QVariant data(const QModelIndex& Index, int Role) const override
  {
    // Guards against a row past the end of FShown, since the referenced lists may change before
    // the next Refresh.
    if (!Index.isValid() || Index.row() >= FShown.size())
      return {};
    const TPreviewRow& Row = FRows[FShown[Index.row()]];
    const TPreviewRowKind Kind = PreviewRowKind(Row.Line);
    switch (Role) {
    case Qt::DisplayRole: {
      // The cells are split again on each request; nothing is cached.
      const TPreviewCells Cells = PreviewRowCells(Row, FExclude);
      return Index.column() == 0 ? Cells.Name : Index.column() == 1 ? Cells.Date : Cells.Size;
    }
    case Qt::DecorationRole:
      return Index.column() == 0 ? QVariant(FIcons[Kind]) : QVariant();
    case Qt::ForegroundRole:
      if (Kind == prFolder)
        return ColorToQColor(StyleFontColor(sfListItemTextHot, 0xA07000));
      if (Kind == prExcludedFolder)
        return ColorToQColor(StyleFontColor(sfListItemTextSelected, 0x0000FF));
      return {};
    case Qt::TextAlignmentRole:
      // The size column is right-aligned, and its header is too.
      return Index.column() == 2 ? QVariant(Qt::AlignRight | Qt::AlignVCenter) : QVariant();
    default:
      return {};
    }
  }

  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override
  {
    if (Orientation != Qt::Horizontal)
      return {};
    if (Role == Qt::TextAlignmentRole && Section == 2)
      return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (Role != Qt::DisplayRole)
      return {};
    switch (Section) {
    case 0:
      return RestoreText("Name");
    case 1:
      // The date column's header follows poShowCrTm.
      return FShowCrTm ? RestoreText("Created") : RestoreText("Modified");
    default:
      return RestoreText("Size");
    }
  }

private:
  const TPreviewRows& FRows;
  const QList<int>& FShown;
  QIcon FIcons[3];
  bool FExclude = false;
  bool FShowCrTm = false;
};

TShowFilePreview::TShowFilePreview(QWidget* Parent) : TKeldraDialog(Parent)
{
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::WindowMaximizeButtonHint);
  setWindowTitle(FormText("Backup selection preview"));
  setSizeGripEnabled(true);

  lblBase = new QLabel(this);
  lblBase->setObjectName(QStringLiteral("lblBase"));
  lblBase->setTextFormat(Qt::PlainText);
  lblBase->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  lblBase->setTextInteractionFlags(Qt::TextSelectableByMouse);

  // The model reads FRows and FFileIndex by reference, so any change to them needs
  // FModel->Refresh.
  FModel = new TPreviewModel(FRows, FFileIndex, this);
  lvwFiles = new QTreeView(this);
  lvwFiles->setObjectName(QStringLiteral("lvwFiles"));
  lvwFiles->setModel(FModel);
  lvwFiles->setRootIsDecorated(false);
  lvwFiles->setItemsExpandable(false);
  lvwFiles->setUniformRowHeights(true);
  lvwFiles->setAllColumnsShowFocus(true);
  lvwFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvwFiles->setSelectionMode(QAbstractItemView::SingleSelection);
  lvwFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvwFiles->header()->setStretchLastSection(false);
  // The name column takes the width left over; FillRows sizes the date and size columns.
  lvwFiles->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  lvwFiles->header()->setSectionsMovable(false);

  lblHinweis1 = new QLabel(this);
  lblHinweis1->setObjectName(QStringLiteral("lblHinweis1"));
  lblHinweis1->setTextFormat(Qt::PlainText);
  lblHinweis1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  lblHinweis1->setWordWrap(true);
  QFont Bold = lblHinweis1->font();
  Bold.setBold(true);
  lblHinweis1->setFont(Bold);

  rgDirs = new QGroupBox(FormText("Show directories"), this);
  rgDirs->setObjectName(QStringLiteral("rgDirs"));
  FDirItems = new QButtonGroup(rgDirs);
  auto* DirLayout = new QHBoxLayout(rgDirs);
  for (const char* Caption : {TextId("All"), TextId("Only selected"), TextId("Only not empty")}) {
    auto* Item = new QRadioButton(QString::fromLatin1(Caption), rgDirs);
    // Each button's id is the number of buttons added before it, so the ids 0, 1 and 2 match
    // pdAll, pdSelected and pdNotEmpty in order.
    FDirItems->addButton(Item, FDirItems->buttons().size());
    DirLayout->addWidget(Item);
  }
  FDirItems->button(pdSelected)->setChecked(true);

  auto* SearchLabel = new QLabel(FormText("Search for matching file or directory"), this);
  edSearch = new QLineEdit(this);
  edSearch->setObjectName(QStringLiteral("edSearch"));
  SearchLabel->setBuddy(edSearch);
  btSearch = new QPushButton(FormText("Find"), this);
  btSearch->setObjectName(QStringLiteral("btSearch"));
  btSearch->setToolTip(FormText("Search for matching file or directory"));
  btSearchNext = new QPushButton(FormText("Find next"), this);
  btSearchNext->setObjectName(QStringLiteral("btSearchNext"));
  btSearchNext->setToolTip(FormText("Search for next matching file or directory"));
  OKBtn = new QPushButton(FormText("OK"), this);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  SetModalResult(OKBtn, mrOk);
  SetDefaultButton(OKBtn);
  SetCancelButton(OKBtn);

  auto* SearchRow = new QHBoxLayout;
  SearchRow->addWidget(edSearch, 1);
  SearchRow->addWidget(btSearch);
  SearchRow->addWidget(btSearchNext);
  auto* Search = new QVBoxLayout;
  Search->addStretch();
  Search->addWidget(SearchLabel);
  Search->addLayout(SearchRow);
  auto* Bottom = new QHBoxLayout;
  Bottom->addWidget(rgDirs);
  Bottom->addLayout(Search, 1);
  Bottom->addWidget(OKBtn, 0, Qt::AlignBottom);
  auto* Form = new QVBoxLayout(this);
  Form->addWidget(lblBase);
  Form->addWidget(lvwFiles, 1);
  Form->addWidget(lblHinweis1);
  Form->addLayout(Bottom);

  // The clicked id is not passed on; FillRows reads checkedId itself.
  connect(FDirItems, &QButtonGroup::idClicked, this, &TShowFilePreview::FillRows);
  connect(btSearch, &QPushButton::clicked, this, &TShowFilePreview::SearchClick);
  connect(btSearchNext, &QPushButton::clicked, this, &TShowFilePreview::SearchNextClick);

  TranslateWidgetTexts(this, "KeldraRestore");
  SetReadOnlyTabStops(this, true);
  const QFontMetrics Metrics(font());
  // At least 80 average characters wide and 30 lines high.
  resize(std::max(sizeHint().width(), 80 * Metrics.averageCharWidth()),
         std::max(sizeHint().height(), 30 * Metrics.lineSpacing()));
}

TShowFilePreview::~TShowFilePreview() = default;

void TShowFilePreview::Execute(const QString& ATitle, const QString& Base, const QString& Hint,
                               TPreviewOptions AOptions, const TPreviewRows& Rows)
{
  int Answer = mrOk;
  // An unattended answer writes only the title and the hint.
  if (AnswerWithoutDialog(UnattendedText(ATitle, Hint), mrOk, Answer))
    return;

  setWindowTitle(ATitle);
  lblBase->setText(ShortenPathText(Base, BaseTextLength));
  lblHinweis1->setText(Hint);
  // FFileIndex stays empty until FormShow fills it, so the refreshed view shows no rows until
  // then.
  FRows = Rows;
  FFileIndex.clear();
  FFindIndex = 0;
  FModel->SetOptions(AOptions.Contains(poExclude), AOptions.Contains(poShowCrTm));
  FModel->Refresh();
  // With poNoDirSel the choice is hidden and pdNotEmpty is checked.
  rgDirs->setVisible(!AOptions.Contains(poNoDirSel));
  const bool NotEmpty = AOptions.Contains(poNoDirSel) || AOptions.Contains(poNotEmpty);
  FDirItems->button(NotEmpty ? pdNotEmpty : pdSelected)->setChecked(true);
  // The first call opens centred; later ones where the window was left.
  PlaceFormAt(this, FPlaced ? pos() : CenterPos, false);
  FPlaced = true;

  // If the dialog is destroyed during exec, none of its members are touched afterwards.
  const QPointer<TShowFilePreview> Guard(this);
  exec();
  if (!Guard)
    return;
  // The rows last only for this call; the size, place and FPlaced remain.
  FRows.clear();
  FFileIndex.clear();
  FModel->Refresh();
}

void TShowFilePreview::FormShow()
{
  // Fills the rows for the checked folder choice.
  FillRows();
  if (!FFileIndex.isEmpty())
    lvwFiles->scrollToTop();
  lvwFiles->setFocus();
}

void TShowFilePreview::FillRows()
{
  FFileIndex = ShownPreviewRows(FRows, TPreviewDirs(FDirItems->checkedId()));
  FModel->Refresh();
  // The date and size columns are as wide as their texts, at least as wide
  // as the usual ones; the names take the rest.
  QHeaderView* Header = lvwFiles->header();
  const int Least[] = {DateColumnWidth, SizeColumnWidth};
  // Column 1 has a least width of 120 and column 2 of 70, both scaled. Each takes the largest of
  // that, its widest cell and its header text.
  for (const int Column : {1, 2})
    Header->resizeSection(
        Column, std::max({ScaleToFormDpi(Least[Column - 1], this),
                          static_cast<const QAbstractItemView*>(lvwFiles)->sizeHintForColumn(Column),
                          Header->sectionSizeHint(Column)}));
}

void TShowFilePreview::SearchClick()
{
  // Find starts from the first shown row; Find next goes on from the last match.
  FFindIndex = 0;
  SearchNextClick();
}

void TShowFilePreview::SearchNextClick()
{
  const int Row = FindPreviewRow(FRows, FFileIndex, PreviewSearchPattern(edSearch->text()), FFindIndex);
  if (Row < 0) {
    // With no match, FFindIndex stays past the last row, so Find next keeps reporting this until
    // Find starts again.
    InfoDialogAt(TopRightPos(btSearchNext), RestoreText("No more matches found!"), dmActiveForm);
    return;
  }
  // Row counts rows shown, which is how the model numbers them.
  const QModelIndex Index = FModel->index(Row, 0);
  lvwFiles->setCurrentIndex(Index);
  lvwFiles->scrollTo(Index);
}

#include "moc_PreviewDlg.cpp"
