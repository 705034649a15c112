/*
 * Lets the user choose a folder. A tree shows the folders under one of four roots (desktop,
 * documents, computer, network), a path box with a history follows the tree, an optional file list
 * shows the current folder's files, and a line shows the free space. One file system model feeds
 * the tree through TFolderTreeFilter and a second one feeds the file list. The tree and the path
 * box update each other; FSettingCombo and FFollowingCombo stop each side from echoing the other's
 * change back. Layout, history and the file-view choice live in FSettings, which LoadFromIni reads
 * and done saves. The free functions share one dialog for the program's life, and ChooseNewFolder
 * calls AcceptNewFolder before Execute, which clears FNewFolder again on return.
 */
#include "dialogs/ShellDirDlg.h"

#include "common/Exceptions.h"
#include "common/PathUtils.h"
#include "common/WinShell.h"
#include "dialogs/ComboHistory.h"
#include "dialogs/InputString.h"
#include "dialogs/SelectDlg.h"
#include "dialogs/ShowFilesDlg.h"
#include "dialogs/ShowMessageDlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

// Shows the root folder as the one top node of the tree (the rows beside it
// are left out) and, for the network root, only the folders that lead to or
// lie on a network mount.
class TFolderTreeFilter : public QSortFilterProxyModel
{
public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

  // invalidateFilter runs filterAcceptsRow again for every row, so a new top or a new list of
  // mounts takes effect at once.
  void SetTop(const QString& Top, const QModelIndex& TopParent, bool Network, const QStringList& Mounts)
  {
    FTop = Top;
    FTopParent = TopParent;
    FNetwork = Network;
    FMounts = Mounts;
    invalidateFilter();
  }

  const QString& Top() const { return FTop; }

protected:
  // Among the rows under FTopParent only FTop passes, so the root is the tree's single top node.
  // Example: top "/home/u/Desktop" hides every other folder in "/home/u". For the top "/",
  // FTopParent is the invalid index and only "/" passes among the model's top rows. Deeper rows
  // all pass, except under the network root, where LeadsToNetworkMount decides.
  bool filterAcceptsRow(int Row, const QModelIndex& Parent) const override
  {
    // The static cast holds because the constructor sets a QFileSystemModel as the source.
    const auto* Model = static_cast<const QFileSystemModel*>(sourceModel());
    const QString Path = Model->filePath(Model->index(Row, 0, Parent));
    if (Parent == FTopParent)
      return Path == FTop;
    return !FNetwork || LeadsToNetworkMount(Path, FMounts);
  }

private:
  QString FTop;
  QPersistentModelIndex FTopParent;
  bool FNetwork = false;
  QStringList FMounts;
};

namespace {

QToolButton* MakeToolButton(QWidget* Parent, const char* Name, QStyle::StandardPixmap Icon,
                            const QString& Hint)
{
  auto* Button = new QToolButton(Parent);
  Button->setObjectName(QString::fromLatin1(Name));
  Button->setIcon(Parent->style()->standardIcon(Icon));
  Button->setAutoRaise(true);
  Button->setToolTip(Hint);
  return Button;
}

// Checkable buttons with the text under the icon and a fixed height; the root buttons are put in
// an exclusive group.
QToolButton* MakeRootButton(QWidget* Parent, const char* Name, QStyle::StandardPixmap Icon,
                            const QString& Caption)
{
  auto* Button = MakeToolButton(Parent, Name, Icon, QString());
  Button->setText(Caption);
  Button->setCheckable(true);
  Button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  Button->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  return Button;
}

// Folders and drives only, without "." and "..", and hidden ones only when asked for.
QDir::Filters FolderFilter(bool Hidden)
{
  return QDir::Dirs | QDir::Drives | QDir::NoDotAndDotDot | (Hidden ? QDir::Hidden : QDir::Filters());
}

QDir::Filters FileFilter(bool Hidden)
{
  return QDir::Files | QDir::NoDotAndDotDot | (Hidden ? QDir::Hidden : QDir::Filters());
}

} // namespace

