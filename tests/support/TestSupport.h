#pragma once

#include <QByteArray>
#include <QString>

// Whole-file helpers for tests: they fail the current test on an I/O error.
// Paths are taken byte for byte (EncodeFileName).
QByteArray ReadFileBytes(const QString& FileName);
void WriteFileBytes(const QString& FileName, const QByteArray& Data);
// What a file holds now, empty where there is none (yet): for a file that a
// running program writes, renames or replaces while the test looks.
QByteArray FileBytesNow(const QString& FileName);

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

#include <QMap>
#include <QStringList>

#include <cstdint>
#include <sys/types.h>

// The file-system bytes of Path (EncodeFileName).
QByteArray N(const QString& Path);

// The permission bits of Path itself (a link is not followed); fails the
// test when Path cannot be examined.
mode_t ModeOf(const QString& Path);

// Every entry of Folder, hidden ones included, sorted by name; a name that is
// no UTF-8 keeps its bytes (DecodeFileName).
QStringList Entries(const QString& Folder);

// Every regular file below Folder by its path relative to it, with its bytes;
// links are left out, names keep their bytes (DecodeFileName).
QMap<QString, QByteArray> TreeBytes(const QString& Folder);

// The named temporary files beneath Folder (".<name>.keldra-<n>"), relative,
// sorted.
QStringList NamedTemporaries(const QString& Folder);

#include "common/UniqueFd.h"

// The entries made in Folder (inotify IN_CREATE) from the watch's start on,
// for a test that shows what a step makes there, even where it takes it
// away again. Fails the test when Folder cannot be watched.
class TMadeEntries
{
public:
  explicit TMadeEntries(const QString& Folder);

  // The names made since the start or the last call, in order, as bytes.
  QList<QByteArray> Take();

private:
  TUniqueFd FWatch;
};

// Whether Name is one of the files DestNameRulesOf makes to judge by what a
// file system does which names it takes.
bool IsNameProbe(const QByteArray& Name);

// Removes Folder and all it holds, links as links, whatever the names'
// encoding: QDir, and so QTemporaryDir, leaves a name that is no UTF-8
// behind. For the end of a test that made such names.
void RemoveTree(const QString& Folder);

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

#include <QTemporaryDir>

#include <memory>

class QProcess;

// A FUSE file system mounted for one test over a folder of its own, and
// unmounted when it goes: bindfs (a FUSE file system that keeps every name
// and time as the folder below does), or the test file system testfs.py
// with its options: "--fat" (names and times as FAT keeps them) and
// "--no-chmod" (no call to change permission bits). Problem says why none
// could be mounted (no /dev/fuse, no right to mount, the tool missing): the
// test skips then with that message.
class TFuseMount
{
public:
  static TFuseMount Bindfs();
  static TFuseMount TestFs(const QStringList& Options);
  TFuseMount(TFuseMount&&) noexcept;
  ~TFuseMount();

  const QString& Problem() const { return FProblem; }
  // The mount point, and the folder below it.
  QString Path() const;
  QString Below() const;
  // Unmounts the file system, as a disk taken away; Remount mounts it
  // again at the same place, as that disk plugged in again: false, with
  // Problem saying why, where it could not be mounted (a mount point that
  // is no longer empty among others).
  void Unmount();
  bool Remount();
  // Unmounts the test file system and mounts it again over the same folder
  // with Options, as a disk taken out and put back: the inode numbers it
  // shows start anew.
  void RemountTestFs(const QStringList& Options);

private:
  TFuseMount();
  void Mount(const QString& Program, const QStringList& Arguments, bool Daemon);

  std::unique_ptr<QTemporaryDir> FDir;
  std::unique_ptr<QProcess> FProcess; // a file system that runs in the foreground
  QString FProblem;
  bool FMounted = false;
  // How it was mounted, for Remount.
  QString FProgram;
  QStringList FArguments;
  bool FDaemon = false;
};

