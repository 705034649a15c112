// Backups at the edges of what a run can do: a device tree deeper than it
// reads, a link in the destination where a folder should be.

#include "tests/device/core/DeviceBackupRun.h"

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// A tree deeper than the limit and a link in the destination are each said
// for what they are, not as the system's "Too many levels of symbolic
// links".
TEST(DeviceRunEdges, ATooDeepTreeAndALinkInTheDestinationAreNamedForWhatTheyAre)
{
  const TTestDevice Phone;
  const QString Deep = u"S/deep/"_s + QStringList(QList<QString>(70, u"d"_s)).join(u'/');
  Phone.File(Deep + u"/lost.txt"_s, "too deep");
  Phone.File(u"S/deep/near.txt"_s, "near");
  Phone.File(u"S/linked/a.txt"_s, "a");
  const QTemporaryDir Out;
  ASSERT_TRUE(QDir().mkpath(Out.filePath(u"S"_s)));
  ASSERT_TRUE(QDir().mkpath(Out.filePath(u"elsewhere"_s)));
  MakeLink(Out.filePath(u"elsewhere"_s), Out.filePath(u"S/linked"_s));

  TBackupRun Run(Phone.Root);
  const TDeviceRunResult Result = Run.Backup(BackupSettingsInto(Out.path()), {u"S"_s});
  const QString Log = Run.Ui.Lines.join(u'\n');
  EXPECT_FALSE(Log.contains(u"symbolic links"_s)) << Log.toStdString();
  const QStringList Errors = Run.Ui.Lines.filter(u"  *** "_s);
  ASSERT_EQ(Errors.size(), 2) << Log.toStdString();
  EXPECT_TRUE(Errors.filter(u"the folders below it lie deeper than 64 levels and are not read"_s).size() == 1)
      << Log.toStdString();
  EXPECT_TRUE(Errors.filter(u"\""_s + Out.filePath(u"S/linked"_s) + u"\" is a symbolic link"_s).size() == 1)
      << Log.toStdString();
  EXPECT_EQ(Result.Errors, 2);
  EXPECT_EQ(Result.Copied, 1) << "what lies within the limit is copied";
  EXPECT_EQ(ReadFileBytes(Out.filePath(u"S/deep/near.txt"_s)), "near");
  EXPECT_EQ(Entries(Out.filePath(u"elsewhere"_s)), QStringList()) << "nothing written through the link";
}

} // namespace
