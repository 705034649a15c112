#pragma once

#include <QHash>
#include <QString>

class TDestFolder;

// The files of a run on their way through its pool of workers: handed in
// and not yet in place, by the name each goes to in its folder
// (TDestFolder::FoldedPath, one key for the names that a destination which
// ignores case takes for one file). A file whose name one of them takes
// looks at the destination only once that one is in place. Several may be
// on their way to one name: it stays taken until the last is in place.
class TFilesOnTheirWay
{
public:
  // A file on its way to Key (TDestFolder::FoldedPath).
  void Add(const QString& Key) { ++FCount[Key]; }
  // One file of Key is in place, or goes no further.
  void Leave(const QString& Key);
  // Whether a file on its way lands on Folder's entry Name, or on one that
  // differs in case only.
  bool Holds(const TDestFolder& Folder, const QString& Name) const;

private:
  QHash<QString, int> FCount; // how many are on their way, by key
};
