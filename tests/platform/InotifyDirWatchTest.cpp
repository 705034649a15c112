// The watch on real temporary folders with the inotify worker.

#include "common/TextEncoding.h"
#include "platform/dirwatch/DirectoryWatch.h"
#include "platform/dirwatch/InotifyDirWatch.h"

#include "tests/support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <functional>
#include <thread>
#include <unistd.h>

namespace {

using namespace Qt::StringLiterals;

constexpr TWatchOptions Only(std::initializer_list<TWatchOption> Options)
{
  TWatchOptions Set = 0;
  for (const TWatchOption Option : Options)
    Set |= WatchOptionBit(Option);
  return Set;
}

const char* ActionName(TWatchAction Action)
{
  static const char* const Names[] = {"added",       "removed", "modified", "renamed-old",
                                      "renamed-new", "written", "moved-in"};
  return Names[Action];
}

std::string Show(const std::vector<TDirChange>& Changes)
{
  std::string Text;
  for (const TDirChange& Change : Changes)
    Text += std::string(ActionName(Change.Action)) + " " + Change.FileName.toStdString() + "; ";
  return Text;
}

void MakeFolder(const QString& Path)
{
  ASSERT_TRUE(QDir().mkpath(Path)) << Path.toStdString();
}

void Rename(const QString& From, const QString& To)
{
  ASSERT_EQ(::rename(N(From).constData(), N(To).constData()), 0) << From.toStdString();
}

void Append(const QString& Path, const QByteArray& Data)
{
  QFile File(Path);
  ASSERT_TRUE(File.open(QIODevice::Append)) << Path.toStdString();
  ASSERT_EQ(File.write(Data), Data.size());
}

void Touch(const QString& Path)
{
  const int Fd = ::open(N(Path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(Fd, 0) << Path.toStdString();
  ::close(Fd);
}

// Writes the file Name (bytes, '/' between folders) below Root as the
// system names it, whatever its encoding.
void WriteNative(const QString& Root, const QByteArray& Name)
{
  const QByteArray Path = EncodeFileName(Root) + '/' + Name;
  const int Fd = ::open(Path.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_GE(Fd, 0) << Name.toStdString();
  ASSERT_EQ(::write(Fd, "x", 1), 1);
  ::close(Fd);
}

// A watch on Root that records what reaches its handlers, and waits for it.
class TWatchRun
{
public:
  explicit TWatchRun(const QString& ARoot) : FRoot(ARoot)
  {
    EnsureApp();
    Watch.SetDirectory(ARoot);
    Watch.SetOnNotify([this](TDirectoryWatch*, int, TWatchAction Action, const QString& Name) {
      Seen.push_back({Action, Name});
    });
    Watch.SetOnError([this](TDirectoryWatch*, int Code, const QString& Text) {
      Errors.push_back({Code, Text, Seen.size()});
    });
  }

  // Runs the event loop until Done holds; false when it does not within a
  // time long enough for any machine (the test fails then rather than hang).
  bool WaitFor(const std::function<bool()>& Done)
  {
    QElapsedTimer Clock;
    Clock.start();
    QEventLoop Loop;
    QTimer Tick;
    QObject::connect(&Tick, &QTimer::timeout, &Loop, [&] {
      if (Done() || Clock.elapsed() > 30'000)
        Loop.quit();
    });
    Tick.start(5);
    if (!Done())
      Loop.exec();
    return Done();
  }

  bool Saw(const QString& Name) const
  {
    return std::any_of(Seen.begin(), Seen.end(), [&](const TDirChange& C) { return C.FileName == Name; });
  }

  // Writes a new file beside the changes under test and waits for its
  // report: the kernel queues changes in order, so whatever they caused has
  // arrived by then. Writing and a new mode reach every option the tests
  // use.
  void Settle(const QString& Folder = QString())
  {
    const QString Name = u"zz-sentinel-%1"_s.arg(++FSentinels);
    const QString Path = (Folder.isEmpty() ? FRoot : Folder) + u'/' + Name;
    WriteFileBytes(Path, "s");
    ASSERT_TRUE(QFile::setPermissions(Path, QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    ASSERT_TRUE(WaitFor([&] { return Saw(Name); })) << "no report of " << Name.toStdString();
  }

  // What was seen apart from the sentinels.
  std::vector<TDirChange> Changes() const
  {
    std::vector<TDirChange> Result;
    for (const TDirChange& Change : Seen)
      if (!Change.FileName.startsWith(u"zz-sentinel-"_s))
        Result.push_back(Change);
    return Result;
  }

  struct TError
  {
    int Code;
    QString Text;
    std::size_t SeenBefore;
  };

  TDirectoryWatch Watch{1};
  std::vector<TDirChange> Seen;
  std::vector<TError> Errors;

private:
  QString FRoot;
  int FSentinels = 0;
};

// Root, and Outside for what lies beyond the watched tree.
struct TFolders
{
  QTemporaryDir Temp;
  QString Root = Temp.filePath(u"root"_s);
  QString Outside = Temp.filePath(u"outside"_s);
  TFolders() : TFolders(QDir::tempPath()) {}
  // In Base: a test of thousands of folders takes a memory file system when
  // there is one, where they are also removed quickly.
  explicit TFolders(const QString& Base) : Temp(Base + u"/keldra-watch-XXXXXX"_s)
  {
    MakeFolder(Root);
    MakeFolder(Outside);
  }
  QString R(const QString& Name) const { return Root + u'/' + Name; }
  QString O(const QString& Name) const { return Outside + u'/' + Name; }
};

struct TChangeCase
{
  const char* Name;
  std::function<void(const TFolders&)> Prepare; // before the watch starts
  std::function<void(const TFolders&)> Act;
  std::vector<TDirChange> Required; // each must be seen
  bool InOrder = false;             // and in this order
  QStringList Allowed = {};         // names that may be reported besides
  TWatchOptions Options = AllWatchOptions;
  bool SubTree = true;
  // After the first changes have arrived: proves the watches that they left.
  std::function<void(const TFolders&)> Then = {};
  std::vector<TDirChange> ThenRequired = {};
};

bool IsSubsequence(const std::vector<TDirChange>& Wanted, const std::vector<TDirChange>& Seen)
{
  auto It = Seen.begin();
  for (const TDirChange& Change : Wanted) {
    It = std::find(It, Seen.end(), Change);
    if (It == Seen.end())
      return false;
    ++It;
  }
  return true;
}

// Every required change seen, and nothing but required or allowed names.
void CheckSeen(const char* Name, const std::vector<TDirChange>& Seen, const std::vector<TDirChange>& Required,
               bool InOrder, const QStringList& Allowed)
{
  for (const TDirChange& Change : Required) {
    EXPECT_NE(std::find(Seen.begin(), Seen.end(), Change), Seen.end())
        << Name << ": missing " << ActionName(Change.Action) << " " << Change.FileName.toStdString()
        << "; seen: " << Show(Seen);
  }
  EXPECT_TRUE(!InOrder || IsSubsequence(Required, Seen)) << Name << ": out of order: " << Show(Seen);
  for (const TDirChange& Change : Seen) {
    const bool Expected = Allowed.contains(Change.FileName) ||
                          std::any_of(Required.begin(), Required.end(),
                                      [&](const TDirChange& R) { return R.FileName == Change.FileName; });
    EXPECT_TRUE(Expected) << Name << ": unexpected " << ActionName(Change.Action) << " "
                          << Change.FileName.toStdString();
  }
}

TEST(InotifyDirWatch, ReportsChangesInTheTree)
{
  const TChangeCase Cases[] = {
      {"create",
       {},
       [](const TFolders& F) { WriteFileBytes(F.R(u"a.txt"_s), "x"); },
       {{waAdded, u"a.txt"_s}, {waModified, u"a.txt"_s}, {waWritten, u"a.txt"_s}},
       true},
      {"names that are no UTF-8 or hold control characters",
       {},
       [](const TFolders& F) {
         for (const QByteArray& Name : {QByteArray("tab\there"), QByteArray("cr\rlf\n"),
                                        QByteArray("caf\xE9 \xFF"), QByteArray("line\nend")})
           WriteNative(F.Root, Name);
         ASSERT_EQ(::mkdir((EncodeFileName(F.Root) + "/dir\n\xFF").constData(), 0700), 0);
         WriteNative(F.Root, "dir\n\xFF/inside");
       },
       {{waAdded, u"tab\there"_s},
        {waAdded, u"cr\rlf\n"_s},
        {waAdded, DecodeFileName("caf\xE9 \xFF")},
        {waWritten, u"line\nend"_s},
        {waAdded, DecodeFileName("dir\n\xFF")},
        {waAdded, DecodeFileName("dir\n\xFF/inside")}}},
      {"modify",
       [](const TFolders& F) { WriteFileBytes(F.R(u"a.txt"_s), "x"); },
       [](const TFolders& F) { Append(F.R(u"a.txt"_s), "more"); },
       {{waModified, u"a.txt"_s}}},
      {"delete",
       [](const TFolders& F) { WriteFileBytes(F.R(u"a.txt"_s), "x"); },
       [](const TFolders& F) { QFile::remove(F.R(u"a.txt"_s)); },
       {{waRemoved, u"a.txt"_s}}},
      {"rename in one folder",
       [](const TFolders& F) { WriteFileBytes(F.R(u"a.txt"_s), "x"); },
       [](const TFolders& F) { Rename(F.R(u"a.txt"_s), F.R(u"b.txt"_s)); },
       {{waRenamedOld, u"a.txt"_s}, {waRenamedNew, u"b.txt"_s}},
       true},
      {"rename across folders",
       [](const TFolders& F) {
         MakeFolder(F.R(u"s1"_s));
         MakeFolder(F.R(u"s2/t"_s));
         WriteFileBytes(F.R(u"s1/a.txt"_s), "x");
       },
       [](const TFolders& F) { Rename(F.R(u"s1/a.txt"_s), F.R(u"s2/t/a.txt"_s)); },
       {{waRenamedOld, u"s1/a.txt"_s}, {waRenamedNew, u"s2/t/a.txt"_s}},
       true},
      {"renamed folder keeps watching under its new name",
       [](const TFolders& F) {
         MakeFolder(F.R(u"d/e"_s));
         WriteFileBytes(F.R(u"d/e/x"_s), "x");
       },
       [](const TFolders& F) {
         Rename(F.R(u"d"_s), F.R(u"n"_s));
         Append(F.R(u"n/e/x"_s), "more");
       },
       {{waRenamedOld, u"d"_s}, {waRenamedNew, u"n"_s}, {waModified, u"n/e/x"_s}},
       true},
      {"new folder with files created at once",
       {},
       [](const TFolders& F) {
         MakeFolder(F.R(u"n/deep"_s));
         WriteFileBytes(F.R(u"n/deep/f"_s), "x");
         WriteFileBytes(F.R(u"n/g"_s), "x");
       },
       {{waAdded, u"n"_s}, {waAdded, u"n/deep"_s}, {waAdded, u"n/deep/f"_s}, {waAdded, u"n/g"_s}},
       false,
       {u"n/deep/f"_s, u"n/g"_s},
       AllWatchOptions,
       true,
       [](const TFolders& F) { Touch(F.R(u"n/deep/later"_s)); },
       {{waAdded, u"n/deep/later"_s}}},
      {"folder moved in",
       [](const TFolders& F) {
         MakeFolder(F.O(u"m/s"_s));
         WriteFileBytes(F.O(u"m/f1"_s), "x");
         WriteFileBytes(F.O(u"m/s/f2"_s), "x");
       },
       [](const TFolders& F) { Rename(F.O(u"m"_s), F.R(u"m"_s)); },
       {{waMovedIn, u"m"_s}, {waMovedIn, u"m/f1"_s}, {waMovedIn, u"m/s"_s}, {waMovedIn, u"m/s/f2"_s}},
       false,
       {},
       AllWatchOptions,
       true,
       [](const TFolders& F) { Touch(F.R(u"m/s/f3"_s)); },
       {{waAdded, u"m/s/f3"_s}}},
      {"file moved in",
       [](const TFolders& F) { WriteFileBytes(F.O(u"f"_s), "x"); },
       [](const TFolders& F) { Rename(F.O(u"f"_s), F.R(u"f"_s)); },
       {{waMovedIn, u"f"_s}}},
      {"folder moved out",
       [](const TFolders& F) {
         MakeFolder(F.R(u"d/e"_s));
         WriteFileBytes(F.R(u"d/e/f"_s), "x");
       },
       [](const TFolders& F) { Rename(F.R(u"d"_s), F.O(u"d"_s)); },
       {{waRemoved, u"d"_s}},
       false,
       {},
       AllWatchOptions,
       true,
       [](const TFolders& F) {
         Append(F.O(u"d/e/f"_s), "more");
         Touch(F.O(u"d/g"_s));
       },
       {}},
      {"folder deleted",
       [](const TFolders& F) {
         MakeFolder(F.R(u"d"_s));
         WriteFileBytes(F.R(u"d/x"_s), "x");
       },
       [](const TFolders& F) { ASSERT_TRUE(QDir(F.R(u"d"_s)).removeRecursively()); },
       {{waRemoved, u"d/x"_s}, {waRemoved, u"d"_s}},
       true},
      {"link to an outside folder is not followed",
       [](const TFolders& F) {
         MakeFolder(F.O(u"o"_s));
         MakeLink(F.O(u"o"_s), F.R(u"link"_s));
       },
       [](const TFolders& F) {
         WriteFileBytes(F.O(u"o/f"_s), "x");
         WriteFileBytes(F.R(u"link/g"_s), "x");
         MakeFolder(F.R(u"link/h"_s));
       },
       {}},
      {"sub-folder with sub-tree",
       [](const TFolders& F) { MakeFolder(F.R(u"s/t"_s)); },
       [](const TFolders& F) { WriteFileBytes(F.R(u"s/t/f"_s), "x"); },
       {{waAdded, u"s/t/f"_s}, {waModified, u"s/t/f"_s}}},
      {"sub-folder without sub-tree",
       [](const TFolders& F) { MakeFolder(F.R(u"s/t"_s)); },
       [](const TFolders& F) {
         WriteFileBytes(F.R(u"s/f"_s), "x");
         MakeFolder(F.R(u"s/t/u"_s));
         WriteFileBytes(F.R(u"top"_s), "x");
       },
       {{waAdded, u"top"_s}, {waModified, u"top"_s}},
       false,
       {},
       AllWatchOptions,
       false},
      {"file names only",
       [](const TFolders& F) { WriteFileBytes(F.R(u"a.txt"_s), "x"); },
       [](const TFolders& F) {
         Append(F.R(u"a.txt"_s), "more");
         ASSERT_TRUE(QFile::setPermissions(F.R(u"a.txt"_s), QFileDevice::ReadOwner));
         MakeFolder(F.R(u"d"_s));
         WriteFileBytes(F.R(u"b.txt"_s), "x");
       },
       {{waAdded, u"b.txt"_s}},
       false,
       {},
       Only({woFileName})},
      {"size only",
       {},
       [](const TFolders& F) {
         WriteFileBytes(F.R(u"c.txt"_s), "x");
         Rename(F.R(u"c.txt"_s), F.R(u"d.txt"_s));
       },
       {{waModified, u"c.txt"_s}},
       false,
       {},
       Only({woSize})},
      {"attributes",
       [](const TFolders& F) { WriteFileBytes(F.R(u"a.txt"_s), "x"); },
       [](const TFolders& F) { ASSERT_TRUE(QFile::setPermissions(F.R(u"a.txt"_s), QFileDevice::ReadOwner)); },
       {{waModified, u"a.txt"_s}},
       false,
       {},
       Only({woAttributes})},
  };
  for (const TChangeCase& Case : Cases) {
    TFolders F;
    if (Case.Prepare)
      Case.Prepare(F);
    TWatchRun Run(F.Root);
    Run.Watch.SetWatchOptions(Case.Options);
    Run.Watch.SetWatchSubTree(Case.SubTree);
    Run.Watch.Start();
    Case.Act(F);
    Run.Settle();
    CheckSeen(Case.Name, Run.Changes(), Case.Required, Case.InOrder, Case.Allowed);
    if (Case.Then) {
      Run.Seen.clear();
      Case.Then(F);
      Run.Settle();
      CheckSeen(Case.Name, Run.Changes(), Case.ThenRequired, false, Case.Allowed);
    }
    EXPECT_TRUE(Run.Errors.empty()) << Case.Name << ": " << Run.Errors[0].Text.toStdString();
  }
}

TEST(InotifyDirWatch, AFolderThatCannotBeWatchedIsRefusedAtStart)
{
  TFolders F;
  WriteFileBytes(F.R(u"file"_s), "x");
  const struct
  {
    QString Folder;
    int Code;
  } Cases[] = {{F.R(u"missing"_s), ENOENT}, {F.R(u"file"_s), ENOTDIR}};
  for (const auto& Case : Cases) {
    TWatchRun Run(Case.Folder);
    try {
      Run.Watch.Start();
      ADD_FAILURE() << "watching " << Case.Folder.toStdString();
    } catch (const EDirWatchError& E) {
      EXPECT_EQ(E.ErrorCode(), Case.Code);
      EXPECT_EQ(
          E.Message(),
          u"Error trying to create file handle for \"%1\". Error code: %2"_s.arg(Case.Folder).arg(Case.Code));
    }
    EXPECT_FALSE(Run.Watch.Running());
  }
}

// The folder chosen may be a link to the real one; links below it are not
// followed.
TEST(InotifyDirWatch, TheWatchedFolderMayBeALink)
{
  TFolders F;
  MakeFolder(F.O(u"real/sub"_s));
  MakeLink(F.O(u"real"_s), F.R(u"chosen"_s));
  TWatchRun Run(F.R(u"chosen"_s));
  Run.Watch.Start();
  WriteFileBytes(F.O(u"real/sub/f"_s), "x");
  Run.Settle(F.O(u"real"_s));
  CheckSeen("link", Run.Changes(), {{waAdded, u"sub/f"_s}, {waModified, u"sub/f"_s}}, true, {});
}

TEST(InotifyDirWatch, TheWatchedFolderGoingAwayStopsTheWatch)
{
  const struct
  {
    const char* Name;
    std::function<void(const TFolders&)> Remove;
  } Cases[] = {
      {"deleted", [](const TFolders& F) { ASSERT_TRUE(QDir(F.Root).removeRecursively()); }},
      {"moved away", [](const TFolders& F) { Rename(F.Root, F.O(u"moved"_s)); }},
  };
  for (const auto& Case : Cases) {
    TFolders F;
    MakeFolder(F.R(u"sub"_s));
    TWatchRun Run(F.Root);
    int Changes = 0;
    Run.Watch.SetOnChange([&Changes](TDirectoryWatch*) { ++Changes; });
    Run.Watch.Start();
    Case.Remove(F);
    ASSERT_TRUE(Run.WaitFor([&] { return !Run.Errors.empty(); })) << Case.Name;
    EXPECT_EQ(Run.Errors[0].Code, ENOENT) << Case.Name;
    EXPECT_EQ(Run.Errors[0].Text, DirWatchErrorText(ENOENT, F.Root)) << Case.Name;
    EXPECT_FALSE(Run.Watch.Running()) << Case.Name;
    EXPECT_EQ(Changes, 2) << Case.Name << ": started and stopped";
  }
}

TEST(InotifyDirWatch, ANewFolderTakesEffectAtOnce)
{
  TFolders F;
  MakeFolder(F.O(u"b"_s));
  TWatchRun Run(F.Root);
  Run.Watch.Start();
  Run.Watch.SetDirectory(F.O(u"b"_s));
  EXPECT_TRUE(Run.Watch.Running());
  WriteFileBytes(F.R(u"old"_s), "x");
  WriteFileBytes(F.O(u"b/new"_s), "x");
  Run.Settle(F.O(u"b"_s));
  CheckSeen("new folder", Run.Changes(), {{waAdded, u"new"_s}, {waModified, u"new"_s}}, true, {});
}

// Many writes to one file arrive as a few reports, the first at once and
// then one per 100 ms at most.
TEST(InotifyDirWatch, AFloodOfWritesIsThrottled)
{
  TFolders F;
  WriteFileBytes(F.R(u"big"_s), "");
  TWatchRun Run(F.Root);
  Run.Watch.Start();
  QElapsedTimer Clock;
  Clock.start();
  {
    QFile File(F.R(u"big"_s));
    ASSERT_TRUE(File.open(QIODevice::Append | QIODevice::Unbuffered));
    const QByteArray Block(4096, 'b');
    for (int I = 0; I < 3000; ++I)
      ASSERT_EQ(File.write(Block), Block.size());
  }
  Run.Settle();
  const qint64 Elapsed = Clock.elapsed();
  const std::vector<TDirChange> Seen = Run.Changes();
  // The writes, merged, and the close that ends them.
  ASSERT_GE(Seen.size(), 2u);
  EXPECT_TRUE(std::all_of(Seen.begin(), Seen.end() - 1, [](const TDirChange& C) {
    return C == TDirChange{waModified, u"big"_s};
  }));
  EXPECT_EQ(Seen.back(), (TDirChange{waWritten, u"big"_s}));
  EXPECT_LE(qint64(Seen.size()), Elapsed / 100 + 3) << "in " << Elapsed << " ms";
}

// The reader held until the system's queue overflows: the scan that follows
// reports every file, then the overflow.
TEST(InotifyDirWatch, AnOverflowLosesNoFile)
{
  QFile Limit(u"/proc/sys/fs/inotify/max_queued_events"_s);
  ASSERT_TRUE(Limit.open(QIODevice::ReadOnly));
  const int MaxQueued = Limit.readAll().trimmed().toInt();
  if (MaxQueued <= 0 || MaxQueued > 200'000)
    GTEST_SKIP() << "the queue holds " << MaxQueued << " changes";

  TFolders F;
  for (int I = 0; I < 8; ++I)
    MakeFolder(F.R(u"s%1"_s.arg(I)));
  TWatchRun Run(F.Root);
  TInotifyDirWatchThread* Worker = nullptr;
  Run.Watch.SetBackend([&Worker](const TDirWatchSettings& Settings, std::shared_ptr<TDirWatchSink> Sink) {
    auto Thread = std::make_unique<TInotifyDirWatchThread>(Settings, std::move(Sink));
    Worker = Thread.get();
    return Thread;
  });
  Run.Watch.Start();
  Worker->HoldReader(true);
  QSet<QString> Created;
  const int Files = MaxQueued + 1000;
  for (int I = 0; I < Files; ++I) {
    const QString Name = u"s%1/f%2"_s.arg(I % 8).arg(I);
    Touch(F.R(Name));
    Created.insert(Name);
  }
  // A folder made while changes are lost gets its watch from the scan.
  MakeFolder(F.R(u"late/deeper"_s));
  for (int I = 0; I < 100; ++I) {
    const QString Name = u"late/deeper/f%1"_s.arg(I);
    Touch(F.R(Name));
    Created.insert(Name);
  }
  Worker->HoldReader(false);
  ASSERT_TRUE(Run.WaitFor([&] {
    return std::any_of(Run.Errors.begin(), Run.Errors.end(),
                       [](const TWatchRun::TError& E) { return E.Code == ErrorNotifyEnumDir; });
  }));
  const TWatchRun::TError& Overflow = Run.Errors.back();
  EXPECT_EQ(Overflow.Text, DirWatchErrorText(ErrorNotifyEnumDir, F.Root));
  QSet<QString> Reported;
  for (std::size_t I = 0; I < Overflow.SeenBefore; ++I)
    Reported.insert(Run.Seen[I].FileName);
  const QSet<QString> Missed = Created - Reported;
  EXPECT_TRUE(Missed.isEmpty()) << Missed.size() << " files missed, for example "
                                << (Missed.isEmpty() ? "" : Missed.begin()->toStdString());

  Run.Seen.clear();
  Touch(F.R(u"late/deeper/after"_s));
  Run.Settle();
  EXPECT_TRUE(Run.Saw(u"late/deeper/after"_s));
}

// A watch on Root whose worker the test can hold.
struct THeldRun
{
  explicit THeldRun(const QString& Root, TWatchOptions Options = AllWatchOptions) : Run(Root)
  {
    Run.Watch.SetWatchOptions(Options);
    Run.Watch.SetBackend([this](const TDirWatchSettings& Settings, std::shared_ptr<TDirWatchSink> Sink) {
      auto Thread = std::make_unique<TInotifyDirWatchThread>(Settings, std::move(Sink));
      Worker = Thread.get();
      return Thread;
    });
  }
  int Overflows() const
  {
    return int(std::count_if(Run.Errors.begin(), Run.Errors.end(),
                             [](const TWatchRun::TError& E) { return E.Code == ErrorNotifyEnumDir; }));
  }
  TWatchRun Run;
  TInotifyDirWatchThread* Worker = nullptr;
};

int MaxQueuedEvents()
{
  QFile Limit(u"/proc/sys/fs/inotify/max_queued_events"_s);
  return Limit.open(QIODevice::ReadOnly) ? Limit.readAll().trimmed().toInt() : 0;
}

// Count changes at little cost: one-byte writes to two files in turn, which
// the kernel cannot merge into fewer events.
void Flood(const QString& Folder, int Count)
{
  QFile A(Folder + u"/flood-a"_s), B(Folder + u"/flood-b"_s);
  ASSERT_TRUE(A.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  ASSERT_TRUE(B.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
  for (int I = 0; I < Count; I += 2) {
    ASSERT_EQ(A.write("a", 1), 1);
    ASSERT_EQ(B.write("b", 1), 1);
  }
}

// A folder made and renamed before the worker has read its creation is
// watched under its new name: what lands in it before and after is seen.
TEST(InotifyDirWatch, AFolderRenamedBeforeItsCreationIsReadIsWatched)
{
  TFolders F;
  THeldRun Held(F.Root);
  Held.Run.Watch.Start();
  Held.Worker->HoldReader(true);
  for (int I = 0; I < 5; ++I) {
    MakeFolder(F.R(u"tmp%1"_s.arg(I)));
    Rename(F.R(u"tmp%1"_s.arg(I)), F.R(u"dir%1"_s.arg(I)));
    WriteFileBytes(F.R(u"dir%1/early"_s.arg(I)), "x");
  }
  Held.Worker->HoldReader(false);
  Held.Run.Settle();
  for (int I = 0; I < 5; ++I) {
    EXPECT_TRUE(Held.Run.Saw(u"dir%1/early"_s.arg(I))) << I;
    WriteFileBytes(F.R(u"dir%1/later"_s.arg(I)), "x");
  }
  Held.Run.Settle();
  for (int I = 0; I < 5; ++I)
    EXPECT_TRUE(Held.Run.Saw(u"dir%1/later"_s.arg(I))) << I;
  EXPECT_TRUE(Held.Run.Errors.empty());
}

// What changed while changes were lost is found by what the worker knew, not
// by times alone: a folder moved into the tree keeps the old times of its
// files, yet every file is reported; a folder renamed or moved away inside
// the tree is reported as such.
TEST(InotifyDirWatch, AnOverflowFindsFoldersMovedInWithOldFiles)
{
  const int MaxQueued = MaxQueuedEvents();
  if (MaxQueued <= 0 || MaxQueued > 200'000)
    GTEST_SKIP() << "the queue holds " << MaxQueued << " changes";
  TFolders F;
  QElapsedTimer Clock;
  Clock.start();
  MakeFolder(F.O(u"old/deep"_s));
  QSet<QString> Moved;
  for (int I = 0; I < 20; ++I) {
    WriteFileBytes(F.O(u"old/f%1"_s.arg(I)), "x");
    WriteFileBytes(F.O(u"old/deep/g%1"_s.arg(I)), "x");
    Moved << u"in/f%1"_s.arg(I) << u"in/deep/g%1"_s.arg(I);
  }
  MakeFolder(F.R(u"a/b"_s));
  MakeFolder(F.R(u"gone"_s));
  // The files' change times must lie before what the worker had read last,
  // less the slack it allows for coarse clocks.
  QThread::msleep(std::max<qint64>(0, 2'200 - Clock.elapsed()));

  THeldRun Held(F.Root);
  Held.Run.Watch.Start();
  Held.Worker->HoldReader(true);
  Flood(F.Root, MaxQueued + 500);
  Rename(F.O(u"old"_s), F.R(u"in"_s));
  Rename(F.R(u"a"_s), F.R(u"renamed"_s));
  Rename(F.R(u"gone"_s), F.O(u"gone"_s));
  Held.Worker->HoldReader(false);
  ASSERT_TRUE(Held.Run.WaitFor([&] { return Held.Overflows() > 0; }));
  QSet<QString> Reported;
  for (const TDirChange& Change : Held.Run.Seen)
    Reported.insert(Change.FileName);
  const QSet<QString> Missed = Moved - Reported;
  EXPECT_TRUE(Missed.isEmpty()) << Missed.size() << " of " << Moved.size() << " missed";
  for (const TDirChange& Change :
       {TDirChange{waAdded, u"in"_s}, TDirChange{waAdded, u"in/deep"_s}, TDirChange{waRenamedOld, u"a"_s},
        TDirChange{waRenamedNew, u"renamed"_s}, TDirChange{waRemoved, u"gone"_s}})
    EXPECT_TRUE(std::find(Held.Run.Seen.begin(), Held.Run.Seen.end(), Change) != Held.Run.Seen.end())
        << "missing " << ActionName(Change.Action) << " " << Change.FileName.toStdString();
  // The folder below the renamed one is explained by its parent's rename.
  EXPECT_FALSE(Held.Run.Saw(u"a/b"_s));

  Held.Run.Seen.clear();
  Touch(F.R(u"in/deep/after"_s));
  Touch(F.R(u"renamed/b/after"_s));
  Held.Run.Settle();
  EXPECT_TRUE(Held.Run.Saw(u"in/deep/after"_s));
  EXPECT_TRUE(Held.Run.Saw(u"renamed/b/after"_s));
}

// Listing thousands of folders must not fill the queue with the listings'
// own reads, or the scan after an overflow causes the next one for ever.
TEST(InotifyDirWatch, AScanCausesNoOverflowOfItsOwn)
{
  const int MaxQueued = MaxQueuedEvents();
  if (MaxQueued <= 0 || MaxQueued > 50'000)
    GTEST_SKIP() << "the queue holds " << MaxQueued << " changes";
  const QString Memory = u"/dev/shm"_s;
  TFolders F(QFileInfo(Memory).isDir() && QFileInfo(Memory).isWritable() ? Memory : QDir::tempPath());
  // Every listing of a folder is read twice (its entries, then the end) and
  // seen by the folder and by its parent: four changes a folder.
  const int Folders = MaxQueued / 4 + 300;
  for (int I = 0; I < Folders; ++I)
    ASSERT_EQ(::mkdir(N(F.R(u"d%1"_s.arg(I))).constData(), 0755), 0);
  THeldRun Held(F.Root);
  Held.Run.Watch.Start();
  Held.Worker->HoldReader(true);
  Flood(F.R(u"d0"_s), MaxQueued + 500);
  Held.Worker->HoldReader(false);
  ASSERT_TRUE(Held.Run.WaitFor([&] { return Held.Overflows() > 0; }));
  // Long enough for several scans of the tree.
  QElapsedTimer Clock;
  Clock.start();
  Held.Run.WaitFor([&] { return Clock.elapsed() > 600; });
  EXPECT_EQ(Held.Overflows(), 1);
  Held.Run.Settle();
  EXPECT_EQ(Held.Overflows(), 1);
}

// Changes still in the system's queue at a stop, with the reader held, and
// a move out whose partner no one waits for any more: each is reported and
// delivered before the watch goes.
TEST(InotifyDirWatch, EveryChangeMadeBeforeAStopIsReported)
{
  TFolders F;
  WriteFileBytes(F.R(u"away"_s), "a");
  THeldRun Held(F.Root);
  TWatchRun& Run = Held.Run;
  Run.Watch.Start();
  Run.Settle();
  Held.Worker->HoldReader(true);
  QStringList Made;
  for (int I = 0; I < 20; ++I) {
    Made.append(u"new%1"_s.arg(I));
    WriteFileBytes(F.R(Made.back()), "n");
  }
  Rename(F.R(u"away"_s), F.O(u"away"_s));
  Run.Watch.Stop();
  Run.Watch.DeliverHandedOver();
  for (const QString& Name : Made)
    EXPECT_TRUE(Run.Saw(Name)) << Name.toStdString() << ": " << Show(Run.Seen);
  EXPECT_NE(std::find(Run.Seen.begin(), Run.Seen.end(), TDirChange{waRemoved, u"away"_s}), Run.Seen.end())
      << Show(Run.Seen);
}

TEST(InotifyDirWatch, StopEndsTheWorkerInTheMiddleOfABurst)
{
  TFolders F;
  TWatchRun Run(F.Root);
  TInotifyDirWatchThread* Worker = nullptr;
  Run.Watch.SetBackend([&Worker](const TDirWatchSettings& Settings, std::shared_ptr<TDirWatchSink> Sink) {
    auto Thread = std::make_unique<TInotifyDirWatchThread>(Settings, std::move(Sink));
    Worker = Thread.get();
    return Thread;
  });
  Run.Watch.Start();
  std::atomic<bool> Done = false;
  std::thread Burst([&] {
    for (int I = 0; !Done; ++I) {
      const QString Folder = F.R(u"b%1"_s.arg(I % 50));
      QDir().mkpath(Folder);
      Touch(Folder + u"/f%1"_s.arg(I));
    }
  });
  EXPECT_TRUE(Run.WaitFor([&] { return Run.Seen.size() > 2000; }));
  EXPECT_TRUE(Worker->Stop()) << "the worker was left behind";
  Run.Watch.Stop();
  Done = true;
  Burst.join();
  EXPECT_FALSE(Run.Watch.Running());
}

} // namespace
