// Times a whole-directory restore by the restore runner against a bare loop
// of the same engine threads over the same files, and against the public
// tools (gzip -d -k, cp) on the parts they can do, in one run, in a folder on disk (the first
// argument, else $TMPDIR or /tmp; not a tmpfs, or the writes are memory
// copies).
//
// The backup, about 200 MB of data:
//   gzpart/big/      40 %  20 files of 4 MB as .gz (the suite's layout)
//   gzpart/small/    2,000 files of 2 KB as .gz in 20 folders
//   gze/             30 %  15 files of 4 MB as .gze (AES-128)
//   plain/           30 %  15 files of 4 MB as they are
// Every figure is the median of seven rounds; in each round the three ways
// run in turn, their order rotating, each into a new folder, after a sync.
//
// For counting system calls (strace -f -c), one step at a time (a run writes
// its log to <target>.log, as the window's runs write theirs):
//   RestoreBench --make <folder>               the 2,000 small .gz files alone
//   RestoreBench --pack <files> <folder>       every file below <files> as the
//                                              suite's .gz, in the same folders
//                                              (a backup of real files: the
//                                              small/ tree of make_real_corpus.sh)
//   RestoreBench --restore <backup> <target>   one whole-directory restore
//   RestoreBench --file <file> <target>        one file restored as the window
//                                              restores selected files (a .gz
//                                              of the suite unpacked, a plain
//                                              file copied), against
//                                              "igzip -d -c FILE > TARGET/NAME"
//                                              or "cp FILE TARGET"; it prints
//                                              the run's own time
#include "bench/restore/RestoreBenchRun.h"

#include "common/AesLib.h"
#include "engine/GZipThread.h"


#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Runs = 7;
constexpr qsizetype BigFile = 4'000'000;
constexpr qsizetype SmallFile = 2'000;
const QString Password = QStringLiteral("Bench password");

// As the runner does: a file of one small buffer is restored on the calling
// thread, a larger one by a thread of its own.
void Check(TCopyThread& Worker, qint64 SourceSize = -1)
{
  Worker.SetOverwrite(true);
  if (SourceSize >= 0 && SourceSize <= 0x10000) {
    Worker.RunHere();
  } else {
    Worker.Start();
    Worker.WaitFor();
  }
  if (Worker.ErrorCode() != 0) {
    std::fprintf(stderr, "thread failed: %04X %s\n", Worker.ErrorCode(), qPrintable(Worker.SysErrorMsg()));
    std::exit(1);
  }
}

void Pack(const QString& Plain, const QString& Packed, TEncryption* Key)
{
  TGZipThread Worker(Plain, TDestEntry(Packed), Key, 0x80000);
  Check(Worker);
  QFile::remove(Plain);
}

// The backup files beneath Folder, sorted, relative.
QStringList FilesBelow(const QString& Folder)
{
  QStringList Files;
  QDirIterator It(Folder, QDir::Files, QDirIterator::Subdirectories);
  while (It.hasNext())
    Files << It.next().mid(Folder.size() + 1);
  Files.sort();
  return Files;
}

// The same threads, one after another, with nothing around them but making
// the folders.
double RunBare(const QString& Source, const QStringList& Files, const QString& Target)
{
  std::vector<qint64> Sizes;
  for (const QString& Name : Files)
    Sizes.push_back(QFileInfo(Source + u'/' + Name).size());
  return Seconds([&] {
    TEncryption Key(QStringView(Password), 1, 0x80000);
    for (qsizetype Index = 0; Index < Files.size(); ++Index) {
      const QString& Name = Files[Index];
      const qint64 Size = Sizes[std::size_t(Index)];
      const QString From = Source + u'/' + Name;
      const QString To = Target + u'/' +
                         Name.chopped(Name.endsWith(u".gz")    ? 3
                                      : Name.endsWith(u".gze") ? 4
                                                               : 0);
      QDir().mkpath(To.left(To.lastIndexOf(u'/')));
      if (Name.endsWith(u".gz")) {
        TGUnZipThread Worker(From, TDestEntry(To), nullptr, 0x80000);
        Check(Worker, Size);
      } else if (Name.endsWith(u".gze")) {
        TGUnZipThread Worker(From, TDestEntry(To), &Key, 0x80000);
        Check(Worker, Size);
      } else {
        TDecryptThread Worker(From, TDestEntry(To), nullptr, 0x80000);
        Check(Worker, Size);
      }
    }
  });
}

