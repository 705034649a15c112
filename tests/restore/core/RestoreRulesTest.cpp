/*
 * Table-driven tests of the restore rules' helpers: whether a destination may be overwritten, the
 * name a backup file restores to, how a name stored in a container is confined, how security-copy
 * suffixes are stripped, where an archive sits in a path, which entries a folder of an archive
 * holds, and the count, progress and filter texts. Most tests check one helper against a case
 * table, with the row's name in the failure message. PathsInsideArchives builds files and a named
 * pipe in a temporary folder. CountAndProgressTexts changes the default locale and puts the
 * earlier one back before it ends.
 */
#include "restore/core/RestoreRules.h"

#include "engine/TextFilter.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// The rule's middle value 2 is a tolerance in seconds: with omOlder a backup 2 seconds newer is
// kept and one 3 seconds newer replaces the file. With the third field set, a gap within that
// tolerance of one hour also keeps the file (3599, 3601), while 3603 or 10 seconds replaces it. A
// missing destination is restored under every mode.
TEST(RestoreRules, OverwriteTable)
{
  struct TCase
  {
    const char* Name;
    TOverwriteMode Mode;
    bool DstIgnore;
    bool Exists;
    std::int64_t Newer; // seconds the backup is newer than the destination
    bool Replaced;
  } const Cases[] = {
      {"older_plus2_kept", omOlder, false, true, 2, false},
      {"older_plus3_replaced", omOlder, false, true, 3, true},
      {"older_minus5_kept", omOlder, false, true, -5, false},
      {"older_missing_restored", omOlder, false, false, -5, true},
      {"hour_plus3601_kept", omOlder, true, true, 3601, false},
      {"hour_plus3599_kept", omOlder, true, true, 3599, false},
      {"hour_plus3603_replaced", omOlder, true, true, 3603, true},
      {"hour_plus10_replaced", omOlder, true, true, 10, true},
      {"never_kept", omNever, false, true, 100000, false},
      {"never_missing_restored", omNever, false, false, 0, true},
      {"always_replaced", omAlways, false, true, -100000, true},
  };
  for (const TCase& C : Cases) {
    const TOverwriteRule Rule{C.Mode, 2, C.DstIgnore};
    // A fixed destination time. Each row's backup time is this plus Newer, so the "older_plus3"
    // row compares 1700000003 with 1700000000.
    const std::int64_t Dest = 1700000000;
    EXPECT_EQ(OverwriteAllowed(Rule, C.Exists, Dest + C.Newer, Dest), C.Replaced) << C.Name;
  }
}

TEST(RestoreRules, RestoredNames)
{
  // Each field of the unpack options turns one suffix on: the rows with a false field keep ".gz",
  // ".zip" or ".enc" in turn. One layer is taken off, so "f.gz.enc" becomes "f.gz", while ".gze"
  // counts as both compressed and encrypted.
  const TUnpackOptions All{true, true, true};
  struct TCase
  {
    const char* File;
    TUnpackOptions Unpack;
    const char* Name;
    bool Compressed, Zip, Encrypted;
  } const Cases[] = {
      {"a.txt.gz", All, "a.txt", true, false, false},
      {"A.TXT.GZ", All, "A.TXT", true, false, false},
      {"b.txt.gze", All, "b.txt", true, false, true},
      {"e.txt.zip", All, "e.txt", true, true, false},
      {"c.doc.enc", All, "c.doc", false, false, true},
      {"f.gz.enc", All, "f.gz", false, false, true},
      {"a.txt.gz", {false, true, true}, "a.txt.gz", false, false, false},
      {"e.txt.zip", {true, false, true}, "e.txt.zip", false, false, false},
      {"c.doc.enc", {true, true, false}, "c.doc.enc", false, false, false},
      {"d.bin", All, "d.bin", false, false, false},
  };
  for (const TCase& C : Cases) {
    const TRestoredFile F = RestoredFileOf(QString::fromUtf8(C.File), C.Unpack);
    EXPECT_EQ(F.Name, QString::fromUtf8(C.Name)) << C.File;
    EXPECT_EQ(F.Compressed, C.Compressed) << C.File;
    EXPECT_EQ(F.ZipCompressed, C.Zip) << C.File;
    EXPECT_EQ(F.Encrypted, C.Encrypted) << C.File;
  }
}

