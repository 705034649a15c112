// The task files KeldraMail writes for the main program: their bytes as the
// tables of the backup and restore tasks give them, what an update keeps,
// what reading takes back, and the names and options around them.

#include "mailbackup/core/BackupTask.h"
#include "mailbackup/core/RestoreTask.h"

#include "common/Crypt.h"
#include "common/InitProg.h"
#include "common/IniFileUtils.h"
#include "common/PathUtils.h"
#include "tests/mailbackup/core/MailTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// The [Unicode] section written at the start of a new file. Version matches the
// ProgramVersionInfo.Version that SetUp sets. The closing empty entry, like those of the other
// lists, marks the gap before the next section.
const QStringList UnicodeLines = {u"[Unicode]"_s, u"Encoding=UTF-16LE"_s, u"Program=Keldra"_s,
                                  u"Version=6.0.0.0"_s, QString()};

// [Global] as a new task with the window's first settings has it.
QStringList GlobalLines(const QString& Destination)
{
  // The expected [Global] lines in the order the writer emits them, and only Destination varies.
  // Note and DriveId match the default note checked after writing and State.DriveId from SetUp.
  // DirCount=2 matches the two [DirNNN] sections of FolderLines.
  return {u"[Global]"_s,
          u"FtpBackup=0"_s,
          u"Destination="_s + Destination,
          u"Note=#Thunderbird mail backup#"_s,
          u"DriveId=Drv?"_s,
          u"SendMail=0"_s,
          u"DeleteFile=0"_s,
          u"DeleteDirs=0"_s,
          u"Verify=0"_s,
          u"UseVss=0"_s,
          u"Compress=1"_s,
          u"CompressAsZip=1"_s,
          u"NoCompTypes=7z,ace,arc,arj,bz2,cab,docx,epub,gif,gz,gze,jpeg,jpg,lha,lzh,mp3,mp4,mpg,odg,odp,ods,"
          u"odt,otp,"
          "ots,ott,pdf,png,pptx,rar,webm,webp,xlsm,xlsx,xpi,zip,zipx"_s,
          u"Encrypt=0"_s,
          u"FixPassword=0"_s,
          u"Password="_s,
          u"LogFile=1"_s,
          u"LogName=%taskname%.log"_s,
          u"Timespan=2"_s,
          u"IgnoreDst=1"_s,
          u"AllowJunctions=0"_s,
          u"FollowJunctions=0"_s,
          u"ScanDirectories=0"_s,
          u"NoWriteCache=0"_s,
          u"TimestampFile=0"_s,
          u"SkipUnavailDir=0"_s,
          u"DestMode=0"_s,
          u"SyncMode=0"_s,
          u"UseRecycler=0"_s,
          u"CopySummary=0"_s,
          u"CopyPermissions=0"_s,
          u"CreationTime=1"_s,
          u"EmptyDirs=1"_s,
          u"ClearDest=0"_s,
          u"ArchBit=0"_s,
          u"UseArch=0"_s,
          u"OnlyArch=0"_s,
          u"DirCount=2"_s,
          QString()};
}

// [Mail] as a fresh state writes it, with no server, no recipients and port 25. The reading test
// shows that such a section gives no mail mode.
const QStringList MailLines = {u"[Mail]"_s,    u"SMTP="_s,    u"Port=25"_s,     u"Username="_s,
                               u"Password="_s, u"Sender="_s,  u"ReplyTo="_s,    u"Recipients="_s,
                               u"Subject="_s,  u"UseTLS=0"_s, u"AttachLog=0"_s, u"AsZip=0"_s,
                               u"Encrypt="_s,  QString()};

// The six fixed folder masks, the same as Mask000 to Mask005. Dir000's DirFilter is this text,
// with Target.ExcludedDirs appended after a comma when it is set.
const QString FixedMasks = u"*cache*,log*,crash*,calendar-data,backup,datareporting"_s;

