/*
 * Tests with GoogleTest the logic behind the folder dialogs that needs no window. It covers the
 * folder history, the folder the tree opens on, the way up, paths that lead to network mounts and
 * names for new folders. It also covers deleting folders for good or to the trash, the free-space
 * line, the dialog settings in an ini file and how far the file list may go up. Most cases are
 * tables of inputs and expected results, looped over with each case's name attached to its
 * expectation. The fixtures build real folders, files and links in a QTemporaryDir. TStickVolume,
 * installed through SetVolumeList, answers the label lookups behind ":LABEL:" paths.
 */
#include "common/PathUtils.h"
#include "common/TaskPaths.h"
#include "common/WinShell.h"
#include "dialogs/ShellDirRules.h"
#include "dialogs/ShowFilesDlg.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <ostream>

using namespace Qt::StringLiterals;

// GoogleTest calls PrintTo to show a QString in a failed expectation; [[maybe_unused]] keeps the
// compiler quiet when nothing needs it.
[[maybe_unused]] static void PrintTo(const QString& Text, std::ostream* Out)
{
  *Out << '"' << Text.toStdString() << '"';
}

// Prints a TFolderTarget as its root number and its path, so a failed comparison shows both
// fields.
[[maybe_unused]] static void PrintTo(const TFolderTarget& Target, std::ostream* Out)
{
  *Out << "{root " << int(Target.Root) << ", \"" << Target.Path.toStdString() << "\"}";
}

namespace {

void MakeFolder(const QString& Path)
{
  // ASSERT_TRUE needs a function returning void, so a failed mkpath ends only this helper and
  // marks the test failed.
  ASSERT_TRUE(QDir().mkpath(Path)) << Path.toStdString();
}

QString HomePath()
{
  return QDir::homePath();
}

// One medium labelled STICK, mounted at Mount.
class TStickVolume final : public TVolumeList
{
public:
  explicit TStickVolume(QString Mount) : FMount(std::move(Mount)) {}
  // Only the label STICK, in any letter case, resolves, to the mount path with '/' appended, e.g.
  // Base/stick/; any other label gives an empty string.
  QString DriveOfLabel(const QString& Label) const override
  {
    return Label.compare(u"STICK"_s, Qt::CaseInsensitive) == 0 ? FMount + u'/' : QString();
  }
  // Every path has the root "/".
  QString RootOf(const QString&) const override { return u"/"_s; }
  // No path carries a label: Label is emptied and false returned.
  bool LabelOf(const QString&, QString& Label) const override
  {
    Label.clear();
    return false;
  }

private:
  QString FMount;
};

} // namespace

// --- History and result ---

TEST(FolderHistory, KeepsTheNewestFifteenAndMovesAChosenEntryToTheTop)
{
  QStringList History;
  // Sixteen folders go in, f1 first; the list then holds FolderHistoryCount entries with the
  // newest first, so f1 has dropped out.
  for (int I = 1; I <= 16; ++I)
    AddFolderToHistory(History, u"/data/f%1"_s.arg(I));
  ASSERT_EQ(History.size(), FolderHistoryCount);
  EXPECT_EQ(History.first(), u"/data/f16"_s);
  EXPECT_EQ(History.last(), u"/data/f2"_s) << "the oldest entry, f1, is gone";

  // "/data/f5/" names the same folder as "/data/f5", so the old entry is removed and the new
  // spelling goes to the top; no entry is added, so nothing falls off the end.
  AddFolderToHistory(History, u"/data/f5/"_s);
  EXPECT_EQ(History.size(), FolderHistoryCount);
  EXPECT_EQ(History.first(), u"/data/f5/"_s) << "moved up, in the new spelling";
  EXPECT_FALSE(History.contains(u"/data/f5"_s));
  EXPECT_EQ(History.last(), u"/data/f2"_s) << "moving an entry up drops nothing";
}

