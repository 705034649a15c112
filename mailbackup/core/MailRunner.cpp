/*
 * Drives the mail backup front end. Start gathers the program folders, the profile list, the
 * command line and the settings. CheckPrerequisites first mends a move a kill interrupted, then
 * checks the profiles, the main program and the job folder. RunBackup and RestoreProfile write a
 * task file and run the main program as a child process, waiting for it to end. RunUnattended
 * chains these steps and then asks for a power action. SetProfileAt sets MailProfile, MailDir and
 * both task file names together. FStopAll, FStopRequested and FRunning are shared between a
 * waiting run and stop requests coming from the interface or from signals.
 */
#include "mailbackup/core/MailRunner.h"

#include "common/BuConsts.h"
#include "common/Exceptions.h"
#include "common/ExtSysUtils.h"
#include "common/FileUtils.h"
#include "common/InitProg.h"
#include "common/IniFileUtils.h"
#include "common/KeldraUtils.h"
#include "common/PathUtils.h"
#include "common/PlaceHolders.h"
#include "common/SettingsLocation.h"
#include "common/StopSignals.h"
#include "common/StringUtils.h"
#include "common/WinExecute.h"
#include "common/WinDevUtils.h"
#include "mailbackup/core/MailIniFiles.h"
#include "mailbackup/core/MailMove.h"
#include "mailbackup/core/MailTexts.h"
#include "mailbackup/core/RestoreTask.h"
#include "base/power/TPowerBackend.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <atomic>
#include <csignal>

namespace {

using namespace Qt::StringLiterals;

// The base name of both the settings file and the unattended log.
const QString MailProgramName = u"KeldraMail"_s;

QString WithoutTrailingDelimiterOf(const QString& Path)
{
  // A lone "/" stays as the root; "/a/b/" becomes "/a/b".
  return Path.size() > 1 && Path.endsWith(u'/') ? Path.chopped(1) : Path;
}

QString DestinationMissingText()
{
  return KeldraMailText("Destination") + u": "_s + KeldraMailText("No directory specified!");
}

} // namespace

QString CreateFolderErrorText(const QString& Folder)
{
  return KeldraMailText("Could not create directory:") + u"\r\n\""_s + Folder + u'"';
}

namespace {

// The action after the run on a backend of its own, which a stop of the run
// or a signal of the session's end, pending or while it waits, stops. Such a
// signal is heard as soon as the request has returned: the run is stopped
// from then on.
TPowerResult RequestPower(TPowerResult (TPowerBackend::*Request)(), std::atomic<bool>& Stop)
{
  const std::unique_ptr<TPowerBackend> Power = CreatePowerBackend();
  StopPowerWithRun(*Power, [&Stop] { return bool(Stop); });
  const TPowerResult Done = (Power.get()->*Request)();
  if (Done.Stopped) {
    HearSessionEnd();
    Stop = true;
  }
  return Done;
}

} // namespace

QStringList StatusChoiceTexts()
{
  QStringList Texts;
  // One text for each index from 0 to StatusChoiceCount - 1, in order, so a position in the list
  // is the choice's value.
  for (int Index = 0; Index < StatusChoiceCount; ++Index)
    Texts << StatusChoiceText(Index);
  return Texts;
}

TSettingsRules MailSettingsRules()
{
  return {MailProgramName + u".ini"_s, true, irCurrentFolder};
}

QString UnattendedLogName()
{
  return JoinPath(SettingsFolder, MailProgramName + u".log"_s);
}

QString UnattendedResultText(int Result)
{
  // 0 and the runner's own mr codes have texts of their own; any other value is treated as an exit
  // code of the main program.
  switch (Result) {
  case 0:
    return KeldraMailText("No errors");
  case mrStopped:
    return KeldraMailText("Terminated by user");
  case mrNotStarted:
    return KeldraMailText("The main program was not found or could not be started");
  case mrWaitFailed:
    return KeldraMailText("The main program did not end normally");
  case mrNoProfile:
    return KeldraMailText("No Thunderbird profile to back up");
  case mrNotPrepared:
    return KeldraMailText("The backup could not be prepared");

  default:
    return MainProgramExitText(Result);
  }
}

TMailRunner::TMailRunner() = default;
TMailRunner::~TMailRunner() = default;

// --- Start-up ---

