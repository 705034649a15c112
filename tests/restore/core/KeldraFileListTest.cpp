/*
 * Tests of TFileTransferList, each building its own list. Entries are added with AddItem,
 * AddAndSelectItem or AddError and read back by the index those calls return. An index outside the
 * list reads as an empty entry, and every setter ignores it. UpdateItem takes new values only for
 * a later time stamp. Lookups by name match case exactly, and the date and size sorts keep equal
 * entries in their order.
 */
#include "restore/core/KeldraFileList.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TEST(FileTransferList, AddsAndReadsEntries)
{
  TFileTransferList List;
  // Added as ftZipFile, the entry reads back as ftFile with FromZip set, DirIndex 3 and selected;
  // the list holds it at index 0.
  const int Zip = List.AddItem(u"a.txt"_s, ftZipFile, u"/b/x.zip"_s, u"docs\\a.txt"_s, 45000.5, 0x20, 3, 100,
                               60, true, false, false, true);
  // Added second, so at index 1; the call itself marks it selected, and without a zip type FromZip
  // stays false.
  const int Dir = List.AddAndSelectItem(u"docs"_s, ftDir, u"/b/x.zip"_s, u"docs"_s, 45000.0, 0x10);
  const int Error = List.AddError(u"Error reading the archive"_s);
  EXPECT_EQ(List.Count(), 3);

  const TFileTransferInfo& A = List.GetFileTransferInfo(Zip);
  EXPECT_EQ(A.FType, ftFile); // a file of an archive is a file from a zip
  EXPECT_TRUE(A.FromZip);
  EXPECT_EQ(A.FName, u"a.txt"_s);
  EXPECT_EQ(A.DirIndex, 3);
  EXPECT_TRUE(A.IsSelected);
  EXPECT_TRUE(List.GetSelected(Dir));
  EXPECT_FALSE(List.GetFileTransferInfo(Dir).FromZip);
  EXPECT_EQ(List.GetFileType(Error), ftError);
  EXPECT_EQ(List.Strings(Error), u"Error reading the archive"_s);

  EXPECT_TRUE(IsFileEntry(ftFile));
  EXPECT_TRUE(IsFileEntry(ftLink));
  EXPECT_FALSE(IsFileEntry(ftDir));
  EXPECT_TRUE(IsFolderEntry(ftEmpty, true));
  EXPECT_FALSE(IsFolderEntry(ftEmpty, false));
}

TEST(FileTransferList, BadIndexesGiveTheEmptyEntryAndChangeNothing)
{
  TFileTransferList List;
  List.AddItem(u"a"_s, ftFile, u"s"_s, u"a"_s, 1.0, 0);
  // The list has one entry, so -1 is below the range, 1 equals Count and 1000 is far past it; all
  // three must take the same path.
  for (const int Index : {-1, 1, 1000}) {
    EXPECT_EQ(List.GetFileType(Index), ftNone) << Index;
    EXPECT_EQ(List.GetFileTransferInfo(Index).FDest, QString()) << Index;
    EXPECT_GT(List.GetFileTransferInfo(Index).FTimeStamp, 40000.0) << Index; // the time it was made
    EXPECT_FALSE(List.GetSelected(Index)) << Index;
    List.SetSelected(Index, true);
    List.SetFileType(Index, ftDir);
    List.UpdateItem(Index, u"x"_s, 9.0, 0, 0, 0, 0, false, false, false);
    List.SetError(Index, u"x"_s);
    List.UpdateIndex(Index, 5);
    List.RemoveEntry(Index);
  }
  // After every setter and RemoveEntry was tried on bad indexes, the one real entry is still there
  // and unchanged.
  EXPECT_EQ(List.Count(), 1);
  EXPECT_EQ(List.GetFileType(0), ftFile);
  EXPECT_EQ(List.GetFileType(-1), ftNone);
}

TEST(FileTransferList, UpdateTakesOnlyALaterTime)
{
  TFileTransferList List;
  List.AddItem(u"a.txt"_s, ftZipFile, u"/old.zip"_s, u"docs/a.txt"_s, 10.0, 0x20, 1, 5, 4, false, false,
               false, true);
  // The time 10.0 equals the stored one, so nothing is taken, not even the source; only the
  // strictly later 11.0 below replaces the source, sizes and flags.
  List.UpdateItem(0, u"/same.zip"_s, 10.0, 0x21, 2, 50, 40, true, false, true);
  EXPECT_EQ(List.GetFileTransferInfo(0).FSource, u"/old.zip"_s);
  List.UpdateItem(0, u"/new.zip"_s, 11.0, 0x21, 2, 50, 40, true, false, true);
  const TFileTransferInfo& A = List.GetFileTransferInfo(0);
  EXPECT_EQ(A.FSource, u"/new.zip"_s);
  EXPECT_EQ(A.USize, 50);
  EXPECT_EQ(A.FSize, 40);
  EXPECT_TRUE(A.Encrypted);
  EXPECT_EQ(A.FDest, u"docs/a.txt"_s); // the name and its place stay
  EXPECT_EQ(List.Strings(0), u"a.txt"_s);
  EXPECT_TRUE(A.FromZip);
  EXPECT_TRUE(A.IsSelected);
}

TEST(FileTransferList, LookupsAndSorting)
{
  TFileTransferList List;
  List.AddItem(u"1"_s, ftFile, u"/a.zip"_s, u"A.txt"_s, 3.0, 0, 0, 0, 10, false, false, false, false);
  List.AddItem(u"2"_s, ftFile, u"/b.zip"_s, u"a.txt"_s, 1.0, 0, 0, 0, 30, false, false, false, false);
  List.AddItem(u"3"_s, ftFile, u"/a.zip"_s, u"c.txt"_s, 1.0, 0, 0, 0, 30, false, false, false, false);

  // "A.txt" at index 0 differs only in case, so the match is index 1.
  EXPECT_EQ(List.IndexOfDestFile(u"a.txt"_s), 1); // names are identities: case counts
  EXPECT_EQ(List.IndexOfDestFile(u"b.txt"_s), -1);
  EXPECT_EQ(List.IndexOfSourceFile(u"/b.zip"_s, 0), -1);
  EXPECT_EQ(List.IndexOfSourceFile(u"/b.zip"_s, 1), -1);
  EXPECT_EQ(List.IndexOfSourceFile(u"/b.zip"_s, -1), 1);
  EXPECT_EQ(List.IndexOfSourceFile(u"/a.zip"_s, 99), 0);

  // Times 3.0, 1.0, 1.0 give "2" and "3" (both 1.0, in insertion order), then "1".
  List.SortByDate(); // oldest first; equal times keep their order
  EXPECT_EQ((QStringList{List.Strings(0), List.Strings(1), List.Strings(2)}),
            (QStringList{u"2"_s, u"3"_s, u"1"_s}));
  // Sizes 10, 30, 30 give the two 30s in their current order, "2" then "3", then "1" with 10, so
  // the order stays as it was.
  List.SortBySize(); // largest first
  EXPECT_EQ((QStringList{List.Strings(0), List.Strings(1), List.Strings(2)}),
            (QStringList{u"2"_s, u"3"_s, u"1"_s}));
  // Removing index 0 moves the later entries down by one.
  List.RemoveEntry(0);
  EXPECT_EQ(List.Strings(0), u"3"_s);
  List.Clear();
  EXPECT_EQ(List.Count(), 0);
}

} // namespace
