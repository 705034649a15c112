#pragma once

#include "common/FileUtils.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// The names a destination takes, and the names of one folder's entries made
// distinct where it would take two of them for one file.

// How the file system of a destination folder takes names and times.
struct TDestNameRules
{
  bool FoldsCase = false;   // "A.txt" and "a.txt" name one file
  bool FatNames = false;    // refuses \ : * ? " < > | and a trailing dot or blank
  bool Utf8Only = false;    // refuses a name holding a byte that is not UTF-8
  bool CoarseTimes = false; // keeps a modification time less finely than it was set (FAT: in steps of 2 s)
};

// Whether the file system of Folder (a folder's descriptor) takes names
// byte for byte, known by its type: one of the usual local ones (ext4, XFS,
// Btrfs, tmpfs), the folder not folding case (ext4's and tmpfs's casefold).
// False for the others, FUSE and network file systems among them, which may
// fold case or take one name for another: only what they do tells.
bool TakesNamesAsTheyAre(int Folder);

// The rules of the file system of Folder (a folder's descriptor). FAT, exFAT
// and NTFS are known by their type and keep all four rules; one that takes
// names as they are (TakesNamesAsTheyAre) keeps none, and nothing is made
// there. Any other file system is judged by what it does, since FUSE and network file systems
// cannot be told apart by their type (bindfs over ext4 is as FUSE as exFAT
// through FUSE): a named temporary file is made in Folder (TTempFile, so
// that one left by a process killed meanwhile goes at the next write there),
// looked up under its name in upper case, given a time of an odd second and
// a fraction, and two more such files are tried with FAT's reserved
// characters and with a byte that is not UTF-8. Nothing stays. A folder
// where nothing can be made keeps no rule.
TDestNameRules DestNameRulesOf(int Folder);

// The longest name of a folder entry, in UTF-8 bytes.
constexpr int MaxEntryNameBytes = 255;

// Name as a destination with Rules takes it: with FatNames every character
// FAT refuses (\ : * ? " < > |, codes 0 to 31 and 127) and a trailing dot
// or blank become '_', with Utf8Only every byte that is not UTF-8 (a lone
// surrogate of DecodeFileName) does; otherwise Name as it is. The result
// has as many characters as Name.
QString ReplaceRefusedChars(const QString& Name, const TDestNameRules& Rules);

// Bytes cut to at most Size without splitting a UTF-8 sequence.
QByteArray CutUtf8(const QByteArray& Bytes, qsizetype Size);

// One entry of a folder: Base its name (made safe already, fitting 255 bytes
// with Suffix), Suffix what is put after it (".gz", or nothing).
struct TLocalName
{
  QString Base;
  QString Suffix;
};

// The final names of Names, Base + Suffix, made distinct: the first entry of
// a name keeps it; a later one that would land on the same name (two entries
// of one name, two names that come out the same once made safe, names that
// differ only in case where CaseInsensitive) gets the number " (2)" before
// the extension of its Base ("Photo (2).JPG" + Suffix), or the next number
// that no entry of the folder has, its name cut so that it still fits 255
// bytes. The same names in the same order give the same results, so a later
// run finds the files of an earlier one.
std::vector<QString> DistinctLocalNames(const std::vector<TLocalName>& Names, bool CaseInsensitive);

// Name.Base with " (N)" before its extension, and Name.Suffix; cut so that it
// fits 255 bytes. A name whose only dot leads it (".profile") has no
// extension.
QString NumberedLocalName(const TLocalName& Name, int N);
// Name.Base with Mark (" (2)", ".bak-1") before its extension, and
// Name.Suffix; cut as NumberedLocalName cuts so that it fits 255 bytes.
QString MarkedLocalName(const TLocalName& Name, const QString& Mark);

