// The main of every GoogleTest program: the process and each test in it run
// in a private home with its own XDG folders (a test's made before it starts
// and removed after it ends; a process may run several tests), in UTC and
// without dialogs, so no test reads or writes the user's settings or another
// test's, no test waits for an answer and no test suspends the machine.

#include <cstdio>
#include <ctime>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

namespace {

// Points the environment at Home: its XDG folders, its record of power
// requests (no test may reach the real session manager).
void EnterHome(const std::string& Home)
{
  setenv("HOME", Home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (Home + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (Home + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (Home + "/runtime").c_str(), 1);
  setenv("KELDRA_POWER_BACKEND", ("record:" + Home + "/power.log").c_str(), 1);
}

// A new private home with its XDG folders, entered; ends the process when
// it cannot be made.
std::string EnterNewHome()
{
  std::string Home = (std::filesystem::temp_directory_path() / "keldra-test-XXXXXX").string();
  if (!mkdtemp(Home.data())) {
    perror("mkdtemp");
    std::exit(2);
  }
  for (const char* Sub : {"/config", "/data", "/runtime"})
    std::filesystem::create_directory(Home + Sub);
  std::filesystem::permissions(Home + "/runtime", std::filesystem::perms::owner_all);
  EnterHome(Home);
  return Home;
}

void RemoveHome(const std::string& Home)
{
  std::error_code Ignored;
  std::filesystem::remove_all(Home, Ignored);
}

// Gives each test a home of its own for as long as it runs; between tests
// the process's home is entered again.
class TPrivateHomes : public testing::EmptyTestEventListener
{
public:
  explicit TPrivateHomes(std::string ProcessHome) : FProcessHome(std::move(ProcessHome)) {}

  void OnTestStart(const testing::TestInfo&) override { FTestHome = EnterNewHome(); }

  void OnTestEnd(const testing::TestInfo&) override
  {
    EnterHome(FProcessHome);
    RemoveHome(FTestHome);
  }

private:
  const std::string FProcessHome;
  std::string FTestHome;
};

} // namespace

int main(int argc, char** argv)
{
  setenv("TZ", "UTC", 1);
  setenv("KELDRA_NONINTERACTIVE", "1", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  tzset();
  const std::string Home = EnterNewHome();

  testing::InitGoogleTest(&argc, argv);
  testing::UnitTest::GetInstance()->listeners().Append(new TPrivateHomes(Home));
  const int Result = RUN_ALL_TESTS();
  RemoveHome(Home);
  return Result;
}
