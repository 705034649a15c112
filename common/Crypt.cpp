#include "common/Crypt.h"

#include "common/AesLib.h"
#include "common/CryptoLib.h"
#include "common/IniFileUtils.h"
#include "common/StringUtils.h"
#include "common/TextEncoding.h"
#include "common/Translate.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The key text used unless the configuration names another; it yields an
// 11-character key.
constexpr char DefaultKeyText[] = "574CB8E635B01FE5792A2F6304296248898624C0EDFEFA7A";
// Applied to every byte of a key text before the key values are taken.
constexpr unsigned char KeyTextMask = 0x5C;
constexpr int CipherBufferSize = 4096;

// The value of one or two hexadecimal digits, or -1.
int HexValue(const char* Digits, int Count)
{
  int Value = 0;
  for (int I = 0; I < Count; ++I) {
    const int D = HexDigitValue(QLatin1Char(Digits[I]));
    if (D < 0)
      return -1;
    Value = Value * 16 + D;
  }
  return Value;
}

QByteArray HexText(const QByteArray& Data)
{
  return Data.toHex().toUpper();
}

// Hexadecimal text to bytes: a pair that is no number gives 0, a single digit
// at the end is read alone.
QByteArray HexBytes(const QByteArray& Text)
{
  QByteArray Data;
  Data.reserve((Text.size() + 1) / 2);
  for (qsizetype I = 0; I < Text.size(); I += 2) {
    const int Value = HexValue(Text.constData() + I, int(std::min<qsizetype>(2, Text.size() - I)));
    Data.append(char(std::max(Value, 0)));
  }
  return Data;
}

QByteArray Ascii85Text(const QByteArray& Data)
{
  QByteArray Text;
  Text.reserve((Data.size() + 3) / 4 * 5);
  for (qsizetype I = 0; I < Data.size(); I += 4) {
    const int Count = int(std::min<qsizetype>(4, Data.size() - I));
    std::uint32_t Group = 0;
    for (int K = 0; K < 4; ++K)
      Group = Group << 8 | (K < Count ? std::uint8_t(Data[I + K]) : 0u);
    Text += Ascii85EncodeGroup(Group, Count);
  }
  return Text;
}

QByteArray Ascii85Bytes(const QByteArray& Text)
{
  QByteArray Data;
  Data.reserve(Text.size());
  qsizetype I = 0;
  while (I < Text.size()) {
    if (Text[I] == 'z') {
      Data.append(4, '\0');
      ++I;
      continue;
    }
    const QByteArray Chars = Text.mid(I, 5);
    I += Chars.size();
    const std::uint32_t Group = Ascii85DecodeGroup(Chars);
    for (qsizetype K = 0; K + 1 < Chars.size(); ++K)
      Data.append(char(Group >> (24 - 8 * K)));
  }
  return Data;
}

} // namespace

QByteArray SettingsKeyText(const QString& ConfigFileName)
{
  const TMemIniFile Ini(ConfigFileName);
  const QString Text =
      Ini.ReadString(QStringLiteral("Security"), QStringLiteral("SettingsKeyText"), QString());
  return Text.isEmpty() ? QByteArray(DefaultKeyText) : Text.toLatin1();
}

QByteArray BuildSettingsKey(const QByteArray& KeyText)
{
  const qsizetype N = KeyText.size() / 2;
  std::vector<unsigned char> Bytes(static_cast<size_t>(N));
  for (qsizetype I = 0; I < N; ++I) {
    const int Value = HexValue(KeyText.constData() + 2 * I, 2);
    if (Value < 0) {
      WipeMemory(Bytes.data(), Bytes.size());
      throw EConvertError(UnitsText("The settings key is not a text of hexadecimal digits"));
    }
    Bytes[size_t(I)] = std::uint8_t(Value) ^ KeyTextMask;
  }

  // Value j comes from bytes 2j and 2j+1: for even j from their low nibbles
  // (low, high), for odd j from their high nibbles (high, low).
  QString Chars;
  for (size_t J = 0; 2 * J + 1 < Bytes.size(); ++J) {
    const unsigned char A = Bytes[2 * J];
    const unsigned char B = Bytes[2 * J + 1];
    const unsigned Value = J % 2 == 0 ? (B & 0x0Fu) << 4 | (A & 0x0Fu) : (A & 0xF0u) | B >> 4;
    Chars.append(QChar(char16_t(Value)));
  }
  WipeMemory(Bytes.data(), Bytes.size());

  QByteArray Key;
  if (!Chars.isEmpty()) {
    const qsizetype Count = std::min<qsizetype>(Chars[0].unicode(), Chars.size() - 1);
    Key = EncodeWindows1252(QStringView(Chars).mid(1, Count));
    Wipe(Chars);
  }
  return Key;
}

