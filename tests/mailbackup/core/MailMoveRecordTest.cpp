// What the next start makes of the record of a move that a kill
// interrupted: it finishes or undoes the move where the record proves it,
// and a record that proves nothing, that names no move of KeldraMail's or
// that is planted changes nothing but itself.

#include "mailbackup/core/MailMove.h"

#include "common/PathUtils.h"
#include "common/TextEncoding.h"
#include "common/WinShell.h"
#include "mailbackup/core/MailRunner.h"
#include "tests/mailbackup/core/MailTestSupport.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

// A record as each moment of a killed move leaves it, and what the next
// start makes of it, said as a busy step while it works: a folder renamed
// is taken where its identity and its mark are; of a copy, the side
// Thunderbird names stays. Nothing but the copies and the mark the record
// proves its own is ever deleted.
TEST(MailFolderMoveRecord, TheNextStartFinishesOrUndoesTheRecordedMove)
{
  EnsureApp();
  QTemporaryDir Other(OtherFileSystemPattern());
  const bool CanCopy = OnOtherFileSystem(Other);
  enum TMoment
  {
    moRecorded,   // the record written, nothing done yet
    moMarked,     // the mark made in the profile's folder, which the rename takes along
    moRenamed,    // the folder went in one rename
    moHalfCopied, // a kill in the middle of the copy
    moNameHeld,   // a kill while a file was placed where a rename replaces: an empty file holds its name
    moCopied,     // the copy whole, Thunderbird not pointed at it yet
    moInstalls,   // installs.ini pointed at the copy, profiles.ini not yet
    moFollowed,   // Thunderbird pointed at the copy, the originals not gone
    moOldGone,    // the originals and their folder gone, the mark and the record not yet
  };
  const struct
  {
    const char* Name;
    TMoment Moment;
    bool AtTarget; // where the next start finds the profile
  } Cases[] = {
      {"recorded", moRecorded, false}, {"marked", moMarked, false},
      {"renamed", moRenamed, true},    {"half_copied", moHalfCopied, false},
      {"copied", moCopied, false},     {"installs_pointed", moInstalls, false},
      {"followed", moFollowed, true},  {"old_folder_gone", moOldGone, true},
      {"name_held", moNameHeld, false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    const bool Copies = Case.Moment >= moHalfCopied;
    if (Copies && !CanCopy)
      continue;
    TMoveScene Scene(Copies ? Other.path() : QString());
    TMailFolderMove Move(u"default-release"_s, Scene.Source, Scene.Target, Scene.Tb + MoveRecordName());
    ASSERT_EQ(Move.Check(), 0);
    ASSERT_EQ(Move.Begin(), 0);
    if (Case.Moment == moMarked) {
      const TMoveRecord Written = ReadMoveRecord(Scene.Tb + MoveRecordName());
      ASSERT_TRUE(IsMoveMarkName(Written.Mark));
      ASSERT_EQ(MakeMoveMark(Scene.Source, Written.Mark), 0);
    }
    if (Case.Moment >= moRenamed) {
      ASSERT_EQ(Move.Transfer(), 0);
      ASSERT_EQ(Move.Renamed(), !Copies);
    }
    if (Case.Moment == moHalfCopied) {
      const QStringList Copied =
          QDir(Scene.Target).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
      // What the copy made, its mark aside, which the move made before it.
      for (qsizetype Index = 0; Index < Copied.size(); Index += 2)
        ASSERT_TRUE(IsMoveMarkName(Copied[Index]) || QFile::remove(Scene.Target + u'/' + Copied[Index]) ||
                    QDir(Scene.Target + u'/' + Copied[Index]).removeRecursively());
    }
    if (Case.Moment == moNameHeld) {
      const QString Folder = Scene.Target + u"/ImapMail/imap.example.org/"_s;
      ASSERT_EQ(::rename(N(Folder + u"INBOX"_s).constData(), N(Folder + u".INBOX.keldra-1"_s).constData()), 0);
      WriteFileBytes(Folder + u"INBOX"_s, QByteArray());
    }
    if (Case.Moment == moInstalls)
      WriteFileBytes(Scene.Tb + u"installs.ini"_s,
                     "[4F96D1932A9F858E]\nDefault=" + Scene.Target.toUtf8() + "\nLocked=1\n");
    if (Case.Moment >= moFollowed) {
      TThunderbirdProfiles Thunderbird(Scene.Tb);
      ASSERT_TRUE(Thunderbird.ScanProfiles());
      ASSERT_EQ(Thunderbird.UpdateProfilesIni(u"default-release"_s, Scene.Target, {Scene.Source}), QString());
    }
    if (Case.Moment == moOldGone)
      ASSERT_TRUE(QDir(Scene.Source).removeRecursively());
    const QByteArray ProfilesIni = ReadFileBytes(Scene.Tb + u"profiles.ini"_s);
    Scene.StartAgain();
    // The window shows that it works on the record before it is done.
    EXPECT_EQ(Scene.BusyTexts.size(), 1);
    EXPECT_EQ(Scene.BusyEnds, 1);
    const QString Named = Scene.CheckWholeInOnePlace();
    EXPECT_EQ(Named, Case.AtTarget ? Scene.Target : Scene.Source);
    // The start says what became of the move.
    ASSERT_EQ(Scene.Infos.size(), 1);
    EXPECT_TRUE(Scene.Infos[0].contains(Case.AtTarget ? u"was finished"_s : u"was undone"_s))
        << Scene.Infos[0].toStdString();
    EXPECT_TRUE(Scene.Infos[0].contains(Named)) << Scene.Infos[0].toStdString();
    // Thunderbird's file is written only where it changes, with its own
    // line ends.
    if (Case.Moment != moRenamed)
      EXPECT_EQ(ReadFileBytes(Scene.Tb + u"profiles.ini"_s), ProfilesIni);
    EXPECT_EQ(Scene.Errors, QStringList());
    EXPECT_FALSE(ReadFileBytes(Scene.Tb + u"profiles.ini"_s).contains('\r'));
  }
}

// Records that no move of KeldraMail's left behind, corrupt or planted: the
// next start goes on, says why where it drops one, and nothing outside the
// profile changes, nor the profile, nor what Thunderbird's files name; no
// folder is made. Only an entry whose like the kept side holds is removed.
TEST(MailFolderMoveRecord, AHostileRecordChangesNothingOutsideTheProfile)
{
  EnsureApp();
  const QTemporaryDir Outside;
  const struct
  {
    const char* Name;
    QString Profile, Source, Target, Entries, Step; // "~" the home, "P" the profile, "O" the other one, "X" outside
    bool Folder = false;                            // the record is a folder
  } Cases[] = {
      {"home_as_target", u"default-release"_s, u"P"_s, u"~"_s, u"Documents"_s, u"copying"_s},
      {"documents_as_target", u"default-release"_s, u"P"_s, u"~/Documents"_s, u"a.txt/Letters"_s,
       u"copying"_s},
      {"documents_through_dots", u"default-release"_s, u"P"_s, u"~/Mail/../Documents"_s, u"a.txt"_s,
       u"copying"_s},
      {"documents_when_renamed", u"default-release"_s, u"P"_s, u"~/Documents"_s, u"a.txt/Letters"_s,
       u"moving"_s},
      {"documents_as_source", u"default-release"_s, u"~/Documents"_s, u"P"_s, u"a.txt/Letters"_s,
       u"copying"_s},
      {"outside_home", u"default-release"_s, u"P"_s, u"X"_s, u"b.txt"_s, u"copying"_s},
      {"another_profile", u"default-release"_s, u"P"_s, u"O"_s, u"prefs.js/Mail"_s, u"copying"_s},
      {"another_profiles_record", u"work"_s, u"O"_s, u"P"_s, u"prefs.js/Mail"_s, u"copying"_s},
      {"thunderbird_folder", u"default-release"_s, u"P"_s, u"~/.thunderbird"_s, u"profiles.ini"_s,
       u"copying"_s},
      {"root_as_target", u"default-release"_s, u"P"_s, u"/"_s, u"tmp"_s, u"copying"_s},
      {"root_as_source", u"default-release"_s, u"/"_s, u"P"_s, u"tmp"_s, u"copying"_s},
      {"inside_the_profile", u"default-release"_s, u"P"_s, u"P/Mail"_s, u"prefs.js"_s, u"copying"_s},
      {"up_the_tree", u"default-release"_s, u"P"_s, u"~/Mail"_s, u".."_s, u"copying"_s},
      {"unknown_step", u"default-release"_s, u"P"_s, u"~/Documents"_s, u"a.txt"_s, u"deleting"_s},
      {"gone_profile", u"ghost"_s, u"~/.thunderbird/Profiles/ghost"_s, u"~/Ghost"_s, u"prefs.js"_s,
       u"copying"_s},
      {"empty_folder_as_source", u"default-release"_s, u"~/Empty"_s, u"P"_s, u"prefs.js"_s, u"moving"_s},
      {"record_is_a_folder", {}, {}, {}, {}, {}, true},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TMoveScene Scene;
    const QString Home = Scene.Home.Path();
    const QString Other = Scene.Tb + u"Profiles/w0rk.work"_s;
    MakeProfileFolder(Other);
    WriteFileBytes(Scene.Tb + u"profiles.ini"_s,
                   ReadFileBytes(Scene.Tb + u"profiles.ini"_s) +
                       "[Profile1]\nName=work\nIsRelative=1\nPath=Profiles/w0rk.work\n");
    // The job and settings folders every start makes are there already.
    for (const QString& Folder :
         {Home + u"/Documents/Letters"_s, Scene.Source + u"/Letters"_s, Home + u"/Documents/Keldra"_s,
          Scene.Home.Config() + u"Keldra6"_s, Home + u"/Empty"_s})
      QDir().mkpath(Folder);
    WriteFileBytes(Home + u"/Documents/a.txt"_s, "the user's");
    WriteFileBytes(Home + u"/Documents/Letters/to-ann.odt"_s, "a letter");
    WriteFileBytes(Outside.filePath(u"b.txt"_s), "elsewhere");
    // The profile holds the same as the user's letters: only a copy is ever
    // removed, and these are none.
    WriteFileBytes(Scene.Source + u"/Letters/to-ann.odt"_s, "a letter, changed");
    const auto Place = [&](QString Text) {
      if (Text == u"P"_s || Text.startsWith(u"P/"_s))
        return Scene.Source + Text.mid(1);
      if (Text == u"O"_s)
        return Other;
      if (Text == u"X"_s)
        return Outside.path();
      return Text.replace(u'~', Home);
    };
    const QString RecordFile = Scene.Tb + MoveRecordName();
    if (Case.Folder)
      QDir().mkpath(RecordFile);
    else
      WriteFileBytes(RecordFile, "[Move]\nProfile=" + Case.Profile.toUtf8() + "\nSource=" +
                                     Place(Case.Source).toUtf8() + "\nTarget=" + Place(Case.Target).toUtf8() +
                                     "\nEntries=" + Case.Entries.toUtf8() + "\nStep=" + Case.Step.toUtf8() + "\n");
    // Every entry of the home and of the folder outside it, with the bytes
    // of each file (Thunderbird's own files aside, which are read below).
    const auto Everything = [&] {
      QMap<QString, QByteArray> Entries;
      for (const QString& Root : {Home, Outside.path()}) {
        for (const QString& Entry : TreeOf(Root))
          Entries.insert(Root + u'/' + Entry, QByteArray());
        const QMap<QString, QByteArray> Files = FileContents(Root);
        for (auto It = Files.begin(); It != Files.end(); ++It)
          Entries.insert(Root + u'/' + It.key(), It.value());
      }
      for (const QString& Thunderbirds : {MoveRecordName(), MoveRecordName() + u'/', u"profiles.ini"_s,
                                          u"installs.ini"_s})
        Entries.remove(Scene.Tb + Thunderbirds);
      return Entries;
    };
    // What differs, as a short list for the failure's message.
    const auto Changes = [](const QMap<QString, QByteArray>& Before, const QMap<QString, QByteArray>& After) {
      QStringList Said;
      for (auto It = Before.begin(); It != Before.end(); ++It)
        if (!After.contains(It.key()))
          Said << u"gone: "_s + It.key();
        else if (After[It.key()] != It.value())
          Said << u"changed: "_s + It.key();
      for (auto It = After.begin(); It != After.end(); ++It)
        if (!Before.contains(It.key()))
          Said << u"made: "_s + It.key();
      return Said;
    };
    const QMap<QString, QByteArray> Before = Everything();

    TMailRunner Runner;
    Runner.Start({u"/force"_s}, Home, Home);
    Runner.KeldraPath = QStringLiteral(KELDRA_STANDIN);
    TScriptedMailUi Ui;
    EXPECT_EQ(Runner.CheckPrerequisites(Ui), 0) << Ui.Errors.join(u'\n').toStdString();
    EXPECT_LE(Ui.Errors.size(), 1);
    EXPECT_FALSE(QFileInfo::exists(RecordFile));
    EXPECT_EQ(Changes(Before, Everything()), QStringList());
    // Thunderbird's files still name each profile where it was.
    TThunderbirdProfiles Read(Scene.Tb);
    ASSERT_TRUE(Read.ScanProfiles());
    EXPECT_EQ(Read.List().GetFullPath(u"default-release"_s), Scene.Source);
    EXPECT_EQ(Read.List().GetFullPath(u"work"_s), Other);
    EXPECT_EQ(ReadInstallDefault(Scene.Tb + u"installs.ini"_s, u"4F96D1932A9F858E"_s),
              u"Profiles/k3x9.default-release"_s);
    // The start goes on with the profile it would take anyway.
    EXPECT_EQ(Runner.MailProfile, u"default-release"_s);
  }
}

// A record whose other side is the profile itself by another way (a bind
// mount, a FUSE mirror), or a copy of it that the user keeps (also through
// a link), on either side: the files there hold the profile's bytes, but
// equal bytes prove no copy of the move's. Nothing is deleted, the record
// goes with a message, and the start goes on. So too for a record that
// carries the identities of the folders and a mark made through the other
// way, which shows in the profile too.
TEST(MailFolderMoveRecord, ARecordOverTheProfileByAnotherWayDeletesNothing)
{
  EnsureApp();
  enum TWay
  {
    wyBindMount, // mount --bind of the profile's folder
    wyBindfs,    // a FUSE mirror of it
    wyCopy,      // a copy of it in the user's folder
    wyLink,      // that copy through a link
  };
  const struct
  {
    const char* Name;
    TWay Way;
    bool ProfileAsTarget; // the profile is the record's target (and so Thunderbird's)
    bool Forged;          // the record carries identities and a mark, made in the other way's folder
  } Cases[] = {
      {"bind_mount_as_target", wyBindMount, false, false},
      {"bind_mount_as_source", wyBindMount, true, false},
      {"bindfs_as_target", wyBindfs, false, false},
      {"bindfs_as_source", wyBindfs, true, false},
      {"copy_as_target", wyCopy, false, false},
      {"copy_as_source", wyCopy, true, false},
      {"link_to_copy_as_target", wyLink, false, false},
      {"bind_mount_with_proof", wyBindMount, false, true},
      {"bindfs_with_proof", wyBindfs, false, true},
      {"bindfs_with_proof_as_source", wyBindfs, true, true},
  };
  QStringList Skipped;
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TFakeHome Home;
    const QString Tb = Home.Thunderbird();
    std::optional<TFuseMount> Fuse;
    if (Case.Way == wyBindfs) {
      Fuse.emplace(TFuseMount::Bindfs());
      if (!Fuse->Problem().isEmpty()) {
        Skipped << Fuse->Problem();
        continue;
      }
    }
    const QString Profile = Fuse ? Fuse->Below() : Home.Path() + u"/Profile"_s;
    MakeProfileFolder(Profile);
    const QString Copy = Home.Path() + u"/other"_s;
    QString Other = Copy;
    std::optional<TTestMount> Bound;
    if (Case.Way == wyBindMount) {
      Other = Home.Path() + u"/bound"_s;
      QDir().mkpath(Other);
      Bound.emplace(Profile, Other);
      if (!Bound->Made()) {
        Skipped << Bound->Why();
        continue;
      }
    } else if (Case.Way == wyBindfs) {
      Other = Fuse->Path();
    } else {
      MakeProfileFolder(Copy);
      if (Case.Way == wyLink) {
        Other = Home.Path() + u"/link"_s;
        MakeLink(Copy, Other);
      }
    }
    QDir().mkpath(Tb);
    WriteFileBytes(Tb + u"profiles.ini"_s, ProfilesIni({{u"default-release"_s, Profile, false}}));
    const QString Source = Case.ProfileAsTarget ? Other : Profile;
    const QString Target = Case.ProfileAsTarget ? Profile : Other;
    QList<std::pair<const char*, QString>> Keys = {{"Profile", u"default-release"_s},
                                                   {"Source", Source},
                                                   {"Target", Target},
                                                   {"Entries", u"prefs.js/Mail"_s},
                                                   {"Step", u"copying"_s}};
    if (Case.Forged) {
      const QString Mark = u".KeldraMail-move-0123456789abcdef0123456789abcdef"_s;
      WriteFileBytes(Target + u'/' + Mark, QByteArray());
      Keys << std::pair{"SourceId", IdText(Source)} << std::pair{"TargetId", IdText(Target)}
           << std::pair{"Mark", Mark};
    }
    const QString RecordFile = Tb + MoveRecordName();
    WriteFileBytes(RecordFile, RecordText(Keys));
    const QMap<QString, QByteArray> Files = FileContents(Profile), Copied = FileContents(Copy);
    const QStringList Tree = TreeOf(Profile);
    const QByteArray ProfilesBefore = ReadFileBytes(Tb + u"profiles.ini"_s);

    TMailRunner Runner;
    Runner.Start({u"/force"_s}, Home.Path(), Home.Path());
    Runner.KeldraPath = QStringLiteral(KELDRA_STANDIN);
    TScriptedMailUi Ui;
    EXPECT_EQ(Runner.CheckPrerequisites(Ui), 0) << Ui.Errors.join(u'\n').toStdString();
    ASSERT_EQ(Ui.Errors.size(), 1);
    EXPECT_TRUE(Ui.Errors[0].contains(u"was not used"_s)) << Ui.Errors[0].toStdString();
    EXPECT_FALSE(QFileInfo::exists(RecordFile));
    EXPECT_EQ(TreeOf(Profile), Tree);
    EXPECT_EQ(FileContents(Profile), Files);
    EXPECT_EQ(FileContents(Copy), Copied);
    EXPECT_EQ(ReadFileBytes(Tb + u"profiles.ini"_s), ProfilesBefore);
  }
  if (!Skipped.isEmpty())
    GTEST_SKIP() << "not every way could be made: " << Skipped.join(u"; "_s).toStdString();
}

