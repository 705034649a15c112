#include "mainprogram/core/StandInRules.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// Ten million ticks to the second, so one tick of TFileTime is 100 nanoseconds.
constexpr TFileTime Second = 10000000;
constexpr TFileTime Base = 133000000000000000; // some time in 2022

TEST(StandInRules, NeedsCopy)
{
  const struct
  {
    const char* Name;
    // With Sizes false the sizes are not compared, so a compressed copy of 900 bytes matches a
    // source of 5.
    bool Exists, Sizes;
    std::int64_t SourceSize, DestSize;
    TFileTime DestTime;
    int Timespan;
    // With IgnoreDst a shift of exactly one hour is tolerated, together with the span: +3600 s and
    // −3602 s with a span of 2 need no copy, but +3603 s does.
    bool IgnoreDst, Expected;
  } Cases[] = {
      {"missing", false, true, 5, 5, Base, 2, true, true},
      {"same", true, true, 5, 5, Base, 2, true, false},
      {"size differs", true, true, 5, 6, Base, 2, true, true},
      {"compressed size differs", true, false, 5, 900, Base, 2, true, false},
      {"within the span", true, true, 5, 5, Base + 2 * Second, 2, true, false},
      {"beyond the span", true, true, 5, 5, Base - 3 * Second, 2, true, true},
      {"one hour", true, true, 5, 5, Base + 3600 * Second, 2, true, false},
      {"one hour and the span", true, true, 5, 5, Base - 3602 * Second, 2, true, false},
      {"one hour without the rule", true, true, 5, 5, Base + 3600 * Second, 2, false, true},
      {"one hour and more", true, true, 5, 5, Base + 3603 * Second, 2, true, true},
      {"no span", true, true, 5, 5, Base + 1, 0, true, true},
  };
  // The source time is always Base; only the destination's time moves.
  for (const auto& Case : Cases)
    EXPECT_EQ(NeedsCopy(Case.Exists, Case.Sizes, Case.SourceSize, Case.DestSize, Base, Case.DestTime,
                        Case.Timespan, Case.IgnoreDst),
              Case.Expected)
        << Case.Name;
}

TEST(StandInRules, ExtensionsAndStoreKinds)
{
  // Blanks, a leading "." or "*." and empty entries are dropped and the rest lowered: " JPG,
  // .png,*.Gif,,x" gives jpg, png, gif, x.
  EXPECT_EQ(ExtensionList(u" JPG, .png,*.Gif,,x"_s), (QStringList{u"jpg"_s, u"png"_s, u"gif"_s, u"x"_s}));
  EXPECT_EQ(ExtensionList(u"#"_s), QStringList());
  const QStringList NoCompress = ExtensionList(DefaultNoCompressTypes());
  EXPECT_EQ(NoCompress.size(), 36);
  // The arguments after the name are compress and as-zip; a type in the list stays plain whatever
  // its case.
  EXPECT_EQ(StoreKindOf(u"a.txt"_s, true, true, NoCompress), skZip);
  EXPECT_EQ(StoreKindOf(u"a.TXT"_s, true, false, NoCompress), skGzip);
  EXPECT_EQ(StoreKindOf(u"Photo.JPG"_s, true, true, NoCompress), skPlain);
  EXPECT_EQ(StoreKindOf(u"archive.tar.gz"_s, true, true, NoCompress), skPlain);
  EXPECT_EQ(StoreKindOf(u"a.txt"_s, false, true, NoCompress), skPlain);
  EXPECT_EQ(StoredName(u"a.txt"_s, skZip), u"a.txt.zip"_s);
  EXPECT_EQ(StoredName(u"a.txt"_s, skGzip), u"a.txt.gz"_s);
}

