#include "engine/StoredNamesApart.h"

#include <utility>

void TStoredNamesApart::StoreNamesApart(const TDestNameRules& Rules, TStoredPaths::TNamesIn NamesIn)
{
  FStoresApart = !TakesEveryName(Rules);
  FStored = std::make_unique<TStoredPaths>(Rules, std::move(NamesIn));
}

QString TStoredNamesApart::StoredPath(const QString& Relative)
{
  // A folder has no suffix: only rules change its name.
  return FStoresApart ? FStored->PathOf(Relative) : Relative;
}

QString TStoredNamesApart::StoredName(const QString& Folder, const QString& Name, const QString& Suffix)
{
  // Where every name is taken as it is, a folder's names are asked for only
  // once a name does not fit with its suffix.
  if (!FStored || (!FStoresApart && (Suffix.isEmpty() || FitsEntryName(Name + Suffix))))
    return Name + Suffix;
  return FStored->NameOf(Folder, Name, Suffix);
}

void TStoredNamesApart::Forget()
{
  FStored.reset();
  FStoresApart = false;
}
