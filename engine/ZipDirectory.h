#pragma once

#include "common/FileUtils.h"
#include "common/TextEncoding.h"

#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>
#include <sys/stat.h>

// One central-directory entry: what listing, extracting and comparing it
// need, and no more, since an archive may list millions of entries. Its name
// is kept by the directory (TZipDirectory).
class TPkHeader
{
public:
  // The exact last-write time (UTC) from an NTFS (0x000A) or extended
  // timestamp (0x5455) extra field of the central directory; 0 without one.
  TFileTime ExactTime = 0;
  std::int64_t Offset = 0; // of the local header within its segment
  std::int64_t CSize = 0;  // cipher overhead included for AES entries
  std::int64_t USize = 0;
  std::uint32_t TimeStamp = 0; // DOS date (high word) and time, local time
  std::uint32_t CRC = 0;
  std::uint16_t GpFlag = 0;
  std::uint16_t Attr = 0; // Windows file attributes
  std::uint16_t CompMethod = 0;
  std::uint16_t Segment = 0; // segment of the local header
  std::uint16_t EncVers = 0; // AE-1 or AE-2
  std::uint16_t EncMeth = 0; // compression under the AES layer
  std::uint8_t EncMode = 0;  // AES strength 1 to 3, 0 without AES
  // A folder: the stored name ends with '/' or '\', or the folder attribute
  // is set. An entry of size 0 is an empty file otherwise.
  bool IsDir = false;
  bool Zip64 = false; // an offset or size beyond 32 bits
  // Where the entry's local header and data lie, as ReadDirectory found it:
  // within the archive before the directory and apart from every other
  // entry, or not; an entry at fault is listed but never read.
  enum TDataFault : std::uint8_t
  {
    dfNone,
    dfOutside, // runs past the end of the data (into the directory, or
               // beyond the file: an archive cut short)
    dfOverlap  // shares bytes with another entry
  };
  TDataFault DataFault = dfNone;
};

// The last-write time an entry is extracted with: its exact time where the
// archive holds one, else its DOS time (2-second steps, local time); 0 for
// an invalid DOS time.
TFileTime EntryWriteTime(const TPkHeader& H);

// One entry of the directory as a directory hands it out: its listed name,
// made for the asking, and its header, which stays with the directory.
struct TZipDirEntry
{
  QString Name;
  const TPkHeader* Header = nullptr;
};

// The entries of a central directory, in directory order: one header each,
// and the listed names (as file names' bytes, EncodeFileName) one after
// another in one shared block, so that
// an entry costs its header and its name's bytes. A directory never changes
// once read; whoever keeps it (SharedDirectory) keeps the names without a
// copy, also after the archive is closed.
class TZipDirectory
{
public:
  std::size_t size() const { return FHeaders.size(); }
  bool empty() const { return FHeaders.empty(); }
  // The entry I (I below size()).
  TZipDirEntry operator[](std::size_t I) const { return {Name(I), &FHeaders[I]}; }
  const TPkHeader& Header(std::size_t I) const { return FHeaders[I]; }
  // The listed name of entry I, and its bytes (EncodeFileName), valid as
  // long as the directory.
  QString Name(std::size_t I) const
  {
    const QByteArrayView Bytes = NameBytes(I);
    return DecodeFileName(Bytes.data(), Bytes.size());
  }
  QByteArrayView NameBytes(std::size_t I) const
  {
    const std::size_t From = I == 0 ? 0 : FNameEnds[I - 1];
    return QByteArrayView(FNames.data() + From, qsizetype(FNameEnds[I] - From));
  }
  // The index of H, a header of this directory; -1 for another one.
  std::ptrdiff_t IndexOf(const TPkHeader& H) const;
  // Whether the archive file open as Handle is the one file the directory
  // was read from, as it was then: the same file, of the same size and
  // last-write time. Info is its status where it was looked at.
  [[nodiscard]] bool ReadFrom(int Handle, struct stat& Info) const;
  // Where the directory starts in that file.
  std::int64_t DirOffset() const { return FDirOffset; }

  // Iterates the entries as TZipDirEntry values.
  class TIterator
  {
  public:
    using iterator_category = std::input_iterator_tag;
    using value_type = TZipDirEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = TZipDirEntry;
    TIterator(const TZipDirectory& Dir, std::size_t I) : FDir(&Dir), FI(I) {}
    TZipDirEntry operator*() const { return (*FDir)[FI]; }
    TIterator& operator++()
    {
      ++FI;
      return *this;
    }
    TIterator operator++(int)
    {
      TIterator Was = *this;
      ++FI;
      return Was;
    }
    bool operator==(const TIterator& Other) const { return FI == Other.FI; }

  private:
    const TZipDirectory* FDir;
    std::size_t FI;
  };
  TIterator begin() const { return {*this, 0}; }
  TIterator end() const { return {*this, size()}; }

private:
  friend class TZipDirectoryReader;
  void Add(const TPkHeader& H, const QString& Name);

  std::vector<TPkHeader> FHeaders;
  std::vector<std::uint64_t> FNameEnds; // where each name ends in FNames
  std::string FNames;
  // The archive file it was read from, as it was then (an archive of one
  // file; Size -1 else), and where its directory starts: another reader of
  // the same, unchanged file takes it over (TZipRead::ReuseDirectory).
  std::uint64_t FDev = 0;
  std::uint64_t FIno = 0;
  std::int64_t FSize = -1;
  std::int64_t FMTimeSec = 0;
  std::int64_t FMTimeNsec = 0;
  std::int64_t FDirOffset = 0;
};