// A record larger than any record of a move is not read at all: the start
// drops it at once, says so, and touches nothing it names.
TEST(MailFolderMoveRecord, ARecordLargerThanARecordCanBeIsDroppedUnread)
{
  EnsureApp();
  TMoveScene Scene;
  const QString Copy = Scene.Home.Path() + u"/other"_s;
  MakeProfileFolder(Copy);
  const QMap<QString, QByteArray> Copied = FileContents(Copy);
  const QString RecordFile = Scene.Tb + MoveRecordName();
  WriteFileBytes(RecordFile, RecordText({{"Profile", u"default-release"_s},
                                         {"Source", Scene.Source},
                                         {"Target", Copy},
                                         {"Entries", u"prefs.js/Mail"_s},
                                         {"Step", u"copying"_s}}) +
                                 "; " + QByteArray(1 << 20, 'x') + '\n');
  const QByteArray ProfilesBefore = ReadFileBytes(Scene.Tb + u"profiles.ini"_s);
  Scene.StartAgain();
  ASSERT_EQ(Scene.Errors.size(), 1);
  EXPECT_TRUE(Scene.Errors[0].contains(u"larger than the record of a move can be"_s))
      << Scene.Errors[0].toStdString();
  EXPECT_FALSE(QFileInfo::exists(RecordFile));
  EXPECT_EQ(FileContents(Copy), Copied);
  EXPECT_EQ(FileContents(Scene.Source), Scene.Files);
  EXPECT_EQ(ReadFileBytes(Scene.Tb + u"profiles.ini"_s), ProfilesBefore);
}

