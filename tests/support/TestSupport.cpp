#include "tests/support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
