// The program itself, started as a scheduled task starts it: KeldraDevice
// -f -c TASK on folder devices, in a settings folder of its own.

#include "device/core/DeviceTask.h"

#include "tests/device/core/DeviceTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace Qt::StringLiterals;

struct TProgramRun
{
  int Exit = -1;
  QStringList Log; // the run log's lines; empty when there is none
  QString Output;
};

class DeviceProgram : public testing::Test
{
protected:
  TProgramRun Run(const QStringList& Arguments, const QStringList& Devices)
  {
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.insert(u"HOME"_s, FHome.path());
    Environment.insert(u"XDG_CONFIG_HOME"_s, FHome.filePath(u"config"_s));
    Environment.insert(u"XDG_DATA_HOME"_s, FHome.filePath(u"data"_s));
    Environment.insert(u"KELDRA_DEVICE_DIRS"_s, Devices.join(u':'));
    Environment.remove(u"DISPLAY"_s);
    Environment.remove(u"WAYLAND_DISPLAY"_s);
    Environment.remove(u"QT_QPA_PLATFORM"_s);
    for (const auto& [Name, Value] : FEnvironment)
      Environment.insert(Name, Value);
    QProcess Program;
    Program.setProcessEnvironment(Environment);
    Program.setWorkingDirectory(FHome.path());
    if (FFileLimit > 0)
      Program.start(
          u"sh"_s,
          QStringList{u"-c"_s, u"ulimit -n %1 || exit 77; exec \"$0\" \"$@\""_s.arg(FFileLimit), FProgram} +
              Arguments);
    else
      Program.start(FProgram, Arguments);
    EXPECT_TRUE(Program.waitForFinished(60000));
    TProgramRun Result;
    Result.Exit = Program.exitStatus() == QProcess::NormalExit ? Program.exitCode() : -1;
    Result.Output = QString::fromLocal8Bit(Program.readAllStandardOutput() + Program.readAllStandardError());
    const QString Log = FHome.filePath(u"config/Keldra6/db-Phone.log"_s);
    if (QFile::exists(Log)) {
      const QByteArray Bytes = ReadFileBytes(Log);
      EXPECT_TRUE(Bytes.startsWith("\xEF\xBB\xBF")) << "UTF-8 with a byte-order mark";
      Result.Log = QString::fromUtf8(Bytes.mid(3)).split(u"\r\n"_s, Qt::SkipEmptyParts);
      QFile::remove(Log);
    }
    return Result;
  }

  QString Task(const QString& DeviceName, const QString& Destination, const QStringList& Dirs)
  {
    TDeviceTask T;
    T.DeviceName = DeviceName;
    T.Settings = DefaultDeviceSettings(QDate::currentDate());
    T.Settings.Destination = Destination;
    T.Settings.Compress = true;
    T.Dirs = Dirs;
    const QString File = FWork.filePath(u"Phone.dbj"_s);
    EXPECT_EQ(SaveDeviceTaskFile(File, T), QString());
    return File;
  }

  QTemporaryDir FHome;
  QTemporaryDir FWork;
  int FFileLimit = 0; // the files the program may open at once (ulimit -n); 0 as this process may
  std::vector<std::pair<QString, QString>> FEnvironment; // set for the program besides the above
  QString FProgram = QStringLiteral(KELDRA_DEVICE_PROGRAM);
};

