// The main of every GoogleTest program: each test process runs in a private
// home with its own XDG folders, in UTC and without dialogs, so no test reads
// or writes the user's settings, no test waits for an answer and no test
// suspends the machine.

#include <cstdio>
#include <ctime>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv)
{
  std::string Home = (std::filesystem::temp_directory_path() / "keldra-test-XXXXXX").string();
  if (!mkdtemp(Home.data())) {
    perror("mkdtemp");
    return 2;
  }
  for (const char* Sub : {"/config", "/data", "/runtime"})
    std::filesystem::create_directory(Home + Sub);
  std::filesystem::permissions(Home + "/runtime", std::filesystem::perms::owner_all);

  setenv("HOME", Home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (Home + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (Home + "/data").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (Home + "/runtime").c_str(), 1);
  setenv("TZ", "UTC", 1);
  setenv("KELDRA_NONINTERACTIVE", "1", 1);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // No test may reach the real session manager: power requests are recorded.
  setenv("KELDRA_POWER_BACKEND", ("record:" + Home + "/power.log").c_str(), 1);
  tzset();

  testing::InitGoogleTest(&argc, argv);
  const int Result = RUN_ALL_TESTS();

  std::error_code Ignored;
  std::filesystem::remove_all(Home, Ignored);
  return Result;
}
