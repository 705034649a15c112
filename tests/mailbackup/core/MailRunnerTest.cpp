// The runs of KeldraMail through the stand-in main program: results and
// messages of every way a run ends, the argument vectors and task files the
// command line leads to, the restore's questions and refusals, the move of
// the mail folder, and what an unattended run does after the backup.

#include "mailbackup/core/MailRunner.h"

#include "common/BuConsts.h"
#include "common/IniFileUtils.h"
#include "common/PathUtils.h"
#include "common/TextEncoding.h"
#include "mailbackup/core/RestoreTask.h"
#include "tests/mailbackup/core/MailTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <filesystem>

#include <cstdio>
#include <sys/stat.h>

namespace {

using namespace Qt::StringLiterals;

const QString StandIn = QStringLiteral(KELDRA_STANDIN);

class MailRunner : public testing::Test
{
protected:
  void SetUp() override
  {
    EnsureApp();
    MailDir = Tb + u"Profiles/abc.default-release"_s;
    MakeProfileFolder(MailDir);
    // Thunderbird's own default, in profiles.ini and installs.ini.
    WriteFileBytes(Tb + u"profiles.ini"_s,
                   ProfilesIni({{u"default-release"_s, u"Profiles/abc.default-release"_s}}) +
                       "[Install4F96D1932A9F858E]\nDefault=Profiles/abc.default-release\nLocked=1\n");
    WriteFileBytes(Tb + u"installs.ini"_s,
                   "[4F96D1932A9F858E]\nDefault=Profiles/abc.default-release\nLocked=1\n");
    Backup = Home.Path() + u"/Backup"_s;
    Record = Home.Path() + u"/record.jsonl"_s;
    Env.Set("KELDRA_POWER_BACKEND", u"record:"_s + Home.Path() + u"/power.log"_s);
  }

  void Start(const QStringList& Arguments = {})
  {
    Runner.Start(Arguments, Home.Path(), Home.Path());
    Runner.KeldraPath = StandIn;
  }
  // Started, with the default profile selected and Backup as its folder.
  void StartWithProfile()
  {
    Start();
    ASSERT_EQ(Runner.CheckPrerequisites(Ui), 0);
    ASSERT_TRUE(Runner.SetProfile(u"default-release"_s));
    Runner.SetBackupDirectory(Backup, Ui);
  }
  // The folder Thunderbird's own default names, in both of its files; empty
  // when they disagree.
  QString InstallDefault() const
  {
    const QString Installs = ReadInstallDefault(Tb + u"installs.ini"_s, u"4F96D1932A9F858E"_s);
    const QString Profiles = ReadInstallDefault(Tb + u"profiles.ini"_s, u"Install4F96D1932A9F858E"_s);
    if (Installs != Profiles)
      return QString();
    return HasDriveOrRoot(Installs) ? Installs : Tb + Installs;
  }
  void RecordRuns(const char* ExitCode = "0")
  {
    Env.Set("KELDRA_STANDIN_RECORD", Record);
    Env.Set("KELDRA_STANDIN_EXIT", ExitCode);
  }
  QStringList PowerLog() const
  {
    QFile File(Home.Path() + u"/power.log"_s);
    if (!File.open(QIODevice::ReadOnly))
      return {};
    return QString::fromUtf8(File.readAll()).split(u'\n', Qt::SkipEmptyParts);
  }

  TFakeHome Home;
  TEnvironment Env;
  QString Tb = Home.Thunderbird();
  QString MailDir, Backup, Record;
  TMailRunner Runner;
  TScriptedMailUi Ui;
};

// --- Results and messages ---

TEST_F(MailRunner, EveryEndOfTheMainProgramHasItsResultAndMessage)
{
  const struct
  {
    const char* ExitCode;
    int Result;
    QString Error;
  } Cases[] = {
      {"0", 0, {}},
      {"4", 4, u"Error reported by Keldra: Errors during backup!"_s},
      {"6", 6, u"Error reported by Keldra: Invalid task configuration!"_s},
      {"9", 9, u"Error reported by Keldra: Unexpected error!"_s},
  };
  StartWithProfile();
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.ExitCode);
    RecordRuns(Case.ExitCode);
    Ui.Errors.clear();
    EXPECT_EQ(Runner.RunBackup(Ui, false), Case.Result);
    EXPECT_EQ(Ui.Errors, Case.Error.isEmpty() ? QStringList() : QStringList{Case.Error});
  }
  // Every run showed it was busy and ended so.
  EXPECT_EQ(Ui.BusyTexts.size(), 4);
  EXPECT_EQ(Ui.BusyEnds, 4);

  // A program that cannot be started, and one killed by a signal.
  Ui.Errors.clear();
  Runner.KeldraPath = Home.Path() + u"/missing/Keldra"_s;
  EXPECT_EQ(Runner.RunBackup(Ui, false), mrNotStarted);
  ASSERT_EQ(Ui.Errors.size(), 1);
  EXPECT_TRUE(Ui.Errors[0].startsWith(u"Error on starting Keldra: "_s)) << Ui.Errors[0].toStdString();

  const QString Killer = Home.Path() + u"/Keldra"_s;
  WriteFileBytes(Killer, "#!/bin/sh\nkill -KILL $$\n");
  QFile::setPermissions(Killer, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  Runner.KeldraPath = Killer;
  Ui.Errors.clear();
  EXPECT_EQ(Runner.RunBackup(Ui, false), mrWaitFailed);
  EXPECT_EQ(Ui.Errors, QStringList{u"Error on executing Keldra: Terminated by signal SIGKILL"_s});
}