TEST(StandInRules, FolderFilters)
{
  // Passes is what FilePasses gives for File in RelFolder, LeftOut what FolderIsLeftOut gives for
  // RelFolder; RelFolder ends in "/" or is empty for the root.
  struct TCase
  {
    const char* Name;
    TBackupTaskFolder Folder;
    QStringList Masks;
    QString RelFolder, File;
    bool Passes, LeftOut;
  };
  TBackupTaskFolder Plain;
  TBackupTaskFolder CacheMask = Plain;
  // Comma-separated masks are matched against folder names in any case, and a folder below a
  // matched one is left out too.
  CacheMask.DirFilter = u"*cache*,log*"_s;
  TBackupTaskFolder OnlyDocs = Plain;
  OnlyDocs.DirFilter = u"docs"_s;
  // With IncludeDirs the filter names folders to keep: a file at the root fails, yet the root
  // itself is not left out.
  OnlyDocs.IncludeDirs = true;
  TBackupTaskFolder Regex = Plain;
  Regex.DirFilter = u"#^tmp"_s;
  TBackupTaskFolder SubList = Plain;
  // "Subway/" is left out though it begins with "Sub", while "Other/Sub/" passes.
  SubList.SubDirs = QStringList{u"Sub"_s};
  TBackupTaskFolder OnlyText = Plain;
  OnlyText.BackupMode = 0;
  OnlyText.Include = u"txt"_s;
  TBackupTaskFolder NoLocks = Plain;
  NoLocks.FilterMode = 2;
  // Names matching one of the "|"-separated masks fail; no folder is left out for them.
  NoLocks.Filter = u"parent.lock|*.tmp"_s;
  const TCase Cases[] = {
      {"everything", Plain, {}, u"a/b/"_s, u"x.bin"_s, true, false},
      {"cache folder", CacheMask, {}, u"Cache2/"_s, u"x.txt"_s, false, true},
      {"below a cache folder", CacheMask, {}, u"a/startupCache/b/"_s, u"x.txt"_s, false, true},
      {"not a cache folder", CacheMask, {}, u"Mail/"_s, u"x.txt"_s, true, false},
      {"only docs: root", OnlyDocs, {}, QString(), u"x.txt"_s, false, false},
      {"only docs: below docs", OnlyDocs, {}, u"a/docs/b/"_s, u"x.txt"_s, true, false},
      {"regular expression", Regex, {}, u"tmpfiles/"_s, u"x"_s, false, true},
      {"sub-folder list: Subway", SubList, {}, u"Subway/"_s, u"x"_s, false, true},
      {"sub-folder list: elsewhere", SubList, {}, u"Other/Sub/"_s, u"x"_s, true, false},
      {"task folder masks", Plain, {u"backup"_s}, u"a/Backup/"_s, u"x"_s, false, true},
      {"included type", OnlyText, {}, QString(), u"x.TXT"_s, true, false},
      {"other type", OnlyText, {}, QString(), u"x.doc"_s, false, false},
      {"name filter", NoLocks, {}, QString(), u"parent.lock"_s, false, false},
      {"name filter passes", NoLocks, {}, QString(), u"prefs.js"_s, true, false},
  };
  for (const TCase& Case : Cases) {
    // The masks of the task folder match folder names in any case: "backup" leaves out
    // "a/Backup/".
    const TFolderFilters Filters(Case.Folder, Case.Masks);
    EXPECT_EQ(Filters.FilePasses(Case.RelFolder, Case.File), Case.Passes) << Case.Name;
    EXPECT_EQ(Filters.FolderIsLeftOut(Case.RelFolder), Case.LeftOut) << Case.Name;
  }
}

TEST(StandInRules, ClearingSparesWhatMustStay)
{
  QTemporaryDir Dir;
  const QString Home = Dir.filePath(u"home"_s);
  ASSERT_TRUE(QDir().mkpath(Home + u"/backup/src"_s));
  ASSERT_TRUE(QDir().mkpath(Home + u"/restore/old"_s));
  MakeLink(Home, Dir.filePath(u"home-link"_s));
  // A folder that is, or holds, one of these paths may not be cleared; ".config" and "jobs" hold
  // one, and a trailing slash, ".." and the link to Home are all seen through.
  const QStringList Kept{Home + u"/backup/src"_s, Home + u"/.config/Keldra6"_s, Home + u"/jobs/t.rsj"_s};
  const struct
  {
    QString Folder;
    bool Allowed;
  } Cases[] = {
      {Home + u"/restore"_s, true},
      {Home + u"/restore/new"_s, true},
      {u"/"_s, false},
      {Home, false},
      {Dir.filePath(u"home-link"_s), false},
      {Home + u"/restore/.."_s, false},
      {Home + u"/backup"_s, false},
      {Home + u"/backup/src/"_s, false},
      {Home + u"/.config"_s, false},
      {Home + u"/jobs"_s, false},
      {QString(), false},
  };
  // "restore/new" does not exist yet and may still be cleared; an empty path may not.
  for (const auto& Case : Cases)
    EXPECT_EQ(MayClearFolder(Case.Folder, Kept, Home), Case.Allowed) << Case.Folder.toStdString();
}

} // namespace
