#include "base/power/TPowerBackend.h"

#include "base/power/SystemBus.h"
#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

TEST(PowerBackend, RecordsEveryRequestAsOneLine)
{
  const QTemporaryDir Dir;
  const QString Record = Dir.filePath(u"power.log"_s);
  TEnvironment Setting;
  Setting.Set("KELDRA_POWER_BACKEND", u"record:"_s + Record);
  const struct
  {
    std::function<TPowerResult(TPowerBackend&)> Request;
    const char* Line;
  } Cases[] = {
      {[](TPowerBackend& B) { return B.Suspend(); }, "suspend"},
      {[](TPowerBackend& B) { return B.Hibernate(); }, "hibernate"},
      {[](TPowerBackend& B) { return B.PowerOff(); }, "power-off"},
      {[](TPowerBackend& B) { return B.Reboot(); }, "reboot"},
      {[](TPowerBackend& B) { return B.LogOff(); }, "log-off"},
      {[](TPowerBackend& B) { return B.LockScreen(); }, "lock-screen"},
      {[](TPowerBackend& B) { return B.BlockShutdown(u"Backup läuft\r\nnoch"_s); },
       "block-shutdown Backup l\xC3\xA4uft  noch"},
      {[](TPowerBackend& B) { return B.UnblockShutdown(); }, "unblock-shutdown"},
      {[](TPowerBackend& B) { return B.EnableLinger(); }, "enable-linger"},
  };
  QByteArray Expected;
  for (const auto& Case : Cases) {
    // A new backend for each request: the choice is made from the setting.
    const TPowerResult Result = Case.Request(*CreatePowerBackend());
    EXPECT_TRUE(Result.Ok) << Case.Line << ": " << Result.ErrorText.toStdString();
    Expected += QByteArray(Case.Line) + '\n';
  }
  EXPECT_EQ(ReadFileBytes(Record), Expected);
  struct stat Info;
  ASSERT_EQ(::stat(QFile::encodeName(Record).constData(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 0777, 0600u);
}

TEST(PowerBackend, SettingsWithoutAUsableRecordFileRefuse)
{
  const QTemporaryDir Dir;
  const QString Missing = Dir.filePath(u"no-such-folder/power.log"_s);
  const QString Misspelt = Dir.filePath(u"misspelt.log"_s);
  for (const QString& Value : {u"record:"_s, u"logind"_s, u"recrod:"_s + Misspelt, u"record:"_s + Missing}) {
    TEnvironment Setting;
    Setting.Set("KELDRA_POWER_BACKEND", Value);
    // Unblocking is the one request that logind's backend answers without the
    // bus, so even a wrong choice of backend reaches nothing here.
    const TPowerResult Result = CreatePowerBackend()->UnblockShutdown();
    EXPECT_FALSE(Result.Ok) << Value.toStdString();
    EXPECT_FALSE(Result.ErrorText.isEmpty()) << Value.toStdString();
  }
  EXPECT_FALSE(QFile::exists(Misspelt));
}

// --- logind on the system bus ---

const TBusCall Hang{u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s,
                    u"org.freedesktop.login1.Manager"_s, u"Hang"_s, {}};

// A pipe whose read end stands for the one the session's end signals write
// into: a byte in it asks for a stop.
class TStopPipe
{
public:
  TStopPipe() { EXPECT_EQ(::pipe2(FEnds, O_CLOEXEC | O_NONBLOCK), 0); }
  ~TStopPipe()
  {
    ::close(FEnds[0]);
    ::close(FEnds[1]);
  }
  int Descriptor() const { return FEnds[0]; }
  void Ask() const { EXPECT_EQ(::write(FEnds[1], "\x0f", 1), 1); }
  // Whether the byte is still there: the wait only watches the pipe.
  bool StillAsked() const
  {
    pollfd Ready{FEnds[0], POLLIN, 0};
    return ::poll(&Ready, 1, 0) == 1;
  }

private:
  int FEnds[2] = {-1, -1};
};

// A bus that takes the connection and never answers, or none at all: every
// request ends with the reason, at its bound or at a stop, whichever comes
// first.
TEST(PowerBackendBus, ASilentOrMissingBusFailsInsteadOfWaiting)
{
  const QTemporaryDir Dir;
  const QString Socket = Dir.filePath(u"bus"_s);
  const TSilentSocket Silent(Socket);
  const QString Address = u"unix:path="_s + Socket;

  TBusLimits Limits;
  Limits.ConnectMs = 300;
  TBusReply Reply = CallBus(Address, Hang, Limits);
  EXPECT_FALSE(Reply.Ok);
  EXPECT_FALSE(Reply.Stopped);
  EXPECT_EQ(Reply.Error, u"The bus at \"%1\" did not take the connection within 1 seconds."_s.arg(Address));

  // A stop asked for while it waits, or before it began: at once.
  Limits.ConnectMs = 600000;
  int Asked = 0;
  Limits.StopRequested = [&Asked] { return ++Asked > 3; };
  Reply = CallBus(Address, Hang, Limits);
  EXPECT_FALSE(Reply.Ok);
  EXPECT_TRUE(Reply.Stopped);
  EXPECT_EQ(Reply.Error, u"Stopped while waiting for the bus."_s);
  const TStopPipe Stop;
  Stop.Ask();
  Limits.StopRequested = nullptr;
  Limits.StopDescriptor = Stop.Descriptor();
  Reply = CallBus(Address, Hang, Limits);
  EXPECT_TRUE(Reply.Stopped);
  EXPECT_EQ(Reply.Error, u"Stopped while waiting for the bus."_s);
  EXPECT_TRUE(Stop.StillAsked());

  // The backend's own bounds, and its stops.
  TEnvironment Setting;
  Setting.Set("KELDRA_POWER_BACKEND", nullptr);
  Setting.Set("DBUS_SYSTEM_BUS_ADDRESS", Address);
  const std::unique_ptr<TPowerBackend> Power = CreatePowerBackend();
  TPowerResult Result = Power->LockScreen();
  EXPECT_FALSE(Result.Ok);
  EXPECT_FALSE(Result.Stopped);
  EXPECT_EQ(Result.ErrorText, u"The bus at \"%1\" did not take the connection within 5 seconds."_s.arg(Address));
  Power->StopRequested = [] { return true; };
  Result = Power->PowerOff();
  EXPECT_FALSE(Result.Ok);
  EXPECT_TRUE(Result.Stopped);
  EXPECT_EQ(Result.ErrorText, u"Stopped while waiting for the bus."_s);
  Power->StopRequested = nullptr;
  Power->StopDescriptor = Stop.Descriptor();
  Result = Power->BlockShutdown(u"Backup"_s);
  EXPECT_FALSE(Result.Ok);
  EXPECT_TRUE(Result.Stopped);

  Setting.Set("DBUS_SYSTEM_BUS_ADDRESS", u"unix:path="_s + Dir.filePath(u"none"_s));
  Result = CreatePowerBackend()->PowerOff();
  EXPECT_FALSE(Result.Ok);
  EXPECT_FALSE(Result.Stopped);
  EXPECT_EQ(Result.ErrorText,
            u"Cannot connect to the bus at \"unix:path=%1\": No such file or directory"_s.arg(
                Dir.filePath(u"none"_s)));
  // Only local sockets are tried: no other computer, no program started.
  for (const QString& Elsewhere : {u"tcp:host=localhost,port=1"_s, u"unixexec:path=/bin/true"_s}) {
    Setting.Set("DBUS_SYSTEM_BUS_ADDRESS", Elsewhere);
    EXPECT_EQ(CreatePowerBackend()->Reboot().ErrorText,
              u"No bus address that can be used: \"%1\""_s.arg(Elsewhere));
  }
}

// The caller's events wait while a request waits: no timer and no end of
// the session runs in the middle of it.
TEST(PowerBackendBus, NoEventOfTheCallerRunsWhileARequestWaits)
{
  EnsureApp();
  const QTemporaryDir Dir;
  const TSilentSocket Silent(Dir.filePath(u"bus"_s));
  bool Ran = false;
  QTimer::singleShot(0, QCoreApplication::instance(), [&Ran] { Ran = true; });
  TBusLimits Limits;
  Limits.ConnectMs = 300;
  EXPECT_FALSE(CallBus(u"unix:path="_s + Dir.filePath(u"bus"_s), Hang, Limits).Ok);
  EXPECT_FALSE(Ran);
  QCoreApplication::processEvents();
  EXPECT_TRUE(Ran);
}

// A bus of a later protocol version: a header field this version of the
// protocol does not define is passed over, in the answer to the Hello and to
// the call.
TEST(PowerBackendBus, AnAnswerWithAHeaderFieldOfALaterVersionIsTaken)
{
  const QTemporaryDir Dir;
  QProcess Bus;
  Bus.start(u"/usr/bin/python3"_s,
            {QStringLiteral(KELDRA_BASE_TEST_DIR "/newer_bus.py"), Dir.filePath(u"bus"_s)});
  while (!Bus.canReadLine())
    ASSERT_TRUE(Bus.waitForReadyRead(30000)) << Bus.readAllStandardError().toStdString();
  ASSERT_EQ(Bus.readLine().trimmed(), "ready");
  TEnvironment Setting;
  Setting.Set("KELDRA_POWER_BACKEND", nullptr);
  Setting.Set("DBUS_SYSTEM_BUS_ADDRESS", u"unix:path="_s + Dir.filePath(u"bus"_s));
  const TPowerResult Result = CreatePowerBackend()->Suspend();
  EXPECT_TRUE(Result.Ok) << Result.ErrorText.toStdString();
  EXPECT_TRUE(Result.ErrorText.isEmpty());
  Bus.kill();
  Bus.waitForFinished(30000);
}

// A bus of the test's own (dbus-daemon) with a stand-in logind on it.
class PowerOnABus : public testing::Test
{
protected:
  void SetUp() override
  {
    if (!Logind.Problem().isEmpty())
      GTEST_SKIP() << Logind.Problem().toStdString();
    Setting.Set("KELDRA_POWER_BACKEND", nullptr);
    Setting.Set("DBUS_SYSTEM_BUS_ADDRESS", Logind.Address());
  }

  QTemporaryDir Dir;
  TStandInLogind Logind{Dir.path()};
  TEnvironment Setting;
};

TEST_F(PowerOnABus, RequestsReachLogindWithTheirArgumentsAndItsRefusal)
{
  const QByteArray Linger = "SetUserLinger " + QByteArray::number(getuid()) + " True False";
  // The block names the application, where there is one.
  const QByteArray Who =
      QCoreApplication::instance() ? QCoreApplication::applicationName().toUtf8() : "Keldra";
  const struct
  {
    std::function<TPowerResult(TPowerBackend&)> Request;
    QByteArray Line; // what logind was asked; empty: nothing
    QString Refusal; // empty: done
    QString RefusalName = {};
  } Cases[] = {
      {[](TPowerBackend& B) { return B.Suspend(); }, "Suspend False", {}},
      {[](TPowerBackend& B) { return B.Hibernate(); }, "Hibernate False", {}},
      {[](TPowerBackend& B) { return B.PowerOff(); }, "PowerOff False", {}},
      {[](TPowerBackend& B) { return B.Reboot(); }, "Reboot False", {}},
      {[](TPowerBackend& B) { return B.LogOff(); }, "Terminate", {}},
      {[](TPowerBackend& B) { return B.LockScreen(); }, "Lock",
       u"Caller does not belong to any known session."_s, u"org.freedesktop.login1.NoSessionForPID"_s},
      {[](TPowerBackend& B) { return B.EnableLinger(); }, Linger, {}},
      {[](TPowerBackend& B) { return B.BlockShutdown(u"Backup läuft"_s); },
       "Inhibit shutdown " + Who + " Backup l\xC3\xA4uft block",
       {}},
      {[](TPowerBackend& B) { return B.UnblockShutdown(); }, {}, {}},
  };
  QByteArray Expected;
  for (const auto& Case : Cases) {
    const TPowerResult Result = Case.Request(*CreatePowerBackend());
    EXPECT_EQ(Result.Ok, Case.Refusal.isEmpty()) << Case.Line.constData();
    EXPECT_EQ(Result.ErrorText, Case.Refusal) << Case.Line.constData();
    EXPECT_EQ(Result.ErrorName, Case.RefusalName) << Case.Line.constData();
    if (!Case.Line.isEmpty())
      Expected += Case.Line + '\n';
  }
  EXPECT_EQ(Logind.Calls(), Expected);

  // A call logind never answers ends at its bound, or at a stop.
  TBusLimits Limits;
  Limits.ReplyMs = 300;
  TBusReply Reply = CallBus(Logind.Address(), Hang, Limits);
  EXPECT_FALSE(Reply.Ok);
  EXPECT_FALSE(Reply.Stopped);
  EXPECT_EQ(Reply.Error, u"org.freedesktop.login1 did not answer within 1 seconds."_s);
  EXPECT_TRUE(Reply.ErrorName.isEmpty());
  Limits.ReplyMs = 600000;
  int Asked = 0;
  Limits.StopRequested = [&Asked] { return ++Asked > 3; };
  Reply = CallBus(Logind.Address(), Hang, Limits);
  EXPECT_TRUE(Reply.Stopped);
  EXPECT_EQ(Reply.Error, u"Stopped while waiting for the bus."_s);
  // A name nobody holds: the bus's own refusal.
  Reply =
      CallBus(Logind.Address(), {u"org.keldra.Nobody"_s, u"/"_s, u"org.keldra.Nobody"_s, u"Ping"_s, {}}, {});
  EXPECT_FALSE(Reply.Ok);
  EXPECT_FALSE(Reply.Stopped);
  EXPECT_TRUE(Reply.Error.contains(u"org.keldra.Nobody"_s)) << Reply.Error.toStdString();
  EXPECT_EQ(Reply.ErrorName, u"org.freedesktop.DBus.Error.ServiceUnknown"_s);
}

// A stop pending before a request, asked for or signalled: nothing is asked
// of the system, however soon the bus takes the connection, and the request
// ends as stopped, the signal left to its owner. The recording backend,
// which stands in for the system, records nothing then either.
TEST_F(PowerOnABus, AStopPendingBeforeARequestAsksNothing)
{
  const TStopPipe Signalled;
  Signalled.Ask();
  const QString Record = Dir.filePath(u"power.log"_s);
  const struct
  {
    const char* Name;
    std::function<bool()> Asked;
    int Descriptor;
  } Stops[] = {
      {"asked", [] { return true; }, -1},
      {"signalled", nullptr, Signalled.Descriptor()},
  };
  for (const auto& Stop : Stops)
    // The bus takes a connection in a few turns, at times all of them
    // without a wait: the request must not go out after any of them.
    for (int Run = 0; Run < 25; ++Run) {
      const std::unique_ptr<TPowerBackend> Backends[] = {CreateLogindPowerBackend(),
                                                         CreateRecordPowerBackend(Record)};
      for (const std::unique_ptr<TPowerBackend>& Power : Backends) {
        Power->StopRequested = Stop.Asked;
        Power->StopDescriptor = Stop.Descriptor;
        const TPowerResult Result = Run % 2 ? Power->PowerOff() : Power->Suspend();
        EXPECT_FALSE(Result.Ok) << Stop.Name;
        EXPECT_TRUE(Result.Stopped) << Stop.Name;
      }
    }
  EXPECT_TRUE(Signalled.StillAsked());
  EXPECT_FALSE(QFile::exists(Record));
  // What went out has come once a later request has been answered.
  const TPowerResult Later = CreateLogindPowerBackend()->Reboot();
  EXPECT_TRUE(Later.Ok) << Later.ErrorText.toStdString();
  EXPECT_EQ(Logind.Calls().toStdString(), "Reboot False\n");
}

// A signal of the session's end while logind has the request and does not
// answer: the wait ends at once, and leaves the signal to its owner.
TEST_F(PowerOnABus, AStopWhileLogindHoldsTheRequestEndsTheWait)
{
  const TStopPipe Stop;
  std::thread Signal([&] {
    EXPECT_TRUE(Logind.WaitForCall("Hang"));
    Stop.Ask();
  });
  TBusLimits Limits;
  Limits.ReplyMs = 600000;
  Limits.StopDescriptor = Stop.Descriptor();
  const TBusReply Reply = CallBus(Logind.Address(), Hang, Limits);
  Signal.join();
  EXPECT_FALSE(Reply.Ok);
  EXPECT_TRUE(Reply.Stopped);
  EXPECT_TRUE(Stop.StillAsked());
}

} // namespace
