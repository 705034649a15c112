// KeldraWatchdog started unattended with a prepared settings file and tasks:
// what it writes, its log, its requests and its single instance.

#include "common/IniFileUtils.h"
#include "watchdog/core/WatchdogRequests.h"
#include "watchdog/core/WatchdogRules.h"

#include "tests/support/TestSupport.h"
#include "tests/watchdog/core/WatchdogTestSupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

namespace {

using namespace Qt::StringLiterals;

QByteArray Le(std::uint64_t Value, int Bytes)
{
  QByteArray Result;
  for (int I = 0; I < Bytes; ++I)
    Result += char((Value >> (8 * I)) & 0xFF);
  return Result;
}

// Runs a tool; its exit code, -1 when it did not run.
int Tool(const QString& Program, const QStringList& Arguments, QByteArray* Output = nullptr)
{
  QProcess Process;
  Process.start(Program, Arguments);
  if (!Process.waitForFinished(30'000) || Process.exitStatus() != QProcess::NormalExit)
    return -1;
  if (Output)
    *Output = Process.readAllStandardOutput();
  return Process.exitCode();
}

class WatchdogProgram : public testing::Test
{
protected:
  void SetUp() override
  {
    EnsureApp();
    for (const QString& Folder : {Config + u"/Keldra6"_s, Runtime, Gz, Zip, Dest})
      ASSERT_TRUE(QDir().mkpath(Folder));
    ASSERT_EQ(::chmod(N(Runtime).constData(), 0700), 0);
    WriteIni(Temp.filePath(u"gz.buj"_s), TaskValues(Gz, Dest, {{u"Global"_s, u"Compress"_s, u"1"_s}}));
    WriteIni(Temp.filePath(u"zip.buj"_s),
             TaskValues(Zip, Dest,
                        {{u"Global"_s, u"Compress"_s, u"1"_s}, {u"Global"_s, u"CompressAsZip"_s, u"1"_s}}));
    // The main program's settings: its own list of types stored as they are.
    WriteIni(Config + u"/Keldra6/Keldra.ini"_s, {{u"Config"_s, u"NoCompress"_s, u"abc"_s}});
    WriteIni(Config + u"/Keldra6/KeldraWatchdog.ini"_s,
             {{u"Config"_s, u"Interval"_s, u"-1"_s},
              {u"Config"_s, u"WriteLog"_s, u"1"_s},
              {u"Config"_s, u"Count"_s, u"2"_s},
              {u"Monitor00"_s, u"BackupTask"_s, Temp.filePath(u"gz.buj"_s)},
              {u"Monitor00"_s, u"Directory"_s, Gz},
              {u"Monitor01"_s, u"BackupTask"_s, Temp.filePath(u"zip.buj"_s)},
              {u"Monitor01"_s, u"Directory"_s, Zip}});
  }
  void TearDown() override
  {
    if (Program.state() != QProcess::NotRunning) {
      Program.kill();
      Program.waitForFinished();
    }
  }
  QProcessEnvironment Environment() const
  {
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(u"HOME"_s, Temp.path());
    Env.insert(u"XDG_CONFIG_HOME"_s, Config);
    Env.insert(u"XDG_RUNTIME_DIR"_s, Runtime);
    Env.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    Env.insert(u"KELDRA_NONINTERACTIVE"_s, u"1"_s);
    return Env;
  }
  void Start(QProcess& Process)
  {
    Process.setProcessEnvironment(Environment());
    Process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Process.start(QString::fromUtf8(KELDRA_WATCHDOG_PROGRAM), {u"-force"_s});
    ASSERT_TRUE(Process.waitForStarted());
  }
  QString Socket() const { return Runtime + u"/KeldraWatchdog.socket"_s; }

  QTemporaryDir Temp;
  QString Config = Temp.filePath(u"config"_s);
  QString Runtime = Temp.filePath(u"runtime"_s);
  QString Gz = Temp.filePath(u"Gz"_s);
  QString Zip = Temp.filePath(u"Zip"_s);
  QString Dest = Temp.filePath(u"Bak"_s);
  QProcess Program;
};

TEST_F(WatchdogProgram, AnUnattendedStartBacksUpChangedFiles)
{
  Start(Program);
  ASSERT_TRUE(WaitUntil([&] { return SendWatchdogRequest(Socket(), "FORCE 0", 200); }));

  WriteFileBytes(Gz + u"/empty.txt"_s, QByteArray());
  WriteFileBytes(Gz + u"/hello.txt"_s, "hello\n");
  WriteFileBytes(Gz + u"/photo.jpg"_s, "not really a jpeg");
  WriteFileBytes(Zip + u"/hello.txt"_s, "hello\n");
  constexpr std::int64_t MTime = 1'700'000'000;
  SetMTime(Gz + u"/empty.txt"_s, MTime);
  const QStringList Copies{Dest + Gz + u"/empty.txt.gz"_s, Dest + Gz + u"/hello.txt.gz"_s,
                           Dest + Gz + u"/photo.jpg"_s, Dest + Zip + u"/hello.txt.zip"_s};
  // The changes reach the program at their own pace: ask again until a pass
  // has copied them all.
  ASSERT_TRUE(WaitUntil([&] {
    SendWatchdogRequest(Socket(), "FORCE 1", 500);
    QThread::msleep(300);
    return std::all_of(Copies.begin(), Copies.end(), [](const QString& F) { return QFile::exists(F); });
  }));

  const QByteArray Empty = QByteArray::fromHex("1f8b080c") + Le(MTime, 4) + QByteArray::fromHex("0000") +
                           Le(20, 2) + QByteArray::fromHex("01001000") + Le(2, 8) + Le(0, 8) + "empty.txt" +
                           '\0' + QByteArray::fromHex("0300") + Le(0, 4) + Le(0, 4);
  EXPECT_EQ(ReadFileBytes(Copies[0]).toHex(), Empty.toHex());
  QByteArray Output;
  EXPECT_EQ(Tool(u"gzip"_s, {u"-t"_s, Copies[1]}), 0);
  EXPECT_EQ(Tool(u"gzip"_s, {u"-dc"_s, Copies[1]}, &Output), 0);
  EXPECT_EQ(Output, "hello\n");
  EXPECT_EQ(ReadFileBytes(Copies[2]), "not really a jpeg");
  EXPECT_EQ(Tool(u"unzip"_s, {u"-tq"_s, Copies[3]}), 0);
  EXPECT_EQ(Tool(u"unzip"_s, {u"-p"_s, Copies[3]}, &Output), 0);
  EXPECT_EQ(Output, "hello\n");

  // The daily log holds a line per file.
  ASSERT_TRUE(WaitUntil([&] {
    return ReadFileBytes(DailyLogName(Config + u"/Keldra6"_s, QDate::currentDate())).count("\r\n") >= 4;
  }));
  const QByteArray Log = ReadFileBytes(DailyLogName(Config + u"/Keldra6"_s, QDate::currentDate()));
  EXPECT_TRUE(Log.startsWith("\xEF\xBB\xBF"));
  for (const QString& Line : {u" - 01: "_s + Gz + u"/hello.txt => "_s + Dest + u'/',
                              u" - 02: "_s + Zip + u"/hello.txt => "_s + Dest + u'/'})
    EXPECT_TRUE(Log.contains(Line.toUtf8())) << Log.toStdString();

  // A second start finds the first and ends.
  QProcess Second;
  Start(Second);
  ASSERT_TRUE(Second.waitForFinished(10'000));
  EXPECT_EQ(Second.exitCode(), 0);
  EXPECT_EQ(Program.state(), QProcess::Running);

  ::kill(pid_t(Program.processId()), SIGTERM);
  ASSERT_TRUE(Program.waitForFinished(10'000));
  EXPECT_EQ(Program.exitStatus(), QProcess::NormalExit);
  EXPECT_FALSE(QFile::exists(Socket()));
}

// However the session ends it (the session manager, Ctrl+C, the terminal
// or the session going away), the program ends as its close box ends it:
// the settings are saved with what is pending, and the exit is a normal one.
TEST_F(WatchdogProgram, EveryWayTheSessionEndsSavesThePendingFiles)
{
  const QString Ini = Config + u"/Keldra6/KeldraWatchdog.ini"_s;
  for (const int Signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(Signal));
    WriteIni(Ini, {{u"Config"_s, u"Interval"_s, u"-1"_s},
                   {u"Config"_s, u"Count"_s, u"1"_s},
                   {u"Monitor00"_s, u"BackupTask"_s, Temp.filePath(u"gz.buj"_s)},
                   {u"Monitor00"_s, u"Directory"_s, Gz},
                   {u"Monitor00"_s, u"Count"_s, u"1"_s},
                   {u"Monitor00"_s, u"File000"_s, u"pending.txt"_s}});
    QProcess Watchdog;
    Start(Watchdog);
    ASSERT_TRUE(WaitUntil([&] { return SendWatchdogRequest(Socket(), "FORCE 0", 200); }));
    ::kill(pid_t(Watchdog.processId()), Signal);
    ASSERT_TRUE(Watchdog.waitForFinished(10'000));
    EXPECT_EQ(Watchdog.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(Watchdog.exitCode(), 0);
    const TUnicodeIniFile Saved = TUnicodeIniFile::CreateForRead(Ini);
    EXPECT_EQ(Saved.ReadString(u"Monitor00"_s, u"Enabled"_s, QString()), u"1"_s) << "saved by the program";
    EXPECT_EQ(Saved.ReadString(u"Monitor00"_s, u"File000"_s, QString()), u"pending.txt"_s);
  }
}

// Started at logon with nothing to watch and no display: the message goes
// to standard error, and the program ends with the start-up rule's code
// instead of running unseen.
TEST_F(WatchdogProgram, AForcedStartWithNothingToWatchAndNoDisplayEnds)
{
  WriteIni(Config + u"/Keldra6/KeldraWatchdog.ini"_s, {{u"Config"_s, u"Count"_s, u"0"_s}});
  Program.setProcessEnvironment(Environment());
  Program.start(QString::fromUtf8(KELDRA_WATCHDOG_PROGRAM), {u"/hide"_s, u"/force"_s});
  ASSERT_TRUE(Program.waitForFinished(30'000)) << "runs on unseen";
  EXPECT_EQ(Program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Program.exitCode(), 2);
  EXPECT_TRUE(
      Program.readAllStandardError().contains("Please specify at least one directory to be monitored!"));
}

} // namespace
