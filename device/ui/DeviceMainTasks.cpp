// Task files, the desktop shortcut and the backup of the main window.

#include "device/ui/DeviceMain.h"

#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/WinShell.h"
#include "device/core/DeviceUnattended.h"
#include "dialogs/ShowMessageDlg.h"
#include "dialogs/TKeldraDialog.h"
#include "dialogs/WinUtils.h"
#include "device/ui/DeviceUiBridge.h"
#include "device/ui/DeviceWidgets.h"
#include "engine/TextFilter.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>

#include <cstdio>

using Device::TMainForm;

namespace {

using namespace Qt::StringLiterals;

// A task file chosen in the file dialog; empty when cancelled, and at once
// when nobody can answer.
QString AskTaskFile(QWidget* Parent, bool Save, const QString& Title, const QString& Folder,
                    const QString& Current, const QString& Filter)
{
  // Only whether AnswerWithoutDialog answered matters here; the answer itself is never read.
  int Answer = 0;
  // When AnswerWithoutDialog answers in place of a dialog (given mrCancel), the choice counts as
  // cancelled and callers get an empty name, so Open and Save As stop without touching the task.
  if (AnswerWithoutDialog(Title, mrCancel, Answer))
    return QString();
  // The job folder is made when the program has not made it yet: a fresh
  // account has none, and the dialog would open in the current folder.
  QFileDialog Dialog(Parent, Title, FileDialogFolder(Folder), Filter);
  // The open and the save dialog carry different object names, so each can be found by its own
  // name.
  Dialog.setObjectName(Save ? u"SaveDialog"_s : u"OpenDialog"_s);
  Dialog.setOption(QFileDialog::DontUseNativeDialog);
  Dialog.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // Saving accepts a name that does not exist yet, while opening only accepts an existing file.
  Dialog.setFileMode(Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  // A name typed without an extension gets TaskExtension appended.
  Dialog.setDefaultSuffix(TaskExtension);
  // The current task is preselected, so Save As and Open start from the file the window shows.
  if (!Current.isEmpty())
    Dialog.selectFile(Current);
  // A rejected dialog and an accepted one with no file both give an empty name, the same as
  // cancelling.
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty())
    return QString();
  return Dialog.selectedFiles().first();
}

} // namespace

// --- Loading ---

void TMainForm::LoadDeviceTask(const QString& FileName, std::function<void(bool)> Then)
{
  TDeviceTask Task;
  QString Error;
  // The name is set before reading, so even after a failed load the caption and a later save use
  // this file.
  FTaskName = FileName;
  UpdateCaption();
  // Lines the reader reports go to the progress list at level 2 as it reads.
  if (!LoadDeviceTaskFile(FileName, ReadControls(), Task, Error,
                          [this](const QString& Line) { AddProgressLine(ProgressLine(Line, 2)); })) {
    // On failure no work is started: the error is shown, the task's device is forgotten and
    // Then(false) runs at once.
    AddProgressLine(u"  *** "_s + LogName(Error));
    FTaskDevice.clear();
    if (Then)
      Then(false);
    return;
  }
  FTaskDevice = Task.DeviceName;
  // Finding the task's device closes the one shown.
  FDevice = nullptr;
  ClearDevice();
  // These shared results are written by the work on its thread and read by OnDone only after the
  // work has ended; each lambda holds its own copy of the pointers.
  auto Found = std::make_shared<TPortableDevice*>(nullptr);
  auto Info = std::make_shared<TDeviceInfoView>();
  auto Folders = std::make_shared<std::vector<int>>();
  auto Missing = std::make_shared<QStringList>();
  StartJob(
      false,
      [this, Name = Task.DeviceName, Dirs = Task.Dirs, Found, Info, Folders, Missing](TDeviceRunner& Runner) {
        // A null device leaves Found null, which OnDone takes as a failed load.
        TPortableDevice* Device = Runner.OpenTaskDevice(*FManager, Name, nullptr);
        if (!Device)
          return;
        *Info = ReadDeviceInfo(*Device);
        *Folders = TDeviceRunner::TaskFolders(Device->Content(), Dirs, *Missing);
        *Found = Device;
      },
      [this, Task, Found, Info, Folders, Missing, Then = std::move(Then)] {
        // The device list may have been read again while the device was
        // looked for.
        lbDevices->clear();
        // The list is rebuilt from DeviceList in order, so row N is DeviceList()[N], which the
        // search below relies on.
        for (const TDeviceData& Data : FManager->DeviceList())
          lbDevices->addItem(Data.FriendlyName);
        FDevice = *Found;
        // No device found: the window shows none, the buttons follow that state and Then(false)
        // reports the failure.
        if (!FDevice) {
          UpdateButtons();
          if (Then)
            Then(false);
          return;
        }
        for (int Row = 0; Row < lbDevices->count(); ++Row)
          if (FManager->DeviceList()[std::size_t(Row)].DeviceID == FDevice->DeviceID())
            lbDevices->setCurrentRow(Row);
        ShowDeviceInfo(*Info);
        // The tree must be built from the new content before ApplyTask selects folders in it.
        ReadDeviceContent();
        ApplyTask(Task, *Folders);
        for (const QString& Dir : *Missing)
          AddProgressLine(u"  *** "_s +
                          FormatSafe(DeviceText("Directory not found on the device: %s"),
                                     {LogName(ShownDevicePath(Dir))}));
        // Marked saved only after ApplyTask has filled the controls, so the freshly loaded task
        // counts as unchanged.
        FEditStatus = esSaved;
        SetEditStatus(esSaved);
        UpdateCaption();
        if (Then)
          Then(true);
      });
}

