// A destination that folds case: files whose names differ only in case keep
// copies of their own.

#include "watchdog/core/BackupThread.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace Qt::StringLiterals;

// The older file keeps its name, the newer one gets " (2)" before its
// extension, as the device program tells such names apart; every later
// version goes to its own file's copy and moves that file's older copy up.
TEST(BackupFoldedNames, NamesThatDifferOnlyInCaseKeepCopiesOfTheirOwn)
{
  const TFuseMount Mount = TFuseMount::TestFs({u"--fat"_s});
  if (!Mount.Problem().isEmpty())
    GTEST_SKIP() << Mount.Problem().toStdString();
  const QTemporaryDir Temp;
  const QString Source = Temp.filePath(u"Data"_s);
  ASSERT_TRUE(QDir().mkpath(Source));
  TBackupJob Job;
  Job.Id = 1;
  Job.Dest = Mount.Path() + u'/';
  Job.Base = Source;
  Job.Retain = 1;
  Job.Files = {u"Report.TXT"_s, u"report.txt"_s}; // the newer one first
  const auto Claims = std::make_shared<TTargetClaims>();
  const auto Pass = [&](const QByteArray& Version) {
    WriteFileBytes(Source + u"/report.txt"_s, "lower " + Version);
    SetMTime(Source + u"/report.txt"_s, 1000000 + Version.toInt());
    WriteFileBytes(Source + u"/Report.TXT"_s, "upper " + Version);
    SetMTime(Source + u"/Report.TXT"_s, 2000000 + Version.toInt());
    TBackupThread Thread(Job, Claims, {}, {}, false);
    Thread.RunHere();
    for (const TFileResult& Result : Thread.Results())
      EXPECT_EQ(Result.Outcome, foCopied) << Result.Name.toStdString();
  };
  Pass("1");
  Pass("2");
  const QString Copies = Mount.Below() + Source;
  EXPECT_EQ(Entries(Copies), (QStringList{u"Report (2).TXT"_s, u"Report (2).bak-1.TXT"_s, u"report.bak-1.txt"_s,
                                          u"report.txt"_s}));
  EXPECT_EQ(ReadFileBytes(Copies + u"/report.txt"_s), "lower 2");
  EXPECT_EQ(ReadFileBytes(Copies + u"/report.bak-1.txt"_s), "lower 1");
  EXPECT_EQ(ReadFileBytes(Copies + u"/Report (2).TXT"_s), "upper 2");
  EXPECT_EQ(ReadFileBytes(Copies + u"/Report (2).bak-1.TXT"_s), "upper 1");
}

} // namespace
