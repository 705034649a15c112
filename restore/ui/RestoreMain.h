#pragma once

#include "dialogs/KeldraForm.h"
#include "dialogs/ProgramStart.h"
#include "dialogs/WindowRun.h"
#include "restore/core/RestoreRunner.h"
#include "restore/core/RestoreSettings.h"
#include "restore/core/RestoreUi.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTimer;
class QTreeView;
class TFileRows;
class TFileAssociations;
class TFilterDialog;
class TNewProgressBar;
class TRestoreUiBridge;
class TShortenedLabel;
class TShellDirDialog;
class TShowFilePreview;
class TSourceFolderTree;
class TStatusWindow;
class TTextFilter;
class TTimeCompareDialog;
class TZipPage;

namespace Restore {

// The main window of KeldraRestore. It reads its controls into settings and
// a request, starts the restore runner on a thread of its own and shows what
// the run asks and reports; the run's questions reach it through a
// TRestoreUiBridge. It reads and writes no backup file itself: the runner
// does. The folder tree lists folders and the folders inside zip archives
// (TSourceFolderTree); the list shows a folder's files as the folder holds
// them when it is shown, each name with its bytes, or those of a folder
// inside an archive.
//
// Settings are read once, when the window is made, and written once, when
// it closes. Closing during a run stops the run, answers its open questions
// with Cancel, and closes once the run has ended and written its log.
class TMainForm : public TKeldraForm, private TRestoreUi
{
  Q_OBJECT

public:
  // Program: the start's result (PrepareProgram), the globals set.
  explicit TMainForm(const TProgramContext& Program, QWidget* Parent = nullptr);
  ~TMainForm() override;