TEST(FolderHistory, TellsFoldersApartByLetterCase)
{
  struct TCase
  {
    const char* Name;
    QStringList Before;
    QString Added;
    QString Removed;
    QStringList After;
  } const Cases[] = {
      {"letter case makes another folder", {u"/data/A"_s}, u"/data/a"_s, {}, {u"/data/a"_s, u"/data/A"_s}},
      {"a trailing '/' names the same folder",
       {u"/data/A"_s, u"/x"_s},
       u"/x/"_s,
       {},
       {u"/x/"_s, u"/data/A"_s}},
      {"an empty folder adds nothing", {u"/data/A"_s}, u""_s, {}, {u"/data/A"_s}},
      {"removing keeps the other case", {u"/data/A"_s, u"/data/a"_s}, {}, u"/data/a/"_s, {u"/data/A"_s}},
  };
  // Each case starts from Before, adds Added (an empty Added adds nothing), removes Removed when
  // set and compares the result with After.
  for (const TCase& Case : Cases) {
    QStringList History = Case.Before;
    AddFolderToHistory(History, Case.Added);
    if (!Case.Removed.isEmpty())
      RemoveFolderFromHistory(History, Case.Removed);
    EXPECT_EQ(History, Case.After) << Case.Name;
  }
}

TEST(FolderHistory, OkGivesExactlyOneTrailingDelimiter)
{
  const struct
  {
    QString Text, Result;
  } Cases[] = {{u"/data/a"_s, u"/data/a/"_s},
               {u"/data/a/"_s, u"/data/a/"_s},
               {u"/data/a///"_s, u"/data/a/"_s},
               {u"/"_s, u"/"_s},
               {u"///"_s, u"/"_s},
               {u""_s, u""_s}};
  // Any run of trailing '/' collapses to one, e.g. "/data/a///" to "/data/a/" and "///" to "/"; a
  // path without one gets one, and empty text stays empty.
  for (const auto& Case : Cases)
    EXPECT_EQ(ChosenFolderResult(Case.Text), Case.Result) << Case.Text.toStdString();
}

// --- Where the tree goes ---

class FolderTargets : public testing::Test
{
protected:
  void SetUp() override
  {
    // Builds Base/exists, Base/stick/sub and the file Base/plain.txt, and makes sure Documents
    // exists under the home folder, since several cases fall back to it.
    ASSERT_TRUE(Temp.isValid());
    Base = Temp.path();
    Documents = HomePath() + u"/Documents"_s;
    MakeFolder(Documents);
    MakeFolder(Base + u"/exists"_s);
    MakeFolder(Base + u"/stick/sub"_s);
    WriteFileBytes(Base + u"/plain.txt"_s, "x");
  }
  // Clears the volume list after each case, because GoingToAFolder installs a TStickVolume that
  // lives on its own stack.
  void TearDown() override { SetVolumeList(nullptr); }

  QTemporaryDir Temp;
  QString Base;
  QString Documents;
};

TEST_F(FolderTargets, GoingToAFolder)
{
  const TStickVolume Medium(Base + u"/stick"_s);
  // Mounts the STICK label at Base/stick, so ":STICK:/sub" resolves to Base/stick/sub.
  SetVolumeList(&Medium);
  const QString Exists = Base + u"/exists"_s;
  const struct
  {
    const char* Name;
    QString Dir, DefaultDir;
    QStringList Mounts;
    TFolderTarget Expected;
  } Cases[] = {
      {"nothing: the desktop, nothing selected", u""_s, u""_s, {}, {frDesktop, u""_s}},
      {"empty Dir: the default folder", u""_s, Exists, {}, {frComputer, Exists}},
      {"trailing '/' dropped", Exists + u"/"_s, u""_s, {}, {frComputer, Exists}},
      {"missing folder: the documents", Base + u"/gone"_s, Exists, {}, {frComputer, Documents}},
      {"a file is no folder", Base + u"/plain.txt"_s, u""_s, {}, {frComputer, Documents}},
      {"relative path", u"exists"_s, u""_s, {}, {frComputer, Documents}},
      {"label path resolved", u":STICK:/sub"_s, u""_s, {}, {frComputer, Base + u"/stick/sub"_s}},
      {"label not mounted", u":OTHER:/sub"_s, u""_s, {}, {frComputer, Documents}},
      {"on a network mount", Exists, u""_s, {Base}, {frNetwork, Exists}},
  };
  // An empty Dir falls back to DefaultDir, and with neither the desktop root is chosen with
  // nothing selected. A missing folder, a file, a relative path or an unknown label leads to
  // Documents under the computer root, even when a default exists. A path below one of Mounts goes
  // under the network root.
  for (const auto& Case : Cases)
    EXPECT_EQ(FolderTargetFor(Case.Dir, Case.DefaultDir, Case.Mounts), Case.Expected) << Case.Name;
}

