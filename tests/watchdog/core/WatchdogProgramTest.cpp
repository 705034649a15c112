// KeldraWatchdog started unattended with a prepared settings file and tasks:
// what it writes, its log, its requests and its single instance.

#include "common/IniFileUtils.h"
#include "common/UniqueFd.h"
#include "watchdog/core/WatchdogRequests.h"
#include "watchdog/core/WatchdogRules.h"

#include "tests/support/TestSupport.h"
#include "tests/watchdog/core/WatchdogTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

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
  // Asks the program at Socket for a backup at once, again and again, until
  // Done holds; at most two minutes (a pass of thousands of files on a
  // loaded machine).
  static bool ForceUntil(const QString& Socket, const std::function<bool()>& Done)
  {
    QElapsedTimer Clock;
    Clock.start();
    while (!Done() && Clock.elapsed() < 120'000) {
      SendWatchdogRequest(Socket, "FORCE 1", 500);
      QThread::msleep(200);
    }
    return Done();
  }
  // Starts the program again after a kill and asks for passes until each of
  // Files files (Name) has its copy in Copies holding its changed bytes;
  // then Check, and the program's end.
  void RestartUntilCopied(const QString& Copies, int Files, const std::function<QString(int)>& Name,
                          const std::function<void()>& Check)
  {
    QProcess Next;
    Start(Next);
    EXPECT_TRUE(ForceUntil(Socket(), [&] {
      for (int I = 0; I < Files; ++I)
        if (FileBytesNow(Copies + u'/' + Name(I)) != Name(I).toUtf8() + " changed")
          return false;
      return true;
    }));
    Check();
    ::kill(pid_t(Next.processId()), SIGTERM);
    ASSERT_TRUE(Next.waitForFinished(20'000));
  }
  // A settings folder of its own (its records of copies too), holding one
  // monitor of Folder by a task without compression (WritePlainSettings).
  void WatchPlainFolder(const QString& Folder, int Interval)
  {
    ASSERT_TRUE(QDir(Config + u"/Keldra6"_s).removeRecursively());
    ASSERT_TRUE(QDir().mkpath(Config + u"/Keldra6"_s));
    ASSERT_TRUE(QDir().mkpath(Folder));
    WriteIni(Temp.filePath(u"plain.buj"_s), TaskValues(Folder, Dest));
    WritePlainSettings(Folder, Interval);
  }
  // The settings of that monitor, which keeps one older copy, with the
  // interval Interval, the daily log on, and the files Pending pending (as
  // a run that ended before it had taken the outcome of its pass leaves
  // them).
  void WritePlainSettings(const QString& Folder, int Interval, const QStringList& Pending = {})
  {
    QList<TIniValue> Settings = {{u"Config"_s, u"Interval"_s, QString::number(Interval)},
                                 {u"Config"_s, u"WriteLog"_s, u"1"_s},
                                 {u"Config"_s, u"Count"_s, u"1"_s},
                                 {u"Monitor00"_s, u"BackupTask"_s, Temp.filePath(u"plain.buj"_s)},
                                 {u"Monitor00"_s, u"Directory"_s, Folder},
                                 {u"Monitor00"_s, u"RetainBak"_s, u"1"_s},
                                 {u"Monitor00"_s, u"Count"_s, QString::number(Pending.size())}};
    for (qsizetype Index = 0; Index < Pending.size(); ++Index)
      Settings.append({u"Monitor00"_s, u"File%1"_s.arg(Index, 3, 10, QChar(u'0')), Pending[Index]});
    WriteIni(Config + u"/Keldra6/KeldraWatchdog.ini"_s, Settings);
  }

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

// What a run copied survives its end, however it ended: after a restart a
// file copied already and not changed since moves no older copy up, nor one
// changed in its mode only.
TEST_F(WatchdogProgram, AnUnchangedFileRotatesNothingAfterARestart)
{
  struct TCase
  {
    const char* Name;
    int Signal;
    int Interval;
    bool Chmod;      // after the restart
    bool CutRecords; // the records of the copies cut short before it
    int CopiesOfA;   // the copies of a.txt the log names in the end
  } const Cases[] = {
      {"killed after a pass on demand", SIGKILL, -1, false, false, 2},
      {"killed after a pass with an interval", SIGKILL, 1800, false, false, 2},
      {"stopped, then the mode changed", SIGTERM, -1, true, false, 3},
      // A broken record costs a copy again, never an older version.
      {"killed, its records cut short", SIGKILL, -1, false, true, 3},
  };
  const QString Plain = Temp.filePath(u"Plain"_s), Copies = Dest + Plain;
  const QStringList Names{u"a.txt"_s, u"b.txt"_s, u"c.txt"_s};
  const auto Version = [](int V, const QString& Name) {
    return "version " + QByteArray::number(V) + " of " + Name.toUtf8();
  };
  const QByteArray CopiedA = (u" - 01: "_s + Plain + u"/a.txt => "_s).toUtf8();
  const auto Log = [&] { return ReadFileBytes(DailyLogName(Config + u"/Keldra6"_s, QDate::currentDate())); };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    RemoveTree(Plain);
    RemoveTree(Dest);
    ASSERT_TRUE(QDir().mkpath(Dest));
    ASSERT_NO_FATAL_FAILURE(WatchPlainFolder(Plain, Case.Interval));
    QProcess First;
    Start(First);
    ASSERT_TRUE(WaitUntil([&] { return SendWatchdogRequest(Socket(), "FORCE 0", 200); }));
    for (int V = 1; V <= 2; ++V) {
      for (const QString& Name : Names)
        WriteFileBytes(Plain + u'/' + Name, Version(V, Name));
      ASSERT_TRUE(ForceUntil(Socket(), [&] {
        return std::all_of(Names.begin(), Names.end(), [&](const QString& Name) {
          return FileBytesNow(Copies + u'/' + Name) == Version(V, Name);
        });
      }));
    }
    // The log gets a pass's lines after its copies are made.
    ASSERT_TRUE(WaitUntil([&] { return Log().count(CopiedA) == 2; }));
    ::kill(pid_t(First.processId()), Case.Signal);
    ASSERT_TRUE(First.waitForFinished(20'000));
    const QString Records = Config + u"/Keldra6/KeldraWatchdogCopies.dat"_s;
    ASSERT_TRUE(QFile::exists(Records));
    if (Case.CutRecords) {
      ASSERT_TRUE(QFile::resize(Records, 40)); // the header and a piece of the first record
    }
    // As a run leaves them that ended before it had taken its pass's outcome.
    WritePlainSettings(Plain, Case.Interval, Names);

    QProcess Second;
    Start(Second);
    ASSERT_TRUE(WaitUntil([&] { return SendWatchdogRequest(Socket(), "FORCE 0", 200); }));
    if (Case.Chmod) {
      ASSERT_EQ(::chmod(N(Plain + u"/a.txt"_s).constData(), 0600), 0);
      ASSERT_TRUE(ForceUntil(Socket(), [&] { return Log().count(CopiedA) >= 3; }))
          << "the change of mode is copied";
    }
    // The log gets a pass's lines after its copies are made: the line of
    // the last file tells that the lines before it are there too.
    WriteFileBytes(Plain + u"/zz.txt"_s, "after the others");
    const QByteArray CopiedLast = (u" - 01: "_s + Plain + u"/zz.txt => "_s).toUtf8();
    ASSERT_TRUE(ForceUntil(Socket(), [&] { return Log().contains(CopiedLast); }));
    EXPECT_EQ(Log().count(CopiedA), Case.CopiesOfA) << Log().toStdString();
    for (const QString& Name : Names) {
      EXPECT_EQ(ReadFileBytes(Copies + u'/' + Name), Version(2, Name)) << Name.toStdString();
      EXPECT_EQ(ReadFileBytes(Copies + u'/' + InsertBeforeExtension(Name, u".bak-1"_s)), Version(1, Name))
          << Name.toStdString();
    }
    ::kill(pid_t(Second.processId()), SIGTERM);
    ASSERT_TRUE(Second.waitForFinished(20'000));
  }
}

// Changes made just before the end of the session, long before the next
// pass: the watcher has reported them, or the system holds them for it;
// after the next start they are copied.
TEST_F(WatchdogProgram, ChangesMadeBeforeTheEndAreCopiedAfterTheNextStart)
{
  constexpr int Files = 300;
  const QString Plain = Temp.filePath(u"Plain"_s), Copies = Dest + Plain;
  const auto Name = [](int I) { return u"f%1.txt"_s.arg(I, 3, 10, QChar(u'0')); };
  ASSERT_NO_FATAL_FAILURE(WatchPlainFolder(Plain, 1800));
  QProcess First;
  Start(First);
  ASSERT_TRUE(WaitUntil([&] { return SendWatchdogRequest(Socket(), "FORCE 0", 200); }));
  for (int I = 0; I < Files; ++I)
    WriteFileBytes(Plain + u'/' + Name(I), Name(I).toUtf8());
  ::kill(pid_t(First.processId()), SIGTERM);
  ASSERT_TRUE(First.waitForFinished(20'000));
  EXPECT_FALSE(QFile::exists(Copies + u'/' + Name(0))) << "no pass before the end";

  QProcess Second;
  Start(Second);
  ASSERT_TRUE(WaitUntil([&] { return SendWatchdogRequest(Socket(), "FORCE 0", 200); }));
  EXPECT_TRUE(ForceUntil(Socket(), [&] { return QFile::exists(Copies + u'/' + Name(Files - 1)); }));
  for (int I = 0; I < Files; ++I)
    EXPECT_EQ(ReadFileBytes(Copies + u'/' + Name(I)), Name(I).toUtf8()) << Name(I).toStdString();
  ::kill(pid_t(Second.processId()), SIGTERM);
  ASSERT_TRUE(Second.waitForFinished(20'000));
}

// A kill (the OOM killer, a crash; a power cut alike) a few seconds after
// the watch reported changes, long before the next pass: after the restart
// each of them is copied, and the log says how many were found again.
TEST_F(WatchdogProgram, AKillCostsNoChangeTheWatchReported)
{
  constexpr int Files = 50;
  const QString Plain = Temp.filePath(u"Plain"_s), Copies = Dest + Plain;
  const auto Name = [](int I) { return u"f%1.txt"_s.arg(I, 2, 10, QChar(u'0')); };
  const auto Log = [&] { return ReadFileBytes(DailyLogName(Config + u"/Keldra6"_s, QDate::currentDate())); };
  for (const int Interval : {-1, 1800}) {
    SCOPED_TRACE(Interval);
    RemoveTree(Plain);
    ASSERT_NO_FATAL_FAILURE(WatchPlainFolder(Plain, Interval));
    QProcess Killed;
    Start(Killed);
    ASSERT_TRUE(WaitUntil([&] { return SendWatchdogRequest(Socket(), "FORCE 0", 200); }));
    for (int I = 0; I < Files; ++I)
      WriteFileBytes(Plain + u'/' + Name(I), Name(I).toUtf8() + " changed");
    QThread::sleep(3);
    ::kill(pid_t(Killed.processId()), SIGKILL);
    ASSERT_TRUE(Killed.waitForFinished(20'000));
    ASSERT_FALSE(QFile::exists(Copies + u'/' + Name(0))) << "no pass before the kill";

    RestartUntilCopied(Copies, Files, Name, [&] {
      EXPECT_TRUE(
          Log().contains("01: Changes found again that the program had not saved before it ended: 50 files"))
          << Log().toStdString();
    });
    RemoveTree(Copies);
  }
}

// A kill while the changes are still in the watch's queue, unread (the
// program held still, as a loaded machine holds it): the next start looks
// through the watched folder, copies each of them and counts them; also
// after a pass that saved the settings, and without a new version of a file
// whose copy holds it already.
TEST_F(WatchdogProgram, AKillCostsNoChangeTheProgramHadNotRead)
{
  constexpr int Files = 50;
  const QString Plain = Temp.filePath(u"Plain"_s), Copies = Dest + Plain;
  const auto Name = [](int I) { return u"f%1.txt"_s.arg(I, 2, 10, QChar(u'0')); };
  const auto Log = [&] { return ReadFileBytes(DailyLogName(Config + u"/Keldra6"_s, QDate::currentDate())); };
  for (const bool PassBefore : {false, true}) {
    SCOPED_TRACE(PassBefore);
    RemoveTree(Plain);
    ASSERT_NO_FATAL_FAILURE(WatchPlainFolder(Plain, -1));
    QProcess Killed;
    Start(Killed);
    ASSERT_TRUE(WaitUntil([&] { return SendWatchdogRequest(Socket(), "FORCE 0", 200); }));
    if (PassBefore) {
      WriteFileBytes(Plain + u"/first.txt"_s, "first");
      ASSERT_TRUE(ForceUntil(Socket(), [&] { return FileBytesNow(Copies + u"/first.txt"_s) == "first"; }));
    }
    ::kill(pid_t(Killed.processId()), SIGSTOP);
    for (int I = 0; I < Files; ++I)
      WriteFileBytes(Plain + u'/' + Name(I), Name(I).toUtf8() + " changed");
    ::kill(pid_t(Killed.processId()), SIGKILL);
    ASSERT_TRUE(Killed.waitForFinished(20'000));
    ASSERT_FALSE(QFile::exists(Copies + u'/' + Name(0))) << "no pass before the kill";

    RestartUntilCopied(Copies, Files, Name, [&] {
      if (PassBefore)
        EXPECT_FALSE(QFile::exists(Copies + u"/first.bak-1.txt"_s)) << "no new version of an unchanged file";
      else
        EXPECT_TRUE(Log().contains(
            "01: Changes found again that the program had not saved before it ended: 50 files"))
            << Log().toStdString();
    });
    RemoveTree(Copies);
  }
}

// A stop (the end of the session) in the middle of a pass of thousands of
// files: after the restart every file's older copy is the version before,
// whether its new copy was made before the stop or after the restart.
TEST_F(WatchdogProgram, AStopInTheMiddleOfAPassKeepsEveryOlderVersion)
{
  constexpr int Files = 3000;
  const QString Plain = Temp.filePath(u"Plain"_s), Copies = Dest + Plain;
  const auto Name = [](int I) { return u"f%1.txt"_s.arg(I, 4, 10, QChar(u'0')); };
  const auto Version = [](int V, int I) {
    return "version " + QByteArray::number(V) + " of file " + QByteArray::number(I);
  };
  ASSERT_NO_FATAL_FAILURE(WatchPlainFolder(Plain, -1));
  QProcess First;
  Start(First);
  ASSERT_TRUE(WaitUntil([&] { return SendWatchdogRequest(Socket(), "FORCE 0", 200); }));
  for (int I = 0; I < Files; ++I)
    WriteFileBytes(Plain + u'/' + Name(I), Version(1, I));
  ASSERT_TRUE(ForceUntil(Socket(), [&] { return Entries(Copies).size() == Files; }));
  ::kill(pid_t(First.processId()), SIGTERM);
  ASSERT_TRUE(First.waitForFinished(20'000));

  // The second versions, pending as the settings keep them (every change
  // seen), and a watch on the copies' folder that tells when their pass is
  // under way: once an older copy moves.
  for (int I = 0; I < Files; ++I)
    WriteFileBytes(Plain + u'/' + Name(I), Version(2, I));
  QStringList Pending;
  for (int I = 0; I < Files; ++I)
    Pending.append(Name(I));
  WritePlainSettings(Plain, -1, Pending);
  const TUniqueFd Watch(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_TRUE(Watch.IsValid());
  ASSERT_GE(inotify_add_watch(Watch.Get(), N(Copies).constData(), IN_MOVED_TO), 0);
  const auto Rotated = [&] {
    alignas(inotify_event) char Buffer[65536];
    for (int Look = 0; Look < 100; ++Look) {
      for (ssize_t Got; (Got = read(Watch.Get(), Buffer, sizeof Buffer)) > 0;)
        for (ssize_t Pos = 0; Pos < Got;) {
          const auto* Event = reinterpret_cast<const inotify_event*>(Buffer + Pos);
          if (Event->len > 0 && std::strstr(Event->name, ".bak-1."))
            return true;
          Pos += ssize_t(sizeof(inotify_event) + Event->len);
        }
      QThread::msleep(2);
    }
    return false;
  };
  QProcess Second;
  Start(Second);
  ASSERT_TRUE(WaitUntil([&] {
    SendWatchdogRequest(Socket(), "FORCE 1", 500);
    return Rotated();
  }));
  ::kill(pid_t(Second.processId()), SIGTERM);
  ASSERT_TRUE(Second.waitForFinished(60'000));
  ASSERT_EQ(Second.exitStatus(), QProcess::NormalExit);
  const qsizetype Before = Entries(Copies).filter(u".bak-1."_s).size();
  ASSERT_LT(Before, Files) << "the pass ended before the stop";

  QProcess Third;
  Start(Third);
  ASSERT_TRUE(ForceUntil(Socket(), [&] {
    for (int I = 0; I < Files; ++I)
      if (FileBytesNow(Copies + u'/' + Name(I)) != Version(2, I))
        return false;
    return true;
  }));
  QStringList Lost;
  for (int I = 0; I < Files; ++I) {
    const QString Older = Copies + u'/' + InsertBeforeExtension(Name(I), u".bak-1"_s);
    if (!QFile::exists(Older) || ReadFileBytes(Older) != Version(1, I))
      Lost.append(Name(I));
  }
  EXPECT_TRUE(Lost.isEmpty()) << Lost.size() << " of " << Files << " lost their first version (" << Before
                              << " copied before the stop), e.g. " << Lost.mid(0, 5).join(u' ').toStdString();
  ::kill(pid_t(Third.processId()), SIGTERM);
  ASSERT_TRUE(Third.waitForFinished(20'000));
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
