#pragma once

#include "common/ByteStreams.h"
#include "common/CBFunctions.h"
#include "common/PauseGate.h"

#include <QByteArray>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <memory>

// Enciphered streams in the WinZip AES layout (AE-1/AE-2): salt, 2-byte
// password verifier, cipher text as long as the plain data, 10-byte
// authentication code. AES in counter mode (a little-endian 64-bit block
// counter starting at 1), the first 10 bytes of an HMAC-SHA1 over the cipher
// text, keys from PBKDF2-HMAC-SHA1 with 1000 iterations.
//
//   KeyMode  cipher   salt  GetHeaderSize  GetTrailerSize
//   1        AES-128   8    10             10
//   2        AES-192  12    14             10
//   3        AES-256  16    18             10

// The result of a whole-stream operation.
enum TOpResult
{
  orOk,
  orError,
  orUserBreak
};

// The bytes a typed password stands for: Windows-1252 when every character
// fits, otherwise UTF-8.
QByteArray PasswordBytes(QStringView Password);

// The typed password that PasswordBytes made Bytes from: the UTF-8 text when
// Bytes are the UTF-8 of a text that Windows-1252 cannot hold, otherwise the
// Windows-1252 text.
QString PasswordText(const QByteArray& Bytes);

// Overwrites a secret that nothing else shares, then empties it: the whole
// buffer it holds, also what lies before or after the text, is zeroed and
// stays with it until it gets a new value or ends. A copy that shares its
// buffer with another owner is only emptied: the other owner still needs
// the value, and writing through data() would only make a private copy of
// it first and overwrite that.
void Wipe(QString& Text);
void Wipe(QByteArray& Bytes);
// Zeroes Size bytes at Data, a write the compiler keeps; nothing for none.
void WipeMemory(void* Data, std::size_t Size);

// The password, the key mode, the work buffer and the cipher state of the
// current stream. The work buffer of ABufSize bytes (at least 1) is allocated
// once and serves every piece of the stream operations.
class TCrypt
{
public:
  // Password bytes as they are, cut to their first 128.
  TCrypt(const QByteArray& Password, int AMode, int ABufSize);
  // A typed password, as PasswordBytes gives it. When its Windows-1252 and
  // UTF-8 forms differ (a character that does not fit Windows-1252 counts as
  // "?" there), a reader whose verifier fails with one form tries the other.
  TCrypt(QStringView Password, int AMode, int ABufSize);
  // Wipes the password, the buffer and the keys.
  virtual ~TCrypt();

  TCrypt(const TCrypt&) = delete;
  TCrypt& operator=(const TCrypt&) = delete;

  int KeyMode() const { return FMode; }
  // 1 to 3 sets the mode. Any other value clears FixedKey and chooses the mode
  // by the password's length in bytes: below 32 mode 1, from 48 on mode 3,
  // otherwise mode 2. The mode is used at the next header call.
  void SetKeyMode(int Value);
  // False once a mode was chosen by the password's length.
  bool FixedKey() const { return FFixedKey; }

  int GetHeaderSize() const;
  int GetTrailerSize() const { return 10; }

  // The key derivations (PBKDF2 runs) made so far. A header read again with
  // the salt, mode and password form of the last one takes the keys derived
  // then: checking a password ahead of the data and then reading the data
  // derive once.
  std::uint64_t KeyDerivations() const { return FDerivations; }

protected:
  struct TCryptContext;

  // Derives the keys of Password and Salt for the current mode and starts a
  // new stream; the derived verifier goes to Verifier.
  [[nodiscard]] bool StartStream(const QByteArray& Password, const unsigned char* Salt,
                                 unsigned char Verifier[2]);

  int FMode = 1;
  bool FFixedKey = true;
  std::unique_ptr<TCryptContext> FCryptCtx;
  QByteArray FPwd;
  // The other form of a typed password; empty when there is none.
  QByteArray FAltPwd;
  std::uint32_t CBufSize = 0;
  std::unique_ptr<unsigned char[]> CBuffer;
  TPauseGate* FEvent = nullptr;
  std::uint64_t FDerivations = 0;

private:
  void Init(int AMode, int ABufSize);
};