void TMailRunner::Start(const QStringList& Arguments, const QString& CurrentFolder, const QString& Home)
{
  // Start must run before any other member: it fills the folders, settings and job folder that the
  // task file names and the checks depend on.
  GetStandardFolders(AppPath, UserPath, ProgPath);
  SetDateTimeFormatsFromLocale();
  QString Caption;
  SetUpVersionCaption(MailProgramName, u" - Vers. 4.6"_s, CopyrightText(), QString(), 3, Caption,
                      ProgVersDate);

  CurrentUser = CurrentUserName();
  KeldraPath = LocateMainProgram();
  // The version is reset first, so a missing main program or a failed read leaves it empty.
  KeldraVers = TFileVersionInfo();
  if (!KeldraPath.isEmpty())
    (void)ReadVersionInfo(KeldraPath, KeldraVers);

  ThunderbirdPlaces = ThunderbirdFolders(Home);
  Thunderbird = std::make_unique<TThunderbirdProfiles>(ThunderbirdFolder(Home));
  try {
    // A failed scan is only logged here; ProfFound false later makes CheckPrerequisites report
    // NoProfilesText.
    ProfFound = Thunderbird->ScanProfiles();
  } catch (const EKeldraError& Error) {
    qWarning("%s", Error.what());
    ProfFound = false;
  }
  // MailDir stays empty until SetProfileAt or CheckSelectedProfile sets it; ChooseStartProfile
  // only sets the name.
  MailProfile.clear();
  MailDir.clear();

  CommandLine = ParseMailCommandLine(Arguments);
  LogDir = CommandLine.LogDir.isEmpty() ? QString() : ExpandPathPlaceholders(CommandLine.LogDir);

  TSettingsPlaces Places = SystemSettingsPlaces();
  Places.CurrentFolder = CurrentFolder;
  const TSettingsFiles Files = LocateProgramSettings(MailSettingsRules(), CommandLine.IniOption, Places);
  StartError = Files.Error;
  // On a settings error Start returns early, and SettingsFolder, JobDir and the settings are not
  // set.
  if (!StartError.isEmpty())
    return;
  SettingsFolder = Files.Folder;
  MainSettingsFile = JoinPath(SettingsFolder, u"Keldra.ini"_s);

  JobDir.clear();
  // A job folder from the command line counts only when it is given and not empty; it is made
  // absolute against CurrentFolder.
  if (CommandLine.TaskDirGiven && !CommandLine.TaskDir.isEmpty())
    JobDir =
        ExpandPathFromBase(CurrentFolder, WithTrailingDelimiter(ExpandPathPlaceholders(CommandLine.TaskDir)));
  if (JobDir.isEmpty() || !QFileInfo(JobDir).isDir()) {
    // The fallback is the user folder, unless the main program's settings name a job folder that
    // exists.
    JobDir = UserPath + u"Keldra/"_s;
    // The main program's settings are read only here: its job folder, and
    // the folder of its logs.
    if (QFileInfo(MainSettingsFile).isFile()) {
      try {
        const TMemIniFile Ini(MainSettingsFile);
        const QString Configured = Ini.ReadString(u"Config"_s, u"JobDir"_s, QString());
        if (!Configured.isEmpty() && QFileInfo(ExpandPathFromBase(CurrentFolder, Configured)).isDir())
          JobDir = WithTrailingDelimiter(Configured);
        // The log folder is read whenever the main settings file exists, whether or not it names a
        // job folder.
        KeldraSettings.Directories.LogDir = Ini.ReadString(u"Config"_s, u"ProtDir"_s, QString());
      } catch (const EKeldraError& Error) {
        // Unreadable main settings are only logged; the default job folder stays.
        qWarning("%s", Error.what());
      }
    }
  }
  // Whatever its source, JobDir ends up absolute and ends with a delimiter, since TaskFileName and
  // mkpath take it as it is.
  JobDir = WithTrailingDelimiter(ExpandPathFromBase(CurrentFolder, JobDir));

  IniName = Files.IniName;
  Settings = LoadMailSettings(IniName);
  // No question callback is passed here, unlike SetBackupDirectory and ExpandedBackupFolder.
  RealDir = ExpandVolumeLabelPath(Settings.BackupDirectory, {});
  // The task state is reset and then seeded from the settings; ReadTaskFile may later overwrite
  // it.
  Task = TBackupTaskState();
  Task.DriveId = DefaultDriveId();
  Task.IncludeCalendar = Settings.BackupCalendar;
  Task.ExcludedFiles = Settings.ExcludedFiles;
  Task.ExcludedTypes = Settings.ExcludedTypes;

  ChooseStartProfile();
}

void TMailRunner::ChooseStartProfile()
{
  // Precedence: a profile named on the command line, taken without checking the list; else the
  // default profile when forced; else the saved profile if it is still listed; otherwise
  // MailProfile stays as Start cleared it.
  if (!CommandLine.Profile.isEmpty())
    MailProfile = CommandLine.Profile;
  else if (CommandLine.Force)
    MailProfile = Profiles().DefaultProfile();
  else if (Profiles().IsInList(Settings.MailProfile))
    MailProfile = Profiles().Name(Profiles().IndexOf(Settings.MailProfile));
}

