#pragma once

#include "common/UniqueFd.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>

// Value in Bytes bytes, little-endian, appended to To; and read back.
void PutNumber(QByteArray& To, std::uint64_t Value, int Bytes = 8);
std::uint64_t NumberAt(const char* Data, int Bytes = 8);

// A file beside the settings that the monitoring notes in as things happen,
// one write a record, and reads back after whatever ended the run before (a
// stop, a kill, a power cut): its header (a line naming what it holds), then
// records, each its payload's length (4 bytes), the payload and its CRC-32
// (4 bytes), numbers little-endian. A record the kernel took is kept
// whatever becomes of the process; Flush makes the records durable.
//
// A broken or hostile file costs its records from the break on, nothing
// else: it is read up to the first record that is not whole (its length,
// its checksum, or a payload no writer makes), and one larger than it can be
// is not read at all. One process notes in a file at a time (an flock lock).
class TRecordFile
{
public:
  // Takes the payload of a whole record; false for one no writer makes,
  // which ends the reading there.
  using TTake = std::function<bool(const char* Payload, qsizetype Size)>;

  // Payloads hold MinPayload to MaxPayload bytes.
  TRecordFile(QByteArray Header, qsizetype MinPayload, qsizetype MaxPayload);

  // Opens FileName (made when missing) under the lock, removes what a write
  // anew killed on its way left beside it (its temporary files), and hands
  // the payload of each whole record to Take; a file of more than MaxBytes
  // is not read. Broken: the file holds more than its header and whole
  // records (cut short, broken, too large, another header), and is best
  // written anew. 0, or the errno (ELOOP: a link, EISDIR: a folder, ENXIO:
  // no regular file, EWOULDBLOCK: another process notes there), the file
  // closed then.
  [[nodiscard]] int Open(const QString& FileName, std::int64_t MaxBytes, const TTake& Take, bool& Broken);
  bool IsOpen() const { return FFd.IsValid(); }
  // The bytes of the file: its header and whole records.
  std::int64_t Size() const { return FSize; }

  // The record of Payload as the file holds it.
  static QByteArray Framed(const QByteArray& Payload);
  // The bytes of the record of a payload of Size bytes.
  static constexpr qsizetype FramedSize(qsizetype Size) { return 4 + Size + 4; }

  // Appends Records (Framed) in one write. False where that failed: what
  // part of it was written is cut off, so that the records before it stay
  // readable, and the file is closed.
  bool Append(const QByteArray& Records);
  // Writes the file anew with its header and Records (Framed), in a
  // temporary file renamed over it, and notes in that from then on. 0 or
  // the errno: the file as it was is noted in still where the new one could
  // not be written, none where it could not be opened again.
  [[nodiscard]] int Rewrite(const QByteArray& Records);
  // Cuts the file back to its header and the first Kept bytes of records
  // after it: the other records are kept elsewhere now. False where that
  // failed, the file closed then.
  bool Clear(qsizetype Kept = 0);
  // Makes the records appended since the last call durable.
  void Flush();

private:
  const QByteArray FHeader;
  const qsizetype FMinPayload;
  const qsizetype FMaxPayload;
  QString FFileName;
  TUniqueFd FFd;
  std::int64_t FSize = 0;
  bool FUnflushed = false;
};
