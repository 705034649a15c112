#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

// Passwords kept in settings and task files: the password, cut or padded with
// random characters to a fixed length and given a length prefix, enciphered
// as an AES stream (AES-128) under a key built at run time, written as
// Ascii85 or as upper-case hexadecimal digits. Every writer and reader of the
// suite uses the same key text and the fixed length 64, so each reads what
// another wrote. All texts here are 8-bit; nothing here logs a key or a
// password.
//
// Plain record: the length prefix of the real length L (1 to 222: one byte
// L + 33; 223 to 8191: two bytes (L shr 8) and 31, L and 255; 0: none; bits
// above the 13th are lost), then the text's bytes, padding included.

// The settings key text: [Security] SettingsKeyText of the suite's
// configuration file ConfigFileName, or the built-in text when the file or
// the value is missing or empty. Throws EFOpenError when the file exists but
// cannot be read.
QByteArray SettingsKeyText(const QString& ConfigFileName);

// The key that a key text of hexadecimal digit pairs stands for, at most 11
// characters for a text of 48 digits; empty for an empty text. Throws
// EConvertError when a pair is not hexadecimal.
QByteArray BuildSettingsKey(const QByteArray& KeyText);

// The stored form of Text: empty for an empty Text; a Text longer than Length
// is cut to Length characters; a shorter one is padded with random characters
// "!" to "`" to Length - 1 characters.
QByteArray EncryptSettingString(const QByteArray& Key, const QByteArray& Text, int Length, bool Hex);
// The text back from its stored form; empty when Text is empty or does not
// decipher under Key.
QByteArray DecryptSettingString(const QByteArray& Key, const QByteArray& Text, bool Hex);

// The plain record of RealLength and all of Text, enciphered when Key is not
// empty, in hexadecimal or Ascii85 form; empty for an empty Text.
QByteArray EncodeCryptString(const QByteArray& Key, const QByteArray& Text, int RealLength, bool Hex);
// The reverse: the first length-prefix bytes of the record (fewer when fewer
// follow); empty when Text is empty or the AES check fails. With an empty Key
// nothing is checked.
QByteArray DecodeCryptString(const QByteArray& Key, const QByteArray& Text, bool Hex);

// Ascii85 (without "<~" "~>" and line breaks): a group of four bytes, read big-
// endian, is five digits "!" to "u", most significant first; four zero bytes
// are "z". A final group of Count bytes (1 to 3), zero-padded, is written as
// its first Count + 1 digits.
QByteArray Ascii85EncodeGroup(std::uint32_t Group, int Count);
// The group value of up to five digits, a short group padded with "u"; taken
// modulo 2^32, so characters outside "!" to "u" wrap rather than fail.
std::uint32_t Ascii85DecodeGroup(const QByteArray& Chars);
