#include "common/ListUtils.h"

#include "common/IniFileUtils.h"
#include "tests/support/TestSupport.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;

namespace {

class ListUtilsTest : public testing::Test
{
protected:
  QString FileWith(const QByteArray& Bytes)
  {
    WriteFileBytes(FFile, Bytes);
    return FFile;
  }

  QTemporaryDir FDir;
  QString FFile = FDir.filePath(u"hist.ini"_s);
};

TEST_F(ListUtilsTest, LoadsNonEmptyEntriesUpToCount)
{
  FileWith("[Dirs]\nHistory0=x\nHistory1=\nHistory2=y\nHistory3=z\n[Empty]\n");
  const struct
  {
    const char* Section;
    int Count;
    QStringList Expected;
  } Cases[] = {
      {"Dirs", 3, {u"x"_s, u"y"_s}},
      {"Dirs", 2, {u"x"_s}},
      {"Empty", 5, {u"kept"_s}},
      {"Missing", 5, {u"kept"_s}},
  };
  for (const auto& Case : Cases) {
    QStringList List{u"kept"_s};
    LoadHistoryFromFile(FFile, QString::fromUtf8(Case.Section), {}, List, Case.Count, false);
    EXPECT_EQ(List, Case.Expected) << Case.Section << " " << Case.Count;
  }
}

TEST_F(ListUtilsTest, SavesWithPrefixCountAndEscaping)
{
  SaveHistoryToFile(FFile, u"Dirs"_s, {}, true, {u"a"_s, u"\"hi\""_s, u"c"_s}, 2, true);
  // A file that did not exist is written without a byte-order mark.
  EXPECT_EQ(ReadFileBytes(FFile), QByteArray("[Dirs]\r\nHistory0=a\r\nHistory1=#hi#\r\n\r\n"));

  QStringList List;
  LoadHistory(FFile, u"Dirs"_s, {}, List, true);
  EXPECT_EQ(List, QStringList({u"a"_s, u"\"hi\""_s}));

  SaveHistory(FFile, u"Other"_s, u"Mask"_s, false, {u"*.txt"_s}, false);
  TMemIniFile Ini(FFile);
  EXPECT_EQ(Ini.ReadString(u"Other"_s, u"Mask0"_s, {}), u"*.txt"_s);
}

TEST_F(ListUtilsTest, SavingKeepsTheFilesEncodingAndOldKeysWithoutErase)
{
  FileWith(Utf16LeBytes(u"[H]\r\nHistory0=1\r\nHistory1=2\r\nHistory2=3\r\nHistory3=4\r\nHistory4=5\r\n"_s));
  SaveHistory(FFile, u"H"_s, {}, false, {u"\u0416"_s, u"b"_s, u"c"_s}, false);
  EXPECT_TRUE(ReadFileBytes(FFile).startsWith("\xFF\xFE"));

  QStringList List;
  LoadHistoryFromFile(FFile, u"H"_s, {}, List, 5, false);
  EXPECT_EQ(List, QStringList({u"\u0416"_s, u"b"_s, u"c"_s, u"4"_s, u"5"_s}));
}

TEST_F(ListUtilsTest, NewFileTakesUtf8WhenWindows1252CannotHoldAnEntry)
{
  SaveHistory(FFile, u"H"_s, {}, true, {u"\u0416"_s}, false);
  EXPECT_EQ(ReadFileBytes(FFile), QByteArray("[H]\r\nHistory0=\xD0\x96\r\n\r\n"));
  QStringList List;
  LoadHistory(FFile, u"H"_s, {}, List, false);
  EXPECT_EQ(List, QStringList{u"\u0416"_s});
}

TEST(ListUtils, InsertIntoHistory)
{
  QStringList Full;
  for (int I = 0; I < 50; ++I)
    Full.append(QString::number(I));
  const struct
  {
    const char* Name;
    QStringList List;
    QString Text;
    int MaxCount;
    QStringList Expected;
  } Cases[] = {
      {"moves_and_respells", {u"c:/data"_s, u"d:/x"_s}, u"C:/DATA"_s, 50, {u"C:/DATA"_s, u"d:/x"_s}},
      {"moves_from_the_end", {u"a"_s, u"b"_s, u"c"_s}, u"c"_s, 3, {u"c"_s, u"a"_s, u"b"_s}},
      {"full_drops_last", Full, u"e"_s, 50, QStringList{u"e"_s} + Full.mid(0, 49)},
      {"overfull_drops_one", {u"a"_s, u"b"_s, u"c"_s}, u"d"_s, 2, {u"d"_s, u"a"_s, u"b"_s}},
      {"empty_text_ignored", {u"a"_s}, {}, 50, {u"a"_s}},
  };
  for (const auto& Case : Cases) {
    QStringList List = Case.List;
    InsertIntoHistory(List, Case.Text, Case.MaxCount);
    EXPECT_EQ(List, Case.Expected) << Case.Name;
  }
}

} // namespace
