#pragma once

#include <QString>

// Copy error codes: every worker of the engine ends with one integer that says
// which operation failed, how badly and why. Only the low 16 bits count:
//   bits 12-15  operation (co...), the worker's ErrorType
//   bits 8-11   kind (ck...)
//   bits 0-7    error number (ce...)
// 0 is success. Codes are built with CopyErrorCode, which takes the kind as
// its own type, so that no code can leave its kind out by accident: callers
// grade a failure by its kind, and a number without one reads like a cancel.
// The operation is added once, where a worker ends (WithOperation).

// Operations.
constexpr int coCopy = 0x1000;
constexpr int coGzip = 0x2000;
constexpr int coGunzip = 0x3000;
constexpr int coZip = 0x4000;
constexpr int coEncrypt = 0x5000;
constexpr int coDecrypt = 0x6000;
constexpr int coUnzip = 0x7000;

// Kinds: an error, an error in a step after the data were copied, a warning.
// ckNone is for the cancel and the few header failures the codes table keeps
// without a kind.
enum TCopyErrorKind : int
{
  ckNone = 0,
  ckError = 0x100,
  ckError2 = 0x200,
  ckWarning = 0x300
};

// Error numbers.
constexpr int ceSystem = 0; // the system's text of error 0
constexpr int ceCreateFile = 1;
constexpr int ceOpenFile = 2;
constexpr int ceCloseFile = 3;
constexpr int ceReadFile = 4;
constexpr int ceWriteFile = 5;
constexpr int ceSetAttributes = 6;
constexpr int ceLowDiskSpace = 7;
constexpr int ceIllegalHeader = 8;
constexpr int ceCorruptFile = 9;
constexpr int ceEncryption = 10;
constexpr int ceDecryption = 11;
constexpr int ceVerification = 12;
constexpr int cePathTooLong = 13;
constexpr int ceFileNotFound = 14;
constexpr int ceSetTimestamp = 15;
constexpr int ceDocSummary = 16;
constexpr int ceCopyTimeout = 17;
constexpr int ceUndefinedStream = 18;
constexpr int ceCopyPermissions = 19;
constexpr int ceFileExists = 20;
constexpr int ceSizeMismatch = 21;
constexpr int ceOpenVerification = 22;
constexpr int ceCreateDirectory = 23;
constexpr int ceFtpRead = 24;
constexpr int ceFtpWrite = 25;
constexpr int ceFtpConnect = 26;
constexpr int ceFtpClosed = 27;
constexpr int ceFtpDataConnection = 28;
constexpr int ceFtpTimeout = 29;
constexpr int ceDifferentContent = 30;
constexpr int ceNewZipSegment = 31;
constexpr int ceZipSignature = 32;
constexpr int ceExtract = 33;
constexpr int ceUnsupportedFormat = 34;
constexpr int ceRenameTemporary = 35;
constexpr int ceNextZipSegment = 36;
constexpr int ceAltStreams = 37;
constexpr int ceDeleteFile = 38;
constexpr int ceInvalidZip = 40;
constexpr int ceSourceOfRun = 41;
constexpr int ceUserBreak = 128;

// A copy error code without its operation: Kind and the error number Number.
[[nodiscard]] constexpr int CopyErrorCode(TCopyErrorKind Kind, int Number)
{
  return int(Kind) | (Number & 0xFF);
}

// The code a cancelled worker ends with (before its operation is added).
constexpr int UserBreakCode = ceUserBreak;

// The code of a file not put in place because a file came at its name while
// it was written and its writer's judge kept that one
// (TWriteFileStream::KeptTaken): what the overwrite rule keeps, not a
// failure.
constexpr int KeptTakenCode = CopyErrorCode(ckWarning, ceFileExists);

// Whether Code, with or without its operation, is KeptTakenCode.
[[nodiscard]] constexpr bool KeptTaken(int Code)
{
  return (Code & 0x0FFF) == KeptTakenCode;
}

// The code of a file not written because its destination is a file the run
// reads (EWriteFileStreamError::SourceOfRun): it stays, as a file the
// overwrite rule keeps, whatever the rule says.
constexpr int SourceKeptCode = CopyErrorCode(ckWarning, ceSourceOfRun);

// Whether Code, with or without its operation, is SourceKeptCode.
[[nodiscard]] constexpr bool SourceKept(int Code)
{
  return (Code & 0x0FFF) == SourceKeptCode;
}

// Code with the operation bits Operation in place of its own.
[[nodiscard]] constexpr int WithOperation(int Operation, int Code)
{
  return (Operation & 0xF000) | (Code & 0x0FFF);
}

// The parts of a code.
[[nodiscard]] constexpr int CopyErrorNumber(int Code)
{
  return Code & 0xFF;
}
[[nodiscard]] constexpr TCopyErrorKind CopyErrorKind(int Code)
{
  return TCopyErrorKind(Code & 0x0F00);
}
[[nodiscard]] constexpr int WithoutOperation(int Code)
{
  return Code & 0x0FFF;
}

// The error number of a write that failed with the errno Error:
// ceLowDiskSpace for a full disk or quota (ENOSPC, EDQUOT), else ceWriteFile.
[[nodiscard]] int WriteErrorNumber(int Error);

// Whether a copy that ended with Code failed for want of space (a full disk
// or quota), by its number or by Error, the errno behind it where the caller
// has one. Such a copy may succeed once the other files of its run are in
// place: theirs may be what took the space.
[[nodiscard]] bool FailedForSpace(int Code, int Error = 0);

// The one-line text of a copy error code: the kind's prefix ("Error - ",
// "Error(2) - ", "Warning - "; none for other kinds) and the number's text
// ("Unknown error code ($0000XXXX)" with the whole code for a number without
// one; number 0 gives the system's text of error 0 in place of the prefix),
// then ': "FileName"', " (Detail)" and " (-> operation)" as far as given.
// Detail shows only with a FileName. All texts are translated.
QString CopyErrorMessage(int ErrorCode, const QString& FileName = QString(),
                         const QString& Detail = QString());

// Why a name from outside is refused (ConfineToFolder's TNameRefusal), as
// the detail of its error: "the name holds a NUL character"; empty for
// nrNone. Translated.
enum TNameRefusal : int; // common/PathUtils.h
QString NameRefusalText(TNameRefusal Why);

// "System error: " and the text of the errno value Code as SystemErrorText
// gives it: 'System error: No such file or directory'.
QString SystemErrorMessage(int Code);

// SystemErrorMessage of the calling thread's errno.
QString LastSystemErrorMessage();
