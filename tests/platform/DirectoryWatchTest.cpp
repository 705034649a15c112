// The owner's side of a watch, on the test backend: settings, restarts,
// delivery and errors, without a system watch.

#include "platform/dirwatch/DirectoryWatch.h"
#include "platform/dirwatch/FakeDirWatch.h"

#include "tests/support/TestSupport.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

using namespace Qt::StringLiterals;

// A watch on the test backend that records what reaches its handlers.
struct TRecordedWatch
{
  // Wires watch 7 to the fake backend and the folder "/data/w"; the notify handler checks sender
  // and id before recording, and the error handler records Running() as it was during the call, so
  // tests can tell whether the watch stopped before reporting.
  TRecordedWatch()
  {
    EnsureApp();
    Watch.SetBackend(Fake.Backend());
    Watch.SetDirectory(u"/data/w"_s);
    Watch.SetOnNotify([this](TDirectoryWatch* Sender, int Id, TWatchAction Action, const QString& Name) {
      EXPECT_EQ(Sender, &Watch);
      EXPECT_EQ(Id, 7);
      Seen.push_back({Action, Name});
    });
    Watch.SetOnChange([this](TDirectoryWatch*) { ++Changes; });
    Watch.SetOnError([this](TDirectoryWatch*, int Code, const QString& Text) {
      Errors.push_back({Code, Text, Watch.Running()});
    });
  }

  struct TError
  {
    int Code;
    QString Text;
    bool RunningThen;
  };

  TFakeDirWatchBackend Fake;
  // Id 7 matches the check in the notify handler above.
  TDirectoryWatch Watch{7};
  std::vector<TDirChange> Seen;
  std::vector<TError> Errors;
  // Tests reset this after construction because setting the folder on a stopped watch already
  // counts one change.
  int Changes = 0;
};

// A backend that keeps every worker's sink, to report through a worker that
// has been stopped or replaced.
struct TKeptSinks
{
  // A worker that does nothing and whose Stop reports success, so the watch treats it as gone
  // while its sink stays alive in Sinks.
  struct TIdle final : TDirWatchThread
  {
    bool Stop() override { return true; }
  };

  TDirWatchBackend Backend()
  {
    // The lambda captures this, so the TKeptSinks must outlive any watch using the backend; each
    // start appends one sink, in start order.
    return [this](const TDirWatchSettings&, std::shared_ptr<TDirWatchSink> Sink) {
      Sinks.push_back(std::move(Sink));
      return std::make_unique<TIdle>();
    };
  }

  std::vector<std::shared_ptr<TDirWatchSink>> Sinks;
};

// One change of each of the six actions, one with a sub-path, so a filter's effect shows in which
// entries survive.
const std::vector<TDirChange> AllKinds = {{waAdded, u"a"_s},        {waRemoved, u"b"_s},
                                          {waModified, u"sub/c"_s}, {waRenamedOld, u"d"_s},
                                          {waRenamedNew, u"e"_s},   {waWritten, u"f"_s}};

TEST(DirectoryWatch, StartNeedsAFolderAndAWatchableOne)
{
  // Both an empty and an all-blank folder must throw, start no worker and send no change notice.
  for (const QString& Empty : {QString(), u"  \t "_s}) {
    TRecordedWatch R;
    R.Watch.SetDirectory(Empty);
    R.Changes = 0;
    try {
      R.Watch.Start();
      ADD_FAILURE() << "started without a folder";
    } catch (const EDirWatchError& E) {
      EXPECT_EQ(E.Message(), u"Please specify a directory to watch"_s);
    }
    EXPECT_FALSE(R.Watch.Running());
    EXPECT_TRUE(R.Fake.Started().empty());
    EXPECT_EQ(R.Changes, 0);
  }

  TRecordedWatch R;
  R.Changes = 0;
  R.Fake.FailNextStart(ENOENT, u"Error trying to create file handle"_s);
  EXPECT_THROW(R.Watch.Start(), EDirWatchError);
  EXPECT_FALSE(R.Watch.Running());
  EXPECT_EQ(R.Changes, 0);
  // A failed start leaves the watch ready for the next one.
  R.Watch.Start();
  EXPECT_TRUE(R.Watch.Running());
  R.Watch.Start();
  EXPECT_EQ(R.Fake.Started().size(), 1u);
  EXPECT_EQ(R.Changes, 1);
}

