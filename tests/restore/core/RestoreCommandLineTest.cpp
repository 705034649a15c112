/*
 * Table tests of ParseRestoreCommandLine, then of ApplyRestoreCommandLine on settings. Parsing
 * runs against a fixed working folder, /home/u/work, and a temporary folder that holds an empty
 * x.zip. Each case lists the expected mode, zip flag, source, archive, file list and dark flag.
 * The cases show how relative names resolve, how a later mode word overrides the first file, and
 * how an archive named on the line fills ZipArchive instead of Source.
 */
#include "restore/core/RestoreCommandLine.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

using namespace Qt::StringLiterals;

namespace {

TEST(RestoreCommandLine, Table)
{
  QTemporaryDir Dir;
  const QString Base = Dir.path();
  const QString Cwd = u"/home/u/work"_s;
  const auto B = [&Base](const char* Rest) { return Base + QString::fromUtf8(Rest); };
  // x.zip must exist so that the cases naming a folder inside it, Base/x.zip/docs, pass through a
  // real file.
  ASSERT_TRUE(QFile(B("/x.zip")).open(QIODevice::WriteOnly));
  struct TCase
  {
    const char* Name;
    QStringList Args;
    std::optional<TRestoreMode> Mode;
    bool Zip;
    QString Source;
    QString Archive;
    QStringList Files;
    // Defaults to false, so only the "dark" case has to name it.
    bool Dark = false;
  } const Cases[] = {
      {"none", {}, std::nullopt, false, {}, {}, {}},
      {"dir", {u"/d"_s}, rmWholeDirectory, false, {}, {}, {}},
      {"dir_word", {u"-DIR"_s}, rmWholeDirectory, false, {}, {}, {}},
      {"sched", {u"/s"_s}, rmSchedule, false, {}, {}, {}},
      {"lone_dash_is_dir", {u"-"_s}, rmWholeDirectory, false, {}, {}, {}},
      {"zip_page", {u"-Z"_s}, rmSelectedFiles, true, {}, {}, {}},
      // Any argument starts with "selected files", an unknown option too.
      {"dark", {u"/dark"_s}, rmSelectedFiles, false, {}, {}, {}, true},
      {"unknown", {u"/nonsense"_s}, rmSelectedFiles, false, {}, {}, {}},
      {"path_and_file", {u"/p:"_s + Base, u"a.gz"_s}, rmSelectedFiles, false, Base, {}, {u"a.gz"_s}},
      {"relative_files",
       {u"a.gz"_s, u"sub/b.enc"_s},
       rmSelectedFiles,
       false,
       Cwd,
       {},
       {u"a.gz"_s, u"b.enc"_s}},
      {"relative_up", {u"../x/a.gz"_s}, rmSelectedFiles, false, u"/home/u/x"_s, {}, {u"a.gz"_s}},
      {"absolute_files",
       {u"/b/x/a.gz"_s, u"/c/other/b.gz"_s},
       rmSelectedFiles,
       false,
       u"/b/x"_s,
       {},
       {u"a.gz"_s, u"b.gz"_s}},
      {"dir_with_file", {u"/dir"_s, u"/b/a.gz"_s}, rmWholeDirectory, false, u"/b"_s, {}, {}},
      {"sched_with_file", {u"/b/a.gz"_s, u"/sc"_s}, rmSchedule, false, u"/b"_s, {}, {}},
      {"archive", {u"/b/x.ZIP"_s}, rmSelectedFiles, true, {}, u"/b/x.ZIP"_s, {}},
      {"archive_with_dir", {u"/dir"_s, u"/b/x.zip"_s}, rmWholeDirectory, true, {}, u"/b/x.zip"_s, {}},
      {"first_file_decides",
       {u"/zip"_s, u"/b/a.gz"_s, u"/b/c.zip"_s},
       rmSelectedFiles,
       false,
       u"/b"_s,
       {},
       {u"a.gz"_s, u"c.zip"_s}},
      {"zip_with_path", {u"/zip"_s, u"/path:"_s + Base}, rmSelectedFiles, true, {}, B("/*.zip"), {}},
      {"path_alone", {u"/path:"_s + Base}, rmSelectedFiles, false, Base, {}, {}},
      {"missing_path", {u"/path:/no/such/folder"_s}, rmSelectedFiles, false, {}, {}, {}},
      // A folder inside an archive is shown on the directory page only.
      {"path_in_archive", {u"/path:"_s + B("/x.zip/docs")}, rmSelectedFiles, false, B("/x.zip/docs"), {}, {}},
      {"zip_page_path_in_archive",
       {u"/z"_s, u"/path:"_s + B("/x.zip/docs")},
       rmSelectedFiles,
       true,
       {},
       {},
       {}},
      // "/" names a folder, so it is a name and not an option.
      {"root", {u"/"_s}, rmSelectedFiles, false, u"/"_s, {}, {}},
  };
  for (const TCase& C : Cases) {
    // Cwd is passed in, so the result does not depend on the process's own working folder.
    const TRestoreCommandLine R = ParseRestoreCommandLine(C.Args, Cwd);
    EXPECT_EQ(R.Mode, C.Mode) << C.Name;
    EXPECT_EQ(R.ZipMode, C.Zip) << C.Name;
    EXPECT_EQ(R.Source, C.Source) << C.Name;
    EXPECT_EQ(R.ZipArchive, C.Archive) << C.Name;
    EXPECT_EQ(R.FileList, C.Files) << C.Name;
    EXPECT_EQ(R.DarkMode, C.Dark) << C.Name;
  }
}

TEST(RestoreCommandLine, AppliedToTheSettings)
{
  TRestoreSettings S = DefaultRestoreSettings();
  S.Source = u"/kept"_s;
  S.ZipDir = true;
  S.Mode = rmWholeDirectory;
  // No arguments give no mode, so the settings' mode and source stay as they were.
  ApplyRestoreCommandLine(ParseRestoreCommandLine({}, u"/"_s), S);
  EXPECT_EQ(S.Mode, rmWholeDirectory);
  EXPECT_EQ(S.Source, u"/kept"_s);

  // A single file sets selected files and takes its folder as the source; ZipDir is left as it
  // was.
  ApplyRestoreCommandLine(ParseRestoreCommandLine({u"/b/a.gz"_s}, u"/"_s), S);
  EXPECT_EQ(S.Mode, rmSelectedFiles);
  EXPECT_EQ(S.Source, u"/b"_s);
  EXPECT_TRUE(S.ZipDir);

  // An archive is recorded as the last zip archive and switches ZipDir off.
  ApplyRestoreCommandLine(ParseRestoreCommandLine({u"/b/x.zip"_s}, u"/"_s), S);
  EXPECT_EQ(S.LastZipArchive, u"/b/x.zip"_s);
  EXPECT_FALSE(S.ZipDir);
}

} // namespace