// --- The profile ---

bool TMailRunner::SetProfile(const QString& AProfile)
{
  // A name of two profiles would lead to either of them.
  if (Profiles().FoldersNamed(AProfile).size() != 1)
    return false;
  // The index is looked up only after exactly one folder carries the name, so IndexOf cannot pick
  // the wrong one of two.
  SetProfileAt(Profiles().IndexOf(AProfile));
  return true;
}

void TMailRunner::SetProfileAt(int Index)
{
  MailProfile = Profiles().Name(Index);
  MailDir = Profiles().Profile(Index).FullPath;
  // The task file names derive from JobDir, so Start must have fixed JobDir before a profile is
  // set.
  BuTaskName = TaskFileName(JobDir, MailProfile);
  ReTaskName = RestoreTaskFileName(BuTaskName);
}

QString TMailRunner::ProfileError(const QString& AProfile) const
{
  const QStringList Folders = Thunderbird->List().FoldersNamed(AProfile);
  // No folder of that name gets the "not found" text; more than one lists every folder that
  // carries the name.
  if (Folders.size() <= 1)
    return FormatSafe(KeldraMailText("Profile \"%s\" not found!"), {AProfile});
  return FormatSafe(KeldraMailText("The name \"%s\" names more than one Thunderbird profile:"), {AProfile}) +
         u"\r\n"_s + Folders.join(u"\r\n"_s) + u"\r\n"_s +
         KeldraMailText("Give each profile a name of its own in Thunderbird's profile manager.");
}

bool TMailRunner::ChooseProfile(TMailUi& Ui, const QString& AProfile)
{
  if (SetProfile(AProfile))
    return true;
  Ui.ShowError(ProfileError(AProfile));
  return false;
}

void TMailRunner::SetBackupDirectory(const QString& Text, TMailUi& Ui)
{
  Settings.BackupDirectory = Text;
  // The raw text is kept for the settings; only RealDir is resolved, asking the interface for a
  // missing medium.
  RealDir = ExpandVolumeLabelPath(Text, [&Ui](const QString& Question) { return Ui.AskForMedium(Question); });
}

QString TMailRunner::ProfileFieldText() const
{
  return Thunderbird->List().GetProfileName(MailProfile);
}

QString TMailRunner::MailFolderFieldText() const
{
  return Thunderbird->List().GetPathName(MailProfile);
}

int TMailRunner::CheckPrerequisites(TMailUi& Ui)
{
  // A move that a kill interrupted leaves the profile whole in one place:
  // Thunderbird is pointed there before anything else may look at it.
  if (MoveRecordLeft()) {
    const TMoveRecovery Recovery = MendInterruptedMove(Ui);
    // A recovery text is shown as information when Info is set, otherwise as an error.
    if (Recovery.Info)
      Ui.ShowInfo(Recovery.Text);
    else if (!Recovery.Text.isEmpty())
      Ui.ShowError(Recovery.Text);
    // Kept means the record stays for the next start, so this start ends without a profile.
    if (Recovery.Kept)
      return mrNoProfile;
    try {
      // The recovery may have rewritten profiles.ini, so the list is read again before the profile
      // is checked.
      ProfFound = Thunderbird->ScanProfiles();
    } catch (const EKeldraError& Error) {
      Ui.ShowError(Error.Message());
      return mrNoProfile;
    }
    // The profile to start with was chosen from the list as it stood before
    // the move was mended.
    if (Profiles().NotInList(MailProfile))
      ChooseStartProfile();
  }
  if (!ProfFound) {
    Ui.ShowError(NoProfilesText());
    return mrNoProfile;
  }
  if (KeldraPath.isEmpty()) {
    Ui.ShowError(FormatSafe(KeldraMailText("\"%s\" not found on this system!"), {u"Keldra"_s}));
    return mrNotStarted;
  }
  // mkpath also succeeds when the folder already exists.
  if (!QDir().mkpath(JobDir)) {
    Ui.ShowError(FormatSafe(KeldraMailText("Error accessing directory: \"%s\""), {JobDir}));
    return mrNotPrepared;
  }
  // 0 when every check passed; otherwise the mr code of the first check that failed.
  return 0;
}

