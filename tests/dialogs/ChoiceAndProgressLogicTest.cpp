/*
 * Checks the geometry and text logic behind the progress bar, the choice dialog, the pop-up list,
 * the memo dialog and the status window with GoogleTest, without creating any widgets. Each test
 * runs a table of cases through one free function. The results are compared with hand-worked
 * rectangles, sizes, numbers or strings, and each case's name or inputs are streamed into the
 * failure message. The PrintTo overloads let GoogleTest show QString, QSize and QRect values
 * readably when a comparison fails.
 */
#include "dialogs/ListSelectDlg.h"
#include "dialogs/MemoDlg.h"
#include "dialogs/Prgrss.h"
#include "dialogs/SelectDlg.h"
#include "dialogs/StatWind.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>

using namespace Qt::StringLiterals;

// Lets GoogleTest print a QString in quotes when an expectation fails.
[[maybe_unused]] static void PrintTo(const QString& Text, std::ostream* Out)
{
  *Out << '"' << Text.toStdString() << '"';
}

[[maybe_unused]] static void PrintTo(const QSize& Size, std::ostream* Out)
{
  *Out << Size.width() << 'x' << Size.height();
}

[[maybe_unused]] static void PrintTo(const QRect& Rect, std::ostream* Out)
{
  // Every empty rectangle prints the same, wherever it sits; a non-empty one prints as half-open x
  // and y ranges, the same way Edges takes them.
  if (Rect.isEmpty())
    *Out << "(empty)";
  else
    *Out << '(' << Rect.left() << ".." << Rect.left() + Rect.width() << ", " << Rect.top() << ".."
         << Rect.top() + Rect.height() << ')';
}

namespace {

// The int64 extremes check that range arithmetic does not overflow when Min, Max or Position reach
// them.
constexpr std::int64_t Lowest = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t Highest = std::numeric_limits<std::int64_t>::max();

// A rectangle given by its edges, right and bottom exclusive.
QRect Edges(int Left, int Top, int Right, int Bottom)
{
  // Edges(2, 2, 76, 9) gives QRect(2, 2, 74, 7), covering x 2 to 75 and y 2 to 8.
  return {Left, Top, Right - Left, Bottom - Top};
}

} // namespace

// --- Progress bars ---

TEST(ProgressBar, PositionBarStaysInsideItsFrame)
{
  struct TCase
  {
    const char* Name;
    QSize Size;
    int Border;
    std::int64_t Min, Max, Position;
    // An empty QRect means no bar is drawn: at or below Min, when Max is not above Min, or when
    // the insets leave no width.
    QRect Expected;
  } const Cases[] = {
      {"half: MulDiv(50, 147, 100) = 74", {151, 11}, 1, 0, 100, 50, Edges(2, 2, 76, 9)},
      {"empty at Min", {151, 11}, 1, 0, 100, 0, {}},
      {"full at Max", {151, 11}, 1, 0, 100, 100, Edges(2, 2, 149, 9)},
      {"Max equal to Min", {151, 11}, 1, 7, 7, 7, {}},
      {"Max below Min", {151, 11}, 1, 100, 0, 50, {}},
      {"below Min", {151, 11}, 1, 0, 100, -20, {}},
      {"above Max", {151, 11}, 1, 0, 100, 150, Edges(2, 2, 149, 9)},
      {"negative range", {151, 11}, 1, -200, -100, -150, Edges(2, 2, 76, 9)},
      {"whole 64-bit range, middle", {151, 11}, 1, Lowest, Highest, 0, Edges(2, 2, 76, 9)},
      {"whole 64-bit range, end", {151, 11}, 1, Lowest, Highest, Highest, Edges(2, 2, 149, 9)},
      {"64-bit position far above", {151, 11}, 1, 0, 1000, Highest, Edges(2, 2, 149, 9)},
      {"64-bit position far below", {151, 11}, 1, 0, 1000, Lowest, {}},
      {"byte counts beyond 32 bits", {151, 11}, 1, 0, 10'000'000'000, 2'500'000'000, Edges(2, 2, 39, 9)},
      {"no border: inside the frame line", {421, 11}, 0, 0, 100, 100, Edges(1, 1, 420, 10)},
      {"border thicker than half the height", {151, 11}, 10, 0, 100, 100, Edges(4, 4, 147, 7)},
      {"one pixel high", {151, 1}, 1, 0, 100, 100, Edges(0, 0, 151, 1)},
      {"narrower than its insets", {3, 11}, 1, 0, 100, 100, {}},
  };
  for (const TCase& Case : Cases) {
    // With border 1 and height 11 the inset is 2, leaving x 2..149 (147 pixels). Half way gives
    // 147 × 50 / 100 = 73.5, rounded to 74, so the bar ends at 76. A quarter of the 64-bit byte
    // range gives 36.75, rounded to 37, so it ends at 39.
    const int Inset = ProgressBarInset(Case.Border, Case.Size.height());
    const QRect Bar = NormalBarRect(Case.Size, Inset, Case.Min, Case.Max, Case.Position);
    EXPECT_EQ(Bar, Case.Expected) << Case.Name;
    // Besides matching exactly, every non-empty bar must lie inside the widget's own rectangle.
    EXPECT_TRUE(Bar.isEmpty() || QRect(QPoint(0, 0), Case.Size).contains(Bar)) << Case.Name;
  }
}

