#pragma once

#include "device/core/DeviceCommandLine.h"
#include "device/core/DevicePaths.h"
#include "device/core/DeviceRunner.h"
#include "device/core/DeviceSettings.h"
#include "device/core/DeviceUi.h"
#include "dialogs/KeldraForm.h"
#include "dialogs/ProgramStart.h"
#include "dialogs/WindowRun.h"

#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class TDeviceUiBridge;
class TNumUpDown;
class TRangeEdit;
class TTextFilter;

// Whether the task in the window differs from its file.
enum TEditStatus
{
  esNew,
  esChanged,
  esSaved
};

// What the window shows of the open device, read on the work's thread.
struct TDeviceInfoView
{
  QString Name;
  QString Manufacturer;
  QString Description;
  QString Type;
  QString Power;
  QString Firmware;
};

// What the window shows of Device, read on the work's thread.
TDeviceInfoView ReadDeviceInfo(const TPortableDevice& Device);

namespace Device {

// The main window of KeldraDevice: the connected devices, the folder tree of
// the open device with the folders to back up, the files of a folder, the
// settings of the backup and the progress lines. Everything that touches the
// device (listing the devices, opening and reading one, finding a task's
// device, the backup) runs as a piece of work on a thread of its own
// (TDeviceRunner), while the window stays responsive and disables what
// could start other work or close the device in use; the work reaches the
// window through a TDeviceUiBridge. The window reads the tree it shows from
// the device's object list, which only a piece of work changes.
//
// Closing while a backup runs asks to cancel it first; the window closes
// once the work has ended, so no copy outlives the device it reads.
class TMainForm : public TKeldraForm, private TDeviceUi
{
  Q_OBJECT

public:
  // Program: the start's result (PrepareProgram), the globals set.
  explicit TMainForm(const TProgramContext& Program, QWidget* Parent = nullptr);
  ~TMainForm() override;

