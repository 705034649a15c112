// The files of a run on their way through its pool: a name stays taken
// while any file on its way goes to it.
#include "engine/FilesOnTheirWay.h"

#include "engine/DestinationTree.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

// Two files on their way to one name (the second written after a name that
// differs in case only) keep it taken until the last of them is in place;
// the same name in another folder is another name.
TEST(FilesOnTheirWay, ANameStaysTakenUntilTheLastFileIsInPlace)
{
  const QTemporaryDir Root;
  TDestinationTree Tree;
  ASSERT_EQ(Tree.Open(Root.path(), false), 0);
  TDestFolder Top, Sub;
  ASSERT_EQ(Tree.Enter(QString(), false, Top), 0);
  ASSERT_EQ(Tree.Enter(u"sub"_s, true, Sub), 0);

  TFilesOnTheirWay OnTheirWay;
  EXPECT_FALSE(OnTheirWay.Holds(Top, u"a.txt"_s));
  OnTheirWay.Add(Top.FoldedPath(u"a.txt"_s));
  OnTheirWay.Add(Top.FoldedPath(u"A.TXT"_s));
  EXPECT_TRUE(OnTheirWay.Holds(Top, u"A.txt"_s));
  EXPECT_FALSE(OnTheirWay.Holds(Sub, u"a.txt"_s));

  OnTheirWay.Leave(Top.FoldedPath(u"a.txt"_s));
  EXPECT_TRUE(OnTheirWay.Holds(Top, u"a.txt"_s));
  OnTheirWay.Leave(Top.FoldedPath(u"A.TXT"_s));
  EXPECT_FALSE(OnTheirWay.Holds(Top, u"a.txt"_s));
  // A name no file is on its way to leaves nothing behind.
  OnTheirWay.Leave(Top.FoldedPath(u"a.txt"_s));
  OnTheirWay.Add(Top.FoldedPath(u"a.txt"_s));
  OnTheirWay.Leave(Top.FoldedPath(u"a.txt"_s));
  EXPECT_FALSE(OnTheirWay.Holds(Top, u"a.txt"_s));
}

} // namespace
