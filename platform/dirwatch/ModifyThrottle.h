#pragma once

#include <QHash>
#include <QString>

#include <algorithm>
#include <chrono>
#include <deque>
#include <optional>
#include <vector>

// Keeps a flood of modifications of one name (a large file being written)
// from flooding the owner: the first modification of a name is reported at
// once, the ones that follow within Interval of its last report are merged
// into one report when that interval has run out. Times are given by the
// caller, so the rules are tested without a clock.
class TModifyThrottle
{
public:
  using TClock = std::chrono::steady_clock;
  using TTime = TClock::time_point;

  // Interval is at least one clock tick.
  explicit TModifyThrottle(TClock::duration AInterval = std::chrono::milliseconds(100))
      : FInterval(std::max(AInterval, TClock::duration(1)))
  {
  }

  // A modification of Name at Now: true to report it now, false when it is
  // held until TakeDue gives it out.
  bool Offer(const QString& Name, TTime Now);
  // Takes a held modification of Name back; true when there was one. The
  // caller reports it before another kind of change of the same name, so a
  // name's changes keep their order.
  bool TakeHeld(const QString& Name);
  // The held names whose interval has run out by Now, in the order they ran
  // out; each counts as reported at Now.
  std::vector<QString> TakeDue(TTime Now);
  // When the next held name falls due, at the earliest; none when nothing is
  // held.
  std::optional<TTime> NextDue() const;

private:
  struct TEntry
  {
    TTime Last; // the latest report
    bool Held = false;
  };
  TClock::duration FInterval;
  QHash<QString, TEntry> FEntries;
  // Every report in time order; an item whose time is no longer its entry's
  // Last is stale. Walked by TakeDue, which also forgets names that have been
  // quiet for an interval.
  std::deque<std::pair<TTime, QString>> FReports;
  int FHeldCount = 0;
};