// What a move of the previous version left when it was killed: its record
// names the entries, without identities or a mark, and so proves nothing.
// Thunderbird keeps the folder it names and nothing is deleted: after a
// rename the mail data stays where it went, of a copy both sides stay, and
// the message names both.
TEST(MailFolderMoveRecord, ARecordOfThePreviousVersionDeletesNothing)
{
  EnsureApp();
  QTemporaryDir Other(OtherFileSystemPattern());
  const bool CanCopy = OnOtherFileSystem(Other);
  const struct
  {
    const char* Name;
    bool Copies, Followed; // Thunderbird names the copy already
  } Cases[] = {{"renamed", false, false}, {"copied", true, false}, {"followed", true, true}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    if (Case.Copies && !CanCopy)
      continue;
    TMoveScene Scene(Case.Copies ? Other.path() : QString());
    QStringList Entries = FolderEntries(Scene.Source);
    if (Case.Copies) {
      for (const QString& Name : Entries)
        ASSERT_EQ(FileOperationRun(Scene.Source + u'/' + Name, Scene.Target + u'/' + Name, FO_COPY, 0), 0);
    } else {
      ASSERT_TRUE(QDir().rmdir(Scene.Target));
      ASSERT_TRUE(QDir().rename(Scene.Source, Scene.Target));
      QDir().mkpath(Scene.Source);
    }
    if (Case.Followed) {
      TThunderbirdProfiles Thunderbird(Scene.Tb);
      ASSERT_TRUE(Thunderbird.ScanProfiles());
      ASSERT_EQ(Thunderbird.UpdateProfilesIni(u"default-release"_s, Scene.Target, {Scene.Source}), QString());
    }
    WriteFileBytes(
        Scene.Tb + MoveRecordName(),
        Utf16LeBytes(QString::fromUtf8(RecordText({{"Profile", u"default-release"_s},
                                                   {"Source", Scene.Source},
                                                   {"Target", Scene.Target},
                                                   {"Entries", Entries.join(u'/')},
                                                   {"Step", Case.Copies ? u"copying"_s : u"moving"_s}}))));
    Scene.StartAgain();
    EXPECT_FALSE(QFileInfo::exists(Scene.Tb + MoveRecordName()));
    TThunderbirdProfiles Read(Scene.Tb);
    ASSERT_TRUE(Read.ScanProfiles());
    const QString Named = Read.List().GetFullPath(u"default-release"_s);
    EXPECT_EQ(Named, Case.Followed ? Scene.Target : Scene.Source);
    EXPECT_EQ(FileContents(Scene.Target), Scene.Files);
    if (Case.Copies) {
      EXPECT_EQ(FileContents(Scene.Source), Scene.Files);
    }
    ASSERT_EQ(Scene.Errors.size(), 1);
    EXPECT_TRUE(Scene.Errors[0].contains(u"Nothing was"_s)) << Scene.Errors[0].toStdString();
    EXPECT_TRUE(Scene.Errors[0].contains(Scene.Source) && Scene.Errors[0].contains(Scene.Target))
        << Scene.Errors[0].toStdString();
    EXPECT_EQ(Scene.Infos, QStringList());
  }
}