QString TMailRunner::NoProfilesText() const
{
  const QString Text = KeldraMailText("No Thunderbird profiles found!") + u"\r\n"_s;
  // A list that names no profile whose folder is there is named itself.
  if (QFileInfo(Thunderbird->TbProf()).isFile())
    return Text + FormatSafe(KeldraMailText("\"%s\" names no profile whose folder exists."),
                             {Thunderbird->TbProf()});
  // With no profiles.ini found, the text lists every place it was looked for.
  return Text + KeldraMailText("Thunderbird's list of profiles (profiles.ini) was looked for in:") +
         u"\r\n"_s + ThunderbirdPlaces.join(u"\r\n"_s);
}

bool TMailRunner::CheckSelectedProfile(TMailUi& Ui)
{
  bool Found = false;
  try {
    // The list is read again on every check, so changes to the profiles since start are seen.
    Found = Thunderbird->ScanProfiles();
  } catch (const EKeldraError& Error) {
    Ui.ShowError(Error.Message());
    return false;
  }
  if (!Found) {
    Ui.ShowError(NoProfilesText());
    return false;
  }
  // A missing name and a name shared by two folders are both refused; MailDir is not changed then.
  if (Profiles().FoldersNamed(MailProfile).size() != 1) {
    Ui.ShowError(ProfileError(ProfileFieldText()));
    return false;
  }
  MailDir = Profiles().GetFullPath(MailProfile);
  return true;
}

// --- Task files ---

bool TMailRunner::WriteTaskFile(TMailUi& Ui, bool Unattended)
{
  TBackupTaskTarget Target;
  // An unattended run with a backup folder on its command line uses that folder; every other run
  // uses the saved one.
  Target.Destination =
      Unattended && !CommandLine.BackupDir.isEmpty() ? CommandLine.BackupDir : Settings.BackupDirectory;
  Target.MailDir = MailDir;
  Target.LogDir = LogDir;
  // -1 in interactive runs, in place of the command line's log mode.
  Target.LogMode = Unattended ? CommandLine.LogMode : -1;
  Target.ExcludedDirs = CommandLine.ExcludedDirs;
  // The :: reaches the free function, not this member of the same name.
  const QString Error = ::WriteTaskFile(BuTaskName, Task, Target);
  if (!Error.isEmpty()) {
    Ui.ShowError(Error);
    return false;
  }
  return true;
}

bool TMailRunner::ReadTaskFile()
{
  return ::ReadTaskFile(BuTaskName, Task);
}

QString TMailRunner::ExpandedBackupFolder(TMailUi& Ui, bool Unattended)
{
  // A volume name is resolved when the folder is used, asking for a missing
  // medium then.
  const auto Ask = [&Ui](const QString& Question) { return Ui.AskForMedium(Question); };
  QString Folder;
  if (Unattended && !CommandLine.BackupDir.isEmpty()) {
    Folder = ExpandVolumeLabelPath(CommandLine.BackupDir, Ask);
  } else {
    // Only the saved folder refreshes RealDir; a command-line folder leaves it as it was.
    RealDir = ExpandVolumeLabelPath(Settings.BackupDirectory, Ask);
    Folder = RealDir;
  }
  // Date placeholders are filled using Task.BackupCount.
  return ExpandDatePlaceholders(Folder, Task.BackupCount);
}

bool TMailRunner::PrepareBackup(TMailUi& Ui, bool Unattended, QString& Folder)
{
  Folder = ExpandedBackupFolder(Ui, Unattended);
  // A folder of only blanks counts as missing.
  if (Folder.trimmed().isEmpty()) {
    Ui.ShowError(DestinationMissingText());
    return false;
  }
  // The task file cannot hold such a name: nothing is made.
  if (Folder.contains(u'\n') || Folder.contains(u'\r')) {
    Ui.ShowError(KeldraMailText("The name of the backup folder holds a line break."));
    return false;
  }
  // Only an absolute folder: a volume whose medium is missing, or a relative
  // text, would make a folder wherever the program was started.
  if (!HasDriveOrRoot(Folder) || !QDir().mkpath(Folder)) {
    Ui.ShowError(CreateFolderErrorText(Folder));
    return false;
  }
  // The task file is written only once the backup folder exists.
  return WriteTaskFile(Ui, Unattended);
}

// --- Runs ---

QStringList TMailRunner::BackupArguments(bool Unattended) const
{
  // The task file comes first, then the start option, then the display options; Unattended picks
  // the command-line values over the settings.
  return QStringList{BuTaskName} + CmdLineOptionValue(u"startapp"_s, u"keldramail"_s) +
         DisplayOptionArguments(Unattended ? CommandLine.StatusPrompt : Settings.StatusWindow,
                                Unattended ? CommandLine.WaitDelay : Settings.WaitTime, StatusOnTop);
}

