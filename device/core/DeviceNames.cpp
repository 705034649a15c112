#include "device/core/DeviceNames.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>

namespace {

using namespace Qt::StringLiterals;

constexpr int MaxKeptExtensionBytes = 16;

bool IsFatReserved(QChar C)
{
  return QStringView(u"\\:*?\"<>|").contains(C);
}

} // namespace

QString SanitizeDeviceName(const QString& Name, const QString& ObjectId, const TDestNameRules& Rules, int Reserve)
{
  if (Name.isEmpty())
    return SanitizeDeviceName(ObjectId + u".data"_s, {}, Rules, Reserve);
  if (Name == u"."_s)
    return u"%2E"_s;
  if (Name == u".."_s)
    return u"%2E%2E"_s;
  QString Result = Name;
  for (qsizetype I = 0; I < Result.size(); ++I) {
    const QChar C = Result[I];
    if (C.isHighSurrogate() && I + 1 < Result.size() && Result[I + 1].isLowSurrogate()) {
      ++I; // a character beyond 16 bits
      continue;
    }
    // What is left of a surrogate stands for a byte that is not UTF-8.
    if (C == u'/' || C.unicode() < 32 || C.unicode() == 127 || (Rules.FatNames && IsFatReserved(C)) ||
        (Rules.Utf8Only && C.isSurrogate()))
      Result[I] = u'_';
  }
  // Such a file system drops a trailing dot or blank, so that the name would
  // not be the one written.
  if (Rules.FatNames && (Result.endsWith(u'.') || Result.endsWith(u' ')))
    Result.back() = u'_';
  const int MaxBytes = MaxLocalNameBytes - std::clamp(Reserve, 0, 32);
  const QByteArray Bytes = Result.toUtf8();
  if (Bytes.size() <= MaxBytes)
    return Result;
  const QByteArray Hash =
      u"~"_s.toUtf8() + QCryptographicHash::hash(Bytes, QCryptographicHash::Sha256).left(4).toHex();
  const qsizetype Dot = Bytes.lastIndexOf('.');
  QByteArray Extension;
  if (Dot > 0 && Bytes.size() - Dot <= MaxKeptExtensionBytes + 1)
    Extension = Bytes.mid(Dot);
  return QString::fromUtf8(CutUtf8(Bytes, MaxBytes - Hash.size() - Extension.size()) + Hash + Extension);
}
