// Monitors and the reading of their backup tasks.

#include "watchdog/core/MonTask.h"
#include "watchdog/core/WatchdogRules.h"

#include "tests/support/TestSupport.h"
#include "tests/watchdog/core/WatchdogTestSupport.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using namespace Qt::StringLiterals;

class MonTasks : public testing::Test
{
protected:
  // Runs before each test and creates Source and Other, so tasks that name them find existing
  // folders. Dest is left uncreated, and the reading tests still expect success with it missing.
  void SetUp() override
  {
    ASSERT_TRUE(QDir().mkpath(Source));
    ASSERT_TRUE(QDir().mkpath(Other));
  }
  // Each call writes the values to a new file: the pre-increment of FTasks gives t1.buj, t2.buj
  // and so on. Tasks made within one test therefore never overwrite each other. Returns the file's
  // path.
  QString Task(const QList<TIniValue>& Values)
  {
    const QString Name = Temp.filePath(u"t%1.buj"_s.arg(++FTasks));
    WriteIni(Name, Values);
    return Name;
  }

  // Members are initialized in declaration order, so Temp exists before the path members below
  // call Temp.filePath in their initializers. Moving it further down would leave them built from a
  // directory not yet made.
  QTemporaryDir Temp;
  QString Source = Temp.filePath(u"Data"_s);
  QString Other = Temp.filePath(u"Other"_s);
  QString Dest = Temp.filePath(u"Bak"_s);
  // Counts the task files written so far. It starts at 0, so the first file is t1.buj.
  int FTasks = 0;
};

// Each case adds its keys to the base task and calls CheckTaskFile twice: without a source list
// (nullptr) and with one. Only "no sources" gets a different result from the two calls. With
// DirCount=0 the task is usable when no list is asked for, and unsuitable when one is.
TEST_F(MonTasks, OnlyTasksThatSuitTheWatchdogAreUsable)
{
  const QString Missing = Temp.filePath(u"gone"_s);
  const struct
  {
    const char* Name;
    QList<TIniValue> Extra;
    int WithoutSources, WithSources;
  } Cases[] = {
      {"plain", {}, ctUsable, ctUsable},
      {"ftp", {{u"Global"_s, u"FtpBackup"_s, u"1"_s}}, ctUnsuitable, ctUnsuitable},
      {"dest mode 2", {{u"Global"_s, u"DestMode"_s, u"2"_s}}, ctUnsuitable, ctUnsuitable},
      {"dest mode 0", {{u"Global"_s, u"DestMode"_s, u"0"_s}}, ctUsable, ctUsable},
      {"encrypted", {{u"Global"_s, u"Encrypt"_s, u"1"_s}}, ctUnsuitable, ctUnsuitable},
      {"date placeholder",
       {{u"Global"_s, u"Destination"_s, u"/media/Backup/%date%"_s}},
       ctUnsuitable,
       ctUnsuitable},
      {"hour alone", {{u"Global"_s, u"Destination"_s, u"/media/Backup/%HOUR%"_s}}, ctUsable, ctUsable},
      {"hour and date",
       {{u"Global"_s, u"Destination"_s, u"/media/Backup/%hour%%date%"_s}},
       ctUnsuitable,
       ctUnsuitable},
      {"no sources", {{u"Global"_s, u"DirCount"_s, u"0"_s}}, ctUsable, ctUnsuitable},
  };
  // The values are rebuilt for every case, so the extra keys of one case never reach the next.
  // Extra is appended after the base values of TaskValues.
  for (const auto& Case : Cases) {
    QList<TIniValue> Values = TaskValues(Source, Dest);
    Values.append(Case.Extra);
    const QString Name = Task(Values);
    EXPECT_EQ(CheckTaskFile(Name, nullptr), Case.WithoutSources) << Case.Name;
    QStringList Sources;
    EXPECT_EQ(CheckTaskFile(Name, &Sources), Case.WithSources) << Case.Name;
  }
  // A path never written reads as ctMissing, not as ctUnreadable.
  EXPECT_EQ(CheckTaskFile(Missing, nullptr), ctMissing);
  const QString Unreadable = Task({});
  // Only the owner's write bit is left, so the owner cannot read the file.
  ASSERT_TRUE(QFile::setPermissions(Unreadable, QFileDevice::WriteOwner));
  // The expectation is made only when the open really fails, so the test holds whichever user runs
  // it.
  if (!QFile(Unreadable).open(QIODevice::ReadOnly)) { // root reads everything
    EXPECT_EQ(CheckTaskFile(Unreadable, nullptr), ctUnreadable);
  }
}

