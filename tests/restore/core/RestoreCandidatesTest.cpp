#include "restore/core/RestoreCandidates.h"

#include "engine/TextFilter.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

TFileTime FileTimeOf(int Month, int Day, int Hour = 12)
{
  const QDateTime Time(QDate(2024, Month, Day), QTime(Hour, 0), Qt::UTC);
  return TFileTime(Time.toSecsSinceEpoch()) * 10000000 + 116444736000000000;
}

struct TOffer
{
  const char* Name;
  TFileTime Time;
};

struct TFolder
{
  TCandidateRules Rules;
  TTextFilter Filter{true, true};
  TFolderCandidates Candidates{Rules, Filter};

  TFolder(TCandidateRules ARules, std::initializer_list<TOffer> Offers) : Rules(std::move(ARules))
  {
    for (const TOffer& O : Offers)
      Candidates.Offer(QString::fromUtf8(O.Name), O.Time, 100);
  }

  // "name<-source" for every candidate, in list order.
  QStringList Listed() const
  {
    QStringList Result;
    for (const TCandidateList::TEntry& E : Candidates.List())
      Result << E.Name + u"<-"_s + E.Info.Source;
    return Result;
  }
};

TCandidateRules Rules(int BakMode, TUnpackOptions Unpack = {})
{
  TCandidateRules R;
  R.Unpack = Unpack;
  R.BakMode = BakMode;
  R.BakSuffix = u"bak-#"_s;
  R.BakDate = QDate(2024, 5, 8);
  return R;
}

// r.txt of 5 May with its security copies of 7 and 9 May, the day 8 May.
TEST(FolderCandidates, SecurityCopyRule)
{
  const std::initializer_list<TOffer> Files = {
      {"r.bak-1.txt", FileTimeOf(5, 7)}, {"r.bak-2.txt", FileTimeOf(5, 9)}, {"r.txt", FileTimeOf(5, 5)}};
  struct TCase
  {
    const char* Name;
    int BakMode;
    QStringList Listed;
  } const Cases[] = {
      {"ignore", 0, {u"r.bak-1.txt<-r.bak-1.txt"_s, u"r.bak-2.txt<-r.bak-2.txt"_s, u"r.txt<-r.txt"_s}},
      {"exclude", 1, {u"r.txt<-r.txt"_s}},
      {"include", 2, {u"r.txt<-r.bak-1.txt"_s}},
  };
  for (const TCase& C : Cases) {
    const TFolder F(Rules(C.BakMode), Files);
    EXPECT_EQ(F.Listed(), C.Listed) << C.Name;
    EXPECT_EQ(F.Candidates.Counted(), 3) << C.Name; // every file that passed the filter
  }

  // The newest version on or before the day, whatever its listing order,
  // and a day later the newest of all.
  TCandidateRules Later = Rules(2);
  Later.BakDate = QDate(2024, 5, 9);
  EXPECT_EQ(TFolder(Later, Files).Listed(), QStringList{u"r.txt<-r.bak-2.txt"_s});
}

TEST(FolderCandidates, IncludedVersionsOfPackedFiles)
{
  // A security copy packed as .gz belongs to the file under its restored name.
  const TFolder F(Rules(2, {true, false, false}),
                  {{"r.bak-1.txt.gz", FileTimeOf(5, 7)}, {"r.txt", FileTimeOf(5, 5)}});
  EXPECT_EQ(F.Listed(), QStringList{u"r.txt<-r.bak-1.txt.gz"_s});
  EXPECT_TRUE(F.Candidates.List()[0].Info.Compressed);
}

// a.txt and a.txt.gz restore to one name: one of them, the other reported.
TEST(FolderCandidates, TwoFilesForOneName)
{
  const TUnpackOptions Gz{true, false, false};
  struct TCase
  {
    const char* Name;
    TFileTime Plain, Packed;
    const char* Kept;
    const char* Left;
  } const Cases[] = {
      {"packed_newer", FileTimeOf(5, 1), FileTimeOf(5, 2), "a.txt.gz", "a.txt"},
      {"plain_newer", FileTimeOf(5, 2), FileTimeOf(5, 1), "a.txt", "a.txt.gz"},
      {"tie_plain_wins", FileTimeOf(5, 1), FileTimeOf(5, 1), "a.txt", "a.txt.gz"},
  };
  for (const TCase& C : Cases) {
    for (const bool PackedFirst : {true, false}) {
      const TFolder F = PackedFirst ? TFolder(Rules(0, Gz), {{"a.txt.gz", C.Packed}, {"a.txt", C.Plain}})
                                    : TFolder(Rules(0, Gz), {{"a.txt", C.Plain}, {"a.txt.gz", C.Packed}});
      ASSERT_EQ(F.Candidates.List().Count(), 1) << C.Name;
      EXPECT_EQ(F.Candidates.List()[0].Info.Source, QString::fromUtf8(C.Kept)) << C.Name;
      EXPECT_EQ(F.Candidates.Counted(), 1) << C.Name;
      ASSERT_EQ(F.Candidates.SameName().size(), 1u) << C.Name;
      EXPECT_EQ(F.Candidates.SameName()[0].first, QString::fromUtf8(C.Left)) << C.Name;
      EXPECT_EQ(F.Candidates.SameName()[0].second, QString::fromUtf8(C.Kept)) << C.Name;
    }
  }
  // Unpacking nothing, they are two files; names differing in case too.
  EXPECT_EQ(TFolder(Rules(0), {{"a.txt", 1}, {"a.txt.gz", 2}}).Listed(),
            (QStringList{u"a.txt<-a.txt"_s, u"a.txt.gz<-a.txt.gz"_s}));
  EXPECT_EQ(TFolder(Rules(0, Gz), {{"A.txt", 1}, {"a.txt.gz", 2}}).Candidates.List().Count(), 2);
}

