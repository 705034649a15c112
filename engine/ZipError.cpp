#include "engine/ZipError.h"

#include "common/ExtSysUtils.h"
#include "common/Translate.h"
#include "engine/FileErrors.h"

EZipError::EZipError(const QString& ErrString, int ErrCode, const QString& ASysErrMsg)
    : EKeldraError(ErrString), FZipError(WithOperation(coZip, ErrCode)), FSysErrorMsg(ASysErrMsg)
{
}

QString ZipErrorText(const char* MsgId, const QString& Name)
{
  return FormatSafe(UnitsText(MsgId), {Name});
}

QString ZipEntryText(const QString& Entry, const QString& Archive)
{
  // The reader lists '\\' between the parts of a name; the user reads '/'.
  return FormatSafe(UnitsText("\"%s\" from \"%s\""), {QString(Entry).replace(u'\\', u'/'), Archive});
}