// The expected [DirFilter] and folder sections, with MailDir given without a trailing slash:
// SetUp's MailDir ends in '/', yet the expected Source keys have none. Dir000's Filter is
// State.ExcludedFiles with each ',' turned into '|', and its Exclude is State.ExcludedTypes
// unchanged. Dir001 is the calendar-data folder with the single mask "backup".
QStringList FolderLines(const QString& MailDir)
{
  return {u"[DirFilter]"_s,
          u"Mask000=*cache*"_s,
          u"Mask001=log*"_s,
          u"Mask002=crash*"_s,
          u"Mask003=calendar-data"_s,
          u"Mask004=backup"_s,
          u"Mask005=datareporting"_s,
          u"Count=6"_s,
          QString(),
          u"[Dir000]"_s,
          u"Enabled=1"_s,
          u"Source="_s + MailDir,
          u"Volume="_s,
          u"Regular=0"_s,
          u"FilterMode=2"_s,
          u"Filter=parent.lock|global-messages-db.sqlite"_s,
          u"ExtRegular=0"_s,
          u"ExtFilterMode=0"_s,
          u"ExtFilter=*"_s,
          u"Attributes=0"_s,
          u"SyncCount=0"_s,
          u"BackupMode=1"_s,
          u"Exclude=SQLITE-SHM,SQLITE-WAL,LZ4,BAK,LOCK"_s,
          u"DirFilter="_s + FixedMasks,
          u"IncludeDirs=0"_s,
          u"SubCount=0"_s,
          QString(),
          u"[Dir001]"_s,
          u"Enabled=1"_s,
          u"Source="_s + MailDir + u"/calendar-data"_s,
          u"Volume="_s,
          u"Regular=0"_s,
          u"FilterMode=0"_s,
          u"ExtRegular=0"_s,
          u"ExtFilterMode=0"_s,
          u"ExtFilter=*"_s,
          u"Attributes=0"_s,
          u"SyncCount=0"_s,
          u"BackupMode=1"_s,
          u"Exclude="_s,
          u"DirFilter=backup"_s,
          u"IncludeDirs=0"_s,
          u"SubCount=0"_s,
          QString()};
}

// Each test gets a fresh fake home, a temporary folder for its task files, and a default state and
// target.
class BackupTask : public testing::Test
{
protected:
  void SetUp() override
  {
    // Ends up as the Version key of [Unicode].
    ProgramVersionInfo.Version = u"6.0.0.0"_s;
    State.DriveId = u"Drv?"_s;
    // Comma list that the writer joins with '|' into Dir000's Filter key.
    State.ExcludedFiles = u"parent.lock,global-messages-db.sqlite"_s;
    // Written unchanged as Dir000's Exclude key.
    State.ExcludedTypes = u"SQLITE-SHM,SQLITE-WAL,LZ4,BAK,LOCK"_s;
    // Written as it stands, with the %date% placeholder left in.
    Target.Destination = u"/bak/%date%"_s;
    // Even with this trailing '/', the expected Source keys lack it, so the writer drops it.
    Target.MailDir = Profile() + u'/';
    // Dir001 is enabled only when this folder exists, so the default expectations depend on it.
    QDir().mkpath(Profile() + u"/calendar-data"_s);
  }
  // The profile folder under the fake home. SetUp creates it together with its calendar-data
  // subfolder.
  QString Profile() const { return Home.Path() + u"/.thunderbird/x.default"_s; }
  QString File(const char* Name) const { return Dir.filePath(QString::fromLatin1(Name)); }

  TFakeHome Home;
  QTemporaryDir Dir;
  TBackupTaskState State;
  TBackupTaskTarget Target;
};