TShellDirDialog::TShellDirDialog(QWidget* Parent) : TKeldraDialog(Parent)
{
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setWindowTitle(FormText("Select directory"));

  FTreeModel = new QFileSystemModel(this);
  FTreeModel->setObjectName(QStringLiteral("TreeModel"));
  // Read-only, so the tree cannot rename or move folders; the root path "/" lets the model reach
  // every folder.
  FTreeModel->setReadOnly(true);
  FTreeModel->setFilter(FolderFilter(false));
  FTreeModel->setRootPath(QStringLiteral("/"));
  FTreeFilter = new TFolderTreeFilter(this);
  FTreeFilter->setSourceModel(FTreeModel);
  FFileModel = new QFileSystemModel(this);
  FFileModel->setObjectName(QStringLiteral("FileModel"));
  FFileModel->setReadOnly(true);
  // The file model's root path is set later, by UpdateFileRoot, for the folder selected in the
  // tree.
  FFileModel->setFilter(FileFilter(false));

  Splitter = new QSplitter(Qt::Horizontal, this);
  Splitter->setObjectName(QStringLiteral("Splitter"));
  Splitter->setChildrenCollapsible(false);
  PanelLeft = new QWidget(Splitter);
  PanelLeft->setObjectName(QStringLiteral("PanelLeft"));
  PanelRight = new QWidget(Splitter);
  PanelRight->setObjectName(QStringLiteral("PanelRight"));

  // The roots: one of them is down. Ctrl with their first letters chooses
  // them (PreviewKey).
  auto* panRoot = new QWidget(PanelLeft);
  panRoot->setObjectName(QStringLiteral("panRoot"));
  sbDesktop = MakeRootButton(panRoot, "sbDesktop", QStyle::SP_DesktopIcon, FormText("Desktop"));
  sbDocuments = MakeRootButton(panRoot, "sbDocuments", QStyle::SP_DirHomeIcon, FormText("Documents"));
  sbComputer = MakeRootButton(panRoot, "sbComputer", QStyle::SP_ComputerIcon, FormText("Computer"));
  sbNetwork = MakeRootButton(panRoot, "sbNetwork", QStyle::SP_DriveNetIcon, FormText("Network"));
  // A QButtonGroup is exclusive by default, so checking one root button releases the others.
  auto* Roots = new QButtonGroup(this);
  auto* RootLayout = new QVBoxLayout(panRoot);
  RootLayout->setContentsMargins(0, 0, 0, 0);
  for (QToolButton* Button : {sbDesktop, sbDocuments, sbComputer, sbNetwork}) {
    Roots->addButton(Button);
    RootLayout->addWidget(Button);
  }
  RootLayout->addStretch();
  sbComputer->setChecked(true);

  ShellTreeView = new QTreeView(PanelLeft);
  ShellTreeView->setObjectName(QStringLiteral("ShellTreeView"));
  ShellTreeView->setModel(FTreeFilter);
  ShellTreeView->setHeaderHidden(true);
  // Only the name column stays in the tree; size, type and date are hidden.
  for (int Column = 1; Column < FTreeModel->columnCount(); ++Column)
    ShellTreeView->hideColumn(Column);
  ShellTreeView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ShellTreeView->setContextMenuPolicy(Qt::CustomContextMenu);
  ShellTreeView->setSelectionMode(QAbstractItemView::SingleSelection);

  auto* laDir = new QLabel(FormText("&Directory:"), PanelLeft);
  laDir->setObjectName(QStringLiteral("laDir"));
  cbxFiles = new QCheckBox(FormText("Show &files"), PanelLeft);
  cbxFiles->setObjectName(QStringLiteral("cbxFiles"));
  sbHome = MakeToolButton(PanelLeft, "sbHome", QStyle::SP_DirHomeIcon, FormText("Go to default folder"));
  sbUp = MakeToolButton(PanelLeft, "sbUp", QStyle::SP_FileDialogToParent, FormText("One folder up"));
  sbNewFolder =
      MakeToolButton(PanelLeft, "sbNewFolder", QStyle::SP_FileDialogNewFolder, FormText("Create new folder"));
  cbxSelectedDir = new QComboBox(PanelLeft);
  cbxSelectedDir->setObjectName(QStringLiteral("cbxSelectedDir"));
  cbxSelectedDir->setEditable(true);
  // Typed text is not added as an item; the history changes only through OkClick, HomeClick and
  // ForgetFolder.
  cbxSelectedDir->setInsertPolicy(QComboBox::NoInsert);
  cbxSelectedDir->setMaxVisibleItems(FolderHistoryCount);
  cbxSelectedDir->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  cbxSelectedDir->setMinimumContentsLength(20);
  cbxSelectedDir->setToolTip(FormText("Directory"));
  laDir->setBuddy(cbxSelectedDir);
  laVolHint = new QLabel(PanelLeft);
  laVolHint->setObjectName(QStringLiteral("laVolHint"));
  laVolHint->setTextFormat(Qt::PlainText);
  OKBtn = new QPushButton(FormText("&OK"), PanelLeft);
  OKBtn->setObjectName(QStringLiteral("OKBtn"));
  CancelBtn = new QPushButton(FormText("&Cancel"), PanelLeft);
  CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
  SetModalResult(CancelBtn, mrCancel);
  SetDefaultButton(OKBtn);
  SetCancelButton(CancelBtn);

  auto* TreeRow = new QHBoxLayout;
  TreeRow->addWidget(panRoot);
  TreeRow->addWidget(ShellTreeView, 1);
  auto* ToolRow = new QHBoxLayout;
  ToolRow->addWidget(laDir);
  ToolRow->addStretch();
  ToolRow->addWidget(cbxFiles);
  ToolRow->addWidget(sbHome);
  ToolRow->addWidget(sbUp);
  ToolRow->addWidget(sbNewFolder);
  auto* ButtonRow = new QHBoxLayout;
  ButtonRow->addWidget(laVolHint, 1);
  ButtonRow->addWidget(OKBtn);
  ButtonRow->addWidget(CancelBtn);
  auto* LeftLayout = new QVBoxLayout(PanelLeft);
  LeftLayout->setContentsMargins(0, 0, 0, 0);
  LeftLayout->addLayout(TreeRow, 1);
  LeftLayout->addLayout(ToolRow);
  LeftLayout->addWidget(cbxSelectedDir);
  LeftLayout->addLayout(ButtonRow);

  ShellListView = new QTreeView(PanelRight);
  ShellListView->setObjectName(QStringLiteral("ShellListView"));
  ShellListView->setRootIsDecorated(false);
  ShellListView->setItemsExpandable(false);
  ShellListView->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ShellListView->setSortingEnabled(true);
  ShellListView->sortByColumn(0, Qt::AscendingOrder);
  auto* RightLayout = new QVBoxLayout(PanelRight);
  RightLayout->setContentsMargins(0, 0, 0, 0);
  RightLayout->addWidget(ShellListView);
  // The file list stays hidden until ShowFileList shows it.
  PanelRight->hide();

  auto* Layout = new QVBoxLayout(this);
  Layout->addWidget(Splitter);

  PopupMenu = new QMenu(this);
  PopupMenu->setObjectName(QStringLiteral("PopupMenu"));
  QAction* itmCreate = PopupMenu->addAction(FormText("Create folder"));
  itmCreate->setObjectName(QStringLiteral("itmCreate"));
  QAction* itmDelete = PopupMenu->addAction(FormText("Delete folder"));
  itmDelete->setObjectName(QStringLiteral("itmDelete"));
  PopupMenu->addSeparator();
  QAction* itmUpdate = PopupMenu->addAction(FormText("Update"));
  itmUpdate->setObjectName(QStringLiteral("itmUpdate"));
  PopupMenu->addAction(FormText("Cancel"))->setObjectName(QStringLiteral("cancel1"));

  connect(sbDesktop, &QToolButton::clicked, this, [this] { SetRoot(frDesktop); });
  connect(sbDocuments, &QToolButton::clicked, this, [this] { SetRoot(frDocuments); });
  connect(sbComputer, &QToolButton::clicked, this, [this] { SetRoot(frComputer); });
  connect(sbNetwork, &QToolButton::clicked, this, [this] { SetRoot(frNetwork); });
  connect(sbHome, &QToolButton::clicked, this, &TShellDirDialog::HomeClick);
  connect(sbUp, &QToolButton::clicked, this, &TShellDirDialog::UpClick);
  connect(sbNewFolder, &QToolButton::clicked, this, &TShellDirDialog::NewFolderClick);
  connect(OKBtn, &QPushButton::clicked, this, &TShellDirDialog::OkClick);
  // The choice is remembered in FSettings, so the next Execute starts with it.
  connect(cbxFiles, &QCheckBox::clicked, this, [this](bool Checked) {
    ShowFileList(Checked);
    FSettings.FileView = Checked;
  });
  // editTextChanged also fires when the code itself sets the text, which is why the setters raise
  // FSettingCombo.
  connect(cbxSelectedDir, &QComboBox::editTextChanged, this, &TShellDirDialog::ComboEdited);
  connect(cbxSelectedDir, &QComboBox::activated, this, &TShellDirDialog::ComboChosen);
  connect(ShellTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TShellDirDialog::TreeChanged);
  connect(ShellTreeView, &QWidget::customContextMenuRequested, this, &TShellDirDialog::ShowPopup);
  // Folders load and sort in the background; rows that arrive above the
  // folder the dialog selected would push it out of sight.
  const auto Reveal = [this] {
    // The zero-delay timer waits until the model's change has been handled. It scrolls only while
    // the current folder is still the one SelectFolder chose, so a folder the user picked later is
    // not pulled back.
    QTimer::singleShot(0, ShellTreeView, [this] {
      if (const QString Path = TreePath(); !Path.isEmpty() && Path == FRevealPath)
        ShellTreeView->scrollTo(ShellTreeView->currentIndex(), QAbstractItemView::PositionAtCenter);
    });
  };
  connect(FTreeFilter, &QAbstractItemModel::rowsInserted, this, Reveal);
  connect(FTreeFilter, &QAbstractItemModel::layoutChanged, this, Reveal);
  connect(itmCreate, &QAction::triggered, this, &TShellDirDialog::NewFolderClick);
  connect(itmDelete, &QAction::triggered, this, &TShellDirDialog::DeleteClick);
  connect(itmUpdate, &QAction::triggered, this, &TShellDirDialog::UpdateClick);

  TranslateForm();
  // Actions are no widgets: the menu's are translated here.
  for (QAction* Action : PopupMenu->actions())
    if (!Action->isSeparator())
      Action->setText(DialogsText(Action->text().toUtf8().constData()));

  // The designed layout: room for a tree of some 45 characters, a file list
  // of names and details, and some 20 folders one below the other.
  const QFontMetrics Metrics(font());
  // The widths are the starting values for ShowFileList, the height for ApplySettings; LoadFromIni
  // may replace them with stored ones.
  FSettings.DirWidth = std::max(PanelLeft->sizeHint().width(), 45 * Metrics.averageCharWidth());
  FSettings.FileWidth = 75 * Metrics.averageCharWidth();
  FSettings.Height = std::max(sizeHint().height(), 26 * Metrics.lineSpacing());
  // The tree shows the computer root from the start.
  SetRoot(frComputer);
}

