// What the zip page derives from its items without a window: the newest
// versions of per-folder archives, the count line and the snapshots.
#include "restore/core/ZipSource.h"

#include "common/KeldraUtils.h"
#include "tests/restore/core/ScriptedRestoreUi.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

QList<bool> Selection(const TFileTransferList& List)
{
  QList<bool> Result;
  for (int Index = 0; Index < List.Count(); ++Index)
    if (IsFileEntry(List.GetFileType(Index)))
      Result << List.GetSelected(Index);
  return Result;
}

// Two archives of one folder hold r.txt of 1 and 2 May: the 2 May one wins.
TEST(ZipSource, NewestVersionsPerFolder)
{
  const TDateTime May1 = 45413, May2 = 45414;
  TZipListBuilder B;
  B.Folder(QString()).File(u"r.txt"_s, true, May1).File(u"same.txt"_s, true, May1);
  B.Archive(u"/b/second.zip"_s).File(u"r.txt"_s, true, May2).File(u"R.txt"_s, true, May1);
  B.File(u"same.txt"_s, true, May1);
  B.Folder(u"sub"_s).File(u"r.txt"_s, true, May1); // another folder
  B.Folder(u"empty"_s, ftEmpty);
  B.Folder(u"sub2"_s).File(u"r.txt"_s, false, May1);
  SelectNewestVersions(B.List);
  // r.txt of 1 May, same.txt (the first of equal times), r.txt of 2 May,
  // R.txt (another name), same.txt again, sub/r.txt, sub2/r.txt.
  EXPECT_EQ(Selection(B.List), (QList<bool>{false, true, true, true, false, true, true}));
}

TEST(ZipSource, SelectionCount)
{
  TZipListBuilder B;
  B.Folder(QString()).File(u"a"_s, false, 45000, 1000).File(u"b"_s, false, 45000, 2000);
  EXPECT_EQ(SelectionCountText(CountSelection(B.List)), u"No files selected!"_s);
  B.List.SetSelected(3, true);
  EXPECT_EQ(SelectionCountText(CountSelection(B.List)),
            u"1 file selected ("_s + FormatSizeBySettings(1000, false) + u')');
  B.List.SetSelected(4, true);
  EXPECT_EQ(CountSelection(B.List).Bytes, 3000);
  EXPECT_EQ(SelectionCountText(CountSelection(B.List)),
            u"2 files selected ("_s + FormatSizeBySettings(3000, false) + u')');
}

// A snapshot keeps what was selected when it was taken.
TEST(ZipSource, Snapshots)
{
  TZipListBuilder B;
  B.Folder(QString()).File(u"a"_s).File(u"b"_s, false);
  B.Folder(u"d"_s).File(u"c"_s);
  B.List.SetSelected(5, false); // the folder d
  B.List.AddError(u"Could not extract file"_s);
  const auto Items = ZipSelectionSnapshot(B.List);
  B.List.SetSelected(3, false);
  QStringList Names;
  for (int Index = 0; Index < Items->Count(); ++Index)
    Names << Items->Strings(Index);
  EXPECT_EQ(Names, (QStringList{u"./"_s, u"./"_s, u"a"_s, u"c"_s, u"Could not extract file"_s}));
  EXPECT_TRUE(Items->GetFileTransferInfo(2).FromZip);

  const auto Entry = ZipEntrySnapshot(B.List, 6);
  ASSERT_TRUE(Entry);
  EXPECT_EQ(Entry->Count(), 2);
  EXPECT_EQ(Entry->GetFileTransferInfo(0).FSource, u"/b/t.zip"_s);
  EXPECT_EQ(Entry->GetFileTransferInfo(1).FDest, u"d/c"_s);
  EXPECT_FALSE(ZipEntrySnapshot(B.List, 5)); // a folder
}

} // namespace
