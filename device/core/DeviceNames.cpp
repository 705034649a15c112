#include "device/core/DeviceNames.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QSet>

#include <algorithm>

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

bool IsFatReserved(QChar C)
{
  return QStringView(u"\\:*?\"<>|").contains(C);
}

QString KeyOf(const QString& Name, bool CaseInsensitive)
{
  return CaseInsensitive ? Name.toCaseFolded() : Name;
}

// Base with " (N)" put after it, the base cut so that the whole name with
// Suffix fits MaxLocalNameBytes.
QString NumberedName(const QString& Base, const QString& Suffix, int N)
{
  const QByteArray Tail = (u" ("_s + QString::number(N) + u')').toUtf8();
  const QByteArray Rest = Suffix.toUtf8();
  return QString::fromUtf8(CutUtf8(Base.toUtf8(), MaxLocalNameBytes - Tail.size() - Rest.size()) + Tail) +
         Suffix;
}

} // namespace

QString SanitizeDeviceName(const QString& Name, const QString& ObjectId, bool FatNames, int Reserve)
{
  if (Name.isEmpty())
    return SanitizeDeviceName(ObjectId + u".data"_s, {}, FatNames, Reserve);
  if (Name == u"."_s)
    return u"%2E"_s;
  if (Name == u".."_s)
    return u"%2E%2E"_s;
  QString Result = Name;
  for (QChar& C : Result)
    if (C == u'/' || C.unicode() < 32 || C.unicode() == 127 || (FatNames && IsFatReserved(C)))
      C = u'_';
  // Such a file system drops a trailing dot or blank, so that the name would
  // not be the one written.
  if (FatNames && (Result.endsWith(u'.') || Result.endsWith(u' ')))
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

std::vector<QString> DistinctLocalNames(const std::vector<TLocalName>& Names, bool CaseInsensitive)
{
  // A number is never given a name that another entry has of its own, so
  // no entry loses its name to a later one.
  QSet<QString> Natural;
  for (const TLocalName& Name : Names)
    Natural.insert(KeyOf(Name.Base + Name.Suffix, CaseInsensitive));
  QSet<QString> Taken;
  std::vector<QString> Result;
  Result.reserve(Names.size());
  for (const TLocalName& Name : Names) {
    QString Final = Name.Base + Name.Suffix;
    for (int N = 2; Taken.contains(KeyOf(Final, CaseInsensitive)); ++N) {
      Final = NumberedName(Name.Base, Name.Suffix, N);
      if (Natural.contains(KeyOf(Final, CaseInsensitive)))
        Final = Name.Base + Name.Suffix; // taken: try the next number
    }
    Taken.insert(KeyOf(Final, CaseInsensitive));
    Result.push_back(Final);
  }
  return Result;
}

QString NumberedLocalName(const TLocalName& Name, int N)
{
  return NumberedName(Name.Base, Name.Suffix, N);
}