TEST_F(FolderTargets, WithoutDocumentsFolderTheHomeFolder)
{
  ASSERT_TRUE(QDir(Documents).removeRecursively());
  // With Documents gone as well, a missing folder leads to the home folder itself.
  EXPECT_EQ(FolderTargetFor(Base + u"/gone"_s, {}, {}), (TFolderTarget{frComputer, HomePath()}));
}

TEST(FolderTargetsUp, OneFolderUp)
{
  // The desktop folder's path; stepping up from it is expected to reach its parent under the
  // computer root.
  const QString Desktop = FolderRootPath(frDesktop);
  const struct
  {
    const char* Name;
    TFolderRoot Root;
    QString Path;
    TFolderTarget Expected;
  } Cases[] = {
      {"parent under the same root", frComputer, u"/a/b"_s, {frComputer, u"/a"_s}},
      {"the root stays", frComputer, u"/"_s, {frComputer, u"/"_s}},
      {"nothing selected", frDesktop, u""_s, {frDesktop, u""_s}},
      {"inside the desktop", frDesktop, Desktop + u"/x"_s, {frDesktop, Desktop}},
      {"above the desktop: the computer", frDesktop, Desktop, {frComputer, ParentFolder(Desktop)}},
      {"network parents are shown", frNetwork, u"/mnt/nas"_s, {frNetwork, u"/mnt"_s}},
  };
  // Up keeps the root and moves to the parent; it stays at "/" and at an empty desktop selection,
  // and from the desktop folder itself it moves to the computer root.
  for (const auto& Case : Cases)
    EXPECT_EQ(FolderUpTarget(Case.Root, Case.Path), Case.Expected) << Case.Name;
}

TEST(NetworkTree, ShowsTheWayToNetworkMountsAndWhatLiesOnThem)
{
  // Paths are compared by whole components and by letter case, so "/mnt/nasx" and "/MNT/nas" match
  // neither mount.
  const QStringList Mounts{u"/mnt/nas"_s, u"/srv/share"_s};
  const struct
  {
    QString Path;
    bool Shown, OnMount;
  } Cases[] = {{u"/"_s, true, false},           {u"/mnt"_s, true, false},       {u"/mnt/nas"_s, true, true},
               {u"/mnt/nas/a/b"_s, true, true}, {u"/mnt/nasx"_s, false, false}, {u"/media"_s, false, false},
               {u"/MNT/nas"_s, false, false}};
  for (const auto& Case : Cases) {
    // LeadsToNetworkMount holds for the mounts, their ancestors such as "/" and "/mnt", and what
    // lies below them; IsOnNetworkMount holds only at a mount or below it.
    EXPECT_EQ(LeadsToNetworkMount(Case.Path, Mounts), Case.Shown) << Case.Path.toStdString();
    EXPECT_EQ(IsOnNetworkMount(Case.Path, Mounts), Case.OnMount) << Case.Path.toStdString();
  }
}

TEST(NewFolderName, OneNameInsideTheSelectedFolder)
{
  const struct
  {
    QString Name;
    bool Valid;
  } Cases[] = {{u"Reports"_s, true},    {u"my photos 2024"_s, true},
               {u"../x"_s, false},      {u"a/b"_s, false},
               {u".."_s, false},        {u"."_s, false},
               {u""_s, false},          {u"/abs"_s, false},
               {u"tab\there"_s, false}, {u"a:b"_s, false}};
  // A valid name is one non-empty path component: no '/', not "." or "..", and in these cases no
  // tab or ':' either.
  for (const auto& Case : Cases)
    EXPECT_EQ(IsValidNewFolderName(Case.Name), Case.Valid) << Case.Name.toStdString();
}

