#include "tests/support/TestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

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
