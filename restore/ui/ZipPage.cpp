/*
 * Hosts the zip-archive page of the restore window: the archive's folder tree, the files of the
 * current folder, and buttons to choose, reload, select and open. The page neither loads nor
 * restores by itself. It emits RunRequested with a request that shares FZip, and the window
 * reports back through SetRunning and RunEnded. While a load runs (FLoading), the models are
 * detached from FZip->List and the selection handlers return early. Two delegates draw and toggle
 * the check state of rows and folders. eventFilter maps Space and F11 on either view to a toggle
 * or a state message.
 */
#include "restore/ui/ZipPage.h"

#include "common/FileUtils.h"
#include "common/ListUtils.h"
#include "common/PathUtils.h"
#include "dialogs/ComboHistory.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/TKeldraDialog.h"
#include "dialogs/WinUtils.h"
#include "restore/core/RestoreRules.h"
#include "restore/core/ZipFileRows.h"
#include "restore/core/ZipFolderTree.h"
#include "restore/ui/RestoreGlyphs.h"
#include "restore/ui/RestoreWidgets.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The room of a row's state image: its check box and the glyph of its kind.
int StateRoom(const QWidget* View)
{
  // 34 units scaled to the form's DPI. In the delegate, half of it less one is the side of the
  // check box and of the glyph.
  return ScaleToFormDpi(34, View);
}

// Where the style draws the check box of an item.
QRect CheckRect(const QStyleOptionViewItem& Option, const QWidget* View)
{
  // The copy is given the check indicator feature, so the style reports a check rectangle even for
  // an item whose option lacks it.
  QStyleOptionViewItem Check = Option;
  Check.features |= QStyleOptionViewItem::HasCheckIndicator;
  const QStyle* Style = View ? View->style() : QApplication::style();
  return Style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &Check, View);
}

// The glyph of an entry's kind in Box, drawn in Color: a zipper for a
// compressed entry, a padlock for an enciphered one (with the zipper on its
// body when it is compressed too), an arrow for a link, a folder.
void DrawKindGlyph(QPainter& Painter, const QRectF& Box, int Image, const QColor& Color)
{
  // Bit 0 of the state image is the check state and the rest is the kind, as in the delegate. For
  // example, 5 is a checked entry of kind 4, which is drawn as compressed. Kind 0 draws nothing.
  const int Kind = Image & ~1;
  if (Kind == 0)
    return;
  Painter.save();
  Painter.setRenderHint(QPainter::Antialiasing);
  // The pen grows with the box: a twelfth of its width, but never under one pixel.
  QPen Pen(Color, std::max(1.0, Box.width() / 12));
  Painter.setPen(Pen);
  const qreal W = Box.width();
  const qreal H = Box.height();
  // Five short strokes alternate left of and right from the centre line, a sixth of the height
  // apart, to form the zipper's teeth.
  const auto Zipper = [&](const QRectF& R) {
    const qreal X = R.center().x();
    const qreal Step = R.height() / 6;
    for (int i = 0; i < 5; ++i) {
      const qreal Y = R.top() + Step * (i + 0.5);
      const qreal Left = i % 2 == 0 ? X - R.width() / 4 : X;
      Painter.drawLine(QPointF(Left, Y), QPointF(Left + R.width() / 4, Y));
    }
  };
  switch (Kind) {
  case 4: { // compressed
    const QRectF Body(Box.left() + W * 0.2, Box.top() + H * 0.1, W * 0.6, H * 0.8);
    Painter.drawRect(Body);
    Zipper(Body.adjusted(0, H * 0.05, 0, -H * 0.05));
    break;
  }
  case 6:   // enciphered
  case 8: { // enciphered and compressed
    const QRectF Body(Box.left() + W * 0.15, Box.top() + H * 0.45, W * 0.7, H * 0.5);
    const QRectF Shackle(Box.left() + W * 0.3, Box.top() + H * 0.08, W * 0.4, H * 0.7);
    // The shackle is the upper half of an ellipse, with angles in sixteenths of a degree. Its
    // straight legs run from the ellipse's middle height down to the top of the body.
    Painter.drawArc(Shackle, 0, 180 * 16);
    Painter.drawLine(QPointF(Shackle.left(), Shackle.center().y()), QPointF(Shackle.left(), Body.top()));
    Painter.drawLine(QPointF(Shackle.right(), Shackle.center().y()), QPointF(Shackle.right(), Body.top()));
    // With compression the body stays hollow so the zipper inside shows. Otherwise the body is
    // filled in the glyph colour.
    if (Kind == 8) {
      Painter.drawRect(Body);
      Zipper(Body);
    } else {
      Painter.setBrush(Color);
      Painter.drawRect(Body);
    }
    break;
  }
  case 2: { // a link
    QPainterPath Path;
    Path.moveTo(Box.left() + W * 0.2, Box.bottom() - H * 0.15);
    Path.quadTo(Box.left() + W * 0.2, Box.top() + H * 0.35, Box.right() - W * 0.3, Box.top() + H * 0.35);
    Painter.drawPath(Path);
    const QPointF Tip(Box.right() - W * 0.15, Box.top() + H * 0.35);
    Painter.drawLine(Tip, Tip + QPointF(-W * 0.25, -H * 0.2));
    Painter.drawLine(Tip, Tip + QPointF(-W * 0.25, H * 0.2));
    break;
  }
  // Any kind other than 2, 4, 6 and 8 is drawn as a folder; this covers kind 10, which KindHint
  // names Directory.
  default: { // a folder
    QPainterPath Path;
    Path.moveTo(Box.left() + W * 0.1, Box.bottom() - H * 0.15);
    Path.lineTo(Box.left() + W * 0.1, Box.top() + H * 0.2);
    Path.lineTo(Box.left() + W * 0.4, Box.top() + H * 0.2);
    Path.lineTo(Box.left() + W * 0.5, Box.top() + H * 0.32);
    Path.lineTo(Box.right() - W * 0.1, Box.top() + H * 0.32);
    Path.lineTo(Box.right() - W * 0.1, Box.bottom() - H * 0.15);
    Path.closeSubpath();
    Painter.drawPath(Path);
    break;
  }
  }
  Painter.restore();
}

