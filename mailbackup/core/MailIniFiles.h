#pragma once

#include "common/IniFileUtils.h"

#include <QString>

// The task and settings files KeldraMail writes, opened for update so that
// what it does not write stays, and saved only when every value was taken:
// a value the INI format cannot hold leaves the file on disk as it was.

// Usage: TUnicodeIniFile Ini = TUnicodeIniFile::CreateForRead(FileName);
// PrepareIniForUpdate(Ini); ...writes...; SaveIniFile(Ini). Opened for
// reading, the file is never saved behind the caller's back.

// Converts a file read by CreateForRead to the suite's form: UTF-16LE with a
// byte-order mark and [Unicode] Encoding.
void PrepareIniForUpdate(TUnicodeIniFile& Ini);

// Replaces the file Ini was read from with its content, by a temporary file
// and a rename (mode 0600 for a new file). Throws EWriteError.
void SaveIniFile(const TMemIniFile& Ini);
