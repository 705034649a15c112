#pragma once

#include "common/AesLib.h"
#include "common/ByteStreams.h"

#include <cstdint>

// Deciphers one AES stream as TEncryption reads it (salt, password verifier,
// cipher text, authentication code) while it is being read, so that a reader
// such as the inflater takes the plain data straight from the enciphered file
// and no deciphered copy is ever stored. The plain data count only once
// CheckTrailer has vouched for them.
//
// Encryption and Source are borrowed; the key mode must be set before Start.
// Nothing is read from Source beyond SLength bytes.
class TDecipherSource : public TByteSource
{
public:
  TDecipherSource(TEncryption& Encryption, TByteSource& Source, std::int64_t SLength);

  // Reads the salt and the verifier. False for a wrong password, a length too
  // short for salt, verifier and code, or a source that fails (its errno in
  // Error()) or ends first (Error() 0).
  [[nodiscard]] bool Start();
  // Up to Size plain bytes; 0 once the cipher text is used up, and also when
  // Source ends before it (Remaining() then stays above 0); -1 when Source
  // fails, with its errno in Error().
  [[nodiscard]] std::int64_t Read(void* Data, std::int64_t Size) override;
  // Cipher-text bytes not read yet.
  std::int64_t Remaining() const { return FRemaining; }
  // Once the cipher text is used up: reads the authentication code and
  // answers whether it matches everything read. False while cipher text is
  // left, and when the code cannot be read (a failure's errno in Error()).
  [[nodiscard]] bool CheckTrailer();

private:
  TEncryption& FEncryption;
  TByteSource& FSource;
  std::int64_t FRemaining;
  bool FStarted = false;
};