QString KindHint(int Image)
{
  // These are the same kind numbers as in DrawKindGlyph, with the check bit removed. An unknown
  // kind gives an empty hint, which lets the tool-tip code fall back to the target text.
  switch (Image & ~1) {
  case 2:
    return RestoreText("Link");
  case 4:
    return RestoreText("Compressed");
  case 6:
    return RestoreText("Encrypted");
  case 8:
    return RestoreText("Encrypted and compressed");
  case 10:
    return RestoreText("Directory");
  default:
    return QString();
  }
}

} // namespace

// The name column of the file list: the row's state image (its check box
// and the glyph of its kind) before the name. A click on the state image or
// Space toggles the file.
class TZipFileDelegate : public QStyledItemDelegate
{
public:
  // The page is the delegate's Qt parent and receives its toggles.
  explicit TZipFileDelegate(TZipPage* Page) : QStyledItemDelegate(Page), FPage(Page) {}

  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
  {
    // Columns other than the name are drawn by the base delegate unchanged.
    if (Index.column() != TZipFileRows::fcName) {
      QStyledItemDelegate::paint(Painter, Option, Index);
      return;
    }
    QStyleOptionViewItem Opt = Option;
    initStyleOption(&Opt, Index);
    const QWidget* View = Option.widget;
    QStyle* Style = View ? View->style() : QApplication::style();
    // Background and focus as the style draws an empty item.
    QStyleOptionViewItem Empty = Opt;
    Empty.text.clear();
    Empty.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    Style->drawControl(QStyle::CE_ItemViewItem, &Empty, Painter, View);

    const int Image = Index.data(TZipFileRows::StateImageRole).toInt();
    const int Room = StateRoom(View);
    // Example: if Room scales to 34, Side is 16. The check box then spans left+1 to left+16, the
    // glyph left+18 to left+33, and the text starts at left+36.
    const int Side = Room / 2 - 1;
    QStyleOptionViewItem Check = Opt;
    Check.rect = QRect(Opt.rect.left() + 1, Opt.rect.top() + (Opt.rect.height() - Side) / 2, Side, Side);
    // The check box keeps the item's state except on/off and selection. Selection is removed, and
    // on/off is taken from bit 0 of the state image.
    Check.state = (Opt.state & ~(QStyle::State_On | QStyle::State_Off | QStyle::State_Selected)) |
                  ((Image & 1) ? QStyle::State_On : QStyle::State_Off);
    Style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &Check, Painter, View);
    // Glyph and text use the text colour for the item's enabled state, and the highlighted text
    // colour on a selected row, so they contrast with the selection background.
    const QPalette::ColorGroup Group = Opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    const QColor Text = Opt.palette.color(
        Group, Opt.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text);
    DrawKindGlyph(*Painter, QRectF(Check.rect.right() + 2, Check.rect.top(), Side, Side), Image, Text);

