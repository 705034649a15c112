// The text, number and tick rules of the number edits, the check-box combo,
// the history lists and the placeholder picker, without widgets.

#include "common/IniFileUtils.h"
#include "dialogs/CheckBoxes.h"
#include "dialogs/HListBox.h"
#include "dialogs/MathUtils.h"
#include "dialogs/NumberEd.h"
#include "dialogs/PhDlg.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>
#include <ostream>

using namespace Qt::StringLiterals;

// gtest calls these when a comparison fails, so QString and QStringList values print as readable
// text and not as raw bytes.
[[maybe_unused]] static void PrintTo(const QString& Text, std::ostream* Out)
{
  *Out << '"' << Text.toStdString() << '"';
}

[[maybe_unused]] static void PrintTo(const QStringList& List, std::ostream* Out)
{
  *Out << '[' << List.join(u"|"_s).toStdString() << ']';
}

namespace {

// Every number system the round-trip test walks through.
const TNumMode Modes[] = {nmDecimal, nmHex, nmOctal, nmBin, nmZeroDec};

// The defaults mean no byte split, a digit count taken from Bits, no grouping, and a prefix.
TNumberFormat Format(TNumMode Mode, int Bits, bool Bytes = false, int Digits = 0, int Group = 0,
                     bool Prefix = true)
{
  TNumberFormat Result;
  Result.NumMode = Mode;
  Result.Bits = Bits;
  Result.Bytes = Bytes;
  Result.Digits = Digits;
  Result.GroupDigits = Group;
  Result.Prefix = Prefix;
  return Result;
}

} // namespace

// --- Number edits ---

TEST(NumberEditRules, PowerOfTwoClampsItsExponent)
{
  // Exponents below 1 give 1. From 63 up only the sign bit is set, so the result is LLONG_MIN, and
  // 62 is the largest positive power.
  const struct
  {
    int N;
    std::int64_t Expected;
  } Cases[] = {{-3, 1}, {0, 1}, {10, 1024}, {62, std::int64_t{1} << 62}, {63, LLONG_MIN}, {100, LLONG_MIN}};
  for (const auto& Case : Cases)
    EXPECT_EQ(PowerOfTwo(Case.N), Case.Expected) << Case.N;
}

