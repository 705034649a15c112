// Times the device classes over a folder device against cp -r of the same
// folder, in a folder on disk (the first argument, else $TMPDIR or /tmp; not
// a tmpfs):
//   the tree of 50,102 objects (1,100 folders, 49,000 files of 100 bytes):
//     reading it (Refresh)                             against cp -r
//     reading it and copying every file                against cp -r
//   1 GiB in 1,000 files of 1 MiB: reading the tree and streaming every file
//   into a file of its own                             against cp -r
// Each file is copied as the device program copies it: its stream handed to
// a copy thread (TWinCopyThread).
// Runs take turns with the tool's; every figure is the median of five runs
// with a warm page cache.
#include "device/core/PortableDeviceUtils.h"

#include "bench/support/BenchSupport.h"
#include "engine/GZipThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr int Runs = 5;

void Fail(const char* What)
{
  std::fprintf(stderr, "%s failed\n", What);
  std::exit(1);
}

void MakeFolder(const QString& Path)
{
  if (!QDir().mkpath(Path))
    Fail("mkdir");
}

// Reads the device of Folder; its content stays readable while Manager lives.
TPortableDeviceContent& ReadDevice(TPortableDeviceManager& Manager, int Expected)
{
  TPortableDevice* Device = Manager.GetDevice(0);
  if (!Device || !Device->Content().Refresh() || Device->Content().ObjectCount() != Expected)
    Fail("reading the device");
  return Device->Content();
}

TDeviceProviders FolderProviders(const QString& Folder)
{
  TDeviceProviders Providers;
  Providers.push_back(CreateFolderDeviceProvider(QStringList{Folder}));
  return Providers;
}

// Every folder and file of Content below Dest, as the device program lays
// them out.
void CopyDevice(const TPortableDeviceContent& Content, const QString& Dest)
{
  for (int I = 1; I < Content.ObjectCount(); ++I) {
    const TPortableDeviceObject* Object = Content.Objects(I);
    const QString Target = Dest + u'/' + Object->LocalPath();
    if (Object->ObjectType() == otFile) {
      TFileData Data;
      if (Object->GetFileData(Data, true) != 0)
        Fail("opening a file's stream");
      TWinCopyThread Thread(Data, TDestEntry(Target), nullptr,
                            TCopyOptions(1u << coOverwrite | 1u << coTimeStamp));
      Thread.Start();
      Thread.WaitFor();
      if (Thread.ErrorCode() != 0)
        Fail("copying a file");
    } else if (!QDir().mkdir(Target)) {
      Fail("mkdir");
    }
  }
}

void Remove(const QString& Folder)
{
  if (QDir(Folder).exists() && !QDir(Folder).removeRecursively())
    Fail("removing a copy");
}

void Report(const char* What, double Ours, double Cp)
{
  std::printf("%-44s %8.3f s   cp -r %8.3f s   ratio %.2f\n", What, Ours, Cp, Ours / Cp);
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication App(argc, argv);
  const QString Base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  QTemporaryDir Dir(Base.isEmpty() ? QString() : Base + QStringLiteral("/devicebench-XXXXXX"));
  if (!Dir.isValid())
    return 1;
  const QString Out1 = Dir.filePath(QStringLiteral("out1"));
  const QString Out2 = Dir.filePath(QStringLiteral("out2"));

  // The tree: Tree/Internal/dNN/sN/fNN.txt.
  {
    const QString Storage = Dir.filePath(QStringLiteral("Tree/Internal"));
    const QByteArray Small(100, 't');
    for (int D = 0; D < 100; ++D)
      for (int S = 0; S < 10; ++S) {
        const QString Folder = Storage + QStringLiteral("/d%1/s%2").arg(D, 2, 10, QLatin1Char('0')).arg(S);
        MakeFolder(Folder);
        for (int F = 0; F < 49; ++F)
          WriteFile(Folder + QStringLiteral("/f%1.txt").arg(F, 2, 10, QLatin1Char('0')), Small);
      }
    const int Objects = 1 + 1 + 100 + 1000 + 49000;
    std::vector<double> Read, Copy, Cp;
    for (int I = 0; I < Runs; ++I) {
      Read.push_back(Seconds([&] {
        TPortableDeviceManager Manager(FolderProviders(Dir.filePath(QStringLiteral("Tree"))));
        ReadDevice(Manager, Objects);
      }));
      Copy.push_back(Seconds([&] {
        TPortableDeviceManager Manager(FolderProviders(Dir.filePath(QStringLiteral("Tree"))));
        MakeFolder(Out1);
        CopyDevice(ReadDevice(Manager, Objects), Out1);
      }));
      Cp.push_back(Seconds([&] { Tool(QStringLiteral("cp"), {QStringLiteral("-r"), Storage, Out2}); }));
      Remove(Out1);
      Remove(Out2);
    }
    Report("tree of 50,102 objects: read", Median(Read), Median(Cp));
    Report("tree of 50,102 objects: read and copy", Median(Copy), Median(Cp));
    Remove(Dir.filePath(QStringLiteral("Tree")));
  }

  // 1 GiB in 1,000 files.
  {
    const QString Storage = Dir.filePath(QStringLiteral("Big/Internal"));
    MakeFolder(Storage);
    const QByteArray Data = MixedData(qsizetype(1) << 30, "Devices hand their files over as streams.\n");
    for (int F = 0; F < 1000; ++F)
      WriteFile(Storage + QStringLiteral("/f%1.bin").arg(F, 3, 10, QLatin1Char('0')),
                Data.mid(qsizetype(F) << 20, qsizetype(1) << 20));
    std::vector<double> Ours, Cp;
    for (int I = 0; I < Runs; ++I) {
      Ours.push_back(Seconds([&] {
        TPortableDeviceManager Manager(FolderProviders(Dir.filePath(QStringLiteral("Big"))));
        MakeFolder(Out1);
        CopyDevice(ReadDevice(Manager, 1 + 1 + 1000), Out1);
      }));
      Cp.push_back(Seconds([&] { Tool(QStringLiteral("cp"), {QStringLiteral("-r"), Storage, Out2}); }));
      Remove(Out1);
      Remove(Out2);
    }
    Report("1 GiB in 1,000 files: read and stream", Median(Ours), Median(Cp));
  }
  return 0;
}
