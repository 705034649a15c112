#pragma once

#include "common/AesLib.h"
#include "engine/CopyBuffer.h"
#include "engine/CopyWork.h"

#include <cstdint>
#include <memory>

class TReadFileStream;
class TWriteFileStream;

// Reads a written copy back from the disk and checks it against what was
// written, the work's CRC-32 and plain size of the data: the copy, closed and
// flushed, is opened once more with its cached pages dropped, so that the
// disk answers, and read as a reader of its kind reads it. A check starts the
// work's counts anew for its own step (acVerify); the caller keeps the
// counts of the write. Each returns 0, 268 when the copy does not hold what
// was written, 4 or 8 for a header that cannot be read or is not the one
// written, 128 when cancelled.
class TWriteVerifier
{
public:
  TWriteVerifier(TCopyWork& Work, TCopyBuffer& Buffer);
  ~TWriteVerifier();

  // Opens Written for reading, trying 26 times over MaxWait seconds: 278 when
  // it cannot be opened (the text says how long it was tried).
  [[nodiscard]] int Open(const TWriteFileStream& Written, std::uint32_t MaxWait);
  void Close();

  // The checks of the copy opened, by its kind; Crypting: the encryption
  // object that wrote it, nullptr for none.
  [[nodiscard]] int CheckCopy();
  [[nodiscard]] int CheckGZip(TEncryption* Crypting);
  [[nodiscard]] int CheckZip(TEncryption* Crypting);
  [[nodiscard]] int CheckEncrypted(TEncryption* Crypting);

private:
  TCopyWork& FWork;
  TCopyBuffer& FBuffer;
  std::unique_ptr<TReadFileStream> FCopy; // the copy opened
};
