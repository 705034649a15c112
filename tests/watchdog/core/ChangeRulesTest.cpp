// Which changed files a monitor collects: its task's filters.

#include "watchdog/core/ChangeRules.h"
#include "watchdog/core/MonTask.h"

#include "tests/watchdog/core/WatchdogTestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// Checks that the filters a task file sets decide which changed files its monitor collects, and
// that a relative name splits into folder, name and type. Each case appends its keys to the base
// task values under section Dir000, writes them as a task file, and builds a monitor on that file.
// The monitor must read its settings before its filter is asked about each file, relative to the
// source folder.
struct TFilterCase
{
  const char* Name;
  std::vector<std::pair<QString, QString>> Keys; // of [Dir000]
  // Paths relative to the source folder, each with whether the filter should pass it.
  std::vector<std::pair<const char*, bool>> Files;
};

TEST(ChangeRules, TheTaskFiltersDecideWhatIsCollected)
{
  // Without BackupMode the exclude form applies; BackupMode 0 selects the include form. Types and
  // masks match regardless of case: "tmp" excludes "a.TMP".
  const TFilterCase Cases[] = {
      {"exclude form with an empty list: every type",
       {},
       {{"a.txt", true}, {"noext", true}, {"Sub/x.tmp", true}}},
      {"exclude form",
       {{u"Exclude"_s, u"tmp,BAK"_s}},
       {{"a.txt", true}, {"a.TMP", false}, {"Sub/b.bak", false}, {"noext", true}}},
      {"include form with an empty list: nothing",
       {{u"BackupMode"_s, u"0"_s}},
       {{"a.txt", false}, {"noext", false}}},
      {"include form",
       {{u"BackupMode"_s, u"0"_s}, {u"Include"_s, u"doc,txt"_s}},
       {{"a.txt", true}, {"Sub/b.DOC", true}, {"c.pdf", false}}},
      {"file masks included",
       {{u"FilterMode"_s, u"1"_s}, {u"Filter"_s, u"rep*|*.md"_s}},
       {{"report.txt", true}, {"Sub/readme.md", true}, {"other.txt", false}}},
      {"file masks excluded",
       {{u"FilterMode"_s, u"2"_s}, {u"Filter"_s, u"~*|*.tmp"_s}},
       {{"~lock.doc", false}, {"a.tmp", false}, {"a.doc", true}}},
      {"file expression excluded",
       {{u"FilterMode"_s, u"2"_s}, {u"Regular"_s, u"1"_s}, {u"Filter"_s, u"^\\."_s}},
       {{".hidden", false}, {"visible", true}}},
      {"sub-folder list excluded: Sub also matches Subway, not Other/Sub",
       {{u"SubCount"_s, u"1"_s}, {u"SubDir000"_s, u"Sub"_s}},
       {{"Sub/x.txt", false}, {"Subway/x.txt", false}, {"Other/Sub/x.txt", true}, {"top.txt", true}}},
      {"sub-folder list included: files at the top are not collected",
       {{u"SubCount"_s, u"1"_s}, {u"SubDir000"_s, u"sub"_s}, {u"IncludeDirs"_s, u"1"_s}},
       {{"Sub/x.txt", true}, {"Sub/Deep/y.txt", true}, {"Other/Sub/x.txt", false}, {"top.txt", false}}},
      {"folder expression excluded",
       {{u"DirFilter"_s, u"#^tmp"_s}},
       {{"tmp/a", false}, {"x/tmpfiles/a", false}, {"x/mytmp/a", true}, {"a", true}}},
      {"folder masks included",
       {{u"DirFilter"_s, u"cache*,log"_s}, {u"IncludeDirs"_s, u"1"_s}},
       {{"Cache2/a", true}, {"x/LOG/a", true}, {"logs/a", false}, {"a", false}}},
  };
  QTemporaryDir Temp;
  const QString Source = Temp.filePath(u"Data"_s);
  ASSERT_TRUE(QDir().mkpath(Source));
  // Numbers the task files t1.buj, t2.buj and so on, so no case reads another case's keys.
  int Index = 0;
  for (const TFilterCase& Case : Cases) {
    QList<TIniValue> Values = TaskValues(Source, Temp.filePath(u"Bak"_s));
    for (const auto& [Key, Value] : Case.Keys)
      Values.append({u"Dir000"_s, Key, Value});
    const QString TaskFile = Temp.filePath(u"t%1.buj"_s.arg(++Index));
    WriteIni(TaskFile, Values);
    TMonTask Monitor(TaskFile, Source);
    // A nonzero result fails the case under its name before any file is checked.
    ASSERT_EQ(ReadTaskSettings(Monitor, {}, {}), 0) << Case.Name;
    for (const auto& [File, Passes] : Case.Files)
      EXPECT_EQ(FilePassesFilters(Monitor.MonFilter, QString::fromUtf8(File)), Passes)
          << Case.Name << ": " << File;
  }
}

TEST(ChangeRules, NamesSplitIntoFolderNameAndType)
{
  QString Folder, Name, Ext;
  // Only the part after the last dot is the type: "c.tar.gz" gives "gz". The folder keeps its
  // trailing slash.
  SplitRelName(u"a/b/c.tar.gz"_s, Folder, Name, Ext);
  EXPECT_EQ(Folder, u"a/b/"_s);
  EXPECT_EQ(Name, u"c.tar.gz"_s);
  EXPECT_EQ(Ext, u"gz"_s);
  // A name with no slash and no dot leaves both folder and type empty.
  SplitRelName(u"top"_s, Folder, Name, Ext);
  EXPECT_EQ(Folder, QString());
  EXPECT_EQ(Name, u"top"_s);
  EXPECT_EQ(Ext, QString());
}

} // namespace