// A name stored in a container is outside data: it may name nothing beyond
// one file in the destination.
// The name of a single-file zip's entry is refused with a ".." part; a gzip
// header's name gives its last component, and only a bad last component is
// refused.
TEST(RestoreRules, StoredNamesAreConfinedToTheirLastComponent)
{
  // The zip helper refuses any name with a ".." part. The gzip helper keeps the last component and
  // refuses only when that component is "..", empty or ".".
  struct TCase
  {
    const char* Stored;
    const char* Zip; // nullptr: refused
    const char* Gz;
  } const Cases[] = {
      {"other.txt", "other.txt", "other.txt"},
      {"", "a.txt", "a.txt"}, // none stored: the backup's name without ".gz"
      {"dir/sub/x.txt", "x.txt", "x.txt"},
      {"dir\\x.txt", "x.txt", "x.txt"},
      {"/etc/passwd", "passwd", "passwd"},
      {"C:\\Users\\x.txt", "x.txt", "x.txt"},
      {"../x.txt", nullptr, "x.txt"},
      {"../../x/evil.txt", nullptr, "evil.txt"},
      {"a/../../b", nullptr, "b"},
      {"x\n/y.txt", "y.txt", "y.txt"},
      {"..", nullptr, nullptr},
      {"x/..", nullptr, nullptr},
      {"x/.", "x", nullptr},
      {"/", nullptr, nullptr},
      {"dir/", "dir", nullptr},
      // A name's own characters, as the backup's file name has them.
      {"x\ny.txt", "x\ny.txt", "x\ny.txt"},
      {"a\tb.txt", "a\tb.txt", "a\tb.txt"},
      {"x\x1b[2J.txt", "x\x1b[2J.txt", "x\x1b[2J.txt"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Stored);
    // Seeding Name with "stale" shows that both helpers write Name on every row, the refused rows
    // included.
    QString Name = u"stale"_s;
    // The backup's own name is the fallback: a stored name of "" gives "a.txt", the name without
    // ".gz".
    EXPECT_EQ(StoredFileName(QString::fromUtf8(C.Stored), u"a.txt.gz"_s, Name), C.Zip != nullptr);
    EXPECT_EQ(Name, QString::fromUtf8(C.Zip));
    Name = u"stale"_s;
    EXPECT_EQ(GzStoredFileName(QString::fromUtf8(C.Stored), u"a.txt.gz"_s, Name), C.Gz != nullptr);
    EXPECT_EQ(Name, QString::fromUtf8(C.Gz));
  }
}

// "#" in a pattern stands for a run of digits, as in "bak-2" and "bak-12". The match ignores case,
// and the suffix comes out whether it sits before the extension or at the end.
TEST(RestoreRules, SecurityCopySuffixes)
{
  struct TCase
  {
    const char* Name;
    const char* Pattern;
    const char* Result;
  } const Cases[] = {
      {"report.bak-2.docx", "bak-#", "report.docx"}, {"report.docx.bak-12", "bak-#", "report.docx"},
      {"report.docx", "bak-#", "report.docx"},       {"Report.BAK-3.txt", "bak-#", "Report.txt"},
      {"a.old20240101.txt", "old%d%", "a.txt"},      {"a.b.c", "#", "a.c"}, // the marker is "." alone
  };
  for (const TCase& C : Cases)
    EXPECT_EQ(RemoveBackupSuffix(QString::fromUtf8(C.Name), QString::fromUtf8(C.Pattern)),
              QString::fromUtf8(C.Result))
        << C.Name;
  // A pattern is cut at its first placeholder, so "old%d%#" gives "old", and a pattern without one
  // is kept whole.
  EXPECT_EQ(CutSuffixPattern(u"old%d%#"_s), u"old"_s);
  EXPECT_EQ(CutSuffixPattern(u"bak-#"_s), u"bak-"_s);
  EXPECT_EQ(CutSuffixPattern(u"copy"_s), u"copy"_s);
  // The mask puts "*." before the pattern and turns "#" into "*".
  EXPECT_EQ(BackupCopyMask(u"bak-#"_s), u"*.bak-*"_s);
  EXPECT_EQ(BackupCopyMask(u"*.old"_s), u"*.old"_s); // no "#": the suffix is the mask
}

