#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <sys/types.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The tables a destination tree keeps of a run: the names its writers took,
// the files they wrote and the files it reads.

// The names taken in the folders a tree made while it tracks names
// (TDestinationTree::TrackNames), each kept as a hash of the folder's node and
// the name's bytes, 8 bytes: a name whose hash another shares counts as taken, and
// its writer looks at the name after all. Its folders' writers may take
// names on other threads.
class TTakenNames
{
public:
  // Notes the name Native (as the file system gets it: two texts of one
  // name are one) in the folder of node Node; whether it was not noted
  // before.
  bool Take(int Node, QByteArrayView Native);

private:
  std::mutex FMutex;
  std::vector<std::uint64_t> FSlots; // open addressing, a power of two or empty; 0 free
  std::size_t FCount = 0;
};

// The files a run wrote, by identity (device and inode), each with the text
// naming what it was written from. A run may write millions of files: a
// table of 16 bytes a slot (open addressing) and the texts one after another
// in blocks of 64 KiB, UTF-8, or UTF-16 for a text that UTF-8 would not keep
// exact. The texts are looked at only when a file is written twice, and
// their names repeat their folders and archives: past the first RawBlocks
// blocks (4 MiB, some 30,000 files), every block but the last is kept
// compressed. A run of fewer files does not pay for the compression.
class TWrittenFiles
{
public:
  bool Empty() const { return FCount == 0; }
  std::size_t Size() const { return FCount; }
  void Clear();
  // Notes Source for the file (Dev, Ino), over what was noted before.
  void Set(dev_t Dev, ino_t Ino, const QString& Source);
  // Whether the file is noted; its text in Source when it is.
  [[nodiscard]] bool Find(dev_t Dev, ino_t Ino, QString& Source) const;
  void Erase(dev_t Dev, ino_t Ino);

private:
  struct TSlot
  {
    std::uint64_t Ino = 0;
    std::uint64_t Key = 0; // 0: free; else the device's number (from 1) above OffsetBits, the text's offset below
  };
  // The text's offset: its block above InBlockBits, its place there below.
  static constexpr int OffsetBits = 40;
  static constexpr int InBlockBits = 24;
  static constexpr std::size_t TextBlock = 0x10000;
  static constexpr std::size_t RawBlocks = 64;
  // The device's number from 1; 0 for a device not met yet.
  std::uint64_t DeviceNumber(dev_t Dev) const;
  std::size_t Home(std::uint64_t Ino, std::uint64_t Device) const;
  // The slot of (Device, Ino), or of the free slot where it would go.
  std::size_t SlotOf(std::uint64_t Ino, std::uint64_t Device) const;
  void Grow();
  QString TextAt(std::uint64_t Offset) const;

  std::vector<TSlot> FSlots; // a power of two, or empty
  std::size_t FCount = 0;
  std::vector<dev_t> FDevices;
  std::vector<QByteArray> FPacked; // the full blocks, compressed from RawBlocks on
  std::string FTexts;              // the block being filled
};

// The files a run reads (the archive and its segments, the backup files it
// restores), by identity (device and inode): no writer of the run replaces
// one of them. The run's thread adds them; writers ask on any thread.
class TRunSources
{
public:
  void Add(dev_t Dev, ino_t Ino);
  [[nodiscard]] bool Contains(dev_t Dev, ino_t Ino) const;

private:
  mutable std::mutex FMutex;
  std::vector<std::pair<dev_t, ino_t>> FFiles;
  std::atomic<bool> FAny = false; // a run without sources asks no lock
};