TShellDirDialog::~TShellDirDialog() = default;

bool TShellDirDialog::Execute(const QString& ATitle, bool Hidden, bool FileView, bool /*ZipAsFiles*/,
                              const QString& HomeDir, QString& Dir)
{
  int Answer = mrCancel;
  // Unattended, the answer decides the result and Dir is left unchanged.
  if (AnswerWithoutDialog(UnattendedText(ATitle, Dir), mrCancel, Answer)) {
    FNewFolder = false;
    return Answer == mrOk;
  }
  setWindowTitle(ATitle);
  FDefaultDir = HomeDir;
  // Mounts are read again on each call; the hidden-folder choice applies to both models.
  FMounts = NetworkMountPoints();
  FTreeModel->setFilter(FolderFilter(Hidden));
  FFileModel->setFilter(FileFilter(Hidden));

  SetHistoryItems();
  const TFolderTarget Target = FolderTargetFor(Dir, HomeDir, FMounts);
  GoTo(Target);
  // A new folder proposed shows as it is, the tree on the folder it goes in.
  const QString Shown = FNewFolder && MayBeNewFolder(Dir) ? WithoutTrailingDelimiter(Dir)
                        : TreePath().isEmpty()            ? Target.Path
                                                          : TreePath();
  // Keeps ComboEdited from treating the text set here as typing.
  FSettingCombo = true;
  cbxSelectedDir->setEditText(Shown);
  FSettingCombo = false;
  OKBtn->setEnabled(MayChoose(Shown));
  UpdateSpaceLine(Shown);

  cbxFiles->setVisible(FileView);
  cbxFiles->setChecked(FSettings.FileView);
  ApplySettings();
  // The file list shows only when FileView allows it and the box is ticked.
  ShowFileList(FileView && cbxFiles->isChecked());
  ShellTreeView->setFocus();

  const QPointer<TShellDirDialog> Guard(this);
  const int Result = exec();
  if (!Guard)
    return false;
  // FNewFolder is cleared after every dialog, so only the call that follows AcceptNewFolder
  // accepts a new folder.
  FNewFolder = false;
  if (Result != mrOk)
    return false;
  // Dir changes only on OK, to the box's text passed through ChosenFolderResult.
  Dir = ChosenFolderResult(cbxSelectedDir->currentText());
  return true;
}

