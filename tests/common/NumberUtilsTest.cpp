#include "common/NumberUtils.h"

#include "common/Exceptions.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

namespace {

constexpr std::int64_t KiB = 1024;
constexpr std::int64_t MiB = 1024 * KiB;
constexpr std::int64_t GiB = 1024 * MiB;
constexpr std::int64_t Int64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t Int64Max = std::numeric_limits<std::int64_t>::max();

// Pins the default locale for one test and restores the previous one.
class TLocaleScope
{
public:
  explicit TLocaleScope(const QLocale& Locale) { QLocale::setDefault(Locale); }
  ~TLocaleScope() { QLocale::setDefault(FSaved); }

private:
  QLocale FSaved;
};

} // namespace

TEST(NumberUtils, Texts)
{
  TLocaleScope Locale(QLocale(QLocale::English, QLocale::UnitedStates));
  struct TCase
  {
    const char* Name;
    QString Actual;
    QStringView Expected;
  } const Cases[] = {
      {"zero padded", ZeroPadded(7, 3), u"007"},
      {"zero padded negative", ZeroPadded(-7, 3), u"-007"},
      {"zero padded longer", ZeroPadded(1234, 2), u"1234"},
      {"zero padded min", ZeroPadded(Int64Min, 0), u"-9223372036854775808"},
      {"width plain", WidthDecimal(42, 0), u"42"},
      {"width right-aligned", WidthDecimal(-42, 5), u"  -42"},
      {"width not cut", WidthDecimal(123456, 3), u"123456"},
      {"width separators on top", WidthDecimal(1234567, -10), u"   1,234,567"},
      {"width no separator after sign", WidthDecimal(-123456, -7), u"-123,456"},
      {"width min", WidthDecimal(Int64Min, -1), u"-9,223,372,036,854,775,808"},
      {"group from right", GroupDigitText(QStringLiteral("12345678"), 4, u' '), u"1234 5678"},
      {"group partial", GroupDigitText(QStringLiteral("12345"), 3, u'.'), u"12.345"},
      {"group off", GroupDigitText(QStringLiteral("12345"), 0, u'.'), u"12345"},
      {"pad", PadLeftChar(QStringLiteral("7"), u'*', 3), u"**7"},
      {"pad longer", PadLeftChar(QStringLiteral("1234"), u'*', 2), u"1234"},
      {"hex grouped", IntToHexStr(0xDEADBEEF, 8, 4), u"DEAD BEEF"},
      {"hex padded", IntToHexStr(0x1F, 4, 0), u"001F"},
      {"hex zero", IntToHexStr(0, 0, 0), u"0"},
      {"bin grouped", IntToBinStr(5, 8, 4), u"0000 0101"},
      {"oct", IntToOctStr(8, 0, 0), u"10"},
      {"oct max", IntToOctStr(0xFFFFFFFF, 0, 0), u"37777777777"},
      {"dec zero padded", IntToDecStr(-5, 3, 0, true), u"-005"},
      {"dec grouped", IntToDecStr(1234567, 0, 3, false), u"1 234 567"},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(Case.Actual, Case.Expected.toString()) << Case.Name;
}

TEST(NumberUtils, FormatByteSize)
{
  TLocaleScope Locale(QLocale(QLocale::English, QLocale::UnitedStates));
  struct TCase
  {
    std::int64_t Size;
    bool DecimalUnits;
    bool DropWholeDecimals;
    char16_t Separator;
    const char16_t* Expected;
  } const Cases[] = {
      {1023, false, false, 0, u"1023 B"},
      {1024, false, false, 0, u"1.00 KiB"},
      {1536, false, false, 0, u"1.50 KiB"},
      {15872, false, false, 0, u"15.5 KiB"},
      {100 * KiB, false, false, 0, u"100 KiB"},
      {999, true, false, 0, u"999 B"},
      {1000, true, false, 0, u"1.00 kB"},
      {150000, true, false, 0, u"150 kB"},
      {2500000, true, false, 0, u"2.50 MB"},
      {5 * GiB, false, false, 0, u"5.00 GiB"},
      {2048 * GiB, false, false, 0, u"2048.00 GiB"},
      {Int64Max, false, false, 0, u"8589934592.00 GiB"},
      {1024, false, true, 0, u"1 KiB"},
      {1053819, false, true, 0, u"1 MiB"}, // 1.005 MiB
      {56371, false, true, 0, u"55 KiB"},  // 55.05 KiB, one decimal
      {56371, false, false, 0, u"55.0 KiB"},
      {3 * GiB / 2, false, true, 0, u"1.50 GiB"},
      {1536, false, false, u',', u"1,50 KiB"},
      {-5, false, false, 0, u"-5 B"},
      {Int64Min, true, false, 0, u"-9223372036854775808 B"},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(FormatByteSize(Case.Size, Case.DecimalUnits, Case.DropWholeDecimals, QChar(Case.Separator)),
              QString::fromUtf16(Case.Expected))
        << Case.Size;
}

TEST(NumberUtils, UserLocaleSeparators)
{
  TLocaleScope Locale(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(FormatByteSize(1536, false, false, QChar(0)), QStringLiteral("1,50 KiB"));
  EXPECT_EQ(FormatByteSize(1536, false, false, u'.'), QStringLiteral("1.50 KiB"));
  EXPECT_EQ(WidthDecimal(1234567, -7), QStringLiteral("1.234.567"));
}

TEST(NumberUtils, IsNearlyWhole)
{
  struct TCase
  {
    double Value;
    int Decimals;
    bool Expected;
  } const Cases[] = {
      {0.5, 0, true}, {1.0, 3, false}, {1.95, 1, true}, {1.85, 1, false}, {2.995, 2, true}, {2.98, 2, false},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(IsNearlyWhole(Case.Value, Case.Decimals), Case.Expected) << Case.Value << " " << Case.Decimals;
}

TEST(NumberUtils, Parsers)
{
  enum TKind
  {
    kHex,
    kOct,
    kBin
  };
  struct TCase
  {
    TKind Kind;
    const char* Text;
    bool Ok;
    std::int64_t Value;
  } const Cases[] = {
      {kHex, "DEAD BEEF", true, 0xDEADBEEF},
      {kHex, "$deadbeef", true, 0xDEADBEEF},
      {kHex, "-1F", true, -31},
      {kHex, "-$10", true, -16},
      {kHex, "7FFFFFFFFFFFFFFF", true, Int64Max},
      {kHex, "FFFF FFFF FFFF FFFF", true, -1},
      {kHex, "00000000000000000001", true, 1},
      {kHex, "1 0000 0000 0000 0000", false, 0},
      {kHex, "0x1F", false, 0},
      {kHex, "$-1", false, 0},
      {kHex, "1G", false, 0},
      {kHex, "-", false, 0},
      {kHex, "", false, 0},
      {kOct, "%17", true, 15},
      {kOct, "-%17", true, -15},
      {kOct, "1 777 777 777 777 777 777 777", true, -1},
      {kOct, "2000000000000000000000", false, 0},
      {kOct, "18", false, 0},
      {kOct, "%", true, 0},
      {kOct, "  ", true, 0},
      {kOct, "", false, 0},
      {kBin, "!1010", true, 10},
      {kBin, "0000 0101", true, 5},
      {kBin, "1111111111111111111111111111111111111111111111111111111111111111", true, -1},
      {kBin, "10000000000000000000000000000000000000000000000000000000000000000", false, 0},
      {kBin, "102", false, 0},
      {kBin, "-!", true, 0},
  };
  const char* const KindNames[] = {"hex", "octal", "binary"};
  for (const TCase& Case : Cases) {
    const QString Text = QString::fromLatin1(Case.Text);
    std::int64_t Value = 99;
    std::function<std::int64_t(const QString&)> Convert;
    bool Ok = false;
    switch (Case.Kind) {
    case kHex:
      Ok = TryHexStrToInt(Text, Value);
      Convert = HexStrToInt;
      break;
    case kOct:
      Ok = TryOctStrToInt(Text, Value);
      Convert = OctStrToInt;
      break;
    case kBin:
      Ok = TryBinStrToInt(Text, Value);
      Convert = BinStrToInt;
      break;
    }
    EXPECT_EQ(Ok, Case.Ok) << Case.Text;
    EXPECT_EQ(Value, Case.Value) << Case.Text;
    if (Case.Ok) {
      EXPECT_EQ(Convert(Text), Case.Value) << Case.Text;
      continue;
    }
    try {
      Convert(Text);
      ADD_FAILURE() << "no error for " << Case.Text;
    } catch (const EConvertError& Error) {
      EXPECT_EQ(Error.Message(), Text + QLatin1String(" is not a valid ") +
                                     QLatin1String(KindNames[Case.Kind]) + QLatin1String(" value"));
    }
  }
}

TEST(NumberUtils, TryStrToByteSize)
{
  TLocaleScope Locale(QLocale(QLocale::German, QLocale::Germany));
  struct TCase
  {
    const char* Text;
    char16_t DecSep; // 0: the locale's (",")
    bool Ok;
    std::int64_t Size;
  } const Cases[] = {
      {"1.5 GB", u'.', true, 1500000000},
      {"1,5 GB", 0, true, 1500000000},
      {"1.5 GB", 0, false, 0}, // not the locale's separator
      {"2 KiB", u'.', true, 2 * KiB},
      {"2kib", u'.', true, 2 * KiB},
      {"10 kb", u'.', true, 10000},
      {"7", u'.', true, 7},
      {" 7 B ", u'.', true, 7},
      {"0.5 Mi", u'.', true, MiB / 2},
      {"3 T", u'.', true, 3000000000000},
      {"-1 K", u'.', true, -1000},
      {"", u'.', true, 0},
      {"3 X", u'.', false, 0},
      {"abc", u'.', false, 0},
      {"1.2.3 K", u'.', false, 0},
      {"1 5 K", u'.', false, 0},
      {"B", u'.', false, 0},
      {"K", u'.', false, 0},
      {"5-", u'.', false, 0},
      {"inf K", u'.', false, 0},
      {"9000000 TiB", u'.', false, 0}, // beyond the 64-bit range
  };
  for (const TCase& Case : Cases) {
    std::int64_t Size = 42;
    EXPECT_EQ(TryStrToByteSize(QString::fromUtf8(Case.Text), Size, QChar(Case.DecSep)), Case.Ok) << Case.Text;
    EXPECT_EQ(Size, Case.Size) << Case.Text;
  }
}
