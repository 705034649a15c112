/*
 * Tests loading, saving and converting the restore program's settings. Each test writes or reads a
 * UTF-16LE INI file in a temporary folder. One test reads a missing file for the defaults, and
 * another saves, inspects the raw text and loads back. Others feed out-of-range values through a
 * [Config] section, round-trip filter settings through a TTextFilter, convert splitter text to a
 * list width, and check how a failed or refused save is reported.
 */
#include "restore/core/RestoreSettings.h"

#include "common/InitProg.h"
#include "engine/TextFilter.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// The settings read from a file holding [Config] Lines.
TRestoreSettings ReadConfig(const QString& Lines)
{
  // The folder and its file are removed when Dir leaves scope, so LoadRestoreSettings must read
  // everything before this function returns.
  QTemporaryDir Dir;
  const QString Name = Dir.filePath(u"KeldraRestore.ini"_s);
  // The section header is prepended here, so each case's Lines must end every entry with \r\n
  // itself.
  WriteFileBytes(Name, Utf16LeBytes(u"[Config]\r\n"_s + Lines));
  return LoadRestoreSettings(Name);
}

TEST(RestoreSettings, DefaultsOfAMissingFile)
{
  QTemporaryDir Dir;
  const TRestoreSettings S = LoadRestoreSettings(Dir.filePath(u"none.ini"_s));
  EXPECT_EQ(S.Target, DocumentsPath());
  // Files chosen in the folder shown: a whole directory of the home folder
  // that a first start shows would hold its destination.
  EXPECT_EQ(S.Mode, rmSelectedFiles);
  EXPECT_TRUE(S.OverwriteReadOnly);
  EXPECT_FALSE(S.Unpack.Gz || S.Unpack.Zip || S.Unpack.Enc || S.CreationTime);
  EXPECT_TRUE(S.SubDirs);
  // A missing file gives the "Never" overwrite rule with a 2-second time tolerance.
  EXPECT_EQ(S.Overwrite.Mode, omNever);
  EXPECT_EQ(S.Overwrite.DeltaTime, 2);
  EXPECT_EQ(S.BakSuffix, u"bak-#"_s);
  EXPECT_EQ(S.BakDate, QDate::currentDate());
  EXPECT_EQ(S.RestoreDate, QDate::currentDate());
  EXPECT_EQ(S.SubDirMask, u"*.*"_s);
  EXPECT_FALSE(S.Top.has_value());
}

