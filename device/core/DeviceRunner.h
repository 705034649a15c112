#pragma once

#include "device/core/DeviceSettings.h"
#include "device/core/DeviceTask.h"
#include "device/core/DeviceUi.h"
#include "device/core/PortableDeviceUtils.h"
#include "engine/RunControl.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

class TDestFolder;
class TDestinationTree;
class TFileWorkPool;
class TTextFilter;
struct TNameRequest;
struct TPresentNames;
class TWinCopyThread;
class TWriteFileStream;

// The work of the device program: listing the devices, reading a device's
// folder tree, finding the device and the folders of a task, and the backup
// of the selected folders. A piece of work runs on the thread that calls it
// and uses the device from there; the one device stream a copy reads at a
// time is read by the copy's worker thread, which never outlives the call.
// A folder device's files are local files: they are copied as a file system
// copies them, inside the kernel, several at a time on a pool of workers
// (TFileWorkPool), each put in place and told in the order of the files.
// The work reaches the screen or the log through TDeviceUi only, and is
// stopped through its TRunControl from any thread: the file in hand ends as
// terminated, the files after it are not put in place and get no line.

// What a backup did.
struct TDeviceRunResult
{
  int Copied = 0;
  int Skipped = 0;
  int Errors = 0; // files, folders and listings that failed
  bool Cancelled = false;
};

// How often a task's device is looked for when nobody answers the question
// whether to look again.
struct TDeviceWait
{
  int Attempts = 3;
  std::chrono::milliseconds Pause = std::chrono::seconds(2);
};

class TDeviceRunner
{
public:
  TDeviceRunner(TDeviceUi& Ui, TRunControl& Control);
  ~TDeviceRunner();
  TDeviceRunner(const TDeviceRunner&) = delete;
  TDeviceRunner& operator=(const TDeviceRunner&) = delete;

  // The header (when not empty), "Loading device list", the devices listed
  // anew and their count. Returns the count. The open device stays open.
  // With DeviceName, the devices are listed as far as the look for that
  // device needs (TPortableDeviceManager::RefreshFor).
  int LoadDeviceList(TPortableDeviceManager& Manager, const QString& Header, const QString& DeviceName = {});

  // Reads Device's folder tree anew: "Reading the directory structure", the
  // count of objects read (counting up every ten), "%u directories found",
  // and each folder that could not be read with its error. True when the
  // device holds more than its own object.
  bool ReadDeviceContent(TPortableDevice& Device);

  // Opens the device of a task by its friendly name and reads it ("Selected:
  // " and ReadDeviceContent). While it is missing or cannot be read: with
  // Wait unset, the question whether to look again (Yes lists the devices
  // anew first); with Wait, another attempt after its pause, listing them
  // as far as the look for Name needs (RefreshFor), up to its count, then
  // "Portable device "%s" not found" in the log. The device, or nullptr.
  TPortableDevice* OpenTaskDevice(TPortableDeviceManager& Manager, const QString& Name,
                                  const TDeviceWait* Wait);

  // The object indexes of a task's folders, found by their device paths at
  // any depth; the paths not found go to Missing.
  static std::vector<int> TaskFolders(const TPortableDeviceContent& Content, const QStringList& Dirs,
                                      QStringList& Missing);

  // Backs up the folders Selected (object indexes of Device's content, in
  // selection order) into the destination of Settings, each with its
  // subfolders first, as the settings say. Missing are the folders of a
  // task that the device no longer has: each gets an error line and counts.
  TDeviceRunResult RunSelectedBackups(TPortableDevice& Device, const TDeviceSettings& Settings,
                                      const std::vector<int>& Selected, const QStringList& Missing = {});

  void AddProgressLine(const QString& Text, int Indent);