// While Thunderbird runs its files cannot be pointed anywhere: the record
// stays, the start says why, and a later start finishes the move.
TEST(MailFolderMoveRecord, AnUnfinishedMoveWaitsForThunderbirdToEnd)
{
  EnsureApp();
  TMoveScene Scene;
  TMailFolderMove Move(u"default-release"_s, Scene.Source, Scene.Target, Scene.Tb + MoveRecordName());
  ASSERT_EQ(Move.Check(), 0);
  ASSERT_EQ(Move.Begin(), 0);
  ASSERT_EQ(Move.Transfer(), 0);
  {
    const TFakeThunderbird Thunderbird;
    ASSERT_TRUE(Thunderbird.Started());
    TMailRunner Runner;
    Runner.Start({u"/force"_s}, Scene.Home.Path(), Scene.Home.Path());
    TScriptedMailUi Ui;
    EXPECT_EQ(Runner.CheckPrerequisites(Ui), mrNoProfile);
    ASSERT_EQ(Ui.Errors.size(), 1);
    EXPECT_TRUE(Ui.Errors[0].contains(u"was interrupted and could not be finished"_s))
        << Ui.Errors[0].toStdString();
    EXPECT_TRUE(Ui.Errors[0].contains(u"Thunderbird is still running"_s)) << Ui.Errors[0].toStdString();
    EXPECT_TRUE(QFileInfo::exists(Scene.Tb + MoveRecordName()));
  }
  Scene.StartAgain();
  EXPECT_EQ(Scene.CheckWholeInOnePlace(), Scene.Target);
}

