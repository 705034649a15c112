// KeldraMail /force as a scheduled task or a shortcut starts it, through the
// real stand-in main program: a made-up profile backed up with exactly the
// files its masks allow and restored byte for byte into a new folder, which
// Thunderbird's profile list then names; and a run without any display,
// which answers its own messages, logs them and ends with the run's result.

#include "mailbackup/core/MailRunner.h"

#include "common/IniFileUtils.h"
#include "mailbackup/core/MailMove.h"
#include "mailbackup/core/RestoreTask.h"
#include "tests/mailbackup/core/MailTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <functional>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

class UnattendedRun : public testing::Test
{
protected:
  void SetUp() override
  {
    EnsureApp();
    MailDir = Home.Thunderbird() + u"Profiles/k3x9.default-release"_s;
    MakeProfileFolder(MailDir);
    WriteFileBytes(Home.Thunderbird() + u"profiles.ini"_s,
                   ProfilesIni({{u"default-release"_s, u"Profiles/k3x9.default-release"_s}}));
    Backup = Home.Path() + u"/Backup"_s;
    Settings = Home.Config() + u"Keldra6/"_s;
    QDir().mkpath(Settings);
    WriteFileBytes(Settings + u"KeldraMail.ini"_s,
                   TaskFileBytes({u"[Config]"_s, u"BackupDirectory="_s + Backup}));
  }

  // KeldraMail with Arguments in the fake home; Environment changes the
  // variables (an empty value removes one). Its exit code.
  int RunKeldraMail(const QStringList& Arguments, const QMap<QString, QString>& Environment = {})
  {
    QProcess Mail;
    StartKeldraMail(Mail, Arguments, Environment);
    return EndOf(Mail);
  }

  // The same, started only.
  void StartKeldraMail(QProcess& Mail, const QStringList& Arguments, const QMap<QString, QString>& Environment)
  {
    QProcessEnvironment Variables = QProcessEnvironment::systemEnvironment();
    for (auto It = Environment.begin(); It != Environment.end(); ++It) {
      if (It.value().isEmpty())
        Variables.remove(It.key());
      else
        Variables.insert(It.key(), It.value());
    }
    Mail.setProcessEnvironment(Variables);
    Mail.setProcessChannelMode(QProcess::MergedChannels);
    Mail.start(QStringLiteral(KELDRA_MAIL_PROGRAM), Arguments);
  }

  // Its exit code once it ended, within a minute.
  int EndOf(QProcess& Mail)
  {
    if (!Mail.waitForFinished(60000)) {
      Mail.kill();
      Mail.waitForFinished();
      ADD_FAILURE() << "KeldraMail did not end";
      return -1;
    }
    Output = QString::fromUtf8(Mail.readAll());
    return Mail.exitStatus() == QProcess::NormalExit ? Mail.exitCode() : -1;
  }

  TFakeHome Home;
  QString MailDir, Backup, Settings, Output;
};

