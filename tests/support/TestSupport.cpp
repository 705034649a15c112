#include "tests/support/TestSupport.h"

#include "common/TextEncoding.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// A name's bytes are kept both ways (DecodeFileName, EncodeFileName), so
// that tests name files whose names are no UTF-8.
QByteArray ReadFileBytes(const QString& FileName)
{
  QFile File;
  const int Fd = open(N(FileName).constData(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0 || !File.open(Fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    if (Fd >= 0)
      close(Fd);
    ADD_FAILURE() << "cannot read " << FileName.toStdString();
    return {};
  }
  return File.readAll();
}

void WriteFileBytes(const QString& FileName, const QByteArray& Data)
{
  QFile File;
  const int Fd = open(N(FileName).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  const bool Opened = Fd >= 0 && File.open(Fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle);
  if (Fd >= 0 && !Opened)
    close(Fd);
  if (!Opened || File.write(Data) != Data.size())
    ADD_FAILURE() << "cannot write " << FileName.toStdString();
}

QByteArray Utf16LeBytes(const QString& Text, bool Bom)
{
  QByteArray Result;
  if (Bom)
    Result.append("\xFF\xFE", 2);
  for (QChar Ch : Text) {
    const char16_t Unit = Ch.unicode();
    Result.append(char(Unit & 0xFF));
    Result.append(char(Unit >> 8));
  }
  return Result;
}

TEnvironment::~TEnvironment()
{
  for (const auto& [Name, Old] : FOld)
    if (Old.isNull())
      qunsetenv(Name.c_str());
    else
      qputenv(Name.c_str(), Old);
}

void TEnvironment::Remember(const char* Name)
{
  if (!FOld.count(Name))
    FOld[Name] = qEnvironmentVariableIsSet(Name) ? qgetenv(Name) : QByteArray();
}

void TEnvironment::Set(const char* Name, const QString& Value)
{
  Remember(Name);
  qputenv(Name, QFile::encodeName(Value));
}

void TEnvironment::Set(const char* Name, const char* Value)
{
  Remember(Name);
  if (Value)
    qputenv(Name, Value);
  else
    qunsetenv(Name);
}

QByteArray N(const QString& Path)
{
  return EncodeFileName(Path);
}

mode_t ModeOf(const QString& Path)
{
  struct stat Info = {};
  EXPECT_EQ(lstat(N(Path).constData(), &Info), 0) << Path.toStdString();
  return Info.st_mode & 07777;
}

QStringList Entries(const QString& Folder)
{
  QStringList Names;
  DIR* Dir = opendir(N(Folder).constData());
  if (!Dir)
    return Names;
  while (const dirent* Entry = readdir(Dir))
    if (std::strcmp(Entry->d_name, ".") != 0 && std::strcmp(Entry->d_name, "..") != 0)
      Names << DecodeFileName(Entry->d_name);
  closedir(Dir);
  Names.sort();
  return Names;
}

void RemoveTree(const QString& Folder)
{
  nftw(
      N(Folder).constData(),
      [](const char* Path, const struct stat*, int Type, FTW*) {
        if (Type == FTW_DP)
          rmdir(Path);
        else
          unlink(Path);
        return 0;
      },
      16, FTW_DEPTH | FTW_PHYS);
}

void MakeLink(const QString& Target, const QString& Link)
{
  ASSERT_EQ(symlink(N(Target).constData(), N(Link).constData()), 0);
}

void SetMTime(const QString& Path, std::int64_t Seconds)
{
  const timespec Times[2] = {{Seconds, 0}, {Seconds, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, N(Path).constData(), Times, 0), 0) << qPrintable(Path);
}

std::int64_t MTimeOf(const QString& Path)
{
  struct stat Info;
  return stat(N(Path).constData(), &Info) == 0 ? Info.st_mtim.tv_sec : -1;
}

void EnsureApp()
{
  if (!QCoreApplication::instance()) {
    static int Argc = 1;
    static char Arg0[] = "keldra-test";
    static char* Argv[] = {Arg0, nullptr};
    static QCoreApplication App(Argc, Argv);
  }
}

TTestChild StartTestChild(const char* Filter, const QStringList& Environment)
{
  TTestChild Child;
  const std::string Program =
      QFile::encodeName(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).toStdString();
  std::vector<std::string> Variables;
  for (char** Var = environ; *Var; ++Var)
    Variables.emplace_back(*Var);
  for (const QString& Var : Environment)
    Variables.push_back(QFile::encodeName(Var).toStdString());
  std::vector<char*> Envp;
  for (std::string& Var : Variables)
    Envp.push_back(Var.data());
  Envp.push_back(nullptr);
  const char* Argv[] = {Program.c_str(), "--gtest_also_run_disabled_tests", Filter, nullptr};
  int Pipe[2];
  EXPECT_EQ(pipe2(Pipe, O_CLOEXEC), 0);
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_adddup2(&Actions, Pipe[1], 3);
  posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  EXPECT_EQ(posix_spawn(&Child.Pid, Program.c_str(), &Actions, nullptr, const_cast<char* const*>(Argv),
                        Envp.data()),
            0);
  posix_spawn_file_actions_destroy(&Actions);
  close(Pipe[1]);
  QByteArray Line;
  char Byte;
  while (read(Pipe[0], &Byte, 1) == 1 && Byte != '\n')
    Line += Byte;
  Child.Pipe = Pipe[0];
  Child.Home = QFile::decodeName(Line);
  return Child;
}

void WriteChildHome()
{
  const QByteArray Home = qgetenv("HOME") + '\n';
  ASSERT_EQ(write(3, Home.constData(), size_t(Home.size())), ssize_t(Home.size()));
}

int WaitForChild(pid_t Pid)
{
  int Status = 0;
  while (waitpid(Pid, &Status, 0) < 0 && errno == EINTR) {
  }
  return Status;
}

void RemoveChildHome(const QString& Home)
{
  if (Home.contains(QStringLiteral("keldra-test-")))
    QDir(Home).removeRecursively();
}

QStringList NamedTemporaries(const QString& Folder)
{
  QStringList Names;
  QDirIterator It(Folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (It.hasNext()) {
    const QString Path = It.next();
    if (It.fileName().startsWith(u'.') && It.fileName().contains(QStringLiteral(".keldra-")))
      Names << Path.mid(Folder.size() + 1);
  }
  Names.sort();
  return Names;
}

TTestMount::TTestMount(const QString& Folder, const QString& MountPoint) : FMountPoint(MountPoint)
{
  Mount(N(Folder), nullptr, MS_BIND, QByteArray());
}

TTestMount::TTestMount(const QString& MountPoint, std::int64_t Size) : FMountPoint(MountPoint)
{
  Mount("tmpfs", "tmpfs", 0, "size=" + QByteArray::number(qlonglong(Size)));
}

void TTestMount::Mount(const QByteArray& Source, const char* Type, unsigned long Flags, const QByteArray& Options)
{
  static const int Unshared = [] {
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      return errno;
    return 0;
  }();
  const auto Fail = [this](const char* Step, int Error) {
    FWhy = QStringLiteral("no mount here (%1: %2)").arg(QLatin1StringView(Step), QString::fromUtf8(strerror(Error)));
  };
  if (Unshared != 0)
    Fail("unshare", Unshared);
  else if (mount(Source.constData(), N(FMountPoint).constData(), Type, Flags,
                 Options.isEmpty() ? nullptr : Options.constData()) != 0)
    Fail("mount", errno);
  else
    FMade = true;
}

TTestMount::~TTestMount()
{
  if (FMade)
    umount2(N(FMountPoint).constData(), MNT_DETACH);
}
