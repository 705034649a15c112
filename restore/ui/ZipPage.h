#pragma once

#include "restore/core/RestoreRunner.h"
#include "restore/core/RestoreSettings.h"
#include "restore/core/ZipSource.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QModelIndex;
class QPushButton;
class QRadioButton;
class QSplitter;
class QTableView;
class QTreeView;
class TZipFileRows;
class TZipFolderTree;

// The zip page of the main window (tsZipArchive): restoring entries of one
// archive or of a folder of per-folder archives. The page shows the loaded
// source as a folder tree with check states and the files of the chosen
// folder in a list, and keeps the selection in the source's items. It reads
// no archive itself: loading and opening an entry are runs it asks the
// window for (RunRequested), and a restore is the window's Restore button
// with the request MakeRequest builds. The main window talks to the page
// only through the calls below; the page keeps its own settings (ZipDir,
// LastZipArchive, Split and the archive history).
class TZipPage : public QWidget
{
  Q_OBJECT

public:
  explicit TZipPage(QWidget* Parent = nullptr);
  ~TZipPage() override;

  void LoadSettings(const TRestoreSettings& Settings);
  void StoreSettings(TRestoreSettings& Settings) const;
  // Where the window restores to, for the hint of a file row.
  void SetTargetText(std::function<QString()> Target) { FTargetText = std::move(Target); }

  // The page was brought to the front: it loads the archive it had, or asks
  // for one.
  void Activate();
  // Ctrl+A, Ctrl+N: every entry selected, or none.
  void SelectAll(bool Select);
  // F5: the archive read again.
  void Reload();
  // Whether the Restore button has something to run here.
  bool CanRestore() const;
  // The request of the Restore button, with the settings the window read
  // from its controls; false when there is nothing to run.
  bool MakeRequest(const TRestoreSettings& Settings, TRestoreRequest& Request);
  // A run began or ended: while it runs, the page starts no other run and
  // changes nothing the run depends on (the selection may change).
  void SetRunning(bool Running);
  // A run the page asked for has ended; the window calls it before it
  // leaves the running state.
  void RunEnded(const TRestoreRequest& Request, const TRestoreResult& Result);
  // The window was resized.
  void LayoutColumns();

Q_SIGNALS:
  // "Switch to directory mode" was clicked.
  void DirModeRequested();
  // The page asks for a run: rkZipLoad, or rkZipOpen (the window gives it
  // its temporary folder as Target). Emitted only while no run is on.
  void RunRequested(const TRestoreRequest& Request);

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

private:
  // Loads FileName (one archive, or with DirMode the archives of its name
  // below its folder). AskOnFailure: when it does not load, the open
  // dialog follows.
  void OpenZipSource(const QString& FileName, bool DirMode, bool AskOnFailure);
  // The open dialog, then the load of the chosen archive; false when it
  // was cancelled.
  bool SelectZipArchive(bool RootFolderMode);
  void rbZipFileClick();
  void rbZipDirClick();
  void btZipOpenClick();
  void ToggleFolder(const QModelIndex& Node);
  void ToggleFile(int Row);
  void ShowNodeFiles();
  void ShowSelectionCount();
  void UpdateButtons();
  void ApplySplit();

  friend class TZipFileDelegate;
  friend class TZipTreeDelegate;

  QRadioButton* rbZipFile = nullptr;
  QRadioButton* rbZipDir = nullptr;
  QComboBox* edZipArchive = nullptr;
  QPushButton* bbArchive = nullptr;
  QPushButton* bbDirMode = nullptr;
  QSplitter* VSplitter = nullptr;
  QTreeView* tvFiles = nullptr;
  QTableView* lvFiles = nullptr;
  QPushButton* bbExpand = nullptr;
  QPushButton* bbCollaps = nullptr;
  QPushButton* btSelNone = nullptr;
  QPushButton* btSelAll = nullptr;
  QPushButton* btReload = nullptr;
  QPushButton* btZipOpen = nullptr;
  QLabel* lbCount = nullptr;

  // The loaded source: the runs fill and read it, the models show it.
  std::shared_ptr<TZipSource> FZip;
  TZipFolderTree* FTree = nullptr;
  TZipFileRows* FRows = nullptr;
  std::function<QString()> FTargetText;
  bool FZipDirMode = false; // the source was chosen as a folder of archives
  bool FRunning = false;
  bool FLoading = false;     // a load of this page runs
  bool FAskOnFailure = false;
  bool FSplitApplied = false;
  QString FSplit;
};
