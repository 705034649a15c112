#include "common/Crypt.h"

#include "common/Exceptions.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Key texts made for these tests: the first yields "TestKey", the second a
// count of 20 followed by only eleven values.
const QByteArray TestKeyText = "AB6C0B16E93A2F69980B14E6A9AA26CFA7D60C9922AFFBF1";
const QByteArray ShortKeyText = "68DD3B4EBE7A3B65C87A3D0F1A8A3728245A3AC6964A32EA";

QByteArray TestKey()
{
  return BuildSettingsKey(TestKeyText);
}

} // namespace

TEST(Crypt, KeyFromKeyText)
{
  struct TCase
  {
    QByteArray KeyText;
    QByteArray Key;
  } const Cases[] = {
      {"", ""},
      {TestKeyText, "TestKey"},
      {TestKeyText.toLower(), "TestKey"},
      {ShortKeyText, "abcdefghijk"},
      {TestKeyText.left(9), "T"}, // four bytes: the count and one value
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(BuildSettingsKey(Case.KeyText), Case.Key) << Case.KeyText.constData();
  EXPECT_THROW(BuildSettingsKey("AB6C0B16E93A2F69980B14E6A9AA26CFA7D60C9922AFFBFG"), EConvertError);
}

TEST(Crypt, KeyTextSetting)
{
  QTemporaryDir Dir;
  const QString Config = Dir.filePath(QStringLiteral("Keldra.cfg"));
  const QByteArray Default = SettingsKeyText(Config);
  EXPECT_EQ(BuildSettingsKey(Default).size(), 11);

  WriteFileBytes(Config, "[Security]\r\nSettingsKeyText=\r\n");
  EXPECT_EQ(SettingsKeyText(Config), Default);
  WriteFileBytes(Config, "[Security]\r\nSettingsKeyText=" + TestKeyText + "\r\n");
  EXPECT_EQ(SettingsKeyText(Config), TestKeyText);
}

TEST(Crypt, PlainRecordsWithoutKey)
{
  struct TCase
  {
    QByteArray Text;
    int Length;
    bool Hex;
    QByteArray Stored;
  } const Cases[] = {
      {"", 64, false, ""},           {"abc", 4, true, "24616263"}, {"abc", 4, false, ",[k.l"},
      {"hi", 3, false, ",A:c"}, // a final group of three bytes is four characters
      {"abcd", 3, true, "24616263"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Text.constData());
    const QByteArray Stored = EncryptSettingString("", Case.Text, Case.Length, Case.Hex);
    EXPECT_EQ(Stored, Case.Stored);
    EXPECT_EQ(DecryptSettingString("", Stored, Case.Hex), Case.Text.left(Case.Length));
  }
}

TEST(Crypt, DecodingRules)
{
  struct TCase
  {
    const char* Name;
    QByteArray Text;
    bool Hex;
    QByteArray Plain;
  } const Cases[] = {
      {"a group of zero bytes is z", EncodeCryptString("", QByteArray("abc\0\0\0\0x", 8), 8, false), false,
       QByteArray("abc\0\0\0\0x", 8)},
      {"one character alone at the end gives nothing", ",[k.l!", false, "abc"},
      {"short final group", ",[k.", false, "ab"},
      {"a pair that is no number gives 0", "2461XX63", true, QByteArray("a\0c", 3)},
      {"a single digit at the end is read alone", "256162636", true, QByteArray("abc\6", 4)},
      {"two-byte prefix", "0001" + QByteArray("x").toHex(), true, "x"},
      {"fewer bytes than the prefix says", "2961", true, "a"},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(DecodeCryptString("", Case.Text, Case.Hex), Case.Plain) << Case.Name;
  EXPECT_EQ(EncodeCryptString("", QByteArray("abc\0\0\0\0x", 8), 8, false), QByteArray(".:H[qzGQ"));
}

TEST(Crypt, Ascii85Groups)
{
  struct TCase
  {
    std::uint32_t Group;
    int Count;
    QByteArray Chars;
  } const Cases[] = {
      {0, 4, "z"},
      {0, 3, "!!!!"},
      {0xFFFFFFFF, 4, "s8W-!"},
      {0x24616263, 4, ",[k.l"},
      {0x23686900, 3, ",A:c"},
      {0x61000000, 1, "@/"},
  };
  for (const TCase& Case : Cases) {
    EXPECT_EQ(Ascii85EncodeGroup(Case.Group, Case.Count), Case.Chars);
    if (Case.Chars != "z") {
      EXPECT_EQ(Ascii85DecodeGroup(Case.Chars) >> (8 * (4 - Case.Count)),
                Case.Group >> (8 * (4 - Case.Count)));
    }
  }
  // Five digits reach beyond 32 bits: the value wraps modulo 2^32.
  EXPECT_EQ(Ascii85DecodeGroup("uuuuu"),
            std::uint32_t(84ull * (85ull * 85 * 85 * 85 + 85 * 85 * 85 + 85 * 85 + 85 + 1)));
}

TEST(Crypt, EncipheredRoundTrips)
{
  struct TCase
  {
    int TextLength;
    int Length;
    int RecordSize; // enciphered bytes
    int ReadBack;   // characters read back
  } const Cases[] = {
      {1, 64, 84, 1},   {63, 64, 84, 63},     {64, 64, 85, 64},
      {70, 64, 85, 64}, {300, 400, 421, 300}, // two-byte prefix
  };
  const QByteArray Key = TestKey();
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.TextLength);
    QByteArray Text(Case.TextLength, Qt::Uninitialized);
    for (int I = 0; I < Text.size(); ++I)
      Text[I] = char(I * 7 + 1);
    const QByteArray Hex = EncryptSettingString(Key, Text, Case.Length, true);
    EXPECT_EQ(Hex.size(), 2 * Case.RecordSize);
    EXPECT_EQ(DecryptSettingString(Key, Hex, true), Text.left(Case.ReadBack));

    const QByteArray Stored = EncryptSettingString(Key, Text, Case.Length, false);
    const int Longest = Case.RecordSize / 4 * 5 + (Case.RecordSize % 4 ? Case.RecordSize % 4 + 1 : 0);
    EXPECT_LE(Stored.size(), Longest);
    EXPECT_EQ((Longest - Stored.size()) % 4, 0);
    EXPECT_EQ(DecryptSettingString(Key, Stored, false), Text.left(Case.ReadBack));

    // Random salt and padding: every store differs, each reads back.
    const QByteArray Again = EncryptSettingString(Key, Text, Case.Length, false);
    EXPECT_NE(Again, Stored);
    EXPECT_EQ(DecryptSettingString(Key, Again, false), Text.left(Case.ReadBack));
  }
}

TEST(Crypt, DamagedOrForeignTextsGiveNothing)
{
  const QByteArray Key = TestKey();
  const QByteArray Stored = EncryptSettingString(Key, "secret", 64, false);
  for (qsizetype Pos : {qsizetype(0), Stored.size() / 2, Stored.size() - 1}) {
    QByteArray Damaged = Stored;
    Damaged[Pos] = Damaged[Pos] == 'A' ? 'B' : 'A';
    EXPECT_EQ(DecryptSettingString(Key, Damaged, false), "") << Pos;
  }
  EXPECT_EQ(DecryptSettingString(BuildSettingsKey(ShortKeyText), Stored, false), "");
  EXPECT_EQ(DecryptSettingString(Key, "plain text", false), "");
  EXPECT_EQ(DecryptSettingString(Key, Stored.left(20), false), "");
  EXPECT_EQ(DecryptSettingString(Key, "", false), "");
}
