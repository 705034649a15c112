#pragma once

#include "common/Exceptions.h"

#include <QString>

// An archive failure. ZipError is the copy error code (coZip or-ed with the
// kind and number given); the message names the archive or the file.
class EZipError : public EKeldraError
{
public:
  EZipError(const QString& ErrString, int ErrCode, const QString& ASysErrMsg = QString());
  [[nodiscard]] int ZipError() const { return FZipError; }
  int SysError() const { return 0; }
  const QString& SysErrorMsg() const { return FSysErrorMsg; }

private:
  int FZipError;
  QString FSysErrorMsg;
};

// The text of an EZipError: the message MsgId (marked by TextId) with Name
// for its "%s".
QString ZipErrorText(const char* MsgId, const QString& Name);
// An entry as messages name it, with its archive: a run may extract several.
QString ZipEntryText(const QString& Entry, const QString& Archive);
