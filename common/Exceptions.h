#pragma once

#include <QString>

#include <exception>
#include <string>

// Base of the suite's exceptions: a user-readable message that names the file
// or object concerned. what() gives the same text in UTF-8.
class EKeldraError : public std::exception
{
public:
  explicit EKeldraError(QString Message) : FMessage(std::move(Message)), FUtf8(FMessage.toStdString()) {}
  const QString& Message() const noexcept { return FMessage; }
  const char* what() const noexcept override { return FUtf8.c_str(); }

private:
  QString FMessage;
  std::string FUtf8;
};

// A text that is not a number of the expected form.
class EConvertError : public EKeldraError
{
  using EKeldraError::EKeldraError;
};

// A file that could not be opened for reading.
class EFOpenError : public EKeldraError
{
  using EKeldraError::EKeldraError;
};

// A file that could not be created or written.
class EWriteError : public EKeldraError
{
  using EKeldraError::EKeldraError;
};