TEST_F(DeviceProgram, CopiesATasksFoldersAndSkipsThemTheSecondTime)
{
  const TTestDevice Phone;
  Phone.File(u"Internal storage/DCIM/Camera/IMG_1.jpg"_s, "jpeg data", "2024-03-10T08:00:00Z");
  Phone.File(u"Internal storage/notes.txt"_s, "notes", "2024-03-09T10:00:00Z");
  Phone.Ini("[Device]\nFriendlyName=TestPhone\n");
  const QString Dest = FWork.filePath(u"dest"_s);
  const QString TaskFile = Task(u"TestPhone"_s, Dest + u"/%device%"_s, {u"Internal storage"_s});

  const TProgramRun First = Run({u"-f"_s, u"-c"_s, TaskFile}, {Phone.Root});
  EXPECT_EQ(First.Exit, 0) << First.Output.toStdString();
  const QString Base = Dest + u"/TestPhone/Internal storage"_s;
  EXPECT_EQ(FilesBelow(Dest), (QStringList{u"TestPhone/Internal storage/DCIM/Camera/IMG_1.jpg"_s,
                                           u"TestPhone/Internal storage/notes.txt.gz"_s}));
  EXPECT_EQ(ReadFileBytes(Base + u"/DCIM/Camera/IMG_1.jpg"_s), "jpeg data");
  EXPECT_EQ(MTimeOf(Base + u"/DCIM/Camera/IMG_1.jpg"_s), 1710057600);
  EXPECT_EQ(MTimeOf(Base + u"/notes.txt.gz"_s), 1709978400);

  // The lines of the run in their order.
  const QStringList& Log = First.Log;
  ASSERT_EQ(Log.size(), 18) << Log.join(u'\n').toStdString();
  EXPECT_TRUE(Log[0].startsWith(u"KeldraDevice - "_s)) << Log[0].toStdString();
  EXPECT_TRUE(Log[0].contains(u"(Version "_s)) << Log[0].toStdString();
  EXPECT_EQ(Log.mid(1, 7), (QStringList{
                               u"  Loading device list"_s,
                               u"    1 portable device found"_s,
                               u"  Selected: TestPhone"_s,
                               u"  Reading the directory structure"_s,
                               u"    6 objects found"_s,
                               u"    2 directories found"_s,
                               QString(25, u'='),
                           }));
  EXPECT_TRUE(Log[8].startsWith(u"==> Start: "_s) && Log[8].endsWith(u" - Backup task: Phone.dbj"_s));
  EXPECT_EQ(Log.mid(9, 7), (QStringList{
                               u"  Destination directory: "_s + Base,
                               u"  Subdirectory: Internal storage/DCIM/Camera"_s,
                               u"    + Copied: IMG_1.jpg"_s,
                               u"  Subdirectory: Internal storage/DCIM"_s,
                               u"  Subdirectory: Internal storage"_s,
                               u"    + Copied: notes.txt"_s,
                               u"  2 files copied"_s,
                           }));
  EXPECT_EQ(Log[16], u"Total: 2 files copied, no errors"_s);
  EXPECT_TRUE(Log[17].startsWith(u"==> Backup finished: "_s)) << Log[17].toStdString();

  const TProgramRun Second = Run({u"/force"_s, u"/close"_s, TaskFile}, {Phone.Root});
  EXPECT_EQ(Second.Exit, 0) << Second.Output.toStdString();
  EXPECT_TRUE(Second.Log.contains(u"    - Skipped: IMG_1.jpg"_s));
  EXPECT_TRUE(Second.Log.contains(u"    - Skipped: notes.txt"_s));
  EXPECT_TRUE(Second.Log.contains(u"  No files copied"_s));
}

// A task of a folder device starts the program without the libraries of
// the devices over USB: the dynamic loader names each library it loads.
TEST_F(DeviceProgram, AFolderDevicesRunLoadsNoLibraryOfTheDevicesOverUsb)
{
  const TTestDevice Phone;
  Phone.File(u"S/a.txt"_s, "a");
  FEnvironment = {{u"LD_DEBUG"_s, u"libs"_s}};
  const TProgramRun Result =
      Run({u"-f"_s, u"-c"_s, Task(u"Phone"_s, FWork.filePath(u"dest"_s), {u"S"_s})}, {Phone.Root});
  EXPECT_EQ(Result.Exit, 0) << Result.Output.toStdString();
  ASSERT_TRUE(Result.Output.contains(u"libQt6Core"_s)) << "the loader names the libraries it loads";
  for (const QString& Library : {u"libmtp"_s, u"libusb"_s, u"keldra-device-mtp"_s})
    EXPECT_FALSE(Result.Output.contains(Library)) << Library.toStdString();
}

