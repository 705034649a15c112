#include "device/core/DeviceNames.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>

namespace {

using namespace Qt::StringLiterals;

constexpr int MaxKeptExtensionBytes = 16;

} // namespace

QString SanitizeDeviceName(const QString& Name, const QString& ObjectId, const TDestNameRules& Rules, int Reserve)
{
  if (Name.isEmpty())
    return SanitizeDeviceName(ObjectId + u".data"_s, {}, Rules, Reserve);
  if (Name == u"."_s)
    return u"%2E"_s;
  if (Name == u".."_s)
    return u"%2E%2E"_s;
  // A separator or a control character is no character of a local name
  // anywhere; the rest is as the destination takes names.
  QString Result = Name;
  for (QChar& C : Result)
    if (C == u'/' || C.unicode() < 32 || C.unicode() == 127)
      C = u'_';
  Result = ReplaceRefusedChars(Result, Rules);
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