// A folder that is not there yet may be chosen where it can be made: an
// absolute path whose missing part holds valid folder names only, below a
// folder that exists. What exists already, a file on the way, "..", a line
// break and a relative path are no new folder.
TEST(NewFolder, AFolderThatIsNotThereMayBeMadeBelowAFolder)
{
  QTemporaryDir Temp;
  ASSERT_TRUE(Temp.isValid());
  const QString Base = Temp.path();
  ASSERT_TRUE(QDir().mkpath(Base + u"/a"_s));
  WriteFileBytes(Base + u"/a/file.txt"_s, "text");
  const struct
  {
    QString Text; // "~" for the temporary folder
    bool New;
  } Cases[] = {{u"~/a/new"_s, true},        {u"~/a/new/deeper///"_s, true}, {u"~/a"_s, false},
               {u"~/a/file.txt"_s, false},  {u"~/a/file.txt/x"_s, false},   {u"~/a/new/../x"_s, false},
               {u"~/a/new\nline"_s, false}, {u"relative/new"_s, false},     {u""_s, false}};
  for (const auto& Case : Cases) {
    // "~" is replaced by the temporary folder. "~/a/new/deeper///" is accepted, since Base/a
    // exists and new and deeper are valid names, while "~/a/file.txt/x" is refused because
    // file.txt is a file.
    const QString Text = QString(Case.Text).replace(u'~', Base);
    EXPECT_EQ(MayBeNewFolder(Text), Case.New) << Text.toStdString();
  }
  // MayBeNewFolder only judges a path; it made no folder.
  EXPECT_FALSE(QFileInfo::exists(Base + u"/a/new"_s));
}

// --- Deleting ---

class DeleteFolder : public testing::Test
{
protected:
  void SetUp() override
  {
    // Victim holds sub/deep/file.txt, a read-only readonly.txt and the link sub/to-outside, which
    // points at Outside; Outside's keep.txt must survive every delete.
    ASSERT_TRUE(Temp.isValid());
    Base = Temp.path();
    Victim = Base + u"/victim"_s;
    Outside = Base + u"/outside"_s;
    MakeFolder(Victim + u"/sub/deep"_s);
    MakeFolder(Outside);
    WriteFileBytes(Victim + u"/sub/deep/file.txt"_s, "data");
    WriteFileBytes(Victim + u"/readonly.txt"_s, "keep?");
    ASSERT_TRUE(QFile::setPermissions(Victim + u"/readonly.txt"_s, QFile::ReadOwner));
    WriteFileBytes(Outside + u"/keep.txt"_s, "outside");
    MakeLink(Outside, Victim + u"/sub/to-outside"_s);
  }

  QTemporaryDir Temp;
  QString Base, Victim, Outside;
};

TEST_F(DeleteFolder, ForGoodRemovesTheTreeButNeverWhatALinkPointsAt)
{
  TDeleteCount Count;
  // Returns 0 on success; the read-only file goes as well, and the delete does not follow the link
  // into Outside.
  ASSERT_EQ(DeleteFolderForGood(Victim, Count), 0);
  EXPECT_FALSE(QFileInfo::exists(Victim));
  EXPECT_EQ(Count.Dirs, 3) << "victim, sub and deep";
  EXPECT_EQ(Count.Files, 3) << "two files and the link";
  EXPECT_EQ(ReadFileBytes(Outside + u"/keep.txt"_s), "outside");
}

