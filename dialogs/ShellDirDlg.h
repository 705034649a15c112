#pragma once

#include "dialogs/ShellDirRules.h"
#include "dialogs/TKeldraDialog.h"

#include <QString>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QFileSystemModel;
class QLabel;
class QMenu;
class QModelIndex;
class QPushButton;
class QSplitter;
class QToolButton;
class QTreeView;
class TFolderTreeFilter;

// The suite's folder chooser: a folder tree with the roots Desktop,
// Documents, Computer and Network, an optional file list beside it, a combo
// box with the folder path and the history of the last chosen folders,
// buttons to go to the caller's default folder, one folder up and to create
// a folder, a context menu to create, delete and update folders, and the free
// space of the selected folder's file system. Its layout and history live in
// a section of the calling program's settings file.
class TShellDirDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TShellDirDialog(QWidget* Parent = nullptr);
  ~TShellDirDialog() override;

  // Lets the user choose a folder, starting at Dir (or HomeDir when Dir is
  // empty; see FolderTargetFor). Hidden shows hidden folders and files;
  // FileView offers the file list ("Show files"); ZipAsFiles has no effect,
  // archives are always files here. On OK Dir takes the chosen folder with
  // exactly one trailing '/' and the result is true; otherwise Dir stays.
  // Unattended it answers Cancel without showing anything.
  bool Execute(const QString& ATitle, bool Hidden, bool FileView, bool ZipAsFiles, const QString& HomeDir,
               QString& Dir);

  // The next Execute also takes a folder typed in the path box that is not
  // there yet where one can be made (MayBeNewFolder), and starts on Dir when
  // it is such a folder; it makes none, the caller does.
  void AcceptNewFolder() { FNewFolder = true; }

  // Remembers the settings file and section and, when the file exists and
  // Section is not empty, reads the history and the layout from there.
  void LoadFromIni(const QString& IniName, const QString& Section);

  // Puts the form at (50, 50) for its next showing.
  void ResetPosition();

  // The history, newest first.
  const QStringList& History() const { return FSettings.History; }
  // Takes Dir out of the history (and so out of the path box's list and its
  // completion), and saves that: a folder the caller refused after it was
  // chosen.
  void ForgetFolder(const QString& Dir);

  void done(int Result) override;

protected:
  void FormShow() override;
  // F5 updates, Ctrl with C, D, H, N, T, U, W clicks the root and tool
  // buttons; '/' in the tree begins a path in the path box.
  bool PreviewKey(QKeyEvent* Event) override;

private:
  void SetRoot(TFolderRoot Root);
  void GoTo(const TFolderTarget& Target);
  // Selects Path in the tree, switching to the computer root when the current
  // root does not hold it; an empty Path clears the selection.
  void SelectFolder(const QString& Path);
  QString TreePath() const;
  QString PathOf(const QModelIndex& ProxyIndex) const;
  // True when OK may take Text: an existing folder, or one that may be new
  // where the caller accepts it.
  bool MayChoose(const QString& Text) const;

  void TreeChanged();
  void ComboEdited(const QString& Text);
  void ComboChosen(int Index);
  void ShowFileList(bool Show);
  // The file list shows the files of the folder selected in the tree.
  void UpdateFileRoot();
  void FitFileColumns();
  void UpdateSpaceLine(const QString& Folder);
  void SetHistoryItems();

  void OkClick();
  void HomeClick();
  void UpClick();
  void NewFolderClick();
  void DeleteClick();
  void UpdateClick();
  void ShowPopup(const QPoint& Pos);

  void ApplySettings();
  void SaveToIni();

  QToolButton* sbDesktop;
  QToolButton* sbDocuments;
  QToolButton* sbComputer;
  QToolButton* sbNetwork;
  QTreeView* ShellTreeView;
  QCheckBox* cbxFiles;
  QToolButton* sbHome;
  QToolButton* sbUp;
  QToolButton* sbNewFolder;
  QComboBox* cbxSelectedDir;
  QLabel* laVolHint;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QSplitter* Splitter;
  QWidget* PanelLeft;
  QWidget* PanelRight;
  QTreeView* ShellListView;
  QMenu* PopupMenu;

  QFileSystemModel* FTreeModel;
  TFolderTreeFilter* FTreeFilter;
  QFileSystemModel* FFileModel;

  QString FIniName;
  QString FIniSection;
  QString FDefaultDir;
  QString FRevealPath; // the folder last selected by the dialog itself
  TFolderDialogSettings FSettings;
  QStringList FMounts;
  TFolderRoot FRoot = frComputer;
  bool FSettingCombo = false;
  bool FFollowingCombo = false;
  bool FNewFolder = false; // this Execute takes a new folder too
};

// Where the shared dialog of ChooseFolderEx keeps its settings.
void SetFolderDialogIni(const QString& IniName, const QString& Section);

// Execute on the program's one folder dialog, created at the first call with
// the settings given by SetFolderDialogIni and kept, with its history and
// layout, until the program ends.
bool ChooseFolderEx(const QString& ATitle, bool Hidden, bool FileView, bool ZipAsFiles,
                    const QString& HomeDir, QString& Dir);
bool ChooseFolder(const QString& ATitle, bool Hidden, bool FileView, const QString& HomeDir, QString& Dir);
// The same for a folder that may be new: the dialog also takes a folder
// typed in its path box that is not there yet where one can be made
// (MayBeNewFolder), Dir too; it makes none, the caller does.
bool ChooseNewFolder(const QString& ATitle, bool Hidden, bool FileView, const QString& HomeDir, QString& Dir);
// ForgetFolder on that dialog.
void ForgetChosenFolder(const QString& Dir);
