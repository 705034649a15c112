// The main program's backup task file: what a key left out means, which
// sub-folders and masks count, counts bounded by the file, and a task
// written and read back alike.

#include "common/BackupTaskFile.h"

#include "tests/support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

class BackupTaskFile : public testing::Test
{
protected:
  // A task file of Lines (UTF-16LE, CR LF, as the suite writes them).
  QString TaskWith(const QStringList& Lines)
  {
    // Each call writes to the same name, t.buj, so a second TaskWith in one test replaces the
    // first file.
    const QString Name = FDir.filePath(u"t.buj"_s);
    // The CR LF is appended after the join as well, so the last line ends the same way as the
    // others.
    WriteFileBytes(Name, Utf16LeBytes(Lines.join(u"\r\n"_s) + u"\r\n"_s));
    return Name;
  }
  TBackupTaskFile Read(const QString& FileName, QStringList* Notes = nullptr)
  {
    TBackupTaskFile Task;
    QString Error;
    // Notes are collected only when the caller passes a list. A failed read fails the test, but
    // the partly read Task is still returned, so the later expectations show what did get read.
    EXPECT_TRUE(ReadBackupTaskFile(FileName, Task, Error, [Notes](const QString& Line) {
      if (Notes)
        *Notes << Line;
    })) << Error.toStdString();
    return Task;
  }

  QTemporaryDir FDir;
};

// A key the file leaves out reads as the main program takes it: a folder
// without BackupMode backs up all but the types of Exclude.
TEST_F(BackupTaskFile, KeysLeftOutReadAsTheMainProgramTakesThem)
{
  // Each QString() becomes an empty line between sections.
  const TBackupTaskFile Task = Read(TaskWith(
      {u"[Global]"_s, u"DirCount=1"_s, QString(), u"[Dir000]"_s, u"Source=/home/ann"_s, u"Exclude=tmp"_s}));
  TBackupTaskFile Expected;
  TBackupTaskFolder Folder;
  Folder.Source = u"/home/ann"_s;
  Folder.Exclude = u"tmp"_s;
  Expected.Folders = {Folder};
  // Expected is a default task with only Source and Exclude set, so every other key left out must
  // read as the type's default.
  EXPECT_EQ(Task, Expected);
  // BackupMode is checked by value, so a changed default in the type cannot pass just by matching
  // Expected.
  EXPECT_EQ(Task.Folders.front().BackupMode, 1);
  // An absent DriveId stays an empty optional, unlike the present-but-empty DriveId in
  // WrittenAndReadBackAlike.
  EXPECT_FALSE(Task.DriveId.has_value());
}

TEST_F(BackupTaskFile, SubFoldersBelowTheSourceAndMasksCount)
{
  // Seven SubDir entries are listed but only three survive. Deep/er and Mail are relative and
  // kept. The quoted one is unquoted with its doubled quotes halved to Sub "1". /etc, \Server,
  // C:\Temp and the empty entry are all dropped. Among the masks, " cache* " is trimmed and the
  // empty Mask001 is dropped.
  const TBackupTaskFile Task = Read(TaskWith({u"[Global]"_s,
                                              u"DirCount=1"_s,
                                              QString(),
                                              u"[DirFilter]"_s,
                                              u"Count=3"_s,
                                              u"Mask000= cache* "_s,
                                              u"Mask001="_s,
                                              u"Mask002=log"_s,
                                              QString(),
                                              u"[Dir000]"_s,
                                              u"Source=/s"_s,
                                              u"Volume=DATA"_s,
                                              u"SubCount=7"_s,
                                              u"SubDir000=Deep/er"_s,
                                              u"SubDir001=\"Sub \"\"1\"\"\""_s,
                                              u"SubDir002=/etc"_s,
                                              u"SubDir003=\\Server"_s,
                                              u"SubDir004=C:\\Temp"_s,
                                              u"SubDir005="_s,
                                              u"SubDir006=Mail"_s}));
  EXPECT_EQ(Task.FolderMasks, QStringList({u"cache*"_s, u"log"_s}));
  ASSERT_EQ(Task.Folders.size(), 1u);
  EXPECT_EQ(Task.Folders.front().SubDirs, QStringList({u"Deep/er"_s, u"Sub \"1\""_s, u"Mail"_s}));
  // FirstVolume is taken from Dir000's Volume key.
  EXPECT_EQ(Task.FirstVolume, u"DATA"_s);
}

// DirCount=2147483647 once made readers loop for ever: every count reads as
// the entries present, and each count beyond them is noted once.
TEST_F(BackupTaskFile, CountsBeyondTheFileReadAsItsEntries)
{
  QStringList Notes;
  // Each count is far larger than what the file holds: two Dir sections, one mask and one SubDir.
  const QString File =
      TaskWith({u"[Global]"_s, u"DirCount=2147483647"_s, QString(), u"[DirFilter]"_s, u"Count=2147483647"_s,
                u"Mask000=backup"_s, QString(), u"[Dir000]"_s, u"Source=/a"_s, u"SubCount=2147483647"_s,
                u"SubDir000=x"_s, QString(), u"[Dir001]"_s, u"Source=/b"_s});
  // Notes receives one line per count that runs past the file's entries.
  const TBackupTaskFile Task = Read(File, &Notes);
  ASSERT_EQ(Task.Folders.size(), 2u);
  EXPECT_EQ(Task.Folders[0].Source, u"/a"_s);
  EXPECT_EQ(Task.Folders[1].Source, u"/b"_s);
  EXPECT_EQ(Task.Folders[0].SubDirs, QStringList{u"x"_s});
  EXPECT_EQ(Task.FolderMasks, QStringList{u"backup"_s});
  const QString Said = Notes.join(u'\n');
  // Exactly three notes, one per oversized count. Each must name its section and key, and the
  // DirCount note also names the 2 entries actually found.
  EXPECT_EQ(Notes.size(), 3) << Said.toStdString();
  EXPECT_TRUE(Said.contains(u"[DirFilter] Count=2147483647"_s)) << Said.toStdString();
  EXPECT_TRUE(Said.contains(u"[Dir000] SubCount=2147483647"_s)) << Said.toStdString();
  EXPECT_TRUE(Said.contains(u"[Global] DirCount=2147483647 goes beyond the 2 entries"_s))
      << Said.toStdString();
}

