// Feeds arbitrary bytes to the zip reader as an archive in one file and as
// the same bytes split over two segments, reads the directory with a
// password (so enciphered names and entries are tried), then extracts every
// entry into memory and into a folder and compares it with the input. The
// reader must end every entry with an EZipError or success, never write more
// than an entry's declared size, and never write outside its folder.
//
// An application object runs, as in the programs, so that workers of large
// entries are waited for in an event loop with their timer; the sum of the
// input bytes chooses after how many progress reports and timer ticks the
// reader is cancelled (0: never), so that any change of a name or of data
// changes it without breaking the records.
//
// Where the engine was built with ISA-L, the entries are also extracted into
// memory by ISA-L's inflater and by zlib's, which must end alike: the same
// bytes, or both an error. A block header whose code set is incomplete is
// refused by zlib at once and by ISA-L only at a code the set lacks, if ever:
// the error may then differ and come after more bytes.

#include "common/ByteStreams.h"
#include "engine/InflateStream.h"
#include "engine/ZipRead.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

const QString& ScratchDir()
{
  static const QString Dir = [] {
    QByteArray Template = QDir::tempPath().toLocal8Bit() + "/keldra-fuzz-XXXXXX";
    if (!mkdtemp(Template.data()))
      abort();
    return QString::fromLocal8Bit(Template);
  }();
  return Dir;
}

void WriteFile(const QString& Name, const uint8_t* Data, size_t Size)
{
  QFile File(Name);
  if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate))
    abort();
  File.write(reinterpret_cast<const char*>(Data), qint64(Size));
}

void ReadArchive(const QString& Archive, const QString& Dest, int CancelAfter)
{
  try {
    TZipRead Zip(Archive, QStringLiteral("pw"));
    int Reports = 0;
    int Ticks = 0;
    if (CancelAfter > 0) {
      Zip.SetOnProgress([&](TFileAction, std::int64_t, bool) {
        if (++Reports == CancelAfter)
          Zip.Cancel();
      });
      Zip.SetOnTimeout([&] { return ++Ticks >= CancelAfter; });
    }
    try {
      Zip.ReadDirectory();
    } catch (const EZipError&) {
      // Entries read before the error are still listed.
    }
    const int Count = std::min<int>(int(Zip.Directory().size()), 8);
    for (int i = 0; i < Count; ++i) {
      const std::int64_t USize = Zip.Directory()[std::size_t(i)].Header->USize;
      QByteArray Memory;
      TMemorySink Sink(Memory);
      try {
        // Whether the entry was there is known: only what it wrote counts.
        (void)Zip.ExtractToStream(i, Sink);
      } catch (const EZipError&) {
      }
      if (Memory.size() > USize)
        abort();
      try {
        Zip.ExtractToFolder(i, Dest, false);
      } catch (const EZipError&) {
      }
      try {
        Zip.CompareToFile(i, Archive);
      } catch (const EZipError&) {
      }
    }
  } catch (const EZipError&) {
  }
}

struct TExtracted
{
  QByteArray Bytes;
  bool Failed = false;
  bool operator==(const TExtracted&) const = default;
};

// Every entry (the first 8) extracted into memory by Backend; a failure to
// read the directory as a last record.
std::vector<TExtracted> ExtractAll(const QString& Archive, TInflateBackend Backend)
{
  if (!SetInflateBackend(Backend))
    abort();
  std::vector<TExtracted> Entries;
  try {
    TZipRead Zip(Archive, QStringLiteral("pw"));
    try {
      Zip.ReadDirectory();
    } catch (const EZipError&) {
    }
    const int Count = std::min<int>(int(Zip.Directory().size()), 8);
    for (int i = 0; i < Count; ++i) {
      TExtracted Entry;
      TMemorySink Sink(Entry.Bytes);
      try {
        (void)Zip.ExtractToStream(i, Sink);
      } catch (const EZipError&) {
        Entry.Failed = true;
      }
      Entries.push_back(Entry);
    }
  } catch (const EZipError&) {
    Entries.push_back({QByteArray(), true});
  }
  return Entries;
}

void CompareBackends(const QString& Archive)
{
  if (!InflateBackendAvailable(TInflateBackend::Isal))
    return;
  const TInflateBackend Default = InflateBackend();
  const std::vector<TExtracted> Isal = ExtractAll(Archive, TInflateBackend::Isal);
  const std::vector<TExtracted> Zlib = ExtractAll(Archive, TInflateBackend::Zlib);
  SetInflateBackend(Default);
  if (Isal.size() != Zlib.size())
    abort();
  for (std::size_t i = 0; i < Isal.size(); ++i)
    if (!(Isal[i] == Zlib[i]) && !(Isal[i].Failed && Zlib[i].Failed))
      abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv)
{
  static QCoreApplication App(*Argc, *Argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
  const QString Dir = ScratchDir();
  const QString Dest = Dir + QStringLiteral("/dest/inner");
  QDir(Dir + QStringLiteral("/dest")).removeRecursively();
  QDir().mkpath(Dest);
  unsigned Sum = 0;
  for (size_t i = 0; i < Size; ++i)
    Sum += Data[i];
  const int CancelAfter = int(Sum % 8);

  WriteFile(Dir + QStringLiteral("/one.zip"), Data, Size);
  ReadArchive(Dir + QStringLiteral("/one.zip"), Dest, CancelAfter);
  CompareBackends(Dir + QStringLiteral("/one.zip"));

  // The same bytes as two segments, split where the first byte says.
  const size_t Cut = Size > 0 ? std::min<size_t>(Data[0], Size) : 0;
  WriteFile(Dir + QStringLiteral("/two.z01"), Data, Cut);
  WriteFile(Dir + QStringLiteral("/two.zip"), Data + Cut, Size - Cut);
  ReadArchive(Dir + QStringLiteral("/two.zip"), Dest, CancelAfter);

  // Whatever the names said, everything written lies beneath Dest.
  const QStringList Outside =
      QDir(Dir + QStringLiteral("/dest"))
          .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
  if (Outside != QStringList{QStringLiteral("inner")})
    abort();
  return 0;
}