// DirCount says 4, but Dir002 is absent and Dir001 names a folder that does not exist. The list
// keeps only the existing folders, in the order of their sections: Source, then Other.
TEST_F(MonTasks, TheSourceListHoldsTheExistingFoldersOfTheTask)
{
  const QString Name = Task({{u"Global"_s, u"DirCount"_s, u"4"_s},
                             {u"Dir000"_s, u"Source"_s, Source},
                             {u"Dir001"_s, u"Source"_s, Temp.filePath(u"missing"_s)},
                             {u"Dir003"_s, u"Source"_s, Other}});
  QStringList Sources;
  EXPECT_EQ(CheckTaskFile(Name, &Sources), ctUsable);
  EXPECT_EQ(Sources, QStringList({Source, Other}));
}

// One case of reading a task: keys added to the base task, and a check run on the monitor that was
// read.
struct TReadCase
{
  const char* Name;
  QList<TIniValue> Extra;
  std::function<void(const TMonTask&)> Check;
};

// The defaults give drive id Drv? and the no-compression types jpg,zip. The cases show DrvId
// taking the default only with DestMode 0, and the task's DriveId overriding it. Compress reads 0
// with no key, 1 with Compress=1, and 2 when CompressAsZip is added; CompressAsZip alone still
// gives 0.
TEST_F(MonTasks, TaskKeysBindTheMonitor)
{
  const TProgramDefaults Defaults{u"Drv?"_s, u"jpg,zip"_s};
  const TReadCase Cases[] = {
      {"defaults",
       {},
       [&](const TMonTask& T) {
         // Destination is read with a '/' appended.
         EXPECT_EQ(T.DestDir, Dest + u'/');
         EXPECT_EQ(T.DestMode, 1);
         // Under the base task's DestMode 1 the default drive id is not used.
         EXPECT_EQ(T.DrvId, QString());
         EXPECT_EQ(T.Compress, 0);
         EXPECT_EQ(T.NoCompCommaText, u"jpg,zip"_s);
         EXPECT_FALSE(T.MonFilter.IncludeExts);
         EXPECT_EQ(T.MonFilter.FileFilter->Mode(), fmOff);
         EXPECT_EQ(T.MonFilter.SubDirFilter->Mode(), fmOff);
       }},
      {"drive folders",
       {{u"Global"_s, u"DestMode"_s, u"0"_s}},
       [](const TMonTask& T) { EXPECT_EQ(T.DrvId, u"Drv?"_s); }},
      {"drive folders of the task",
       {{u"Global"_s, u"DestMode"_s, u"0"_s}, {u"Global"_s, u"DriveId"_s, u"Lw?"_s}},
       [](const TMonTask& T) { EXPECT_EQ(T.DrvId, u"Lw?"_s); }},
      {"gz", {{u"Global"_s, u"Compress"_s, u"1"_s}}, [](const TMonTask& T) { EXPECT_EQ(T.Compress, 1); }},
      {"zip",
       {{u"Global"_s, u"Compress"_s, u"1"_s}, {u"Global"_s, u"CompressAsZip"_s, u"1"_s}},
       [](const TMonTask& T) { EXPECT_EQ(T.Compress, 2); }},
      {"zip without compression",
       {{u"Global"_s, u"CompressAsZip"_s, u"1"_s}},
       [](const TMonTask& T) { EXPECT_EQ(T.Compress, 0); }},
      {"every type compressed",
       {{u"Global"_s, u"NoCompTypes"_s, u"#"_s}},
       [](const TMonTask& T) { EXPECT_EQ(T.NoCompCommaText, QString()); }},
      {"the task's types",
       {{u"Global"_s, u"NoCompTypes"_s, u"png,mp3"_s}},
       [](const TMonTask& T) { EXPECT_EQ(T.NoCompCommaText, u"png,mp3"_s); }},
      {"include types",
       {{u"Dir000"_s, u"BackupMode"_s, u"0"_s},
        {u"Dir000"_s, u"Include"_s, u"doc, txt"_s},
        {u"Dir000"_s, u"Exclude"_s, u"tmp"_s}},
       [](const TMonTask& T) {
         // BackupMode 0 selects the Include types. The comma text is split and trimmed, so "doc,
         // txt" gives doc and txt.
         EXPECT_TRUE(T.MonFilter.IncludeExts);
         EXPECT_EQ(T.MonFilter.ExtList.Items(), QStringList({u"doc"_s, u"txt"_s}));
       }},
      {"exclude types",
       {{u"Dir000"_s, u"Include"_s, u"doc"_s}, {u"Dir000"_s, u"Exclude"_s, u"tmp,bak"_s}},
       [](const TMonTask& T) {
         EXPECT_FALSE(T.MonFilter.IncludeExts);
         // Without BackupMode, Exclude is used and Include ignored. Items come sorted: "tmp,bak"
         // reads as bak, tmp.
         EXPECT_EQ(T.MonFilter.ExtList.Items(), QStringList({u"bak"_s, u"tmp"_s}));
       }},
      {"mask filter *.* lets every name pass",
       {{u"Dir000"_s, u"FilterMode"_s, u"2"_s}, {u"Dir000"_s, u"Filter"_s, u"*.*"_s}},
       [](const TMonTask& T) {
         // A *.* mask reads as no filter at all. The mode is fmOff, and a name without any dot
         // passes.
         EXPECT_TRUE(T.MonFilter.FileFilter->MatchesFilter(u"noext"_s));
         EXPECT_EQ(T.MonFilter.FileFilter->Mode(), fmOff);
       }},
      {"regular file filter",
       {{u"Dir000"_s, u"FilterMode"_s, u"1"_s},
        {u"Dir000"_s, u"Regular"_s, u"1"_s},
        {u"Dir000"_s, u"Filter"_s, u"^rep"_s}},
       [](const TMonTask& T) {
         // FilterMode 1 with Regular=1 gives an including regular expression; ^rep matches
         // report.txt but not a.txt.
         EXPECT_TRUE(T.MonFilter.FileFilter->Regular());
         EXPECT_EQ(T.MonFilter.FileFilter->Mode(), fmInclude);
         EXPECT_TRUE(T.MonFilter.FileFilter->MatchesFilter(u"report.txt"_s));
         EXPECT_FALSE(T.MonFilter.FileFilter->MatchesFilter(u"a.txt"_s));
       }},
      {"folder filter: expression",
       {{u"Dir000"_s, u"DirFilter"_s, u"#^tmp"_s}},
       [](const TMonTask& T) {
         // A leading '#' marks the folder filter as an expression. It is stripped from Filter, and
         // the mode is fmInclude.
         EXPECT_TRUE(T.MonFilter.SubDirFilter->Regular());
         EXPECT_EQ(T.MonFilter.SubDirFilter->Filter(), u"^tmp"_s);
         EXPECT_EQ(T.MonFilter.SubDirFilter->Mode(), fmInclude);
       }},
      {"folder filter: an expression keeps its commas",
       {{u"Dir000"_s, u"DirFilter"_s, u"#^x{1,3}$"_s}},
       [](const TMonTask& T) {
         // The comma inside x{1,3} is not taken as a list separator, so the expression still
         // matches two to three x characters: xx passes, xxxx does not.
         EXPECT_TRUE(T.MonFilter.SubDirFilter->MatchesFilter(u"xx"_s));
         EXPECT_FALSE(T.MonFilter.SubDirFilter->MatchesFilter(u"xxxx"_s));
       }},
      {"folder filter: ## escapes a mask",
       {{u"Dir000"_s, u"DirFilter"_s, u"##x"_s}},
       [](const TMonTask& T) {
         // A doubled '#' yields a mask that starts with one '#', not an expression.
         EXPECT_FALSE(T.MonFilter.SubDirFilter->Regular());
         EXPECT_EQ(T.MonFilter.SubDirFilter->Filter(), u"#x"_s);
       }},
      {"folder filter: masks",
       {{u"Dir000"_s, u"DirFilter"_s, u"a,b"_s}, {u"Dir000"_s, u"IncludeDirs"_s, u"1"_s}},
       [](const TMonTask& T) {
         // Several masks are joined with '|'. IncludeDirs=1 sets IncludeSubDirs.
         EXPECT_EQ(T.MonFilter.SubDirFilter->Filter(), u"a|b"_s);
         EXPECT_EQ(T.MonFilter.SubDirFilter->Mode(), fmInclude);
         EXPECT_TRUE(T.MonFilter.IncludeSubDirs);
       }},
      {"sub-folders: relative ones, unquoted",
       {{u"Dir000"_s, u"SubCount"_s, u"4"_s},
        {u"Dir000"_s, u"SubDir000"_s, u"\"Sub \"\"1\"\"\""_s},
        {u"Dir000"_s, u"SubDir001"_s, u"/Other"_s},
        {u"Dir000"_s, u"SubDir002"_s, u"\\Other"_s},
        {u"Dir000"_s, u"SubDir003"_s, u"Deep/er"_s}},
       [](const TMonTask& T) {
         // The quoted entry loses its outer quotes, and doubled quotes collapse to one. The
         // entries /Other and \Other are dropped, and the rest come sorted: Deep/er before Sub
         // "1".
         EXPECT_EQ(T.MonFilter.SubDirList.Items(), QStringList({u"Deep/er"_s, u"Sub \"1\""_s}));
       }},
  };
  // Every case must read with result 0, and the logged lines are shown if it does not. The monitor
  // must be mtEnabled before its check runs.
  for (const TReadCase& Case : Cases) {
    SCOPED_TRACE(Case.Name);
    QList<TIniValue> Values = TaskValues(Source, Dest);
    Values.append(Case.Extra);
    TMonTask Monitor(Task(Values), Source);
    QStringList Lines;
    ASSERT_EQ(ReadTaskSettings(Monitor, Defaults, [&](const QString& L) { Lines << L; }), 0)
        << Lines.join(u'\n').toStdString();
    EXPECT_EQ(Monitor.MonStatus, mtEnabled);
    Case.Check(Monitor);
  }
}