// Every field goes to the file and comes back; a list or filter the folder's
// mode does not use is not written, and keys the task does not hold stay.
TEST_F(BackupTaskFile, WrittenAndReadBackAlike)
{
  // The fields are set to values the reader can only get from the file, so a field that is not
  // written or not read fails the equality after the round trip.
  TBackupTaskFile Task;
  Task.FtpBackup = true;
  Task.Destination = u":STICK:/Backup/%date%"_s;
  Task.Note = u"#Nightly#"_s;
  // DriveId is present but empty, to check that it comes back present rather than absent.
  Task.DriveId = QString();
  Task.SendMail = 2;
  Task.DeleteFile = true;
  Task.DeleteDirs = 3;
  Task.Verify = true;
  Task.UseVss = true;
  Task.Compress = true;
  Task.CompressAsZip = true;
  Task.NoCompTypes = u"jpg,zip"_s;
  Task.Encrypt = 2;
  Task.FixPassword = true;
  Task.Password = u"0A1B2C"_s;
  Task.LogFile = 2;
  Task.LogName = u"%taskname%.log"_s;
  Task.Timespan = 4;
  Task.IgnoreDst = false;
  Task.AllowJunctions = true;
  Task.FollowJunctions = true;
  Task.ScanDirectories = true;
  Task.NoWriteCache = true;
  Task.TimestampFile = true;
  Task.SkipUnavailDir = true;
  Task.DestMode = 1;
  Task.SyncMode = 1;
  Task.UseRecycler = true;
  Task.CopySummary = true;
  Task.CopyPermissions = true;
  Task.CreationTime = false;
  Task.EmptyDirs = false;
  Task.ClearDest = true;
  Task.ArchBit = true;
  Task.UseArch = true;
  Task.OnlyArch = true;
  Task.FolderMasks = {u"cache*"_s, u"log"_s};
  TBackupTaskFolder Include;
  Include.Enabled = false;
  Include.Source = u"/home/ann/Documents"_s;
  Include.Volume = u"HOME"_s;
  Include.Regular = true;
  Include.FilterMode = 1;
  Include.Filter = u"^rep"_s;
  Include.ExtRegular = true;
  Include.ExtFilterMode = 2;
  Include.ExtFilter = u"x*"_s;
  Include.Attributes = 4;
  Include.SyncCount = 5;
  // Mode 0 uses the Include list, while the second folder keeps the default mode and uses Exclude.
  Include.BackupMode = 0;
  Include.Include = u"doc,txt"_s;
  Include.DirFilter = u"#^tmp"_s;
  Include.IncludeDirs = true;
  Include.SubDirs = {u"Sub"_s, u"Deep/er"_s};
  TBackupTaskFolder Exclude;
  Exclude.Source = u"/srv"_s;
  Exclude.Exclude = u"bak"_s;
  Task.Folders = {Include, Exclude};
  // This is set to match what the reader derives from Dir000's Volume.
  Task.FirstVolume = Include.Volume;

  // The Global and folder writers fill one TMemIniFile, and nothing reaches the disk until
  // UpdateFile.
  const auto Write = [&Task](const QString& FileName) {
    TMemIniFile Ini(FileName);
    WriteBackupTaskGlobal(Ini, Task);
    WriteBackupTaskFolders(Ini, Task);
    Ini.UpdateFile();
  };
  const QString New = FDir.filePath(u"new.buj"_s);
  Write(New);
  EXPECT_EQ(Read(New), Task);

  // The old file already holds Global keys the task has no field for, and a Dir001 with Filter and
  // Include values.
  const QString Old = TaskWith({u"[Global]"_s, u"Own=1"_s, u"BackupCount=7"_s, QString(), u"[Dir001]"_s,
                                u"Filter=kept"_s, u"Include=kept"_s});
  Write(Old);
  const TMemIniFile Written(Old);
  // Dir000 is written as an include-mode folder, so no Exclude key is produced for it.
  EXPECT_FALSE(Written.ValueExists(u"Dir000"_s, u"Exclude"_s));
  // The exclude-mode folder does not write Filter or Include, so the values already in the file
  // are left as they were.
  EXPECT_EQ(Written.ReadString(u"Dir001"_s, u"Filter"_s, QString()), u"kept"_s);
  EXPECT_EQ(Written.ReadString(u"Dir001"_s, u"Include"_s, QString()), u"kept"_s);
  // Global keys outside the task survive the rewrite of [Global].
  EXPECT_EQ(Written.ReadString(u"Global"_s, u"Own"_s, QString()), u"1"_s);
  EXPECT_EQ(Written.ReadString(u"Global"_s, u"BackupCount"_s, QString()), u"7"_s);
}

} // namespace
