// Times the zip page's restore of a whole archive by the restore runner
// against a bare loop of TZipRead::ExtractToFolder over the same entries and
// against "unzip -o" and "bsdtar -x", in one run, in a folder on disk (the
// first argument, else $TMPDIR or /tmp; not a tmpfs, or the writes are memory
// copies). Then it takes a small file's extraction apart: the same steps the
// reader takes for one entry, each timed over all small files.
//
// The archive, made by "zip -r": 2,000 files, about 100 MB:
//   big/    40 files of 2 MB (random, text and zeros in turn)
//   small/  1,960 files of 5 to 15 KB of text in 20 folders
// Every figure is the median of eleven rounds; in each round the four ways run
// in turn, their order rotating, each into a new folder, after a sync.
//
// One run as the zip page takes it, for /usr/bin/time -f %M, strace -f -c or
// a timing of whole processes against "bsdtar -x -f ARCHIVE -C TARGET":
//   RestoreZipBench --restore <archive> <target>   loads the archive (the
//       zip page's load run) and restores every file of it below target,
//       writing its log to <target>.log as the window writes its own
// An archive of a million small files (16 bytes each, 1,000 folders):
//   python3 -c 'import zipfile
//   z = zipfile.ZipFile("million.zip", "w", zipfile.ZIP_DEFLATED)
//   for d in range(1000):
//     z.writestr("d%03d/" % d, b"")
//     for f in range(1000):
//       z.writestr("d%03d/f%04d.txt" % (d, f), b"%015d\n" % (d * 1000 + f))
//   z.close()'
#include "bench/restore/RestoreBenchRun.h"

#include "common/PathUtils.h"
#include "engine/DestinationTree.h"
#include "engine/ZipRead.h"


#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int Runs = 11;

void MakeTree(const QString& Dir)
{
  const QByteArray Big = MixedData(40 * (2 << 20), "A zip restore brings a folder tree back.\n");
  for (int i = 0; i < 40; ++i) {
    QDir().mkpath(Dir + QStringLiteral("/big"));
    WriteFile(Dir + QStringLiteral("/big/f%1.bin").arg(i, 2, 10, QChar(u'0')),
              Big.mid(i * (2 << 20), 2 << 20));
  }
  std::mt19937 Gen(7);
  static const char* Words[] = {"backup ", "restore ", "archive ", "segment ",
                                "entry ",  "folder\n", "file ",    "zip "};
  for (int i = 0; i < 1960; ++i) {
    const QString Sub = Dir + QStringLiteral("/small/d%1").arg(i / 98, 2, 10, QChar(u'0'));
    QDir().mkpath(Sub);
    QByteArray Data;
    const qsizetype Size = 5000 + qsizetype(Gen() % 10000);
    while (Data.size() < Size)
      Data += Words[Gen() % 8];
    Data.truncate(Size);
    WriteFile(Sub + QStringLiteral("/s%1.txt").arg(i, 4, 10, QChar(u'0')), Data);
  }
}

// LogFile: where the run writes its log, as the window's runs do; none
// when empty.
double RunRunner(const std::shared_ptr<TZipSource>& Source, const QString& Target,
                 const QString& LogFile = QString())
{
  TRestoreSettings Settings = DefaultRestoreSettings();
  Settings.Overwrite.Mode = omAlways;
  TRestoreRequest Request;
  Request.Kind = rkZipRestore;
  Request.Zip = Source;
  Request.ZipItems = ZipSelectionSnapshot(Source->List);
  Request.Target = Target;
  Request.LogFile = LogFile;
  return TimeRestore(Settings, Request);
}

double RunBare(const QString& Archive, const QString& Target)
{
  return Seconds([&] {
    TZipRead Zip(Archive);
    Zip.ReadDirectory();
    TDestinationTree Tree;
    Require(Tree.Open(Target, true) == 0, "opening the target");
    for (int i = 0; i < int(Zip.Directory().size()); ++i)
      if (!Zip.Directory()[std::size_t(i)].Header->IsDir) [[maybe_unused]]
        const QString Path = Zip.ExtractToFolder(i, Tree, false);
  });
}