// A folder without BackupMode is backed up but for the types of Exclude, as
// the main program backs it up: the monitor watches the same files.
TEST_F(MonTasks, AFolderWithoutBackupModeIsWatchedAsTheMainProgramBacksItUp)
{
  // The folder's section has Include and Exclude but no BackupMode key.
  TMonTask Monitor(Task({{u"Global"_s, u"Destination"_s, Dest},
                         {u"Global"_s, u"DirCount"_s, u"1"_s},
                         {u"Dir000"_s, u"Source"_s, Source},
                         {u"Dir000"_s, u"Include"_s, u"doc"_s},
                         {u"Dir000"_s, u"Exclude"_s, u"tmp"_s}}),
                   Source);
  // An empty set of defaults and an empty log callback are both accepted.
  ASSERT_EQ(ReadTaskSettings(Monitor, {}, {}), 0);
  EXPECT_FALSE(Monitor.MonFilter.IncludeExts);
  EXPECT_EQ(Monitor.MonFilter.ExtList.Items(), QStringList{u"tmp"_s});
}

// DirCount=2147483647 once made the watchdog's memory grow without end: the
// task reads as the folders it holds, and the log says so once.
TEST_F(MonTasks, ACountBeyondTheTaskReadsAsItsFolders)
{
  // DirCount and SubCount are both at the int maximum, but the task holds only two Dir sections.
  const QString Name = Task({{u"Global"_s, u"Destination"_s, Dest},
                             {u"Global"_s, u"DirCount"_s, u"2147483647"_s},
                             {u"Dir000"_s, u"Source"_s, Other},
                             {u"Dir001"_s, u"Source"_s, Source},
                             {u"Dir001"_s, u"SubCount"_s, u"2147483647"_s},
                             {u"Dir001"_s, u"SubDir000"_s, u"Sub"_s}});
  QStringList Sources;
  EXPECT_EQ(CheckTaskFile(Name, &Sources), ctUsable);
  EXPECT_EQ(Sources, QStringList({Other, Source}));
  TMonTask Monitor(Name, Source);
  QStringList Lines;
  ASSERT_EQ(ReadTaskSettings(Monitor, {}, [&](const QString& L) { Lines << L; }), 0);
  EXPECT_EQ(Monitor.MonFilter.SubDirList.Items(), QStringList{u"Sub"_s});
  // Exactly two lines are logged, and one of them quotes the DirCount value.
  ASSERT_EQ(Lines.size(), 2) << Lines.join(u'\n').toStdString();
  EXPECT_TRUE(Lines.join(u'\n').contains(u"DirCount=2147483647"_s)) << Lines.join(u'\n').toStdString();
}

