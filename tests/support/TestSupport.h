#pragma once

#include <QByteArray>
#include <QString>

// Whole-file helpers for tests: they fail the current test on an I/O error.
QByteArray ReadFileBytes(const QString& FileName);
void WriteFileBytes(const QString& FileName, const QByteArray& Data);

// UTF-16LE bytes of Text, with a byte-order mark when Bom is true.
QByteArray Utf16LeBytes(const QString& Text, bool Bom = true);

#include <map>
#include <string>

// Sets environment variables for one test and puts the old values back when
// it goes out of scope.
class TEnvironment
{
public:
  TEnvironment() = default;
  TEnvironment(const TEnvironment&) = delete;
  TEnvironment& operator=(const TEnvironment&) = delete;
  ~TEnvironment();

  void Set(const char* Name, const QString& Value);
  // A null Value removes the variable.
  void Set(const char* Name, const char* Value);

private:
  void Remember(const char* Name);

  std::map<std::string, QByteArray> FOld; // a null array: the variable was not set
};

#include <QStringList>

#include <cstdint>
#include <sys/types.h>

// The file-system bytes of Path.
QByteArray N(const QString& Path);

// The permission bits of Path itself (a link is not followed); fails the
// test when Path cannot be examined.
mode_t ModeOf(const QString& Path);

// Every entry of Folder, hidden ones included, sorted by name.
QStringList Entries(const QString& Folder);

// The named temporary files beneath Folder (".<name>.keldra-<n>"), relative,
// sorted.
QStringList NamedTemporaries(const QString& Folder);

// A symbolic link Link pointing at Target; fails the test otherwise.
void MakeLink(const QString& Target, const QString& Link);

// Access and modification time of Path, in Unix seconds.
void SetMTime(const QString& Path, std::int64_t Seconds);
// Modification time of Path in Unix seconds; -1 when it cannot be read.
std::int64_t MTimeOf(const QString& Path);

// A QCoreApplication for tests that need an event loop, made once.
void EnsureApp();

// This test program started again as a child process, for a disabled test
// of its own (Filter: "--gtest_filter=Suite.DISABLED_Run") that a test
// kills on purpose: with the variables of Environment added ("NAME=value"),
// standard output going nowhere, and descriptor 3 the write end of a pipe
// whose read end is Pipe. The child writes its private home folder and a
// line end there first (the test main made that folder, and a killed child
// leaves it behind: RemoveChildHome), which Home holds on return; what it
// writes afterwards is the caller's to read. The caller closes Pipe.
struct TTestChild
{
  pid_t Pid = -1;
  int Pipe = -1;
  QString Home;
};
TTestChild StartTestChild(const char* Filter, const QStringList& Environment);
// In the child: its private home folder and a line end on descriptor 3.
void WriteChildHome();
// Waits for Pid to end; its wait status.
int WaitForChild(pid_t Pid);
// Removes the private home folder a killed child left.
void RemoveChildHome(const QString& Home);

// A unix socket at Path that takes connections and never says a word: a
// peer that hangs (a D-Bus address that accepts and never answers).
class TSilentSocket
{
public:
  explicit TSilentSocket(const QString& Path);
  ~TSilentSocket();
  TSilentSocket(const TSilentSocket&) = delete;
  TSilentSocket& operator=(const TSilentSocket&) = delete;

private:
  int FFd = -1;
};
