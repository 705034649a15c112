#include "engine/DecipherSource.h"

#include <algorithm>

namespace {

// DecryptBlock takes 32-bit lengths.
constexpr std::int64_t MaxPiece = std::int64_t(1) << 30;

} // namespace

TDecipherSource::TDecipherSource(TEncryption& Encryption, TByteSource& Source, std::int64_t SLength)
    : FEncryption(Encryption), FSource(Source), FRemaining(SLength)
{
}

bool TDecipherSource::Start()
{
  const std::int64_t Framing = FEncryption.GetHeaderSize() + FEncryption.GetTrailerSize();
  if (FRemaining < Framing)
    return false;
  // ReadHeader reads exactly the salt and the verifier.
  if (!FEncryption.ReadHeader(FSource)) {
    FError = FSource.Error();
    return false;
  }
  FRemaining -= Framing;
  FStarted = true;
  return true;
}

std::int64_t TDecipherSource::Read(void* Data, std::int64_t Size)
{
  if (!FStarted || FRemaining <= 0 || Size <= 0)
    return 0;
  const std::int64_t N = FSource.Read(Data, std::min({Size, FRemaining, MaxPiece}));
  if (N < 0) {
    FError = FSource.Error();
    return -1;
  }
  FRemaining -= N;
  FEncryption.DecryptBlock(Data, std::uint32_t(N));
  return N;
}

bool TDecipherSource::CheckTrailer()
{
  if (!FStarted || FRemaining != 0)
    return false;
  FStarted = false;
  if (FEncryption.ReadTrailer(FSource))
    return true;
  FError = FSource.Error();
  return false;
}
