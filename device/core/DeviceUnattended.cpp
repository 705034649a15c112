// The unattended run of a device task: its lines kept for the run log.

#include "device/core/DeviceUnattended.h"

#include "common/SafeWrite.h"
#include "device/core/DeviceRules.h"
#include "device/core/DeviceTask.h"

#include <QDateTime>

#include <algorithm>
#include <utility>

namespace {

using namespace Qt::StringLiterals;

// A TDeviceUi that also keeps the lines, for the run log.
class TTeeUi : public TDeviceUi
{
public:
  explicit TTeeUi(TDeviceUi& Ui) : FUi(Ui) {}
  bool AskDeviceNotReady(const QString& Name) override { return FUi.AskDeviceNotReady(Name); }
  void AddProgressLine(const QString& Line) override
  {
    FLines += Line;
    FUi.AddProgressLine(Line);
  }
  void ReplaceLastLine(const QString& Line) override
  {
    if (!FLines.isEmpty())
      FLines.back() = Line;
    FUi.ReplaceLastLine(Line);
  }
  void ShowLastDir(const QString& Text) override { FUi.ShowLastDir(Text); }
  const QStringList& Lines() const { return FLines; }

private:
  TDeviceUi& FUi;
  QStringList FLines;
};

} // namespace

int RunDeviceTaskUnattended(TPortableDeviceManager& Manager, const TUnattendedRequest& Request, TDeviceUi& Ui,
                            TRunControl& Control, QString& LogError)
{
  TTeeUi Tee(Ui);
  TDeviceRunner Runner(Tee, Control);
  int Exit = ueSuccess;
  // The task first, so that the devices are listed as far as the look for
  // its device needs; what its reading noted follows the list in the log.
  TDeviceTask Task;
  QString Error;
  QStringList Notes;
  const bool Loaded = LoadDeviceTaskFile(Request.TaskFile, Request.Current, Task, Error,
                                         [&Notes](const QString& Line) { Notes += Line; });
  Runner.LoadDeviceList(Manager, Request.Header, Loaded ? Task.DeviceName : QString());
  for (const QString& Line : Notes)
    Runner.AddProgressLine(Line, 2);
  if (!Loaded) {
    Runner.AddProgressLine(ErrorLineMarker + LogName(Error), 0);
    Exit = ueDeviceOrTask;
  } else if (Task.Dirs.isEmpty()) {
    // A task without folders has nothing to do, whatever the device holds.
    Runner.AddProgressLine(ErrorLineMarker + DeviceText("No directory selected"), 0);
    Exit = ueDeviceOrTask;
  } else if (Task.Settings.Destination.isEmpty()) {
    // Nor has one without a destination.
    Runner.AddProgressLine(ErrorLineMarker + DeviceText("No destination directory is set"), 0);
    Exit = ueDeviceOrTask;
  } else if (TPortableDevice* Device = Runner.OpenTaskDevice(Manager, Task.DeviceName, &Request.Wait)) {
    QStringList Missing;
    const std::vector<int> Folders = TDeviceRunner::TaskFolders(Device->Content(), Task.Dirs, Missing);
    const QDateTime Start = QDateTime::currentDateTime();
    Runner.AddProgressLine(RunSeparatorLine(), 0);
    Runner.AddProgressLine(RunStartLine(Start, Request.TaskFile), 0);
    const TDeviceRunResult Result = Runner.RunSelectedBackups(*Device, Task.Settings, Folders, Missing);
    Runner.AddProgressLine(RunFinishedLine(Start, QDateTime::currentDateTime()), 0);
    Exit = Result.Errors > 0 || Result.Cancelled ? ueErrors : ueSuccess;
  } else {
    Exit = ueDeviceOrTask;
  }
  LogError.clear();
  // A log that cannot be written is an error the log itself cannot show:
  // the run does not end as a success.
  if (!Request.LogFile.isEmpty())
    if (const int Code = WriteRunLog(Request.LogFile, Tee.Lines())) {
      LogError = LogFileErrorText(Request.LogFile, Code);
      Exit = std::max(Exit, int(ueErrors));
    }
  return Exit;
}

int WriteRunLog(const QString& FileName, const QStringList& Lines)
{
  return WriteLogFile(FileName, Lines, {.ByteOrderMark = true});
}