    const QRect TextRect = Opt.rect.adjusted(Room + 2, 0, -2, 0);
    Painter->save();
    Painter->setPen(Text);
    Painter->setFont(Opt.font);
    Painter->drawText(TextRect, int(Qt::AlignVCenter | Qt::AlignLeft),
                      Opt.fontMetrics.elidedText(Opt.text, Qt::ElideRight, TextRect.width()));
    Painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override
  {
    QSize Size = QStyledItemDelegate::sizeHint(Option, Index);
    // A row is at least as tall as the check box side plus four pixels (Room/2 + 3 = Side + 4).
    Size.setHeight(std::max(Size.height(), StateRoom(Option.widget) / 2 + 3));
    return Size;
  }

  bool editorEvent(QEvent* Event, QAbstractItemModel*, const QStyleOptionViewItem& Option,
                   const QModelIndex& Index) override
  {
    if (Index.column() != TZipFileRows::fcName)
      return false;
    // Only presses and double-clicks with the left button within the first StateRoom+1 pixels of
    // the cell are handled. Anywhere else the event goes on to the view.
    if (Event->type() == QEvent::MouseButtonPress || Event->type() == QEvent::MouseButtonDblClick) {
      const auto* Mouse = static_cast<QMouseEvent*>(Event);
      // The press on the state image toggles; the row is selected as usual.
      if (Mouse->button() == Qt::LeftButton &&
          Mouse->position().x() - Option.rect.left() < StateRoom(Option.widget) + 1) {
        // The press toggles but returns false, so the view still selects the row. The double-click
        // on the image is consumed without toggling, so a double-click toggles only once, through
        // its first press.
        if (Event->type() == QEvent::MouseButtonPress)
          FPage->ToggleFile(Index.row());
        return Event->type() == QEvent::MouseButtonDblClick;
      }
    }
    return false;
  }

private:
  TZipPage* FPage;
};

// The folder tree: a click on a node's check box toggles the folder.
class TZipTreeDelegate : public QStyledItemDelegate
{
public:
  explicit TZipTreeDelegate(TZipPage* Page) : QStyledItemDelegate(Page), FPage(Page) {}

  bool editorEvent(QEvent* Event, QAbstractItemModel*, const QStyleOptionViewItem& Option,
                   const QModelIndex& Index) override
  {
    // The tree toggles on release, and only inside the rectangle where the style draws the check
    // box. The double-click on the box is consumed without toggling again.
    if (Event->type() != QEvent::MouseButtonRelease && Event->type() != QEvent::MouseButtonDblClick)
      return false;
    const auto* Mouse = static_cast<QMouseEvent*>(Event);
    QStyleOptionViewItem Opt = Option;
    initStyleOption(&Opt, Index);
    if (Mouse->button() != Qt::LeftButton || !CheckRect(Opt, Opt.widget).contains(Mouse->position().toPoint()))
      return false;
    if (Event->type() == QEvent::MouseButtonRelease)
      FPage->ToggleFolder(Index);
    return true;
  }

private:
  TZipPage* FPage;
};

