// The commands of the main window: the source kinds and the folder views of
// the directory page, opening a file, the file associations, the log, the
// destination and time settings, and the runs with what they ask and tell.
#include "restore/ui/RestoreMain.h"

#include "common/BuConsts.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "dialogs/ComboHistory.h"
#include "dialogs/FilterDlg.h"
#include "dialogs/HelpUtils.h"
#include "dialogs/Prgrss.h"
#include "dialogs/PwdDlg.h"
#include "dialogs/ShellDirDlg.h"
#include "dialogs/ShellDirRules.h"
#include "dialogs/ShowMemo.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/StatWind.h"
#include "dialogs/StyleUtils.h"
#include "engine/ExtFileUtils.h"
#include "engine/TextFilter.h"
#include "platform/assoc/TFileAssociations.h"
#include "restore/core/RestoreFormRules.h"
#include "restore/core/SourceFolderTree.h"
#include "restore/ui/DetailInfoDlg.h"
#include "restore/ui/PreviewDlg.h"
#include "restore/ui/RestoreGlyphs.h"
#include "restore/ui/RestoreUiBridge.h"
#include "restore/ui/TimeCompareDlg.h"
#include "restore/ui/ZipPage.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QTreeView>
#include <QUrl>

#include <algorithm>

using Restore::TMainForm;

using namespace Qt::StringLiterals;

namespace {

// Both lists of the directory page give a file's name in this role.
constexpr int FileNameRole = TFileRows::FileNameRole;

// The text of one problem of the file associations.
QString AssocProblemText(const TAssocProblem& Problem)
{
  // Each step gives its own sentence with Problem.Name put in for %s; a step outside these five
  // leaves the text empty, so only the system's own text, if any, remains.
  QString Text;
  switch (Problem.Step) {
  case asWriteFile:
    Text = FormatSafe(RestoreText("Error writing to \"%s\""), {Problem.Name});
    break;
  case asReadFile:
    Text = FormatSafe(RestoreText("Error reading \"%s\""), {Problem.Name});
    break;
  case asRemoveFile:
    Text = FormatSafe(RestoreText("Error deleting \"%s\""), {Problem.Name});
    break;
  case asMimeToolMissing:
    Text = FormatSafe(RestoreText("\"%s\" was not found: .gze and .enc files are known to the desktop "
                                  "once the MIME database is updated."),
                      {Problem.Name});
    break;
  case asMimeToolFailed:
    Text = FormatSafe(RestoreText("\"%s\" failed"), {Problem.Name});
    break;
  }
  // The system's text, when there is one, follows on its own line after a CR LF, indented by three
  // spaces, so a joined report keeps each cause under its problem.
  return Problem.SystemText.isEmpty() ? Text : Text + QStringLiteral("\r\n   ") + Problem.SystemText;
}

} // namespace

// --- The directory page ---

TRestoreMode TMainForm::SourceMode() const
{
  // Selected files is the fallback: when neither rbDirs nor rbSched is checked, even with no radio
  // button checked at all, the mode is rmSelectedFiles.
  return rbDirs->isChecked() ? rmWholeDirectory : rbSched->isChecked() ? rmSchedule : rmSelectedFiles;
}

void TMainForm::SourceKindClick(TRestoreMode Mode)
{
  const QString Folder = edFolder->currentText();
  const bool InZip = IsInZipPath(Folder);
  // A schedule cannot be restored from inside a zip archive: after the error, rbDirs is checked
  // and the mode falls back to a whole directory, so the controls and the view agree.
  if (Mode == rmSchedule && InZip) {
    ErrorDialog(RestoreText("Zip archives are not supported to restore files from schedule!"));
    rbDirs->setChecked(true);
    Mode = rmWholeDirectory;
  }
  // SourceKindView picks, from the mode, the archive location and the unpack box, which source
  // page shows and which buttons and panels appear; CreationTime is optional, and when it is unset
  // the box keeps its visibility.
  const TSourceKindView View = SourceKindView(Mode, InZip, ZipUnpackCB->isChecked());
  pcSource->setCurrentIndex(View.Page);
  for (QWidget* Button :
       {static_cast<QWidget*>(btOpen), static_cast<QWidget*>(btAllFiles), static_cast<QWidget*>(btNoFiles)})
    Button->setVisible(View.FileButtons);
  paUnpack->setVisible(View.UnpackPanel);
  if (View.CreationTime)
    cbCreationTime->setVisible(*View.CreationTime);
  ShowSourceFolder(Folder, View.ZipInTree, false);
}