// A container's header is read only where it decides whether the container
// restores to one name with another file of its folder: where another file
// may be restored under its name without its extension or with it.
TEST(FolderCandidates, HeadersThatDecideAPair)
{
  const TUnpackOptions All{true, true, true};
  struct TCase
  {
    const char* Name;
    TCandidateRules Rules;
    std::vector<std::pair<const char*, THeaderLook>> Files;
    std::vector<std::size_t> Decide;
  } const Cases[] = {
      {"alone", Rules(0, All), {{"e.txt.gz", {}}, {"f.txt", {}}}, {}},
      {"beside its plain name", Rules(0, All), {{"e.txt", {}}, {"e.txt.gz", {}}}, {1}},
      {"beside a copy of its own name", Rules(0, All), {{"x.gz", {}}, {"x.gz.gz", {}}}, {0, 1}},
      {"two containers", Rules(0, All), {{"a.txt.zip", {}}, {"a.txt.gz", {}}}, {0, 1}},
      {"read already", Rules(0, All), {{"e.txt", {}}, {"e.txt.gz", {hkForeign, false, {}}}}, {}},
      {"beside a name given back",
       Rules(0, All),
       {{"c (2).txt.gz", {hkOwn, false, u"c.txt"_s}}, {"c.txt.gz", {}}},
       {1}},
      {"an .enc restores to one name", Rules(0, All), {{"c.txt", {}}, {"c.txt.enc", {}}}, {}},
      {"not unpacked", Rules(0), {{"e.txt", {}}, {"e.txt.gz", {}}}, {}},
      {"a security copy apart", Rules(0, All), {{"e.bak-1.txt", {}}, {"e.txt.gz", {}}}, {}},
      {"a version of the same file", Rules(2, All), {{"e.bak-1.txt", {}}, {"e.txt.gz", {}}}, {1}},
      {"a security copy left out", Rules(1, All), {{"e.bak-1.txt", {}}, {"e.bak-1.txt.gz", {}}}, {}},
  };
  for (const TCase& C : Cases) {
    std::vector<QString> Names;
    std::vector<THeaderLook> Looks;
    for (const auto& [Name, Look] : C.Files) {
      Names.push_back(QString::fromUtf8(Name));
      Looks.push_back(Look);
    }
    EXPECT_EQ(HeadersThatDecide(Names, Looks, C.Rules), C.Decide) << C.Name;
  }
}

// Another program's container, found so by its header, is restored as it
// is: it keeps its extension and pairs with no file of the name without it,
// while the filter still judges it by that name. It pairs with a copy that
// restores to its own name.
TEST(FolderCandidates, AnotherProgramsContainerKeepsItsExtension)
{
  const THeaderLook Foreign{hkForeign, false, {}};
  struct TCase
  {
    const char* Name;
    const char* Filter;
    std::vector<std::pair<const char*, THeaderLook>> Files;
    QStringList Listed;
    bool NotPacked;
  } const Cases[] = {
      {"gzip",
       "",
       {{"e.txt", {}}, {"e.txt.gz", Foreign}},
       {u"e.txt<-e.txt"_s, u"e.txt.gz<-e.txt.gz"_s},
       true},
      {"zip",
       "",
       {{"e.txt.zip", Foreign}, {"e.txt", {}}},
       {u"e.txt.zip<-e.txt.zip"_s, u"e.txt<-e.txt"_s},
       false},
      {"filtered by its name without .gz",
       "*.txt",
       {{"e.txt.gz", Foreign}, {"g.gz", Foreign}},
       {u"e.txt.gz<-e.txt.gz"_s},
       true},
      // Of the same age: the file restored as it is.
      {"the name of a copy beside it",
       "",
       {{"x.gz.gz", {hkOwn, false, {}}}, {"x.gz", Foreign}},
       {u"x.gz<-x.gz"_s},
       true},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TCandidateRules R = Rules(0, {true, true, false});
    TTextFilter Filter(true, true);
    if (*C.Filter) {
      Filter.SetFilter(QString::fromUtf8(C.Filter));
      Filter.SetMode(fmInclude);
    }
    TFolderCandidates Candidates(R, Filter);
    for (const auto& [Name, Look] : C.Files)
      Candidates.Offer(QString::fromUtf8(Name), 1, 1, Look);
    QStringList Listed;
    bool NotPacked = false;
    for (const TCandidateList::TEntry& E : Candidates.List()) {
      Listed << E.Name + u"<-"_s + E.Info.Source;
      EXPECT_EQ(E.Info.Compressed, E.Name != E.Info.Source);
      NotPacked = NotPacked || E.Info.NotPacked;
    }
    EXPECT_EQ(Listed, C.Listed);
    EXPECT_EQ(NotPacked, C.NotPacked);
  }
}