// The new file is compared byte for byte with the expected sections, so any change to key order or
// to a default shows here.
TEST_F(BackupTask, ANewFileHoldsTheTablesKeysInOrder)
{
  const QString Task = File("tb-default-release.buj");
  // An empty string means the write succeeded. Otherwise the string is the error text.
  ASSERT_EQ(WriteTaskFile(Task, State, Target), QString());
  EXPECT_EQ(ReadFileBytes(Task),
            TaskFileBytes(UnicodeLines + GlobalLines(u"/bak/%date%"_s) + MailLines + FolderLines(Profile())));
  // Writing stores the default note in State, and Changed is false afterwards.
  EXPECT_EQ(State.TaskNote, u"#Thunderbird mail backup#"_s);
  EXPECT_FALSE(State.Changed);
  // Reading gives back what was written.
  TBackupTaskState Read;
  ASSERT_TRUE(ReadTaskFile(Task, Read));
  EXPECT_EQ(Read.TaskNote, State.TaskNote);
  // The written file has no BackupCount key, so reading falls back to 1. LogFile=1 reads as index
  // 0.
  EXPECT_EQ(Read.BackupCount, 1);
  EXPECT_FALSE(Read.NoCompression);
  EXPECT_EQ(Read.LogFileIndex, 0);
}

// Keys and sections the writer does not produce must come through an update untouched.
TEST_F(BackupTask, AnUpdateKeepsWhatTheMainProgramWrote)
{
  const QString Task = File("tb-x.buj");
  // The file has no [Unicode] section, a note of its own, a [Schedule] section, and keys such as
  // Own and SubDir000 that none of the expected tables hold.
  WriteFileBytes(Task, TaskFileBytes({u"[Global]"_s, u"Note=say #hi#"_s, u"BackupCount=7"_s, u"Own=1"_s,
                                      QString(), u"[Dir000]"_s, u"Include=eml"_s, u"SubDir000=Trash"_s,
                                      QString(), u"[Schedule]"_s, u"Time=12:00"_s}));
  // Reading first puts the note and BackupCount=7 into State, so the write that follows carries
  // them instead of the defaults.
  ASSERT_TRUE(ReadTaskFile(Task, State));
  EXPECT_EQ(State.BackupCount, 7);
  ASSERT_EQ(WriteTaskFile(Task, State, Target), QString());
  // TMemIniFile looks keys up by section and name, so these checks do not depend on line order.
  const TMemIniFile Ini(Task);
  EXPECT_EQ(Ini.ReadString(u"Global"_s, u"Note"_s, QString()), u"say #hi#"_s);
  EXPECT_EQ(Ini.ReadString(u"Global"_s, u"BackupCount"_s, QString()), u"7"_s);
  EXPECT_EQ(Ini.ReadString(u"Global"_s, u"Own"_s, QString()), u"1"_s);
  EXPECT_EQ(Ini.ReadString(u"Dir000"_s, u"Include"_s, QString()), u"eml"_s);
  EXPECT_EQ(Ini.ReadString(u"Dir000"_s, u"SubDir000"_s, QString()), u"Trash"_s);
  EXPECT_EQ(Ini.ReadString(u"Schedule"_s, u"Time"_s, QString()), u"12:00"_s);
}

TEST_F(BackupTask, FolderMasksFileFilterAndLogComeFromTheirSources)
{
  const QString Task = File("t.buj");
  // Two extra folder masks take Mask006 and Mask007, so Count becomes 6 + 2 = 8 and Dir000's
  // DirFilter gains ",Trash,Junk".
  Target.ExcludedDirs = u"Trash,Junk"_s;
  // Kept with its trailing '/' and put in front of %taskname%.log.
  Target.LogDir = u"/var/log/k/"_s;
  // Written unchanged as LogFile=2.
  Target.LogMode = 2;
  // Gives Compress=0.
  State.NoCompression = true;
  // Disables Dir001 even though SetUp created calendar-data.
  State.IncludeCalendar = false;
  ASSERT_EQ(WriteTaskFile(Task, State, Target), QString());
  const TMemIniFile Ini(Task);
  EXPECT_EQ(Ini.ReadInteger(u"DirFilter"_s, u"Count"_s, 0), 8);
  EXPECT_EQ(Ini.ReadString(u"DirFilter"_s, u"Mask006"_s, QString()), u"Trash"_s);
  EXPECT_EQ(Ini.ReadString(u"DirFilter"_s, u"Mask007"_s, QString()), u"Junk"_s);
  EXPECT_EQ(Ini.ReadString(u"Dir000"_s, u"DirFilter"_s, QString()), FixedMasks + u",Trash,Junk"_s);
  EXPECT_EQ(Ini.ReadString(u"Dir000"_s, u"Filter"_s, QString()), u"parent.lock|global-messages-db.sqlite"_s);
  EXPECT_EQ(Ini.ReadString(u"Global"_s, u"LogFile"_s, QString()), u"2"_s);
  EXPECT_EQ(Ini.ReadString(u"Global"_s, u"LogName"_s, QString()), u"/var/log/k/%taskname%.log"_s);
  EXPECT_EQ(Ini.ReadString(u"Global"_s, u"Compress"_s, QString()), u"0"_s);
  EXPECT_EQ(Ini.ReadString(u"Dir001"_s, u"Enabled"_s, QString()), u"0"_s);
}

