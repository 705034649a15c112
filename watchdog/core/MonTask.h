#pragma once

#include "engine/TextFilter.h"
#include "platform/dirwatch/DirectoryWatch.h"
#include "watchdog/core/BackupThread.h"
#include "watchdog/core/MatchList.h"

#include <QHash>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// A monitor binds one folder to one backup task file of the main program:
// the task gives the destination, its layout, the compression and the
// filters; the folder is one of the task's source folders.

enum TMonTaskStatus
{
  mtEnabled,  // ticked and usable
  mtDisabled, // unticked by the user
  mtInvalid   // the task file or the folder cannot be used
};

// The filters a monitor takes from its task's source folder section.
struct TMonFilter
{
  TMonFilter();

  bool IncludeSubDirs = false;               // SubDirList and SubDirFilter name the folders to include
  bool IncludeExts = false;                  // ExtList names the file types to include
  TMatchList SubDirList;                     // sub-folders relative to the monitored folder
  TMatchList ExtList;                        // file types without the dot
  std::unique_ptr<TTextFilter> SubDirFilter; // folder names
  std::unique_ptr<TTextFilter> FileFilter;   // file names
};

// One monitor.
class TMonTask
{
public:
  TMonTask(const QString& ATask, const QString& ADir);
  ~TMonTask();

  TMonTask(const TMonTask&) = delete;
  TMonTask& operator=(const TMonTask&) = delete;

  // 0 no watcher, 1 watching, 2 watching with a backup thread.
  int GetRunStatus() const;

  TMonTaskStatus MonStatus = mtEnabled;
  QString BuTask;          // the backup task file
  QString Dir;             // the monitored folder, as the task writes it
  QString DestDir;         // the task's destination with a trailing '/'
  QString DrvId;           // drive folder pattern; empty for the full structure
  QString NoCompCommaText; // types copied without compression
  int ErrCount = 0;        // passes in a row without the destination
  int DestMode = 0;        // 0 drive folders, 1 the full structure
  int Compress = 0;        // 0 none, 1 gz, 2 zip
  int RetainBak = 0;       // older copies to keep
  TMonFilter MonFilter;
  TMatchList FileList{Qt::CaseSensitive}; // pending files, relative to Dir
  // What the monitoring saw of the pending files; a pending file without an
  // entry (from the settings file) is copied as it is found.
  QHash<QString, TKnownState> Known;
  // What the user wants when the monitor cannot be used for now (its task
  // file on a medium that is not there): kept as the stored Enabled value,
  // so the monitor comes back ticked.
  bool Wanted = true;
  // Passes in a row that failed to copy a pending file for a passing reason.
  QHash<QString, int> Failures;
  // The monitoring's second (TWatchdog::Seconds) from which each pending
  // file has waited for its backup.
  QHash<QString, qint64> Since;
  // Files given up after their attempts, with the error of the last one:
  // tried again at every pass and at their next change.
  QHash<QString, QString> GivenUp;
  // The copies (their paths) taken while their files were being written.
  QSet<QString> TakenOpen;
  // The pending files whose copy in place was taken as it was while they
  // were being written: that copy and the state it took. Should such a file
  // be found to have stayed so until it counted as whole, the copy is a
  // whole version (TWatchdog::ProveTakenAsIs).
  struct TTakenAsIs
  {
    QString Target;
    TFileState State;
  };
  QHash<QString, TTakenAsIs> AsIs;
  // The names given to copies where the destination does not take the
  // source names as they are; kept in the settings.
  TGivenNames Given;
  // The names of the watched tree's files that have more than one
  // (hard links), by identity: a change made through one name is reported
  // under that one only. Read at the first change of such a file while
  // watched, then kept from the changes reported, and read again at a
  // change of a file whose number of names is not what it was when they
  // were read (a name made or removed where this watch does not see it).
  struct TLinks
  {
    bool Read = false;
    QHash<QPair<quint64, quint64>, QStringList> Names;
    QHash<QString, QPair<quint64, quint64>> Ids;
    QHash<QPair<quint64, quint64>, quint64> Counted; // names of each file when they were read
  } Links;
  // The names in the folder that are no regular file and have been named in
  // the log as not backed up.
  QSet<QString> Skipped;
  // The watched folder went away while it was watched: it is watched again
  // when it is there again.
  bool FolderGone = false;
  // The lines its last check gave (said once), and the last error of
  // watching its folder again.
  QStringList Said;
  QString WatchError;
  TWatchOptions Watches;
  std::unique_ptr<TDirectoryWatch> DirWatch;
  std::unique_ptr<TBackupThread> BuThread;
};

// The values of the main program that a task may leave to it.
struct TProgramDefaults
{
  QString DriveId;    // drive folder pattern
  QString NoCompress; // comma list of types stored uncompressed
};

// Log lines go through this.
using TLogLine = std::function<void(const QString& Line)>;

// Results of CheckTaskFile.
constexpr int ctUsable = 0;
constexpr int ctUnsuitable = 1;
constexpr int ctMissing = 2;
constexpr int ctUnreadable = 3;

// Whether the backup task FileName suits KeldraWatchdog: no FTP, DestMode 0
// or 1, no encryption, and a destination without placeholders other than
// %hour% (which is then used literally). With Sources the existing source
// folders of the task are added to it, and a task without any is unsuitable.
int CheckTaskFile(const QString& FileName, QStringList* Sources);

// Reads the monitor's settings from its task file: 0, or 2 when the file
// cannot be read, the folder is not a source of the task or does not exist,
// or the copies would land in the folder (CopiesLandInFolder: they would be
// seen as changes and copied again without end); the monitor is then mtInvalid and the reason goes to Log
// (and into Problem when given). The destination, its layout and the
// compression are taken from a readable task in any case, so that the
// monitor's details show what the task says.
int ReadTaskSettings(TMonTask& Task, const TProgramDefaults& Defaults, const TLogLine& Log,
                     QString* Problem = nullptr);

// The text shown when a chosen task does not suit KeldraWatchdog.
QString InvalidTaskMessage(const QString& TaskFile);

// The text of a destination layout.
QString DestModeText(int DestMode);

// True when the copies of Folder's files under the destination Dest (as the
// task writes it; a volume-label path counts when its medium is present)
// would land in Folder itself: Dest inside Folder, or "/" with the full
// structure, which would write each file over itself.
bool CopiesLandInFolder(const QString& Dest, const QString& Folder);