TZipPage::TZipPage(QWidget* Parent) : QWidget(Parent), FZip(std::make_shared<TZipSource>())
{
  setObjectName(QStringLiteral("tsZipArchive"));
  // FRows reads from FTree, so the tree model has to exist first.
  FTree = new TZipFolderTree(this);
  FRows = new TZipFileRows(*FTree, this);

  auto* paZipTop = MakePanel(this, "paZipTop");
  auto* Label11 = MakeLabel(paZipTop, "Label11", TextId("Restore from"));
  rbZipFile = MakeRadio(paZipTop, "rbZipFile", TextId("Single zip archive"));
  rbZipDir = MakeRadio(paZipTop, "rbZipDir", TextId("Zip archives per directory"));
  rbZipFile->setChecked(true);
  auto* Label10 = MakeLabel(paZipTop, "Label10", TextId("Archive"));
  edZipArchive = MakeHistoryCombo(paZipTop, "edZipArchive");
  Label10->setBuddy(edZipArchive);
  bbArchive = MakeButton(paZipTop, "bbArchive", "", TextId("Select zip archive for restore"), rgArchive);
  bbDirMode = MakeButton(paZipTop, "bbDirMode", "", TextId("Switch to directory mode"), rgFolder);
  auto* Top = new QGridLayout(paZipTop);
  Top->setContentsMargins(0, 0, 0, 0);
  auto* Kinds = new QHBoxLayout();
  Kinds->addWidget(rbZipFile);
  Kinds->addWidget(rbZipDir);
  Kinds->addStretch();
  Top->addWidget(Label11, 0, 0);
  Top->addLayout(Kinds, 0, 1, 1, 2);
  Top->addWidget(bbDirMode, 0, 3);
  Top->addWidget(Label10, 1, 0);
  Top->addWidget(edZipArchive, 1, 1);
  Top->addWidget(bbArchive, 1, 2);
  Top->setColumnStretch(1, 1);

  VSplitter = new QSplitter(Qt::Horizontal, this);
  VSplitter->setObjectName(QStringLiteral("pnZipCenter"));
  VSplitter->setChildrenCollapsible(false);
  tvFiles = new QTreeView(VSplitter);
  tvFiles->setObjectName(QStringLiteral("tvFiles"));
  tvFiles->setHeaderHidden(true);
  tvFiles->setModel(FTree);
  // Long names widen the column, which then scrolls sideways, instead of
  // being cut.
  tvFiles->header()->setStretchLastSection(false);
  tvFiles->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  tvFiles->setItemDelegate(new TZipTreeDelegate(this));
  tvFiles->setSelectionMode(QAbstractItemView::SingleSelection);
  tvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvFiles->setAccessibleName(RestoreText("Directories"));
  tvFiles->installEventFilter(this);
  lvFiles = new QTableView(VSplitter);
  lvFiles->setObjectName(QStringLiteral("lvFiles"));
  lvFiles->setModel(FRows);
  lvFiles->setItemDelegate(new TZipFileDelegate(this));
  lvFiles->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvFiles->setSelectionMode(QAbstractItemView::SingleSelection);
  lvFiles->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvFiles->setShowGrid(false);
  lvFiles->setWordWrap(false);
  lvFiles->setAccessibleName(RestoreText("Files"));
  lvFiles->verticalHeader()->hide();
  lvFiles->verticalHeader()->setDefaultSectionSize(lvFiles->fontMetrics().height() + 6);
  lvFiles->horizontalHeader()->setHighlightSections(false);
  lvFiles->horizontalHeader()->setSectionsClickable(true);
  lvFiles->horizontalHeader()->setSortIndicatorShown(false);
  // Only the name column stretches; date and size get their widths from LayoutColumns.
  lvFiles->horizontalHeader()->setSectionResizeMode(TZipFileRows::fcName, QHeaderView::Stretch);
  lvFiles->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // Keys on both views and tool tips on the list's viewport go through eventFilter.
  lvFiles->installEventFilter(this);
  lvFiles->viewport()->installEventFilter(this);
  // Extra width goes one part to the tree for every four to the file list. The stored split
  // replaces this once ApplySplit has run.
  VSplitter->setStretchFactor(0, 1);
  VSplitter->setStretchFactor(1, 4);

  auto* pnZipBottom = MakePanel(this, "pnZipBottom");
  bbExpand = MakeButton(pnZipBottom, "bbExpand", TextId("Expand"), TextId("Show all directories"));
  bbCollaps = MakeButton(pnZipBottom, "bbCollaps", TextId("Collapse"), TextId("Show only root directories"));
  btSelNone = MakeButton(pnZipBottom, "btSelNone", "", TextId("Deselect all"), rgSelectNone);
  btSelAll = MakeButton(pnZipBottom, "btSelAll", "", TextId("Select all"), rgSelectAll);
  btReload = MakeButton(pnZipBottom, "btReload", TextId("Reload"), TextId("Read the archive again"));
  btZipOpen = MakeButton(pnZipBottom, "btZipOpen", "", TextId("Open selected file"), rgOpen);
  lbCount = MakeLabel(pnZipBottom, "lbCount", "");
  auto* Bottom = new QHBoxLayout(pnZipBottom);
  Bottom->setContentsMargins(0, 0, 0, 0);
  for (QWidget* Button : {bbExpand, bbCollaps, btSelNone, btSelAll, btReload, btZipOpen})
    Bottom->addWidget(Button);
  Bottom->addSpacing(ScaleToFormDpi(15, this));
  Bottom->addWidget(lbCount, 1);

  auto* Layout = new QVBoxLayout(this);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addWidget(paZipTop);
  Layout->addWidget(VSplitter, 1);
  Layout->addWidget(pnZipBottom);

  connect(bbDirMode, &QPushButton::clicked, this, &TZipPage::DirModeRequested);
  connect(rbZipFile, &QRadioButton::clicked, this, &TZipPage::rbZipFileClick);
  connect(rbZipDir, &QRadioButton::clicked, this, &TZipPage::rbZipDirClick);
  // The archive button asks in the mode currently set, single file or root folder.
  connect(bbArchive, &QPushButton::clicked, this, [this] { SelectZipArchive(FZipDirMode); });
  connect(btReload, &QPushButton::clicked, this, &TZipPage::Reload);
  // A history entry chosen from the list is loaded at once.
  connect(edZipArchive, &QComboBox::activated, this,
          [this](int Index) { OpenZipSource(edZipArchive->itemText(Index), FZipDirMode, false); });
  connect(btZipOpen, &QPushButton::clicked, this, &TZipPage::btZipOpenClick);
  connect(btSelAll, &QPushButton::clicked, this, [this] { SelectAll(true); });
  connect(btSelNone, &QPushButton::clicked, this, [this] { SelectAll(false); });
  connect(bbExpand, &QPushButton::clicked, tvFiles, &QTreeView::expandAll);
  // Collapsing keeps the root expanded, so its direct folders stay visible.
  connect(bbCollaps, &QPushButton::clicked, this, [this] {
    tvFiles->collapseAll();
    tvFiles->expand(FTree->RootIndex());
  });
  // Moving to another folder refills the file list with that folder's files.
  connect(tvFiles->selectionModel(), &QItemSelectionModel::currentChanged, this, &TZipPage::ShowNodeFiles);
  // FRows decides the sort from the clicked column. The indicator is shown only while FRows
  // reports a sort column of zero or more.
  connect(lvFiles->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int Column) {
    FRows->ColumnClicked(Column);
    QHeaderView* Header = lvFiles->horizontalHeader();
    Header->setSortIndicatorShown(FRows->SortColumn() >= 0);
    if (FRows->SortColumn() >= 0)
      Header->setSortIndicator(FRows->SortColumn(), FRows->Reversed() ? Qt::DescendingOrder : Qt::AscendingOrder);
  });
  // A model reset clears the view's selection, so the open button is rechecked and the sort
  // indicator is hidden.
  connect(FRows, &QAbstractItemModel::modelReset, this, [this] {
    lvFiles->horizontalHeader()->setSortIndicatorShown(false);
    UpdateButtons();
  });
  connect(lvFiles->selectionModel(), &QItemSelectionModel::selectionChanged, this, &TZipPage::UpdateButtons);
  // These set the initial state of the open button and the count label, before anything is loaded.
  UpdateButtons();
  ShowSelectionCount();
}

