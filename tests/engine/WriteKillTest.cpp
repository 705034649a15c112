// A writer killed (SIGKILL) at varied moments of replacing a large file: the
// target is always its old or its whole new content, and the temporary file
// goes with the process or stays alone until the next write into the folder
// removes it; both with unnamed temporary files and with named ones (forced
// by KELDRA_NO_TMPFILE=1). The writer is keldra_write_kill_helper, a separate
// program, so that nothing of it survives the kill.
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int KillsPerWriter = 8;

// The old and the new content differ in size and in every byte, so that any
// mix of the two, or a cut, shows.
const QByteArray OldBytes(3 * 1024 * 1024, 'o');

QByteArray NewBytes()
{
  QByteArray Data(16 * 1024 * 1024, '\0');
  for (qsizetype I = 0; I < Data.size(); ++I)
    Data[I] = char('a' + (I / 4096) % 26);
  return Data;
}

class WriteKill : public testing::TestWithParam<bool>
{
protected:
  void SetUp() override
  {
    if (!GetParam()) {
      const int Fd = open(N(FTargets.path()).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
      if (Fd < 0)
        GTEST_SKIP() << "no unnamed temporary files here";
      close(Fd);
    }
  }

  // Starts the helper writing the source onto the target with Writer, and
  // waits until the write begins.
  pid_t Start(const char* Writer)
  {
    const std::string Helper = KELDRA_WRITE_KILL_HELPER;
    const std::string Source = N(FSources.filePath(u"new"_s)).toStdString();
    const std::string Target = N(TargetPath()).toStdString();
    std::vector<std::string> Environment;
    for (char** Var = environ; *Var; ++Var)
      if (std::strncmp(*Var, "KELDRA_NO_TMPFILE=", 18) != 0)
        Environment.emplace_back(*Var);
    Environment.emplace_back(GetParam() ? "KELDRA_NO_TMPFILE=1" : "KELDRA_NO_TMPFILE=0");
    std::vector<char*> Envp;
    for (std::string& Var : Environment)
      Envp.push_back(Var.data());
    Envp.push_back(nullptr);
    const char* Argv[] = {Helper.c_str(), Writer, Source.c_str(), Target.c_str(), nullptr};

    int Pipe[2];
    EXPECT_EQ(pipe2(Pipe, O_CLOEXEC), 0);
    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_adddup2(&Actions, Pipe[1], STDOUT_FILENO);
    pid_t Pid = -1;
    EXPECT_EQ(
        posix_spawn(&Pid, Helper.c_str(), &Actions, nullptr, const_cast<char* const*>(Argv), Envp.data()), 0);
    posix_spawn_file_actions_destroy(&Actions);
    close(Pipe[1]);
    char Line[8];
    EXPECT_EQ(read(Pipe[0], Line, sizeof Line), ssize_t(sizeof Line));
    close(Pipe[0]);
    return Pid;
  }

  static int Wait(pid_t Pid)
  {
    int Status = 0;
    while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
    }
    return Status;
  }

  QString TargetPath() const { return FTargets.filePath(u"t"_s); }

  // What lies in the target's folder besides the target.
  QStringList Temporaries() const
  {
    QStringList Names = Entries(FTargets.path());
    Names.removeAll(u"t"_s);
    return Names;
  }

  QTemporaryDir FSources;
  QTemporaryDir FTargets;
};

} // namespace

TEST_P(WriteKill, TargetIsOldOrNewAndNoTemporaryOutlivesTheNextWrite)
{
  const QByteArray New = NewBytes();
  WriteFileBytes(FSources.filePath(u"new"_s), New);
  for (const char* Writer : {"stream", "copy", "save"}) {
    SCOPED_TRACE(Writer);
    // A whole write tells how long writing takes here; the kills spread
    // over that time, kept short enough to fall within the write.
    WriteFileBytes(TargetPath(), OldBytes);
    const pid_t First = Start(Writer);
    const auto Begin = std::chrono::steady_clock::now();
    const int Whole = Wait(First);
    auto Writing = std::chrono::steady_clock::now() - Begin;
    ASSERT_TRUE(WIFEXITED(Whole) && WEXITSTATUS(Whole) == 0);
    ASSERT_EQ(ReadFileBytes(TargetPath()), New);
    ASSERT_EQ(Temporaries(), QStringList());

    int Killed = 0;
    for (int Kill = 0; Kill < KillsPerWriter; ++Kill) {
      SCOPED_TRACE(Kill);
      WriteFileBytes(TargetPath(), OldBytes);
      const pid_t Pid = Start(Writer);
      ASSERT_GT(Pid, 0);
      std::this_thread::sleep_for(Writing * (2 * Kill + 1) / (2 * KillsPerWriter));
      kill(Pid, SIGKILL);
      const int Status = Wait(Pid);
      // A write that ended before its kill: the machine is faster now than
      // when it was timed.
      if (WIFSIGNALED(Status))
        ++Killed;
      else
        Writing /= 2;

      const QByteArray Now = ReadFileBytes(TargetPath());
      EXPECT_TRUE(Now == OldBytes || Now == New) << "a target of " << Now.size() << " bytes";
      // The leftover of the killed writer, removed by the next one. An
      // unnamed temporary file has a name only for the moment between
      // taking one and its rename onto the target (no call replaces a file
      // with an unnamed one), so a kill leaves one far less often.
      const QStringList Left = Temporaries();
      EXPECT_LE(Left.size(), 1) << Left.join(u' ').toStdString();
      for (const QString& Name : Left)
        EXPECT_TRUE(Name.startsWith(u".t.keldra-")) << Name.toStdString();
    }
    EXPECT_GT(Killed, 0);

    // The next write into the folder leaves nothing behind.
    const int Next = Wait(Start(Writer));
    ASSERT_TRUE(WIFEXITED(Next) && WEXITSTATUS(Next) == 0);
    EXPECT_EQ(ReadFileBytes(TargetPath()), New);
    EXPECT_EQ(Temporaries(), QStringList());
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, WriteKill, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& Info) {
                           return Info.param ? "Named" : "Unnamed";
                         });
