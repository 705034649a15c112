#pragma once

#include "engine/DestNames.h"

#include <QString>

#include <memory>

// The names a run stores a source's entries under beneath a destination
// tree's root. Made with the tree and given to it (TDestinationTree's
// constructor), which forgets them when it is opened again; callers hand
// the stored path to TDestinationTree::Enter and the stored name to
// TDestFolder::Entry.
//   TStoredNamesApart Names;
//   TDestinationTree Tree(nullptr, &Names);
//   ... Tree.Open(Target, Create) ...
//   Names.StoreNamesApart(Tree.NameRules(), NamesIn);
//   Tree.Enter(Names.StoredPath(Sub), true, Folder) ... Folder.Entry(Names.StoredName(Sub, Name))
class TStoredNamesApart
{
public:
  // From now on until the tree's next Open, where the root's file system
  // refuses names or folds case (Rules, the tree's NameRules), the run
  // stores a source's names apart (TStoredPaths): NamesIn(Folder) names the
  // entries the source holds in its folder Folder (relative to the top of
  // what the run writes beneath the root), asked once a folder. Elsewhere
  // the names stay as they are, but for a name that does not fit 255 bytes
  // with the suffix its writer adds (".gz", ".zip"): its folder's names are
  // asked for then, and it is stored as TStoredPaths stores it, cut to fit.
  void StoreNamesApart(const TDestNameRules& Rules, TStoredPaths::TNamesIn NamesIn);
  // Whether the root's file system makes the run store names apart.
  bool StoresNamesApart() const { return FStoresApart; }
  // Relative, a path of the source's names beneath the root, as the run
  // stores it; Relative itself where names are not stored apart.
  QString StoredPath(const QString& Relative);
  // The name the entry Name (+ Suffix) of the source folder Folder is
  // stored under; Name + Suffix where names are not stored apart and it
  // fits.
  QString StoredName(const QString& Folder, const QString& Name, const QString& Suffix = QString());
  // Forgets the names stored: the tree was opened again.
  void Forget();

private:
  std::unique_ptr<TStoredPaths> FStored; // the names stored apart, until the next Open
  bool FStoresApart = false;             // the root's file system refuses names or folds case
};
