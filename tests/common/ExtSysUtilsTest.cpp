#include "common/ExtSysUtils.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <vector>

using namespace Qt::StringLiterals;

// The system's text alone, as a person reads it; only a number without
// one shows its code.
TEST(ExtSysUtils, SystemErrorText)
{
  struct TCase
  {
    int Code;
    QString Expected;
  } const Cases[] = {
      {ENOENT, u"No such file or directory"_s},
      {ENOTDIR, u"Not a directory"_s},
      {ENOSPC, u"No space left on device"_s},
      {0x20000001, u"Error code = 0x20000001"_s}, // no text for this number
      {-1, u"Error code = 0xFFFFFFFF"_s},
  };
  for (const TCase& Case : Cases) {
    EXPECT_EQ(SystemErrorText(Case.Code), Case.Expected) << Case.Code;
    EXPECT_EQ(PlainErrorText(Case.Code), Case.Expected) << Case.Code;
  }
}

// Runs with a fixed default locale and puts the previous one back.
class ExtSysUtilsFormat : public testing::Test
{
protected:
  void TearDown() override { QLocale::setDefault(FSaved); }
  void UseLocale(const QLocale& Locale) { QLocale::setDefault(Locale); }

private:
  QLocale FSaved;
};

struct TFormatCase
{
  const char* Pattern;
  std::vector<TFormatArg> Args;
  QString Expected;
};

// The vector is spread into an initializer list of up to three arguments;
// that is all the cases need.
QString FormatCase(const TFormatCase& Case)
{
  const QString Pattern = QString::fromUtf8(Case.Pattern);
  const auto& A = Case.Args;
  switch (A.size()) {
  case 0:
    return FormatSafe(Pattern, {});
  case 1:
    return FormatSafe(Pattern, {A[0]});
  case 2:
    return FormatSafe(Pattern, {A[0], A[1]});
  default:
    return FormatSafe(Pattern, {A[0], A[1], A[2]});
  }
}

void CheckCases(const std::vector<TFormatCase>& Cases)
{
  for (const TFormatCase& Case : Cases)
    EXPECT_EQ(FormatCase(Case), Case.Expected) << Case.Pattern << " gave " << FormatCase(Case).toStdString();
}

TEST_F(ExtSysUtilsFormat, Integers)
{
  CheckCases({
      {"%d files", {3}, u"3 files"_s},
      {"%5d|%-5d|", {42, 42}, u"   42|42   |"_s},
      {"%.4d", {-5}, u"-0005"_s},
      {"%6.3d", {7}, u"   007"_s},
      {"%.1d", {123}, u"123"_s}, // precision never cuts digits
      {"%d", {std::numeric_limits<std::int64_t>::min()}, u"-9223372036854775808"_s},
      {"%d", {std::numeric_limits<std::uint64_t>::max()}, u"18446744073709551615"_s},
      {"%u", {-1}, u"4294967295"_s},
      {"%x", {255}, u"FF"_s},
      {"%.4x", {255u}, u"00FF"_s},
      {"%x", {-1}, u"FFFFFFFF"_s},
      {"%x", {-1LL}, u"FFFFFFFFFFFFFFFF"_s},
      {"0x%.8X", {int(0x80070005u)}, u"0x80070005"_s},
      {"%p", {0x1234u}, u"0000000000001234"_s},
      {"%D%U%X", {1, 2, 10}, u"12A"_s},
  });
}

TEST_F(ExtSysUtilsFormat, TextsIndexesAndStars)
{
  CheckCases({
      {"%s", {"\xC3\xA9t\xC3\xA9"}, u"\u00E9t\u00E9"_s},
      {"%s", {QStringView(u"view")}, u"view"_s},
      {"%.3s|%-4s|%4s", {"abcdef", "ab", "ab"}, u"abc|ab  |  ab"_s},
      {"%1:s %0:s %s", {"a", "b"}, u"b a b"_s},
      {"%0:-3s|", {"a"}, u"a  |"_s},
      {"%*d", {4, 7}, u"   7"_s},
      {"%-*.*d|", {5, 2, 3}, u"03   |"_s},
      {"%.*s", {2, "abc"}, u"ab"_s},
      {"100%% of %s", {"x"}, u"100% of x"_s},
      {"no specifiers", {"unused"}, u"no specifiers"_s},
  });
}

TEST_F(ExtSysUtilsFormat, Floats)
{
  UseLocale(QLocale::c());
  CheckCases({
      {"%f", {3.14159}, u"3.14"_s},
      {"%.0f|%.3f", {2.6, -1.5}, u"3|-1.500"_s},
      {"%.2f", {-0.001}, u"0.00"_s},
      {"%8.1f|", {2.26}, u"     2.3|"_s},
      {"%e", {1500.0}, u"1.50000000000000E+003"_s},
      {"%.3e", {-0.00123}, u"-1.23E-003"_s},
      {"%g", {123.456}, u"123.456"_s},
      {"%g|%g|%g", {0.000001, 0.00001, 1e20}, u"1E-6|0.00001|1E20"_s},
      {"%.3g|%g", {1234.5, 100.0}, u"1.23E3|100"_s},
      {"%n", {1234567.891}, u"1,234,567.89"_s},
      {"%.0n|%n", {999.0, -1000.0}, u"999|-1,000.00"_s},
  });

  UseLocale(QLocale(QLocale::German, QLocale::Germany));
  CheckCases({
      {"%n", {1234567.891}, u"1.234.567,89"_s},
      {"%.1f|%g", {1.26, 0.5}, u"1,3|0,5"_s},
  });

  UseLocale(QLocale(QLocale::English, QLocale::UnitedStates));
  CheckCases({{"%m", {1234.5}, u"$1,234.50"_s}});
}

TEST_F(ExtSysUtilsFormat, ErrorsGiveThePattern)
{
  CheckCases({
      {"%d files", {"text"}, u"Format error: %d files"_s},
      {"%s files", {5}, u"Format error: %s files"_s},
      {"%f", {1}, u"Format error: %f"_s},
      {"%x", {1.5}, u"Format error: %x"_s},
      {"%d and %d", {1}, u"Format error: %d and %d"_s},
      {"%2:d", {1, 2}, u"Format error: %2:d"_s},
      {"%q", {1}, u"Format error: %q"_s},
      {"50%", {}, u"Format error: 50%"_s},
      {"%5", {1}, u"Format error: %5"_s},
      {"%5-d", {1}, u"Format error: %5-d"_s},
      {"%*d", {"x", 1}, u"Format error: %*d"_s},
      {"%*d", {-3, 1}, u"Format error: %*d"_s},
      {"%999999999d", {1}, u"Format error: %999999999d"_s},
  });
}
