#pragma once

#include "engine/DestNames.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// The names a monitor's copies take below the destination where it would
// not take a source name as it is: a destination that folds case, on which
// names that differ only in case are one file, or one that refuses
// characters of a name (FAT's, bytes that are not UTF-8).
//
// A name is stored with its refused characters replaced
// (ReplaceRefusedChars), and with " (2)" or the next free number before its
// extension where another name holds it already. Entries of one source
// folder that would take one name are given names in the order they were
// made (TFoldedNames): the oldest keeps its own. A stored name, once given,
// stays its source name's: the monitor keeps the names given where they
// differ from the source names (TGivenNames) in its settings, so that a
// later copy goes to the same copy and its older copies after the file that
// kept its name was deleted, or after a restart; and no other source name
// is given it. A name is free where no name given in its folder and no
// entry of the destination folder has its key, but the source name's own
// copy under its very name: an entry of another name (the copies of a file
// deleted since) keeps its place.

// The names given: a path below the monitored folder ('/' between names) ->
// the name its last part is stored under, where that is not its own.
using TGivenNames = QHash<QString, QString>;

namespace Watchdog {

class TStoredNames
{
public:
  // The entries of the destination folder Relative (below the destination,
  // stored names); none where it is not there.
  using TListFolder = std::function<QStringList(const QString& Relative)>;

  // SuffixOf gives a file's suffix in the destination (".gz").
  TStoredNames(const TDestNameRules& Rules, std::function<QString(const QString& Name)> SuffixOf,
               TGivenNames Given, TListFolder ListFolder);

  // The path that Path, below the source folder Base, is stored under below
  // the destination folder StoredBase (relative, the copies of Base's
  // entries).
  QString PathOf(const QString& Base, const QString& StoredBase, const QString& Path);
  // The names PathOf gave that were not given before.
  const TGivenNames& Added() const { return FAdded; }

  // Relative as a destination with Rules takes it: each name with its refused
  // characters replaced.
  static QString ReplacedPath(const QString& Relative, const TDestNameRules& Rules);

private:
  // The names taken in one source folder: its names given, by key, and the
  // entries of its copies' folder in the destination, by key.
  struct TFolder
  {
    QSet<QString> Given;
    QHash<QString, QString> Entries; // key -> the entry's own name
    bool Listed = false;
  };
  // The name that the entry Name of the source folder Parent (below Base)
  // is stored under, in the destination folder StoredParent.
  QString NameOf(const QString& Base, const QString& Parent, const QString& StoredParent,
                 const QString& Name);
  // Gives the entries of Parent that would take the name of Name their
  // names, the oldest first.
  void GiveNames(const QString& Base, const QString& Parent, const QString& StoredParent,
                 const QString& Name);
  // Whether Stored + Suffix is free in Folder; Own: Stored is the source
  // name itself, whose copy under that very name is its own.
  bool IsFree(TFolder& Folder, const QString& StoredParent, const QString& Stored, const QString& Suffix,
              bool Own);
  TFolder& FolderOf(const QString& Parent);
  QString Key(const QString& Name) const;

  TDestNameRules FRules;
  TGivenNames FGiven;
  TGivenNames FAdded;
  TGivenNames FNatural; // given this pass under their own names
  TListFolder FListFolder;
  TFoldedNames FSources;
  QHash<QString, TFolder> FFolders; // source folder below Base -> what is taken
};

} // namespace Watchdog
