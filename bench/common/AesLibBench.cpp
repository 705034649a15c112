// Throughput of the AES stream cipher beside its OpenSSL primitives, and the
// cost of a header (key derivation) beside PBKDF2 alone; run with the "bench"
// preset. A stream's bound is 1 / (1/AES + 1/HMAC-SHA1) of the primitives.

#include "common/AesLib.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

const QByteArray Password = "bench password";

class TNullSink : public TByteSink
{
public:
  bool Write(const void*, std::int64_t) override { return true; }
};

void BufferArgs(benchmark::internal::Benchmark* Bench)
{
  for (int Mode : {1, 3})
    for (int Size : {4 << 10, 64 << 10, 512 << 10})
      Bench->Args({Size, Mode});
}

void BM_EncryptBlock(benchmark::State& State)
{
  std::vector<unsigned char> Buffer(size_t(State.range(0)), 0x5A);
  TEncryption Encryption(Password, int(State.range(1)), 16);
  TNullSink Sink;
  if (!Encryption.WriteHeader(Sink)) {
    State.SkipWithError("no keys");
    return;
  }
  for (auto _ : State) {
    Encryption.EncryptBlock(Buffer.data(), std::uint32_t(Buffer.size()));
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_EncryptBlock)->Apply(BufferArgs);

void BM_DecryptBlock(benchmark::State& State)
{
  std::vector<unsigned char> Buffer(size_t(State.range(0)), 0x5A);
  TEncryption Encryption(Password, int(State.range(1)), 16);
  TNullSink Sink;
  // The same keys as a reader of this header.
  if (!Encryption.WriteHeader(Sink)) {
    State.SkipWithError("no keys");
    return;
  }
  for (auto _ : State) {
    Encryption.DecryptBlock(Buffer.data(), std::uint32_t(Buffer.size()));
    benchmark::ClobberMemory();
  }
  State.SetBytesProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_DecryptBlock)->Apply(BufferArgs);

// A whole stream of 64 MiB from memory, header and code included.
void BM_EncryptStream(benchmark::State& State)
{
  const QByteArray Data(64 << 20, '\x5A');
  TEncryption Encryption(Password, int(State.range(1)), int(State.range(0)));
  TNullSink Sink;
  for (auto _ : State) {
    TMemorySource Source(Data);
    benchmark::DoNotOptimize(Encryption.EncryptStream(Source, Sink, false));
  }
  State.SetBytesProcessed(State.iterations() * Data.size());
}
BENCHMARK(BM_EncryptStream)->Args({512 << 10, 1})->Args({512 << 10, 3})->Unit(benchmark::kMillisecond);

// The primitives alone, over the same buffers.
void BM_AesEcb(benchmark::State& State)
{
  std::vector<unsigned char> Buffer(size_t(State.range(0)), 0x5A);
  const unsigned char Key[32] = {1};
  EVP_CIPHER_CTX* Ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(Ctx, State.range(1) == 1 ? EVP_aes_128_ecb() : EVP_aes_256_ecb(), nullptr, Key, nullptr);
  EVP_CIPHER_CTX_set_padding(Ctx, 0);
  for (auto _ : State) {
    int Len = 0;
    EVP_EncryptUpdate(Ctx, Buffer.data(), &Len, Buffer.data(), int(Buffer.size()));
    benchmark::ClobberMemory();
  }
  EVP_CIPHER_CTX_free(Ctx);
  State.SetBytesProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_AesEcb)->Apply(BufferArgs);

void BM_HmacSha1(benchmark::State& State)
{
  std::vector<unsigned char> Buffer(size_t(State.range(0)), 0x5A);
  const unsigned char Key[32] = {1};
  EVP_MAC* Mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* Ctx = EVP_MAC_CTX_new(Mac);
  char Digest[] = "SHA1";
  const OSSL_PARAM Params[] = {OSSL_PARAM_construct_utf8_string("digest", Digest, 0),
                               OSSL_PARAM_construct_end()};
  EVP_MAC_init(Ctx, Key, 8 + 8 * size_t(State.range(1)), Params);
  for (auto _ : State) {
    EVP_MAC_update(Ctx, Buffer.data(), Buffer.size());
    benchmark::ClobberMemory();
  }
  EVP_MAC_CTX_free(Ctx);
  EVP_MAC_free(Mac);
  State.SetBytesProcessed(State.iterations() * State.range(0));
}
BENCHMARK(BM_HmacSha1)->Apply(BufferArgs);

// One header: key derivation, cipher and HMAC set-up, salt and verifier.
void BM_WriteHeader(benchmark::State& State)
{
  TEncryption Encryption(Password, int(State.range(0)), 16);
  TNullSink Sink;
  for (auto _ : State)
    benchmark::DoNotOptimize(Encryption.WriteHeader(Sink));
}
BENCHMARK(BM_WriteHeader)->DenseRange(1, 3)->Unit(benchmark::kMicrosecond);

// PBKDF2 alone, with the output length of the same key mode.
void BM_Pbkdf2(benchmark::State& State)
{
  const int Mode = int(State.range(0));
  const unsigned char Salt[16] = {7};
  unsigned char Out[66];
  for (auto _ : State)
    benchmark::DoNotOptimize(PKCS5_PBKDF2_HMAC(Password.constData(), int(Password.size()), Salt, 4 + 4 * Mode,
                                               1000, EVP_sha1(), 2 * (8 + 8 * Mode) + 2, Out));
}
BENCHMARK(BM_Pbkdf2)->DenseRange(1, 3)->Unit(benchmark::kMicrosecond);

} // namespace