void TMainForm::ZipUnpackCBClick()
{
  // The page index is compared with a TRestoreMode value, as in the other checks of pcSource; the
  // tree lists archives as folders only while zips are not unpacked.
  if (pcSource->currentIndex() == rmSelectedFiles)
    ShowSourceFolder(edFolder->currentText(), !ZipUnpackCB->isChecked(), false);
}

void TMainForm::ShowSourceFolder(const QString& Path, bool ShowZipInTree, bool Reset)
{
  const bool InZip = IsInZipPath(Path);
  // A change shows or hides the archives of the whole tree.
  FTreeModel->SetShowZip(ShowZipInTree);
  // A reset, or a plain path that is not an existing folder, reloads the whole model and drops the
  // selection; otherwise only the current node is refreshed, so its files are read again.
  if (Reset || !(InZip || DirectoryExistsXL(Path, true))) {
    fShellTreeView->clearSelection();
    FTreeModel->Reload();
  } else {
    FTreeModel->Refresh(fShellTreeView->currentIndex());
  }
  FListFolder.clear(); // the list is shown again

  // A path inside an archive is looked up as given; a plain path is replaced by the folder
  // NearestExistingFolder finds from it and FUserPath.
  const QModelIndex Index = FTreeModel->Find(InZip ? Path : NearestExistingFolder(Path, FUserPath));
  // Every ancestor is expanded first, so that the node is visible before it becomes current and is
  // scrolled to.
  for (QModelIndex Parent = Index.parent(); Parent.isValid(); Parent = Parent.parent())
    fShellTreeView->expand(Parent);
  // When the index is already current, fShellTreeViewClick is called here directly, so the edit,
  // the boxes and the list still follow the node; FListFolder was cleared above, so the list is
  // filled again.
  if (fShellTreeView->currentIndex() != Index)
    fShellTreeView->setCurrentIndex(Index);
  else
    fShellTreeViewClick();
  // In the middle, so that the folders around it show as well; sideways
  // as far as its name needs, once the tree has its final width.
  fShellTreeView->scrollTo(Index, QAbstractItemView::PositionAtCenter);
  ShowTreeName(Index);
  // The deferred call runs once pending layout is done; the persistent index and the check that it
  // is still current keep it from scrolling to a node that was removed or left meanwhile.
  QTimer::singleShot(0, this, [this, Node = QPersistentModelIndex(Index)] {
    if (Node.isValid() && Node == fShellTreeView->currentIndex())
      ShowTreeName(Node);
  });
  // The edit shows the path of the node found, which differs from Path when a missing folder fell
  // back to an existing one.
  edFolder->setEditText(TreePath());
}

void TMainForm::ShowTreeName(const QModelIndex& Node)
{
  // A deep folder's name stands far to the right: the tree scrolls sideways
  // so that it ends in view, with as much of the folders above as fits, and
  // a name wider than the tree starts at its left edge, beside its arrow.
  QScrollBar* Bar = fShellTreeView->horizontalScrollBar();
  // The visual rect is relative to the scrolled viewport, so adding the bar's value gives the
  // name's start in unscrolled content coordinates.
  const int Left = fShellTreeView->visualRect(Node).left() + Bar->value();
  const int Width = fShellTreeView->sizeHintForIndex(Node).width();
  const int Room = fShellTreeView->viewport()->width();
  // With Left 300, indentation 20, Width 150 and Room 200: min(280, 250) = 250, so the name ends
  // at the right edge; with Width 400: min(280, 500) = 280, so it starts beside its arrow. The max
  // keeps the value from going below 0.
  Bar->setValue(std::max(0, std::min(Left - fShellTreeView->indentation(), Left + Width - Room)));
}

QString TMainForm::TreePath() const
{
  return FTreeModel->FilePath(fShellTreeView->currentIndex());
}

