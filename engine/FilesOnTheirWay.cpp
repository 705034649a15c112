// The files of a run on their way through its pool of workers.
#include "engine/FilesOnTheirWay.h"

#include "engine/DestinationTree.h"

void TFilesOnTheirWay::Leave(const QString& Key)
{
  if (const auto Found = FCount.find(Key); Found != FCount.end() && --*Found == 0)
    FCount.erase(Found);
}

bool TFilesOnTheirWay::Holds(const TDestFolder& Folder, const QString& Name) const
{
  // Most runs have none on their way: no key is made then.
  return !FCount.isEmpty() && FCount.contains(Folder.FoldedPath(Name));
}