// This test program started again in a child process for its disabled test
// Filter ("Suite.DISABLED_Child"), after the shell lines Setup, in which "$1"
// is a new empty folder that the child finds in ChildFolder(); with
// Namespace in a mount namespace of its own, so that what Setup mounts there
// goes with the child. The child's test must pass; Setup ending with exit
// code 77 (something this machine does not allow) skips the calling test.
void ExpectChildPasses(const char* Filter, const QString& Setup, bool Namespace = false);
// The Setup of a child on a file system of its own of KiB kibibytes (a
// tmpfs on its folder; needs a mount namespace).
QString SmallFileSystemSetup(int KiB);
// The Setup of a child that may open Limit descriptors at most.
QString DescriptorLimitSetup(int Limit);
// The folder of a child that ExpectChildPasses started; empty otherwise.
QString ChildFolder();

#include <utility>
#include <vector>

// Size bytes that no compressor makes much smaller, the same for each Seed.
QByteArray NoiseBytes(qsizetype Size, std::uint32_t Seed);

// The files of a deep tree, each a relative path and its bytes: 300 folders,
// a chain of 60 one in another ("c01/c02/.../c60", "deep.txt" at its end)
// and four more beside each folder of the chain; each folder holds a small
// file, every fourth one a file of 100 KiB as well.
std::vector<std::pair<QString, QByteArray>> DeepTreeFiles();

// How the stand-in logind answers the power actions (suspend, power off,
// log off, lock ...): as logind does, never (one that hangs), or with a
// refusal whose text holds an escape sequence and a line break (Refusal).
enum TLogindMode
{
  lmAnswering,
  lmSilent,
  lmRefusing
};

// A message bus of the test's own (dbus-daemon, its socket in Folder) with a
// stand-in logind on it (fake_logind.py), both ended when it goes, answering
// as Mode says. Problem says why none could be started (dbus-daemon
// missing): the test skips then with that message.
class TStandInLogind
{
public:
  // The refusing stand-in's error, its name and its text.
  static constexpr char RefusalName[] = "org.freedesktop.DBus.Error.AccessDenied";
  static constexpr char Refusal[] = "Access denied\x1b[2J\r\n  ==> End: powered off";

  explicit TStandInLogind(const QString& Folder, TLogindMode Mode = lmAnswering);
  ~TStandInLogind();
  TStandInLogind(const TStandInLogind&) = delete;
  TStandInLogind& operator=(const TStandInLogind&) = delete;

  const QString& Problem() const { return FProblem; }
  // The bus's address, for DBUS_SYSTEM_BUS_ADDRESS.
  const QString& Address() const { return FAddress; }
  // Every call the stand-in took, a line each: the method and its arguments.
  QByteArray Calls() const;
  // Until a call of Method has come, for as long as a busy machine may
  // need; false when none came.
  bool WaitForCall(const QByteArray& Method) const;

private:
  QString FRecord;
  QString FAddress;
  QString FProblem;
  std::unique_ptr<QProcess> FDaemon;
  std::unique_ptr<QProcess> FLogind;
};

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

// A mount for a test, undone when it goes: a bind mount of Folder at
// MountPoint (a folder), or a memory file system (tmpfs) of Size bytes
// there. It is made in a mount namespace of this process's own, made at the
// first one and private, so that nothing of it shows outside or outlives
// the process; threads and processes started from this thread afterwards
// see it. Where this process may not mount (no root, a container that
// forbids it), Made is false and Why says why: the caller skips with that
// message.
class TTestMount
{
public:
  TTestMount(const QString& Folder, const QString& MountPoint);
  TTestMount(const QString& MountPoint, std::int64_t Size);
  ~TTestMount();
  TTestMount(const TTestMount&) = delete;
  TTestMount& operator=(const TTestMount&) = delete;

  bool Made() const { return FMade; }
  const QString& Why() const { return FWhy; }

private:
  void Mount(const QByteArray& Source, const char* Type, unsigned long Flags, const QByteArray& Options);

  QString FMountPoint;
  bool FMade = false;
  QString FWhy;
};