// Archives are found by name, but only a regular file is one: a folder
// named like one is a folder, and a missing one is nothing.
TEST(RestoreRules, PathsInsideArchives)
{
  QTemporaryDir Dir;
  const QString B = Dir.path();
  WriteFileBytes(B + u"/x.zip"_s, "PK");
  WriteFileBytes(B + u"/X.ZIP"_s, "PK");
  ASSERT_TRUE(QDir().mkpath(B + u"/folder.zip/inner"_s));
  WriteFileBytes(B + u"/folder.zip/inner/y.zip"_s, "PK");
  // A named pipe with an archive's name shows that a path counts only where a regular file lies.
  ASSERT_EQ(mkfifo(QFile::encodeName(B + u"/pipe.zip"_s).constData(), 0600), 0);
  struct TCase
  {
    const char* Path; // beneath B
    bool Find;
    const char* FoundPath;
    const char* FindInner;
    bool Split;
    const char* SplitPath;
    const char* SplitInner;
  } const Cases[] = {
      {"/x.zip/docs/sub/", true, "/x.zip", "docs/sub/", true, "/x.zip", "docs/sub/"},
      {"/x.zip", true, "/x.zip", "", true, "/x.zip", ""},
      {"/X.ZIP/docs/a.txt", true, "/X.ZIP", "docs/a.txt", true, "/X.ZIP", "docs/a.txt"},
      {"/x.zipper/a", false, "/x.zipper/a", "", false, "/x.zipper/a", ""},
      {"/folder.zip/inner", false, "/folder.zip/inner", "", false, "/folder.zip/inner", ""},
      {"/folder.zip/inner/y.zip/z", true, "/folder.zip/inner/y.zip", "z", true, "/folder.zip/inner/y.zip",
       "z"},
      {"/plain", false, "/plain", "", false, "/plain", ""},
      {"/missing.zip/a", false, "/missing.zip/a", "", false, "/missing.zip/a", ""},
      {"/pipe.zip/a", false, "/pipe.zip/a", "", false, "/pipe.zip/a", ""},
  };
  // Path and Inner are in-out arguments, so both are reset before each helper. When nothing is
  // found, Path stays as given and Inner comes back empty.
  for (const TCase& C : Cases) {
    QString Path = B + QString::fromUtf8(C.Path);
    QString Inner = u"stale"_s;
    EXPECT_EQ(FindZipInPath(Path, Inner), C.Find) << C.Path;
    EXPECT_EQ(Path, B + QString::fromUtf8(C.FoundPath)) << C.Path;
    EXPECT_EQ(Inner, QString::fromUtf8(C.FindInner)) << C.Path;
    // The plain yes/no question must agree with FindZipInPath on every row.
    EXPECT_EQ(IsInZipPath(B + QString::fromUtf8(C.Path)), C.Find) << C.Path;
    Path = B + QString::fromUtf8(C.Path);
    Inner = u"stale"_s;
    EXPECT_EQ(SplitZipPath(Path, Inner), C.Split) << C.Path;
    EXPECT_EQ(Path, B + QString::fromUtf8(C.SplitPath)) << C.Path;
    EXPECT_EQ(Inner, QString::fromUtf8(C.SplitInner)) << C.Path;
  }
}

// A folder of an archive admits its entries by whole names.
TEST(RestoreRules, EntriesInAFolderOfAnArchive)
{
  // Entries are written with backslashes and folders with forward slashes. A trailing slash on the
  // folder changes nothing, the match is case-sensitive, "docs2" and "docsX.txt" do not lie in
  // "docs", and an empty folder admits every entry.
  const struct
  {
    const char* Entry;
    const char* Inner;
    bool In;
  } Cases[] = {
      {"docs\\a.txt", "docs", true},   {"docs\\sub\\b.txt", "docs/", true},
      {"docs\\", "docs", true},        {"docs\\sub\\b.txt", "docs/sub", true},
      {"docs2\\a.txt", "docs", false}, {"docsX.txt", "docs", false},
      {"Docs\\a.txt", "docs", false},  {"docs\\a.txt", "docs/sub", false},
      {"anything\\x", "", true},
  };
  for (const auto& C : Cases)
    EXPECT_EQ(IsEntryInFolder(QString::fromUtf8(C.Entry), QString::fromUtf8(C.Inner)), C.In)
        << C.Entry << " in " << C.Inner;
}

