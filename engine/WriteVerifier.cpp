/*
 * Reads a file that was just written back from the disk and checks its CRC-32 and plain size
 * against the values the work held after writing. Open must succeed before any Check method,
 * because each check reads through FCopy. Each check saves the written CRC and size, announces a
 * verify step with a negative total, and resets the counts. It then decodes the copy in its own
 * format (plain, gzip, ZIP or encrypted) through the shared buffer and compares the new counts
 * with the saved ones.
 */
#include "engine/WriteVerifier.h"

#include "engine/Containers.h"
#include "engine/FileErrors.h"
#include "engine/WriteFileStream.h"

#include <QString>

#include <chrono>
#include <fcntl.h>
#include <thread>

namespace {

// A failed check of the data read back is a failed verification; a cancel
// stays what it is.
[[nodiscard]] int VerifyFailure(int Result)
{
  if (Result == 0 || Result == UserBreakCode)
    return Result;
  return CopyErrorCode(ckError, ceVerification);
}

} // namespace

TWriteVerifier::TWriteVerifier(TCopyWork& Work, TCopyBuffer& Buffer) : FWork(Work), FBuffer(Buffer) {}

TWriteVerifier::~TWriteVerifier() = default;

int TWriteVerifier::Open(const TWriteFileStream& Written, std::uint32_t MaxWait)
{
  // The 26 attempts have 25 pauses between them, so together they wait about MaxWait seconds; for
  // example, MaxWait 5 gives a Pause of 200 ms and 25 × 200 = 5000 ms in all.
  const auto Pause = std::chrono::milliseconds(std::int64_t(MaxWait) * 1000 / 25);
  int Error = 0;
  // The first attempt starts at once, and only later attempts sleep first; the loop gives up with
  // the last open error kept in Error.
  for (int Attempt = 0; Attempt < 26; ++Attempt) {
    if (Attempt > 0)
      std::this_thread::sleep_for(Pause);
    TUniqueFd Fd;
    if ((Error = Written.OpenForReading(Fd)) == 0) {
      // The written pages are on the disk (flushed before); dropping them
      // from the cache makes the reads come from the disk.
      posix_fadvise(Fd.Get(), 0, 0, POSIX_FADV_DONTNEED);
      FCopy = std::make_unique<TReadFileStream>(std::move(Fd));
      return 0;
    }
    // Cancellation is checked after each failed attempt, so a user break does not have to wait out
    // the remaining pauses.
    if (FWork.Cancelled())
      return UserBreakCode;
  }
  // Reports the full time that was tried (25 pauses), for example " (5000ms)" after the system
  // message when MaxWait is 5.
  FWork.Text = SystemErrorMessage(Error) + QStringLiteral(" (%1ms)").arg(25 * Pause.count());
  return CopyErrorCode(ckError, ceOpenVerification);
}

void TWriteVerifier::Close()
{
  // Releases the stream and its descriptor; after this a check must not run until Open succeeds
  // again.
  FCopy.reset();
}

int TWriteVerifier::CheckCopy()
{
  // The work's Crc and UTotal still hold the write's results here; they are saved before the
  // read-back overwrites them.
  const std::uint32_t Written = FWork.Crc;
  const std::int64_t Size = FWork.UTotal;
  FWork.Progress(acVerify, -Size, false);
  FWork.UTotal = 0;
  // Read to the end, so that a copy longer than the source fails too; the
  // counts belong to the verification step that was announced.
  if (const int Result = FBuffer.ReadCrc(*FCopy))
    return Result;
  // A copy that is shorter or longer than the source changes UTotal, so both the CRC and the size
  // must match.
  return FWork.Crc == Written && FWork.UTotal == Size ? 0 : CopyErrorCode(ckError, ceVerification);
}

