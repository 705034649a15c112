// Feeds arbitrary bytes to the decoder of enciphered settings strings, as a
// settings or task file of any origin may hold them, then stores the same
// bytes as a password and checks that they read back.
//
// The first byte chooses: bit 0 the hexadecimal form (else Ascii85), bit 1
// the settings key (else no key: the plain record). The rest is the stored
// text, and the password stored and read back.

#include "common/Crypt.h"

#include <QByteArray>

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

  // A stored text holds at most its own bytes: never more comes out.
  const QByteArray Decoded = DecryptSettingString(Key, Text, Hex);
  if (Decoded.size() > Text.size())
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