TZipPage::~TZipPage()
{
  // The models borrow the source's list.
  FTree->SetSource(nullptr);
}

void TZipPage::LoadSettings(const TRestoreSettings& Settings)
{
  // setChecked does not emit clicked, so setting the radio here does not start the file dialog
  // from rbZipFileClick or rbZipDirClick.
  FZipDirMode = Settings.ZipDir;
  (FZipDirMode ? rbZipDir : rbZipFile)->setChecked(true);
  SetComboItems(edZipArchive, Settings.ZipHistory);
  SetSimpleComboStyle(edZipArchive, edZipArchive->count() < 2);
  edZipArchive->setEditText(Settings.LastZipArchive);
  // The stored split waits for a splitter with a width. It is applied now only if the page is
  // already shown, and otherwise by showEvent.
  FSplit = Settings.Split;
  FSplitApplied = false;
  if (isVisible())
    ApplySplit();
}

void TZipPage::StoreSettings(TRestoreSettings& Settings) const
{
  Settings.ZipDir = FZipDirMode;
  Settings.LastZipArchive = edZipArchive->currentText();
  // The split is read back from the splitter only once it has been applied. Before that the loaded
  // value is returned unchanged, so a page never shown does not store sizes from an unlaid
  // splitter.
  Settings.Split = FSplitApplied ? SplitText(lvFiles->width(), VSplitter->width()) : FSplit;
  Settings.ZipHistory = ComboItems(edZipArchive);
}