TEST(DirectoryWatch, NewSettingsRestartARunningWatch)
{
  const struct
  {
    const char* Name;
    std::function<void(TDirectoryWatch&)> Set;
    bool Restarts;
    std::function<bool(const TDirWatchSettings&)> Took; // the restarted worker's settings
  } Cases[] = {
      {"same folder with blanks around",
       [](TDirectoryWatch& W) { W.SetDirectory(u" /data/w\t"_s); },
       false,
       {}},
      // Names are case-sensitive: another case is another folder.
      {"folder in other case", [](TDirectoryWatch& W) { W.SetDirectory(u"/data/W"_s); }, true,
       [](const TDirWatchSettings& S) { return S.Directory == u"/data/W"_s; }},
      {"another folder", [](TDirectoryWatch& W) { W.SetDirectory(u" /data/x "_s); }, true,
       [](const TDirWatchSettings& S) { return S.Directory == u"/data/x"_s; }},
      {"sub-tree off", [](TDirectoryWatch& W) { W.SetWatchSubTree(false); }, true,
       [](const TDirWatchSettings& S) { return !S.WatchSubTree; }},
      {"sub-tree on again", [](TDirectoryWatch& W) { W.SetWatchSubTree(true); }, false, {}},
      {"file names only", [](TDirectoryWatch& W) { W.SetWatchOptions(WatchOptionBit(woFileName)); }, true,
       [](const TDirWatchSettings& S) { return S.Options == WatchOptionBit(woFileName); }},
      {"every option again", [](TDirectoryWatch& W) { W.SetWatchOptions(AllWatchOptions); }, false, {}},
      {"added only", [](TDirectoryWatch& W) { W.SetWatchActions(WatchActionBit(waAdded)); }, true,
       [](const TDirWatchSettings&) { return true; }},
  };
  for (const auto& Case : Cases) {
    TRecordedWatch R;
    R.Watch.Start();
    R.Changes = 0;
    Case.Set(R.Watch);
    EXPECT_TRUE(R.Watch.Running()) << Case.Name;
    // Exactly one worker running after a restart shows the old one was stopped before the new one
    // started.
    EXPECT_EQ(R.Fake.Running(), 1) << Case.Name;
    if (Case.Restarts) {
      ASSERT_EQ(R.Fake.Started().size(), 2u) << Case.Name;
      EXPECT_TRUE(Case.Took(R.Fake.Started().back())) << Case.Name;
      // Setting a value equal to the current one, after trimming blanks, causes no restart and no
      // notice; the defaults are therefore sub-tree on and every option.
      EXPECT_EQ(R.Changes, 3) << Case.Name << ": stop, start and the new setting";
    } else {
      EXPECT_EQ(R.Fake.Started().size(), 1u) << Case.Name;
      EXPECT_EQ(R.Changes, 0) << Case.Name;
    }
  }

  // A stopped watch only takes the value.
  TRecordedWatch R;
  R.Changes = 0;
  R.Watch.SetDirectory(u"/data/y"_s);
  EXPECT_FALSE(R.Watch.Running());
  EXPECT_TRUE(R.Fake.Started().empty());
  EXPECT_EQ(R.Changes, 1);
}

TEST(DirectoryWatch, OnlyTheChosenActionsReachTheHandler)
{
  const struct
  {
    TWatchActions Actions;
    std::vector<TDirChange> Expected;
  } Cases[] = {
      {AllWatchActions, AllKinds},
      {WatchActionBit(waAdded), {AllKinds[0]}},
      {TWatchActions(WatchActionBit(waRenamedOld) | WatchActionBit(waRenamedNew)),
       {AllKinds[3], AllKinds[4]}},
      {0, {}},
  };
  for (const auto& Case : Cases) {
    TRecordedWatch R;
    R.Watch.SetWatchActions(Case.Actions);
    R.Watch.Start();
    // With actions 0 nothing reaches the handler, though all six changes are emitted.
    ASSERT_TRUE(R.Fake.Emit(AllKinds));
    // Delivered from the event loop, not during the worker's call.
    EXPECT_TRUE(R.Seen.empty());
    QCoreApplication::processEvents();
    // The action set is printed as a number to label the failed row.
    EXPECT_EQ(R.Seen, Case.Expected) << int(Case.Actions);
  }
}

