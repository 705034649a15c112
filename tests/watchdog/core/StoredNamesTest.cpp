// The names a monitor's copies are stored under where the destination folds
// case or refuses characters, with the destination's folders as a list.

#include "watchdog/core/StoredNames.h"

#include "tests/support/TestSupport.h"
#include "tests/watchdog/core/WatchdogTestSupport.h"
#include "watchdog/core/Watchdog.h"
#include "watchdog/core/WatchdogSettings.h"

#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <span>

using Watchdog::TStoredNames;

namespace {

using namespace Qt::StringLiterals;

const TDestNameRules Fat{.FoldsCase = true, .FatNames = true, .Utf8Only = true};

class StoredNames : public testing::Test
{
protected:
  // Files made in the order of Names, the older ones first: apart by more
  // than the step of the file system's clock.
  void Make(const QStringList& Names)
  {
    for (const QString& Name : Names) {
      WriteFileBytes(Temp.filePath(Name), Name.toUtf8());
      QThread::msleep(20);
    }
  }
  TStoredNames Names(const TDestNameRules& Rules, const TGivenNames& Given = {})
  {
    return TStoredNames(
        Rules, [](const QString&) { return QString(); }, Given,
        [this](const QString& Folder) { return Dest.value(Folder); });
  }
  QString PathOf(TStoredNames& Names, const QString& Name) { return Names.PathOf(Temp.path(), u"b"_s, Name); }