void TZipPage::showEvent(QShowEvent* Event)
{
  QWidget::showEvent(Event);
  ApplySplit();
}

void TZipPage::ApplySplit()
{
  // The split is applied once per LoadSettings. A splitter without width yet would give
  // meaningless sizes, so the split waits for the next show.
  if (FSplitApplied || VSplitter->width() <= 0)
    return;
  // The room for both panes excludes the handle. ListWidthFromSplit turns the stored split into
  // the file list's share of that room, and the tree gets the rest.
  const int Center = VSplitter->width() - VSplitter->handleWidth();
  const int List = ListWidthFromSplit(FSplit, Center);
  VSplitter->setSizes({Center - List, List});
  FSplitApplied = true;
}

void TZipPage::Activate()
{
  const QString Name = edZipArchive->currentText();
  // In single-file mode, a name that is not an existing file goes straight to the file dialog.
  // Otherwise the name is loaded, and a failure opens the dialog afterwards (AskOnFailure is
  // true).
  if (!FZipDirMode && !QFileInfo(Name).isFile())
    SelectZipArchive(FZipDirMode);
  else
    OpenZipSource(Name, FZipDirMode, true);
}

void TZipPage::Reload()
{
  OpenZipSource(edZipArchive->currentText(), FZipDirMode, false);
}

void TZipPage::OpenZipSource(const QString& FileName, bool DirMode, bool AskOnFailure)
{
  // Nothing is loaded while a run is going or when the name is empty.
  if (FRunning || FileName.isEmpty())
    return;
  // The run clears and fills the source's list: the models let go of it
  // until the run has ended.
  FTree->SetSource(nullptr);
  FLoading = true;
  FAskOnFailure = AskOnFailure;
  ShowSelectionCount();
  TRestoreRequest Request;
  Request.Kind = rkZipLoad;
  Request.Source = FileName;
  Request.Zip = FZip;
  Request.ZipDir = DirMode;
  // FRunning is read right after the emit: a run the window started has set it through SetRunning
  // by then. If it is still false, the models get the unchanged list back.
  Q_EMIT RunRequested(Request);
  if (!FRunning) {
    // The window started nothing: the source stays as it was.
    FLoading = false;
    FTree->SetSource(&FZip->List);
    ShowSelectionCount();
  }
}

bool TZipPage::SelectZipArchive(bool RootFolderMode)
{
  if (FRunning)
    return false;
  const QString Title = RootFolderMode ? RestoreText("Select zip archive in root folder for restore")
                                       : RestoreText("Select zip archive for restore");
  const QString Text = edZipArchive->currentText();
  // The file dialog opens at the current text, or at the home folder when the box is empty.
  const QString Folder = Text.isEmpty() ? QDir::homePath() : Text;
  int Answer = 0;
  QString Chosen;
  // Unattended, no dialog is shown and Chosen stays empty, which is handled as a cancel.
  if (!AnswerWithoutDialog(Title, mrCancel, Answer))
    Chosen = QFileDialog::getOpenFileName(this, Title, Folder,
                                          RestoreText("Zip archives") + QStringLiteral(" (*.zip);;") +
                                              RestoreText("All files") + QStringLiteral(" (*)"));
  if (Chosen.isEmpty()) {
    // The folder stays for the next choice.
    if (!Text.isEmpty())
      edZipArchive->setEditText(QFileInfo(Text).isDir() ? Text : ParentFolder(Text));
    // false lets the radio handlers set the radio back to the previous mode.
    return false;
  }
  AddToComboHistory(edZipArchive, Chosen);
  edZipArchive->setEditText(Chosen);
  // The mode changes only once an archive is chosen, and the radio follows it.
  FZipDirMode = RootFolderMode;
  (FZipDirMode ? rbZipDir : rbZipFile)->setChecked(true);
  OpenZipSource(Chosen, RootFolderMode, false);
  return true;
}

void TZipPage::rbZipFileClick()
{
  // Only a click that changes the mode of a visible page asks for an archive. If that is
  // cancelled, the radio goes back to the old mode.
  if (isVisible() && FZipDirMode && !SelectZipArchive(false))
    rbZipDir->setChecked(true);
}