// The tools at their best: one "gzip -d -k -f -r" over hard links of the .gz
// files in the new tree (made before the timing), which writes beside each
// of them, and one "cp -p" of the plain files into the new tree.
double RunTools(const QString& Source, const QStringList& Files, const QString& Target)
{
  QStringList Plain;
  bool Packed = false;
  for (const QString& Name : Files) {
    if (!Name.endsWith(u".gz")) {
      Plain << Source + u'/' + Name;
      continue;
    }
    const QString Link = Target + u'/' + Name;
    QDir().mkpath(Link.left(Link.lastIndexOf(u'/')));
    if (link(QFile::encodeName(Source + u'/' + Name).constData(), QFile::encodeName(Link).constData()) != 0) {
      std::fprintf(stderr, "cannot link %s\n", qPrintable(Link));
      std::exit(1);
    }
    Packed = true;
  }
  sync();
  return Seconds([&] {
    if (Packed)
      Tool(QStringLiteral("gzip"),
           {QStringLiteral("-d"), QStringLiteral("-k"), QStringLiteral("-f"), QStringLiteral("-r"), Target});
    if (!Plain.isEmpty()) {
      QDir().mkpath(Target);
      Tool(QStringLiteral("cp"), QStringList{QStringLiteral("-p")} + Plain + QStringList{Target});
    }
  });
}

