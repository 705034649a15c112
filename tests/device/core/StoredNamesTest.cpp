// The names a device's files are stored under stay theirs across runs: the
// naming rule for one folder, the record of the names, and three backups of
// a device that gains and loses files whose names collide once made safe,
// into a destination that keeps every name and into a FAT-like one.

#include "device/core/StoredNames.h"

#include "common/TextEncoding.h"
#include "engine/DestinationTree.h"
#include "tests/device/core/DeviceBackupRun.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>
#include <optional>

using Device::TStoredNames;

namespace {

using namespace Qt::StringLiterals;

TNameRequest NameRequest(const QString& Name, const QString& Local, const QString& Suffix = {})
{
  return {Name, {Local, Suffix}, false};
}

TEST(StoredNames, EachEntryKeepsItsNameAndANewcomerTakesAFreeOne)
{
  const struct
  {
    const char* Name;
    std::vector<TNameRequest> Entries;
    std::vector<TStoredName> Noted;
    QStringList Present;
    bool FoldsCase;
    QStringList Final;
    bool Recorded = true;
    QStringList Reserved = {};
  } Cases[] = {
      {"nothing noted, nothing there: as names were always given",
       {NameRequest(u"\u0002b.txt"_s, u"_b.txt"_s), NameRequest(u"_b.txt"_s, u"_b.txt"_s)},
       {},
       {},
       false,
       {u"_b.txt"_s, u"_b (2).txt"_s}},
      {"a newcomer before them takes the next free number",
       {NameRequest(u"\u0001b.txt"_s, u"_b.txt"_s), NameRequest(u"\u0002b.txt"_s, u"_b.txt"_s),
        NameRequest(u"_b.txt"_s, u"_b.txt"_s)},
       {{u"\u0002b.txt"_s, {}, false, u"_b.txt"_s}, {u"_b.txt"_s, {}, false, u"_b (2).txt"_s}},
       {u"_b.txt"_s, u"_b (2).txt"_s},
       false,
       {u"_b (3).txt"_s, u"_b.txt"_s, u"_b (2).txt"_s}},
      {"a file of its own name, not noted, is its own entry's",
       {NameRequest(u"\u0002b.txt"_s, u"_b.txt"_s), NameRequest(u"_b.txt"_s, u"_b.txt"_s)},
       {},
       {u"_b.txt"_s},
       false,
       {u"_b (2).txt"_s, u"_b.txt"_s}},
      {"a name noted for an entry gone stays its",
       {NameRequest(u"\u0003b.txt"_s, u"_b.txt"_s), NameRequest(u"_b.txt"_s, u"_b.txt"_s)},
       {{u"\u0002b.txt"_s, {}, false, u"_b.txt"_s}, {u"_b.txt"_s, {}, false, u"_b (2).txt"_s}},
       {u"_b.txt"_s, u"_b (2).txt"_s},
       false,
       {u"_b (3).txt"_s, u"_b (2).txt"_s}},
      {"a file there that no entry owns is passed by",
       {NameRequest(u"\u0002b.txt"_s, u"_b.txt"_s, u".gz"_s)},
       {},
       {u"_b.txt.gz"_s},
       false,
       {u"_b (2).txt.gz"_s}},
      {"a number that is another entry's own name is passed by",
       {NameRequest(u"a.txt"_s, u"a.txt"_s), NameRequest(u"A.TXT"_s, u"A.TXT"_s),
        NameRequest(u"a (2).txt"_s, u"a (2).txt"_s)},
       {},
       {u"a.txt"_s},
       true,
       {u"a.txt"_s, u"A (3).TXT"_s, u"a (2).txt"_s}},
      {"where case folds, the owner is the entry of the very name there",
       {NameRequest(u"PHOTO.JPG"_s, u"PHOTO.JPG"_s), NameRequest(u"Photo.JPG"_s, u"Photo.JPG"_s)},
       {},
       {u"Photo.JPG"_s},
       true,
       {u"PHOTO (2).JPG"_s, u"Photo.JPG"_s}},
      {"entries of one name follow the order noted",
       {NameRequest(u"dup.txt"_s, u"dup.txt"_s), NameRequest(u"dup.txt"_s, u"dup.txt"_s)},
       {{u"dup.txt"_s, {}, false, u"dup.txt"_s}, {u"dup.txt"_s, {}, false, u"dup (2).txt"_s}},
       {u"dup.txt"_s, u"dup (2).txt"_s},
       false,
       {u"dup.txt"_s, u"dup (2).txt"_s}},
      {"without a record, a file another entry's name lands on is neither's",
       {NameRequest(u"\u0002b.txt"_s, u"_b.txt"_s), NameRequest(u"_b.txt"_s, u"_b.txt"_s)},
       {},
       {u"_b.txt"_s},
       false,
       {u"_b (2).txt"_s, u"_b (3).txt"_s},
       false},
      {"without a record, a file there is no newcomer's whose name changed",
       {NameRequest(u"\u0002b.txt"_s, u"_b.txt"_s), NameRequest(u"c.txt"_s, u"c.txt"_s)},
       {},
       {u"_b.txt"_s, u"c.txt"_s},
       false,
       {u"_b (2).txt"_s, u"c.txt"_s},
       false},
      {"without a record, a file of another case is no entry's",
       {NameRequest(u"PHOTO.JPG"_s, u"PHOTO.JPG"_s)},
       {},
       {u"Photo.JPG"_s},
       true,
       {u"PHOTO (2).JPG"_s},
       false},
      {"the record's own name is no entry's, noted or not",
       {NameRequest(u".KeldraDeviceNames.txt"_s, u".KeldraDeviceNames.txt"_s),
        NameRequest(u"\u0002.KeldraDeviceNames.txt"_s, u"_.KeldraDeviceNames.txt"_s)},
       {{u"\u0002.KeldraDeviceNames.txt"_s, {}, false, u".keldradevicenames.txt"_s}},
       {u".KeldraDeviceNames.txt"_s},
       true,
       {u".KeldraDeviceNames (2).txt"_s, u"_.KeldraDeviceNames.txt"_s},
       true,
       {u".keldradevicenames.txt"_s}},
  };
  for (const auto& Case : Cases) {
    TPresentNames Present;
    for (const QString& Name : Case.Present) {
      Present.Exact.insert(Name);
      Present.Keys.insert(Case.FoldsCase ? Name.toCaseFolded() : Name);
    }
    for (const QString& Key : Case.Reserved)
      Present.Reserved.insert(Key);
    const std::vector<QString> Final =
        StoredLocalNames(Case.Entries, Case.Noted, Present, Case.FoldsCase, Case.Recorded);
    EXPECT_EQ(QStringList(Final.cbegin(), Final.cend()), Case.Final) << Case.Name;
  }
}

// A note gives its entry its name only where that name is one plain
// component the destination takes, with the entry's suffix.
TEST(StoredNames, ANoteThatCannotBeUsedIsLeftOut)
{
  const TDestNameRules Fat{.FoldsCase = true, .FatNames = true, .Utf8Only = true};
  const struct
  {
    const char* Name;
    TStoredName Note;
    TDestNameRules Rules;
    bool Usable;
  } Cases[] = {
      {"a name of its own", {u"\u0002b.txt"_s, u".gz"_s, false, u"_b (2).txt.gz"_s}, Fat, true},
      {"a folder's", {u"a:b"_s, {}, true, u"a_b"_s}, Fat, true},
      {"a name a destination of its own kind takes", {u"x"_s, {}, false, u"a:b.txt"_s}, {}, true},
      {"the folder above", {u"x"_s, {}, false, u".."_s}, {}, false},
      {"a path up", {u"x"_s, {}, false, u"../x"_s}, {}, false},
      {"a path down", {u"x"_s, {}, false, u"sub/x"_s}, {}, false},
      {"the folder itself", {u"x"_s, {}, true, u"."_s}, {}, false},
      {"no name", {u"x"_s, {}, false, QString()}, {}, false},
      {"a control character", {u"x"_s, {}, false, u"x\u0001"_s}, {}, false},
      {"a name FAT refuses", {u"x"_s, {}, false, u"a:b.txt"_s}, Fat, false},
      {"a name longer than a name can be", {u"x"_s, {}, false, QString(256, u'n')}, {}, false},
      {"a file without its suffix", {u"x"_s, u".gz"_s, false, u"x.txt"_s}, {}, false},
      {"a suffix alone", {u"x"_s, u".gz"_s, false, u".gz"_s}, {}, false},
      {"a folder with a suffix", {u"x"_s, u".gz"_s, true, u"x.gz"_s}, {}, false},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(UsableNotes({Case.Note}, Case.Rules).size(), Case.Usable ? 1u : 0u) << Case.Name;
}

// The record lies in the destination's folder and keeps any name as it is;
// where the destination has none, the previous version's record of its
// path in the settings folder is read. What cannot be a record is none.
TEST(StoredNames, TheRecordLiesInTheDestinationAndKeepsEveryName)
{
  const QTemporaryDir Dir;
  const QString Dest = Dir.filePath(u"dest"_s);
  TDestinationTree Tree;
  TDestFolder Root;
  ASSERT_EQ(Tree.Open(Dest, true), 0);
  ASSERT_EQ(Tree.Enter({}, false, Root), 0);
  const QString Legacy = Dir.filePath(u"settings/KeldraDeviceNames.txt"_s);
  const std::vector<TStoredName> Odd = {
      {DecodeFileName("we\\ird %41 \xFF\t "), u".gz"_s, false, u"we_ird %41 _ _ (2).gz"_s},
      {u" lead"_s, {}, true, u" lead"_s},
  };
  TStoredNames One;
  One.Load(Root.Handle(), Legacy, Dest);
  EXPECT_FALSE(One.Known());
  ASSERT_EQ(One.Save(Root), 0);
  EXPECT_EQ(Entries(Dest), QStringList()) << "a record without names is not written";
  One.SetFolder(u"S/x\\y"_s, Odd);
  ASSERT_EQ(One.Save(Root), 0);
  EXPECT_EQ(Entries(Dest), QStringList{StoredNamesRecord});

  TStoredNames Again;
  Again.Load(Root.Handle(), Legacy, Dir.filePath(u"elsewhere"_s));
  EXPECT_TRUE(Again.Known()) << "found by its folder, whatever its path";
  ASSERT_TRUE(Again.Folder(u"S/x\\y"_s));
  EXPECT_EQ(*Again.Folder(u"S/x\\y"_s), Odd);
  EXPECT_FALSE(Again.Folder(QString()));

  // The previous version's record, of this destination's path among others.
  const QByteArray Old = "D\\" + EncodeFileName(Dir.filePath(u"other"_s)) + "\nE\\f\\a\\b\\S\n" + "D\\" +
                         EncodeFileName(Dest) + "\n\\E\\f.gz\\%02b.txt\\_b.txt.gz\\S\n";
  ASSERT_TRUE(QDir().mkpath(ParentFolder(Legacy)));
  WriteFileBytes(Legacy, Old);
  ASSERT_TRUE(QFile::remove(Dest + u'/' + StoredNamesRecord));
  Again.Load(Root.Handle(), Legacy, Dest + u'/');
  EXPECT_TRUE(Again.Known());
  ASSERT_TRUE(Again.Folder(u"S"_s));
  EXPECT_EQ(*Again.Folder(u"S"_s),
            (std::vector<TStoredName>{{u"\u0002b.txt"_s, u".gz"_s, false, u"_b.txt.gz"_s}}));
  ASSERT_EQ(Again.Save(Root), 0) << "the record goes where the copies are";
  WriteFileBytes(Legacy, QByteArray());
  Again.Load(Root.Handle(), Legacy, Dest);
  EXPECT_TRUE(Again.Known());
  EXPECT_TRUE(Again.Folder(u"S"_s));

  const QString Record = Dest + u'/' + StoredNamesRecord;
  for (const QByteArray& NoRecord :
       {QByteArray("E\\f\\a\\b\n\\\\\\\n"), QByteArray(1, '\0'), QByteArray("D\\/elsewhere\nE\\f\\a\\b\n")}) {
    WriteFileBytes(Record, NoRecord);
    Again.Load(Root.Handle(), Legacy, Dest);
    EXPECT_FALSE(Again.Known());
  }
  // A link at the record's name is not read, and is replaced, not written
  // through.
  WriteFileBytes(Dir.filePath(u"elsewhere"_s), "D\\.\nE\\f\\a\\b\n");
  QFile::remove(Record);
  MakeLink(Dir.filePath(u"elsewhere"_s), Record);
  Again.Load(Root.Handle(), Legacy, Dest);
  EXPECT_FALSE(Again.Known());
  Again.SetFolder(u"S"_s, Odd);
  EXPECT_EQ(Again.Save(Root), 0);
  EXPECT_FALSE(QFileInfo(Record).isSymLink());
  EXPECT_EQ(ReadFileBytes(Dir.filePath(u"elsewhere"_s)), "D\\.\nE\\f\\a\\b\n");
}

// A run whose names cannot be noted does not end as a success: a later run
// could give them to other files.
TEST(StoredNames, ARunWhoseNamesCannotBeNotedCountsAnError)
{
  const TTestDevice Phone;
  Phone.File(u"S/\u0002b.txt"_s, "b");
  const QTemporaryDir Out;
  const QString Dest = Out.filePath(u"dest"_s);
  ASSERT_TRUE(QDir().mkpath(Dest + u'/' + StoredNamesRecord));
  TBackupRun Run(Phone.Root);
  const TDeviceRunResult Result = Run.Backup(BackupSettingsInto(Dest), {u"S"_s});
  EXPECT_EQ(Result.Copied, 1);
  EXPECT_EQ(Result.Errors, 1);
  EXPECT_EQ(Run.Ui.Lines
                .filter(u"  *** The names of the copies could not be noted in \""_s + Dest + u'/' +
                        StoredNamesRecord + u"\": "_s)
                .size(),
            1)
      << Run.Ui.Lines.join(u'\n').toStdString();
  EXPECT_EQ(Run.Ui.Lines.back(), u"Total: 1 file copied, 1 error"_s);
}

// The FUSE file system that keeps names and times as FAT does, mounted for
// a destination that asks for it (Fat); false, said as a skip, where none
// can be mounted here.
bool MountFor(const char* Name, bool Fat, std::optional<TFuseMount>& Mount)
{
  if (!Fat)
    return true;
  Mount.emplace(TFuseMount::TestFs({u"--fat"_s}));
  if (Mount->Problem().isEmpty())
    return true;
  std::cout << "[  SKIPPED ] " << Name << ": " << Mount->Problem().toStdString() << '\n';
  return false;
}

// The contents each stored name must hold after a run, and the lines that
// say so.
struct TRunExpectation
{
  std::map<QString, QByteArray> Stored;
  QStringList Lines;
};

// Three backups of a device whose names collide once made safe: the first
// as names were always given; the second after the device gained files
// whose names come first; the third, replacing every copy, after it lost
// one of the first and gained another. Each stored name holds its own
// file's data throughout, and the copy of the file lost stays.
TEST(StoredNames, AStoredNameStaysWithItsFileAcrossRuns)
{
  const struct
  {
    const char* Name;
    bool Fat;
    TRunExpectation Runs[3];
  } Destinations[] = {
      {"local",
       false,
       {{{{u"_b.txt"_s, "two"},
          {u"_b (2).txt"_s, "under"},
          {u"Photo.JPG"_s, "mixed"},
          {u"a:b.txt"_s, "colon"}},
         {u"    + Copied: \\x02b.txt (stored as _b.txt)"_s,
          u"    + Copied: _b.txt (stored as _b (2).txt)"_s}},
        {{{u"_b.txt"_s, "two"},
          {u"_b (2).txt"_s, "under"},
          {u"_b (3).txt"_s, "one"},
          {u"PHOTO.JPG"_s, "upper"},
          {u"Photo.JPG"_s, "mixed"},
          {u"a*b.txt"_s, "star"},
          {u"a:b.txt"_s, "colon"}},
         {u"    + Copied: \\x01b.txt (stored as _b (3).txt)"_s,
          u"    - Skipped: \\x02b.txt (stored as _b.txt)"_s,
          u"    - Skipped: _b.txt (stored as _b (2).txt)"_s}},
        {{{u"_b.txt"_s, "two"}, {u"_b (2).txt"_s, "under, later"}, {u"_b (4).txt"_s, "three"}},
         {u"    + Copied: \\x03b.txt (stored as _b (4).txt)"_s,
          u"    + Updated: _b.txt (stored as _b (2).txt)"_s}}}},
      {"fat",
       true,
       {{{{u"_b.txt"_s, "two"},
          {u"_b (2).txt"_s, "under"},
          {u"Photo.JPG"_s, "mixed"},
          {u"a_b.txt"_s, "colon"}},
         {u"    + Copied: \\x02b.txt (stored as _b.txt)"_s, u"    + Copied: a:b.txt (stored as a_b.txt)"_s}},
        {{{u"_b.txt"_s, "two"},
          {u"_b (2).txt"_s, "under"},
          {u"_b (3).txt"_s, "one"},
          {u"PHOTO (2).JPG"_s, "upper"},
          {u"Photo.JPG"_s, "mixed"},
          {u"a_b (2).txt"_s, "star"},
          {u"a_b.txt"_s, "colon"}},
         {u"    + Copied: PHOTO.JPG (stored as PHOTO (2).JPG)"_s, u"    - Skipped: Photo.JPG"_s,
          u"    + Copied: a*b.txt (stored as a_b (2).txt)"_s,
          u"    - Skipped: a:b.txt (stored as a_b.txt)"_s}},
        {{{u"_b.txt"_s, "two"}, {u"_b (2).txt"_s, "under, later"}, {u"_b (4).txt"_s, "three"}},
         {u"    + Copied: \\x03b.txt (stored as _b (4).txt)"_s}}}},
  };
  for (const auto& Destination : Destinations) {
    SCOPED_TRACE(Destination.Name);
    std::optional<TFuseMount> Mount;
    if (!MountFor(Destination.Name, Destination.Fat, Mount))
      continue;
    const QTemporaryDir Local;
    const QString Dest = Mount ? Mount->Path() : Local.path();
    const QString Below = (Mount ? Mount->Below() : Local.path()) + u"/S/"_s;
    const TTestDevice Phone;
    Phone.File(u"S/\u0002b.txt"_s, "two");
    Phone.File(u"S/_b.txt"_s, "under");
    Phone.File(u"S/Photo.JPG"_s, "mixed");
    Phone.File(u"S/a:b.txt"_s, "colon");
    const std::function<void()> Changes[3] = {
        [] {},
        [&] {
          Phone.File(u"S/\u0001b.txt"_s, "one");
          Phone.File(u"S/PHOTO.JPG"_s, "upper");
          Phone.File(u"S/a*b.txt"_s, "star");
        },
        [&] {
          QFile::remove(Phone.Root + u"/S/\u0002b.txt"_s);
          Phone.File(u"S/\u0003b.txt"_s, "three");
          Phone.File(u"S/_b.txt"_s, "under, later");
        },
    };
    TBackupRun Run(Phone.Root);
    for (int I = 0; I < 3; ++I) {
      SCOPED_TRACE(I + 1);
      Changes[I]();
      TDeviceSettings S = BackupSettingsInto(Dest);
      // The last run replaces every copy: each with its own file's data.
      S.Overwrite = I == 2 ? ocAll : ocWhenOlder;
      const TDeviceRunResult Result = Run.Backup(S, {u"S"_s});
      EXPECT_EQ(Result.Errors, 0) << Run.Ui.Lines.join(u'\n').toStdString();
      for (const QString& Line : Destination.Runs[I].Lines)
        EXPECT_TRUE(Run.Ui.Lines.contains(Line)) << Line.toStdString() << '\n'
                                                 << Run.Ui.Lines.join(u'\n').toStdString();
      for (const auto& [Name, Data] : Destination.Runs[I].Stored)
        EXPECT_EQ(ReadFileBytes(Below + Name), Data) << Name.toStdString() << '\n'
                                                     << Run.Ui.Lines.join(u'\n').toStdString();
    }
  }
}

// The names a run gave stay with their copies when the next run finds no
// record in the settings folder (another account or computer, the folder
// deleted) or reaches the destination by another path (a link to it): the
// copy of a file the device has lost keeps its name, the only copy of that
// file now, and a newcomer whose name comes out the same takes another,
// whatever the overwrite rule.
TEST(StoredNames, ACopyKeepsItsNameWhoeverRunsTheTaskByWhateverPath)
{
  for (const bool Fat : {false, true}) {
    const char* Name = Fat ? "fat" : "local";
    SCOPED_TRACE(Name);
    std::optional<TFuseMount> Mount;
    if (!MountFor(Name, Fat, Mount))
      continue;
    const QTemporaryDir Local;
    int Used = 0;
    for (const bool ByLink : {false, true})
      for (const int Overwrite : {int(ocAll), int(ocWhenOlder)}) {
        SCOPED_TRACE(ByLink ? "through a link" : "the settings record gone");
        SCOPED_TRACE(Overwrite);
        const QString Dest = (Mount ? Mount->Path() : Local.path()) + u"/d%1"_s.arg(++Used);
        const TTestDevice Phone;
        Phone.File(u"S/\u0002b.txt"_s, "two");
        TBackupRun Run(Phone.Root);
        TDeviceSettings S = BackupSettingsInto(Dest);
        S.Overwrite = Overwrite;
        ASSERT_EQ(Run.Backup(S, {u"S"_s}).Copied, 1);
        ASSERT_EQ(ReadFileBytes(Dest + u"/S/_b.txt"_s), "two");
        if (ByLink) {
          S.Destination = Local.filePath(u"link%1"_s.arg(Used));
          MakeLink(Dest, S.Destination);
        } else
          QFile::remove(StoredNamesFile());
        ASSERT_TRUE(QFile::remove(Phone.Root + u"/S/\u0002b.txt"_s));
        Phone.File(u"S/_b.txt"_s, "newcomer", "2024-05-01T00:00:00Z");
        const TDeviceRunResult Result = Run.Backup(S, {u"S"_s});
        EXPECT_EQ(Result.Errors, 0) << Run.Ui.Lines.join(u'\n').toStdString();
        EXPECT_TRUE(Run.Ui.Lines.contains(u"    + Copied: _b.txt (stored as _b (2).txt)"_s))
            << Run.Ui.Lines.join(u'\n').toStdString();
        EXPECT_EQ(ReadFileBytes(Dest + u"/S/_b.txt"_s), "two");
        EXPECT_EQ(ReadFileBytes(Dest + u"/S/_b (2).txt"_s), "newcomer");
      }
  }
}

// A note that names no plain name of its folder ("../x", "sub/y", a control
// character), in the destination's record or the previous version's, gives
// its file a new name: every file is copied into its folder and nothing
// goes elsewhere.
TEST(StoredNames, ANoteThatLeadsElsewhereGivesItsFileANewName)
{
  for (const bool InDestination : {false, true}) {
    SCOPED_TRACE(InDestination ? "the destination's record" : "the previous version's record");
    const TTestDevice Phone;
    for (const char* Name : {"x.txt", "y.txt", "z.txt"})
      Phone.File(u"S/"_s + QString::fromLatin1(Name), Name);
    const QTemporaryDir Out;
    const QString Dest = Out.filePath(u"dest"_s);
    ASSERT_TRUE(QDir().mkpath(Dest + u"/S/sub"_s));
    const QByteArray Entries = "E\\f\\x.txt\\../x\\S\nE\\f\\y.txt\\sub/y\\S\n\\E\\f\\z.txt\\z%01\\S\n";
    if (InDestination)
      WriteFileBytes(Dest + u'/' + StoredNamesRecord, "D\\.\n" + Entries);
    else {
      ASSERT_TRUE(QDir().mkpath(ParentFolder(StoredNamesFile())));
      WriteFileBytes(StoredNamesFile(), "D\\" + EncodeFileName(Dest) + '\n' + Entries);
    }
    TBackupRun Run(Phone.Root);
    const TDeviceRunResult Result = Run.Backup(BackupSettingsInto(Dest), {u"S"_s});
    QFile::remove(StoredNamesFile());
    EXPECT_EQ(Result.Errors, 0) << Run.Ui.Lines.join(u'\n').toStdString();
    EXPECT_EQ(Result.Copied, 3);
    for (const char* Name : {"x.txt", "y.txt", "z.txt"})
      EXPECT_EQ(ReadFileBytes(Dest + u"/S/"_s + QString::fromLatin1(Name)), Name);
    const QStringList Record = InDestination ? QStringList{u"dest/"_s + StoredNamesRecord} : QStringList();
    EXPECT_EQ(FilesBelow(Out.path()),
              Record + QStringList({u"dest/S/x.txt"_s, u"dest/S/y.txt"_s, u"dest/S/z.txt"_s}));
  }
}

} // namespace
