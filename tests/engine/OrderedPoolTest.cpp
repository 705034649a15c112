// The order of a run's files from its pool of workers: lines in order, and
// what a stop lets through. The same with and without workers.
#include "engine/OrderedPool.h"

#include "engine/FileWorkPool.h"
#include "engine/RunControl.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <numeric>
#include <vector>

namespace {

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

} // namespace
