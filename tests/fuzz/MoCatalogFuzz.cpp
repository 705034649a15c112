// Feeds arbitrary bytes to the message catalog reader as a .mo file. A
// catalog is taken whole or not at all, and every text found in it (that is
// valid UTF-8) is one the data hold.

#include "base/gettext/MoCatalog.h"

#include <QByteArray>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
  const QByteArray Bytes(reinterpret_cast<const char*>(Data), qsizetype(Size));
  TMoCatalog Catalog;
  const bool Loaded = Catalog.LoadFromBytes(Bytes);
  if (!Loaded && Catalog.Count() != 0)
    abort();
  if (Catalog.Count() > qsizetype(Size))
    abort();
  // Ids from the data themselves, a common one, and the empty header id.
  for (const QByteArrayView Id : {QByteArrayView(Bytes).first(std::min<qsizetype>(8, Bytes.size())),
                                  QByteArrayView("Error - "), QByteArrayView()}) {
    const QString Text = Catalog.Find(Id);
    if (!Text.isNull() && !Text.contains(QChar::ReplacementCharacter) && !Bytes.contains(Text.toUtf8()))
      abort();
  }
  return 0;
}