// Finds the name an entry told apart takes: NumberedLocalName with the first
// number from 2 on whose name Taken says is free. Taken must hold for a name
// for as long as the search is used once it held (names are taken, never
// freed) and say the same of names that fold alike (as CaseInsensitive
// says). A number found taken for one entry is not tried again for the next
// entry whose numbered names are the same but for case, so that entries of
// one name told apart cost time in proportion to their count, not to its
// square; the names found are those a search from 2 finds.
class TNumberSearch
{
public:
  explicit TNumberSearch(bool CaseInsensitive) : FCaseInsensitive(CaseInsensitive) {}

  QString NumberedName(const TLocalName& Name, const std::function<bool(const QString& Final)>& Taken);

private:
  bool FCaseInsensitive;
  // The key of the numbered names of a pattern (their parts before and
  // after the number, and the suffix) -> the first number not known to be
  // taken.
  QHash<QString, int> FNext;
};

// Whether Name, as a folder entry's name, fits MaxEntryNameBytes.
bool FitsEntryName(const QString& Name);

// Name.Base + Name.Suffix where it fits 255 bytes; otherwise cut to fit as
// NumberedLocalName cuts: the part before Name.Base's extension cut between
// two characters, the extension and the suffix kept.
QString FittedLocalName(const TLocalName& Name);

// Whether Stored is a name other than Own + Suffix that a writer gives
// Own + Suffix: Own with what a destination refuses replaced
// (ReplaceRefusedChars, as FAT and as a file system that takes UTF-8 only
// refuse it), then cut to fit 255 bytes with Suffix (FittedLocalName: only
// a name that does not fit is cut), or numbered from 2 on
// (NumberedLocalName), as TStoredFolderNames stores the names of a folder
// that a destination would take for one file and the writers store a name
// that leaves no room for the suffix of its copy.
bool IsGivenNameOf(const QString& Stored, const QString& Own, const QString& Suffix);

// Whether Stored may be such a name given to another (IsGivenNameOf), by its
// looks alone: it holds '_', a number " (N)", or too many bytes to leave room
// for a suffix of its own. A name of none of these is the name it was given
// for.
bool MayBeGivenName(const QString& Stored);

// Whether a destination with Rules takes every name as it is given.
inline bool TakesEveryName(const TDestNameRules& Rules)
{
  return !Rules.FoldsCase && !Rules.FatNames && !Rules.Utf8Only;
}

// The names the entries of one source folder are stored under in a
// destination folder with Rules: what the destination refuses replaced
// (ReplaceRefusedChars), a name that does not fit 255 bytes with its suffix
// cut to fit (FittedLocalName), and names that would then land on one file
// told apart by DistinctLocalNames: the names it takes as they are first,
// each part in the order of their bytes, so that the same names give the
// same stored names in every run, and the first keeps its own. A name that
// came later than those given (a container that turned out to be another
// program's and keeps its extension) is given one after them, never one of
// theirs.
class TStoredFolderNames
{
public:
  TStoredFolderNames() = default;
  // Names: every entry of the source folder (a name given twice counts
  // once), as the destination would take it unchanged: Base, and Suffix
  // after it (".gz", or nothing).
  TStoredFolderNames(const TDestNameRules& Rules, std::vector<TLocalName> Names);

  // The name Base + Suffix is stored under; the same for the same name.
  QString NameOf(const QString& Base, const QString& Suffix = QString());

private:
  QString KeyOf(const QString& Name) const;
  // Base + Suffix as the destination takes it before names are told apart:
  // what it refuses replaced, cut to fit with a suffix.
  TLocalName SafeName(const QString& Base, const QString& Suffix) const;

  TDestNameRules FRules;
  QSet<QString> FNatural;          // the keys of the names given, made safe
  QSet<QString> FTaken;            // the keys of the names handed out
  QHash<QString, QString> FStored; // Base + Suffix -> its stored name
};

// The stored names of a source's tree written beneath a destination with
// Rules, folder by folder (TStoredFolderNames): each source folder's names
// are asked of NamesIn once, the first time one of its entries is named.
class TStoredPaths
{
public:
  // The entries the source holds in its folder Folder (relative, '/'
  // between its names, empty for the top), files and folders.
  using TNamesIn = std::function<std::vector<TLocalName>(const QString& Folder)>;