TEST_F(UnattendedRun, AProfileIsBackedUpAndRestoredThroughTheMainProgram)
{
  ASSERT_EQ(RunKeldraMail({u"/force"_s}), 0) << Output.toStdString();

  // Exactly what the masks let through, compressed as the task says.
  const QString Copy = RestoreSourceFolder(Backup, u"Drv?"_s, MailDir);
  EXPECT_EQ(FileContents(Copy).keys(),
            QStringList({u"ImapMail/imap.example.org/INBOX.zip"_s, u"Mail/Local Folders/Inbox.msf.zip"_s,
                         u"Mail/Local Folders/Inbox.zip"_s, u"Mail/Local Folders/Trash.zip"_s,
                         u"calendar-data/local.sqlite.zip"_s, u"photo.jpg"_s, u"places.sqlite.zip"_s,
                         u"prefs.js.zip"_s}));
  EXPECT_EQ(ReadProfileInfo(Backup + u"/bu-profiles.ini"_s, u"default-release"_s), MailDir);
  // The main program's log of the task.
  const QByteArray Log = ReadFileBytes(Settings + u"tb-default-release.log"_s);
  EXPECT_TRUE(Log.startsWith("\xEF\xBB\xBF"
                             "Keldra - "))
      << Log.left(80).toStdString();

  // The restore into a new folder, answered as a user would.
  TMailRunner Runner;
  Runner.Start({}, Home.Path(), Home.Path());
  ASSERT_TRUE(Runner.SetProfile(u"default-release"_s));
  Runner.KeldraPath = QStringLiteral(KELDRA_STANDIN);
  ASSERT_TRUE(Runner.ReadTaskFile());
  const QString Restored = Home.Path() + u"/Restored"_s;
  TScriptedMailUi Ui;
  Ui.Choices = {0}; // "Other directory"
  Ui.Folders = {Restored};
  QDir().mkpath(Restored);
  ASSERT_EQ(Runner.RestoreProfile(Ui), 0) << Ui.Errors.join(u'\n').toStdString();

  QMap<QString, QByteArray> Expected = FileContents(MailDir);
  for (const char* Left :
       {"global-messages-db.sqlite", "places.sqlite-wal", "cache2/entries/0123", ".parentlock"})
    Expected.remove(QString::fromLatin1(Left));
  EXPECT_EQ(FileContents(Restored), Expected);
  TThunderbirdProfiles Read(Home.Thunderbird());
  ASSERT_TRUE(Read.ScanProfiles());
  EXPECT_EQ(Read.List().GetFullPath(u"default-release"_s), Restored);
}

// Nobody at a screen: no display, no Qt platform chosen. The run neither
// aborts nor waits, logs what it would have shown, and ends with the result.
TEST_F(UnattendedRun, WithoutADisplayTheRunEndsWithItsResultAndLogsItsMessages)
{
  const QMap<QString, QString> NoDisplay = {{u"DISPLAY"_s, QString()},
                                            {u"WAYLAND_DISPLAY"_s, QString()},
                                            {u"QT_QPA_PLATFORM"_s, QString()},
                                            {u"KELDRA_NONINTERACTIVE"_s, QString()},
                                            {u"KELDRA_STANDIN_RECORD"_s, Home.Path() + u"/record"_s},
                                            {u"KELDRA_STANDIN_EXIT"_s, u"3"_s}};
  EXPECT_EQ(RunKeldraMail({u"/force"_s}, NoDisplay), 3) << Output.toStdString();
  const QString Log = QString::fromUtf8(ReadFileBytes(Settings + u"KeldraMail.log"_s));
  EXPECT_TRUE(Log.contains(u"Error reported by Keldra: Source directory not found!"_s)) << Log.toStdString();
  EXPECT_EQ(StandInRecords(Home.Path() + u"/record"_s).size(), 1);

  // A profile that is not there: nothing runs.
  EXPECT_EQ(RunKeldraMail({u"Nobody"_s, u"/force"_s}, NoDisplay), mrNoProfile);
  EXPECT_TRUE(QString::fromUtf8(ReadFileBytes(Settings + u"KeldraMail.log"_s))
                  .contains(u"Profile \"Nobody\" not found!"_s));
  EXPECT_EQ(StandInRecords(Home.Path() + u"/record"_s).size(), 1);
}

// Thunderbird writes a profile's name in UTF-8 and its folder's name as the
// system holds it: a profile named in UTF-8 whose folder's name is no UTF-8
// (a byte F6) is backed up by that folder, as one whose name and folder are
// both Latin-1.
TEST_F(UnattendedRun, AProfileIsFoundWhateverEncodingItsFolderNameHas)
{
  const QString Folder = Home.Thunderbird() + u"Profiles/pr"_s + QChar(0xDCF6) + u'f';
  ASSERT_EQ(::rename(N(MailDir).constData(), N(Folder).constData()), 0);
  const QString Record = Home.Path() + u"/record"_s;
  for (const QByteArray& Name : {QByteArray("pr\xC3\xB6"
                                            "f"),
                                 QByteArray("pr\xF6"
                                            "f")}) {
    SCOPED_TRACE(Name.toHex().toStdString());
    WriteFileBytes(Home.Thunderbird() + u"profiles.ini"_s, "[Profile0]\nName=" + Name +
                                                               "\nIsRelative=1\nPath=Profiles/pr\xF6"
                                                               "f\n");
    EXPECT_EQ(RunKeldraMail({u"pr\u00F6f"_s, u"/force"_s}, {{u"KELDRA_STANDIN_RECORD"_s, Record}}), 0)
        << Output.toStdString();
    EXPECT_EQ(ReadProfileInfo(Backup + u"/bu-profiles.ini"_s, u"pr\u00F6f"_s), Folder);
  }
  EXPECT_EQ(StandInRecords(Record).size(), 2);
  RemoveTree(Folder);
}

