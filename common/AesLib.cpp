#include "common/AesLib.h"

#include "common/CryptoLib.h"
#include "common/TextEncoding.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

constexpr int MaxPasswordBytes = 128;
constexpr int Iterations = 1000;
constexpr int CodeBytes = 10;
// Counter blocks enciphered in one call; also the piece the code is computed
// over right after it was XORed, while it is still in the cache.
constexpr std::size_t BatchBlocks = 256;
constexpr std::size_t BatchBytes = BatchBlocks * 16;

// 16 bytes that XOR as one: a vector register where there are vectors, plain
// words elsewhere.
using TWide = std::uint64_t __attribute__((vector_size(16)));

int KeyBytes(int Mode)
{
  return 8 + 8 * Mode;
}

int SaltBytes(int Mode)
{
  return 4 + 4 * Mode;
}

const EVP_CIPHER* BlockCipher(int Mode)
{
  switch (Mode) {
  case 1:
    return Crypto().EVP_aes_128_ecb();
  case 2:
    return Crypto().EVP_aes_192_ecb();
  default:
    return Crypto().EVP_aes_256_ecb();
  }
}

// A private copy of at most the first MaxPasswordBytes bytes.
QByteArray CutPassword(const QByteArray& Password)
{
  return QByteArray(Password.constData(), std::min<qsizetype>(Password.size(), MaxPasswordBytes));
}

} // namespace

struct TCrypt::TCryptContext
{
  struct TCipherFree
  {
    void operator()(EVP_CIPHER_CTX* Ctx) const { Crypto().EVP_CIPHER_CTX_free(Ctx); }
  };
  struct TMacFree
  {
    void operator()(EVP_MAC_CTX* Ctx) const { Crypto().EVP_MAC_CTX_free(Ctx); }
  };

  // The keys derived last for each form of the password (the first and the
  // other one), with the mode and the salt they were derived for.
  struct TDerived
  {
    bool Valid = false;
    int Mode = 0;
    unsigned char Salt[16];
    unsigned char Keys[2 * 32 + 2];
  };

  std::unique_ptr<EVP_CIPHER_CTX, TCipherFree> Aes;
  std::unique_ptr<EVP_MAC_CTX, TMacFree> Hmac;
  TDerived Derived[2];
  // Blocks and trailers act only on a stream whose header call succeeded.
  bool Started = false;
  std::uint64_t Counter = 0;
  std::size_t KeyStreamPos = 0;
  std::size_t KeyStreamLen = 0;
  alignas(64) unsigned char KeyStream[BatchBytes];
  // The counter blocks of the next batch: the counter in the first 8 bytes
  // of each block, its last 8 bytes always zero.
  alignas(64) unsigned char Counters[BatchBytes] = {};

  ~TCryptContext()
  {
    WipeMemory(KeyStream, sizeof KeyStream);
    WipeMemory(Derived, sizeof Derived);
  }

  // Out = In XOR the next Size key-stream bytes; Out is In or does not
  // overlap it. Only as many counter blocks are enciphered as the data need,
  // so the position inside a block carries over from piece to piece.
  void ApplyKeyStream(const unsigned char* In, unsigned char* Out, std::size_t Size)
  {
    while (Size > 0) {
      if (KeyStreamPos == KeyStreamLen) {
        const std::size_t Blocks = std::min(BatchBlocks, (Size + 15) / 16);
        // A local counter: a store into the blocks could alias the member,
        // which would be reloaded after every block.
        std::uint64_t Next = Counter;
        for (std::size_t I = 0; I < Blocks; ++I)
          qToLittleEndian<std::uint64_t>(++Next, Counters + 16 * I);
        Counter = Next;
        int Len = 0;
        if (Crypto().EVP_EncryptUpdate(Aes.get(), KeyStream, &Len, Counters, int(Blocks * 16)) != 1)
          Started = false;
        KeyStreamPos = 0;
        KeyStreamLen = Blocks * 16;
      }
      const std::size_t N = std::min(Size, KeyStreamLen - KeyStreamPos);
      const unsigned char* Key = KeyStream + KeyStreamPos;
      std::size_t I = 0;
      // Whole vectors at a time: the compiler cannot prove that Out (which
      // may be In) stays clear of the key stream, and would go byte by byte.
      for (; I + sizeof(TWide) <= N; I += sizeof(TWide)) {
        TWide Word;
        TWide KeyWord;
        memcpy(&Word, In + I, sizeof Word);
        memcpy(&KeyWord, Key + I, sizeof KeyWord);
        Word ^= KeyWord;
        memcpy(Out + I, &Word, sizeof Word);
      }
      for (; I < N; ++I)
        Out[I] = In[I] ^ Key[I];
      In += N;
      Out += N;
      Size -= N;
      KeyStreamPos += N;
    }
  }