TEST_F(DeleteFolder, RefusesTheRootTopFoldersAndTheHomeFolder)
{
  // Base/up links to the folder holding home, so Base/up/<home name> reaches home through a link.
  MakeLink(ParentFolder(HomePath()), Base + u"/up"_s);
  const QString HomeName = QFileInfo(HomePath()).fileName();
  const struct
  {
    const char* Name;
    QString Path;
    int Error;
  } Cases[] = {
      {"empty (the computer root)", u""_s, EINVAL},
      {"relative", u"victim"_s, EINVAL},
      {"root", u"/"_s, EPERM},
      {"top-level folder", u"/tmp"_s, EPERM},
      {"top-level through '..'", Base + u"/../../tmp"_s, EPERM},
      {"home", HomePath(), EPERM},
      {"home with '/'", HomePath() + u"/"_s, EPERM},
      {"holds home", ParentFolder(HomePath()), EPERM},
      {"home through a link", Base + u"/up/"_s + HomeName, EPERM},
  };
  WriteFileBytes(HomePath() + u"/precious.txt"_s, "mine");
  for (const auto& Case : Cases) {
    // Count starts at 7 and 7, so the sum of 0 shows that a refused delete resets the counts. Both
    // delete calls return the same errno: EINVAL for an empty or relative path, EPERM for
    // protected ones.
    TDeleteCount Count{7, 7};
    EXPECT_EQ(DeleteFolderForGood(Case.Path, Count), Case.Error) << Case.Name;
    EXPECT_EQ(Count.Dirs + Count.Files, 0) << Case.Name;
    EXPECT_TRUE(IsProtectedPath(Case.Path)) << Case.Name;
    EXPECT_EQ(DeleteFolderToTrash(Case.Path), Case.Error) << Case.Name;
  }
  EXPECT_EQ(ReadFileBytes(HomePath() + u"/precious.txt"_s), "mine");
  // A folder inside the temporary folder is not protected.
  EXPECT_FALSE(IsProtectedPath(Victim));
}

TEST_F(DeleteFolder, ALinkToTheHomeFolderIsDeletedItself)
{
  MakeLink(HomePath(), Base + u"/home-link"_s);
  WriteFileBytes(HomePath() + u"/precious.txt"_s, "mine");
  TDeleteCount Count;
  // Deleting a link to home removes the link itself, counted as one file, and leaves home's
  // contents.
  ASSERT_EQ(DeleteFolderForGood(Base + u"/home-link"_s, Count), 0);
  EXPECT_FALSE(QFileInfo(Base + u"/home-link"_s).isSymLink());
  EXPECT_EQ(Count.Files, 1);
  EXPECT_EQ(ReadFileBytes(HomePath() + u"/precious.txt"_s), "mine");
}

TEST_F(DeleteFolder, ToTheTrash)
{
  // The trash keeps the folder's inner tree under Trash/files in the generic data location, as the
  // path of file.txt below shows.
  ASSERT_EQ(DeleteFolderToTrash(Victim), 0);
  EXPECT_FALSE(QFileInfo::exists(Victim));
  const QString Trashed = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                          u"/Trash/files/victim/sub/deep/file.txt"_s;
  EXPECT_EQ(ReadFileBytes(Trashed), "data");
  EXPECT_EQ(ReadFileBytes(Outside + u"/keep.txt"_s), "outside");
}

TEST_F(DeleteFolder, AFailedMoveToTheTrashIsReported)
{
  TDeleteCount Count;
  ASSERT_EQ(DeleteFolderForGood(Victim, Count), 0);
  // After the folder has been deleted for good, moving it to the trash returns ENOENT.
  EXPECT_EQ(DeleteFolderToTrash(Victim), ENOENT);
}

// --- Free space and settings ---

TEST(FolderSpace, LineForAnExistingFolderOnly)
{
  QTemporaryDir Temp;
  // For an existing folder the line holds " free of " and ends in a byte unit; a missing folder or
  // an empty path gives an empty string.
  const QString Line = FolderSpaceText(Temp.path());
  EXPECT_TRUE(Line.contains(u" free of "_s)) << Line.toStdString();
  EXPECT_TRUE(Line.endsWith(u"B"_s)) << Line.toStdString();
  EXPECT_EQ(FolderSpaceText(Temp.path() + u"/gone"_s), QString());
  EXPECT_EQ(FolderSpaceText(QString()), QString());
}