  TStoredPaths(const TDestNameRules& Rules, TNamesIn NamesIn);

  // The name the entry Base + Suffix of the source folder Folder is stored
  // under.
  QString NameOf(const QString& Folder, const QString& Base, const QString& Suffix = QString());
  // Relative (a source path, '/' between its names) with each name as its
  // folder stores it.
  QString PathOf(const QString& Relative);

private:
  TDestNameRules FRules;
  TNamesIn FNamesIn;
  QHash<QString, TStoredFolderNames> FFolders;
};

// The files of one restore that would land on one name: one of them is
// restored, the newest (the latest backup of the file), on a tie the one
// restored as it is (no container) over a container, else the first
// offered; each other one is left out, and the run says so. Names compare
// byte for byte: names that differ only in case are two files, which a
// destination that folds case stores apart (TStoredFolderNames).
class TSameNameFiles
{
public:
  // Offers the next file (its index: the number offered before it),
  // restored to Name, last written at Time; Plain where it is restored as
  // it is. An empty Name lands on no name (a file that fails before it is
  // named).
  void Offer(const QString& Name, TFileTime Time, bool Plain = false);
  // The index of the file restored in place of file Index; -1 where Index
  // is restored itself.
  int KeptFor(int Index) const;
  // The number of files left out.
  int LeftOut() const { return FLeftOut; }

private:
  struct TFile
  {
    QString Name;
    TFileTime Time;
    bool Plain;
  };
  std::vector<TFile> FFiles;
  QHash<QString, int> FKept; // name -> the file restored to it
  int FLeftOut = 0;
};

// The names that the entries of source folders take in a destination that
// folds case, where two entries whose names differ only in case would be
// one file: each folder is listed once, and the entries of one name but for
// case are told apart by DistinctLocalNames in the order they were made
// (their birth time, else their modification time, then their bytes), so
// that the oldest keeps its name and a file made later never takes the name
// of one whose copies are there already.
class TFoldedNames
{
public:
  // SuffixOf gives a file's suffix in the destination (".gz"); folders get
  // none. Names are compared as a destination with Rules takes them
  // (ReplaceRefusedChars, case folded where it folds case).
  explicit TFoldedNames(std::function<QString(const QString& Name)> SuffixOf,
                        const TDestNameRules& Rules = {.FoldsCase = true});

  // The name (without suffix) that the entry Name of the source folder
  // Folder (a path) takes; Name itself where nothing else would land on it,
  // or where Folder cannot be listed.
  QString NameOf(const QString& Folder, const QString& Name);
  // Path (relative, '/' between its names) below the source folder Base,
  // each name as NameOf gives it.
  QString PathOf(const QString& Base, const QString& Path);

  // The key under which the destination takes Name + Suffix: one key for
  // the names it takes for one entry.
  QString KeyOf(const QString& Name, const QString& Suffix) const;
  // The suffix of the entry Name of Folder in the destination: none for a
  // folder.
  QString SuffixOf(const QString& Folder, const QString& Name);
  // The entries of the source folder Folder that the destination would take
  // under the key of Name (Name's own included), the oldest first; Name
  // alone where Folder does not hold it or cannot be listed.
  QStringList Rivals(const QString& Folder, const QString& Name);
  // Whether an entry of Folder other than Name has Key as its own name's
  // key.
  bool KeyOfAnother(const QString& Folder, const QString& Key, const QString& Name);

private:
  struct TEntry
  {
    QString Name;
    QString Suffix;
    QString Key;
  };
  // One source folder listed: its entries, the oldest first.
  struct TListing
  {
    std::vector<TEntry> Entries;
    QHash<QString, QString> Names;          // entry -> its name, where it differs
    QHash<QString, qsizetype> Positions;    // entry -> its place in Entries
    QHash<QString, QList<qsizetype>> ByKey; // key -> the places of its entries, the oldest first
  };
  const TListing& ListingOf(const QString& Folder);

  std::function<QString(const QString& Name)> FSuffixOf;
  TDestNameRules FRules;
  QHash<QString, TListing> FFolders;
};