  void AddToCode(const unsigned char* Data, std::size_t Size)
  {
    if (Crypto().EVP_MAC_update(Hmac.get(), Data, Size) != 1)
      Started = false;
  }

  // The first CodeBytes bytes of the finished code; false when the stream was
  // not started or failed on the way. Ends the stream.
  bool FinishCode(unsigned char* Code)
  {
    unsigned char Mac[EVP_MAX_MD_SIZE];
    size_t Len = 0;
    const bool Ok =
        Started && Crypto().EVP_MAC_final(Hmac.get(), Mac, &Len, sizeof Mac) == 1 && Len >= CodeBytes;
    Started = false;
    if (Ok)
      memcpy(Code, Mac, CodeBytes);
    WipeMemory(Mac, sizeof Mac);
    return Ok;
  }
};

QByteArray PasswordBytes(QStringView Password)
{
  return FitsWindows1252(Password) ? EncodeWindows1252(Password) : Password.toUtf8();
}

TCrypt::TCrypt(const QByteArray& Password, int AMode, int ABufSize) : FPwd(CutPassword(Password))
{
  Init(AMode, ABufSize);
}

TCrypt::TCrypt(QStringView Password, int AMode, int ABufSize)
{
  QByteArray Ansi = EncodeWindows1252(Password);
  QByteArray Utf8 = Password.toUtf8();
  const bool Fits = FitsWindows1252(Password);
  FPwd = CutPassword(Fits ? Ansi : Utf8);
  QByteArray Other = CutPassword(Fits ? Utf8 : Ansi);
  if (Other != FPwd)
    FAltPwd = Other;
  else
    Wipe(Other);
  Wipe(Ansi);
  Wipe(Utf8);
  Init(AMode, ABufSize);
}

void TCrypt::Init(int AMode, int ABufSize)
{
  FCryptCtx = std::make_unique<TCryptContext>();
  FCryptCtx->Aes.reset(Crypto().EVP_CIPHER_CTX_new());
  if (EVP_MAC* Mac = Crypto().EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr)) {
    FCryptCtx->Hmac.reset(Crypto().EVP_MAC_CTX_new(Mac));
    Crypto().EVP_MAC_free(Mac);
    char Digest[] = "SHA1";
    const OSSL_PARAM Params[] = {Crypto().OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, Digest, 0),
                                 Crypto().OSSL_PARAM_construct_end()};
    if (FCryptCtx->Hmac && Crypto().EVP_MAC_CTX_set_params(FCryptCtx->Hmac.get(), Params) != 1)
      FCryptCtx->Hmac.reset();
  }
  // A buffer of no bytes would read nothing and end every stream at once.
  CBufSize = std::uint32_t(std::max(ABufSize, 1));
  CBuffer = std::make_unique<unsigned char[]>(CBufSize);
  FFixedKey = true;
  SetKeyMode(AMode);
  FEvent = nullptr;
}

