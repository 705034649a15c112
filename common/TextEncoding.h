#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstring>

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

// The suite's "OEM code page" is code page 437, the code page of zip entry
// names without the UTF-8 flag. Bytes below 0x80 are ASCII, except 0x14 and
// 0x15, which stand for their glyphs, the pilcrow and the section sign; the
// bytes from 0x80 are the code page's letters, symbols and box-drawing
// characters. Every byte sequence decodes and re-encodes unchanged.
QString DecodeCp437(const char* Data, qsizetype Size);
inline QString DecodeCp437(const QByteArray& Data)
{
  return DecodeCp437(Data.constData(), Data.size());
}

// Code page 437 bytes of Text; a character the code page lacks (the controls
// U+0014 and U+0015 included) becomes '?' and clears *Exact when it is given.
QByteArray EncodeCp437(QStringView Text, bool* Exact = nullptr);

// True when Data is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsValidUtf8(const char* Data, qsizetype Size);

// A file name as the system holds it (bytes) and as the suite's text, both
// ways without loss. Well-formed UTF-8 is read as UTF-8; each byte that
// belongs to no well-formed sequence becomes the lone surrogate U+DC80 to
// U+DCFF of its value (U+DC00 + byte), which EncodeFileName turns back into
// that byte, so a name in another encoding still names its file. Text
// without such surrogates encodes as UTF-8, as QFile::encodeName does.
QString DecodeFileName(const char* Data, qsizetype Size);
inline QString DecodeFileName(const QByteArray& Data)
{
  return DecodeFileName(Data.constData(), Data.size());
}
// A name as a directory entry holds it: ended by NUL.
inline QString DecodeFileName(const char* Name)
{
  return DecodeFileName(Name, qsizetype(std::strlen(Name)));
}
QByteArray EncodeFileName(QStringView Name);