void TMainForm::ApplyTask(const TDeviceTask& Task, const std::vector<int>& Folders)
{
  // The task's settings are used except the window position and the destination history, which
  // stay as the window has them.
  TDeviceSettings Settings = Task.Settings;
  Settings.Top = FSettings.Top;
  Settings.Left = FSettings.Left;
  Settings.DestinationHistory = ComboItems(edDestDir);
  ApplySettings(Settings);
  // The storages' own folders are there at once; deeper folders get their
  // nodes as they are selected.
  if (tvObjects->topLevelItemCount() > 0) {
    QTreeWidgetItem* DeviceNode = tvObjects->topLevelItem(0);
    for (int I = 0; I < DeviceNode->childCount(); ++I)
      DeviceNode->child(I)->setExpanded(true);
  }
  // Indexes that are not folders of the tree are skipped, since the false result is ignored.
  for (const int Index : Folders)
    SelectTreeNodeByIndex(Index);
}

// --- Saving ---

bool TMainForm::SaveDeviceTask(const QString& FileName)
{
  // Without a device there is nothing to save; false makes QuerySaveDeviceTask answer cancelled
  // (2).
  if (!FDevice)
    return false;
  TDeviceTask Task;
  Task.DeviceName = FDevice->DeviceName();
  Task.Settings = ReadControls();
  // Indexes with no object are left out of the task's folder list.
  for (const int Index : SelectedFolders())
    if (const TPortableDeviceObject* Object = FDevice->Content().Objects(Index))
      Task.Dirs += Object->Path();
  const QString Error = SaveDeviceTaskFile(FileName, Task);
  if (!Error.isEmpty()) {
    // The task is still unsaved: closing asks again.
    ErrorDialog(Error);
    return false;
  }
  // Name and device change only after a successful write, so a failed Save As keeps the old task
  // name.
  FTaskName = FileName;
  FTaskDevice = Task.DeviceName;
  SetEditStatus(esSaved);
  UpdateCaption();
  return true;
}

bool TMainForm::SaveDeviceTaskAs()
{
  if (!FDevice)
    return false;
  const QString FileName =
      AskTaskFile(this, true, DeviceText("Save backup configuration for portable device"), FPaths.JobFolder,
                  FTaskName, FileDialogFilter());
  // A cancelled dialog saves nothing and reports false.
  if (FileName.isEmpty())
    return false;
  return SaveDeviceTask(FileName);
}