QString TMailRunner::DisplayOptions(bool Unattended) const
{
  return BuildDisplayOptions(Unattended ? CommandLine.StatusPrompt : Settings.StatusWindow,
                             Unattended ? CommandLine.WaitDelay : Settings.WaitTime, StatusOnTop);
}

int TMailRunner::RunBackup(TMailUi& Ui, bool Unattended)
{
  // A profile's folder that holds nothing (a mark of a move aside) is no
  // profile to back up: its mail lies elsewhere.
  QStringList Entries = FolderEntries(MailDir);
  // Marks of a move do not count as mail, so a folder left holding only a mark is refused here.
  Entries.removeIf(IsMoveMarkName);
  if (Entries.isEmpty()) {
    Ui.ShowError(FormatSafe(KeldraMailText("The folder of profile \"%s\" holds no mail data: \"%s\""),
                            {MailProfile, MailDir}));
    return mrNoProfile;
  }
  QString Folder;
  if (!PrepareBackup(Ui, Unattended, Folder))
    return mrNotPrepared;
  // A failure here is shown, but the backup still runs.
  WriteProfileInfo(Ui, Folder);
  return RunMainProgram(Ui, BackupArguments(Unattended), KeldraMailText("Backup mail data"));
}

int TMailRunner::RunMainProgram(TMailUi& Ui, const QStringList& Arguments, const QString& BusyTitle)
{
  // Once RequestStop was called, no later run starts at all.
  if (FStopAll) {
    Ui.ShowInfo(BusyTitle + u": "_s + KeldraMailText("Terminated by user"));
    return mrStopped;
  }
  // Reset for each run, so a stop of an earlier run does not mark this one as stopped.
  FStopRequested = false;
  Ui.BusyStarted(
      BusyTitle,
      FormatSafe(KeldraMailText("Keldra is running: %s"), {QFileInfo(Arguments.value(0)).fileName()}),
      [this] { StopMainProgram(); });
  std::uint32_t Result = 0;
  try {
    // A group of its own, so that a stop reaches whatever it started too.
    TProcessHandle Process = StartProcess(KeldraPath, Arguments, QString(), spNewProcessGroup);
    *FRunning = Process.Pid();
    // Blocks until the child ends; meanwhile FRunning holds its pid, so StopMainProgram can signal
    // it from a callback.
    Result = WaitForProcessExit(Process, 0, false);
    *FRunning = 0;
  } catch (const EProcessError& Error) {
    *FRunning = 0;
    Ui.BusyEnded();
    Ui.ShowError(FormatSafe(KeldraMailText("Error on starting Keldra: %s"), {Error.Message()}));
    return mrNotStarted;
  }
  Ui.BusyEnded();
  // A stopped run says so, whatever the main program made of the stop.
  if (FStopRequested) {
    Ui.ShowInfo(BusyTitle + u": "_s + KeldraMailText("Terminated by user"));
    return mrStopped;
  }
  if (Result == 0)
    return 0;
  // A result whose upper bits equal ProcessExitCodeFlag carries the exit code in its low byte:
  // ProcessExitCodeFlag | 3 gives Code 3.
  if ((Result & ~std::uint32_t(0xFF)) == ProcessExitCodeFlag) {
    const int Code = int(Result & 0xFF);
    Ui.ShowError(FormatSafe(KeldraMailText("Error reported by Keldra: %s"), {MainProgramExitText(Code)}));
    return Code;
  }
  // Any other non-zero result is a failure of the wait itself.
  Ui.ShowError(FormatSafe(KeldraMailText("Error on executing Keldra: %s"), {WaitFailureText(Result)}));
  return mrWaitFailed;
}

void TMailRunner::StopMainProgram()
{
  const pid_t Pid = *FRunning;
  // With no child running, or a stop already sent, nothing happens, so repeated requests send one
  // SIGTERM and start one timer.
  if (Pid <= 0 || FStopRequested)
    return;
  FStopRequested = true;
  // The whole group gets the signal, so children of the main program are reached too.
  SignalProcessGroup(Pid, SIGTERM);
  // The runner may be gone by then; the pid it waits for is not.
  const std::weak_ptr<pid_t> Running = FRunning;
  if (QCoreApplication::instance())
    QTimer::singleShot(10000, QCoreApplication::instance(), [Running, Pid] {
      // After 10 s a SIGKILL follows only while the runner still exists and FRunning still holds
      // the same pid. A child that already ended has set it to 0, and a later run has a different
      // pid.
      if (const auto Still = Running.lock(); Still && *Still == Pid)
        SignalProcessGroup(Pid, SIGKILL);
    });
}

void TMailRunner::RequestStop()
{
  // FStopAll is never reset, so every later RunMainProgram returns mrStopped.
  FStopAll = true;
  StopMainProgram();
}

