#include "base/power/TPowerBackend.h"

#include "base/power/SystemBus.h"
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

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
  EXPECT_EQ(Reply.Error, u"The bus at \"%1\" did not take the connection within 1 seconds."_s.arg(Address));

  Limits.ConnectMs = 600000;
  int Asked = 0;
  Limits.StopRequested = [&Asked] { return ++Asked > 3; };
  Reply = CallBus(Address, Hang, Limits);
  EXPECT_FALSE(Reply.Ok);
  EXPECT_EQ(Reply.Error, u"Stopped while waiting for the bus."_s);

  // The backend's own bounds, and its stop.
  TEnvironment Setting;
  Setting.Set("KELDRA_POWER_BACKEND", nullptr);
  Setting.Set("DBUS_SYSTEM_BUS_ADDRESS", Address);
  const std::unique_ptr<TPowerBackend> Power = CreatePowerBackend();
  TPowerResult Result = Power->LockScreen();
  EXPECT_FALSE(Result.Ok);
  EXPECT_EQ(Result.ErrorText, u"The bus at \"%1\" did not take the connection within 5 seconds."_s.arg(Address));
  Power->StopRequested = [] { return true; };
  Result = Power->PowerOff();
  EXPECT_FALSE(Result.Ok);
  EXPECT_EQ(Result.ErrorText, u"Stopped while waiting for the bus."_s);

  Setting.Set("DBUS_SYSTEM_BUS_ADDRESS", u"unix:path="_s + Dir.filePath(u"none"_s));
  Result = CreatePowerBackend()->PowerOff();
  EXPECT_FALSE(Result.Ok);
  EXPECT_TRUE(Result.ErrorText.startsWith(u"Cannot connect to the bus at"_s)) << Result.ErrorText.toStdString();
  Setting.Set("DBUS_SYSTEM_BUS_ADDRESS", u"tcp:host=localhost,port=1"_s);
  EXPECT_TRUE(CreatePowerBackend()->Reboot().ErrorText.startsWith(u"No bus address that can be used"_s));
}

// A bus of the test's own (dbus-daemon) with a stand-in logind on it
// (fake_logind.py).
class PowerOnABus : public testing::Test
{
protected:
  void SetUp() override
  {
    if (!QFile::exists(u"/usr/bin/dbus-daemon"_s))
      GTEST_SKIP() << "dbus-daemon is not installed";
    Address = u"unix:path="_s + Dir.filePath(u"bus"_s);
    Daemon.start(u"/usr/bin/dbus-daemon"_s,
                 {u"--session"_s, u"--nofork"_s, u"--nopidfile"_s, u"--address="_s + Address});
    ASSERT_TRUE(Daemon.waitForStarted(30000));
    Logind.start(u"/usr/bin/python3"_s,
                 {QStringLiteral(KELDRA_BASE_TEST_DIR "/fake_logind.py"), Address, Record()});
    // A busy machine may take its time: until the stand-in has its name.
    while (!Logind.canReadLine())
      ASSERT_TRUE(Logind.waitForReadyRead(30000)) << Logind.readAllStandardError().toStdString();
    ASSERT_EQ(Logind.readLine().trimmed(), "ready");
    Setting.Set("KELDRA_POWER_BACKEND", nullptr);
    Setting.Set("DBUS_SYSTEM_BUS_ADDRESS", Address);
  }
  void TearDown() override
  {
    for (QProcess* Process : {&Logind, &Daemon}) {
      Process->kill();
      Process->waitForFinished(30000);
    }
  }
  QString Record() const { return Dir.filePath(u"calls.txt"_s); }

  QTemporaryDir Dir;
  QString Address;
  QProcess Daemon, Logind;
  TEnvironment Setting;
};

TEST_F(PowerOnABus, RequestsReachLogindWithTheirArgumentsAndItsRefusal)
{
  const QByteArray Linger = "SetUserLinger " + QByteArray::number(getuid()) + " True False";
  const struct
  {
    std::function<TPowerResult(TPowerBackend&)> Request;
    QByteArray Line; // what logind was asked; empty: nothing
    QString Refusal; // empty: done
  } Cases[] = {
      {[](TPowerBackend& B) { return B.Suspend(); }, "Suspend False", {}},
      {[](TPowerBackend& B) { return B.Hibernate(); }, "Hibernate False", {}},
      {[](TPowerBackend& B) { return B.PowerOff(); }, "PowerOff False", {}},
      {[](TPowerBackend& B) { return B.Reboot(); }, "Reboot False", {}},
      {[](TPowerBackend& B) { return B.LogOff(); }, "Terminate", {}},
      {[](TPowerBackend& B) { return B.LockScreen(); }, "Lock", u"Caller does not belong to any known session."_s},
      {[](TPowerBackend& B) { return B.EnableLinger(); }, Linger, {}},
      {[](TPowerBackend& B) { return B.BlockShutdown(u"Backup läuft"_s); },
       "Inhibit shutdown Keldra Backup l\xC3\xA4uft block", {}},
      {[](TPowerBackend& B) { return B.UnblockShutdown(); }, {}, {}},
  };
  QByteArray Expected;
  for (const auto& Case : Cases) {
    const TPowerResult Result = Case.Request(*CreatePowerBackend());
    EXPECT_EQ(Result.Ok, Case.Refusal.isEmpty()) << Case.Line.constData();
    EXPECT_EQ(Result.ErrorText, Case.Refusal) << Case.Line.constData();
    if (!Case.Line.isEmpty())
      Expected += Case.Line + '\n';
  }
  EXPECT_EQ(ReadFileBytes(Record()), Expected);

  // A call logind never answers ends at its bound, or at a stop.
  TBusLimits Limits;
  Limits.ReplyMs = 300;
  TBusReply Reply = CallBus(Address, Hang, Limits);
  EXPECT_FALSE(Reply.Ok);
  EXPECT_EQ(Reply.Error, u"org.freedesktop.login1 did not answer within 1 seconds."_s);
  Limits.ReplyMs = 600000;
  int Asked = 0;
  Limits.StopRequested = [&Asked] { return ++Asked > 3; };
  Reply = CallBus(Address, Hang, Limits);
  EXPECT_EQ(Reply.Error, u"Stopped while waiting for the bus."_s);
  // A name nobody holds: the bus's own refusal.
  Reply = CallBus(Address, {u"org.keldra.Nobody"_s, u"/"_s, u"org.keldra.Nobody"_s, u"Ping"_s, {}}, {});
  EXPECT_FALSE(Reply.Ok);
  EXPECT_TRUE(Reply.Error.contains(u"org.keldra.Nobody"_s)) << Reply.Error.toStdString();
}

} // namespace