TEST(ProgressBar, RunningBlocksWrapAndStayInside)
{
  const QSize Bar(151, 11);
  struct TCase
  {
    const char* Name;
    TNewProgressBarStyle Style;
    QSize Size;
    int BarWidth;
    std::int64_t Current;
    bool Forward;
    QRect Expected;
    std::int64_t CurrentAfter;
    bool ForwardAfter;
  } const Cases[] = {
      {"reverse: starts at the left", npsReverse, Bar, 50, 0, true, Edges(2, 2, 52, 9), 0, true},
      {"reverse: last step forwards, cut at the frame", npsReverse, Bar, 50, 98, true, Edges(100, 2, 149, 9),
       98, true},
      {"reverse: turns at 100", npsReverse, Bar, 50, 100, true, Edges(99, 2, 149, 9), 0, false},
      {"reverse: last step backwards, cut at the frame", npsReverse, Bar, 50, 98, false, Edges(2, 2, 51, 9),
       98, false},
      {"reverse: turns back at 100", npsReverse, Bar, 50, 100, false, Edges(2, 2, 52, 9), 0, true},
      {"reverse: block wider than the bar", npsReverse, {40, 11}, 50, 0, true, Edges(2, 2, 38, 9), 0, false},
      {"continuous: grows in from the left", npsContinuous, Bar, 50, 5, true, Edges(2, 2, 5, 9), 5, true},
      {"continuous: in the middle", npsContinuous, Bar, 50, 100, true, Edges(50, 2, 100, 9), 100, true},
      {"continuous: leaves at the right", npsContinuous, Bar, 50, 195, true, Edges(145, 2, 149, 9), 195,
       true},
      {"continuous: restarts at 196", npsContinuous, Bar, 50, 196, true, Edges(2, 2, 5, 9), 5, true},
      {"continuous: block wider than the bar", npsContinuous, Bar, 500, 300, true, Edges(2, 2, 149, 9), 300,
       true},
  };
  for (const TCase& Case : Cases) {
    // Current and Forward are updated in place, so each case also checks the state left for the
    // next animation step. For example, reverse at 100 going forwards draws a block at 99..149,
    // resets Current to 0 and turns Forward off.
    std::int64_t Current = Case.Current;
    bool Forward = Case.Forward;
    const int Inset = ProgressBarInset(1, Case.Size.height());
    // Only the reverse style takes Forward; the continuous cases expect it unchanged.
    const QRect Block = Case.Style == npsReverse
                            ? ReverseBlockRect(Case.Size, Inset, Case.BarWidth, Current, Forward)
                            : ContinuousBlockRect(Case.Size, Inset, Case.BarWidth, Current);
    EXPECT_EQ(Block, Case.Expected) << Case.Name;
    EXPECT_EQ(Current, Case.CurrentAfter) << Case.Name;
    EXPECT_EQ(Forward, Case.ForwardAfter) << Case.Name;
  }
}

