#include "common/TextEncoding.h"

#include <gtest/gtest.h>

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
