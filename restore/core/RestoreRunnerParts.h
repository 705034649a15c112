#pragma once

// What the files of the restore runner share: the markers of its log lines,
// the sizes that decide how a file is restored, and small helpers. Only the
// restore runs' own files include it.

#include "engine/DestNames.h"
#include "restore/core/RestoreCandidates.h"
#include "restore/core/RestoreRules.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class EZipError;
class TCopyThread;
class TDestEntry;
class TEncryption;
class TFileWorkPool;
struct TFileCopyInfo;

namespace RestoreParts {

// A backup file of at most this many bytes is restored as one step: a stop or
// a pause takes effect at the next file. Even inflated at the highest ratio
// deflate allows it is done in well under a second.
inline constexpr std::int64_t SmallFileSize = 0x10000;

inline const QString SkipMarker = QStringLiteral("   => ");
inline const QString ErrorMarker = QStringLiteral("  *** ");
// The first line of an archive's entry.
inline const QString EntryMarker = QStringLiteral("  ->  ");

// The name the backup file Name of the folder Folder restores to where it is
// a container Unpack unpacks and bears a name given to the name its header
// holds (NameGivenByHeader: cut to fit, numbered, what a destination
// refuses replaced); empty for any other file. Only a name that may be
// given (MayBeGivenName) costs a look at the file.
QString GivenNameIn(const QString& Folder, const QString& Name, const TUnpackOptions& Unpack);

// What the header of the backup file Name of the folder Folder, a container
// the rules unpack (.gz, .gze or .zip), tells, read once as its restore
// would read it: a gzip member with the suite's size subfield (GzFileKind)
// or a single-file zip of the suite's is its own, with the name it gives
// back where its name may be a name given to it (MayBeGivenName); any other
// gzip member, any other zip and a .zip that is none is another program's;
// a .gz or .gze that is no regular file, no gzip member or cannot be read
// tells nothing (hkUnknown), nor does a zip that cannot be read.
THeaderLook LookAtHeader(const QString& Folder, const QString& Name);

// The names the backup folder Folder restores to, as a destination that
// stores names apart asks for them (TDestinationTree::StoreNamesApart): each
// file under the name Rules restore it to (by its extension, or a
// container's header where it bears a name given to that name,
// NameGivenByHeader; in mode 2 of the security copies also under the name it
// belongs to), each folder as it is. Nothing where Folder cannot be read.
std::vector<TLocalName> RestoredNamesIn(const QString& Folder, const TCandidateRules& Rules);

// Line, the log line of a file, with the path it is stored under where that
// is not the one its name gives (the destination refuses a character of it
// or takes it for another file's).
QString StoredAsLine(const QString& Line, const QString& StoredPath);

// "Found: " and Count files, as the status line shows a listing's count.
QString FoundText(int Count);

// A copy error's text, with Detail in parentheses where there is one.
QString ErrorText(int Code, const QString& Detail);

// The copy thread that restores a backup file of Kind from Source to Dest,
// deciphering with Key when given.
std::unique_ptr<TCopyThread> MakeCopyThread(const TFileCopyInfo& Kind, const QString& Source,
                                            const TDestEntry& Dest, TEncryption* Key);

// Runs Work(From, To) for the items First to Last on Pool's workers, in
// shares enough to a worker that a hand-over costs less than they do and few
// enough that every worker gets some; then Done(From, To) of each share on
// this thread, in their order. Returns once every share is done.
void InShares(TFileWorkPool& Pool, std::size_t First, std::size_t Last,
              const std::function<void(std::size_t, std::size_t)>& Work,
              const std::function<void(std::size_t, std::size_t)>& Done);

// An archive entry's name as the user reads it: the reader lists '\'
// delimiters.
inline QString ShownName(QString EntryName)
{
  return EntryName.replace(u'\\', u'/');
}

// The detail of an archive's failure for the log and the error list: the
// reader's message, which names the archive (and the entry), with the
// system's or the reader's reason.
QString ZipFailureDetail(const EZipError& E);

// Detail of a failure to open Archive, naming it: the error of every file
// that was to come from it.
QString ArchiveDetail(const QString& Archive, const QString& Detail);

} // namespace RestoreParts
