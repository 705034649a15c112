#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

// The suite's "ANSI code page" is Windows-1252. Bytes 0x81, 0x8D, 0x8F, 0x90
// and 0x9D have no character there and map to the C1 control of the same code,
// as Windows maps them, so every byte sequence decodes and re-encodes unchanged.
QString DecodeWindows1252(const char* Data, qsizetype Size);
inline QString DecodeWindows1252(const QByteArray& Data)
{
  return DecodeWindows1252(Data.constData(), Data.size());
}

// Windows-1252 bytes of Text; a character the code page lacks becomes '?'
// and clears *Exact when it is given.
QByteArray EncodeWindows1252(QStringView Text, bool* Exact = nullptr);

// True when Text can be written in Windows-1252 without loss.
bool FitsWindows1252(QStringView Text);

// True when Data is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(const char* Data, qsizetype Size);