void TMailRunner::WriteProfileInfo(TMailUi& Ui, const QString& Folder)
{
  try {
    TUnicodeIniFile Ini =
        TUnicodeIniFile::CreateForRead(WithTrailingDelimiter(Folder) + u"bu-profiles.ini"_s);
    PrepareIniForUpdate(Ini);
    // The backup folder's bu-profiles.ini keeps the profile folder under the profile's name;
    // RestoreProfile compares it with the current folder.
    Ini.WriteString(MailProfile, u"Path"_s, MailDir);
    SaveIniFile(Ini);
  } catch (const EKeldraError& Error) {
    // A failure is only shown; the caller goes on.
    Ui.ShowError(Error.Message());
  }
}

bool TMailRunner::WaitForThunderbird(TMailUi& Ui, const char* Purpose, const char* Refusal)
{
  // With the mail client not running, no dialog is shown.
  if (!ThunderbirdIsRunning())
    return true;
  const QString Text = KeldraMailText("Please close the running Thunderbird application") + u"\r\n"_s +
                       KeldraMailText("and then click \"Continue\" ") + KeldraMailText(Purpose);
  if (Ui.Choose(KeldraMailText("Backup and restore Thunderbird mail data"), Text,
                {KeldraMailText("Continue")}, QString(), 1) < 0)
    return false;
  // The check is repeated after Continue, since the user may have clicked without closing the mail
  // client.
  if (ThunderbirdIsRunning()) {
    Ui.ShowError(KeldraMailText("Thunderbird is still running - ") + KeldraMailText(Refusal));
    return false;
  }
  return true;
}

QString TMailRunner::ChooseRestoreSource(TMailUi& Ui, QString Folder)
{
  for (;;) {
    // Loops until the chosen folder holds backup data (GetBackupKind >= 0); cancelling returns an
    // empty string.
    if (!Ui.ChooseFolder(KeldraMailText("Select directory from which to restore files"), QString(), Folder))
      return QString();
    Folder = WithoutTrailingDelimiterOf(Folder);
    if (GetBackupKind(Folder) >= 0)
      return Folder;
    Ui.ShowError(FormatSafe(KeldraMailText("No Thunderbird data found in \"%s\"!"), {Folder}));
  }
}

