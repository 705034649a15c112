#pragma once

#include "dialogs/TKeldraDialog.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;
class QTimer;
class TListSelectDialog;
struct TMonFilter;

// The small windows of KeldraWatchdog: the status window the tray icon
// opens, the hint window of the destination notice, the start screen of an
// unattended start into the background, the choice of a source folder and
// the read-only view of a monitor's filters.

// --- The status window ---

// Results of the status window.
enum TInfoResult
{
  irClose, // closed
  irOpen,  // "Edit monitoring": show the main window
  irBackup // start an immediate backup (and show the main window)
};

// Where the status window goes: its bottom-right corner, from the work area
// of the screen under the mouse and the tray icon's place on it (an empty
// Tray where the desktop does not tell). Beside a tray at the left edge: the
// work area's bottom-left corner moved by (Offset, -Offset) plus the
// window's width; at the top edge: its top-right corner moved by (-Offset,
// Offset) plus the window's height; otherwise its bottom-right corner moved
// by (-Offset, -Offset).
QPoint StatusWindowCorner(const QRect& WorkArea, const QRect& Tray, const QSize& Window, int Offset);

using TGetStrings = std::function<QStringList()>;

class TShowInfoDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TShowInfoDialog(QWidget* Parent = nullptr);
  ~TShowInfoDialog() override;

  // Shows the window modally with InfoText and ButtonText on the open
  // button; placed with its bottom-right corner at Corner (centred when it
  // is null), inside the work area. With GetFileList the show-files and
  // start buttons are there.
  TInfoResult Execute(const QString& Title, const QString& InfoText, const QString& ButtonText,
                      const QPoint& Corner, bool ShowStatus, TGetStrings GetFileList);
  // The two status lines.
  void ShowStatus(const QString& TimeStatus, const QString& FileStatus);

private:
  QLabel* laInfo;
  QLabel* laStatus;
  QLabel* laFiles;
  QPushButton* btOpen;
  QPushButton* btFiles;
  QPushButton* btStart;
  TListSelectDialog* FileListDlg;
  TGetStrings FGetFileList;
};

// Runs the status window, one at a time; UpdateInfoDialogStatus reaches it
// while it is open.
TInfoResult ShowInfoDialogBox(const QString& Title, const QString& InfoText, const QString& ButtonText,
                              const QPoint& Corner, bool ShowStatus, TGetStrings GetFileList);
void UpdateInfoDialogStatus(const QString& TimeStatus, const QString& FileStatus);
// The open status window, else nullptr.
TShowInfoDialog* InfoDialog();

// --- The hint window ---

// A small window with an icon and a text that stays open beside the work
// (modeless) until it is closed, or Delay seconds have passed (0: no time
// limit). HintType 4 shows no icon, 1 a warning.
class TfrmShowHint : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TfrmShowHint(QWidget* Parent = nullptr);
  void Execute(const QPoint& APos, int HintType, const QString& ATitle, const QString& AHint, int Delay);

private:
  QLabel* imgIcon;
  QLabel* stInfo;
  QPushButton* btClose;
  QTimer* FTimer;
};

// The program's one hint window, made at the first call.
void ShowHintWindow(const QPoint& APos, int HintType, const QString& ATitle, const QString& AHint, int Delay);
TfrmShowHint* HintWindow();

// --- The start screen ---

// A borderless window with the program's picture and its version, centred
// on the primary screen; the program closes it after three seconds.
class TStartScreen : public QWidget
{
  Q_OBJECT

public:
  explicit TStartScreen(QWidget* Parent = nullptr);
  void ShowMsg(const QString& VersInfo);

protected:
  void paintEvent(QPaintEvent* Event) override;

private:
  QLabel* laVersion;
};

// --- Choosing an item, and the filter view ---

class TSelectListItemDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TSelectListItemDialog(QWidget* Parent = nullptr);
  // The chosen index, -1 when cancelled; the first item is selected at the
  // start. APos: the top-left corner. A queued answer (SetNextAnswer) of
  // 100 + N chooses item N, any other cancels.
  int Execute(const QPoint& APos, const QString& Titel, const QString& Desc, const QStringList& Items);

private:
  QLabel* laDesc;
  QListWidget* lbItems;
};

class TShowFilterDialog : public TKeldraDialog
{
  Q_OBJECT

public:
  explicit TShowFilterDialog(QWidget* Parent = nullptr);
  void Execute(const TMonFilter& Filter);

private:
  QLabel* laSubDirs;
  QLabel* laDirFilt;
  QLabel* laRegular;
  QLabel* laFileFilt;
  QLabel* laFileExt;
  QListWidget* lbSubDirs;
  QListWidget* lbDirFilt;
  QListWidget* lbFileFilt;
  QListWidget* lbFileExt;
};

// The lines of the file-filter list: "All files" when the filter is off,
// else "only :" or "all except :" followed by its entries.
QStringList FileFilterLines(const TMonFilter& Filter);