TEST_F(MailRunner, ABackupFolderThatCannotBeUsedStartsNothing)
{
  StartWithProfile();
  RecordRuns();
  // Placeholders that expand to nothing.
  Runner.SetBackupDirectory(u"%volume%"_s, Ui);
  EXPECT_EQ(Runner.RunBackup(Ui, false), mrNotPrepared);
  EXPECT_EQ(Ui.Errors, QStringList{u"Destination: No directory specified!"_s});
  // A folder below a file.
  WriteFileBytes(Home.Path() + u"/file"_s, "x");
  Runner.SetBackupDirectory(Home.Path() + u"/file/sub"_s, Ui);
  EXPECT_EQ(Runner.RunBackup(Ui, false), mrNotPrepared);
  EXPECT_EQ(Ui.Errors.value(1), u"Could not create directory:\r\n\""_s + Home.Path() + u"/file/sub\""_s);
  // A medium that is not there, and a relative folder: nothing is made
  // wherever the program was started.
  for (const QString& Folder : {u":NO-SUCH-LABEL:/Mail"_s, u"relative-backup"_s}) {
    Ui.Errors.clear();
    Runner.SetBackupDirectory(Folder, Ui);
    EXPECT_EQ(Runner.RunBackup(Ui, false), mrNotPrepared);
    EXPECT_EQ(Ui.Errors, QStringList{u"Could not create directory:\r\n\""_s + Folder + u"\""_s});
    EXPECT_FALSE(QFileInfo::exists(Folder));
  }
  EXPECT_TRUE(StandInRecords(Record).isEmpty());
  EXPECT_FALSE(QFile::exists(Runner.BuTaskName));
}

// The window's status choice and the command line's options reach the main
// program as arguments, and the task file as keys.
TEST_F(MailRunner, CommandLineOptionsReachTheMainProgramAndTheTask)
{
  const QString Year = QString::number(QDate::currentDate().year());
  const QString Logs = Home.Path() + u"/logs"_s;
  const struct
  {
    const char* Name;
    QStringList Arguments;
    QStringList Options; // after the task file and /startapp:keldramail
    QString Destination, LogFile, LogName;
    int MaskCount;
  } Cases[] = {
      {"defaults",
       {},
       {u"/prompt:delay"_s, u"/wait:5"_s, u"/status:normal"_s, u"/hide"_s, u"/force"_s},
       Backup,
       u"1"_s,
       u"%taskname%.log"_s,
       6},
      {"prompt_wait",
       {u"/prompt:wait"_s, u"/wait:9"_s},
       {u"/prompt:wait"_s, u"/status:normal"_s, u"/hide"_s, u"/force"_s},
       Backup,
       u"1"_s,
       u"%taskname%.log"_s,
       6},
      {"prompt_error_wait",
       {u"/prompt:error"_s, u"/wait:12"_s},
       {u"/prompt:error"_s, u"/wait:12"_s, u"/status:normal"_s, u"/hide"_s, u"/force"_s},
       Backup,
       u"1"_s,
       u"%taskname%.log"_s,
       6},
      {"exclude",
       {u"/exclude:Trash,Junk"_s},
       {u"/prompt:delay"_s, u"/wait:5"_s, u"/status:normal"_s, u"/hide"_s, u"/force"_s},
       Backup,
       u"1"_s,
       u"%taskname%.log"_s,
       8},
      // The task keeps the placeholder; the folder made now is expanded.
      {"backupdir",
       {u"/backupdir:"_s + Home.Path() + u"/Other/%year%"_s},
       {u"/prompt:delay"_s, u"/wait:5"_s, u"/status:normal"_s, u"/hide"_s, u"/force"_s},
       Home.Path() + u"/Other/%year%"_s,
       u"1"_s,
       u"%taskname%.log"_s,
       6},
      {"logmode_logdir",
       {u"/logmode:2"_s, u"/logdir:"_s + Logs},
       {u"/prompt:delay"_s, u"/wait:5"_s, u"/status:normal"_s, u"/hide"_s, u"/force"_s},
       Backup,
       u"2"_s,
       Logs + u"/%taskname%.log"_s,
       6},
  };
  // The stored backup folder.
  QDir().mkpath(Home.Config() + u"Keldra6"_s);
  WriteFileBytes(Home.Config() + u"Keldra6/KeldraMail.ini"_s,
                 TaskFileBytes({u"[Config]"_s, u"BackupDirectory="_s + Backup}));
  RecordRuns();
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    QFile::remove(Record);
    TMailRunner Run;
    Run.Start(QStringList{u"/force"_s} + Case.Arguments, Home.Path(), Home.Path());
    Run.KeldraPath = StandIn;
    EXPECT_EQ(Run.RunUnattended(Ui), 0);
    const QList<QJsonObject> Records = StandInRecords(Record);
    ASSERT_EQ(Records.size(), 1);
    const QStringList Argv = Records[0][u"argv"_s].toVariant().toStringList();
    EXPECT_EQ(Argv, QStringList({StandIn, Run.BuTaskName, u"/startapp:keldramail"_s}) + Case.Options);
    const TMemIniFile Task(Run.BuTaskName);
    EXPECT_EQ(Task.ReadString(u"Global"_s, u"Destination"_s, QString()), Case.Destination);
    EXPECT_EQ(Task.ReadString(u"Global"_s, u"LogFile"_s, QString()), Case.LogFile);
    EXPECT_EQ(Task.ReadString(u"Global"_s, u"LogName"_s, QString()), Case.LogName);
    EXPECT_EQ(Task.ReadInteger(u"DirFilter"_s, u"Count"_s, 0), Case.MaskCount);
  }
  EXPECT_TRUE(QFileInfo(Home.Path() + u"/Other/"_s + Year + u"/bu-profiles.ini"_s).isFile());
  EXPECT_EQ(Ui.Errors, QStringList());
}

TEST_F(MailRunner, ProfilesBackedUpIntoOneFolderShareItsProfileInformation)
{
  MakeProfileFolder(Tb + u"Profiles/w"_s);
  WriteFileBytes(Tb + u"profiles.ini"_s,
                 ProfilesIni({{u"default-release"_s, u"Profiles/abc.default-release"_s},
                              {u"Work Mail"_s, u"Profiles/w"_s}}));
  StartWithProfile();
  RecordRuns();
  EXPECT_EQ(Runner.RunBackup(Ui, false), 0);
  ASSERT_TRUE(Runner.SetProfile(u"work mail"_s));
  EXPECT_EQ(Runner.BuTaskName, Runner.JobDir + u"tb-Work Mail.buj"_s);
  EXPECT_EQ(Runner.RunBackup(Ui, false), 0);
  const QString Info = Backup + u"/bu-profiles.ini"_s;
  EXPECT_EQ(ReadProfileInfo(Info, u"default-release"_s), MailDir);
  EXPECT_EQ(ReadProfileInfo(Info, u"Work Mail"_s), Tb + u"Profiles/w"_s);
  // The name with a blank is one argument.
  EXPECT_EQ(StandInRecords(Record).value(1)[u"argv"_s].toArray().at(1).toString(), Runner.BuTaskName);
}