// The calendar's folder is backed up when it is asked for and there: a
// profile without calendar data has none that the main program could miss.
TEST_F(BackupTask, TheCalendarIsATaskFolderOnlyWhereItExists)
{
  // Each row says whether the calendar is wanted and whether its folder exists, and gives the
  // Enabled value Dir001 must get.
  const struct
  {
    const char* Name;
    bool Include, Exists;
    const char* Enabled;
  } Cases[] = {
      {"asked_for_and_there", true, true, "1"},
      {"asked_for_and_missing", true, false, "0"},
      {"not_asked_for", false, true, "0"},
  };
  const QString Task = File("c.buj");
  // All rows write the same file in turn, so each row first puts the folder into the state it
  // needs.
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    if (Case.Exists)
      QDir().mkpath(Profile() + u"/calendar-data"_s);
    else
      QDir(Profile() + u"/calendar-data"_s).removeRecursively();
    State.IncludeCalendar = Case.Include;
    ASSERT_EQ(WriteTaskFile(Task, State, Target), QString());
    const TMemIniFile Ini(Task);
    EXPECT_EQ(Ini.ReadString(u"Dir001"_s, u"Enabled"_s, QString()), QString::fromLatin1(Case.Enabled));
    // Source is written even when the section is disabled.
    EXPECT_EQ(Ini.ReadString(u"Dir001"_s, u"Source"_s, QString()), Profile() + u"/calendar-data"_s);
  }
}

TEST_F(BackupTask, ReadingFallsBackWhereTheFileSaysNothingUsable)
{
  const QString Task = File("r.buj");
  // MailMode is what SendMail reads as, and LogFileIndex is what LogFile reads as. Only LogFile=2
  // gives a non-zero index here, giving 1, while 0 and 5 fall back to 0.
  const struct
  {
    const char* Name;
    QStringList Global;
    QStringList Mail;
    TMailMode MailMode;
    int LogFileIndex;
  } Cases[] = {
      {"mail_without_server", {u"SendMail=1"_s}, {u"SMTP="_s, u"Recipients=a@b.c"_s}, mmNone, 0},
      {"mail_complete", {u"SendMail=2"_s}, {u"SMTP=smtp.b.c"_s, u"Recipients=a@b.c"_s}, mmError, 0},
      {"log_zero", {u"LogFile=0"_s}, {}, mmNone, 0},
      {"log_five", {u"LogFile=5"_s}, {}, mmNone, 0},
      {"log_long", {u"LogFile=2"_s}, {}, mmNone, 1},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Only [Global] and [Mail] are in the file, and every other key is left to the reader's
    // defaults.
    WriteFileBytes(Task, TaskFileBytes(QStringList{u"[Global]"_s} + Case.Global +
                                       QStringList{QString(), u"[Mail]"_s} + Case.Mail));
    TBackupTaskState Read;
    ASSERT_TRUE(ReadTaskFile(Task, Read));
    EXPECT_EQ(Read.MailMode, Case.MailMode);
    EXPECT_EQ(Read.LogFileIndex, Case.LogFileIndex);
    // Written back, a mail mode without a server is no mail.
    ASSERT_EQ(WriteTaskFile(Task, Read, Target), QString());
    // The -1 default makes a missing SendMail key fail this check.
    EXPECT_EQ(TMemIniFile(Task).ReadInteger(u"Global"_s, u"SendMail"_s, -1), Case.MailMode);
  }
  // Encryption and the Recycle Bin count only with their group.
  WriteFileBytes(Task, TaskFileBytes({u"[Global]"_s, u"Encrypt=0"_s, u"FixPassword=1"_s, u"SyncMode=0"_s,
                                      u"UseRecycler=1"_s}));
  // A fresh state, so nothing from the loop carries over.
  TBackupTaskState Read;
  ASSERT_TRUE(ReadTaskFile(Task, Read));
  EXPECT_FALSE(Read.FixPassword);
  EXPECT_FALSE(Read.UseRecycler);
  // A file that does not exist makes reading return false.
  EXPECT_FALSE(ReadTaskFile(File("missing.buj"), Read));
}

