#pragma once

#include "common/FileUtils.h"
#include "restore/core/RestoreRules.h"

#include <QDate>
#include <QHash>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

class TTextFilter;

// The candidates of the directory page: the files of a backup folder or a
// schedule folder that a run could restore, chosen by the file filter, the
// security-copy rule and the date, with the preview lines made of them. No
// file access here: the runner walks the folders and offers what it finds.

// One candidate: a backup file.
struct TFileCopyInfo
{
  QString Source;             // the backup file: its name in its folder, or its full path
  bool Compressed = false;    // packed: .gz, .gze or single-file .zip
  bool ZipCompressed = false; // packed as a single-file .zip
  bool Encrypted = false;     // enciphered: .gze or .enc
  TFileTime FTimeStamp = 0;   // last write, UTC
  std::int64_t FSize = 0;     // bytes of the backup file; 0 when not given
  // Another program's .gz or .gze, so found by its header: restored as it
  // is, and the log says so.
  bool NotPacked = false;
  // Its header was read with its folder's listing (THeaderLook): what it is
  // is known, and a zip's header is not read again to restore it.
  bool HeaderRead = false;
};

// What the header of a container (.gz, .gze or .zip that the rules unpack)
// told where a run read it before it made the candidates of its folder.
enum THeaderKind : std::uint8_t
{
  hkNotRead, // not read: the file is taken for what its name says
  hkUnknown, // read, but it tells nothing (no gzip member, unreadable): as by its name
  hkOwn,     // a copy of the suite's own, unpacked
  hkForeign  // another program's file, or a zip of more than one file: restored as it is
};
struct THeaderLook
{
  THeaderKind Kind = hkNotRead;
  bool Encrypted = false; // hkOwn: a zip whose entry is enciphered
  QString Given;          // hkOwn: the name it gives back from its header (NameGivenFrom), if any
};

// Candidates under the names they are restored to, in the order first
// added. Names are file identities and compare case-sensitively.
class TCandidateList
{
public:
  struct TEntry
  {
    QString Name;
    TFileCopyInfo Info;
  };

  int Count() const { return int(FEntries.size()); }
  bool IsEmpty() const { return FEntries.empty(); }
  // -1 when Name is not listed.
  int IndexOf(const QString& Name) const { return FIndex.value(Name, -1); }
  // Appends Name, which must not be listed yet; its index.
  int Add(const QString& Name, const TFileCopyInfo& Info);
  const TEntry& operator[](int Index) const { return FEntries[std::size_t(Index)]; }
  TFileCopyInfo& Info(int Index) { return FEntries[std::size_t(Index)].Info; }
  void Clear();

  std::vector<TEntry>::const_iterator begin() const { return FEntries.begin(); }
  std::vector<TEntry>::const_iterator end() const { return FEntries.end(); }

private:
  std::vector<TEntry> FEntries;
  QHash<QString, int> FIndex;
};

// How the files of a backup folder become candidates.
struct TCandidateRules
{
  TUnpackOptions Unpack;
  int BakMode = 0;   // security copies: 0 ignored (plain files), 1 excluded, 2 included
  QString BakSuffix; // the suffix pattern, "bak-#"
  QDate BakDate;     // mode 2: the newest version on or before this day
};

// The candidates of one backup folder ("whole directory"), offered in
// listing order. A file whose restored name passes the filter is counted;
// then the security-copy rule decides:
//   mode 0  every file is a candidate;
//   mode 1  a file whose restored name matches the security-copy mask is not;
//   mode 2  only files written on or before BakDate take part, a security
//           copy under the name it belongs to; of one name the newest wins,
//           the first found on a tie.
// The filter and the security-copy rule judge a file by the name it has
// without a container's extension (or the name its header gives back),
// whatever its header says; another program's container (Look) is then
// restored as it is, under that name with its extension back. Two files
// that restore to the same name (a.txt and the suite's a.txt.gz, or a copy
// whose header gives its name back) cannot both be restored: the newer
// wins, the plain file on a tie, and the other is neither restored nor
// counted; SameName lists it with the winner. A container whose header
// was not read is taken for the suite's own.
class TFolderCandidates
{
public:
  TFolderCandidates(const TCandidateRules& Rules, const TTextFilter& Filter);

  // Look: what FileName's header told, where it was read.
  void Offer(const QString& FileName, TFileTime Time, std::int64_t Size, const THeaderLook& Look = {});

  const TCandidateList& List() const { return FList; }
  // Files that passed the filter, less those lost to another of the same name.
  int Counted() const { return FCounted; }
  // (the file left out, the file restored under its name), in the order met.
  const std::vector<std::pair<QString, QString>>& SameName() const { return FSameName; }

private:
  // The file's restored name before the security-copy rule, by candidate.
  bool IsPlain(int Index) const;

  const TCandidateRules& FRules;
  const TTextFilter& FFilter;
  QString FMask;
  TCandidateList FList;
  std::vector<QString> FRestored;
  int FCounted = 0;
  std::vector<std::pair<QString, QString>> FSameName;
};

// The files of one backup folder (Names, no folders) whose headers decide
// whether they restore to the same name as another of them, by the indices
// of Names: the containers (.gz, .gze, .zip that Rules unpack) not read yet
// (Looks, by index, as they are known so far) where another file may be
// restored under a name that this one may be restored under, with its
// extension (another program's file) or without (the suite's copy), after
// the security-copy rule. Any other file is restored under one name
// whatever its header says.
std::vector<std::size_t> HeadersThatDecide(const std::vector<QString>& Names,
                                           const std::vector<THeaderLook>& Looks,
                                           const TCandidateRules& Rules);

// The newest version of every file up to a day over the set folders of a
// schedule backup ("files from schedule"). Names are relative to the set
// (or drive) folder, '/'-delimited; a name written again replaces the
// candidate only when strictly newer.
class TScheduleCandidates
{
public:
  TScheduleCandidates(const TTextFilter& Filter, const QDate& RestoreDate);

  // Offers the file Relative (FileName its last component) found at
  // FullPath; false when the filter or the date leaves it out.
  bool Offer(const QString& Relative, const QString& FileName, const QString& FullPath, TFileTime Time,
             std::int64_t Size);

  const TCandidateList& List() const { return FList; }

private:
  const TTextFilter& FFilter;
  QDate FRestoreDate;
  TCandidateList FList;
};

// --- Previews ---

// One line of a preview: a folder, followed by the lines of its files.
struct TPreviewLine
{
  bool IsFolder = false;
  QString Text;      // the folder as shown, or the file's name
  int FileCount = 0; // folder lines: the file lines that follow
  QString DateText;  // file lines
  QString SizeText;  // file lines

  // The line as the preview list takes it: "*" + folder, or " " + name +
  // "|" + date + "|" + size.
  QString LineText() const;
};

// What a preview shows.
struct TRestorePreview
{
  QString Title;
  QString Base;          // the folder previewed
  QString Hint;          // PreviewHint
  bool NotEmpty = false; // show only folders that hold files
  std::vector<TPreviewLine> Lines;
};

// Appends the lines of one backup folder: a folder line "./" + Sub, then its
// candidates, the newest first in mode 2, else in listing order. Files and
// Bytes grow by the candidates' number and sizes.
void AppendFolderPreview(const QString& Sub, const TFolderCandidates& Folder, int BakMode,
                         std::vector<TPreviewLine>& Lines, int& Files, std::int64_t& Bytes);

// The lines of a schedule search: before each run of candidates in the same
// folder a line with that folder (empty for the top).
std::vector<TPreviewLine> SchedulePreviewLines(const TCandidateList& Candidates, std::int64_t& Bytes);