int TMailRunner::RestoreProfile(TMailUi& Ui)
{
  if (!CheckSelectedProfile(Ui))
    return -1;
  // The delimiter is removed here and added back once in Root, so exactly one separates the folder
  // from the file names.
  const QString Expanded = WithoutTrailingDelimiterOf(ExpandedBackupFolder(Ui, false));
  if (Expanded.trimmed().isEmpty()) {
    Ui.ShowError(DestinationMissingText());
    return -1;
  }
  if (!HasDriveOrRoot(Expanded)) {
    Ui.ShowError(FormatSafe(KeldraMailText("Error accessing directory: \"%s\""), {Expanded}));
    return -1;
  }
  const QString Root = WithTrailingDelimiter(Expanded);
  QString Target = MailDir;

  // The backed-up copy of the profile's folder: found through the profile
  // information of the backup folder, else chosen.
  QString Source;
  QString Searched;
  const QString Info = Root + u"bu-profiles.ini"_s;
  if (QFileInfo(Info).isFile()) {
    // A folder recorded at backup time that differs from the current one needs the user's consent
    // before the restore goes on.
    if (!SameFolder(ReadProfileInfo(Info, MailProfile), Target) &&
        !Ui.Confirm(
            KeldraMailText("Thunderbird configuration was changed since last backup!") + u"\r\n"_s +
            FormatSafe(KeldraMailText("Restore data of profile \"%s\" anyway?"), {ProfileFieldText()})))
      return -1;
    Searched = RestoreSourceFolder(Root, Task.DriveId, Target);
    // Only an existing folder is taken as the source; otherwise the user is asked whether to pick
    // one.
    if (FolderExists(Searched))
      Source = WithoutTrailingDelimiterOf(Searched);
    else if (!Ui.Confirm(FormatSafe(KeldraMailText("Could not find backup directory \"%s\"!"), {Searched}) +
                         u"\r\n"_s + KeldraMailText("Restore from another directory?")))
      return -1;
  } else {
    Searched = Info;
    if (!Ui.Confirm(KeldraMailText("Could not find backup information for selected profile!") + u"\r\n"_s +
                    KeldraMailText("Select backup directory manually?")))
      return -1;
  }
  // The folder the questions name: the backup folder, or the one chosen.
  QString From = Expanded;
  if (Source.isEmpty()) {
    // The folder dialog starts at the nearest existing parent of the path searched, else at the
    // saved backup folder with its unresolved parts dropped.
    QString Start = NearestExistingFolder(Searched, QString());
    if (Start.isEmpty())
      Start = DropUnresolvedPathParts(Settings.BackupDirectory);
    Source = ChooseRestoreSource(Ui, Start);
    if (Source.isEmpty())
      return -1;
    From = Source;
  }
  // A negative Kind means no backup data; it is passed on as UnCompress, and below it forbids
  // clearing.
  const int Kind = GetBackupKind(Source);

  // The profile folder is made when missing, so the restore has a target.
  if (!FolderExists(Target) && !QDir().mkpath(Target)) {
    Ui.ShowError(CreateFolderErrorText(Target));
    return -1;
  }
  const QString Title = KeldraMailText("Restore mail data from: ") + From;
  const QStringList Buttons = {KeldraMailText("Other directory"), KeldraMailText("Continue")};
  // Mail that came after the backup is overwritten, or with the box wiped:
  // Enter cancels, and the box starts unticked.
  const int CancelFocused = int(Buttons.size());
  int Choice =
      Ui.Choose(Title,
                FormatSafe(KeldraMailText("Restoring mail data to \"%s\" will overwrite all existing mails "
                                          "of profile \"%s\"!"),
                           {Target, ProfileFieldText()}),
                Buttons, KeldraMailText("Clear mail profile completely prior to restoring"), CancelFocused);
  if (Choice < 0)
    return -1;
  // Bit 256 is the tick box; the low byte is the button index: 0 is "Other directory", 1 is
  // "Continue".
  bool ClearDest = Choice & 256;
  bool OtherTarget = false;
  if ((Choice & 0xFF) == 0) {
    QString Folder = Target;
    for (;;) {
      if (!Ui.ChooseFolder(KeldraMailText("Select directory to which to restore files"), UserPath, Folder))
        return -1;
      Folder = WithoutTrailingDelimiterOf(Folder);
      // An empty folder is taken at once and keeps the tick box of the first dialog.
      if (DirectoryIsEmpty(Folder))
        break;
      Choice = Ui.Choose(
          Title, FormatSafe(KeldraMailText("The selected directory \"%s\" is not empty!"), {Folder}), Buttons,
          KeldraMailText("Clear directory completely prior to restoring?"), CancelFocused);
      if (Choice < 0)
        return -1;
      // Continue on a folder that is not empty takes the new dialog's tick box; "Other directory"
      // asks for a folder again.
      if ((Choice & 0xFF) == 1) {
        ClearDest = Choice & 256;
        break;
      }
    }
    Target = Folder;
    OtherTarget = true;
  }

  // Clearing is checked before anything is touched: only before a restore of
  // Thunderbird data, and never a folder that holds what must stay.
  if (ClearDest && Kind < 0) {
    Ui.ShowError(
        FormatSafe(KeldraMailText("No Thunderbird data found in \"%s\"!"), {Source}) + u"\r\n"_s +
        KeldraMailText("The target folder is cleared only before a restore of Thunderbird data: nothing "
                       "was changed."));
    return -1;
  }
  // Clearing is refused where the target holds or is the source, the settings, the job folder, the
  // parent of the profile folder, the mail client's application folder, another profile's folder,
  // or the home folder.
  if (ClearDest && !MayClearFolder(Target,
                                   QStringList{Source, SettingsFolder, JobDir, ParentFolder(MailDir),
                                               Thunderbird->TbApp()} +
                                       Thunderbird->OtherFolders(MailProfile),
                                   QDir::homePath())) {
    if (OtherTarget)
      Ui.ForgetFolder(Target);
    Ui.ShowError(
        FormatSafe(KeldraMailText("The folder \"%s\" holds data that must stay and may not be cleared "
                                  "before a restore!"),
                   {Target}));
    return -1;
  }

  TRestoreTaskValues Values;
  Values.Source = Source;
  Values.DestDir = Target;
  Values.UnCompress = Kind;
  Values.ClearDest = ClearDest;
  Values.LogFileIndex = Task.LogFileIndex;
  Values.LogDir = LogDir;
  Values.DriveId = Task.DriveId;
  // The restore task is written before the wait for the mail client, so nothing runs without it.
  if (const QString Error = WriteRestoreTask(ReTaskName, Values); !Error.isEmpty()) {
    Ui.ShowError(Error);
    return -1;
  }
  if (!WaitForThunderbird(Ui, TextId("to start the restore!"), TextId("restore aborted!")))
    return -1;

  const int Result = RunMainProgram(Ui, RestoreArguments(ReTaskName), KeldraMailText("Restore mail data"));
  // A restore that began and did not end well may have left the folder
  // half written (cleared, or its mails partly overwritten): the user is
  // told, and how to mend it.
  if (Result != 0 && Result != mrNotStarted)
    Ui.ShowError(FormatSafe(KeldraMailText("The restore did not finish: the mail data in \"%s\" may be "
                                           "incomplete."),
                            {Target}) +
                 u"\r\n"_s +
                 FormatSafe(KeldraMailText("Restore it again from \"%s\" before you start Thunderbird."), {From}));
  // Thunderbird is pointed at the restored folder only when it holds the
  // restored data.
  if (OtherTarget && Result == 0) {
    const QString Previous = MailDir;
    // MailDir is switched before profiles.ini is written and set back if that fails; Task.Changed
    // stays set either way.
    MailDir = Target;
    Task.Changed = true;
    if (const QString Error = Thunderbird->UpdateProfilesIni(MailProfile, MailDir, {Previous});
        !Error.isEmpty()) {
      MailDir = Previous;
      Ui.ShowError(Error);
      return Result;
    }
  }
  if (Result == 0)
    Ui.ShowInfo(FormatSafe(KeldraMailText("Mail data restored to \"%s\"."), {Target}));
  return Result;
}