// A task naming a device that no folder device bears looks for it over
// USB through the MTP backend's library, loaded from lib/keldra beside the
// program's folder; a copy of the program without that folder says which
// file is missing and ends as for a missing device.
TEST_F(DeviceProgram, ATaskOfAnotherDeviceLoadsTheMtpBackendOrSaysItIsMissing)
{
#ifndef KELDRA_HAVE_LIBMTP
  GTEST_SKIP() << "built without libmtp";
#endif
  const TTestDevice Phone;
  Phone.File(u"S/a.txt"_s, "a");
  const QString TaskFile = Task(u"No such phone"_s, FWork.filePath(u"dest"_s), {u"S"_s});
  FEnvironment = {{u"LD_DEBUG"_s, u"libs"_s}};
  const TProgramRun Built = Run({u"-f"_s, u"-c"_s, TaskFile}, {Phone.Root});
  EXPECT_EQ(Built.Exit, 2) << Built.Output.toStdString();
  EXPECT_TRUE(Built.Output.contains(u"lib/keldra/keldra-device-mtp.so"_s)) << "the backend was loaded";
  EXPECT_TRUE(Built.Log.contains(u"  *** Portable device \"No such phone\" is not ready!"_s))
      << Built.Log.join(u'\n').toStdString();

  const QString Copy = FWork.filePath(u"bin/KeldraDevice"_s);
  ASSERT_TRUE(QDir().mkpath(FWork.filePath(u"bin"_s)));
  ASSERT_TRUE(QFile::copy(FProgram, Copy));
  FProgram = Copy;
  FEnvironment.clear();
  const TProgramRun Missing = Run({u"-f"_s, u"-c"_s, TaskFile}, {Phone.Root});
  EXPECT_EQ(Missing.Exit, 2) << Missing.Output.toStdString();
  const QString Lines = Missing.Log.join(u'\n');
  EXPECT_TRUE(Lines.contains(u"keldra-device-mtp.so: cannot open shared object file"_s))
      << Lines.toStdString();
  EXPECT_TRUE(Missing.Log.contains(u"  *** Portable device \"No such phone\" is not ready!"_s))
      << Lines.toStdString();
}

// Under a low limit of open files (ulimit -n) a run copies every file of
// 400 folders side by side and of a chain 58 folders deep with fewer
// workers; under one too low for even one file it says so, makes nothing
// and counts nothing as copied.
TEST_F(DeviceProgram, ALowLimitOfOpenFilesCopiesEveryFileOrSaysWhyNot)
{
  const TTestDevice Phone;
  QStringList Files;
  for (int I = 0; I < 400; ++I)
    Files += u"S/wide/d%1/f.txt"_s.arg(I, 3, 10, QChar(u'0'));
  QString Chain = u"S/deep"_s;
  for (int Level = 1; Level <= 58; ++Level)
    Files += (Chain += u"/c%1"_s.arg(Level, 2, 10, QChar(u'0'))) + u"/f.txt"_s;
  for (const QString& File : Files)
    Phone.File(File, File.toUtf8());
  const QString Dest = FWork.filePath(u"dest"_s);
  const QString TaskFile = Task(u"Phone"_s, Dest, {u"S"_s});

  FFileLimit = 32;
  const TProgramRun Low = Run({u"-f"_s, u"-c"_s, TaskFile}, {Phone.Root});
  if (Low.Exit == 77)
    GTEST_SKIP() << "the limit cannot be set here";
  EXPECT_EQ(Low.Exit, 0) << Low.Log.filter(u"***"_s).join(u'\n').toStdString();
  EXPECT_EQ(Low.Log.filter(u"    + Copied: "_s).size(), Files.size());
  for (const QString& File : Files)
    EXPECT_TRUE(QFileInfo::exists(Dest + u'/' + File + u".gz"_s)) << File.toStdString();

  FFileLimit = 20;
  const QString Other = FWork.filePath(u"other"_s);
  const TProgramRun TooLow = Run({u"-f"_s, u"-c"_s, Task(u"Phone"_s, Other, {u"S"_s})}, {Phone.Root});
  EXPECT_EQ(TooLow.Exit, 1) << TooLow.Output.toStdString();
  EXPECT_TRUE(TooLow.Output.contains(u"  *** The program may open too few files at once (ulimit -n 20, "_s))
      << TooLow.Output.toStdString();
  EXPECT_FALSE(TooLow.Output.contains(u"Copied"_s));
  EXPECT_FALSE(QFileInfo::exists(Other));
}