bool TShellDirDialog::MayChoose(const QString& Text) const
{
  // An existing folder always counts; a name that does not exist yet counts only while FNewFolder
  // is set.
  return IsExistingFolder(Text) || (FNewFolder && MayBeNewFolder(Text));
}

void TShellDirDialog::LoadFromIni(const QString& IniName, const QString& Section)
{
  FIniName = IniName;
  FIniSection = Section;
  // The names are kept so that SaveToIni writes back to the same place.
  FSettings.Left = x();
  try {
    LoadFolderDialogSettings(IniName, Section, FSettings);
  } catch (const EKeldraError&) {
    // An unreadable file leaves the designed layout and an empty history.
  }
  cbxFiles->setChecked(FSettings.FileView);
  SetHistoryItems();
}

void TShellDirDialog::ResetPosition()
{
  // A Top other than 0 makes ApplySettings use this position instead of centring the form.
  FSettings.Top = 50;
  FSettings.Left = 50;
  move(50, 50);
}

void TShellDirDialog::done(int Result)
{
  // Accept, reject and closing the window all end here, so settings are saved on every way out.
  SaveToIni();
  TKeldraDialog::done(Result);
}

void TShellDirDialog::FormShow()
{
  // The home button shows only when a default folder was given.
  sbHome->setVisible(!FDefaultDir.isEmpty());
  sbHome->setToolTip(DialogsText("Default: ") + FDefaultDir);
  if (ShellTreeView->currentIndex().isValid())
    ShellTreeView->scrollTo(ShellTreeView->currentIndex(), QAbstractItemView::PositionAtCenter);
}