// Each case starts the monitor as mtDisabled, so a status of mtInvalid shows that the read set it.
// The read returns 2 and logs one line, the same text it writes to Problem. The folder must equal
// a task source exactly: a trailing '/' or other letter case does not match, and a destination of
// "/" counts as inside.
TEST_F(MonTasks, AMonitorThatCannotBeReadBecomesInvalidWithTheReasonLogged)
{
  const QString Good = Task(TaskValues(Source, Dest));
  const struct
  {
    const char* Name;
    QString TaskFile;
    QString Folder;
    QString Line;
  } Cases[] = {
      {"not a source", Good, Other, u"Directory \"%1\" not specified in %2!"_s.arg(Other, Good)},
      {"trailing delimiter", Good, Source + u'/',
       u"Directory \"%1\" not specified in %2!"_s.arg(Source + u'/', Good)},
      {"other letter case", Good, Source.toUpper(),
       u"Directory \"%1\" not specified in %2!"_s.arg(Source.toUpper(), Good)},
      {"folder gone", Task(TaskValues(Temp.filePath(u"gone"_s), Dest)), Temp.filePath(u"gone"_s),
       u"Directory \"%1\" not found!"_s.arg(Temp.filePath(u"gone"_s))},
      {"destination inside", Task(TaskValues(Source, Source + u"/bak"_s)), Source,
       u"The backup destination \"%1\" lies inside the monitored directory \"%2\"!"_s.arg(Source + u"/bak"_s,
                                                                                          Source)},
      {"destination root of the full structure", Task(TaskValues(Source, u"/"_s)), Source,
       u"The backup destination \"/\" lies inside the monitored directory \"%1\"!"_s.arg(Source)},
  };
  for (const auto& Case : Cases) {
    TMonTask Monitor(Case.TaskFile, Case.Folder);
    Monitor.MonStatus = mtDisabled;
    QStringList Lines;
    QString Problem;
    EXPECT_EQ(ReadTaskSettings(
                  Monitor, {}, [&](const QString& L) { Lines << L; }, &Problem),
              2)
        << Case.Name;
    EXPECT_EQ(Monitor.MonStatus, mtInvalid) << Case.Name;
    EXPECT_EQ(Lines, QStringList{Case.Line}) << Case.Name;
    EXPECT_EQ(Problem, Case.Line) << Case.Name;
  }
  // A destination beside the folder is fine, also one whose name begins
  // like it.
  TMonTask Beside(Task(TaskValues(Source, Source + u"-bak"_s)), Source);
  // Source-bak begins with the text of Source yet is not inside it, so the test is by path
  // component, not by string prefix.
  EXPECT_EQ(ReadTaskSettings(Beside, {}, {}), 0);
}