void TMainForm::bbSaveClick()
{
  // A task without a name goes through the file dialog.
  if (FTaskName.isEmpty())
    SaveDeviceTaskAs();
  else
    SaveDeviceTask(FTaskName);
}

int TMainForm::QuerySaveDeviceTask()
{
  // A new or saved task needs no question and the caller goes on.
  if (FEditStatus != esChanged)
    return 0;
  const int Answer = ConfirmYesNoDialog(
      TopLeftPos(bbOpen),
      FormatSafe(DeviceText("Save changed task to \"%s\"?"), {QFileInfo(FTaskName).fileName()}), mbNo,
      dmActiveForm);
  if (Answer == mrYes) {
    // A task that could not be saved keeps the window open: closing would
    // lose it.
    const bool Saved = FTaskName.isEmpty() ? SaveDeviceTaskAs() : SaveDeviceTask(FTaskName);
    return Saved ? 0 : 2;
  }
  // Any answer other than Yes or No (the dialog closed or cancelled) stops the caller.
  if (Answer != mrNo)
    return 2;
  // No on an unnamed task drops the changes; 1 tells the caller there is no file behind the
  // window.
  if (FTaskName.isEmpty())
    return 1;
  // After No the changes are dropped and the task counts as saved, so the next query does not ask
  // again.
  SetEditStatus(esSaved);
  return 0;
}

void TMainForm::SetEditStatus(TEditStatus Status)
{
  // Without a task name the status never changes, so a task that was never loaded or saved stays
  // as it is.
  if (FTaskName.isEmpty())
    return;
  FEditStatus = Status;
  UpdateButtons();
}

void TMainForm::UpdateCaption()
{
  // The caption carries the task's base name, e.g. "C:/Jobs/Phone.dbj" gives "Phone"; no task
  // gives no name.
  setWindowTitle(FormCaptionText(DeviceText("Backup files from a portable device"),
                                 FTaskName.isEmpty() ? QString() : QFileInfo(FTaskName).completeBaseName()));
}

QString TMainForm::FileDialogFilter() const
{
  // "Backup tasks|*.dbj|all|*.*" in the form the file dialog takes.
  const QStringList Parts =
      (FormatSafe(DeviceText("Backup tasks|*.%s"), {TaskExtension}) + u'|' + DeviceText("all|*.*"))
          .split(u'|');
  QStringList Filters;
  // Parts go in pairs, e.g. "Backup tasks","*.dbj","all","*.*" become "Backup tasks (*.dbj);;all
  // (*.*)"; an odd last part is dropped.
  for (int I = 0; I + 1 < Parts.size(); I += 2)
    Filters += Parts[I] + u" ("_s + Parts[I + 1] + u')';
  return Filters.join(u";;"_s);
}

void TMainForm::bbOpenClick()
{
  // Only a cancelled query stops opening; 0 and 1 both go on to the dialog.
  if (QuerySaveDeviceTask() >= 2)
    return;
  const QString FileName =
      AskTaskFile(this, false, DeviceText("Load backup configuration for portable device"), FPaths.JobFolder,
                  FTaskName, FileDialogFilter());
  if (FileName.isEmpty())
    return;
  // The progress lines are cleared so the load's lines stand alone.
  meProgress->clear();
  LoadDeviceTask(FileName, {});
}

// --- The desktop shortcut ---

