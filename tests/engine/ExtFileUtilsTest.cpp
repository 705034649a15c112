#include "engine/ExtFileUtils.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

namespace {

class ExtFileUtils : public testing::Test
{
protected:
  QString Path(const char* Name) const { return FDir.filePath(QString::fromUtf8(Name)); }
  QTemporaryDir FDir;
};

} // namespace

// Attributes come from the mode, and setting them changes the owner write bit
// and nothing else.
TEST_F(ExtFileUtils, AttributesAndModes)
{
  enum TOp
  {
    opNone,
    opSet,   // FileSetAttrXL(Attr)
    opAdd,   // ChangeFileAttrXL(Attr, Clear false)
    opClear, // ChangeFileAttrXL(Attr, Clear true)
  };
  struct TCase
  {
    bool Folder;
    mode_t Mode;
    TOp Op;
    std::uint32_t Attr;
    mode_t ModeAfter;
    int AttrAfter;
  } const Cases[] = {
      {false, 0644, opNone, 0, 0644, 0x20},
      {false, 0444, opNone, 0, 0444, 0x21},
      {true, 0755, opNone, 0, 0755, 0x10},
      {true, 0555, opNone, 0, 0555, 0x11},
      {false, 04754, opAdd, faReadOnly, 04554, 0x21}, // group, others and the set-user-id bit stay
      {false, 0464, opClear, faReadOnly, 0664, 0x20},
      {false, 0644, opAdd, 0x02 | 0x04 | 0x20 | 0x2000, 0644, 0x20}, // hidden, system, archive: no effect
      {false, 0644, opSet, 0xFFFF, 0444, 0x21},
      {false, 0444, opSet, 0, 0644, 0x20},
      {false, 0444, opSet, 0x10000, 0644, 0x20}, // outside the settable bits
      {true, 0755, opSet, faReadOnly, 0555, 0x11},
      {true, 0555, opClear, faReadOnly | faDirectory, 0755, 0x10},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << std::oct << C.Mode << " op " << C.Op << " attr " << std::hex
                                    << C.Attr);
    const QString Item = Path("item");
    QFile::remove(Item);
    QDir().rmdir(Item);
    if (C.Folder)
      ASSERT_TRUE(QDir().mkdir(Item));
    else
      WriteFileBytes(Item, "x");
    ASSERT_EQ(chmod(N(Item).constData(), C.Mode), 0);

    int Result = 0;
    if (C.Op == opSet)
      Result = FileSetAttrXL(Item, C.Attr, true);
    else if (C.Op != opNone)
      Result = ChangeFileAttrXL(Item, C.Attr, C.Op == opClear, true);
    EXPECT_EQ(Result, 0);
    EXPECT_EQ(ModeOf(Item), C.ModeAfter);
    EXPECT_EQ(FileGetAttrXL(Item, true), C.AttrAfter);
    ASSERT_EQ(chmod(N(Item).constData(), 0755), 0);
  }
  EXPECT_EQ(ChangeFileAttrXL(Path("missing"), faReadOnly, false, true), ENOENT);
  EXPECT_EQ(FileSetAttrXL(Path("missing"), 0, true), ENOENT);
}

TEST_F(ExtFileUtils, LinksAndExistence)
{
  WriteFileBytes(Path("file"), "12345");
  ASSERT_TRUE(QDir().mkdir(Path("dir")));
  ASSERT_EQ(symlink("file", N(Path("to-file")).constData()), 0); // relative to the link's folder
  ASSERT_EQ(symlink("dir", N(Path("to-dir")).constData()), 0);
  ASSERT_EQ(symlink("nowhere", N(Path("dangling")).constData()), 0);

  struct TCase
  {
    const char* Name;
    bool FollowLink;
    bool FileExists, DirExists, Reparse;
    int Attr;
  } const Cases[] = {
      {"file", true, true, false, false, 0x20},
      {"dir", true, false, true, false, 0x10},
      {"to-file", true, true, false, true, 0x20},
      {"to-file", false, true, false, true, 0x420},
      {"to-dir", true, false, true, true, 0x10},
      {"to-dir", false, true, false, true, 0x420}, // the link itself is no folder
      {"dangling", true, false, false, true, -1},
      {"dangling", false, true, false, true, 0x420},
      {"missing", true, false, false, false, -1},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(testing::Message() << C.Name << " follow " << C.FollowLink);
    EXPECT_EQ(FileExistsXL(Path(C.Name), C.FollowLink), C.FileExists);
    EXPECT_EQ(DirectoryExistsXL(Path(C.Name), C.FollowLink), C.DirExists);
    EXPECT_EQ(IsReparsePointXL(Path(C.Name)), C.Reparse);
    EXPECT_EQ(FileGetAttrXL(Path(C.Name), C.FollowLink), C.Attr);
  }
}

TEST_F(ExtFileUtils, Folders)
{
  const QString Deep = Path("a/b/c");
  EXPECT_TRUE(ForceDirectoriesXL(Deep));
  EXPECT_TRUE(QFileInfo(Deep).isDir());
  EXPECT_TRUE(ForceDirectoriesXL(Deep));
  EXPECT_FALSE(ForceDirectoriesXL(QString()));
  WriteFileBytes(Path("file"), "x");
  EXPECT_FALSE(ForceDirectoriesXL(Path("file/sub")));

  // A read-only empty folder goes when its read-only bit is cleared first.
  ASSERT_EQ(chmod(N(Deep).constData(), 0555), 0);
  DeleteDirectoryXL(Deep, true);
  EXPECT_FALSE(QFileInfo::exists(Deep));
  DeleteDirectoryXL(Path("missing"), true);
  DeleteDirectoryXL(Path("a"), false); // not empty
  EXPECT_TRUE(QFileInfo::exists(Path("a/b")));
  EXPECT_EQ(RemoveDirectoryXL(Path("a")), ENOTEMPTY);
  EXPECT_EQ(RemoveDirectoryXL(Path("a/b")), 0);
  EXPECT_EQ(RemoveDirectoryXL(Path("a/b")), ENOENT);
}
