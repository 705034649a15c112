#pragma once

#include "common/SettingsLocation.h"
#include "common/TaskPaths.h"
#include "common/WinApiUtils.h"
#include "mailbackup/core/BackupTask.h"
#include "mailbackup/core/MailCommandLine.h"
#include "mailbackup/core/MailSettings.h"
#include "mailbackup/core/ThunderbirdProfiles.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <sys/types.h>

// How KeldraMail's work reaches the user: the window answers with its
// dialogs; an unattended run with the dialogs' unattended answers (the text
// goes to stderr and the program's log). Everything runs on the GUI thread;
// the main program is waited for while events keep coming.
class TMailUi
{
public:
  virtual ~TMailUi() = default;

  virtual void ShowError(const QString& Text) = 0;
  virtual void ShowInfo(const QString& Text) = 0;
  // A yes/no question; true for yes.
  virtual bool Confirm(const QString& Text) = 0;
  // A choice of Buttons and Cancel, with an option box when Option is not
  // empty: the index of the button (plus 256 when the option was ticked), -1
  // for Cancel. PreSelection: the low byte the button focused at first
  // (Buttons' count for Cancel), 256 ticks the option.
  virtual int Choose(const QString& Title, const QString& Text, const QStringList& Buttons,
                     const QString& Option, int PreSelection) = 0;
  // The folder dialog, hidden folders and files shown, starting at Folder;
  // true with Folder set on OK.
  virtual bool ChooseFolder(const QString& Title, const QString& HomeDir, QString& Folder) = 0;
  // The same for a folder that may be new: it also takes a folder that is
  // not there yet (the caller makes it), Folder too.
  virtual bool ChooseNewFolder(const QString& Title, const QString& HomeDir, QString& Folder)
  {
    return ChooseFolder(Title, HomeDir, Folder);
  }
  // A folder chosen there was refused: the dialog offers it no more.
  virtual void ForgetFolder(const QString& Folder) { (void)Folder; }
  // Asked while a volume's medium is missing; true looks again.
  virtual bool AskForMedium(const QString& Text) = 0;
  // A long step (the main program's run, a move) begins and ends: the window
  // shows Text and refuses to start another or to close meanwhile. Stop,
  // when there is one, ends the step early: the window offers it.
  virtual void BusyStarted(const QString& Title, const QString& Text, const std::function<void()>& Stop) = 0;
  // How far the step is (a move's copy): Done of Total, and Text, what it
  // does now. The window shows it in place of its running bar.
  virtual void BusyProgress(std::int64_t Done, std::int64_t Total, const QString& Text)
  {
    (void)Done, (void)Total, (void)Text;
  }
  virtual void BusyEnded() = 0;
};

// The results of a run and the exit codes of the unattended run: 0 success,
// the main program's error number (1 to 6 and others it reports), and these
// of KeldraMail's own.
constexpr int mrStopped = 5;          // stopped by the user (the main program's "aborted")
constexpr int mrNotStarted = 7;       // the main program was not found or did not start
constexpr int mrWaitFailed = 8;       // waiting for it or reading its exit code failed
constexpr int mrNoProfile = 10;       // no Thunderbird profile, the one named is unknown or names
                                      // two, its folder holds nothing, or an interrupted move of it
                                      // could not be finished
constexpr int mrSettingsRefused = 11; // /ini: names no usable settings file
constexpr int mrNotPrepared = 12;     // the job folder, the backup folder or the task file could not be made
constexpr int mrActionFailed = 13;    // backed up, but the action after it (/end:, /suspend:) was refused

// What an unattended run that ended with Result did, for the log: "No
// errors" or the text of its error, translated.
QString UnattendedResultText(int Result);

// Where KeldraMail keeps its settings: beside the program when it runs from a
// USB drive (a portable copy), else in the suite's settings folder.
TSettingsRules MailSettingsRules();

// The translated texts of the status window choices, in their order.
QStringList StatusChoiceTexts();

// The error that Folder could not be made, translated.
QString CreateFolderErrorText(const QString& Folder);

class TMailFolderMove;
struct TMoveRecovery;

// The work of KeldraMail that needs no window: the start-up state (folders,
// settings, command line, profiles), the selected profile and its task, the
// backup and restore runs through the main program, the move of the mail
// folder and the unattended run. The window copies its controls into
// Settings and Task before it asks for work, and shows them afterwards.
class TMailRunner
{
public:
  TMailRunner();
  ~TMailRunner();

