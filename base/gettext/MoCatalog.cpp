#include "base/gettext/MoCatalog.h"

#include <QFile>

#include <cstdint>

namespace {

constexpr std::uint32_t MoMagic = 0x950412DE;
constexpr std::uint32_t MoMagicSwapped = 0xDE120495;
constexpr qsizetype MoHeaderSize = 28;

// Reads the 32-bit words of a catalog in the byte order its magic gave.
class TMoReader
{
public:
  TMoReader(const QByteArray& Data, bool BigEndian) : FData(Data), FBigEndian(BigEndian) {}

  // The caller has checked that Offset + 4 lies inside the data.
  std::uint32_t Word(std::uint64_t Offset) const
  {
    const auto* P = reinterpret_cast<const unsigned char*>(FData.constData()) + Offset;
    if (FBigEndian)
      return std::uint32_t(P[0]) << 24 | std::uint32_t(P[1]) << 16 | std::uint32_t(P[2]) << 8 | P[3];
    return std::uint32_t(P[3]) << 24 | std::uint32_t(P[2]) << 16 | std::uint32_t(P[1]) << 8 | P[0];
  }

  // The string of the table entry at Entry (length, then offset), without the
  // bytes from its first NUL on. False when the string or its closing NUL
  // lies outside the data.
  bool String(std::uint64_t Entry, QByteArrayView& Text) const
  {
    const std::uint64_t Length = Word(Entry);
    const std::uint64_t Offset = Word(Entry + 4);
    // 64-bit sums: two 32-bit values cannot wrap around.
    if (Offset + Length >= std::uint64_t(FData.size()) || FData[qsizetype(Offset + Length)] != '\0')
      return false;
    Text = QByteArrayView(FData.constData() + Offset, qsizetype(Length));
    const qsizetype Nul = Text.indexOf('\0');
    if (Nul >= 0)
      Text = Text.first(Nul);
    return true;
  }

private:
  const QByteArray& FData;
  bool FBigEndian;
};

} // namespace

bool TMoCatalog::LoadFromBytes(const QByteArray& Data)
{
  FTexts.clear();
  if (Data.size() < MoHeaderSize)
    return false;
  const auto* P = reinterpret_cast<const unsigned char*>(Data.constData());
  const std::uint32_t Magic =
      std::uint32_t(P[0]) | std::uint32_t(P[1]) << 8 | std::uint32_t(P[2]) << 16 | std::uint32_t(P[3]) << 24;
  if (Magic != MoMagic && Magic != MoMagicSwapped)
    return false;
  const TMoReader Reader(Data, Magic == MoMagicSwapped);
  if (Reader.Word(4) >> 16 != 0)
    return false;
  const std::uint64_t Count = Reader.Word(8);
  const std::uint64_t Originals = Reader.Word(12);
  const std::uint64_t Translations = Reader.Word(16);
  const std::uint64_t Size = std::uint64_t(Data.size());
  if (Originals + Count * 8 > Size || Translations + Count * 8 > Size)
    return false;

  QHash<QByteArray, QString> Texts;
  Texts.reserve(qsizetype(Count));
  for (std::uint64_t I = 0; I < Count; ++I) {
    QByteArrayView Original, Translation;
    if (!Reader.String(Originals + I * 8, Original) || !Reader.String(Translations + I * 8, Translation))
      return false;
    if (Original.isEmpty() || Translation.isEmpty())
      continue;
    const QByteArray Key = Original.toByteArray();
    if (!Texts.contains(Key))
      Texts.insert(Key, QString::fromUtf8(Translation));
  }
  FTexts = std::move(Texts);
  return true;
}

bool TMoCatalog::LoadFromFile(const QString& FileName)
{
  QFile File(FileName);
  if (!File.open(QIODevice::ReadOnly)) {
    FTexts.clear();
    return false;
  }
  return LoadFromBytes(File.readAll());
}

QString TMoCatalog::Find(QByteArrayView MsgId) const
{
  // A key over the caller's bytes: no copy for the lookup.
  const QByteArray Key = QByteArray::fromRawData(MsgId.data(), MsgId.size());
  const auto It = FTexts.constFind(Key);
  return It == FTexts.cend() ? QString() : It.value();
}