TEST(RestoreSettings, SavedSettingsReadBack)
{
  QTemporaryDir Dir;
  const QString Name = Dir.filePath(u"KeldraRestore.ini"_s);
  // An existing file with a foreign section and a stale history entry shows that saving keeps
  // [DirDialog] but rewrites the [Source] history from the settings alone.
  WriteFileBytes(Name, Utf16LeBytes(u"[DirDialog]\r\nWidth=640\r\n[Source]\r\nHistory7=old\r\n"_s));
  TRestoreSettings S = DefaultRestoreSettings();
  S.Top = -20;
  S.Left = 100;
  S.Height = 531;
  S.Width = 841;
  S.PixelsPerInch = 144;
  S.Split = u"600\u2030"_s;
  S.Source = u"/backup/daily"_s;
  S.Target = u"/home/u/restored"_s;
  S.Mode = rmSchedule;
  S.OverwriteReadOnly = false;
  S.ResetArchiveBit = true;
  S.Unpack = {true, false, true};
  S.CreationTime = true;
  S.SubDirs = false;
  S.EmptyDirs = true;
  S.Overwrite = {omOlder, 30, true};
  S.BakMode = 2;
  S.BakSuffix = u"old-#"_s;
  S.BakDate = QDate(2024, 5, 8);
  S.RestoreDate = QDate(2024, 6, 2);
  S.SubDirMask = u"BD*"_s;
  S.DriveId = u"DrvE"_s;
  S.FilterMode = fmExclude;
  S.FilterRegular = true;
  S.Filter = u"\\.tmp$"_s;
  S.ZipDir = true;
  S.LastZipArchive = u"/backup/*.zip"_s;
  S.SourceHistory = {u"/backup/daily"_s, u"/backup/weekly"_s};
  S.TargetHistory = {u"/home/u/restored"_s};
  ASSERT_EQ(SaveRestoreSettings(Name, S), QString());

  const QByteArray Bytes = ReadFileBytes(Name);
  // FF FE is the UTF-16LE byte order mark; the text after it is decoded as pairs of bytes, hence
  // the size minus 2, halved.
  ASSERT_TRUE(Bytes.startsWith("\xFF\xFE"));
  const QString Text =
      QString::fromUtf16(reinterpret_cast<const char16_t*>(Bytes.constData() + 2), (Bytes.size() - 2) / 2);
  // Dates are day numbers counted from 1899-12-30: 2024-01-01 is 45292, so May 8 is 45292 + 128 =
  // 45420 and June 2 is 45445. The FilterRows cases read 1 as include and 2 as exclude, plus 8 for
  // a regular expression, so exclude with a regular expression is 10.
  for (const QString& Line : {u"BakDate=45420"_s, u"RestoreDate=45445"_s, u"FilterMode=10"_s, u"Unpack=13"_s,
                              u"Timespan=30"_s, u"[DirDialog]"_s, u"Encoding=UTF-16LE"_s})
    EXPECT_TRUE(Text.contains(Line)) << Line.toStdString();
  EXPECT_FALSE(Text.contains(u"History7"_s)); // a history is written whole
  // No key holds this word, yet OverwriteReadOnly still reads back below, so that flag is stored
  // under another key.
  EXPECT_FALSE(Text.contains(u"Overwrite"_s));

  const TRestoreSettings R = LoadRestoreSettings(Name);
  EXPECT_EQ(R.Top, -20);
  EXPECT_EQ(R.PixelsPerInch, 144);
  EXPECT_EQ(R.Split, S.Split);
  EXPECT_EQ(R.Source, S.Source);
  EXPECT_EQ(R.Target, S.Target);
  EXPECT_EQ(R.Mode, rmSchedule);
  EXPECT_FALSE(R.OverwriteReadOnly);
  EXPECT_TRUE(R.ResetArchiveBit);
  EXPECT_TRUE(R.Unpack.Gz && !R.Unpack.Zip && R.Unpack.Enc && R.CreationTime);
  EXPECT_FALSE(R.SubDirs);
  EXPECT_TRUE(R.EmptyDirs);
  EXPECT_EQ(R.Overwrite.Mode, omNever); // the choice is not kept
  EXPECT_EQ(R.Overwrite.DeltaTime, 30);
  EXPECT_TRUE(R.Overwrite.DstIgnore);
  EXPECT_EQ(R.BakMode, 2);
  EXPECT_EQ(R.BakSuffix, S.BakSuffix);
  EXPECT_EQ(R.BakDate, S.BakDate);
  EXPECT_EQ(R.RestoreDate, S.RestoreDate);
  EXPECT_EQ(R.SubDirMask, S.SubDirMask);
  EXPECT_EQ(R.DriveId, S.DriveId);
  EXPECT_EQ(R.FilterMode, fmExclude);
  EXPECT_TRUE(R.FilterRegular);
  EXPECT_EQ(R.Filter, S.Filter);
  EXPECT_TRUE(R.ZipDir);
  EXPECT_EQ(R.LastZipArchive, S.LastZipArchive);
  EXPECT_EQ(R.SourceHistory, S.SourceHistory);
  EXPECT_EQ(R.TargetHistory, S.TargetHistory);
}

TEST(RestoreSettings, ValuesOutOfRange)
{
  // Out-of-range values are clamped or fall back. Timespan 0 or -5 gives 1, 99999 gives 7200, and
  // "abc" gives the default 2. Mode 0, 1 and 2 pick the three modes, while 7 falls back to
  // rmSelectedFiles. BakCopies 2 is kept and 7 gives 0.
  struct TCase
  {
    const char* Lines;
    int Timespan;
    TRestoreMode Mode;
    int BakMode;
  } const Cases[] = {
      {"Timespan=0\r\n", 1, rmSelectedFiles, 0},
      {"Mode=1\r\n", 2, rmWholeDirectory, 0},
      {"Timespan=-5\r\nMode=0\r\n", 1, rmSelectedFiles, 0},
      {"Timespan=99999\r\nMode=2\r\nBakCopies=2\r\n", 7200, rmSchedule, 2},
      {"Timespan=abc\r\nMode=7\r\nBakCopies=7\r\n", 2, rmSelectedFiles, 0},
  };
  for (const TCase& C : Cases) {
    const TRestoreSettings S = ReadConfig(QString::fromUtf8(C.Lines));
    EXPECT_EQ(S.Overwrite.DeltaTime, C.Timespan) << C.Lines;
    EXPECT_EQ(S.Mode, C.Mode) << C.Lines;
    EXPECT_EQ(S.BakMode, C.BakMode) << C.Lines;
  }
}