void TZipPage::rbZipDirClick()
{
  if (isVisible() && !FZipDirMode && !SelectZipArchive(true))
    rbZipFile->setChecked(true);
}

void TZipPage::RunEnded(const TRestoreRequest& Request, const TRestoreResult& Result)
{
  // Ends of restores and opens are ignored, as is any load end while the page is not loading.
  if (Request.Kind != rkZipLoad || !FLoading)
    return;
  FLoading = false;
  // The mode comes from the request that ran, not from the page's current state.
  FZipDirMode = Request.ZipDir;
  (FZipDirMode ? rbZipDir : rbZipFile)->setChecked(true);
  // The models take the list back, and the root, if there is one, is expanded and made current.
  FTree->SetSource(&FZip->List);
  const QModelIndex Root = FTree->RootIndex();
  if (Root.isValid()) {
    tvFiles->expand(Root);
    tvFiles->setCurrentIndex(Root);
  }
  ShowNodeFiles();
  ShowSelectionCount();
  // The dialog opens only for loads that asked for it. SelectZipArchive returns at once while
  // FRunning is set, so the call is queued rather than made here.
  if (!Result.Started && FAskOnFailure)
    // After the window has left the running state.
    QMetaObject::invokeMethod(this, [this] { SelectZipArchive(FZipDirMode); }, Qt::QueuedConnection);
}

void TZipPage::SelectAll(bool Select)
{
  // Selection changes wait until the load has ended and the models hold the list again.
  if (FLoading)
    return;
  FTree->SelectAllEntries(Select);
  ShowNodeFiles();
  ShowSelectionCount();
}

bool TZipPage::CanRestore() const
{
  // A restore needs a finished load with a source and a valid root node.
  return !FLoading && FTree->Source() && FTree->RootIndex().isValid();
}

bool TZipPage::MakeRequest(const TRestoreSettings&, TRestoreRequest& Request)
{
  if (!CanRestore())
    return false;
  // The archive name enters the history only when a restore is actually requested.
  AddComboTextToHistory(edZipArchive);
  Request.Kind = rkZipRestore;
  Request.Source = edZipArchive->currentText();
  Request.Zip = FZip;
  Request.ZipDir = FZipDirMode;
  // The request carries a snapshot of the current selection, and Zip shares the page's source.
  Request.ZipItems = ZipSelectionSnapshot(FZip->List);
  return true;
}

void TZipPage::SetRunning(bool Running)
{
  FRunning = Running;
  // Only the controls that choose or reload the source are locked. The open button follows
  // FRunning through UpdateButtons, and the selection handlers are guarded by FLoading.
  for (QWidget* Control : std::initializer_list<QWidget*>{bbDirMode, rbZipFile, rbZipDir, edZipArchive,
                                                          bbArchive, btReload})
    Control->setEnabled(!Running);
  UpdateButtons();
}

void TZipPage::LayoutColumns()
{
  QHeaderView* Header = lvFiles->horizontalHeader();
  // The date column takes a whole date and time of the local format.
  const int DateWidth = lvFiles->fontMetrics().horizontalAdvance(
                            LocalDateTimeText(EncodeDateTime(QDate(2000, 12, 28), 75538000))) +
                        ScaleToFormDpi(12, this);
  Header->resizeSection(TZipFileRows::fcDate, std::max(ScaleToFormDpi(120, this), DateWidth));
  Header->resizeSection(TZipFileRows::fcSize, ScaleToFormDpi(70, this));
}

void TZipPage::btZipOpenClick()
{
  if (FRunning || FLoading || !FTree->Source())
    return;
  const QModelIndex Current = lvFiles->currentIndex();
  // Opening needs a current row that is also selected. If the snapshot comes back empty, nothing
  // is requested.
  if (!Current.isValid() || !lvFiles->selectionModel()->isRowSelected(Current.row(), QModelIndex()))
    return;
  auto Items = ZipEntrySnapshot(FZip->List, FRows->Item(Current.row()));
  if (!Items)
    return;
  TRestoreRequest Request;
  Request.Kind = rkZipOpen;
  Request.Zip = FZip;
  Request.ZipItems = std::move(Items);
  Q_EMIT RunRequested(Request);
}