// --- The restore ---

class MailRestore : public MailRunner
{
protected:
  // A backup of the profile as the main program lays it out, with the
  // profile information naming Path.
  void MakeBackup(const QString& Path, bool WithPrefs = true)
  {
    const QString Copy = RestoreSourceFolder(Backup, u"Drv?"_s, MailDir);
    QDir().mkpath(Copy);
    if (WithPrefs)
      WriteFileBytes(Copy + u"/prefs.js"_s, "prefs");
    WriteFileBytes(Backup + u"/bu-profiles.ini"_s, "[default-release]\nPath=" + Path.toUtf8() + "\n");
  }
};

TEST_F(MailRestore, ContinueRestoresIntoTheProfileAndLeavesProfilesIniAlone)
{
  StartWithProfile();
  RecordRuns();
  MakeBackup(MailDir);
  const QByteArray ProfilesBefore = ReadFileBytes(Tb + u"profiles.ini"_s);
  Ui.Choices = {1 | 256}; // Continue, clear
  EXPECT_EQ(Runner.RestoreProfile(Ui), 0);
  EXPECT_EQ(Ui.Errors, QStringList());
  EXPECT_EQ(Ui.Questions, QStringList());
  ASSERT_EQ(Ui.ChoiceTexts.size(), 1);
  EXPECT_EQ(Ui.ChoiceTexts[0],
            u"Restore mail data from: "_s + Backup + u" | Restoring mail data to \""_s + MailDir +
                u"\" will overwrite all existing mails of profile \"default-release\"! [Other "
                "directory,Continue] Clear mail profile completely prior to restoring"_s);
  // Enter cancels, and the box that wipes the profile starts unticked.
  EXPECT_EQ(Ui.PreSelections[0], 2);
  const QList<QJsonObject> Records = StandInRecords(Record);
  ASSERT_EQ(Records.size(), 1);
  EXPECT_EQ(Records[0][u"argv"_s].toVariant().toStringList(),
            QStringList({StandIn, Runner.ReTaskName, u"/hide"_s, u"/prompt:wait"_s, u"/restore"_s}));
  const TMemIniFile Task(Runner.ReTaskName);
  EXPECT_EQ(Task.ReadString(u"Restore"_s, u"Source"_s, QString()),
            RestoreSourceFolder(Backup, u"Drv?"_s, MailDir));
  EXPECT_EQ(Task.ReadString(u"Restore"_s, u"DestDir"_s, QString()), MailDir);
  EXPECT_EQ(Task.ReadString(u"Restore"_s, u"ClearDest"_s, QString()), u"1"_s);
  EXPECT_EQ(Task.ReadString(u"Restore"_s, u"UnCompress"_s, QString()), u"0"_s);
  EXPECT_EQ(ReadFileBytes(Tb + u"profiles.ini"_s), ProfilesBefore);
}

// Thunderbird is pointed at another folder only when the restore into it
// succeeded.
TEST_F(MailRestore, ProfilesIniFollowsARestoreIntoAnotherFolderOnlyOnSuccess)
{
  StartWithProfile();
  MakeBackup(MailDir);
  const QByteArray ProfilesBefore = ReadFileBytes(Tb + u"profiles.ini"_s);
  const QString Elsewhere = Home.Path() + u"/Restored"_s;
  QDir().mkpath(Elsewhere);

  RecordRuns("4");
  Ui.Choices = {0}; // Other directory; the empty folder is taken at once
  Ui.Folders = {Elsewhere};
  EXPECT_EQ(Runner.RestoreProfile(Ui), 4);
  EXPECT_EQ(ReadFileBytes(Tb + u"profiles.ini"_s), ProfilesBefore);
  EXPECT_EQ(InstallDefault(), MailDir);
  EXPECT_EQ(Runner.MailDir, MailDir);
  EXPECT_EQ(TMemIniFile(Runner.ReTaskName).ReadString(u"Restore"_s, u"ClearDest"_s, QString()), u"0"_s);

  RecordRuns("0");
  Ui.Choices = {0 | 256};
  Ui.Folders = {Elsewhere};
  EXPECT_EQ(Runner.RestoreProfile(Ui), 0);
  EXPECT_EQ(Runner.MailDir, Elsewhere);
  EXPECT_TRUE(Runner.Task.Changed);
  TThunderbirdProfiles Read(Tb);
  ASSERT_TRUE(Read.ScanProfiles());
  EXPECT_EQ(Read.List().GetFullPath(u"default-release"_s), Elsewhere);
  EXPECT_FALSE(Read.List().Profile(0).Relative);
  EXPECT_EQ(InstallDefault(), Elsewhere);
}

// A restore says how it ended: done, or not finished, with the folder it
// may have left incomplete and where to restore from again; its question
// names the folder the data comes from, also one chosen by hand.
TEST_F(MailRestore, ARestoreSaysHowItEndedAndWhereFrom)
{
  StartWithProfile();
  MakeBackup(MailDir);
  RecordRuns("0");
  Ui.Choices = {1};
  EXPECT_EQ(Runner.RestoreProfile(Ui), 0);
  EXPECT_EQ(Ui.Infos, QStringList{u"Mail data restored to \""_s + MailDir + u"\"."_s});

  for (const char* Code : {"5", "4"}) {
    RecordRuns(Code);
    Ui = TScriptedMailUi();
    Ui.Choices = {1 | 256};
    EXPECT_EQ(Runner.RestoreProfile(Ui), QByteArray(Code).toInt());
    ASSERT_FALSE(Ui.Errors.isEmpty());
    EXPECT_EQ(Ui.Errors.last(), u"The restore did not finish: the mail data in \""_s + MailDir +
                                    u"\" may be incomplete.\r\nRestore it again from \""_s + Backup +
                                    u"\" before you start Thunderbird."_s);
    EXPECT_TRUE(Ui.Infos.isEmpty());
  }

  // Without the backup's profile information the folder is chosen.
  QFile::remove(Backup + u"/bu-profiles.ini"_s);
  const QString Chosen = Home.Path() + u"/Elsewhere"_s;
  QDir().mkpath(Chosen);
  WriteFileBytes(Chosen + u"/prefs.js"_s, "prefs");
  RecordRuns("0");
  Ui = TScriptedMailUi();
  Ui.Confirms = {true};
  Ui.Folders = {Chosen};
  Ui.Choices = {1};
  EXPECT_EQ(Runner.RestoreProfile(Ui), 0);
  ASSERT_EQ(Ui.ChoiceTexts.size(), 1);
  EXPECT_TRUE(Ui.ChoiceTexts[0].startsWith(u"Restore mail data from: "_s + Chosen + u" | "_s))
      << Ui.ChoiceTexts[0].toStdString();
}

