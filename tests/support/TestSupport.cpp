#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

QByteArray ReadFileBytes(const QString& FileName)
{
  QFile File(FileName);
  if (!File.open(QIODevice::ReadOnly)) {
    ADD_FAILURE() << "cannot read " << FileName.toStdString();
    return {};
  }
  return File.readAll();
}

void WriteFileBytes(const QString& FileName, const QByteArray& Data)
{
  QFile File(FileName);
  if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate) || File.write(Data) != Data.size())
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
  return QFile::encodeName(Path);
}

mode_t ModeOf(const QString& Path)
{
  struct stat Info = {};
  EXPECT_EQ(lstat(N(Path).constData(), &Info), 0) << Path.toStdString();
  return Info.st_mode & 07777;
}

QStringList Entries(const QString& Folder)
{
  return QDir(Folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                QDir::Name);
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

TSilentSocket::TSilentSocket(const QString& Path)
{
  FFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un Address = {};
  Address.sun_family = AF_UNIX;
  const QByteArray Name = QFile::encodeName(Path);
  if (FFd < 0 || Name.size() >= qsizetype(sizeof Address.sun_path)) {
    ADD_FAILURE() << "no socket at " << Name.constData();
    return;
  }
  std::memcpy(Address.sun_path, Name.constData(), size_t(Name.size()));
  if (::bind(FFd, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0 || ::listen(FFd, 16) != 0)
    ADD_FAILURE() << "no socket at " << Name.constData() << ": " << std::strerror(errno);
}

TSilentSocket::~TSilentSocket()
{
  if (FFd >= 0)
    ::close(FFd);
}