void TMainForm::bbShortcutClick()
{
  // A shortcut needs a task file to point to.
  if (FTaskName.isEmpty())
    return;
  const QString Desktop = SpecialFolderPath(CSIDL_DESKTOPDIRECTORY);
  const QString Link = ShortcutFile(Desktop, FTaskName);
  const QString Caption = DeviceText("Backup files from a portable device") + u'\n';
  // An existing shortcut asks to replace it with No as default above the button; a new one asks to
  // create it with Yes as default below the button.
  const bool Yes =
      QFileInfo::exists(Link)
          ? ConfirmDialogAt(TopLeftPos(bbShortcut),
                            Caption + FormatSafe(DeviceText("Replace existing desktop shortcut \"%s\"?"),
                                                 {ShortcutName(FTaskName)}),
                            mbNo, dmActiveForm)
          : ConfirmDialogAt(BottomLeftPos(bbShortcut),
                            Caption + FormatSafe(DeviceText("Create desktop shortcut for \"%s\"?"),
                                                 {QFileInfo(FTaskName).completeBaseName()}),
                            mbYes, dmActiveForm);
  if (Yes) {
    // A nonzero result is a system error code shown with its text; success refreshes the desktop
    // so the icon appears.
    if (const int Error = CreateDeviceShortcut(Desktop, FTaskName, QCoreApplication::applicationFilePath(),
                                               FPaths.JobFolder))
      ErrorDialogAt(BottomLeftPos(bbShortcut),
                    DeviceText("Error creating desktop shortcut!") + u'\n' + SystemErrorText(Error),
                    dmActiveForm);
    else
      RefreshDesktop();
  }
}

// --- The backup ---

void TMainForm::bbStartClick()
{
  // While any work runs the button acts as Cancel, but only a backup is stopped; a click during
  // other work is ignored.
  if (FJob) {
    // "Cancel": the copy in hand is cancelled and the backup ends.
    if (FJob->Backup)
      FJob->Control.Stop();
    return;
  }
  meProgress->clear();
  RunBackup(false);
}

void TMainForm::RunBackup(bool LogTaskLines)
{
  if (!FDevice)
    return;
  // The status names the folder of this backup, never one of the last.
  edLastDir->clear();
  // Settings and selection are read here on the window's thread, so the work never reads the
  // controls.
  const TDeviceSettings Settings = ReadControls();
  const std::vector<int> Selected = SelectedFolders();
  const QString Task = FTaskName;
  StartJob(true,
           [this, Settings, Selected, Task, LogTaskLines](TDeviceRunner& Runner) {
             const QDateTime Start = QDateTime::currentDateTime();
             // With LogTaskLines the run is framed by a separator, a start line and a finished
             // line at level 0.
             if (LogTaskLines) {
               Runner.AddProgressLine(RunSeparatorLine(), 0);
               Runner.AddProgressLine(RunStartLine(Start, Task), 0);
             }
             // The run's last line says whether it was cancelled, and what it did.
             (void)Runner.RunSelectedBackups(*FDevice, Settings, Selected);
             if (LogTaskLines)
               Runner.AddProgressLine(RunFinishedLine(Start, QDateTime::currentDateTime()), 0);
           },
           {});
}

void TMainForm::RunUnattended()
{
  // Run as a scheduled task runs it, with the log and the exit code, and the
  // window ends afterwards.
  auto Request = std::make_shared<TUnattendedRequest>();
  Request->TaskFile = FTaskName;
  // Without a task file there is no log file name.
  Request->LogFile = FTaskName.isEmpty() ? QString() : RunLogName(FPaths.SettingsFolder, FTaskName);
  Request->Header = ProgramVersionLine(4);
  Request->Current = ReadControls();
  // ueDeviceOrTask stands until the run's result replaces it.
  auto Exit = std::make_shared<int>(ueDeviceOrTask);
  auto LogError = std::make_shared<QString>();
  meProgress->clear();
  StartJob(
      true,
      [this, Request, Exit, LogError](TDeviceRunner& Runner) {
        *Exit = RunDeviceTaskUnattended(*FManager, *Request, Runner.Ui(), Runner.Control(), *LogError);
      },
      [this, Exit, LogError] {
        // The exit code is kept for ExitCode(), a log error goes to stderr, and the window closes
        // once the run has ended.
        FExitCode = *Exit;
        if (!LogError->isEmpty())
          std::fprintf(stderr, "%s\n", LogError->toLocal8Bit().constData());
        close();
      });
}
