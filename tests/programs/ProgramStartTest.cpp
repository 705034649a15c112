// A program without a window, started as a scheduled run starts it in a
// desktop session (a session bus there), asks the session bus nothing: its
// start pays for no connection, and no desktop service is started for it.

#include "tests/programs/ProgramHome.h"
#include "tests/support/TestSupport.h"
#include "tests/support/VirtualDisplay.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// A socket where the session bus would listen: it accepts nobody, it only
// tells whether somebody knocked.
class TListeningBus
{
public:
  explicit TListeningBus(const QString& Path)
  {
    FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    const QByteArray Name = N(Path);
    EXPECT_LT(size_t(Name.size()), sizeof Address.sun_path);
    std::memcpy(Address.sun_path, Name.constData(), size_t(Name.size()));
    EXPECT_EQ(::bind(FFd, reinterpret_cast<const sockaddr*>(&Address), sizeof Address), 0);
    EXPECT_EQ(::listen(FFd, 8), 0);
  }
  ~TListeningBus() { ::close(FFd); }
  bool Knocked() const
  {
    const int Peer = ::accept4(FFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (Peer < 0)
      return errno != EAGAIN && errno != EWOULDBLOCK;
    ::close(Peer);
    return true;
  }

private:
  int FFd = -1;
};

// A backup of an empty folder: the whole start and end of a run.
QStringList EmptyBackup(const THome& Home)
{
  EXPECT_TRUE(QDir().mkpath(Home.Path(u"empty"_s)));
  const QString Task = Home.Path(u"task.buj"_s);
  WriteFileBytes(Task, "[Global]\r\nDestination=" + N(Home.Path(u"backup"_s)) + "\r\nLogName=" +
                           N(Home.Path(u"task.log"_s)) + "\r\nDirCount=1\r\n[Dir000]\r\nEnabled=1\r\nSource=" +
                           N(Home.Path(u"empty"_s)) + "\r\nBackupMode=1\r\n");
  return {Task, u"/force"_s};
}

TEST(ProgramStart, ARunWithoutAWindowAsksTheSessionBusNothing)
{
  THome Home;
  const QString BusPath = Home.Runtime() + u"/bus"_s;
  TListeningBus Bus(BusPath);
  QProcessEnvironment Environment = Home.Environment();
  Environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + BusPath);
  QProcess Program;
  Program.setProcessEnvironment(Environment);
  Program.setWorkingDirectory(Home.Dir.path());
  Program.start(QStringLiteral(KELDRA_STANDIN), EmptyBackup(Home));
  ASSERT_TRUE(Program.waitForFinished(60000));
  ASSERT_EQ(Program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Program.exitCode(), 0) << Program.readAllStandardError().toStdString();
  EXPECT_TRUE(QFileInfo::exists(Home.Path(u"task.log"_s)));
  EXPECT_FALSE(Bus.Knocked());
}

// An unattended run on a desktop, where a display answers and dialogs would
// wait for an answer, shows no window of its own: it asks nobody on the
// session bus whether a screen reader runs.
TEST(ProgramStart, AnUnattendedRunOnADesktopAsksTheSessionBusNothing)
{
  TVirtualDisplay Server;
  if (!TVirtualDisplay::Available())
    GTEST_SKIP() << "Xvfb is not installed";
  const QString Display = Server.Start();
  ASSERT_FALSE(Display.isEmpty()) << "Xvfb did not start";
  THome Home;
  const QString BusPath = Home.Runtime() + u"/bus"_s;
  TListeningBus Bus(BusPath);
  WriteFileBytes(Home.Settings() + u"/KeldraStarter.ini"_s,
                 "[Config]\nTaskCount=1\n[Task00]\nDescription=Daily\nStatusWindow=0\nCount=1\nTaskFile00=" +
                     N(EmptyBackup(Home).first()) + '\n');
  QProcessEnvironment Environment = Home.Environment();
  Environment.insert(u"DISPLAY"_s, Display);
  Environment.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, u"unix:path="_s + BusPath);
  Environment.insert(u"KELDRA_STANDIN_RECORD"_s, Home.Path(u"record.jsonl"_s));
  QProcess Program;
  Program.setProcessEnvironment(Environment);
  Program.setWorkingDirectory(Home.Dir.path());
  Program.start(QStringLiteral(KELDRA_STARTER_PROGRAM), {u"/force"_s, u"/logmode:1"_s, u"Daily"_s});
  ASSERT_TRUE(Program.waitForFinished(60000));
  ASSERT_EQ(Program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(Program.exitCode(), 0) << Program.readAllStandardError().toStdString();
  EXPECT_TRUE(QFileInfo(Home.Path(u"record.jsonl"_s)).size() > 0);
  EXPECT_FALSE(Bus.Knocked());
}

} // namespace
