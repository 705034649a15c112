// The text viewer's logic without a screen: decoding, caret and status,
// marker jumps over a sample log, the save after a deletion, the code-page
// list, the printer settings and the pagination of a print.

#include "dialogs/CodePages.h"
#include "common/PrinterSettings.h"
#include "dialogs/ShowMemoPrint.h"
#include "dialogs/ShowMemoText.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <fcntl.h>
#include <linux/capability.h>
#include <ostream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

[[maybe_unused]] static void PrintTo(const QString& Text, std::ostream* Out)
{
  *Out << '"' << Text.toStdString() << '"';
}

[[maybe_unused]] static void PrintTo(const QStringList& Lines, std::ostream* Out)
{
  *Out << '[' << Lines.join(u'|').toStdString() << ']';
}

namespace {

// Root passes by permission bits; for the time of a test it does not, so that
// a read-only folder refuses root as well.
class TWithoutDacOverride
{
public:
  TWithoutDacOverride()
  {
    if (syscall(SYS_capget, &FHeader, FOld) != 0)
      return;
    __user_cap_data_struct Reduced[2] = {FOld[0], FOld[1]};
    Reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    FDropped = syscall(SYS_capset, &FHeader, Reduced) == 0;
  }
  ~TWithoutDacOverride()
  {
    if (FDropped)
      syscall(SYS_capset, &FHeader, FOld);
  }

private:
  __user_cap_header_struct FHeader{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct FOld[2]{};
  bool FDropped = false;
};

QByteArray Utf16BeBytes(const QString& Text)
{
  QByteArray Le = Utf16LeBytes(Text, false);
  for (qsizetype I = 0; I + 1 < Le.size(); I += 2)
    std::swap(Le[I], Le[I + 1]);
  return "\xFE\xFF" + Le;
}

} // namespace

// --- Decoding ---

TEST(ShowMemoText, DecodesByMarkCodePageAndContent)
{
  struct TCase
  {
    const char* Name;
    QByteArray Bytes;
    int CodePage;
    QStringList Lines;
    int Used;
    bool Failed;
  } const Cases[] = {
      {"utf8 mark",
       "\xEF\xBB\xBF"
       "Gr\xC3\xBC\xC3\x9F\r\nx\r\n",
       0,
       {u"Grüß"_s, u"x"_s},
       CpUtf8,
       false},
      {"utf8 without mark", "Gr\xC3\xBC\xC3\x9F", 0, {u"Grüß"_s}, CpUtf8, false},
      {"1252 without mark", "Gr\xFC\xDF \x80", 0, {u"Grüß €"_s}, CpAnsi, false},
      {"zero bytes in 8-bit text", QByteArray("a\0b\r\n\0c", 7), 0, {u"ab"_s, u"c"_s}, CpUtf8, false},
      // Every other byte of UTF-16 is 0: removing zero bytes first would
      // destroy the text.
      {"utf16le mark", Utf16LeBytes(u"Zeile ä\r\nЖ\r\n"_s), 0, {u"Zeile ä"_s, u"Ж"_s}, CpUtf16Le, false},
      {"utf16be mark", Utf16BeBytes(u"ab\nä"_s), 0, {u"ab"_s, u"ä"_s}, CpUtf16Be, false},
      {"utf16 with zero characters",
       Utf16LeBytes(QString(u"a\0b"_s) + QChar(0) + u"c"_s),
       0,
       {u"abc"_s},
       CpUtf16Le,
       false},
      {"1252 chosen keeps a utf8 mark",
       "\xEF\xBB\xBF"
       "abc",
       CpAnsi,
       {u"ï»¿abc"_s},
       CpAnsi,
       false},
      {"utf8 chosen skips its mark",
       "\xEF\xBB\xBF"
       "abc",
       CpUtf8,
       {u"abc"_s},
       CpUtf8,
       false},
      {"437 chosen", "\x84\xE1", CpOem, {u"äß"_s}, CpOem, false},
      {"invalid utf8 chosen", "ok \xFF", CpUtf8, {u"ok ÿ"_s}, CpAnsi, true},
      {"cut utf8 sequence under a mark",
       "\xEF\xBB\xBF"
       "ab\xC3",
       0,
       {u"ï»¿abÃ"_s},
       CpAnsi,
       true},
      {"odd utf16 chosen", "a\0b", CpUtf16Le, {u"a"_s}, CpAnsi, true},
      {"unknown code page", "abc", 12345, {u"abc"_s}, CpAnsi, true},
      {"empty", "", 0, {}, CpUtf8, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TDecodedText Text = DecodeTextBytes(Case.Bytes, Case.CodePage);
    EXPECT_EQ(Text.Lines, Case.Lines);
    EXPECT_EQ(Text.CodePage, Case.Used);
    EXPECT_EQ(Text.Failed, Case.Failed);
  }
}

TEST(ShowMemoText, DecodingKeepsTheFilesLineBreaks)
{
  struct TCase
  {
    QByteArray Bytes;
    QStringList Lines;
    const char* Break;
    bool EndsWithBreak;
  } const Cases[] = {
      {"a\r\nb\r\n", {u"a"_s, u"b"_s}, "\r\n", true},
      {"a\nb", {u"a"_s, u"b"_s}, "\n", false},
      {"a\rb\r", {u"a"_s, u"b"_s}, "\r", true},
      {"a\n\r\nb", {u"a"_s, u""_s, u"b"_s}, "\n", false},
      {"\r\n", {u""_s}, "\r\n", true},
      {"one line", {u"one line"_s}, "\r\n", false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Bytes.toStdString());
    const TDecodedText Text = DecodeTextBytes(Case.Bytes, 0);
    EXPECT_EQ(Text.Lines, Case.Lines);
    EXPECT_EQ(Text.LineBreak, QString::fromLatin1(Case.Break));
    EXPECT_EQ(Text.EndsWithBreak, Case.EndsWithBreak);
  }
}

// --- Caret and status ---

TEST(ShowMemoText, LineGivesCaretAndStatus)
{
  struct TCase
  {
    int Line, LineCount, Caret;
    const char* Status;
  } const Cases[] = {
      {1, 3, 0, " Line: 1 of 4"},  {2, 3, 1, " Line: 2 of 4"},
      {3, 3, 3, " Line: 4 of 4"}, // not less than the number of lines: the end
      {5, 3, 3, " Line: 4 of 4"},  {0, 3, 3, " Line: 4 of 4"},
      {-1, 3, 3, " Line: 4 of 4"}, {1, 1, 1, " Line: 2 of 2"},
      {1, 0, 0, " Line: 1 of 1"},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(testing::Message() << "line " << Case.Line << " of " << Case.LineCount);
    const int Caret = InitialCaretLine(Case.Line, Case.LineCount);
    EXPECT_EQ(Caret, Case.Caret);
    EXPECT_EQ(CaretStatusText(Caret, Case.LineCount), QString::fromLatin1(Case.Status));
  }
}

TEST(ShowMemoText, MemoTextLines)
{
  EXPECT_EQ(LinesOfMemoText(u""_s), QStringList());
  EXPECT_EQ(LinesOfMemoText(u"a\nb\n"_s), QStringList({u"a"_s, u"b"_s}));
  EXPECT_EQ(LinesOfMemoText(u"a\n\n"_s), QStringList({u"a"_s, u""_s}));
  EXPECT_EQ(LinesOfMemoText(u"a\nb"_s), QStringList({u"a"_s, u"b"_s}));
}

// --- Search and marker jumps ---

TEST(ShowMemoText, FindHonoursDirectionCaseAndWholeWords)
{
  const QString Text = u"Error error errors ERROR"_s;
  //                     0     6     12     19
  struct TCase
  {
    const char* What;
    qsizetype SelStart, SelEnd;
    TFindOptions Options;
    qsizetype Found;
  } const Cases[] = {
      {"error", 0, 0, {true, false, false}, 0},
      {"error", 0, 5, {true, false, false}, 6}, // after the selection
      {"error", 0, 5, {true, true, false}, 6},
      {"ERROR", 0, 0, {true, true, false}, 19},
      {"error", 7, 11, {true, false, true}, 19},    // "errors" is no whole word
      {"error", 19, 24, {false, false, false}, 12}, // up: starts before the selection
      {"error", 19, 24, {false, false, true}, 6},
      {"error", 0, 5, {false, false, false}, -1},
      {"", 0, 0, {true, false, false}, -1},
      {"missing", 0, 0, {true, false, false}, -1},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(testing::Message() << Case.What << " from " << Case.SelStart << ".." << Case.SelEnd);
    EXPECT_EQ(FindTextIn(Text, QString::fromLatin1(Case.What), Case.SelStart, Case.SelEnd, Case.Options),
              Case.Found);
  }
  EXPECT_EQ(FindTextIn(u""_s, u"a"_s, 0, 0, {}), -1);
}

TEST(ShowMemoText, JumpsThroughASampleLog)
{
  // The main program's log: each run starts with a "Keldra -" header, error
  // lines carry "  *** ".
  const QString Log = u"Keldra - Backup 1\n" // line 0
                      u"copied a.txt\n"
                      u"  *** Error: b.txt\n" // line 2
                      u"Keldra - Backup 2\n"  // line 3
                      u"  *** Error: c.txt\n" // line 4
                      u"  *** Error: d.txt\n" // line 5
                      u"done\n"_s;
  const QString Section = u"Keldra -"_s;
  const QString Error = u"  *** "_s;
  const auto LineOf = [&Log](qsizetype Position) { return int(Log.left(Position).count(u'\n')); };

  struct TStep
  {
    bool Next;
    bool Errors;
    int Line;           // of the match, or of the caret when there is none
    const char* Status; // "" when a marker was found
  } const Steps[] = {
      // The viewer starts at the end, on the line after the last.
      {false, false, 3, ""},
      {false, false, 0, ""},
      {false, false, 0, "No further sections!"},
      {true, true, 2, ""},
      {true, true, 4, ""},
      {true, true, 5, ""},
      {true, true, 7, "No further errors!"},
      {false, true, 5, ""},
      {true, false, 7, "No further sections!"},
  };
  qsizetype SelStart = Log.size();
  qsizetype SelEnd = Log.size();
  int Index = 0;
  for (const TStep& Step : Steps) {
    SCOPED_TRACE(testing::Message() << "step " << Index++);
    const TMarkerJump Jump =
        JumpToMarker(Log, Step.Errors ? Error : Section, SelStart, SelEnd, Step.Next, Step.Errors, {});
    EXPECT_EQ(LineOf(Jump.Start), Step.Line);
    EXPECT_EQ(Jump.Status, QString::fromLatin1(Step.Status));
    EXPECT_EQ(Jump.Length, *Step.Status ? 0 : (Step.Errors ? Error : Section).size());
    SelStart = Jump.Start;
    SelEnd = Jump.Start + Jump.Length;
  }
}

// --- Reading and the save after a deletion ---

TEST(ShowMemoText, ReadRefusesWhatItCannotShow)
{
  QTemporaryDir Folder;
  const QString Good = Folder.filePath(u"good.log"_s);
  WriteFileBytes(Good, "line\r\n");
  const QString Large = Folder.filePath(u"large.log"_s);
  WriteFileBytes(Large, "x");
  ASSERT_EQ(truncate(QFile::encodeName(Large).constData(), MaxViewedFileSize + 1), 0); // sparse
  const QString AtLimit = Folder.filePath(u"limit.log"_s);
  WriteFileBytes(AtLimit, "12345678");
  const QString Fifo = Folder.filePath(u"fifo"_s);
  ASSERT_EQ(mkfifo(QFile::encodeName(Fifo).constData(), 0600), 0);

  struct TCase
  {
    QString Name;
    std::int64_t MaxSize;
    bool Read;
  } const Cases[] = {
      {Good, MaxViewedFileSize, true},
      {AtLimit, 8, true},
      {AtLimit, 7, false},
      {Large, MaxViewedFileSize, false},
      {Fifo, MaxViewedFileSize, false}, // opening it must not wait for a writer
      {Folder.path(), MaxViewedFileSize, false},
      {Folder.filePath(u"missing.log"_s), MaxViewedFileSize, false},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name.toStdString());
    TViewedFile File;
    QByteArray Bytes;
    EXPECT_EQ(ReadViewedFile(Case.Name, File, Bytes, Case.MaxSize), Case.Read);
    EXPECT_EQ(File.Loaded, Case.Read);
    EXPECT_EQ(File.FileName, Case.Name);
    if (Case.Read) {
      EXPECT_EQ(File.Size, Bytes.size());
      EXPECT_TRUE(ViewedFileUnchanged(File));
    }
  }
}

TEST(ShowMemoText, SaveAfterDeleteWritesUtf8WithTheFilesBreaks)
{
  QTemporaryDir Folder;
  const QString Name = Folder.filePath(u"run.log"_s);
  WriteFileBytes(Name, "Keldra - Backup\n  *** Error\nend\n");
  chmod(QFile::encodeName(Name).constData(), 0640);
  TViewedFile File;
  QByteArray Bytes;
  ASSERT_TRUE(ReadViewedFile(Name, File, Bytes));
  const TDecodedText Text = DecodeTextBytes(Bytes, CpAnsi);
  File.LineBreak = Text.LineBreak;
  File.EndsWithBreak = Text.EndsWithBreak;

  int Error = -1;
  EXPECT_EQ(SaveViewedFile(File, {u"Keldra - Backup"_s, u"Grüße"_s}, Error), dsSaved);
  EXPECT_EQ(Error, 0);
  EXPECT_EQ(ReadFileBytes(Name), "\xEF\xBB\xBF"
                                 "Keldra - Backup\nGr\xC3\xBC\xC3\x9F"
                                 "e\n");
  EXPECT_EQ(ModeOf(Name), 0640u);
  // The stamp follows the new file, so a second deletion is allowed.
  EXPECT_TRUE(ViewedFileUnchanged(File));
  EXPECT_EQ(SaveViewedFile(File, {u"Keldra - Backup"_s}, Error), dsSaved);
  EXPECT_EQ(ReadFileBytes(Name), "\xEF\xBB\xBF"
                                 "Keldra - Backup\n");
  EXPECT_EQ(Entries(Folder.path()), QStringList({u"run.log"_s}));
}

TEST(ShowMemoText, SaveAfterDeleteRefusesAndKeepsTheFile)
{
  QTemporaryDir Folder;
  const QByteArray Original = "first\r\nsecond\r\n";
  struct TCase
  {
    const char* Name;
    std::function<void(const QString& FileName)> AfterLoad;
    bool LoadFails;
    bool ReadOnlyFolder;
    TDeleteSave Result;
    int Error;
    QByteArray After;
  } const Cases[] = {
      // A log written while it is shown: the appended line must survive.
      {"grown since loading",
       [](const QString& N) {
         QFile F(N);
         F.open(QIODevice::Append);
         F.write("third\r\n");
       },
       false, false, dsChanged, 0, Original + "third\r\n"},
      {"rewritten with the same size",
       [](const QString& N) {
         WriteFileBytes(N, "FIRST\r\nSECOND\r\n");
         SetMTime(N, 1000000000);
       },
       false, false, dsChanged, 0, "FIRST\r\nSECOND\r\n"},
      {"deleted since loading", [](const QString& N) { QFile::remove(N); }, false, false, dsChanged, 0, {}},
      // After a failed load the viewer holds only its error line.
      {"failed load", nullptr, true, false, dsNotLoaded, 0, Original},
      {"read-only folder", nullptr, false, true, dsFailed, EACCES, Original},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QString Sub = Folder.filePath(QString::fromLatin1(Case.Name));
    ASSERT_TRUE(QDir().mkpath(Sub));
    const QString Name = Sub + u"/run.log"_s;
    WriteFileBytes(Name, Original);
    TViewedFile File;
    QByteArray Bytes;
    ASSERT_EQ(ReadViewedFile(Name, File, Bytes, Case.LoadFails ? 4 : MaxViewedFileSize), !Case.LoadFails);
    if (Case.AfterLoad)
      Case.AfterLoad(Name);
    int Error = -1;
    TDeleteSave Result;
    if (Case.ReadOnlyFolder) {
      chmod(QFile::encodeName(Sub).constData(), 0555);
      const TWithoutDacOverride AsOwner;
      Result = SaveViewedFile(File, {LoadErrorLine(Name)}, Error);
    } else {
      Result = SaveViewedFile(File, {LoadErrorLine(Name)}, Error);
    }
    chmod(QFile::encodeName(Sub).constData(), 0755);
    EXPECT_EQ(Result, Case.Result);
    EXPECT_EQ(Error, Case.Error);
    if (Case.After.isNull())
      EXPECT_FALSE(QFile::exists(Name));
    else
      EXPECT_EQ(ReadFileBytes(Name), Case.After);
    EXPECT_EQ(Entries(Sub).size(), Case.After.isNull() ? 0 : 1) << "no temporary file is left";
  }
}

// --- Others ---

TEST(ShowMemoText, FileFilterForQt)
{
  EXPECT_EQ(QtFileFilter(u"Log files|*.log;*.txt|All files|*.*"_s),
            u"Log files (*.log *.txt);;All files (*.*)"_s);
  EXPECT_EQ(QtFileFilter(u"Logs (*.log)|*.log"_s), u"Logs (*.log)"_s);
  EXPECT_EQ(QtFileFilter(u""_s), u""_s);
}

TEST(ShowMemoText, PrinterChoice)
{
  const QStringList Printers = {u"Laser"_s, u"Ink"_s};
  EXPECT_EQ(SelectPrinterName(u"Ink"_s, Printers, u"Laser"_s), u"Ink"_s);
  EXPECT_EQ(SelectPrinterName(u"Gone"_s, Printers, u"Laser"_s), u"Laser"_s);
  EXPECT_EQ(SelectPrinterName(u""_s, Printers, u""_s), u"Laser"_s);
  EXPECT_EQ(SelectPrinterName(u"Ink"_s, {}, u"Ink"_s), u""_s);
}

TEST(CodePages, ListShape)
{
  QList<TListSelectItem> List;
  ASSERT_TRUE(ListCodePages(List, u"Automatic"_s));
  ASSERT_GT(List.size(), 3);
  EXPECT_EQ(List[0].Text, u" Automatic"_s);
  EXPECT_EQ(List[0].Object, 0);
  const QRegularExpression Shape(u"^\\S.* - \\((\\d+)\\)$"_s);
  QList<int> Numbers;
  for (qsizetype I = 1; I < List.size(); ++I) {
    SCOPED_TRACE(List[I].Text.toStdString());
    const QRegularExpressionMatch Match = Shape.match(List[I].Text);
    ASSERT_TRUE(Match.hasMatch());
    EXPECT_EQ(Match.captured(1).toInt(), List[I].Object);
    EXPECT_LE(List[I - 1].Text.compare(List[I].Text, Qt::CaseInsensitive), 0);
    QString Ascii;
    if (List[I].Object != CpUtf16Le && List[I].Object != CpUtf16Be && List[I].Object != 50220) {
      EXPECT_TRUE(DecodeCodePage("abc", List[I].Object, Ascii));
      EXPECT_EQ(Ascii, u"abc"_s);
    }
    Numbers << List[I].Object;
  }
  EXPECT_EQ(List[1 + Numbers.indexOf(CpAnsi)].Text, u"ANSI - Latin I - (1252)"_s);
  for (const int Needed : {CpAnsi, CpOem, CpUtf8, CpUtf16Le})
    EXPECT_TRUE(Numbers.contains(Needed)) << Needed;

  ASSERT_TRUE(ListCodePages(List, u""_s));
  EXPECT_NE(List[0].Object, 0);
}

// --- Printer settings ---

TEST(PrinterSettings, ReadFromTheSettingsFile)
{
  QTemporaryDir Folder;
  const QString Ini = Folder.filePath(u"Keldra.ini"_s);
  struct TCase
  {
    const char* Name;
    QString Section; // the [Printer] lines; empty: no file
    TPrinterSettings Expected;
  };
  TPrinterSettings Defaults;
  Defaults.Init();
  TPrinterSettings Sample = Defaults;
  Sample.PrtName = u"Office Laser"_s;
  Sample.Margins = {250, 100, 120, 200};
  Sample.FontName = u"DejaVu Sans Mono"_s;
  Sample.FontSize = 12;
  Sample.FontStyle.Bits = 0x03;
  Sample.Orientation = poLandscape;
  TPrinterSettings Clamped = Defaults;
  Clamped.FontSize = MaxPrintFontSize;
  Clamped.FontStyle.Bits = 0x0F;
  TPrinterSettings Small = Defaults;
  Small.FontSize = MinPrintFontSize;
  const TCase Cases[] = {
      {"sample",
       u"Printer=Office Laser\r\nTopMargin=100\r\nBottomMargin=200\r\nLeftMargin=250\r\nRightMargin=120\r\n"
       u"FontName=DejaVu Sans Mono\r\nFontSize=12\r\nFontStyle=3\r\nOrientation=1\r\n"_s,
       Sample},
      {"missing file", u""_s, Defaults},
      {"orientation 2 is portrait", u"Orientation=2\r\n"_s, Defaults},
      {"out of range", u"FontSize=400\r\nFontStyle=255\r\nFontName=\r\n"_s, Clamped},
      {"too small", u"FontSize=1\r\n"_s, Small},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    QFile::remove(Ini);
    if (!Case.Section.isEmpty())
      WriteFileBytes(Ini, Utf16LeBytes(u"[Other]\r\nFontSize=9\r\n[Printer]\r\n"_s + Case.Section));
    const TPrinterSettings Read = LoadPrinterSettings(Ini, u"Printer"_s);
    EXPECT_EQ(Read.PrtName, Case.Expected.PrtName);
    EXPECT_EQ(Read.Margins.Left, Case.Expected.Margins.Left);
    EXPECT_EQ(Read.Margins.Top, Case.Expected.Margins.Top);
    EXPECT_EQ(Read.Margins.Right, Case.Expected.Margins.Right);
    EXPECT_EQ(Read.Margins.Bottom, Case.Expected.Margins.Bottom);
    EXPECT_EQ(Read.FontName, Case.Expected.FontName);
    EXPECT_EQ(Read.FontSize, Case.Expected.FontSize);
    EXPECT_EQ(Read.FontStyle, Case.Expected.FontStyle);
    EXPECT_EQ(Read.Orientation, Case.Expected.Orientation);
    EXPECT_EQ(ViewSettingsFile(), Ini);
  }
  // Without a name or section: the defaults, and the name is still taken.
  EXPECT_EQ(LoadPrinterSettings(u""_s, u"Printer"_s).FontSize, 10);
  EXPECT_EQ(ViewSettingsFile(), u""_s);
  EXPECT_EQ(LoadPrinterSettings(Ini, u""_s).Margins.Left, 200);
  EXPECT_EQ(ViewSettingsFile(), Ini);
}

// --- Pagination ---

namespace {

// A fixed-pitch font: every character 0.6 H wide, the header font alike.
struct TPrintFixture
{
  TPrinterSettings Settings;
  QSize Page{2000, 2900};
  int Usable() const { return Page.width() - Settings.Margins.Right - Settings.Margins.Left; }
  TPrintTextWidth Width() const
  {
    const int Char = PrintLineHeight(Settings.FontSize) * 6 / 10;
    return [Char](const QString& Text, bool) { return int(Text.size()) * Char; };
  }
  TPrintLayout Paginate(const QStringList& Lines) const
  {
    return PaginateText(Lines, Settings, Page, u"Backup log"_s, u"/home/user/.config/Keldra6/Keldra.log"_s,
                        Width());
  }
  TPrintFixture() { Settings.Init(); }
};

QStringList TextsOf(const TPrintPage& Page, TPrintPieceKind Kind)
{
  QStringList Texts;
  for (const TPrintPiece& Piece : Page)
    if (Piece.Kind == Kind)
      Texts << Piece.Text;
  return Texts;
}

} // namespace

TEST(ShowMemoPrint, LineHeightAndPageSize)
{
  EXPECT_EQ(PrintLineHeight(10), 35);
  EXPECT_EQ(PrintLineHeight(72), 254);
  EXPECT_EQ(PrintPageSize(210, 297), QSize(2100, 2970));
  EXPECT_EQ(PrintPageSize(0, -1), QSize(2000, 2900));
  EXPECT_EQ(ExpandTabs(u"a\tb"_s), u"a       b"_s);
  EXPECT_EQ(ExpandTabs(u"12345678\t|\t"_s), u"12345678        |       "_s);
}

TEST(ShowMemoPrint, HeaderOnEveryPageAndASecondPage)
{
  const TPrintFixture Fixture;
  QStringList Lines;
  for (int I = 1; I <= 100; ++I)
    Lines << u"Line %1"_s.arg(I);
  const TPrintLayout Layout = Fixture.Paginate(Lines);
  ASSERT_TRUE(Layout.Error.isEmpty());
  ASSERT_EQ(Layout.Pages.size(), 2);
  const int Right = 2000 - 100;
  for (qsizetype P = 0; P < 2; ++P) {
    SCOPED_TRACE(P);
    const TPrintPage& Page = Layout.Pages[P];
    const QStringList Header = TextsOf(Page, pkHeader);
    ASSERT_EQ(Header.size(), 3);
    EXPECT_EQ(Header[0], u"Backup log"_s);
    EXPECT_EQ(Header[1], u"Page: %1"_s.arg(P + 1));
    EXPECT_EQ(Header[2], u"File: /home/user/.config/Keldra6/Keldra.log"_s);
    // Title and page number on the top line, the page number ending at the
    // right margin; the rule below the file line; the text 2 mm lower.
    EXPECT_EQ(Page[0].Y, 150);
    EXPECT_EQ(Page[1].Y, 150);
    EXPECT_EQ(Page[1].X + Fixture.Width()(Header[1], true), Right);
    EXPECT_EQ(Page[2].Y, 150 + 38);
    EXPECT_EQ(Page[3], (TPrintPiece{pkRule, 200, 150 + 2 * 38, QString(), Right}));
    EXPECT_EQ(Page[4].Y, 150 + 2 * 38 + 20);
    EXPECT_EQ(Page[5].Y - Page[4].Y, 38) << "lines are 3.8 mm apart at 10 pt";
    for (const TPrintPiece& Piece : Page)
      EXPECT_LT(Piece.Y, 2900 - 150);
  }
  const QStringList First = TextsOf(Layout.Pages[0], pkText);
  const QStringList Second = TextsOf(Layout.Pages[1], pkText);
  EXPECT_EQ(First + Second, Lines);
  EXPECT_EQ(Second.first(), u"Line %1"_s.arg(First.size() + 1));
}

TEST(ShowMemoPrint, LongLinesWrapWithContinuationMarks)
{
  TPrintFixture Fixture;
  const QString Plain = QString(300, u'x');
  const QString WindowsPath =
      u"C:\\Users\\someone\\Documents\\Backups\\"_s + QString(60, u'a') + u"\\file.txt"_s;
  const QString LinuxPath = u"/home/someone/Documents/Backups/"_s + QString(60, u'b') + u"/more/file.txt"_s;
  struct TCase
  {
    const char* Name;
    QString Line;
    QChar LastOfFirstPiece; // 0: cut character by character
  } const Cases[] = {
      {"300 characters", Plain, QChar()},      {"windows path", WindowsPath, u'\\'},
      {"linux path", LinuxPath, u'/'},         {"words", QString(u"word "_s).repeated(30), u' '},
      {"braces", u"{a}"_s.repeated(40), u'}'},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const TPrintLayout Layout = Fixture.Paginate({Case.Line});
    ASSERT_TRUE(Layout.Error.isEmpty());
    const QStringList Pieces = TextsOf(Layout.Pages[0], pkText);
    ASSERT_GT(Pieces.size(), 1);
    QString Joined = Pieces[0];
    EXPECT_FALSE(Pieces[0].startsWith(u"* "_s));
    for (qsizetype I = 1; I < Pieces.size(); ++I) {
      EXPECT_TRUE(Pieces[I].startsWith(u"* "_s)) << I;
      Joined += Pieces[I].mid(2);
    }
    EXPECT_EQ(Joined, Case.Line);
    for (const QString& Piece : Pieces)
      EXPECT_LT(Fixture.Width()(Piece, false), Fixture.Usable()) << Piece.toStdString();
    if (!Case.LastOfFirstPiece.isNull())
      EXPECT_EQ(Pieces[0].back(), Case.LastOfFirstPiece);
    else
      EXPECT_GE(Fixture.Width()(Pieces[0] + u'x', false), Fixture.Usable()) << "the first piece is filled";
  }

  // A character wider than the page still makes progress, one per piece.
  const TPrintTextWidth Wide = [](const QString& Text, bool) {
    int Width = 0;
    for (const QChar Ch : Text)
      Width += Ch == u'W' ? 5000 : 21;
    return Width;
  };
  const TPrintLayout Layout =
      PaginateText({u"abWWcd"_s}, Fixture.Settings, Fixture.Page, u"T"_s, u"/f"_s, Wide);
  EXPECT_EQ(TextsOf(Layout.Pages[0], pkText), QStringList({u"ab"_s, u"* W"_s, u"* W"_s, u"* cd"_s}));
}

TEST(ShowMemoPrint, RefusesPagesWithoutRoom)
{
  struct TCase
  {
    const char* Name;
    int FontSize, Left, Top;
    bool Refused;
  } const Cases[] = {
      {"defaults", 10, 200, 150, false},
      {"largest font", 72, 200, 150, false},
      {"font size 400", 400, 200, 150, true},
      {"font size 0", 0, 200, 150, true},
      {"negative font size", -5, 200, 150, true},
      {"left margin 1990", 10, 1990, 150, true},
      {"top margin near the bottom", 10, 200, 2600, true},
  };
  for (const TCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TPrintFixture Fixture;
    Fixture.Settings.FontSize = Case.FontSize;
    Fixture.Settings.Margins.Left = Case.Left;
    Fixture.Settings.Margins.Top = Case.Top;
    const TPrintLayout Layout = Fixture.Paginate({QString(500, u'x'), u"short"_s});
    EXPECT_EQ(!Layout.Error.isEmpty(), Case.Refused) << Layout.Error.toStdString();
    EXPECT_EQ(Layout.Pages.isEmpty(), Case.Refused);
  }
}

TEST(ShowMemoPrint, EmptyNamesAndTabs)
{
  const TPrintFixture Fixture;
  const TPrintLayout Layout =
      PaginateText({u"a\tb"_s, u""_s}, Fixture.Settings, Fixture.Page, u""_s, u""_s, Fixture.Width());
  ASSERT_EQ(Layout.Pages.size(), 1);
  EXPECT_EQ(TextsOf(Layout.Pages[0], pkHeader), QStringList({u""_s, u"Page: 1"_s, u"File: "_s}));
  EXPECT_EQ(TextsOf(Layout.Pages[0], pkText), QStringList({u"a       b"_s, u""_s}));
}