TCrypt::~TCrypt()
{
  Wipe(FPwd);
  Wipe(FAltPwd);
  WipeMemory(CBuffer.get(), CBufSize);
}

void TCrypt::SetKeyMode(int Value)
{
  if (Value >= 1 && Value <= 3) {
    FMode = Value;
    return;
  }
  FFixedKey = false;
  FMode = FPwd.size() < 32 ? 1 : FPwd.size() >= 48 ? 3 : 2;
}

int TCrypt::GetHeaderSize() const
{
  return SaltBytes(FMode) + 2;
}

bool TCrypt::StartStream(const QByteArray& Password, const unsigned char* Salt, unsigned char Verifier[2])
{
  TCryptContext& Ctx = *FCryptCtx;
  Ctx.Started = false;
  Ctx.Counter = 0;
  Ctx.KeyStreamPos = Ctx.KeyStreamLen = 0;
  if (!Ctx.Aes || !Ctx.Hmac)
    return false;

  const int K = KeyBytes(FMode);
  const int S = SaltBytes(FMode);
  // A stream read a second time (its password checked ahead of its data)
  // has the salt of the last one: the keys derived then serve again.
  TCryptContext::TDerived& Keys = Ctx.Derived[&Password == &FAltPwd ? 1 : 0];
  if (!Keys.Valid || Keys.Mode != FMode || memcmp(Keys.Salt, Salt, size_t(S)) != 0) {
    ++FDerivations;
    Keys.Mode = FMode;
    memcpy(Keys.Salt, Salt, size_t(S));
    Keys.Valid = Crypto().PKCS5_PBKDF2_HMAC(Password.constData(), int(Password.size()), Salt, S, Iterations,
                                            Crypto().EVP_sha1(), 2 * K + 2, Keys.Keys) == 1;
    if (!Keys.Valid) {
      WipeMemory(&Keys, sizeof Keys);
      return false;
    }
  }
  const bool Ok =
      Crypto().EVP_EncryptInit_ex(Ctx.Aes.get(), BlockCipher(FMode), nullptr, Keys.Keys, nullptr) == 1 &&
      Crypto().EVP_CIPHER_CTX_set_padding(Ctx.Aes.get(), 0) == 1 &&
      Crypto().EVP_MAC_init(Ctx.Hmac.get(), Keys.Keys + K, size_t(K), nullptr) == 1;
  Verifier[0] = Keys.Keys[2 * K];
  Verifier[1] = Keys.Keys[2 * K + 1];
  Ctx.Started = Ok;
  return Ok;
}

bool TEncryption::WriteHeader(TByteSink& Dest)
{
  unsigned char Salt[16];
  unsigned char Verifier[2];
  const int S = SaltBytes(FMode);
  FCryptCtx->Started = false;
  if (Crypto().RAND_bytes(Salt, S) != 1 || !StartStream(FPwd, Salt, Verifier))
    return false;
  return Dest.Write(Salt, S) && Dest.Write(Verifier, 2);
}

void TEncryption::EncryptBlock(void* Buffer, std::uint32_t BLen)
{
  EncryptBlock(Buffer, Buffer, BLen);
}

void TEncryption::EncryptBlock(const void* Plain, void* Cipher, std::uint32_t BLen)
{
  const auto* In = static_cast<const unsigned char*>(Plain);
  auto* Out = static_cast<unsigned char*>(Cipher);
  TCryptContext& Ctx = *FCryptCtx;
  // Without keys there is no cipher text: never let plain data pass as one.
  if (!Ctx.Started) {
    WipeMemory(Out, BLen);
    return;
  }
  // Each piece is enciphered and then added to the code while it is still
  // in the cache: every byte is read once from where it lies.
  while (BLen > 0) {
    const std::size_t N = std::min<std::size_t>(BLen, BatchBytes);
    Ctx.ApplyKeyStream(In, Out, N);
    // The next piece is fetched from memory while the code is computed, so
    // the quick XOR above never waits for it.
    const std::size_t Next = std::min<std::size_t>(BLen - N, BatchBytes);
    for (std::size_t Line = 0; Line < Next; Line += 64)
      __builtin_prefetch(In + N + Line);
    Ctx.AddToCode(Out, N);
    In += N;
    Out += N;
    BLen -= std::uint32_t(N);
  }
}