// A disk mounted again after a kill (as after a power loss) whose file
// system numbers its folders anew at every mount (a FUSE file system, as
// exfat-fuse; FAT): the identities the record took name nothing any more.
// The mark the move made proves it: the folder a rename took it along to,
// or the target that holds it beside a copy. The next start finishes or
// undoes the move, and Thunderbird names the folder that holds the mail.
TEST(MailFolderMoveRecord, AMarkProvesTheMoveWhereTheDiskNumbersItsFoldersAnew)
{
  EnsureApp();
  const TFuseMount Disk = TFuseMount::TestFs({});
  if (!Disk.Problem().isEmpty())
    GTEST_SKIP() << Disk.Problem().toStdString();
  const struct
  {
    const char* Name;
    bool Copies;   // from the home onto the disk; else one rename on the disk
    bool Made;     // the old place of a rename made again (a copy keeps it)
    bool AtTarget; // where the next start finds the profile
  } Cases[] = {
      {"renamed", false, true, true},
      {"renamed_old_place_not_made_again", false, false, true},
      {"half_copied", true, true, false},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TMoveScene Scene(Disk.Path(), Case.Copies ? QString() : Disk.Path());
    TMailFolderMove Move(u"default-release"_s, Scene.Source, Scene.Target, Scene.Tb + MoveRecordName());
    ASSERT_EQ(Move.Check(), 0);
    ASSERT_EQ(Move.Begin(), 0);
    ASSERT_EQ(Move.Transfer(), 0);
    ASSERT_EQ(Move.Renamed(), !Case.Copies);
    if (!Case.Made)
      ASSERT_EQ(::rmdir(N(Scene.Source).constData()), 0);
    if (Case.Copies)
      for (const QString& Name : FolderEntries(Scene.Target))
        if (Name.startsWith(u"Mail"_s))
          ASSERT_EQ(RemoveEntry(Scene.Target, Name), 0);
    // The disk mounted again: its folders have other numbers.
    TMoveRecord Record = ReadMoveRecord(Scene.Tb + MoveRecordName());
    for (TFileId* Id : {&Record.SourceId, &Record.TargetId})
      if (!Case.Copies || Id == &Record.TargetId)
        Id->Inode += 1000000;
    ASSERT_EQ(WriteMoveRecord(Scene.Tb + MoveRecordName(), Record), 0);

    Scene.StartAgain();
    EXPECT_EQ(Scene.Errors, QStringList());
    EXPECT_EQ(Scene.CheckWholeInOnePlace(), Case.AtTarget ? Scene.Target : Scene.Source);
    ASSERT_EQ(Scene.Infos.size(), 1);
    EXPECT_TRUE(Scene.Infos[0].contains(Case.AtTarget ? u"was finished"_s : u"was undone"_s))
        << Scene.Infos[0].toStdString();
  }
}