TEST_F(MailRestore, QuestionsCanEndTheRestoreBeforeAnythingIsWritten)
{
  StartWithProfile();
  RecordRuns();
  const struct
  {
    const char* Name;
    bool Info, Copy;
    QString InfoPath;
    std::deque<bool> Confirms;
    std::deque<int> Choices;
    std::deque<std::optional<QString>> Folders;
    int Questions;
  } Cases[] = {
      {"no_information_no", false, false, {}, {false}, {}, {}, 1},
      {"configuration_changed_no", true, true, u"/else"_s, {false}, {}, {}, 1},
      {"copy_missing_no", true, false, MailDir, {false}, {}, {}, 1},
      {"manual_choice_cancelled", false, false, {}, {true}, {}, {std::nullopt}, 1},
      {"first_choice_cancelled", true, true, MailDir, {}, {-1}, {}, 0},
      {"target_folder_cancelled", true, true, MailDir, {}, {0}, {std::nullopt}, 0},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    QDir(Backup).removeRecursively();
    QFile::remove(Runner.ReTaskName);
    if (Case.Info)
      MakeBackup(Case.InfoPath, true);
    if (Case.Info && !Case.Copy)
      QDir(RestoreSourceFolder(Backup, u"Drv?"_s, MailDir)).removeRecursively();
    Ui = TScriptedMailUi();
    Ui.Confirms = Case.Confirms;
    Ui.Choices = Case.Choices;
    Ui.Folders = Case.Folders;
    EXPECT_EQ(Runner.RestoreProfile(Ui), -1);
    EXPECT_EQ(Ui.Questions.size(), Case.Questions);
    EXPECT_FALSE(QFile::exists(Runner.ReTaskName));
  }
  EXPECT_TRUE(StandInRecords(Record).isEmpty());
}

// A restore clears its target only for Thunderbird data, and never a folder
// that holds what must stay.
TEST_F(MailRestore, ClearingIsRefusedBeforeAnythingIsTouched)
{
  StartWithProfile();
  RecordRuns();
  // A backed-up folder without prefs.js: no Thunderbird data.
  MakeBackup(MailDir, false);
  Ui.Choices = {1 | 256};
  EXPECT_EQ(Runner.RestoreProfile(Ui), -1);
  ASSERT_EQ(Ui.Errors.size(), 1);
  EXPECT_TRUE(Ui.Errors[0].startsWith(u"No Thunderbird data found in"_s));
  // Without clearing it goes on: the main program decides.
  Ui = TScriptedMailUi();
  Ui.Choices = {1};
  EXPECT_EQ(Runner.RestoreProfile(Ui), 0);
  EXPECT_EQ(TMemIniFile(Runner.ReTaskName).ReadString(u"Restore"_s, u"UnCompress"_s, QString()), u"-1"_s);

  // The home folder, the folder above the profile, the Thunderbird folder
  // and another profile's folder, also reached through ".." after a folder
  // that does not exist; the root so.
  MakeBackup(MailDir, true);
  const QString Work = Tb + u"Profiles/w0rk.work"_s;
  MakeProfileFolder(Work);
  WriteFileBytes(Tb + u"profiles.ini"_s,
                 ProfilesIni({{u"default-release"_s, u"Profiles/abc.default-release"_s},
                              {u"work"_s, u"Profiles/w0rk.work"_s}}));
  const QMap<QString, QByteArray> WorkFiles = FileContents(Work);
  const struct
  {
    QString Target;
    std::deque<int> Choices;
  } Refused[] = {
      {Home.Path(), {0, 1 | 256}}, // Other directory; not empty: Continue, clear
      {Tb + u"Profiles"_s, {0, 1 | 256}},
      {Tb, {0, 1 | 256}},
      {Tb + u"Profiles/w0rk.work"_s, {0, 1 | 256}}, // another profile's folder
      {Home.Path() + u"/nonexistent/.."_s, {0 | 256}}, // Other directory, clear
      {u"/nonexistent/.."_s, {0 | 256}},
  };
  for (const auto& Case : Refused) {
    SCOPED_TRACE(Case.Target.toStdString());
    QFile::remove(Runner.ReTaskName);
    Ui = TScriptedMailUi();
    Ui.Choices = Case.Choices;
    Ui.Folders = {Case.Target};
    EXPECT_EQ(Runner.RestoreProfile(Ui), -1);
    ASSERT_EQ(Ui.Errors.size(), 1);
    EXPECT_TRUE(Ui.Errors[0].contains(u"may not be cleared"_s)) << Ui.Errors[0].toStdString();
    EXPECT_FALSE(QFile::exists(Runner.ReTaskName));
  }
  EXPECT_EQ(StandInRecords(Record).size(), 1);
  EXPECT_EQ(FileContents(Work), WorkFiles);
}

// --- The move ---

TEST_F(MailRunner, MovingToTheSameFolderIsRefused)
{
  StartWithProfile();
  Ui.Confirms = {true};
  Ui.Folders = {MailDir};
  EXPECT_FALSE(Runner.MoveMailData(Ui));
  EXPECT_EQ(Ui.Errors,
            QStringList{u"The source directory is the same as the destination directory:\r\n"_s + MailDir});
  // The proposed folder was made for the dialog, and went again with the
  // refusal.
  EXPECT_EQ(Ui.FolderStarts, QStringList{Runner.UserPath + u"Mail"_s});
  EXPECT_FALSE(QFileInfo::exists(Runner.UserPath + u"Mail"_s));
}