bool TShellDirDialog::PreviewKey(QKeyEvent* Event)
{
  // A '/' typed in the tree begins a path in the path box: type-ahead would
  // take it for the root folder's name, and Enter would then choose "/".
  if (Event->text() == u"/" && ShellTreeView->hasFocus()) {
    cbxSelectedDir->setFocus();
    cbxSelectedDir->lineEdit()->setText(Event->text());
    return true;
  }
  // F5 without modifiers refreshes, as "Update" does.
  if (Event->key() == Qt::Key_F5 && Event->modifiers() == Qt::NoModifier) {
    UpdateClick();
    return true;
  }
  if (Event->modifiers() == Qt::ControlModifier) {
    QToolButton* Button = nullptr;
    switch (Event->key()) {
    case Qt::Key_C:
      Button = sbComputer;
      break;
    case Qt::Key_D:
      Button = sbDocuments;
      break;
    case Qt::Key_H:
      Button = sbHome;
      break;
    case Qt::Key_N:
      Button = sbNewFolder;
      break;
    case Qt::Key_T:
      Button = sbDesktop;
      break;
    case Qt::Key_U:
      Button = sbUp;
      break;
    case Qt::Key_W:
      Button = sbNetwork;
      break;
    default:
      break;
    }
    // A Ctrl key with a button assigned is consumed even when that button is hidden or disabled.
    if (Button) {
      if (Button->isVisible() && Button->isEnabled())
        ClickSpeedButton(Button);
      return true;
    }
  }
  return TKeldraDialog::PreviewKey(Event);
}

void TShellDirDialog::SetRoot(TFolderRoot Root)
{
  const QString Before = TreePath();
  FRoot = Root;
  // Buttons[Root] needs the TFolderRoot values to index this array in this order, as the button
  // connections pair them.
  QToolButton* const Buttons[] = {sbDesktop, sbDocuments, sbComputer, sbNetwork};
  Buttons[Root]->setChecked(true);

  QString Top = FolderRootPath(Root);
  // A root path that is not an existing folder falls back to "/".
  if (!QFileInfo(Top).isDir())
    Top = QStringLiteral("/");
  // The tree's root index is the top's parent, so the top shows as its single node. Example:
  // "/home/u/Desktop" gives the index of "/home/u"; "/" gives the invalid index, the model's top.
  const QModelIndex TopParent = Top == u"/" ? QModelIndex() : FTreeModel->index(ParentFolder(Top));
  FTreeFilter->SetTop(Top, TopParent, Root == frNetwork, FMounts);
  ShellTreeView->setRootIndex(FTreeFilter->mapFromSource(TopParent));
  const QModelIndex TopIndex = FTreeFilter->mapFromSource(FTreeModel->index(Top));
  ShellTreeView->expand(TopIndex);

  // The folder selected before stays selected when the new root shows it.
  const bool Shown = Root == frNetwork ? LeadsToNetworkMount(Before, FMounts) : IsInFolder(Top, Before);
  if (!Before.isEmpty() && Shown)
    SelectFolder(Before);
  else
    ShellTreeView->setCurrentIndex(TopIndex);
}