TEST(FolderCandidates, FilterTestsTheRestoredName)
{
  TCandidateRules R = Rules(0, {true, false, false});
  TTextFilter Filter(true, true);
  Filter.SetFilter(u"*.txt"_s);
  Filter.SetMode(fmInclude);
  TFolderCandidates C(R, Filter);
  for (const char* Name : {"a.txt.gz", "b.bin", "c.txt"})
    C.Offer(QString::fromUtf8(Name), 1, 1);
  EXPECT_EQ(C.List().Count(), 2);
  EXPECT_EQ(C.Counted(), 2);
}

TEST(ScheduleCandidates, NewestVersionUpToTheDay)
{
  TTextFilter Filter(true, true);
  struct TCase
  {
    QDate Day;
    const char* Source;
  } const Cases[] = {
      {QDate(2024, 6, 2), "/s/0601/docs/r.txt"},
      {QDate(2024, 6, 3), "/s/0603/docs/r.txt"},
      {QDate(2024, 5, 31), nullptr},
  };
  for (const TCase& C : Cases) {
    TScheduleCandidates S(Filter, C.Day);
    S.Offer(u"docs/r.txt"_s, u"r.txt"_s, u"/s/0601/docs/r.txt"_s, FileTimeOf(6, 1), 10);
    // Written late on the day itself: still on that day.
    S.Offer(u"docs/r.txt"_s, u"r.txt"_s, u"/s/0603/docs/r.txt"_s, FileTimeOf(6, 3, 23), 30);
    if (!C.Source) {
      EXPECT_TRUE(S.List().IsEmpty());
      continue;
    }
    ASSERT_EQ(S.List().Count(), 1);
    EXPECT_EQ(S.List()[0].Info.Source, QString::fromUtf8(C.Source));
  }

  TScheduleCandidates S(Filter, QDate(2024, 6, 3));
  S.Offer(u"R.txt"_s, u"R.txt"_s, u"/s/a/R.txt"_s, FileTimeOf(6, 1), 1);
  S.Offer(u"r.txt"_s, u"r.txt"_s, u"/s/a/r.txt"_s, FileTimeOf(6, 1), 1);
  S.Offer(u"r.txt"_s, u"r.txt"_s, u"/s/b/r.txt"_s, FileTimeOf(6, 1), 1); // as new: the first stays
  ASSERT_EQ(S.List().Count(), 2);
  EXPECT_EQ(S.List()[1].Info.Source, u"/s/a/r.txt"_s);
}

TEST(Previews, LinesOfFoldersAndSchedules)
{
  const TFolder F(Rules(2), {{"r.bak-1.txt", FileTimeOf(5, 7)}, {"q.txt", FileTimeOf(5, 1)}, {"r.txt", 5}});
  std::vector<TPreviewLine> Lines;
  int Files = 0;
  std::int64_t Bytes = 0;
  AppendFolderPreview(u"sub"_s, F.Candidates, 2, Lines, Files, Bytes);
  ASSERT_EQ(Lines.size(), 3u);
  EXPECT_EQ(Lines[0].LineText(), u"*./sub"_s);
  EXPECT_EQ(Lines[0].FileCount, 2);
  EXPECT_EQ(Lines[1].Text, u"r.txt"_s); // newest first
  EXPECT_EQ(Lines[2].Text, u"q.txt"_s);
  EXPECT_EQ(Lines[1].LineText(), u' ' + Lines[1].Text + u'|' + Lines[1].DateText + u'|' + Lines[1].SizeText);
  EXPECT_EQ(Files, 2);
  EXPECT_EQ(Bytes, 200);

  TCandidateList List;
  for (const char* Name : {"a.txt", "docs/b.txt", "docs/c.txt", "e.txt", "docs/d.txt"})
    List.Add(QString::fromUtf8(Name), TFileCopyInfo{u"x"_s, false, false, false, 1, 7});
  Bytes = 0;
  QStringList Texts;
  for (const TPreviewLine& Line : SchedulePreviewLines(List, Bytes))
    Texts << (Line.IsFolder ? u'*' + Line.Text + u'=' + QString::number(Line.FileCount) : Line.Text);
  EXPECT_EQ(Texts, (QStringList{u"*=1"_s, u"a.txt"_s, u"*docs=2"_s, u"b.txt"_s, u"c.txt"_s, u"*=1"_s,
                                u"e.txt"_s, u"*docs=1"_s, u"d.txt"_s}));
  EXPECT_EQ(Bytes, 35);
}

} // namespace