TEST(RestoreSettings, FilterRows)
{
  // Mode 1 with no Filter key gives "*.*". Mode 5 turns the filter off but keeps its text. Mode 9
  // with the refused "(" becomes the regular expression ".", so everything passes.
  struct TCase
  {
    const char* Lines;
    TFilterMode Mode;
    bool Regular;
    const char* Filter; // as the filter gives it back
    bool PassesTmp;     // "a.tmp"
  } const Cases[] = {
      {"FilterMode=1\r\nFilter=*.*\r\n", fmInclude, false, "*.*", true},
      {"FilterMode=1\r\n", fmInclude, false, "*.*", true},
      {"FilterMode=2\r\nFilter=*.tmp\r\n", fmExclude, false, "*.tmp", false},
      {"FilterMode=10\r\nFilter=\\.tmp$\r\n", fmExclude, true, "\\.tmp$", false},
      // An expression the filter refuses lets every file pass, in the stored mode.
      {"FilterMode=9\r\nFilter=(\r\n", fmInclude, true, ".", true},
      {"FilterMode=5\r\nFilter=*.tmp\r\n", fmOff, false, "*.tmp", true},
  };
  for (const TCase& C : Cases) {
    TTextFilter Filter(true, true);
    ApplyFilterSettings(ReadConfig(QString::fromUtf8(C.Lines)), Filter);
    EXPECT_EQ(Filter.Mode(), C.Mode) << C.Lines;
    EXPECT_EQ(Filter.Regular(), C.Regular) << C.Lines;
    EXPECT_EQ(Filter.Filter(), QString::fromUtf8(C.Filter)) << C.Lines;
    EXPECT_EQ(Filter.MatchesFilter(u"a.tmp"_s), C.PassesTmp) << C.Lines;

    // Storing into a default-constructed record and applying it to a fresh filter must give back
    // the same filter text and mode.
    TRestoreSettings Stored;
    StoreFilterSettings(Filter, Stored);
    TTextFilter Again(true, true);
    ApplyFilterSettings(Stored, Again);
    EXPECT_EQ(Again.Filter(), Filter.Filter()) << C.Lines;
    EXPECT_EQ(Again.Mode(), Filter.Mode()) << C.Lines;
  }
}

TEST(RestoreSettings, SplitRows)
{
  // A per-mille text is taken as given, with blanks trimmed. A bare 650 is kept, but 300, 900,
  // empty or unreadable text falls back to a width chosen from the center alone. For example, 1000
  // gives 800, 1600 gives 800, 2000 gives 1600 and 900 gives 720.
  struct TCase
  {
    const char* Split;
    int Center;
    int Width;
  } const Cases[] = {
      {"600\u2030", 1000, 600}, {" 700 \u2030", 1000, 700}, {"300", 1000, 800},
      {"900", 1000, 800},       {"650", 1000, 650},         {"", 1000, 800},
      {"", 1600, 800},          {"", 2000, 1600},           {"", 900, 720},
      {"abc", 1000, 800},       {"x\u2030", 1200, 800},
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(ListWidthFromSplit(QString::fromUtf8(C.Split), C.Center), C.Width)
        << C.Split << " " << C.Center;
  EXPECT_EQ(SplitText(600, 1000), u"600\u2030"_s);
  // 333 of 517 is about 644 per mille, and 644 per mille of 517 is 332.9, so the way back must
  // round to land on 333 again.
  EXPECT_EQ(ListWidthFromSplit(SplitText(333, 517), 517), 333);
}

TEST(RestoreSettings, SaveReportsFailure)
{
  QTemporaryDir Dir;
  // The subfolder "missing" does not exist, so the file cannot be written.
  const QString Name = Dir.filePath(u"missing/KeldraRestore.ini"_s);
  const QString Error = SaveRestoreSettings(Name, DefaultRestoreSettings());
  EXPECT_TRUE(Error.contains(u"Error writing to"_s)) << Error.toStdString();
  // An INI value cannot hold a line break: the settings are not saved, the
  // file stays as it was (no part of the new settings in it), and the
  // message names the value.
  const QString Saved = Dir.filePath(u"k.ini"_s);
  TRestoreSettings Good = DefaultRestoreSettings();
  Good.Split = u"500\u2030"_s;
  ASSERT_EQ(SaveRestoreSettings(Saved, Good), QString());
  const QByteArray Before = ReadFileBytes(Saved);
  TRestoreSettings Bad = Good;
  // Split is changed as well, so any partial write of the refused settings would change the bytes
  // compared below.
  Bad.Split = u"700\u2030"_s;
  Bad.Source = u"/a\nb"_s;
  EXPECT_EQ(SaveRestoreSettings(Saved, Bad), u"Invalid character in the INI entry [Config] Source: \"/a\\x0Ab\""_s);
  EXPECT_EQ(ReadFileBytes(Saved), Before);
}

} // namespace
