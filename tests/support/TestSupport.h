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