// What a failed copy could not take back lies on a disk that is not there
// (the target's path leads nowhere): the start says where it lies, keeps
// the record and goes on with the profile where it is. A later start that
// finds the target again takes it back.
TEST(MailFolderMoveRecord, ACopyLeftOnADiskThatIsNotThereIsSaidAndGoesOnceItIsThere)
{
  EnsureApp();
  QTemporaryDir Other(OtherFileSystemPattern());
  if (!OnOtherFileSystem(Other))
    GTEST_SKIP() << "no second file system at /dev/shm";
  TMoveScene Scene(Other.path());
  const QByteArray ProfilesBefore = ReadFileBytes(Scene.Tb + u"profiles.ini"_s);
  {
    TMailFolderMove Move(u"default-release"_s, Scene.Source, Scene.Target, Scene.Tb + MoveRecordName());
    ASSERT_EQ(Move.Check(), 0);
    ASSERT_EQ(Move.Begin(), 0);
    ASSERT_EQ(Move.Transfer(), 0);
  }
  const QString Away = Other.path() + u"/away"_s;
  ASSERT_EQ(::rename(N(Scene.Target).constData(), N(Away).constData()), 0);
  Scene.StartAgain();
  EXPECT_EQ(Scene.Infos, QStringList());
  ASSERT_EQ(Scene.Errors.size(), 1);
  EXPECT_TRUE(Scene.Errors[0].contains(u"left what it copied in \""_s + Scene.Target + u'"'))
      << Scene.Errors[0].toStdString();
  EXPECT_TRUE(QFileInfo::exists(Scene.Tb + MoveRecordName()));
  EXPECT_EQ(FileContents(Scene.Source), Scene.Files);
  EXPECT_EQ(ReadFileBytes(Scene.Tb + u"profiles.ini"_s), ProfilesBefore);

  ASSERT_EQ(::rename(N(Away).constData(), N(Scene.Target).constData()), 0);
  Scene.StartAgain();
  EXPECT_EQ(Scene.CheckWholeInOnePlace(), Scene.Source);
  ASSERT_EQ(Scene.Infos.size(), 1);
  EXPECT_TRUE(Scene.Infos[0].contains(u"was undone"_s)) << Scene.Infos[0].toStdString();
}

