// Whole AES streams of 64 MiB against the bound of their primitives, and the
// whole-file .enc writer against openssl, in one run with the rows taking
// turns round by round (the order rotates):
//   bound          OpenSSL's AES-CTR from the data into a 64 KiB block, then
//                  HMAC-SHA1 over that block, block by block (the work of a
//                  stream with nothing else: no counter layout, no copies)
//   EncryptStream  TEncryption::EncryptStreamEx from memory, header included
//   cipher sink    TEncryptingSink fed pieces of 512 KiB, as the writers feed it
//   DecryptStream  TEncryption::DecryptStreamEx from memory, code checked
//   header alone   EncryptStreamEx of nothing: key derivation, salt and code
// "% of bound" is the median over the rounds of bound time / row time. The
// rows run on this thread alone and are timed by its CPU time, so that other
// work on a busy machine preempting it does not count; the wall-clock
// medians are printed beside.
// Then a 64 MiB file to .enc by TWinCopyThread against `openssl enc` with the
// same cipher in counter mode (no authentication code), and against `openssl
// enc` followed by `openssl dgst -hmac` over its output (the same work as
// ours in two passes), in interleaved pairs with a fresh output every run,
// in a folder on disk (the first argument, else $TMPDIR or /tmp).
#include "engine/GZipThread.h"

#include "bench/support/BenchSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

namespace {

constexpr qsizetype StreamSize = qsizetype(64) << 20;
constexpr int BufSize = 0x80000;
constexpr std::size_t BoundBlock = 0x10000;
constexpr int Rounds = 31;
constexpr int FilePairs = 11;
const QByteArray Password = "bench password";

class TNullSink : public TByteSink
{
public:
  bool Write(const void*, std::int64_t) override { return true; }
};

void Fail(const char* What)
{
  std::fprintf(stderr, "%s failed\n", What);
  std::exit(1);
}

void Bound(int Mode, const QByteArray& Data)
{
  static const unsigned char Key[32] = {1, 2, 3};
  static const unsigned char Iv[16] = {};
  EVP_CIPHER_CTX* Aes = EVP_CIPHER_CTX_new();
  EVP_MAC* Mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  EVP_MAC_CTX* Hmac = EVP_MAC_CTX_new(Mac);
  char Digest[] = "SHA1";
  const OSSL_PARAM Params[] = {OSSL_PARAM_construct_utf8_string("digest", Digest, 0),
                               OSSL_PARAM_construct_end()};
  if (EVP_EncryptInit_ex(Aes, Mode == 1 ? EVP_aes_128_ctr() : EVP_aes_256_ctr(), nullptr, Key, Iv) != 1 ||
      EVP_MAC_init(Hmac, Key, Mode == 1 ? 16 : 32, Params) != 1)
    Fail("the bound's set-up");
  static std::vector<unsigned char> Out(BoundBlock);
  const auto* In = reinterpret_cast<const unsigned char*>(Data.constData());
  for (qsizetype Pos = 0; Pos < Data.size(); Pos += qsizetype(BoundBlock)) {
    const int N = int(std::min<qsizetype>(qsizetype(BoundBlock), Data.size() - Pos));
    int Len = 0;
    EVP_EncryptUpdate(Aes, Out.data(), &Len, In + Pos, N);
    EVP_MAC_update(Hmac, Out.data(), size_t(N));
  }
  unsigned char Code[EVP_MAX_MD_SIZE];
  size_t CodeLen = 0;
  EVP_MAC_final(Hmac, Code, &CodeLen, sizeof Code);
  EVP_MAC_CTX_free(Hmac);
  EVP_MAC_free(Mac);
  EVP_CIPHER_CTX_free(Aes);
}

double ThreadSeconds()
{
  timespec Now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &Now);
  return double(Now.tv_sec) + double(Now.tv_nsec) / 1e9;
}

struct TRow
{
  const char* Name;
  std::function<void(int Mode)> Run;
  std::vector<double> Times[2];
  std::vector<double> Walls[2];
  std::vector<double> Ratios[2];
};