// A profile named in Latin-1 in a profiles.ini whose folder names are
// UTF-8: backed up by the name the user types, and as the default profile;
// the main program gets its task by that name, and the logs spell it.
TEST_F(UnattendedRun, AProfileNamedInLatin1IsBackedUpByTheNameTheUserTypes)
{
  const QString Name = u"J\u00FCrgen"_s;
  const QString Folder = Home.Thunderbird() + u"J\u00FCrgen.default"_s;
  ASSERT_EQ(::rename(N(MailDir).constData(), N(Folder).constData()), 0);
  WriteFileBytes(Home.Thunderbird() + u"profiles.ini"_s,
                 "[Profile0]\nName=J\xFCrgen\nIsRelative=1\nPath=J\xC3\xBC"
                 "rgen.default\n");
  for (const QStringList& Arguments : {QStringList{Name, u"/force"_s}, QStringList{u"/force"_s}}) {
    SCOPED_TRACE(Arguments.join(u' ').toStdString());
    QFile::remove(Settings + u"KeldraMail.log"_s);
    EXPECT_EQ(RunKeldraMail(Arguments), 0) << Output.toStdString();
    EXPECT_EQ(ReadProfileInfo(Backup + u"/bu-profiles.ini"_s, Name), Folder);
    EXPECT_TRUE(QFileInfo(Settings + u"tb-J\u00FCrgen.log"_s).isFile());
    const QString Log = QString::fromUtf8(ReadFileBytes(Settings + u"KeldraMail.log"_s));
    EXPECT_TRUE(Log.contains(u"Result of the backup of profile \"J\u00FCrgen\": No errors"_s))
        << Log.toStdString();
    EXPECT_FALSE(Log.contains(u"J?rgen"_s) || Output.contains(u"J?rgen"_s)) << Log.toStdString();
  }
}

// Two profiles of one name: /force backs up the one Thunderbird starts,
// found by its folder (marked Default=1, or named by the install section,
// which wins over the mark), and logs it; that name on the command line is an
// error that names both folders, and nothing is backed up.
TEST_F(UnattendedRun, TheProfileThunderbirdStartsIsBackedUpAndANameOfTwoIsAnError)
{
  const QString First = Home.Thunderbird() + u"Profiles/a.dup"_s,
                Second = Home.Thunderbird() + u"Profiles/b.dup"_s;
  MakeProfileFolder(First);
  MakeProfileFolder(Second);
  const QString Record = Home.Path() + u"/record"_s;
  const struct
  {
    const char* Name;
    QByteArray Profiles;
    QStringList Arguments;
    int Exit;
    QString Backed; // the folder backed up; empty: none
  } Cases[] = {
      {"marked_second",
       ProfilesIni({{u"dup"_s, u"Profiles/a.dup"_s}, {u"dup"_s, u"Profiles/b.dup"_s, true, true}}),
       {u"/force"_s},
       0,
       Second},
      {"install_over_the_mark",
       ProfilesIni({{u"dup"_s, u"Profiles/a.dup"_s, true, true}, {u"dup"_s, u"Profiles/b.dup"_s}}) +
           "[InstallFEDCBA9876543210]\nDefault=Profiles/b.dup\nLocked=1\n",
       {u"/force"_s},
       0,
       Second},
      {"named",
       ProfilesIni({{u"dup"_s, u"Profiles/a.dup"_s}, {u"dup"_s, u"Profiles/b.dup"_s, true, true}}),
       {u"DUP"_s, u"/force"_s},
       mrNoProfile,
       QString()},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    WriteFileBytes(Home.Thunderbird() + u"profiles.ini"_s, Case.Profiles);
    QFile::remove(Settings + u"KeldraMail.log"_s);
    QFile::remove(Backup + u"/bu-profiles.ini"_s);
    QFile::remove(Record);
    EXPECT_EQ(RunKeldraMail(Case.Arguments, {{u"KELDRA_STANDIN_RECORD"_s, Record}}), Case.Exit)
        << Output.toStdString();
    const QString Log = QString::fromUtf8(ReadFileBytes(Settings + u"KeldraMail.log"_s));
    if (Case.Backed.isEmpty()) {
      EXPECT_TRUE(StandInRecords(Record).isEmpty());
      EXPECT_FALSE(QFileInfo::exists(Backup + u"/bu-profiles.ini"_s));
      for (const QString& Folder : {First, Second})
        EXPECT_TRUE(Log.contains(Folder)) << Log.toStdString();
      continue;
    }
    EXPECT_EQ(ReadProfileInfo(Backup + u"/bu-profiles.ini"_s, u"dup"_s), Case.Backed);
    EXPECT_EQ(StandInRecords(Record).size(), 1);
    EXPECT_TRUE(Log.contains(u"Result of the backup of profile \"dup\": No errors"_s)) << Log.toStdString();
  }
}

