#include "device/core/DeviceNames.h"

#include <QByteArray>
#include <QCryptographicHash>

namespace {

using namespace Qt::StringLiterals;

constexpr int MaxKeptExtensionBytes = 16;

// Bytes cut to at most Size without splitting a UTF-8 sequence.
QByteArray CutUtf8(const QByteArray& Bytes, qsizetype Size)
{
  if (Bytes.size() <= Size)
    return Bytes;
  while (Size > 0 && (std::uint8_t(Bytes[Size]) & 0xC0) == 0x80)
    --Size;
  return Bytes.left(Size);
}

} // namespace

QString SanitizeDeviceName(const QString& Name, const QString& ObjectId)
{
  if (Name.isEmpty())
    return SanitizeDeviceName(ObjectId + u".data"_s, {});
  if (Name == u"."_s)
    return u"%2E"_s;
  if (Name == u".."_s)
    return u"%2E%2E"_s;
  QString Result = Name;
  for (QChar& C : Result)
    if (C == u'/' || C.unicode() < 32 || C.unicode() == 127)
      C = u'_';
  const QByteArray Bytes = Result.toUtf8();
  if (Bytes.size() <= MaxLocalNameBytes)
    return Result;
  const QByteArray Hash =
      u"~"_s.toUtf8() + QCryptographicHash::hash(Bytes, QCryptographicHash::Sha256).left(4).toHex();
  const qsizetype Dot = Bytes.lastIndexOf('.');
  QByteArray Extension;
  if (Dot > 0 && Bytes.size() - Dot <= MaxKeptExtensionBytes + 1)
    Extension = Bytes.mid(Dot);
  return QString::fromUtf8(CutUtf8(Bytes, MaxLocalNameBytes - Hash.size() - Extension.size()) + Hash +
                           Extension);
}
