#pragma once

#include "engine/DestNames.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

// The names a device's files and folders are stored under in a destination
// belong to the device names they were given to, across runs: a name that
// another entry of the folder takes too once made safe, or that differs
// only in case where the destination folds case, is stored under a number
// (DistinctLocalNames), and a later run must find it again there even when
// the device has gained a file whose name comes out the same. What each run
// gave is noted in a record of the program's own, one destination at a
// time; a newcomer takes a name that is free and never one that the record
// or a file there holds for another entry.

// One entry of a destination folder as a run named it.
struct TStoredName
{
  QString Name;   // the device's name (its display name)
  QString Suffix; // what its copy adds: ".gz", ".zip" or nothing
  bool Folder = false;
  QString Stored; // the name it is stored under, with the suffix

  bool operator==(const TStoredName&) const = default;
};

// One entry of a device folder to be named: the device's name, and its
// local name (made safe for the destination) with the suffix of its copy.
struct TNameRequest
{
  QString Name;
  TLocalName Local;
  bool Folder = false;
};

// The names a destination folder holds now: as they are, and as keys
// (folded where the destination folds case).
struct TPresentNames
{
  QSet<QString> Exact;
  QSet<QString> Keys;
};

// The names of Entries (a device folder's, in the device's order) in a
// destination folder whose earlier runs' names are Noted (the record's
// entries for the folder) and which holds Present now:
//  1. an entry noted keeps the name noted for it (entries of one name in
//     the order noted);
//  2. an entry whose name needs no change keeps it where a file of that
//     name is there and nothing noted holds it for another entry;
//  3. the others, in their order, take their own local name, or the next
//     number " (N)" of it, that no entry has taken or noted, no file there
//     holds and that is no other entry's own name.
// Into an empty folder with nothing noted this gives what DistinctLocalNames
// gives.
std::vector<QString> StoredLocalNames(const std::vector<TNameRequest>& Entries,
                                      const std::vector<TStoredName>& Noted, const TPresentNames& Present,
                                      bool FoldsCase);

// What the record keeps of a folder named Final (StoredLocalNames or
// DistinctLocalNames of Entries): every entry stored under another name
// than its own, and every entry whose own name another entry shares; of
// the entries Noted before, those the device no longer has while a file of
// their name is still there (the name stays theirs).
std::vector<TStoredName> NotedNames(const std::vector<TNameRequest>& Entries,
                                    const std::vector<QString>& Final, const std::vector<TStoredName>& Noted,
                                    const TPresentNames& Present, bool FoldsCase);

// Whether the names of Entries need the record: some entry's local name is
// not its own, or two entries share one.
bool NamesNeedRecord(const std::vector<TNameRequest>& Entries, bool FoldsCase);

// The record of the names stored in one destination, kept in a file of the
// program's settings folder (StoredNamesFile) beside the records of the
// other destinations: UTF-8 lines, each a list of names as a device path
// keeps them (DevicePathOf), a destination's line and the lines of its
// entries after it.
class TStoredNames
{
public:
  // Reads the record of Base (an absolute folder) from File. A missing or
  // unreadable file holds no record; one larger than any record is
  // dropped unread.
  void Load(const QString& File, const QString& Base);

  // Whether Base had a record: every run into it since noted its names, so
  // that a file there without a note belongs to the entry of its name.
  bool Known() const { return FKnown; }
  // The entries noted for the folder Relative below Base ('/' between its
  // names, empty for Base itself); none where nothing is noted.
  const std::vector<TStoredName>* Folder(const QString& Relative) const;
  // Notes Names as the folder's entries.
  void SetFolder(const QString& Relative, std::vector<TStoredName> Names);

  // Writes the record of Base into File, with the records of the other
  // destinations as File holds them now, where anything changed or Base had
  // none: 0 or the errno (WriteLogFile's: no link is written through).
  [[nodiscard]] int Save(const QString& File);

private:
  QString FBase;
  bool FKnown = false;
  bool FChanged = false;
  QHash<QString, std::vector<TStoredName>> FFolders;
};

// The record of the stored names: in the settings folder (SettingsFolder,
// else the default one), KeldraDeviceNames.txt.
QString StoredNamesFile();