  // A piece of work runs.
  bool Busy() const { return bool(FJob); }
  // The exit code of an unattended run (/force with /close); -1 otherwise.
  int ExitCode() const { return FExitCode; }
  const QString& IniName() const { return FPaths.IniName; }
  const QString& TaskName() const { return FTaskName; }
  TEditStatus EditStatus() const { return FEditStatus; }

Q_SIGNALS:
  // A piece of work has ended and the window shows its result.
  void JobEnded();

protected:
  void closeEvent(QCloseEvent* Event) override;
  void changeEvent(QEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  // One piece of work, and what the window does once it has ended.
  struct TJob : TWindowRun
  {
    using TWindowRun::TWindowRun;
    bool Backup = false;
    std::function<void()> OnDone;
  };

  // --- Building and the life of the window (DeviceMain.cpp) ---
  QWidget* BuildDevicePanel();
  QWidget* BuildTreePanel();
  QWidget* BuildFilesPanel();
  QWidget* BuildSettingsPanel(); // DeviceSettingsPanel.cpp
  QWidget* BuildButtonRow();
  QWidget* BuildProgressPanel();
  void FormCreate(const TProgramContext& Program);
  void FormShow() override;
  bool FormCloseQuery() override;
  void FormClose() override;
  void StartTimer();
  void ApplySettings(const TDeviceSettings& Settings);
  TDeviceSettings ReadControls();

  // --- Work ---
  void StartJob(bool Backup, std::function<void(TDeviceRunner&)> Work, std::function<void()> OnDone);
  void JobFinished();
  // Disables what must wait while work runs.
  void SetBusy(bool Value);
  void UpdateButtons();

  // --- Devices, tree and files ---
  void LoadDeviceList(const QString& Header, std::function<void()> Then = {});
  void lbDevicesClick();
  void SelectDevice(int Index, bool SelectAll);
  void ShowDeviceInfo(const TDeviceInfoView& Info);
  void FitDeviceInfo();
  // Empties the device group, the tree and the file list.
  void ClearDevice();
  // Builds the tree anew from the object list read last.
  void ReadDeviceContent();
  void AddFolderNodes(QTreeWidgetItem* Node, int Index);
  void ExpandNode(QTreeWidgetItem* Node);
  void ShowFolderFiles(int Index);
  void tvObjectsSelectionChanged();
  // Selects the node of object Index in addition, making the nodes down to
  // it first; false when the object is no folder of the tree.
  bool SelectTreeNodeByIndex(int Index);
  std::vector<int> SelectedFolders() const;
  void lvFilesHeaderClick(int Column);
  void SortFiles();

  // --- Task files and the shortcut (DeviceMainTasks.cpp) ---
  void LoadDeviceTask(const QString& FileName, std::function<void(bool)> Then);
  void ApplyTask(const TDeviceTask& Task, const std::vector<int>& Folders);
  bool SaveDeviceTask(const QString& FileName);
  bool SaveDeviceTaskAs();
  // 0 go on, 1 no task name (changes dropped), 2 cancelled.
  int QuerySaveDeviceTask();
  void SetEditStatus(TEditStatus Status);
  void TaskChanged() { SetEditStatus(esChanged); }
  void UpdateCaption();
  QString FileDialogFilter() const;
  void bbOpenClick();
  void bbSaveClick();
  void bbShortcutClick();

  // --- The backup ---
  void bbStartClick();
  void RunBackup(bool LogTaskLines);
  void RunUnattended();

  // --- Settings controls (DeviceSettingsPanel.cpp) ---
  void UpdateCompressionControls();
  void FitNoCompList();
  void ShowNoCompList();
  void ShowFilterText();
  void ArrangeTimeSlotControls();
  void ShowTimeSlot();
  void ReadTimeSlotControls();
  void cbTimeSlotChange(int Index);
  void FromDateChange();
  void ToDateChange();
  void bbNoCompClick();
  void FilterBtnClick();
  void bbPhDirClick();
  void bbDestDirClick();
  void bbResetClick();

  // --- Other buttons ---
  void bbCopyClick();
  void bbInfoClick();
  void bbHelpClick();

  // --- TDeviceUi: what the work asks and tells, on this window's thread ---
  bool AskDeviceNotReady(const QString& Name) override;
  void AddProgressLine(const QString& Line) override;
  void ReplaceLastLine(const QString& Line) override;
  void ShowLastDir(const QString& Text) override;

  // Components, by the names the tests and the translations know.
  QListWidget* lbDevices;
  QPushButton* bbRefresh;
  QLabel* imgWarning;
  QGroupBox* gbDevice;
  QLabel* laManu;
  QLabel* laDesc;
  QLabel* laType;
  QLabel* laPower;
  QLabel* laFirmware;
  QTreeWidget* tvObjects;
  QTreeWidget* lvFiles;
  QComboBox* edDestDir = nullptr;
  QPushButton* bbPhDir;
  QPushButton* bbDestDir;
  QGroupBox* paFileProc;
  QCheckBox* cbComp;
  QCheckBox* cbZipComp;
  QLabel* lbComp;
  QListWidget* NoCompList;
  QPushButton* bbNoComp;
  QGroupBox* gbTimeSlot;
  QComboBox* cbTimeSlot;
  QLabel* lbFrom;
  QDateTimeEdit* FromDate;
  QLabel* lbTo;
  QDateTimeEdit* ToDate;
  TRangeEdit* reDays;
  TNumUpDown* udDays;
  QLabel* lbDays;
  QGroupBox* gbFilter;
  QLineEdit* edFilterMask;
  QLabel* lbRegular;
  QPushButton* FilterBtn;
  QGroupBox* rgOverwrite;
  QRadioButton* rbOlder;
  QRadioButton* rbAll;
  QRadioButton* rbNone;
  QCheckBox* cbArchive;
  QPushButton* bbReset;
  QPushButton* bbOpen;
  QPushButton* bbSave;
  QPushButton* bbSaveAs;
  QPushButton* bbShortcut;
  QPushButton* bbStart;
  QPushButton* bbHelp;
  QPushButton* bbInfo;
  QPushButton* bbQuit;
  QLineEdit* edLastDir;
  QPlainTextEdit* meProgress;
  QPushButton* bbCopy;
  QTimer* tmStart;

  TDevicePaths FPaths;
  TDeviceCommandLine FCommandLine;
  TDeviceSettings FSettings; // as read, with what no control holds
  std::unique_ptr<TPortableDeviceManager> FManager;
  TPortableDevice* FDevice = nullptr; // the device the window shows; none after a reload lost it
  std::unique_ptr<TTextFilter> FFilter;
  QString FTaskName;
  QString FTaskDevice; // the device of the task as loaded or saved last; empty for none yet
  QString FProgVersName;
  QString FProgVersDate;
  QString FKeldraPath;
  TEditStatus FEditStatus = esNew;
  std::vector<int> FSelection; // object indexes of the selected folders, in selection order
  int FDestCaret = 0;          // where a placeholder goes in the destination (0: at the end)
  int FSortColumn = 0;
  bool FSortDescending = false;
  bool FFilling = false; // controls are being filled: no change of the task
  TRunClosing FRunClosing{this};
  int FExitCode = -1;
  std::unique_ptr<TJob> FJob;
};

} // namespace Device