TEST(RestoreRules, CountAndProgressTexts)
{
  EXPECT_EQ(RestoredCountText(0, 0), u"No files restored"_s);
  EXPECT_EQ(RestoredCountText(1, 0), u"1 file restored"_s);
  EXPECT_EQ(RestoredCountText(7, 0), u"7 files restored"_s);
  EXPECT_EQ(RestoredCountText(3, 5), u"3 of 5 files restored"_s);
  EXPECT_EQ(RunSummaryLine(6, 6, 0), u"6 of 6 files restored (No errors)"_s);
  EXPECT_EQ(RunSummaryLine(1, 3, 1), u"1 of 3 files restored (1 error)"_s);
  EXPECT_EQ(RunSummaryLine(0, 2, 2), u"0 of 2 files restored (2 errors)"_s);
  // Counts are written as the core library's count phrases write them: with
  // the locale's thousands separators from 10,000 on.
  const QLocale Before;
  // Under German rules counts from 10,000 on take "." as the thousands separator, while 9999 stays
  // unseparated.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(RestoredCountText(12345, 20000), u"12.345 of 20.000 files restored"_s);
  EXPECT_EQ(RestoredCountText(9999, 9999), u"9999 of 9999 files restored"_s);
  EXPECT_EQ(RestoredCountText(54321, 0), u"54.321 files restored"_s);
  EXPECT_EQ(RunSummaryLine(3, 10000, 12000), u"3 of 10.000 files restored (12.000 errors)"_s);
  // The same counts again in another locale take its separators.
  EXPECT_EQ(RestoredCountText(12345, 20000), u"12.345 of 20.000 files restored"_s);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(RestoredCountText(12345, 20000), u"12,345 of 20,000 files restored"_s);
  EXPECT_EQ(RestoredCountText(12346, 20000), u"12,346 of 20,000 files restored"_s);
  // The default locale is put back, so later tests see the locale they started with.
  QLocale::setDefault(Before);

  // A step announced as -2000 and then 500 bytes of it: a quarter.
  EXPECT_EQ(ProgressPercent(500, 2000), 25);
  // A total of zero gives 0 rather than a division by zero, and a part beyond the total stops at
  // 100.
  EXPECT_EQ(ProgressPercent(500, 0), 0);
  EXPECT_EQ(ProgressPercent(2000, 2000), 100);
  EXPECT_EQ(ProgressPercent(5000, 2000), 100);
  // The run's part done: 13,126 of 100,000 files ended, the next one whole,
  // is 13 %; without a total the file's own part.
  EXPECT_EQ(RunProgressPercent(13126, 100, 100000), 13);
  // One of 2 files done plus half of the next: (1 + 0.5) / 2 gives 75. With no total the file's
  // own 40 is returned, and a count past the total stops at 100.
  EXPECT_EQ(RunProgressPercent(1, 50, 2), 75);
  EXPECT_EQ(RunProgressPercent(0, 40, 0), 40);
  EXPECT_EQ(RunProgressPercent(5, 100, 3), 100);
}

TEST(RestoreRules, FilterTexts)
{
  // A filter with no pattern set is described as all files. Setting the pattern and the mode picks
  // the "only" or "all except" wording.
  TTextFilter Filter(true, true);
  EXPECT_EQ(FilterText(Filter), u"All files"_s);
  Filter.SetFilter(u"*.txt"_s);
  Filter.SetMode(fmInclude);
  EXPECT_EQ(FilterText(Filter), u"only *.txt"_s);
  Filter.SetMode(fmExclude);
  EXPECT_EQ(FilterText(Filter), u"all except *.txt"_s);
}

} // namespace
