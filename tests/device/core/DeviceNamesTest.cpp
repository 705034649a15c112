#include "device/core/DeviceNames.h"

#include "common/TextEncoding.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Qt::StringLiterals;

TEST(DeviceNames, EveryNameBecomesOneHarmlessComponent)
{
  const QString Long250 = QString(250, u'a');
  const struct
  {
    QString Name;
    QString Local;
  } Cases[] = {
      {u"IMG_0001.JPG"_s, u"IMG_0001.JPG"_s},
      {u"Ünïcödé ✓ name.txt"_s, u"Ünïcödé ✓ name.txt"_s},
      {u"a\\b.txt"_s, u"a\\b.txt"_s}, // a backslash is an ordinary character here
      {u"a/b"_s, u"a_b"_s},
      {u"../x"_s, u".._x"_s},
      {u"/etc/passwd"_s, u"_etc_passwd"_s},
      {u"."_s, u"%2E"_s},
      {u".."_s, u"%2E%2E"_s},
      {u"..."_s, u"..."_s},
      {u".hidden"_s, u".hidden"_s},
      {u""_s, u"o00010001.0000002a.data"_s},
      {QString(u"nul\0byte"_s), u"nul_byte"_s},
      {u"tab\tline\nfeed\r\x1f\x7f"_s, u"tab_line_feed___"_s},
      {Long250 + u".jpeg"_s, Long250 + u".jpeg"_s},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(SanitizeDeviceName(Case.Name, u"o00010001.0000002a"_s), Case.Local) << Case.Name.toStdString();
  EXPECT_EQ(SanitizeDeviceName({}, u"../../x"_s), u".._.._x.data"_s) << "the id is made safe too";
}

TEST(DeviceNames, AFatDestinationGetsOnlyNamesItCanHold)
{
  const TDestNameRules Fat{true, true, true, true};
  const struct
  {
    QString Name;
    QString Local;
  } Cases[] = {
      {u"a\\b.txt"_s, u"a_b.txt"_s},    {u"what? <why> \"so\": a*b|c"_s, u"what_ _why_ _so__ a_b_c"_s},
      {u"trailing."_s, u"trailing_"_s}, {u"blank "_s, u"blank_"_s},
      {u".."_s, u"%2E%2E"_s},           {u"Ünïcödé 😀.txt"_s, u"Ünïcödé 😀.txt"_s},
      // A byte that is not UTF-8, which FAT refuses, goes as the others do.
      {DecodeFileName("ff\xFF.txt"), u"ff_.txt"_s},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(SanitizeDeviceName(Case.Name, u"id"_s, Fat), Case.Local) << Case.Name.toStdString();
  // Elsewhere such a byte stays, so that the copy has the file's own name.
  EXPECT_EQ(EncodeFileName(SanitizeDeviceName(DecodeFileName("ff\xFF.txt"), u"id"_s)), "ff\xFF.txt");
  EXPECT_EQ(SanitizeDeviceName(DecodeFileName("ff\xFF.txt"), u"id"_s, {.Utf8Only = true}), u"ff_.txt"_s);
}

TEST(DeviceNames, ANumberedLongNameStillFitsWithItsSuffix)
{
  const QString Long = SanitizeDeviceName(QString(300, u'l'), u"id"_s, {}, 3);
  EXPECT_EQ(Long.toUtf8().size(), MaxLocalNameBytes - 3);
  const std::vector<QString> Longs = DistinctLocalNames({{Long, u".gz"_s}, {Long, u".gz"_s}}, false);
  EXPECT_EQ(Longs[1].toUtf8().size(), MaxLocalNameBytes);
  EXPECT_TRUE(Longs[1].endsWith(u" (2).gz"_s)) << Longs[1].toStdString();
}

TEST(DeviceNames, LongNamesAreCutWithAHashAndKeepTheirExtension)
{
  const QRegularExpression HashedJpeg(u"^a+~[0-9a-f]{8}\\.jpeg$"_s);
  const QString A = QString(300, u'a') + u"1.jpeg"_s;
  const QString B = QString(300, u'a') + u"2.jpeg"_s;
  const QString LocalA = SanitizeDeviceName(A, u"id"_s);
  const QString LocalB = SanitizeDeviceName(B, u"id"_s);
  EXPECT_EQ(LocalA.toUtf8().size(), MaxLocalNameBytes);
  EXPECT_TRUE(HashedJpeg.match(LocalA).hasMatch()) << LocalA.toStdString();
  EXPECT_NE(LocalA, LocalB) << "names that differ only at their end stay apart";
  EXPECT_EQ(SanitizeDeviceName(A, u"id"_s), LocalA) << "the same name gives the same local name";

  // Two-byte characters are never split; an extension of more than 16 bytes
  // is not kept.
  const QString Umlauts = QString(200, u'ä') + u"."_s + QString(20, u'x');
  const QString Local = SanitizeDeviceName(Umlauts, u"id"_s);
  EXPECT_LE(Local.toUtf8().size(), MaxLocalNameBytes);
  EXPECT_GE(Local.toUtf8().size(), MaxLocalNameBytes - 1);
  EXPECT_EQ(QString::fromUtf8(Local.toUtf8()), Local);
  EXPECT_TRUE(QRegularExpression(u"^ä+~[0-9a-f]{8}$"_s).match(Local).hasMatch()) << Local.toStdString();

  EXPECT_LE(SanitizeDeviceName({}, QString(400, u'i')).toUtf8().size(), MaxLocalNameBytes);
}

} // namespace
