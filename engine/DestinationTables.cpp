/*
 * Three run tables live here. TWrittenFiles maps a file's (device, inode) to a source text with a
 * linear-probing table: each slot's key packs a per-run device number above OffsetBits and the
 * text's block and place below. Texts are appended to FTexts behind a 7-bit length prefix, and
 * full blocks move to FPacked. TTakenNames keeps nonzero 64-bit hashes in a mutex-guarded probing
 * set. TRunSources keeps a locked list plus an atomic flag that lets lookups skip the lock until
 * the first Add.
 */
#include "engine/DestinationTables.h"

#include <QHashFunctions>

#include <algorithm>
#include <new>

// TWrittenFiles
// -------------

void TWrittenFiles::Clear()
{
  // The memory goes too: a tree opened again may write far fewer files.
  std::vector<TSlot>().swap(FSlots);
  FCount = 0;
  FDevices.clear();
  std::vector<QByteArray>().swap(FPacked);
  std::string().swap(FTexts);
}

std::uint64_t TWrittenFiles::DeviceNumber(dev_t Dev) const
{
  // A run writes to one or a few file systems.
  for (std::size_t i = FDevices.size(); i-- > 0;)
    if (FDevices[i] == Dev)
      return i + 1;
  return 0;
}

std::size_t TWrittenFiles::Home(std::uint64_t Ino, std::uint64_t Device) const
{
  // Inode numbers come in runs: mixed (splitmix64's finalizer) before the
  // low bits choose the slot.
  std::uint64_t X = Ino ^ (Device << 56) ^ (Device * 0x9E3779B97F4A7C15ULL);
  X = (X ^ (X >> 30)) * 0xBF58476D1CE4E5B9ULL;
  X = (X ^ (X >> 27)) * 0x94D049BB133111EBULL;
  X ^= X >> 31;
  // Masking works only because the slot count is a power of two.
  return std::size_t(X) & (FSlots.size() - 1);
}

std::size_t TWrittenFiles::SlotOf(std::uint64_t Ino, std::uint64_t Device) const
{
  const std::size_t Mask = FSlots.size() - 1;
  // This ends because the table is at most three quarters full, so a free slot always exists.
  for (std::size_t At = Home(Ino, Device);; At = (At + 1) & Mask) {
    const TSlot& Slot = FSlots[At];
    if (Slot.Key == 0 || (Slot.Ino == Ino && Slot.Key >> OffsetBits == Device))
      return At;
  }
}

void TWrittenFiles::Grow()
{
  // The fresh, doubled vector is swapped in first. The old slots are then reinserted through
  // SlotOf against the new mask.
  std::vector<TSlot> Old(FSlots.empty() ? 64 : FSlots.size() * 2);
  Old.swap(FSlots);
  for (const TSlot& Slot : Old)
    if (Slot.Key != 0)
      FSlots[SlotOf(Slot.Ino, Slot.Key >> OffsetBits)] = Slot;
}

void TWrittenFiles::Set(dev_t Dev, ino_t Ino, const QString& Source)
{
  // At most three quarters of the slots taken.
  if ((FCount + 1) * 4 > FSlots.size() * 3)
    Grow();
  std::uint64_t Device = DeviceNumber(Dev);
  if (Device == 0) {
    FDevices.push_back(Dev);
    Device = FDevices.size();
  }
  // The length first (its low bit: UTF-16), seven bits a byte.
  const bool Wide = !Source.isValidUtf16();
  const QByteArray Bytes =
      Wide ? QByteArray(reinterpret_cast<const char*>(Source.utf16()), Source.size() * 2) : Source.toUtf8();
  // For "ab" in UTF-8 the length is 4 and Size is 3. For a 100-byte text the length is 200, which
  // takes two prefix bytes, 0xC8 and 0x01, so Size is 102.
  const std::uint64_t Length = (std::uint64_t(Bytes.size()) << 1) | Wide;
  std::size_t Size = std::size_t(Bytes.size()) + 1;
  for (std::uint64_t Rest = Length; Rest > 0x7F; Rest >>= 7)
    ++Size;
  // A text stays within its block; a full block is compressed, past the
  // first ones.
  if (!FTexts.empty() && FTexts.size() + Size > TextBlock) {
    const auto* Data = reinterpret_cast<const uchar*>(FTexts.data());
    FPacked.push_back(FPacked.size() < RawBlocks ? QByteArray(FTexts.data(), qsizetype(FTexts.size()))
                                                 : qCompress(Data, qsizetype(FTexts.size()), 1));
    FPacked.back().squeeze(); // compressed into room for the whole block
    FTexts.clear();
  }
  const std::uint64_t Block = FPacked.size();
  // The packed key allows device numbers below 2^24, blocks below 2^16 and texts below 2^24 bytes.
  // Anything beyond is reported as bad_alloc.
  if (Device >= (std::uint64_t(1) << (64 - OffsetBits)) ||
      Block >= (std::uint64_t(1) << (OffsetBits - InBlockBits)) || Size >= (std::size_t(1) << InBlockBits))
    throw std::bad_alloc();
  const std::uint64_t Offset = Block << InBlockBits | FTexts.size();
  for (std::uint64_t Rest = Length;; Rest >>= 7) {
    FTexts.push_back(char((Rest & 0x7F) | (Rest > 0x7F ? 0x80 : 0)));
    if (Rest <= 0x7F)
      break;
  }
  FTexts.append(Bytes.constData(), std::size_t(Bytes.size()));
  TSlot& Slot = FSlots[SlotOf(Ino, Device)];
  // Rewriting an existing key replaces its offset without counting it again. The old text stays in
  // its block.
  FCount += Slot.Key == 0;
  Slot = {Ino, (Device << OffsetBits) | Offset};
}

