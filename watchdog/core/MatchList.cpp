/*
 * Keeps texts in a set ordered by the list's case rule; every change marks the cached list of
 * entries stale, and Items rebuilds it on demand.
 */
#include "watchdog/core/MatchList.h"

#include "common/PathUtils.h"

const QStringList& TMatchList::Items() const
{
  if (FChanged) {
    FItems = QStringList(FSet.begin(), FSet.end());
    FChanged = false;
  }
  return FItems;
}

bool TMatchList::Add(const QString& Text)
{
  const bool Added = FSet.insert(Text).second;
  FChanged = FChanged || Added;
  return Added;
}

bool TMatchList::Remove(const QString& Text)
{
  const bool Removed = FSet.erase(Text) != 0;
  FChanged = FChanged || Removed;
  return Removed;
}

int TMatchList::RemoveBelow(const QString& Folder)
{
  const QString Prefix = WithTrailingDelimiter(Folder);
  int Removed = 0;
  // Entries starting with Prefix sort together from its lower bound, so the loop ends at the first
  // that does not, under the set's case rule.
  for (auto It = FSet.lower_bound(Prefix);
       It != FSet.end() && It->startsWith(Prefix, FSet.key_comp().Case);) {
    It = FSet.erase(It);
    ++Removed;
  }
  FChanged = FChanged || Removed > 0;
  return Removed;
}

void TMatchList::Clear()
{
  FSet.clear();
  FItems.clear();
  FChanged = false;
}

void TMatchList::SetCommaText(const QString& Text)
{
  Clear();
  for (const QString& Item : Text.split(u','))
    if (!Item.trimmed().isEmpty())
      Add(Item.trimmed());
}