// The fixed password is enciphered in the file but reads back as the same bytes.
TEST_F(BackupTask, TheFixedPasswordIsStoredEnciphered)
{
  const QString Task = File("p.buj");
  State.EncryptFiles = true;
  State.CryptMode = 1;
  State.FixPassword = true;
  State.CryptPwd = "Geheim-1234";
  ASSERT_EQ(WriteTaskFile(Task, State, Target), QString());
  const QByteArray Bytes = ReadFileBytes(Task);
  // The UTF-16LE bytes of the password's first word must not appear anywhere in the file.
  EXPECT_FALSE(Bytes.contains(Utf16LeBytes(u"Geheim"_s, false)));
  TBackupTaskState Read;
  ASSERT_TRUE(ReadTaskFile(Task, Read));
  EXPECT_EQ(Read.CryptPwd, QByteArray("Geheim-1234"));
  EXPECT_TRUE(Read.EncryptFiles);
  EXPECT_TRUE(Read.FixPassword);
  // With EncryptFiles set and CryptMode 1, the Encrypt key reads as 1.
  EXPECT_EQ(TMemIniFile(Task).ReadInteger(u"Global"_s, u"Encrypt"_s, -1), 1);
}

// A name or folder cannot bring keys of its own into the file: the writer
// refuses line breaks, and the file stays as it was.
TEST_F(BackupTask, ALineBreakInAValueLeavesTheFileAsItWas)
{
  // A valid file is written first so that its bytes can be compared after each refused write.
  const QString Task = File("b.buj");
  ASSERT_EQ(WriteTaskFile(Task, State, Target), QString());
  const QByteArray Before = ReadFileBytes(Task);
  // One value uses CR LF to carry a whole [Global] line, and one has a bare LF. Both must be
  // refused.
  for (const QString& MailDir : {u"/p\r\n[Global]\r\nDestination=/"_s, u"/p\nx"_s}) {
    Target.MailDir = MailDir;
    const QString Error = WriteTaskFile(Task, State, Target);
    // The error text begins with the task's path in quotes, and the streamed text shows all of it
    // on failure.
    EXPECT_TRUE(Error.startsWith(u"Error saving task \""_s + Task + u"\"!"_s)) << Error.toStdString();
    EXPECT_EQ(ReadFileBytes(Task), Before);
  }
  // A refused write to a file that did not exist leaves no file behind.
  const QString New = File("new.buj");
  EXPECT_NE(WriteTaskFile(New, State, Target), QString());
  EXPECT_FALSE(QFile::exists(New));
}