TEST_F(MailRunner, AMoveCarriesTheProfileAndThunderbirdFollows)
{
  StartWithProfile();
  const QMap<QString, QByteArray> Before = FileContents(MailDir);
  const QString Target = Home.Path() + u"/NewMail"_s;
  Ui.Confirms = {true};
  Ui.Folders = {Target};
  ASSERT_TRUE(Runner.MoveMailData(Ui));
  EXPECT_EQ(Ui.Errors, QStringList());
  EXPECT_EQ(Ui.Infos, QStringList{u"Mail data successfully moved to:\r\n\""_s + Target + u"\""_s});
  EXPECT_EQ(FileContents(Target), Before);
  EXPECT_TRUE(QFileInfo(Target + u"/lock"_s).isSymLink());
  // The emptied old folder goes; Thunderbird's files keep their line ends.
  EXPECT_FALSE(QFileInfo::exists(MailDir));
  EXPECT_FALSE(ReadFileBytes(Tb + u"profiles.ini"_s).contains('\r'));
  EXPECT_FALSE(ReadFileBytes(Tb + u"installs.ini"_s).contains('\r'));
  TThunderbirdProfiles Read(Tb);
  ASSERT_TRUE(Read.ScanProfiles());
  EXPECT_EQ(Read.List().GetFullPath(u"default-release"_s), Target);
  EXPECT_EQ(InstallDefault(), Target);
  EXPECT_TRUE(Runner.Task.Changed);
  // The dialog takes a new folder, and the folder it proposed is not made.
  EXPECT_EQ(Ui.NewFolderTitles, QStringList{u"Select new mail folder"_s});
  EXPECT_EQ(Ui.FolderStarts, QStringList{Runner.UserPath + u"Mail"_s});
  EXPECT_FALSE(QFileInfo::exists(Runner.UserPath + u"Mail"_s));
}

// Without Thunderbird's profile list the start says where it looked for it.
TEST_F(MailRunner, WithoutProfilesTheStartSaysWhereItLooked)
{
  QFile::remove(Tb + u"profiles.ini"_s);
  Start();
  EXPECT_EQ(Runner.CheckPrerequisites(Ui), mrNoProfile);
  ASSERT_EQ(Ui.Errors.size(), 1);
  EXPECT_TRUE(Ui.Errors[0].startsWith(u"No Thunderbird profiles found!\r\n"_s)) << Ui.Errors[0].toStdString();
  for (const QString& Folder : {u"/.thunderbird/"_s, u"/.var/app/org.mozilla.Thunderbird/.thunderbird/"_s,
                                u"/snap/thunderbird/common/.thunderbird/"_s})
    EXPECT_TRUE(Ui.Errors[0].contains(Home.Path() + Folder)) << Ui.Errors[0].toStdString();
}

