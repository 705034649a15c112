// The rules of KeldraWatchdog that need no file system, and the daily log.

#include "watchdog/core/MonTask.h"
#include "watchdog/core/WatchdogCommandLine.h"
#include "watchdog/core/WatchdogRules.h"

#include "common/KeldraUtils.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

TEST(WatchdogRules, OlderCopiesAndSuffixesKeepTheExtensionInPlace)
{
  const struct
  {
    const char* Target;
    int K;
    const char* Suffix;
    const char* Older;
  } Cases[] = {
      {"/b/report.docx", 1, "", "/b/report.bak-1.docx"},
      {"/b/report.docx", 2, ".gz", "/b/report.bak-2.docx.gz"},
      {"/b/report.docx", 1, ".zip", "/b/report.bak-1.docx.zip"},
      {"/b/Makefile", 3, "", "/b/Makefile.bak-3"},
      {"/b.d/notes", 1, ".gz", "/b.d/notes.bak-1.gz"},
      {"/b/archive.tar.gz", 1, "", "/b/archive.tar.bak-1.gz"},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(OlderCopyName(QString::fromUtf8(Case.Target), Case.K, QString::fromUtf8(Case.Suffix)),
              QString::fromUtf8(Case.Older))
        << Case.Target;
  // A name that leaves no room for the mark is cut to fit, between two
  // characters, its extension and suffix kept, the mark tagged with the
  // whole name's SHA-1.
  const QString Accents = u"x"_s + QString(125, u'\u00E9') + u".txt"_s; // 255 bytes
  // "x", 125 two-byte é and ".txt" make 255 bytes. With K 1 and ".gz", 116 é fill exactly 255
  // bytes: 1 + 232 + the 9-byte tag + 6 for ".bak-1" + 4 + 3. With no suffix and K 9, 117 é make
  // 254 bytes, and one more é would pass 255. Both calls give the same tag, so the folder "/b/"
  // does not enter it.
  EXPECT_EQ(OlderCopyName(u"/b/"_s + Accents, 1, u".gz"_s),
            u"/b/x"_s + QString(116, u'\u00E9') + u"~a0b1e334.bak-1.txt.gz"_s);
  EXPECT_EQ(OlderCopyName(Accents, 9, QString()),
            u"x"_s + QString(117, u'\u00E9') + u"~a0b1e334.bak-9.txt"_s);
  // Cut names that differ only in what the cut drops keep apart.
  EXPECT_NE(OlderCopyName(QString(244, u'n') + u" (2).txt"_s, 1, u".gz"_s),
            OlderCopyName(QString(244, u'n') + u" (3).txt"_s, 1, u".gz"_s));
  // The last extension is replaced by the inserted text plus the new extension; an empty extension
  // leaves the name without one.
  EXPECT_EQ(SuffixedFileName(u"a/b.txt"_s, u"-x"_s, u".log"_s), u"a/b-x.log"_s);
  EXPECT_EQ(SuffixedFileName(u"a/b.txt"_s, u"-x"_s, QString()), u"a/b-x"_s);
}

// Compress 1 means gzip and 2 means zip; any other value, such as 7, copies plainly. The list
// matches extensions without regard to case, so "jpg" catches "photo.JPG". Under zip, an extension
// on the list still gets ".zip" but loses the gzip bit, while a zipped file that is not on the
// list carries both bits.
TEST(WatchdogRules, TheCompressionAndTheNoCompressListChooseHowAFileIsWritten)
{
  TMatchList NoComp;
  NoComp.SetCommaText(u"jpg,ZIP"_s);
  // The options every choice carries, whatever the compression.
  const TCopyOptions Base =
      TCopyOptions(1u << coOverwrite | 1u << coOverwriteReadOnly | 1u << coAttributes | 1u << coTimeStamp);
  const TCopyOptions Gz = 1u << coCompress, Zip = 1u << coZipCompress;
  const struct
  {
    const char* Source;
    int Compress;
    TCopyOptions Options;
    const char* Suffix;
  } Cases[] = {
      {"/d/a.txt", 0, Base, ""},
      {"/d/a.txt", 1, TCopyOptions(Base | Gz), ".gz"},
      {"/d/photo.JPG", 1, Base, ""},
      {"/d/a.txt", 2, TCopyOptions(Base | Zip | Gz), ".zip"},
      {"/d/b.zip", 2, TCopyOptions(Base | Zip), ".zip"},
      {"/d/noext", 1, TCopyOptions(Base | Gz), ".gz"},
      {"/d/a.txt", 7, Base, ""},
  };
  for (const auto& Case : Cases) {
    const TCopyChoice Choice = CopyChoiceFor(QString::fromUtf8(Case.Source), Case.Compress, NoComp);
    EXPECT_EQ(Choice.Options, Case.Options) << Case.Source << " " << Case.Compress;
    EXPECT_EQ(Choice.Suffix, QString::fromUtf8(Case.Suffix)) << Case.Source << " " << Case.Compress;
  }
  // The source's absolute path is appended under the destination; "Drv?" leaves this path's result
  // unchanged.
  EXPECT_EQ(TargetPathFor(u"/media/bak/"_s, QString(), u"/home/u/Data/Sub/a.txt"_s),
            u"/media/bak/home/u/Data/Sub/a.txt"_s);
  EXPECT_EQ(TargetPathFor(u"/media/bak/"_s, u"Drv?"_s, u"/home/u/a.txt"_s), u"/media/bak/home/u/a.txt"_s);
}

// From 600 s up only hours and minutes show, so 3700 s loses its 40 s and reads "1 h1 m". Below
// 600 s minutes come with seconds, and below 60 s only seconds show. When not periodic the text is
// "on demand" whatever the seconds.
TEST(WatchdogRules, CountdownTexts)
{
  EXPECT_EQ(CountdownText(true, 3700), u"1 h1 m"_s);
  EXPECT_EQ(CountdownText(true, 7260), u"2 h1 m"_s);
  EXPECT_EQ(CountdownText(true, 600), u"10 m"_s);
  EXPECT_EQ(CountdownText(true, 599), u"9 m 59 s"_s);
  EXPECT_EQ(CountdownText(true, 60), u"1 m 0 s"_s);
  EXPECT_EQ(CountdownText(true, 59), u"59 s"_s);
  EXPECT_EQ(CountdownText(false, 59), u"on demand"_s);
  EXPECT_EQ(PendingCountText(0), u"No files"_s);
  EXPECT_EQ(PendingCountText(1), u"1 file"_s);
  EXPECT_EQ(PendingCountText(7), u"7 files"_s);
}

// Going back to seconds can drop what the unit cannot hold: 7300 becomes 2 h and so 7200, and 3700
// becomes 61 m and so 3660. The value 299 is kept although it is above Max 295. Stored -1 and 0
// both mean not periodic, with the 10-minute defaults, and not periodic gives -1 back.
TEST(WatchdogRules, StoredIntervalsBecomeControlsAndBack)
{
  const struct
  {
    int Stored;
    bool Periodic;
    TIntervalUnit Unit;
    int Value, Step, Min, Max, Seconds;
  } Cases[] = {
      {7300, true, iuHours, 2, 1, 1, 12, 7200},     {3700, true, iuMinutes, 61, 1, 1, 360, 3660},
      {45, true, iuSeconds, 45, 5, 5, 295, 45},     {600, true, iuMinutes, 10, 1, 1, 360, 600},
      {-1, false, iuMinutes, 10, 1, 1, 360, -1},    {0, false, iuMinutes, 10, 1, 1, 360, -1},
      {1800, true, iuMinutes, 30, 1, 1, 360, 1800}, {3600, true, iuHours, 1, 1, 1, 12, 3600},
      {299, true, iuSeconds, 299, 5, 5, 295, 299},
  };
  for (const auto& Case : Cases) {
    const TIntervalControls C = IntervalControlsFor(Case.Stored);
    EXPECT_EQ(C.Periodic, Case.Periodic) << Case.Stored;
    EXPECT_EQ(C.Unit, Case.Unit) << Case.Stored;
    EXPECT_EQ(C.Value, Case.Value) << Case.Stored;
    EXPECT_EQ(C.Step, Case.Step) << Case.Stored;
    EXPECT_EQ(C.Min, Case.Min) << Case.Stored;
    EXPECT_EQ(C.Max, Case.Max) << Case.Stored;
    EXPECT_EQ(IntervalSeconds(C.Periodic, C.Value, C.Unit), Case.Seconds) << Case.Stored;
  }
  EXPECT_EQ(IntervalSeconds(true, 5, iuMinutes), 300);
  EXPECT_EQ(IntervalSeconds(true, 12, iuHours), 43200);
}

TEST(WatchdogRules, LogLines)
{
  // The time's form follows the locale, so either a 24-hour or a 12-hour clock is accepted.
  const QDateTime Time(QDate(2024, 3, 5), QTime(14, 7, 9));
  const QString Stamp = DateTimeText(Time);
  EXPECT_TRUE(Stamp.contains(u"14:07:09"_s) || Stamp.contains(u"2:07:09"_s)) << Stamp.toStdString();
  // The monitor number is padded to two digits; a last argument that is not 0 appends " (+N)".
  EXPECT_EQ(CopyLogLine(Time, 3, u"/d/a.txt"_s, u"/b/"_s, 0), Stamp + u" - 03: /d/a.txt => /b/"_s);
  EXPECT_EQ(CopyLogLine(Time, 12, u"/d/a.txt"_s, u"/b/"_s, 2), Stamp + u" - 12: /d/a.txt => /b/ (+2)"_s);
  EXPECT_EQ(DriveNotReadyLine(Time, 1, u"BACKUP"_s),
            u" *** "_s + Stamp + u" - 01: Drive \"BACKUP\" not ready!"_s);
  // With a third argument of 0 no sentence about repeated failures is added; with 3 and 4 the
  // sentence names 4 backups.
  EXPECT_EQ(DestinationNoticeText(u"/b/"_s, u"01: /d"_s, 0, 1),
            u"Backup destination \"/b/\" not available!\r\nMonitored directory \"01: /d\"\r\n"
            u"Please check that the backup medium is connected correctly!"_s);
  EXPECT_TRUE(DestinationNoticeText(u"/b/"_s, u"01: /d"_s, 3, 4)
                  .contains(u"\r\nThis was the case with the last 4 backups.\r\n"_s));
}

// The byte order mark is written once, when the file is made. Each line gets CRLF, while line ends
// inside the text stay as given. 0 means success, and the file is created with mode 0600.
TEST(WatchdogRules, TheDailyLogBeginsWithAByteOrderMarkAndEndsLinesWithCrLf)
{
  QTemporaryDir Temp;
  const QString Name = DailyLogName(Temp.path(), QDate(2024, 3, 5));
  EXPECT_EQ(Name, Temp.path() + u"/KeldraWatchdog 2024-03-05.log"_s);
  ASSERT_EQ(AppendLogLine(Name, u"first ü"_s), 0);
  ASSERT_EQ(AppendLogLine(Name, u"second\r\n  *** why"_s), 0);
  EXPECT_EQ(ReadFileBytes(Name), QByteArray("\xEF\xBB\xBF"
                                            "first \xC3\xBC\r\nsecond\r\n  *** why\r\n"));
  EXPECT_EQ(ModeOf(Name) & 0777, 0600u);
  // A link in place of the log is not written through.
  MakeLink(Temp.filePath(u"elsewhere"_s), Temp.filePath(u"link.log"_s));
  // A nonzero result, and the link's target is never created.
  EXPECT_NE(AppendLogLine(Temp.filePath(u"link.log"_s), u"x"_s), 0);
  EXPECT_FALSE(QFile::exists(Temp.filePath(u"elsewhere"_s)));
}

// A label is what lies between a leading ':' and the next single ':'; "::" stands for one colon.
// An empty label or a missing closing colon gives false and empties Label, which was "old" before.
TEST(WatchdogRules, VolumeLabelsOfDestinations)
{
  const struct
  {
    const char* Path;
    bool Has;
    const char* Label;
  } Cases[] = {{":BACKUP:/Data", true, "BACKUP"},
               {":A::B:/x", true, "A:B"},
               {"/media/BACKUP", false, ""},
               {"::/x", false, ""},
               {":NOEND", false, ""}};
  for (const auto& Case : Cases) {
    QString Label = u"old"_s;
    EXPECT_EQ(VolumeLabelOfPath(QString::fromUtf8(Case.Path), Label), Case.Has) << Case.Path;
    EXPECT_EQ(Label, QString::fromUtf8(Case.Label)) << Case.Path;
  }
}

// An option starts with '/' or '-' and may be any leading part of its keyword, in any case. A bare
// "-" sets Hide, while a bare "/" sets nothing. Several options combine, and arguments that are
// not options leave every flag false.
TEST(WatchdogCommandLine, OptionsMayBeShortenedAndTheFirstKeywordWins)
{
  const struct
  {
    QStringList Arguments;
    bool Hide, Dark, Force;
  } Cases[] = {
      {{u"/h"_s}, true, false, false},
      {{u"/HIDE"_s}, true, false, false},
      {{u"-hi"_s}, true, false, false},
      {{u"-"_s}, true, false, false},
      {{u"/d"_s}, false, true, false},
      {{u"/f"_s, u"/dark"_s}, false, true, true},
      {{u"/"_s}, false, false, false},
      {{u"/lang:de"_s, u"task.buj"_s}, false, false, false},
      {{u"/hide"_s, u"/force"_s}, true, false, true},
  };
  for (const auto& Case : Cases) {
    const TWatchdogCommandLine C = ParseWatchdogCommandLine(Case.Arguments);
    EXPECT_EQ(C.Hide, Case.Hide) << Case.Arguments.join(u' ').toStdString();
    EXPECT_EQ(C.Dark, Case.Dark) << Case.Arguments.join(u' ').toStdString();
    EXPECT_EQ(C.Force, Case.Force) << Case.Arguments.join(u' ').toStdString();
  }
}

} // namespace
