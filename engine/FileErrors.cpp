#include "engine/FileErrors.h"

#include "common/ExtSysUtils.h"
#include "common/Translate.h"

#include <cerrno>
#include <cstring>
#include <iterator>

namespace {

// The message ids of the error numbers 1 to 40; nullptr where a number has none.
const char* const NumberTexts[] = {
    "Could not create file",
    "Could not open file",
    "Could not close file",
    "Could not read from file",
    "Could not write to file",
    "Attributes could not be set",
    "Low disk space",
    "Illegal file header",
    "Corrupt file",
    "Encryption failed",
    "Decryption failed",
    "Verification failed",
    "Path too long",
    "File not found",
    "Timestamp could not be set",
    "Error copying document summary",
    "Timeout error on copying file",
    "Undefined stream",
    "Permissions could not be copied",
    "File already exists",
    "Size mismatch",
    "Could not open destination file for verification",
    "Could not create directory",
    "Could not read from FTP",
    "Could not write to FTP",
    "Could not connect to FTP server",
    "FTP connection was closed by server",
    "Could not open FTP data connection",
    "Timeout error on copying file via FTP",
    "Different content",
    "Error creating new zip segment",
    "Illegal zip signature",
    "Could not extract file",
    "Unsupported file format",
    "Could not rename temporary file",
    "Error reading next zip segment",
    "Error copying alternate data streams",
    "Error deleting file",
    nullptr,
    "Invalid zip format",
};

QString KindPrefix(int Kind)
{
  switch (Kind) {
  case 1:
    return UnitsText("Error - ");
  case 2:
    return UnitsText("Error(2) - ");
  case 3:
    return UnitsText("Warning - ");
  default:
    return QString();
  }
}

QString OperationName(int Operation)
{
  static const char* const Names[] = {"Copy", "gzip", "gunzip", "Zip", "Encrypt", "Decrypt", "Unzip"};
  if (Operation < 1 || Operation > 7)
    return QString();
  return UnitsText(Names[Operation - 1]);
}

} // namespace

int WriteErrorNumber(int Error)
{
  return Error == ENOSPC || Error == EDQUOT ? ceLowDiskSpace : ceWriteFile;
}

QString CopyErrorMessage(int ErrorCode, const QString& FileName, const QString& Detail)
{
  const int Number = CopyErrorNumber(ErrorCode);
  QString Message;
  if (Number == ceSystem) {
    // The system's own wording, untranslated like every system text.
    Message = QString::fromUtf8(strerrordesc_np(0));
  } else {
    const char* Text = nullptr;
    if (Number <= int(std::size(NumberTexts)))
      Text = NumberTexts[Number - 1];
    else if (Number == ceUserBreak)
      Text = "Terminated by user";
    Message = KindPrefix((ErrorCode >> 8) & 0xF) +
              (Text ? UnitsText(Text) : FormatSafe(UnitsText("Unknown error code ($%.8x)"), {ErrorCode}));
  }

  // Message is never part of a pattern, so a '%' in a translated text stays as it is.
  const QString Operation = OperationName((ErrorCode >> 12) & 0xF);
  if (FileName.isEmpty())
    return Operation.isEmpty() ? Message : Message + QStringLiteral(" (-> ") + Operation + u')';
  if (!Detail.isEmpty() && !Operation.isEmpty())
    return Message + FormatSafe(UnitsText(": \"%s\" (%s) (-> %s)"), {FileName, Detail, Operation});
  if (!Operation.isEmpty())
    return Message + FormatSafe(UnitsText(": \"%s\" (-> %s)"), {FileName, Operation});
  if (!Detail.isEmpty())
    return Message + FormatSafe(UnitsText(": \"%s\" (%s)"), {FileName, Detail});
  return Message + FormatSafe(UnitsText(": \"%s\""), {FileName});
}

QString SystemErrorMessage(int Code)
{
  return FormatSafe(UnitsText("System error: %s"), {SystemErrorText(Code)});
}

QString LastSystemErrorMessage()
{
  return SystemErrorMessage(errno);
}
