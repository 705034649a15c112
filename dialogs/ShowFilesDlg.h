#pragma once

#include "dialogs/TKeldraDialog.h"

#include <QString>

class QFileSystemModel;
class QLabel;
class QModelIndex;
class QPushButton;
class QToolButton;
class QTreeView;

// Gives the detail columns of a file list on a QFileSystemModel (size, kind,
// date) the widths their usual texts need and lets the name take the rest.
void FitFileListColumns(QTreeView* View);

// --- Plain logic ---

// True when the list may go up from Current: it lies beneath Root and is not
// Root itself, compared case-sensitively with trailing '/' ignored.
bool CanLeaveFolder(const QString& Current, const QString& Root);

// --- The form ---

// Shows the folders and files of one folder, read-only, and lets the user walk
// down into sub-folders and back up, but never above the folder it was opened
// on. A double-clicked file is handed to the desktop to open.
class TShowFilesDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TShowFilesDialog(QWidget* Parent = nullptr);

  // Shows Dir under the caption ATitle ("Show files" when empty). A Dir that
  // is not an existing folder (links followed) is reported and the form is
  // not shown.
  void Show(const QString& ATitle, const QString& Dir);

protected:
  void FormShow() override;
  void resizeEvent(QResizeEvent* Event) override;

private:
  void SetFolder(const QString& Folder);
  // The folder's path above the list, shortened to its width.
  void ShowFolderLine();
  void ItemActivated(const QModelIndex& Index);
  void DirUpClick();

  QLabel* pnTop;
  QTreeView* lvFiles;
  QToolButton* btnDirUp;
  QPushButton* OKBtn;
  QFileSystemModel* FModel;
  QString RootName;
  QString FCurrent;
};

// Show on a form of its own. Unattended nothing is shown.
void ShowFilesOfFolder(const QString& ATitle, const QString& Dir);
