#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sys/types.h>

// Running the desktop's own clients (file validators, launchers, trash tools)
// against what the shell helpers wrote, and scratch file systems for the
// trash tests.

// The full name of a client program found in PATH or the system program
// folders; empty when it is not installed.
QString FindClient(const QString& Name);

struct TClientRun
{
  bool Finished = false; // started and ended normally within the time limit
  int ExitCode = -1;
  QByteArray Out;
  QByteArray Err;
};

// Runs Program with Args, Input on its standard input, in the test's
// environment plus Env ("NAME=value" each).
TClientRun RunClient(const QString& Program, const QStringList& Args, const QByteArray& Input = {},
                     const QStringList& Env = {});

// A small ext2 file system in an image file, loop-mounted for the life of
// the object. Only root can mount; IsMounted tells whether it worked.
class TScratchFileSystem
{
public:
  // SizeKiB of 1 KiB blocks, Inodes inodes (the least mkfs allows when
  // smaller), no blocks reserved for root.
  TScratchFileSystem(int SizeKiB, int Inodes);
  ~TScratchFileSystem();
  TScratchFileSystem(const TScratchFileSystem&) = delete;
  TScratchFileSystem& operator=(const TScratchFileSystem&) = delete;

  bool IsMounted() const { return FMounted; }
  // Why it is not mounted.
  const QString& Problem() const { return FProblem; }
  // The mount point, without a trailing '/'.
  QString Root() const { return FFolder + QStringLiteral("/mnt"); }
  // Mounts the same file system at another folder (made when missing).
  bool MoveTo(const QString& MountPoint);

  // Uses up every free inode or every free block, so that the next file
  // creation or write fails with ENOSPC.
  bool UseUpInodes();
  bool UseUpBlocks();

private:
  QString FFolder;
  QString FMountPoint;
  QString FProblem;
  bool FMounted = false;
};