// --- The unattended run ---

int TMailRunner::RunUnattended(TMailUi& Ui, const std::function<void(int Result)>& Ended)
{
  // A failed check skips the backup, but Ended is still called below with its code.
  int Result = CheckPrerequisites(Ui);
  if (Result == 0 && !FStopAll) {
    // A name that a command line cannot carry (an option's sign, a line
    // break) names no profile there. The profile Thunderbird starts is
    // found by its folder, never by its name.
    bool Selected = !IsRefusedProfileName(MailProfile);
    // Without a profile on the command line, the mail client's default profile is used, not the
    // saved one.
    if (Selected && CommandLine.Profile.isEmpty())
      SetProfileAt(Profiles().DefaultIndex());
    else if (Selected)
      Selected = SetProfile(MailProfile);
    if (!Selected) {
      Ui.ShowError(ProfileError(MailProfile));
      // Ended is called on every path that returns, but only once: here, or below.
      if (Ended)
        Ended(mrNoProfile);
      return mrNoProfile;
    }
    // The result is ignored: without a task file, Task keeps the values Start seeded.
    ReadTaskFile();
    Result = RunBackup(Ui, true);
  }
  // A stop that came during a run that still ended with 0 is reported as mrStopped.
  if (FStopAll && Result == 0)
    Result = mrStopped;
  if (Ended)
    Ended(Result);
  (void)ClearShutdownBlockReason();
  // A stopped run is followed by nothing: whoever stopped it is at work.
  if (FStopAll)
    return Result;
  bool Done = true;
  // A log-off or shutdown mode takes precedence; a suspend is asked for only when none is set.
  if (CommandLine.LogOffMode != dmNone)
    Done = ShutdownSystem(Ui);
  else if (CommandLine.SuspendMode != smNone)
    Done = SuspendSystem(Ui);
  // A signal while the system was asked stops the run as one during the
  // backup does.
  if (FStopAll)
    return mrStopped;
  // A failed power action turns a successful backup into mrActionFailed; a backup error keeps its
  // own code.
  return !Done && Result == 0 ? mrActionFailed : Result;
}

bool TMailRunner::ShutdownSystem(TMailUi& Ui)
{
  // dmLogOff maps to LogOff, dmRestart to Reboot, and any other mode to PowerOff.
  const TPowerResult Done = RequestPower(CommandLine.LogOffMode == dmLogOff    ? &TPowerBackend::LogOff
                                         : CommandLine.LogOffMode == dmRestart ? &TPowerBackend::Reboot
                                                                               : &TPowerBackend::PowerOff,
                                         FStopAll);
  // A request that a stop ended shows no error; the stop is reported by the caller through
  // FStopAll.
  if (!Done.Ok && !Done.Stopped)
    Ui.ShowError(u"  *** "_s + KeldraMailText("Error on shutting down or logging off!") + u"\r\n"_s +
                 LogName(Done.ErrorText));
  return Done.Ok;
}

bool TMailRunner::SuspendSystem(TMailUi& Ui)
{
  // smHibernate maps to Hibernate; any other mode to Suspend.
  const TPowerResult Done = RequestPower(
      CommandLine.SuspendMode == smHibernate ? &TPowerBackend::Hibernate : &TPowerBackend::Suspend, FStopAll);
  if (!Done.Ok && !Done.Stopped)
    Ui.ShowError(u"  *** "_s + KeldraMailText("Error on suspending system!") + u"\r\n"_s +
                 LogName(Done.ErrorText));
  return Done.Ok;
}