// A profile's folder that holds nothing (its mail went elsewhere, a mark of
// a move aside) is not backed up and said to have no errors: the run says
// where it looked and ends with 10, the main program never started.
TEST_F(UnattendedRun, AProfileFolderThatHoldsNothingIsNoProfileToBackUp)
{
  RemoveTree(MailDir);
  QDir().mkpath(MailDir);
  WriteFileBytes(MailDir + u"/.KeldraMail-move-0123456789abcdef0123456789abcdef"_s, QByteArray());
  const QString Record = Home.Path() + u"/record"_s;
  EXPECT_EQ(RunKeldraMail({u"/force"_s}, {{u"KELDRA_STANDIN_RECORD"_s, Record}}), mrNoProfile)
      << Output.toStdString();
  EXPECT_TRUE(StandInRecords(Record).isEmpty());
  const QString Log = QString::fromUtf8(ReadFileBytes(Settings + u"KeldraMail.log"_s));
  EXPECT_TRUE(Log.contains(u"holds no mail data: \""_s + MailDir + u'"')) << Log.toStdString();
  EXPECT_FALSE(Log.contains(u"No errors"_s)) << Log.toStdString();
}

// A move that a kill interrupted is finished at the next start, also an
// unattended one, and the log says so before the backup.
TEST_F(UnattendedRun, AnInterruptedMoveIsFinishedAndLogged)
{
  const QString Target = Home.Path() + u"/Mail"_s;
  QDir().mkpath(Target);
  TMailFolderMove Move(u"default-release"_s, MailDir, Target, Home.Thunderbird() + MoveRecordName());
  ASSERT_EQ(Move.Check(), 0);
  ASSERT_EQ(Move.Begin(), 0);
  ASSERT_EQ(Move.Transfer(), 0);
  ASSERT_TRUE(Move.Renamed());
  EXPECT_EQ(RunKeldraMail({u"/force"_s}, {{u"KELDRA_STANDIN_RECORD"_s, Home.Path() + u"/record"_s}}), 0)
      << Output.toStdString();
  const QString Log = QString::fromUtf8(ReadFileBytes(Settings + u"KeldraMail.log"_s));
  EXPECT_TRUE(
      Log.contains(u"The interrupted move of the mail data of profile \"default-release\" was finished: "
                   "the mail data is in \""_s +
                   Target + u'"'))
      << Log.toStdString();
  EXPECT_EQ(ReadProfileInfo(Backup + u"/bu-profiles.ini"_s, u"default-release"_s), Target);
  EXPECT_FALSE(QFileInfo::exists(MailDir));
}

