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
