#pragma once

#include "restore/core/RestoreRunner.h"
#include "restore/core/RestoreSettings.h"

#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;

// The zip page of the main window (tsZipArchive): restoring entries of one
// archive or of a folder of per-folder archives. The main window talks to the
// page only through the calls below; the page keeps its own settings
// (ZipDir, LastZipArchive, Split and the archive history) and builds the
// request of its runs.
//
// This version holds the page's place: it keeps those settings from one
// start to the next and offers the way back to the directory page, but it
// reads no archive and restores nothing.
class TZipPage : public QWidget
{
  Q_OBJECT

public:
  explicit TZipPage(QWidget* Parent = nullptr);

  void LoadSettings(const TRestoreSettings& Settings);
  void StoreSettings(TRestoreSettings& Settings) const;

  // The page was brought to the front: it opens the archive it had, or asks
  // for one.
  void Activate();
  // Ctrl+A, Ctrl+N: every entry selected, or none.
  void SelectAll(bool Select);
  // F5: the archive read again.
  void Reload();
  // Whether the Restore button has something to run here.
  bool CanRestore() const;
  // The request of the Restore button, with the settings the window read
  // from its controls; false when there is nothing to run (the page told
  // the user why).
  bool MakeRequest(const TRestoreSettings& Settings, TRestoreRequest& Request);
  // A run began or ended: while it runs, the page changes nothing the run
  // depends on.
  void SetRunning(bool Running);
  // The window was resized.
  void LayoutColumns();

Q_SIGNALS:
  // "Switch to directory mode" was clicked.
  void DirModeRequested();

private:
  QPushButton* bbDirMode;
  QLabel* laPlaceholder;
  // Settings kept for the next start.
  bool FZipDir = false;
  QString FLastZipArchive;
  QString FSplit;
  QStringList FHistory;
};