TEST(NumberEditRules, DigitsFollowTheWidthInWholeNumbers)
{
  // Digits are Bits divided by the bits per digit, rounded up: hex takes 4, octal 3 and binary 1,
  // so 32 bits in octal is 11. Zero-padded decimal counts the digits of the largest unsigned value
  // of that width, as 65535 gives 5. Widths above 64 count as 64, a digit count of its own wins,
  // and plain decimal gets none unless one is given.
  const struct
  {
    TNumMode Mode;
    int Bits;
    int Digits;
    int Expected;
  } Cases[] = {
      // The usual widths.
      {nmHex, 8, 0, 2},
      {nmHex, 16, 0, 4},
      {nmHex, 32, 0, 8},
      {nmOctal, 8, 0, 3},
      {nmOctal, 16, 0, 6},
      {nmOctal, 32, 0, 11},
      {nmBin, 8, 0, 8},
      {nmBin, 16, 0, 16},
      {nmBin, 32, 0, 32},
      {nmZeroDec, 8, 0, 3},
      {nmZeroDec, 16, 0, 5},
      {nmZeroDec, 32, 0, 10},
      // Widths that a floating-point count got wrong.
      {nmHex, 4, 0, 1},
      {nmHex, 12, 0, 3},
      {nmHex, 20, 0, 5},
      {nmBin, 62, 0, 62},
      // The ends.
      {nmHex, 64, 0, 16},
      {nmOctal, 64, 0, 22},
      {nmBin, 64, 0, 64},
      {nmZeroDec, 64, 0, 20},
      {nmHex, 1, 0, 1},
      {nmHex, 200, 0, 16},
      // A digit count of its own, and plain decimal, which has none.
      {nmHex, 32, 5, 5},
      {nmDecimal, 32, 0, 0},
      {nmDecimal, 32, 6, 6},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(NumberEditDigits(Case.Mode, Case.Bits, Case.Digits), Case.Expected)
        << Case.Mode << " " << Case.Bits << " " << Case.Digits;
}

TEST(NumberEditRules, TextOfAValue)
{
  // Hex takes '$', octal '%' and binary '!'. A value is cut to Bits, so -1 at 32 bits gives
  // $FFFFFFFF. A byte split writes one part per byte, each with its own prefix and width, joined
  // by '_': 65 at 16 bits in octal is %000_%101. Twelve bits make two byte parts, while an 8-bit
  // value has one part and so no '_'.
  const struct
  {
    std::int64_t Value;
    TNumberFormat Format;
    const char* Expected;
  } Cases[] = {
      {0, Format(nmDecimal, 32), "0"},
      {-5, Format(nmDecimal, 32), "-5"},
      {42, Format(nmDecimal, 32, false, 6), "    42"},
      {1234567, Format(nmDecimal, 32, false, 0, 3), "1 234 567"},
      {3000000000, Format(nmDecimal, 32), "3000000000"},
      {255, Format(nmHex, 32), "$000000FF"},
      {255, Format(nmHex, 16), "$00FF"},
      {255, Format(nmHex, 12), "$0FF"},
      {10, Format(nmHex, 4), "$A"},
      {255, Format(nmHex, 20), "$000FF"},
      {255, Format(nmHex, 32, false, 0, 0, false), "000000FF"},
      {0xABCDEF, Format(nmHex, 32, false, 0, 4), "$00AB CDEF"},
      {-1, Format(nmHex, 32), "$FFFFFFFF"},
      {8, Format(nmOctal, 8), "%010"},
      {5, Format(nmBin, 8), "!00000101"},
      {42, Format(nmZeroDec, 16), "00042"},
      {511, Format(nmHex, 32, true), "$00_$00_$01_$FF"},
      {0xABC, Format(nmHex, 12, true), "$0A_$BC"},
      {511, Format(nmDecimal, 16, true), "  1_255"},
      {511, Format(nmZeroDec, 16, true), "001_255"},
      {5, Format(nmBin, 8, true), "!00000101"},
      {65, Format(nmOctal, 16, true), "%000_%101"},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(NumberEditText(Case.Value, Case.Format), QLatin1String(Case.Expected)) << Case.Expected;
}

TEST(NumberEditRules, ReadingATextTellsWhatDidNotConvert)
{
  const struct
  {
    const char* Text;
    bool Prefix;
    TNumMode InputMode;
    std::int64_t Expected;
    bool Error;
  } Cases[] = {
      {"", true, nmDecimal, 0, false},
      {"+", true, nmDecimal, 0, false},
      {" - ", true, nmDecimal, 0, false},
      {"  42 ", true, nmDecimal, 42, false},
      {"-17", true, nmDecimal, -17, false},
      {"1 234", true, nmDecimal, 1234, false},
      {"2147483647", true, nmDecimal, 2147483647, false},
      {"2147483648", true, nmDecimal, 0, true},
      {"abc", true, nmDecimal, 0, true},
      {"$1F", true, nmDecimal, 31, false},
      {"$1F", false, nmDecimal, 0, true},
      {"1F", false, nmHex, 31, false},
      {"1F", true, nmHex, 0, true}, // with a prefix, no "$" means decimal
      {"%17", true, nmDecimal, 15, false},
      {"!101", true, nmDecimal, 5, false},
      {"$00_$00_$01_$FF", true, nmDecimal, 511, false},
      {"  1_255", true, nmDecimal, 511, false},
      {"$FF_zz", true, nmDecimal, 0xFF00, true},
      {"_5", true, nmDecimal, 5, true},
  };
  // Blank text and a lone sign read as 0 without error, and any value above the signed 32-bit
  // limit is an error. With the prefix on, '$', '%' and '!' choose the base and bare digits are
  // decimal. With it off, InputMode chooses and '$' is an error. Parts split by '_' are shifted in
  // one byte at a time: "$FF_zz" keeps 0xFF shifted left by 8 and reports the bad part.
  for (const auto& Case : Cases) {
    // Error starts as the opposite of the expected value, so each row proves the function writes
    // it both ways.
    bool Error = !Case.Error;
    EXPECT_EQ(ReadNumberEditText(QLatin1String(Case.Text), Case.Prefix, Case.InputMode, Error), Case.Expected)
        << Case.Text;
    EXPECT_EQ(Error, Case.Error) << Case.Text;
  }
}

TEST(NumberEditRules, EveryFormatReadsBackItsOwnText)
{
  // Every mode with and without byte split, grouping and prefix must read back its own 32-bit text
  // unchanged and without error.
  const std::int64_t Values[] = {0, 1, 255, 511, 65535, 0x7FFFFFFF};
  for (const TNumMode Mode : Modes)
    for (const bool Bytes : {false, true})
      for (const int Group : {0, 3})
        for (const bool Prefix : {true, false})
          for (const std::int64_t Value : Values) {
            const TNumberFormat Shown = Format(Mode, 32, Bytes, 0, Group, Prefix);
            const QString Text = NumberEditText(Value, Shown);
            bool Error = true;
            EXPECT_EQ(ReadNumberEditText(Text, Prefix, Mode, Error), Value) << Text.toStdString();
            EXPECT_FALSE(Error) << Text.toStdString();
          }
}

TEST(NumberEditRules, TypedCharactersFitTheNumberSystem)
{
  const struct
  {
    TNumMode Mode;
    char16_t Key;
    bool Valid;
  } Cases[] = {
      {nmDecimal, u'7', true},      {nmDecimal, u'+', true},  {nmDecimal, u'-', true},
      {nmDecimal, u' ', true},      {nmDecimal, u'a', false}, {nmDecimal, u'$', false},
      {nmZeroDec, u'-', true},      {nmHex, u'$', true},      {nmHex, u'f', true},
      {nmHex, u'F', true},          {nmHex, u'G', false},     {nmHex, u'-', false},
      {nmOctal, u'%', true},        {nmOctal, u'7', true},    {nmOctal, u'8', false},
      {nmBin, u'!', true},          {nmBin, u'1', true},      {nmBin, u'2', false},
      {nmHex, u'\b', true},         {nmBin, u'\x1F', true},   {nmHex, u'\xE9', false},
      {nmDecimal, u'\x663', false}, // an Arabic-Indic digit
  };
  // Control characters below the space pass so that editing keys still work, while non-ASCII
  // digits such as U+0663 are refused. Hex accepts both letter cases, and '-' is allowed only in
  // the decimal modes.
  for (const auto& Case : Cases)
    EXPECT_EQ(IsValidNumberChar(QChar(Case.Key), Case.Mode), Case.Valid) << Case.Mode << " " << int(Case.Key);

  // With a prefix the first character of the text decides; a key that
  // replaces everything decides itself.
  const struct
  {
    char16_t Key;
    const char* Text;
    bool AllSelected;
    bool Prefix;
    TNumMode Expected;
  } Typing[] = {
      {u'$', "", false, true, nmHex},      {u'$', "12", false, true, nmDecimal},
      {u'$', "12", true, true, nmHex},     {u'F', "$1", false, true, nmHex},
      {u'5', "$1", true, true, nmDecimal}, {u'1', " !10", false, true, nmBin},
      {u'$', "", false, false, nmOctal},
  };
  // The last argument, nmOctal, is the edit's own mode and applies when the prefix is off. Traced:
  // '$' after "12" keeps decimal, but '$' with everything selected gives hex; " !10" gives binary,
  // so leading blanks are passed over.
  for (const auto& Case : Typing)
    EXPECT_EQ(
        TypingNumMode(QChar(Case.Key), QLatin1String(Case.Text), Case.AllSelected, Case.Prefix, nmOctal),
        Case.Expected)
        << Case.Text << " " << char(Case.Key);
}

TEST(NumberEditRules, RangeAndSteps)
{
  // Values outside the limits are pulled to the nearer one; when both limits are equal there is no
  // range, so 500 stays and is not out of range.
  const struct
  {
    std::int64_t Value, Min, Max, Clamped;
    bool OutOfRange;
  } Ranges[] = {
      {150, 1, 99, 99, true}, {0, 1, 99, 1, true},     {50, 1, 99, 50, false}, {1, 1, 99, 1, false},
      {99, 1, 99, 99, false}, {500, 7, 7, 500, false}, // equal limits switch the range off
  };
  for (const auto& Case : Ranges) {
    EXPECT_EQ(ClampToRange(Case.Value, Case.Min, Case.Max), Case.Clamped) << Case.Value;
    EXPECT_EQ(IsOutOfRange(Case.Value, Case.Min, Case.Max), Case.OutOfRange) << Case.Value;
  }

  // Steps stop at LLONG_MAX or LLONG_MIN instead of wrapping around.
  const struct
  {
    std::int64_t Value, Delta, Expected;
  } Steps[] = {
      {3598, 5, 3603},
      {-2, -5, -7},
      {LLONG_MAX - 1, 5, LLONG_MAX},
      {LLONG_MIN + 1, -5, LLONG_MIN},
      {LLONG_MAX, -1, LLONG_MAX - 1},
  };
  for (const auto& Case : Steps)
    EXPECT_EQ(StepValue(Case.Value, Case.Delta), Case.Expected) << Case.Value << " + " << Case.Delta;
}

TEST(NumberEditRules, RangeErrorTextNamesTheLimitsInTheEditsNumberSystem)
{
  // The limits are shown in the edit's system with its prefix, using only their low 32 bits: -1 in
  // hex shows as $FFFFFFFF, while decimal keeps a sign, as in -10.
  const struct
  {
    std::int64_t Min, Max;
    TNumMode Mode;
    const char* Expected;
  } Cases[] = {
      {1, 99, nmDecimal, "Range check error (1 .. 99)"},
      {2, 99, nmZeroDec, "Range check error (2 .. 99)"},
      {-10, 10, nmDecimal, "Range check error (-10 .. 10)"},
      {1, 255, nmHex, "Range check error ($1 .. $FF)"},
      {0, 8, nmOctal, "Range check error (%0 .. %10)"},
      {0, 5, nmBin, "Range check error (!0 .. !101)"},
      {-1, 0, nmHex, "Range check error ($FFFFFFFF .. $0)"},
      {0x100000005LL, 0x100000009LL, nmDecimal, "Range check error (5 .. 9)"}, // the low 32 bits
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(RangeErrorText(Case.Min, Case.Max, Case.Mode), QLatin1String(Case.Expected)) << Case.Expected;
}

// --- Check-box combo ---

TEST(CheckComboRules, LongAndShortForms)
{
  // The text splits at the first '|': the part before is the long form and the rest, including any
  // further '|', the short one; with no '|' both forms are the whole text.
  const struct
  {
    const char* Text;
    const char* Long;
    const char* Short;
  } Cases[] = {
      {"Monday|Mo", "Monday", "Mo"},
      {"Sunday", "Sunday", "Sunday"},
      {"a|b|c", "a", "b|c"},
      {"|x", "", "x"},
      {"", "", ""},
  };
  for (const auto& Case : Cases) {
    EXPECT_EQ(LongItemText(QLatin1String(Case.Text)), QLatin1String(Case.Long)) << Case.Text;
    EXPECT_EQ(ShortItemText(QLatin1String(Case.Text)), QLatin1String(Case.Short)) << Case.Text;
  }
}

TEST(CheckComboRules, SummaryAndHintOfTheTickedItems)
{
  const QStringList Items{u"Monday|Mo"_s, u"Tuesday|Tu"_s, u"Last day"_s};
  // Text joins the short forms of the ticked items with ',', Hint joins their long forms, and an
  // item without '|' serves as both.
  const struct
  {
    QList<bool> Checked;
    int Count;
    const char* Text;
    const char* Hint;
  } Cases[] = {
      {{true, true, false}, 2, "Mo,Tu", "Monday,Tuesday"},
      {{false, false, true}, 1, "Last day", "Last day"},
      {{false, false, false}, 0, "", ""},
      {{true, false, true}, 2, "Mo,Last day", "Monday,Last day"},
  };
  for (const auto& Case : Cases) {
    const TCheckSummary Summary = SummarizeChecks(Items, Case.Checked);
    EXPECT_EQ(Summary.Count, Case.Count) << Case.Text;
    EXPECT_EQ(Summary.Text, QLatin1String(Case.Text));
    EXPECT_EQ(Summary.Hint, QLatin1String(Case.Hint));
  }
}

TEST(CheckComboRules, TheDefaultIsTickedOnlyWhenNothingIs)
{
  // The answer is the index to tick, or -1. It is the default only when nothing is ticked, no tick
  // was counted before (LastCount 0) and the default lies inside the items; after the user unticks
  // the last item it is not forced back on.
  const struct
  {
    const char* Name;
    QList<bool> Checked;
    int DefaultIndex;
    int LastCount;
    int Expected;
  } Cases[] = {
      {"nothing ticked, none counted", {false, false, false}, 0, 0, 0},
      {"the user's own tick stays alone", {false, true, false}, 0, 0, -1},
      {"unticking the last item in the open list", {false, false, false}, 0, 1, -1},
      {"no default", {false, false, false}, -1, 0, -1},
      {"default beyond the items", {false, false, false}, 3, 0, -1},
      {"default already ticked", {true, false, false}, 0, 0, -1},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(DefaultItemToTick(Case.Checked, Case.DefaultIndex, Case.LastCount), Case.Expected) << Case.Name;
}

TEST(CheckComboRules, TheMaskCoversTheFirst32Items)
{
  // 31 days, a last-day entry and one item beyond the mask.
  QList<bool> Checked(33, false);
  Checked[32] = true;
  // Bit i stands for item i up to item 31: 0x80000001 ticks items 0 and 31.
  ApplyCheckMask(Checked, 0x80000001u);
  EXPECT_TRUE(Checked[0]);
  EXPECT_TRUE(Checked[31]);
  EXPECT_TRUE(Checked[32]) << "items from index 32 on keep their ticks";
  EXPECT_EQ(Checked.count(true), 3);
  EXPECT_EQ(CheckMask(Checked), 0x80000001u);

  // A zero mask clears only the first 32 items, so item 32 keeps its tick.
  ApplyCheckMask(Checked, 0);
  EXPECT_EQ(Checked.count(true), 1);
  EXPECT_EQ(CheckMask(Checked), 0u);

  QList<bool> Short{false, false};
  // A short list takes only the bits it has items for, so CheckMask gives 3.
  ApplyCheckMask(Short, 0xFFFFFFFFu);
  EXPECT_EQ(Short, QList<bool>({true, true}));
  EXPECT_EQ(CheckMask(Short), 3u);
}

// --- History lists ---

TEST(HistoryRules, MenuCaptionsAreNumberedInHex)
{
  // The number is the index plus one, in hex: 14 gives F and 99 gives 64. With hot keys off each
  // '&' is doubled so it shows as written.
  const struct
  {
    int Index;
    const char* Entry;
    bool ShowHotKeys;
    const char* Expected;
  } Cases[] = {
      {0, "a", true, "1 a"},       {8, "i", true, "9 i"},      {14, "x", true, "F x"},
      {15, "y", true, "10 y"},     {99, "z", true, "64 z"},    {0, "R&D", true, "1 R&D"},
      {0, "R&D", false, "1 R&&D"}, {1, "&&", false, "2 &&&&"},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(HistoryMenuCaption(Case.Index, QLatin1String(Case.Entry), Case.ShowHotKeys),
              QLatin1String(Case.Expected));
}

TEST(HistoryRules, AddingMovesAndDrops)
{
  // The history follows the combo box rules, with SetMaxLen as the limit.
  THistoryList List;
  List.SetMaxLen(3);
  const struct
  {
    const char* Text;
    QStringList Expected;
  } Steps[] = {
      {"c:\\data", {u"c:\\data"_s}},
      {"d:\\x", {u"d:\\x"_s, u"c:\\data"_s}},
      {"C:\\DATA", {u"C:\\DATA"_s, u"d:\\x"_s}}, // moved up in the new spelling
      {"", {u"C:\\DATA"_s, u"d:\\x"_s}},
      {"e", {u"e"_s, u"C:\\DATA"_s, u"d:\\x"_s}},
      {"f", {u"f"_s, u"e"_s, u"C:\\DATA"_s}}, // the oldest goes
  };
  for (const auto& Step : Steps) {
    List.AddString(QLatin1String(Step.Text));
    EXPECT_EQ(List.Strings(), Step.Expected) << Step.Text;
  }

  // "E" matches "e" regardless of case, so it moves to the top in the new spelling and carries 7
  // as its data.
  List.AddStringObject(u"E"_s, 7);
  EXPECT_EQ(List.Strings(), QStringList({u"E"_s, u"f"_s, u"C:\\DATA"_s}));
  EXPECT_EQ(List.Data(0), QVariant(7));
  // Removal also ignores case, and the remaining entries keep their data.
  List.RemString(u"c:\\data"_s);
  EXPECT_EQ(List.Strings(), QStringList({u"E"_s, u"f"_s}));
  EXPECT_EQ(List.Data(0), QVariant(7));

  // SetMaxLen ignores 0 and anything above 100 and keeps the earlier 3, but accepts 1 to 100.
  const struct
  {
    int MaxLen;
    int Expected;
  } Limits[] = {{0, 3}, {101, 3}, {100, 100}, {1, 1}};
  for (const auto& Limit : Limits) {
    THistoryList Sized;
    Sized.SetMaxLen(3);
    Sized.SetMaxLen(Limit.MaxLen);
    EXPECT_EQ(Sized.MaxLen(), Limit.Expected) << Limit.MaxLen;
  }

  // A fresh list holds 15 entries, so the sixteenth add drops "0". SetMaxLen(5) then keeps the
  // five newest.
  THistoryList Long;
  for (int I = 0; I < 16; ++I)
    Long.AddString(QString::number(I));
  EXPECT_EQ(Long.Count(), 15);
  EXPECT_EQ(Long.Strings().constLast(), u"1"_s);
  Long.SetMaxLen(5);
  EXPECT_EQ(Long.Strings(), QStringList({u"15"_s, u"14"_s, u"13"_s, u"12"_s, u"11"_s}));
}

// Each test gets its own temporary folder. Keys reports the History keys of a section in index
// order, so gaps in the numbering do not show.
class HistoryIniTest : public testing::Test
{
protected:
  void SetUp() override { ASSERT_TRUE(Dir.isValid()); }

  QString FileName() const { return Dir.filePath(u"Keldra.ini"_s); }

  // Every key of Section in order, as "name=value".
  QStringList Keys(const QString& Section) const
  {
    const TMemIniFile Ini(FileName());
    QStringList Result;
    for (int I = 0; I < 120; ++I) {
      const QString Key = u"History"_s + QString::number(I);
      if (Ini.ValueExists(Section, Key))
        Result << Key + u'=' + Ini.ReadString(Section, Key, {});
    }
    return Result;
  }

  static THistoryList* Filled(THistoryList& List, int Count, const QString& Prefix)
  {
    // Adding from the highest number down leaves Prefix0 on top.
    for (int I = Count - 1; I >= 0; --I)
      List.AddString(Prefix + QString::number(I));
    return &List;
  }

  QTemporaryDir Dir;
};

// A blank entry is written as '?' and turned back into a blank on load.
TEST_F(HistoryIniTest, ABlankIsStoredAsAQuestionMarkOnDiskOnly)
{
  THistoryList List;
  List.AddString(u" "_s);
  List.AddString(u"x"_s);
  List.SaveToIni(FileName(), u"Mail"_s, false);
  EXPECT_EQ(Keys(u"Mail"_s), QStringList({u"History0=x"_s, u"History1=?"_s}));
  EXPECT_EQ(List.Strings(), QStringList({u"x"_s, u" "_s})) << "the list in memory keeps the blank";

  THistoryList Loaded;
  Loaded.LoadFromIni(FileName(), u"Mail"_s);
  EXPECT_EQ(Loaded.Strings(), QStringList({u"x"_s, u" "_s}));
}

TEST_F(HistoryIniTest, AShorterHistoryRemovesTheKeysBeyondIt)
{
  for (const bool Erase : {false, true}) {
    {
      // The block ends the TMemIniFile after UpdateFile, so the 15 old keys are on disk before the
      // file-name save reads them.
      TMemIniFile Ini(FileName());
      Ini.Clear();
      Ini.WriteString(u"Mail"_s, u"Other"_s, u"kept"_s);
      THistoryList Fifteen;
      Filled(Fifteen, 15, u"old"_s)->SaveToIni(Ini, u"Mail"_s, false);
      Ini.WriteString(u"Next"_s, u"History12"_s, u"elsewhere"_s);
      Ini.UpdateFile();
    }
    THistoryList Ten;
    // Saving ten over fifteen must remove History10 to History14 either way. Erase also drops
    // other keys of the section, such as Other, but never touches another section.
    Filled(Ten, 10, u"new"_s)->SaveToIni(FileName(), u"Mail"_s, Erase);

    THistoryList Reloaded;
    Reloaded.LoadFromIni(FileName(), u"Mail"_s);
    EXPECT_EQ(Reloaded.Strings(), Ten.Strings()) << "erase " << Erase;
    EXPECT_EQ(Keys(u"Mail"_s).size(), 10);
    const TMemIniFile Ini(FileName());
    EXPECT_EQ(Ini.ReadString(u"Mail"_s, u"Other"_s, {}), Erase ? QString() : u"kept"_s);
    EXPECT_EQ(Ini.ReadString(u"Next"_s, u"History12"_s, {}), u"elsewhere"_s);
  }
}

TEST_F(HistoryIniTest, LoadingSkipsGapsAndReplacesTheList)
{
  {
    TMemIniFile Ini(FileName());
    Ini.WriteString(u"Dirs"_s, u"History0"_s, u"first"_s);
    Ini.WriteString(u"Dirs"_s, u"History2"_s, u"third"_s);
    Ini.WriteString(u"Dirs"_s, u"History3"_s, u"fourth"_s);
    Ini.UpdateFile();
  }
  const struct
  {
    const char* Name;
    QString File;
    QString Section;
    int MaxLen;
    QStringList Expected;
  } Cases[] = {
      {"a gap", FileName(), u"Dirs"_s, 15, {u"first"_s, u"third"_s, u"fourth"_s}},
      {"MaxLen keys read", FileName(), u"Dirs"_s, 3, {u"first"_s, u"third"_s}},
      {"no such section", FileName(), u"None"_s, 15, {}},
      {"no such file", Dir.filePath(u"missing.ini"_s), u"Dirs"_s, 15, {}},
  };
  for (const auto& Case : Cases) {
    THistoryList List;
    List.AddString(u"before"_s);
    // MaxLen set before loading limits which keys are read: 3 reads only History0 to History2,
    // which skips the missing History1.
    List.SetMaxLen(Case.MaxLen);
    // Loading replaces "before" even when the section or the file is missing, which leaves the
    // list empty.
    List.LoadFromIni(Case.File, Case.Section);
    EXPECT_EQ(List.Strings(), Case.Expected) << Case.Name;
  }
}

// --- Placeholder picker ---

TEST(PlaceholderRules, ChoicesGiveTheirPlaceholders)
{
  // Each cycle's count is held in its range: weeks go up to 53, days from 2 to 366, months up to
  // 12, and item 6 from 2 to 99. Rows with an empty result are items that only lead to another
  // page, or no item at all.
  const struct
  {
    TPhPage Page;
    int Item;
    std::int64_t Count;
    const char* Expected;
  } Cases[] = {
      {ppTime, 4, 4, "%w#4%"},
      {ppTime, 3, 7, "%d#7%"},
      // The count is held inside the item's range, whatever the edit says.
      {ppTime, 4, 500, "%w#53%"},
      {ppTime, 3, 0, "%d#2%"},
      {ppTime, 3, 500, "%d#366%"},
      {ppTime, 5, 13, "%m#12%"},
      {ppTime, 6, 99, "%v#99%"},
      {ppTime, 6, -4, "%v#2%"},
      {ppTime, 1, 7, "%hour%"},
      {ppTime, 10, 7, "%mode%"},
      {ppDateTime, 0, 2, "%date%"},
      {ppDateTime, 11, 2, "%year%"},
      {ppPath, 6, 2, "%progpath%"},
      {ppSystem, 6, 2, "%programfiles(x86)%"},
      {ppMail, 6, 2, "%status%"},
      {ppPreExec, 1, 2, "%taskname%"},
      {ppPreExec, 8, 2, "%password%"},
      {ppPostExec, 10, 2, "%status%"},
      {ppBuLog, 8, 2, "%drive%"},
      {ppOtherLog, 6, 2, "%computername%"},
      {ppPortable, 0, 2, "%device%"},
      {ppPortable, 12, 2, "%year%"},
      // Items that lead to a page, and no item.
      {ppDateTime, 12, 2, ""},
      {ppTime, 11, 2, ""},
      {ppPath, 9, 2, ""},
      {ppPostExec, 0, 2, ""},
      {ppPreExec, 9, 2, ""},
      {ppOtherLog, 7, 2, ""},
      {ppMail, -1, 2, ""},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(PlaceholderResult(Case.Page, Case.Item, Case.Count), QLatin1String(Case.Expected))
        << Case.Page << " " << Case.Item;
}

TEST(PlaceholderRules, PagesAndTheirLinks)
{
  // Each page has a set item count and first selection. At most one item links to another page;
  // every other item has -1 there.
  const struct
  {
    TPhPage Page;
    size_t Items;
    int FirstSelected;
    int LinkItem;
    int LinkPage;
  } Cases[] = {
      {ppDateTime, 13, 0, 12, ppTime},    {ppTime, 12, 0, 11, ppDateTime}, {ppPath, 10, 0, 9, ppSystem},
      {ppSystem, 9, 0, -1, -1},           {ppMail, 7, 0, -1, -1},          {ppPreExec, 9, 1, 0, ppDateTime},
      {ppPostExec, 11, 1, 0, ppDateTime}, {ppBuLog, 10, 0, -1, -1},        {ppOtherLog, 7, 0, -1, -1},
      {ppPortable, 13, 0, -1, -1},
  };
  for (const auto& Case : Cases) {
    const TPhPageInfo& Info = PlaceholderPage(Case.Page);
    ASSERT_EQ(Info.Items.size(), Case.Items) << Info.Name;
    EXPECT_EQ(Info.FirstSelected, Case.FirstSelected) << Info.Name;
    for (int I = 0; I < int(Info.Items.size()); ++I)
      EXPECT_EQ(Info.Items[I].Page, I == Case.LinkItem ? Case.LinkPage : -1) << Info.Name << " " << I;
  }
  EXPECT_STREQ(PlaceholderPage(ppBuLog).Items[8].Caption, "Drive of destination");

  const struct
  {
    TPhType Type;
    TPhPage Page;
  } Starts[] = {{ptTime, ppDateTime},     {ptPath, ppPath},         {ptMail, ppMail},
                {ptPreEx, ppPreExec},     {ptPostEx, ppPostExec},   {ptBuLog, ppBuLog},
                {ptOtherLog, ppOtherLog}, {ptPortable, ppPortable}, {TPhType(99), ppDateTime}};
  for (const auto& Start : Starts)
    EXPECT_EQ(StartPageOf(Start.Type), Start.Page) << int(Start.Type);

  // The maxima by item index match the clamping above: 366 days, 53 weeks, 12 months and 99 for
  // item 6; every other index has none.
  const int Maximum[] = {0, 0, 0, 366, 53, 12, 99, 0};
  for (int I = 0; I < int(std::size(Maximum)); ++I)
    EXPECT_EQ(CycleMaximum(I), Maximum[I]) << I;
}
