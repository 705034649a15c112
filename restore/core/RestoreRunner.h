#pragma once

#include "common/FileUtils.h"
#include "restore/core/RestoreCandidates.h"
#include "restore/core/RestoreRunControl.h"
#include "restore/core/RestoreSettings.h"
#include "restore/core/RestoreUi.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class TCopyThread;
class TDestFolder;
class TDestinationTree;
class TEncryption;
class TTextFilter;
struct TSearchRec;

// The restore runs of KeldraRestore. A run is driven by one runner on one
// thread from start to end: every engine object it uses (copy threads,
// encryption, its copy of the filter) is made, driven and freed there. The
// runner reaches the window through two things only:
//   - TRestoreUi: questions that block the run until answered, and
//     notifications that never block;
//   - TRestoreRunControl: stop, pause and the progress bar, shared as
//     atomics with the thread that shows the window.
// Tests answer the questions with a scripted TRestoreUi and run the runner
// on their own thread.

// The sources of the directory page. The zip page's runs join them here.
enum TRestoreKind
{
  rkSelectedFiles,  // Files of the folder Source, each into Target
  rkWholeDirectory, // every file of Source (and its subfolders) below Target
  rkSchedule,       // the newest versions over the set folders of Source
  rkOpenFile        // Files[0] of Source unpacked or deciphered into Target, to be opened
};

struct TRestoreRequest
{
  TRestoreKind Kind = rkSelectedFiles;
  QString Source;    // the folder restored from
  QStringList Files; // rkSelectedFiles: names in Source, in list order
  QString Target;    // the destination folder
  // rkWholeDirectory and rkSchedule: list the candidates and restore
  // nothing. A preview writes no log file.
  bool Preview = false;
  // Where the log is written at the end of a run; empty for none.
  QString LogFile;
};

// What a run did. Nothing is thrown out of a run: a failure the engine
// raises for one file is counted like any other.
struct TRestoreResult
{
  bool Started = false; // the run got past its checks and questions
  int Restored = 0;
  int Total = 0;
  int Errors = 0;
  QStringList Log;       // the lines of the log, also written to LogFile
  QStringList ErrorList; // two lines per failure
  QString LogError;      // why the log file could not be written; empty when it was
  QString Written;       // rkOpenFile: the file written, when there is one
};

class TRestoreRunner
{
public:
  // Settings are copied: the window may change its own copy meanwhile.
  TRestoreRunner(const TRestoreSettings& Settings, TRestoreUi& Ui, TRestoreRunControl& Control);
  ~TRestoreRunner();

  TRestoreRunner(const TRestoreRunner&) = delete;
  TRestoreRunner& operator=(const TRestoreRunner&) = delete;

  // Runs Request to its end on the calling thread. The password given in a
  // run is wiped when it ends.
  TRestoreResult Run(const TRestoreRequest& Request);

private:
  struct TRun;
  enum TPasswordStep
  {
    psKey,   // a key is set up
    psNoKey, // an empty password: restore without deciphering
    psCancel,
    psSkip
  };
  // Result of one file beyond copy error codes.
  static constexpr int rsCancelled = -2;   // the password question was cancelled
  static constexpr int rsNotReplaced = -3; // the overwrite rule kept the destination
  static constexpr int rsSkipped = -4;     // Skip at the password question

  // --- Services of every kind of run ---
  void AddLog(const QString& Line);
  void LogHeader();
  // An error that ends the run before it starts.
  void FailBeforeStart(const QString& Text);
  // Whether the source folder exists; the error shown when not.
  bool CheckSourceFolder(const QString& Folder);
  // Opens the destination tree, asking to create a missing Target, and for a
  // whole run whether to go on when it is not empty.
  bool OpenTarget(TDestinationTree& Tree, bool AskNotEmpty);
  // A whole run refuses a destination that is the source or lies within it.
  bool CheckTargetOutsideSource();
  void CountError(const QString& What, const QString& Name, const QString& ErrorText);
  void CountFileError(const QString& Name, int Code, const QString& Detail = QString());
  void Finish(bool ScheduleSummary);

  TPasswordStep AskPassword(const QString& Name, bool ShowSkip, bool Again);
  // Whether the overwrite rule lets a backup file written at SourceTime
  // replace the entry Name of Folder, or the file at DestPath.
  bool OverwriteAllowedIn(const TDestFolder& Folder, const QString& Name, TFileTime SourceTime);
  bool OverwriteAllowedFor(const QString& DestPath, TFileTime SourceTime);
  // Runs Thread to its end, passing stop, pause and progress on: its error
  // code and SysErrorMsg. SourceSize: the bytes of the backup file.
  int RunCopyThread(TCopyThread& Thread, std::int64_t SourceSize, QString& Detail);
  // A copy thread of the kind for Source -> Dest with the run's key.
  int RestoreWithThread(const TFileCopyInfo& Kind, const QString& Source, const QString& Dest, bool UseKey,
                        QString& Detail);
  // The password loop around RestoreWithThread for an enciphered file.
  int RestoreEncrypted(const TFileCopyInfo& Kind, const QString& Source, TDestFolder& Folder,
                       QString& DestName, bool ShowSkip, QString& Detail);
  void CopyProgress(std::int64_t Count);

  // --- The runs ---
  void RestoreSelectedFiles();
  int RestoreSingleFile(const QString& SourceName, TDestFolder& Folder, QString& DestName, QString& Detail);
  void OpenFile();
  void RestoreDirectory();
  bool RestoreFolder(TDestinationTree& Tree, const QString& Sub);
  void ScanFolder(const QString& Dir, TFolderCandidates& Candidates);
  void PreviewDirectory();
  void PreviewFolder(const QString& Sub, std::vector<TPreviewLine>& Lines, int& Files, std::int64_t& Bytes);
  bool SearchSchedule(TScheduleCandidates& Candidates);
  void ScanSetFolder(const QString& Base, const QString& Sub, TScheduleCandidates& Candidates);
  void RestoreFromSchedule();

  TRestoreSettings FSettings;
  TRestoreUi& FUi;
  TRestoreRunControl& FControl;
  std::unique_ptr<TTextFilter> FFilter;
  TCandidateRules FRules;
  std::unique_ptr<TEncryption> FDecryption;
  std::unique_ptr<TRun> FRun;
};