QByteArray EncryptSettingString(const QByteArray& Key, const QByteArray& Text, int Length, bool Hex)
{
  if (Text.isEmpty())
    return QByteArray();
  QByteArray Plain(Text.constData(), std::clamp<qsizetype>(Length, 0, Text.size()));
  const int RealLength = int(Plain.size());
  // Padding hides the password's length; its characters are "!" to "`".
  const qsizetype Padding = Length - 1 - Plain.size();
  if (Padding > 0) {
    QByteArray Random(Padding, '\0');
    if (Crypto().RAND_bytes(reinterpret_cast<unsigned char*>(Random.data()), int(Padding)) != 1) {
      Wipe(Plain);
      return QByteArray();
    }
    for (char& Ch : Random)
      Ch = char(33 + (std::uint8_t(Ch) & 63));
    Plain += Random;
    Wipe(Random);
  }
  QByteArray Result = EncodeCryptString(Key, Plain, RealLength, Hex);
  Wipe(Plain);
  return Result;
}

QByteArray DecryptSettingString(const QByteArray& Key, const QByteArray& Text, bool Hex)
{
  return DecodeCryptString(Key, Text, Hex);
}

QByteArray EncodeCryptString(const QByteArray& Key, const QByteArray& Text, int RealLength, bool Hex)
{
  if (Text.isEmpty())
    return QByteArray();
  QByteArray Record;
  Record.reserve(Text.size() + 2);
  if (RealLength >= 223) {
    Record.append(char((RealLength >> 8) & 31));
    Record.append(char(RealLength & 255));
  } else if (RealLength > 0) {
    Record.append(char(RealLength + 33));
  }
  Record += Text;

  if (!Key.isEmpty()) {
    TEncryption Encryption(Key, 0, CipherBufferSize);
    QByteArray Cipher;
    Cipher.reserve(Record.size() + Encryption.GetHeaderSize() + Encryption.GetTrailerSize());
    TMemorySource Source(Record);
    TMemorySink Sink(Cipher);
    const bool Ok = Encryption.EncryptStream(Source, Sink, false);
    Wipe(Record);
    if (!Ok)
      return QByteArray();
    Record = std::move(Cipher);
  }
  QByteArray Result = Hex ? HexText(Record) : Ascii85Text(Record);
  Wipe(Record);
  return Result;
}

QByteArray DecodeCryptString(const QByteArray& Key, const QByteArray& Text, bool Hex)
{
  if (Text.isEmpty())
    return QByteArray();
  QByteArray Record = Hex ? HexBytes(Text) : Ascii85Bytes(Text);
  if (!Key.isEmpty()) {
    TEncryption Encryption(Key, 0, CipherBufferSize);
    QByteArray Plain;
    Plain.reserve(Record.size());
    TMemorySource Source(Record);
    TMemorySink Sink(Plain);
    const bool Ok = Encryption.DecryptStream(Source, &Sink, Record.size(), false);
    Record = std::move(Plain);
    if (!Ok) {
      Wipe(Record);
      return QByteArray();
    }
  }

  QByteArray Result;
  if (!Record.isEmpty()) {
    const auto First = std::uint8_t(Record[0]);
    qsizetype Pos = 1;
    qsizetype Length = First - 33;
    if (First <= 32) {
      Length = First * 256 + (Record.size() > 1 ? std::uint8_t(Record[1]) : 0);
      Pos = 2;
    }
    Result = Record.mid(Pos, Length);
  }
  Wipe(Record);
  return Result;
}

QByteArray Ascii85EncodeGroup(std::uint32_t Group, int Count)
{
  if (Group == 0 && Count >= 4)
    return QByteArray("z");
  char Digits[5];
  for (int I = 4; I >= 0; --I) {
    Digits[I] = char(33 + Group % 85);
    Group /= 85;
  }
  return QByteArray(Digits, std::clamp(Count + 1, 0, 5));
}

std::uint32_t Ascii85DecodeGroup(const QByteArray& Chars)
{
  std::uint32_t Value = 0;
  for (qsizetype I = 0; I < std::max<qsizetype>(Chars.size(), 5); ++I) {
    const std::uint32_t Digit = I < Chars.size() ? std::uint32_t(std::uint8_t(Chars[I])) - 33u : 84u;
    Value = Value * 85u + Digit;
  }
  return Value;
}
