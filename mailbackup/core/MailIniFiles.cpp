/*
 * Gives a file read for update the suite's UTF-16LE form, adding [Unicode] Encoding only when it
 * is absent. Saving goes through SaveFileSafely, and its error code becomes an EWriteError.
 */
#include "mailbackup/core/MailIniFiles.h"

#include "common/ExtSysUtils.h"
#include "common/SafeWrite.h"
#include "common/Translate.h"

void PrepareIniForUpdate(TUnicodeIniFile& Ini)
{
  Ini.SetEncoding(ieUtf16Le);
  if (!Ini.ValueExists(QStringLiteral("Unicode"), QStringLiteral("Encoding")))
    Ini.WriteString(QStringLiteral("Unicode"), QStringLiteral("Encoding"), QStringLiteral("UTF-16LE"));
}

void SaveIniFile(const TMemIniFile& Ini)
{
  if (const int Error = SaveFileSafely(Ini.FileName(), Ini.SaveToBytes(), 0600))
    throw EWriteError(FormatSafe(UnitsText("Error writing to \"%s\""), {Ini.FileName()}) +
                      QStringLiteral(" - ") + PlainErrorText(Error));
}