  // --- Start-up ---

  // Everything the main form fixes when it is made: standard folders,
  // version, the main program, the profiles of Home's Thunderbird folder, the
  // command line, the settings folder and file (MailSettingsRules, /ini:), the
  // job folder (Keldra.ini's [Config] JobDir when /taskdir: names none), the
  // settings and the profile to start with. A settings file /ini: cannot
  // name ends the start before the settings folder: StartError says why.
  void Start(const QStringList& Arguments, const QString& CurrentFolder, const QString& Home);

  // Start-up results.
  QString AppPath, UserPath, ProgPath; // with trailing '/'
  QString ProgVersDate;
  QString IniName;    // KeldraMail.ini
  QString JobDir;     // with trailing '/'
  QString KeldraPath; // the main program; empty when not found
  TFileVersionInfo KeldraVers;
  TMailCommandLine CommandLine;
  QString LogDir; // the command line's, placeholders expanded
  bool ProfFound = false;
  QStringList ThunderbirdPlaces; // where Thunderbird's profile list was looked for (ThunderbirdFolders)
  QString StartError;            // translated; empty when the start went through

  // --- The profile and its settings ---

  std::unique_ptr<TThunderbirdProfiles> Thunderbird;
  TProfileList& Profiles() { return Thunderbird->List(); }
  QString MailProfile;    // raw name; empty: none selected
  QString MailDir;        // the profile's folder
  QString BuTaskName;     // its backup task file
  QString ReTaskName;     // its restore task file
  TMailSettings Settings; // BackupDirectory is the backup-folder field (DestDir)
  QString RealDir;        // the field with a volume name resolved
  TBackupTaskState Task;
  bool StatusOnTop = false; // "Show always on top"

  // Makes the profile of the list named AProfile the selected one: its
  // folder and task file names. False when the name names no profile of
  // the list, or more than one (ProfileError says which).
  bool SetProfile(const QString& AProfile);
  // The same for the profile at Index.
  void SetProfileAt(int Index);
  // Why AProfile names no profile: it is not in the list, or it names
  // several, whose folders the text lists; translated.
  QString ProfileError(const QString& AProfile) const;
  // SetProfile, and where it fails the error said (ProfileError).
  bool ChooseProfile(TMailUi& Ui, const QString& AProfile);
  // The backup-folder field changed: DestDir and RealDir (a volume name
  // resolved, asking Ui for the medium).
  void SetBackupDirectory(const QString& Text, TMailUi& Ui);
  // The text of the profile field: the display text of the profile.
  QString ProfileFieldText() const;
  // The text of the mail-folder field.
  QString MailFolderFieldText() const;

  // The conditions for any work, at every start: a move of the mail folder
  // that was interrupted is finished or undone (FinishInterruptedMove, a
  // busy step on a thread of its own while the window shows it), profiles
  // found, the main program found, the job folder made. Shows the first
  // that fails and answers its result (mrNoProfile, mrNotStarted,
  // mrNotPrepared); 0 when all hold.
  int CheckPrerequisites(TMailUi& Ui);
  // The text that no profile was found, and where the profile list was
  // looked for, translated.
  QString NoProfilesText() const;
  // Scans again; false (shown) when the selected profile is gone, else its
  // folder is taken from the list.
  bool CheckSelectedProfile(TMailUi& Ui);

  // --- Task files ---

  // The task file of the selected profile from the current state; shows and
  // returns false when it cannot be written.
  bool WriteTaskFile(TMailUi& Ui, bool Unattended);
  // Reads it into Task; false when it does not exist.
  bool ReadTaskFile();
  // The backup folder expanded (date, time and counter placeholders) as a
  // run makes it; Unattended takes the command line's folder when given.
  QString ExpandedBackupFolder(TMailUi& Ui, bool Unattended);
  // The backup folder expanded and made, then the task file written: what a
  // run, a shortcut and a scheduled task need. Shows the failure.
  bool PrepareBackup(TMailUi& Ui, bool Unattended, QString& Folder);

  // --- Runs ---