void TMainForm::fShellTreeViewClick()
{
  const QModelIndex Node = fShellTreeView->currentIndex();
  const QString Folder = FTreeModel->FilePath(Node);
  // A node with an empty path leaves the edit, the boxes and the list as they were.
  if (Folder.isEmpty())
    return;
  edFolder->setEditText(Folder);
  const bool InZip = FTreeModel->InArchive(Node);
  // The unpack panel applies to plain folders only; inside an archive its boxes are cleared.
  paUnpack->setVisible(!InZip);
  if (!InZip) {
    // A whole folder or a schedule restores the folders below as well.
    const TFolderContainers Holds =
        SourceMode() == rmSelectedFiles ? ContainersInFolder(Folder) : ContainersInTree(Folder);
    // The boxes are ticked when the scan finds gz or encrypted containers, so a restore unpacks
    // and decrypts what the folder holds unless the user unticks them.
    GzUnPackCB->setChecked(Holds.Gz);
    cbDecrypt->setChecked(Holds.Enc);
  } else {
    GzUnPackCB->setChecked(false);
    cbDecrypt->setChecked(false);
  }
  // The creation time box shows only with the unpack panel and on the directory page, index 0;
  // isVisibleTo is used because the window itself may not be shown yet.
  cbCreationTime->setVisible(paUnpack->isVisibleTo(this) && pcMain->currentIndex() == 0);
  const bool FilesPage = pcSource->currentIndex() == rmSelectedFiles;
  btOpen->setVisible(FilesPage);
  btNoFiles->setVisible(FilesPage);
  btAllFiles->setVisible(FilesPage);
  ShowListFolder(Node);
}

void TMainForm::ShowListFolder(const QModelIndex& Node)
{
  const QString Folder = FTreeModel->FilePath(Node);
  // Clicking the folder already listed keeps the list and its selection; ShowSourceFolder clears
  // FListFolder when it needs the list filled again.
  if (Folder == FListFolder)
    return;
  FListFolder = Folder;
  // An archive that cannot be read lists why instead of its files, in a line
  // across the columns.
  const bool InArchive = FTreeModel->InArchive(Node);
  const QString Error = InArchive ? FTreeModel->ArchiveError(Node) : QString();
  // The rows come from the archive's directory or from the folder itself; with an error, row 0
  // under the root spans all columns so that the reason reads as one line.
  FFileRows->SetFiles(InArchive ? FTreeModel->ArchiveFiles(Node) : FTreeModel->FolderFiles(Node), Error);
  fShellListView->setFirstColumnSpanned(0, QModelIndex(), !Error.isEmpty());
  // Names from the command line are selected once a folder that holds them is listed.
  SelectPendingFiles();
}

