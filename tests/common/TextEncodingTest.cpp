#include "common/TextEncoding.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

TEST(TextEncoding, Windows1252RoundTripsEveryByte)
{
  QByteArray All(256, Qt::Uninitialized);
  for (int I = 0; I < 256; ++I)
    All[I] = char(I);
  const QString Text = DecodeWindows1252(All);
  EXPECT_EQ(Text[0x80], QChar(0x20AC));
  EXPECT_EQ(Text[0x81], QChar(0x0081));
  EXPECT_EQ(Text[0x9F], QChar(0x0178));
  EXPECT_EQ(Text[0xE9], QChar(0x00E9));
  bool Exact = true;
  EXPECT_EQ(EncodeWindows1252(Text, &Exact), All);
  EXPECT_TRUE(Exact);
}

TEST(TextEncoding, Windows1252MarksCharactersItLacks)
{
  bool Exact = true;
  EXPECT_EQ(EncodeWindows1252(u"a\u0416b", &Exact), QByteArray("a?b"));
  EXPECT_FALSE(Exact);
  EXPECT_FALSE(FitsWindows1252(u"\u0416"));
  EXPECT_TRUE(FitsWindows1252(u"\u20AC\u00FF"));
}

TEST(TextEncoding, Cp437RoundTripsEveryByte)
{
  QByteArray All(256, Qt::Uninitialized);
  for (int I = 0; I < 256; ++I)
    All[I] = char(I);
  const QString Text = DecodeCp437(All);
  EXPECT_EQ(Text[0x14], QChar(0x00B6)); // pilcrow
  EXPECT_EQ(Text[0x15], QChar(0x00A7)); // section sign
  EXPECT_EQ(Text[0x41], QChar(u'A'));
  EXPECT_EQ(Text[0x81], QChar(0x00FC)); // ü
  EXPECT_EQ(Text[0xC4], QChar(0x2500)); // box drawing
  EXPECT_EQ(Text[0xE1], QChar(0x00DF)); // ß
  EXPECT_EQ(Text[0xFF], QChar(0x00A0));
  bool Exact = true;
  EXPECT_EQ(EncodeCp437(Text, &Exact), All);
  EXPECT_TRUE(Exact);
}

TEST(TextEncoding, Cp437MarksCharactersItLacks)
{
  struct TCase
  {
    const char16_t* Text;
    QByteArray Bytes;
    bool Exact;
  } const Cases[] = {
      {u"Gr\u00FC\u00DFe \u00B6\u00A7",
       "Gr\x81\xE1"
       "e \x14\x15",
       true},
      {u"\u20AC\u00E9", "?\x82", false}, // no euro sign
      {u"a\u0014", "a?", false},         // 0x14 stands for the pilcrow
  };
  for (const TCase& Case : Cases) {
    bool Exact = true;
    EXPECT_EQ(EncodeCp437(QStringView(Case.Text), &Exact), Case.Bytes);
    EXPECT_EQ(Exact, Case.Exact);
  }
}

TEST(TextEncoding, Utf8Validity)
{
  struct TCase
  {
    const char* Bytes;
    bool Valid;
  } const Cases[] = {
      {"plain", true},
      {"\xC3\xA9", true},          // é
      {"\xE2\x82\xAC", true},      // €
      {"\xF0\x9F\x98\x80", true},  // U+1F600
      {"\xE9t\xE9", false},        // Windows-1252 "été"
      {"\xC0\xAF", false},         // overlong '/'
      {"\xED\xA0\x80", false},     // surrogate
      {"\xF4\x90\x80\x80", false}, // beyond U+10FFFF
      {"\xE2\x82", false},         // cut short
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(IsValidUtf8(Case.Bytes, qstrlen(Case.Bytes)), Case.Valid) << Case.Bytes;
}

// File names keep their bytes through the text they are handled as: what is
// no UTF-8 comes back byte for byte, and what is stays readable text.
TEST(TextEncoding, FileNamesRoundTripEveryByte)
{
  struct TCase
  {
    const char* Name;
    QByteArray Bytes;
    QString Text; // as the suite shows and compares it
  } const Cases[] = {
      {"ASCII", "report.txt", u"report.txt"_s},
      {"UTF-8", "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80", u"gr\u00FC\u00DF \U0001F600"_s},
      {"control characters", "a\tb\rc\nd", u"a\tb\rc\nd"_s},
      {"Latin-1", "caf\xE9.txt", u"caf"_s + QChar(0xDCE9) + u".txt"_s},
      {"0xFF", "\xFF", QString(QChar(0xDCFF))},
      {"cut short", "x\xE2\x82", u"x"_s + QChar(0xDCE2) + QChar(0xDC82)},
      {"overlong", "\xC0\xAF", QString(QChar(0xDCC0)) + QChar(0xDCAF)},
      {"surrogate in UTF-8", "\xED\xA0\x80", QString(QChar(0xDCED)) + QChar(0xDCA0) + QChar(0xDC80)},
      {"good after bad", "\xFF\xC3\xA4", QString(QChar(0xDCFF)) + u"\u00E4"_s},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    EXPECT_EQ(DecodeFileName(Case.Bytes), Case.Text);
    EXPECT_EQ(EncodeFileName(Case.Text), Case.Bytes);
  }
  // Every byte alone and after a lead byte that waits for more.
  for (int Byte = 0; Byte < 256; ++Byte)
    for (const QByteArray& Bytes : {QByteArray(1, char(Byte)), QByteArray("\xE2") + char(Byte)})
      EXPECT_EQ(EncodeFileName(DecodeFileName(Bytes)), Bytes) << Byte;
  // A surrogate pair is a character, whatever its second half.
  const QString Pair = QString(QChar(0xDBFF)) + QChar(0xDCFF);
  EXPECT_EQ(EncodeFileName(Pair), Pair.toUtf8());
}