// A destination that leads into the monitored folder by another way than
// its path (a bind mount of it, or of a folder inside it; a link and "..")
// would get every copy copied again one level deeper at each pass: the
// monitor is invalid, as for a destination inside by its path.
TEST_F(MonTasks, ADestinationInsideByAnotherWayMakesTheMonitorInvalid)
{
  ASSERT_TRUE(QDir().mkpath(Source + u"/Sub"_s));
  ASSERT_TRUE(QDir().mkpath(Temp.filePath(u"mounted"_s)));
  ASSERT_TRUE(QDir().mkpath(Temp.filePath(u"part"_s)));
  const TTestMount Whole(Source, Temp.filePath(u"mounted"_s));
  // If the first bind mount cannot be made here, the whole test is skipped with the reason Why
  // gives.
  if (!Whole.Made())
    GTEST_SKIP() << Whole.Why().toStdString();
  const TTestMount Part(Source + u"/Sub"_s, Temp.filePath(u"part"_s));
  // Once one mount has succeeded, a failure of the second counts as an error.
  ASSERT_TRUE(Part.Made()) << Part.Why().toStdString();
  // Through this link, to-sub/../bak resolves to Source/bak. Read by its text alone, it would lie
  // beside Source.
  MakeLink(Source + u"/Sub"_s, Temp.filePath(u"to-sub"_s));
  for (const QString& Destination : {Temp.filePath(u"mounted/bak"_s), Temp.filePath(u"part/bak"_s),
                                     Temp.filePath(u"to-sub/../bak"_s)}) {
    SCOPED_TRACE(Destination.toStdString());
    TMonTask Monitor(Task(TaskValues(Source, Destination)), Source);
    QString Problem;
    EXPECT_EQ(ReadTaskSettings(Monitor, {}, {}, &Problem), 2);
    // The message quotes the destination as the task wrote it, not the path it resolves to.
    EXPECT_EQ(Problem, u"The backup destination \"%1\" lies inside the monitored directory \"%2\"!"_s.arg(
                           Destination, Source));
  }
}