  // A backup of the selected profile: the folder made, the task file and
  // the profile information written, the main program run. Its result;
  // mrNoProfile, said, where the profile's folder holds nothing.
  int RunBackup(TMailUi& Ui, bool Unattended);
  // Starts the main program with Arguments and waits for it; every failure
  // is shown. 0, the main program's error number, mrNotStarted or
  // mrWaitFailed; mrStopped after StopMainProgram, which is said too.
  int RunMainProgram(TMailUi& Ui, const QStringList& Arguments, const QString& BusyTitle);
  // Ends the main program that RunMainProgram waits for, as KeldraStarter
  // ends its runs: SIGTERM to its process group, SIGKILL 10 s later when it
  // still runs. Nothing when none runs.
  void StopMainProgram();
  // Stops the unattended run wherever it waits (the end of the session):
  // the main program as StopMainProgram does, none starts from now on
  // (RunMainProgram answers mrStopped), a request to the system that waits
  // for its answer is given up, and no action follows the run: whoever
  // stopped it is still at work.
  void RequestStop();
  bool StopRequested() const { return FStopAll; }
  // The main program runs (and StopMainProgram would end it).
  bool MainProgramRuns() const { return *FRunning > 0; }
  // The main program's arguments for a backup.
  QStringList BackupArguments(bool Unattended) const;
  // The option string of shortcuts and scheduled tasks.
  QString DisplayOptions(bool Unattended) const;
  // [MailProfile] Path = MailDir in Folder's bu-profiles.ini; a failure is
  // shown and the run goes on.
  void WriteProfileInfo(TMailUi& Ui, const QString& Folder);

  // The restore of the selected profile, with all its questions. The main
  // program's result, or -1 when it was not started.
  int RestoreProfile(TMailUi& Ui);

  // Moves the selected profile's mail folder into an empty or new folder
  // (MoveTargetRefusal says which may take it), with all its questions;
  // true when it moved. A copy shows its progress and can be stopped
  // (StopMove), which takes it back. A kill on the way is mended at the next
  // start (CheckPrerequisites).
  bool MoveMailData(TMailUi& Ui);
  // A move's copy runs (and StopMove would take it back).
  bool MoveRuns() const { return FMove != nullptr; }
  // Stops the copy of the running move, which then takes back what it
  // copied; nothing once the copy is checked whole.
  void StopMove();
  // The record of a move of the mail folder, beside Thunderbird's files.
  QString MoveRecordFile() const;
  // True when a record of a move is there: a move was interrupted.
  bool MoveRecordLeft() const;
  // The folders a profile is never moved into or cleared with: the
  // settings, task and backup folders.
  QStringList KeptFolders() const;

  // The unattended run of /force: the backup of the profile the command line
  // named, else of the one Thunderbird starts (the default profile, found
  // by its folder), then the action after it. Ended, when
  // given, hears the backup's result before the action. The exit code: the
  // run's result, or why it could not run, or mrActionFailed when only the
  // action failed, or mrStopped when a stop came while the system was asked.
  int RunUnattended(TMailUi& Ui, const std::function<void(int Result)>& Ended = {});

private:
  // The pid of the main program RunMainProgram waits for, else 0; shared
  // with the timer of a stop, which may outlive the runner.
  std::shared_ptr<pid_t> FRunning = std::make_shared<pid_t>(0);
  bool FStopRequested = false;
  std::atomic<bool> FStopAll = false;
  // The move MoveMailData makes, while it transfers.
  TMailFolderMove* FMove = nullptr;

  // The profile a start begins with: the command line's, the default one
  // for /force, else the stored one when it is in the list.
  void ChooseStartProfile();
  QString ChooseRestoreSource(TMailUi& Ui, QString Folder);
  bool WaitForThunderbird(TMailUi& Ui, const char* Purpose, const char* Refusal);
  // FinishInterruptedMove on a thread of its own, shown as a busy step.
  TMoveRecovery MendInterruptedMove(TMailUi& Ui);
  // The move of the selected profile's folder into Folder, which was
  // judged and made; Refuse refuses Folder with its text. True when moved.
  bool MoveProfileTo(TMailUi& Ui, const QString& Folder,
                     const std::function<bool(const QString& Text)>& Refuse);
  // Move.Transfer on a thread of its own while the window shows the busy
  // step with its progress and its stop; the step ends there on failure.
  // Transfer's result.
  int TransferShown(TMailUi& Ui, TMailFolderMove& Move, const QString& Folder);
  // False, after the error, when the system refused the action; false, and
  // the run stopped, when a stop ended the wait for it.
  bool ShutdownSystem(TMailUi& Ui);
  bool SuspendSystem(TMailUi& Ui);
};

// The name of KeldraMail's log of unattended runs in the settings folder.
QString UnattendedLogName();