TEST(ProgressBar, StripesMoveAndRestart)
{
  std::int64_t Current = 3;
  // Stripes are 10 pixels apart and shifted right by Current. With Current 3, the first stripe's
  // top edge runs from -2 to 3 on row 1 and its bottom edge from -7 to -2 on row 4.
  const QList<QPolygon> Stripes = ProgressStripes({20, 5}, Current);
  ASSERT_EQ(Stripes.size(), 3); // at x = 0, 10, 20
  EXPECT_EQ(Stripes[0], QPolygon({{-2, 1}, {3, 1}, {-2, 4}, {-7, 4}}));
  EXPECT_EQ(Stripes[2], QPolygon({{18, 1}, {23, 1}, {18, 4}, {13, 4}}));

  Current = 10;
  // Current 10 is a full period: it wraps to 0 and the first stripe's top edge ends at x 0.
  EXPECT_EQ(ProgressStripes({20, 5}, Current)[0], QPolygon({{-5, 1}, {0, 1}, {-5, 4}, {-10, 4}}));
  EXPECT_EQ(Current, 0);

  // A bar without height has no stripes (and the loop must not hang).
  Current = 4;
  EXPECT_TRUE(ProgressStripes({20, 0}, Current).isEmpty());
}

// --- Choice dialog ---

TEST(SelectDialog, LayoutPlacesButtonsInRowsOfThree)
{
  struct TCase
  {
    const char* Name;
    TSelectDialogMetrics Metrics;
    QSize Client;
    QRect Caption;
    QRect Option;
    // Buttons are listed in tab order with Cancel last. In the 96-dpi cases they are 105 by 26,
    // columns start at x 50, 160 and 270, and rows are 30 apart, so a second row raises the client
    // height from 88 to 118.
    QList<QRect> Buttons;
  } const Cases[] = {
      {"four captions: a full row, then the fourth beside Cancel",
       {96, 0, 11, 100, false, 1, 4, false, 0},
       {385, 118},
       {50, 10, 325, 23},
       {},
       {{50, 53, 105, 26}, {160, 53, 105, 26}, {270, 53, 105, 26}, {160, 83, 105, 26}, {270, 83, 105, 26}}},
      {"three captions: Cancel alone in the third column",
       {96, 0, 11, 100, false, 1, 3, false, 0},
       {385, 118},
       {50, 10, 325, 23},
       {},
       {{50, 53, 105, 26}, {160, 53, 105, 26}, {270, 53, 105, 26}, {270, 83, 105, 26}}},
      {"no captions: Cancel only",
       {96, 0, 11, 100, false, 1, 0, false, 0},
       {385, 88},
       {50, 10, 325, 23},
       {},
       {{270, 53, 105, 26}}},
      {"option box above two captions",
       {96, 0, 11, 100, false, 1, 2, true, 20},
       {385, 108},
       {50, 10, 325, 23},
       {50, 48, 325, 20},
       {{50, 73, 105, 26}, {160, 73, 105, 26}, {270, 73, 105, 26}}},
      {"bold two-line text widens the dialog by 5/4",
       {96, 0, 11, 300, true, 2, 0, false, 0},
       {435, 101},
       {50, 10, 375, 36},
       {},
       {{320, 66, 105, 26}}},
      {"144 dpi, ButtonWidth 100: 150-pixel buttons 5 apart",
       {144, 100, 16, 100, false, 1, 1, false, 0},
       {555, 131},
       {75, 15, 465, 34},
       {},
       {{228, 79, 150, 38}, {383, 79, 150, 38}}},
  };
  // Each case compares the client size and the caption, option and button rectangles; Option is an
  // empty QRect where a case has no option box.
  for (const TCase& Case : Cases) {
    const TSelectDialogLayout Layout = SelectDialogLayout(Case.Metrics);
    EXPECT_EQ(Layout.Client, Case.Client) << Case.Name;
    EXPECT_EQ(Layout.Caption, Case.Caption) << Case.Name;
    EXPECT_EQ(Layout.Option, Case.Option) << Case.Name;
    EXPECT_EQ(Layout.Buttons, Case.Buttons) << Case.Name;
  }
}