// Stop does not drop changes already queued for the event loop.
TEST(DirectoryWatch, ChangesHandedOverBeforeAStopAreStillDelivered)
{
  TRecordedWatch R;
  R.Watch.Start();
  R.Fake.Emit(AllKinds);
  R.Watch.Stop();
  QCoreApplication::processEvents();
  EXPECT_EQ(R.Seen, AllKinds);
}

// At a stop before the watch goes, its owner takes what is handed over
// without waiting for the event loop.
TEST(DirectoryWatch, WhatWasHandedOverIsDeliveredWhenAsked)
{
  TRecordedWatch R;
  R.Watch.Start();
  R.Fake.Emit(AllKinds);
  R.Watch.Stop();
  // Delivers at once; the later processEvents must find nothing left, so nothing arrives twice.
  R.Watch.DeliverHandedOver();
  EXPECT_EQ(R.Seen, AllKinds);
  QCoreApplication::processEvents();
  EXPECT_EQ(R.Seen, AllKinds) << "delivered once";
}

TEST(DirectoryWatch, AStoppedWorkerNoLongerReachesItsWatch)
{
  EnsureApp();
  TKeptSinks Kept;
  int Calls = 0;
  {
    TDirectoryWatch Watch(1);
    Watch.SetBackend(Kept.Backend());
    Watch.SetDirectory(u"/data/w"_s);
    Watch.SetOnNotify([&Calls](TDirectoryWatch*, int, TWatchAction, const QString&) { ++Calls; });
    Watch.SetOnError([&Calls](TDirectoryWatch*, int, const QString&) { ++Calls; });
    Watch.Start();
    Watch.Stop();
    // A worker left behind by Stop reports late.
    Kept.Sinks[0]->Changes(AllKinds);
    Kept.Sinks[0]->Error(EIO, u"late"_s, true);
    QCoreApplication::processEvents();
    EXPECT_EQ(Calls, 0);

    // Changes still queued when the watch goes, go with it.
    Watch.Start();
    // Sinks[1] belongs to the restarted worker; the watch is destroyed at the closing brace before
    // processEvents runs, so these queued changes must not reach the handlers.
    Kept.Sinks[1]->Changes(AllKinds);
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(Calls, 0);
}

TEST(DirectoryWatch, AFatalErrorStopsOnlyTheWorkerThatMetIt)
{
  TRecordedWatch R;
  R.Watch.Start();
  // The last argument marks the error fatal: false leaves the watch running, true stops it and
  // sends one change notice before the handler runs.
  R.Fake.EmitError(ErrorNotifyEnumDir, u"overflow"_s, false);
  QCoreApplication::processEvents();
  EXPECT_TRUE(R.Watch.Running());

  R.Changes = 0;
  R.Fake.EmitError(ENOENT, u"gone"_s, true);
  QCoreApplication::processEvents();
  EXPECT_FALSE(R.Watch.Running());
  EXPECT_EQ(R.Changes, 1);
  ASSERT_EQ(R.Errors.size(), 2u);
  EXPECT_EQ(R.Errors[0].Code, ErrorNotifyEnumDir);
  EXPECT_TRUE(R.Errors[0].RunningThen);
  EXPECT_EQ(R.Errors[1].Code, ENOENT);
  EXPECT_EQ(R.Errors[1].Text, u"gone"_s);
  EXPECT_FALSE(R.Errors[1].RunningThen);

  // An error that a replaced worker queued before its end leaves the new
  // worker running.
  TKeptSinks Kept;
  TDirectoryWatch Watch(2);
  Watch.SetBackend(Kept.Backend());
  Watch.SetDirectory(u"/data/a"_s);
  Watch.Start();
  // This fatal error is queued from the first worker, then SetDirectory replaces that worker, so
  // processing it must leave the new one running.
  Kept.Sinks[0]->Error(ENOENT, u"gone"_s, true);
  Watch.SetDirectory(u"/data/b"_s);
  QCoreApplication::processEvents();
  EXPECT_TRUE(Watch.Running());
}

} // namespace