// Every way an unattended run ends has its exit code, as the README tells
// them, and its start, result and end in KeldraMail.log; a settings file
// that /ini: cannot name ends the run with a message before anything is
// written, the log included.
// SIGTERM, as a session's end or a scheduler sends it, ends the run as the
// window's Stop does: the main program is asked to end, and the run ends in
// a bounded time with its result and its end in the log, followed by no
// action (the bus named for it does not exist).
TEST_F(UnattendedRun, ASignalStopsTheRunAndItsMainProgram)
{
  const QString Log = Settings + u"KeldraMail.log"_s;
  const QString Record = Home.Path() + u"/record"_s;
  QProcess Mail;
  StartKeldraMail(Mail, {u"/force"_s, u"/end:shutdown"_s},
                  {{u"KELDRA_STANDIN_RECORD"_s, Record},
                   {u"KELDRA_STANDIN_SLEEP_MS"_s, u"600000"_s},
                   {u"KELDRA_POWER_BACKEND"_s, QString()},
                   {u"DBUS_SYSTEM_BUS_ADDRESS"_s, u"unix:path="_s + Home.Path() + u"/none"_s}});
  // The main program has begun.
  for (int Wait = 0; Wait < 600 && !QFileInfo::exists(Record); ++Wait)
    Mail.waitForFinished(100);
  ASSERT_TRUE(QFileInfo::exists(Record)) << QString::fromUtf8(Mail.readAll()).toStdString();
  Mail.terminate();
  EXPECT_EQ(EndOf(Mail), mrStopped) << Output.toStdString();
  const QStringList Lines = QString::fromUtf8(ReadFileBytes(Log)).split(u"\r\n"_s, Qt::SkipEmptyParts);
  ASSERT_GE(Lines.size(), 2);
  EXPECT_TRUE(Lines[Lines.size() - 2].contains(u"Result of the backup of profile \"default-release\""_s))
      << Lines.join(u'\n').toStdString();
  EXPECT_TRUE(Lines.last().endsWith(u"Unattended backup ended with exit code 5"_s)) << Lines.last().toStdString();
  EXPECT_FALSE(Lines.join(u'\n').contains(u"Error on shutting down"_s)) << Lines.join(u'\n').toStdString();
  EXPECT_EQ(StandInRecords(Record).size(), 1);
}

// A signal while logind holds the shutdown and does not answer: the run ends
// at once as one a signal stopped (5), and its log names the signal after
// the backup's result, with no error of the shutdown.
TEST_F(UnattendedRun, ASignalWhileLogindHoldsTheShutdownStopsTheRun)
{
  const TStandInLogind Logind(Home.Path(), lmSilent);
  if (!Logind.Problem().isEmpty())
    GTEST_SKIP() << Logind.Problem().toStdString();
  QProcess Mail;
  StartKeldraMail(Mail, {u"/force"_s, u"/end:shutdown"_s},
                  {{u"KELDRA_POWER_BACKEND"_s, QString()}, {u"DBUS_SYSTEM_BUS_ADDRESS"_s, Logind.Address()}});
  ASSERT_TRUE(Logind.WaitForCall("PowerOff")) << QString::fromUtf8(Mail.readAll()).toStdString();
  Mail.terminate();
  EXPECT_EQ(EndOf(Mail), mrStopped) << Output.toStdString();
  const QStringList Lines =
      QString::fromUtf8(ReadFileBytes(Settings + u"KeldraMail.log"_s)).split(u"\r\n"_s, Qt::SkipEmptyParts);
  ASSERT_GE(Lines.size(), 3);
  EXPECT_TRUE(
      Lines[Lines.size() - 3].endsWith(u"Result of the backup of profile \"default-release\": No errors"_s))
      << Lines.join(u'\n').toStdString();
  EXPECT_TRUE(Lines[Lines.size() - 2].endsWith(u"Stopped by signal SIGTERM"_s))
      << Lines.join(u'\n').toStdString();
  EXPECT_TRUE(Lines.last().endsWith(u"Unattended backup ended with exit code 5"_s))
      << Lines.last().toStdString();
  EXPECT_FALSE(Lines.join(u'\n').contains(u"Error on shutting down"_s)) << Lines.join(u'\n').toStdString();
}

