#pragma once

#include "dialogs/ProgramStart.h"
#include "watchdog/core/Watchdog.h"
#include "watchdog/core/WatchdogCommandLine.h"
#include "watchdog/core/WatchdogProgram.h"
#include "watchdog/core/WatchdogRequests.h"
#include "watchdog/core/WatchdogSettings.h"
#include "watchdog/core/WatchdogUi.h"
#include "watchdog/ui/WatchdogDialogs.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTimer;
class TClkProgress;
class TListSelectDialog;
class TSelectListItemDialog;
class TShowFilterDialog;

// The main window of KeldraWatchdog: the monitors with their tasks' settings,
// the backup interval, starting and stopping the monitoring and the log. The
// monitoring itself is TWatchdog, which the window shows and calls; closing
// the window with "Keep running in background" ticked leaves the program in
// the tray (minimised where the desktop has no tray), so it is never out of
// reach.
class TfrmKeldraWatchdog : public QWidget, private TWatchdogUi
{
  Q_OBJECT

public:
  // Program: the start's result (PrepareProgram), the globals set.
  explicit TfrmKeldraWatchdog(const TProgramContext& Program, QWidget* Parent = nullptr);
  ~TfrmKeldraWatchdog() override;

  // The unattended start of the command line (/force), after the window was
  // made: monitoring, and with /hide into the background with the start
  // screen. Without /force the window is shown, and so it is when the
  // monitoring cannot start; false where nobody could see it then (no
  // display): the program ends.
  [[nodiscard]] bool CheckForce();

  TWatchdog& Watchdog() { return *FWatchdog; }
  const QString& IniName() const { return FPaths.IniName; }
  // The program's caption line (display name and version).
  const QString& ProgVersName() const { return FProgVersName; }
  bool GoStandby() const { return FGoStandby; }
  // The tray icon, while it is shown.
  QSystemTrayIcon* TrayIcon() const { return FTray; }
  QMenu* TrayMenu() const { return FTrayMenu; }
  TStartScreen* StartScreen() const { return FStartScreen; }
  // Whether the desktop has a tray, asked again while the window waits
  // minimised for one; tests may say it has none, or one later.
  void SetTrayAvailable(std::function<bool()> Test) { FTrayAvailable = std::move(Test); }
  // Runs when the window has closed for good: the program ends.
  std::function<void()> OnClosedForGood;
  // Chooses the task file to add (a file dialog); tests answer it.
  void SetTaskChooser(std::function<QString(const QString& StartFolder)> Choose)
  {
    FChooseTask = std::move(Choose);
  }

  // The settings as the window and the monitoring hold them, written to the
  // settings file; an error box on failure.
  void SaveToIni();
  // The program ends: the watchers stop, what they reported becomes pending
  // and the settings are saved with it, to be copied after the next start.
  void SaveAtEnd();
  // Requests from the socket.
  void ShowFromRequest();
  // The status window at the tray icon (or the bottom-right corner).
  void ShowStatusWindow();
  // The text of the status window: the watched folders, and the files not
  // backed up since the user last looked.
  QString MonitoringStatusText() const;
  // Starts or stops the monitoring as the tray menu does.
  void ToggleMonitoring();
  // Ends the program: stops the monitoring (copying what is pending) and
  // closes for good.
  void QuitMonitoring();
  // Closes for good as the close box of a window without "Keep running in
  // background" does: the settings are saved, the pending files stay.
  void EndProgram();

protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void changeEvent(QEvent* Event) override;

private:
  // TWatchdogUi
  void ShowError(const QString& Text) override;
  void LogLine(const QString& Line) override;
  void ShowNotice(const QString& Text) override;
  void Refresh() override;
  void SaveSettings() override { SaveToIni(); }

  // Saves the settings once the window has read them.
  void SettingsMade();
  // The log's last lines, from the left.
  void ShowLogEnd();
  void BuildControls();
  void BuildMenus();
  void FormCreate(const TProgramContext& Program);
  void ApplyIntervalControls(const TIntervalControls& Controls);
  int GetIntervalSeconds() const;
  void EnableIntervalControls();
  void UpdateQuitButton();
  void RefreshDirList();
  void ShowTaskDetails(int Index);
  void ClearTaskDisplay();
  int SelectedIndex() const;
  // The controls of running and stopped monitoring.
  void MonitoringControls();
  void LockList(bool Locked);

  void AddDirectory();
  void RemoveDirectory();
  void EditTask();
  void ShowFilter();
  void StartClick();
  void StopClick();
  void QuitClick();
  void ShowFiles();
  void ShowLogFile();
  void CopyLog();
  void StartupClick(bool Checked);
  void ShowVersionInfo();
  void TrayActivated(QSystemTrayIcon::ActivationReason Reason);
  void OpenMainProgram();
  // Puts the icon into the tray, when the desktop has one.
  void ShowTrayIcon(bool Balloon);
  void UpdateTray();

  TWatchdogPaths FPaths;
  TWatchdogSettings FSettings;
  TWatchdogCommandLine FCommandLine;
  std::unique_ptr<TWatchdog> FWatchdog;
  TWatchdogServer FServer;
  QString FProgVersName, FProgVersDate, FKeldraPath, FJobDir;
  QSize FDesignSize;
  bool FGoStandby = false;
  bool FEditing = false;
  bool FClosingForGood = false;
  bool FSettingsRead = false;
  std::function<bool()> FTrayAvailable;
  std::function<QString(const QString&)> FChooseTask;

  // Controls.
  QListWidget* lbDirs;
  QLineEdit* edTask;
  QPushButton* btEdit;
  QLineEdit* edDest;
  QLabel* laMethod;
  QLabel* laCompress;
  QPushButton* btFilter;
  QSpinBox* seRetain;
  QPushButton* btAdd;
  QPushButton* btRemove;
  QCheckBox* cbAuto;
  QSpinBox* seInterval;
  QComboBox* cbUnit;
  QCheckBox* cbBackground;
  TClkProgress* clNext;
  QLabel* laCountdown;
  QLabel* laFiles;
  QLabel* laNotScheduled;
  QPushButton* btShowFiles;
  QPushButton* btStart;
  QPushButton* btStop;
  QPushButton* btMenu;
  QPushButton* btQuit;
  QPlainTextEdit* mmLog;
  QPushButton* btShowLog;
  QPushButton* btCopy;
  QPushButton* btClear;
  QCheckBox* cbWriteLog;
  QMenu* pmSettings;
  QAction* acStartup;
  QMenu* FTrayMenu;
  QAction* acTrayKeldra;
  QAction* acTrayInstant;
  QAction* acTrayStartStop;
  QAction* acTrayEdit;
  QAction* acTrayQuit;
  QSystemTrayIcon* FTray = nullptr;
  TListSelectDialog* ChangedFiles;
  TSelectListItemDialog* FSelectDialog;
  TShowFilterDialog* FFilterDialog;
  QPointer<TStartScreen> FStartScreen;
  QTimer* tmStartTimer;
  QTimer* tmTrayWatch;
};