// Files of the user's named like the temporaries of a killed copy
// (".notes.keldra-1", ".draft.keldra-42") in the folder a record of a copy
// names as its target: a record that does not prove the folder its move's
// own (one of the previous version, or one whose identity of the target is
// wrong) deletes none of them, nor its mark, nor the rest, and says so; one
// that proves it takes back only its copies, the temporary a killed copy
// left beside an entry it was copying and its mark, and names what it
// leaves.
TEST(MailFolderMoveRecord, FilesNamedLikeTemporariesGoOnlyWhereTheRecordProvesThem)
{
  EnsureApp();
  const QString Mark = u".KeldraMail-move-0123456789abcdef0123456789abcdef"_s;
  enum TProof
  {
    pfNone,        // no identities, no mark
    pfWrongTarget, // the identity of another folder as the target's
    pfWhole,       // the identities and the mark in the target
  };
  const struct
  {
    const char* Name;
    TProof Proof;
  } Cases[] = {{"previous_version", pfNone}, {"wrong_target_identity", pfWrongTarget}, {"proven", pfWhole}};
  const QMap<QString, QByteArray> Users = {{u".draft.keldra-42"_s, "a draft"},
                                           {u".notes.keldra-1"_s, "notes"}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TMoveScene Scene;
    const QString Elsewhere = Scene.Home.Path() + u"/Elsewhere"_s;
    QDir().mkpath(Elsewhere);
    for (auto It = Users.begin(); It != Users.end(); ++It)
      WriteFileBytes(Scene.Target + u'/' + It.key(), It.value());
    // In the target the record proves: what a copy killed at its second
    // entry leaves.
    if (Case.Proof == pfWhole) {
      WriteFileBytes(Scene.Target + u"/prefs.js"_s, ReadFileBytes(Scene.Source + u"/prefs.js"_s));
      WriteFileBytes(Scene.Target + u"/.places.sqlite.keldra-0"_s, "half of it");
    }
    QList<std::pair<const char*, QString>> Keys = {{"Profile", u"default-release"_s},
                                                   {"Source", Scene.Source},
                                                   {"Target", Scene.Target},
                                                   {"Step", u"copying"_s}};
    if (Case.Proof == pfNone) {
      Keys << std::pair{"Entries", u"prefs.js/places.sqlite"_s};
    } else {
      WriteFileBytes(Scene.Target + u'/' + Mark, QByteArray());
      Keys << std::pair{"SourceId", IdText(Scene.Source)}
           << std::pair{"TargetId", IdText(Case.Proof == pfWhole ? Scene.Target : Elsewhere)}
           << std::pair{"Mark", Mark};
    }
    const QString RecordFile = Scene.Tb + MoveRecordName();
    WriteFileBytes(RecordFile, RecordText(Keys));
    const QByteArray ProfilesBefore = ReadFileBytes(Scene.Tb + u"profiles.ini"_s);
    const QStringList TargetBefore = Entries(Scene.Target);

    Scene.StartAgain();
    EXPECT_FALSE(QFileInfo::exists(RecordFile));
    EXPECT_EQ(FileContents(Scene.Source), Scene.Files);
    EXPECT_EQ(ReadFileBytes(Scene.Tb + u"profiles.ini"_s), ProfilesBefore);
    for (auto It = Users.begin(); It != Users.end(); ++It)
      EXPECT_EQ(ReadFileBytes(Scene.Target + u'/' + It.key()), It.value()) << It.key().toStdString();
    EXPECT_EQ(Scene.Infos, QStringList());
    EXPECT_EQ(Scene.Errors.size(), 1);
    if (Scene.Errors.size() != 1)
      continue;
    if (Case.Proof == pfWhole) {
      EXPECT_EQ(Entries(Scene.Target), Users.keys());
      for (const QString& Name : Users.keys())
        EXPECT_TRUE(Scene.Errors[0].contains(Name)) << Scene.Errors[0].toStdString();
    } else {
      EXPECT_EQ(Entries(Scene.Target), TargetBefore);
      EXPECT_TRUE(Scene.Errors[0].contains(u"Nothing was deleted"_s)) << Scene.Errors[0].toStdString();
    }
  }
}