// A sink that keeps nothing: the entry is read and inflated only.
class TNullSink : public TByteSink
{
public:
  bool Write(const void*, std::int64_t) override { return true; }
};

// The steps of one small entry, as the reader takes them, each timed over
// every small entry into a new folder: microseconds a file.
void SmallFileSteps(const QString& Archive, const QString& Target)
{
  TZipRead Zip(Archive);
  Zip.ReadDirectory();
  std::vector<int> Small;
  for (int i = 0; i < int(Zip.Directory().size()); ++i)
    if (!Zip.Directory()[std::size_t(i)].Header->IsDir && Zip.Filename(i).startsWith(u"tree\\small\\"))
      Small.push_back(i);
  const double Count = double(Small.size());
  const auto PerFile = [Count](double Seconds) { return Seconds * 1e6 / Count; };

  TDestinationTree Tree;
  Require(Tree.Open(Target, true) == 0, "opening the target");
  std::vector<TDestFolder> Folders(Small.size());
  // Each name in its folder, reached through the folder's descriptor as the
  // writers reach it.
  std::vector<QByteArray> Temps(Small.size()), Finals(Small.size());
  std::vector<int> Fds(Small.size());
  TNullSink Null;
  sync();
  const double Read = Seconds([&] {
    for (const int i : Small)
      Require(Zip.ExtractToStream(i, Null), "reading an entry");
  });
  const double Walk = Seconds([&] {
    for (std::size_t k = 0; k < Small.size(); ++k) {
      QString Relative;
      Require(ConfineToFolder(QString(), Zip.Filename(Small[k]), Relative), "confining a name");
      Require(Tree.Enter(Relative.left(Relative.lastIndexOf(u'/')), true, Folders[k]) == 0, "entering a folder");
      Finals[k] = QFile::encodeName(Relative.mid(Relative.lastIndexOf(u'/') + 1));
    }
  });
  const double Create = Seconds([&] {
    for (std::size_t k = 0; k < Small.size(); ++k) {
      struct stat Old;
      fstatat(Folders[k].Handle(), Finals[k].constData(), &Old, AT_SYMLINK_NOFOLLOW);
      Temps[k] = Finals[k] + ".tmp" + QByteArray::number(qulonglong(k));
      Fds[k] =
          openat(Folders[k].Handle(), Temps[k].constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    }
  });
  const QByteArray Data(10000, 'x');
  const double Write = Seconds([&] {
    for (const int Fd : Fds)
      [[maybe_unused]] const ssize_t Written = write(Fd, Data.constData(), std::size_t(Data.size()));
  });
  const double Close = Seconds([&] {
    for (const int Fd : Fds) {
      fchmod(Fd, 0644);
      close(Fd);
    }
  });
  const double Times = Seconds([&] {
    const timespec Stamps[2] = {{1700000000, 0}, {1700000000, 0}};
    for (std::size_t k = 0; k < Small.size(); ++k)
      utimensat(Folders[k].Handle(), Temps[k].constData(), Stamps, 0);
  });
  const double Rename = Seconds([&] {
    for (std::size_t k = 0; k < Small.size(); ++k)
      renameat(Folders[k].Handle(), Temps[k].constData(), Folders[k].Handle(), Finals[k].constData());
  });
  std::printf("\nwhere a small file's time goes (%d files, microseconds a file):\n", int(Count));
  std::printf("  read and inflate the entry       %7.1f\n", PerFile(Read));
  std::printf("  folder walk (confine, enter)     %7.1f\n", PerFile(Walk));
  std::printf("  temporary file (fstatat, openat) %7.1f\n", PerFile(Create));
  std::printf("  write 10 KB                      %7.1f\n", PerFile(Write));
  std::printf("  mode and close                   %7.1f\n", PerFile(Close));
  std::printf("  times (utimensat)                %7.1f\n", PerFile(Times));
  std::printf("  rename                           %7.1f\n", PerFile(Rename));
  std::printf("  sum of the steps                 %7.1f\n",
              PerFile(Read + Walk + Create + Write + Close + Times + Rename));
}

} // namespace