  TDeviceUi& Ui() const { return FUi; }
  TRunControl& Control() const { return FControl; }

private:
  struct TRun;
  struct TFileCopy;
  // The local names of Parent's children, in child order: files with the
  // suffix their compression gives, all made distinct, each the name noted
  // for it in the destination's record (StoredNamesOf). The names are kept
  // for the run: the reference holds until it ends.
  const std::vector<QString>& LocalNamesOf(const TPortableDeviceObject& Parent);
  // The names of Entries, Parent's children, in the destination, as its
  // record and the files there say (StoredLocalNames), noted for the runs
  // after this one.
  std::vector<QString> StoredNamesOf(const TPortableDeviceObject& Parent,
                                     const std::vector<TNameRequest>& Entries);
  // The names the destination folder Relative holds now; none where the run
  // made the destination.
  TPresentNames PresentNames(const QString& Relative) const;
  // The local path of Object below the destination, one name a level.
  QStringList LocalPathOf(const TPortableDeviceObject& Object);
  // Expands the destination and opens it as the run's tree, with the rules
  // of its file system and the record of its stored names, once the
  // descriptors are shared out; false, the error counted, where it cannot
  // be used.
  bool OpenDestination();
  // Writes the record of the names stored into the destination; an error
  // counted where it notes names and cannot be written.
  void SaveStoredNames();
  // The workers of the run, as many as the descriptors the process may
  // still open leave room for; false, the error counted, for none.
  bool ShareDescriptors();
  // Starts making the folders of the backups of Selected ahead of the run,
  // where that pays (see TFolderMaker).
  void MakeFoldersAhead(const std::vector<int>& Selected);
  // Backs up each folder of Selected with the lines around it.
  void BackupSelected(const std::vector<int>& Selected);
  void BackupDeviceFolder(const TPortableDeviceObject& Object, const QStringList& SubDir);
  // Path: the file's device path (TPortableDeviceObject::Path).
  void BackupFile(const TPortableDeviceObject& File, const QString& Target, TDestFolder& Folder,
                  const QString& Path);
  // The target of Copy (its Local name in its Folder, unless Presumed) and
  // what stands there, weighed by the overwrite rule: false for a file the
  // rule skips. Sets Target, Stored, Exists and Absent.
  bool WeighTarget(TFileCopy& Copy);
  void SetCopyOptions(TFileCopy& Copy, const TTargetKind& Kind) const;
  // The line and count of a file the overwrite rule skips.
  void LogSkipped(const QString& Name, const QString& Stored);
  // The run's pool of workers, made for the first file that goes to one.
  TFileWorkPool& WorkPool();
  // The copy of a file that a worker of the pool can read itself (a folder
  // device's): written beside its target on a worker (a small one on the
  // run's own thread), put in place and told in the order of the files.
  void CopyOnWorker(std::shared_ptr<TFileCopy> Copy, const TFileData& Data);
  // The part of CopyOnWorker on the worker: Copy written and held, its
  // source opened first where Open says so.
  static void WriteOnWorker(TFileCopy& Copy, TFileData& Data, bool Open, TFileWorkPool& Pool, int Slot);
  // The part of CopyOnWorker in the file's turn: the copy put in place,
  // tried again or told. Key: the file's key in OnItsWay, if any.
  void PlaceWritten(const std::shared_ptr<TFileCopy>& Copy, const QString& Key);
  // The copy of a device stream, one at a time on the run's own thread.
  void CopyHere(TFileCopy& Copy, TFileData& Data);
  // The copy Thread wrote and holds, and its identity, into Copy.
  static void TakeHeld(TFileCopy& Copy, TWinCopyThread& Thread);
  // The held copy of a file that ended with Code put in place as the
  // overwrite rule decided (over the very file the rule weighed, or where
  // nothing stood, on a free name only) or dropped: false for a name that
  // something else took meanwhile, which the file went
  // through the rule again for (PlaceTaken); Code and Detail otherwise say
  // how the file ended.
  bool PutInPlace(TFileCopy& Copy, int& Code, QString& Detail);
  // A copy that failed for want of space while others were written, made
  // again on the run's own thread once they are in place.
  void CopyAgain(TFileCopy& Copy);
  // The same without the check for a stop: a file the run waits for.
  void CopyAgainHere(TFileCopy& Copy);
  // A copy whose name, presumed free, was taken after all (a file system
  // that takes two names for one file, another writer): the name is looked
  // at as for any file, and the file skipped or copied again on the run's
  // own thread, in its turn.
  void PlaceTaken(TFileCopy& Copy);
  // The lines and counts of a copy that ended with Code.
  void FinishCopy(const TFileCopy& Copy, int Code, const QString& Detail);
  bool PassesFileFilter(const QString& Name, TFileTime Time) const;
  void CountError(const QString& Text);
  // Runs Step now, or once the files handed to the pool before it are done,
  // so that lines and counts keep the order of the files; dropped when the
  // run was stopped meanwhile.
  void InOrder(std::function<void()> Step);
  void EndPool();

  TDeviceUi& FUi;
  TRunControl& FControl;
  TRun* FRun = nullptr;
  // The content ReadDeviceContent read last, until a backup takes it.
  const TPortableDeviceContent* FListed = nullptr;
};

// --- The unattended run ---

// What the command line asks of an unattended run.
struct TUnattendedRequest
{
  QString TaskFile;        // full name
  QString LogFile;         // the run log; empty for none
  QString Header;          // the first line (ProgramVersionLine)
  TDeviceSettings Current; // the program's settings, which the task's keys override
  TDeviceWait Wait;
};

// The exit codes of an unattended run.
enum TUnattendedExit
{
  ueSuccess = 0,     // every file copied or skipped by the rules
  ueErrors = 1,      // some files or folders failed
  ueDeviceOrTask = 2 // the task file or its device is missing, or the task names no folder or no destination
};

// Loads the task, lists the devices as far as the look for its device needs
// (its lines after those of the list), finds its device (never asking),
// backs its folders up and writes every line to the run log (UTF-8 with a
// byte-order mark, replacing an older log). Control stops the backup.
// Returns the exit code, at least ueErrors when the log could not be
// written; LogError tells why (LogFileErrorText).
int RunDeviceTaskUnattended(TPortableDeviceManager& Manager, const TUnattendedRequest& Request, TDeviceUi& Ui,
                            TRunControl& Control, QString& LogError);

// The lines of a run log written as FileName: UTF-8 with a byte-order mark,
// lines ended by CR LF, replacing an older file safely (WriteLogFile: no
// link or FIFO is written). 0 or the errno.
[[nodiscard]] int WriteRunLog(const QString& FileName, const QStringList& Lines);

// A TDeviceUi that keeps the lines of the work (for the log) and hands each
// finished line to Echo (standard output), never asking: every question is
// answered No.
class TLogDeviceUi : public TDeviceUi
{
public:
  explicit TLogDeviceUi(std::function<void(const QString&)> Echo = {});
  ~TLogDeviceUi() override;

  bool AskDeviceNotReady(const QString& Name) override;
  void AddProgressLine(const QString& Line) override;
  void ReplaceLastLine(const QString& Line) override;
  void ShowLastDir(const QString& Text) override;

  const QStringList& Lines() const { return FLines; }

private:
  void EchoLast();

  std::function<void(const QString&)> FEcho;
  QStringList FLines;
  bool FLastEchoed = true;
};