// Three runs of a task saved anew before each: the names its files were
// stored under stay theirs when the device gains a file whose name comes
// first and loses one.
TEST_F(DeviceProgram, StoredNamesStayWithTheirFilesFromRunToRun)
{
  const TTestDevice Phone;
  Phone.File(u"S/\u0002b.txt"_s, "two");
  Phone.File(u"S/_b.txt"_s, "under");
  const QString Dest = FWork.filePath(u"dest"_s);
  const QStringList Said[3] = {
      {u"    + Copied: \\x02b.txt (stored as _b.txt)"_s, u"    + Copied: _b.txt (stored as _b (2).txt)"_s},
      {u"    + Copied: \\x01b.txt (stored as _b (3).txt)"_s,
       u"    - Skipped: \\x02b.txt (stored as _b.txt)"_s, u"    - Skipped: _b.txt (stored as _b (2).txt)"_s},
      {u"    - Skipped: \\x01b.txt (stored as _b (3).txt)"_s,
       u"    - Skipped: _b.txt (stored as _b (2).txt)"_s},
  };
  for (int I = 0; I < 3; ++I) {
    if (I == 1)
      Phone.File(u"S/\u0001b.txt"_s, "one");
    if (I == 2)
      ASSERT_TRUE(QFile::remove(Phone.Root + u"/S/\u0002b.txt"_s));
    const TProgramRun Result = Run({u"-f"_s, u"-c"_s, Task(u"Phone"_s, Dest, {u"S"_s})}, {Phone.Root});
    EXPECT_EQ(Result.Exit, 0) << Result.Output.toStdString();
    EXPECT_EQ(Result.Log.filter(u"    "_s).filter(u"b.txt"_s), Said[I])
        << Result.Log.join(u'\n').toStdString();
  }
  EXPECT_EQ(FilesBelow(Dest), (QStringList{u".KeldraDeviceNames.txt"_s, u"S/_b (2).txt.gz"_s,
                                           u"S/_b (3).txt.gz"_s, u"S/_b.txt.gz"_s}));
}

TEST_F(DeviceProgram, AHostileDeviceWritesNothingOutsideTheDestination)
{
  const TTestDevice Phone(u"Hostile"_s);
  Phone.File(u"S/evil.txt"_s, "e");
  Phone.File(u"S/ab.txt"_s, "s");
  Phone.File(u"S/dots.txt"_s, "d");
  Phone.File(u"S/empty.txt"_s, "x");
  Phone.File(u"S/dup1.txt"_s, "first");
  Phone.File(u"S/dup2.txt"_s, "second");
  Phone.File(u"S/short.txt"_s, "12345");
  Phone.File(u"S/Broken/inside.txt"_s, "never listed");
  Phone.Ini("[Device]\nFriendlyName=../../x\n"
            "[S/evil.txt]\nOriginalName=../evil.txt\n"
            "[S/ab.txt]\nOriginalName=a/b.txt\n"
            "[S/dots.txt]\nOriginalName=..\n"
            "[S/empty.txt]\nOriginalName=\nName=\n"
            "[S/dup1.txt]\nOriginalName=dup.txt\n"
            "[S/dup2.txt]\nOriginalName=dup.txt\n"
            "[S/short.txt]\nSize=100\n"
            "[S/Broken]\nListError=5\n");
  const QString Dest = FWork.filePath(u"dest"_s);
  const QString TaskFile = Task(u"../../x"_s, Dest + u"/%device%"_s, {u"S"_s});
  const TProgramRun Result = Run({u"-f"_s, u"-c"_s, TaskFile}, {Phone.Root});
  EXPECT_EQ(Result.Exit, 1) << Result.Output.toStdString();
  EXPECT_EQ(Entries(FWork.path()), (QStringList{u"Phone.dbj"_s, u"dest"_s}));
  EXPECT_EQ(Entries(Dest), QStringList{u".._.._x"_s});
  // Six copies, and the record of the names given to two of them.
  EXPECT_EQ(FilesBelow(Dest).size(), 7) << FilesBelow(Dest).join(u' ').toStdString();
  EXPECT_TRUE(QFileInfo::exists(Dest + u"/.._.._x/.KeldraDeviceNames.txt"_s));
  EXPECT_EQ(Result.Log.filter(u"  *** "_s).size(), 2) << Result.Log.join(u'\n').toStdString();
}