// A move across file systems copies: the window sees how far the copy is,
// up to all of it (each byte counted copied and checked), and a stop takes
// the copy back, the profile staying whole where it was, as after a kill.
TEST_F(MailRunner, ACopyingMoveShowsItsProgressAndCanBeStopped)
{
  QTemporaryDir Other(u"/dev/shm/keldra-move-XXXXXX"_s);
  struct stat OtherInfo = {}, HomeInfo = {};
  if (!Other.isValid() || ::stat(N(Other.path()).constData(), &OtherInfo) != 0 ||
      ::stat(N(Home.Path()).constData(), &HomeInfo) != 0 || OtherInfo.st_dev == HomeInfo.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  StartWithProfile();
  const QMap<QString, QByteArray> Before = FileContents(MailDir);
  const QStringList TreeBefore = TreeOf(MailDir);
  const QByteArray ProfilesBefore = ReadFileBytes(Tb + u"profiles.ini"_s);
  const QString Target = Other.path() + u"/Mail"_s;

  Ui.Confirms = {true};
  Ui.Folders = {Target};
  Ui.StopAtStart = true;
  EXPECT_FALSE(Runner.MoveMailData(Ui));
  EXPECT_EQ(Ui.Errors, QStringList());
  EXPECT_EQ(Ui.Infos, QStringList{u"The move was stopped: the mail data stays in \""_s + MailDir + u"\"."_s});
  EXPECT_EQ(Ui.BusyEnds, 1);
  EXPECT_EQ(TreeOf(MailDir), TreeBefore);
  EXPECT_EQ(FileContents(MailDir), Before);
  EXPECT_EQ(TreeOf(Target), QStringList());
  EXPECT_EQ(ReadFileBytes(Tb + u"profiles.ini"_s), ProfilesBefore);
  EXPECT_FALSE(QFileInfo::exists(Runner.MoveRecordFile()));
  EXPECT_EQ(Runner.MailDir, MailDir);

  std::int64_t Bytes = 0;
  for (const QByteArray& Data : Before)
    Bytes += Data.size();
  Ui = TScriptedMailUi();
  Ui.Confirms = {true};
  Ui.Folders = {Target};
  ASSERT_TRUE(Runner.MoveMailData(Ui));
  EXPECT_EQ(Ui.Errors, QStringList());
  EXPECT_EQ(FileContents(Target), Before);
  EXPECT_FALSE(QFileInfo::exists(MailDir));
  ASSERT_FALSE(Ui.Progress.isEmpty());
  std::int64_t Last = 0;
  for (const auto& [Done, Total] : Ui.Progress) {
    EXPECT_EQ(Total, 2 * Bytes);
    EXPECT_GE(Done, Last);
    EXPECT_LE(Done, Total);
    Last = Done;
  }
  EXPECT_EQ(Last, 2 * Bytes);
  EXPECT_TRUE(Ui.ProgressTexts.last().startsWith(u"Checking the copy: "_s))
      << Ui.ProgressTexts.last().toStdString();
}

// A target inside the profile's folder reached through a FUSE mirror of it
// is no other folder: the move refuses it before anything is copied, as it
// refuses a folder inside the profile by its path.
TEST_F(MailRunner, ATargetInsideTheProfileThroughAFuseMirrorIsRefused)
{
  const TFuseMount Mirror = TFuseMount::Bindfs();
  if (!Mirror.Problem().isEmpty())
    GTEST_SKIP() << Mirror.Problem().toStdString();
  MailDir = Mirror.Below();
  MakeProfileFolder(MailDir);
  WriteFileBytes(Tb + u"profiles.ini"_s, ProfilesIni({{u"default-release"_s, MailDir, false}}));
  StartWithProfile();
  const QMap<QString, QByteArray> Before = FileContents(MailDir);
  const QStringList TreeBefore = TreeOf(MailDir);
  const QString Target = Mirror.Path() + u"/Mail/new"_s;
  Ui.Confirms = {true};
  Ui.Folders = {Target};
  EXPECT_FALSE(Runner.MoveMailData(Ui));
  ASSERT_EQ(Ui.Errors.size(), 1);
  EXPECT_TRUE(Ui.Errors[0].contains(u"lies inside the mail directory"_s)) << Ui.Errors[0].toStdString();
  EXPECT_EQ(Ui.Forgotten, QStringList{Target + u'/'});
  EXPECT_EQ(TreeOf(MailDir), TreeBefore);
  EXPECT_EQ(FileContents(MailDir), Before);
  EXPECT_FALSE(QFileInfo::exists(Runner.MoveRecordFile()));
  EXPECT_EQ(Runner.MailDir, MailDir);
}

// Thunderbird writes a folder's name as the system holds it: a profile whose
// folder name holds the byte E9 (no UTF-8) is found, backed up, restored
// and moved by that name, and no folder of another name is made.
TEST_F(MailRunner, AProfileFolderWhoseNameIsNoUtf8IsBackedUpRestoredAndMoved)
{
  const QString Made = Tb + u"Profiles/made"_s;
  MakeProfileFolder(Made);
  const QMap<QString, QByteArray> Before = FileContents(Made);
  MailDir = Tb + u"Profiles/caf"_s + QChar(0xDCE9);
  ASSERT_EQ(::rename(EncodeFileName(Made).constData(), EncodeFileName(MailDir).constData()), 0);
  WriteFileBytes(Tb + u"profiles.ini"_s,
                 "[Profile0]\nName=default-release\nIsRelative=1\nPath=Profiles/caf\xE9\n");
  const auto Entries = [this] {
    return QDir(Tb + u"Profiles"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
  };
  StartWithProfile();
  EXPECT_EQ(Runner.MailDir, MailDir);
  RecordRuns();

  EXPECT_EQ(Runner.RunBackup(Ui, false), 0);
  EXPECT_EQ(Ui.Errors, QStringList());
  EXPECT_EQ(ReadProfileInfo(Backup + u"/bu-profiles.ini"_s, u"default-release"_s), MailDir);
  // The task file, UTF-16, holds the name as it is.
  EXPECT_TRUE(ReadFileBytes(Runner.BuTaskName).contains(QByteArray("f\0\xE9\xDC", 4)));

  const QString Copy = RestoreSourceFolder(Backup, u"Drv?"_s, MailDir);
  std::error_code Error;
  std::filesystem::create_directories(EncodeFileName(Copy).toStdString(), Error);
  WriteFileBytes(Copy + u"/prefs.js"_s, "prefs");
  Ui.Choices = {1}; // Continue
  EXPECT_EQ(Runner.RestoreProfile(Ui), 0);
  EXPECT_EQ(Ui.Errors, QStringList());
  const TMemIniFile RestoreTask(Runner.ReTaskName);
  EXPECT_EQ(RestoreTask.ReadString(u"Restore"_s, u"Source"_s, QString()), Copy);
  EXPECT_EQ(RestoreTask.ReadString(u"Restore"_s, u"DestDir"_s, QString()), MailDir);
  EXPECT_EQ(Entries().size(), 1);

  const QString Target = Home.Path() + u"/NewMail"_s;
  Ui.Confirms = {true};
  Ui.Folders = {Target};
  ASSERT_TRUE(Runner.MoveMailData(Ui));
  EXPECT_EQ(Ui.Errors, QStringList());
  EXPECT_EQ(FileContents(Target), Before);
  TThunderbirdProfiles Read(Tb);
  ASSERT_TRUE(Read.ScanProfiles());
  EXPECT_EQ(Read.List().GetFullPath(u"default-release"_s), Target);
  EXPECT_EQ(Entries().size(), 1);
  // The temporary home goes with the names Qt cannot spell.
  std::filesystem::remove_all(EncodeFileName(Home.Path()).toStdString(), Error);
}

// The profile goes only into a folder that is empty or new: never "/", the
// home folder or a folder holding the user's files or the suite's settings,
// task or backup folders, ".." resolved first. A refusal says why and
// touches nothing.
TEST(MailMoveTargets, TheProfileGoesOnlyIntoAnEmptyOrNewFolder)
{
  EnsureApp();
  const struct
  {
    const char* Name;
    QString Target; // "~" for the fake home
    QString Said;   // a part of the refusal; empty: the move is made
  } Cases[] = {
      {"root", u"/"_s, u"is the root or the home folder"_s},
      {"home", u"~"_s, u"is the root or the home folder"_s},
      {"home_through_dots", u"~/nonexistent/.."_s, u"is the root or the home folder"_s},
      {"root_through_dots", u"/nonexistent/.."_s, u"is the root or the home folder"_s},
      {"the_users_files", u"~/Documents/Letters"_s, u"is not empty"_s},
      {"holds_the_settings", u"~/config"_s, u"holds the settings, task or backup folder"_s},
      {"holds_the_backups", u"~/Backups"_s, u"holds the settings, task or backup folder"_s},
      {"inside_the_profile", u"~/.thunderbird/Profiles/abc.default-release/Mail/new"_s, u"lies inside"_s},
      {"the_thunderbird_folder", u"~/.thunderbird"_s, u"holds the Thunderbird folder or another profile"_s},
      {"new", u"~/Mail/2024"_s, {}},
      {"empty", u"~/Empty"_s, {}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TFakeHome Home;
    const QString MailDir = Home.Thunderbird() + u"Profiles/abc.default-release"_s;
    MakeProfileFolder(MailDir);
    WriteFileBytes(Home.Thunderbird() + u"profiles.ini"_s,
                   ProfilesIni({{u"default-release"_s, u"Profiles/abc.default-release"_s}}));
    QDir().mkpath(Home.Path() + u"/Documents/Letters"_s);
    WriteFileBytes(Home.Path() + u"/Documents/Letters/to-ann.odt"_s, "the user's");
    QDir().mkpath(Home.Path() + u"/Empty"_s);
    QDir().mkpath(Home.Path() + u"/Backups/Mail"_s);
    const QMap<QString, QByteArray> Profile = FileContents(MailDir);
    const QByteArray ProfilesBefore = ReadFileBytes(Home.Thunderbird() + u"profiles.ini"_s);

    TMailRunner Runner;
    Runner.Start({}, Home.Path(), Home.Path());
    ASSERT_TRUE(Runner.SetProfile(u"default-release"_s));
    TScriptedMailUi Ui;
    Runner.SetBackupDirectory(Home.Path() + u"/Backups/Mail/%year%"_s, Ui);
    const QString Target = QString(Case.Target).replace(u'~', Home.Path());
    Ui.Confirms = {true};
    Ui.Folders = {Target};
    EXPECT_EQ(Runner.MoveMailData(Ui), Case.Said.isEmpty());
    if (!Case.Said.isEmpty()) {
      ASSERT_EQ(Ui.Errors.size(), 1);
      EXPECT_TRUE(Ui.Errors[0].contains(Case.Said)) << Ui.Errors[0].toStdString();
      EXPECT_EQ(FileContents(MailDir), Profile);
      EXPECT_EQ(ReadFileBytes(Home.Thunderbird() + u"profiles.ini"_s), ProfilesBefore);
      EXPECT_EQ(ReadFileBytes(Home.Path() + u"/Documents/Letters/to-ann.odt"_s), QByteArray("the user's"));
      EXPECT_TRUE(Ui.BusyTexts.isEmpty());
      // The folder dialog offers the refused folder no more, and the folder
      // it proposed for the move is gone again.
      EXPECT_EQ(Ui.Forgotten, QStringList{Target + u'/'});
      EXPECT_FALSE(QFileInfo::exists(Runner.UserPath + u"Mail"_s));
    } else {
      EXPECT_EQ(Ui.Errors, QStringList());
      EXPECT_EQ(FileContents(Target), Profile);
      EXPECT_EQ(TreeOf(MailDir), QStringList());
    }
  }
}

// When Thunderbird cannot be pointed at the new place, the profile stays
// where it was, whole, and nothing is left at the new place.
TEST_F(MailRunner, AMoveThatThunderbirdCannotFollowIsTakenBack)
{
  StartWithProfile();
  const QMap<QString, QByteArray> Before = FileContents(MailDir);
  const QStringList TreeBefore = TreeOf(MailDir);
  const QString Target = Home.Path() + u"/NewMail"_s;
  QDir().mkpath(Target);
  Ui.Confirms = {true};
  Ui.Folders = {Target};
  // While the folder is chosen, the profile's entry goes from profiles.ini.
  WriteFileBytes(Tb + u"profiles.ini"_s, ProfilesIni({{u"other"_s, u"Profiles/abc.default-release"_s}}));
  const QByteArray ProfilesBefore = ReadFileBytes(Tb + u"profiles.ini"_s);
  EXPECT_FALSE(Runner.MoveMailData(Ui));
  ASSERT_EQ(Ui.Errors.size(), 1);
  EXPECT_TRUE(Ui.Errors[0].startsWith(u"Error moving mail data from \""_s + MailDir))
      << Ui.Errors[0].toStdString();
  EXPECT_EQ(TreeOf(MailDir), TreeBefore);
  EXPECT_EQ(FileContents(MailDir), Before);
  EXPECT_EQ(TreeOf(Target), QStringList());
  EXPECT_EQ(ReadFileBytes(Tb + u"profiles.ini"_s), ProfilesBefore);
  EXPECT_EQ(Runner.MailDir, MailDir);
}

// A move into a new folder that does not take place leaves nothing of its
// making: the folders it made on the way go again.
TEST_F(MailRunner, FoldersMadeForAMoveThatFailsGoAgain)
{
  StartWithProfile();
  const QStringList TreeBefore = TreeOf(MailDir);
  Ui.Confirms = {true};
  Ui.Folders = {Home.Path() + u"/New/Mail"_s};
  // While the folder is chosen, the profile's entry goes from profiles.ini.
  WriteFileBytes(Tb + u"profiles.ini"_s, ProfilesIni({{u"other"_s, u"Profiles/abc.default-release"_s}}));
  EXPECT_FALSE(Runner.MoveMailData(Ui));
  ASSERT_EQ(Ui.Errors.size(), 1);
  EXPECT_EQ(TreeOf(MailDir), TreeBefore);
  EXPECT_FALSE(QFileInfo::exists(Home.Path() + u"/New"_s));
}

TEST_F(MailRunner, NothingMovesWhileThunderbirdRuns)
{
  const TFakeThunderbird Thunderbird;
  ASSERT_TRUE(Thunderbird.Started());

  StartWithProfile();
  const QStringList TreeBefore = TreeOf(MailDir);
  Ui.Confirms = {true};
  Ui.Choices = {0}; // "Continue", with Thunderbird still running
  EXPECT_FALSE(Runner.MoveMailData(Ui));
  EXPECT_EQ(Ui.Errors, QStringList{u"Thunderbird is still running - cannot move mail data!"_s});
  EXPECT_EQ(TreeOf(MailDir), TreeBefore);
  EXPECT_TRUE(Ui.FolderTitles.isEmpty());
}

// --- The unattended run ---

TEST_F(MailRunner, TheActionAfterTheRunFollowsTheCommandLine)
{
  const QString Unblock = u"unblock-shutdown"_s;
  const QString NoProfiles =
      u"No Thunderbird profiles found!\r\nThunderbird's list of profiles (profiles.ini) "
      "was looked for in:\r\n"_s +
      ThunderbirdFolders(Home.Path()).join(u"\r\n"_s);
  RecordRuns();
  QDir().mkpath(Home.Config() + u"Keldra6"_s);
  WriteFileBytes(Home.Config() + u"Keldra6/KeldraMail.ini"_s,
                 TaskFileBytes({u"[Config]"_s, u"BackupDirectory="_s + Backup}));
  const struct
  {
    const char* Name;
    QStringList Arguments;
    bool Profiles;
    int Result;
    QStringList Power;
    QStringList Errors;
    bool Refused = false; // the system refuses every action
  } Cases[] = {
      {"none", {}, true, 0, {Unblock}, {}},
      {"end_before_suspend",
       {u"/end:shutdown"_s, u"/suspend:standby"_s},
       true,
       0,
       {Unblock, u"power-off"_s},
       {}},
      {"suspend", {u"/suspend:hibernate"_s}, true, 0, {Unblock, u"hibernate"_s}, {}},
      {"logoff", {u"/end:logoff"_s}, true, 0, {Unblock, u"log-off"_s}, {}},
      {"restart", {u"/end:restart"_s}, true, 0, {Unblock, u"reboot"_s}, {}},
      // An unknown profile: no backup and no action after it.
      {"unknown_profile",
       {u"Nobody"_s, u"/end:shutdown"_s},
       true,
       mrNoProfile,
       {},
       {u"Profile \"Nobody\" not found!"_s}},
      // Without profiles the backup is skipped, the action still follows.
      {"no_profiles", {u"/end:shutdown"_s}, false, mrNoProfile, {Unblock, u"power-off"_s}, {NoProfiles}},
      // Backed up, but the system refused to shut down: the exit code says so.
      {"refused",
       {u"/end:shutdown"_s},
       true,
       mrActionFailed,
       {},
       {u"  *** Error on shutting down or logging off!\r\nNo file to record power requests in"_s},
       true},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    QFile::remove(Home.Path() + u"/power.log"_s);
    if (Case.Profiles)
      WriteFileBytes(Tb + u"profiles.ini"_s,
                     ProfilesIni({{u"default-release"_s, u"Profiles/abc.default-release"_s}}));
    else
      QFile::remove(Tb + u"profiles.ini"_s);
    TEnvironment Backend;
    if (Case.Refused)
      Backend.Set("KELDRA_POWER_BACKEND", u"record:"_s);
    TMailRunner Run;
    Run.Start(QStringList{u"/force"_s} + Case.Arguments, Home.Path(), Home.Path());
    Run.KeldraPath = StandIn;
    Ui = TScriptedMailUi();
    int Backup = -1;
    EXPECT_EQ(Run.RunUnattended(Ui, [&Backup](int Result) { Backup = Result; }), Case.Result);
    EXPECT_EQ(Backup, Case.Refused ? 0 : Case.Result);
    EXPECT_EQ(PowerLog(), Case.Power);
    EXPECT_EQ(Ui.Errors, Case.Errors);
  }
}

// Where the task files and the settings file go: /taskdir: when it names a
// folder, else the main program's job folder from Keldra.ini, else
// Documents/Keldra; /ini: names the settings file.
TEST_F(MailRunner, JobFolderAndSettingsFileFollowTheirSources)
{
  const QString Jobs = Home.Path() + u"/Jobs"_s, Configured = Home.Path() + u"/Configured"_s;
  QDir().mkpath(Jobs);
  QDir().mkpath(Configured);
  QDir().mkpath(Home.Config() + u"Keldra6"_s);
  const struct
  {
    const char* Name;
    QStringList Arguments;
    QByteArray KeldraIni; // empty: none
    QString JobDir, IniName, LogFolder;
  } Cases[] = {
      {"taskdir", {u"/taskdir:"_s + Jobs}, {}, Jobs + u'/', Home.Config() + u"Keldra6/KeldraMail.ini"_s, {}},
      {"taskdir_missing_keldra_ini",
       {u"/taskdir:"_s + Home.Path() + u"/none"_s},
       "[Config]\nJobDir=" + Configured.toUtf8() + "\nProtDir=/var/log/keldra\n",
       Configured + u'/',
       Home.Config() + u"Keldra6/KeldraMail.ini"_s,
       u"/var/log/keldra"_s},
      {"configured_missing",
       {},
       "[Config]\nJobDir=" + Home.Path().toUtf8() + "/gone\n",
       Home.Path() + u"/Documents/Keldra/"_s,
       Home.Config() + u"Keldra6/KeldraMail.ini"_s,
       {}},
      {"ini_option",
       {u"/ini:mine"_s},
       {},
       Home.Path() + u"/Documents/Keldra/"_s,
       Home.Config() + u"Keldra6/mine.ini"_s,
       {}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    QFile::remove(Home.Config() + u"Keldra6/Keldra.ini"_s);
    if (!Case.KeldraIni.isEmpty())
      WriteFileBytes(Home.Config() + u"Keldra6/Keldra.ini"_s, Case.KeldraIni);
    KeldraSettings.Directories.LogDir.clear();
    TMailRunner Run;
    Run.Start(Case.Arguments, Home.Path(), Home.Path());
    EXPECT_EQ(Run.JobDir, Case.JobDir);
    EXPECT_EQ(Run.IniName, Case.IniName);
    EXPECT_EQ(KeldraSettings.Directories.LogDir, Case.LogFolder);
  }
}

// A profile named like an option or the root folder is one a command line
// cannot name: refused there, though the window can still back it up.
TEST_F(MailRunner, ACommandLineCannotNameAProfileThatLooksLikeAnOption)
{
  QDir().mkpath(Tb + u"Profiles/root"_s);
  WriteFileBytes(Tb + u"profiles.ini"_s, ProfilesIni({{u"/"_s, u"Profiles/root"_s}}));
  RecordRuns();
  TMailRunner Run;
  Run.Start({u"/"_s, u"/force"_s}, Home.Path(), Home.Path());
  Run.KeldraPath = StandIn;
  EXPECT_EQ(Run.RunUnattended(Ui), mrNoProfile);
  EXPECT_EQ(Ui.Errors, QStringList{u"Profile \"/\" not found!"_s});
  EXPECT_TRUE(StandInRecords(Record).isEmpty());
  EXPECT_TRUE(Run.SetProfile(u"/"_s));
}

} // namespace