// Names compare case-sensitively, so Report.txt and report.txt are separate entries, and adding an
// exact duplicate returns false. RemoveBelow("Sub") drops the two entries under Sub/ but keeps Sub
// itself and Subway/a.
TEST(MatchList, PendingNamesCompareExactlyTypesWithoutCase)
{
  TMatchList Pending(Qt::CaseSensitive);
  EXPECT_TRUE(Pending.Add(u"Report.txt"_s));
  EXPECT_TRUE(Pending.Add(u"report.txt"_s));
  EXPECT_FALSE(Pending.Add(u"report.txt"_s));
  EXPECT_EQ(Pending.Count(), 2);
  EXPECT_TRUE(Pending.Remove(u"Report.txt"_s));
  EXPECT_EQ(Pending.Items(), QStringList{u"report.txt"_s});
  for (const QString& Name : {u"Sub/a"_s, u"Sub/b/c"_s, u"Subway/a"_s, u"Sub"_s})
    Pending.Add(Name);
  EXPECT_EQ(Pending.RemoveBelow(u"Sub"_s), 2);
  EXPECT_EQ(Pending.Items(), QStringList({u"Sub"_s, u"Subway/a"_s, u"report.txt"_s}));

  // A default list ignores case: JPG and jpg are one entry, and the empty item between the commas
  // is skipped.
  TMatchList Types;
  Types.SetCommaText(u"JPG, jpg,,png"_s);
  EXPECT_EQ(Types.Count(), 2);
  EXPECT_TRUE(Types.Contains(u"Png"_s));
}

TEST(MonTask, PendingNamesFromTheSettingsStayInsideTheFolder)
{
  // A name holds any character but '/' and NUL, line ends and bytes of
  // another encoding (DecodeFileName) too.
  for (const QString& Name : {u"a.txt"_s, u"Sub/b.txt"_s, u"..x"_s, u"x.."_s, u"a\tb"_s, u"line\nend/a\r"_s,
                              u"caf"_s + QChar(0xDCE9)})
    EXPECT_TRUE(IsSafePendingName(Name)) << Name.toStdString();
  // Rejected names are the empty name, an absolute path, a ".." component, a "." component, a
  // doubled '/', a trailing '/' and an embedded NUL.
  for (const QString& Name : {u""_s, u"/etc/passwd"_s, u"../a"_s, u"Sub/../../a"_s, u"./a"_s, u"a//b"_s,
                              u"a/"_s, u"a"_s + QChar(0) + u"b"_s})
    EXPECT_FALSE(IsSafePendingName(Name)) << Name.toStdString();
}

} // namespace