void TZipPage::ToggleFolder(const QModelIndex& Node)
{
  if (FLoading || !Node.isValid())
    return;
  // The toggle returns a message to show, or an empty string when there is nothing to say.
  const QString Text = FTree->ToggleFolderSelection(Node);
  if (!Text.isEmpty())
    InfoDialog(Text);
  // Making the node current refreshes the file list through currentChanged. When the node is
  // already current, the list is refreshed directly.
  if (tvFiles->currentIndex() != Node)
    tvFiles->setCurrentIndex(Node);
  else
    ShowNodeFiles();
  ShowSelectionCount();
}

void TZipPage::ToggleFile(int Row)
{
  if (FLoading)
    return;
  // FRows toggles the entry of that row; the count is then recomputed from the whole source.
  FRows->ToggleFileSelection(Row);
  ShowSelectionCount();
}

void TZipPage::ShowNodeFiles()
{
  FRows->ShowNodeFiles(tvFiles->currentIndex());
  LayoutColumns();
}

void TZipPage::ShowSelectionCount()
{
  // While loading, the models hold no list, so the count is blank rather than stale.
  if (FLoading || !FTree->Source()) {
    lbCount->clear();
    return;
  }
  // The count is computed from the whole source, not only the folder shown.
  lbCount->setText(SelectionCountText(CountSelection(*FTree->Source())));
}

void TZipPage::UpdateButtons()
{
  // The open button needs a selected row and no run going.
  const bool HasRow = lvFiles->selectionModel()->hasSelection();
  btZipOpen->setEnabled(!FRunning && HasRow);
}

bool TZipPage::eventFilter(QObject* Watched, QEvent* Event)
{
  const bool Tree = Watched == tvFiles;
  const bool List = Watched == lvFiles;
  if (Tree || List) {
    if (Event->type() == QEvent::ShortcutOverride || Event->type() == QEvent::KeyPress) {
      const auto* Key = static_cast<QKeyEvent*>(Event);
      // The keypad modifier is ignored so keypad keys count as plain. Any other modifier leaves
      // the key to the view and the window.
      const bool Plain = (Key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
      if (!Plain || (Key->key() != Qt::Key_Space && Key->key() != Qt::Key_F11))
        return false;
      if (Event->type() == QEvent::ShortcutOverride) {
        // Space and F11 belong to the view, not to the window's shortcuts.
        Event->accept();
        return false;
      }
      if (Tree) {
        const QModelIndex Node = tvFiles->currentIndex();
        if (Node.isValid()) {
          // On the tree, Space toggles the current folder and F11 shows its state text.
          if (Key->key() == Qt::Key_Space)
            ToggleFolder(Node);
          else
            MessageDialog(FTree->StateText(Node), mdtCustom);
        }
      } else {
        const QModelIndex Row = lvFiles->currentIndex();
        if (Row.isValid()) {
          // On the list, Space toggles the current row's file and F11 shows its state text.
          if (Key->key() == Qt::Key_Space)
            ToggleFile(Row.row());
          else
            MessageDialog(FRows->StateText(Row.row()), mdtCustom);
        }
      }
      // Space and F11 are consumed, so the view's own handling of these keys does not run.
      return true;
    }
    return false;
  }
  if (Watched == lvFiles->viewport() && Event->type() == QEvent::ToolTip) {
    // Where the file goes, and on its state image what kind of entry it is.
    const auto* Help = static_cast<QHelpEvent*>(Event);
    const QModelIndex Index = lvFiles->indexAt(Help->pos());
    QString Text;
    if (Index.isValid()) {
      const QRect Cell = lvFiles->visualRect(Index.siblingAtColumn(TZipFileRows::fcName));
      // Within the first StateRoom pixels of the name cell, the hint is the entry's kind. Anywhere
      // else, or for a kind without a hint, the target from FTargetText is shown if it is set.
      if (Index.column() == TZipFileRows::fcName && Help->pos().x() - Cell.left() < StateRoom(lvFiles))
        Text = KindHint(Index.data(TZipFileRows::StateImageRole).toInt());
      if (Text.isEmpty() && FTargetText)
        Text = FRows->RestoreToText(Index.row(), FTargetText());
    }
    if (Text.isEmpty())
      QToolTip::hideText();
    else
      QToolTip::showText(Help->globalPos(), Text, lvFiles->viewport());
    // The tool-tip event is always consumed, so the view shows no tool tip of its own.
    return true;
  }
  return false;
}

#include "moc_ZipPage.cpp"