// The system's refusal of the shutdown goes into the log as the logs give
// names: its escape sequence and line break written out, so that the text
// neither starts a line of its own nor acts on a terminal that shows the log.
TEST_F(UnattendedRun, TheSystemsRefusalIsLoggedEscaped)
{
  const TStandInLogind Logind(Home.Path(), lmRefusing);
  if (!Logind.Problem().isEmpty())
    GTEST_SKIP() << Logind.Problem().toStdString();
  EXPECT_EQ(RunKeldraMail({u"/force"_s, u"/end:shutdown"_s},
                          {{u"KELDRA_POWER_BACKEND"_s, QString()}, {u"DBUS_SYSTEM_BUS_ADDRESS"_s, Logind.Address()}}),
            mrActionFailed)
      << Output.toStdString();
  const QByteArray Log = ReadFileBytes(Settings + u"KeldraMail.log"_s);
  EXPECT_TRUE(Log.contains("*** Error on shutting down or logging off! - Access denied\\x1B[2J\\x0D\\x0A  ==> "
                           "End: powered off\r\n"))
      << Log.toStdString();
  EXPECT_FALSE(Log.contains('\x1b')) << Log.toStdString();
  EXPECT_EQ(Logind.Calls(), "PowerOff False\n");
}

TEST_F(UnattendedRun, EveryEndHasItsExitCodeAndItsLogLines)
{
  const QString Log = Settings + u"KeldraMail.log"_s;
  const QString Record = Home.Path() + u"/record"_s;
  WriteFileBytes(Home.Path() + u"/file"_s, "x");
  // The system bus of a run that is to shut the computer down: one that
  // takes the connection and never answers, and none at all.
  const TSilentSocket SilentBus(Home.Path() + u"/bus"_s);
  const QMap<QString, QString> SilentSystem = {{u"KELDRA_POWER_BACKEND"_s, QString()},
                                               {u"DBUS_SYSTEM_BUS_ADDRESS"_s, u"unix:path="_s + Home.Path() + u"/bus"_s}};
  const QMap<QString, QString> NoSystemBus = {{u"KELDRA_POWER_BACKEND"_s, QString()},
                                              {u"DBUS_SYSTEM_BUS_ADDRESS"_s, u"unix:path="_s + Home.Path() + u"/none"_s}};
  ASSERT_EQ(mkfifo(QFile::encodeName(Home.Path() + u"/fifo.ini"_s).constData(), 0600), 0);
  QDir().mkpath(Home.Path() + u"/dir.ini"_s);
  const struct
  {
    const char* Name;
    QStringList Arguments;
    QMap<QString, QString> Environment;
    std::function<void()> Prepare;
    int ExitCode;
    QString Said; // the log's result, or for a refused /ini: the message
  } Cases[] = {
      {"backed_up", {u"/force"_s}, {}, {}, 0, u"No errors"_s},
      {"the_main_programs_error",
       {u"/force"_s},
       {{u"KELDRA_STANDIN_RECORD"_s, Record}, {u"KELDRA_STANDIN_EXIT"_s, u"4"_s}},
       {},
       4,
       u"Errors during backup!"_s},
      // A profile without calendar data backs up without it.
      {"no_calendar_data",
       {u"/force"_s},
       {},
       [&] { QDir(MailDir + u"/calendar-data"_s).removeRecursively(); },
       0,
       u"No errors"_s},
      {"an_unknown_profile",
       {u"Nobody"_s, u"/force"_s},
       {},
       {},
       mrNoProfile,
       u"No Thunderbird profile to back up"_s},
      {"a_backup_folder_under_a_file",
       {u"/force"_s, u"/backupdir:"_s + Home.Path() + u"/file/sub"_s},
       {},
       {},
       mrNotPrepared,
       u"The backup could not be prepared"_s},
      {"a_backup_folder_with_a_line_break",
       {u"/force"_s, u"/backupdir:"_s + Home.Path() + u"/a\nb"_s},
       {},
       {},
       mrNotPrepared,
       u"The backup could not be prepared"_s},
      // Backed up, but the computer was not shut down: the log says so
      // before the run ends, in a bounded time, and the exit code counts it.
      {"a_silent_system_bus", {u"/force"_s, u"/end:shutdown"_s}, SilentSystem, {}, mrActionFailed,
       u"No errors"_s},
      {"no_system_bus", {u"/force"_s, u"/end:shutdown"_s}, NoSystemBus, {}, mrActionFailed, u"No errors"_s},
      {"no_profiles",
       {u"/force"_s},
       {},
       [&] { QFile::remove(Home.Thunderbird() + u"profiles.ini"_s); },
       mrNoProfile,
       u"No Thunderbird profile to back up"_s},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    if (Case.Prepare)
      Case.Prepare();
    const qsizetype Before = QFileInfo(Log).size();
    EXPECT_EQ(RunKeldraMail(Case.Arguments, Case.Environment), Case.ExitCode) << Output.toStdString();
    const QStringList Lines =
        QString::fromUtf8(ReadFileBytes(Log).mid(Before)).split(u"\r\n"_s, Qt::SkipEmptyParts);
    ASSERT_GE(Lines.size(), 3) << Lines.join(u'\n').toStdString();
    EXPECT_TRUE(Lines.first().endsWith(u"Unattended backup started: KeldraMail "_s +
                                       Case.Arguments.join(u' ').replace(u'\n', u' ')))
        << Lines.join(u'\n').toStdString();
    const QString Profile = Case.Arguments.first() == u"Nobody"_s                       ? u"Nobody"_s
                            : QFileInfo::exists(Home.Thunderbird() + u"profiles.ini"_s) ? u"default-release"_s
                                                                                        : QString();
    const QString Result = Profile.isEmpty() ? u"Result of the backup: "_s
                                             : u"Result of the backup of profile \""_s + Profile + u"\": "_s;
    // The result comes before the action after the run, whose failure
    // follows it.
    const qsizetype At = Case.ExitCode == mrActionFailed ? Lines.size() - 3 : Lines.size() - 2;
    EXPECT_TRUE(Lines[At].endsWith(Result + Case.Said)) << Lines.join(u'\n').toStdString();
    if (Case.ExitCode == mrActionFailed) {
      EXPECT_TRUE(Lines[At + 1].contains(u"*** Error on shutting down or logging off! - "_s))
          << Lines[At + 1].toStdString();
    }
    EXPECT_TRUE(
        Lines.last().endsWith(u"Unattended backup ended with exit code "_s + QString::number(Case.ExitCode)))
        << Lines.last().toStdString();
  }

  EXPECT_FALSE(QFileInfo::exists(Home.Path() + u"/a\nb"_s));

  // Settings files that /ini: cannot name: the same paths KeldraStarter
  // refuses.
  const struct
  {
    const char* Name;
    QString Ini;
    QString Said;
  } Refused[] = {
      {"a_fifo", Home.Path() + u"/fifo.ini"_s, u"fifo.ini"_s},
      {"a_folder", Home.Path() + u"/dir.ini"_s, u"dir.ini"_s},
      {"a_file_where_a_folder_is_expected", Home.Path() + u"/file/"_s, u"file/KeldraMail.ini"_s},
      {"a_folder_under_a_file", Home.Path() + u"/file/sub/my.ini"_s, u"file/sub/my.ini"_s},
      {"64_kib_long", u"/"_s + QString(65536, u'a'), u"too long"_s},
      {"a_line_break", Home.Path() + u"/a\nb.ini"_s, u"line break"_s},
  };
  const QStringList ConfigBefore = TreeOf(Home.Config());
  const QByteArray LogBefore = ReadFileBytes(Log);
  for (const auto& Case : Refused) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(RunKeldraMail({u"/force"_s, u"/ini:"_s + Case.Ini}), mrSettingsRefused)
        << Output.left(300).toStdString();
    EXPECT_TRUE(Output.contains(Case.Said)) << Output.left(300).toStdString();
    EXPECT_EQ(TreeOf(Home.Config()), ConfigBefore);
    EXPECT_EQ(ReadFileBytes(Log), LogBefore);
  }
  EXPECT_EQ(ReadFileBytes(Home.Path() + u"/file"_s), QByteArray("x"));
}

} // namespace
