// Backups at the edges of what a run can do: a device tree deeper than it
// reads, a link in the destination where a folder should be, a file that
// another writer puts in the destination while the run works.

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

// Another writer puts a file where the run is about to put one (a newer
// file, "theirs"), once the run has looked at the name: it is replaced only
// where the overwrite rule, weighing that very file, says so, and the line
// says what happened. In a folder that was there, in one the run made, and
// where the run had weighed the file that the other writer replaced.
TEST(DeviceRunEdges, AFileThatComesMeanwhileIsReplacedOnlyWhereTheRuleSaysSo)
{
  const TTestDevice Phone;
  Phone.File(u"S/a.bin"_s, QByteArray(300000, 'a'));
  Phone.File(u"S/b.txt"_s, "from the device");
  const struct
  {
    const char* Name;
    bool FolderThere;
    bool OlderCopyThere; // b.txt stands there, older than the device's, when the run starts
    const char* Trigger; // the line at which the other writer puts its file
    int Overwrite;
    const char* Line;
    QByteArray Kept;
  } Cases[] = {
      {"a folder that was there", true, false, "+ Copied: a.bin", ocWhenOlder, "    - Skipped: b.txt",
       "theirs"},
      {"the rule replaces all", true, false, "+ Copied: a.bin", ocAll, "    + Updated: b.txt",
       "from the device"},
      {"a folder the run made", false, false, "Subdirectory: S", ocWhenOlder, "    - Skipped: b.txt",
       "theirs"},
      {"an older copy replaced meanwhile", true, true, "+ Copied: a.bin", ocWhenOlder, "    - Skipped: b.txt",
       "theirs"},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const QTemporaryDir Out;
    const QString Target = Out.filePath(u"S/b.txt"_s);
    if (Case.FolderThere)
      ASSERT_TRUE(QDir().mkpath(Out.filePath(u"S"_s)));
    if (Case.OlderCopyThere) {
      WriteFileBytes(Target, "an older copy");
      SetMTime(Target, 1000000000);
    }
    TBackupRun Run(Phone.Root);
    Run.Ui.OnLine = [&](const QString& Line) {
      if (!Line.contains(QLatin1String(Case.Trigger)))
        return;
      // Another file in its place, by a rename, as a writer puts one there.
      WriteFileBytes(Target + u".new"_s, "theirs");
      ASSERT_TRUE(QFile::rename(Target + u".new"_s, Target) ||
                  (QFile::remove(Target) && QFile::rename(Target + u".new"_s, Target)));
    };
    TDeviceSettings S = BackupSettingsInto(Out.path());
    S.Overwrite = Case.Overwrite;
    const TDeviceRunResult Result = Run.Backup(S, {u"S"_s});
    EXPECT_EQ(Result.Errors, 0) << Run.Ui.Lines.join(u'\n').toStdString();
    EXPECT_TRUE(Run.Ui.Lines.contains(QString::fromUtf8(Case.Line)))
        << Run.Ui.Lines.join(u'\n').toStdString();
    EXPECT_EQ(ReadFileBytes(Target), Case.Kept);
    EXPECT_EQ(Entries(Out.filePath(u"S"_s)), (QStringList{u"a.bin"_s, u"b.txt"_s}))
        << "no temporary file stays";
  }
}

} // namespace