void TMainForm::SelectPendingFiles()
{
  // Each pending name is removed when found, so it is selected once only; names not found wait for
  // a later folder. The last match becomes current without changing the selection and is scrolled
  // to.
  if (FPendingFiles.isEmpty())
    return;
  const QAbstractItemModel* Model = fShellListView->model();
  const QModelIndex Root = fShellListView->rootIndex();
  QModelIndex Last;
  for (int Row = 0; Row < Model->rowCount(Root); ++Row) {
    const QModelIndex Item = Model->index(Row, 0, Root);
    if (!FPendingFiles.removeOne(Item.data(FileNameRole).toString()))
      continue;
    fShellListView->selectionModel()->select(Item, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    Last = Item;
  }
  if (Last.isValid()) {
    fShellListView->selectionModel()->setCurrentIndex(Last, QItemSelectionModel::NoUpdate);
    fShellListView->scrollTo(Last);
  }
}

QStringList TMainForm::SelectedFiles() const
{
  // selectedRows gives the rows whose columns are all selected, in the order of selection; sorting
  // by row gives the names in list order, so rows picked 5 then 2 come out as 2, 5.
  QModelIndexList Rows = fShellListView->selectionModel()->selectedRows(0);
  std::sort(Rows.begin(), Rows.end(),
            [](const QModelIndex& A, const QModelIndex& B) { return A.row() < B.row(); });
  QStringList Names;
  for (const QModelIndex& Row : Rows)
    Names << Row.data(FileNameRole).toString();
  return Names;
}

void TMainForm::SelectAllFiles(bool Select)
{
  // On the zip page, index 1, the zip page selects in its own list.
  if (pcMain->currentIndex() == 1) {
    tsZipArchive->SelectAll(Select);
    return;
  }
  // The list is left alone only when it is hidden and the selected-files page is not current.
  if (!fShellListView->isVisibleTo(this) && pcSource->currentIndex() != rmSelectedFiles)
    return;
  if (Select)
    fShellListView->selectAll();
  else
    fShellListView->clearSelection();
}

void TMainForm::edFolderChange(const QString& Text)
{
  // The subfolders box and the backup-file handling apply to plain folders only, so both hide
  // while the text names a path inside an archive.
  const bool Plain = !IsInZipPath(Text);
  cbSubdirs->setVisible(Plain);
  gbBakFiles->setVisible(Plain);
}

void TMainForm::edFolderCommit(const QString& Text)
{
  // Committing the path already shown does nothing, so the list keeps its selection.
  if (Text == TreePath())
    return;
  // A schedule cannot use an archive path: the mode changes to whole directory, and
  // SourceKindClick shows the folder.
  if (pcSource->currentIndex() == rmSchedule && IsInZipPath(Text)) {
    rbDirs->setChecked(true);
    SourceKindClick(rmWholeDirectory);
    return;
  }
  ShowSourceFolder(Text, !ZipUnpackCB->isChecked(), false);
  // A path typed that leads nowhere shows the nearest folder that exists;
  // the user learns what was not found.
  const QString Shown = TreePath();
  if (!IsInZipPath(Text) && !Text.trimmed().isEmpty() && !DirectoryExistsXL(Text, true) && !Shown.isEmpty()) {
    const QString Typed = ExpandRelativePath(Text);
    // A non-negative attribute result is taken to mean that something exists there, which is then
    // not a folder; otherwise the message names the missing part relative to the folder shown.
    InfoDialog(FileGetAttrXL(Typed, true) >= 0
                   ? FormatSafe(RestoreText("\"%s\" is not a directory"), {Typed})
                   : FormatSafe(RestoreText("\"%s\" was not found in \"%s\""),
                                {MakeRelativePath(WithTrailingDelimiter(Shown), Typed), Shown}));
  }
}

void TMainForm::UpdateFilterTexts()
{
  // Both filter rows show the one shared filter, so a change made through either row's button
  // shows in both.
  const QString Text = FilterText(*FFileFilter);
  for (const TFilterRows& Rows : {FDirFilter, FSchedFilter}) {
    Rows.Edit->setText(Text);
    Rows.Regular->setVisible(FFileFilter->Regular());
  }
}

void TMainForm::bbFilterClick()
{
  // The rows are updated only when the dialog is confirmed; it is given FFileFilter to edit.
  if (FFilterDialog->Execute(CenterPos, RestoreText("Filter for filenames"), RestoreText("Restore files"),
                             true, true, *FFileFilter))
    UpdateFilterTexts();
}

void TMainForm::SetBakMode(int Mode)
{
  // Out-of-range modes are clamped, so 5 becomes 2 and -1 becomes 0. Mode 1 excludes backup files
  // and 2 uses them: the suffix is editable for both, the date only for 2.
  FBakMode = std::clamp(Mode, 0, 2);
  (FBakMode == 2 ? rbBakUse : FBakMode == 1 ? rbBakExclude : rbBakIgnore)->setChecked(true);
  edtBakSuffix->setEnabled(FBakMode > 0);
  bbResetSuffix->setEnabled(FBakMode > 0);
  StaticText1->setEnabled(FBakMode == 2);
  dtpBakDate->setEnabled(FBakMode == 2);
  bbBakToday->setEnabled(FBakMode == 2);
}

void TMainForm::bbDirModeClick()
{
  pcMain->setCurrentIndex(0);
  UpdateCaption();
  LayoutFileColumns();
  cbCreationTime->setVisible(paUnpack->isVisibleTo(this));
  // During a run the button stays on only for a restore, where it acts as Stop.
  btRestore->setEnabled(!FRun || FRun->Kind == rnRestore);
}

void TMainForm::bbZipModeClick()
{
  pcMain->setCurrentIndex(1);
  UpdateCaption();
  LayoutFileColumns();
  tsZipArchive->Activate();
  cbCreationTime->hide();
  // On the zip page the page itself decides whether Restore is on.
  btRestore->setEnabled(tsZipArchive->CanRestore());
}

// --- Commands ---

void TMainForm::btOpenClick()
{
  // Opening waits while any run is on and needs the temporary folder, which receives the file.
  if (FRun || !FTempDirOk)
    return;
  const QModelIndex Current = fShellListView->currentIndex();
  // Only a current row that is also selected is opened, so a focus frame left on an unselected row
  // does nothing.
  if (!Current.isValid() || !fShellListView->selectionModel()->isRowSelected(Current.row(), Current.parent()))
    return;
  TRestoreSettings Settings = ReadControls();
  TRestoreRequest Request;
  Request.Kind = rkOpenFile;
  // The source is the folder the list shows, not what the edit may hold by now; the name is read
  // from column 0 of the current row.
  Request.Source = FListFolder;
  Request.Files = {Current.siblingAtColumn(0).data(FileNameRole).toString()};
  Request.Target = FKeldraTempDir;
  StartRun(rnOpen, Settings, Request);
}

void TMainForm::btOptionsClick()
{
  // Yes or No: No, the default, changes nothing. Once this program opens
  // the files, the question is whether to undo that.
  const bool Undo = FAssociations->Associated();
  const QString Question =
      Undo ? RestoreText("KeldraRestore opens .gz, .gze and .enc files by double-click.\n"
                         "Remove these file associations?")
           : RestoreText("Associate this program with the gz, gze and enc file extensions\n"
                         "to open packed and encrypted files created by Keldra by double-click?");
  if (!ConfirmDialogAt(BottomLeftPos(btOptions), Question, mbNo, dmActiveForm))
    return;
  // The window is disabled while the associations change; the call returns only when they are
  // done, and FAssociating is set across it.
  FAssociating = true;
  setEnabled(false);
  const TAssocReport Report =
      Undo ? FAssociations->Dissociate() : FAssociations->Associate(QCoreApplication::applicationFilePath());
  setEnabled(true);
  FAssociating = false;
  QStringList Problems;
  bool OnlyWarnings = true;
  for (const TAssocProblem& Problem : Report) {
    Problems << AssocProblemText(Problem);
    // The report is only a warning when every problem is a missing MIME tool; one missing tool
    // together with one write error gives an error dialog.
    OnlyWarnings = OnlyWarnings && Problem.Step == asMimeToolMissing;
  }
  if (Problems.isEmpty())
    InfoDialog(Undo ? RestoreText("KeldraRestore no longer opens .gz, .gze and .enc files.")
                    : RestoreText("KeldraRestore now opens .gz, .gze and .enc files."));
  else if (OnlyWarnings)
    MessageDialog(Problems.join(QStringLiteral("\r\n")), mdtWarning);
  else
    ErrorDialog(Problems.join(QStringLiteral("\r\n")));
}

void TMainForm::btPauseClick()
{
  if (!FRun || FRun->Kind != rnRestore)
    return;
  // Only a restore can pause: the flag toggles, the run's control is told, and the glyph and the
  // counter follow.
  FRestPaused = !FRestPaused;
  FRun->Control.SetPaused(FRestPaused);
  SetPauseGlyph(FRestPaused);
  ShowCount();
}

// With a counter text T, a pause shows "T - Paused"; before the run has reported a count, just
// "Paused".
void TMainForm::ShowCount()
{
  // A pause says so after what the run has done so far.
  if (!FRestPaused)
    laCount->setText(FCountText);
  else if (FCountText.isEmpty())
    laCount->setText(RestoreText("Paused"));
  else
    laCount->setText(FCountText + QStringLiteral(" - ") + RestoreText("Paused"));
}

void TMainForm::SetPauseGlyph(bool Paused)
{
  SetRestoreGlyph(btPause, Paused ? rgContinue : rgPause);
  btPause->setToolTip(Paused ? RestoreText("Continue") : RestoreText("Pause"));
  // The accessible name follows the tooltip, so the glyph button is named by what it does now.
  btPause->setAccessibleName(btPause->toolTip());
}

void TMainForm::btInfoClick()
{
  InfoDialogAt(TopLeftPosOffset(bbInfo, QPoint(30, 0)), AboutText(FProgVersDate, FKeldraPath, 3), dmActiveForm);
}

void TMainForm::btLogClick()
{
  // The log viewer opens only a log file that exists.
  if (!QFileInfo::exists(FLogName)) {
    ErrorDialogAt(TopLeftPos(btLog), RestoreText("Log file not found: ") + FLogName, dmActiveForm);
    return;
  }
  ShowTextFile(windowTitle(), FLogName, RestoreText("Previous section"), RestoreText("Next section"),
               QStringLiteral("KeldraRestore"), RestoreText("Previous error"), RestoreText("Next error"),
               QStringLiteral("  *** "),
               FormatSafe(RestoreText("Log files|*.%s|all|*.*"), {QStringLiteral("log")}), CenterPos, 0,
               stShow, ShowDlgButtons({sbOpen, sbPrint, sbSearch, sbSection, sbError, sbCodepage}),
               KeldraSettings.PrinterSettings, 0);
}

void TMainForm::btDestClick()
{
  // Target is passed in with the current text and receives the folder chosen.
  QString Target = cbTarget->currentText();
  if (!FDirDialog->Execute(RestoreText("Select destination directory"), true, true, false, QString(), Target))
    return;
  // The folder is stored without a trailing delimiter, both in the history and in the edit.
  AddToComboHistory(cbTarget, WithoutTrailingDelimiter(Target));
  cbTarget->setEditText(WithoutTrailingDelimiter(Target));
}

void TMainForm::btnTimeSettingsClick()
{
  FTimeDialog->Execute(TopRightPos(btnTimeSettings), FDeltaTime, FDstIgnore);
}

void TMainForm::bbHelpClick()
{
  ShowProgramHelp(pcMain->currentIndex() == 1 ? QStringLiteral("keldra-restore.html#zip")
                                              : QStringLiteral("keldra-restore.html#keldrarest"));
}

void TMainForm::ShowFocusedHint()
{
  QWidget* Focused = focusWidget();
  if (!Focused)
    return;
  QString Hint = Focused->toolTip();
  if (Hint.isEmpty())
    // A labelled edit without a hint is told by its label.
    for (const QLabel* Label : findChildren<QLabel*>())
      if (Label->buddy() == Focused) {
        Hint = Label->text();
        break;
      }
  // Nothing is shown when neither the widget nor any label whose buddy it is gives a text.
  if (!Hint.isEmpty())
    MessageDialog(Hint, mdtCustom);
}

// --- Runs ---

void TMainForm::btRestoreClick()
{
  if (FRun) {
    // "Stop": the run ends after its current file and shows its summary. A
    // stop also ends a pause, which the line no longer says.
    if (FRun->Kind == rnRestore) {
      FRun->Control.Stop();
      FRestPaused = false;
      SetPauseGlyph(false);
      btPause->setEnabled(false);
      ShowCount();
    }
    return;
  }
  // The settings are read once here; the run works on this copy, whatever the controls show later.
  const TRestoreSettings Settings = ReadControls();
  TRestoreRequest Request;
  Request.Target = Settings.Target;
  Request.LogFile = FLogName;
  // The window shows no lines of its own: the log file holds them.
  Request.KeepLog = false;
  // The target, and on the directory page the source folder, enter their histories before the run
  // starts, the target even when the zip page then declines the request.
  AddComboTextToHistory(cbTarget);
  if (pcMain->currentIndex() == 1) {
    // The zip page fills the request from its own state and may decline it, in which case nothing
    // runs.
    if (!tsZipArchive->MakeRequest(Settings, Request))
      return;
  } else {
    AddComboTextToHistory(edFolder);
    switch (SourceMode()) {
    case rmSelectedFiles:
      Request.Kind = rkSelectedFiles;
      // The folder shown, whatever was typed meanwhile.
      Request.Source = FListFolder;
      Request.Files = SelectedFiles();
      break;
    case rmWholeDirectory:
      Request.Kind = rkWholeDirectory;
      // A whole directory or a schedule takes the edit's text as it stands.
      Request.Source = edFolder->currentText();
      break;
    case rmSchedule:
      Request.Kind = rkSchedule;
      Request.Source = edFolder->currentText();
      break;
    }
  }
  StartRun(rnRestore, Settings, Request);
}

void TMainForm::PreviewClick(TRestoreKind Kind)
{
  // A preview waits while any run is on and reads the edit's text, not the listed folder.
  if (FRun)
    return;
  TRestoreRequest Request;
  Request.Kind = Kind;
  Request.Source = edFolder->currentText();
  Request.Preview = true;
  StartRun(rnPreview, ReadControls(), Request);
}

void TMainForm::ZipRunRequested(TRestoreRequest Request)
{
  if (FRun)
    return;
  if (Request.Kind == rkZipOpen) {
    // Opening from an archive needs the temporary folder as its target; a load of the zip source
    // needs none.
    if (!FTempDirOk)
      return;
    Request.Target = FKeldraTempDir;
    StartRun(rnOpen, ReadControls(), Request);
  } else {
    StartRun(rnZipLoad, ReadControls(), Request);
  }
}

void TMainForm::StartRun(TRunKind Kind, const TRestoreSettings& Settings, const TRestoreRequest& Request)
{
  // The bridge carries the runner's questions to this window's TRestoreUi; TRun takes ownership of
  // it, so Ui stays valid as long as FRun does.
  auto Bridge = std::make_unique<TRestoreUiBridge>(this, static_cast<TRestoreUi&>(*this));
  TRestoreUi& Ui = *Bridge;
  FRun = std::make_unique<TRun>(std::move(Bridge));
  FRun->Kind = Kind;
  FRun->Request = Request;
  // The controls are locked before the thread starts, so no second run can be started meanwhile.
  SetRunLock(true);
  if (Kind == rnRestore) {
    btRestore->setText(RestoreText("Stop"));
    SetRestoreGlyph(btRestore, rgStop);
    SetRestoring(true);
    // The counter tells of this run only.
    FCountText.clear();
    ShowCount();
  }
  ProgressBar->SetPosition(0);
  // FProgressTimer runs with the run and is stopped in RunFinished.
  FProgressTimer->start();
  // Everything the run makes of the engine is made, used and freed on its
  // own thread; this window sees its questions and its result only.
  FRun->Start(
      this,
      [Run = FRun.get(), &Ui, Settings, Request] {
        // The lambda holds its own copies of Settings and Request; Run and Ui point into FRun,
        // which is kept until RunFinished has joined the thread.
        TRestoreRunner Runner(Settings, Ui, Run->Control);
        Run->Result = Runner.Run(Request);
      },
      [this] { RunFinished(); });
}

void TMainForm::RunFinished()
{
  // A second finish for the same run finds FRun empty and does nothing.
  if (!FRun)
    return;
  // Join comes before Result is read, because the run's thread writes it.
  FRun->Join();
  const TRunKind Kind = FRun->Kind;
  const TRestoreRequest Request = std::move(FRun->Request);
  const TRestoreResult Result = std::move(FRun->Result);
  // FRun is cleared before the controls unlock, so SetRunLock and everything called from here see
  // no run.
  FRun.reset();
  FProgressTimer->stop();
  FStatusWindow->hide();
  ProgressBar->SetStyle(npsNormal);
  ProgressBar->SetPosition(0);
  laFile->clear();
  laFile->setToolTip(QString());
  // The zip page binds its source again before the controls are unlocked.
  tsZipArchive->RunEnded(Request, Result);
  SetRunLock(false);
  if (Kind == rnRestore) {
    btRestore->setText(RestoreText("Restore"));
    SetRestoreGlyph(btRestore, rgRestore);
    SetRestoring(false);
    // The end of this run: what it restored of its total, its errors and
    // whether it was stopped; nothing when it never started.
    FCountText = Result.CountText;
    ShowCount();
    btLog->setEnabled(QFileInfo::exists(FLogName));
  }
  // A question whether to stop is withdrawn; if a close waited for this run, the window closes
  // now, skipping the log error and the opening of a file.
  FRunClosing.WithdrawQuestion();
  if (FRunClosing.RunEnded()) {
    // The close that waited for the run.
    Q_EMIT RunEnded();
    close();
    return;
  }
  // A log that could not be written is reported once the run is over.
  if (!Result.LogError.isEmpty())
    ErrorDialog(Result.LogError);
  // An opened file was written to the temporary folder; the desktop's default application for it
  // opens it.
  if (Kind == rnOpen && !Result.OpenFile.isEmpty() &&
      !QDesktopServices::openUrl(QUrl::fromLocalFile(Result.OpenFile)))
    ErrorDialog(RestoreText("File name association not found or invalid!"));
  Q_EMIT RunEnded();
}

void TMainForm::SetRestoring(bool Value)
{
  // Entering or leaving a restore always clears a pause.
  FRestPaused = false;
  SetPauseGlyph(false);
  btPause->setEnabled(Value);
  FRestoring = Value;
  // Opening a file is off during a restore and needs the temporary folder.
  btOpen->setEnabled(!Value && FTempDirOk);
}

void TMainForm::SetRunLock(bool Locked)
{
  // A run reads the settings it was given; what would start another run or
  // change the page it came from waits.
  const bool Restore = FRun && FRun->Kind == rnRestore;
  // While locked, only a restore's own button stays on, as Stop; unlocked, it is on for the
  // directory page, and on the zip page when that page can restore.
  btRestore->setEnabled(!Locked || Restore);
  if (!Locked)
    btRestore->setEnabled(pcMain->currentIndex() == 0 || tsZipArchive->CanRestore());
  for (QWidget* Control : std::initializer_list<QWidget*>{bbZipMode, FDirFilter.Preview, FSchedFilter.Preview,
                                                          btOpen, btOptions, rbFiles, rbDirs, rbSched})
    Control->setEnabled(!Locked);
  // btOpen is set again after the loop because it also needs the temporary folder.
  btOpen->setEnabled(!Locked && FTempDirOk);
  tsZipArchive->SetRunning(Locked);
}

void TMainForm::UpdateProgress()
{
  if (!FRun)
    return;
  // The status window's stop button stops the run at the next poll.
  if (FStatusWindow->isVisible() && FStatusWindow->Stopped())
    FRun->Control.Stop();
  // The bar follows the run's progress only in normal style; while the status window is up, the
  // bar is continuous and its position is left alone.
  if (ProgressBar->Style() == npsNormal)
    ProgressBar->SetPosition(FRun->Control.Progress());
}

// --- What a run asks and tells ---

TPasswordAnswer TMainForm::AskPassword(const QString& Prompt, bool ShowSkip, QString& Password)
{
  std::int32_t EncMode = 0;
  const int Result = ::AskPassword(CenterPos, windowTitle(), Prompt, ShowSkip, false, Password, EncMode);
  // Ok gives the password, Yes is the skip answer, and any other result cancels.
  return Result == mrOk ? paOk : Result == mrYes ? paSkip : paCancel;
}

bool TMainForm::Confirm(const QString& Text)
{
  // Yes is the default answer.
  return ConfirmDialogAt(BottomLeftPos(laUncompress), Text, mbYes, dmActiveForm);
}

void TMainForm::ShowError(const QString& Text)
{
  // The run ends with it: a question whether to stop it goes.
  FRunClosing.WithdrawQuestion();
  ErrorDialog(Text);
}

void TMainForm::ShowPreview(const TRestorePreview& Preview)
{
  // Each preview line becomes a row of its text and its file count.
  TPreviewRows Rows;
  for (const TPreviewLine& Line : Preview.Lines)
    Rows.append({Line.LineText(), Line.FileCount});
  TPreviewOptions Options;
  if (Preview.NotEmpty)
    Options.Include(poNotEmpty);
  FPreview->Execute(Preview.Title, Preview.Base, Preview.Hint, Options, Rows);
}

void TMainForm::ShowSummary(const TRestoreSummary& Summary)
{
  // The run has done its work: a question whether to stop it goes.
  FRunClosing.WithdrawQuestion();
  // Without errors a plain notice shows; with errors, a dialog that also holds the details.
  if (Summary.Errors == 0)
    InfoDialogAt(BottomLeftPos(laUncompress), Summary.Text, dmActiveForm);
  else
    ShowDetailInfo(BottomLeftPos(laUncompress), windowTitle(), Summary.Text, iiError, Summary.Details);
}

void TMainForm::CurrentFile(const QString& Text)
{
  const QFontMetrics Metrics = laFile->fontMetrics();
  // The path is shortened to the wider of the bar and the label, so a narrow label still uses the
  // room of the bar.
  const int Width = std::max(ProgressBar->width(), laFile->width());
  ShowShortenedText(laFile, Text, ShortenPathToWidth(Text, Width, [&Metrics](const QString& T) {
                      return Metrics.horizontalAdvance(T);
                    }));
}

void TMainForm::RestoredCount(const QString& Text)
{
  // The text is kept so that a pause can be appended to it and the end of a restore can replace
  // it.
  FCountText = Text;
  ShowCount();
}

void TMainForm::Status(const QString& Line, const QString& Detail)
{
  // Two empty texts end the scan: the window hides and the bar returns to normal progress.
  if (Line.isEmpty() && Detail.isEmpty()) {
    FStatusWindow->hide();
    ProgressBar->SetStyle(npsNormal);
    return;
  }
  // The first status opens the window with a title chosen by the run's kind; later ones only
  // change its line.
  if (!FStatusWindow->isVisible()) {
    const bool Zip = FRun && FRun->Kind == rnZipLoad;
    FStatusWindow->ShowStatus(CenterPos,
                              Zip ? RestoreText("Scanning zip archive") : RestoreText("Scanning directories"),
                              Line, true, 10);
    ProgressBar->SetStyle(npsContinuous);
  } else {
    FStatusWindow->SetStatus(Line);
  }
  // The detail is set on every call, the first included.
  FStatusWindow->SetInfo(Detail);
}