// TaskFileName puts "tb-" before the profile name and ".buj" after it, inside the given folder.
TEST(BackupTaskNames, TaskFileNameReplacesWhatAFileNameCannotHold)
{
  const struct
  {
    QString Profile, Expected;
  } Cases[] = {
      {u"default-release"_s, u"/jobs/tb-default-release.buj"_s},
      {u"Work.2024"_s, u"/jobs/tb-Work.buj"_s},
      {u"a:b?c"_s, u"/jobs/tb-a_b_c.buj"_s},
      {u"x/y\\z|\"*<>"_s, u"/jobs/tb-x_y_z_____.buj"_s},
      {u"My Mail"_s, u"/jobs/tb-My Mail.buj"_s},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(TaskFileName(u"/jobs/"_s, Case.Profile), Case.Expected) << Case.Profile.toStdString();
  // The extension .buj becomes .rsj in the same folder.
  EXPECT_EQ(RestoreTaskFileName(u"/jobs/tb-Work.buj"_s), u"/jobs/tb-Work.rsj"_s);
}

// Every expected string ends in "/hide /force", and /status:ontop appears only in the OnTop row.
// /wait:N appears only for scCloseAuto and scWaitOnError. The unknown status 9 gives /prompt:delay
// without /wait, although Wait is 3.
TEST(BackupTaskOptions, DisplayOptionsFollowTheStatusChoice)
{
  const struct
  {
    int Status, Wait;
    bool OnTop;
    const char* Expected;
  } Cases[] = {
      {scWaitForPrompt, 5, false, " /prompt:wait /status:normal /hide /force"},
      {scCloseAuto, 5, false, " /prompt:delay /wait:5 /status:normal /hide /force"},
      {scNotVisible, 5, true, " /prompt:quiet /status:ontop /hide /force"},
      {scWaitOnError, 12, false, " /prompt:error /wait:12 /status:normal /hide /force"},
      {scSilentOnSuccess, 5, false, " /prompt:silent /status:normal /hide /force"},
      {9, 3, false, " /prompt:delay /status:normal /hide /force"},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(BuildDisplayOptions(Case.Status, Case.Wait, Case.OnTop), QString::fromLatin1(Case.Expected));
}

// --- The restore task ---

TEST_F(BackupTask, TheRestoreTaskHoldsTheTablesKeysAndDropsTheOldOnes)
{
  // The restore writer drops the old [Global] and [Restore] keys, writes [Restore] afresh at the
  // start, keeps [Other], and adds [Unicode] at the end.
  const QString Task = File("tb-x.rsj");
  WriteFileBytes(Task, TaskFileBytes({u"[Global]"_s, u"Destination=/old"_s, QString(), u"[Restore]"_s,
                                      u"DirPrefix=stale"_s, QString(), u"[Other]"_s, u"Kept=1"_s}));
  TRestoreTaskValues Values;
  Values.Source = u"/bak/home/ann/x"_s;
  Values.DestDir = u"/home/ann/x"_s;
  // Written unchanged as UnCompress=3.
  Values.UnCompress = 3;
  // Gives ClearDest=1.
  Values.ClearDest = true;
  // Index 1 is written as LogFile=2, the reverse of reading, where LogFile=2 gives index 1.
  Values.LogFileIndex = 1;
  Values.DriveId = u"Drv?"_s;
  ASSERT_EQ(WriteRestoreTask(Task, Values), QString());
  EXPECT_EQ(ReadFileBytes(Task), TaskFileBytes({u"[Restore]"_s,
                                                u"Source=/bak/home/ann/x"_s,
                                                u"DestDir=/home/ann/x"_s,
                                                u"Origin=0"_s,
                                                u"Overwrite=0"_s,
                                                u"RestoreMode=0"_s,
                                                u"ClearDest=1"_s,
                                                u"LogFile=2"_s,
                                                u"LogName=%taskname%.log"_s,
                                                u"CreationTime=1"_s,
                                                u"CopyPermissions=0"_s,
                                                u"AllowJunctions=0"_s,
                                                u"CopySummary=0"_s,
                                                u"EmptyDirs=0"_s,
                                                u"UnCompress=3"_s,
                                                u"NoDecrypt=0"_s,
                                                u"Password="_s,
                                                u"SecurityCopies=0"_s,
                                                u"BakSecMode=0"_s,
                                                u"BakDirs=1"_s,
                                                u"BakFiles=1"_s,
                                                u"BakPrefix=~"_s,
                                                u"BakSuffix=bak"_s,
                                                u"SyncSecMode=0"_s,
                                                u"SyncDirs=1"_s,
                                                u"SyncFiles=1"_s,
                                                u"SyncPrefix=_"_s,
                                                u"SyncSuffix=sync"_s,
                                                u"DriveId=Drv?"_s,
                                                u"Timespan=2"_s,
                                                u"IgnoreDst=1"_s,
                                                u"FtpBackup=0"_s,
                                                QString(),
                                                u"[Other]"_s,
                                                u"Kept=1"_s,
                                                QString(),
                                                u"[Unicode]"_s,
                                                u"Encoding=UTF-16LE"_s,
                                                u"Program=Keldra"_s,
                                                u"Version=6.0.0.0"_s,
                                                QString()}));
}

TEST_F(BackupTask, TheBackupKindComesFromTheFormOfPrefsJs)
{
  const struct
  {
    const char* File;
    int Kind;
  } Cases[] = {
      {"prefs.js.zip", 3}, {"prefs.js.gz", 1}, {"prefs.js.gze", 1}, {"prefs.js", 0}, {"user.js", -1}};
  for (const auto& Case : Cases) {
    QTemporaryDir Folder;
    WriteFileBytes(Folder.filePath(QString::fromLatin1(Case.File)), "x");
    // prefs.js.zip gives 3, .gz and .gze give 1, plain prefs.js gives 0, and a folder without
    // prefs.js gives -1.
    EXPECT_EQ(GetBackupKind(Folder.path()), Case.Kind) << Case.File;
  }
  // The backup root is joined to the mail folder without its leading '/'. With DriveId "Drv?"
  // nothing else is added.
  EXPECT_EQ(RestoreSourceFolder(u"/bak/"_s, u"Drv?"_s, u"/home/ann/.thunderbird/x"_s),
            u"/bak/home/ann/.thunderbird/x"_s);
}

// Clearing before a restore never reaches the root, the home folder, or a
// folder that holds what must stay.
TEST_F(BackupTask, AFolderIsClearedOnlyWhenNothingThatMustStayIsInIt)
{
  // H is the fake home. The folders made here exist so that the link and parent checks have real
  // paths to resolve.
  const QString H = Home.Path();
  QDir().mkpath(H + u"/.thunderbird/Profiles/x"_s);
  QDir().mkpath(H + u"/config/Keldra6"_s);
  QDir().mkpath(H + u"/other"_s);
  // tb-link leads to .thunderbird, and its row expects the same refusal, so links are followed
  // before paths are compared.
  MakeLink(H + u"/.thunderbird"_s, H + u"/tb-link"_s);
  // What must stay: paths with and without a trailing '/', two of which do not exist. A kept
  // folder and every folder above it are refused, while a folder below one, such as Profiles/x,
  // may be cleared.
  const QStringList Kept = {H + u"/bak/source"_s, H + u"/config/Keldra6/"_s, H + u"/Documents/Keldra/"_s,
                            H + u"/.thunderbird/Profiles"_s};
  const struct
  {
    QString Folder;
    bool May;
  } Cases[] = {
      {u"/"_s, false},
      {H, false},
      {H + u"/"_s, false},
      {H + u"/.thunderbird/Profiles/x"_s, true}, // the profile itself
      {H + u"/.thunderbird/Profiles"_s, false},  // above the profile
      {H + u"/.thunderbird"_s, false},
      {H + u"/tb-link"_s, false}, // the same through a link
      {H + u"/config"_s, false},
      {H + u"/Documents"_s, false},
      {H + u"/bak"_s, false},
      {H + u"/other"_s, true},
      {H + u"/new/folder"_s, true},
      {u"relative"_s, false},
      // ".." after a folder that does not exist leads where it leads.
      {H + u"/nonexistent/.."_s, false},
      {u"/nonexistent/.."_s, false},
      {H + u"/other/new/../.."_s, false},
      {H + u"/new/../other"_s, true},
  };
  // '..' is resolved by the text. H/nonexistent/.. is H and /nonexistent/.. is /, so both are
  // refused. H/new/../other is H/other, so it is allowed. The relative path is refused.
  for (const auto& Case : Cases)
    EXPECT_EQ(MayClearFolder(Case.Folder, Kept, H), Case.May) << Case.Folder.toStdString();
}

} // namespace