int TWriteVerifier::CheckGZip(TEncryption* Crypting)
{
  const std::uint32_t Written = FWork.Crc;
  const std::int64_t Size = FWork.UTotal;
  QString Name;
  std::uint32_t MTime = 0;
  int KeyMode = -1;
  std::int64_t CSize = 0;
  std::int64_t USize = 0;
  // The header supplies KeyMode (negative when the file is not encrypted) and the compressed and
  // plain sizes stored when it was written.
  int Result = ReadGzHeader(*FCopy, Name, MTime, KeyMode, CSize, USize);
  if (Result != 0)
    return CopyErrorCode(ckError, Result);
  FWork.Crc = 0;
  FWork.UTotal = 0;
  if (KeyMode < 0) {
    FWork.Progress(acVerify, -USize, false);
    // Inflates everything after the header except the last 8 bytes, which the gzip format keeps as
    // its CRC-32 and size trailer.
    Result = FBuffer.Inflate(*FCopy, nullptr, FCopy->Size() - FCopy->Position() - 8, true);
  } else {
    if (!Crypting)
      return CopyErrorCode(ckError, ceVerification);
    // For an encrypted entry, progress is counted over the compressed size, since that is what is
    // deciphered.
    FWork.Progress(acVerify, -CSize, false);
    Crypting->SetKeyMode(KeyMode);
    Result = FBuffer.Decipher(Crypting, *FCopy, nullptr, CSize, 8, true);
  }
  // The plain size recorded in the header must also equal the written size, not just the data read
  // back.
  if (Result == 0 && (FWork.Crc != Written || FWork.UTotal != Size || USize != Size))
    Result = CopyErrorCode(ckError, ceVerification);
  return VerifyFailure(Result);
}

int TWriteVerifier::CheckZip(TEncryption* Crypting)
{
  const std::uint32_t Written = FWork.Crc;
  const std::int64_t Size = FWork.UTotal;
  TZipFileInfo Info;
  if (!ReadZipLocalHeader(*FCopy, Info))
    return CopyErrorCode(ckError, ceIllegalHeader);
  FWork.Crc = 0;
  FWork.UTotal = 0;
  int Result;
  if (Crypting) {
    FWork.Progress(acVerify, -Info.CSize, false);
    Crypting->SetKeyMode(Info.KeyMode);
    Result = FBuffer.Decipher(Crypting, *FCopy, nullptr, Info.CSize, Info.AesMethod, true);
  } else {
    FWork.Progress(acVerify, -Info.USize, false);
    // Method 8 is deflate in the ZIP format; any other method is read as stored data.
    Result = Info.Method == 8 ? FBuffer.Inflate(*FCopy, nullptr, Info.CSize, true)
                              : FBuffer.Copy(*FCopy, nullptr, Info.CSize, true);
    if (Result == 0 && FWork.Crc != Info.Crc)
      Result = CopyErrorCode(ckError, ceVerification);
  }
  // An AE-2 entry keeps no CRC: the one of the data read back counts.
  if (Result == 0 && (FWork.Crc != Written || FWork.UTotal != Size || Info.USize != Size))
    Result = CopyErrorCode(ckError, ceVerification);
  return VerifyFailure(Result);
}

int TWriteVerifier::CheckEncrypted(TEncryption* Crypting)
{
  // An encrypted copy cannot be read without the object that wrote it, so that case counts as a
  // failed verification.
  if (!Crypting)
    return CopyErrorCode(ckError, ceVerification);
  const std::uint32_t Written = FWork.Crc;
  const std::int64_t Size = FWork.UTotal;
  FWork.Progress(acVerify, -Size, false);
  TEncHeader Header;
  std::uint8_t KeyMode = 0;
  if (!ReadEncHeader(*FCopy, KeyMode, Header))
    return CopyErrorCode(ckError, ceReadFile);
  // A KeyMode of 0 from the header leaves the encryption object's current mode as it is.
  if (KeyMode != 0)
    Crypting->SetKeyMode(KeyMode);
  // Everything after the header is ciphertext, so its length is the rest of the file.
  const std::int64_t Length = FCopy->Size() - FCopy->Position();
  FWork.Crc = 0;
  FWork.UTotal = 0;
  int Result = FBuffer.Decipher(Crypting, *FCopy, nullptr, Length, 0, true);
  if (Result == 0 && (FWork.Crc != Written || FWork.UTotal != Size))
    Result = CopyErrorCode(ckError, ceVerification);
  return VerifyFailure(Result);
}