TEST(SelectDialog, PreSelectionAndResults)
{
  struct TCase
  {
    int PreSelection, Captions;
    int FocusIndex;
    bool Ticked;
  } const Cases[] = {
      {258, 4, 2, true}, // bit 8 ticks, the low byte focuses
      {256, 4, 0, true}, {0, 4, 0, false},
      {3, 4, 3, false},  {4, 4, 4, false},           // the number of captions names Cancel
      {5, 4, 4, false},                              // beyond: Cancel
      {-1, 4, 4, false}, {-2147483392, 4, 4, false}, // negative, bit 8 set: not honoured
      {511, 4, 4, true},                             // low byte 255: Cancel, still ticked
      {256, 0, 0, true},                             // Cancel is the only button
  };
  for (const TCase& Case : Cases) {
    // Bit 8 (256) of a non-negative pre-selection ticks the option and the low byte picks the
    // focused button. So 258 = 256 + 2 focuses button 2 with the tick, and an index from the
    // number of captions upwards lands on Cancel.
    const TSelectPreSelection Start = DecodePreSelection(Case.PreSelection, Case.Captions);
    EXPECT_EQ(Start.FocusIndex, Case.FocusIndex) << Case.PreSelection;
    EXPECT_EQ(Start.OptionTicked, Case.Ticked) << Case.PreSelection;
  }

  struct TResultCase
  {
    int Index, Captions;
    bool Ticked;
    int Expected;
  } const Results[] = {
      {1, 4, true, 257}, {1, 4, false, 1},  {4, 4, true, -1}, // Cancel ignores the option
      {0, 0, false, 0},  {0, 0, true, 256},                   // Cancel as the only button
  };
  // SelectDialogResult adds 256 for a ticked option, so button 1 ticked gives 257. Cancel among
  // captions gives -1 either way, while a lone Cancel with no captions gives 0, or 256 when
  // ticked.
  for (const TResultCase& Case : Results)
    EXPECT_EQ(SelectDialogResult(SelectButtonValue(Case.Index, Case.Captions), Case.Ticked), Case.Expected)
        << Case.Index << " of " << Case.Captions;
  EXPECT_EQ(SelectDialogResult(-1, true), -1); // closed without a button
}

// --- Pop-up list, memo, status lines ---

TEST(ListSelect, SizeFollowsEntriesAndLimits)
{
  struct TCase
  {
    int TextWidth, MinWidth, Count, AHeight;
    QSize Expected;
  } const Cases[] = {
      {100, 0, 3, 0, {122, 57}},     {100, 80, 3, 0, {122, 57}},
      {100, 200, 3, 0, {200, 57}},   {100, 111, 3, 0, {122, 57}},   // 100 + 11 is not below 111
      {100, 0, 40, 300, {122, 300}}, {100, 0, 10, 170, {122, 176}}, // not less than 10 x 17
  };
  // Without font data an entry is 17 high and the frame adds 6, so 3 entries give 3 × 17 + 6 = 57.
  // The width is the text width plus 22, and a MinWidth of 200 replaces it.
  for (const TCase& Case : Cases)
    EXPECT_EQ(ListSelectSize(Case.TextWidth, Case.MinWidth, Case.Count, Case.AHeight), Case.Expected)
        << Case.TextWidth << ", " << Case.MinWidth << ", " << Case.Count << ", " << Case.AHeight;

  // Entries as high as the font needs; a list that scrolls keeps room for
  // its scroll bar beside the entries; the work area caps both sizes.
  struct TFontCase
  {
    const char* Name;
    int TextWidth, MinWidth, Count, AHeight, ItemHeight, ScrollBar;
    QSize Limit, Expected;
  } const FontCases[] = {
      {"tall entries, all shown", 100, 0, 3, 0, 21, 15, {}, {122, 69}},
      {"limited by AHeight: room for the scroll bar", 100, 0, 40, 300, 21, 15, {}, {137, 300}},
      {"taller than the work area: scrolls", 100, 0, 40, 0, 21, 15, {800, 500}, {137, 500}},
      {"wider than the work area", 1000, 0, 3, 0, 21, 15, {800, 500}, {800, 69}},
  };
  // Entries 21 high give 3 × 21 + 6 = 69. A list that must scroll grows from 122 to 137 for its
  // 15-pixel scroll bar, and the 800 × 500 limit caps both width and height.
  for (const TFontCase& Case : FontCases)
    EXPECT_EQ(ListSelectSize(Case.TextWidth, Case.MinWidth, Case.Count, Case.AHeight, Case.ItemHeight,
                             Case.ScrollBar, Case.Limit),
              Case.Expected)
        << Case.Name;
}

