/*
 * Turns the packed copy error codes into one-line translated messages and sorts errno values into
 * the error numbers those messages know. CopyErrorMessage splits a code into its number, kind and
 * operation fields. It looks each one up: the number in NumberTexts, the kind through KindPrefix,
 * the operation through OperationName. It then joins them with the file name and detail in one of
 * five patterns.
 */
#include "engine/FileErrors.h"

#include "common/ExtSysUtils.h"
#include "common/PathUtils.h"
#include "common/Translate.h"

#include <cerrno>
#include <cstring>
#include <iterator>

namespace {

// The message ids of the error numbers 1 to 41; nullptr where a number has none.
const char* const NumberTexts[] = {
    TextId("Could not create file"),
    TextId("Could not open file"),
    TextId("Could not close file"),
    TextId("Could not read from file"),
    TextId("Could not write to file"),
    TextId("Attributes could not be set"),
    TextId("Low disk space"),
    TextId("Illegal file header"),
    TextId("Corrupt file"),
    TextId("Encryption failed"),
    TextId("Decryption failed"),
    TextId("Verification failed"),
    TextId("Path too long"),
    TextId("File not found"),
    TextId("Timestamp could not be set"),
    TextId("Error copying document summary"),
    TextId("Timeout error on copying file"),
    TextId("Undefined stream"),
    TextId("Permissions could not be copied"),
    TextId("File already exists"),
    TextId("Size mismatch"),
    TextId("Could not open destination file for verification"),
    TextId("Could not create directory"),
    TextId("Could not read from FTP"),
    TextId("Could not write to FTP"),
    TextId("Could not connect to FTP server"),
    TextId("FTP connection was closed by server"),
    TextId("Could not open FTP data connection"),
    TextId("Timeout error on copying file via FTP"),
    TextId("Different content"),
    TextId("Error creating new zip segment"),
    TextId("Illegal zip signature"),
    TextId("Could not extract file"),
    TextId("Unsupported file format"),
    TextId("Could not rename temporary file"),
    TextId("Error reading next zip segment"),
    TextId("Error copying alternate data streams"),
    TextId("Error deleting file"),
    nullptr,
    TextId("Invalid zip format"),
    TextId("The destination is a file this run reads"),
};

// Kind is the 4-bit field from bits 8-11, so 1, 2 and 3 are ckError, ckError2 and ckWarning;
// ckNone and the values 4 to 15 give no prefix.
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

// Operation is the field from bits 12-15, and the table runs in the order coCopy (1) to coUnzip
// (7); 0, a code with no operation added yet, gives an empty name, as do 8 to 15.
QString OperationName(int Operation)
{
  static const char* const Names[] = {TextId("Copy"),    TextId("gzip"),    TextId("gunzip"), TextId("Zip"),
                                      TextId("Encrypt"), TextId("Decrypt"), TextId("Unzip")};
  if (Operation < 1 || Operation > 7)
    return QString();
  return UnitsText(Names[Operation - 1]);
}

} // namespace

int WriteErrorNumber(int Error)
{
  return Error == ENOSPC || Error == EDQUOT ? ceLowDiskSpace : ceWriteFile;
}

bool FailedForSpace(int Code, int Error)
{
  // A success code 0 never counts, even when an ENOSPC errno is passed with it; otherwise either
  // the number or the errno is enough.
  return Code != 0 && (CopyErrorNumber(Code) == ceLowDiskSpace || Error == ENOSPC || Error == EDQUOT);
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
    // Number is 1 to 255 here: 1 to 41 index the table one below, where entry 39 is nullptr and so
    // falls through to the unknown-code text; above 41 only 128 has a text.
    if (Number <= int(std::size(NumberTexts)))
      Text = NumberTexts[Number - 1];
    else if (Number == ceUserBreak)
      Text = TextId("Terminated by user");
    // For example, 0x1105 has kind 1 and number 5, giving "Error - Could not write to file"; with
    // FileName "a.txt" and operation 1 the result is 'Error - Could not write to file: "a.txt" (->
    // Copy)', before translation.
    Message = KindPrefix((ErrorCode >> 8) & 0xF) +
              (Text ? UnitsText(Text) : FormatSafe(UnitsText("Unknown error code ($%.8x)"), {ErrorCode}));
  }

  // Message is never part of a pattern, so a '%' in a translated text stays as it is.
  const QString Operation = OperationName((ErrorCode >> 12) & 0xF);
  // Without a file name the detail is dropped, and only the operation can follow the message.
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

QString NameRefusalText(TNameRefusal Why)
{
  switch (Why) {
  case nrNul:
    return UnitsText("the name holds a NUL character");
  case nrParent:
    return UnitsText("the name holds a \"..\" part");
  case nrNothing:
    return UnitsText("nothing is left of the name");
  case nrNone:
    break;
  }
  // nrNone and any value outside the enum end here with an empty text.
  return QString();
}

QString SystemErrorMessage(int Code)
{
  return FormatSafe(UnitsText("System error: %s"), {SystemErrorText(Code)});
}

QString LastSystemErrorMessage()
{
  return SystemErrorMessage(errno);
}
