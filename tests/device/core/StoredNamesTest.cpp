// The names a device's files are stored under stay theirs across runs: the
// naming rule for one folder, the record of the names, and three backups of
// a device that gains and loses files whose names collide once made safe,
// into a destination that keeps every name and into a FAT-like one.

#include "device/core/StoredNames.h"

#include "common/TextEncoding.h"
#include "tests/device/core/DeviceBackupRun.h"

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>
#include <optional>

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
  };
  for (const auto& Case : Cases) {
    TPresentNames Present;
    for (const QString& Name : Case.Present) {
      Present.Exact.insert(Name);
      Present.Keys.insert(Case.FoldsCase ? Name.toCaseFolded() : Name);
    }
    const std::vector<QString> Final = StoredLocalNames(Case.Entries, Case.Noted, Present, Case.FoldsCase);
    EXPECT_EQ(QStringList(Final.cbegin(), Final.cend()), Case.Final) << Case.Name;
  }
}

// The record keeps any name as it is, and a destination's entries apart
// from another's; what cannot be a record is no record.
TEST(StoredNames, TheRecordKeepsEveryNameOfEachDestination)
{
  const QTemporaryDir Dir;
  const QString File = Dir.filePath(u"names.txt"_s);
  const std::vector<TStoredName> Odd = {
      {DecodeFileName("we\\ird %41 \xFF\t "), u".gz"_s, false, u"we_ird %41 _ _ (2).gz"_s},
      {u" lead"_s, {}, true, u" lead"_s},
  };
  TStoredNames One;
  One.Load(File, Dir.filePath(u"one"_s));
  EXPECT_FALSE(One.Known());
  One.SetFolder(u"S/x\\y"_s, Odd);
  ASSERT_EQ(One.Save(File), 0);
  TStoredNames Two;
  Two.Load(File, Dir.filePath(u"two/"_s));
  ASSERT_EQ(Two.Save(File), 0) << "a destination without names is noted too";

  TStoredNames Again;
  Again.Load(File, Dir.filePath(u"one/"_s));
  EXPECT_TRUE(Again.Known());
  ASSERT_TRUE(Again.Folder(u"S/x\\y"_s));
  EXPECT_EQ(*Again.Folder(u"S/x\\y"_s), Odd);
  EXPECT_FALSE(Again.Folder(QString()));
  Again.Load(File, Dir.filePath(u"two"_s));
  EXPECT_TRUE(Again.Known());
  EXPECT_FALSE(Again.Folder(u"S/x\\y"_s));

  for (const QByteArray& NoRecord : {QByteArray("E\\f\\a\\b\n\\\\\\\n"), QByteArray(1, '\0')}) {
    WriteFileBytes(File, NoRecord);
    Again.Load(File, Dir.filePath(u"one"_s));
    EXPECT_FALSE(Again.Known());
  }
  // A link at the record's name is neither read nor written through.
  WriteFileBytes(Dir.filePath(u"elsewhere"_s), "D\\" + EncodeFileName(Dir.filePath(u"one"_s)) + '\n');
  QFile::remove(File);
  MakeLink(Dir.filePath(u"elsewhere"_s), File);
  Again.Load(File, Dir.filePath(u"one"_s));
  EXPECT_FALSE(Again.Known());
  EXPECT_NE(Again.Save(File), 0);
}

// A run whose names cannot be noted does not end as a success: a later run
// could give them to other files.
TEST(StoredNames, ARunWhoseNamesCannotBeNotedCountsAnError)
{
  const TTestDevice Phone;
  Phone.File(u"S/a.txt"_s, "a");
  const QTemporaryDir Out;
  const QString Record = StoredNamesFile();
  ASSERT_TRUE(QDir().mkpath(ParentFolder(Record)));
  MakeLink(Out.filePath(u"elsewhere"_s), Record);
  TBackupRun Run(Phone.Root);
  const TDeviceRunResult Result = Run.Backup(BackupSettingsInto(Out.filePath(u"dest"_s)), {u"S"_s});
  QFile::remove(Record);
  EXPECT_EQ(Result.Copied, 1);
  EXPECT_EQ(Result.Errors, 1);
  EXPECT_EQ(Run.Ui.Lines.filter(u"  *** The names of the copies could not be noted in \""_s + Record).size(),
            1)
      << Run.Ui.Lines.join(u'\n').toStdString();
  EXPECT_FALSE(QFileInfo::exists(Out.filePath(u"elsewhere"_s)));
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
    std::function<std::optional<TFuseMount>()> Mount;
    TRunExpectation Runs[3];
  } Destinations[] = {
      {"local",
       [] { return std::nullopt; },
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
       [] { return std::optional(TFuseMount::TestFs({u"--fat"_s})); },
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
    const std::optional<TFuseMount> Mount = Destination.Mount();
    if (Mount && !Mount->Problem().isEmpty()) {
      std::cout << "[  SKIPPED ] " << Destination.Name << ": " << Mount->Problem().toStdString() << '\n';
      continue;
    }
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

} // namespace