void TShellDirDialog::GoTo(const TFolderTarget& Target)
{
  // The root changes only when needed, so the tree is not rebuilt while it already shows the
  // target.
  if (Target.Root != FRoot)
    SetRoot(Target.Root);
  SelectFolder(Target.Path);
}

void TShellDirDialog::SelectFolder(const QString& Path)
{
  if (Path.isEmpty()) {
    ShellTreeView->setCurrentIndex(QModelIndex());
    ShellTreeView->clearSelection();
    return;
  }
  // Under the network root "/" also counts as shown; any folder outside the current top switches
  // to the computer root, which shows "/".
  const bool Shown = FRoot == frNetwork ? LeadsToNetworkMount(Path, FMounts) || Path == u"/"
                                        : IsInFolder(FTreeFilter->Top(), Path);
  if (!Shown)
    SetRoot(frComputer);
  const QModelIndex Index = FTreeFilter->mapFromSource(FTreeModel->index(Path));
  // Set before the current index changes, so the delayed scroll in the constructor recognizes this
  // folder.
  FRevealPath = Path;
  ShellTreeView->setCurrentIndex(Index);
  // The index is invalid when the model has no row for Path yet or the filter hides it; then
  // nothing is expanded or scrolled.
  if (Index.isValid()) {
    ShellTreeView->expand(Index);
    ShellTreeView->scrollTo(Index, QAbstractItemView::PositionAtCenter);
  }
}

QString TShellDirDialog::PathOf(const QModelIndex& ProxyIndex) const
{
  return ProxyIndex.isValid() ? FTreeModel->filePath(FTreeFilter->mapToSource(ProxyIndex)) : QString();
}

QString TShellDirDialog::TreePath() const
{
  return PathOf(ShellTreeView->currentIndex());
}

void TShellDirDialog::TreeChanged()
{
  const QString Path = TreePath();
  // The file list follows the tree even while the user is typing in the box.
  UpdateFileRoot();
  // While the user types a path the tree follows the text, not the reverse.
  if (FFollowingCombo)
    return;
  if (Path.isEmpty()) {
    laVolHint->clear();
    return;
  }
  FSettingCombo = true;
  cbxSelectedDir->setEditText(Path);
  FSettingCombo = false;
  OKBtn->setEnabled(MayChoose(Path));
  UpdateSpaceLine(Path);
}

void TShellDirDialog::ComboEdited(const QString& Text)
{
  if (FSettingCombo)
    return;
  // Example: while "/us" is typed the tree stays where it is; once "/usr" exists the tree selects
  // it, and FFollowingCombo keeps TreeChanged from overwriting the text being typed.
  const bool Exists = IsExistingFolder(Text);
  OKBtn->setEnabled(MayChoose(Text));
  if (Exists) {
    FFollowingCombo = true;
    GoTo(FolderTargetFor(Text, QString(), FMounts));
    FFollowingCombo = false;
  }
  UpdateSpaceLine(Text);
}

void TShellDirDialog::ComboChosen(int Index)
{
  // A negative index means no item was chosen.
  if (Index >= 0)
    GoTo(FolderTargetFor(cbxSelectedDir->itemText(Index), QString(), FMounts));
}

void TShellDirDialog::ShowFileList(bool Show)
{
  // Current widths are recorded before the panel changes, but only while the form is on screen, so
  // the starting values are not replaced by unlaid-out widths.
  const bool WasShown = !PanelRight->isHidden();
  if (WasShown && isVisible())
    FSettings.FileWidth = PanelRight->width();
  if (isVisible())
    FSettings.DirWidth = PanelLeft->width();
  PanelRight->setVisible(Show);
  UpdateFileRoot();
  // Example: DirWidth 400, a 5-pixel handle, FileWidth 600 and margins of 9 each give a form 1023
  // wide. Before the form is shown the size is always set.
  if (Show != WasShown || !isVisible()) {
    const QMargins Margins = layout()->contentsMargins();
    const int Files = Show ? Splitter->handleWidth() + FSettings.FileWidth : 0;
    resize(FSettings.DirWidth + Files + Margins.left() + Margins.right(), height());
    Splitter->setSizes({FSettings.DirWidth, Show ? FSettings.FileWidth : 0});
  }
}

void TShellDirDialog::UpdateFileRoot()
{
  const QString Path = TreePath();
  if (PanelRight->isHidden() || Path.isEmpty()) {
    // Nothing selected: an empty list rather than the file system's top.
    ShellListView->setModel(nullptr);
    return;
  }
  if (ShellListView->model() != FFileModel)
    ShellListView->setModel(FFileModel);
  // The model loads and watches only Path's contents.
  FFileModel->setRootPath(Path);
  ShellListView->setRootIndex(FFileModel->index(Path));
  FitFileColumns();
}