TEST(FolderSettings, SaveReplacesTheSectionAndLoadReadsItBack)
{
  QTemporaryDir Temp;
  const QString Ini = Temp.filePath(u"prog.ini"_s);
  // The file starts with another section and a Folders section holding a stray key and an old
  // history entry, both of which saving must drop.
  WriteFileBytes(Ini, "[Other]\r\nKeep=1\r\n[Folders]\r\nHistory7=/old\r\nStray=x\r\n");
  TFolderDialogSettings Saved;
  Saved.History = {u"/data/A"_s, u"/data/a"_s, u"/home/u/Backup"_s};
  Saved.Top = 120;
  Saved.Left = 80;
  Saved.Height = 400;
  Saved.DirWidth = 300;
  Saved.FileWidth = 410;
  Saved.FileView = true;
  SaveFolderDialogSettings(Ini, u"Folders"_s, Saved);

  TFolderDialogSettings Loaded;
  // The section is asked for as "folders", so its name is matched regardless of letter case; every
  // saved value comes back.
  ASSERT_TRUE(LoadFolderDialogSettings(Ini, u"folders"_s, Loaded));
  EXPECT_EQ(Loaded.History, Saved.History);
  EXPECT_EQ(Loaded.Top, 120);
  EXPECT_EQ(Loaded.Left, 80);
  EXPECT_EQ(Loaded.Height, 400);
  EXPECT_EQ(Loaded.DirWidth, 300);
  EXPECT_EQ(Loaded.FileWidth, 410);
  EXPECT_TRUE(Loaded.FileView);
  const QByteArray Text = ReadFileBytes(Ini);
  // Saving rewrites the whole Folders section and leaves Other as it was.
  EXPECT_TRUE(Text.contains("Keep=1"));
  EXPECT_FALSE(Text.contains("Stray")) << "the section is the dialog's own";
  EXPECT_FALSE(Text.contains("/old"));
}

TEST(FolderSettings, MissingKeysKeepTheCallersValues)
{
  QTemporaryDir Temp;
  const QString Ini = Temp.filePath(u"prog.ini"_s);
  TFolderDialogSettings Settings;
  Settings.Left = 33;
  Settings.Height = 444;
  Settings.History = {u"/x"_s};
  // Without a file, loading returns false and changes nothing.
  EXPECT_FALSE(LoadFolderDialogSettings(Ini, u"Folders"_s, Settings)) << "no file";
  EXPECT_EQ(Settings.History, QStringList{u"/x"_s});

  WriteFileBytes(Ini, "[Folders]\r\nDirWidth=250\r\n");
  // A section holding only DirWidth loads with true: DirWidth is set, Left and Height keep the
  // caller's values, Top stays 0, and History is replaced by the section's list, which is empty.
  ASSERT_TRUE(LoadFolderDialogSettings(Ini, u"Folders"_s, Settings));
  EXPECT_EQ(Settings.DirWidth, 250);
  EXPECT_EQ(Settings.Left, 33);
  EXPECT_EQ(Settings.Height, 444);
  EXPECT_EQ(Settings.Top, 0) << "centred";
  EXPECT_TRUE(Settings.History.isEmpty());
  // An empty section name makes loading return false.
  EXPECT_FALSE(LoadFolderDialogSettings(Ini, QString(), Settings));
}

// --- Folder file list ---

TEST(FolderFileList, NeverUpFromTheStartFolder)
{
  const struct
  {
    QString Current, Root;
    bool CanLeave;
  } Cases[] = {{u"/r"_s, u"/r/"_s, false},    {u"/r/"_s, u"/r"_s, false},     {u"/r/sub"_s, u"/r/"_s, true},
               {u"/r/a/b"_s, u"/r/"_s, true}, {u"/R/sub"_s, u"/r/"_s, false}, {u"/rx"_s, u"/r/"_s, false},
               {u"/"_s, u"/r/"_s, false}};
  // Going up is allowed only from a folder strictly below Root. A trailing '/' on either side does
  // not matter, letter case does, and "/rx" is not below "/r".
  for (const auto& Case : Cases)
    EXPECT_EQ(CanLeaveFolder(Case.Current, Case.Root), Case.CanLeave)
        << Case.Current.toStdString() << " in " << Case.Root.toStdString();
}
