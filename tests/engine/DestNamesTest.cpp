// The names a destination takes, judged by what its file system does, and the
// names of a folder's entries made distinct.

#include "engine/DestNames.h"

#include "common/TextEncoding.h"
#include "common/UniqueFd.h"
#include "engine/DestinationTree.h"
#include "engine/StoredNamesApart.h"
#include "engine/WriteFileStream.h"
#include "tests/support/TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <iostream>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

using namespace Qt::StringLiterals;

// Ask's answer for the folder Folder, opened for it.
template <class TAnswer> TAnswer AskFolder(const QString& Folder, TAnswer (*Ask)(int))
{
  const TUniqueFd Fd(open(N(Folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  EXPECT_TRUE(Fd.IsValid()) << Folder.toStdString();
  return Ask(Fd.Get());
}

TDestNameRules RulesOf(const QString& Folder)
{
  return AskFolder(Folder, DestNameRulesOf);
}

bool TypeTells(const QString& Folder)
{
  return AskFolder(Folder, TakesNamesAsTheyAre);
}

TEST(DestNames, EveryEntryOfAFolderGetsANameOfItsOwn)
{
  const struct
  {
    const char* Name;
    std::vector<TLocalName> Names;
    bool CaseInsensitive;
    std::vector<QString> Expected;
  } Cases[] = {
      {"distinct names stay", {{u"a.jpg"_s, {}}, {u"b.jpg"_s, {}}}, false, {u"a.jpg"_s, u"b.jpg"_s}},
      {"same-named siblings",
       {{u"a.jpg"_s, {}}, {u"a.jpg"_s, {}}, {u"a.jpg"_s, {}}},
       false,
       {u"a.jpg"_s, u"a (2).jpg"_s, u"a (3).jpg"_s}},
      {"a number never takes an entry's own name",
       {{u"x"_s, {}}, {u"x"_s, {}}, {u"x (2)"_s, {}}},
       false,
       {u"x"_s, u"x (3)"_s, u"x (2)"_s}},
      {"the suffix stays last",
       {{u"a.txt"_s, u".gz"_s}, {u"a.txt.gz"_s, {}}},
       false,
       {u"a.txt.gz"_s, u"a.txt (2).gz"_s}},
      {"a compressed name meets a plain one first",
       {{u"a.txt.gz"_s, {}}, {u"a.txt"_s, u".gz"_s}},
       false,
       {u"a.txt.gz"_s, u"a (2).txt.gz"_s}},
      {"case counts", {{u"IMG.JPG"_s, {}}, {u"img.jpg"_s, {}}}, false, {u"IMG.JPG"_s, u"img.jpg"_s}},
      {"case does not count",
       {{u"PHOTO.jpg"_s, {}}, {u"Photo.JPG"_s, {}}},
       true,
       {u"PHOTO.jpg"_s, u"Photo (2).JPG"_s}},
      {"variants of one name skip the numbers others hold",
       {{u"x.txt"_s, {}},
        {u"X.txt"_s, {}},
        {u"x (2).txt"_s, {}},
        {u"X.TXT"_s, {}},
        {u"x.TXT"_s, u".gz"_s},
        {u"x.Txt"_s, u".gz"_s}},
       true,
       {u"x.txt"_s, u"X (3).txt"_s, u"x (2).txt"_s, u"X (4).TXT"_s, u"x.TXT.gz"_s, u"x (2).Txt.gz"_s}},
      {"a hidden name has no extension",
       {{u".profile"_s, {}}, {u".profile"_s, {}}},
       false,
       {u".profile"_s, u".profile (2)"_s}},
      {"the last dot counts",
       {{u"a.tar.gz"_s, {}}, {u"a.tar.gz"_s, {}}},
       false,
       {u"a.tar.gz"_s, u"a.tar (2).gz"_s}},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(DistinctLocalNames(Case.Names, Case.CaseInsensitive), Case.Expected) << Case.Name;

  // A numbered long name still fits, its extension and suffix kept.
  const QString Long = QString(248, u'l') + u".jpg"_s;
  const std::vector<QString> Longs = DistinctLocalNames({{Long, u".gz"_s}, {Long, u".gz"_s}}, false);
  EXPECT_EQ(Longs[1].toUtf8().size(), MaxEntryNameBytes);
  EXPECT_TRUE(Longs[1].endsWith(u"l (2).jpg.gz"_s)) << Longs[1].toStdString();
  // An extension that leaves no room goes with the name.
  const QString LongExtension = u"a."_s + QString(250, u'e');
  EXPECT_EQ(NumberedLocalName({LongExtension, {}}, 2).toUtf8().size(), MaxEntryNameBytes);
  EXPECT_TRUE(NumberedLocalName({LongExtension, {}}, 2).endsWith(u"e (2)"_s));
}

// Each file system says what it takes by what it does, unless its type
// tells (ext4, XFS, Btrfs, tmpfs): then no probe is made; the probe leaves
// nothing behind.
TEST(DestNames, AFileSystemIsJudgedByWhatItDoes)
{
  const QTemporaryDir Local;
  TMadeEntries LocalMade(Local.path());
  const TDestNameRules Plain = RulesOf(Local.path());
  EXPECT_FALSE(Plain.FoldsCase || Plain.FatNames || Plain.Utf8Only || Plain.CoarseTimes);
  EXPECT_EQ(Entries(Local.path()), QStringList());
  if (TypeTells(Local.path()))
    EXPECT_EQ(LocalMade.Take(), QList<QByteArray>());

  const struct
  {
    const char* Name;
    TFuseMount (*Mount)();
    TDestNameRules Expected;
  } Cases[] = {
      // FUSE over a folder that keeps every name: a FUSE file system is no FAT.
      {"bindfs", [] { return TFuseMount::Bindfs(); }, {}},
      {"fat", [] { return TFuseMount::TestFs({u"--fat"_s}); }, {true, true, true, true}},
  };
  for (const auto& Case : Cases) {
    const TFuseMount Mount = Case.Mount();
    if (!Mount.Problem().isEmpty()) {
      std::cout << "[  SKIPPED ] " << Case.Name << ": " << Mount.Problem().toStdString() << '\n';
      continue;
    }
    EXPECT_FALSE(TypeTells(Mount.Path())) << Case.Name;
    TMadeEntries Made(Mount.Path());
    const TDestNameRules Rules = RulesOf(Mount.Path());
    const QList<QByteArray> Probes = Made.Take();
    EXPECT_TRUE(std::any_of(Probes.begin(), Probes.end(), IsNameProbe)) << Case.Name;
    EXPECT_EQ(Rules.FoldsCase, Case.Expected.FoldsCase) << Case.Name;
    EXPECT_EQ(Rules.FatNames, Case.Expected.FatNames) << Case.Name;
    EXPECT_EQ(Rules.Utf8Only, Case.Expected.Utf8Only) << Case.Name;
    // bindfs keeps whole seconds or finer, as its version does.
    if (Case.Expected.CoarseTimes) {
      EXPECT_TRUE(Rules.CoarseTimes) << Case.Name;
    }
    // A file removed while open is FUSE's own ".fuse_hidden..." until FUSE
    // has seen it closed.
    EXPECT_EQ(Entries(Mount.Below()).filter(QRegularExpression(u"^(?!\\.fuse_hidden)"_s)), QStringList())
        << Case.Name;
  }
}

// A FUSE file system that has no call to change permission bits answers
// ENOSYS: a replacement goes in place all the same, as on FAT.
TEST(DestNames, AReplacementGoesInPlaceWhereModesCannotBeSet)
{
  const TFuseMount Mount = TFuseMount::TestFs({u"--no-chmod"_s});
  if (!Mount.Problem().isEmpty())
    GTEST_SKIP() << Mount.Problem().toStdString();
  const QString File = Mount.Path() + u"/copy.txt"_s;
  WriteFileBytes(File, "first version");
  ASSERT_EQ(chmod(N(Mount.Below() + u"/copy.txt"_s).constData(), 0644), 0);
  ASSERT_NE(chmod(N(File).constData(), 0600), 0);
  ASSERT_EQ(errno, ENOSYS);

  TWriteFileStream Stream(File, true);
  ASSERT_TRUE(Stream.Replacing());
  ASSERT_TRUE(Stream.Write("second version", 14));
  EXPECT_EQ(Stream.Commit(), 0);
  EXPECT_EQ(ReadFileBytes(File), "second version");
  EXPECT_EQ(Entries(Mount.Below()), QStringList{u"copy.txt"_s});
}

// What a destination refuses is replaced one character for one; a name it
// takes stays as it is, a character beyond 16 bits included.
TEST(DestNames, RefusedCharactersAreReplacedWhereTheDestinationRefusesThem)
{
  const TDestNameRules Fat{.FoldsCase = true, .FatNames = true, .Utf8Only = true};
  const TDestNameRules Utf8{.Utf8Only = true};
  const struct
  {
    QString Name;
    TDestNameRules Rules;
    QString Expected;
  } Cases[] = {
      {u"a:b\\c*d?e\"f<g>h|i.txt"_s, Fat, u"a_b_c_d_e_f_g_h_i.txt"_s},
      {u"tab\there\x7F"_s, Fat, u"tab_here_"_s},
      {u"dot."_s, Fat, u"dot_"_s},
      {u"blank "_s, Fat, u"blank_"_s},
      {u"dots.. "_s, Fat, u"dots.._"_s},
      {DecodeFileName("n\xFF\xFE.txt"), Fat, u"n__.txt"_s},
      {DecodeFileName("n\xFF.txt"), Utf8, u"n_.txt"_s},
      {u"a:b. "_s, Utf8, u"a:b. "_s},
      {u"a:b\tc. "_s, {}, u"a:b\tc. "_s},
      {u"Grüße \U0001F600.txt"_s, Fat, u"Grüße \U0001F600.txt"_s},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(ReplaceRefusedChars(Case.Name, Case.Rules), Case.Expected) << Case.Name.toStdString();
}

TEST(DestNames, NamesThatDifferOnlyInCaseAreToldApartByAge)
{
  const QTemporaryDir Source;
  const auto Make = [&](const QString& Path, std::int64_t Seconds) {
    QDir().mkpath(QFileInfo(Source.path() + u'/' + Path).path());
    WriteFileBytes(Source.path() + u'/' + Path, Path.toUtf8());
    SetMTime(Source.path() + u'/' + Path, Seconds);
  };
  // Made in this order, the older ones first.
  Make(u"report.txt"_s, 1000);
  Make(u"Report.TXT"_s, 2000);
  Make(u"other.txt"_s, 1500);
  Make(u"Docs/a.txt"_s, 1000);
  Make(u"docs/a.txt"_s, 2000);
  TFoldedNames Names([](const QString& Name) {
    return Name.endsWith(u".txt"_s, Qt::CaseInsensitive) ? u".gz"_s : QString();
  });
  const struct
  {
    QString Path;
    QString Expected;
  } Cases[] = {
      {u"report.txt"_s, u"report.txt"_s},     {u"Report.TXT"_s, u"Report (2).TXT"_s},
      {u"other.txt"_s, u"other.txt"_s},       {u"Docs/a.txt"_s, u"Docs/a.txt"_s},
      {u"docs/a.txt"_s, u"docs (2)/a.txt"_s}, {u"missing/x.txt"_s, u"missing/x.txt"_s},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(Names.PathOf(Source.path(), Case.Path), Case.Expected) << Case.Path.toStdString();
}

} // namespace

// The names of a folder stored apart: what the destination refuses
// replaced, names that land on one file told apart in the order of their
// bytes whatever order they come in, and a name that comes later given one
// that none of the others has.
TEST(DestNames, StoredNamesAreTheSameWhateverTheOrder)
{
  const TDestNameRules Fat{.FoldsCase = true, .FatNames = true, .Utf8Only = true};
  std::vector<TLocalName> Names = {{u"u0.txt"_s, {}},          {u"U0.TXT"_s, {}},  {u"a:b.txt"_s, {}},
                                   {u"a|b.txt"_s, {}},         {u"a_b.txt"_s, {}}, {u"Photo.JPG"_s, u".gz"_s},
                                   {u"photo.jpg"_s, u".gz"_s}, {u"u0.txt"_s, {}}};
  const struct
  {
    QString Base, Suffix, Stored;
  } Expected[] = {
      {u"U0.TXT"_s, {}, u"U0.TXT"_s},
      {u"u0.txt"_s, {}, u"u0 (2).txt"_s},
      {u"a:b.txt"_s, {}, u"a_b (2).txt"_s},
      {u"a_b.txt"_s, {}, u"a_b.txt"_s}, // a name of its own keeps it
      {u"a|b.txt"_s, {}, u"a_b (3).txt"_s},
      {u"Photo.JPG"_s, u".gz"_s, u"Photo.JPG.gz"_s},
      {u"photo.jpg"_s, u".gz"_s, u"photo (2).jpg.gz"_s},
      {u"U0.txt.gz"_s, {}, u"U0.txt.gz"_s},        // later, on a name nobody has
      {u"U0.TXT"_s, u".gz"_s, u"U0 (2).TXT.gz"_s}, // later, on one a later name took
      {u"u0 (2).TXT"_s, {}, u"u0 (2) (2).TXT"_s},  // later, on one the folder gave
  };
  for (const bool Reversed : {false, true}) {
    if (Reversed)
      std::reverse(Names.begin(), Names.end());
    TStoredFolderNames Stored(Fat, Names);
    for (const auto& Case : Expected)
      EXPECT_EQ(Stored.NameOf(Case.Base, Case.Suffix), Case.Stored) << Case.Base.toStdString() << Reversed;
  }
  // Where the destination takes every name, each stays its own.
  TStoredFolderNames Plain({}, Names);
  EXPECT_EQ(Plain.NameOf(u"a:b.txt"_s), u"a:b.txt"_s);
  EXPECT_EQ(Plain.NameOf(u"u0.txt"_s), u"u0.txt"_s);
}

// A name that fits 255 bytes but not with the suffix after it is cut to fit,
// between two characters, its extension kept; of two cut to one name the
// second is numbered, and neither takes a name another entry has of its
// own. The same names give the same stored names whatever their order, on
// a destination that takes every name and on one that refuses names as FAT
// does.
TEST(DestNames, ANameTooLongForItsSuffixIsCutToFit)
{
  const QString Long = QString(251, u'A') + u".txt"_s;
  const QString Longer = QString(250, u'A') + u"B.txt"_s;
  const QString Accents = u"x"_s + QString(125, u'é') + u".txt"_s;
  const QString Colon = QString(250, u'A') + u":.txt"_s;
  const QString CutAlready = QString(248, u'A') + u".txt"_s; // a file of the very name Long is cut to
  std::vector<TLocalName> Names = {{Long, u".gz"_s},
                                   {Longer, u".gz"_s},
                                   {Accents, u".gz"_s},
                                   {u"short.txt"_s, u".gz"_s},
                                   {CutAlready, u".gz"_s}};
  const struct
  {
    const char* Name;
    TDestNameRules Rules;
    std::vector<std::pair<QString, QString>> Stored;
  } Cases[] = {
      {"every name taken",
       {},
       {{Long, QString(244, u'A') + u" (2).txt.gz"_s},
        {Longer, QString(244, u'A') + u" (3).txt.gz"_s},
        {Accents, u"x"_s + QString(123, u'é') + u".txt.gz"_s},
        {u"short.txt"_s, u"short.txt.gz"_s},
        {CutAlready, CutAlready + u".gz"_s}}},
      {"FAT",
       {.FoldsCase = true, .FatNames = true, .Utf8Only = true},
       {{Long, QString(244, u'A') + u" (2).txt.gz"_s},
        {Longer, QString(244, u'A') + u" (3).txt.gz"_s},
        {Colon, QString(244, u'A') + u" (4).txt.gz"_s}, // later: the next number
        {CutAlready, CutAlready + u".gz"_s}}},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    for (const bool Reversed : {false, true}) {
      std::vector<TLocalName> Given = Names;
      if (Reversed)
        std::reverse(Given.begin(), Given.end());
      TStoredFolderNames Stored(Case.Rules, Given);
      for (const auto& [Own, Expected] : Case.Stored) {
        EXPECT_EQ(Stored.NameOf(Own, u".gz"_s), Expected) << Own.toStdString();
        EXPECT_LE(Expected.toUtf8().size(), MaxEntryNameBytes);
      }
    }
  }
  const QString Fitted = FittedLocalName({Long, u".zip"_s});
  EXPECT_EQ(Fitted, QString(247, u'A') + u".txt.zip"_s);
  EXPECT_EQ(FittedLocalName({u"short.txt"_s, u".zip"_s}), u"short.txt.zip"_s);
  // A byte that is no UTF-8 is one byte of the name, and stays.
  const QString Latin = DecodeFileName("\xE9" + QByteArray(250, 'R') + ".txt");
  const QString LatinCut = DecodeFileName("\xE9" + QByteArray(247, 'R') + ".txt.gz");
  EXPECT_EQ(FittedLocalName({Latin, u".gz"_s}), LatinCut);
  EXPECT_EQ(NumberedLocalName({Latin, u".gz"_s}, 2),
            DecodeFileName("\xE9" + QByteArray(243, 'R') + " (2).txt.gz"));
  EXPECT_TRUE(IsGivenNameOf(LatinCut, Latin, u".gz"_s));
}

// A restore knows a copy stored under a name given to it by the own name
// its header keeps: the name cut to fit with the copy's extension, or
// numbered so, also where a FAT destination had a character of it replaced,
// and a name that fits numbered or with characters replaced (names a
// destination that folds case or refuses them took for another). No other
// name passes for one: a header cannot name a file whose copy could not
// bear the copy's name.
TEST(DestNames, AGivenNameIsKnownByTheNameItWasGivenFor)
{
  const QString Long = QString(251, u'A') + u".txt"_s;
  const QString Colon = QString(250, u'B') + u":.txt"_s;
  const struct
  {
    QString Stored, Own, Suffix;
    bool Fitted;
  } Cases[] = {
      {QString(248, u'A') + u".txt.gz"_s, Long, u".gz"_s, true},
      {QString(247, u'A') + u".txt.zip"_s, Long, u".zip"_s, true},
      {QString(244, u'A') + u" (2).txt.gz"_s, Long, u".gz"_s, true},
      {QString(243, u'A') + u" (12).txt.gz"_s, Long, u".gz"_s, true},
      {QString(248, u'B') + u".txt.gz"_s, Colon, u".gz"_s, true},
      {QString(248, u'A') + u".txt.gz"_s, QString(248, u'A') + u".txt"_s, u".gz"_s, false}, // fits as it is
      {QString(247, u'A') + u".txt.gz"_s, Long, u".gz"_s, false},  // cut shorter than it need be
      {QString(248, u'A') + u".txt.gz"_s, Long, u".zip"_s, false}, // another suffix
      {QString(248, u'A') + u".txt.gz"_s, QString(251, u'A') + u".doc"_s, u".gz"_s, false},
      {QString(248, u'A') + u".txt.gz"_s, u"Other.txt"_s, u".gz"_s, false},
      {QString(244, u'A') + u" (0).txt.gz"_s, Long, u".gz"_s, false},
      {QString(244, u'A') + u" (x).txt.gz"_s, Long, u".gz"_s, false},
      {u"a (2).txt.gz"_s, u"a.txt"_s, u".gz"_s, true},
      {u"A (13).txt.zip"_s, u"A.txt"_s, u".zip"_s, true},
      {u"a (13).txt.zip"_s, u"A.txt"_s, u".zip"_s, false}, // another case
      {u"a_b.txt.gz"_s, u"a:b.txt"_s, u".gz"_s, true},
      {u"Q_ (2).txt.gz"_s, u"Q?.txt"_s, u".gz"_s, true},
      {u"trail_.gz"_s, u"trail."_s, u".gz"_s, true},
      {DecodeFileName("caf_.txt.gz"), DecodeFileName("caf\xE9.txt"), u".gz"_s, true},
      {u"a.txt.gz"_s, u"a.txt"_s, u".gz"_s, false},     // its own name
      {u"a (2).txt.gz"_s, u"b.txt"_s, u".gz"_s, false}, // another name
      {u"a (1).txt.gz"_s, u"a.txt"_s, u".gz"_s, false}, // no number a name is given
      {u"a (02).txt.gz"_s, u"a.txt"_s, u".gz"_s, false},
      {u"a (2).txt.gz"_s, u"a.txt"_s, u".zip"_s, false},
      {u"a_b.txt.gz"_s, u"a.b.txt"_s, u".gz"_s, false}, // a dot is no refused character
      {u"a (2) (3).txt.gz"_s, u"a (2).txt"_s, u".gz"_s, true},
  };
  for (const auto& Case : Cases)
    EXPECT_EQ(IsGivenNameOf(Case.Stored, Case.Own, Case.Suffix), Case.Fitted)
        << Case.Stored.toStdString() << " of " << Case.Own.toStdString();
}

// Where the destination takes every name as it is, a tree asks for a
// folder's names only once a name does not fit with its suffix, and stores
// that one as the folder's names say.
TEST(DestNames, ATreeAsksForNamesOnlyForANameTooLong)
{
  const QString Long = QString(251, u'A') + u".txt"_s;
  const QString Longer = QString(250, u'A') + u"B.txt"_s;
  QTemporaryDir Dir;
  TStoredNamesApart Names;
  TDestinationTree Tree(nullptr, &Names);
  ASSERT_EQ(Tree.Open(Dir.path(), false), 0);
  if (!TakesEveryName(Tree.NameRules()))
    GTEST_SKIP() << "the temporary folder's file system does not take every name";
  std::vector<QString> Asked;
  Names.StoreNamesApart(Tree.NameRules(), [&](const QString& Folder) {
    Asked.push_back(Folder);
    return std::vector<TLocalName>{{Long, u".gz"_s}, {Longer, u".gz"_s}, {u"short.txt"_s, u".gz"_s}};
  });
  EXPECT_FALSE(Names.StoresNamesApart());
  EXPECT_EQ(Names.StoredName(u"sub"_s, u"short.txt"_s, u".gz"_s), u"short.txt.gz"_s);
  EXPECT_EQ(Names.StoredName(u"sub"_s, Long), Long);
  EXPECT_EQ(Names.StoredPath(u"sub/deeper"_s), u"sub/deeper"_s);
  EXPECT_TRUE(Asked.empty());
  EXPECT_EQ(Names.StoredName(u"sub"_s, Longer, u".gz"_s), QString(244, u'A') + u" (2).txt.gz"_s);
  EXPECT_EQ(Names.StoredName(u"sub"_s, Long, u".gz"_s), QString(248, u'A') + u".txt.gz"_s);
  EXPECT_EQ(Asked, std::vector<QString>{u"sub"_s});
}