void Thread(TCopyThread& Worker)
{
  Worker.Start();
  Worker.WaitFor();
  if (Worker.ErrorCode() != 0) {
    std::fprintf(stderr, "copy thread failed: %04X %s\n", Worker.ErrorCode(),
                 qPrintable(Worker.SysErrorMsg()));
    std::exit(1);
  }
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication App(argc, argv);
  const QByteArray Data = MixedData(StreamSize, "Enciphered streams of backed-up files.\n");
  QByteArray Cipher[2];
  for (int M = 0; M < 2; ++M) {
    TEncryption Enc(Password, M == 0 ? 1 : 3, BufSize);
    TMemorySource Source(Data);
    TMemorySink Sink(Cipher[M]);
    if (!Enc.EncryptStream(Source, Sink, false))
      Fail("enciphering");
  }

  TNullSink Null;
  std::vector<TRow> Rows;
  Rows.push_back({"bound (AES-CTR + HMAC-SHA1)", [&](int Mode) { Bound(Mode, Data); }, {}, {}, {}});
  Rows.push_back({"EncryptStream from memory",
                  [&](int Mode) {
                    TEncryption Enc(Password, Mode, BufSize);
                    TMemorySource Source(Data);
                    if (!Enc.EncryptStream(Source, Null, false))
                      Fail("EncryptStream");
                  },
                  {},
                  {},
                  {}});
  Rows.push_back(
      {"cipher sink, 512 KiB pieces",
       [&](int Mode) {
         TEncryption Enc(Password, Mode, BufSize);
         if (!Enc.WriteHeader(Null))
           Fail("WriteHeader");
         TEncryptingSink Sink(Enc, Null);
         for (qsizetype Pos = 0; Pos < Data.size(); Pos += BufSize)
           if (!Sink.Write(Data.constData() + Pos, std::min<qsizetype>(BufSize, Data.size() - Pos)))
             Fail("the cipher sink");
         if (!Enc.WriteTrailer(Null))
           Fail("WriteTrailer");
       },
       {},
       {},
       {}});
  Rows.push_back({"header alone",
                  [&](int Mode) {
                    TEncryption Enc(Password, Mode, BufSize);
                    TMemorySource Source(nullptr, 0);
                    if (!Enc.EncryptStream(Source, Null, false))
                      Fail("EncryptStream");
                  },
                  {},
                  {},
                  {}});
  Rows.push_back({"DecryptStream from memory",
                  [&](int Mode) {
                    const QByteArray& Stream = Cipher[Mode == 1 ? 0 : 1];
                    TEncryption Enc(Password, Mode, BufSize);
                    TMemorySource Source(Stream);
                    if (!Enc.DecryptStream(Source, &Null, Stream.size(), false))
                      Fail("DecryptStream");
                  },
                  {},
                  {},
                  {}});

  for (int Round = 0; Round < Rounds; ++Round)
    for (int M = 0; M < 2; ++M) {
      const int Mode = M == 0 ? 1 : 3;
      std::vector<double> Times(Rows.size());
      for (std::size_t I = 0; I < Rows.size(); ++I) {
        const std::size_t R = (I + std::size_t(Round)) % Rows.size();
        const double Start = ThreadSeconds();
        Rows[R].Walls[M].push_back(Seconds([&] { Rows[R].Run(Mode); }));
        Times[R] = ThreadSeconds() - Start;
      }
      for (std::size_t R = 0; R < Rows.size(); ++R) {
        Rows[R].Times[M].push_back(Times[R]);
        Rows[R].Ratios[M].push_back(Times[0] / Times[R]);
      }
    }
  std::printf("64 MiB streams, %d rounds, medians of thread CPU time (wall clock)\n", Rounds);
  for (int M = 0; M < 2; ++M) {
    std::printf("%s\n", M == 0 ? "AES-128" : "AES-256");
    for (TRow& Row : Rows) {
      const double T = Median(Row.Times[M]);
      if (&Row == &Rows[3]) {
        std::printf("  %-30s %7.2f ms (%7.2f)              %6.1f %% of the bound's time\n", Row.Name, T * 1e3,
                    Median(Row.Walls[M]) * 1e3, 100 * T / Median(Rows[0].Times[M]));
        continue;
      }
      std::printf("  %-30s %7.2f ms (%7.2f) %7.0f MB/s %6.1f %% of bound\n", Row.Name, T * 1e3,
                  Median(Row.Walls[M]) * 1e3, StreamSize / T / 1e6, 100 * Median(Row.Ratios[M]));
    }
  }
  std::fflush(stdout);

  // The whole-file .enc writer.
  const QString Base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  QTemporaryDir Dir(Base.isEmpty() ? QString() : Base + QStringLiteral("/aesbench-XXXXXX"));
  if (!Dir.isValid())
    Fail("the folder");
  auto Path = [&](const char* Name) { return Dir.filePath(QString::fromLatin1(Name)); };
  WriteFile(Path("plain.bin"), Data);
  const QString Openssl = QStringLiteral("openssl");
  const QString Key128 = QStringLiteral("000102030405060708090a0b0c0d0e0f");
  const QString Key256 = Key128 + Key128;
  const QString Iv = QStringLiteral("00000000000000000000000000000001");
  for (int M = 0; M < 2; ++M) {
    const int Mode = M == 0 ? 1 : 3;
    const QString Cipher = Mode == 1 ? QStringLiteral("-aes-128-ctr") : QStringLiteral("-aes-256-ctr");
    const QString Key = Mode == 1 ? Key128 : Key256;
    auto Ours = [&] {
      QFile::remove(Path("ours.enc"));
      return Seconds([&] {
        TEncryption Enc(Password, Mode, BufSize);
        TWinCopyThread Worker(Path("plain.bin"), TDestEntry(Path("ours.enc")), &Enc, 0, BufSize);
        Thread(Worker);
      });
    };
    auto Enc = [&] {
      QFile::remove(Path("theirs.enc"));
      return Seconds([&] {
        Tool(Openssl, {QStringLiteral("enc"), Cipher, QStringLiteral("-K"), Key, QStringLiteral("-iv"), Iv,
                       QStringLiteral("-in"), Path("plain.bin"), QStringLiteral("-out"), Path("theirs.enc")});
      });
    };
    auto EncMac = [&] {
      const double T = Enc();
      QFile::remove(Path("theirs.mac"));
      return T + Seconds([&] {
               Tool(Openssl, {QStringLiteral("dgst"), QStringLiteral("-sha1"), QStringLiteral("-hmac"), Key,
                              QStringLiteral("-out"), Path("theirs.mac"), Path("theirs.enc")});
             });
    };
    std::vector<double> O, E, EM, RE, REM;
    for (int Pair = 0; Pair < FilePairs; ++Pair) {
      double A = 0, B = 0, C = 0;
      if (Pair % 2 == 0) {
        A = Ours();
        B = Enc();
        C = EncMac();
      } else {
        C = EncMac();
        B = Enc();
        A = Ours();
      }
      O.push_back(A);
      E.push_back(B);
      EM.push_back(C);
      RE.push_back(A / B);
      REM.push_back(A / C);
    }
    std::printf("64 MiB file to .enc, %s, %d interleaved runs, medians\n", Mode == 1 ? "AES-128" : "AES-256",
                FilePairs);
    std::printf("  ours (TWinCopyThread)           %7.1f ms\n", Median(O) * 1e3);
    std::printf("  openssl enc %-12s         %7.1f ms   ours / it %.2f\n", qPrintable(Cipher),
                Median(E) * 1e3, Median(RE));
    std::printf("  openssl enc + dgst -hmac        %7.1f ms   ours / it %.2f\n", Median(EM) * 1e3,
                Median(REM));
  }
  return 0;
}