QString TWrittenFiles::TextAt(std::uint64_t Offset) const
{
  const std::size_t Block = std::size_t(Offset >> InBlockBits);
  std::size_t At = std::size_t(Offset & ((std::uint64_t(1) << InBlockBits) - 1));
  // A block index equal to FPacked.size() is the block still being filled in FTexts. Unpacked must
  // outlive Data, which may point into it.
  const QByteArray Unpacked = Block >= FPacked.size() ? QByteArray()
                              : Block < RawBlocks     ? FPacked[Block]
                                                      : qUncompress(FPacked[Block]);
  const char* const Data = Block < FPacked.size() ? Unpacked.constData() : FTexts.data();
  std::uint64_t Length = 0;
  for (int Shift = 0;; Shift += 7) {
    const auto Byte = std::uint8_t(Data[At++]);
    Length |= std::uint64_t(Byte & 0x7F) << Shift;
    if (!(Byte & 0x80))
      break;
  }
  const char* Text = Data + At;
  // The UTF-16 flag is bit 0. The byte count is Length>>1, so Length>>2 gives the count of 16-bit
  // units.
  if (Length & 1)
    return QString(reinterpret_cast<const QChar*>(Text), qsizetype(Length >> 2));
  return QString::fromUtf8(Text, qsizetype(Length >> 1));
}

bool TWrittenFiles::Find(dev_t Dev, ino_t Ino, QString& Source) const
{
  // Guards against an empty FSlots, where the mask in SlotOf would wrap.
  if (FCount == 0)
    return false;
  const std::uint64_t Device = DeviceNumber(Dev);
  if (Device == 0)
    return false;
  const TSlot& Slot = FSlots[SlotOf(Ino, Device)];
  if (Slot.Key == 0)
    return false;
  Source = TextAt(Slot.Key & ((std::uint64_t(1) << OffsetBits) - 1));
  return true;
}

void TWrittenFiles::Erase(dev_t Dev, ino_t Ino)
{
  if (FCount == 0)
    return;
  const std::uint64_t Device = DeviceNumber(Dev);
  if (Device == 0)
    return;
  std::size_t Hole = SlotOf(Ino, Device);
  if (FSlots[Hole].Key == 0)
    return;
  // Linear probing without tombstones: the entries after the hole that
  // could live there move back into it.
  const std::size_t Mask = FSlots.size() - 1;
  for (std::size_t At = (Hole + 1) & Mask; FSlots[At].Key != 0; At = (At + 1) & Mask) {
    const std::size_t Want = Home(FSlots[At].Ino, FSlots[At].Key >> OffsetBits);
    // Stays when its home lies cyclically in (Hole, At].
    if (((At - Want) & Mask) < ((At - Hole) & Mask))
      continue;
    FSlots[Hole] = FSlots[At];
    Hole = At;
  }
  FSlots[Hole] = TSlot();
  --FCount;
}

bool TTakenNames::Take(int Node, QByteArrayView Native)
{
  std::uint64_t Key = qHash(Native, std::size_t(Node) * 0x9E3779B97F4A7C15u + 1);
  // 0 marks a free slot, so a hash of 0 is bumped to 1.
  Key += Key == 0;
  const std::lock_guard Lock(FMutex);
  // Grows once more than half full. The rehash recounts FCount from the kept keys.
  if (2 * (FCount + 1) > FSlots.size()) {
    std::vector<std::uint64_t> Old(std::max<std::size_t>(64, 2 * FSlots.size()));
    Old.swap(FSlots);
    FCount = 0;
    for (const std::uint64_t Kept : Old)
      if (Kept != 0) {
        std::size_t At = Kept & (FSlots.size() - 1);
        while (FSlots[At] != 0)
          At = (At + 1) & (FSlots.size() - 1);
        FSlots[At] = Kept;
        ++FCount;
      }
  }
  std::size_t At = Key & (FSlots.size() - 1);
  for (; FSlots[At] != 0; At = (At + 1) & (FSlots.size() - 1))
    if (FSlots[At] == Key)
      return false;
  FSlots[At] = Key;
  ++FCount;
  return true;
}

// TRunSources
// -----------

void TRunSources::Add(dev_t Dev, ino_t Ino)
{
  const std::lock_guard Lock(FMutex);
  if (std::find(FFiles.begin(), FFiles.end(), std::pair(Dev, Ino)) == FFiles.end())
    FFiles.emplace_back(Dev, Ino);
  // Set after the entry is in, so a lock-free read of a true FAny finds the list populated.
  FAny = true;
}

bool TRunSources::Contains(dev_t Dev, ino_t Ino) const
{
  // Read without the lock: before any Add there is nothing to find.
  if (!FAny)
    return false;
  const std::lock_guard Lock(FMutex);
  return std::find(FFiles.begin(), FFiles.end(), std::pair(Dev, Ino)) != FFiles.end();
}
