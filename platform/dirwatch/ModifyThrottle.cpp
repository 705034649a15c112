/*
 * Holds back repeated modifications of one name. A report opens an interval, and offers within it
 * only mark the name held. TakeDue walks the reports in time order and gives out each held name
 * whose interval has ended, counting that as a fresh report.
 */
#include "platform/dirwatch/ModifyThrottle.h"

bool TModifyThrottle::Offer(const QString& Name, TTime Now)
{
  const auto It = FEntries.find(Name);
  // An example with a 100 ms interval: an offer at 0 reports, an offer at 30 is held, and
  // TakeDue(100) gives the name out with Last at 100.
  if (It != FEntries.end() && Now - It->Last < FInterval) {
    if (!It->Held) {
      It->Held = true;
      ++FHeldCount;
    }
    return false;
  }
  if (It == FEntries.end())
    FEntries.insert(Name, {Now, false});
  else {
    // Subtracting the bool undoes the held count only where the entry was held.
    FHeldCount -= It->Held;
    *It = {Now, false};
  }
  FReports.emplace_back(Now, Name);
  return true;
}

bool TModifyThrottle::TakeHeld(const QString& Name)
{
  const auto It = FEntries.find(Name);
  if (It == FEntries.end() || !It->Held)
    return false;
  It->Held = false;
  --FHeldCount;
  return true;
}

std::vector<QString> TModifyThrottle::TakeDue(TTime Now)
{
  std::vector<QString> Due;
  while (!FReports.empty() && FReports.front().first + FInterval <= Now) {
    auto [Time, Name] = std::move(FReports.front());
    FReports.pop_front();
    const auto It = FEntries.find(Name);
    // A report whose time is not the entry's Last was overtaken by a later report of the name.
    if (It == FEntries.end() || It->Last != Time)
      continue;
    if (!It->Held) {
      // A name that stayed quiet for a whole interval is forgotten, so its next offer reports at
      // once.
      FEntries.erase(It);
      continue;
    }
    *It = {Now, false};
    --FHeldCount;
    FReports.emplace_back(Now, Name);
    Due.push_back(std::move(Name));
  }
  return Due;
}

std::optional<TModifyThrottle::TTime> TModifyThrottle::NextDue() const
{
  if (FHeldCount == 0)
    return std::nullopt;
  // The front report may be stale or not held, so this is the earliest possible time. A held entry
  // always has its report still queued, so the deque is not empty here.
  return FReports.front().first + FInterval;
}