  // A run (a restore, a preview or an opening) is on.
  bool Running() const { return bool(FRun); }
  const QString& IniName() const { return FIniName; }
  const QString& LogName() const { return FLogName; }
  const QString& TempDir() const { return FKeldraTempDir; }

Q_SIGNALS:
  // A run has ended and the window shows its end.
  void RunEnded();

protected:
  void closeEvent(QCloseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void changeEvent(QEvent* Event) override;

private:
  enum TRunKind
  {
    rnRestore,
    rnPreview,
    rnOpen,
    rnZipLoad // the zip page reads its source
  };
  // One run, and what it was asked and answered.
  struct TRun : TWindowRun
  {
    using TWindowRun::TWindowRun;
    TRunKind Kind = rnRestore;
    TRestoreRequest Request;
    TRestoreResult Result; // the runner's, once the run is joined
  };

  // The file filter rows of the directory and of the schedule page: the
  // filter, which only the filter dialog edits, with its caption, whether it
  // is a regular expression, the dialog's button, and the preview.
  struct TFilterRows
  {
    QLineEdit* Edit;
    QLabel* Regular;
    QPushButton* Settings;
    QPushButton* Preview;
  };

  // --- Building and the life of the window ---
  void BuildDirectoryPage(QWidget* Page);
  QWidget* BuildFilesPage();
  QWidget* BuildDirPage();
  QWidget* BuildSchedPage();
  // The filter rows at Row and the row below of Page's Grid, named Names (the
  // caption, the edit, the regular label, the button, the preview); Kind is
  // the preview's.
  TFilterRows BuildFilterRows(QWidget* Page, QGridLayout* Grid, int Row, TRestoreKind Kind,
                              const std::array<const char*, 5>& Names);
  void BuildControlPanel(QWidget* Panel);
  void BuildShortcuts();
  void FormCreate(const TProgramContext& Program);
  void FormShow() override;
  // Writes the settings and empties the temporary folder.
  void FormClose() override;
  void ApplySettings(const TRestoreSettings& Settings);
  // The settings as the controls hold them.
  TRestoreSettings ReadControls() const;
  void UpdateCaption();
  void LayoutFileColumns();

  // --- The directory page ---
  TRestoreMode SourceMode() const;
  void SourceKindClick(TRestoreMode Mode);
  void ZipUnpackCBClick();
  void ShowSourceFolder(const QString& Path, bool ShowZipInTree, bool Reset);
  // The folder selected in the tree: the list shows it, the boxes follow it.
  void fShellTreeViewClick();
  QString TreePath() const;
  // Scrolls the tree sideways so that the name of Node shows.
  void ShowTreeName(const QModelIndex& Node);
  // The list shows the files of the tree's node Node: a folder's as it holds
  // them now, a folder inside an archive's from its directory.
  void ShowListFolder(const QModelIndex& Node);
  void SetTreeIcons();
  void SelectPendingFiles();
  QStringList SelectedFiles() const;
  void SelectAllFiles(bool Select);
  void edFolderChange(const QString& Text);
  void edFolderCommit(const QString& Text);
  void UpdateFilterTexts();
  void bbFilterClick();
  void SetBakMode(int Mode);
  void bbDirModeClick();
  void bbZipModeClick();

  // --- Commands ---
  void btOpenClick();
  void btOptionsClick();
  void btPauseClick();
  void btInfoClick();
  void btLogClick();
  void btDestClick();
  void btnTimeSettingsClick();
  void bbHelpClick();
  void ShowFocusedHint();

  // --- Runs ---
  void btRestoreClick();
  void PreviewClick(TRestoreKind Kind);
  // A load or an opening the zip page asks for.
  void ZipRunRequested(TRestoreRequest Request);
  void StartRun(TRunKind Kind, const TRestoreSettings& Settings, const TRestoreRequest& Request);
  void RunFinished();
  // Enters or leaves the state of a running restore.
  void SetRestoring(bool Value);
  void SetPauseGlyph(bool Paused);
  // laCount: the counter line of the run (FCountText), and "Paused" while
  // the run is paused.
  void ShowCount();
  void SetRunLock(bool Locked);
  void UpdateProgress();

  // --- TRestoreUi: what a run asks and tells, on this window's thread ---
  TPasswordAnswer AskPassword(const QString& Prompt, bool ShowSkip, QString& Password) override;
  bool Confirm(const QString& Text) override;
  void ShowError(const QString& Text) override;
  void ShowPreview(const TRestorePreview& Preview) override;
  void ShowSummary(const TRestoreSummary& Summary) override;
  void CurrentFile(const QString& Text) override;
  void RestoredCount(const QString& Text) override;
  void Status(const QString& Line, const QString& Detail) override;
  void LogLine(const QString&) override {}

  // Components, by the names the tests and the translations know.
  QStackedWidget* pcMain;
  QWidget* tsDirectories;
  TZipPage* tsZipArchive;
  QTreeView* fShellTreeView;
  QComboBox* edFolder;
  QRadioButton* rbFiles;
  QRadioButton* rbDirs;
  QRadioButton* rbSched;
  QPushButton* bbZipMode;
  QStackedWidget* pcSource;
  QTreeView* fShellListView;
  QCheckBox* cbSubdirs;
  TFilterRows FDirFilter; // laDFileFilter, edDFileFilter, lbDRegular, bbDFilter, bbPreviewDir
  QCheckBox* cbEmptyDirs;
  QGroupBox* gbBakFiles;
  QRadioButton* rbBakIgnore;
  QRadioButton* rbBakExclude;
  QRadioButton* rbBakUse;
  QLineEdit* edtBakSuffix;
  QPushButton* bbResetSuffix;
  QLabel* StaticText1;
  QDateEdit* dtpBakDate;
  QPushButton* bbBakToday;
  QDateEdit* dtpRest;
  QPushButton* bbToday;
  QLineEdit* edDirFilter;
  QLineEdit* edDriveId;
  TFilterRows FSchedFilter; // laSFileFilter, edSFileFilter, lbSRegular, bbSFilter, bbPreviewSched
  QPushButton* btNoFiles;
  QPushButton* btAllFiles;
  QWidget* paUnpack;
  QLabel* laUncompress;
  QCheckBox* GzUnPackCB;
  QCheckBox* ZipUnpackCB;
  QCheckBox* cbDecrypt;
  QPushButton* btOpen;
  QPushButton* btOptions;
  QComboBox* cbTarget;
  QPushButton* btDest;
  QRadioButton* rbOverwriteOlder;
  QPushButton* btnTimeSettings;
  QRadioButton* rbOverwriteAll;
  QRadioButton* rbOverwriteNone;
  QCheckBox* cbProtected;
  QCheckBox* cbResArchive;
  QCheckBox* cbCreationTime;
  QLabel* laFile;
  TNewProgressBar* ProgressBar;
  TShortenedLabel* laCount; // a long result never widens the window
  QPushButton* btPause;
  QPushButton* btLog;
  QPushButton* btRestore;
  QPushButton* bbHelp;
  QPushButton* bbInfo;
  QPushButton* bbQuit;

  TSourceFolderTree* FTreeModel;
  TFileRows* FFileRows; // the list of the folder, or of the folder inside an archive
  QTimer* FProgressTimer;

  // The dialogs that live as long as the window.
  TShellDirDialog* FDirDialog;
  TTimeCompareDialog* FTimeDialog;
  TStatusWindow* FStatusWindow;
  TFilterDialog* FFilterDialog;
  TShowFilePreview* FPreview;
  std::unique_ptr<TTextFilter> FFileFilter;
  std::unique_ptr<TFileAssociations> FAssociations;

  TRestoreSettings FSettings; // as read, with what no control holds
  QString FProgVersName;
  QString FProgVersDate;
  QString FUserPath;
  QString FIniName;
  QString FLogName;
  QString FKeldraTempDir;
  QString FKeldraPath;
  QStringList FPendingFiles; // names from the command line still to be selected
  QString FListFolder;       // the folder the list shows
  QString FCountText;        // the counter line of the run, shown in laCount
  int FDefWidth = 0;
  int FDefHeight = 0;
  int FDeltaTime = 2;
  bool FDstIgnore = false;
  int FBakMode = 0;
  bool FZipMode = false;
  bool FUseDarkMode = false;
  bool FTempDirOk = false;
  bool FRestoring = false;
  bool FRestPaused = false;
  bool FAssociating = false;
  TRunClosing FRunClosing{this};

  std::unique_ptr<TRun> FRun;
};

} // namespace Restore