  QTemporaryDir Temp;
  QHash<QString, QStringList> Dest; // the destination's folders below it
};

// The oldest keeps its name; a name given stays its source name's when the
// one that kept its own is deleted, and a new rival takes a number no one
// has, also where only the copies of a deleted file hold it.
TEST_F(StoredNames, ANameGivenStaysItsSourceNamesAndTheOldestKeepsItsOwn)
{
  Make({u"Read.txt"_s, u"read.txt"_s, u"READ.TXT"_s});
  TStoredNames First = Names(Fat);
  EXPECT_EQ(PathOf(First, u"READ.TXT"_s), u"READ (3).TXT"_s);
  EXPECT_EQ(PathOf(First, u"read.txt"_s), u"read (2).txt"_s);
  EXPECT_EQ(PathOf(First, u"Read.txt"_s), u"Read.txt"_s);
  EXPECT_EQ(First.Added(),
            (TGivenNames{{u"read.txt"_s, u"read (2).txt"_s}, {u"READ.TXT"_s, u"READ (3).TXT"_s}}));

  ASSERT_TRUE(QFile::remove(Temp.filePath(u"Read.txt"_s)));
  Make({u"rEAD.txt"_s});
  Dest.insert(u"b"_s, {u"Read.txt"_s, u"read (2).txt"_s, u"read (2).bak-1.txt"_s, u"READ (3).TXT"_s});
  TStoredNames Later = Names(Fat, First.Added());
  EXPECT_EQ(PathOf(Later, u"read.txt"_s), u"read (2).txt"_s);
  EXPECT_EQ(PathOf(Later, u"READ.TXT"_s), u"READ (3).TXT"_s);
  EXPECT_EQ(PathOf(Later, u"rEAD.txt"_s), u"rEAD (4).txt"_s);
  EXPECT_EQ(Later.Added(), (TGivenNames{{u"rEAD.txt"_s, u"rEAD (4).txt"_s}}));
}

// Variants of one name: each takes the first number that no variant given
// before, no entry's own name and no copy in the destination holds, in the
// order they were made, whatever the order they are asked in; and keeps it
// after a restart, when the one that kept its own name was deleted and a
// new variant came.
TEST_F(StoredNames, VariantsTakeTheFirstFreeNumbersInTheirOrderAndKeepThem)
{
  const struct
  {
    QString Source, Stored;
  } Variants[] = {
      {u"a.txt"_s, u"a.txt"_s},     {u"A.txt"_s, u"A (4).txt"_s},     {u"a (2).txt"_s, u"a (2).txt"_s},
      {u"a.TXT"_s, u"a (6).TXT"_s}, {u"A (5).TXT"_s, u"A (5).TXT"_s}, {u"A.TXT"_s, u"A (8).TXT"_s},
      {u"a.Txt"_s, u"a (9).Txt"_s},
  };
  for (const auto& Variant : Variants)
    Make({Variant.Source});
  Dest.insert(u"b"_s, {u"a (3).txt"_s, u"A (7).TXT"_s}); // copies of deleted files
  TStoredNames First = Names(Fat);
  for (auto Variant = std::rbegin(Variants); Variant != std::rend(Variants); ++Variant)
    EXPECT_EQ(PathOf(First, Variant->Source), Variant->Stored);

  ASSERT_TRUE(QFile::remove(Temp.filePath(u"a.txt"_s)));
  Make({u"A.tXT"_s});
  for (const auto& Variant : Variants)
    Dest[u"b"_s].append(Variant.Stored);
  TStoredNames Later = Names(Fat, First.Added());
  EXPECT_EQ(PathOf(Later, u"A.tXT"_s), u"A (10).tXT"_s);
  for (const auto& Variant : std::span(Variants).subspan(1))
    EXPECT_EQ(PathOf(Later, Variant.Source), Variant.Stored);
}

TEST_F(StoredNames, ReplacedNamesAndNaturalOnesNeverShareACopy)
{
  Make({u"a:b.txt"_s, u"a_b.txt"_s, u"x?y.txt"_s});
  ASSERT_TRUE(QDir().mkpath(Temp.filePath(u"D:ir"_s)));
  WriteFileBytes(Temp.filePath(u"D:ir/f.txt"_s), "f");
  Dest.insert(u"b"_s, {u"x_y.txt"_s}); // another file's copy
  TStoredNames First = Names(Fat);
  EXPECT_EQ(PathOf(First, u"a_b.txt"_s), u"a_b (2).txt"_s) << "the older one keeps the name";
  EXPECT_EQ(PathOf(First, u"a:b.txt"_s), u"a_b.txt"_s);
  EXPECT_EQ(PathOf(First, u"D:ir/f.txt"_s), u"D_ir/f.txt"_s);
  EXPECT_EQ(PathOf(First, u"x?y.txt"_s), u"x_y (2).txt"_s) << "x_y.txt is another file's copy";

  // A name given on a destination that folds case stays where the next one
  // takes names byte for byte, and a natural name never lands on it.
  TStoredNames Exact = Names({}, {{u"a:b.txt"_s, u"a_b.txt"_s}});
  EXPECT_EQ(PathOf(Exact, u"a:b.txt"_s), u"a_b.txt"_s);
  EXPECT_EQ(PathOf(Exact, u"a_b.txt"_s), u"a_b (2).txt"_s);
  EXPECT_EQ(PathOf(Exact, u"x?y.txt"_s), u"x?y.txt"_s);
}

// 5,000 watched names that differ only in case, on a destination that
// folds case, with the names a pass gave them (the oldest its own, each
// other one a number): the monitor keeps every name given in its settings,
// and after a restart each source name goes to its own copies again.
TEST_F(StoredNames, EveryNameGivenStaysItsOwnAfterARestart)
{
  EnsureApp();
  TGivenNames Given;
  for (int I = 0; I < 5000; ++I) {
    QString Name = u"abcdefghijklm"_s;
    for (int Bit = 0; Bit < Name.size(); ++Bit)
      if (I >> Bit & 1)
        Name[Bit] = Name[Bit].toUpper();
    WriteFileBytes(Temp.filePath(Name + u".txt"_s), QByteArray());
    if (I > 0)
      Given.insert(Name + u".txt"_s, u"abcdefghijklm (%1).txt"_s.arg(I + 1));
  }
  Dest.insert(u"b"_s, QStringList(Given.cbegin(), Given.cend()) + QStringList{u"abcdefghijklm.txt"_s});

  TRecordingUi Ui;
  TWatchdog Watchdog(Ui);
  TMonitorSettings Monitor;
  Monitor.BackupTask = Temp.filePath(u"task.buj"_s);
  Monitor.Directory = Temp.path();
  Monitor.Given = Given;
  Watchdog.LoadMonitors({Monitor});
  TWatchdogSettings Settings;
  Settings.Monitors = Watchdog.StoredMonitors();
  const QString Ini = Temp.filePath(u"KeldraWatchdog.ini"_s);
  ASSERT_EQ(SaveWatchdogSettings(Ini, Settings), QString());
  const TWatchdogSettings Restarted = LoadWatchdogSettings(Ini, Temp.path());
  ASSERT_EQ(Restarted.Monitors.size(), 1u);
  ASSERT_EQ(Restarted.Monitors[0].Given.size(), Given.size());
  EXPECT_EQ(Restarted.Monitors[0].Given, Given);

  TStoredNames Later = Names(Fat, Restarted.Monitors[0].Given);
  int Moved = 0;
  for (auto It = Given.cbegin(); It != Given.cend(); ++It)
    Moved += PathOf(Later, It.key()) != It.value();
  EXPECT_EQ(Moved, 0);
  EXPECT_TRUE(Later.Added().isEmpty());
}

// A record that gives one name to two source names (a settings file edited
// or broken): one of them keeps it, the other gets a name no copy holds.
TEST_F(StoredNames, ABrokenRecordNeverGivesOneNameToTwoSources)
{
  Make({u"Read.txt"_s, u"read.txt"_s, u"READ.TXT"_s});
  Dest.insert(u"b"_s, {u"Read.txt"_s, u"read (2).txt"_s, u"READ (3).TXT"_s});
  TStoredNames Broken = Names(Fat, {{u"read.txt"_s, u"read (2).txt"_s}, {u"READ.TXT"_s, u"READ (2).TXT"_s}});
  EXPECT_EQ(PathOf(Broken, u"READ.TXT"_s), u"READ (2).TXT"_s) << "the first by path keeps it";
  EXPECT_EQ(PathOf(Broken, u"read.txt"_s), u"read (4).txt"_s);
  EXPECT_EQ(PathOf(Broken, u"Read.txt"_s), u"Read.txt"_s);
}

} // namespace