struct TPart
{
  const char* Name;
  QString Folder; // beneath the backup
  bool Tools;     // the tools can restore it
};

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication App(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "--make") == 0) {
    const QString Folder = QString::fromLocal8Bit(argv[2]);
    const QByteArray Data = MixedData(2000 * SmallFile, "A restore brings files back from their containers.\n");
    for (int i = 0; i < 2000; ++i) {
      const QString Path = Folder + QStringLiteral("/d%1/s%2.txt")
                                        .arg(i / 100, 2, 10, QChar(u'0'))
                                        .arg(i, 4, 10, QChar(u'0'));
      QDir().mkpath(Path.left(Path.lastIndexOf(u'/')));
      WriteFile(Path, Data.mid(i * SmallFile, SmallFile));
      Pack(Path, Path + QStringLiteral(".gz"), nullptr);
    }
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "--pack") == 0) {
    const QString From = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    const QString To = QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath();
    for (const QString& Name : FilesBelow(From)) {
      const QString Packed = To + u'/' + Name + QStringLiteral(".gz");
      QDir().mkpath(Packed.left(Packed.lastIndexOf(u'/')));
      TGZipThread Worker(From + u'/' + Name, TDestEntry(Packed), nullptr, 0x80000);
      Check(Worker);
    }
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "--file") == 0) {
    const QFileInfo File(QString::fromLocal8Bit(argv[2]));
    TRestoreSettings Settings = DefaultRestoreSettings();
    Settings.Unpack = {true, true, true};
    Settings.Overwrite.Mode = omAlways;
    TRestoreRequest Request;
    Request.Kind = rkSelectedFiles;
    Request.Source = File.absolutePath();
    Request.Files = {File.fileName()};
    Request.Target = QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath();
    Request.LogFile = Request.Target + QStringLiteral(".log");
    // The run alone, as the window starts it: beside the whole process, the
    // part that is the program's start.
    std::printf("the run: %.4f s\n", TimeRestore(Settings, Request, QString(), 1));
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "--restore") == 0) {
    const QString Target = QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath();
    const double Run = TimeWholeDirectory(QString::fromLocal8Bit(argv[2]), Target, Password, -1,
                                          Target + QStringLiteral(".log"));
    // The run alone, for a look at what the process adds around it.
    std::printf("the run: %.4f s\n", Run);
    return 0;
  }
  const QString Base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  QTemporaryDir Dir(Base.isEmpty() ? QString() : Base + QStringLiteral("/restorebench-XXXXXX"));
  if (!Dir.isValid())
    return 1;
  const QString Backup = Dir.filePath(QStringLiteral("backup"));

  std::printf("making the backup...\n");
  const QByteArray Data =
      MixedData(50 * BigFile + 2000 * SmallFile, "A restore brings files back from their containers.\n");
  qsizetype Offset = 0;
  const auto Slice = [&](qsizetype Size) {
    const QByteArray Part = Data.mid(Offset, Size);
    Offset += Size;
    return Part;
  };
  TEncryption Key(QStringView(Password), 1, 0x80000);
  const auto Make = [&](const QString& Relative, qsizetype Size, int Kind) {
    const QString Path = Backup + u'/' + Relative;
    QDir().mkpath(Path.left(Path.lastIndexOf(u'/')));
    WriteFile(Path, Slice(Size));
    if (Kind == 1)
      Pack(Path, Path + QStringLiteral(".gz"), nullptr);
    else if (Kind == 2)
      Pack(Path, Path + QStringLiteral(".gze"), &Key);
  };
  for (int i = 0; i < 20; ++i)
    Make(QStringLiteral("gzpart/big/f%1.bin").arg(i, 2, 10, QChar(u'0')), BigFile, 1);
  for (int i = 0; i < 2000; ++i)
    Make(QStringLiteral("gzpart/small/d%1/s%2.txt")
             .arg(i / 100, 2, 10, QChar(u'0'))
             .arg(i, 4, 10, QChar(u'0')),
         SmallFile, 1);
  for (int i = 0; i < 15; ++i)
    Make(QStringLiteral("gze/f%1.bin").arg(i, 2, 10, QChar(u'0')), BigFile, 2);
  for (int i = 0; i < 15; ++i)
    Make(QStringLiteral("plain/f%1.bin").arg(i, 2, 10, QChar(u'0')), BigFile, 0);

  const TPart Parts[] = {
      {"whole tree (200 MB, 2,050 files)", Backup, false},
      {".gz part (80 MB + 2,000 small)", Backup + QStringLiteral("/gzpart"), true},
      {".gze part (60 MB)", Backup + QStringLiteral("/gze"), false},
      {"plain part (60 MB)", Backup + QStringLiteral("/plain"), true},
  };
  std::printf("%-34s %10s %10s %10s %12s %12s\n", "", "runner", "bare loop", "tools", "runner/bare",
              "runner/tools");
  int Round = 0;
  for (const TPart& Part : Parts) {
    const QStringList Files = FilesBelow(Part.Folder);
    std::vector<double> Runner, Bare, Tools;
    for (int i = 0; i < Runs; ++i, ++Round) {
      for (int Step = 0; Step < 3; ++Step) {
        const QString Out = Dir.filePath(QStringLiteral("out-%1").arg(Round * 3 + Step));
        // Each way starts without the writes of the one before still pending.
        sync();
        switch ((Step + Round) % 3) {
        case 0:
          Runner.push_back(TimeWholeDirectory(Part.Folder, Out, Password));
          break;
        case 1:
          Bare.push_back(RunBare(Part.Folder, Files, Out));
          break;
        default:
          if (Part.Tools)
            Tools.push_back(RunTools(Part.Folder, Files, Out));
        }
        QDir(Out).removeRecursively();
      }
    }
    const double R = Median(Runner), B = Median(Bare);
    if (Part.Tools) {
      const double T = Median(Tools);
      std::printf("%-34s %9.3fs %9.3fs %9.3fs %12.2f %12.2f\n", Part.Name, R, B, T, R / B, R / T);
    } else {
      std::printf("%-34s %9.3fs %9.3fs %10s %12.2f %12s\n", Part.Name, R, B, "-", R / B, "-");
    }
  }
  return 0;
}
