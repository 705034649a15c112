#pragma once

#include "engine/ZipDirectory.h"
#include "engine/ZipSegmentSource.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class TEncryption;
class TZipStream;

// What the end records of an archive tell of its central directory.
struct TZipEnd
{
  std::int64_t At = -1;         // where the end record starts in the archive file
  std::int64_t ArchiveSize = 0; // of the archive file (the last segment)
  std::uint32_t ThisDisk = 0;   // the number of the last segment
  std::uint32_t StartDisk = 0;  // the segment the directory starts in
  std::uint64_t Count = 0;      // of the entries
  std::uint64_t DirSize = 0;
  std::uint64_t DirOffset = 0; // within StartDisk
  // The directory runs up to the end record: its entries are read up to
  // there instead of counted.
  bool ToEnd = false;
};

// Reads the central directory of an archive into a directory, in three
// steps: the end records found and checked (ReadEnd), the reading placed at
// the directory (SeekDirectory), and the records read one after another,
// each checked, its extra fields read and its name decoded (ReadEntries).
// Every failure raises EZipError "Error reading from ..." with a code of
// TZipRead::ReadDirectory; entries read before it stay in the directory.
class TZipDirectoryReader
{
public:
  // Called for every entry read, with its index and listed name, before it
  // is added to the directory.
  using TOnEntry = std::function<void(int Index, const QString& Name)>;

  // Stream: the archive file (its last segment), named ArchiveName in
  // messages. Encryption, where given, deciphers enciphered names.
  // PumpEvents: the reader runs on the program's main thread, and handles
  // the events waiting every few milliseconds, so that a window stays
  // responsive.
  TZipDirectoryReader(TZipStream& Stream, const QString& ArchiveName, TEncryption* Encryption,
                      bool PumpEvents);

  TZipDirectoryReader(const TZipDirectoryReader&) = delete;
  TZipDirectoryReader& operator=(const TZipDirectoryReader&) = delete;

  // Finds the end record, looked for back from the end of the file over an
  // archive comment (FindZipEndRecord), with the zip64 records it defers
  // to, and checks that the directory fits them.
  const TZipEnd& ReadEnd();
  // Notes in Dir the archive file it is read from, where that is one file,
  // and places the reading at the directory's start.
  void SeekDirectory(TZipDirectory& Dir);
  // Reads the directory's records into Dir, and marks the entries whose data
  // cannot be read (TZipDataFaults).
  void ReadEntries(TZipDirectory& Dir, const TOnEntry& OnEntry);

private:
  [[noreturn]] void Fail(int Number) const;
  // The zip64 end record at At, which the locator names, in place of the
  // end record's values.
  void ReadZip64End(std::uint64_t At);
  // Without zip64 records, an end record whose count or directory fields
  // hold their largest values: the directory runs up to it.
  void ReadUpToEndRecord();
  // Room in Dir for the entries the end record counts, as far as the
  // directory's size can hold them, and for their names.
  void Reserve(TZipDirectory& Dir) const;
  // Whether the reading has reached the end record.
  bool AtEnd() const;
  // Reads exactly Len bytes of the directory.
  void ReadPart(void* Data, std::int64_t Len);
  // Reads one record, the entry Index, into Dir.
  void ReadRecord(int Index, TZipDirectory& Dir, const TOnEntry& OnEntry);
  // Walks the extra field of a record (FBuffer) into H; NameBytes becomes
  // the deciphered name where it is enciphered. Whether the suite's writer
  // stored the name as the file system holds it.
  [[nodiscard]] bool ReadExtraField(TPkHeader& H, QByteArray& NameBytes);
  // The zip64 extra block (0x0001): the sizes, offset and segment that the
  // record's fields cannot hold.
  void ReadZip64Field(const unsigned char* Data, int Len, TPkHeader& H) const;
  // Handles the events waiting, every few milliseconds (PumpEvents).
  void PumpEvents();

  TZipStream& FStream;
  const QString& FArchiveName;
  TEncryption* FEncryption;
  bool FPumpEvents;
  std::chrono::steady_clock::time_point FLastPumped;
  TZipEnd FEnd;
  std::optional<TZipSegmentSource> FSource;
  QByteArray FBuffer; // a record's extra field, then its comment
  bool FNameFailed = false;
};
