#include "common/PathUtils.h"

#include "common/StringUtils.h"
#include "common/TextEncoding.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

TEST(PathUtils, Joining)
{
  struct TCase
  {
    QString Dir, Name, Expected;
  } const Cases[] = {
      {u""_s, u"a.txt"_s, u"a.txt"_s}, {u"/x"_s, u""_s, u"/x"_s},
      {u"/x"_s, u"a"_s, u"/x/a"_s},    {u"/x/"_s, u"a"_s, u"/x/a"_s},
      {u"/"_s, u"a"_s, u"/a"_s},       {u"/x"_s, u"/a"_s, u"/x//a"_s}, // Name is appended as it is
      {u"x\\"_s, u"a"_s, u"x\\/a"_s},                                  // a backslash is an ordinary character
      {u""_s, u""_s, u""_s},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(JoinPath(Case.Dir, Case.Name), Case.Expected)
        << Case.Dir.toStdString() << " + " << Case.Name.toStdString();
  EXPECT_EQ(WithTrailingDelimiter(u""_s), u""_s);
  EXPECT_EQ(WithTrailingDelimiter(u"/"_s), u"/"_s);
}

TEST(PathUtils, ExtensionOfAndStrip)
{
  struct TCase
  {
    QString FileName, Ext, Stripped;
  } const Cases[] = {
      {u"/my.dir/file"_s, u""_s, u"/my.dir/file"_s},
      {u"a.tar.gz"_s, u"gz"_s, u"a.tar"_s},
      {u"/home/u/.profile"_s, u"profile"_s, u"/home/u/"_s},
      {u"a."_s, u""_s, u"a"_s},
      {u"x.d\\file"_s, u"d\\file"_s, u"x"_s}, // '\' does not end the name
      {u""_s, u""_s, u""_s},
  };
  for (const TCase& Case : Cases) {
    EXPECT_EQ(ExtensionOf(Case.FileName), Case.Ext) << Case.FileName.toStdString();
    EXPECT_EQ(StripExtension(Case.FileName), Case.Stripped) << Case.FileName.toStdString();
  }
}

TEST(PathUtils, ReplaceAndAdjustExtension)
{
  struct TCase
  {
    QString FileName, Ext;
    int Mode; // -1: ReplaceExtension
    QString Expected;
  } const Cases[] = {
      {u"a.txt"_s, u"bak"_s, -1, u"a.bak"_s},
      {u"a.txt"_s, u".bak"_s, -1, u"a.bak"_s},
      {u"a.txt"_s, u""_s, -1, u"a"_s},
      {u""_s, u"txt"_s, -1, u""_s},
      {u"/d.x/a"_s, u"txt"_s, -1, u"/d.x/a.txt"_s},
      {u"log"_s, u"TXT"_s, 0, u"log.TXT"_s},
      {u"a.txt"_s, u"txt"_s, 0, u"a.txt"_s},
      {u"a.TXT"_s, u"txt"_s, 0, u"a.TXT"_s},
      {u"a."_s, u"txt"_s, 0, u"a.txt"_s},
      {u"a.txt"_s, u"bak"_s, 1, u"a.bak"_s},
      {u"a."_s, u"txt"_s, 2, u"a.txt"_s},
      {u"a.txt"_s, u".bak"_s, 2, u"a.txt.bak"_s},
      {u"a.txt"_s, u"txt"_s, 7, u"a.txt.txt"_s},
      {u""_s, u"txt"_s, 2, u""_s},
      {u"a"_s, u""_s, 2, u"a"_s},
  };
  for (const TCase& Case : Cases) {
    const QString Result = Case.Mode < 0 ? ReplaceExtension(Case.FileName, Case.Ext)
                                         : AdjustExtension(Case.FileName, Case.Ext, Case.Mode);
    EXPECT_EQ(Result, Case.Expected) << Case.FileName.toStdString() << " " << Case.Ext.toStdString()
                                     << " " << Case.Mode;
  }
}

TEST(PathUtils, CompleteFileName)
{
  struct TCase
  {
    QString Dir, FileName, Ext, Expected;
  } const Cases[] = {
      {u"/tasks"_s, u"job"_s, u"buj"_s, u"/tasks/job.buj"_s},
      {u"/tasks/"_s, u"job"_s, u".buj"_s, u"/tasks/job.buj"_s},
      {u"/tasks"_s, u"/job.buj"_s, u"buj"_s, u"/job.buj"_s},
      {u"/tasks"_s, u"/job"_s, u"buj"_s, u"/job.buj"_s},
      {u"/tasks"_s, u"d.x/job"_s, u"buj"_s, u"/tasks/d.x/job"_s}, // a dot anywhere counts
      {u"/tasks"_s, u"a:job"_s, u"buj"_s, u"/tasks/a:job.buj"_s}, // ':' is part of the name
      {u"/tasks"_s, u"job"_s, u""_s, u"/tasks/job"_s},
      {u""_s, u"job"_s, u"buj"_s, u"job.buj"_s},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(CompleteFileName(Case.Dir, Case.FileName, Case.Ext), Case.Expected)
        << Case.FileName.toStdString();
}

TEST(PathUtils, ParentFolder)
{
  struct TCase
  {
    QString Path, Parent;
  } const Cases[] = {
      {u"/a/b"_s, u"/a"_s},   {u"/a/b/"_s, u"/a"_s}, {u"/a"_s, u"/"_s},      {u"/a/"_s, u"/"_s},
      {u"/"_s, u"/"_s},       {u"a/b"_s, u"a"_s},    {u"name"_s, u"name"_s}, {u"name/"_s, u"name"_s},
      {u"a\\b"_s, u"a\\b"_s}, {u""_s, u""_s},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(ParentFolder(Case.Path), Case.Parent) << Case.Path.toStdString();
}

TEST(PathUtils, FolderRelations)
{
  struct TCase
  {
    QString Base, Path;
    bool In, Same;
    QString Relative;
  } const Cases[] = {
      {u"/A"_s, u"/A/b/c.txt"_s, true, false, u"b/c.txt"_s},
      {u"/A"_s, u"/a/b/c.txt"_s, false, false, u"/a/b/c.txt"_s}, // case-sensitive
      {u"/A"_s, u"/A/"_s, true, true, u""_s},
      {u"/A/"_s, u"/A"_s, true, true, u""_s},
      {u"/A"_s, u"/A/b/"_s, true, false, u"b/"_s},
      {u"/A"_s, u"/AB/c"_s, false, false, u"/AB/c"_s}, // a longer name is no subfolder
      {u"/"_s, u"/x/y"_s, true, false, u"x/y"_s},
      {u"/A"_s, u"/B/x"_s, false, false, u"/B/x"_s},
      {u""_s, u""_s, false, false, u""_s},
      {u""_s, u"/x"_s, false, false, u"/x"_s},
      {u"/A/"_s, u"/A/b"_s, true, false, u"b"_s},
      {u"/"_s, u"/"_s, true, true, u""_s},
      {u"/A"_s, u""_s, false, false, u""_s},
      {u"/A"_s, u"/A//"_s, true, false, u"/"_s}, // one delimiter is added or dropped, not two
      {u"/A//"_s, u"/A//b"_s, true, false, u"b"_s},
      {u"/A//"_s, u"/A/b"_s, false, false, u"/A/b"_s},
  };
  for (const TCase& Case : Cases) {
    const std::string Label = Case.Base.toStdString() + " | " + Case.Path.toStdString();
    EXPECT_EQ(IsInFolder(Case.Base, Case.Path), Case.In) << Label;
    EXPECT_EQ(SameFolder(Case.Base, Case.Path), Case.Same) << Label;
    EXPECT_EQ(MakeRelativePath(Case.Base, Case.Path), Case.Relative) << Label;
  }
}

TEST(PathUtils, MakeAbsolutePath)
{
  struct TCase
  {
    QString Path;
    bool Rooted;
    QString Absolute;
  } const Cases[] = {
      {u"/x"_s, true, u"/x"_s},          {u"x"_s, false, u"/base/x"_s},
      {u""_s, false, u"/base/"_s},       {u"c:x"_s, false, u"/base/c:x"_s}, // no drives
      {u"\\x"_s, false, u"/base/\\x"_s},                                    // no backslash roots
  };
  for (const TCase& Case : Cases) {
    EXPECT_EQ(HasDriveOrRoot(Case.Path), Case.Rooted) << Case.Path.toStdString();
    EXPECT_EQ(MakeAbsolutePath(u"/base"_s, Case.Path), Case.Absolute) << Case.Path.toStdString();
  }
}

TEST(PathUtils, ExpandRelativePath)
{
  QTemporaryDir Temp;
  ASSERT_TRUE(Temp.isValid());
  const QString Previous = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(Temp.path()));
  const QString Current = QDir::currentPath();
  struct TCase
  {
    QString Path, Expected;
  } const Cases[] = {
      {u"a/b"_s, Current + u"/a/b"_s},
      {u"./a/../b/"_s, Current + u"/b/"_s},
      {u"/x/../y"_s, u"/x/../y"_s}, // absolute paths are left as they are
      {u"../../../../../../../../../../../../../../../../x"_s, u"/x"_s}, // never above '/'
      {u""_s, u""_s},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(ExpandRelativePath(Case.Path), Case.Expected) << Case.Path.toStdString();
  QDir::setCurrent(Previous);
}

TEST(PathUtils, NearestExistingFolder)
{
  QTemporaryDir Temp;
  ASSERT_TRUE(Temp.isValid());
  const QString T = Temp.path();
  ASSERT_TRUE(QDir(T).mkdir(u"exists"_s));
  ASSERT_TRUE(QFile::link(T + u"/exists"_s, T + u"/link"_s));
  ASSERT_TRUE(QFile::link(T + u"/nothing"_s, T + u"/dangling"_s));
  QFile File(T + u"/file"_s);
  ASSERT_TRUE(File.open(QIODevice::WriteOnly));
  File.close();
  const QString Default = u"/default"_s;
  struct TCase
  {
    QString Folder, Expected;
  } const Cases[] = {
      {T + u"/exists/missing/deeper"_s, T + u"/exists"_s},
      {T + u"/exists/"_s, T + u"/exists/"_s},
      {T + u"/link"_s, T + u"/link"_s},
      {T + u"/link/missing"_s, T + u"/link"_s},
      {T + u"/dangling/x"_s, T},
      {T + u"/file"_s, T}, // a file is no folder
      {u"/"_s + QUuid::createUuid().toString(QUuid::WithoutBraces), u"/"_s},
      {u"/"_s, u"/"_s},
      {u"relative/dir"_s, Default},
      {u""_s, Default},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(NearestExistingFolder(Case.Folder, Default), Case.Expected) << Case.Folder.toStdString();
}

// "Inside the source" by the identity of folders: links, "..", missing
// folders below an existing one, a name that is no UTF-8; a folder beside
// the source whose name begins like it is not inside.
TEST(PathUtils, LiesInFolderOnDiskByIdentity)
{
  QTemporaryDir Temp;
  ASSERT_TRUE(Temp.isValid());
  const QString T = Temp.path();
  const auto Cleanup = qScopeGuard([&] { RemoveTree(T); });
  const QString Odd = DecodeFileName(QByteArray("src-\xFF"));
  for (const QString& Folder : {u"src"_s, u"src/sub"_s, u"src-bak"_s, u"other"_s, Odd, Odd + u"/in"_s})
    ASSERT_EQ(mkdir(N(T + u'/' + Folder).constData(), 0777), 0) << LogName(Folder).toStdString();
  MakeLink(T + u"/src"_s, T + u"/other/to-src"_s);
  MakeLink(T + u"/src/sub"_s, T + u"/to-sub"_s);
  WriteFileBytes(T + u"/src/file"_s, "f");
  struct TCase
  {
    QString Folder, Path;
    bool Inside;
  } const Cases[] = {
      {T + u"/src"_s, T + u"/src"_s, true},
      {T + u"/src"_s, T + u"/src/"_s, true},
      {T + u"/src/"_s, T + u"/src/new/deeper"_s, true},
      {T + u"/src"_s, T + u"/other/../src/sub/x"_s, true},
      {T + u"/src"_s, T + u"/other/to-src/out"_s, true},
      {T + u"/src"_s, T + u"/to-sub/new"_s, true},
      {T + u"/other/to-src"_s, T + u"/src/sub"_s, true}, // the source named by a link
      {T + u"/src"_s, T + u"/src/new/../../other"_s, false},
      {T + u"/src"_s, T + u"/src-bak/out"_s, false},
      {T + u"/src"_s, T + u"/other"_s, false},
      {T + u"/src/sub"_s, T + u"/src"_s, false},
      {T + u"/src"_s, T + u"/src/file/below"_s, true}, // a file on the way
      {T + u'/' + Odd, T + u'/' + Odd + u"/in/new"_s, true},
      {T + u"/src"_s, T + u'/' + Odd, false},
      {T + u"/missing"_s, T + u"/missing/out"_s, false}, // no folder, nothing inside it
      {QString(), T + u"/src"_s, false},
      {T + u"/src"_s, QString(), false},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(LiesInFolderOnDisk(Case.Folder, Case.Path), Case.Inside)
        << LogName(Case.Folder).toStdString() << " / " << LogName(Case.Path).toStdString();
}

// Bind mounts show a folder at a second place: the source's own folder, or
// a folder inside it, mounted elsewhere leads inside the source, whichever
// of the two places the source or the destination is named by.
TEST(PathUtils, LiesInFolderOnDiskThroughBindMounts)
{
  QTemporaryDir Temp;
  ASSERT_TRUE(Temp.isValid());
  const QString T = Temp.path();
  for (const QString& Folder : {u"src/sub"_s, u"whole"_s, u"part"_s, u"other"_s})
    ASSERT_TRUE(QDir().mkpath(T + u'/' + Folder));
  const TTestMount Whole(T + u"/src"_s, T + u"/whole"_s);
  if (!Whole.Made())
    GTEST_SKIP() << Whole.Why().toStdString();
  const TTestMount Part(T + u"/src/sub"_s, T + u"/part"_s);
  ASSERT_TRUE(Part.Made()) << Part.Why().toStdString();
  struct TCase
  {
    QString Folder, Path;
    bool Inside;
  } const Cases[] = {
      {T + u"/src"_s, T + u"/whole/out"_s, true},
      {T + u"/src"_s, T + u"/whole"_s, true},
      {T + u"/whole"_s, T + u"/src/out"_s, true},
      {T + u"/src"_s, T + u"/part/out"_s, true}, // a folder inside the source, mounted elsewhere
      {T + u"/src/sub"_s, T + u"/whole/sub/new"_s, true},
      {T + u"/src/sub"_s, T + u"/whole/out"_s, false},
      {T + u"/src"_s, T + u"/other"_s, false},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(LiesInFolderOnDisk(Case.Folder, Case.Path), Case.Inside)
        << Case.Folder.toStdString() << " / " << Case.Path.toStdString();
}

TEST(PathUtils, ShortenPathText)
{
  const QString Path = u"/one/two/three/file.txt"_s;   // 23 characters
  const QString Flat = u"abcdefghijklmnopqrstuvwxy"_s; // 25 characters
  struct TCase
  {
    QString Path;
    qsizetype MaxLen;
    QString Expected;
  } const Cases[] = {
      {Path, 23, Path},
      {Path, 3, Path},
      {Path, 22, u"/one/two/.../file.txt"_s},
      {Path, 20, u"/one/.../file.txt"_s},
      {Path, 16, u"/.../file.txt"_s},
      {Path, 12, u".../file.txt"_s},
      {u"/one/two/three/dir/"_s, 15, u"/one/.../dir/"_s}, // a trailing '/' stays with the last component
      {u"/"_s + Flat, 10, u"...stuvwxy"_s},               // a sole root delimiter is no cut point
      {Flat, 10, u"...stuvwxy"_s},
  };
  for (const TCase& Case : Cases) {
    const QString Result = ShortenPathText(Case.Path, Case.MaxLen);
    EXPECT_EQ(Result, Case.Expected) << Case.Path.toStdString() << " " << Case.MaxLen;
    if (Case.MaxLen > 3) {
      EXPECT_LE(Result.size(), Case.MaxLen);
    }
  }
}

TEST(PathUtils, FileNameValidity)
{
  const QString Forbidden = u"\"*/:<>?\\|"_s;
  int Refused = 0;
  for (char16_t Code = 0; Code < 0x400; ++Code) {
    const QString Name = u"a"_s + QChar(Code);
    const bool Expected = Code >= 32 && !Forbidden.contains(QChar(Code));
    EXPECT_EQ(IsValidFileName(Name), Expected) << int(Code);
    EXPECT_EQ(MakeValidFileName(Name, u'_'), Expected ? Name : u"a_"_s) << int(Code);
    Refused += Expected ? 0 : 1;
  }
  EXPECT_EQ(Refused, 41);
  EXPECT_TRUE(IsValidFileName(u""_s));
  EXPECT_EQ(MakeValidFileName(u"a:b|c"_s, u'_'), u"a_b_c"_s);
}

TEST(PathUtils, RealDirEntries)
{
  struct TCase
  {
    QString Name, Excluded;
    bool Real, RealEx;
  } const Cases[] = {
      {u"."_s, u""_s, false, false},       {u".."_s, u""_s, false, false},     {u"..."_s, u""_s, true, true},
      {u".hidden"_s, u"."_s, true, false}, {u"~$tmp"_s, u"$~"_s, true, false}, {u"a."_s, u".~"_s, true, true},
      {u""_s, u"."_s, true, true},
  };
  for (const TCase& Case : Cases) {
    EXPECT_EQ(IsRealDirEntry(Case.Name), Case.Real) << Case.Name.toStdString();
    EXPECT_EQ(IsRealDirEntryEx(Case.Name, Case.Excluded), Case.RealEx) << Case.Name.toStdString();
  }
}

TEST(PathUtils, ConfineToFolderKeepsOutsideNamesBeneath)
{
  struct TCase
  {
    QString Folder, Name;
    bool Accepted;
    QString Path;
    TNameRefusal Why;
  } const Cases[] = {
      {u"/dest"_s, u"a/b.txt"_s, true, u"/dest/a/b.txt"_s, nrNone},
      {u"/dest/"_s, u"a"_s, true, u"/dest/a"_s, nrNone},
      {u"/"_s, u"a"_s, true, u"/a"_s, nrNone},
      {u""_s, u"a\\b"_s, true, u"a/b"_s, nrNone},
      {u"/dest"_s, u"a/./b//c"_s, true, u"/dest/a/b/c"_s, nrNone},
      {u"/dest"_s, u"a\\b/c\\"_s, true, u"/dest/a/b/c"_s, nrNone},
      {u"/dest"_s, u"/etc/passwd"_s, true, u"/dest/etc/passwd"_s, nrNone},
      {u"/dest"_s, u"C:\\Windows\\x"_s, true, u"/dest/Windows/x"_s, nrNone},
      {u"/dest"_s, u"c:/x"_s, true, u"/dest/x"_s, nrNone},
      {u"/dest"_s, u"C:x"_s, true, u"/dest/C:x"_s, nrNone}, // no delimiter after it: an ordinary name
      {u"/dest"_s, u"\\\\srv\\share\\a"_s, true, u"/dest/a"_s, nrNone},
      {u"/dest"_s, u"..."_s, true, u"/dest/..."_s, nrNone},
      {u"/dest"_s, u"a..b/..c"_s, true, u"/dest/a..b/..c"_s, nrNone},
      {u"/dest"_s, u"../x"_s, false, u""_s, nrParent},
      {u"/dest"_s, u"a/../../x"_s, false, u""_s, nrParent},
      {u"/dest"_s, u"a/.."_s, false, u""_s, nrParent}, // refused even where it would stay beneath
      {u"/dest"_s, u"a\\..\\x"_s, false, u""_s, nrParent},
      {u"/dest"_s, u"C:\\..\\x"_s, false, u""_s, nrParent},
      {u"/dest"_s, u"\\\\srv\\share\\..\\x"_s, false, u""_s, nrParent},
      {u"/dest"_s, u"a\nb\tc\r"_s, true, u"/dest/a\nb\tc\r"_s, nrNone}, // characters of a name, as a folder's
      {u"/dest"_s, u"a\x01b"_s, true, u"/dest/a\x01b"_s, nrNone},       // so is any other control character
      {u"/dest"_s, u"a\x7f"_s, true, u"/dest/a\x7f"_s, nrNone},
      {u"/dest"_s, u"a"_s + QChar(0) + u"b"_s, false, u""_s, nrNul},
      {u"/dest"_s, u""_s, false, u""_s, nrNothing},
      {u"/dest"_s, u"/"_s, false, u""_s, nrNothing},
      {u"/dest"_s, u"./"_s, false, u""_s, nrNothing},
      {u"/dest"_s, u"C:"_s, false, u""_s, nrNothing},
      {u"/dest"_s, u"\\\\srv\\share"_s, false, u""_s, nrNothing},
  };
  for (const TCase& Case : Cases) {
    QString Path = u"stale"_s;
    EXPECT_EQ(ConfineToFolder(Case.Folder, Case.Name, Path), Case.Accepted) << Case.Name.toStdString();
    EXPECT_EQ(Path, Case.Path) << Case.Name.toStdString();
    TNameRefusal Why = nrNul;
    EXPECT_EQ(ConfineToFolder(Case.Folder, Case.Name, Path, Why), Case.Accepted) << Case.Name.toStdString();
    EXPECT_EQ(Why, Case.Why) << Case.Name.toStdString();
    if (Case.Accepted && !Case.Folder.isEmpty()) {
      EXPECT_TRUE(IsInFolder(Case.Folder, Path)) << Case.Name.toStdString();
      EXPECT_FALSE(SameFolder(Case.Folder, Path)) << Case.Name.toStdString();
    }
  }
}

TEST(PathUtils, PathArithmeticForRestore)
{
  struct TCase
  {
    const char* Name;
    QString Actual, Expected;
  } const Cases[] = {
      {"slashes", SlashesToBackslashes(u"a/b\\c/"_s), u"a\\b\\c\\"_s},
      {"without root", PathWithoutDrive(u"/home/u/a.txt"_s), u"home/u/a.txt"_s},
      {"without a run of roots", PathWithoutDrive(u"//x/y"_s), u"x/y"_s},
      {"root alone", PathWithoutDrive(u"/"_s), u""_s},
      {"relative unchanged", PathWithoutDrive(u"rel/a"_s), u"rel/a"_s},
      {"no drive letters", PathWithoutDrive(u"C:/x"_s), u"C:/x"_s},
      {"expand up", ExpandPathFromBase(u"/base"_s, u"../other"_s), u"/other"_s},
      {"expand dots and doubles", ExpandPathFromBase(u"/base/"_s, u"./a//b/../c/"_s), u"/base/a/c/"_s},
      {"expand absolute unchanged", ExpandPathFromBase(u"/base"_s, u"/abs/../x"_s), u"/abs/../x"_s},
      {"expand above root", ExpandPathFromBase(u"/"_s, u"../../x"_s), u"/x"_s},
      {"expand up to root", ExpandPathFromBase(u"/a"_s, u"../"_s), u"/"_s},
      {"expand empty path", ExpandPathFromBase(u"/base"_s, u""_s), u"/base/"_s},
      {"expand relative base", ExpandPathFromBase(u"rel"_s, u"../../x"_s), u"../x"_s},
      {"expand to nothing", ExpandPathFromBase(u"rel"_s, u".."_s), u"."_s},
      {"expand backslash is a name", ExpandPathFromBase(u"/b"_s, u"a\\..\\c"_s), u"/b/a\\..\\c"_s},
      {"common folders", CommonPathPrefix(u"/Data/A/x.txt"_s, u"/Data/B"_s), u"/Data/"_s},
      {"common is case-sensitive", CommonPathPrefix(u"/data/A"_s, u"/Data/A"_s), u"/"_s},
      {"common whole folders only", CommonPathPrefix(u"/Dat/x"_s, u"/Data/x"_s), u"/"_s},
      {"common of a path and its folder", CommonPathPrefix(u"/a/b/c"_s, u"/a/b"_s), u"/a/b/"_s},
      {"common of equal paths", CommonPathPrefix(u"a/b"_s, u"a/b/"_s), u"a/b/"_s},
      {"nothing common", CommonPathPrefix(u"a/x"_s, u"b/x"_s), u""_s},
      {"common with empty", CommonPathPrefix(u""_s, u"/x"_s), u""_s},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(Case.Actual, Case.Expected) << Case.Name;
}