bool TEncryption::WriteTrailer(TByteSink& Dest)
{
  unsigned char Code[CodeBytes];
  return FCryptCtx->FinishCode(Code) && Dest.Write(Code, CodeBytes);
}

TOpResult TEncryption::EncryptStreamEx(TByteSource& Source, TByteSink& Dest, bool SpeedLimit,
                                       const TStatusEvent& CancelEncryption)
{
  try {
    if (!WriteHeader(Dest))
      return orError;
    std::int64_t Total = 0;
    for (;;) {
      if (FEvent && !FEvent->Wait())
        return orUserBreak;
      // A source holding the bytes in memory lends them: they are
      // enciphered on their way into the buffer, not copied there first.
      const void* Plain = nullptr;
      const std::int64_t N = Source.ReadOrLend(CBuffer.get(), CBufSize, Plain);
      if (N < 0)
        return orError;
      Total += N;
      if (FOnProgress)
        FOnProgress(acEncrypt, Total, SpeedLimit);
      if (N > 0) {
        EncryptBlock(Plain, CBuffer.get(), std::uint32_t(N));
        if (!Dest.Write(CBuffer.get(), N))
          return orError;
      }
      if (CancelEncryption && CancelEncryption())
        return orUserBreak;
      // A short read is not the end: only a read of nothing is.
      if (N == 0)
        break;
    }
    return WriteTrailer(Dest) ? orOk : orError;
  } catch (...) {
    return orError;
  }
}

bool TEncryption::EncryptStream(TByteSource& Source, TByteSink& Dest, bool SpeedLimit)
{
  return EncryptStreamEx(Source, Dest, SpeedLimit, nullptr) == orOk;
}

bool TEncryption::ReadHeader(TByteSource& Source)
{
  unsigned char Header[18];
  const int S = SaltBytes(FMode);
  FCryptCtx->Started = false;
  if (ReadFully(Source, Header, S + 2) != S + 2)
    return false;

  // The form that matched last is tried first: all streams of one archive
  // usually share it.
  const QByteArray* Forms[2] = {&FPwd, &FAltPwd};
  if (FAltFirst)
    std::swap(Forms[0], Forms[1]);
  for (const QByteArray* Form : Forms) {
    if (Form == &FAltPwd && FAltPwd.isEmpty())
      continue;
    unsigned char Verifier[2];
    if (StartStream(*Form, Header, Verifier) && memcmp(Verifier, Header + S, 2) == 0) {
      FAltFirst = Form == &FAltPwd;
      return true;
    }
  }
  FCryptCtx->Started = false;
  return false;
}

void TEncryption::DecryptBlock(void* Buffer, std::uint32_t BLen)
{
  DecryptBlock(Buffer, Buffer, BLen);
}

void TEncryption::DecryptBlock(const void* Cipher, void* Plain, std::uint32_t BLen)
{
  const auto* In = static_cast<const unsigned char*>(Cipher);
  auto* Out = static_cast<unsigned char*>(Plain);
  TCryptContext& Ctx = *FCryptCtx;
  if (!Ctx.Started) {
    if (Out != In)
      memcpy(Out, In, BLen);
    return;
  }
  while (BLen > 0) {
    const std::size_t N = std::min<std::size_t>(BLen, BatchBytes);
    Ctx.AddToCode(In, N);
    Ctx.ApplyKeyStream(In, Out, N);
    In += N;
    Out += N;
    BLen -= std::uint32_t(N);
  }
}

