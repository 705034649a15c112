/*
 * Builds and runs the main window of the restore program: a stack of two pages (a directory page
 * with a folder tree, one of three source-kind pages and unpack options; and a zip page) above a
 * shared control panel with the target, overwrite options, progress and action buttons. The
 * constructor builds every widget and dialog and then calls FormCreate, which loads the ini
 * settings, lays the command line over them and writes the result into the controls through
 * ApplySettings. FormShow runs later, loading dialog state and choosing the visible source page
 * and main page. ReadControls is the reverse of ApplySettings, and FormClose saves what it
 * returns; changeEvent redraws the button glyphs and tree icons whenever the palette or style
 * changes.
 */
#include "restore/ui/RestoreMain.h"

#include "common/BuConsts.h"
#include "common/InitProg.h"
#include "common/KeldraUtils.h"
#include "common/ListUtils.h"
#include "common/PathUtils.h"
#include "common/WinApiUtils.h"
#include "dialogs/ComboHistory.h"
#include "dialogs/FilterDlg.h"
#include "dialogs/Prgrss.h"
#include "dialogs/ShellDirDlg.h"
#include "dialogs/ShellDirRules.h"
#include "dialogs/ShowMemo.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StatWind.h"
#include "dialogs/StyleUtils.h"
#include "dialogs/TKeldraDialog.h"
#include "engine/FilePropUtils.h"
#include "engine/TextFilter.h"
#include "platform/assoc/TFileAssociations.h"
#include "restore/core/RestoreCommandLine.h"
#include "restore/core/RestoreFormRules.h"
#include "restore/core/SourceFolderTree.h"
#include "restore/ui/PreviewDlg.h"
#include "restore/ui/RestoreGlyphs.h"
#include "restore/ui/RestoreUiBridge.h"
#include "restore/ui/RestoreWidgets.h"
#include "restore/ui/TimeCompareDlg.h"
#include "restore/ui/ZipPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <optional>

using Restore::TMainForm;

