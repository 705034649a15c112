// Requests over the socket: the immediate backup, the second start, and
// what is refused.

#include "watchdog/core/WatchdogRequests.h"

#include "tests/support/TestSupport.h"
#include "tests/watchdog/core/WatchdogTestSupport.h"

#include <QDir>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

using namespace Qt::StringLiterals;

// Sends Request from another thread while this one serves; the answer.
bool Send(const QString& Path, const QByteArray& Request)
{
  auto Answer = std::async(std::launch::async, [&] { return SendWatchdogRequest(Path, Request, 3000); });
  EXPECT_TRUE(
      WaitUntil([&] { return Answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  return Answer.get();
}

TEST(WatchdogRequests, LinesAreExactlyTheKnownRequests)
{
  const struct
  {
    const char* Line;
    TWatchdogRequest Request;
  } Cases[] = {{"FORCE 1", wrForceOn}, {"FORCE 0", wrForceOff}, {"SHOW", wrShow}, {"FORCE 2", wrNone},
               {"force 1", wrNone},    {"FORCE 1 ", wrNone},    {"", wrNone},     {"FORCE", wrNone}};
  for (const auto& Case : Cases)
    EXPECT_EQ(ParseWatchdogRequest(Case.Line), Case.Request) << Case.Line;
}

TEST(WatchdogRequests, TheServerActsOnRequestsAndIgnoresAnythingElse)
{
  EnsureApp();
  const QString Path = WatchdogSocketPath();
  ASSERT_FALSE(Path.isEmpty());
  TWatchdogServer Server;
  ASSERT_EQ(Server.Listen(Path), TWatchdogServer::lsListening);
  struct stat Info;
  ASSERT_EQ(lstat(N(Path).constData(), &Info), 0);
  EXPECT_EQ(Info.st_mode & 077, 0u) << "the user's alone";
  QList<int> Forces;
  int Shows = 0;
  Server.OnForce = [&](bool Force) { Forces << int(Force); };
  Server.OnShow = [&] { ++Shows; };

  EXPECT_TRUE(Send(Path, "FORCE 1"));
  EXPECT_TRUE(Send(Path, "FORCE 0"));
  EXPECT_TRUE(Send(Path, "SHOW"));
  EXPECT_FALSE(Send(Path, "FORCE 2"));
  EXPECT_FALSE(Send(Path, "RUN /bin/sh"));
  EXPECT_FALSE(Send(Path, QByteArray(100, 'F')));
  EXPECT_EQ(Forces, QList<int>({1, 0}));
  EXPECT_EQ(Shows, 1);

  // A second instance finds the first, which keeps the socket.
  TWatchdogServer Second;
  EXPECT_EQ(Second.Listen(Path), TWatchdogServer::lsOtherInstance);
  EXPECT_TRUE(Send(Path, "SHOW"));
  EXPECT_EQ(Shows, 2);
}

// Writes Bytes to the socket at Path, closes the writing side and reads
// until the other end closes, on another thread while this one serves; what
// was read.
QByteArray SendAndClose(const QString& Path, const QByteArray& Bytes)
{
  auto Answer = std::async(std::launch::async, [&] {
    const int Fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    std::strncpy(Address.sun_path, N(Path).constData(), sizeof Address.sun_path - 1);
    QByteArray Read;
    if (::connect(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0 &&
        ::send(Fd, Bytes.constData(), std::size_t(Bytes.size()), MSG_NOSIGNAL) == Bytes.size() &&
        ::shutdown(Fd, SHUT_WR) == 0) {
      const timeval Limit{5, 0};
      ::setsockopt(Fd, SOL_SOCKET, SO_RCVTIMEO, &Limit, sizeof Limit);
      char Buffer[64];
      for (ssize_t N; (N = ::recv(Fd, Buffer, sizeof Buffer, 0)) > 0;)
        Read.append(Buffer, N);
    }
    ::close(Fd);
    return Read;
  });
  EXPECT_TRUE(
      WaitUntil([&] { return Answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  return Answer.get();
}

// "writing FORCE 1": the end of the input ends a request as its line end
// does, and is answered all the same; anything else is not.
TEST(WatchdogRequests, TheEndOfTheInputEndsARequest)
{
  EnsureApp();
  const QString Path = WatchdogSocketPath();
  TWatchdogServer Server;
  ASSERT_EQ(Server.Listen(Path), TWatchdogServer::lsListening);
  std::vector<int> Forces;
  Server.OnForce = [&](bool Force) { Forces.push_back(int(Force)); };
  struct TCase
  {
    QByteArray Sent;
    QByteArray Answer;
    std::vector<int> Forces;
  } const Cases[] = {
      {"FORCE 1", "1\n", {1}},       {"FORCE 0\r", "1\n", {0}}, {"FORCE 1\n", "1\n", {1}},
      {"FORCE 2", "", {}},           {"FORCE", "", {}},         {"", "", {}},
      {QByteArray(17, 'F'), "", {}},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Sent.toStdString());
    Forces.clear();
    EXPECT_EQ(SendAndClose(Path, Case.Sent), Case.Answer);
    EXPECT_EQ(Forces, Case.Forces);
  }
}

TEST(WatchdogRequests, ASocketLeftBehindIsTakenOverAndAnOpenRuntimeFolderRefused)
{
  EnsureApp();
  QTemporaryDir Temp;
  const QString Runtime = Temp.filePath(u"run"_s);
  ASSERT_TRUE(QDir().mkpath(Runtime));
  ASSERT_EQ(chmod(N(Runtime).constData(), 0700), 0);
  TEnvironment Environment;
  Environment.Set("XDG_RUNTIME_DIR", Runtime);
  const QString Path = WatchdogSocketPath();
  EXPECT_EQ(Path, Runtime + u"/KeldraWatchdog.socket"_s);
  {
    // A socket file nobody answers at, as an instance that was killed leaves.
    const int Fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    std::strncpy(Address.sun_path, N(Path).constData(), sizeof Address.sun_path - 1);
    ASSERT_EQ(::bind(Fd, reinterpret_cast<sockaddr*>(&Address), sizeof Address), 0);
    ::close(Fd);
  }
  TWatchdogServer Server;
  EXPECT_EQ(Server.Listen(Path), TWatchdogServer::lsListening);
  EXPECT_TRUE(Send(Path, "FORCE 1"));

  ASSERT_EQ(chmod(N(Runtime).constData(), 0755), 0);
  EXPECT_EQ(WatchdogSocketPath(), QString());
  Environment.Set("XDG_RUNTIME_DIR", static_cast<const char*>(nullptr));
  EXPECT_EQ(WatchdogSocketPath(), QString());
}

} // namespace