bool TEncryption::ReadTrailer(TByteSource& Source)
{
  unsigned char Expected[CodeBytes];
  unsigned char Code[CodeBytes];
  const bool Ok = FCryptCtx->FinishCode(Expected);
  return ReadFully(Source, Code, CodeBytes) == CodeBytes && Ok &&
         Crypto().CRYPTO_memcmp(Code, Expected, CodeBytes) == 0;
}

TOpResult TEncryption::DecryptStreamEx(TByteSource& Source, TByteSink* Dest, std::int64_t SLength,
                                       bool SpeedLimit, const TStatusEvent& CancelDecryption)
{
  try {
    const int Framing = GetHeaderSize() + GetTrailerSize();
    if (SLength < Framing || !ReadHeader(Source))
      return orError;
    std::int64_t Remaining = SLength - Framing;
    std::int64_t Total = 0;
    do {
      if (FEvent && !FEvent->Wait())
        return orUserBreak;
      std::int64_t N = 0;
      const void* Cipher = nullptr;
      if (Remaining > 0) {
        N = Source.ReadOrLend(CBuffer.get(), std::min<std::int64_t>(Remaining, CBufSize), Cipher);
        if (N < 0)
          return orError;
      }
      Total += N;
      if (FOnProgress)
        FOnProgress(acDecrypt, Total, SpeedLimit);
      if (N > 0) {
        DecryptBlock(Cipher, CBuffer.get(), std::uint32_t(N));
        if (Dest && !Dest->Write(CBuffer.get(), N))
          return orError;
        Remaining -= N;
      }
      if (CancelDecryption && CancelDecryption())
        return orUserBreak;
      // The source ended before the stream did.
      if (N == 0 && Remaining > 0)
        return orError;
    } while (Remaining > 0);
    return ReadTrailer(Source) ? orOk : orError;
  } catch (...) {
    return orError;
  }
}

bool TEncryption::DecryptStream(TByteSource& Source, TByteSink* Dest, std::int64_t SLength, bool SpeedLimit)
{
  return DecryptStreamEx(Source, Dest, SLength, SpeedLimit, nullptr) == orOk;
}

TEncryptingSink::TEncryptingSink(TEncryption& Encryption, TByteSink& Dest)
    : FEncryption(Encryption), FDest(Dest), FBuffer(std::make_unique<char[]>(Piece))
{
}

bool TEncryptingSink::Write(const void* Data, std::int64_t Size)
{
  const char* Next = static_cast<const char*>(Data);
  while (Size > 0) {
    const std::int64_t N = std::min(Size, Piece);
    FEncryption.EncryptBlock(Next, FBuffer.get(), std::uint32_t(N));
    if (!FDest.Write(FBuffer.get(), N)) {
      FError = FDest.Error();
      return false;
    }
    Next += N;
    Size -= N;
  }
  return true;
}

QString PasswordText(const QByteArray& Bytes)
{
  if (IsValidUtf8(Bytes.constData(), Bytes.size())) {
    QString Text = QString::fromUtf8(Bytes);
    if (!FitsWindows1252(Text))
      return Text;
    Wipe(Text);
  }
  return DecodeWindows1252(Bytes);
}

namespace {

// Zeroes the whole allocation of a detached Text or Bytes, from the free
// space before its data to the end of its capacity, and leaves it empty.
template <typename TText> void WipeBuffer(TText& Text)
{
  if (!Text.isDetached()) {
    Text.clear();
    return;
  }
  auto* Data = Text.data();
  WipeMemory(Data - Text.data_ptr().freeSpaceAtBegin(), size_t(Text.capacity()) * sizeof(*Data));
  Text.resize(0);
}

} // namespace

void WipeMemory(void* Data, std::size_t Size)
{
  if (Data && Size != 0)
    explicit_bzero(Data, Size);
}

void Wipe(QString& Text)
{
  WipeBuffer(Text);
}

void Wipe(QByteArray& Bytes)
{
  WipeBuffer(Bytes);
}
