// Feeds arbitrary bytes to the decoder of enciphered settings strings, as a
// settings or task file of any origin may hold them, then stores the same
// bytes as a password and checks that they read back.
//
// The first byte chooses: bit 0 the hexadecimal form (else Ascii85), bit 1
// the settings key (else no key: the plain record). The rest is the stored
// text, and the password stored and read back.

#include "common/Crypt.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
  if (Size == 0)
    return 0;
  static const QByteArray SettingsKey = BuildSettingsKey(SettingsKeyText(QString()));
  const bool Hex = Data[0] & 1;
  const QByteArray Key = (Data[0] & 2) ? SettingsKey : QByteArray();
  const QByteArray Text(reinterpret_cast<const char*>(Data) + 1, qsizetype(Size - 1));

  // A stored text gives at most the length its prefix can say (a first byte
  // of 32 and a second of 255: 8447 bytes), and no more than its characters
  // decode to: fewer bytes than characters in hexadecimal, up to four per
  // character in Ascii85 (a "z" stands for four zero bytes).
  const QByteArray Decoded = DecryptSettingString(Key, Text, Hex);
  if (Decoded.size() > std::min<qsizetype>(32 * 256 + 255, Hex ? Text.size() : 4 * Text.size()))
    abort();

  // Up to the length prefix's limit of 8191 bytes, whatever is stored reads
  // back as it was, cut to the stored length.
  if (!Text.isEmpty() && Text.size() <= 8191) {
    for (const int Length : {64, int(Text.size())}) {
      const QByteArray Stored = EncryptSettingString(Key, Text, Length, Hex);
      if (DecryptSettingString(Key, Stored, Hex) != Text.left(Length))
        abort();
    }
  }
  return 0;
}
