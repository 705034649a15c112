#include "tests/common/WinShellTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

QString FindClient(const QString& Name)
{
  QString Path = QStandardPaths::findExecutable(Name);
  if (Path.isEmpty())
    Path = QStandardPaths::findExecutable(Name, {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                                 QStringLiteral("/usr/lib/systemd/user-generators")});
  return Path;
}

TClientRun RunClient(const QString& Program, const QStringList& Args, const QByteArray& Input,
                     const QStringList& Env)
{
  QProcess Process;
  QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
  for (const QString& Setting : Env)
    Environment.insert(Setting.section(u'=', 0, 0), Setting.section(u'=', 1));
  Process.setProcessEnvironment(Environment);
  Process.start(Program, Args);
  Process.write(Input);
  Process.closeWriteChannel();
  TClientRun Result;
  // Generous: only a hanging client reaches it.
  if (!Process.waitForFinished(120000)) {
    Process.kill();
    Process.waitForFinished();
    return Result;
  }
  Result.Finished = Process.exitStatus() == QProcess::NormalExit;
  Result.ExitCode = Process.exitCode();
  Result.Out = Process.readAllStandardOutput();
  Result.Err = Process.readAllStandardError();
  return Result;
}

namespace {

// Runs a system tool; the problem text when it failed.
QString RunSystemTool(const QString& Name, const QStringList& Args)
{
  const QString Program = FindClient(Name);
  if (Program.isEmpty())
    return Name + QStringLiteral(" is not installed");
  const TClientRun Run = RunClient(Program, Args);
  if (Run.Finished && Run.ExitCode == 0)
    return QString();
  return Name + QStringLiteral(" failed: ") + QString::fromLocal8Bit(Run.Err).trimmed();
}

} // namespace

TScratchFileSystem::TScratchFileSystem(int SizeKiB, int Inodes)
{
  if (geteuid() != 0) {
    FProblem = QStringLiteral("only root can mount a file system");
    return;
  }
  std::string Template = QDir::tempPath().toStdString() + "/keldra-fs-XXXXXX";
  if (!mkdtemp(Template.data())) {
    FProblem = QStringLiteral("no scratch folder");
    return;
  }
  FFolder = QString::fromStdString(Template);
  FMountPoint = Root();
  const QString Image = FFolder + QStringLiteral("/image");
  QFile File(Image);
  if (!QDir().mkdir(FMountPoint) || !File.open(QIODevice::WriteOnly) ||
      !File.resize(qint64(SizeKiB) * 1024)) {
    FProblem = QStringLiteral("no image file");
    return;
  }
  File.close();
  FProblem = RunSystemTool(QStringLiteral("mkfs.ext2"),
                           {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-b"),
                            QStringLiteral("1024"), QStringLiteral("-m"), QStringLiteral("0"),
                            QStringLiteral("-N"), QString::number(Inodes), Image});
  if (FProblem.isEmpty())
    FProblem = RunSystemTool(QStringLiteral("mount"),
                             {QStringLiteral("-o"), QStringLiteral("loop"), Image, FMountPoint});
  FMounted = FProblem.isEmpty();
}

TScratchFileSystem::~TScratchFileSystem()
{
  if (FFolder.isEmpty())
    return;
  // Nothing is removed while the file system may still be mounted.
  if (FMounted && !RunSystemTool(QStringLiteral("umount"), {FMountPoint}).isEmpty())
    return;
  QDir(FFolder).removeRecursively();
}

bool TScratchFileSystem::MoveTo(const QString& MountPoint)
{
  if (!FMounted || !QDir().mkpath(MountPoint) ||
      !RunSystemTool(QStringLiteral("umount"), {FMountPoint}).isEmpty())
    return false;
  FMounted = false;
  if (!RunSystemTool(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"),
                                               FFolder + QStringLiteral("/image"), MountPoint})
           .isEmpty())
    return false;
  FMountPoint = MountPoint;
  FMounted = true;
  return true;
}

bool TScratchFileSystem::UseUpInodes()
{
  const QByteArray Base = QFile::encodeName(FMountPoint) + "/inode-";
  for (int Number = 0; Number < 1000000; ++Number) {
    const int Fd =
        open((Base + QByteArray::number(Number)).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (Fd < 0)
      return errno == ENOSPC;
    close(Fd);
  }
  return false;
}

bool TScratchFileSystem::UseUpBlocks()
{
  const QByteArray Base = QFile::encodeName(FMountPoint) + "/blocks-";
  const std::vector<char> Buffer(65536, 'x');
  // A file ends when it needs a block of its own bookkeeping that is no
  // longer there, so the next one takes what is left.
  for (int Number = 0; Number < 16; ++Number) {
    const int Fd =
        open((Base + QByteArray::number(Number)).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (Fd < 0)
      return false;
    for (size_t Chunk = Buffer.size(); Chunk > 0; Chunk /= 4)
      while (write(Fd, Buffer.data(), Chunk) > 0) {
      }
    close(Fd);
    struct statvfs Info;
    if (statvfs(QFile::encodeName(FMountPoint).constData(), &Info) == 0 && Info.f_bfree == 0)
      return true;
  }
  return false;
}