TEST(MemoDialog, WidthGrowsToTheLongestLineWithinHalfTheWorkArea)
{
  struct TCase
  {
    int ClientWidth, LinesWidth, WorkAreaWidth, Expected;
  } const Cases[] = {
      {301, 600, 1920, 660}, {301, 600, 1000, 500}, {301, 100, 1920, 301},
      {301, 280, 1920, 308}, {301, 273, 1920, 301}, // 300.3: fits
  };
  // The longest line gets a tenth more room, 600 × 1.1 = 660, capped at half the work area (500 of
  // 1000). When that result is not above the current width, as with 273 × 1.1 = 300.3 against 301,
  // the width stays.
  for (const TCase& Case : Cases)
    EXPECT_EQ(MemoDialogWidth(Case.ClientWidth, Case.LinesWidth, Case.WorkAreaWidth), Case.Expected)
        << Case.LinesWidth << " on " << Case.WorkAreaWidth;
}

TEST(MemoDialog, CommaText)
{
  struct TCase
  {
    QStringList Lines;
    QString Text;
  } const RoundTrips[] = {
      {{u"a"_s, u"b c"_s, u""_s, u"x\"y"_s, u"p,q"_s, u"\tt"_s},
       u"a,\"b c\",\"\",\"x\"\"y\",\"p,q\",\"\tt\""_s},
      {{u""_s}, uR"("")"_s},
      {{}, u""_s},
  };
  // Items that are empty or hold a blank, tab, comma or quote are quoted, with inner quotes
  // doubled, and must read back to the same list. An empty list writes as an empty string, but one
  // empty line writes as a pair of quotes.
  for (const TCase& Case : RoundTrips) {
    EXPECT_EQ(CommaTextFromLines(Case.Lines), Case.Text);
    EXPECT_EQ(LinesFromCommaText(Case.Text), Case.Lines) << Case.Text.toStdString();
  }

  const TCase Reads[] = {
      {{u"a"_s, u"b"_s, u"c"_s}, u"a b,c"_s}, // blanks separate too
      {{u"x"_s, u"y"_s}, uR"(  "x" , y  )"_s}, {{u"a"_s, u""_s}, u"a,"_s},
      {{u"a"_s, u""_s, u"b"_s}, u"a,,b"_s},    {{u"abc"_s}, uR"("abc)"_s}, // unterminated quote
  };
  // On reading, unquoted blanks separate items, blanks around items are dropped, empty items
  // between or after commas are kept, and an unterminated quote runs to the end of the text.
  for (const TCase& Case : Reads)
    EXPECT_EQ(LinesFromCommaText(Case.Text), Case.Lines) << Case.Text.toStdString();
}

TEST(StatusWindow, PathsLoseFoldersUntilTheyFit)
{
  // One pixel per character.
  const auto Width = [](const QString& Text) { return int(Text.size()); };
  const QString Path = u"/home/user/Backup/file.txt"_s; // 26 characters
  struct TCase
  {
    QString Text;
    int MaxWidth;
    QString Expected;
  } const Cases[] = {
      {Path, 26, Path},
      {Path, 25, u"/home/user/.../file.txt"_s},
      {Path, 22, u"/home/.../file.txt"_s},
      {Path, 17, u"/.../file.txt"_s},
      {Path, 12, u".../file.txt"_s},
      {Path, 3, u".../file.txt"_s}, // the name itself is never cut
      {u"Reading the archive"_s, 5, u"Reading the archive"_s},
      {u"/file.txt"_s, 3, u"/file.txt"_s},
      {u"/home/user/docs/"_s, 15, u"/home/.../docs/"_s}, // a trailing '/' stays with its folder
  };
  // Folders are replaced by '...' from the file name outwards until the text fits. At 25 only
  // Backup goes (23 characters), while at 22 user goes as well. Text with no folder to drop comes
  // back whole even when too wide.
  for (const TCase& Case : Cases)
    EXPECT_EQ(ShortenPathToWidth(Case.Text, Case.MaxWidth, Width), Case.Expected) << Case.MaxWidth;
}