void TShellDirDialog::FitFileColumns()
{
  if (!PanelRight->isHidden() && ShellListView->model() == FFileModel)
    FitFileListColumns(ShellListView);
}

void TShellDirDialog::UpdateSpaceLine(const QString& Folder)
{
  laVolHint->setText(FolderSpaceText(Folder));
}

void TShellDirDialog::SetHistoryItems()
{
  // The edit text survives clear() and the refilling of the items.
  const QString Text = cbxSelectedDir->currentText();
  FSettingCombo = true;
  cbxSelectedDir->clear();
  cbxSelectedDir->addItems(FSettings.History);
  // Gives the box the style its item count asks for; no item changes.
  AddToComboHistory(cbxSelectedDir, QString());
  cbxSelectedDir->setEditText(Text);
  FSettingCombo = false;
}

void TShellDirDialog::OkClick()
{
  // The folder enters the history before done, so SaveToIni writes the updated history; Cancel
  // leaves the history alone.
  AddFolderToHistory(FSettings.History, cbxSelectedDir->currentText());
  SetHistoryItems();
  done(mrOk);
}

void TShellDirDialog::ForgetFolder(const QString& Dir)
{
  RemoveFolderFromHistory(FSettings.History, Dir);
  SetHistoryItems();
  // Saved at once, because no closing of the dialog follows.
  SaveToIni();
}

void TShellDirDialog::HomeClick()
{
  if (IsExistingFolder(FDefaultDir)) {
    GoTo(FolderTargetFor(FDefaultDir, QString(), FMounts));
  } else {
    ErrorDialog(WithCrLf(FormatSafe(DialogsText("Directory not found:\n%s!"), {FDefaultDir})));
    // A default folder that no longer exists is dropped from the history as well.
    RemoveFolderFromHistory(FSettings.History, FDefaultDir);
    SetHistoryItems();
  }
  ShellTreeView->setFocus();
}

void TShellDirDialog::UpClick()
{
  GoTo(FolderUpTarget(FRoot, TreePath()));
  ShellTreeView->setFocus();
}

void TShellDirDialog::NewFolderClick()
{
  const QString Current = TreePath();
  QString Name;
  // Nothing happens without a selected folder, when the input is cancelled, or when the name is
  // empty.
  if (!Current.isEmpty() && EditString(CenterPos, Current, DialogsText("New subdirectory:"), Name) &&
      !Name.isEmpty()) {
    const QString Full = JoinPath(Current, Name);
    // One name inside the selected folder: "../x" or "a/b" would lead out.
    if (IsValidNewFolderName(Name) && QDir(Current).mkpath(Name))
      SelectFolder(Full);
    else
      ErrorDialog(WithCrLf(FormatSafe(DialogsText("Could not create directory:\n%s!"), {Full})));
  }
  ShellTreeView->setFocus();
}

// RunSelectDialog gives 0 for "Definitely", 1 for "To recycle bin" and -1 for cancel. PreSelection
// 1 puts the focus on button 1 and leaves the option unticked, as DecodePreSelection explains.
void TShellDirDialog::DeleteClick()
{
  const QString Path = TreePath();
  if (Path.isEmpty())
    return;
  TFontStyles Bold;
  Bold.Include(fsBold);
  // Enter must never delete a tree for good: the focus starts on "To
  // recycle bin", whose deletion can be undone.
  const int Choice = RunSelectDialog(
      DialogsText("Delete directory"), FormatSafe(DialogsText("Delete \"%s\""), {Path}), mtConfirmation, Bold,
      {DialogsText("Definitely"), DialogsText("To recycle bin")}, QString(), 0, 1, QString());
  if (Choice < 0)
    return;
  // The selection leaves the folder before it is deleted.
  UpClick();
  int Error;
  if (Choice == 1) {
    Error = DeleteFolderToTrash(Path);
    if (Error == 0)
      InfoDialog(FormatSafe(DialogsText("%s moved to Recycle Bin!"), {Path}));
  } else {
    TDeleteCount Count;
    Error = DeleteFolderForGood(Path, Count);
    if (Error == 0)
      InfoDialog(FormatSafe(DialogsText("%u directories with %u files deleted!"),
                            {unsigned(Count.Dirs), unsigned(Count.Files)}));
  }
  if (Error != 0)
    ErrorDialog(WithCrLf(FormatSafe(DialogsText("Error deleting directory:\n%s!"), {Path})));
  // Refreshes the tree and the free space after either kind of deletion.
  UpdateClick();
}

