// The order of a run's files from its pool of workers: lines in order, and
// what a stop lets through. The same with and without workers.
#include "engine/OrderedPool.h"

#include "engine/FileErrors.h"
#include "engine/FileWorkPool.h"
#include "engine/RunControl.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cerrno>
#include <future>
#include <numeric>
#include <ostream>
#include <vector>

namespace {

using namespace Qt::StringLiterals;

// Run on one worker (no pool: everything on the run's thread) and on three.
class OrderedPoolTest : public testing::TestWithParam<int>
{
protected:
  TRunControl Control;
  TOrderedPool Order{Control};
  const std::unique_ptr<TFileWorkPool> Pool = Order.Make(GetParam());
};

// A file named before the stop ends as on one worker; one not named does
// not go on.
TEST_P(OrderedPoolTest, StopLetsOnlyTheNamedFileGoOn)
{
  EXPECT_EQ(Pool == nullptr, GetParam() == 1);
  EXPECT_TRUE(Order.FileGoesOn(Pool.get()));
  QStringList Named;
  Order.NameFileWaitedFor(QStringLiteral("a"), [&](const QString& Name) { Named << Name; });
  Control.Stop();
  EXPECT_TRUE(Order.FileGoesOn(Pool.get()));
  EXPECT_FALSE(Order.FileGoesOn(Pool.get()));
  EXPECT_FALSE(Order.GoOn(Pool.get()));
  Order.NameFileWaitedFor(QStringLiteral("b"), [&](const QString& Name) { Named << Name; });
  EXPECT_EQ(Named, QStringList{QStringLiteral("a")});
  Order.End(Pool.get());
}

// Lines come in the order they were handed in; those after a stop are
// dropped.
TEST_P(OrderedPoolTest, LinesInOrderUntilTheStop)
{
  std::vector<int> Seen;
  for (int I = 0; I < 20; ++I)
    Order.InOrder(Pool.get(), [&, I] {
      Seen.push_back(I);
      if (I == 9)
        Control.Stop();
    });
  Order.End(Pool.get());
  // Without workers the lines run at once, each as it is handed in: only
  // the loop itself would end there.
  std::vector<int> Expected(Pool ? 10 : 20);
  std::iota(Expected.begin(), Expected.end(), 0);
  EXPECT_EQ(Seen, Expected);
}

INSTANTIATE_TEST_SUITE_P(Workers, OrderedPoolTest, testing::Values(1, 3));

// A file that failed for want of space, b, is tried again on the run's
// thread once every file in hand (c) has its lines; a failure of another
// kind is told as it is, and a run stopped before b's turn comes tries
// nothing again. The same on a pool of one worker and of three.
struct TSpaceCase
{
  const char* Name;
  int Code;
  int Error;      // the errno behind Code
  bool StopFirst; // the run stops in c's lines
  const char* Seen;
};

[[maybe_unused]] void PrintTo(const TSpaceCase& Case, std::ostream* Out)
{
  *Out << Case.Name;
}

class TryAgainForSpace : public testing::TestWithParam<TSpaceCase>
{
};

TEST_P(TryAgainForSpace, OnceTheFilesInHandAreInPlace)
{
  const TSpaceCase& C = GetParam();
  for (const int Workers : {1, 3}) {
    SCOPED_TRACE(Workers);
    TRunControl Control;
    TOrderedPool Order(Control);
    const std::unique_ptr<TFileWorkPool> Pool = Order.Make(Workers, true);
    ASSERT_NE(Pool, nullptr);
    QStringList Seen;
    // Every file is in hand before the first one's lines come.
    std::promise<void> AllInHand;
    const std::shared_future<void> InHand = AllInHand.get_future().share();
    const auto Write = [InHand](int) { InHand.wait(); };
    Pool->Submit(Write, [&] { Seen << u"a"_s; });
    Pool->Submit(Write, [&] {
      Seen << u"b"_s;
      if (!Order.TryAgainForSpace(*Pool, C.Code, C.Error, nullptr, [&] { Seen << u"b again"_s; }))
        Seen << u"b told"_s;
    });
    Pool->Submit(Write, [&] {
      Seen << u"c"_s;
      if (C.StopFirst)
        Control.Stop();
    });
    AllInHand.set_value();
    Order.End(Pool.get());
    EXPECT_EQ(Seen.join(u", "_s).toStdString(), C.Seen);
  }
}

const TSpaceCase SpaceCases[] = {
    {"full_disk", CopyErrorCode(ckError, ceLowDiskSpace), 0, false, "a, b, c, b again"},
    {"quota_on_write", CopyErrorCode(ckError, ceWriteFile), EDQUOT, false, "a, b, c, b again"},
    {"no_space_on_rename", CopyErrorCode(ckError, ceRenameTemporary), ENOSPC, false, "a, b, c, b again"},
    {"other_failure", CopyErrorCode(ckError, ceWriteFile), EIO, false, "a, b, b told, c"},
    {"stopped_first", CopyErrorCode(ckError, ceLowDiskSpace), 0, true, "a, b, c"},
};

INSTANTIATE_TEST_SUITE_P(Cases, TryAgainForSpace, testing::ValuesIn(SpaceCases),
                         [](const testing::TestParamInfo<TSpaceCase>& Info) { return Info.param.Name; });

} // namespace