// A record of a rename that does not prove it: the identity of the
// profile's folder and the mark the move made in it are not found together
// in one of the two places. Forged with the identity of another folder of
// the user's as the source's (the profile's folder named as the source or
// as the target), with a mark's name that no folder holds, or of the
// previous version over an empty profile folder. Thunderbird's files keep
// what they name, nothing is moved or deleted, and the start says the
// record was not used.
TEST(MailFolderMoveRecord, ARenameIsBelievedOnlyWhereTheRecordProvesIt)
{
  EnsureApp();
  enum TForgery
  {
    fgIdentity,        // SourceId: the other folder's; the profile's folder as the source
    fgMarkName,        // the same with a mark's name
    fgProfileAsTarget, // the other folder as the source, with its identity
    fgPreviousVersion, // no identities; the entries of the other folder, the profile's empty
  };
  const struct
  {
    const char* Name;
    TForgery Forgery;
  } Cases[] = {{"identity_of_another_folder", fgIdentity},
               {"with_a_mark_name", fgMarkName},
               {"profile_as_target", fgProfileAsTarget},
               {"previous_version_over_an_empty_profile", fgPreviousVersion}};
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    TMoveScene Scene;
    const QString Elsewhere = Scene.Home.Path() + u"/Elsewhere"_s;
    QDir().mkpath(Elsewhere + u"/Photos"_s);
    WriteFileBytes(Elsewhere + u"/letter.odt"_s, "the user's");
    WriteFileBytes(Elsewhere + u"/Photos/a.jpg"_s, "a photo");
    if (Case.Forgery == fgPreviousVersion) {
      ASSERT_TRUE(QDir(Scene.Source).removeRecursively());
      QDir().mkpath(Scene.Source);
    }
    const bool ProfileAsTarget = Case.Forgery == fgProfileAsTarget;
    QList<std::pair<const char*, QString>> Keys = {{"Profile", u"default-release"_s},
                                                   {"Source", ProfileAsTarget ? Elsewhere : Scene.Source},
                                                   {"Target", ProfileAsTarget ? Scene.Source : Elsewhere},
                                                   {"Step", u"moving"_s}};
    if (Case.Forgery == fgPreviousVersion)
      Keys << std::pair{"Entries", FolderEntries(Elsewhere).join(u'/')};
    else
      Keys << std::pair{"SourceId", IdText(Elsewhere)}
           << std::pair{"TargetId", IdText(ProfileAsTarget ? Scene.Source : Elsewhere)};
    if (Case.Forgery == fgMarkName)
      Keys << std::pair{"Mark", u".KeldraMail-move-0123456789abcdef0123456789abcdef"_s};
    const QString RecordFile = Scene.Tb + MoveRecordName();
    WriteFileBytes(RecordFile, RecordText(Keys));
    const QByteArray ProfilesBefore = ReadFileBytes(Scene.Tb + u"profiles.ini"_s);
    const QByteArray InstallsBefore = ReadFileBytes(Scene.Tb + u"installs.ini"_s);
    const QStringList ProfileBefore = TreeOf(Scene.Source), ElsewhereBefore = TreeOf(Elsewhere);

    Scene.StartAgain();
    EXPECT_FALSE(QFileInfo::exists(RecordFile));
    EXPECT_EQ(ReadFileBytes(Scene.Tb + u"profiles.ini"_s), ProfilesBefore);
    EXPECT_EQ(ReadFileBytes(Scene.Tb + u"installs.ini"_s), InstallsBefore);
    EXPECT_EQ(TreeOf(Scene.Source), ProfileBefore);
    EXPECT_EQ(TreeOf(Elsewhere), ElsewhereBefore);
    EXPECT_EQ(ReadFileBytes(Elsewhere + u"/letter.odt"_s), QByteArray("the user's"));
    EXPECT_EQ(Scene.Infos, QStringList());
    EXPECT_EQ(Scene.Errors.size(), 1);
    if (Scene.Errors.size() != 1)
      continue;
    EXPECT_TRUE(Scene.Errors[0].contains(u"was not used"_s)) << Scene.Errors[0].toStdString();
  }
}

} // namespace