// Whole streams and their pieces. One object serves one stream at a time and
// many streams one after another; every header call starts a new stream with
// new keys. Piecewise use keeps the order WriteHeader, EncryptBlock...,
// WriteTrailer or ReadHeader, DecryptBlock..., ReadTrailer. Nothing here
// throws: failures are false or orError.
class TEncryption : public TCrypt
{
public:
  using TCrypt::TCrypt;

  // The gate that the stream operations wait at before every buffer; a
  // cancelled gate ends them with orUserBreak. Not owned; nullptr for none.
  void SetEvent(TPauseGate* Value) { FEvent = Value; }
  // Called after every read with acEncrypt or acDecrypt, the running total of
  // bytes read by this operation and the SpeedLimit it was given.
  const TFileProgressEvent& OnProgress() const { return FOnProgress; }
  void SetOnProgress(TFileProgressEvent Value) { FOnProgress = std::move(Value); }

  // A fresh random salt and the password verifier to Dest; starts a stream.
  [[nodiscard]] bool WriteHeader(TByteSink& Dest);
  // Enciphers BLen bytes in place and adds them to the authentication code.
  // Pieces of any size continue where the last one ended. Without a started
  // stream (no header call, or a failed one) the bytes are cleared instead.
  void EncryptBlock(void* Buffer, std::uint32_t BLen);
  // The same from Plain into Cipher, which is Plain or does not overlap it;
  // without a started stream Cipher is cleared.
  void EncryptBlock(const void* Plain, void* Cipher, std::uint32_t BLen);
  // The authentication code of the stream to Dest.
  [[nodiscard]] bool WriteTrailer(TByteSink& Dest);

  // Reads Source to its end and writes one complete stream to Dest. A cancel
  // function answering true after a buffer gives orUserBreak and leaves Dest
  // without the authentication code.
  [[nodiscard]] TOpResult EncryptStreamEx(TByteSource& Source, TByteSink& Dest, bool SpeedLimit,
                                          const TStatusEvent& CancelEncryption);
  [[nodiscard]] bool EncryptStream(TByteSource& Source, TByteSink& Dest, bool SpeedLimit);

  // Reads the salt and the verifier and starts a stream; false for a wrong
  // password or a source that ends first.
  [[nodiscard]] bool ReadHeader(TByteSource& Source);
  // Adds BLen bytes of cipher text to the authentication code and deciphers
  // them in place; without a started stream the bytes stay as they are.
  void DecryptBlock(void* Buffer, std::uint32_t BLen);
  // The same from Cipher into Plain, which is Cipher or does not overlap it;
  // without a started stream the bytes are copied as they are.
  void DecryptBlock(const void* Cipher, void* Plain, std::uint32_t BLen);
  // True when the next 10 bytes of Source are the stream's authentication code.
  [[nodiscard]] bool ReadTrailer(TByteSource& Source);

  // Deciphers one complete stream of SLength bytes (salt, verifier, cipher
  // text and code) from Source into Dest; Dest nullptr only checks it. The
  // plain data is written before the code is checked: on orError the caller
  // discards it. A length too short for salt, verifier and code and a source
  // that ends early are errors; nothing is read beyond SLength.
  [[nodiscard]] TOpResult DecryptStreamEx(TByteSource& Source, TByteSink* Dest, std::int64_t SLength,
                                          bool SpeedLimit, const TStatusEvent& CancelDecryption);
  [[nodiscard]] bool DecryptStream(TByteSource& Source, TByteSink* Dest, std::int64_t SLength,
                                   bool SpeedLimit);

private:
  TFileProgressEvent FOnProgress;
  // The other form of the password matched at the last header read.
  bool FAltFirst = false;
};

// Enciphers everything written to it into Dest: the cipher text of a stream
// whose header the caller wrote before and whose code it writes after.
class TEncryptingSink : public TByteSink
{
public:
  TEncryptingSink(TEncryption& Encryption, TByteSink& Dest);
  [[nodiscard]] bool Write(const void* Data, std::int64_t Size) override;

private:
  static constexpr std::int64_t Piece = 0x10000;
  TEncryption& FEncryption;
  TByteSink& FDest;
  std::unique_ptr<char[]> FBuffer;
};
