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
// gave is noted in a record kept in the destination itself, beside the
// copies, so that a run finds it whoever starts it and by whatever path the
// destination is reached; a newcomer takes a name that is free and never one
// that the record or a file there holds for another entry.

class TDestFolder;

// The record's name in the destination's folder: hidden, and a name no entry
// of the device is stored under there (StoredLocalNames reserves it).
inline const QString StoredNamesRecord = QStringLiteral(".KeldraDeviceNames.txt");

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
// (folded where the destination folds case); and the keys of the names the
// program keeps there for itself (the record's), which no entry takes.
struct TPresentNames
{
  QSet<QString> Exact;
  QSet<QString> Keys;
  QSet<QString> Reserved = {};
};

// The names of Entries (a device folder's, in the device's order) in a
// destination folder whose earlier runs' names are Noted (the record's
// entries for the folder) and which holds Present now:
//  1. an entry noted keeps the name noted for it (entries of one name in
//     the order noted);
//  2. an entry whose name needs no change keeps it where a file of that
//     name is there and nothing noted holds it for another entry; without
//     a record (Recorded false: the file may be the copy of any entry whose
//     name comes out the same) only where no other entry's local name lands
//     on it;
//  3. the others, in their order, take their own local name, or the next
//     number " (N)" of it, that no entry has taken or noted, no file there
//     holds, that is not Reserved and that is no other entry's own name.
// Into an empty folder with nothing noted this gives what DistinctLocalNames
// gives.
std::vector<QString> StoredLocalNames(const std::vector<TNameRequest>& Entries,
                                      const std::vector<TStoredName>& Noted, const TPresentNames& Present,
                                      bool FoldsCase, bool Recorded = true);

// The notes of Noted that a destination with Rules can use: a stored name
// that is one plain component (not empty, ".", "..", no '/' or control
// character), fits a name's 255 bytes, holds nothing the destination
// refuses and, for a file, ends in its suffix. A note that fails gives its
// entry a new name.
std::vector<TStoredName> UsableNotes(const std::vector<TStoredName>& Noted, const TDestNameRules& Rules);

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

namespace Device {

// The record of the names stored in one destination, kept in the
// destination's folder (StoredNamesRecord): UTF-8 lines, each a list of
// names as a device path keeps them (DevicePathOf), the destination's line
// ("." for the folder it lies in) and the lines of its entries after it. The
// previous version kept the records of all destinations in a file of the
// settings folder (StoredNamesFile), each under the destination's path; a
// destination without a record of its own is read from there.
class TStoredNames
{
public:
  // Reads the record in the destination folder Root (its descriptor);
  // where it holds none, Base's (an absolute folder) in LegacyFile. A
  // missing or unreadable record, or a link at its name, is none; one larger
  // than any record is dropped unread.
  void Load(int Root, const QString& LegacyFile, const QString& Base);

  // Whether the destination had a record: every run into it since noted its
  // names, so that a file there without a note belongs to the entry of its
  // name.
  bool Known() const { return FKnown; }
  // The entries noted for the folder Relative below Base ('/' between its
  // names, empty for Base itself); none where nothing is noted.
  const std::vector<TStoredName>* Folder(const QString& Relative) const;
  // Notes Names as the folder's entries.
  void SetFolder(const QString& Relative, std::vector<TStoredName> Names);
  // Whether any entry is noted.
  bool HoldsNames() const { return !FFolders.isEmpty(); }

  // Writes the record into Root, the destination's folder (a temporary file
  // renamed over it, no link written through), where anything changed since
  // Root's record was read, or Root held none and some entry is noted: 0 or
  // the errno.
  [[nodiscard]] int Save(const TDestFolder& Root);

private:
  // Takes the entries of the destination Key of Lines.
  void ReadLines(const std::vector<QStringList>& Lines, const QString& Key);

  bool FKnown = false;
  bool FInRoot = false; // Root holds the record as read
  bool FChanged = false;
  QHash<QString, std::vector<TStoredName>> FFolders;
};

} // namespace Device

// The previous version's record of the stored names: in the settings folder
// (SettingsFolder, else the default one), KeldraDeviceNames.txt.
QString StoredNamesFile();