namespace {

// A page that scrolls up and down where the window is too low for it, never
// sideways: it asks the width of its page, and the height of a few lines.
class TVerticalScroll : public QScrollArea
{
public:
  explicit TVerticalScroll(QWidget* Parent) : QScrollArea(Parent)
  {
    setFrameShape(QFrame::NoFrame);
    // The page is stretched to the viewport's width, so its rows follow the window as it widens.
    setWidgetResizable(true);
    // No sideways bar is ever needed: minimumSizeHint below makes the area at least as wide as its
    // page.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  }

  // The layout asks this for the smallest size of the area, so the window can grow narrower only
  // down to what the page needs.
  QSize minimumSizeHint() const override
  {
    const int Page = widget() ? widget()->minimumSizeHint().width() : 0;
    // Width is the page's minimum plus room for the vertical bar, so the bar never covers the
    // page; height is six text lines, so the area can shrink far and then scroll. Example: page
    // 400 wide, bar 15, line height 16 gives 415 by 96.
    return {Page + verticalScrollBar()->sizeHint().width(), fontMetrics().height() * 6};
  }
};

} // namespace

TMainForm::TMainForm(const TProgramContext& Program, QWidget* Parent) : TKeldraForm(Parent)
{
  setObjectName(QStringLiteral("MainForm"));
  setWindowTitle(FormText("Restore files from backup"));
  // Closing only hides the window; the object lives on until its owner deletes it, and the
  // destructor then stops any run.
  setAttribute(Qt::WA_DeleteOnClose, false);

  auto* Form = new QVBoxLayout(this);
  pcMain = new QStackedWidget(this);
  pcMain->setObjectName(QStringLiteral("pcMain"));
  tsDirectories = MakePanel(pcMain, "tsDirectories");
  BuildDirectoryPage(tsDirectories);
  tsZipArchive = new TZipPage(pcMain);
  connect(tsZipArchive, &TZipPage::DirModeRequested, this, &TMainForm::bbDirModeClick);
  connect(tsZipArchive, &TZipPage::RunRequested, this, &TMainForm::ZipRunRequested);
  // Adding order fixes the page indices: 0 is the directory page, 1 the zip page, which
  // BuildShortcuts, FormShow, UpdateCaption and LayoutFileColumns test by number.
  pcMain->addWidget(tsDirectories);
  pcMain->addWidget(tsZipArchive);
  Form->addWidget(pcMain, 1);
  auto* pnControl = MakePanel(this, "pnControl");
  BuildControlPanel(pnControl);
  // Set after BuildControlPanel because cbTarget is created there; the lambda reads the combo's
  // text each time the zip page asks, not once.
  tsZipArchive->SetTargetText([this] { return cbTarget->currentText(); });
  Form->addWidget(pnControl);

  FProgressTimer = new QTimer(this);
  // Once started, the timer calls UpdateProgress every 50 ms.
  FProgressTimer->setInterval(50);
  connect(FProgressTimer, &QTimer::timeout, this, &TMainForm::UpdateProgress);

  FDirDialog = new TShellDirDialog(this);
  FTimeDialog = new TTimeCompareDialog(this);
  FStatusWindow = new TStatusWindow(this);
  FFilterDialog = new TFilterDialog(this);
  FPreview = new TShowFilePreview(this);
  FFileFilter = std::make_unique<TTextFilter>(true, true);
  // The dialogs are made once here, owned by the window, and reused on each click.
  FAssociations = CreateFileAssociations();

  BuildShortcuts();
  TranslateWidgetTexts(this, "KeldraRestore");
  // FormCreate comes last because it fills the widgets built above with the settings and the
  // command line.
  FormCreate(Program);
}

TMainForm::~TMainForm()
{
  // A window deleted while its run works: the run is stopped and waited for.
  TWindowRun::StopAndWait(FRun);
}

// --- Building ---

void TMainForm::BuildDirectoryPage(QWidget* Page)
{
  auto* pnLeft = MakePanel(Page, "pnLeft");
  auto* Label9 = MakeLabel(pnLeft, "Label9", TextId("Directories:"));
  FTreeModel = new TSourceFolderTree(this);
  fShellTreeView = new QTreeView(pnLeft);
  fShellTreeView->setObjectName(QStringLiteral("fShellTreeView"));
  // Called before the tree gets its model but after the view exists, since the archive glyph is
  // drawn in the view's own colours.
  SetTreeIcons();
  fShellTreeView->setModel(FTreeModel);
  fShellTreeView->setHeaderHidden(true);
  // Long names widen the tree, which then scrolls sideways.
  fShellTreeView->header()->setStretchLastSection(false);
  fShellTreeView->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  fShellTreeView->setUniformRowHeights(true);
  // The label's shortcut key moves the focus to the tree.
  Label9->setBuddy(fShellTreeView);
  auto* LeftLayout = new QVBoxLayout(pnLeft);
  LeftLayout->setContentsMargins(0, 0, 0, 0);
  LeftLayout->addWidget(Label9);
  LeftLayout->addWidget(fShellTreeView, 1);

  auto* pnRight = MakePanel(Page, "pnRight");
  auto* pnTop = MakePanel(pnRight, "pnTop");
  auto* Label8 = MakeLabel(pnTop, "Label8", TextId("Restore from"));
  edFolder = MakeHistoryCombo(pnTop, "edFolder");
  Label8->setBuddy(edFolder);
  // Empty caption: the button shows only its glyph, and the tooltip-like text names its action.
  bbZipMode = MakeButton(pnTop, "bbZipMode", "", TextId("Switch to zip mode"), rgArchive);
  rbFiles = MakeRadio(pnTop, "rbFiles", TextId("selected files"));
  rbDirs = MakeRadio(pnTop, "rbDirs", TextId("whole directory"));
  rbSched = MakeRadio(pnTop, "rbSched", TextId("files from schedule"));
  auto* TopGrid = new QGridLayout(pnTop);
  TopGrid->setContentsMargins(0, 0, 0, 0);
  TopGrid->addWidget(Label8, 0, 0);
  TopGrid->addWidget(edFolder, 0, 1);
  TopGrid->addWidget(bbZipMode, 0, 2);
  auto* Kinds = new QHBoxLayout;
  Kinds->addWidget(rbFiles);
  Kinds->addWidget(rbDirs);
  Kinds->addWidget(rbSched);
  Kinds->addStretch();
  // The three source kinds sit in one row under the folder combo, spanning its column and the zip
  // button's column.
  TopGrid->addLayout(Kinds, 1, 1, 1, 2);
  TopGrid->setColumnStretch(1, 1);

  pcSource = new QStackedWidget(pnRight);
  pcSource->setObjectName(QStringLiteral("pcSource"));
  // The adding order gives the pages 0 for selected files, 1 for a whole directory and 2 for the
  // schedule; FormShow picks among them by the index SourceKindView returns.
  pcSource->addWidget(BuildFilesPage());
  pcSource->addWidget(BuildDirPage());
  pcSource->addWidget(BuildSchedPage());

  auto* pnBottom = MakePanel(pnRight, "pnBottom");
  btNoFiles = MakeButton(pnBottom, "btNoFiles", "", TextId("Deselect all"), rgSelectNone);
  btAllFiles = MakeButton(pnBottom, "btAllFiles", "", TextId("Select all"), rgSelectAll);
  paUnpack = MakePanel(pnBottom, "paUnpack");
  laUncompress = MakeLabel(paUnpack, "laUncompress", TextId("Uncompress:"));
  GzUnPackCB = MakeCheck(paUnpack, "GzUnPackCB", TextId("gz/gze"));
  ZipUnpackCB = MakeCheck(paUnpack, "ZipUnpackCB", TextId("zip files"));
  auto* Label5 = MakeLabel(paUnpack, "Label5", TextId("Decrypt:"));
  cbDecrypt = MakeCheck(paUnpack, "cbDecrypt", TextId("enc files"));
  auto* UnpackRow = new QHBoxLayout(paUnpack);
  UnpackRow->setContentsMargins(0, 0, 0, 0);
  UnpackRow->addWidget(laUncompress);
  UnpackRow->addWidget(GzUnPackCB);
  UnpackRow->addWidget(ZipUnpackCB);
  UnpackRow->addSpacing(12);
  UnpackRow->addWidget(Label5);
  UnpackRow->addWidget(cbDecrypt);
  btOpen = MakeButton(pnBottom, "btOpen", "", TextId("Open selected file"), rgOpen);
  btOptions = MakeButton(pnBottom, "btOptions", "", TextId("Set file associations"), rgAssociate);
  auto* BottomRow = new QHBoxLayout(pnBottom);
  BottomRow->setContentsMargins(0, 0, 0, 0);
  BottomRow->addWidget(btNoFiles);
  BottomRow->addWidget(btAllFiles);
  BottomRow->addSpacing(8);
  // The unpack row is one panel, so FormShow can read its visibility to decide whether the
  // creation-time check is shown.
  BottomRow->addWidget(paUnpack);
  BottomRow->addStretch();
  BottomRow->addWidget(btOpen);
  BottomRow->addWidget(btOptions);

  // The page of the source kind scrolls where the screen is too low for it
  // (a small screen at a large scale), so that the window fits the screen;
  // the rows above and below stay in view.
  auto* sbSource = new TVerticalScroll(pnRight);
  sbSource->setObjectName(QStringLiteral("sbSource"));
  // The source stack goes inside the scroll area, which now owns it; the stack itself is not put
  // in a layout.
  sbSource->setWidget(pcSource);

  auto* RightLayout = new QVBoxLayout(pnRight);
  RightLayout->setContentsMargins(0, 0, 0, 0);
  RightLayout->addWidget(pnTop);
  RightLayout->addWidget(sbSource, 1);
  RightLayout->addWidget(pnBottom);

  // The tree takes a third: room for the names of a few levels of folders.
  auto* PageLayout = new QHBoxLayout(Page);
  PageLayout->setContentsMargins(0, 0, 0, 0);
  // Stretch factors 1 and 2 give the tree one third of the page width and the right side two
  // thirds.
  PageLayout->addWidget(pnLeft, 1);
  PageLayout->addWidget(pnRight, 2);

  // The selection model exists only once the view has its model, so this connection must follow
  // setModel; moving the current row in the tree, by mouse or keys, calls fShellTreeViewClick.
  connect(fShellTreeView->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { fShellTreeViewClick(); });
  // Every keystroke in the folder combo reaches edFolderChange, while a folder is committed either
  // when a history entry is chosen or when editing ends, by Enter or by leaving the field.
  connect(edFolder, &QComboBox::editTextChanged, this, &TMainForm::edFolderChange);
  connect(edFolder, &QComboBox::textActivated, this, &TMainForm::edFolderCommit);
  connect(edFolder->lineEdit(), &QLineEdit::editingFinished, this,
          [this] { edFolderCommit(edFolder->currentText()); });
  // clicked, not toggled, is used, so the setChecked calls in ApplySettings and FormShow change
  // the radios without calling SourceKindClick.
  connect(rbFiles, &QRadioButton::clicked, this, [this] { SourceKindClick(rmSelectedFiles); });
  connect(rbDirs, &QRadioButton::clicked, this, [this] { SourceKindClick(rmWholeDirectory); });
  connect(rbSched, &QRadioButton::clicked, this, [this] { SourceKindClick(rmSchedule); });
  connect(bbZipMode, &QPushButton::clicked, this, &TMainForm::bbZipModeClick);
  // Likewise only a click by the user reaches ZipUnpackCBClick; ApplySettings sets the check
  // silently.
  connect(ZipUnpackCB, &QCheckBox::clicked, this, &TMainForm::ZipUnpackCBClick);
  connect(btNoFiles, &QPushButton::clicked, this, [this] { SelectAllFiles(false); });
  connect(btAllFiles, &QPushButton::clicked, this, [this] { SelectAllFiles(true); });
  connect(btOpen, &QPushButton::clicked, this, &TMainForm::btOpenClick);
  connect(btOptions, &QPushButton::clicked, this, &TMainForm::btOptionsClick);
}

QWidget* TMainForm::BuildFilesPage()
{
  auto* tsFiles = MakePanel(pcSource, "tsFiles");
  FFileRows = new TFileRows(this);
  FFileRows->SetIcon(QFileIconProvider().icon(QFileIconProvider::File));
  fShellListView = new QTreeView(tsFiles);
  fShellListView->setObjectName(QStringLiteral("fShellListView"));
  fShellListView->setModel(FFileRows);
  // Column 0, the name, takes all width the others leave; every further column fits its contents.
  fShellListView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
  for (int Column = 1; Column < FFileRows->columnCount(); ++Column)
    fShellListView->header()->setSectionResizeMode(Column, QHeaderView::ResizeToContents);
  fShellListView->setRootIsDecorated(false);
  fShellListView->setItemsExpandable(false);
  fShellListView->setUniformRowHeights(true);
  fShellListView->setSelectionMode(QAbstractItemView::ExtendedSelection);
  fShellListView->setSelectionBehavior(QAbstractItemView::SelectRows);
  fShellListView->setSortingEnabled(true);
  // The list starts sorted by name, ascending; the user can sort by any column header.
  fShellListView->sortByColumn(0, Qt::AscendingOrder);
  // Without this the last column would stretch too and compete with the name column for spare
  // width.
  fShellListView->header()->setStretchLastSection(false);
  auto* Layout = new QVBoxLayout(tsFiles);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->addWidget(fShellListView);
  connect(fShellListView, &QTreeView::doubleClicked, this, [this] {
    // A double click opens the file only when the Open button could, so it follows the same state;
    // FormCreate disables that button when the temporary folder could not be made.
    if (btOpen->isEnabled())
      btOpenClick();
  });
  return tsFiles;
}

QWidget* TMainForm::BuildDirPage()
{
  auto* tsDir = MakePanel(pcSource, "tsDir");
  auto* Label2 = MakeLabel(tsDir, "Label2", TextId("Restore all files from the selected directory"));
  QFont Bold = Label2->font();
  Bold.setBold(true);
  // Bold marks this line as the heading of the page.
  Label2->setFont(Bold);
  cbSubdirs = MakeCheck(tsDir, "cbSubdirs", TextId("Include subdirectories"));
  cbEmptyDirs = MakeCheck(tsDir, "cbEmptyDirs", TextId("Restore empty subdirectories"));
  auto* Grid = new QGridLayout(tsDir);
  // The filter takes grid rows 2 and 3, between the subdirectory checks in row 1 and the
  // security-copy group in row 4; row 5 gets the spare height.
  FDirFilter = BuildFilterRows(tsDir, Grid, 2, rkWholeDirectory,
                               {"laDFileFilter", "edDFileFilter", "lbDRegular", "bbDFilter", "bbPreviewDir"});

  // The group is added to the grid below, after the filter rows exist.
  gbBakFiles = new QGroupBox(FormText("Security copies created on backup"), tsDir);
  gbBakFiles->setObjectName(QStringLiteral("gbBakFiles"));
  rbBakIgnore = MakeRadio(gbBakFiles, "rbBakIgnore", TextId("Ignore"));
  rbBakExclude = MakeRadio(gbBakFiles, "rbBakExclude", TextId("Exclude"));
  rbBakUse = MakeRadio(gbBakFiles, "rbBakUse", TextId("Include"));
  auto* SuffixLabel = MakeLabel(gbBakFiles, "laBakSuffix", TextId("Filename suffix"));
  edtBakSuffix = MakeEdit(gbBakFiles, "edtBakSuffix");
  SuffixLabel->setBuddy(edtBakSuffix);
  bbResetSuffix = MakeButton(gbBakFiles, "bbResetSuffix", "", TextId("Use default placeholder"), rgReset);
  StaticText1 = MakeLabel(gbBakFiles, "StaticText1",
                          TextId("Restore the latest version of each file relative to a given date"));
  StaticText1->setWordWrap(true);
  dtpBakDate = MakeDate(gbBakFiles, "dtpBakDate", TextId("Select date"));
  bbBakToday = MakeButton(gbBakFiles, "bbBakToday", "", TextId("Set to today"), rgToday);
  auto* BakGrid = new QGridLayout(gbBakFiles);
  auto* BakModes = new QHBoxLayout;
  BakModes->addWidget(rbBakIgnore);
  BakModes->addWidget(rbBakExclude);
  BakModes->addWidget(rbBakUse);
  BakModes->addStretch();
  BakGrid->addLayout(BakModes, 0, 0, 1, 4);
  BakGrid->addWidget(SuffixLabel, 1, 0);
  BakGrid->addWidget(edtBakSuffix, 1, 1);
  BakGrid->addWidget(bbResetSuffix, 1, 2);
  BakGrid->addWidget(StaticText1, 2, 0, 1, 4);
  auto* DateRow = new QHBoxLayout;
  DateRow->addWidget(dtpBakDate);
  DateRow->addWidget(bbBakToday);
  DateRow->addStretch();
  BakGrid->addLayout(DateRow, 3, 0, 1, 4);
  BakGrid->setColumnStretch(3, 1);

  Grid->addWidget(Label2, 0, 0, 1, 4);
  Grid->addWidget(cbSubdirs, 1, 0, 1, 2);
  Grid->addWidget(cbEmptyDirs, 1, 2, 1, 2);
  Grid->addWidget(gbBakFiles, 4, 0, 1, 4);
  Grid->setColumnStretch(2, 1);
  Grid->setRowStretch(5, 1);

  // The three radios pass 0, 1 and 2 to SetBakMode; ReadControls saves the mode from FBakMode, so
  // the numbers must keep this order.
  connect(rbBakIgnore, &QRadioButton::clicked, this, [this] { SetBakMode(0); });
  connect(rbBakExclude, &QRadioButton::clicked, this, [this] { SetBakMode(1); });
  connect(rbBakUse, &QRadioButton::clicked, this, [this] { SetBakMode(2); });
  // Puts the suffix pattern back to its default text.
  connect(bbResetSuffix, &QPushButton::clicked, this,
          [this] { edtBakSuffix->setText(QStringLiteral("bak-#")); });
  // Both date buttons in this file set the date from the local clock at the time of the click.
  connect(bbBakToday, &QPushButton::clicked, this, [this] { dtpBakDate->setDate(QDate::currentDate()); });
  return tsDir;
}

QWidget* TMainForm::BuildSchedPage()
{
  auto* tsSched = MakePanel(pcSource, "tsSched");
  auto* Label3 = MakeLabel(tsSched, "Label3",
                           TextId("Restore the latest version of each file relative to a given date"));
  QFont Bold = Label3->font();
  Bold.setBold(true);
  Label3->setFont(Bold);
  // Word wrap lets the long heading break instead of widening the page.
  Label3->setWordWrap(true);
  auto* Label4 = MakeLabel(tsSched, "Label4", TextId("Date:"));
  dtpRest = MakeDate(tsSched, "dtpRest", TextId("Select date"));
  Label4->setBuddy(dtpRest);
  bbToday = MakeButton(tsSched, "bbToday", "", TextId("Set to today"), rgToday);
  auto* DirLabel = MakeLabel(tsSched, "laDirFilter", TextId("Scan only matching subdirectories:"));
  edDirFilter = MakeEdit(tsSched, "edDirFilter");
  DirLabel->setBuddy(edDirFilter);
  auto* Label7 = MakeLabel(tsSched, "Label7", TextId("(e.g. BD* or ?\?)"));
  auto* DriveLabel = MakeLabel(tsSched, "laDriveId", TextId("Only for this drive identifier:"));
  edDriveId = MakeEdit(tsSched, "edDriveId");
  DriveLabel->setBuddy(edDriveId);
  auto* Label6 = MakeLabel(tsSched, "Label6", TextId("(e.g. DrvE)"));
  auto* Grid = new QGridLayout(tsSched);
  // Here the filter takes rows 4 and 5, below the date, directory filter and drive rows 1 to 3;
  // row 6 gets the spare height.
  FSchedFilter =
      BuildFilterRows(tsSched, Grid, 4, rkSchedule,
                      {"laSFileFilter", "edSFileFilter", "lbSRegular", "bbSFilter", "bbPreviewSched"});

  Grid->addWidget(Label3, 0, 0, 1, 4);
  Grid->addWidget(Label4, 1, 0);
  auto* DateRow = new QHBoxLayout;
  DateRow->addWidget(dtpRest);
  DateRow->addWidget(bbToday);
  DateRow->addStretch();
  Grid->addLayout(DateRow, 1, 1, 1, 3);
  Grid->addWidget(DirLabel, 2, 0);
  Grid->addWidget(edDirFilter, 2, 1);
  Grid->addWidget(Label7, 2, 2, 1, 2);
  Grid->addWidget(DriveLabel, 3, 0);
  Grid->addWidget(edDriveId, 3, 1);
  Grid->addWidget(Label6, 3, 2, 1, 2);
  Grid->setColumnStretch(2, 1);
  Grid->setRowStretch(6, 1);

  connect(bbToday, &QPushButton::clicked, this, [this] { dtpRest->setDate(QDate::currentDate()); });
  return tsSched;
}

// Builds the two filter rows shared by the whole-directory and schedule pages: Names gives, in
// order, the object names of the caption, the edit, the regular-expression label, the settings
// button and the preview button. The rows fill Row and Row + 1 of Grid in columns 0 to 3.
TMainForm::TFilterRows TMainForm::BuildFilterRows(QWidget* Page, QGridLayout* Grid, int Row,
                                                  TRestoreKind Kind, const std::array<const char*, 5>& Names)
{
  auto* Caption = MakeLabel(Page, Names[0], TextId("File filter"));
  TFilterRows Rows;
  Rows.Edit = MakeEdit(Page, Names[1]);
  // The edit only shows the filter; it is changed through the filter dialog the Settings button
  // opens.
  Rows.Edit->setReadOnly(true);
  Caption->setBuddy(Rows.Edit);
  Rows.Regular = MakeLabel(Page, Names[2], TextId("As regular expression"));
  Rows.Settings = MakeButton(Page, Names[3], TextId("Settings"), TextId("Edit filename filter"));
  Rows.Preview = MakeButton(Page, Names[4], TextId("Preview"), TextId("Show selected files"));
  Grid->addWidget(Caption, Row, 0);
  Grid->addWidget(Rows.Edit, Row, 1, 1, 2);
  Grid->addWidget(Rows.Settings, Row, 3);
  Grid->addWidget(Rows.Regular, Row + 1, 1);
  Grid->addWidget(Rows.Preview, Row + 1, 3);
  // Both pages' Settings buttons reach the same slot, whereas each Preview button carries its
  // page's kind.
  connect(Rows.Settings, &QPushButton::clicked, this, &TMainForm::bbFilterClick);
  connect(Rows.Preview, &QPushButton::clicked, this, [this, Kind] { PreviewClick(Kind); });
  return Rows;
}

void TMainForm::BuildControlPanel(QWidget* Panel)
{
  auto* Label1 = MakeLabel(Panel, "Label1", TextId("Restore to:"));
  cbTarget = MakeHistoryCombo(Panel, "cbTarget");
  Label1->setBuddy(cbTarget);
  btDest = MakeButton(Panel, "btDest", "", TextId("Select where to restore files"), rgFolder);

  auto* gbOverwrite = new QGroupBox(FormText("Overwrite existing files"), Panel);
  gbOverwrite->setObjectName(QStringLiteral("gbOverwrite"));
  rbOverwriteOlder = MakeRadio(gbOverwrite, "rbOverwriteOlder", TextId("Only older"));
  btnTimeSettings = MakeButton(gbOverwrite, "btnTimeSettings", "",
                               TextId("Settings for file comparison by timestamp"), rgClock);
  rbOverwriteAll = MakeRadio(gbOverwrite, "rbOverwriteAll", TextId("Always"));
  rbOverwriteNone = MakeRadio(gbOverwrite, "rbOverwriteNone", TextId("Never"));
  // Never is checked until ApplySettings sets the saved overwrite mode.
  rbOverwriteNone->setChecked(true);
  auto* OverwriteRow = new QHBoxLayout(gbOverwrite);
  OverwriteRow->addWidget(rbOverwriteOlder);
  OverwriteRow->addWidget(btnTimeSettings);
  OverwriteRow->addSpacing(8);
  OverwriteRow->addWidget(rbOverwriteAll);
  OverwriteRow->addWidget(rbOverwriteNone);

  cbProtected = MakeCheck(Panel, "cbProtected", TextId("Overwrite write-protected files"));
  cbResArchive = MakeCheck(Panel, "cbResArchive", TextId("Reset archive bit"));
  cbCreationTime = MakeCheck(Panel, "cbCreationTime", TextId("Restore creation time"));
  // The tooltip tells why the check may do nothing; its state is still saved and restored with the
  // other settings.
  cbCreationTime->setToolTip(FormText("This system cannot set the creation time of a file: "
                                      "the choice is kept and has no effect"));

  auto* pnStatus = MakePanel(Panel, "pnStatus");
  laFile = MakeLabel(pnStatus, "laFile", "");
  ProgressBar = new TNewProgressBar(pnStatus);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->SetBarWidth(50);
  ProgressBar->SetBorder(0);
  // The minimum height keeps the bar visible even when the font is small.
  ProgressBar->SetInterval(10);
  ProgressBar->setMinimumHeight(16);
  // However long the counter line beside it, the bar stays in sight.
  ProgressBar->setMinimumWidth(ProgressBar->fontMetrics().averageCharWidth() * 15);
  laCount = new TShortenedLabel(pnStatus);
  laCount->setObjectName(QStringLiteral("laCount"));
  btPause = MakeButton(pnStatus, "btPause", "", TextId("Pause"), rgPause);
  auto* StatusGrid = new QGridLayout(pnStatus);
  StatusGrid->setContentsMargins(0, 0, 0, 0);
  StatusGrid->addWidget(laFile, 0, 0, 1, 3);
  StatusGrid->addWidget(ProgressBar, 1, 0);
  StatusGrid->addWidget(laCount, 1, 1);
  StatusGrid->addWidget(btPause, 1, 2);
  StatusGrid->setColumnStretch(0, 1);
  laFile->setMinimumWidth(1);
  // An ignored horizontal size with a minimum of 1 keeps a long file name from widening the
  // window: the label takes only the width the grid gives it.
  laFile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

  btLog = MakeButton(Panel, "btLog", "", TextId("View Restore log"), rgLog);
  btRestore = MakeButton(Panel, "btRestore", TextId("Restore"), "", rgRestore);
  QFont Bold = btRestore->font();
  Bold.setBold(true);
  btRestore->setFont(Bold);
  // The Restore button is half again as tall as it would be, e.g. a hint of 24 pixels gives 36.
  btRestore->setMinimumHeight(btRestore->sizeHint().height() * 3 / 2);
  bbHelp = MakeButton(Panel, "bbHelp", "", TextId("Program help"), rgHelp);
  bbInfo = MakeButton(Panel, "bbInfo", "", TextId("Info about the program"), rgInfo);
  bbQuit = MakeButton(Panel, "bbQuit", "", TextId("Quit program and save settings"), rgQuit);

  auto* Grid = new QGridLayout(Panel);
  Grid->setContentsMargins(0, 0, 0, 0);
  auto* TargetRow = new QHBoxLayout;
  TargetRow->addWidget(Label1);
  TargetRow->addWidget(cbTarget, 1);
  TargetRow->addWidget(btDest);
  Grid->addLayout(TargetRow, 0, 0, 1, 2);
  auto* Options = new QHBoxLayout;
  Options->addWidget(gbOverwrite);
  auto* Checks = new QVBoxLayout;
  Checks->addWidget(cbProtected);
  Checks->addWidget(cbResArchive);
  Checks->addWidget(cbCreationTime);
  Options->addLayout(Checks);
  Options->addStretch();
  Grid->addLayout(Options, 1, 0, 1, 2);
  Grid->addWidget(pnStatus, 2, 0);
  auto* Buttons = new QHBoxLayout;
  Buttons->addWidget(btLog);
  Buttons->addWidget(btRestore);
  Buttons->addWidget(bbHelp);
  Buttons->addWidget(bbInfo);
  Buttons->addWidget(bbQuit);
  // The button row sits at the bottom of column 1, beside the status panel, while column 0 with
  // the status takes the spare width.
  Grid->addLayout(Buttons, 2, 1, Qt::AlignBottom);
  Grid->setColumnStretch(0, 1);

  connect(btDest, &QPushButton::clicked, this, &TMainForm::btDestClick);
  connect(btnTimeSettings, &QPushButton::clicked, this, &TMainForm::btnTimeSettingsClick);
  connect(btPause, &QPushButton::clicked, this, &TMainForm::btPauseClick);
  connect(btLog, &QPushButton::clicked, this, &TMainForm::btLogClick);
  connect(btRestore, &QPushButton::clicked, this, &TMainForm::btRestoreClick);
  connect(bbHelp, &QPushButton::clicked, this, &TMainForm::bbHelpClick);
  connect(bbInfo, &QPushButton::clicked, this, &TMainForm::btInfoClick);
  // Quit only closes the window, so closeEvent still decides whether the close may go ahead.
  connect(bbQuit, &QPushButton::clicked, this, &QWidget::close);
}

void TMainForm::BuildShortcuts()
{
  // Each shortcut belongs to the window, so it works wherever the focus is inside it.
  const auto Add = [this](const QKeySequence& Keys, auto Slot) {
    auto* Shortcut = new QShortcut(Keys, this);
    connect(Shortcut, &QShortcut::activated, this, Slot);
  };
  Add(QKeySequence(Qt::CTRL | Qt::Key_A), [this] { SelectAllFiles(true); });
  Add(QKeySequence(Qt::CTRL | Qt::Key_N), [this] { SelectAllFiles(false); });
  Add(QKeySequence(Qt::Key_F5), [this] {
    // F5 reloads what is in view: the zip page itself, or the folder tree from the text in the
    // folder combo.
    if (pcMain->currentIndex() == 1)
      tsZipArchive->Reload();
    else
      ShowSourceFolder(edFolder->currentText(), !ZipUnpackCB->isChecked(), true);
  });
  Add(QKeySequence(Qt::Key_F11), [this] { ShowFocusedHint(); });
  // The platform's standard help key opens the same help as the Help button.
  Add(QKeySequence::HelpContents, [this] { bbHelpClick(); });
}

// --- The life of the window ---

void TMainForm::FormCreate(const TProgramContext& Program)
{
  SetReadOnlyTabStops(this, false);
  // The first size the window gets is kept as its default size.
  SizeFirstWindow(this);
  FDefWidth = width();
  FDefHeight = height();

  FUserPath = WithTrailingDelimiter(DocumentsPath());
  FProgVersName = Program.Caption;
  FProgVersDate = Program.BuildDate;
  FKeldraPath = LocateMainProgram();
  FIniName = Program.Files.IniName;
  // The log lives in the settings folder, named after the program with a .log ending; FormShow
  // enables the log button only if that file exists.
  FLogName = JoinPath(SettingsFolder, ProgramName + QStringLiteral(".log"));

  // Position and size are taken only where both of their values were saved; the size also needs an
  // equal pixels per inch, e.g. a size saved at 96 is dropped on a screen at 144.
  TRestoreSettings Settings = LoadRestoreSettings(FIniName);
  // The place and size the window had when it closed, within the work area
  // of the screen it opens on at any scale: its title bar and edges stay
  // within reach. Only a size saved at this screen's resolution is taken;
  // without one the window keeps its first size, centred.
  RestoreWindowGeometry(
      this,
      Settings.Top && Settings.Left ? std::optional(QPoint(*Settings.Left, *Settings.Top)) : std::nullopt,
      Settings.Width && Settings.Height && Settings.PixelsPerInch == MonitorPixelsPerInch(screen())
          ? std::optional(QSize(*Settings.Width, *Settings.Height))
          : std::nullopt);

  const QString Temp = TempFolder();
  // Without a temporary folder the program's own temporary folder stays empty, FTempDirOk stays
  // false and opening files is disabled.
  FKeldraTempDir = Temp.isEmpty() ? QString() : Temp + QStringLiteral("KeldraRest");
  FTempDirOk = !FKeldraTempDir.isEmpty() && QDir().mkpath(FKeldraTempDir);
  btOpen->setEnabled(FTempDirOk);

  const TRestoreCommandLine CommandLine = ParseRestoreCommandLine(Program.Arguments, QDir::currentPath());
  // The command line is laid over the ini settings before they reach the controls, so its values
  // win.
  ApplyRestoreCommandLine(CommandLine, Settings);
  // The files named on the command line are only kept here; this function does not act on them.
  FPendingFiles = CommandLine.FileList;
  FZipMode = CommandLine.ZipMode;
  FUseDarkMode = CommandLine.DarkMode;
  ApplySettings(Settings);

  SetRestoring(false);
  laFile->clear();
  laCount->clear();

  ApplyStartStyle(FUseDarkMode, SettingsFileName);
  UpdateCaption();
}

void TMainForm::ApplySettings(const TRestoreSettings& Settings)
{
  // The copy is kept so that ReadControls starts from it and fields with no control survive a
  // save. Below, a whole-directory or schedule mode checks its radio; every other mode checks
  // selected files.
  FSettings = Settings;
  SetComboItems(edFolder, Settings.SourceHistory);
  edFolder->setEditText(Settings.Source);
  SetComboItems(cbTarget, Settings.TargetHistory);
  cbTarget->setEditText(Settings.Target);
  (Settings.Mode == rmWholeDirectory ? rbDirs
   : Settings.Mode == rmSchedule     ? rbSched
                                     : rbFiles)
      ->setChecked(true);
  cbProtected->setChecked(Settings.OverwriteReadOnly);
  cbResArchive->setChecked(Settings.ResetArchiveBit);
  GzUnPackCB->setChecked(Settings.Unpack.Gz);
  ZipUnpackCB->setChecked(Settings.Unpack.Zip);
  cbDecrypt->setChecked(Settings.Unpack.Enc);
  cbCreationTime->setChecked(Settings.CreationTime);
  cbSubdirs->setChecked(Settings.SubDirs);
  cbEmptyDirs->setChecked(Settings.EmptyDirs);
  // The time tolerances have no control here and are kept in fields; then Always and Older check
  // their radios, and any other overwrite mode checks Never.
  FDeltaTime = Settings.Overwrite.DeltaTime;
  FDstIgnore = Settings.Overwrite.DstIgnore;
  (Settings.Overwrite.Mode == omAlways  ? rbOverwriteAll
   : Settings.Overwrite.Mode == omOlder ? rbOverwriteOlder
                                        : rbOverwriteNone)
      ->setChecked(true);
  edtBakSuffix->setText(Settings.BakSuffix);
  dtpBakDate->setDate(Settings.BakDate);
  dtpRest->setDate(Settings.RestoreDate);
  edDirFilter->setText(Settings.SubDirMask);
  edDriveId->setText(Settings.DriveId);
  ApplyFilterSettings(Settings, *FFileFilter);
  // The same call the security-copy radios make on a click, so the saved mode takes effect as if
  // chosen.
  SetBakMode(Settings.BakMode);
  tsZipArchive->LoadSettings(Settings);
}

TRestoreSettings TMainForm::ReadControls() const
{
  // Starting from the kept settings carries every field not read from a control into the result.
  TRestoreSettings S = FSettings;
  S.Top = y();
  S.Left = x();
  S.Width = width();
  S.Height = height();
  S.PixelsPerInch = MonitorPixelsPerInch(screen());
  const QString Tree = TreePath();
  // The folder selected in the tree wins; the combo's text is used only when no tree path is
  // selected.
  S.Source = Tree.isEmpty() ? edFolder->currentText() : Tree;
  S.Target = cbTarget->currentText();
  S.Mode = SourceMode();
  S.OverwriteReadOnly = cbProtected->isChecked();
  S.ResetArchiveBit = cbResArchive->isChecked();
  S.Unpack.Gz = GzUnPackCB->isChecked();
  S.Unpack.Zip = ZipUnpackCB->isChecked();
  S.Unpack.Enc = cbDecrypt->isChecked();
  S.CreationTime = cbCreationTime->isChecked();
  S.SubDirs = cbSubdirs->isChecked();
  S.EmptyDirs = cbEmptyDirs->isChecked();
  // Neither Always nor Older checked means Never, the same mapping ApplySettings uses the other
  // way.
  S.Overwrite.Mode = rbOverwriteAll->isChecked()     ? omAlways
                     : rbOverwriteOlder->isChecked() ? omOlder
                                                     : omNever;
  S.Overwrite.DeltaTime = FDeltaTime;
  S.Overwrite.DstIgnore = FDstIgnore;
  S.BakMode = FBakMode;
  S.BakSuffix = edtBakSuffix->text();
  S.BakDate = dtpBakDate->date();
  S.RestoreDate = dtpRest->date();
  S.SubDirMask = edDirFilter->text();
  S.DriveId = edDriveId->text();
  StoreFilterSettings(*FFileFilter, S);
  tsZipArchive->StoreSettings(S);
  // The combo lists are saved as the source and target histories.
  S.SourceHistory = ComboItems(edFolder);
  S.TargetHistory = ComboItems(cbTarget);
  return S;
}

void TMainForm::FormShow()
{
  FFilterDialog->LoadFromIni(FIniName, QStringLiteral("FileFilter"));
  UpdateFilterTexts();
  // The saved target is added to the target history without its trailing delimiter.
  AddToComboHistory(cbTarget, WithoutTrailingDelimiter(FSettings.Target));
  FDirDialog->LoadFromIni(FIniName, QStringLiteral("DirDialog"));

  TRestoreMode Mode = FSettings.Mode;
  // The schedule kind cannot read from inside a zip path, so such a source opens as a whole
  // directory; the saved mode in FSettings is left as it was.
  if (Mode == rmSchedule && IsInZipPath(FSettings.Source))
    Mode = rmWholeDirectory;
  (Mode == rmWholeDirectory ? rbDirs : Mode == rmSchedule ? rbSched : rbFiles)->setChecked(true);
  // SourceKindView chooses the page of the source stack and whether zip files show in the tree,
  // from the mode, the source and the unpack check.
  const TSourceKindView View = SourceKindView(Mode, IsInZipPath(FSettings.Source), ZipUnpackCB->isChecked());
  pcSource->setCurrentIndex(View.Page);
  // Before any source was chosen the tree shows the home folder, the top of
  // the user's folders, whose files the first start restores into the
  // Documents folder.
  ShowSourceFolder(FSettings.Source.isEmpty() ? QDir::homePath() : FSettings.Source, View.ZipInTree, false);

  if (FZipMode) {
    pcMain->setCurrentIndex(1);
    tsZipArchive->Activate();
    // The creation-time check is hidden on the zip page; on the directory page it shows only while
    // the unpack row is visible.
    cbCreationTime->hide();
  } else {
    pcMain->setCurrentIndex(0);
    cbCreationTime->setVisible(paUnpack->isVisibleTo(this));
  }
  UpdateCaption();
  // On the directory page Restore is always enabled; on the zip page only when that page reports
  // it can restore.
  btRestore->setEnabled(pcMain->currentIndex() == 0 || tsZipArchive->CanRestore());
  // There is a log to view once a restore has written one.
  btLog->setEnabled(QFileInfo::exists(FLogName));
  raise();
  // The window is brought to the front and given the focus once it is filled in.
  activateWindow();
}

void TMainForm::closeEvent(QCloseEvent* Event)
{
  // While file associations are being set, every close is refused.
  if (FAssociating) {
    Event->ignore();
    return;
  }
  if (FRun) {
    // The run ends first, once the user agrees to stop a restore; reading a
    // source or opening a file stops without a question.
    const QString Text =
        FRun->Kind == rnRestore ? RestoreText("A restore is running. Stop it and close?") : QString();
    // The question, or an empty text for a run other than a restore, goes with the event to
    // FRunClosing, which handles the close; returning here keeps the base class from closing now.
    FRunClosing.CloseDuringRun(Event, FRun->CloseQuestion(Text));
    return;
  }
  // With no run and no associating, the base class handles the close.
  TKeldraForm::closeEvent(Event);
}

void TMainForm::FormClose()
{
  FStatusWindow->hide();
  // The log viewer belongs to this window: it goes with it.
  FreeTextViewer();
  // The settings read back from the controls are saved; a failure shows its message and does not
  // stop the close.
  const QString Error = SaveRestoreSettings(FIniName, ReadControls());
  if (!Error.isEmpty())
    ErrorDialog(Error);
  // A file another program still holds open may stay behind, in this user's
  // private temporary folder; closing goes on regardless.
  if (FTempDirOk)
    (void)DeleteFolderTree(FKeldraTempDir, false);
}

void TMainForm::resizeEvent(QResizeEvent* Event)
{
  QWidget::resizeEvent(Event);
  // The base class handles the event before the file columns are fitted to the new width.
  LayoutFileColumns();
}

void TMainForm::UpdateCaption()
{
  // The caption depends only on which main page is shown.
  setWindowTitle(MainCaption(pcMain->currentIndex() == 1));
}

void TMainForm::LayoutFileColumns()
{
  // The file list's name column takes what its other columns leave by itself.
  if (pcMain->currentIndex() == 1)
    tsZipArchive->LayoutColumns();
}

void TMainForm::changeEvent(QEvent* Event)
{
  QWidget::changeEvent(Event);
  // The buttons take the new palette after the window: their glyphs are
  // drawn again once all have it.
  if (Event->type() == QEvent::PaletteChange || Event->type() == QEvent::StyleChange)
    QMetaObject::invokeMethod(
        this,
        [this] {
          // The call is queued so it runs after the change has reached every button, as the
          // comment above requires.
          RefreshButtonGlyphs(this);
          SetTreeIcons();
        },
        Qt::QueuedConnection);
}

void TMainForm::SetTreeIcons()
{
  // The archive's glyph is drawn in the tree's text colour.
  FTreeModel->SetIcons(QFileIconProvider().icon(QFileIconProvider::Folder),
                       RestoreGlyph(rgArchive, fShellTreeView));
  // The viewport is repainted so rows already drawn show the new icons at once.
  fShellTreeView->viewport()->update();
}

#include "moc_RestoreMain.cpp"
