#include "common/InitProg.h"

#include "common/PathUtils.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

TEST(InitProg, ProgramFolderAndName)
{
  EXPECT_TRUE(ProgramPath.startsWith(u'/'));
  EXPECT_TRUE(ProgramPath.endsWith(u'/'));
  EXPECT_EQ(ProgramName, QStringLiteral("keldra_common_tests"));
  EXPECT_TRUE(QFileInfo(ProgramPath + ProgramName).isExecutable());
}

TEST(InitProg, FormatVersionText)
{
  struct TCase
  {
    const char* Version;
    int Parts;
    const char* Text;
  } const Cases[] = {
      {"6.2.5.0", 3, "Version 6.2.5"}, {"6.2", 3, "Version 6.2"},   {"6.2.5.0", 4, "Version 6.2.5.0"},
      {"6.2.5.0", 1, "Version 6"},     {"6.2.5.0", 0, "Version 6"}, {"", 3, "Version "},
  };
  for (const TCase& Case : Cases)
    EXPECT_EQ(FormatVersionText(QLatin1String(Case.Version), Case.Parts), QLatin1String(Case.Text))
        << Case.Version << " " << Case.Parts;
}

TEST(InitProg, VersionCaptionShowsTheBuildVersion)
{
  // The running program's version information comes from the build.
  const QString Version = QStringLiteral("Version " KELDRA_VERSION);
  ProgramVersionInfo = TFileVersionInfo();
  EXPECT_EQ(ProgramVersionText(4, QStringLiteral("1.2.3.4")), Version);

  QString Caption, BuildDate;
  SetUpVersionCaption(QStringLiteral("KeldraRestore"), QStringLiteral(" - Vers. 5.10"),
                      QStringLiteral("(c) Keldra"), QString(), 3, Caption, BuildDate);
  EXPECT_EQ(Caption, ProgramName + QStringLiteral(" (") + Version + u')');
  EXPECT_EQ(ProgramVersionInfo.Comments, Version);
  EXPECT_FALSE(BuildDate.isEmpty());
}

TEST(InitProg, AppDataSubFolder)
{
  const QString AppData = WithTrailingDelimiter(AppDataPath());
  ASSERT_FALSE(AppDataPath().isEmpty());
  WriteFileBytes(AppData + QStringLiteral("AFile"), "x");
  struct TCase
  {
    const char* SubFolder;
    bool Create;
    QString Result;
    bool Exists;
  } const Cases[] = {
      {"InitProg/", false, AppData + QStringLiteral("InitProg/"), false},
      {"InitProg/Logs/", true, AppData + QStringLiteral("InitProg/Logs/"), true},
      // A file stands where a folder would be made.
      {"AFile/InitProg", true, ProgramPath, true},
  };
  for (const TCase& Case : Cases) {
    EXPECT_EQ(AppDataSubFolder(QLatin1String(Case.SubFolder), Case.Create), Case.Result) << Case.SubFolder;
    EXPECT_EQ(QFileInfo(Case.Result).isDir(), Case.Exists) << Case.SubFolder;
  }
}