void TShellDirDialog::UpdateClick()
{
  // The models watch their folders themselves; what can change unseen is
  // which network file systems are mounted and the free space.
  FMounts = NetworkMountPoints();
  const QString Path = TreePath();
  // SetRoot runs the filter again with the new mounts; the folder selected before is then selected
  // again.
  SetRoot(FRoot);
  SelectFolder(Path);
  UpdateSpaceLine(cbxSelectedDir->currentText());
}

void TShellDirDialog::ShowPopup(const QPoint& Pos)
{
  // A right click on a row makes it current first, so the menu acts on that folder.
  if (const QModelIndex Index = ShellTreeView->indexAt(Pos); Index.isValid())
    ShellTreeView->setCurrentIndex(Index);
  UpdateClick();
  const QString Path = TreePath();
  // Creating needs a selected folder; deleting is refused for paths IsProtectedPath names.
  PopupMenu->findChild<QAction*>(QStringLiteral("itmCreate"))->setEnabled(!Path.isEmpty());
  PopupMenu->findChild<QAction*>(QStringLiteral("itmDelete"))->setEnabled(!IsProtectedPath(Path));
  PopupMenu->popup(ShellTreeView->viewport()->mapToGlobal(Pos));
}

void TShellDirDialog::ApplySettings()
{
  // A stored Top of 0 centres the form on the screen.
  if (FSettings.Top == 0)
    PlaceFormAt(this, ScreenCenterPos, false);
  else
    PlaceFormAt(this, QPoint(FSettings.Left, FSettings.Top), false);
  // The height is at least the form's minimum and at most the monitor's available height; the
  // width comes from ShowFileList.
  int Height = std::max(FSettings.Height, minimumSizeHint().height());
  if (const QScreen* Monitor = screen())
    Height = std::min(Height, Monitor->availableGeometry().height());
  resize(width(), Height);
}

void TShellDirDialog::SaveToIni()
{
  FSettings.Top = y();
  FSettings.Left = x();
  FSettings.Height = height();
  FSettings.DirWidth = PanelLeft->width();
  // The file width is recorded only while the list is visible, so a hidden list keeps its last
  // width.
  if (PanelRight->isVisible())
    FSettings.FileWidth = PanelRight->width();
  FSettings.FileView = cbxFiles->isChecked();
  // Without a file name or section the settings stay in memory only.
  if (FIniName.isEmpty() || FIniSection.isEmpty())
    return;
  try {
    SaveFolderDialogSettings(FIniName, FIniSection, FSettings);
  } catch (const EKeldraError&) {
    // Closing the dialog never fails for its settings.
  }
}

namespace {

QString FolderIniName;
QString FolderIniSection;

TShellDirDialog* SharedFolderDialog()
{
  // Kept for the program's life, so that the history and the layout carry
  // over from one call to the next.
  static QPointer<TShellDirDialog> Dialog;
  // The QPointer turns null if the dialog is destroyed; a new one then loads the names current at
  // that moment, so SetFolderDialogIni has to come before first use.
  if (!Dialog) {
    Dialog = new TShellDirDialog;
    Dialog->LoadFromIni(FolderIniName, FolderIniSection);
  }
  return Dialog;
}

} // namespace

void SetFolderDialogIni(const QString& IniName, const QString& Section)
{
  FolderIniName = IniName;
  FolderIniSection = Section;
}

bool ChooseFolderEx(const QString& ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
                    const QString& HomeDir, QString& Dir)
{
  return SharedFolderDialog()->Execute(ATitle, Hidden, FileView, ZipAsFiles, HomeDir, Dir);
}

bool ChooseFolder(const QString& ATitle, bool Hidden, bool FileView, const QString& HomeDir, QString& Dir)
{
  return ChooseFolderEx(ATitle, Hidden, FileView, true, HomeDir, Dir);
}

bool ChooseNewFolder(const QString& ATitle, bool Hidden, bool FileView, const QString& HomeDir, QString& Dir)
{
  // Lets this one Execute accept a folder that does not exist yet.
  SharedFolderDialog()->AcceptNewFolder();
  return ChooseFolderEx(ATitle, Hidden, FileView, true, HomeDir, Dir);
}

void ForgetChosenFolder(const QString& Dir)
{
  // Creates the shared dialog if there is none yet, so that the history is loaded before the
  // folder is removed.
  SharedFolderDialog()->ForgetFolder(Dir);
}

#include "moc_ShellDirDlg.cpp"