// A task path that cannot be a task file gets a message that says why, the
// exit code of a missing task, and changes nothing: nothing is written at
// the path, and no log is named by what cannot name a file.
TEST_F(DeviceProgram, ATaskPathThatIsNoTaskFileIsRefusedAndChangesNothing)
{
  const QString Fifo = FWork.filePath(u"fifo.dbj"_s);
  ASSERT_EQ(::mkfifo(QFile::encodeName(Fifo).constData(), 0600), 0);
  ASSERT_TRUE(QDir().mkpath(FWork.filePath(u"folder.dbj"_s)));
  WriteFileBytes(FWork.filePath(u"file"_s), "a file");
  struct TCase
  {
    const char* Name;
    QString Task;
    const char* Said;
    bool Log; // the run's log is written, named after the task
  };
  const TCase Cases[] = {
      {"a FIFO", Fifo, "The task file is not a regular file", true},
      {"a folder", FWork.filePath(u"folder.dbj"_s), "The task file is not a regular file", true},
      {"below a file", FWork.filePath(u"file/Below.dbj"_s), "Task file not found", true},
      {"64 KiB long", FWork.filePath(QString(65536, u'x') + u".dbj"_s),
       "The name of the task file is too long", false},
      {"a line break", FWork.filePath(u"Pho\nne.dbj"_s), "The name of the task file holds a line break",
       false},
  };
  const QString Logs = FHome.filePath(u"config/Keldra6"_s);
  for (const TCase& Case : Cases) {
    const QStringList Before = Entries(FWork.path());
    const TProgramRun Result = Run({u"-f"_s, u"-c"_s, Case.Task}, {});
    EXPECT_EQ(Result.Exit, 2) << Case.Name;
    EXPECT_TRUE(Result.Output.contains(QLatin1String(Case.Said)))
        << Case.Name << ": " << Result.Output.toStdString();
    EXPECT_EQ(Entries(FWork.path()), Before) << Case.Name;
    const QStringList Written = QDir(Logs).entryList({u"db-*"_s}, QDir::Files);
    if (Case.Log) {
      EXPECT_EQ(Written.size(), 1) << Case.Name;
    } else {
      EXPECT_TRUE(Written.isEmpty()) << Case.Name << ": " << Written.join(u' ').toStdString();
    }
    for (const QString& Log : Written)
      QFile::remove(JoinPath(Logs, Log));
  }
}

TEST_F(DeviceProgram, AMissingTaskEndsWithItsCode)
{
  const TProgramRun Result = Run({u"-f"_s, u"-c"_s, FWork.filePath(u"Phone.dbj"_s)}, {});
  EXPECT_EQ(Result.Exit, 2);
  ASSERT_FALSE(Result.Log.isEmpty());
  EXPECT_TRUE(Result.Log.back().startsWith(u"  *** "_s)) << Result.Log.back().toStdString();
}

} // namespace