int main(int argc, char** argv)
{
  QCoreApplication App(argc, argv);
  if (argc == 4 && std::strcmp(argv[1], "--restore") == 0) {
    auto Source = std::make_shared<TZipSource>();
    TRestoreRequest Load;
    Load.Kind = rkZipLoad;
    Load.Source = QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath();
    Load.Zip = Source;
    TimeRestore(DefaultRestoreSettings(), Load);
    const QString Target = QFileInfo(QString::fromLocal8Bit(argv[3])).absoluteFilePath();
    RunRunner(Source, Target, Target + QStringLiteral(".log"));
    return 0;
  }
  const QString Base = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
  QTemporaryDir Work(Base + QStringLiteral("/restorezipbench-XXXXXX"));
  if (!Work.isValid())
    return 1;
  const QString W = Work.path();
  std::printf("making the archive...\n");
  MakeTree(W + QStringLiteral("/tree"));
  const QString Archive = W + QStringLiteral("/a.zip");
  if (!RunTool(QStringLiteral("zip"),
               {QStringLiteral("-r"), QStringLiteral("-q"), Archive, QStringLiteral("tree")}, W))
    return 1;
  QDir(W + QStringLiteral("/tree")).removeRecursively();

  // The zip page's load, once: the restores all work on it.
  auto Source = std::make_shared<TZipSource>();
  std::vector<double> Load;
  for (int i = 0; i < Runs; ++i) {
    Source = std::make_shared<TZipSource>();
    TRestoreRequest Request;
    Request.Kind = rkZipLoad;
    Request.Source = Archive;
    Request.Zip = Source;
    Load.push_back(TimeRestore(DefaultRestoreSettings(), Request));
  }

  std::vector<double> Runner, Bare, Unzip, Bsdtar;
  int Fresh = 0;
  for (int Round = 0; Round < Runs; ++Round) {
    for (int Step = 0; Step < 4; ++Step) {
      const QString Out = W + QStringLiteral("/out%1").arg(Fresh++);
      QDir().mkpath(Out);
      // Each way starts without the writes of the one before still pending.
      sync();
      switch ((Step + Round) % 4) {
      case 0:
        Runner.push_back(RunRunner(Source, Out));
        break;
      case 1:
        Bare.push_back(RunBare(Archive, Out));
        break;
      case 2:
        Unzip.push_back(Seconds([&] {
          Tool(QStringLiteral("unzip"),
               {QStringLiteral("-o"), QStringLiteral("-q"), Archive, QStringLiteral("-d"), Out});
        }));
        break;
      default:
        Bsdtar.push_back(Seconds([&] {
          Tool(QStringLiteral("bsdtar"),
               {QStringLiteral("-x"), QStringLiteral("-f"), Archive, QStringLiteral("-C"), Out});
        }));
      }
      QDir(Out).removeRecursively();
    }
  }
  const double R = Median(Runner), B = Median(Bare);
  std::printf("archive %.1f MB (zip -r, %d entries listed), median of %d rounds\n",
              double(QFileInfo(Archive).size()) / 1e6, Source->List.Count(), Runs);
  std::printf("  load (zip page)            %7.3f s\n", Median(Load));
  std::printf("  runner restore             %7.3f s   %.2f x the bare loop\n", R, R / B);
  std::printf("  bare ExtractToFolder loop  %7.3f s\n", B);
  std::printf("  unzip -o                   %7.3f s   runner %.2f x\n", Median(Unzip), R / Median(Unzip));
  std::printf("  bsdtar -x                  %7.3f s   runner %.2f x\n", Median(Bsdtar), R / Median(Bsdtar));

  SmallFileSteps(Archive, W + QStringLiteral("/steps"));
  return 0;
}
